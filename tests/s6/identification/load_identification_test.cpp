// Payload identification in a closed loop: the commanded motion drives a six-axis arm whose
// joint torques come from KDL's Newton-Euler, first without and then with a known payload.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>

#include <boost/filesystem.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "model/load_identification.h"
#include "model/robot_model.h"
#include "support/dyn_arms.h"
#include "support/robot_chains.h"
#include "support/temp_root.h"

namespace {

using namespace varnos::test;
using Model::JointModel;
using Model::LoadIdentification;
using Model::LoadIdentification_6S;
using Model::LoadInertia;

constexpr double kDt = 0.002;
constexpr double kRated = 50.0;  // [N*m] 1 N*m through -50: direction -1
// One thousandth of 50 N*m is 0.05 N*m at the joint.
constexpr double kNoise = 1.0;   // [thousandths of rated torque] standard deviation of the samples

std::vector<JointModel> Joints(unsigned n) {
  return DrivenJoints(n, Model::JointKinematicLimits{-6, 6, 3.0, 10.0, 100.0}, -50);
}

// The six-axis chain with link masses, and optionally a payload on the flange.
KDL::Chain ArmWithMasses(const KDL::Chain& bare, const LoadInertia* load) {
  KDL::Chain c;
  for (unsigned i = 0; i < bare.getNrOfSegments(); ++i) {
    const KDL::Segment& s = bare.getSegment(i);
    // The flange link's centre of mass sits on its axis (the flange z axis), as the solve
    // assumes when it reuses the joint-6 torque without payload for both angles.
    const KDL::Vector com = i + 1 == bare.getNrOfSegments() ? KDL::Vector(0, 0, 0.03)
                                                            : KDL::Vector(0.05, 0.01, -0.02);
    // Masses fall from 8 kg at the first segment to 3 kg at the sixth. The flange link is the last
    // segment, so its centre of mass depends on the segment order of the bare chain.
    c.addSegment(KDL::Segment(s.getJoint(), s.getFrameToTip(),
                              KDL::RigidBodyInertia(8.0 - i, com, KDL::RotationalInertia(0.05, 0.06, 0.04))));
  }
  if (load != nullptr) {
    // Turns first moments back into a centre of mass, which requires a nonzero payload mass.
    const KDL::Vector com(load->mx / load->mass, load->my / load->mass, load->mz / load->mass);
    // The payload sits on a fixed joint: the arm keeps six joints but gains a segment, so the
    // wrench list must be sized from the finished chain.
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame::Identity(),
                              KDL::RigidBodyInertia(load->mass, com,
                                                    KDL::RotationalInertia(load->ixx, load->iyy, load->izz))));
  }
  return c;
}

class PayloadRun : public TempRootTest {
 protected:
  // The model gets empty DH, parameter and coefficient lists: these runs work on torque
  // differences and do not use the model's own dynamics.
  PayloadRun()
      : m_dims(SixAxisDims()),
        m_chain(MakeSixAxisChain(m_dims)),
        m_model(MakeDynModel(m_dims, KDL::Vector(0, 0, -9.81), {}, {}, {}, 10.0, m_chain, Joints(6), 1, false)) {}

  // One run: returns the sequence of distinct results and the last one.
  std::vector<int> Run(Model::LoadIdentificationSequence& id, bool with_load, const LoadInertia& load,
                       const KDL::Chain* chain = nullptr, int final_number = 9) {
    EXPECT_TRUE(id.MotionInit(with_load));
    // The payload exists only in the simulated arm. The identification is told whether one is
    // mounted but never sees its values.
    const KDL::Chain arm = ArmWithMasses(chain ? *chain : m_chain, with_load ? &load : nullptr);
    KDL::ChainIdSolver_RNE rne(arm, KDL::Vector(0, 0, -9.81));
    std::vector<double> samples(6, 0.0), cmd(6, 0.0);
    // The command history starts at zero, as cmd does. A first command far from zero would show up
    // as a huge velocity and acceleration.
    KDL::JntArray q(6), q1(6), q2(6), qd(6), qdd(6), tau(6);
    KDL::Wrenches ext(arm.getNrOfSegments(), KDL::Wrench::Zero());
    std::vector<int> seq;
    // Different seeds for the two runs, so the noise does not cancel when their torques are
    // compared.
    std::mt19937 rng(with_load ? 11 : 12);
    std::normal_distribution<double> noise(0.0, kNoise);
    // Upper limit of 200000 * 2 ms = 400 s of motion, so a sequence that never finishes cannot
    // hang the test.
    for (int cycle = 0; cycle < 200000; ++cycle) {
      // The samples passed in are those of the previous cycle, the one-cycle delay of a real
      // control loop.
      const int rc = id.Identification(samples, cmd);
      if (seq.empty() || seq.back() != rc) seq.push_back(rc);
      // A run without payload ends with final_number, one with payload ends with 0 after a
      // successful solve, and a refusal ends either. The code is stored before the loop stops, so
      // it is the last entry.
      if (rc == final_number || rc == 0 || rc == LoadIdentification::kRefused) break;
      for (int i = 0; i < 6; ++i) {
        q(i) = cmd[i];
        qd(i) = (q(i) - q1(i)) / kDt;
        // Second difference of the last three commands: positions 0, 1 and 3 give 3 - 2 + 0 = 1,
        // divided by dt squared.
        qdd(i) = (q(i) - 2 * q1(i) + q2(i)) / (kDt * kDt);
      }
      // The older value must be shifted first; in the other order both history entries would hold
      // the current position.
      q2 = q1;
      q1 = q;
      rne.CartToJnt(q, qd, qdd, ext, tau);
      // Joint torque to drive units with the motor direction reversed: 5 N*m become -100
      // thousandths before the noise is added.
      for (int i = 0; i < 6; ++i) samples[i] = tau(i) / (kRated * -1.0) * 1000.0 + noise(rng);
      // Logs the command together with the torques it caused, not the older samples that
      // Identification received in this cycle.
      id.DataLogUpdate(cmd, samples);
    }
    return seq;
  }

  // Members are initialised in this order and each is built from those above it, so the order must
  // stay.
  Model::RobDimensions m_dims;
  KDL::Chain m_chain;
  std::unique_ptr<Model::RobotModelNew> m_model;
};

TEST_F(PayloadRun, SixAxisRecoversMassAndCentreOfMass) {
  LoadIdentification_6S id(kDt, m_model.get());
  LoadInertia load;
  load.mass = 3.0;
  load.mx = 3.0 * 0.01;
  load.my = 3.0 * 0.02;
  load.mz = 3.0 * 0.05;
  load.ixx = load.iyy = load.izz = 0.01;
  LoadInertia out;
  EXPECT_FALSE(id.GetLoadDynParams(out));
  const std::vector<int> without = Run(id, false, load);
  EXPECT_EQ(without, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, -1, 9}));
  // The run without payload only supplies the reference; a result needs both runs on the same
  // object.
  EXPECT_FALSE(id.GetLoadDynParams(out));
  const std::vector<int> with = Run(id, true, load);
  EXPECT_EQ(with, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, -1, 0}));
  ASSERT_TRUE(id.GetLoadDynParams(out));
  RecordProperty("mass", std::to_string(out.mass));
  // Sample noise of 1 thousandth (0.05 N*m): mass within 3 %, centre of mass within 3 mm.
  EXPECT_NEAR(out.mass, load.mass, 0.03 * load.mass);
  EXPECT_NEAR(out.mx / out.mass, 0.01, 0.003);
  EXPECT_NEAR(out.my / out.mass, 0.02, 0.003);
  EXPECT_NEAR(out.mz / out.mass, 0.05, 0.003);
  // A stop after the solve holds the current positions.
  std::vector<double> current = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, cmd(6, 0.0);
  EXPECT_TRUE(id.EmergencyStop(current, cmd));
  EXPECT_EQ(cmd, current);
}

TEST_F(PayloadRun, UrSequenceReportsItsSteps) {
  const Model::RobDimensions d = UrDims();
  auto ur_model = MakeDynModel(d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 10.0, MakeUrChain(d), Joints(6), 2, false);
  Model::RobotModelNew& ur = *ur_model;
  Model::LoadIdentification_UR id(kDt, &ur);
  ASSERT_TRUE(id.MotionInit(false));
  // The samples stay at zero because this test looks only at the step codes and the motion, so no
  // simulated arm is needed.
  std::vector<double> samples(6, 0.0), cmd(6, 0.0);
  std::vector<int> seq;
  double max_j3 = 0;
  for (int cycle = 0; cycle < 200000; ++cycle) {
    const int rc = id.Identification(samples, cmd);
    if (seq.empty() || seq.back() != rc) seq.push_back(rc);
    max_j3 = std::max(max_j3, cmd[2]);
    if (rc == 10 || rc == LoadIdentification::kRefused) break;
  }
  EXPECT_EQ(seq, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 10}));
  EXPECT_NEAR(cmd[2], M_PI / 2, 1e-9);  // joint 3 held at +90 degrees to the end
  // Joint 3 swings about +90 degrees by half of 0.349 rad, so its peak is 1.5708 + 0.1745 = 1.7453
  // rad.
  EXPECT_NEAR(max_j3, M_PI / 2 + 0.3490658503988659 / 2, 1e-6);
}

TEST_F(PayloadRun, UrTypeRecoversMassAndCentreOfMass) {
  const Model::RobDimensions d = UrDims();
  const KDL::Chain chain = MakeUrChain(d);
  auto ur_model = MakeDynModel(d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 10.0, chain, Joints(6), 2, false);
  Model::LoadIdentification_UR id(kDt, ur_model.get());
  LoadInertia load;
  load.mass = 3.0;
  load.mx = 3.0 * 0.01;
  load.my = 3.0 * 0.02;
  load.mz = 3.0 * 0.05;
  // This type has one more step than the six-axis one, so its run without payload ends with 10
  // instead of 9.
  EXPECT_EQ(Run(id, false, load, &chain, 10).back(), 10);
  EXPECT_EQ(Run(id, true, load, &chain, 10).back(), 0);
  LoadInertia out;
  ASSERT_TRUE(id.GetLoadDynParams(out));
  EXPECT_NEAR(out.mass, load.mass, 0.03 * load.mass);
  EXPECT_NEAR(out.mx / out.mass, 0.01, 0.003);
  EXPECT_NEAR(out.my / out.mass, 0.02, 0.003);
  EXPECT_NEAR(out.mz / out.mass, 0.05, 0.003);
}

TEST_F(PayloadRun, RunWithPayloadNeedsTheRunWithout) {
  LoadIdentification_6S id(kDt, m_model.get());
  LoadInertia load;
  load.mass = 2.0;
  load.mz = 0.1;
  const std::vector<int> with = Run(id, true, load);
  // Without the reference torques there is nothing to subtract, so the run is refused and no
  // result becomes available.
  EXPECT_EQ(with.back(), LoadIdentification::kRefused);
  LoadInertia out;
  EXPECT_FALSE(id.GetLoadDynParams(out));
}

TEST_F(PayloadRun, UnitsWithFewerThanSixJointsAreRefused) {
  const Model::RobDimensions d = ThreeAxisDims();
  auto three_model = MakeDynModel(d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 5.0, MakeThreeAxisChain(d), Joints(3), 11,
                                  false);
  Model::RobotModelNew& three = *three_model;
  LoadIdentification_6S id(kDt, &three);
  // Initialisation already refuses the unit. A caller that ignores this and asks for a command
  // gets kRefused, and its command vector stays untouched.
  EXPECT_FALSE(id.MotionInit(false));
  std::vector<double> trq(3, 0.0), cmd(3, 9.0);
  EXPECT_EQ(id.Identification(trq, cmd), LoadIdentification::kRefused);
  EXPECT_EQ(cmd[0], 9.0);
}

TEST_F(PayloadRun, StepsConvertTorquesAndLogKeepsRowsOnFailure) {
  LoadIdentification_6S id(kDt, m_model.get());
  ASSERT_TRUE(id.MotionInit(false));
  id.SetLoggingEnabled(true);
  // 1000 thousandths of 50 N*m, direction -1.
  std::vector<double> pos(6, 0.0), trq(6, 1000.0);
  id.DataLogUpdate(pos, trq);
  ASSERT_EQ(id.m_trq_log_without.size(), 1u);
  // 1000 thousandths are the full 50 N*m, negative because of the motor direction. The log holds
  // joint torques in N*m, not drive units.
  EXPECT_DOUBLE_EQ(id.m_trq_log_without[0][0], -50.0);
  // The gravity sweep returns to its start; a stop at 0.2 rad/s from 1.0 ends at 1.01.
  double v = 0.2, p = 0;
  id.m_pos_cmd = 1.0;
  id.m_t = -1.0;  // outside every segment: v keeps its value
  id.SolveStopParam(0, v, p, true);
  // The stop travels 0.01 rad. At constant deceleration that means 0.2 * 0.2 / (2 * 0.01) = 2
  // rad/s^2.
  EXPECT_NEAR(p, 1.01, 1e-12);

  // A directory in place of the torque file makes that one file impossible to open, while the
  // position file can still be written.
  boost::filesystem::create_directories("../log_trq_withoutload.txt/blocked");
  // The two logs are handled separately: one failed file makes the call return false, but the
  // other is still written and its rows are cleared.
  EXPECT_FALSE(id.DataLog());
  EXPECT_EQ(id.m_trq_log_without.size(), 1u);   // kept
  EXPECT_TRUE(id.m_pos_log_without.empty());     // its own file was written
  std::ifstream f("../log_pos_withoutload.txt");
  std::string line;
  ASSERT_TRUE(std::getline(f, line));
  // Tabs stand only between the values here, with none after the last.
  EXPECT_EQ(line, "0\t0\t0\t0\t0\t0");
}

}  // namespace
