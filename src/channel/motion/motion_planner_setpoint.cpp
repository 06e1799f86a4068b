// The moving state's set-point: triggers, joint interpolation, path point and TCP speed,
// feed-forward and torque commands, joint speed supervision; and the collision check
// before planning.
#include <cmath>

#include <glog/logging.h>

#include "channel/motion/joint_text.h"
#include "channel/motion/motion_planner.h"
#include "database/logic/collision_detection_para_manager.h"
#include "planning/otgc_message.h"
#include "planning/path.h"
#include "planning/velocity_profile.h"

namespace {

constexpr double kVelZero = 1e-10;              // [path length/s] at rest
constexpr double kNoTimeTrigger = 1e6;          // [s] estimate when the path does not move
constexpr double kTimeTriggerWindow = 10.0;     // [s] time triggers due this far ahead at most
constexpr double kConveyorTriggerSnap = 0.006;  // [s]
constexpr double kCoulombLow = 0.02;            // joint speed [rad/s] below which no Coulomb term
constexpr double kCoulombHigh = 0.1;            // ... and from which it is full
constexpr double kSignEps = 1e-10;

// The dead band makes values such as 5e-11 count as zero, so rounding noise around standstill
// gives no direction.
double Sign(double y) { return y > kSignEps ? 1.0 : (y < -kSignEps ? -1.0 : 0.0); }

using Text = JointsText;

}  // namespace

// Latches on m_detect_collision: after a hit, further calls return at once, so one collision
// raises one alarm until the flag is cleared. The enables and levels are refreshed before the
// queue is looked at, but the check itself needs a front segment and is not made with a track.
void MotionPlanner::CollisionSupervision() {
  if (m_dovra_connect_state.get() || m_detect_collision) return;
  if (CollisionGateChecksDrag(MechType())) {
    const bool replaying = m_is_running_drag_replay_time_based.ready() && m_is_running_drag_replay_time_based();
    if (m_is_fc_actived.get() || replaying || m_drag_replay_flag.get()) return;
  }
  const boost::shared_ptr<CollisionDetectionPara> params =
      CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  if (!params || !m_collision_detection) return;
  m_detection_enable.jog_enable = params->state_jog;
  m_detection_enable.path_enable = m_enable_path_collision;
  // The jog level is stored in percent, so 80 becomes 0.8; the path level is passed on unscaled.
  m_sup_level.jog_level = params->level_jog / 100.0;
  m_sup_level.path_level = m_path_detection_level;
  if (m_path_segments.empty() || m_has_track) return;

  m_jnt_vel_in_port.read(m_jnt_vel_actual);
  m_jnt_trq_in_port.read(m_jnt_trq_actual);
  Planning::PathSegmentNew& front = m_path_segments.front();
  const bool collided = m_collision_detection->CheckCollision(m_detection_enable, m_sup_level, front, m_this_state,
                                                              m_jnt_vel_actual, m_jnt_trq_actual, m_has_track);
  m_collision_detection->OutputTestData(m_collision_test_data);
  if (collided) {
    // Axes are reported counting from 1 and the first flagged one wins: flags 0, 0, 1, 1 give axis
    // 3. It stays 0 if the check reports a collision without flagging a joint.
    int axis = 0;
    for (std::size_t i = 0; i < m_collision_test_data.collision_flags.size(); ++i) {
      if (m_collision_test_data.collision_flags[i]) {
        axis = static_cast<int>(i) + 1;
        break;
      }
    }
    Log(CycleLine::kWarning) << "Detect collision, axis:[" << axis << "]";
    m_is_regain_path = front.m_trajectory && front.m_trajectory->m_regain_path;
    m_detect_collision = true;
    m_detect_collision_flag = true;
    // All four conditions must hold for the restart variant; the choice changes the alarm's code
    // and source, not its level.
    const bool restart = m_control_mode.get() == 1 && !m_is_regain_path && params->backspace_motor_state == 0 &&
                         params->auto_restart_state;
    Alarm(restart ? kAlarmCollisionRestart : kAlarmCollision, restart ? kSourceCollisionRestart : kSourceCollision,
          ALARM_LEVEL_MINOR)
        << axis;
  }
  // Sent after each completed check, with or without a collision.
  m_collision_testdata_port.write(m_collision_test_data);
}

// The order matters. CollectTriggers goes first because it drops the segments passed in this step,
// so that the front is the one m_next_state.s refers to. The path point must be looked up before
// the feed-forward that reads its terms, and the joints interpolated before their speeds are
// checked. False means the speed check failed and the error reset has already run.
bool MotionPlanner::ComputeSetPoint() {
  CollectTriggers();
  // Nothing to interpolate is not an error: the set-point stays as it was and the step counts as
  // good.
  if (m_path_segments.empty() || !m_path_segments.front().m_trajectory) return true;
  Planning::PathSegmentNew& front = m_path_segments.front();
  Planning::TrajectoryNew& t = *front.m_trajectory;

  InterpolateJoints(t, m_next_state.s);
  PathPointAndTcpSpeed(front, t);

  double sd_ff = m_next_state.sd;
  double sdd_ff = m_next_state.sdd;
  // In the step that enters a new segment the path derivatives are divided by that segment's
  // velocity ratio: with a ratio of 2, sd 0.4 feeds forward as 0.2. A zero ratio is replaced by 1
  // to avoid dividing by it.
  if (m_rules.scale_ffw_at_switch && m_otgc->m_segment_passed) {
    double scale = front.m_vel_ratio;
    if (scale == 0.0) {
      Log(CycleLine::kError) << "scale_ff == 0, this should never happen";
      Log(CycleLine::kError) << "line=" << t.GetLineNum() << " m_next_state=" << m_next_state;
      scale = 1.0;
    }
    sd_ff /= scale;
    sdd_ff /= scale;
  }
  FeedForward(t, sd_ff, sdd_ff);
  m_ext_trq = ExternalAxisTorque();

  // The triggers gathered at the top of this step are dropped too, before anything after this call
  // can use them.
  if (!m_triggers.empty() && LookaheadInError()) {
    m_triggers.clear();
    Log(CycleLine::kError) << "Path lookahead error, clear triggers";
  }

  m_regain_traj_flag = t.m_regain_path;
  PublishProgramPosition(t);

  if (JointSpeedsOk()) return true;
  const boost::shared_ptr<Planning::TrajectoryNew> keep = front.m_trajectory;  // the reset empties the queue
  ReportSpeedFailure(keep.get());
  return false;
}

// Rebuilds m_triggers from nothing in each step, position triggers first, then time triggers. It
// also advances the queue, so it must run once per step and before anything reads the front
// segment.
void MotionPlanner::CollectTriggers() {
  m_triggers.clear();
  if (m_path_segments.empty() || !m_path_segments.front().m_trajectory) return;
  Planning::OnlinePlannerOTGCNew& otgc = *m_otgc;
  if (otgc.m_segment_passed) {
    // The old segment's remaining triggers, those of every segment passed whole, then the new
    // one's up to the new position; time triggers go on with the trajectory that follows.
    boost::shared_ptr<Planning::TrajectoryNew> passed = m_path_segments.front().m_trajectory;
    // The local shared pointer keeps the old trajectory usable after PopFrontSegment has let go of
    // the segment's own reference.
    passed->GetPosTriggerInRange(m_this_state.s, passed->GetEndS(), m_triggers);
    PopFrontSegment();
    // Starts at 1 because the old segment is already gone: one passed segment skips the loop,
    // three take two whole segments here. Left-over time triggers are handed from each trajectory
    // to the next, so they survive short segments in between.
    for (int k = 1; k < otgc.m_segment_passed && !m_path_segments.empty(); ++k) {
      const boost::shared_ptr<Planning::TrajectoryNew> whole = m_path_segments.front().m_trajectory;
      if (whole) {
        whole->GetPosTriggerInRange(whole->GetStartS(), whole->GetEndS(), m_triggers);
        if (passed) passed->GetLeftTimeTriggers(whole->m_time_triggers);
        passed = whole;
      }
      PopFrontSegment();
    }
    if (m_path_segments.empty() || !m_path_segments.front().m_trajectory) return;
    Planning::TrajectoryNew& next = *m_path_segments.front().m_trajectory;
    if (passed) passed->GetLeftTimeTriggers(next.m_time_triggers);
    next.GetPosTriggerInRange(next.GetStartS(), m_next_state.s, m_triggers);
  } else {
    Planning::PathSegmentNew& front = m_path_segments.front();
    // Cut at the position the step starts from, not the one it ends at, since the path point is
    // looked up at m_next_state.s afterwards.
    front.PopPointsBefore(m_this_state.s);
    front.m_trajectory->GetPosTriggerInRange(m_this_state.s, m_next_state.s, m_triggers);
  }

  // Time triggers fall due when the estimated time to the trajectory's reference point is
  // at most their time.
  Planning::TrajectoryNew& t = *m_path_segments.front().m_trajectory;
  const bool blend = t.m_desc.traj_type == kBlendTrajectory;
  const double s = m_next_state.s;
  double e = 0.0;
  if (t.IsConveyerTrackEnable() && t.GetPath() && t.GetPath()->GetVelProfile()) {
    Planning::Path& path = *t.GetPath();
    e = path.GetVelProfile()->GetDuration() - path.GetTFromS(s);
    // A remainder of 0.004 s is taken as arrival, so that triggers set for time 0 can still fall
    // due.
    if (e <= kConveyorTriggerSnap) e = 0.0;
  } else if (blend) {
    // The reference point of a blend is its middle; of other trajectories their end, which
    // the stopping generator reports below.
    const double v = m_next_state.sd;
    // Half of the end position is the middle only for a path counted from 0. With an end of 0.2, s
    // = 0.04 and v = 0.3 the estimate is (0.1 - 0.04) / 0.3 = 0.2 s; beyond the middle it is 0.
    const double half = t.GetEndS() / 2.0;
    if (v <= kVelZero) {
      // Far outside the window tested below, so a resting blend releases no time triggers and
      // there is no division by a speed near zero.
      e = kNoTimeTrigger;
    } else {
      e = half >= s ? (half - s) / v : 0.0;
    }
  } else if (otgc.m_otgc_state == Planning::Otgc_Stopping_Endpoint) {
    // Time left of the stop: a 0.5 s stop in its cycle 30 of 0.004 s leaves 0.38 s.
    e = otgc.m_stop_duration - otgc.m_stop_cycle * otgc.m_cycle_time;
  } else if (m_stop_flag || m_quick_stop_flag || otgc.m_otgc_state != Planning::Otgc_Stopped) {
    // While moving without a known arrival time, or with a stop requested, only the position
    // triggers stand. A generator at rest with no request pending falls through with e = 0, which
    // means the reference point is reached.
    return;
  }
  // With e = 0.38 a trigger set for 0.4 s is due, one set for 0.3 s has to wait.
  if (e <= kTimeTriggerWindow) t.GetTimeTriggerInRange(e, kTimeTriggerWindow, m_triggers);
}

void MotionPlanner::InterpolateJoints(Planning::TrajectoryNew& t, double s) {
  t.GetJointAngle(s, m_last_unit_setpoints, m_this_unit_setpoints);
  const KDL::JntArray& arm = m_this_unit_setpoints[m_robot_index];
  // Copies no more than the trajectory delivered; joints beyond that keep their earlier set-point.
  // The track's value follows directly after the arm's joints.
  for (int j = 0; j < m_joint_num && j < static_cast<int>(arm.rows()); ++j) m_this_setpoint(j) = arm(j);
  if (m_has_track && m_this_unit_setpoints[m_track_index].rows() > 0) {
    m_this_setpoint(m_joint_num) = m_this_unit_setpoints[m_track_index](0);
  }
}

void MotionPlanner::PathPointAndTcpSpeed(Planning::PathSegmentNew& front, Planning::TrajectoryNew& t) {
  // Saved before the look-up overwrites it; the speed failure report names the trajectory this
  // earlier point belonged to.
  m_last_path_point = m_this_path_point;
  // A failed look-up reports as the generator's lines do, through the log thread.
  const Planning::otgc::StepLinesScope lines(&m_otgc->m_lines);
  if (front.GetInterpPoint(m_next_state.s, m_this_path_point) != Planning::PathSegmentNew::kOk) {
    ++m_interp_failures;
    // Logs the first failure and then one in every kInterpFailureLogEvery, so that a lasting
    // failure does not flood the log.
    if ((m_interp_failures - 1) % kInterpFailureLogEvery == 0) {
      Log(CycleLine::kInfo) << "path size = " << m_path_segments.size() << ", front size = " << front.m_data.size();
    }
  }
  if (m_this_path_point.mu_points.size() > m_robot_index) {
    const Planning::MuPathPoint& u = m_this_path_point.mu_points[m_robot_index];
    KDL::Frame flange;
    // The joint count is compared first so that the kinematics only gets a vector of its chain's
    // size. If either test fails, m_robot_tcp_v keeps its last value.
    if (u.jnt_angle.rows() == m_arm->m_chain.getNrOfJoints() && m_arm_fk.JntToCart(u.jnt_angle, flange) >= 0) {
      const double v = m_next_state.sd;
      const KDL::Frame& tool = t.m_desc.tool_frame;
      const KDL::Frame& wobj = t.m_desc.wobj_frame;
      KDL::Vector tcp_vel;
      if (t.m_desc.rob_hold) {
        // The twist is per unit of path velocity: moving its reference point from the flange to
        // the tool tip and multiplying by sd gives the real speed, so a length of 1 at sd 0.25 is
        // 0.25.
        tcp_vel = u.vt.RefPoint(flange.M * tool.p).vel * v;
      } else {
        // A stationary tool: the speed of the work object past the tool.
        const KDL::Twist t1 = u.vt.RefPoint(flange.M * wobj.p);
        const KDL::Frame base = m_mech_group_coord->GetMechUnitBaseFrame(m_robot_index);
        const KDL::Rotation turn = m_rules.stationary_tool_transposed ? tool.M.Inverse() * base.M : tool.M * base.M;
        const KDL::Twist t2 = turn * t1;
        // The tool frame seen from the work object: read from the right, the tool is taken through
        // the base, then the flange, then the work object held there.
        const KDL::Frame c = wobj.Inverse() * flange.Inverse() * base.Inverse() * tool;
        tcp_vel = (c.M * t2).RefPoint(c.p).vel * v;
      }
      m_robot_tcp_v = tcp_vel.Norm();
    }
  }
  m_current_path_point_port.write(m_this_path_point);
}

// Builds each arm joint's torque from the dynamic terms stored with the path point, scaled by the
// path's speed and acceleration. Without a point for the robot it returns early and the commands
// of the step before stay in place.
void MotionPlanner::FeedForward(Planning::TrajectoryNew& t, double sd_ff, double sdd_ff) {
  if (m_this_path_point.mu_points.size() <= m_robot_index) return;
  const Planning::MuPathPoint& u = m_this_path_point.mu_points[m_robot_index];
  const std::vector<double>& p = m_ffw_param;
  const std::vector<Model::JointModel>& joints = m_arm->GetMechUnitJoints();
  const unsigned m = static_cast<unsigned>(m_joint_num);
  // All the term vectors must cover the arm, or none is used; the torque last computed is then
  // converted again below.
  const bool terms = u.qds.rows() >= m && u.ms.rows() >= m && u.gs.rows() >= m && u.cs.rows() >= m &&
                     u.fvs.rows() >= m && u.fcs.rows() >= m && u.fos.rows() >= m;
  for (unsigned i = 0; i < m; ++i) {
    if (terms) {
      // The term qds turns path speed into joint speed. The Coulomb weight then rises linearly, so
      // that friction does not jump at reversal: 0.06 rad/s gives (0.06 - 0.02) / 0.08 = 0.5.
      const double x = std::fabs(sd_ff * u.qds(i));
      const double w =
          x <= kCoulombLow ? 0.0 : (x < kCoulombHigh ? (x - kCoulombLow) / (kCoulombHigh - kCoulombLow) : 1.0);
      m_ffw_trq_raw(i) = sdd_ff * u.ms(i);
      // A first-order low-pass on the acceleration part alone: with alpha 0.2, a raw 10 after a
      // filtered 5 gives 6. It runs on while the torque is held, so the filter has no gap
      // afterwards.
      m_ffw_trq_filtered(i) = m_filter_alpha * m_ffw_trq_raw(i) + (1.0 - m_filter_alpha) * m_ffw_trq_filtered(i);
      if (t.m_zero_length) {
        m_ffw_trq(i) = m_last_ffw_trq(i);  // standing: the torque is held
      } else {
        // At zero path speed only the filtered acceleration part, gs and fos are left. The Coulomb
        // part takes its direction from fvs, and p[4] weighs both it and fos.
        m_ffw_trq(i) = p[0] * m_ffw_trq_filtered(i) + p[1] * u.gs(i) + p[2] * u.cs(i) * sd_ff * sd_ff +
                       p[3] * u.fvs(i) * sd_ff + p[4] * Sign(u.fvs(i)) * w * u.fcs(i) + p[4] * u.fos(i);
      }
    }
    m_last_ffw_trq(i) = m_ffw_trq(i);
    // Per mille of the rated torque, in the motor's direction; a joint without a rated
    // torque gets no feed-forward rather than an infinite one.
    const double rated = i < joints.size() ? joints[i].effort.out_rated_torque : 0.0;
    const double direction = i < joints.size() ? joints[i].effort.direction : 1.0;
    // A torque of 12 on a rated 48 with direction -1 is commanded as -250.
    const double cmd = rated > 0.0 ? m_ffw_trq(i) / rated * 1000.0 * direction : 0.0;
    m_trq_cmd[i] = std::isfinite(cmd) ? cmd : 0.0;
  }
  // The place after the arm's joints gets no torque from this method; the external joint's is kept
  // apart in m_ext_trq.
  m_trq_cmd[m] = 0.0;
}

// Checks the speeds implied by the step between the last and the new set-points, not measured
// ones. All units' speeds are computed first, as the failure report prints them; then arm, track
// and external joint are tested in turn, ending at the first failure.
bool MotionPlanner::JointSpeedsOk() {
  for (std::size_t u = 0; u < m_unit_jnt_vel.size(); ++u) {
    const KDL::JntArray& last = m_last_unit_setpoints[u];
    KDL::JntArray& vel = m_unit_jnt_vel[u];
    if (vel.rows() != last.rows()) vel.resize(last.rows());
    const KDL::JntArray& now = m_this_unit_setpoints[u];
    // A change of 0.004 in a 0.004 s period is a speed of 1. A joint missing from the new
    // set-point counts as standing.
    for (unsigned j = 0; j < last.rows(); ++j) vel(j) = j < now.rows() ? (now(j) - last(j)) / m_period : 0.0;
  }
  unsigned index = 0;
  // Stays -1 when the track or the external joint fails, since only an arm failure sets a joint
  // index.
  m_speed_failure_joint = -1;
  if (!m_arm->IsJntVelWithinLimits(m_unit_jnt_vel[m_robot_index], index, kSpeedMargin)) {
    m_speed_failure_joint = static_cast<int>(index);
    return false;
  }
  if (m_has_track && m_track && !m_track->IsJntVelWithinLimits(m_unit_jnt_vel[m_track_index], index, kSpeedMargin)) {
    return false;
  }
  return ExternalAxisSpeedOk();
}

// Set-points, states and speeds are logged before ErrorReset, which may change them. The caller
// holds a reference to the trajectory across the call, so t can still be read after the reset has
// emptied the queue; t may also be null.
void MotionPlanner::ReportSpeedFailure(const Planning::TrajectoryNew* t) {
  const CycleLine::Sink rtt = CycleLine::kFrameworkError;
  const KDL::JntArray& vel = m_unit_jnt_vel[m_robot_index];
  if (m_rules.short_speed_log) {
    Log(rtt) << "diff_vel:";
    {
      // The block ends this writer's life before the next line is begun.
      ReportWriter values = Log(CycleLine::kStdout);
      for (unsigned j = 0; j < vel.rows(); ++j) values << vel(j) << ",";
    }
  } else {
    Log(rtt) << "diff_vel:" << Text(vel) << "\tidx:" << m_speed_failure_joint;
  }
  Log(rtt) << "超速，this should not happen!";
  Log(rtt) << "line num = " << m_move_line_num;
  Log(rtt) << "m_this_setpoint: " << Text(m_this_setpoint);
  Log(rtt) << "m_last_setpoint: " << Text(m_last_setpoint);
  Log(rtt) << "m_this_state: " << m_this_state << ",如果为零,说明轨迹起点与机器人实际位置相差过大,需加入位置达到判断";
  Log(rtt) << "m_next_state: " << m_next_state;
  if (m_rules.short_speed_log || t == nullptr) {
    Log(rtt) << "time stamp = " << m_current_timestamp;
  } else {
    Log(rtt) << "time stamp = " << m_current_timestamp << " type=" << t->m_desc.traj_type
             << " starts=" << t->GetStartS() << " ends=" << t->GetEndS();
  }
  KDL::Frame last, now;
  // Both set-points are turned into Cartesian positions so that the log shows how far the robot
  // would have jumped.
  m_arm_fk.JntToCart(m_last_unit_setpoints[m_robot_index], last);
  m_arm_fk.JntToCart(m_this_unit_setpoints[m_robot_index], now);
  Log(rtt) << "m_last_setpoint's pos = " << PositionText(last);
  Log(rtt) << "m_this_setpoint's pos = " << PositionText(now);
  Alarm(kAlarmJointSpeed, ALARM_SOURCE_PLANNER, ALARM_LEVEL_ERROR) << PlaceOf(t, m_move_line_num);
  ErrorReset(ResetKind::kSetPoint);
#ifdef VARNOS_SIX_AXIS
  if (t) {
    Log(CycleLine::kError) << "this_traj,start_angle=" << Text(t->m_start_joints) << " end_angle=" << Text(t->m_end_joints)
                           << " line=" << t->GetLineNum() << " type=" << t->m_desc.traj_type
                           << " st_s=" << t->GetStartS() << " end_s=" << t->GetEndS();
  }
  // The point of the step before may belong to another trajectory; printing its ends beside those
  // of t shows whether the jump lies at a junction.
  const Planning::TrajectoryNew* last_traj = m_last_path_point.traj_ptr.get();
  if (last_traj) {
    Log(CycleLine::kError) << "last_mg:s=" << m_last_path_point.s << " line=" << last_traj->GetLineNum()
                           << " type=" << last_traj->m_desc.traj_type << " st_s=" << last_traj->GetStartS()
                           << " end_s=" << last_traj->GetEndS() << " start_angle2=" << Text(last_traj->m_start_joints)
                           << " end_angle2=" << Text(last_traj->m_end_joints);
  } else {
    Log(CycleLine::kError) << "m_last_path_point.traj_ptr == nullptr";
  }
#endif
}
