// The planner's step logs nothing and sends nothing itself: what a reset of its intake has
// to log (the point lost between the look-ahead and the planner, the timings of the cycles
// before it) and the simple-message client's error message go through the planner's log
// thread, so that a log slow to take its lines or a busy server holds no hardware cycle.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <rtt/OutputPort.hpp>

#include "support/held_log.h"
#include "support/motion_chain.h"
#include "support/stub_trajectory.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

#ifdef VARNOS_SIX_AXIS
constexpr double kPeriod = 0.002;

// The planner preparing a motion, with points on `feed` of which one is missing: its next
// step resets its intake.
void PrepareWithALostPoint(ChainRobot& robot, MotionChain& chain, RTT::OutputPort<Planning::MgPathPoint>& feed) {
  ASSERT_TRUE(chain.ConfigureAndStart(robot.Measured(robot.home)));
  ASSERT_TRUE(chain.planner->StartMove());
  chain.Cycle();
  ASSERT_EQ(MotionPlanner::kPreparing, chain.planner->State());
  feed.connectTo(chain.planner->getPort("sampled_point_port"), RTT::ConnPolicy::buffer(100));
  Planning::TrajectoryDescription d;
  d.line_number = 7;
  auto t = boost::make_shared<StubTrajectory>(d);
  for (int tag : {1, 2, 4}) {
    Planning::MgPathPoint p({6});
    p.s = 0.01 * tag;
    p.traj_ptr = t;
    p.tag = tag;
    feed.write(p);
  }
}

// A point missing from the points the planner takes while it prepares a motion: its intake
// is reset, with the alarm, while the log is held; the step returns all the same and the
// log thread writes the lost point and the timings, as the cycle kept them, once the log
// takes lines again.
TEST(PlannerCycleLog, IntakeResetLogsOutsideTheCycle) {
  std::unique_ptr<ChainRobot> robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, kPeriod);
  MotionPlanner& planner = *chain.planner;
  hw_update_time_nodes hardware_cycle;
  hardware_cycle.cycle_start = 987654321;
  chain.hardware.hardware_update_time.push_back(hardware_cycle);
  RTT::OutputPort<Planning::MgPathPoint> feed("feed");
  PrepareWithALostPoint(*robot, chain, feed);
  if (HasFatalFailure()) return;

  HeldLog log;
  std::promise<std::thread::id> cycle_thread;
  auto cycle = std::async(std::launch::async, [&] {
    cycle_thread.set_value(std::this_thread::get_id());
    chain.hardware.Cycle(planner);
  });
  const std::thread::id cycle_id = cycle_thread.get_future().get();
  EXPECT_EQ(std::future_status::ready, cycle.wait_for(std::chrono::seconds(2)))
      << "the planner's step waited for the log";
  const std::vector<HeldLog::Line> while_held = log.Lines();
  log.Release();
  cycle.get();
  for (const HeldLog::Line& l : while_held) EXPECT_NE(cycle_id, l.thread) << "logged in the step: " << l.text;
  EXPECT_EQ(MotionPlanner::kError, planner.State());
  EXPECT_EQ((std::vector<std::string>{MotionPlanner::kAlarmPointLost}), chain.alarms.Codes());

  for (const char* text : {"this_tag:4", "MOTION_PREPARING,motion_planner,update time:", "start = 987654321",
                           "path_lookahead,update time:"}) {
    EXPECT_TRUE(log.WaitFor(text, std::chrono::seconds(5))) << "not logged: " << text;
  }
  for (const HeldLog::Line& l : log.Lines()) EXPECT_NE(cycle_id, l.thread) << "logged in the step: " << l.text;
}

// The simple-message client's error message after the reset is sent by the log thread: a
// send that waits (the server's lock held here, as a busy socket would hold it) holds no
// step, and the message still goes once the server takes it.
TEST(PlannerCycleLog, TheClientsErrorMessageIsSentOutsideTheCycle) {
  std::unique_ptr<ChainRobot> robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, kPeriod);
  chain.pet.dovra_connect_state = true;
  RTT::OutputPort<Planning::MgPathPoint> feed("feed");
  PrepareWithALostPoint(*robot, chain, feed);
  if (HasFatalFailure()) return;
  std::unique_lock<std::mutex> server_busy(chain.sms.mutex);
  auto cycle = std::async(std::launch::async, [&] { chain.hardware.Cycle(*chain.planner); });
  EXPECT_EQ(std::future_status::ready, cycle.wait_for(std::chrono::seconds(2)))
      << "the planner's step waited for the simple-message server";
  server_busy.unlock();
  cycle.get();
  EXPECT_EQ(MotionPlanner::kError, chain.planner->State());
  EXPECT_TRUE(WaitUntil([&] { return !chain.sms.Sent().empty(); }));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 3}}), chain.sms.Sent());
}
#endif

}  // namespace
}  // namespace test
}  // namespace varnos
