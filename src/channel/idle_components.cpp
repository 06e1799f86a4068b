#include "channel/idle_components.h"

#include <rtt/extras/SlaveActivity.hpp>

namespace idle {

CollisionDetection::CollisionDetection() : RTT::TaskContext("CollisionDetectionComponent") {
  // Operations without an argument can share one empty method; the two below need their own
  // signatures, because RTT checks argument types when a caller is bound.
  addOperation("clearTrajectoryBuffer", &CollisionDetection::Nothing, this);
  addOperation("StopCollision", &CollisionDetection::Nothing, this);
  addOperation("setPathDetectEnable", &CollisionDetection::Enable, this);
  addOperation("setPathDetectLevel", &CollisionDetection::Level, this);
  addAttribute("restart_program", m_restart_program);
  addAttribute("rollback_stop_s", m_rollback_stop_s);
  addAttribute("state", m_state);
  addAttribute("start_rollback", m_start_rollback);
  addPort("traj_cmd", m_traj_cmd);
  addPort("jnt_actual_pos", m_jnt_actual_pos);
  addPort("jnt_pos_timestamp", m_jnt_pos_timestamp);
}

Identification::Identification(const std::string& name) : RTT::TaskContext(name) {
  addOperation("DecelerateStopping", &Identification::DecelerateStopping, this);
  addPort("jnt_pos_cmd", m_jnt_pos_cmd);
  addPort("jnt_actual_pos", m_jnt_actual_pos);
  addPort("jnt_actual_trq", m_jnt_actual_trq);
  // Replaces the default activity; setActivity takes ownership of the new one.
  setActivity(new RTT::extras::SlaveActivity());
}

DragReplay::DragReplay() : RTT::TaskContext("DragReplayTimeBased") {
  addOperation("IsRunningDragReplayTimeBased", &DragReplay::IsRunningDragReplayTimeBased, this);
  // Normal and emergency stop share one method, as there is no motion to end.
  addOperation("StopReplay", &DragReplay::Stop, this);
  addOperation("EStopReplay", &DragReplay::Stop, this);
  addAttribute("drag_replay_traj_flag", m_traj_flag);
  addPort("jnt_pos_cmd", m_jnt_pos_cmd);
  addPort("traj_cmd", m_traj_cmd);
  addPort("jnt_pos_in", m_jnt_pos_in);
  addPort("jnt_vel_in", m_jnt_vel_in);
}

DragDemo::DragDemo() : RTT::TaskContext("DragDemoRecur") {
  addAttribute("drag_replay_flag", m_replay_flag);
  addAttribute("hardware_receive_torque_cmd", m_receive_torque_cmd);
}

SafeSpeedLimitation::SafeSpeedLimitation() : RTT::TaskContext("SafeSpeedLimitation") {
  addAttribute("safemove_is_triggered", m_triggered);
  addAttribute("safemove_speed", m_speed);
}

}  // namespace idle
