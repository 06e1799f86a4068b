// Cycle costs of force control and torque supervision on a six-axis arm: one force-tracking
// cycle of the facade (sensor filter, contact wrench, state, supervision, feedback, pose
// correction with analytic IK), one collision check (interpolation, torque prediction with
// mass matrix, band-pass, bounds), one lead-through torque command and one 50-tap sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>
#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/rigidbodyinertia.hpp>
#include <kdl/rotationalinertia.hpp>

#include "control/collision_detection.h"
#include "control/filter.h"
#include "control/force_control.h"
#include "control/model_based_trq_control_lt.h"
#include "model/robot_model.h"
#include "planning/trajectory_new.h"
#include "support/force_test_model.h"
#include "support/stub_trajectory.h"

namespace {

// Control period in seconds. Force control, collision detection and lead-through all take it, and
// the force sensor's sample rate is derived from it as 1 / 0.004 = 250 Hz. The filter benchmark
// writes its 250 out as a literal, so it does not follow a change made here.
constexpr double kDt = 0.004;

// Serial arm, joints Z Y Y X Y X, with link inertias; flange turned about Y.
std::unique_ptr<Model::RobotModelNew> MakeArm() {
  using KDL::Joint;
  const Joint::JointType axes[6] = {Joint::RotZ, Joint::RotY, Joint::RotY, Joint::RotX, Joint::RotY, Joint::RotX};
  // Offset from each joint to the next at zero angles [m]. The lengths in `d` and `dh` below
  // repeat these numbers, so a change here has to be made there too or the chain and the model's
  // dimensions disagree.
  const KDL::Vector offs[6] = {{0.15, 0, 0.45}, {0, 0, 0.6}, {0.3, 0, 0.12}, {0.34, 0, 0}, {0.09, 0, 0}, {0, 0, 0}};
  KDL::Chain c;
  for (int k = 0; k < 6; ++k) {
    // Only the last segment is turned: a quarter turn about Y points the flange's Z axis along the
    // arm's X at zero angles.
    const KDL::Frame tip = k == 5 ? KDL::Frame(KDL::Rotation::RotY(M_PI / 2), offs[k]) : KDL::Frame(offs[k]);
    // Link masses fall from 10 to 5 along the arm, each with its centre of gravity halfway along
    // the link's offset; the last link has no offset, so its centre lies at the joint.
    c.addSegment(KDL::Segment(Joint(axes[k]), tip,
                              KDL::RigidBodyInertia(10.0 - k, offs[k] * 0.5, KDL::RotationalInertia(0.1, 0.1, 0.1))));
  }
  Model::RobDimensions d;
  d.L12x = 0.15;
  d.L12z = 0.45;
  d.L23z = 0.6;
  d.L34x = 0.3;
  d.L34z = 0.12;
  d.L45x = 0.34;
  d.L56x = 0.09;
  std::vector<double> beta(54, 0.0);
  // The highest index written is 10 * 5 + 2 = 52, inside the 54 entries.
  for (int k = 0; k < 6; ++k) beta[10 * k + 1] = beta[10 * k + 2] = 0.5;
  std::vector<double> dh = {0.15, 0.6, 0.12, 0, 0, 0, 0.45, 0, 0, 0.34, 0, 0.09};
  std::vector<double> coefs(20, 1.0);
  return varnos::test::MakeUnitModel(d, KDL::Vector(0, 0, -9.81), dh, beta, coefs, 10.0, c,
                                     varnos::test::SixAxisJoints(), Model::MECH_UNIT_SIX_AXIS, true);
}

void BM_ForceControlCycleForceTrack(benchmark::State& state) {
  // The controller works on a raw pointer to this model, so the model is declared first and is
  // destroyed last.
  auto model = MakeArm();
  Control::SensorConfig c;
  c.m_resolution = {1, 1, 1, 1, 1, 1};
  c.m_sampleFreq = 1 / kDt;
  c.m_cutoffFreq = 20;
  Control::ForceControl fc(model.get(), kDt, c);
  fc.FcSetForceTrack({0, 0, 0, 0, 0, 0}, {0, 0, 1e-3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0});
  fc.SetFcMode(Control::FC_MODE_FORCE_TRACK);
  fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), Control::FC_FRAME_WOBJ);
  // The inputs stay constant, and q serves as both the first and the third argument, so no
  // correction moves the arm between cycles.
  const std::vector<double> q{0.1, 0.3, 0.4, 0.2, -1.2, 0.3}, qd(6, 0.0), raw{0, 0, -5, 0, 0, 0};
  std::vector<double> cmd = q;
  for (auto _ : state) benchmark::DoNotOptimize(fc.FcUpdate(q, qd, q, raw, cmd));
}
BENCHMARK(BM_ForceControlCycleForceTrack);

void BM_CollisionCheck(benchmark::State& state) {
  auto model = MakeArm();
  std::vector<Control::SupValue> values(6, Control::SupValue{10, 40, 5, 20});
  Control::CollisionDetection cd(model.get(), kDt, values, {6}, 0);
  Planning::TrajectoryDescription d;
  d.line_number = 4;
  Planning::PathSegmentNew seg(boost::make_shared<varnos::test::StubTrajectory>(d));
  // 101 points cover s from 0 to 1. The joint angle is s + 0.05 * i: at k = 50, joint index 2 is
  // at 0.5 + 0.1 = 0.6.
  for (int k = 0; k <= 100; ++k) {
    Planning::MgPathPoint p(std::vector<unsigned>{6});
    p.s = 0.01 * k;
    for (unsigned i = 0; i < 6; ++i) {
      p.mu_points[0].jnt_angle(i) = 0.01 * k + 0.05 * i;
      p.mu_points[0].qds(i) = 0.1;
    }
    seg.AddPoint(p);
  }
  Planning::TrajectoryPointAcc st;
  st.sd = 0.5;
  const std::vector<double> vel(6, 0.5), trq(6, 10.0);
  int k = 0;
  for (auto _ : state) {
    // s runs from 0 to 0.999 and wraps, so it stays on the path however many iterations run; about
    // ten checks fall between two neighbouring points.
    st.s = 0.001 * (k++ % 1000);
    benchmark::DoNotOptimize(cd.CheckCollision({true, true}, {1, 1}, seg, st, vel, trq, false));
  }
}
BENCHMARK(BM_CollisionCheck);

void BM_LeadThroughTorqueCommand(benchmark::State& state) {
  auto model = MakeArm();
  Control::ModelBasedTrqControlLT lt(model.get(), kDt);
  Model::LoadInertia load;
  load.mass = 1.0;
  KDL::JntArray q(6), qd(6), out(6);
  for (unsigned i = 0; i < 6; ++i) {
    q(i) = 0.1 * i;
    qd(i) = 0.2;
  }
  for (auto _ : state) benchmark::DoNotOptimize(lt.ComputeTrqCmd(q, qd, load, out));
}
BENCHMARK(BM_LeadThroughTorqueCommand);

void BM_Filter50Taps(benchmark::State& state) {
  Control::Filter f(Control::LPF, 50, 250, 20);
  double x = 0.0;
  // The input is a ramp, so each call gets a new value, 0.001 first.
  for (auto _ : state) benchmark::DoNotOptimize(f.do_sample(x += 0.001));
}
BENCHMARK(BM_Filter50Taps);

}  // namespace
