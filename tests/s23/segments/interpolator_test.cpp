// The interpolator, stepped by hand on the streaming bench: sampling across segment
// joins, refilling, the limit checks (the offending point is never written), planned
// stops, the error state and the set-point layout.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/robot_model.h"
#include "s5/model/test_env.h"
#include "support/stream_rig.h"

namespace {

using varnos::test::StreamRig;

constexpr double kDt = Interpolator::kPeriod;

TrajectoryPoint Rest(double q0, double q3 = 0.0) {
  TrajectoryPoint p;
  p.point_type = TrajectoryPoint::kDurationBased;
  for (int j = 0; j < 6; ++j) p.positions[j] = q0;
  p.positions[3] = q3;
  return p;
}

// Constant joint velocity `v` on joint `joint` from `q`, for `T` seconds (a quintic with
// equal end velocities and no acceleration is a straight line).
boost::shared_ptr<TrajectorySegment> Cruise(int joint, double q, double v, double T) {
  TrajectoryPoint a, b;
  a.point_type = b.point_type = TrajectoryPoint::kTimeBased;
  b.time = T;
  a.positions[joint] = q;
  b.positions[joint] = q + v * T;
  a.velocities[joint] = b.velocities[joint] = v;
  return boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(a, b, nullptr));
}

// From rest at `q` to rest on joint `joint`, peaking at `peak` [rad/s] at T / 2 (a
// rest-to-rest quintic's peak is 15/8 of its mean speed).
boost::shared_ptr<TrajectorySegment> RestToRest(int joint, double q, double peak, double T) {
  TrajectoryPoint a, b;
  a.point_type = b.point_type = TrajectoryPoint::kTimeBased;
  b.time = T;
  a.positions[joint] = q;
  b.positions[joint] = q + peak * T * 8.0 / 15.0;
  return boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(a, b, nullptr));
}

class InterpolatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.StartAutomatic());
    stop_flag = rig.interpolator->getAttribute("planning_stop_flag");
    error_flag = rig.interpolator->getAttribute("interpolator_error_flag");
    need = rig.interpolator->getAttribute("need_new_traj_seg");
  }
  // Cycles of the drive and the interpolator only (segments are fed by the test).
  void Cycles(int n) {
    for (int k = 0; k < n; ++k) {
      rig.drive.updateHook();
      rig.interpolator->getActivity()->execute();
    }
  }
  // As the manager hands a segment out: made after the last clear asked for.
  void Feed(const boost::shared_ptr<TrajectorySegment>& s) {
    s->epoch = rig.manager->ClearEpoch();
    rig.manager->m_traj_seg_output_port.write(s);
  }
  boost::shared_ptr<TrajectorySegment> Segment(const TrajectoryPoint& a, TrajectoryPoint b, double T) {
    b.duration = T;
    return boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(a, b, nullptr));
  }
  std::vector<std::vector<double>> Taken() { return rig.drive.Taken(); }

  StreamRig rig;
  RTT::Attribute<bool> stop_flag, error_flag, need;
};

TEST_F(InterpolatorTest, SegmentsAddTheirCyclesAndAreAskedForWhileTenOrFewerAreHeld) {
  Feed(Segment(Rest(0.0), Rest(0.001), 0.0115));
  Feed(Segment(Rest(0.001), Rest(0.002), 0.0115));
  Cycles(1);
  EXPECT_EQ(5 + 5 - 1, rig.interpolator->AvailCycles());  // 0.0115 s is 5 whole cycles; one sampled
  EXPECT_TRUE(need.get());
  Feed(Segment(Rest(0.002), Rest(0.003), 0.0115));
  Cycles(1);
  EXPECT_EQ(9 + 5 - 1, rig.interpolator->AvailCycles());
  EXPECT_FALSE(need.get());
}

TEST_F(InterpolatorTest, SamplesCrossJoinsWithoutLosingACycleAndEndOnTheEndPoint) {
  const TrajectoryPoint p0 = Rest(0.0), p1 = Rest(0.05), p2 = Rest(0.1);
  const auto a = Segment(p0, p1, 0.101);
  const auto b = Segment(p1, p2, 0.103);
  Feed(a);
  Feed(b);
  Cycles(200);
  std::vector<double> times_a, times_b;
  for (double t = 0.0; t < 0.101 - 1e-9; t += kDt) times_a.push_back(t);  // 0 .. 0.100
  for (double t = 0.002 - (0.101 - 0.100); t < 0.103 + 1e-9; t += kDt) times_b.push_back(t);  // 0.001 .. 0.103
  const std::vector<std::vector<double>> taken = Taken();
  ASSERT_EQ(times_a.size() + times_b.size(), taken.size());
  std::vector<double> q(6), v(6), acc(6);
  for (std::size_t k = 0; k < taken.size(); ++k) {
    const bool in_a = k < times_a.size();
    (in_a ? a : b)->Sample(in_a ? times_a[k] : times_b[k - times_a.size()], q, v, acc);
    ASSERT_EQ(12u, taken[k].size());
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(q[j], taken[k][j], 1e-12) << k;
      EXPECT_EQ(0.0, taken[k][6 + j]);  // no feed-forward torque
    }
  }
  // The last set-point is the end point itself; then nothing, without a stop.
  EXPECT_EQ(0.1, taken.back()[0]);
  EXPECT_FALSE(stop_flag.get());
  EXPECT_FALSE(rig.interpolator->OutputActive());
}

// A segment that ends moving with nothing queued after it is the stream's last as far as
// the interpolator knows: the robot comes to rest on its end point, without a planned
// stop. One that comes while that way runs starts from rest there.
TEST_F(InterpolatorTest, AStreamThatEndsMovingComesToRestOnItsLastPoint) {
  double q = 0.0;
  for (double v : {0.5, -0.5}) {
    SCOPED_TRACE(v);
    const std::size_t before = Taken().size();
    Feed(Cruise(0, q, v, 0.05));
    Cycles(3);
    Feed(Cruise(0, q + v * 0.05, v, 0.05));
    for (int k = 0; k < 100; ++k) {
      Cycles(1);
      ASSERT_FALSE(stop_flag.get()) << k;
    }
    const std::vector<std::vector<double>> taken = Taken();
    EXPECT_FALSE(error_flag.get());
    ASSERT_GT(taken.size(), before + 50);
    const double limit = rig.bench.arm->GetMechUnitJoints()[0].limits.vel_max;
    double last = q;
    for (std::size_t k = before; k < taken.size(); ++k) {
      const double step = (taken[k][0] - last) * (v > 0 ? 1.0 : -1.0);
      EXPECT_GE(step, 0.0) << k;  // never back, never past
      EXPECT_LE(step, limit * kDt) << k;
      last = taken[k][0];
    }
    q += 2 * v * 0.05;
    EXPECT_EQ(q, taken.back()[0]);
    const std::size_t total = taken.size();
    Cycles(50);
    EXPECT_EQ(total, Taken().size());  // idle again
  }
  EXPECT_TRUE(rig.Alarms().empty());
}

TEST_F(InterpolatorTest, APointOverALimitIsNeverWrittenAndTheErrorHoldsUntilCleared) {
  // Joint 4 (index 3) from rest at 2.95 towards 3.05: its limit is 3.0.
  rig.SetJoints({0, 0, 0, 2.95, 0, 0});
  const boost::shared_ptr<TrajectorySegment> segment = Segment(Rest(0.0, 2.95), Rest(0.0, 3.05), 0.2);
  Feed(segment);
  Cycles(300);
  const std::vector<std::string> alarms = rig.Alarms();
  ASSERT_EQ(1, std::count(alarms.begin(), alarms.end(), "50027:2:4"));
  EXPECT_TRUE(error_flag.get());
  const std::vector<std::vector<double>> taken = Taken();
  // Written while streaming: the segment's own points (from rest to rest it is its own
  // way), those inside the limit only; the next one was over it.
  std::vector<double> q(6), v(6), a(6);
  std::size_t streamed = 0;
  for (; streamed < taken.size(); ++streamed) {
    segment->Sample(kDt * streamed, q, v, a);
    if (std::fabs(taken[streamed][3] - q[3]) > 1e-12) break;
  }
  ASSERT_GT(streamed, 0u);
  segment->Sample(kDt * streamed, q, v, a);
  EXPECT_GE(q[3], 3.0);
  // Then the planned stop from the last written state, never past the limit.
  ASSERT_GT(taken.size(), streamed + 1);
  for (const std::vector<double>& p : taken) EXPECT_LT(p[3], 3.0);
  const std::size_t total = taken.size();
  Feed(Segment(Rest(0.0, 2.9), Rest(0.0, 2.8), 0.1));
  Cycles(100);
  EXPECT_EQ(total, Taken().size());

  rig.interpolator->ClearMotionError();
  Cycles(1);
  EXPECT_FALSE(error_flag.get());
  Feed(Segment(Rest(0.0, 2.9), Rest(0.0, 2.8), 0.1));
  Cycles(100);
  ASSERT_GT(Taken().size(), total);
  EXPECT_DOUBLE_EQ(2.8, Taken().back()[3]);
}

TEST_F(InterpolatorTest, TheFirstPointOverALimitLeavesTheRobotWhereItStands) {
  Feed(Segment(Rest(0.0, 3.5), Rest(0.0, 3.4), 0.1));
  Cycles(10);
  EXPECT_TRUE(Taken().empty());
  EXPECT_TRUE(error_flag.get());
  EXPECT_FALSE(stop_flag.get());
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(1, std::count(alarms.begin(), alarms.end(), "50027:2:4"));
}

TEST_F(InterpolatorTest, AJointFasterThanItsLimitIsAlarmedAndNotWritten) {
  // Joint 2 up to 2.5 rad/s (its limit is 2): the points before that are written, and
  // then no more.
  Feed(RestToRest(1, 0.0, 2.5, 0.1));
  Cycles(60);
  EXPECT_TRUE(error_flag.get());
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(1, std::count(alarms.begin(), alarms.end(), "50029:2:2"));
  const std::vector<std::vector<double>> taken = Taken();
  ASSERT_GT(taken.size(), 2u);
  // Rising speed while streaming, each step within the limit.
  for (std::size_t k = 1; k < taken.size(); ++k) EXPECT_LT(taken[k][1] - taken[k - 1][1], 2.0 * kDt) << k;
  EXPECT_LT(taken.back()[1], 2.5 * 0.1 * 8.0 / 15.0);
}

// What the drives see is the step from one set-point to the next: a rest-to-rest quintic
// of three cycles whose two inner samples move 1.85 rad/s (within the limit of 2) steps
// 2.18 rad/s between them (its peak, 2.34 rad/s, lies between the samples). That step is
// alarmed and not written, and the robot is stopped from the last point written.
TEST_F(InterpolatorTest, AStepFasterThanAJointsLimitBetweenSamplesWithinItIsAlarmed) {
  const double T = 3 * kDt, d = 2.0 * T / 1.6;
  TrajectoryPoint a, b;
  a.point_type = b.point_type = TrajectoryPoint::kTimeBased;
  b.time = T;
  b.positions[0] = d;
  const boost::shared_ptr<TrajectorySegment> quintic(new TrajectorySegment(a, b, nullptr));
  std::vector<double> q(6), v(6), acc(6);
  for (int k : {1, 2}) {
    quintic->Sample(k * kDt, q, v, acc);
    ASSERT_LT(std::fabs(v[0]), 2.0) << k;  // every sample within the limit
  }
  Feed(quintic);
  Cycles(20);
  EXPECT_TRUE(error_flag.get());
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(1, std::count(alarms.begin(), alarms.end(), "50029:2:1"));
  const std::vector<std::vector<double>> taken = Taken();
  ASSERT_GE(taken.size(), 2u);
  // Up to the step refused, and through the planned stop after it.
  for (std::size_t k = 1; k < taken.size(); ++k) EXPECT_LT(std::fabs(taken[k][0] - taken[k - 1][0]), 2.0 * kDt) << k;
}

TEST_F(InterpolatorTest, ToolCentrePointSpeedLimitByControlMode) {
  // Joint 1 speed for a tool centre point speed of 1 m/s at the start pose.
  Model::RobotModelNew& arm = *rig.bench.arm;
  KDL::JntArray q(6), qd(6);
  qd(0) = 1.0;
  KDL::Frame tool(KDL::Vector(0, 0, 0.1));
  KDL::FrameVel tcp, flange, elbow;
  ASSERT_EQ(0, arm.SpeedMonitorTools(q, qd, tool, tcp, flange, elbow));
  const double per_rad = tcp.p.v.Norm();
  ASSERT_GT(per_rad, 0.7);  // 1.2 m/s stays within the joint's 2 rad/s
  arm.m_tcp_max_speed = 1.0;
  struct Case {
    int mode;
    double tcp_speed;
    bool alarm;
  };
  const Case cases[] = {{0, 0.3, true}, {0, 0.2, false}, {1, 0.3, false}, {1, 1.2, true}, {2, 0.3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.tcp_speed << " m/s");
    rig.bench.task_manager.control_mode = c.mode;
    rig.bench.alarm_world.now_ns += 1000000000;  // past the alarm intake's repeat filter
    rig.interpolator->ClearMotionError();
    Cycles(1);
    const std::size_t before = rig.Alarms().size();
    // Joint 1 turns the tool centre point about the base axis at a constant radius.
    Feed(RestToRest(0, 0.0, c.tcp_speed / per_rad, 0.04));
    Cycles(30);
    const std::vector<std::string> alarms = rig.Alarms();
    ASSERT_EQ(c.alarm ? before + 1 : before, alarms.size());
    if (c.alarm) {
      EXPECT_EQ("50030:2:", alarms.back());
    }
    EXPECT_EQ(c.alarm, error_flag.get());
    Cycles(400);
  }
}

// The tool's frame reaches the speed check when the unit's tool or work object is set, as
// the pendant and the robot language do after changing one: a held tool far from joint 1's
// axis, a stationary tool (the end point is then the work object the robot holds), and the
// short tool again.
TEST_F(InterpolatorTest, TheToolSetOnTheUnitIsTheOneTheSpeedCheckUses) {
  Model::RobotModelNew& arm = *rig.bench.arm;
  const KDL::Frame near_tool(KDL::Vector(0.0, 0.0, 0.1));  // the bench's tool
  const KDL::Frame far_tool(KDL::Vector(1.0, 1.0, 1.0));
  // Tool centre point speed [m/s] per rad/s of joint 1 at the start pose.
  auto per_rad = [&](const KDL::Frame& tool) {
    KDL::JntArray q(6), qd(6);
    qd(0) = 1.0;
    KDL::FrameVel tcp, flange, elbow;
    EXPECT_EQ(0, arm.SpeedMonitorTools(q, qd, tool, tcp, flange, elbow));
    return tcp.p.v.Norm();
  };
  ASSERT_GT(per_rad(far_tool), 2.0 * per_rad(near_tool));
  arm.m_tcp_max_speed = 1.0;
  const double joint_speed = 0.5 / per_rad(near_tool);  // 0.5 m/s with the near tool
  Robot& unit = *rig.bench.robot;
  struct Case {
    const char* what;
    std::function<void()> set;
    bool alarm;
  };
  const Case cases[] = {
      {"held far tool",
       [&] {
         varnos::test::PutTool(1, "stream_tool", true, far_tool);
         unit.SetTool(1);
       },
       true},
      {"stationary tool, far work object held",
       [&] {
         varnos::test::PutTool(2, "fixed_tool", false, KDL::Frame::Identity());
         varnos::test::PutWobj(2, "held_wobj", true, far_tool, 1);
         unit.SetWobj(2);
         unit.SetTool(2);
       },
       true},
      {"held near tool",
       [&] {
         varnos::test::PutTool(1, "stream_tool", true, near_tool);
         unit.SetWobj(1);
         unit.SetTool(1);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    rig.bench.alarm_world.now_ns += 1000000000;  // past the alarm intake's repeat filter
    rig.interpolator->ClearMotionError();
    Cycles(1);
    const std::size_t before = rig.Alarms().size();
    Feed(RestToRest(0, 0.0, joint_speed, 0.04));
    Cycles(30);
    const std::vector<std::string> alarms = rig.Alarms();
    ASSERT_EQ(c.alarm ? before + 1 : before, alarms.size());
    if (c.alarm) {
      EXPECT_EQ("50030:2:", alarms.back());
    }
    Cycles(400);
  }
}

// The cycle reads no table: a writer holding the tool and work-object tables never holds
// it up.
TEST_F(InterpolatorTest, TheCycleNeverWaitsForTheToolAndWorkObjectTables) {
  Feed(Cruise(0, 0.0, 0.5, 0.1));
  std::atomic<bool> done{false};
  std::unique_lock<std::mutex> tools(ToolManager::TableMutex());
  std::unique_lock<std::mutex> wobjs(WobjManager::TableMutex());
  std::thread cycles([&] {
    Cycles(5);
    done = true;
  });
  const bool finished = varnos::test::WaitUntil([&] { return done.load(); });
  wobjs.unlock();
  tools.unlock();
  cycles.join();
  EXPECT_TRUE(finished);
  rig.drive.updateHook();  // takes the last cycle's set-point
  EXPECT_EQ(5u, Taken().size());
}

// A stop that could not come to rest before a limit (here from 1.4 rad/s, 0.04 rad short
// of it, braking at 20 rad/s^2) halts the joint just inside it.
TEST_F(InterpolatorTest, APlannedStopHaltsAJointAtItsLimit) {
  rig.SetJoints({0, 0, 0, 2.79, 0, 0});
  Feed(Segment(Rest(0.0, 2.79), Rest(0.0, 2.99), 0.16));
  int cycles = 0;
  while (cycles < 100 && (Taken().empty() || Taken().back()[3] < 2.955)) {
    Cycles(1);
    ++cycles;
  }
  rig.interpolator->PlanningStop();
  Cycles(200);
  EXPECT_FALSE(stop_flag.get());
  const std::vector<std::vector<double>> taken = Taken();
  for (std::size_t k = 0; k < taken.size(); ++k) ASSERT_LT(taken[k][3], 3.0) << k;
  EXPECT_EQ(3.0 - Interpolator::kStopLimitMargin, taken.back()[3]);
  EXPECT_TRUE(rig.Alarms().empty());
}

TEST_F(InterpolatorTest, PlanningStopStopsARunningOutputOnly) {
  rig.interpolator->PlanningStop();
  Cycles(5);
  EXPECT_FALSE(stop_flag.get());
  EXPECT_TRUE(Taken().empty());

  Feed(Cruise(0, 0.0, 0.5, 1.0));
  Cycles(100);
  rig.interpolator->PlanningStop();
  Cycles(1);
  EXPECT_TRUE(stop_flag.get());
  Cycles(400);
  EXPECT_FALSE(stop_flag.get());
  EXPECT_FALSE(error_flag.get());
  const std::vector<std::vector<double>> taken = Taken();
  EXPECT_LT(taken.back()[0], 0.5 * 1.0);  // well short of the segment's end
  EXPECT_NEAR(taken[taken.size() - 1][0], taken[taken.size() - 2][0], 1e-7);
}

// A stop asked for before the interpolator began what it was handed (segments in its
// port) drops them: the robot never sets out, and what is handed on afterwards runs.
// Before, the stop was ignored and the segments ran their whole time.
TEST_F(InterpolatorTest, PlanningStopDropsMotionNotYetBegun) {
  Feed(Cruise(0, 0.0, 0.5, 1.0));
  Feed(Cruise(0, 0.5, 0.5, 1.0));
  rig.interpolator->PlanningStop();
  Cycles(200);
  EXPECT_FALSE(stop_flag.get());
  EXPECT_TRUE(Taken().empty()) << "the segments ran";
  Feed(Cruise(0, 0.0, 0.5, 0.1));
  Cycles(100);
  EXPECT_GT(Taken().size(), 40u) << "a later segment does not run";
}

// A cycle that clears (a stop of motion not yet begun) asks the segment manager to clear and
// goes on, while the server's thread holds the manager's queue (taking a whole trajectory
// in). Before, the cycle waited in the manager's "ClearTrajectory" until the server's thread
// let the queue go.
TEST_F(InterpolatorTest, AClearingCycleNeverWaitsForTheManagersQueue) {
  Feed(Cruise(0, 0.0, 0.5, 1.0));
  std::unique_lock<std::mutex> held = rig.manager->HoldQueue();
  rig.interpolator->PlanningStop();
  std::atomic<bool> ended{false};
  std::thread cycle([&] {
    Cycles(1);
    ended = true;
  });
  const bool ended_while_held = varnos::test::WaitUntil([&] { return ended.load(); }, 2.0);
  held.unlock();
  cycle.join();
  EXPECT_TRUE(ended_while_held) << "the cycle waited for the manager's queue";
  Cycles(100);
  EXPECT_TRUE(Taken().empty()) << "the stopped segment ran";
}

// A segment made before a clear that reaches the interpolator after it (the manager's cycle
// handed it out between the clear's request and its carrying out) is dropped; one made
// after the clear runs. Before, the late segment ran.
TEST_F(InterpolatorTest, ASegmentMadeBeforeAClearNeverRunsAfterIt) {
  struct Case {
    const char* clear;
    std::function<void()> ask;
  };
  const Case cases[] = {
      {"stop of motion not yet begun", [this] { rig.interpolator->PlanningStop(); }},
      {"cleared error", [this] { rig.interpolator->ClearMotionError(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clear);
    const std::size_t before = Taken().size();
    const double q = before == 0 ? 0.0 : Taken().back()[0];
    const boost::shared_ptr<TrajectorySegment> late = Cruise(0, q, 0.5, 0.1);
    late->epoch = rig.manager->ClearEpoch();
    Feed(Cruise(0, q, 0.5, 0.1));
    c.ask();
    Cycles(1);
    rig.manager->m_traj_seg_output_port.write(late);
    Cycles(100);
    EXPECT_EQ(before, Taken().size()) << "the segment made before the clear ran";
    Feed(Cruise(0, q, 0.5, 0.1));
    Cycles(100);
    EXPECT_GT(Taken().size(), before + 40) << "a segment made after the clear does not run";
  }
}

// Hands the manager a whole trajectory of `points` points `spacing` [s] apart, every joint
// `step` [rad] further at each.
void SetRamp(StreamRig& rig, int points, double step, double spacing) {
  industrial::joint_traj::JointTraj traj;
  for (int i = 0; i < points; ++i) {
    industrial::joint_data::JointData q;
    for (int j = 0; j < 6; ++j) q.setJoint(j, step * (i + 1));
    industrial::joint_traj_pt::JointTrajPt p;
    p.init(i, q, 0.0, spacing);
    traj.addPoint(p);
  }
  rig.manager->SetJointTraj(traj);
  RTT::Attribute<bool>(rig.manager->getAttribute("multi_point_traj_flag")).set(true);
}

TEST(InterpolatorStreams, AWholeTrajectoryOfPointsFourMillisecondsApartTakesItsFullTime) {
  StreamRig rig;
  ASSERT_TRUE(rig.StartAutomatic());
  rig.Step(4);
  SetRamp(rig, 200, 0.0005, 0.004);
  int first = -1, last = -1;
  std::size_t seen = 0;
  for (int cycle = 0; cycle < 600; ++cycle) {
    rig.Step(1);
    const std::size_t now = rig.drive.Taken().size();
    if (now > seen) {
      if (first < 0) first = cycle;
      last = cycle;
      ASSERT_EQ(seen + 1, now);
    }
    seen = now;
  }
  // 0.8 s of motion: 400 cycles after the start point, one set-point in each.
  EXPECT_EQ(401u, seen);
  EXPECT_EQ(400, last - first);
  EXPECT_TRUE(rig.Alarms().empty());
  for (int j = 0; j < 6; ++j) EXPECT_EQ(0.1, rig.drive.Taken().back()[j]);
}

// On an activity of another period (the hardware's cycle of 4 ms) each set-point is one
// step of that period along the trajectory: the same trajectory takes the same time in
// half the set-points.
TEST(InterpolatorStreams, EachSetPointIsOneStepOfTheCycleItRunsIn) {
  constexpr double kCycle = 0.004;
  StreamRig rig(1, false, true, kCycle);
  ASSERT_TRUE(rig.StartAutomatic());
  EXPECT_EQ(kCycle, rig.interpolator->Period());
  rig.Step(4);
  SetRamp(rig, 100, 0.001, 0.008);
  rig.Step(600);
  // 0.8 s of motion: 200 cycles of 4 ms after the start point.
  const std::vector<std::vector<double>> taken = rig.drive.Taken();
  EXPECT_EQ(201u, taken.size());
  EXPECT_TRUE(rig.Alarms().empty());
  for (int j = 0; j < 6; ++j) EXPECT_EQ(0.1, taken.back()[j]);
  // The points are kept in pairs (each 8 ms alone is too short a segment): every fourth
  // set-point, 16 ms on, is a kept point.
  for (std::size_t m = 0; m < 50; ++m) EXPECT_NEAR(taken[4 * (m + 1)][0], 0.002 * (m + 1), 1e-12) << m;
}

// Writes `points` on the server's "traj_pt_cmd", one a cycle, and steps the chain through
// `seconds` of motion and 200 cycles more; the set-points the drive took.
std::vector<std::vector<double>> RunStream(StreamRig& rig, const std::vector<TrajectoryPoint>& points,
                                           double seconds) {
  for (const TrajectoryPoint& p : points) {
    rig.server->m_traj_pt_cmd_port.write(p);
    rig.Step(1);
  }
  rig.Step(static_cast<int>(seconds / kDt) + 200);
  return rig.drive.Taken();
}

// Random rest-to-rest streams through the whole chain (points on "traj_pt_cmd"): every
// set-point is within the joint limits and moves at most one cycle's worth at the joint's
// velocity limit, one is written every cycle while the stream runs, none is alarmed, and
// the last one is the stream's last point.
TEST(InterpolatorStreams, RandomStreamsStayWithinLimitsAndEndOnTheLastPoint) {
  const unsigned seed = varnos::test::EnvSeed(2310);
  const int count = varnos::test::EnvCount(12);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> pos(-1.0, 1.0), step(-0.3, 0.3), unit(0.0, 1.0);
  for (int sample = 0; sample < count; ++sample) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", sample " << sample);
    StreamRig rig;
    ASSERT_TRUE(rig.StartAutomatic(20.0));
    std::vector<double> q(6);
    for (double& v : q) v = 0.5 * pos(gen);
    rig.SetJoints(q);
    rig.Step(4);
    const int points = 2 + sample % 6;
    std::vector<TrajectoryPoint> stream;
    double total = 0.0;
    for (int i = 0; i < points; ++i) {
      TrajectoryPoint p;
      p.point_type = TrajectoryPoint::kDurationBased;
      double largest = 0.0;
      for (int j = 0; j < 6; ++j) {
        const double from = q[j];
        q[j] = std::max(-1.0, std::min(1.0, q[j] + step(gen)));
        largest = std::max(largest, std::fabs(q[j] - from));
        p.positions[j] = q[j];
      }
      // Peak speed of a rest-to-rest cubic is 1.5 d / T: at most 80 % of the 2 rad/s limit.
      p.duration = std::max(0.02, 1.5 * largest / 1.6) * (1.0 + unit(gen));
      total += p.duration;
      stream.push_back(p);
    }
    const TrajectoryPoint& last = stream.back();
    const std::vector<std::vector<double>> taken = RunStream(rig, stream, total);
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(rig.Alarms().empty());
    // One per cycle from the first to the last, no gap.
    EXPECT_NEAR(total / kDt, static_cast<double>(taken.size()), points + 2.0);
    std::vector<double> previous = taken.front();
    for (std::size_t k = 0; k < taken.size(); ++k) {
      for (int j = 0; j < 6; ++j) {
        const Model::JointKinematicLimits& lim = rig.bench.arm->GetMechUnitJoints()[j].limits;
        ASSERT_GT(taken[k][j], lim.pos_min) << k << " " << j;
        ASSERT_LT(taken[k][j], lim.pos_max) << k << " " << j;
        ASSERT_LE(std::fabs(taken[k][j] - previous[j]), lim.vel_max * kDt) << k << " " << j;
        ASSERT_EQ(0.0, taken[k][6 + j]);
      }
      previous = taken[k];
    }
    for (int j = 0; j < 6; ++j) EXPECT_EQ(last.positions[j], taken.back()[j]);
  }
}

// Random streams close to the joints' limits through the whole chain, of points that
// carry velocities (duration-based: a fraction of full speed; time-based: joint
// velocities and accelerations of any sign): every set-point lies inside the range and
// between the points, no joint is asked for more than its speed, none is alarmed, and the
// last one is the stream's last point.
// Durations keep five times a segment's mean speed (what a way between its ends can
// reach at most) within the joints' limits.
TEST(InterpolatorStreams, RandomStreamsWithVelocitiesNearTheLimitsEndOnTheirLastPoint) {
  const unsigned seed = varnos::test::EnvSeed(2311);
  const int count = varnos::test::EnvCount(12);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0), rate(-3.0, 3.0);
  for (int sample = 0; sample < count; ++sample) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", sample " << sample);
    StreamRig rig;
    ASSERT_TRUE(rig.StartAutomatic(20.0));
    const std::vector<Model::JointModel>& joints = rig.bench.arm->GetMechUnitJoints();
    // Within 0.05 of a limit, as a client of a robot at work near its range's end.
    auto near_limit = [&](int j) {
      const Model::JointKinematicLimits& lim = joints[j].limits;
      const double inside = 1e-6 + 0.05 * unit(gen);
      return unit(gen) < 0.5 ? lim.pos_max - inside : lim.pos_min + inside;
    };
    std::vector<double> q(6), low(6), high(6);
    for (int j = 0; j < 6; ++j) low[j] = high[j] = q[j] = near_limit(j);
    rig.SetJoints(q);
    rig.Step(4);
    const bool timed = sample % 2 == 1;
    const int points = 2 + sample % 6;
    std::vector<TrajectoryPoint> stream;
    double time = 0.0;
    for (int i = 0; i < points; ++i) {
      TrajectoryPoint p;
      p.point_type = timed ? TrajectoryPoint::kTimeBased : TrajectoryPoint::kDurationBased;
      double largest = 0.0;
      for (int j = 0; j < 6; ++j) {
        // Along the limit, and now and then a joint that stays.
        p.positions[j] = unit(gen) < 0.2 ? q[j] : near_limit(j);
        largest = std::max(largest, std::fabs(p.positions[j] - q[j]) / joints[j].limits.vel_max);
        low[j] = std::min(low[j], p.positions[j]);
        high[j] = std::max(high[j], p.positions[j]);
        q[j] = p.positions[j];
        p.velocities[j] = timed ? rate(gen) : unit(gen) * joints[j].limits.vel_max;
        p.accelerations[j] = timed ? 30.0 * rate(gen) : 0.0;
      }
      p.duration = std::max(0.02, 5.0 * largest / 0.8) * (1.0 + unit(gen));
      time += p.duration;
      p.time = time;
      stream.push_back(p);
    }
    const TrajectoryPoint& last = stream.back();
    const std::vector<std::vector<double>> taken = RunStream(rig, stream, time);
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(rig.Alarms().empty());
    for (std::size_t k = 0; k < taken.size(); ++k) {
      for (int j = 0; j < 6; ++j) {
        const Model::JointKinematicLimits& lim = joints[j].limits;
        ASSERT_GT(taken[k][j], lim.pos_min) << k << " " << j;
        ASSERT_LT(taken[k][j], lim.pos_max) << k << " " << j;
        ASSERT_GE(taken[k][j], low[j] - 1e-9) << k << " " << j;
        ASSERT_LE(taken[k][j], high[j] + 1e-9) << k << " " << j;
        // No set-point asks a joint for more than its speed.
        if (k > 0) {
          ASSERT_LE(std::fabs(taken[k][j] - taken[k - 1][j]), lim.vel_max * kDt * (1.0 + 1e-9)) << k << " " << j;
        }
      }
    }
    for (int j = 0; j < 6; ++j) EXPECT_EQ(last.positions[j], taken.back()[j]);
  }
}

TEST(InterpolatorTrack, TheTrackFollowsItsMeasuredPosition) {
  StreamRig rig(1, true);
  ASSERT_EQ(7, rig.JointNum());
  ASSERT_TRUE(rig.StartAutomatic());
  rig.SetJoints({0, 0, 0, 0, 0, 0, 0.4});
  TrajectoryPoint a, b;
  b.point_type = TrajectoryPoint::kDurationBased;
  b.duration = 0.05;
  b.positions[0] = 0.02;
  b.positions[6] = 1.5;  // a client's seventh value is not a sampled joint
  rig.manager->m_traj_seg_output_port.write(
      boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(a, b, nullptr)));
  for (int k = 0; k < 40; ++k) {
    rig.drive.updateHook();
    rig.interpolator->getActivity()->execute();
  }
  const std::vector<std::vector<double>> taken = rig.drive.Taken();
  ASSERT_FALSE(taken.empty());
  for (const std::vector<double>& s : taken) {
    ASSERT_EQ(14u, s.size());
    EXPECT_EQ(0.4, s[6]);
    for (int j = 7; j < 14; ++j) EXPECT_EQ(0.0, s[j]);
  }
  EXPECT_EQ(0.02, taken.back()[0]);
}

}  // namespace
