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
  void Feed(const boost::shared_ptr<TrajectorySegment>& s) { rig.manager->m_traj_seg_output_port.write(s); }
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

TEST_F(InterpolatorTest, AStreamThatEndsMovingIsStoppedAndTheManagerCleared) {
  for (double v : {0.5, -0.5}) {
    SCOPED_TRACE(v);
    const std::size_t before = Taken().size();
    Feed(Cruise(0, 0.0, v, 0.05));
    Cycles(3);
    // Segments written while the stop runs are neither read nor sampled.
    Feed(Cruise(0, 0.0, v, 0.05));
    Cycles(400);
    const std::vector<std::vector<double>> taken = Taken();
    EXPECT_FALSE(stop_flag.get());
    EXPECT_FALSE(error_flag.get());
    // Positions keep moving the same way, slower each cycle, and come to rest.
    double last_step = std::fabs(v) * kDt + 1e-12;
    std::size_t k = before + 26;  // after the segment's own 26 points
    ASSERT_GT(taken.size(), k + 2);
    for (; k + 1 < taken.size(); ++k) {
      const double step = (taken[k + 1][0] - taken[k][0]) * (v > 0 ? 1.0 : -1.0);
      EXPECT_GE(step, -1e-12) << k;
      EXPECT_LE(step, last_step + 1e-9) << k;
      last_step = step;
    }
    EXPECT_LT(std::fabs(taken[taken.size() - 1][0] - taken[taken.size() - 2][0]), 1e-6);
    const std::size_t total = taken.size();
    Cycles(50);
    EXPECT_EQ(total, Taken().size());  // idle again
  }
}

TEST_F(InterpolatorTest, APointOverALimitIsNeverWrittenAndTheErrorHoldsUntilCleared) {
  // Joint 4 (index 3) from 2.95 towards 3.05 at 0.5 rad/s: its limit is 3.0.
  TrajectoryPoint a, b;
  a.point_type = b.point_type = TrajectoryPoint::kTimeBased;
  a.positions[3] = 2.95;
  b.positions[3] = 3.05;
  a.velocities[3] = b.velocities[3] = 0.5;
  b.time = 0.2;
  rig.SetJoints({0, 0, 0, 2.95, 0, 0});
  Feed(boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(a, b, nullptr)));
  Cycles(300);
  const std::vector<std::string> alarms = rig.Alarms();
  ASSERT_EQ(1, std::count(alarms.begin(), alarms.end(), "50027:2:4"));
  EXPECT_TRUE(error_flag.get());
  const std::vector<std::vector<double>> taken = Taken();
  // Written while streaming: the points inside the limit only.
  std::size_t streamed = 0;
  while (streamed < taken.size() && std::fabs(taken[streamed][3] - (2.95 + 0.5 * kDt * streamed)) < 1e-9) ++streamed;
  ASSERT_GT(streamed, 0u);
  EXPECT_LT(taken[streamed - 1][3], 3.0);
  EXPECT_GE(2.95 + 0.5 * kDt * streamed, 3.0);  // the next one was over the limit
  // Then the planned stop from the last written state, and nothing more.
  ASSERT_GT(taken.size(), streamed + 1);
  EXPECT_LT(taken[streamed][3] - taken[streamed - 1][3], 0.5 * kDt + 1e-12);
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
  // Joint 2 at 2.5 rad/s (its limit is 2): from the very first point.
  Feed(Cruise(1, 0.0, 2.5, 0.05));
  Cycles(10);
  EXPECT_TRUE(Taken().empty());
  EXPECT_TRUE(error_flag.get());
  const std::vector<std::string> alarms = rig.Alarms();
  EXPECT_EQ(1, std::count(alarms.begin(), alarms.end(), "50029:2:2"));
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
    Feed(Cruise(0, 0.0, c.tcp_speed / per_rad, 0.02));
    Cycles(1);
    const std::vector<std::string> alarms = rig.Alarms();
    EXPECT_EQ(c.alarm ? before + 1 : before, alarms.size()) << alarms.back();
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
    Feed(Cruise(0, 0.0, joint_speed, 0.02));
    Cycles(1);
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

TEST_F(InterpolatorTest, PlanningStopStopsARunningOutputOnly) {
  rig.interpolator->PlanningStop();
  Cycles(5);
  EXPECT_FALSE(stop_flag.get());
  EXPECT_TRUE(Taken().empty());

  Feed(Cruise(0, 0.0, 0.5, 1.0));
  Cycles(10);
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

TEST(InterpolatorStreams, AWholeTrajectoryOfPointsFourMillisecondsApartTakesItsFullTime) {
  StreamRig rig;
  ASSERT_TRUE(rig.StartAutomatic());
  rig.Step(4);
  industrial::joint_traj::JointTraj traj;
  for (int i = 0; i < 200; ++i) {
    industrial::joint_data::JointData q;
    for (int j = 0; j < 6; ++j) q.setJoint(j, 0.0005 * (i + 1));
    industrial::joint_traj_pt::JointTrajPt p;
    p.init(i, q, 0.0, 0.004);
    traj.addPoint(p);
  }
  rig.manager->SetJointTraj(traj);
  RTT::Attribute<bool>(rig.manager->getAttribute("multi_point_traj_flag")).set(true);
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
    TrajectoryPoint last;
    double total = 0.0;
    for (int i = 0; i < points; ++i) {
      TrajectoryPoint p;
      p.point_type = TrajectoryPoint::kDurationBased;
      double largest = 0.0;
      for (int j = 0; j < 6; ++j) {
        q[j] = std::max(-1.0, std::min(1.0, q[j] + step(gen)));
        largest = std::max(largest, std::fabs(q[j] - (i == 0 ? rig.drive.Positions()[j] : last.positions[j])));
        p.positions[j] = q[j];
      }
      // Peak speed of a rest-to-rest cubic is 1.5 d / T: at most 80 % of the 2 rad/s limit.
      p.duration = std::max(0.02, 1.5 * largest / 1.6) * (1.0 + unit(gen));
      total += p.duration;
      last = p;
      rig.server->m_traj_pt_cmd_port.write(p);
      rig.Step(1);
    }
    rig.Step(static_cast<int>(total / kDt) + 200);
    const std::vector<std::vector<double>> taken = rig.drive.Taken();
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
