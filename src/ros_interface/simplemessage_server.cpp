#include "ros_interface/simplemessage_server.h"

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/channel_control.h"
#include "channel/robot/robot.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "model/robot_model.h"
#include "planning/trajectory_new.h"
#include "ros_interface/peer_access.h"

using industrial::simple_message::SimpleMessage;
using ros_interface::BindAttribute;
using ros_interface::BindOperation;
using ros_interface::FindPeer;

namespace {

// Connection alarms (source 26): client connected (level 3) and gone (level 2).
const char kAlarmMotionConnected[] = "13041";
const char kAlarmMotionGone[] = "13042";
const char kAlarmStateConnected[] = "13043";
const char kAlarmStateGone[] = "13044";

Robot* ArmOfUnitZero() { return dynamic_cast<Robot*>(ChannelControl::Instance()->GetMU(0)); }

// The system variable `name` of the given type, or null.
SymbolRecord* SystemVariable(const char* name, int type) {
  SymbolRecord* var = g_system_variable_table != nullptr ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  std::string why;
  return var != nullptr && rc::params::Matches(*var, {name, type, false}, why) ? var : nullptr;
}

}  // namespace

SimpleMessageServer::SimpleMessageServer(const std::string& name, Robot* robot, AlarmManager* alarms)
    : RTT::TaskContext(name, PreOperational),
      m_traj_pt_cmd_port("traj_pt_cmd"),
      m_traj_cmd_port("traj_cmd"),
      m_jnt_actual_pos_port("jnt_pos_in"),
      m_jnt_actual_vel_port("jnt_vel_in"),
      m_jnt_actual_trq_port("jnt_trq_in"),
      m_jntpos_control_info_port("jntpos_control_info"),
      m_robot(robot != nullptr ? robot : ArmOfUnitZero()),
      m_alarms(alarms),
      m_joint_num(m_robot != nullptr ? m_robot->GetTotalAxisNum() : 0),
      m_tcp_state_server("state connection"),
      m_tcp_motion_server("motion connection") {
  addPort("traj_pt_cmd", m_traj_pt_cmd_port).doc("trajectory point cmd from client");
  addPort("traj_cmd", m_traj_cmd_port);
  addPort("jnt_pos_in", m_jnt_actual_pos_port).doc("joint position input port");
  addPort("jnt_vel_in", m_jnt_actual_vel_port).doc("joint velocity input port");
  addPort("jnt_trq_in", m_jnt_actual_trq_port).doc("joint torque input port");
  addPort("jntpos_control_info", m_jntpos_control_info_port);

  if (SymbolRecord* var = SystemVariable("DOVRA_CONNECT_PUBLISH_STATE", kTypeBool)) {
    m_publish_state_enabled = rc::params::BoolOf(*var);
  }
  if (SymbolRecord* var = SystemVariable("DOVRA_CONNECT_PUBLISH_PERIOD", kTypeInt)) {
    m_publish_state_period = rc::params::IntOf(*var);
  }
  addAttribute("publish_state_period", m_publish_state_period);
  addAttribute("publish_state_enabled", m_publish_state_enabled);
  addAttribute("dovra_connect_timeout", m_dovra_connect_timeout);
  addAttribute("dovra_connect_timeout_flag", m_dovra_connect_timeout_flag);
  addOperation("DisableDovraConnect", &SimpleMessageServer::DisableDovraConnect, this, RTT::ClientThread);
  addOperation("SendErrorInfoToClient", &SimpleMessageServer::SendErrorInfoToClient, this, RTT::ClientThread);

  RTT::Activity* activity = new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority - 10, kPeriod, 0u, 0,
                                              "SimpleMessageServerThread");
  activity->setStopTimeout(1.0);
  setActivity(activity);
}

SimpleMessageServer::~SimpleMessageServer() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  m_tcp_state_server.Close();
  m_tcp_motion_server.Close();
}

bool SimpleMessageServer::configureHook() {
  m_traj_pt_cmd_port.setDataSample(TrajectoryPoint());
  if (RTT::TaskContext* lookahead = FindPeer(this, "PathLookahead", "MotionTask")) {
    if (RTT::base::PortInterface* input = lookahead->getPort("traj_cmd")) {
      if (!m_traj_cmd_port.connected()) m_traj_cmd_port.connectTo(input, RTT::ConnPolicy::buffer(5));
    }
  }
  const std::pair<bool, const char*> connections[] = {
      {m_traj_cmd_port.connected(), "m_traj_cmd not connected"},
      {m_jnt_actual_pos_port.connected(), "m_jnt_actual_pos_port not connected"},
      {m_jnt_actual_vel_port.connected(), "m_jnt_actual_vel_port not connected"},
      {m_jnt_actual_trq_port.connected(), "m_jnt_actual_trq_port not connected"},
      {m_jntpos_control_info_port.connected(), "m_jntpos_control_info_port not connected"},
  };
  for (const auto& c : connections) {
    if (!c.first) {
      LOG(ERROR) << c.second;
      return false;
    }
  }
  if (m_robot == nullptr || m_robot->GetRobotModel() == nullptr) {
    LOG(ERROR) << "simple message server: no robot arm";
    return false;
  }
  return BindPeers();
}

bool SimpleMessageServer::BindPeers() {
  RTT::TaskContext* hardware = FindPeer(this, "HardwareComponent");
  RTT::TaskContext* task_manager = FindPeer(this, "TaskManager", "MotionTask");
  RTT::TaskContext* io = FindPeer(this, "IOSignalMonitor");
  RTT::TaskContext* planner = FindPeer(this, "MotionPlanner", "MotionTask");
  RTT::TaskContext* lookahead = FindPeer(this, "PathLookahead", "MotionTask");
  RTT::TaskContext* program = FindPeer(this, "ProgramExecute", "MotionTask");
  RTT::TaskContext* manager = FindPeer(this, "TrajectorySegmentManager");
  RTT::TaskContext* controller = FindPeer(this, "RobotController");
  if (!(BindOperation(hardware, "IsMotorOn", m_is_motor_on_caller, "m_is_motor_on_caller is not ready") &&
        BindOperation(task_manager, "GetProgState", m_get_prog_state, "m_get_prog_state is not ready") &&
        BindOperation(io, "SetIOSignalsValue", m_set_io_signals_value, "m_set_io_signals_value is not ready") &&
        BindOperation(io, "GetIOSignalValueByName", m_get_io_signal_value_by_name,
                      "m_get_io_signal_value_by_name is not ready") &&
        BindOperation(io, "GetSystemIOIDSet", m_get_system_io_id_set, "m_get_system_io_id_set is not ready") &&
        BindOperation(planner, "IsMoving", m_motion_planner_is_moving, "m_motion_planner_is_moving is not ready") &&
        BindOperation(lookahead, "isRunning", m_path_lookahead_is_running,
                      "m_path_lookahead_is_running is not ready") &&
        BindOperation(planner, "StopMove", m_motion_planner_stop_move, "m_motion_planner_stop_move is not ready") &&
        BindOperation(planner, "StartMove", m_motion_planner_start_move,
                      "m_motion_planner_start_move is not ready") &&
        BindOperation(lookahead, "start", m_path_lookahead_start, "m_path_lookahead_start is not ready") &&
        BindOperation(manager, "SetJointTraj", m_set_joint_traj, "m_set_joint_traj is not ready") &&
        BindOperation(FindPeer(this, "Interpolator"), "PlanningStop", m_planning_stop,
                      "m_planning_stop is not ready") &&
        BindOperation(program, "UpdateCurPosition", m_pet_update_cur_pos, "m_pet_update_cur_pos is not ready") &&
        BindOperation(planner, "SetJntAngleWhilePause", m_set_prog_pause_angle,
                      "m_set_prog_pause_angle is not ready") &&
        BindOperation(lookahead, "UpdateStateVariables", m_lookahead_update_state_variables,
                      "m_lookahead_update_state_variables is not ready") &&
        BindAttribute(controller, "active_robot_name", activeRobotAttr, "activeRobotAttr is not ready"))) {
    return false;
  }
  // The robot component: a peer of this server or of the controller.
  const std::string robot_name = activeRobotAttr.get();
  RTT::TaskContext* robot = FindPeer(this, robot_name);
  if (robot == nullptr && controller != nullptr) robot = controller->getPeer(robot_name);
  return BindAttribute(robot, "robot_state", m_rob_state, "m_rob_state is not ready") &&
         BindAttribute(task_manager, "control_mode", m_control_mode, "m_control_mode is not ready") &&
         BindAttribute(controller, "is_track_enable", m_track_enable, "m_track_enable is not ready") &&
         BindAttribute(hardware, "motor_control_mode", m_motor_control_mode, "m_motor_control_mode is not ready") &&
         BindAttribute(io, "SignalNameMap", m_signal_name_map, "m_signal_name_map is not ready") &&
         BindAttribute(hardware, "rcv_pos_cmd_flag", m_rcv_pos_cmd_flag, "m_rcv_pos_cmd_flag is not ready") &&
         BindAttribute(program, "dovra_connect_state", m_dovra_connect_state,
                       "m_dovra_connect_state is not ready") &&
         BindAttribute(manager, "multi_point_traj_flag", m_multi_point_traj_flag,
                       "m_multi_point_traj_flag is not ready") &&
         BindAttribute(planner, "current_timestamp", m_current_timestamp, "m_current_timestamp is not ready");
}

bool SimpleMessageServer::startHook() {
  if (!m_tcp_state_server.Open(m_state_port)) {
    LOG(ERROR) << "Init m_tcp_state_server failed";
    return false;
  }
  if (!m_tcp_motion_server.Open(m_motion_port)) {
    LOG(ERROR) << "Init m_tcp_motion_server failed";
    m_tcp_state_server.Close();
    return false;
  }
  RTT::TaskContext* manager = getPeer("TrajectorySegmentManager");
  if (manager == nullptr || !(manager->isRunning() || manager->start())) {
    LOG(ERROR) << "TrajectorySegmentManager start failed";
    m_tcp_state_server.Close();
    m_tcp_motion_server.Close();
    return false;
  }
  RTT::TaskContext* interpolator = getPeer("Interpolator");
  if (interpolator == nullptr || !(interpolator->isRunning() || interpolator->start())) {
    LOG(ERROR) << "Interpolator start failed";
    manager->stop();
    m_tcp_state_server.Close();
    m_tcp_motion_server.Close();
    return false;
  }
  m_link_state = kIdle;
  m_status_counter = m_wait_counter = m_command_loss_counter = 0;
  return true;
}

void SimpleMessageServer::stopHook() {
  m_tcp_state_server.Close();
  m_tcp_motion_server.Close();
  m_state_was_connected = false;
  m_motion_was_connected = false;
  for (const char* name : {"TrajectorySegmentManager", "Interpolator"}) {
    if (RTT::TaskContext* peer = getPeer(name)) peer->stop();
  }
}

bool SimpleMessageServer::DisableDovraConnect() {
  if (m_link_state == kStreaming || m_link_state == kStopping) return false;
  stop();
  return true;
}

void SimpleMessageServer::updateHook() {
  for (SimpleMessageEndpoint* endpoint : {&m_tcp_state_server, &m_tcp_motion_server}) {
    endpoint->CheckPeer();
    endpoint->Flush();
  }
  PublishStatus();
  if (!m_tcp_motion_server.IsConnected()) m_tcp_motion_server.Accept();
  RaiseConnectionAlarms();
  RunLink();
}

void SimpleMessageServer::PublishStatus() {
  if (!m_tcp_state_server.IsConnected()) {
    if (m_tcp_state_server.Accept()) m_status_counter = 0;
    return;
  }
  if (!m_publish_state_enabled) {
    m_status_counter = 0;
    return;
  }
  if (m_status_counter >= m_publish_state_period * 0.25) {
    HandleRobotStatusMsg();
    HandleMotionStatusMsg();
    HandleJointFeedbackMsg();
    m_status_counter = 0;
  } else {
    ++m_status_counter;
  }
}

void SimpleMessageServer::RaiseConnectionAlarms() {
  const bool state = m_tcp_state_server.IsConnected();
  if (state != m_state_was_connected) {
    RaiseAlarm(state ? kAlarmStateConnected : kAlarmStateGone, state ? ALARM_LEVEL_NOTICE : ALARM_LEVEL_MINOR);
    m_state_was_connected = state;
  }
  const bool motion = m_tcp_motion_server.IsConnected();
  if (motion != m_motion_was_connected) {
    RaiseAlarm(motion ? kAlarmMotionConnected : kAlarmMotionGone, motion ? ALARM_LEVEL_NOTICE : ALARM_LEVEL_MINOR);
    m_motion_was_connected = motion;
  }
}

void SimpleMessageServer::RaiseAlarm(const char* code, int level) {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, ALARM_SOURCE_SERVER, "", static_cast<ALARM_LEVEL>(level), false);
}

void SimpleMessageServer::RunLink() {
  switch (m_link_state) {
    case kIdle:
      m_dovra_connect_timeout_flag = false;
      m_wait_counter = 0;
      if (m_dovra_connect_state.get()) {
        m_link_state = kWaitingForClients;
        return;
      }
      DrainOne();
      return;
    case kWaitingForClients:
      if (!m_dovra_connect_state.get()) {
        // Switched off again before both clients came: back to Idle, nothing announced.
        m_link_state = kIdle;
        DrainOne();
        return;
      }
      if (m_tcp_state_server.IsConnected() && m_tcp_motion_server.IsConnected()) {
        m_link_state = kStreaming;
        SendConnectState(kLinkUp);
        return;
      }
      if (m_wait_counter * kPeriod > m_dovra_connect_timeout) m_dovra_connect_timeout_flag = true;
      DrainOne();
      ++m_wait_counter;
      return;
    case kStreaming:
      if (!m_dovra_connect_state.get()) {
        StopDovraConnect();
        return;  // no more motion once the link is being ended
      }
      DispatchMotion();
      if (m_link_state == kStreaming) DispatchState();
      return;
    case kStopping:
      if (m_rcv_pos_cmd_flag.get()) {
        m_command_loss_counter = 0;
      } else if (++m_command_loss_counter > kCommandLossCycles) {
        HandBackRobot();
      }
      return;
  }
}

void SimpleMessageServer::DrainOne() {
  if (m_tcp_motion_server.Receive(m_msg) != SimpleMessageEndpoint::kMessage) m_tcp_state_server.Receive(m_msg);
}

void SimpleMessageServer::DispatchMotion() {
  int refused_type = 0;
  const SimpleMessageEndpoint::ReceiveResult result = m_tcp_motion_server.Receive(m_msg, &refused_type);
  if (result == SimpleMessageEndpoint::kRefused) {
    if (refused_type == industrial::simple_message::StandardMsgTypes::JOINT_TRAJ) {
      SendErrorInfoToClient(kErrorMotion, kTrajectoryTooLong);
    }
    return;
  }
  if (result != SimpleMessageEndpoint::kMessage) return;
  namespace msgs = industrial;
  switch (m_msg.getMessageType()) {
    case industrial::simple_message::StandardMsgTypes::JOINT_TRAJ_PT: {
      msgs::joint_traj_pt_message::JointTrajPtMessage msg;
      if (msg.init(m_msg)) HandleMotionPtMsg(msg);
      break;
    }
    case industrial::simple_message::StandardMsgTypes::JOINT_TRAJ: {
      msgs::joint_traj_message::JointTrajMessage msg;
      if (msg.init(m_msg)) {
        HandleJointTrajMsg(msg);
      } else {
        LOG(WARNING) << "simple message server: joint trajectory refused (count above "
                     << industrial::joint_traj::JointTraj::kMaxNumPoints << " or short of points)";
        SendErrorInfoToClient(kErrorMotion, kTrajectoryTooLong);
      }
      break;
    }
    case industrial::simple_message::StandardMsgTypes::JOINT_TRAJ_PT_FULL: {
      msgs::joint_traj_pt_full_message::JointTrajPtFullMessage msg;
      if (msg.init(m_msg)) HandleMotionPtFullMsg(msg);
      break;
    }
    case industrial::DOVRA_JOINT_PTP: {
      msgs::joint_ptp_message::JointPTPMessage msg;
      if (msg.init(m_msg)) HandleJointPTPMsg(msg);
      break;
    }
    case industrial::DOVRA_CARTESIAN_OFFSET: {
      msgs::cartesian_offset_message::CartesianOffsetMessage msg;
      if (msg.init(m_msg)) HandleCartesianOffsetMsg(msg);
      break;
    }
    default:
      break;
  }
}

void SimpleMessageServer::DispatchState() {
  if (m_tcp_state_server.Receive(m_msg) != SimpleMessageEndpoint::kMessage) return;
  if (m_msg.getMessageType() == industrial::DOVRA_SET_SIGNAL) {
    industrial::set_signal_message::SetSignalMessage msg;
    if (msg.init(m_msg)) HandleSetSignalMsg(msg);
  } else if (m_msg.getMessageType() == industrial::DOVRA_INSTRUCTION) {
    industrial::instruction_message::InstructionMessage msg;
    if (msg.init(m_msg) && msg.record().GetInstructionInfo() == 1) StopDovraConnect();
  }
}

void SimpleMessageServer::StopDovraConnect() {
  if (m_motion_planner_is_moving.ready() && m_motion_planner_is_moving()) {
    m_motion_planner_stop_move();
  } else if (m_planning_stop.ready()) {
    m_planning_stop();
  }
  m_link_state = kStopping;
  m_command_loss_counter = 0;
  SendConnectState(kLinkEnded);
}

void SimpleMessageServer::HandBackRobot() {
  m_current_timestamp.set(0);
  m_pet_update_cur_pos();
  KDL::JntArray q(static_cast<unsigned>(m_joint_num));
  if (m_jnt_actual_pos_port.read(m_joints_sample, true) != RTT::NoData &&
      m_joints_sample.size() == static_cast<std::size_t>(m_joint_num)) {
    for (unsigned i = 0; i < q.rows(); ++i) q(i) = m_joints_sample[i];
  }
  m_set_prog_pause_angle(q);
  m_lookahead_update_state_variables();
  if (m_dovra_connect_state.get()) m_motion_planner_start_move();
  m_dovra_connect_state.set(false);
  m_link_state = kIdle;
  m_command_loss_counter = 0;
}

void SimpleMessageServer::SendConnectState(int info) {
  industrial::connect_state_message::ConnectStateMessage msg;
  msg.record().SetConnectStateInfo(info);
  SendOnState(msg);
}

void SimpleMessageServer::SendErrorInfoToClient(int type, int info) {
  industrial::error_info_message::ErrorInfoMessage msg;
  msg.record().init(type, info);
  SendOnState(msg);
}

void SimpleMessageServer::SendOnState(industrial::typed_message::TypedMessage& msg) {
  SimpleMessage frame;
  if (msg.toTopic(frame)) m_tcp_state_server.Send(frame);
}

void SimpleMessageServer::ReplyIOError(int info) {
  industrial::error_info_message::ErrorInfoMessage msg;
  msg.record().init(kErrorIO, info);
  SimpleMessage frame;
  if (msg.toReply(frame, industrial::simple_message::ReplyTypes::FAILURE)) m_tcp_state_server.Send(frame);
}

void SimpleMessageServer::StartMotionChain() {
  if (m_motion_planner_is_moving()) {
    if (!m_path_lookahead_is_running()) m_path_lookahead_start();
  } else {
    m_motion_planner_start_move();
  }
}
