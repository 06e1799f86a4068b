// Generated point-to-point moves: the quick tune (tuned pose, zeros, transport posture,
// home sequence), the return to zero and the Cartesian offset move of the simple-message
// server.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <boost/make_shared.hpp>
#include <glog/logging.h>

#include "channel/robot/robot.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/tool_manager.h"
#include "model/mech_group_model.h"
#include "model/pose_tune_solver.h"
#include "model/robot_model.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_jnt_space.h"
#include "util/helper/robot_model_helper.h"

namespace {

constexpr int kTuneFailed = -1;
constexpr int kFirstTunedType = 1;  // tuned poses 1 to 6 need the first tool
constexpr int kLastTunedType = 6;
constexpr int kHomeAxes = 7;

// Group joints the quick tune expects for a type (the arm's, and the fourth axis of type
// 12); 0 for another type.
unsigned TuneJoints(int type) {
  const int arm = ArmJointsOfType(type);
  return static_cast<unsigned>(type == Model::MECH_UNIT_FOUR_AXIS ? arm + 1 : arm);
}

// Axes of the home record a type drives: its tune joints, all seven for six-joint arms.
int HomeAxes(int type) {
  const int arm = ArmJointsOfType(type);
  return arm == 6 || arm == 0 ? kHomeAxes : static_cast<int>(TuneJoints(type));
}

}  // namespace

int Robot::QuickTuneStart(int type) {
  std::lock_guard<std::mutex> lock(m_manual_move_mutex);
  LOG(INFO) << "Quick tune start, Type[" << type << "]";
  if (m_quick_tune_flag) return kTuneDone;
  if (type >= kFirstTunedType && type <= kLastTunedType && m_tool_id != ToolManager::GetFirstToolId()) {
    return kTuneNotFirstTool;
  }
  m_quick_tune_flag = true;
  const ManualBlock block = CheckManualMove();
  if (block != ManualBlock::kNone) {
    m_quick_tune_flag = false;
    return TuneRefusal(block);
  }
  m_prog_flag.set(false);
  if (!CheckToolAndWobjValid(m_tool_id, m_wobj_id)) {
    m_quick_tune_flag = false;
    RaiseAlarm(kAlarmToolWobjInvalid, "");
    return kTuneDone;
  }
  // A failed read, a home record switched off or a move that cannot be built leave the
  // flag set: the next start is ignored until QuickTuneStop.
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "Quick tune: the measured joint position cannot be read";
    return kTuneDone;
  }
  if (m_soft_limit_on.get() && !SoftLimitsOk(q, kTuneLimitMargin, kTuneLimitMargin, false)) {
    m_quick_tune_flag = false;
    return kTuneDone;
  }
  KDL::JntArray target = q;
  if (GetTunePosition(q, type, target) != 0) {
    m_quick_tune_flag = false;
    return kTuneNoPose;
  }
  if (type != kTuneHome) {
    boost::shared_ptr<Planning::TrajectoryNew> traj;
    if (!GetJntTrajectory(q, target, traj, ROBOT_GESTURE_NORMAL)) return kTuneDone;
    SendMove(traj);
    m_quick_tune_flag = false;
    return kTuneDone;
  }

  const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
  if (!home.m_homeEnable) {
    LOG(INFO) << "Home Status: OFF";
    return kTuneHomeOff;
  }
  if (!home.m_homeDataState) {
    LOG(INFO) << "Home state: OFF";
    return kTuneHomeOff;
  }
  const int robot_type = RobotType();
  const int axes = std::min({m_total_axis_num, HomeAxes(robot_type), kHomeAxes, static_cast<int>(q.rows())});
  std::set<int> orders;
  for (int i = 0; i < std::min(m_total_axis_num, kHomeAxes); ++i) orders.insert(home.m_homeOrder[i]);
  // One joint move per order value, ascending, each from where the previous one ends.
  // They are written only when every one could be built, so no part of the sequence is
  // left queued for an unrelated start.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves;
  KDL::JntArray from = q;
  for (int order : orders) {
    KDL::JntArray to = from;
    for (int i = 0; i < axes; ++i) {
      if (home.m_homeOrder[i] != order) continue;
      const bool linear = (robot_type == Model::MECH_UNIT_TQ && i == 2) || (m_has_track && i == 6);
      to(static_cast<unsigned>(i)) = linear ? home.m_homeData[i] / kMmPerM : home.m_homeData[i] * kRadPerDeg;
    }
    boost::shared_ptr<Planning::TrajectoryNew> traj;
    if (!GetJntTrajectory(from, to, traj, ROBOT_GESTURE_HOME)) return kTuneDone;
    moves.push_back(traj);
    from = to;
  }
  for (const auto& traj : moves) m_traj_cmd_port.write(traj);
  m_start_move_caller.send();
  m_quick_tune_flag = false;
  return kTuneDone;
}

int Robot::GetTunePosition(KDL::JntArray& q, int type, KDL::JntArray& target) {
  const int robot_type = RobotType();
  const unsigned n = TuneJoints(robot_type);
  if (n == 0 || q.rows() != n || target.rows() != n) return 0;
  const unsigned arm = static_cast<unsigned>(m_axis_num);
  KDL::JntArray joints(arm);
  for (unsigned i = 0; i < arm && i < n; ++i) joints(i) = q(i);
  KDL::Frame tool;
  if (!ToolManager::GetToolFrame(m_tool_id, tool)) return 0;
  const bool tq = robot_type == Model::MECH_UNIT_TQ;

  if (type == kTuneZeros) {
    target.data.setZero();
  } else if (type == kTuneTransport) {
    // The file gives degrees, and millimetres for the linear third joint of type 10.
    const std::vector<double>* posture =
        m_model_helper != nullptr ? &m_model_helper->GetRobotModelCfgParam().transport_posture : nullptr;
    if (posture == nullptr || posture->size() < arm) {
      LOG(ERROR) << "Quick tune: no transport posture for " << arm << " joints in the robot parameter file";
      return kTuneFailed;
    }
    for (unsigned i = 0; i < arm; ++i) {
      target(i) = tq && i == 2 ? (*posture)[i] / kMmPerM : (*posture)[i] * kRadPerDeg;
    }
  } else if (type == kTuneHome) {
    const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
    for (unsigned i = 0; i < arm; ++i) {
      target(i) = tq && i == 2 ? home.m_homeData[i] / kMmPerM : home.m_homeData[i] * kRadPerDeg;
    }
  } else if (type >= 0 && type <= kLastTunedType) {
    PoseTuneSolver solver(GetRobotModel(), tool, KDL::Frame::Identity());
    KDL::JntArray tuned(arm);
    const int result = solver.GetTargetTunePose(type + 1, joints, tuned);
    if (result != 0) return result;
    for (unsigned i = 0; i < arm; ++i) target(i) = tuned(i);
  }
  return 0;
}

void Robot::QuickTuneStop() {
  std::lock_guard<std::mutex> lock(m_manual_move_mutex);
  LOG(INFO) << "Quick tune stop";
  SendStopMove();
  m_quick_tune_flag = false;
}

bool Robot::RobBodyReturnToZero() {
  std::lock_guard<std::mutex> lock(m_manual_move_mutex);
  if (m_mu_busy_caller()) {
    LOG(ERROR) << "Mu busy, can't return to zero";
    return false;
  }
  // Never a move from a position that was not measured.
  KDL::JntArray q;
  if (!ReadJoints(q)) {
    LOG(ERROR) << "Return to zero: the measured joint position cannot be read";
    return false;
  }
  Planning::TrajectoryDescription desc;
  desc.rob_hold = true;
  desc.line_number = kLineGenerated;
  desc.expected_speed = Planning::ExpectedSpeed{0.25, 0.0, 0.1};
  desc.traj_type = 1;
  const unsigned arm = static_cast<unsigned>(m_axis_num);
  KDL::JntArray start(arm), zero(arm);
  for (unsigned i = 0; i < arm; ++i) start(i) = q(i);
  zero.data.setZero();
  std::vector<double> track_start, track_end;
  if (m_has_track) {
    // The track stays where it is.
    track_start.push_back(q(TrackEntry()));
    track_end.push_back(q(TrackEntry()));
  }
#ifndef VARNOS_SIX_AXIS
  const double fourth = !m_has_track && q.rows() > arm ? q(arm) : 0.0;
  auto traj = boost::make_shared<Planning::Trajectory_JntSpace_New>(
      std::vector<KDL::JntArray>{start}, std::vector<KDL::JntArray>{zero}, track_start, track_end,
      new Planning::ExternalAxisPath(fourth, 0.0, 0.0, 1.0), m_mech_group_model, m_mech_group_coord, desc);
#else
  KDL::JntArray all_zero = q;
  all_zero.data.setZero();
  auto traj = boost::make_shared<Planning::Trajectory_JntSpace_New>(
      std::vector<KDL::JntArray>{m_has_track ? start : q}, std::vector<KDL::JntArray>{m_has_track ? zero : all_zero},
      track_start, track_end, m_mech_group_model, m_mech_group_coord, desc);
#endif
  SendMove(traj);
  return true;
}

bool Robot::GetCartesianOffsetTrajectory(int frame_type, int axis_index, int offset_kind, double value, double speed,
                                         boost::shared_ptr<Planning::TrajectoryNew>& traj) {
  // Offset and speed come from a remote client.
  if (!std::isfinite(value) || !std::isfinite(speed) || speed <= 0.0) {
    LOG(ERROR) << "Cartesian offset move refused: value " << value << ", speed " << speed;
    return false;
  }
  KDL::JntArray q;
  if (!ReadJoints(q)) return false;
  unsigned int axis = 0;
  if (m_soft_limit_on.get() && !CheckJntPosWithinLimits(q, axis)) {
    RaiseAlarm(kAlarmJointOutOfRange, std::to_string(axis));
    return false;
  }
  KDL::Frame start, dest;
  boost::shared_ptr<Planning::TrajectoryNew> move;
  if (!GetCartesianOffsetDestination(q, frame_type, axis_index, offset_kind, value, start, dest) ||
      !GetCatesianTrajectory(q, start, dest, move)) {
    return false;
  }
  // Followed to its end before anything moves: a line that leaves the arm's reach, or a
  // target outside the joint range as a joint-space program move counts its target, is
  // refused here rather than stopped by the look-ahead on the way.
  std::vector<KDL::JntArray> from = UnitArrays(), to = UnitArrays();
  if (!DistributeJntPos(q, from) || !move->SearchEndJointAngle(from, to)) {
    LOG(ERROR) << "Cartesian offset move refused: no joint position reaches its target (offset " << value << ")";
    return false;
  }
  const KDL::JntArray& target = to[static_cast<std::size_t>(m_robot_index)];
  if (!GetRobotModel()->IsJntPosWithinLimits(target, axis, Planning::PathSamplerNew::kJointLimitTol)) {
    LOG(ERROR) << "Cartesian offset move refused: joint " << axis + 1 << " would end at " << target(axis)
               << ", outside its range";
    return false;
  }
  move->m_desc.line_number = kLineOffsetMove;
  move->SetExpectedVel(Planning::ExpectedSpeed{speed, speed, 0.0});
  traj = move;
  return true;
}

bool Robot::GetCartesianOffsetDestination(KDL::JntArray& q, int frame_type, int axis_index, int offset_kind,
                                          double value, KDL::Frame& start, KDL::Frame& dest) {
  const bool valid_axis = axis_index >= 0 && axis_index <= 2;
  const bool translate = offset_kind == 0 && valid_axis;
  const bool rotate = offset_kind == 1 && valid_axis;
  KDL::Rotation r = KDL::Rotation::Identity();
  if (rotate) {
    r = axis_index == 0 ? KDL::Rotation::RotX(value)
                        : axis_index == 1 ? KDL::Rotation::RotY(value) : KDL::Rotation::RotZ(value);
  }
  // Any other kind or axis keeps the TCP where it is (a translation by nothing).
  return CartesianDestination(q, frame_type, !rotate, translate ? axis_index : 0, translate ? value : 0.0, r,
                              false, start, dest);
}
