/*
 * Runs the streaming link with a client over two TCP connections, one for motion requests and one
 * for state, signals and errors. Each cycle tends the sockets, publishes status, raises connection
 * alarms and then advances the link state: idle, waiting for both clients, streaming, stopping,
 * and idle again once the robot is handed back. Frames are read into the shared m_msg, unpacked
 * and checked there, and passed to the handlers only while streaming. Configuring must bind the
 * ports and peers before a start opens the sockets.
 */
#include "ros_interface/simplemessage_server.h"

#include <cmath>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/robot/robot.h"
#include "channel/system_variables.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "model/robot_model.h"
#include "planning/trajectory_new.h"
#include "ros_interface/request_checks.h"
#include "util/helper/peer_binding.h"
#include "util/lost_turns.h"

using industrial::simple_message::SimpleMessage;
using util::helper::BindAttribute;
using util::helper::BindOperation;
using util::helper::PeerOfPeer;

namespace {

// Connection alarms (source 26): client connected (level 3) and gone (level 2).
const char kAlarmMotionConnected[] = "13041";
const char kAlarmMotionGone[] = "13042";
const char kAlarmStateConnected[] = "13043";
const char kAlarmStateGone[] = "13044";
// The link's stop ended by its bound (level 2); argument: how long it lasted [s].
const char kAlarmStoppingBound[] = "13057";

// Null when the unit is not a robot arm; configureHook then refuses to configure.
Robot* ArmOfUnitZero() { return dynamic_cast<Robot*>(ChannelControl::Instance()->GetMU(0)); }

}  // namespace

// The joint count is taken from m_robot, so m_robot has to be declared before m_joint_num in the
// class: members are initialised in the order of declaration. Without a robot the count is 0 and
// construction still completes. The component starts out PreOperational, so it cannot be started
// until it has been configured.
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

  // The system variables are read before the attributes are added, so other components see the
  // configured values from the beginning.
  channel::ReadSystemVariable("DOVRA_CONNECT_PUBLISH_STATE", m_publish_state_enabled);
  channel::ReadSystemVariable("DOVRA_CONNECT_PUBLISH_PERIOD", m_publish_state_period);
  addAttribute("publish_state_period", m_publish_state_period);
  addAttribute("publish_state_enabled", m_publish_state_enabled);
  addAttribute("dovra_connect_timeout", m_dovra_connect_timeout);
  addAttribute("dovra_connect_timeout_flag", m_dovra_connect_timeout_flag);
  // ClientThread runs both operations in the caller's thread, possibly at the same time as
  // updateHook. Error frames can be sent that way because the endpoint locks each send.
  addOperation("DisableDovraConnect", &SimpleMessageServer::DisableDovraConnect, this, RTT::ClientThread);
  addOperation("SendErrorInfoToClient", &SimpleMessageServer::SendErrorInfoToClient, this, RTT::ClientThread);

  RTT::Activity* activity = new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority - 10, kPeriod, 0u, 0,
                                              "SimpleMessageServerThread");
  // A stop waits up to one second for a cycle in progress to end. The task context takes ownership
  // of the activity below.
  activity->setStopTimeout(1.0);
  setActivity(activity);
}

SimpleMessageServer::~SimpleMessageServer() {
  // Stopped here and not left to the base class, whose destructor could no longer reach this
  // class's stopHook. The thread is ended before the endpoints are closed, since closing belongs
  // to the thread that runs the cycle.
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  m_tcp_state_server.Close();
  m_tcp_motion_server.Close();
}

bool SimpleMessageServer::configureHook() {
  // Gives the port a sample of the data it will carry before the first point is written.
  m_traj_pt_cmd_port.setDataSample(TrajectoryPoint());
  if (RTT::TaskContext* lookahead = PeerOfPeer(this, "MotionTask", "PathLookahead")) {
    if (RTT::base::PortInterface* input = lookahead->getPort("traj_cmd")) {
      // The buffer holds five moves, and SendMove reports a write that is refused. A port
      // connected beforehand keeps its connection.
      if (!m_traj_cmd_port.connected()) m_traj_cmd_port.connectTo(input, RTT::ConnPolicy::buffer(5));
    }
  }
  // The point port is not in this list, so configuring does not fail for want of a reader there.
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
  // Beyond the arm's joints and a track, a four-axis arm's fourth axis.
  const unsigned arm = m_robot->GetRobotModel()->GetJointNum();
  // Example: 4 axes, no track and an arm model of 3 joints give 4 > 3, so 4 targets are checked.
  // With 7 axes, a track and 6 joints, 7 - 1 is not above 6 and 6 are checked.
  m_target_joints = m_joint_num - (m_robot->HasTrack() ? 1 : 0) > static_cast<int>(arm) ? arm + 1 : arm;
  return BindPeers();
}

// Binds in two stages and stops at the first failure, which makes configureHook fail. The
// operations are called without further checks in the cycle, so each of them has to be bound here.
bool SimpleMessageServer::BindPeers() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* task_manager = PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::TaskContext* io = getPeer("IOSignalMonitor");
  RTT::TaskContext* planner = PeerOfPeer(this, "MotionTask", "MotionPlanner");
  RTT::TaskContext* lookahead = PeerOfPeer(this, "MotionTask", "PathLookahead");
  RTT::TaskContext* program = PeerOfPeer(this, "MotionTask", "ProgramExecute");
  RTT::TaskContext* manager = getPeer("TrajectorySegmentManager");
  RTT::TaskContext* controller = getPeer("RobotController");
  if (!(BindOperation(m_is_motor_on_caller, hardware, "IsMotorOn", "m_is_motor_on_caller") &&
        BindOperation(m_get_prog_state, task_manager, "GetProgState", "m_get_prog_state") &&
        BindOperation(m_set_io_signals_value, io, "SetIOSignalsValue", "m_set_io_signals_value") &&
        BindOperation(m_get_io_signal_value_by_name, io, "GetIOSignalValueByName", "m_get_io_signal_value_by_name") &&
        BindOperation(m_get_system_io_id_set, io, "GetSystemIOIDSet", "m_get_system_io_id_set") &&
        BindOperation(m_motion_planner_is_moving, planner, "IsMoving", "m_motion_planner_is_moving") &&
        BindOperation(m_motion_planner_is_preparing, planner, "IsMotionPreparing", "m_motion_planner_is_preparing") &&
        BindOperation(m_path_lookahead_is_running, lookahead, "isRunning", "m_path_lookahead_is_running") &&
        BindOperation(m_motion_planner_stop_move, planner, "StopMove", "m_motion_planner_stop_move") &&
        BindOperation(m_motion_planner_start_move, planner, "StartMove", "m_motion_planner_start_move") &&
        BindOperation(m_path_lookahead_start, lookahead, "start", "m_path_lookahead_start") &&
        BindOperation(m_set_joint_traj, manager, "SetJointTraj", "m_set_joint_traj") &&
        BindOperation(m_planning_stop, getPeer("Interpolator"), "PlanningStop", "m_planning_stop") &&
        BindOperation(m_clear_trajectory, manager, "ClearTrajectory", "m_clear_trajectory") &&
        BindOperation(m_pet_update_cur_pos, program, "UpdateCurPosition", "m_pet_update_cur_pos") &&
        BindOperation(m_set_prog_pause_angle, planner, "SetJntAngleWhilePause", "m_set_prog_pause_angle") &&
        BindOperation(m_lookahead_update_state_variables, lookahead, "UpdateStateVariables",
                      "m_lookahead_update_state_variables") &&
        BindAttribute(activeRobotAttr, controller, "active_robot_name", "activeRobotAttr"))) {
    return false;
  }
  // The robot component: a peer of this server or of the controller.
  RTT::TaskContext* robot = util::helper::OwnOrControllerPeer(this, activeRobotAttr.get());
  return BindAttribute(m_rob_state, robot, "robot_state", "m_rob_state") &&
         BindAttribute(m_control_mode, task_manager, "control_mode", "m_control_mode") &&
         BindAttribute(m_track_enable, controller, "is_track_enable", "m_track_enable") &&
         BindAttribute(m_motor_control_mode, hardware, "motor_control_mode", "m_motor_control_mode") &&
         BindAttribute(m_signal_name_map, io, "SignalNameMap", "m_signal_name_map") &&
         BindAttribute(m_rcv_pos_cmd_flag, hardware, "rcv_pos_cmd_flag", "m_rcv_pos_cmd_flag") &&
         BindAttribute(m_dovra_connect_state, program, "dovra_connect_state", "m_dovra_connect_state") &&
         BindAttribute(m_multi_point_traj_flag, manager, "multi_point_traj_flag", "m_multi_point_traj_flag") &&
         BindAttribute(m_current_timestamp, planner, "current_timestamp", "m_current_timestamp");
}

// Opens both sockets before starting the two peers it depends on. Each failure closes the sockets,
// and a failure at the interpolator also stops the segment manager.
bool SimpleMessageServer::startHook() {
  // A failed start leaves nothing listening.
  auto fail = [this](const char* text) {
    LOG(ERROR) << text;
    m_tcp_state_server.Close();
    m_tcp_motion_server.Close();
    return false;
  };
  if (!m_tcp_state_server.Open(m_state_port)) return fail("Init m_tcp_state_server failed");
  if (!m_tcp_motion_server.Open(m_motion_port)) return fail("Init m_tcp_motion_server failed");
  RTT::TaskContext* manager = getPeer("TrajectorySegmentManager");
  // A peer that already runs is accepted as it is; start is asked only of one that does not.
  if (manager == nullptr || !(manager->isRunning() || manager->start())) {
    return fail("TrajectorySegmentManager start failed");
  }
  RTT::TaskContext* interpolator = getPeer("Interpolator");
  if (interpolator == nullptr || !(interpolator->isRunning() || interpolator->start())) {
    manager->stop();
    return fail("Interpolator start failed");
  }
  // stopHook leaves the link state as it was, so each start has to set it back to idle and clear
  // the counters.
  m_link_state = kIdle;
  m_status_counter = m_wait_counter = m_command_loss_counter = 0;
  m_turns.Restart();  // the time stopped is no turn lost
  m_client_streamed = false;
  return true;
}

void SimpleMessageServer::stopHook() {
  m_tcp_state_server.Close();
  m_tcp_motion_server.Close();
  // Forgetting the clients here means that a deliberate stop raises no alarm for them, and that
  // the next client after a restart is announced as new.
  m_state_was_connected = false;
  m_motion_was_connected = false;
  for (const char* name : {"TrajectorySegmentManager", "Interpolator"}) {
    if (RTT::TaskContext* peer = getPeer(name)) peer->stop();
  }
}

bool SimpleMessageServer::DisableDovraConnect() {
  // While streaming or stopping the robot has not been handed back yet, so the request is refused
  // and the caller has to ask again later.
  if (m_link_state == kStreaming || m_link_state == kStopping) return false;
  stop();
  return true;
}

void SimpleMessageServer::updateHook() {
  m_late_cycles.Delay();
  // Has to come before Lines() at the end of the cycle, which tells RunLink how many turns this
  // cycle stands for.
  m_turns.Begin(getActivity());
  for (SimpleMessageEndpoint* endpoint : {&m_tcp_state_server, &m_tcp_motion_server}) {
    // A client that has gone is noticed first, so everything below works with the present
    // connections; then the remains of partly sent frames go out ahead of new ones.
    endpoint->CheckPeer();
    endpoint->Flush();
  }
  PublishStatus();
  if (!m_tcp_motion_server.IsConnected()) {
    // The old client's motion is dropped before a new client is accepted, so what the new one
    // streams cannot be cleared along with it.
    if (m_client_streamed) DropStreamOfLostClient();
    m_tcp_motion_server.Accept();
  }
  RaiseConnectionAlarms();
  RunLink(m_turns.Lines());
}

// A client accepted in this cycle gets no status frames until a later one, and its count starts
// from 0.
void SimpleMessageServer::PublishStatus() {
  if (!m_tcp_state_server.IsConnected()) {
    if (!m_tcp_state_server.Accept()) return;
    m_status_counter = 0;
    // A client that joins a link already up (its clients replaced) is told so, as the link's
    // first clients were: until then it cannot know that its motion is taken.
    if (m_link_state == kStreaming) SendConnectState(kLinkUp);
    return;
  }
  if (!m_publish_state_enabled) {
    m_status_counter = 0;
    return;
  }
  // The counter counts cycles and the setting is scaled by 0.25. A setting of 20 gives a limit of
  // 5: after a send, five cycles only count and the sixth sends again. A setting of 0 sends in
  // every cycle.
  if (m_status_counter >= m_publish_state_period * 0.25) {
    HandleRobotStatusMsg();
    HandleMotionStatusMsg();
    HandleJointFeedbackMsg();
    m_status_counter = 0;
  } else {
    ++m_status_counter;
  }
}

// Compares with the previous cycle, so each change is reported once. A client lost and replaced
// within one cycle looks unchanged and raises no alarm.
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

void SimpleMessageServer::RaiseAlarm(const char* code, int level, const std::string& argument) {
  // The manager handed to the constructor is preferred; the shared instance is the fallback.
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(code, ALARM_SOURCE_SERVER, argument, static_cast<ALARM_LEVEL>(level), false);
}

// Advances the link by one step per cycle. Outside streaming and stopping, frames that arrive are
// read and thrown away, so early requests do not pile up and run once the link is up.
void SimpleMessageServer::RunLink(int turns) {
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
      // The cycles waited before this one, with the turns it came late.
      m_wait_counter += turns - 1;
      // The timeout only raises the flag; the link goes on waiting, and the flag is lowered again
      // in the idle state.
      if (m_wait_counter * kPeriod > m_dovra_connect_timeout) m_dovra_connect_timeout_flag = true;
      DrainOne();
      ++m_wait_counter;
      return;
    case kStreaming:
      if (!m_dovra_connect_state.get()) {
        // Reached when the attribute is cleared from outside; the client's own request to end
        // comes through DispatchState.
        StopDovraConnect();
        return;  // no more motion once the link is being ended
      }
      DispatchMotion();
      if (m_link_state == kStreaming) DispatchState();
      return;
    case kStopping:
      RunStopping(turns);
      return;
  }
}

// Hands the robot back once the hardware has been without set-points for long enough, or at the
// latest when the time bound is reached. The planner is asked again in each cycle, as a move may
// still become active after the first request.
void SimpleMessageServer::RunStopping(int turns) {
  StopPlanner();
  // Late turns are included, so the bound follows elapsed time. The loss counter below goes up by
  // one per cycle instead, because the flag is looked at only once in a cycle.
  m_stopping_cycles += turns;
  if (m_rcv_pos_cmd_flag.get()) {
    m_command_loss_counter = 0;
  } else if (++m_command_loss_counter > kCommandLossCycles) {
    HandBackRobot();
    return;
  }
  if (m_stopping_cycles * kPeriod < kStoppingBound) return;
  // Something still moves the robot although it was asked to stop: the link is not held
  // for it (the next client could never be served), and the operator is told.
  const std::string lasted = std::to_string(std::lround(m_stopping_cycles * kPeriod));
  LOG(ERROR) << "simple message server: set-points still reach the hardware " << lasted
             << " s after the streaming link ended (planner moving: " << m_motion_planner_is_moving()
             << "); the robot is handed back";
  RaiseAlarm(kAlarmStoppingBound, ALARM_LEVEL_MINOR, lasted);
  HandBackRobot();
}

// Asks for a stop once per active phase. The remembered value falls back to false when the planner
// is at rest, so a move that begins later is stopped too.
void SimpleMessageServer::StopPlanner() {
  const bool active = m_motion_planner_is_moving() || m_motion_planner_is_preparing();
  if (active && !m_planner_stop_asked) m_motion_planner_stop_move();
  m_planner_stop_asked = active;
}

void SimpleMessageServer::DrainOne() {
  // Drops at most one frame per cycle, and the state connection gets its turn only when the motion
  // connection had no whole frame.
  if (m_tcp_motion_server.Receive(m_msg) != SimpleMessageEndpoint::kMessage) m_tcp_state_server.Receive(m_msg);
}

// Decoding alone is not enough: a payload can decode and still have bytes left over, which the
// length comparison catches.
bool SimpleMessageServer::Unpack(industrial::typed_message::TypedMessage& msg) {
  return msg.init(m_msg) && WholePayload(msg);
}

bool SimpleMessageServer::WholePayload(industrial::typed_message::TypedMessage& msg) {
  if (msg.byteLength() == m_msg.getDataLength()) return true;
  LOG(WARNING) << "simple message server: request of type " << m_msg.getMessageType() << " refused: "
               << m_msg.getDataLength() << " payload bytes, " << msg.byteLength() << " expected";
  return false;
}

// A signal request is answered with a failure reply, any other type with a motion error on the
// state connection.
void SimpleMessageServer::RefuseMalformed(int type) {
  if (type == industrial::DOVRA_SET_SIGNAL) {
    ReplyIOError(kMalformedSignalRequest);
  } else {
    SendErrorInfoToClient(kErrorMotion, kMalformedRequest);
  }
}

template <class Message>
void SimpleMessageServer::DispatchChecked(void (SimpleMessageServer::*handle)(Message&)) {
  Message msg;
  if (!Unpack(msg)) {
    RefuseMalformed(Message::kType);
  } else if (!request_checks::WellFormed(msg.record())) {
    LOG(WARNING) << "simple message server: request of type " << Message::kType
                 << " refused: a value not finite or a kind not known";
    RefuseMalformed(Message::kType);
  } else {
    (this->*handle)(msg);
  }
}

// Takes at most one frame per cycle, so a client that sends faster leaves the rest waiting in the
// connection. A type not listed is dropped without an answer.
void SimpleMessageServer::DispatchMotion() {
  namespace msgs = industrial;
  using msgs::simple_message::StandardMsgTypes::JOINT_TRAJ;
  int refused_type = 0;
  const SimpleMessageEndpoint::ReceiveResult result = m_tcp_motion_server.Receive(m_msg, &refused_type);
  if (result == SimpleMessageEndpoint::kRefused) {
    // Longer than any legal frame.
    if (refused_type == JOINT_TRAJ) {
      SendErrorInfoToClient(kErrorMotion, kTrajectoryTooLong);
    } else {
      RefuseMalformed(refused_type);
    }
    return;
  }
  if (result != SimpleMessageEndpoint::kMessage) return;
  switch (m_msg.getMessageType()) {
    case msgs::simple_message::StandardMsgTypes::JOINT_TRAJ_PT:
      DispatchChecked(&SimpleMessageServer::HandleMotionPtMsg);
      break;
    case JOINT_TRAJ: {
      msgs::joint_traj_message::JointTrajMessage msg;
      // Handled apart from DispatchChecked because a trajectory that cannot be decoded is reported
      // with its own code, the same one used for a frame too long to receive.
      if (!msg.init(m_msg)) {
        LOG(WARNING) << "simple message server: joint trajectory refused (count above "
                     << industrial::joint_traj::JointTraj::kMaxNumPoints << " or short of points)";
        SendErrorInfoToClient(kErrorMotion, kTrajectoryTooLong);
      } else if (!WholePayload(msg)) {
        RefuseMalformed(JOINT_TRAJ);
      } else if (!request_checks::WellFormed(msg.record())) {
        LOG(WARNING) << "simple message server: joint trajectory refused: a value not finite";
        RefuseMalformed(JOINT_TRAJ);
      } else {
        HandleJointTrajMsg(msg);
      }
      break;
    }
    case msgs::simple_message::StandardMsgTypes::JOINT_TRAJ_PT_FULL:
      DispatchChecked(&SimpleMessageServer::HandleMotionPtFullMsg);
      break;
    case msgs::DOVRA_JOINT_PTP: {
      // Its content counts only where a move is made of it (the handler checks it).
      msgs::joint_ptp_message::JointPTPMessage msg;
      if (Unpack(msg)) {
        HandleJointPTPMsg(msg);
      } else {
        RefuseMalformed(msgs::DOVRA_JOINT_PTP);
      }
      break;
    }
    case msgs::DOVRA_CARTESIAN_OFFSET:
      DispatchChecked(&SimpleMessageServer::HandleCartesianOffsetMsg);
      break;
    default:
      break;
  }
}

void SimpleMessageServer::DispatchState() {
  int refused_type = 0;
  const SimpleMessageEndpoint::ReceiveResult result = m_tcp_state_server.Receive(m_msg, &refused_type);
  if (result == SimpleMessageEndpoint::kRefused) {
    RefuseMalformed(refused_type);
    return;
  }
  if (result != SimpleMessageEndpoint::kMessage) return;
  if (m_msg.getMessageType() == industrial::DOVRA_SET_SIGNAL) {
    industrial::set_signal_message::SetSignalMessage msg;
    // Only decoding and length are checked here; the handler judges the kind and the name itself.
    if (Unpack(msg)) {
      HandleSetSignalMsg(msg);
    } else {
      RefuseMalformed(industrial::DOVRA_SET_SIGNAL);
    }
  } else if (m_msg.getMessageType() == industrial::DOVRA_INSTRUCTION) {
    industrial::instruction_message::InstructionMessage msg;
    if (!Unpack(msg)) {
      RefuseMalformed(industrial::DOVRA_INSTRUCTION);
    } else if (msg.record().GetInstructionInfo() == 1) {
      StopDovraConnect();
    }
  }
}

void SimpleMessageServer::StopDovraConnect() {
  // Nothing the client asked for goes on: a planner's move that has not begun to run yet
  // (a Cartesian offset just taken) is stopped as well as one that runs, and the points
  // the segment manager still holds never reach the interpolator.
  m_planner_stop_asked = false;
  StopPlanner();
  m_clear_trajectory();
  m_planning_stop();
  m_link_state = kStopping;
  m_command_loss_counter = 0;
  m_stopping_cycles = 0;
  // Announces the end of streaming, not the hand-back: the robot is still being stopped and is
  // released by RunStopping in a later cycle.
  SendConnectState(kLinkEnded);
}

// The link state is left alone, so a new motion client can carry on with a link that is still
// streaming. Clearing the mark first makes this run once per lost client.
void SimpleMessageServer::DropStreamOfLostClient() {
  LOG(WARNING) << "simple message server: the motion client is gone, the motion it streamed is stopped and dropped";
  m_client_streamed = false;
  m_clear_trajectory();
  m_planning_stop();
}

// The planner, the program and the look-ahead are brought up to date with where streaming left the
// robot before StartMove is asked, since their earlier positions no longer hold.
void SimpleMessageServer::HandBackRobot() {
  LOG(INFO) << "simple message server: the streaming link has ended, the robot is handed back after "
            << static_cast<int>(m_stopping_cycles * kPeriod * 1000.0) << " ms";
  m_current_timestamp.set(0);
  m_pet_update_cur_pos();
  KDL::JntArray q(static_cast<unsigned>(m_joint_num));
  if (m_jnt_actual_pos_port.read(m_joints_sample, true) != RTT::NoData &&
      m_joints_sample.size() == static_cast<std::size_t>(m_joint_num)) {
    for (unsigned i = 0; i < q.rows(); ++i) q(i) = m_joints_sample[i];
  }
  m_set_prog_pause_angle(q);
  m_lookahead_update_state_variables();
  // Still set when the client ended the link. If it was cleared from outside, the planner is not
  // started again here.
  if (m_dovra_connect_state.get()) m_motion_planner_start_move();
  // Cleared before the state turns idle; otherwise the next cycle would begin waiting for clients
  // again.
  m_dovra_connect_state.set(false);
  m_link_state = kIdle;
  m_command_loss_counter = 0;
}

void SimpleMessageServer::SendConnectState(int info) {
  industrial::connect_state_message::ConnectStateMessage msg;
  msg.record().SetConnectStateInfo(info);
  SendOnState(msg);
}

// Used by the handlers here and, as an operation, by other components; it needs no particular link
// state.
void SimpleMessageServer::SendErrorInfoToClient(int type, int info) {
  industrial::error_info_message::ErrorInfoMessage msg;
  msg.record().init(type, info);
  SendOnState(msg);
}

void SimpleMessageServer::SendOnState(industrial::typed_message::TypedMessage& msg) {
  SimpleMessage frame;
  // A message that cannot be turned into a frame is not sent, and the result of Send is not looked
  // at: without a client, or with a full queue, the frame is simply lost.
  if (msg.toTopic(frame)) m_tcp_state_server.Send(frame);
}

void SimpleMessageServer::ReplyIOError(int info) {
  industrial::error_info_message::ErrorInfoMessage msg;
  msg.record().init(kErrorIO, info);
  SimpleMessage frame;
  // Goes out as a reply marked as failure, where SendErrorInfoToClient sends a topic, so the
  // client can tell it answers a signal request.
  if (msg.toReply(frame, industrial::simple_message::ReplyTypes::FAILURE)) m_tcp_state_server.Send(frame);
}

// When the planner is already moving, only a look-ahead that stands still needs a start; otherwise
// StartMove is asked of the planner and the look-ahead is not touched here.
void SimpleMessageServer::StartMotionChain() {
  if (m_motion_planner_is_moving()) {
    if (!m_path_lookahead_is_running()) m_path_lookahead_start();
  } else {
    m_motion_planner_start_move();
  }
}
