#pragma once

// "SimpleMessageServer": the ROS-Industrial simple_message server of the controller.
//
// Two TCP endpoints: the motion connection (port 11000) carries joint trajectories,
// single points, point-to-point and Cartesian-offset requests; the state connection (port
// 11002) carries the controller's status and the streaming-link messages, and takes I/O
// and instruction requests. Status is published on the state connection whenever a
// client is connected and publishing is on; motion is dispatched only while a robot
// program has switched the streaming link on (program execution's attribute
// "dovra_connect_state"): the server then waits for both clients, tells them the link is
// up, hands their points to the trajectory segment manager and, when the link is switched
// off, stops the motion and hands the robot back to the planner.
//
// Threads: the cycle runs every 4 ms on "SimpleMessageServerThread" (non-real-time);
// "DisableDovraConnect" and "SendErrorInfoToClient" run in their callers' threads (frames
// on the state connection never interleave). Each connection is read at most once per
// cycle, so one message per connection and cycle is handled.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "dev/hardware_records.h"
#include "ros_interface/messages/messages.h"
#include "ros_interface/simple_message_endpoint.h"
#include "ros_interface/trajectory_segment.h"
#include "simple_message/standard_messages.h"
#include "util/late_cycles.h"
#include "util/lost_turns.h"

class AlarmManager;
class Robot;
namespace Planning {
class TrajectoryNew;
}  // namespace Planning

class SimpleMessageServer : public RTT::TaskContext {
 public:
  static constexpr double kPeriod = 0.004;  // [s]
  static constexpr int kMotionPort = 11000;
  static constexpr int kStatePort = 11002;
  // Cycles without position commands at the hardware before the robot is handed back.
  static constexpr int kCommandLossCycles = 100;
  // The longest the link stays in Stopping: a stop of the planner or the interpolator
  // takes a few seconds at most. Beyond it the robot is handed back with alarm 13057.
  static constexpr double kStoppingBound = 10.0;  // [s]
  // Start values of publishing when the system variables are missing.
  static constexpr bool kDefaultPublishEnabled = true;
  static constexpr int kDefaultPublishPeriod = 100;  // [ms]

  // States of the streaming link.
  enum DovraConnectState : int { kIdle = 0, kWaitingForClients = 1, kStreaming = 2, kStopping = 3 };
  // ConnectState values sent to the clients.
  enum ConnectInfo : int { kLinkUp = 1, kLinkEnded = 2 };
  // Error reports: type 1 (refused I/O requests, a service reply with reply code 2) and
  // type 2 (motion).
  enum ErrorType : int { kErrorIO = 1, kErrorMotion = 2 };
  enum IOError : int {
    kSignalIsInput = 1,
    kNoSuchSignal = 2,
    kWrongSignalKind = 3,
    kSystemOutput = 4,
    kMalformedSignalRequest = 5,  // a set-signal request of another length than its type's
  };
  // "GetSystemIOIDSet" argument of the system outputs' ids.
  static constexpr int kSystemOutputIds = 1;
  enum MotionError : int {
    kMotionWhileStreaming = 1,  // point-to-point or offset while position commands are received
    // A streamed point (11, 14, or one of a trajectory, 12) with a joint on or beyond a
    // limit of its range, as a joint-space program move counts its target; the
    // interpolator reports a set-point beyond one with the same info.
    kTargetOutsideRange = 2,
    kTrajectoryTooLong = 5,  // a joint trajectory of more than 200 points
    // 6: the trajectory segment manager's full queue.
    // A point-to-point request (six-axis build) or a Cartesian offset that makes no move:
    // its target out of reach or outside the joint range among others, or the look-ahead's
    // port full with the requests before it.
    kMoveRefused = 7,
    // A request whose payload is not its type's length, carries a number that is not
    // finite or a kind of no known value: refused before it is handled.
    kMalformedRequest = 8,
  };

  // `robot`: the arm whose model and offset moves are used; null takes mechanical unit 0.
  explicit SimpleMessageServer(const std::string& name, Robot* robot = nullptr, AlarmManager* alarms = nullptr);
  ~SimpleMessageServer() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;
  void cleanupHook() override {}

  // Operation "DisableDovraConnect": false while the link is Streaming or Stopping,
  // otherwise stops the component and returns true.
  bool DisableDovraConnect();
  // Operation "SendErrorInfoToClient": an error report as a topic on the state connection.
  void SendErrorInfoToClient(int type, int info);
  // Ends the streaming link: stops the motion (the planner's move, also one still being
  // prepared, and the stream, also the points not yet begun), goes to Stopping, tells the
  // state client.
  void StopDovraConnect();

  // Ports to listen on (before start; 0 picks a free port) and the ports bound.
  void SetPorts(int motion_port, int state_port) {
    m_motion_port = motion_port;
    m_state_port = state_port;
  }
  int MotionPort() const { return m_tcp_motion_server.LocalPort(); }
  int StatePort() const { return m_tcp_state_server.LocalPort(); }
  // The ports set to listen on (0: any free one).
  int MotionPortSetting() const { return m_motion_port; }
  int StatePortSetting() const { return m_state_port; }
  DovraConnectState LinkState() const { return m_link_state; }

  // Message handlers (streaming link up) and status builders. A target that a motion
  // request carries (points 11 and 14, every point of a trajectory 12, a point-to-point
  // request's, a Cartesian offset's end) is refused with error info before anything moves
  // when it is not finite, lies on or beyond a joint's limit, or is out of the arm's reach.
  void HandleMotionPtMsg(industrial::joint_traj_pt_message::JointTrajPtMessage& msg);
  void HandleMotionPtFullMsg(industrial::joint_traj_pt_full_message::JointTrajPtFullMessage& msg);
  void HandleJointTrajMsg(industrial::joint_traj_message::JointTrajMessage& msg);
  void HandleJointPTPMsg(industrial::joint_ptp_message::JointPTPMessage& msg);
  void HandleCartesianOffsetMsg(industrial::cartesian_offset_message::CartesianOffsetMessage& msg);
  // Writes a requested move to the look-ahead; a refused one is answered with kMoveRefused.
  void SendMove(const boost::shared_ptr<Planning::TrajectoryNew>& move, const char* what);
  void HandleSetSignalMsg(industrial::set_signal_message::SetSignalMessage& msg);
  void HandleRobotStatusMsg();
  void HandleMotionStatusMsg();
  void HandleJointFeedbackMsg();

  RTT::OutputPort<TrajectoryPoint> m_traj_pt_cmd_port;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_vel_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_trq_port;
  RTT::InputPort<JntPosControlInfo> m_jntpos_control_info_port;

 private:
  void PublishStatus();
  void RaiseConnectionAlarms();
  // `turns`: of the schedule that this step stands for (util::CycleTurns: more than one
  // where it came late, none for a step run at once after a late one).
  void RunLink(int turns);
  void DrainOne();
  void DispatchMotion();
  void DispatchState();
  // Stopping: asks the planner to stop once it prepares or runs a move (it may have been
  // started just before the link ended); hands the robot back once no set-point came for
  // 101 cycles, or at the bound.
  void RunStopping(int turns);
  void StopPlanner();
  void HandBackRobot();
  // The motion client is gone: what it streamed is stopped (a planned stop) and dropped,
  // so that it never holds the stream of the next client.
  void DropStreamOfLostClient();
  // Fills `msg` from the frame received last when the payload is exactly the message's
  // length (a longer one would be read from its end, shifted).
  bool Unpack(industrial::typed_message::TypedMessage& msg);
  // Whether the frame received last is exactly as long as `msg` (already filled from it).
  bool WholePayload(industrial::typed_message::TypedMessage& msg);
  // Tells the client that a request of `type` was refused as malformed: a set-signal
  // request as an I/O reply, any other as a motion error topic.
  void RefuseMalformed(int type);
  // The dispatch of one motion request of class `Message`: unpacked, checked and handed
  // to `handle`, or refused as malformed.
  template <class Message>
  void DispatchChecked(void (SimpleMessageServer::*handle)(Message&));
  void SendConnectState(int info);
  void SendOnState(industrial::typed_message::TypedMessage& msg);
  void ReplyIOError(int info);
  // Starts the planner, or the look-ahead when the planner already moves.
  void StartMotionChain();
  // Whether the joints of a streamed target lie inside their ranges; otherwise logged (the
  // request named by `what`) and the client told.
  bool TargetWithinRange(const industrial::joint_data::JointData& target, const char* what);
#ifdef VARNOS_SIX_AXIS
  // The move of a point-to-point request from the measured joints; empty (logged) when
  // the request makes none, for a target outside the joint range among others.
  boost::shared_ptr<Planning::TrajectoryNew> JointPtpMove(const industrial::joint_ptp_message::JointPTPMessage& msg);
#endif
  bool BindPeers();
  void RaiseAlarm(const char* code, int level, const std::string& argument = std::string());

  Robot* m_robot;
  AlarmManager* m_alarms;
  int m_joint_num;  // arm joints, plus one for a track
  unsigned m_target_joints = 0;  // joints a streamed target moves: the arm's and a type-12 fourth axis
  int m_motion_port = kMotionPort;
  int m_state_port = kStatePort;
  SimpleMessageEndpoint m_tcp_state_server;
  SimpleMessageEndpoint m_tcp_motion_server;

  // Attributes.
  int m_publish_state_period = kDefaultPublishPeriod;
  bool m_publish_state_enabled = kDefaultPublishEnabled;
  double m_dovra_connect_timeout = 0.0;
  bool m_dovra_connect_timeout_flag = false;

  bool m_state_was_connected = false;
  bool m_motion_was_connected = false;
  // The motion client has handed on points to the stream (types 11, 12, 14).
  bool m_client_streamed = false;
  DovraConnectState m_link_state = kIdle;
  int m_status_counter = 0;
  int m_wait_counter = 0;  // the cycles waited for both clients, turns lost included
  util::CycleTurns m_turns;  // of the activity's schedule, each step's
  util::LateCycles m_late_cycles{"SimpleMessageServerThread"};  // tests only: cycles made late on purpose
  int m_command_loss_counter = 0;
  int m_stopping_cycles = 0;          // in Stopping, turns lost included
  bool m_planner_stop_asked = false;  // the planner's move under way was asked to stop

  // Peer bindings.
  RTT::OperationCaller<bool()> m_is_motor_on_caller;
  RTT::OperationCaller<bool()> m_get_prog_state;
  RTT::OperationCaller<bool(int, IOValuePOD*, unsigned int)> m_set_io_signals_value;
  RTT::OperationCaller<int(std::string&)> m_get_io_signal_value_by_name;
  RTT::OperationCaller<const std::vector<int>&(int)> m_get_system_io_id_set;
  RTT::OperationCaller<bool()> m_motion_planner_is_moving;
  RTT::OperationCaller<bool()> m_motion_planner_is_preparing;
  RTT::OperationCaller<bool()> m_path_lookahead_is_running;
  RTT::OperationCaller<void()> m_motion_planner_stop_move;
  RTT::OperationCaller<bool()> m_motion_planner_start_move;
  RTT::OperationCaller<bool()> m_path_lookahead_start;
  RTT::OperationCaller<void(industrial::joint_traj::JointTraj&)> m_set_joint_traj;
  RTT::OperationCaller<void()> m_planning_stop;
  RTT::OperationCaller<void()> m_clear_trajectory;
  RTT::OperationCaller<bool()> m_pet_update_cur_pos;
  RTT::OperationCaller<void(const KDL::JntArray&)> m_set_prog_pause_angle;
  RTT::OperationCaller<bool()> m_lookahead_update_state_variables;
  RTT::Attribute<std::string> activeRobotAttr;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_track_enable;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<IOSignalMonitor::SignalNameMap> m_signal_name_map;
  RTT::Attribute<bool> m_rcv_pos_cmd_flag;
  RTT::Attribute<bool> m_dovra_connect_state;
  RTT::Attribute<bool> m_multi_point_traj_flag;
  RTT::Attribute<long long> m_current_timestamp;  // the planner's type

  // Messages of the cycle, reused.
  industrial::simple_message::SimpleMessage m_msg;
  std::vector<double> m_joints_sample;
};
