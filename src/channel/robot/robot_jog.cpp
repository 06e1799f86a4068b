// Jogging: one trajectory from the measured joints towards a step or a far target,
// written on "traj_cmd" and started with the planner's StartMove; JogStop stops the
// look-ahead and the planner. Cartesian jogs move the TCP along, or turn it about, an axis
// of the world, the robot base, the tool or the work object.

#include <cmath>
#include <string>

#include <glog/logging.h>

#include "channel/robot/robot.h"
#include "database/logic/tool_manager.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"

namespace {

// Every value other than DIRECTION_POSITIVE counts as negative.
double Sense(Direction direction) { return direction == DIRECTION_POSITIVE ? 1.0 : -1.0; }

// Meant for angles within -pi to pi; a NaN fails both comparisons and so counts as far from
// either.
bool NearZeroOrPi(double angle, double tolerance) {
  const double a = std::fabs(angle);
  return a < tolerance || std::fabs(M_PI - a) < tolerance;
}

}  // namespace

// The first failing test decides the answer, so the order sets which reason the operator sees when
// several hold: a unit in another mode with its motors off reports kNotManual.
Robot::ManualBlock Robot::CheckManualMove() {
  if (m_control_mode.get() != 0) return ManualBlock::kNotManual;
  if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) return ManualBlock::kNotPositionMode;
  if (m_mu_busy_caller()) {
    // The line number tells what keeps the unit busy: -1 and -4 mark generated moves, which refuse
    // a jog with result 0, while another line, such as -10 of an offset move, gives kJogBusy.
    const int line = m_move_line_num.get();
    return line == kLineGenerated || line == kLineHomeSequence ? ManualBlock::kBusyWithGeneratedMove
                                                                : ManualBlock::kBusy;
  }
  if (m_robot_state.get() != ROBOT_MOTOR_ON) return ManualBlock::kMotorOff;
  if (m_rcv_pos_cmd_flag.get()) return ManualBlock::kHardwareBusy;
  if (!m_is_target_finished_caller()) return ManualBlock::kServoNotAtTarget;
  return ManualBlock::kNone;
}

namespace {

// The refusals of a manual move: jog result and warning, quick-tune result.
struct Refusal {
  int jog;
  const char* warning;
  int tune;
};

// Indexed by Robot::ManualBlock, in its order.
Refusal RefusalOf(int block_index) {
  // The position of a row is its key and nothing checks the match: a new ManualBlock value needs
  // its row at the same place, or later blocks answer with the wrong result.
  static const Refusal kRefusals[] = {
      {Robot::kJogDone, "", Robot::kTuneDone},
      {Robot::kJogNotManual, "Can't JOG without manual mode", Robot::kTuneNotManual},
      {Robot::kJogNotPositionMode, "Can't JOG without postion motor mode", Robot::kTuneNotPositionMode},
      {Robot::kJogDone, "Cancle JOG action, collision triggered", Robot::kTuneDone},
      {Robot::kJogBusy, "JOG failed, robot in running state", Robot::kTuneBusy},
      {Robot::kJogMotorOff, "Can't JOG without motor on", Robot::kTuneMotorOff},
      {Robot::kJogDone, "Cancle JOG action, hardware layer is dealing pos command", Robot::kTuneDone},
      {Robot::kJogDone, "Cancle JOG action, servo not reached target", Robot::kTuneDone},
  };
  return kRefusals[block_index];
}

}  // namespace

int Robot::JogRefusal(ManualBlock block, const char*& warning) {
  const Refusal r = RefusalOf(static_cast<int>(block));
  warning = r.warning;
  return r.jog;
}

int Robot::TuneRefusal(ManualBlock block) { return RefusalOf(static_cast<int>(block)).tune; }

// Tests the arm first, then the type-12 fourth axis, then the track, and alarms only for the first
// one outside. Missing arm model or joints that do not fit the group's shape give false without an
// alarm.
bool Robot::SoftLimitsOk(const KDL::JntArray& q, double arm_margin, double track_margin, bool check_fourth_axis) {
  std::vector<KDL::JntArray> units = UnitArrays();
  Model::MechUnitModel* arm = GetRobotModel();
  if (arm == nullptr || !DistributeJntPos(q, units)) return false;
  unsigned index = 0;
  if (!arm->IsJntPosWithinLimits(units[static_cast<size_t>(m_robot_index)], index, -arm_margin)) {
    RaiseAlarm(kAlarmJointOutOfRange, std::to_string(index + 1));
    return false;
  }
#ifndef VARNOS_SIX_AXIS
  // The fourth axis of a type-12 arm lies outside its chain and has limits of its own.
  if (check_fourth_axis && RobotType() == Model::MECH_UNIT_FOUR_AXIS && q.rows() > 3) {
    const Model::JointKinematicLimits& limits = arm->GetExternalJoint().limits;
    // Written as a negated "inside" test so that a NaN position is refused too; a value exactly on
    // a widened limit is outside.
    if (!(q(3) > limits.pos_min - arm_margin && q(3) < limits.pos_max + arm_margin)) {
      RaiseAlarm(kAlarmJointOutOfRange, "4");
      return false;
    }
  }
#endif
  Model::MechUnitModel* track = GetTrackModel();
  index = 0;
  if (track != nullptr && !track->IsJntPosWithinLimits(units[static_cast<size_t>(m_track_index)], index, -track_margin)) {
    // The track is numbered after the arm's joints: behind a six-joint arm its index 0 is reported
    // as joint 7.
    RaiseAlarm(kAlarmJointOutOfRange, std::to_string(index + 1 + static_cast<unsigned>(m_axis_num)));
    return false;
  }
  return true;
}

// Only a first filter on the axis number. Where it answers true for Cartesian mode without looking
// at the axis, BuildJogTrajectory still refuses numbers it cannot use.
bool Robot::JogAxisInRange(int axis_mode, int axis) {
  const bool in_joints = axis >= 1 && axis <= m_total_axis_num;
  switch (RobotType()) {
    case Model::MECH_UNIT_HN:
    case Model::MECH_UNIT_TQ:
    case Model::MECH_UNIT_FOUR_AXIS:
      if (axis_mode == AXIS_MODE_JOINT) return in_joints;
      if (RobotType() == Model::MECH_UNIT_FOUR_AXIS && axis_mode == AXIS_MODE_CARTESIAN) return axis >= 1 && axis <= 6;
      return true;
    case Model::MECH_UNIT_THREE_AXIS:
      return axis_mode == AXIS_MODE_JOINT ? in_joints : true;
    default:
      // The remaining types are held to the joint count in Cartesian mode as well, so axis 7
      // passes for a six-joint arm only when it has a track.
      return in_joints;
  }
}

int Robot::JogStart(Direction direction, int axis) {
  std::lock_guard<std::mutex> lock(m_manual_move_mutex);
  LOG(INFO) << "JOG info: direction[" << static_cast<int>(direction) << "], axis[" << axis << "]";
  if (m_jog_flag) {
    LOG(WARNING) << "Cancel JOG action, this action already in process..";
    return kJogDone;
  }
  // The refusals from here to the error-state test leave m_jog_flag false, so the next JogStart
  // may follow without a JogStop.
  const ManualBlock block = CheckManualMove();
  if (block != ManualBlock::kNone) {
    const char* warning = "";
    const int result = JogRefusal(block, warning);
    LOG(WARNING) << warning;
    return result;
  }
  int axis_mode = 0, step = 0;
  if (!ReadMotionTaskInt("axis_mode", axis_mode) || !ReadMotionTaskInt("step_override", step)) {
    LOG(ERROR) << "Cancel JOG action, axis_mode or step_override of MotionTask is not ready";
    return kJogDone;
  }
  if (!JogAxisInRange(axis_mode, axis)) {
    LOG(WARNING) << "Cancle JOG action, axis overlimit";
    return kJogDone;
  }
  if (m_has_error_level_alarm_caller(true)) {
    LOG(WARNING) << "Cancel JOG action, robot in error state";
    return kJogDone;
  }
  // From here the jog counts as started until JogStop, also when it is refused below.
  m_jog_flag = true;
  m_prog_flag.set(false);
  if (!CheckToolAndWobjValid(m_tool_id, m_wobj_id)) {
    RaiseAlarm(kAlarmToolWobjInvalid, "");
    return kJogDone;
  }
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "Cancel JOG action, the measured joint position cannot be read";
    return kJogDone;
  }
  // This tests the measured position the jog starts from, not its target; the margin lets an arm
  // resting slightly past a limit still be jogged.
  if (m_soft_limit_on.get() && !SoftLimitsOk(q, kJogLimitMargin, kTrackJogLimitMargin, true)) return kJogDone;
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  if (!BuildJogTrajectory(q, direction, axis, axis_mode, step, traj)) return kJogDone;
  SendMove(traj);
  return kJogDone;
}

// Picks the path by mode and axis. Only the track branch at the end uses `step`; GetJntDestination
// and GetCatesianDestination read "step_override" themselves.
bool Robot::BuildJogTrajectory(KDL::JntArray& q, Direction direction, int axis, int axis_mode, int step,
                               boost::shared_ptr<Planning::TrajectoryNew>& traj) {
  KDL::JntArray dest;
  if (axis_mode == AXIS_MODE_JOINT) {
    return GetJntDestination(q, direction, axis, dest) && GetJntTrajectory(q, dest, traj, ROBOT_GESTURE_NORMAL);
  }
  if (axis_mode != AXIS_MODE_CARTESIAN) return false;
  if (axis >= 1 && axis <= 6) {
    KDL::Frame start, end;
    return GetCatesianDestination(q, direction, axis, start, end) && GetCatesianTrajectory(q, start, end, traj);
  }
  if (axis != 7 || !m_has_track) return false;
  // In the base and tool frames the track moves as a plain joint and carries the TCP along, since
  // the other joints keep their measured values.
  if (m_jog_ref_frame_type == kFrameBase || m_jog_ref_frame_type == kFrameTool) {
    return GetJntDestination(q, direction, axis, dest) && GetJntTrajectory(q, dest, traj, ROBOT_GESTURE_NORMAL);
  }
  if (m_jog_ref_frame_type != kFrameWorld && m_jog_ref_frame_type != kFrameWobj) return false;
  // The track moves while the TCP keeps its place in the work object.
  KDL::Frame tcp;
  if (GetTCPInWobj(q, m_tool_id, m_wobj_id, tcp) != 0) return false;
  const double track = q(TrackEntry());
  // A step of -1 means continuous: the target lies 10 m from the present track position and
  // JogStop ends the move. Otherwise a step of 100 gives 100 * 5e-06 = 0.0005 m, or 0.5 mm.
  const double target = step == -1 ? track + Sense(direction) * kContinuousTrackTravel
                                   : track + Sense(direction) * kLinearStep * step;
  return GetTrackCatesianTrajectory(q, tcp, target, traj);
}

void Robot::JogStop() {
  // The lock makes a stop that arrives during JogStart wait until the move has been sent, so the
  // stop cannot overtake its own jog.
  std::lock_guard<std::mutex> lock(m_manual_move_mutex);
  // Without a jog in process nothing is sent, so a stray stop does not halt a program or another
  // generated move.
  if (!m_jog_flag) {
    LOG(WARNING) << "Cancle JOG stop action, no JOG action in process";
    return;
  }
  SendStopMove();
  m_jog_flag = false;
}

bool Robot::GetJntDestination(KDL::JntArray& q, Direction direction, int axis, KDL::JntArray& dest) {
  int step = 0;
  if (!ReadMotionTaskInt("step_override", step)) return false;
  if ((axis == 7 && !m_has_track) || axis < 1) return false;
  // Axis 7 names the track whatever the number of joints; with five group joints it maps to index
  // 4, the same entry as axis 5.
  const unsigned index = axis == 7 ? TrackEntry() : static_cast<unsigned>(axis - 1);
  if (index >= q.rows()) return false;
  dest = q;
  const double s = Sense(direction);
  if (step == -1) {
    // The continuous target is absolute, plus or minus 1000, and not an offset from the measured
    // value.
    dest(index) = s * kContinuousJointTarget;
    return true;
  }
  // The track and the linear third joint of type 10 step in millimetres, the others in degrees.
  const bool linear = (m_has_track && index == TrackEntry()) || (RobotType() == Model::MECH_UNIT_TQ && axis == 3);
  // For example, step 10 turns a rotary joint by 10 * 0.005 = 0.05 degrees and shifts a linear one
  // by 0.05 mm.
  dest(index) = q(index) + s * (linear ? kLinearStep : kAngularStep) * step;
  return true;
}

bool Robot::GetCatesianDestination(KDL::JntArray& q, Direction direction, int axis, KDL::Frame& start,
                                   KDL::Frame& dest) {
  int step = 0;
  if (axis < 1 || axis > 6 || !ReadMotionTaskInt("step_override", step)) return false;
  int euler = 0;
  if (!ReadEulerType(euler)) {
    LOG(ERROR) << "m_euler_type is not ready";
    return false;
  }
  if (euler != 0 && euler != 1) return false;
  const double s = Sense(direction);
  const bool continuous = step == -1;
  if (axis <= 3) {
    const double d = continuous ? s * kContinuousTranslation : s * kLinearStep * step;
    return CartesianDestination(q, m_jog_ref_frame_type, true, axis - 1, d, KDL::Rotation::Identity(), true, start,
                                dest);
  }
  // The continuous angle of 3.14 stays just below pi, so the shortest rotation from start to
  // destination still turns in the jogged direction.
  const double a = continuous ? s * kContinuousRotation : s * kAngularStep * step;
  // Convention 0 turns about X, Y, Z for axes 4, 5, 6; convention 1 about Z, Y, X.
  const int about = euler == 0 ? axis - 4 : 6 - axis;
  const KDL::Rotation r = about == 0 ? KDL::Rotation::RotX(a) : about == 1 ? KDL::Rotation::RotY(a) : KDL::Rotation::RotZ(a);
  return CartesianDestination(q, m_jog_ref_frame_type, false, 0, 0.0, r, true, start, dest);
}

// Both results are the pose of the TCP in the work object, whichever of the two the robot carries.
// The current pose is split into a frame A, whose axes the move follows, and a remainder that
// `moved` changes; a zero amount therefore gives dest equal to start.
bool Robot::CartesianDestination(const KDL::JntArray& q, int frame_type, bool translate, int coord, double amount,
                                 const KDL::Rotation& rotation, bool jog, KDL::Frame& start, KDL::Frame& dest) {
  ArmFrames af;
  TeachFrames tf;
  if (q.rows() < static_cast<unsigned>(m_total_axis_num) || GetRobotModel() == nullptr || !ComputeArmFrames(q, af) ||
      !LookupTeachFrames(m_tool_id, m_wobj_id, tf)) {
    return false;
  }
  const KDL::Frame& BW = af.base;
  const KDL::Frame& FL = af.flange;
  const KDL::Frame& T = tf.tool;
  const KDL::Frame& W = tf.wobj;
  const KDL::Frame& U = tf.user;
  auto moved = [&](const KDL::Frame& c) {
    KDL::Frame n = c;
    if (translate) {
      n.p(coord) += amount;
    } else {
      // Multiplying from the left turns about the axes of the outer frame, and leaving n.p alone
      // keeps the origin in place.
      n.M = rotation * c.M;
    }
    return n;
  };

  if (tf.tool_held) {
    start = W.Inverse() * U.Inverse() * BW * FL * T;
    // Each choice below keeps A * C = BW * FL * T. A frame type matching none of them, such as the
    // initial -1, is treated as world.
    KDL::Frame A = KDL::Frame::Identity(), C = BW * FL * T;  // world
    if (frame_type == kFrameBase) {
      A = BW;
      C = FL * T;
    } else if (frame_type == kFrameTool) {
      A = BW * FL * T;
      C = KDL::Frame::Identity();
    } else if (frame_type == kFrameWobj) {
      A = U * W;
      C = start;
    }
    // Expresses the moved TCP in the work object again: with a work object turned 90 degrees about
    // Z, a world move along +X becomes one along -Y.
    dest = W.Inverse() * U.Inverse() * A * moved(C);
    // A three-joint arm moves in one plane of its base: a jog that leaves it is refused.
    if (jog && m_axis_num == 3) {
      // Takes the destination back to the flange in the arm base, where the plane of the arm is y
      // = 0.
      const KDL::Frame F = BW.Inverse() * U * W * dest * T.Inverse();
      double roll = 0.0, pitch = 0.0, yaw = 0.0;
      F.M.GetRPY(roll, pitch, yaw);
      // Pitch is free. Roll and yaw may also be pi because GetRPY keeps pitch within 90 degrees: a
      // pitch of 120 degrees comes back as roll pi, pitch 60 degrees, yaw pi.
      if (!NearZeroOrPi(roll, kPlanarTolerance) || !NearZeroOrPi(yaw, kPlanarTolerance) ||
          !(std::fabs(F.p.y()) < kPlanarTolerance)) {
        LOG(ERROR) << "This JOG direction is unreachable for QLB3/QLB4";
        RaiseAlarm(kAlarmJogUnreachable, "");
        return false;
      }
    }
    return true;
  }

  // Stationary tool: the robot carries the work object past the fixed TCP.
  start = W.Inverse() * FL.Inverse() * BW.Inverse() * T;
  // The tool's axes are the default. World differs by caller: a jog takes the world axes, an
  // offset move the base axes.
  KDL::Rotation axes = T.M;
  if (frame_type == kFrameWobj) {
    axes = (BW * FL * W).M;
  } else if (frame_type == kFrameBase || (!jog && frame_type == kFrameWorld)) {
    axes = BW.M;
  } else if (frame_type == kFrameWorld) {
    axes = KDL::Rotation::Identity();
  }
  const KDL::Frame A(axes, T.p);
  // The work object is what moves, so the TCP shifts the opposite way in it: an unrotated object
  // at x = 0.2 m in A, moved by +0.01, changes the TCP's x from -0.2 to -0.21.
  const KDL::Frame held = moved(A.Inverse() * BW * FL * W);
  dest = held.Inverse() * A.Inverse() * T;
  // A jog turns the work object about the TCP; an offset move about its own origin.
  if (jog && !translate) dest.p = start.p;
  return true;
}

void Robot::SetBoxLimit(double x_min, double x_max, double y_min, double y_max, double z_min, double z_max) {
  // The six values go as min, max pairs for x, y and z. send() does not wait, so the limits may
  // not yet be in force on return.
  m_set_box_limit_caller.send(std::vector<double>{x_min, x_max, y_min, y_max, z_min, z_max});
}

void Robot::ClearBoxLimit() { m_box_limit_reset_caller.send(); }

bool Robot::GetBoxLimitEnableState() {
  // False also means that the operation is not bound, not only that the limit is off.
  return m_box_limit_enable_state_caller.ready() ? m_box_limit_enable_state_caller() : false;
}
