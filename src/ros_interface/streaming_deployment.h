#pragma once

// What the top-level controller connects for ROS-Industrial streaming: the peers and
// data flows of "SimpleMessageServer", "TrajectorySegmentManager" and "Interpolator".
//
// Peers (added one way, from each streaming component):
//   server:       "HardwareComponent", "MotionTask" (which must have the peers
//                 "TaskManager", "MotionPlanner", "PathLookahead", "ProgramExecute"),
//                 "IOSignalMonitor", "RobotController", the robot component (named by
//                 the controller's "active_robot_name"), "TrajectorySegmentManager",
//                 "Interpolator" and, when given, "ZeroForceController";
//   manager:      "Interpolator", "SimpleMessageServer";
//   hardware:     "Interpolator" (its cycle steps an interpolator on a slave activity);
//   interpolator: "MotionTask", "TrajectorySegmentManager", "SimpleMessageServer".
// Ports (each with the input's default policy):
//   server "traj_pt_cmd" -> manager "traj_pt_in"; manager "traj_seg_out" ->
//   interpolator "traj_seg_in"; interpolator "joint_cmd_out" -> hardware "jnt_pos_cmd";
//   hardware "jnt_actual_pos" -> "jnt_pos_in" of all three; hardware "jnt_actual_vel",
//   "jnt_actual_trq", "jntpos_control_info" -> server "jnt_vel_in", "jnt_trq_in",
//   "jntpos_control_info".
// The server's configure connects its "traj_cmd" to the look-ahead itself. The
// controller then configures the three components (manager and interpolator before the
// server is started); the pendant's start of the server starts the other two.

#include <rtt/TaskContext.hpp>

class Interpolator;
class SimpleMessageServer;
class TrajectorySegmentManager;

namespace ros_interface {

struct StreamingPeers {
  RTT::TaskContext* hardware = nullptr;     // "HardwareComponent"
  RTT::TaskContext* motion_task = nullptr;  // "MotionTask"
  RTT::TaskContext* controller = nullptr;   // "RobotController"
  RTT::TaskContext* io_signal_monitor = nullptr;
  RTT::TaskContext* robot = nullptr;        // the active robot component
  RTT::TaskContext* zero_force_controller = nullptr;  // optional
};

// Makes the peers and connections listed above; false (logged) at the first that fails.
bool ConnectStreaming(SimpleMessageServer& server, TrajectorySegmentManager& manager, Interpolator& interpolator,
                      const StreamingPeers& peers);

}  // namespace ros_interface
