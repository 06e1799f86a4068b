// The set-points of whole moves run through the look-ahead and the planner keep the joint
// bounds the generator is given, in every cycle from the start to the stop: each joint's
// jerk within its jerk limit, and its acceleration within the kinematic band of 1.5 times
// its acceleration limit (the band the constraint solver gives a kinematic unit).
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "planning/path_line.h"
#include "planning/trajectory_cartesian.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"
#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

constexpr double kBand = 1.5;
// The set-points' differences measure the planned motion to a fraction of a per cent (the
// generator's path jerk is constant within a cycle, the joints' is not quite).
constexpr double kAccTol = 1e-3;
constexpr double kJerkTol = 0.01;
constexpr double kEndEps = 1e-6;  // [rad] the last set-point on the target

using Traj = boost::shared_ptr<Planning::TrajectoryNew>;

// The largest ratio of a joint's acceleration to its band and of its jerk to its limit over
// the set-points of a run, where they occurred, and how the run ended.
struct Run {
  double acc = 0.0, jerk = 0.0;
  std::string acc_at, jerk_at;
  std::vector<std::string> alarms;
  std::vector<double> last;  // the last set-point
};

Run RunMoves(ChainRobot& r, const std::vector<Traj>& trajs, const std::vector<double>& start, double period) {
  Run run;
  MotionChain chain(r, period);
  if (!chain.ConfigureAndStart(start)) {
    ADD_FAILURE() << "the chain did not start";
    return run;
  }
  chain.pet.pet_running = true;
  chain.task_manager.prog_flag = true;
  for (const Traj& t : trajs) chain.Write(t);
  chain.pet.normal_end_flag = true;
  if (!chain.planner->StartMove()) {
    ADD_FAILURE() << "the planner did not start the move";
    return run;
  }
  chain.RunUntil([&] { return chain.planner->IsMoving(); }, 2000);
  chain.RunUntil([&] { return !chain.planner->IsMoving(); }, static_cast<int>(20.0 / period));
  EXPECT_FALSE(chain.planner->IsMoving()) << "the move did not end";
  run.alarms = chain.alarms.Codes();
  std::vector<std::vector<double>> q{start};
  for (const FakeHardware::Sample& s : chain.hardware.samples) {
    if (s.fresh) q.emplace_back(s.values.begin(), s.values.begin() + start.size());
  }
  // The set-points continue from rest at the start: the start repeated before it.
  q.insert(q.begin(), 2, start);
  const double T = period;
  for (std::size_t k = 3; k < q.size(); ++k) {
    for (std::size_t j = 0; j < start.size(); ++j) {
      const Model::JointKinematicLimits& lim = r.Joint(static_cast<unsigned>(j)).limits;
      const double acc = (q[k][j] - 2 * q[k - 1][j] + q[k - 2][j]) / (T * T);
      const double jerk = (q[k][j] - 3 * q[k - 1][j] + 3 * q[k - 2][j] - q[k - 3][j]) / (T * T * T);
      std::ostringstream at;
      at << "set-point " << k - 2 << " joint " << j + 1;
      if (std::fabs(acc) / (kBand * lim.acc_max) > run.acc) {
        run.acc = std::fabs(acc) / (kBand * lim.acc_max);
        run.acc_at = at.str();
      }
      if (std::fabs(jerk) / lim.jerk_max > run.jerk) {
        run.jerk = std::fabs(jerk) / lim.jerk_max;
        run.jerk_at = at.str();
      }
    }
  }
  run.last = q.back();
  return run;
}

// Runs the trajectories from `start` and checks every set-point against the band (and the
// jerk limits when asked), and that the move ends on its target without an alarm.
void ExpectWithinTheBounds(ChainRobot& r, const std::vector<Traj>& trajs, const std::vector<double>& start,
                           const std::vector<double>& target, double period, bool check_jerk = true) {
  SCOPED_TRACE(::testing::Message() << "period " << period);
  const Run run = RunMoves(r, trajs, start, period);
  EXPECT_TRUE(run.alarms.empty()) << run.alarms.front();
  EXPECT_LE(run.acc, 1.0 + kAccTol) << "acceleration over the band at " << run.acc_at;
  if (check_jerk) {
    EXPECT_LE(run.jerk, 1.0 + kJerkTol) << "jerk over the limit at " << run.jerk_at;
  }
  ASSERT_EQ(run.last.size(), target.size());
  for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(run.last[j], target[j], kEndEps) << "joint " << j + 1;
}

Traj Line(ChainRobot& r, const KDL::Frame& from, const KDL::Frame& to, double speed) {
  Planning::TrajectoryDescription d;
  d.line_number = 0;  // no arm-configuration check at the end
  d.expected_speed = Planning::ExpectedSpeed{speed, 1.0, 0.0};
  std::vector<Planning::Path*> fwd{new Planning::Path_Line(from, to, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::Path*> bwd{new Planning::Path_Line(to, from, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::TrackPath*> tracks, bwd_tracks;
#ifndef VARNOS_SIX_AXIS
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(fwd, bwd, tracks, bwd_tracks, nullptr, &r.group,
                                                                r.coord.get(), d);
#else
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(fwd, bwd, tracks, bwd_tracks, &r.group,
                                                                r.coord.get(), d);
#endif
}

// Fast lines of the six-axis arm past its base, where the first joint turns fastest: the
// velocity-squared term of its acceleration takes a large share of its band. Braking at
// the end reached 1.73 times the joint's acceleration limit against the band's 1.5 (the
// generator braked with the bound at rest at every speed), and accelerating went about 1
// per cent over the band for many cycles (the bound was taken at the speed and the point
// where a cycle starts). Only the acceleration is checked here: the jerk of such lines is
// not bounded as a whole (the generator bounds the path jerk by the joints' first-order
// term alone).
TEST(JointLimits, TheKinematicBandHoldsOnFastLinesPastTheBase) {
  struct Case {
    const char* what;
    double dx, y0, y1;  // [m] the line from (dx, y0) to (dx, y1) of the tool position at q0
  };
  for (const Case& c : {Case{"braking beside the base", 0.0, 0.0, 0.2}, Case{"braking nearer the base", -0.1, 0.0, 0.2},
                        Case{"accelerating", 0.0, -0.105, 0.35},
                        Case{"accelerating nearer the base", -0.15, -0.06, 0.2}}) {
    SCOPED_TRACE(c.what);
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> r = MakeDefaultSixAxisRobot();
      KDL::JntArray q0(6);
      q0(1) = -0.3;
      q0(2) = 0.3;
      q0(4) = 1.2;
      const KDL::Frame f = r->Fk(q0);
      const KDL::Frame a(f.M, f.p + KDL::Vector(c.dx, c.y0, 0)), b(f.M, f.p + KDL::Vector(c.dx, c.y1, 0));
      bool reached = false;
      const KDL::JntArray start = IkAlong(*r, q0, a, reached);
      ASSERT_TRUE(reached);
      const KDL::JntArray end = IkAlong(*r, start, b, reached);
      ASSERT_TRUE(reached);
      ExpectWithinTheBounds(*r, {Line(*r, a, b, 7.0)}, r->Measured(start), r->Measured(end), period, false);
    }
  }
}

// Lines and joint moves of the six-axis arm in turn, each blended into the next with a zone
// of 10 mm, around a rectangle in the plane beside its start (the wrist a little bent, so
// that the fourth and sixth joints turn against each other on the lines). Where a joint
// move's blend joins the next line the fourth joint comes to rest; its jerk there reached
// 2.7 times its limit at 2 ms. Every joint keeps its jerk within 1.5 times its limit and its
// acceleration within the band, in every cycle.
TEST(JointLimits, AJointMovesBlendIntoALineKeepsTheJointsJerkBand) {
  constexpr double kDegree = M_PI / 180.0;
  const double jstart[] = {0, -34.464, 47.304, 0, -12.840, 0};
  const double round[][2] = {{0.06, 0.0}, {0.06, -0.04}, {0.0, -0.04}, {0.0, 0.0}};  // [m] along x, across y
  for (double period : {0.002, 0.004}) {
    SCOPED_TRACE(::testing::Message() << "period " << period);
    std::unique_ptr<ChainRobot> r = MakeDefaultSixAxisRobot();
    KDL::JntArray q0(6);
    for (unsigned j = 0; j < 6; ++j) q0(j) = jstart[j] * kDegree;
    const KDL::Frame f0 = r->Fk(q0);
    MotionProgram p(*r, q0, 0.0);
    p.JointTcpSpeed(1.0);
    KDL::Vector at = f0.p;
    KDL::JntArray q = q0;
    for (int i = 0; i < 12; ++i) {
      const KDL::Vector to = f0.p + KDL::Vector(round[i % 4][0] + 0.01 * (i / 4), round[i % 4][1], 0.0);
      const double zone = i < 11 ? 0.01 : 0.0;
      bool reached = false;
      q = IkAlong(*r, q, KDL::Frame(f0.M, to), reached);
      ASSERT_TRUE(reached) << "move " << i + 1;
      if (i % 2) {
        p.MoveJ(q, 1.0, zone);
      } else {
        p.MoveL(to - at, 1.0, zone);
      }
      at = to;
    }
    ASSERT_TRUE(p.Ok());
    const varnos::test::Run run = RunMoves(*r, p.Finish(), r->Measured(q0), period);
    EXPECT_TRUE(run.alarms.empty()) << run.alarms.front();
    EXPECT_LE(run.acc, 1.0 + kAccTol) << "acceleration over the band at " << run.acc_at;
    EXPECT_LE(run.jerk, kBand) << "jerk over the band at " << run.jerk_at;
  }
}

// A restart after a stop that left the robot short of a move's end, by nothing up to a few
// tens of micrometres (of a radian for a joint move): the restarted move takes the robot from
// where it stands to the end it was short of, and the move after it goes on from there. A
// remainder below what counts as no travel for a new move was held in place, and the next
// move began at the end the robot never reached: a step of up to 10 um in one cycle from
// rest, 7.4 times joint 1's jerk limit at 2 ms in the started controller.
TEST(JointLimits, ARestartJustShortOfAMovesEndTravelsWhatIsLeft) {
  enum Kind { kLine, kJointMove, kBlend };
  for (const auto& make : DefaultRobots()) {
    for (Kind kind : {kLine, kJointMove, kBlend}) {
      for (double left : {0.0, 5e-8, 1.2e-7, 9e-7, 2e-6, 6.6e-6, 9.9e-6, 5e-5}) {
        for (double period : {0.002, 0.004}) {
          std::unique_ptr<ChainRobot> r = make();
          SCOPED_TRACE(::testing::Message() << "type " << r->type << ", stopped on the "
                                            << (kind == kLine ? "line" : kind == kJointMove ? "joint move" : "blend")
                                            << " " << left << " short of its end");
          const KDL::JntArray q0 = ChainStart(*r);
          MotionProgram p(*r, q0);
          if (kind == kJointMove) {
            KDL::JntArray q = q0;
            q(0) += 0.05;
            q(1) += 0.03;
            p.MoveJ(q, 0.5);
          } else {
            p.MoveL(KDL::Vector(0.02, 0, 0), 0.5, kind == kBlend ? 0.005 : 0.0);
          }
          p.MoveL(KDL::Vector(0, 0, 0.02), 0.5);
          ASSERT_TRUE(p.Ok());
          std::vector<Traj> trajs = p.Finish();
          // The move stopped on, as the planner leaves it: its stop point is the last one it
          // asked the joints of.
          if (kind == kBlend) trajs.erase(trajs.begin());
          const Traj& stopped = trajs.front();
          std::vector<KDL::JntArray> at{KDL::JntArray(r->Joints())};
          const KDL::JntArray seed = p.StartJoints(trajs[kind == kBlend ? 1 : 0].get());
          ASSERT_TRUE(stopped->GetJointAngle(stopped->GetEndS() - left, {seed}, at));
          Planning::ExpectedSpeed speed = stopped->m_desc.expected_speed;
          stopped->Restart(Planning::RESTART_FORWARD, speed);
          ExpectWithinTheBounds(*r, trajs, r->Measured(at[0]), r->Measured(p.EndJoints()), period);
        }
      }
    }
  }
}

#ifndef VARNOS_SIX_AXIS
// An absolute joint move of the four-axis arm in which the fourth joint (moved on its own
// path) turns furthest and so leads, while the arm's joints move with it; and one in which
// the arm leads and the fourth joint follows. The fourth joint's jerk limit bounds the path
// in both: it reached 1.7 times its limit while leading.
TEST(JointLimits, TheFourAxisArmsFourthJointKeepsItsJerkLimitWhenTheArmMovesWithIt) {
  struct Case {
    const char* what;
    std::vector<double> arm;  // joint travel [rad]
    double ext;               // fourth joint's target [rad]
    double ratio;
  };
  for (const Case& c : {Case{"fourth joint leads", {0.3, 0.3, 0.3}, 3.0, 1.0},
                        Case{"fourth joint leads, slower", {0.3, 0.3, 0.3}, 3.0, 0.6},
                        Case{"the arm leads", {1.5, 0.4, -0.4}, 1.0, 1.0}}) {
    SCOPED_TRACE(c.what);
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> r = MakeDefaultFourAxisRobot();
      KDL::JntArray target = r->home;
      for (unsigned i = 0; i < target.rows(); ++i) target(i) += c.arm[i];
      MotionProgram p(*r, r->home, 0.0);
      p.MoveJ(target, c.ratio, 0.0, c.ext);
      ASSERT_TRUE(p.Ok());
      ExpectWithinTheBounds(*r, p.Finish(), r->Measured(r->home), r->Measured(target, c.ext), period);
    }
  }
}
#endif

}  // namespace
}  // namespace test
}  // namespace varnos
