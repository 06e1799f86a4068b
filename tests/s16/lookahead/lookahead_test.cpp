// The path look-ahead: its intake and handshake with program execution, pacing, the
// speed limits it applies, what it makes of sampling errors and jumps, its box limit and
// its resets. The component is stepped by hand in the motion chain with fake peers.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/threads.hpp>

#include "planning/sample_walk.h"
#include "scripted_trajectory.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/motion_chain.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.002;

template <class T>
T Attr(RTT::TaskContext& c, const char* name) {
  return RTT::Attribute<T>(c.getAttribute(name)).get();
}

class LookaheadTest : public ::testing::Test {
 protected:
  LookaheadTest() : robot(MakeDefaultSixAxisRobot()), chain(*robot, kPeriod), la(*chain.lookahead) {
    chain.ReadPointsInPlannersPlace(points, 2000);
    EXPECT_TRUE(chain.Configure());
    const std::vector<double> q(robot->home.data.data(), robot->home.data.data() + 6);
    chain.hardware.SetActual(q);
    chain.hardware.jnt_actual_pos.write(q);
  }
  void Step(int n = 1) {
    for (int k = 0; k < n; ++k) la.getActivity()->execute();
  }
  boost::shared_ptr<ScriptedTrajectory> Traj(int line, double length = 0.1, int type = 1) {
    KDL::JntArray dir(6);
    for (unsigned j = 0; j < 6; ++j) dir(j) = 1.0 / std::sqrt(6.0);
    return boost::make_shared<ScriptedTrajectory>(robot->home, dir, length, line, type);
  }
  // A joint move that starts half a radian away from where the robot stands.
  boost::shared_ptr<ScriptedTrajectory> FarMove() {
    KDL::JntArray far = robot->home;
    far(0) += 0.5;
    KDL::JntArray dir(6);
    dir(0) = 1.0;
    return boost::make_shared<ScriptedTrajectory>(far, dir, 0.1, 4);
  }
  int Written() {
    int n = 0;
    Planning::MgPathPoint p;
    while (points.read(p, false) == RTT::NewData) {
      last_point = p;
      ++n;
    }
    return n;
  }

  std::unique_ptr<ChainRobot> robot;
  MotionChain chain;
  PathLookahead& la;
  RTT::InputPort<Planning::MgPathPoint> points;
  Planning::MgPathPoint last_point;
};

TEST(LookaheadDepth, IsTheHorizonInPointsOfTheControlPeriod) {
  auto robot = MakeDefaultSixAxisRobot();
  struct Case {
    double period;
    int depth;
  };
  // Periods outside the controller's range are clamped into it, as the hardware's is.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{0.002, 250}, Case{0.003, 166}, Case{0.004, 125}, Case{0.001, 250}, Case{0.0, 250},
                        Case{0.01, 125}, Case{nan, 250}}) {
    PathLookahead la("PathLookahead", robot->sampler.get(), c.period, 6, {6});
    EXPECT_EQ(c.depth, la.MaxLookaheadNum()) << c.period;
  }
}

TEST_F(LookaheadTest, FreshComponentState) {
  EXPECT_EQ(0, la.GetLeftTrajNum());
  EXPECT_EQ("50027", Attr<std::string>(la, "error_code"));
  EXPECT_TRUE(Attr<bool>(la, "need_compile"));
  EXPECT_EQ(1.0, Attr<double>(la, "speed_override"));
  EXPECT_FALSE(Attr<bool>(la, "received_traj_cmd"));
}

TEST_F(LookaheadTest, StartNeedsMeasuredJoints) {
  PathLookahead bare("PathLookahead", robot->sampler.get(), kPeriod, 6, {6});
  bare.setActivity(new RTT::extras::SlaveActivity(PathLookahead::kCyclePeriod));
  LogCapture log;
  EXPECT_FALSE(bare.start());
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "Could not read joint states in PathLookahead::startHook"));
  EXPECT_TRUE(Attr<bool>(bare, "need_compile"));
}

// With nothing queued and no program running the look-ahead stops itself in the 40th
// cycle; while a program runs it keeps asking for motion lines.
TEST_F(LookaheadTest, IdleQueueStopsTheComponentUnlessAProgramRuns) {
  ASSERT_TRUE(la.start());
  Step(39);
  EXPECT_TRUE(la.isRunning());
  EXPECT_FALSE(Attr<bool>(la, "need_compile"));
  Step();
  EXPECT_FALSE(la.isRunning());

  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  Step(100);
  EXPECT_TRUE(la.isRunning());
  EXPECT_TRUE(Attr<bool>(la, "need_compile"));
  EXPECT_EQ(0, Attr<int>(la, "wait_count"));
}

TEST_F(LookaheadTest, ArrivingTrajectoriesStopCompilingAndCountDownTheTrap) {
  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  chain.pet.left_traj_in_trap = 3;
  chain.Write(Traj(1));
  Step();
  EXPECT_FALSE(Attr<bool>(la, "need_compile"));
  EXPECT_TRUE(Attr<bool>(la, "received_traj_cmd"));
  EXPECT_EQ(2, chain.pet.left_traj_in_trap);
  // A blend leaves the count; with "stop_move_flag" set the handshake is left alone.
  RTT::Attribute<bool>(la.getAttribute("need_compile")).set(true);
  RTT::Attribute<bool>(la.getAttribute("stop_move_flag")).set(true);
  chain.Write(Traj(2, 0.1, 2));
  Step();
  EXPECT_TRUE(Attr<bool>(la, "need_compile"));
  EXPECT_EQ(2, chain.pet.left_traj_in_trap);
  EXPECT_EQ(2, la.GetLeftTrajNum());
}

// A writer learns whether a trajectory still waits in the port from the count of those
// taken: taken into the queue or dropped by a clear, every one counts once.
TEST_F(LookaheadTest, TakenCountHoldsEveryTrajectoryTakenOrDropped) {
  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  chain.Write(Traj(1));
  chain.Write(Traj(2));
  EXPECT_EQ(0u, la.GetTakenTrajNum());
  Step();
  EXPECT_EQ(1u, la.GetTakenTrajNum());
  la.ClearTrajectory();  // drops the second, still in the port
  EXPECT_EQ(2u, la.GetTakenTrajNum());
  Step();
  EXPECT_EQ(2u, la.GetTakenTrajNum());
}

// The look-ahead samples only while the planner holds fewer points than its depth.
TEST_F(LookaheadTest, SamplesOnePointPerCycleUpToTheDepth) {
  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  chain.Write(Traj(1, 10.0));
  Step(10);  // taken and sampled in the same cycle
  EXPECT_EQ(10, Written());
  RTT::Attribute<int>(chain.planner->getAttribute("sampled_point_num")).set(la.MaxLookaheadNum());
  Step(5);
  EXPECT_EQ(0, Written());
  RTT::Attribute<int>(chain.planner->getAttribute("sampled_point_num")).set(la.MaxLookaheadNum() - 1);
  Step(5);
  EXPECT_EQ(5, Written());
}

// Where the velocity bound falls within a step (towards a corner), the look-ahead samples
// that part of the path in steps of the robot's travel there: no point lies further from the
// one before than a period's travel at its own bound, which the generator interpolates
// between them, and the low point is sampled closely.
TEST_F(LookaheadTest, StepsTowardsALowBoundNoLongerThanAPeriodsTravelThere) {
  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  boost::shared_ptr<ScriptedTrajectory> t = Traj(1, 0.06);
  t->sdmax = 2.0;
  t->sd_traj = 2.0;  // steps of 4 mm
  t->dip_at = 0.0303;
  t->dip_floor = 0.05;  // 0.1 mm a period
  t->dip_slope = 300.0;  // from 2 m/s within 6.5 mm
  chain.Write(t);
  std::vector<Planning::MgPathPoint> got;
  for (int k = 0; k < 2000 && !t->m_reached_end; ++k) {
    Step();
    Planning::MgPathPoint p;
    while (points.read(p, false) == RTT::NewData) got.push_back(p);
  }
  ASSERT_TRUE(t->m_reached_end);
  double lowest = 1e9;
  for (std::size_t i = 1; i < got.size(); ++i) {
    const double bound = std::min(got[i].path_constraints.sdmax, got[i].sd_traj);
    EXPECT_LE(got[i].s - got[i - 1].s, (1.0 + Planning::SampleWalk::kStepSlack) * kPeriod * bound + 1e-12)
        << "point " << i << " at " << got[i].s;
    lowest = std::min(lowest, got[i].path_constraints.sdmax);
  }
  EXPECT_LT(lowest, 2 * t->dip_floor);
}

TEST_F(LookaheadTest, SpeedOverrideByLine) {
  chain.task_manager.prog_percent = 50;
  chain.jog_percent = 20;
  struct Case {
    int line;
    bool regain;
    double override_;
  };
  for (const Case& c : {Case{5, false, 0.5}, Case{-5, false, 0.5}, Case{-1, false, 0.2}, Case{3, true, 1.0}}) {
    SCOPED_TRACE(c.line);
    la.ClearTrajectory();
    ASSERT_TRUE(la.isRunning() || la.start());
    auto t = Traj(c.line);
    t->m_regain_path = c.regain;
    chain.Write(t);
    Step();
    ASSERT_EQ(1, Written());
    EXPECT_DOUBLE_EQ(c.override_, Attr<double>(la, "speed_override"));
    EXPECT_DOUBLE_EQ(0.5 * c.override_, last_point.sd_traj);
  }
}

// With safe move active in automatic mode the reference point of the tool is held to the
// safe-move speed, unless a simple-message client is connected.
TEST_F(LookaheadTest, SafeMoveCapsTheToolSpeed) {
  chain.task_manager.control_mode = 1;
  chain.safemove_is_triggered = true;
  chain.safemove_speed = 0.1;
  for (bool client : {false, true}) {
    SCOPED_TRACE(client);
    chain.pet.dovra_connect_state = client;
    la.ClearTrajectory();
    ASSERT_TRUE(la.isRunning() || la.start());
    auto t = Traj(1);
    t->tcp_twist = KDL::Twist(KDL::Vector(2.0, 0, 0), KDL::Vector::Zero());  // 2 m per unit of s
    chain.Write(t);
    Step();
    ASSERT_EQ(1, Written());
    EXPECT_DOUBLE_EQ(client ? 0.5 : 0.05, last_point.sd_traj);
    EXPECT_EQ(!client, la.GetSafeMoveState());
  }
}

// Each failure value of a sample sets its code (or keeps the last one), tells a connected
// client of the failures that have a client message, writes nothing and enters the run-time
// error state, which ResetLookahead leaves.
TEST_F(LookaheadTest, SamplingErrorsSetTheirCodeAndStopSampling) {
  chain.pet.dovra_connect_state = true;
  struct Case {
    int value;
    const char* code;
    int client;  // second number sent to the client, 0: nothing sent
  };
  const Case cases[] = {{1, "50027", 2}, {2, "50436", 5}, {3, "50080", 0},
                        {4, "50055", 0}, {5, "50054", 0}, {6, "50054", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(la.isRunning() || la.start());
    const std::size_t sent_before = chain.sms.Sent().size();
    auto t = Traj(7);
    t->error_at = 0.0;
    t->error_value = c.value;
    chain.Write(t);
    Step(2);
    EXPECT_TRUE(la.inRunTimeError());
    EXPECT_EQ(c.code, Attr<std::string>(la, "error_code"));
    EXPECT_EQ(7, Attr<int>(la, "last_sample_line_num"));
    EXPECT_EQ(0, Written());
    // The client message is sent by the look-ahead's log thread.
    ASSERT_TRUE(la.WaitReported(std::chrono::seconds(5)));
    const auto sent = chain.sms.Sent();
    if (c.client) {
      ASSERT_EQ(sent_before + 1, sent.size());
      EXPECT_EQ(std::make_pair(2, c.client), sent.back());
    } else {
      EXPECT_EQ(sent_before, sent.size());
    }
    Step();  // the error hook empties the queue
    EXPECT_EQ(0, la.GetLeftTrajNum());
    la.ResetLookahead();
    EXPECT_TRUE(la.isRunning());
    EXPECT_FALSE(la.inRunTimeError());
  }
}

// A point that jumps away from the last one is not handed on, and its own code tells the
// planner that this is no normal end of the look-ahead's output.
TEST_F(LookaheadTest, DiscontinuousPointIsNotWritten) {
  ASSERT_TRUE(la.start());
  auto t = FarMove();
  chain.Write(t);
  Step(2);
  EXPECT_TRUE(la.inRunTimeError());
  EXPECT_EQ("50033", Attr<std::string>(la, "error_code"));
  EXPECT_EQ(0, Written());
}

// The step that fails to sample (a joint beyond its range, told to a connected client, with
// the debug dump where the rules ask for it), that refuses a trajectory ending before its
// start, or that finds a jump, with the log and the simple-message server held: the step
// returns all the same, logs nothing itself, and once both take them again the look-ahead's
// log thread writes its lines in the order the step made them and tells the client.
TEST_F(LookaheadTest, ErrorStepsWaitForNoLogAndNoClient) {
  chain.pet.dovra_connect_state = true;
  struct Case {
    const char* name;
    std::function<boost::shared_ptr<ScriptedTrajectory>()> trajectory;
    std::vector<std::string> lines;  // in order
    bool client;                     // (2, 2) sent
  };
  const std::vector<Case> cases = {
      {"over range",
       [&] {
         auto t = Traj(7);
         t->error_at = 0.0;
         t->error_value = 1;
         return t;
       },
       {"In Lookahead m_this_sample_point.is_over_range", "SamplePathPoint error"},
       true},
      {"ends before its start",
       [&] {
         auto t = Traj(2);
         t->m_start_s = 0.2;
         return t;
       },
       {"traj_end_s < traj_start_s", "CheckTrajSanity, error!"},
       false},
      {"jump", [&] { return FarMove(); }, {"Last trajectory line number is", "Looking step = "}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(la.isRunning() || la.start());
    const std::size_t sent_before = chain.sms.Sent().size();
    chain.Write(k.trajectory());
    HeldLog log;
    std::unique_lock<std::mutex> server_busy(chain.sms.mutex);
    std::promise<std::thread::id> step_thread;
    auto stepped = std::async(std::launch::async, [&] {
      step_thread.set_value(std::this_thread::get_id());
      Step(2);
    });
    const std::thread::id step_id = step_thread.get_future().get();
    const bool returned = stepped.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const std::vector<HeldLog::Line> while_held = log.Lines();
    server_busy.unlock();
    log.Release();
    stepped.get();
    EXPECT_TRUE(returned) << "the step waited for the log";
    EXPECT_TRUE(la.inRunTimeError());
    for (const HeldLog::Line& l : while_held) EXPECT_NE(step_id, l.thread) << "logged in the step: " << l.text;
    ASSERT_TRUE(la.WaitReported(std::chrono::seconds(5)));
    std::vector<std::string> seen;
    for (const HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(step_id, l.thread) << "logged in the step: " << l.text;
      for (const std::string& w : k.lines) {
        if (l.text.find(w) != std::string::npos) seen.push_back(w);
      }
    }
    EXPECT_EQ(k.lines, seen);
    EXPECT_EQ(sent_before + (k.client ? 1 : 0), chain.sms.Sent().size());
    if (k.client) {
      EXPECT_EQ(std::make_pair(2, 2), chain.sms.Sent().back());
    }
    la.ResetLookahead();
  }
}

TEST_F(LookaheadTest, TrajectoryEndingBeforeItsStartIsRefused) {
  ASSERT_TRUE(la.start());
  auto t = Traj(2);
  t->m_start_s = 0.2;
  LogCapture log;
  chain.Write(t);
  Step();
  EXPECT_TRUE(la.inRunTimeError());
  ASSERT_TRUE(la.WaitReported(std::chrono::seconds(5)));
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "traj_end_s < traj_start_s. This should never happen!"));
  EXPECT_EQ("50033", Attr<std::string>(la, "error_code"));
}

// Joint limits are checked for every trajectory except a joint jog with the soft limits
// switched off: a jog does not switch the check off for the program moves after it.
TEST_F(LookaheadTest, JointLimitCheckIsSetForEveryTrajectory) {
  ASSERT_TRUE(la.start());
  chain.task_manager.soft_limit_on = false;
  chain.Write(Traj(-1));
  Step(2);
  EXPECT_FALSE(robot->sampler->m_check_joint_limits);
  la.ClearTrajectory();
  chain.Write(Traj(3));
  Step(2);
  EXPECT_TRUE(robot->sampler->m_check_joint_limits);
  la.ClearTrajectory();
  chain.Write(Traj(-1, 0.1, 0));  // a Cartesian jog keeps the check
  Step(2);
  EXPECT_TRUE(robot->sampler->m_check_joint_limits);
}

// A program trajectory sampled to its end leaves the queue; a jog stays and the
// look-ahead stops itself once the planner has left its initial state.
TEST_F(LookaheadTest, FinishedTrajectories) {
  ASSERT_TRUE(la.start());
  chain.pet.pet_running = true;
  chain.Write(Traj(3, 0.01));
  Step(30);
  EXPECT_EQ(0, la.GetLeftTrajNum());
  EXPECT_TRUE(la.isRunning());

  chain.Write(Traj(-1, 0.01));
  Step(30);
  EXPECT_EQ(1, la.GetLeftTrajNum());
  EXPECT_TRUE(la.isRunning());  // the planner is still in its initial state
  chain.planner->EStopMove();   // any state but the initial one
  Step();
  EXPECT_FALSE(la.isRunning());
  EXPECT_EQ(0, la.GetLeftTrajNum());
}

TEST_F(LookaheadTest, BoxLimit) {
  const double* bounds = robot->sampler->m_limit_box;
  la.SetLimitBox({1, 2, 3, 4, 5});
  EXPECT_FALSE(la.IsBoxLimitEnable());
  la.SetLimitBox({-1, 1, -2, 2, 0, 3});
  EXPECT_TRUE(la.IsBoxLimitEnable());
  EXPECT_EQ(3.0, bounds[5]);
  la.StashBoxLimit();
  EXPECT_EQ(0.0, bounds[5]);
  EXPECT_TRUE(la.IsBoxLimitEnable());
  la.RecoverBoxLimit();
  EXPECT_EQ(-2.0, bounds[2]);
  EXPECT_EQ(3.0, bounds[5]);
  la.SetLimitBox({0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(la.IsBoxLimitEnable());
  la.SetLimitBox({-1, 1, -2, 2, 0, 3});
  la.ResetSafeRegion();
  la.RecoverBoxLimit();
  EXPECT_FALSE(la.IsBoxLimitEnable());
  EXPECT_EQ(0.0, bounds[5]);
}

TEST_F(LookaheadTest, ResetsKeepOrClearTheWaitCount) {
  ASSERT_TRUE(la.start());
  Step(10);
  EXPECT_EQ(10, Attr<int>(la, "wait_count"));
  la.ResetLookahead();
  EXPECT_EQ(10, Attr<int>(la, "wait_count"));
  la.ClearTrajectory();
  EXPECT_EQ(0, Attr<int>(la, "wait_count"));
}

TEST_F(LookaheadTest, TimingLogWithEmptyRings) {
  LogCapture log;
  EXPECT_TRUE(la.LogUpdateTimeInfor());
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "MOTION_PREPARING,motion_planner,update time:"));
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "log_time = "));
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "path_lookahead,update time:"));
  ASSERT_TRUE(la.start());
  Step(5);
#ifndef VARNOS_SIX_AXIS
  EXPECT_TRUE(Attr<PlUpdateTimeRing>(la, "path_lookahead_update_time").empty());  // four-axis: no timing
#else
  EXPECT_EQ(5u, Attr<PlUpdateTimeRing>(la, "path_lookahead_update_time").size());
#endif
}

#ifndef VARNOS_SIX_AXIS
// A point on which only the external fourth joint moves is never a jump.
TEST_F(LookaheadTest, ExternalAxisOnlyPointIsContinuous) {
  ASSERT_TRUE(la.start());
  auto t = FarMove();
  t->ext_axis_only = true;
  chain.Write(t);
  Step();
  EXPECT_FALSE(la.inRunTimeError());
  EXPECT_EQ(1, Written());
}
#endif

// Other threads empty the queue while the look-ahead runs on its own thread: the cycle
// never sees a half-emptied queue.
// The path parameter of every point the look-ahead hands over, over `cycles` cycles of a
// long move, through a buffer of `depth` points that is read every `read_every` cycles.
std::vector<double> HandedOver(int depth, int read_every, int cycles) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, kPeriod);
  RTT::InputPort<Planning::MgPathPoint> points;
  chain.ReadPointsInPlannersPlace(points, depth);
  EXPECT_TRUE(chain.Configure());
  const std::vector<double> q(robot->home.data.data(), robot->home.data.data() + 6);
  chain.hardware.SetActual(q);
  chain.hardware.jnt_actual_pos.write(q);
  EXPECT_TRUE(chain.lookahead->start());
  chain.pet.pet_running = true;
  KDL::JntArray dir(6);
  for (unsigned j = 0; j < 6; ++j) dir(j) = 1.0 / std::sqrt(6.0);
  chain.Write(boost::make_shared<ScriptedTrajectory>(robot->home, dir, 10.0, 1));
  std::vector<double> s;
  Planning::MgPathPoint p;
  for (int k = 1; k <= cycles; ++k) {
    chain.lookahead->getActivity()->execute();
    if (k % read_every != 0) continue;
    while (points.read(p, false) == RTT::NewData) s.push_back(p.s);
  }
  chain.lookahead->stop();
  return s;
}

// A planner that reads late (a stalled cycle) finds every point in order: the look-ahead
// holds a point its full buffer refused and samples nothing new until it is taken.
TEST(LookaheadHandOver, APlannerReadingLateLosesNoPoint) {
  const std::vector<double> steady = HandedOver(30, 1, 300);
  const std::vector<double> late = HandedOver(3, 25, 300);
  ASSERT_GE(late.size(), 30u);
  ASSERT_LT(late.size(), steady.size());
  for (std::size_t i = 0; i < late.size(); ++i) ASSERT_DOUBLE_EQ(late[i], steady[i]) << "point " << i;
}

TEST(LookaheadThreads, ClearingFromAnotherThreadWhileSampling) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, kPeriod);
  // The look-ahead back on a periodic thread of its own.
  chain.lookahead->setActivity(new RTT::Activity(ORO_SCHED_OTHER, 0, PathLookahead::kCyclePeriod, 0u, 0, "la"));
  ASSERT_TRUE(chain.Configure());
  const std::vector<double> q(robot->home.data.data(), robot->home.data.data() + 6);
  chain.hardware.jnt_actual_pos.write(q);
  ASSERT_TRUE(chain.lookahead->start());
  chain.pet.pet_running = true;
  KDL::JntArray dir(6);
  dir(1) = 1.0;
  for (int round = 0; round < 200; ++round) {
    for (int k = 0; k < 3; ++k) chain.Write(boost::make_shared<ScriptedTrajectory>(robot->home, dir, 0.5, k + 1));
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    chain.lookahead->ClearTrajectory();
    EXPECT_EQ(0, chain.lookahead->GetLeftTrajNum());
  }
  EXPECT_TRUE(chain.lookahead->isRunning());
  EXPECT_FALSE(chain.lookahead->inRunTimeError());
  chain.lookahead->stop();
}

}  // namespace
}  // namespace test
}  // namespace varnos
