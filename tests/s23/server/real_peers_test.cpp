// The streaming components deployed beside the controller's own motion planner, path
// look-ahead, simulated hardware and I/O signal registry: every peer operation, attribute
// and data flow they bind has the name and type those components offer.
#include <memory>

#include <gtest/gtest.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "dev/simulated_hardware.h"
#include "ros_interface/streaming_deployment.h"
#include "support/motion_chain.h"
#include "support/stream_rig.h"

namespace {

TEST(RealPeersTest, TheComponentsBindThePlannerLookAheadHardwareAndSignalRegistry) {
  varnos::test::StreamRig rig;  // the robot unit, task manager and program execution
  std::unique_ptr<varnos::test::ChainRobot> arm = varnos::test::MakeDefaultSixAxisRobot();
  varnos::test::MotionChain chain(*arm, Interpolator::kPeriod);
  SimulatedHardware hardware("HardwareComponent", &rig.bench.variables, nullptr, Interpolator::kPeriod);
  IOSignalMonitor io("IOSignalMonitor", Interpolator::kPeriod, rig.bench.alarms.get());
  RTT::TaskContext motion_task("MotionTask");
  for (RTT::TaskContext* peer : {static_cast<RTT::TaskContext*>(chain.planner.get()),
                                 static_cast<RTT::TaskContext*>(chain.lookahead.get()),
                                 static_cast<RTT::TaskContext*>(&rig.bench.task_manager),
                                 static_cast<RTT::TaskContext*>(&rig.program)}) {
    ASSERT_TRUE(motion_task.addPeer(peer));
  }
  SimpleMessageServer server("SimpleMessageServer", rig.bench.robot.get(), rig.bench.alarms.get());
  TrajectorySegmentManager manager("TrajectorySegmentManager", rig.bench.robot->GetRobotModel());
  Interpolator interpolator("Interpolator", rig.bench.robot.get(), rig.bench.alarms.get());
  ros_interface::StreamingPeers peers;
  peers.hardware = &hardware;
  peers.motion_task = &motion_task;
  peers.controller = &rig.bench.controller;
  peers.io_signal_monitor = &io;
  peers.robot = rig.bench.robot.get();
  ASSERT_TRUE(ros_interface::ConnectStreaming(server, manager, interpolator, peers));
  EXPECT_TRUE(manager.configure());
  EXPECT_TRUE(interpolator.configure());
  EXPECT_TRUE(server.configure());
  EXPECT_TRUE(server.m_traj_cmd_port.connected());  // to the look-ahead's input
}

}  // namespace
