#pragma once

// Idle stand-ins for the components of the controller that are not built yet (the
// identification, drag-teach and safe-speed components). Each carries the fixed name of
// the component it stands for and offers the operations, attributes and ports the built
// components bind on it, answering as that component answers while it does nothing: no
// identification or replay runs, no safe-move limit is triggered. So the
// rest of the controller configures and runs whole; the deployment names every stand-in
// it makes in the log, and a real component replaces its stand-in by taking its row in
// RobotController::DeployComponent.
//
// Threads: none of their own. The identification stand-ins have a slave activity (the
// hardware cycle collects the activities of those components); nothing ever starts it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "dev/hardware_records.h"
#include "planning/trajectory_new.h"

namespace idle {

// "CollisionDetectionComponent": no collision is detected, nothing rolls back.
class CollisionDetection : public RTT::TaskContext {
 public:
  typedef std::pair<std::pair<std::vector<double>, long long>, double> Timestamp;  // the planner's
  CollisionDetection();
  void Nothing() {}
  void Enable(bool) {}
  void Level(int) {}

 private:
  bool m_restart_program = false;
  double m_rollback_stop_s = 0.0;
  int m_state = 0;  // idle
  bool m_start_rollback = false;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd{"traj_cmd"};
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos{"jnt_actual_pos"};
  RTT::InputPort<Timestamp> m_jnt_pos_timestamp{"jnt_pos_timestamp"};
};

// "LoadIdentifyComponent" or "DynamicIdentifyComponent".
class Identification : public RTT::TaskContext {
 public:
  explicit Identification(const std::string& name);
  void DecelerateStopping() {}

 private:
  RTT::OutputPort<JntPosCmd> m_jnt_pos_cmd{"jnt_pos_cmd"};
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos{"jnt_actual_pos"};
  RTT::InputPort<std::vector<double>> m_jnt_actual_trq{"jnt_actual_trq"};
};

// "DragReplayTimeBased".
class DragReplay : public RTT::TaskContext {
 public:
  DragReplay();
  bool IsRunningDragReplayTimeBased() { return false; }
  void Stop() {}

 private:
  bool m_traj_flag = false;
  RTT::OutputPort<JntPosCmd> m_jnt_pos_cmd{"jnt_pos_cmd"};
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd{"traj_cmd"};
  RTT::InputPort<std::vector<double>> m_jnt_pos_in{"jnt_pos_in"};
  RTT::InputPort<std::vector<double>> m_jnt_vel_in{"jnt_vel_in"};
};

// "DragDemoRecur".
class DragDemo : public RTT::TaskContext {
 public:
  DragDemo();

 private:
  bool m_replay_flag = false;
  bool m_receive_torque_cmd = false;
};

// "SafeSpeedLimitation".
class SafeSpeedLimitation : public RTT::TaskContext {
 public:
  SafeSpeedLimitation();

 private:
  bool m_triggered = false;
  double m_speed = 0.25;  // [m/s] the manual-mode limit, unused while not triggered
};

}  // namespace idle
