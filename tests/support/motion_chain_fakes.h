#pragma once

// Fake peers of program execution, the motion task and the task manager for the
// components that are not built yet or are built elsewhere: the planner, the look-ahead
// (its "traj_cmd" input collects what program execution writes), the hardware layer,
// collision detection, force control, the simple-message server, the interpolator, the
// top-level controller, the identification components, the drag-teach components, the
// safe speed limitation and the system monitor. Each offers the operations, attributes
// and ports by the names the real component has; the test sets and reads the public
// fields.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_record.h"
#include "channel/motion/update_time_nodes.h"
#include "control/collision_detection.h"
#include "dev/hardware_records.h"
#include "planning/trajectory_new.h"

// Declared in the global namespace, since a declaration inside varnos would name a different type.
// The declaration is enough because the pointer is only passed along and not dereferenced here.
class SymbolRecord;

namespace varnos {
namespace test {
namespace chain {

// Holds pause and motion state as independent fields: the stop and start calls are only counted
// and leave `state` alone, so a test that wants a stop to take effect must set `state` itself.
class Planner : public RTT::TaskContext {
 public:
  Planner() : RTT::TaskContext("MotionPlanner") {
    addOperation("GetJntAngleWhilePause", &Planner::GetJntAngleWhilePause, this);
    addOperation("CheckInBlending", &Planner::CheckInBlending, this);
    addOperation("StopMove", &Planner::StopMove, this);
    addOperation("StartMove", &Planner::StartMove, this);
    addOperation("QuickStopMove", &Planner::QuickStopMove, this);
    addOperation("EStopMove", &Planner::EStopMove, this);
    addOperation("SetJntAngleWhilePause", &Planner::SetJntAngleWhilePause, this);
    addOperation("IsMoving", &Planner::IsMoving, this);
    addOperation("ResetCollision", &Planner::ResetCollision, this);
    addOperation("StopMoveTemporary", &Planner::StopMoveTemporary, this);
    addOperation("ResetMove", &Planner::ResetMove, this);
    addOperation("AccSet", &Planner::AccSet, this);
    // Storing a pause angle does not raise this flag; a test that wants the stored joints to count
    // as valid sets it separately.
    addAttribute("pause_angle_valid", pause_angle_valid);
    addAttribute("move_line_num", move_line_num);
    addAttribute("move_routine_name", move_routine_name);
    addAttribute("prog_execute_file", prog_execute_file);
    addAttribute("prog_execute_line_num", prog_execute_line_num);
    addAttribute("state", state);
    addAttribute("current_timestamp", current_timestamp);
    addAttribute("sampled_point_num", sampled_point_num);
  }
  // Returns the joints last stored, either through SetJntAngleWhilePause or by the test directly;
  // until then the array has no rows, so a caller must not index it.
  KDL::JntArray GetJntAngleWhilePause() { return pause_angle; }
  void SetJntAngleWhilePause(const KDL::JntArray& q) { pause_angle = q; }
  bool CheckInBlending() { return blending; }
  void StopMove() { ++stop_moves; }
  // The comma expression counts the call first and then yields true, so a start is reported as
  // successful whatever `state` holds.
  bool StartMove() { return ++start_moves, true; }
  void QuickStopMove() { ++quick_stops; }
  void EStopMove() { ++estops; }
  // Derived from the same field that the "state" attribute exposes, so both views agree: 2 gives
  // true, while the initial 0 gives false.
  bool IsMoving() { return state == 2; }
  void ResetCollision() {}
  void StopMoveTemporary() { ++temporary_stops; }
  void ResetMove() { ++reset_moves; }
  // Keeps the argument pairs in call order, so a test can check the sequence as well as the last
  // values.
  void AccSet(int a, int b) { acc_sets.push_back({a, b}); }

  KDL::JntArray pause_angle;
  bool blending = false;
  bool pause_angle_valid = false;
  int move_line_num = 0;
  std::string move_routine_name;
  std::string prog_execute_file;
  int prog_execute_line_num = 0;
  int state = 0;
  long long current_timestamp = 0;
  int sampled_point_num = 0;
  // Atomic because the operations run on the calling component's thread while the test may be
  // polling the counts from its own.
  std::atomic<int> stop_moves{0}, start_moves{0}, quick_stops{0}, estops{0}, temporary_stops{0}, reset_moves{0};
  std::vector<std::pair<int, int>> acc_sets;
};

// Receiving end of the trajectory port, with a running total of what has left it. Take() hands the
// trajectories to the test and ClearTrajectory() discards them, but both add to `taken`. With
// three trajectories taken and two more cleared, the total is 5.
class Lookahead : public RTT::TaskContext {
 public:
  Lookahead() : RTT::TaskContext("PathLookahead"), traj_cmd("traj_cmd") {
    addPort("traj_cmd", traj_cmd);
    addOperation("GetLeftTrajNum", &Lookahead::GetLeftTrajNum, this);
    addOperation("ClearTrajectory", &Lookahead::ClearTrajectory, this);
    addOperation("ResetSafeRegion", &Lookahead::ResetSafeRegion, this);
    addOperation("StashBoxLimit", &Lookahead::StashBoxLimit, this);
    addOperation("RecoverBoxLimit", &Lookahead::RecoverBoxLimit, this);
    addAttribute("need_compile", need_compile);
    addAttribute("stop_move_flag", stop_move_flag);
  }
  // A value set by the test, not a count of what waits in the port, so it stays put when
  // trajectories arrive or are taken.
  int GetLeftTrajNum() { return left; }
  // Offers "GetTakenTrajNum" as the real look-ahead does (before the writer configures):
  // then only Take() takes trajectories from the port.
  void ReportTaken() { addOperation("GetTakenTrajNum", &Lookahead::GetTakenTrajNum, this); }
  // The total only grows: neither Take() nor ClearTrajectory() resets it, so a caller can compare
  // it with the number it has written.
  unsigned long long GetTakenTrajNum() { return taken.load(); }
  // As the look-ahead's: what waits in the port is dropped and counted as taken.
  void ClearTrajectory() {
    ++clears;
    // Reading continues only while the port reports NewData. Once drained, a port that has
    // delivered before reports OldData, not NoData, so a loop that waited for NoData would not
    // end.
    boost::shared_ptr<Planning::TrajectoryNew> t;
    while (traj_cmd.read(t, false) == RTT::NewData) ++taken;
  }
  void ResetSafeRegion() {}
  void StashBoxLimit() {}
  void RecoverBoxLimit() {}
  // Every trajectory received since the last call, in order.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Take() {
    // Filled afresh per call, so a second call with nothing written in between returns an empty
    // vector.
    std::vector<boost::shared_ptr<Planning::TrajectoryNew>> out;
    boost::shared_ptr<Planning::TrajectoryNew> t;
    while (traj_cmd.read(t, false) == RTT::NewData) out.push_back(t);
    // Added in one step after the drain, so another thread asking during the loop still sees the
    // earlier total.
    taken += out.size();
    return out;
  }

  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd;
  bool need_compile = true;
  bool stop_move_flag = false;
  int left = 0;
  int clears = 0;
  std::atomic<unsigned long long> taken{0};  // the writer may ask from another thread
};

// The drive side as seen by its peers: the test feeds measured joints in through Publish() and
// reads commanded set-points from `jnt_pos_cmd`. Nothing links the two, so a command does not move
// the published joints by itself.
class Hardware : public RTT::TaskContext {
 public:
  // The ring is given its full size here, before the attribute exposes it, so peers that look it
  // up find the slots already present.
  Hardware() : RTT::TaskContext("HardwareComponent"), jnt_actual_pos("jnt_actual_pos"),
      hardware_update_time(kUpdateTimeRingSize) {
    addPort("jnt_actual_pos", jnt_actual_pos);
    addPort("jnt_actual_vel", jnt_actual_vel);
    addPort("jnt_actual_trq", jnt_actual_trq);
    addPort("jntpos_control_info", jntpos_control_info);
    addPort("jnt_pos_cmd", jnt_pos_cmd);
    addOperation("IsTargetFinished", &Hardware::IsTargetFinished, this);
    addOperation("GetJointPosThreshold", &Hardware::GetJointPosThreshold, this);
    addOperation("SetOperationMode", &Hardware::SetOperationMode, this);
    addOperation("MeasureAxisOffset", &Hardware::MeasureAxisOffset, this);
    addOperation("SetEncoderoffset", &Hardware::SetEncoderoffset, this);
    addOperation("MotorOff", &Hardware::MotorOff, this);
    addAttribute("motor_control_mode", motor_control_mode);
    addAttribute("rcv_pos_cmd_flag", rcv_pos_cmd_flag);
    addAttribute("hardware_update_time", hardware_update_time);
  }
  bool IsTargetFinished() { return target_finished; }
  // Returns a reference to the member rather than a copy, so the method reflects later changes the
  // test makes to `thresholds`.
  std::vector<double>& GetJointPosThreshold() { return thresholds; }
  int SetOperationMode(unsigned char) { return 0; }
  int MeasureAxisOffset(int, bool) { return 0; }
  int SetEncoderoffset(const std::vector<int>&) { return 0; }
  // Counts the call and returns 0, the same result as the other int operations here; the count
  // itself is not returned.
  int MotorOff() { return ++motor_offs, 0; }
  // Publishes the measured joints on the three joint ports.
  void Publish(const std::vector<double>& q) {
    // Positions go out first, then zero speeds and torques of the same length as `q`. A
    // seven-joint vector thus gives seven zeros on each of the other two ports, describing a robot
    // at rest.
    jnt_actual_pos.write(q);
    jnt_actual_vel.write(std::vector<double>(q.size(), 0.0));
    jnt_actual_trq.write(std::vector<double>(q.size(), 0.0));
  }

  RTT::OutputPort<std::vector<double>> jnt_actual_pos;
  RTT::OutputPort<std::vector<double>> jnt_actual_vel{"jnt_actual_vel"};
  RTT::OutputPort<std::vector<double>> jnt_actual_trq{"jnt_actual_trq"};
  RTT::OutputPort<JntPosControlInfo> jntpos_control_info{"jntpos_control_info"};
  RTT::InputPort<JntPosCmd> jnt_pos_cmd{"jnt_pos_cmd"};
  HardwareTimeRing hardware_update_time;
  bool target_finished = true;
  // The parentheses matter: they make seven entries of 0.01, whereas braces would make a list of
  // the two values 7 and 0.01.
  std::vector<double> thresholds = std::vector<double>(7, 0.01);
  MotorControlMode motor_control_mode = MOTOR_CONTROL_POSITION;
  bool rcv_pos_cmd_flag = false;
  int motor_offs = 0;
};

// Source of rollback state and trajectories: the test sets the attributes and writes to
// `traj_cmd`, which is an output here. Clearing the buffer is only counted and does not touch the
// port or the rollback fields.
class Collision : public RTT::TaskContext {
 public:
  Collision() : RTT::TaskContext("CollisionDetectionComponent") {
    addOperation("clearTrajectoryBuffer", &Collision::clearTrajectoryBuffer, this);
    addOperation("setPathDetectEnable", &Collision::setPathDetectEnable, this);
    addOperation("setPathDetectLevel", &Collision::setPathDetectLevel, this);
    addAttribute("restart_program", restart_program);
    addAttribute("rollback_stop_s", rollback_stop_s);
    addAttribute("state", state);
    addAttribute("start_rollback", start_rollback);
    addPort("traj_cmd", traj_cmd);
  }
  void clearTrajectoryBuffer() { ++clears; }
  void setPathDetectEnable(bool) {}
  void setPathDetectLevel(int) {}
  bool restart_program = false;
  double rollback_stop_s = 0.0;
  int state = 0;
  bool start_rollback = false;
  int clears = 0;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd{"traj_cmd"};
};

// Counts the reset and stop calls and receives planned set-points on an input port.
// `force_control_act` changes only when the test or a peer writes it; a reset does not lower it.
class ForceControl : public RTT::TaskContext {
 public:
  ForceControl() : RTT::TaskContext("ForceControlComponent") {
    addOperation("ResetForceControl", &ForceControl::ResetForceControl, this);
    addOperation("FCPETStopHandler", &ForceControl::FCPETStopHandler, this);
    addAttribute("force_control_act", force_control_act);
    addPort("jnt_planned_pos", jnt_planned_pos);
  }
  void ResetForceControl() { ++resets; }
  void FCPETStopHandler() { ++stop_handlers; }
  bool force_control_act = false;
  int resets = 0;
  int stop_handlers = 0;
  RTT::InputPort<JntPosCmd> jnt_planned_pos{"jnt_planned_pos"};
};

class MessageServer : public RTT::TaskContext {
 public:
  MessageServer() : RTT::TaskContext("SimpleMessageServer") {
    addOperation("SendErrorInfoToClient", &MessageServer::SendErrorInfoToClient, this);
    addAttribute("dovra_connect_timeout", dovra_connect_timeout);
    addAttribute("dovra_connect_timeout_flag", dovra_connect_timeout_flag);
  }
  void SendErrorInfoToClient(int, int) {}
  double dovra_connect_timeout = 0.0;
  bool dovra_connect_timeout_flag = false;
};

class Interpolator : public RTT::TaskContext {
 public:
  Interpolator() : RTT::TaskContext("Interpolator") {
    addOperation("ClearMotionError", &Interpolator::ClearMotionError, this);
    addAttribute("interpolator_error_flag", interpolator_error_flag);
  }
  // Really lowers the flag, unlike most operations here that are only counted, so a peer that
  // clears an error and then reads the attribute sees the change.
  void ClearMotionError() { interpolator_error_flag = false; }
  bool interpolator_error_flag = false;
};

// Configuration that peers read by attribute name. The defaults describe a simulated arm of type
// 12 with track, conveyor and force control off; a test for another arm has to change `mechType`,
// preferably before its peers read it.
class Controller : public RTT::TaskContext {
 public:
  Controller() : RTT::TaskContext("RobotController") {
    addOperation("SaveSymbolValue", &Controller::SaveSymbolValue, this);
    addAttribute("active_robot_name", active_robot_name);
    addAttribute("mechType", mechType);
    addAttribute("is_track_enable", is_track_enable);
    addAttribute("conveyor_enable", conveyor_enable);
    addAttribute("force_control_enable", force_control_enable);
    addAttribute("simu_mode", simu_mode);
    addAttribute("sup_value", sup_value);
    addAttribute("euler_type", euler_type);
  }
  // Counts the attempt before returning `save_result`, so a test that makes saving fail still sees
  // how often it was tried. The record is ignored and may be null.
  int SaveSymbolValue(SymbolRecord*) { return ++saves, save_result; }
  std::string active_robot_name = "Robot";
  int mechType = 12;
  bool is_track_enable = false;
  bool conveyor_enable = false;
  bool force_control_enable = false;
  bool simu_mode = true;
  // Seven equal entries, so the vector can be indexed for up to seven joints; a test with more
  // joints must enlarge it.
  std::vector<Control::SupValue> sup_value = std::vector<Control::SupValue>(7, Control::SupValue{1.0, 2.0, 1.0, 2.0});
  int euler_type = 0;
  int saves = 0;
  int save_result = 0;
};

// "LoadIdentifyComponent" or "DynamicIdentifyComponent" (its "isRunning" is the
// framework's: started means running).
class Identification : public RTT::TaskContext {
 public:
  // The name comes from the caller because peers find a component by its name, which lets one
  // class serve for both; two instances on the same peer need different names.
  explicit Identification(const std::string& name) : RTT::TaskContext(name) {
    addOperation("DecelerateStopping", &Identification::DecelerateStopping, this);
    addPort("jnt_pos_cmd", jnt_pos_cmd);
  }
  void DecelerateStopping() { ++decelerations; }
  // Atomic so that the test can read it while another thread asks for the stop.
  std::atomic<int> decelerations{0};
  RTT::OutputPort<JntPosCmd> jnt_pos_cmd{"jnt_pos_cmd"};
};

class DragReplay : public RTT::TaskContext {
 public:
  DragReplay() : RTT::TaskContext("DragReplayTimeBased") {
    addOperation("IsRunningDragReplayTimeBased", &DragReplay::IsRunningDragReplayTimeBased, this);
    addAttribute("drag_replay_traj_flag", drag_replay_traj_flag);
    addPort("jnt_pos_cmd", jnt_pos_cmd);
    addPort("traj_cmd", traj_cmd);
  }
  // Reports `running` alone; `drag_replay_traj_flag` is a separate switch, so a test can set up
  // either one without the other.
  bool IsRunningDragReplayTimeBased() { return running; }
  bool running = false;
  bool drag_replay_traj_flag = false;
  RTT::OutputPort<JntPosCmd> jnt_pos_cmd{"jnt_pos_cmd"};
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd{"traj_cmd"};
};

class DragDemo : public RTT::TaskContext {
 public:
  DragDemo() : RTT::TaskContext("DragDemoRecur") { addAttribute("drag_replay_flag", drag_replay_flag); }
  bool drag_replay_flag = false;
};

class SafeSpeed : public RTT::TaskContext {
 public:
  SafeSpeed() : RTT::TaskContext("SafeSpeedLimitation") {
    addAttribute("safemove_is_triggered", safemove_is_triggered);
    addAttribute("safemove_speed", safemove_speed);
  }
  bool safemove_is_triggered = false;
  double safemove_speed = 0.25;
};

// Alarm state in two unconnected fields: `error_alarm` answers whether an error is present, and
// `current_code` answers the questions about a particular code. Setting one does not change the
// other.
class Monitor : public RTT::TaskContext {
 public:
  Monitor() : RTT::TaskContext("SystemMonitor") {
    addOperation("HasErrorLevelAlarm", &Monitor::HasErrorLevelAlarm, this);
    addOperation("ExistDupErrorAlarm", &Monitor::ExistDupErrorAlarm, this);
    addOperation("GetAlarmRecord", &Monitor::GetAlarmRecord, this);
  }
  // The argument is ignored, so both variants of the question get the same answer.
  bool HasErrorLevelAlarm(bool) { return error_alarm; }
  // Only one code is remembered, so a code counts as existing only while it equals `current_code`.
  bool ExistDupErrorAlarm(const std::string& code) { return current_code == code; }
  // Fills in the code only and leaves the record's other fields as the caller had them; a null
  // pointer is accepted and nothing is written.
  void GetAlarmRecord(AlarmRecord* r) {
    if (r) r->code = current_code;
  }
  bool error_alarm = false;
  std::string current_code;
};

}  // namespace chain
}  // namespace test
}  // namespace varnos
