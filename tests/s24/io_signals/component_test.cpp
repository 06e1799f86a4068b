// The component frame: the peer rows in order, the analog vectors, the joint arrays,
// its activity, and the reloads.

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "dev/simulated_hardware.h"
#include "support/io_monitor_fixture.h"

namespace {

using varnos::test::IoMonitorTest;
using varnos::test::io::FakeSafetyPlc;

// Checks how the monitor binds its peers, sizes its data and reloads. The binding tests build
// their own monitor, wire it to the fakes with one peer left out, and judge configure() by its
// result and the log. The other tests use the fixture's monitor, which is configured, started and
// then stepped with Cycle(), so that ports and counters can be read between steps.
class MonitorComponent : public IoMonitorTest {};

// The first missing row stops the binding with its text; nothing later is asked for
// and no periodic activity exists.
TEST_F(MonitorComponent, AMissingPeerStopsTheConfigurationAtItsRow) {
  struct Case { const char* missing; const char* text; };
  const Case cases[] = {
      {"HardwareComponent", "mMotorOnCaller is not ready"},
      {"SafetyPLCManager", "mSequenceMotorOnCaller is not ready"},
      {"TaskManager", "mProgStartCaller is not ready"},
      {"MotionTask", "mProgStopCaller is not ready"},
      {"DigitalIOManager", "mDIValueGetter is not ready"},
      {"ProfinetIOManager", "mPDIValueGetter is not ready"},
      {"EthernetIpManager", "mEDIValueGetter is not ready"},
      {"RobotController", "m_set_run_para_caller is not ready"},
      {"Robot", "m_get_robot_tcp_v is not ready"},
      {"MotionPlanner", "mCollisionTrigger is not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // The log is emptied each round because the text must appear exactly once for this row.
    m_log.Clear();
    // A new monitor per row, so that no operation bound in the round before is still there to hide
    // the missing peer.
    IOSignalMonitor monitor("IOSignalMonitor", 0.004, m_alarms.get());
    m_peers.Wire(monitor, c.missing);
    EXPECT_FALSE(monitor.configure());
    EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, c.text));
    EXPECT_EQ(0, m_log.Count(google::GLOG_ERROR, "SYSTEM IO m_has_error_alarm_caller not ready"));
    EXPECT_FALSE(monitor.getActivity()->isPeriodic());
  }
}

TEST_F(MonitorComponent, TheSafetyPlcAttributesAreAskedForOnlyWithTheSafetyPlcEnabled) {
  FakeSafetyPlc bare(false);
  // The disabled round must come first: the log is not cleared between rounds, so the error line
  // of the enabled round would otherwise be counted where none is expected.
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    Io().safe_plc_enable = enabled;
    IOSignalMonitor monitor("IOSignalMonitor", 0.004, m_alarms.get());
    // Wire() leaves its own safety PLC out, and the bare one takes that place.
    m_peers.Wire(monitor, "SafetyPLCManager");
    monitor.addPeer(&bare);
    EXPECT_EQ(!enabled, monitor.configure());
    EXPECT_EQ(enabled ? 1 : 0, m_log.Count(google::GLOG_ERROR, "mSPLCEStopResetRequest is not ready"));
  }
}

// The hardware component of simulation mode offers what the monitor binds of
// "HardwareComponent": its operations and both analog ports, of the types the monitor uses.
TEST_F(MonitorComponent, TheSimulatedHardwareOffersWhatTheMonitorBinds) {
  SimulatedHardware hardware("HardwareComponent", nullptr, nullptr, 0.002);
  IOSignalMonitor monitor("IOSignalMonitor", 0.004, m_alarms.get());
  // Leaving out the fake of this name makes room for the simulated hardware, which carries the
  // same name. The remaining peers are fakes, so a failing configure() points to the hardware
  // component.
  m_peers.Wire(monitor, "HardwareComponent");
  monitor.addPeer(&hardware);
  EXPECT_TRUE(monitor.configure());
  EXPECT_TRUE(hardware.getPort("AI_port")->connected());
  EXPECT_TRUE(hardware.getPort("AO_port")->connected());
}

TEST_F(MonitorComponent, ConfigurationSizesTheVectorsAndJointArraysAndSetsTheActivity) {
  m_axes = {3, 12};
  m_peers.controller.is_track_enable = true;
  ASSERT_TRUE(Monitor().configure());
  // The scheduler, priority and affinity asked for are read from RTT::Activity, so the cast must
  // succeed before they are checked.
  auto* activity = dynamic_cast<RTT::Activity*>(Monitor().getActivity());
  ASSERT_NE(nullptr, activity);
  EXPECT_TRUE(activity->isPeriodic());
  EXPECT_DOUBLE_EQ(0.004, activity->getPeriod());
  EXPECT_EQ(ORO_SCHED_RT, activity->getRequestedScheduler());
  EXPECT_EQ(RTT::os::HighestPriority - 5, activity->getRequestedPriority());
  EXPECT_EQ(1u, activity->getCpuAffinity());
  EXPECT_STREQ("IO Signal Monitor", activity->getName());

  ASSERT_TRUE(Configure());  // stepped by hand from here
  AddSignal(1, "home", IO_TYPE_DO, 1, 0, 0);
  MapSystemOutput(8, "home");
  Start();
  Cycle();
  EXPECT_EQ(5u, m_peers.robot.asked_rows);  // 3 joints, type 12, track
  EXPECT_EQ(0, m_log.Count(google::GLOG_INFO, "track enable, axis num: "));
  const std::vector<double> out = m_peers.hardware.LastAO();
  EXPECT_EQ(10u, out.size());  // 8 + 2 outputs
  // There are 12 input channels, so 11 is the last index and 12 is the first one outside. Reading
  // outside the range gives 0.0 and does not fail.
  std::vector<double> in(12, 0.0);
  in[11] = 0.75;
  // The sample has to be on the port before the cycle, which takes it over for
  // GetAnalogInputValue().
  m_peers.hardware.ai_out.write(in);
  Cycle();
  EXPECT_DOUBLE_EQ(0.75, Monitor().GetAnalogInputValue(11));
  EXPECT_EQ(0.0, Monitor().GetAnalogInputValue(12));
}

TEST_F(MonitorComponent, AResetReloadsARunningComponentAndLeavesItRunning) {
  AddSignal(1, "di", IO_TYPE_DI, 1, 0, 0);
  Start();
  EXPECT_EQ(1u, Monitor().GetIOSignalCount(IO_TYPE_ALL));
  // Added while the component runs; the count is expected to include it after the reset.
  AddSignal(2, "do", IO_TYPE_DO, 1, 0, 0);
  RTT::OperationCaller<bool()> reset = Monitor().getOperation("ResetIOModule");
  RTT::OperationCaller<bool()> reload = Monitor().getOperation("ReloadSystemIO");
  EXPECT_TRUE(reset());
  EXPECT_TRUE(Monitor().isRunning());
  EXPECT_EQ(2u, Monitor().GetIOSignalCount(IO_TYPE_ALL));
  MapSystemInput(3, "di");
  EXPECT_TRUE(reload());
  EXPECT_TRUE(Monitor().isRunning());
  // The set holds 1, the id "di" was added with, not the 3 passed to MapSystemInput().
  EXPECT_EQ(std::vector<int>{1}, Monitor().GetSystemIOIDSet(0));
  Cycle();
}

}  // namespace
