/*
 * Builds the robot unit on top of a motion group's model and connects it with the components
 * around it. The constructor settles axis counts, tool, work object and the published interface;
 * configureHook then binds the peers' operations and attributes, and each update copies the joint
 * ports into vectors that peers can read as attributes. One mutex guards the selected tool and
 * work object, another the port reads. The helpers at the end prepare joint arrays, read peers,
 * raise alarms and send trajectories or stop requests to the motion components.
 */
#include "channel/robot/robot.h"

#include <algorithm>
#include <cstring>

#include <glog/logging.h>
#include <rtt/extras/SequentialActivity.hpp>

#include "channel/robot/robot_state_source.h"
#include "channel/system_variables.h"
#include "compiler/symbol_table.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "util/helper/peer_binding.h"

const char* const Robot::kAlarmToolWobjInvalid = "50437";
const char* const Robot::kAlarmJointOutOfRange = "50027";
const char* const Robot::kAlarmJogUnreachable = "50050";
const char* const Robot::kEventAxisCalibrated = "13027";

namespace {

using util::helper::BindAttributeOrLog;
using util::helper::BindOperationOrLog;

// Logs the given text and answers false, which ends the && chain in configureHook at the first
// port without a connection.
bool PortConnected(const RTT::base::PortInterface& port, const char* error) {
  if (port.connected()) return true;
  LOG(ERROR) << error;
  return false;
}

// Copies at most 79 bytes and zeroes the rest, so the field ends in a NUL and keeps nothing of its
// former content. A text of 3 bytes is followed by 77 zeros; one of 100 bytes is cut to 79 and one
// zero.
void CopyText(const std::string& text, char (&field)[80]) {
  const size_t n = std::min(text.size(), sizeof(field) - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, sizeof(field) - n);
}

// Joints the controller commands: every unit's joints, and the fourth axis of a type-12
// arm, which lies outside its chain (four-axis build only). The track is the last one.
int RobotTotalAxis(Model::MechGroupModel* group, int type) {
  int total = static_cast<int>(group->m_total_joint_num);
#ifndef VARNOS_SIX_AXIS
  // A group total of 3 becomes 4 here, and the joint vectors are sized with that sum.
  if (type == Model::MECH_UNIT_FOUR_AXIS) ++total;
#endif
  return total;
}

}  // namespace

// The group model is dereferenced at once and must not be null. A null alarms argument selects the
// process-wide alarm manager. Tool and work object tables have to be loaded before this runs,
// since the stored selections are checked against them below.
Robot::Robot(int channel_no, std::string name, std::string model, Model::MechGroupModel* group_model,
             MechGroupCoord* group_coord, double period, boost::shared_ptr<SymbolManager>& symbol_manager,
             int* axis_map, AlarmManager* alarms)
    : MechanicalUnit(name),
      m_channel_no(channel_no),
      m_name(name),
      m_model(model),
      m_mech_group_model(group_model),
      m_mech_group_coord(group_coord),
      m_period(period),
      m_symbol_manager(symbol_manager),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()) {
  m_has_track = group_model->m_has_track;
  m_robot_index = group_model->m_robot_index;
  // Without an arm model the axis count and the type both become 0 and construction goes on.
  Model::MechUnitModel* arm = group_model->GetMechUnitModel(static_cast<unsigned>(m_robot_index));
  m_axis_num = arm != nullptr ? static_cast<int>(arm->GetJointNum()) : 0;
  // The controller is not bound yet, so the type comes from the model; configureHook computes the
  // total again from the controller's mechType.
  m_total_axis_num = RobotTotalAxis(group_model, arm != nullptr ? arm->m_mech_unit_type : 0);
  if (m_has_track) {
    m_track_index = group_model->m_track_index;
    // The track's count stands before the arm's, for example {1, 6} for a one-joint track and a
    // six-joint arm.
    m_mu_joint_num = {group_model->GetMechUnitModelJntNum(static_cast<unsigned>(m_track_index)),
                      group_model->GetMechUnitModelJntNum(static_cast<unsigned>(m_robot_index))};
  } else {
    m_mu_joint_num = {group_model->GetMechUnitModelJntNum(static_cast<unsigned>(m_robot_index))};
  }
  // The caller's array must hold at least 12 entries. They are copied, so it need not outlive this
  // call.
  if (axis_map != nullptr) std::copy(axis_map, axis_map + 12, m_axis_map);
  // All three vectors get one zero per commanded axis, so they hold valid numbers before the first
  // sample arrives on a port.
  m_updated_jnt_pos.assign(static_cast<size_t>(m_total_axis_num), 0.0);
  m_updated_jnt_vel.assign(static_cast<size_t>(m_total_axis_num), 0.0);
  m_updated_jnt_trq.assign(static_cast<size_t>(m_total_axis_num), 0.0);
  m_calibration_util = new Model::CalibrationUtil(group_model, group_coord);

  // A stored jog tool or work object that did not load (the start's alarm names it) gives
  // way to the first one.
  const int tool_id = channel::SystemVariableOr("TOOL_ID", ToolManager::GetFirstToolId());
  // With 7 stored but not loaded and 1 as the first tool, m_tool_id becomes 1, and the difference
  // from the stored number triggers the log line.
  m_tool_id = ToolManager::GetTool(tool_id) != nullptr ? tool_id : ToolManager::GetFirstToolId();
  if (m_tool_id != tool_id) {
    LOG(ERROR) << "Stored tool " << tool_id << " (TOOL_ID) not loaded: tool " << m_tool_id << " used";
  }
  const int wobj_id = channel::SystemVariableOr("WOBJ_ID", WobjManager::GetFirstWobjId());
  m_wobj_id = WobjManager::GetWobj(wobj_id) != nullptr ? wobj_id : WobjManager::GetFirstWobjId();
  if (m_wobj_id != wobj_id) {
    LOG(ERROR) << "Stored work object " << wobj_id << " (WOBJ_ID) not loaded: work object " << m_wobj_id << " used";
  }
  // The first tool is tested as well, because there may be none at all; the name is then left
  // unset and only the log tells of it.
  if (ToolManager::GetTool(m_tool_id) != nullptr) {
    m_tool_name = ToolManager::GetToolName(m_tool_id);
  } else {
    LOG(ERROR) << "robot init tool fail!";
  }
  if (WobjManager::GetWobj(m_wobj_id) != nullptr) {
    m_wobj_name = WobjManager::GetWobjName(m_wobj_id);
  } else {
    LOG(ERROR) << "robot init wobj fail!";
  }
  m_jog_ref_frame_type = channel::SystemVariableOr("COORDINATE_SYSTEM_TYPE", kFrameWorld);

  // The state lives in its own data source instead of a plain member. The member and the published
  // attribute share that source, so a state set through one is seen through the other.
  m_robot_state = RTT::Attribute<int>("robot_state", new RobotStateSource(ROBOT_MOTOR_OFF));
  addAttribute(m_robot_state);
  // These attributes refer to the members themselves. A peer that has bound one sees later
  // changes, such as a new tool_id after SetTool, without anything being published again.
  addAttribute("axis_num", m_axis_num);
  addAttribute("tool_id", m_tool_id);
  addAttribute("wobj_id", m_wobj_id);
  addAttribute("jog_ref_frame_type", m_jog_ref_frame_type);
  addAttribute("display_ref_frame_type", m_display_ref_frame_type);
  addAttribute("updated_jnt_pos", m_updated_jnt_pos);
  addAttribute("updated_jnt_vel", m_updated_jnt_vel);
  addAttribute("updated_jnt_trq", m_updated_jnt_trq);
  addAttribute("jog_flag", m_jog_flag);

  // Peers find an operation by its string, not by the method's name, so changing a string breaks
  // their binding. No execution thread is given, so RTT runs the operations in the caller's
  // thread, and members they share with the update can be reached from several threads.
  addOperation("IsRobotStopped", &Robot::IsRobotStopped, this).doc("get robot stopped state");
  // The cast picks the overload with the single reference argument; the bare address of an
  // overloaded method would be ambiguous.
  addOperation("CheckJntPosWithinLimits",
               static_cast<bool (Robot::*)(unsigned int&)>(&Robot::CheckJntPosWithinLimits), this)
      .doc("CheckJntPosWithinLimits");
  addOperation("GetJntPosition", &Robot::GetJntPosition, this);
  addOperation("GetPosition", &Robot::GetPosition, this);
  addOperation("GetMonitorPosition", &Robot::GetMonitorPosition, this).doc("GetMonitorPosition");
  addOperation("GetProgramPosition", &Robot::GetProgramPosition, this);
  addOperation("JogStart", &Robot::JogStart, this).doc("JogStart");
  addOperation("JogStop", &Robot::JogStop, this).doc("JogStop");
  addOperation("QuickTuneStart", &Robot::QuickTuneStart, this).doc("QuickTuneStart");
  addOperation("QuickTuneStop", &Robot::QuickTuneStop, this).doc("QuickTuneStop");
  addOperation("CalibrateAxis", &Robot::CalibrateAxis, this).doc("CalibrateAxis");
  addOperation("SoftCalibrateAxis", &Robot::SoftCalibrateAxis, this).doc("SoftCalibrateAxis");
  addOperation("MeasureUserFrame", &Robot::MeasureUserFrame, this).doc("MeasureUserFrame");
  addOperation("MeasureWobjFrame", &Robot::MeasureWobjFrame, this).doc("MeasureWobjFrame");
  addOperation("MeasureToolFrame", &Robot::MeasureToolFrame, this).doc("MeasureToolFrame");
  addOperation("MeasureBaseFrame", &Robot::MeasureBaseFrame, this).doc("MeasureBaseFrame");
  addOperation("CalculateGravity", &Robot::CalculateGravity, this).doc("CalculateGravity");
  addOperation("MeasureHeldWobjFrame", &Robot::MeasureHeldWobjFrame, this).doc("MeasureWobjFrame");
  addOperation("MeasureStationaryToolFrame", &Robot::MeasureStationaryToolFrame, this).doc("MeasureToolFrame");
  addOperation("MeasureAllConveyorFrame", &Robot::MeasureAllConveyorFrame, this).doc("MeasureAllConveyorFrame");
  addOperation("GetConveyorCamera9PixelPos", &Robot::GetConveyorCamera9PixelPos, this)
      .doc("GetConveyorCamera9PixelPos");
  addOperation("SetTool", &Robot::SetTool, this).doc("SetTool");
  addOperation("SetWobj", &Robot::SetWobj, this).doc("SetWobj");
  addOperation("SetFrameForJog", &Robot::SetFrameForJog, this).doc("SetFrameForJog");
  addOperation("SetFrameForDisplay", &Robot::SetFrameForDisplay, this).doc("SetFrameForDisplay");
  addOperation("RobBodyReturnToZero", &Robot::RobBodyReturnToZero, this).doc("RobBodyReturnToZero");
  addOperation("CalculateRoboTarget", &Robot::CalculateRoboTarget, this).doc("CalculateRoboTarget");
  addOperation("CalculateJointTarget", &Robot::CalculateJointTarget, this).doc("CalculateJointTarget");
  addOperation("GetMaxLoad", &Robot::GetMaxLoad, this).doc("GetMaxLoad");
  addOperation("SetJerkLimitParams", &Robot::SetJerkLimitParams, this).doc("SetJerkLimitParams");
  addOperation("SerJointJerk", &Robot::SetJointJerk, this).doc("SetJointJerkLimit");
  addOperation("GetRobotTcpV", &Robot::GetRobotTcpV, this).doc("GetRobotTcpV");
  addOperation("SetRobotTcpV", &Robot::SetRobotTcpV, this).doc("SetRobotTcpV");

  // Connections are made by these port names. configureHook insists on one for the three joint
  // inputs and for jntpos_control_info.
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("current joint pos");
  addPort("jnt_actual_vel", m_jnt_actual_vel_port).doc("current joint velocity");
  addPort("jnt_actual_trq", m_jnt_actual_trq_port).doc("current joint torque");
  addPort("traj_cmd", m_traj_cmd_port).doc("output traj port");
  addPort("jntpos_control_info", m_jntpos_control_info_port).doc("jntpos_control_info");
  addPort("end_point_in_flan", m_end_point_in_flan_port).doc("end point in the flange of the tool in use");

  // This activity has no thread of its own: updateHook runs in the thread that triggers the
  // component, so its time counts toward that thread's cycle.
  setActivity(new RTT::extras::SequentialActivity());
}

// Both objects belong to the unit: the coordinator is taken over from the constructor's caller and
// the calibration helper is made there. The group model is only used and is not deleted.
Robot::~Robot() {
  delete m_mech_group_coord;
  delete m_calibration_util;
}

// Returning false leaves the component unconfigured, so it cannot be started. Peers must therefore
// be connected, and their operations and attributes registered, before this is called.
bool Robot::configureHook() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (hardware == nullptr) {
    LOG(ERROR) << "Could not find HardwareComponent";
    return false;
  }
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  // TaskManager is looked up among the peers of MotionTask, not among the unit's own, so that
  // connection has to exist too.
  RTT::TaskContext* task_manager = util::helper::PeerAt(motion_task, "TaskManager");
  RTT::TaskContext* collision = getPeer("CollisionDetectionComponent");
  RTT::TaskContext* monitor = getPeer("SystemMonitor");
  RTT::TaskContext* lookahead = getPeer("PathLookahead");

  // These three are bound ahead of the rest because mechType must be ready before its value is
  // read just below.
  if (!BindOperationOrLog(m_is_target_finished_caller, hardware, "IsTargetFinished",
                          "Could not find HardwareComponent.IsTargetFinished operation") ||
      !BindOperationOrLog(m_save_symbol_value_caller, controller, "SaveSymbolValue",
                          "m_save_symbol_value_caller is not ready") ||
      !BindAttributeOrLog(m_mech_type, controller, "mechType", "m_mech_type is not ready")) {
    return false;
  }
  // This replaces the constructor's total, which was based on the model's type.
  m_total_axis_num = RobotTotalAxis(m_mech_group_model, m_mech_type.get());
  // Evaluation stops at the first failure, so one run logs only the first missing item in this
  // order; a later one shows up after that is cured.
  return BindOperationOrLog(m_measure_axis_offset_caller, hardware, "MeasureAxisOffset",
                            "m_measure_axis_offset_caller is not ready") &&
         BindOperationOrLog(m_set_encode_offset, hardware, "SetEncoderoffset", "m_set_encode_offset is not ready") &&
         PortConnected(m_jnt_actual_pos_port, "jnt_actual_pos not connected") &&
         PortConnected(m_jnt_actual_vel_port, "jnt_actual_vel not connected") &&
         PortConnected(m_jnt_actual_trq_port, "jnt_actual_trq not connected") &&
         BindOperationOrLog(m_start_move_caller, planner, "StartMove", "m_start_move_caller is not ready") &&
         BindOperationOrLog(m_stop_move_caller, planner, "StopMove", "m_stop_move_caller is not ready") &&
         BindOperationOrLog(m_acc_set_caller, planner, "AccSet", "m_acc_set_caller is not ready") &&
         BindAttributeOrLog(m_motor_control_mode, hardware, "motor_control_mode",
                            "m_motor_control_mode is not ready") &&
         BindAttributeOrLog(m_move_state, planner, "state", "can't find attribute: state in Robot") &&
         BindAttributeOrLog(m_move_line_num, planner, "move_line_num",
                            "can't find attribute: move_line_num in Robot") &&
         BindAttributeOrLog(m_soft_limit_on, task_manager, "soft_limit_on", "m_soft_limit_on is not ready") &&
         BindAttributeOrLog(m_track_enable_signal, controller, "is_track_enable",
                            "m_track_enable_signal is not ready") &&
         BindAttributeOrLog(m_prog_flag, task_manager, "prog_flag", "m_prog_flag is not ready") &&
         BindAttributeOrLog(m_rcv_pos_cmd_flag, hardware, "rcv_pos_cmd_flag", "m_rcv_pos_cmd_flag is not ready") &&
         BindAttributeOrLog(m_control_mode, task_manager, "control_mode", "m_control_mode is not ready") &&
         BindOperationOrLog(m_mu_busy_caller, motion_task, "MUBusy", "m_mu_busy_caller is not ready") &&
         BindOperationOrLog(m_path_detect_enable_set_caller, collision, "setPathDetectEnable",
                            "m_path_detect_enable_set_caller not ready") &&
         BindOperationOrLog(m_path_detect_level_set_caller, collision, "setPathDetectLevel",
                            "m_path_detect_level_set_caller not ready") &&
         BindOperationOrLog(m_has_error_level_alarm_caller, monitor, "HasErrorLevelAlarm",
                            "m_has_error_level_alarm_caller is not ready") &&
         PortConnected(m_jntpos_control_info_port, "m_jntpos_control_info_port not connected") &&
         BindAttributeOrLog(m_robot_tcp_v, planner, "robot_tcp_v", "can't find attribute: m_robot_tcp_v in Robot") &&
         BindOperationOrLog(m_set_box_limit_caller, lookahead, "SetLimitBox", "m_set_box_limit_caller is not ready") &&
         BindOperationOrLog(m_box_limit_enable_state_caller, lookahead, "IsBoxLimitEnable",
                            "m_box_limit_enable_state_caller is not ready") &&
         BindOperationOrLog(m_box_limit_reset_caller, lookahead, "ResetSafeRegion",
                            "m_box_limit_reset_caller is not ready");
}

void Robot::updateHook() { updateJointData(); }

// The lock keeps updateHook and direct callers from filling the vectors at the same time, and
// covers all three reads so that they form one set. A port that has never received a sample leaves
// its vector as it was, which is zeros at first.
void Robot::updateJointData() {
  std::lock_guard<std::mutex> lock(m_port_read_mutex);
  m_jnt_actual_pos_port.read(m_updated_jnt_pos);
  m_jnt_actual_vel_port.read(m_updated_jnt_vel);
  m_jnt_actual_trq_port.read(m_updated_jnt_trq);
}

bool Robot::IsSingular(KDL::JntArray& q) {
  Model::MechUnitModel* arm = GetRobotModel();
  // A missing arm model counts as not singular.
  return arm != nullptr && arm->IsSingular(q);
}

void Robot::GetInfo(MechUnit& info) {
  info.mu_type = 0;
  CopyText(m_model, info.mu_model);
  CopyText(m_name, info.mu_name);
}

// An unknown id is refused before anything changes. The name is fetched ahead of the lock, which
// then covers just the two assignments, so id and name change together for whoever holds the
// mutex.
bool Robot::SetTool(int id) {
  if (ToolManager::GetTool(id) == nullptr) return false;
  const std::string name = ToolManager::GetToolName(id);
  {
    std::lock_guard<std::mutex> lock(m_names_mutex);
    m_tool_id = id;
    m_tool_name = name;
  }
  // Publishing waits until the new id is in place and the mutex is released; m_names_mutex is not
  // recursive, so it must not be taken again while held.
  PublishEndPointInFlan();
  return true;
}

// Works in the same order as SetTool, and the end point is sent again here too, so a change of
// either selection publishes it.
bool Robot::SetWobj(int id) {
  if (WobjManager::GetWobj(id) == nullptr) return false;
  const std::string name = WobjManager::GetWobjName(id);
  {
    std::lock_guard<std::mutex> lock(m_names_mutex);
    m_wobj_id = id;
    m_wobj_name = name;
  }
  PublishEndPointInFlan();
  return true;
}

std::string Robot::GetCurrentToolName() const {
  // The returned string is copied while the lock is held; handing out a reference would let
  // SetTool change the text while the caller reads it.
  std::lock_guard<std::mutex> lock(m_names_mutex);
  return m_tool_name;
}

std::string Robot::GetCurrentWobjName() const {
  std::lock_guard<std::mutex> lock(m_names_mutex);
  return m_wobj_name;
}

void Robot::SetFrameForDisplay(int type) {
  // No value is refused: whatever is neither world nor base is stored as the work object frame.
  m_display_ref_frame_type = (type == kFrameWorld || type == kFrameBase) ? type : kFrameWobj;
}

Model::MechUnitModel* Robot::GetRobotModel() {
  return m_mech_group_model->GetMechUnitModel(static_cast<unsigned>(m_robot_index));
}

Model::MechUnitModel* Robot::GetTrackModel() {
  // m_track_index is taken from the group only when there is a track, so m_has_track has to be
  // tested before it is used.
  return m_has_track ? m_mech_group_model->GetMechUnitModel(static_cast<unsigned>(m_track_index)) : nullptr;
}

// The peer is looked up and its running state tested on each call. A kept result can go stale when
// the component stops, so callers should ask again.
RTT::TaskContext* Robot::FCModule() {
  RTT::TaskContext* peer = getPeer("ForceControlComponent");
  return peer != nullptr && peer->isRunning() ? peer : nullptr;
}

void Robot::AccSet(int acc, int ramp) {
  // The unit's methods can be called before configureHook has bound the planner; the request is
  // then dropped without a message. The two setters below do the same.
  if (m_acc_set_caller.ready()) m_acc_set_caller(acc, ramp);
}

void Robot::SetVKPCDEnableState(bool on) {
  if (m_path_detect_enable_set_caller.ready()) m_path_detect_enable_set_caller(on);
}

void Robot::SetVKPCDLevel(int level) {
  if (m_path_detect_level_set_caller.ready()) m_path_detect_level_set_caller(level);
}

std::string Robot::GetRobStateStringify() { return RobotStateName(m_robot_state.get()); }

double Robot::GetMaxLoad() {
  Model::MechUnitModel* arm = GetRobotModel();
  // 0.0 here means that there is no arm model, not a measured limit.
  return arm != nullptr ? arm->GetMaxLoad() : 0.0;
}

bool Robot::SetJointJerk(unsigned int joint, double jerk) {
  Model::MechUnitModel* arm = GetRobotModel();
  return arm != nullptr && arm->SetJointJerk(joint, jerk);
}

void Robot::SetJerkLimitParams(double cart, double rot, double joint) {
  // The three limits are fields of RobotModelNew, so with another kind of model, or none, the call
  // changes nothing and reports nothing.
  auto* arm = dynamic_cast<Model::RobotModelNew*>(GetRobotModel());
  if (arm == nullptr) return;
  arm->m_jerk_limit_cart = cart;
  arm->m_jerk_limit_rot = rot;
  arm->m_jerk_limit_joint = joint;
}

// ---- helpers shared by the operations ------------------------------------------------------

int Robot::RobotType() const {
  // The controller's type wins once configureHook has bound it. Before that the model's type is
  // used, as in the constructor, and 0 without an arm.
  if (m_mech_type.ready()) return m_mech_type.get();
  Model::MechUnitModel* arm = m_mech_group_model->GetMechUnitModel(static_cast<unsigned>(m_robot_index));
  return arm != nullptr ? arm->m_mech_unit_type : 0;
}

// Gives one zeroed array per unit, placed at the unit's index in the group. With the track at 0,
// the arm at 1 and six joints, the result holds arrays of 1 and 6 entries. Without a track there
// is a single slot, so the robot index must be 0.
std::vector<KDL::JntArray> Robot::UnitArrays() const {
  std::vector<KDL::JntArray> units(m_has_track ? 2 : 1);
  units[static_cast<size_t>(m_robot_index)] = KDL::JntArray(static_cast<unsigned>(m_axis_num));
  if (m_has_track) units[static_cast<size_t>(m_track_index)] = KDL::JntArray(1);
  for (KDL::JntArray& a : units) a.data.setZero();
  return units;
}

// Sizes q for all commanded axes, 7 for a six-joint arm with a one-joint track, and clears what an
// earlier use left in it. When the result is false, q must not be taken for a position.
bool Robot::ReadJoints(KDL::JntArray& q) {
  q.resize(static_cast<unsigned>(m_total_axis_num));
  q.data.setZero();
  return GetJntPosition(q);
}

// Looks the attribute up anew on each call, so the peer need not exist when the unit is
// configured. A missing peer, a missing attribute or one that is not an int gives false, and value
// keeps what the caller put there.
bool Robot::ReadPeerInt(const char* peer_name, const char* name, int& value) {
  RTT::TaskContext* peer = getPeer(peer_name);
  RTT::Attribute<int> attribute;
  if (peer != nullptr) {
    if (RTT::base::AttributeBase* source = peer->getAttribute(name)) attribute = source;
  }
  if (!attribute.ready()) return false;
  value = attribute.get();
  return true;
}

// Source and level are fixed here, so callers choose only the code and its argument.
void Robot::RaiseAlarm(const char* code, const std::string& arg) {
  m_alarms->ReportLogInfo(code, ALARM_SOURCE_ROBOT, arg, ALARM_LEVEL_ERROR, false);
}

// The trajectory is written before StartMove goes out, so the start request does not overtake its
// data. send() does not wait, so the return says nothing about whether the move began. An empty
// pointer is written as it is; the caller has to test for it.
void Robot::SendMove(const boost::shared_ptr<Planning::TrajectoryNew>& traj) {
  m_traj_cmd_port.write(traj);
  m_start_move_caller.send();
}

// The look-ahead is asked to stop first and the planner second; in the reverse order the planner
// would be told while the look-ahead had no request yet. Neither request is waited for, so motion
// may still be running on return. Without the peer or its stop operation, StopMove is sent all the
// same.
void Robot::SendStopMove() {
  RTT::TaskContext* lookahead = getPeer("PathLookahead");
  if (lookahead != nullptr) {
    RTT::OperationCaller<bool()> stop;
    if (RTT::OperationInterfacePart* part = lookahead->getOperation("stop")) stop = part;
    if (stop.ready()) stop.send();
  }
  m_stop_move_caller.send();
}
