// Message handlers and status builders of the simple-message server: what one received
// message does, and the status frames published on the state connection.

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/shared_ptr.hpp>
#include <glog/logging.h>
#include <kdl/framevel.hpp>
#include <kdl/jntarrayvel.hpp>

#include "channel/robot/joint_space_move.h"
#include "channel/robot/robot.h"
#include "channel/robot/robot_state.h"
#include "model/robot_model.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_new.h"
#include "ros_interface/request_checks.h"
#include "ros_interface/simplemessage_server.h"

// Carries out requests the server has already unpacked and builds the status frames it publishes.
// Motion requests take two ways: streamed points and trajectories are range-checked and handed to
// the point port or the segment manager, while a joint PTP or a Cartesian offset is made into a
// planned move, the motion chain is started and the move goes to the look-ahead. A motion request
// refused here is answered with an error frame on the state connection. The status builders read
// the ports and peer attributes afresh at each call and keep nothing between calls.
typedef industrial::joint_data::JointData WireJoints;

namespace {

// Values 0..9 of `values` into joint data (at most `count` of them); the rest 0.
WireJoints ToJointData(const std::vector<double>& values, std::size_t count = WireJoints::kMaxNumJoints) {
  WireJoints data;
  // The smallest of the three bounds keeps the loop inside both the source vector and the frame's
  // joint slots. Seven axis values with a count of 6 give n = 6, so the seventh is left out.
  const std::size_t n = std::min({values.size(), count, static_cast<std::size_t>(WireJoints::kMaxNumJoints)});
  for (std::size_t i = 0; i < n; ++i) data.setJoint(static_cast<int>(i), values[i]);
  return data;
}

}  // namespace

// On false the client has already been sent the error, so a caller just returns. The number of
// joints compared is m_target_joints, which configureHook works out; `joint` comes back zero-based
// and is logged from 1.
bool SimpleMessageServer::TargetWithinRange(const industrial::joint_data::JointData& target, const char* what) {
  Model::MechUnitModel* arm = m_robot->GetRobotModel();
  unsigned joint = 0;
  if (request_checks::WithinRange(target, *arm, m_target_joints, joint)) return true;
  // Refused before anything moves: the sampled set-points would run into the limit.
  LOG(ERROR) << what << " refused: joint " << joint + 1 << " target " << target.getJoint(static_cast<int>(joint))
             << " is not inside its range";
  SendErrorInfoToClient(kErrorMotion, kTargetOutsideRange);
  return false;
}

void SimpleMessageServer::HandleMotionPtMsg(industrial::joint_traj_pt_message::JointTrajPtMessage& msg) {
  if (!TargetWithinRange(msg.record().getJointPosition(), "trajectory point")) return;
  // Cleared before the point is written, so that whoever takes the point from the port already
  // finds the flag down.
  m_multi_point_traj_flag.set(false);
  m_traj_pt_cmd_port.write(TrajectoryPoint(msg.record(), m_robot->GetRobotModel()));
  // Set only once a point has been accepted: updateHook uses it to decide whether the loss of the
  // motion client must stop and clear a streamed motion.
  m_client_streamed = true;
}

// Same path as the plain point, except that the trajectory point is built from the record alone,
// without the arm's model.
void SimpleMessageServer::HandleMotionPtFullMsg(industrial::joint_traj_pt_full_message::JointTrajPtFullMessage& msg) {
  if (!TargetWithinRange(msg.record().getPositions(), "full trajectory point")) return;
  m_multi_point_traj_flag.set(false);
  m_traj_pt_cmd_port.write(TrajectoryPoint(msg.record()));
  m_client_streamed = true;
}

void SimpleMessageServer::HandleJointTrajMsg(industrial::joint_traj_message::JointTrajMessage& msg) {
  // Whole or not at all: a trajectory is not run up to a point it cannot reach.
  const industrial::joint_traj::JointTraj& trajectory = msg.record();
  // All points are checked before the segment manager or the flag is touched, so a refusal at the
  // last point leaves both as they were. The first point out of range ends the loop, which means
  // one error frame for the whole trajectory.
  for (int i = 0; i < trajectory.size(); ++i) {
    if (!TargetWithinRange(trajectory.point(i).getJointPosition(), "joint trajectory")) return;
  }
  // The trajectory is handed over before the flag is raised, so the flag never announces points
  // that the segment manager has not been given.
  m_set_joint_traj(msg.record());
  m_multi_point_traj_flag.set(true);
  m_client_streamed = true;
}

void SimpleMessageServer::HandleJointPTPMsg(industrial::joint_ptp_message::JointPTPMessage& msg) {
  // While the hardware is taking streamed set-points a planned move would compete with them, so
  // the request is turned down with its own error code. HandleCartesianOffsetMsg keeps the same
  // rule.
  if (m_rcv_pos_cmd_flag.get()) {
    SendErrorInfoToClient(kErrorMotion, kMotionWhileStreaming);
    return;
  }
#ifdef VARNOS_SIX_AXIS
  // Must come before JointPtpMove, which takes any kind other than the joint target as Cartesian:
  // a kind of 2 would otherwise be read as a pose.
  if (!request_checks::WellFormed(msg)) {
    LOG(ERROR) << "joint PTP refused: target kind " << msg.targetKind()
               << " is not 0 or 1, or a value of its target is not finite";
    RefuseMalformed(msg.getMessageType());
    return;
  }
  boost::shared_ptr<Planning::TrajectoryNew> move;
  try {
    // An exception leaves `move` empty, so a throw and an ordinary refusal both end in the same
    // error frame below.
    move = JointPtpMove(msg);
  } catch (const std::exception& e) {
    LOG(ERROR) << "joint PTP refused: " << e.what();
  }
  if (!move) {
    SendErrorInfoToClient(kErrorMotion, kMoveRefused);
    return;
  }
  // Reached only with a finished move, so a refused request does not start the planner or the
  // look-ahead.
  StartMotionChain();
  SendMove(move, "joint PTP");
#else
  // The four-axis build makes no move of the request (its content is not read): only the
  // motion chain is started.
  (void)msg;
  StartMotionChain();
#endif
}

#ifdef VARNOS_SIX_AXIS
// Builds the move from the measured joints to the requested target, or returns an empty pointer
// after logging the reason; telling the client is left to the caller. Both kinds of target end as
// arm joint values and a speed ratio, so the checks on ratio and limits below serve both.
boost::shared_ptr<Planning::TrajectoryNew> SimpleMessageServer::JointPtpMove(
    const industrial::joint_ptp_message::JointPTPMessage& msg) {
  using industrial::joint_ptp_message::JointPTPMessage;
  constexpr unsigned kPtpJoints = 6;  // joint values a request carries for the arm
  Model::MechUnitModel* arm = m_robot->GetRobotModel();
  const unsigned n = arm->GetJointNum();
  const unsigned total = static_cast<unsigned>(m_joint_num);
  // A start other than the measured joints would make the arm jump.
  if (m_jnt_actual_pos_port.read(m_joints_sample, true) == RTT::NoData || m_joints_sample.size() != total) {
    LOG(ERROR) << "joint PTP refused: no measured position of the unit's " << total << " joints";
    return {};
  }
  // Checked before the target is filled, since joints past the sixth would take values that the
  // request does not carry.
  if (n > kPtpJoints) {
    LOG(ERROR) << "joint PTP refused: the request carries " << kPtpJoints << " joint values, the arm has " << n;
    return {};
  }
  // The start covers every axis of the unit, the target only the arm's. For a six-joint arm on a
  // track, total is 7 and n is 6: start(6) is the track, and 1.5 m there becomes an E1J of 1500 mm
  // in the Cartesian branch.
  KDL::JntArray start(total);
  for (unsigned i = 0; i < total; ++i) start(i) = m_joints_sample[i];
  // The arm's joints only: a track keeps the start's value.
  KDL::JntArray target(n);
  double ratio = 0.0;
  if (msg.targetKind() == JointPTPMessage::kJointTarget) {
    const industrial::joint_traj_pt::JointTrajPt& point = msg.jointTarget();
    for (unsigned i = 0; i < n; ++i) target(i) = point.getJointPosition().getJoint(static_cast<int>(i));
    ratio = point.getVelocity();
  } else {
    const industrial::cartesian_traj_pt::CartesianTrajPt& point = msg.cartesianTarget();
    Rob_Pos_Struct pose;
    pose.X = point.GetCartesianPos()[0];
    pose.Y = point.GetCartesianPos()[1];
    pose.Z = point.GetCartesianPos()[2];
    pose.Q1 = point.GetOrient()[0];
    pose.Q2 = point.GetOrient()[1];
    pose.Q3 = point.GetOrient()[2];
    pose.Q4 = point.GetOrient()[3];
    pose.CFG.cf1 = point.GetConfData()[0];
    pose.CFG.cf4 = point.GetConfData()[1];
    pose.CFG.cf6 = point.GetConfData()[2];
    pose.CFG.cfx = point.GetConfData()[3];
    // The arm's base where the track stands now [mm].
    if (total > n) pose.E1J = start(n) * Robot::kMmPerM;
    Joint_Pos_Struct joints;
    // Both calls report success as 0. The second runs only if the first has found joints, so
    // `target` is never filled from an unsolved pose.
    if (m_robot->CalculateJointTarget(pose, point.GetToolName(), point.GetWObjName(), joints) != 0 ||
        JointPosStructToJntArray(static_cast<int>(arm->m_mech_unit_type), joints, target) != 0) {
      LOG(ERROR) << "joint PTP refused: no joint target for the Cartesian target (tool \"" << point.GetToolName()
                 << "\", work object \"" << point.GetWObjName() << "\")";
      return {};
    }
    ratio = point.GetVelocityRatio();
  }
  // Written as a negated comparison so that a ratio that is not a number is refused along with 0
  // and negative values.
  if (!(ratio > 0.0)) {
    LOG(ERROR) << "joint PTP refused: speed ratio " << ratio << " is not above 0";
    return {};
  }
  // Counted as a joint-space program move counts its target and as the look-ahead counts
  // every sampled point: a target on a limit is outside. Refused here, the arm never
  // starts towards it.
  unsigned joint = 0;
  // This is the one range check of a joint PTP target, as the request does not pass through
  // TargetWithinRange. On failure `joint` names the offending axis for the log.
  if (!arm->IsJntPosWithinLimits(target, joint, Planning::PathSamplerNew::kJointLimitTol)) {
    LOG(ERROR) << "joint PTP refused: joint " << joint + 1 << " target " << target(joint) << " is not inside "
               << arm->m_lower_limits.q(joint) << " to " << arm->m_upper_limits.q(joint);
    return {};
  }
  // The control mode is read at this moment and goes into the speed, so a later change of mode
  // does not alter the description built here.
  boost::shared_ptr<Planning::TrajectoryNew> move = joint_space_move::Build(
      start, target, m_robot->GetMechGroupModel(), m_robot->GetMechGroupCoord(),
      joint_space_move::Description(joint_space_move::kLineJointPtp,
                                    joint_space_move::JointPtpSpeed(ratio, m_control_mode.get())));
  if (!move) LOG(ERROR) << "joint PTP refused: the move cannot be made";
  return move;
}
#endif

// The robot works out the whole trajectory first, and the motion chain is started only if that
// succeeds. The record's values were checked by DispatchChecked before this call.
void SimpleMessageServer::HandleCartesianOffsetMsg(industrial::cartesian_offset_message::CartesianOffsetMessage& msg) {
  if (m_rcv_pos_cmd_flag.get()) {
    SendErrorInfoToClient(kErrorMotion, kMotionWhileStreaming);
    return;
  }
  const industrial::cartesian_offset::CartesianOffset& offset = msg.record();
  boost::shared_ptr<Planning::TrajectoryNew> trajectory;
  if (!m_robot->GetCartesianOffsetTrajectory(offset.GetCoordType(), offset.GetCoordAxis(), offset.GetOffsetType(),
                                             offset.GetOffsetValue(), offset.GetVelocity(), trajectory)) {
    SendErrorInfoToClient(kErrorMotion, kMoveRefused);
    return;
  }
  StartMotionChain();
  SendMove(trajectory, "Cartesian offset");
}

// Runs after StartMotionChain, so a move refused here leaves the chain started; only the move
// itself is given up.
void SimpleMessageServer::SendMove(const boost::shared_ptr<Planning::TrajectoryNew>& move, const char* what) {
  // Requests that come faster than the look-ahead takes them fill its port: the one it
  // refuses is the client's to know, not lost unseen.
  if (m_traj_cmd_port.write(move)) return;
  LOG(ERROR) << what << " refused: the look-ahead's port is full";
  SendErrorInfoToClient(kErrorMotion, kMoveRefused);
}

// Checks run from the kind asked for, to the name, to the signal's real kind, to its use by the
// system, and the first that fails decides the error code. A write that goes through is not
// answered.
void SimpleMessageServer::HandleSetSignalMsg(industrial::set_signal_message::SetSignalMessage& msg) {
  const industrial::io_signal::IOSignal& request = msg.record();
  const int kind = request.GetSignalType();
  if (kind == IO_TYPE_DI || kind == IO_TYPE_GI) {
    ReplyIOError(kSignalIsInput);
    return;
  }
  // Any other kind is ignored without a reply; inputs were already answered above.
  if (kind != IO_TYPE_DO && kind != IO_TYPE_GO) return;
  // Held in a local so that `it` and `signal` refer to a map that lives until the handler returns.
  const IOSignalMonitor::SignalNameMap signals = m_signal_name_map.get();
  const auto it = signals.find(request.GetSignalName());
  if (it == signals.end() || !it->second) {
    ReplyIOError(kNoSuchSignal);
    return;
  }
  const IOSignalMonitor::RealSignalContent& signal = *it->second;
  // The name alone does not settle the kind: a group output asked for as a digital output is
  // refused here, before its id is used for a write.
  if (signal.m_signal_type != kind) {
    ReplyIOError(kWrongSignalKind);
    return;
  }
  if (kind == IO_TYPE_DO) {
    // Ids are compared for digital outputs only, so a group output whose id equals that of a
    // system output is not refused.
    const std::vector<int>& system_outputs = m_get_system_io_id_set(kSystemOutputIds);
    if (std::find(system_outputs.begin(), system_outputs.end(), signal.m_id) != system_outputs.end()) {
      ReplyIOError(kSystemOutput);
      return;
    }
  }
  IOValuePOD value{signal.m_id, request.GetSignalValue()};
  m_set_io_signals_value(kind, &value, 1u);
}

void SimpleMessageServer::HandleRobotStatusMsg() {
  // Read once, so that both frames sent below report the same robot state.
  const int robot_state = m_rob_state.get();
  industrial::dovra_robot_status_message::DovraRobotStatusMessage status;
  industrial::dovra_robot_status::DovraRobotStatus& record = status.record();
  record.SetRobotState(robot_state);
  record.SetControlMode(m_control_mode.get());
  record.SetRobotRunningState(m_get_prog_state());
  const IOSignalMonitor::SignalNameMap signals = m_signal_name_map.get();
  for (const auto& entry : signals) {
    if (!entry.second) continue;
    std::string name = entry.first;
    industrial::io_signal::IOSignal signal;
    signal.init(entry.second->m_signal_type, name, m_get_io_signal_value_by_name(name));
    record.AddIOSignal(signal);
  }
  SendOnState(status);

  using namespace industrial::robot_status;
  // The second frame repeats the state in the standard message. Only the motor state and the
  // set-point flag are known here; the other tri-state values and the mode are reported as
  // unknown.
  industrial::robot_status_message::RobotStatusMessage standard;
  standard.record().init(robot_state == ROBOT_MOTOR_ON ? TriStates::TS_TRUE : TriStates::TS_FALSE,
                         TriStates::TS_UNKNOWN, 0, TriStates::TS_UNKNOWN,
                         m_rcv_pos_cmd_flag.get() ? TriStates::TS_TRUE : TriStates::TS_FALSE, RobotModes::UNKNOWN,
                         TriStates::TS_UNKNOWN);
  SendOnState(standard);
}

void SimpleMessageServer::HandleMotionStatusMsg() {
  std::vector<double> positions, velocities, torques;
  // Reading with `true` also accepts a sample seen before, so only a port that has never had data
  // stops the frame. Nothing is sent unless all three ports and the control info can be read.
  if (m_jnt_actual_pos_port.read(positions, true) == RTT::NoData ||
      m_jnt_actual_vel_port.read(velocities, true) == RTT::NoData ||
      m_jnt_actual_trq_port.read(torques, true) == RTT::NoData) {
    return;
  }
  JntPosControlInfo info;
  if (m_jntpos_control_info_port.read(info, true) == RTT::NoData) return;

  // Forward velocity kinematics of the arm's chain on the measured joints (flange in the
  // robot base, metres and radians).
  Model::MechUnitModel* model = m_robot->GetRobotModel();
  const unsigned joints = model->m_chain.getNrOfJoints();
  KDL::JntArrayVel q(joints);
  for (unsigned i = 0; i < joints; ++i) {
    // The arrays must have the chain's size for the solver, so a joint missing from a shorter
    // measured vector counts as 0. With six joints and five measured values, the sixth gets
    // position and velocity 0.
    q.q(i) = i < info.jnt_pos_measured.size() ? info.jnt_pos_measured[i] : 0.0;
    q.qdot(i) = i < info.jnt_vel_measured.size() ? info.jnt_vel_measured[i] : 0.0;
  }
  KDL::FrameVel flange = KDL::FrameVel::Identity();
  model->GetThreadSolvers().fk_vel.JntToCart(q, flange);
  const KDL::Frame frame = flange.GetFrame();
  const KDL::Twist twist = flange.GetTwist();
  double roll = 0.0, pitch = 0.0, yaw = 0.0;
  frame.M.GetRPY(roll, pitch, yaw);

  industrial::motion_status_message::MotionStatusMessage msg;
  industrial::motion_status::MotionStatus& status = msg.record();
  status.SetTrackEnabled(m_track_enable.get());
  status.SetJointPositions(ToJointData(positions));
  status.SetJointVelocities(ToJointData(velocities));
  status.SetJointTorques(ToJointData(torques));
  // Position comes first, then roll, pitch and yaw; the velocities below keep the same order,
  // linear before angular.
  status.SetCartesianPositions({frame.p.x(), frame.p.y(), frame.p.z(), roll, pitch, yaw});
  status.SetCartesianVelocities({twist.vel.x(), twist.vel.y(), twist.vel.z(), twist.rot.x(), twist.rot.y(),
                                 twist.rot.z()});
  SendOnState(msg);
}

void SimpleMessageServer::HandleJointFeedbackMsg() {
  std::vector<double> positions(static_cast<std::size_t>(m_joint_num), 0.0);
  m_jnt_actual_pos_port.read(positions, true);
  industrial::joint_message::JointMessage msg;
  // The limit of 6 keeps a seventh axis such as a track out of this frame, whereas the motion
  // status carries it.
  msg.record().init(1, ToJointData(positions, 6));
  SendOnState(msg);
}
