/*
 * Decides whether two planned trajectories can be joined by a blend instead of a stop, and builds
 * that blend. SetData judges forward corners and SetBackwardData backward steps: both prepare the
 * description, run common checks and then choose a geometric test by the kind of the two paths.
 * The tests compare directions at the joint and, where needed, build a temporary blend to measure
 * its length and curvature. Execute creates the real blend from the prepared description, so it
 * belongs after a successful check. Judge does the same and then lets a trial choose between the
 * blend and a stop corner.
 */
#include "command/command_blending.h"

#include <cmath>
#include <memory>

#include <glog/logging.h>

#include "planning/jnt_path.h"
#include "planning/jnt_path_blending.h"
#include "planning/path.h"
#include "planning/path_blending.h"
#include "planning/trajectory_blending.h"

using namespace motion_command;

namespace {

constexpr double kMinTrajectoryLength = 0.001;  // [m] blend-limit check of each trajectory
constexpr double kFrameEps = 1e-5;
constexpr double kShortJointPath = 1e-5;
constexpr double kMaxJointAcc = 1000.0;
constexpr double kMinTransLength = 1e-4;  // [m]
constexpr double kMinRotAngle = 0.001;    // [rad]
constexpr double kLineCurvature = 3000.0, kLineAngularCurvature = 5000.0;
constexpr double kMixedCurvature = 6000.0, kMixedAngularCurvature = 10000.0;

// Empty for a missing command and also for one that has not been executed, so both end in the same
// refusal later.
boost::shared_ptr<Planning::TrajectoryNew> TrajectoryOf(const boost::shared_ptr<Command>& c) {
  return c ? c->GetTrajectory() : boost::shared_ptr<Planning::TrajectoryNew>();
}

// Directions at the joint: the first path's tangent at s1, the second's backwards at s2.
struct Directions {
  KDL::Vector lin1, rot1, lin2, rot2;
};

// Because the second tangent is taken backwards, equal directions mean a reversal. A first path
// along +x followed by one along -x gives a dot product of 1, a right angle gives 0 and going
// straight on gives -1.
Directions DirectionsAt(Planning::Path* p1, double s1, Planning::Path* p2, double s2) {
  const KDL::Twist a = p1->Vel(s1, 1.0), b = p2->Vel(s2, -1.0);
  Directions d{a.vel, a.rot, b.vel, b.rot};
  // KDL turns a vector of almost no length into (1,0,0) here. Two paths that do not rotate
  // therefore seem to have equal rotation directions, which is why the reversal tests also look at
  // lengths and angles.
  d.lin1.Normalize();
  d.rot1.Normalize();
  d.lin2.Normalize();
  d.rot2.Normalize();
  return d;
}

// The second path runs back along the first.
bool TranslationReversal(const Directions& d, const Planning::Path* p1, const Planning::Path* p2) {
  // The length conditions keep a path that hardly translates from counting as a reversal, since
  // its direction says nothing.
  return (KDL::Equal(d.lin1, d.lin2, kMinTransLength) || KDL::dot(d.lin1, d.lin2) > CommandBlending::kCos5) &&
         p1->m_trans_length > kMinTransLength && p2->m_trans_length > kMinTransLength;
}

// The second path turns the tool back; `both_measured` asks both paths to be measured by
// rotation (the backward rule), else one of them with the other turning.
bool RotationReversal(const Directions& d, const Planning::Path* p1, const Planning::Path* p2, double limit,
                      bool both_measured) {
  // The direction alone is not enough: without real rotation in the paths the two vectors can
  // agree by normalization only.
  if (KDL::dot(d.rot1, d.rot2) <= limit) return false;
  if (both_measured) return p1->m_rot_dominant && p2->m_rot_dominant;
  return (p1->m_rot_dominant && p2->m_rot_angle > kMinRotAngle) ||
         (p1->m_rot_angle > kMinRotAngle && p2->m_rot_dominant);
}

// Position is compared axis by axis and orientation by its matrix, each with the tolerance 1e-5. A
// shift of 0.00002 on one axis is already a different frame.
bool FramesDiffer(const KDL::Frame& a, const KDL::Frame& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(a.p[i] - b.p[i]) >= kFrameEps) return true;
  }
  return !KDL::Equal(a.M, b.M, kFrameEps);
}

// Curvatures of a Cartesian blend probe at half its length.
void ProbeCurvatures(Planning::PathBlendingNew& probe, double& linear, double& angular) {
  KDL::Frame f;
  KDL::Twist d1, d2;
  // Only the middle of the blend is sampled; the norms of the second derivatives there serve as
  // its curvatures.
  probe.GetPathMappings(probe.GetPathLength() / 2.0, f, d1, d2);
  linear = d2.vel.Norm();
  angular = d2.rot.Norm();
}

}  // namespace

// Both commands must have been executed before this, because their trajectories are taken here and
// not fetched again. The model must not be null, as it is read in the initializers. Without a
// first trajectory the line number is -1 and the given module name is used.
CommandBlending::CommandBlending(boost::shared_ptr<Command> first, boost::shared_ptr<Command> second,
                                 Model::MechGroupModel* model, MechGroupCoord* coord, int speed_percent,
                                 bool ignore_dir, bool skip_pure_rotation_check, const std::string& module_name,
                                 const std::string& routine)
    : Command(TrajectoryOf(first) ? TrajectoryOf(first)->m_desc.module_name : module_name, routine),
      m_command1(first),
      m_command2(second),
      m_traj1(TrajectoryOf(first)),
      m_traj2(TrajectoryOf(second)),
      m_model(model),
      m_coord(coord),
      m_has_track(model->m_has_track),
      m_unit_index(static_cast<unsigned>(model->m_robot_index)),
      m_jnt_num(model->GetMechUnitModelJntNum(static_cast<unsigned>(model->m_robot_index))),
      m_line_num(m_traj1 ? m_traj1->GetLineNum() : -1),
      m_speed_percent(speed_percent),
      m_ignore_dir(ignore_dir),
      m_skip_pure_rotation_check(skip_pure_rotation_check) {}

std::string CommandBlending::LineText() const { return "\tline_num:" + std::to_string(m_line_num); }

// Returns false so that a check can refuse in one statement. All refusals made here share one
// alarm code, and the stored text tells the reasons apart.
bool CommandBlending::Refuse(const std::string& stored) {
  m_fail_info = stored;
  m_error_code = kCodeBlending;
  return false;
}

// Names and speed come from separate requests because a backward step takes tool and work object
// from its target but the speed from the current move.
bool CommandBlending::Prepare(const RobInfo& names, const RobInfo& speed, bool with_routine) {
  const std::string code = FindTeachRecords(names.m_toolName, names.m_wobjName, m_records);
  if (!code.empty()) {
    m_error_code = code;
    return false;
  }
  // The requested speeds are a percentage, mm/s and degrees/s. With 500 mm/s and a speed setting
  // of 50, the TCP speed is 500 / 1000 * 0.5 = 0.25 m/s, unless the manual limit is lower.
  const double p = m_speed_percent / 100.0;
  m_restart_speed.joint_speed_ratio = std::min(speed.m_speed[0] / 100.0 * p, kManualJointRatio);
  m_restart_speed.tcp_speed = std::min(speed.m_speed[1] / 1000.0 * p, kManualTcpSpeed);
  m_restart_speed.ori_speed = std::min(speed.m_speed[2] * kDegToRad * p, kManualOriSpeed);
  FillToolPart(m_desc, m_records.tool);
  m_desc.wobj_frame = DescriptionWobjFrame(m_records.wobj);
  m_desc.line_number = m_line_num;
  m_desc.module_name = m_module_name;
  if (with_routine) m_desc.routine_name = m_routine_name;
  m_desc.traj_type = 0;
  m_desc.expected_speed = m_restart_speed;
  // The blend itself carries an empty zone; the zone that shapes the corner is read from the first
  // trajectory.
  m_desc.zone = Planning::SlipData();
  return true;
}

// The first check that fails decides the stored reason, so their order matters. After a pass with
// `backward` set, both trajectories are of the same kind, joint or Cartesian.
bool CommandBlending::CommonChecks(bool backward, bool limits_on) {
  const Planning::TrajectoryDescription& d1 = m_traj1->m_desc;
  const Planning::TrajectoryDescription& d2 = m_traj2->m_desc;
  const bool one_joint_move = m_traj1->m_jnt_space != m_traj2->m_jnt_space;
  if (backward && !m_skip_pure_rotation_check) {
    Planning::Path* p1 = m_traj1->GetPath();
    Planning::Path* p2 = m_traj2->GetPath();
    const bool rot1 = p1 && std::fabs(p1->m_trans_length) < kMinTransLength;
    const bool rot2 = p2 && std::fabs(p2->m_trans_length) < kMinTransLength;
    // Refuses when just one of the paths is a pure rotation, meaning less than 1e-4 m of
    // translation. Two pure rotations pass, and so do two moving paths.
    if (rot1 != rot2) return Refuse("WARNING: Blending Path Failure(纯旋转)");
  }
  if (d1.rob_hold != d2.rob_hold) {
    if (!backward) LOG(WARNING) << " Blending Path Failure(有外部工具)";
    return Refuse("WARNING: Blending Path Failure(有外部工具)");
  }
  if (backward && one_joint_move) {
    LOG(WARNING) << " Blending Path Failure(有外部工具)2";
    return Refuse(m_fail_info);
  }
  if (!backward && !d1.rob_hold && one_joint_move) {
    LOG(WARNING) << " Blending Path Failure(外部工具+轴轨迹)";
    return false;
  }
  // A move of no length stands still at once, whatever the blend limits say: a blend into
  // or out of it has no geometry (it would be a blend of length 0 that the generator cannot
  // pass), so the other move ends on its own point.
  const bool zero_length = m_traj1->m_zero_length || m_traj2->m_zero_length;
  // Apart from moves of no length, short ones are refused always in backward steps but only with
  // limits on in forward ones. A length of 0.0008 is below the 0.001 bound.
  if (zero_length || ((backward || limits_on) && (std::fabs(m_traj1->GetPathLength()) < kMinTrajectoryLength ||
                                                  std::fabs(m_traj2->GetPathLength()) < kMinTrajectoryLength))) {
    if (!backward) LOG(WARNING) << " Blending Path Failure(转弯区前后轨迹长度过短)" << LineText();
    return Refuse("WARNING: Blending Path Failure(转弯区前后轨迹长度过短)");
  }
  // The two paths are compared as geometry in the same frames, so different tool or work object
  // frames would make the directions and the blend meaningless.
  if (FramesDiffer(d1.tool_frame, d2.tool_frame) || FramesDiffer(d1.wobj_frame, d2.wobj_frame)) {
    if (!backward) LOG(WARNING) << " Blending Path Failure(前后两条轨迹在不同的工具坐标系或工件坐标系下定义)";
    return Refuse("WARNING: Blending Path Failure(前后两条轨迹在不同的工具坐标系或工件坐标系下定义)");
  }
  for (const auto& t : {m_traj1, m_traj2}) {
    Planning::Path* p = t->GetPath();
    // Joint trajectories are left out of this test; one Cartesian trochoid on either side is
    // enough to refuse.
    if (!t->m_jnt_space && p && p->GetPathType() == Planning::PATH_TROCHOID) {
      LOG(WARNING) << "Blending Path Failure(有摆线) line_num = " << m_line_num;
      return Refuse("WARNING: Blending Path Failure(有摆线)");
    }
  }
  return true;
}

// Compares the joint-space tangents at the corner and measures a temporary blend at its middle.
// The reversal test applies in any case, the curvature and zone length tests only with limits on.
bool CommandBlending::CheckJJ(bool limits_on) {
  Planning::JntPath* j1 = m_traj1->GetJntPath();
  Planning::JntPath* j2 = m_traj2->GetJntPath();
  const std::string too_short = "WARNING: Blending Path Failure(机器人路径过短，转弯区取消)";
  // This comes first because everything below uses both paths, and a path of almost no length has
  // no usable direction.
  if (!j1 || !j2 || j1->GetPathLength() <= kShortJointPath || j2->GetPathLength() <= kShortJointPath) {
    LOG(ERROR) << " Blending Path Failure(机器人路径过短，转弯区取消)" << LineText();
    return Refuse(too_short);
  }
  KDL::JntArray q1(m_jnt_num), q2(m_jnt_num);
  j1->Vel(j1->GetPathLength(), 1.0, q1);
  j2->Vel(0.0, -1.0, q2);
  // A zero tangent is left as it is: its dot product is then 0 and cannot be taken for a reversal.
  if (q1.data.norm() > 0.0) q1.data.normalize();
  if (q2.data.norm() > 0.0) q2.data.normalize();
  const Planning::SlipData zone = m_traj1->m_desc.zone;
  Planning::JntPathBlendingNew probe(j1, j2, zone);
  KDL::JntArray q(m_jnt_num), qd(m_jnt_num), qdd(m_jnt_num);
  probe.GetPathMappings(probe.GetPathLength() / 2.0, q, qd, qdd);
  // This length test on the blend applies only to groups with a track.
  if (probe.GetPathLength() <= kShortJointPath && m_has_track) {
    LOG(ERROR) << " Blending Path Failure(机器人路径过短，转弯区取消)" << LineText();
    return Refuse(too_short);
  }
  if (limits_on && qdd.data.norm() > kMaxJointAcc) {
    LOG(WARNING) << " Blending Path Failure(关节路径反向或转弯区曲率过大)" << LineText();
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区曲率过大)");
  }
  if (q1.data.dot(q2.data) > kCos5) {
    LOG(WARNING) << " Blending Path Failure(关节路径反向或转弯区过小)" << LineText();
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  // The zone is measured on each path separately. A path of length 0.5 with a percent value of 0.1
  // offers 0.05, and the smaller offer decides.
  if (limits_on && (m_traj1->GetPathLength() * zone.percent < kMinBlendLength ||
                    m_traj2->GetPathLength() * zone.percent < kMinBlendLength)) {
    LOG(ERROR) << " Blending Path Failure(关节路径反向或转弯区过小)" << LineText();
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  return true;
}

// Uses the kCos10 bound for rotation and is content with one path measured by rotation while the
// other turns.
bool CommandBlending::LinesTurnBack(Planning::Path* p1, Planning::Path* p2) {
  const Directions d = DirectionsAt(p1, p1->GetPathLength(), p2, 0.0);
  return RotationReversal(d, p1, p2, kCos10, false) || TranslationReversal(d, p1, p2);
}

bool CommandBlending::CheckLL(bool limits_on) {
  Planning::Path* p1 = m_traj1->GetPath();
  Planning::Path* p2 = m_traj2->GetPath();
  // A reversal is refused even with limits off, since the switch only lifts the curvature and
  // length limits.
  if (LinesTurnBack(p1, p2)) {
    LOG(ERROR) << " Blending Path Failure(直线路径反向或转弯区过小)" << LineText();
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  Planning::PathBlendingNew probe(p1, p2, m_traj1->m_desc.zone);
  if (!limits_on) return true;
  const Directions d = DirectionsAt(p1, p1->GetPathLength(), p2, 0.0);
  double linear = 0.0, angular = 0.0;
  ProbeCurvatures(probe, linear, angular);
  // A blend below the minimum length is still accepted when the lines run almost straight on:
  // their dot product is then near -1, and its negative reaches kCos5. The curvature limits must
  // hold in both cases.
  if (linear <= kLineCurvature && angular <= kLineAngularCurvature &&
      (probe.GetPathLength() >= kMinBlendLength || -KDL::dot(d.lin1, d.lin2) >= kCos5)) {
    return true;
  }
  LOG(ERROR) << " Blending Path Failure(笛卡尔路径反向或转弯区曲率过大) : " << linear << ", " << angular << LineText();
  return Refuse("WARNING: Blending Path Failure(路径反向或转弯区曲率过大)");
}

// With limits off the pair is accepted without building a probe. Otherwise the curvature bounds
// are wider than those for two lines, but a short blend has no straight-on exception.
bool CommandBlending::CheckProbe(bool limits_on) {
  if (!limits_on) return true;
  Planning::PathBlendingNew probe(m_traj1->GetPath(), m_traj2->GetPath(), m_traj1->m_desc.zone);
  double linear = 0.0, angular = 0.0;
  ProbeCurvatures(probe, linear, angular);
  if (linear <= kMixedCurvature && angular <= kMixedAngularCurvature && probe.GetPathLength() >= kMinBlendLength) {
    return true;
  }
  LOG(ERROR) << " Blending Path Failure(笛卡尔路径反向或转弯区曲率过大): " << linear << ", " << angular << LineText();
  return Refuse("WARNING: Blending Path Failure(路径反向或转弯区曲率过大)");
}

// Works in two stages: pairs clearly not reversing at the joint go to the probe test, or pass at
// once in a backward step. The others are judged where the blend really begins and ends, because
// curved paths can point elsewhere there.
bool CommandBlending::CheckGeneral(bool limits_on, bool backward) {
  Planning::Path* p1 = m_traj1->GetPath();
  Planning::Path* p2 = m_traj2->GetPath();
  const Directions d = DirectionsAt(p1, p1->GetPathLength(), p2, 0.0);
  if (KDL::dot(d.rot1, d.rot2) <= kCos5 && KDL::dot(d.lin1, d.lin2) <= kCos5) {
    return backward ? true : CheckProbe(limits_on);
  }
  // Nearly reversing at the joint: judge the directions where the blend leaves and joins.
  Planning::PathBlendingNew probe(p1, p2, m_traj1->m_desc.zone);
  const double length = probe.GetPathLength();
  // The fractions are turned into positions on each path: a start fraction of 0.8 on a path of
  // length 0.5 gives 0.4.
  const Directions at = DirectionsAt(p1, probe.m_start_fraction * p1->GetPathLength(), p2,
                                     probe.m_end_fraction * p2->GetPathLength());
  if (RotationReversal(at, p1, p2, kCos5, backward) || TranslationReversal(at, p1, p2)) {
    if (backward) {
      LOG(INFO) << "路径反向或转弯区过小" << LineText();
    } else {
      LOG(ERROR) << "一般路径反向或转弯区过小" << LineText();
    }
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  // Backward steps have their own minimum length, which holds whatever the blend switch says.
  if (backward) {
    if (length >= kMinBackwardLength) return true;
    LOG(INFO) << " 如果转弯区轨迹过短，则不规划 " << length << LineText();
    return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
  }
  if (limits_on && length < kMinBlendLength) {
    LOG(ERROR) << " 如果转弯区轨迹过短，则不规划 " << length << LineText();
    return Refuse("WARNING: Blending Path Failure(一般路径反向或转弯区过小)");
  }
  return true;
}

bool CommandBlending::SetData(RobInfo& request) {
  // The switch states that the limit is removed, so it is negated here.
  const bool limits_on = !GetTrajctoryBlendLimitState();
  if (!Prepare(request, request, true)) return false;
  if (!m_traj1 || !m_traj2) return Refuse("WARNING: Blending Path Failure(no trajectory)");
  if (!CommonChecks(false, limits_on)) return false;
  Planning::Path* p1 = m_traj1->GetPath();
  Planning::Path* p2 = m_traj2->GetPath();
  const bool j1 = m_traj1->m_jnt_space, j2 = m_traj2->m_jnt_space;
  // Joint pairs are settled before the Cartesian paths are required; every other pairing,
  // including a mixed one, needs both of them.
  if (j1 && j2) return CheckJJ(limits_on);
  if (!p1 || !p2) return Refuse("WARNING: Blending Path Failure(no path)");
  const int t1 = p1->GetPathType(), t2 = p2->GetPathType();
  if (!j1 && !j2 && t1 == Planning::PATH_LINE && t2 == Planning::PATH_LINE) return CheckLL(limits_on);
  // Placed before the track test, so a joint move next to a circle is judged by the probe even
  // when the group has a track.
  if ((j1 && t2 == Planning::PATH_CIRCLE) || (t1 == Planning::PATH_CIRCLE && j2)) return CheckProbe(limits_on);
  if (j1 != j2 && m_has_track) {
    LOG(ERROR) << "含导轨时，暂不支持关节空间和笛卡尔空间的转完区" << LineText();
    return Refuse("WARNING: Blending Path Failure(含导轨转弯区取消)");
  }
  return CheckGeneral(limits_on, false);
}

// Follows the forward order with its own rules: tool and work object names must match, the blend
// switch is not consulted, and line pairs need no temporary blend.
bool CommandBlending::SetBackwardData(RobInfo& current, RobInfo& target) {
  // Looked up before the names are compared, so a failed lookup is reported with its own code and
  // not as a mismatch.
  const std::string code = FindTeachRecords(target.m_toolName, target.m_wobjName, m_records);
  if (!code.empty()) {
    m_error_code = code;
    return false;
  }
  if (current.m_toolName != target.m_toolName || current.m_wobjName != target.m_wobjName) {
    m_error_code = kCodeBackwardNames;
    return false;
  }
  // The routine name is left out of the description for a backward step.
  if (!Prepare(target, current, false)) return false;
  if (!m_traj1 || !m_traj2) return Refuse("WARNING: Blending Path Failure(no trajectory)");
  if (!CommonChecks(true, false)) return false;
  const Planning::SlipData zone = m_traj1->m_desc.zone;
  if (m_traj1->m_jnt_space && m_traj2->m_jnt_space) {
    Planning::JntPath* j1 = m_traj1->GetJntPath();
    Planning::JntPath* j2 = m_traj2->GetJntPath();
    KDL::JntArray q1(m_jnt_num), q2(m_jnt_num);
    // Without a joint path the vector stays zero, which cannot trigger the reversal test.
    if (j1) j1->Vel(j1->GetPathLength(), 1.0, q1);
    if (j2) j2->Vel(0.0, -1.0, q2);
    if (q1.data.norm() > 0.0) q1.data.normalize();
    if (q2.data.norm() > 0.0) q2.data.normalize();
    // Both trajectories must offer enough length for the zone, by the backward minimum and without
    // a curvature test.
    if (q1.data.dot(q2.data) > kCos5 || m_traj1->GetPathLength() * zone.percent < kMinBackwardLength ||
        m_traj2->GetPathLength() * zone.percent < kMinBackwardLength) {
      return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
    }
    return true;
  }
  Planning::Path* p1 = m_traj1->GetPath();
  Planning::Path* p2 = m_traj2->GetPath();
  if (!p1 || !p2) return Refuse("WARNING: Blending Path Failure(no path)");
  if (p1->GetPathType() == Planning::PATH_LINE && p2->GetPathType() == Planning::PATH_LINE) {
    const Directions d = DirectionsAt(p1, p1->GetPathLength(), p2, 0.0);
    // Stricter evidence than for forward lines: rotation counts as reversing only above kCos5 and
    // when both paths are measured by rotation.
    if (RotationReversal(d, p1, p2, kCos5, true) || TranslationReversal(d, p1, p2)) {
      return Refuse("WARNING: Blending Path Failure(路径反向或转弯区过小)");
    }
    return true;
  }
  return CheckGeneral(false, true);
}

// Has to be called before Judge, which uses the settings and gives up the reference to the
// preceding corner.
void CommandBlending::SetCornerTrial(const Planning::CornerTrial::Settings& settings,
                                     boost::shared_ptr<CommandBlending> before) {
  m_trial_settings = settings;
  m_before = std::move(before);
}

void CommandBlending::Execute() {
  // Clears the verdict of an earlier run, so a rebuilt blend counts as kept until a new trial says
  // otherwise.
  m_stop_corner = false;
  m_trial_result = Planning::CornerTrial::Result();
  m_blend_traj.reset(new Planning::TrajectoryBlendingNew(m_traj1, m_traj2, m_model, m_coord, m_desc));
}

void CommandBlending::Judge(Planning::CornerTrial& trial) {
  // The local pointer must live until the trial has returned, because `entry` points into that
  // command's result.
  const boost::shared_ptr<CommandBlending> before = std::move(m_before);  // not kept: no chain of them
  Execute();
  const KDL::JntArray* joints = m_command1 ? m_command1->StartGroupJoints() : nullptr;
  // Without known start joints no trial is possible, and the blend stays as Execute built it.
  if (!joints) return;
  // Where the corner before was blended, its trial came into this one's first move so.
  const bool entered =
      before && before->m_traj2 == m_traj1 && !before->m_stop_corner && before->m_trial_result.entered;
  // A null entry means that the preceding corner gives no state to begin from: there is none, it
  // belongs to another trajectory, it runs as a stop, or its trial never reached this move.
  const Planning::TrajectoryPointAcc* entry = entered ? &before->m_trial_result.entry : nullptr;
  m_stop_corner = !trial.KeepBlend(m_blend_traj, entry, Planning::CornerTrial::UnitJoints(*m_model, *joints),
                                   m_trial_settings, &m_trial_result);
  if (m_stop_corner) {
    LOG(INFO) << "The corner after line " << m_line_num << " runs as a stop corner: " << m_trial_result.stopping
              << " control cycles stopping there, " << m_trial_result.blended << " with its zone";
  }
}

// Passed on to both joined commands, as each keeps the speed of its own trajectory.
void CommandBlending::ResetRestartSpeed(ControlMode mode) {
  if (m_command1) m_command1->ResetRestartSpeed(mode);
  if (m_command2) m_command2->ResetRestartSpeed(mode);
}

// The joined commands get their speeds before the blend is restarted with the capped speed from
// Prepare. Without a built blend, only those two are changed.
void CommandBlending::Restart(Planning::RestartType type, ControlMode mode) {
  ResetRestartSpeed(mode);
  if (m_blend_traj) m_blend_traj->Restart(type, m_restart_speed);
}

// Same order as Restart, but it resets the blend's parameters instead of restarting it.
void CommandBlending::ResetRestartParas(Planning::RestartType type, ControlMode mode) {
  ResetRestartSpeed(mode);
  if (m_blend_traj) m_blend_traj->Reset(type, m_restart_speed);
}
