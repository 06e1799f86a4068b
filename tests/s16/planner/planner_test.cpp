// The motion planner: its settings and commands, its start, the intake of sampled points,
// the stopping and error paths of its cycle and its collision supervision. The planner runs
// in the motion chain with fake peers, stepped by hand.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <rtt/OutputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "database/dao/sqlite3_interface.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/manager/default_database.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_jnt_space.h"
#include "support/log_capture.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"
#include "support/stub_trajectory.h"
#include "support/wait.h"
#include "util/path/fixed_path.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.002;

KDL::JntArray Plus(const KDL::JntArray& q, double d) {
  KDL::JntArray r = q;
  for (unsigned i = 0; i < q.rows(); ++i) r(i) += d;
  return r;
}

// The six-axis arm in the motion chain, configured, with its joints published at home.
class PlannerTest : public ::testing::Test {
 protected:
  PlannerTest() : robot(MakeDefaultSixAxisRobot()), chain(*robot, kPeriod), planner(*chain.planner) {}
  bool ConfigureAndStart() { return chain.ConfigureAndStart(robot->Measured(robot->home)); }
  // A joint move of the program from home, as the look-ahead samples it (its points).
  boost::shared_ptr<Planning::TrajectoryNew> JointMove(const KDL::JntArray& from, const KDL::JntArray& to, int line,
                                                       double zone = 0.0) {
    Planning::TrajectoryDescription d;
    d.line_number = line;
    d.module_name = util::path::FixedPath(util::path::kWorkspace) + "demo/main.mod";
    d.expected_speed.joint_speed_ratio = 0.3;
    d.zone = Planning::SlipData{zone, zone > 0 ? 0.5 : 0.0};
    std::vector<KDL::JntArray> qs{from}, qe{to};
#ifndef VARNOS_SIX_AXIS
    return boost::make_shared<Planning::Trajectory_JntSpace_New>(qs, qe, std::vector<double>{}, std::vector<double>{},
                                                                 new Planning::ExternalAxisPath(0, 0, 0, 1),
                                                                 &robot->group, robot->coord.get(), d);
#else
    return boost::make_shared<Planning::Trajectory_JntSpace_New>(qs, qe, std::vector<double>{}, std::vector<double>{},
                                                                 &robot->group, robot->coord.get(), d);
#endif
  }
  // With the path's collision check on, a move of the program under way whose joint 3 is
  // struck: its torque from now on is far beyond the model's.
  void StrikeJointThree(MotionChain& c, ChainRobot& r) {
    RTT::Attribute<bool>(c.planner->getAttribute("enable_path_collision")).set(true);
    RTT::Attribute<double>(c.planner->getAttribute("path_detection_level")).set(1.0);
    MotionProgram program(r, r.home);
    program.MoveJ(Plus(r.home, 0.6), 0.5);
    for (const auto& t : program.Finish()) c.Write(t);
    c.task_manager.prog_flag = true;
    c.pet.normal_end_flag = true;
    ASSERT_TRUE(c.planner->StartMove());
    c.RunUntil([&] { return c.planner->IsMoving(); }, 500);
    c.hardware.velocities.assign(6, 1.0);
    for (int k = 0; k < 5; ++k) c.Cycle();
    c.hardware.torques[2] = 800.0;
  }
  // A program's move under way (moving, or still preparing with points taken) when the
  // look-ahead fails at line 2, run until the planner has stopped on it.
  void LookaheadErrorAt(MotionChain& c, bool moving) {
    MotionProgram program(*robot, robot->home);
    program.MoveJ(Plus(robot->home, 0.2), 0.5).MoveJ(Plus(robot->home, 0.4), 0.5);
    for (const auto& t : program.Finish()) c.Write(t);
    c.pet.pet_running = true;
    c.planner->StartMove();
    if (moving) {
      c.RunUntil([&] { return c.planner->IsMoving(); }, 500);
    } else {
      c.RunUntil([&] { return c.planner->GetSampledPointNum() > 0; }, 500);
    }
    EXPECT_EQ(moving ? MotionPlanner::kMoving : MotionPlanner::kPreparing, c.planner->State());
    RTT::Attribute<std::string>(c.lookahead->getAttribute("error_code")).set("50080");
    RTT::Attribute<int>(c.lookahead->getAttribute("last_sample_line_num")).set(2);
    RTT::Attribute<std::string>(c.lookahead->getAttribute("last_sample_file_name"))
        .set(util::path::FixedPath(util::path::kWorkspace) + "demo/main.mod");
    c.lookahead->error();
    c.RunUntil([&] { return c.planner->State() == MotionPlanner::kError; }, 3000);
  }
  // Every point of `t` sampled from `from` at steps of ds, numbered as the look-ahead does.
  std::vector<Planning::MgPathPoint> Sample(const boost::shared_ptr<Planning::TrajectoryNew>& t,
                                            const KDL::JntArray& from, double ds) {
    std::vector<Planning::MgPathPoint> out;
    Planning::MgPathPoint last({6});
    last.mu_points[0].jnt_angle = from;
    bool first = true;
    for (double s = t->GetStartS();; s += ds) {
      Planning::MgPathPoint p({6});
      EXPECT_EQ(0, t->SamplePathPoint(robot->sampler.get(), s, last, first, p));
      p.traj_ptr = t;
#ifdef VARNOS_SIX_AXIS
      p.tag = static_cast<int>(out.size()) + 1;
#endif
      out.push_back(p);
      if (p.is_endpoint || p.is_breakpoint) break;
      last = p;
      first = false;
    }
    return out;
  }

  std::unique_ptr<ChainRobot> robot;
  MotionChain chain;
  MotionPlanner& planner;
};

TEST_F(PlannerTest, FeedForwardSettings) {
  EXPECT_EQ((std::vector<double>{0.8, 1, 1, 1, 1}), planner.FeedForwardParams());
  planner.FeedForwardOn();
  EXPECT_EQ((std::vector<double>{0.5, 1, 1, 1, 1}), planner.FeedForwardParams());
  planner.FeedForwardOff();
  EXPECT_EQ(std::vector<double>(5, 0.0), planner.FeedForwardParams());
  // While the planner runs, a setting made from another thread reaches it with the next cycle.
  ASSERT_TRUE(ConfigureAndStart());
  planner.FeedForwardOn();
  EXPECT_EQ(std::vector<double>(5, 0.0), planner.FeedForwardParams());
  chain.Cycle();
  EXPECT_EQ((std::vector<double>{0.5, 1, 1, 1, 1}), planner.FeedForwardParams());
  EXPECT_TRUE(planner.SetDynamicsEnable(false));
  chain.Cycle();
  EXPECT_EQ(std::vector<double>(5, 0.0), planner.FeedForwardParams());
}

// AccSet interpolates between the unit's minimum settings (20 % or less) and its default
// ones (above 100 %) and writes every copy in the generator; unfilled settings are refused.
TEST_F(PlannerTest, AccSetScalesTheGenerator) {
  robot->model->m_acc_params = {0.5, 0.0, 0.0, 0.2, 1.5, 0.1};
  Planning::OnlinePlannerOTGCNew& g = planner.Generator();
  struct Case {
    int acc, ramp;
    double scale, ramp_time;
  };
  for (const Case& c :
       {Case{20, 20, 0.5, 0.2}, Case{60, 60, 1.0, 0.15}, Case{150, 0, 1.5, 0.2}, Case{100, 100, 1.5, 0.1}}) {
    SCOPED_TRACE(c.acc);
    planner.AccSet(c.acc, c.ramp);
    EXPECT_DOUBLE_EQ(c.scale, g.m_acc_scale);
    EXPECT_DOUBLE_EQ(c.scale, g.m_decel_checker->m_min_acc_scale);
    EXPECT_DOUBLE_EQ(c.scale, g.m_docker->m_acc_scale);
    EXPECT_DOUBLE_EQ(c.ramp_time, g.m_acc_ramp_time);
    for (double jerk_ramp : {g.m_jerk_ramp_time, g.m_decel_checker->m_jerk_ramp_time,
                             g.m_decel_checker->InternalPlanner().m_jerk_ramp_time, g.m_accel_planner->m_jerk_ramp_time,
                             g.m_docker->m_jerk_ramp_time}) {
      EXPECT_DOUBLE_EQ(c.ramp_time / 2, jerk_ramp);
    }
  }
  robot->model->m_acc_params = {};
  planner.AccSet(50, 50);
  EXPECT_DOUBLE_EQ(1.5, g.m_acc_scale);  // kept: a scale of 0 would stop the generator
  EXPECT_DOUBLE_EQ(0.05, g.m_jerk_ramp_time);
}

struct ConfigureCase {
  int mech_type;
  bool drag_peers;
  bool jog_flag;
  const char* message;  // nullptr: configures
};

// The planner binds its peers' items in a fixed order and stops at the first one missing;
// the drag-teach and force-control items only for the robot types that have them. Only a
// complete configuration makes the planner a slave of the hardware cycle.
TEST(PlannerConfigure, BindingsByRobotType) {
  const ConfigureCase cases[] = {
      {1, true, true, nullptr},
      {1, false, true, "m_is_running_drag_replay_time_based is not ready"},
      {2, false, true, "m_is_running_drag_replay_time_based is not ready"},
      {12, false, true, nullptr},
      {12, true, false, "m_jog_flag is not ready"},
  };
  for (const ConfigureCase& c : cases) {
    SCOPED_TRACE(c.mech_type);
    auto robot = MakeDefaultSixAxisRobot();
    MotionChain chain(*robot, kPeriod);
    chain.controller.mech_type = c.mech_type;
    if (!c.drag_peers) {
      for (const char* peer : {"DragReplayTimeBased", "DragDemoRecur", "ForceControlComponent"}) {
        chain.planner->removePeer(peer);
      }
    }
    if (!c.jog_flag) chain.arm.provides()->removeAttribute("jog_flag");
    LogCapture log;
    ASSERT_TRUE(chain.lookahead->configure());
    const bool configured = chain.planner->configure();
    auto* slave = dynamic_cast<RTT::extras::SlaveActivity*>(chain.planner->getActivity());
    const bool stepped_by_hardware = slave && slave->getMaster() == chain.hardware.getActivity();
    if (c.message) {
      EXPECT_FALSE(configured);
      EXPECT_EQ(1, log.Count(google::GLOG_ERROR, c.message));
      EXPECT_FALSE(stepped_by_hardware);
    } else {
      EXPECT_TRUE(configured);
      EXPECT_TRUE(stepped_by_hardware);
      EXPECT_EQ(c.mech_type == 1 ? 8 : 2, chain.planner->Generator().m_max_decel_num);
      EXPECT_EQ(1, log.Count(google::GLOG_INFO, "ramp time = 0.0275"));
      EXPECT_DOUBLE_EQ(0.0275, chain.planner->Generator().m_jerk_ramp_time);
    }
  }
}

// The first set-point holds the measured joints with the gravity torques; the six-axis
// planner's simulation start puts joint 5 at pi / 2.5.
TEST_F(PlannerTest, StartSetPoint) {
  chain.controller.simu_mode = true;
  ASSERT_TRUE(ConfigureAndStart());
  chain.Cycle();
  const FakeHardware::Sample& first = chain.hardware.samples.at(0);
  ASSERT_TRUE(first.fresh);
  ASSERT_EQ(12u, first.values.size());
  EXPECT_EQ(0u, first.triggers);
  for (unsigned j = 0; j < 6; ++j) {
#ifdef VARNOS_SIX_AXIS
    const double want = j == 4 ? M_PI / 2.5 : robot->home(j);
#else
    const double want = robot->home(j);
#endif
    EXPECT_DOUBLE_EQ(want, first.values[j]) << j;
  }
}

TEST_F(PlannerTest, StartAndStopRequests) {
  ASSERT_TRUE(chain.Configure());
  EXPECT_FALSE(planner.StartMove());  // nothing measured yet
  ASSERT_TRUE(ConfigureAndStart());
  planner.StopMove();  // in the initial state: only the look-ahead is told
  chain.Cycle();
  EXPECT_EQ(MotionPlanner::kInit, planner.State());
  EXPECT_TRUE(planner.StartMove());
  EXPECT_TRUE(chain.lookahead->isRunning());
  EXPECT_EQ(MotionPlanner::kInit, planner.State());  // until the cycle sees the look-ahead run
  chain.Cycle();
  EXPECT_EQ(MotionPlanner::kPreparing, planner.State());
  EXPECT_FALSE(planner.CheckInBlending());
}

// A look-ahead that stopped with nothing queued and no program running ends the
// preparation in the 10th cycle.
TEST_F(PlannerTest, StalledPreparationEndsInTheTenthCycle) {
  ASSERT_TRUE(ConfigureAndStart());
  ASSERT_TRUE(planner.StartMove());
  chain.Cycle();
  ASSERT_EQ(MotionPlanner::kPreparing, planner.State());
  chain.lookahead->stop();
  for (int k = 0; k < 9; ++k) chain.Cycle();
  EXPECT_EQ(MotionPlanner::kPreparing, planner.State());
  chain.Cycle();
  EXPECT_NE(MotionPlanner::kPreparing, planner.State());
}

// The intake takes at most 30 points a cycle, one segment per trajectory; at a breakpoint
// the ratio of the joint path derivatives scales the next segment's bound, and a zero
// derivative forms no ratio.
TEST_F(PlannerTest, IntakeOfSampledPoints) {
  RTT::OutputPort<Planning::MgPathPoint> feed("feed");
  feed.connectTo(planner.getPort("sampled_point_port"), RTT::ConnPolicy::buffer(100));
  Planning::TrajectoryDescription d;
  auto first = boost::make_shared<StubTrajectory>(d);
  auto second = boost::make_shared<StubTrajectory>(d);
  auto third = boost::make_shared<StubTrajectory>(d);
  auto point = [](const boost::shared_ptr<Planning::TrajectoryNew>& t, double s, double qds, bool breakpoint) {
    Planning::MgPathPoint p({6});
    p.s = s;
    p.traj_ptr = t;
    p.mu_points[0].qds.data.setZero();
    p.mu_points[0].qds(0) = qds;
    p.is_breakpoint = breakpoint;
#ifdef VARNOS_SIX_AXIS
    p.tag = static_cast<int>(std::lround(s / 0.01)) + 1;
#endif
    return p;
  };
  for (int k = 0; k < 40; ++k) feed.write(point(first, 0.01 * k, 2.0, k == 39));
  for (int k = 0; k < 5; ++k) feed.write(point(second, 0.01 * k, 4.0, k == 4));
  EXPECT_EQ(0, planner.ReadSampledPoints());
  EXPECT_EQ(30, planner.GetSampledPointNum());
  EXPECT_EQ(0, planner.ReadSampledPoints());
  EXPECT_EQ(45, planner.GetSampledPointNum());
  ASSERT_EQ(2u, planner.Segments().size());
  EXPECT_DOUBLE_EQ(0.5, planner.Segments()[0].m_vel_ratio);
  EXPECT_DOUBLE_EQ(0.5e13, planner.Segments()[1].m_path_dmax);
  feed.write(point(third, 0.0, 0.0, false));  // a zero norm after the breakpoint
  EXPECT_EQ(0, planner.ReadSampledPoints());
  ASSERT_EQ(3u, planner.Segments().size());
  EXPECT_DOUBLE_EQ(1.0, planner.Segments()[1].m_vel_ratio);
  EXPECT_DOUBLE_EQ(1e13, planner.Segments()[2].m_path_dmax);
}

// A set-point step beyond the joint speeds ends the motion with "50021" and the program
// position, sends nothing in that cycle and waits in the error state for ResetMove.
TEST_F(PlannerTest, JointSpeedFailureStopsWithAnAlarm) {
  ASSERT_TRUE(ConfigureAndStart());
  chain.pet.dovra_connect_state = true;
  RTT::OutputPort<Planning::MgPathPoint> feed("feed");
  feed.connectTo(planner.getPort("sampled_point_port"), RTT::ConnPolicy::buffer(500));
  // A move that starts far from where the robot stands.
  const KDL::JntArray from = Plus(robot->home, 0.3);
  auto t = JointMove(from, Plus(robot->home, 0.5), 7);
  ASSERT_TRUE(planner.StartMove());
  chain.Cycle();
  for (const Planning::MgPathPoint& p : Sample(t, from, 0.002)) feed.write(p);
  RTT::Attribute<bool>(chain.lookahead->getAttribute("received_traj_cmd")).set(true);
  chain.lookahead->stop();  // the planner runs out what it has
  const std::size_t sent = chain.hardware.samples.size();
  chain.RunUntil([&] { return planner.State() == MotionPlanner::kError; }, 50);
  ASSERT_EQ(MotionPlanner::kError, planner.State());
  for (std::size_t c = sent; c < chain.hardware.samples.size(); ++c) EXPECT_FALSE(chain.hardware.samples[c].fresh);
  const auto alarms = chain.alarms.Alarms();
  ASSERT_EQ(1u, alarms.size());
  EXPECT_EQ("50021", alarms[0].code);
  EXPECT_EQ(ALARM_SOURCE_PLANNER, alarms[0].source);
  EXPECT_EQ("demo/main.mod line 7: ", alarms[0].arg);
  // The client is told by the planner's log thread, soon after the cycle.
  ASSERT_TRUE(WaitUntil([&] { return !chain.sms.Sent().empty(); }));
  EXPECT_EQ(std::make_pair(2, 3), chain.sms.Sent().at(0));
  chain.Cycle();
  EXPECT_EQ(MotionPlanner::kError, planner.State());
  planner.ResetMove();
  EXPECT_EQ(MotionPlanner::kInit, planner.State());
}

// A reset in the middle of a motion ends it: the queue is emptied and no cycle moves on
// an empty queue.
TEST_F(PlannerTest, ResetDuringAMotionEndsIt) {
  ASSERT_TRUE(ConfigureAndStart());
  MotionProgram program(*robot, robot->home);
  program.MoveJ(Plus(robot->home, 0.4), 0.5);
  for (const auto& t : program.Finish()) chain.Write(t);
  chain.task_manager.prog_flag = true;
  chain.pet.normal_end_flag = true;
  ASSERT_TRUE(planner.StartMove());
  chain.RunUntil([&] { return planner.IsMoving(); }, 500);
  for (int k = 0; k < 20; ++k) chain.Cycle();
  ASSERT_TRUE(planner.IsMoving());
  const std::size_t cycles = chain.hardware.samples.size();
  planner.ResetMove();
  chain.Cycle();
  EXPECT_FALSE(chain.hardware.samples.at(cycles).fresh);
  EXPECT_EQ(0, planner.GetSampledPointNum());
  EXPECT_NE(MotionPlanner::kMoving, planner.State());
  for (int k = 0; k < 20; ++k) chain.Cycle();
  EXPECT_TRUE(chain.alarms.Alarms().empty());
}

// A look-ahead error while moving runs the motion out and is reported once the planner has
// stopped, with the look-ahead's position and the language's text.
TEST_F(PlannerTest, LookaheadErrorIsReportedWhenStopped) {
  ASSERT_TRUE(ConfigureAndStart());
  MotionProgram program(*robot, robot->home);
  program.MoveJ(Plus(robot->home, 0.2), 0.5).MoveJ(Plus(robot->home, 0.4), 0.5);
  const auto trajectories = program.Finish();
  chain.Write(trajectories[0]);
  // The second move fails at its tenth point with an arm configuration error.
  chain.pet.pet_running = true;
  ASSERT_TRUE(planner.StartMove());
  chain.RunUntil([&] { return planner.IsMoving() || planner.GetSampledPointNum() > 20; }, 500);
  RTT::Attribute<std::string>(chain.lookahead->getAttribute("error_code")).set("50080");
  RTT::Attribute<int>(chain.lookahead->getAttribute("last_sample_line_num")).set(2);
  RTT::Attribute<std::string>(chain.lookahead->getAttribute("last_sample_file_name"))
      .set(util::path::FixedPath(util::path::kWorkspace) + "demo/main.mod");
  chain.lookahead->error();
  chain.RunUntil([&] { return planner.State() == MotionPlanner::kError; }, 3000);
  ASSERT_EQ(MotionPlanner::kError, planner.State());
  const auto alarms = chain.alarms.Alarms();
  ASSERT_EQ(1u, alarms.size());
  EXPECT_EQ("50080", alarms[0].code);
  EXPECT_EQ("demo/main.mod line 2: 前瞻中,", alarms[0].arg);
  EXPECT_FALSE(chain.lookahead->isRunning());
}

// A collision raises "10024" (or, in manual-restart settings, "10023") once, with the
// 1-based axis; the check then rests until "detect_collision" is cleared.
TEST_F(PlannerTest, CollisionAlarmOnceWithTheAxis) {
  boost::shared_ptr<CollisionDetectionPara> params =
      CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  const CollisionDetectionPara saved = *params;
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart);
    params->auto_restart_state = restart;
    params->backspace_motor_state = 0;
    chain.task_manager.control_mode = restart ? 1 : 0;
    auto robot2 = MakeDefaultSixAxisRobot();
    MotionChain c2(*robot2, kPeriod);
    ASSERT_TRUE(c2.ConfigureAndStart(robot2->Measured(robot2->home)));
    c2.task_manager.control_mode = restart ? 1 : 0;
    StrikeJointThree(c2, *robot2);
    for (int k = 0; k < 40; ++k) c2.Cycle();
    const auto alarms = c2.alarms.Alarms();
    ASSERT_EQ(1u, alarms.size());
    EXPECT_EQ(restart ? "10023" : "10024", alarms[0].code);
    EXPECT_EQ(restart ? 14 : 13, alarms[0].source);
    EXPECT_EQ("3", alarms[0].arg);
    EXPECT_EQ(ALARM_LEVEL_MINOR, alarms[0].level);
    EXPECT_TRUE(RTT::Attribute<bool>(c2.planner->getAttribute("detect_collision_flag")).get());
  }
  *params = saved;
}

// The alarm intake and the log, held from Hold: every alarm raised and every line logged
// waits until Release (or the limit), and both are recorded in one sequence, in the order they
// came, with the thread that brought them.
class HeldIntake : public MotionAlarmSink, public google::LogSink {
 public:
  struct Entry {
    std::thread::id thread;
    std::string text;  // "alarm <code> <text>" or the line
  };
  HeldIntake() { google::AddLogSink(this); }
  ~HeldIntake() override {
    Release();
    google::RemoveLogSink(this);
  }
  void Report(const std::string& code, ALARM_SOURCE, const std::string& arg, ALARM_LEVEL) override {
    Hold("alarm " + code + " " + arg);
  }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    Hold(std::string(message, length));
  }
  // From now on until Release.
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
  }
  // The texts that contain one of `wanted`, in order.
  std::vector<std::string> Of(const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const Entry& e : Entries()) {
      for (const std::string& w : wanted) {
        if (e.text.find(w) != std::string::npos) {
          out.push_back(w);
          break;
        }
      }
    }
    return out;
  }

 private:
  void Hold(std::string text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{std::this_thread::get_id(), std::move(text)});
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_held; });
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
  std::vector<Entry> m_entries;
};

// The planner's error steps (a joint speed failure, a collision, the look-ahead's error
// while moving or preparing, reported once the motion has stopped) with the alarm intake and the log held: the cycles that raise the
// alarm and write the error's lines return all the same, the step itself raises and logs
// nothing, and once both take them again the planner's log thread raises every alarm and
// writes every line, in the order the step made them.
TEST_F(PlannerTest, ErrorStepsWaitForNoAlarmIntakeAndNoLog) {
  struct Case {
    const char* name;
    std::function<void(MotionChain&)> drive;  // up to the error
    bool stops;                               // the motion ends
    std::vector<std::string> sequence;        // alarms ("alarm <code>") and lines, in order
  };
  const std::string place = "demo/main.mod line 7: ";
  const std::vector<Case> cases = {
      {"joint speed",
       [&](MotionChain& c) {
         RTT::OutputPort<Planning::MgPathPoint> feed("feed");
         feed.connectTo(c.planner->getPort("sampled_point_port"), RTT::ConnPolicy::buffer(500));
         const KDL::JntArray from = Plus(robot->home, 0.3);  // far from where the robot stands
         auto t = JointMove(from, Plus(robot->home, 0.5), 7);
         c.planner->StartMove();
         c.Cycle();
         for (const Planning::MgPathPoint& p : Sample(t, from, 0.002)) feed.write(p);
         RTT::Attribute<bool>(c.lookahead->getAttribute("received_traj_cmd")).set(true);
         c.lookahead->stop();
         c.RunUntil([&] { return c.planner->State() == MotionPlanner::kError; }, 50);
       },
       true,
       {"超速，this should not happen!", "m_this_setpoint's pos = ", "alarm 50021 " + place,
        "相邻位置指令点相差过大"
#ifdef VARNOS_SIX_AXIS
        ,
        "this_traj,start_angle="
#endif
       }},
      {"collision",
       [&](MotionChain& c) {
         StrikeJointThree(c, *robot);
         c.RunUntil([&] { return RTT::Attribute<bool>(c.planner->getAttribute("detect_collision_flag")).get(); }, 40);
       },
       false,
       {"Detect collision, axis:[3]", "alarm 10024 3"}},
#ifdef VARNOS_SIX_AXIS
      // (The four-axis planner waits in its preparing state for more of a running program.)
      {"look-ahead error while moving", [&](MotionChain& c) { LookaheadErrorAt(c, true); }, true,
       {"alarm 50080 demo/main.mod line 2: 前瞻中,"}},
#endif
      {"look-ahead error while preparing", [&](MotionChain& c) { LookaheadErrorAt(c, false); }, true,
       {"准备阶段遇到边界点的情况需要特殊处理!", "alarm 50080 demo/main.mod line 2: 前瞻中,"}},
  };
  boost::shared_ptr<CollisionDetectionPara> params =
      CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  const CollisionDetectionPara saved = *params;
  params->auto_restart_state = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = MakeDefaultSixAxisRobot();
    MotionChain c(*r, kPeriod);
    HeldIntake intake;
    c.planner->SetAlarmSink(&intake);
    ASSERT_TRUE(c.ConfigureAndStart(r->Measured(r->home)));
    intake.Hold();
    std::promise<std::thread::id> cycle_thread;
    auto driven = std::async(std::launch::async, [&] {
      cycle_thread.set_value(std::this_thread::get_id());
      k.drive(c);
    });
    const std::thread::id cycle_id = cycle_thread.get_future().get();
    const bool returned = driven.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    const std::vector<HeldIntake::Entry> while_held = intake.Entries();
    intake.Release();
    driven.get();
    EXPECT_TRUE(returned) << "the error's cycle waited for the alarm intake or the log";
    for (const HeldIntake::Entry& e : while_held) EXPECT_NE(cycle_id, e.thread) << "in the step: " << e.text;
    if (k.stops) {
      EXPECT_EQ(MotionPlanner::kError, c.planner->State());
    }
    EXPECT_TRUE(c.planner->WaitReported(std::chrono::seconds(5)));
    for (const HeldIntake::Entry& e : intake.Entries()) EXPECT_NE(cycle_id, e.thread) << "in the step: " << e.text;
    EXPECT_EQ(k.sequence, intake.Of(k.sequence));
  }
  *params = saved;
}

// The alarm intake drops a code its table lacks: every code the planner and the look-ahead
// raise has its level in the default database.
TEST(PlannerAlarms, EveryCodeHasALevel) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(util::path::FixedPath(util::path::kDatabase)));
  struct Code {
    std::string code;
    int level;
  };
  for (const Code& c : {Code{MotionPlanner::kAlarmJointSpeed, 1}, Code{MotionPlanner::kAlarmPointLost, 1},
                        Code{PathLookahead::kCodeNotContinuous, 1}, Code{MotionPlanner::kAlarmCollisionRestart, 2},
                        Code{MotionPlanner::kAlarmCollision, 2}, Code{MotionPlanner::kAlarmDecelExhausted, 2}}) {
    SCOPED_TRACE(c.code);
    int level = 0;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select level from log_content_t where id=?;", {c.code}, level));
    EXPECT_EQ(c.level, level);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
