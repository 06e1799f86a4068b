// The path look-ahead's cycle: intake of trajectories, pacing, sampling of the front
// trajectory, speed limits, continuity and the write of the point.
#include <algorithm>
#include <cmath>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/TimeService.hpp>

#include "channel/motion/joint_text.h"
#include "channel/motion/path_lookahead.h"
#include "planning/sample_walk.h"

namespace {

constexpr double kMinTcpSpeed = 1e-10;   // [m per unit of path velocity]
constexpr double kContinuityEps = 1e-9;  // [rad] joint distance that is no jump
constexpr int kBlendTrajectory = 2;
constexpr int kLineRollBack = -4;  // removed when finished, like program lines
constexpr int kLineRemovedToo = -3;
constexpr int kLineReplayStart = -5;  // runs at the program's speed

int64_t Now() { return RTT::os::TimeService::Instance()->getNSecs(); }

// Program lines and -3, -4 leave the queue when sampled to their end; jogs and other moves
// of no program line stay until the look-ahead stops.
bool RemovedWhenFinished(int line) { return line >= 0 || line == kLineRemovedToo || line == kLineRollBack; }

}  // namespace

void PathLookahead::updateHook() { Cycle(); }

void PathLookahead::Cycle() {
  if (m_rules.time_cycles) m_update_time_node.start = Now();
  std::unique_lock<std::recursive_mutex> queue(m_queue_mutex, std::try_to_lock);
  // Another thread is emptying or refilling the queue: this cycle samples nothing.
  if (queue.owns_lock() && !TakeAskedStop() && isRunning()) {
    TakeTrajectory();
    if (!inRunTimeError() && isRunning()) {
      m_traj_num = static_cast<int>(m_traj_queue.size());
      if (m_point_pending) {
        WriteSampledPoint();
      } else if (!(m_stop_move_flag && m_step_mode.get() != 0)) {
        if (m_traj_queue.empty()) {
          OnQueueEmpty(kIdleStopCycles);
        } else if (m_planner_sampled_point_num.get() < m_max_lookahead_num && !FirstSampleHeldBack()) {
          SampleFront();
        }
      }
    }
  }
  PushTiming();
}

void PathLookahead::PushTiming() {
  if (!m_rules.time_cycles) return;
  m_update_time_node.end = Now();
  std::unique_lock<std::mutex> timing(m_timing_mutex, std::try_to_lock);
  if (timing.owns_lock()) m_update_time_nodes.push_back(m_update_time_node);
}

bool PathLookahead::PetRunning() { return m_pet_running_caller.ready() && m_pet_running_caller(); }

void PathLookahead::OnQueueEmpty(int idle_limit) {
  if (PetRunning()) {
    m_wait_count = 0;
    m_need_compile = true;
    return;
  }
  m_need_compile = false;
  if (++m_wait_count >= idle_limit) stop();
}

void PathLookahead::TakeTrajectory() {
  m_taken_now = false;
  if (m_kept_traj) {
    m_read_traj.swap(m_kept_traj);
  } else if (m_traj_cmd_port.read(m_read_traj, false) != RTT::NewData) {
    return;
  }
  m_traj_taken.fetch_add(1, std::memory_order_acq_rel);
  if (!m_read_traj) return;
  m_traj_queue.push_back(m_read_traj);
  m_traj_count.store(m_traj_queue.size(), std::memory_order_release);
  m_taken_now = true;
  if (!m_stop_move_flag) m_need_compile = false;
  if (m_read_traj->m_desc.traj_type != kBlendTrajectory) m_left_traj_in_trap.set(m_left_traj_in_trap.get() - 1);
  if (!CheckTrajSanity(m_read_traj)) {
    Log(CycleLine::kError) << "In PathLookahead::Update, traj_end_s < traj_start_s. This should never happen!";
    Log(CycleLine::kError) << "CheckTrajSanity, error!";
    // A code of its own, so that the planner does not take the stop for a normal end.
    m_error_code = kCodeNotContinuous;
    m_last_sample_line_num = m_read_traj->GetLineNum();
    m_read_traj.reset();
    error();
    return;
  }
  m_read_traj.reset();
  m_received_traj_cmd = true;
}

bool PathLookahead::FirstSampleHeldBack() const {
  if (!m_on_own_thread || !m_taken_now || m_looking_step != 0 || m_traj_queue.size() != 1) return false;
  const long long period_ns = std::llround(m_period * 1e9);
  const long long after_ns = std::llround(kFirstSampleAfter * 1e9);
  return period_ns > after_ns && RTT::GridTimeNs() % period_ns < after_ns;
}

// Empties "traj_cmd" as clear() would, counting what it drops as taken.
void PathLookahead::DropWaitingTrajectories(std::int64_t made_before) {
  // Those behind a kept one came after it.
  if (m_kept_traj && m_kept_traj->m_create_time >= made_before) return;
  if (m_kept_traj) {
    m_kept_traj.reset();
    m_traj_taken.fetch_add(1, std::memory_order_acq_rel);
  }
  boost::shared_ptr<Planning::TrajectoryNew> dropped;
  while (m_traj_cmd_port.read(dropped, false) == RTT::NewData) {
    if (dropped && dropped->m_create_time >= made_before) {
      m_kept_traj.swap(dropped);
      return;
    }
    m_traj_taken.fetch_add(1, std::memory_order_acq_rel);
  }
}

bool PathLookahead::CheckTrajSanity(const boost::shared_ptr<Planning::TrajectoryNew>& traj) const {
  return traj->GetStartS() <= traj->GetEndS();
}

void PathLookahead::SampleFront() {
  Planning::TrajectoryNew& t = *m_traj_queue.front();
  const bool first = m_looking_step == 0;
  if (first) m_looking_s = t.GetStartS();
  const int line = t.GetLineNum();
  if (t.m_reached_end) {
    m_looking_step = 0;
    if (RemovedWhenFinished(line)) {
      m_traj_queue.pop_front();
      m_traj_count.store(m_traj_queue.size(), std::memory_order_release);
      if (m_traj_queue.empty()) OnQueueEmpty(kIdleStopCyclesAfterEnd);
    } else {
      m_need_compile = false;
      const bool planner_idle = m_planner_state.ready() && m_planner_state();
      if (!planner_idle) stop();
    }
    return;
  }
  // Joint limits are checked for every trajectory but a joint jog with the soft limits off.
  m_path_sampler->m_check_joint_limits = line < 0 && t.m_jnt_space ? m_soft_limit_on.get() : true;

  Planning::MgPathPoint& now = m_this_sample_point;
  Planning::MgPathPoint& last = m_last_sample_point;
  // A move begun while the planner has run every point it was given starts where the robot
  // stands: another path (streamed set-points, a hand-guided or replayed motion) may have
  // moved it since the last point written here.
  if (first && PlannerRanEveryPoint()) TakeActualAngles();
  if (!m_last_sample_angles.empty() && m_last_sample_angles.size() == last.mu_points.size()) {
    JntArraysToMgPathPoint(m_last_sample_angles, last);
  }
  const int err = t.SamplePathPoint(m_path_sampler, m_looking_s, last, first, now);
  m_near_singular.store(m_path_sampler->IsJogNearSingularity(), std::memory_order_release);
  if (err != 0) {
    AfterSamplingError(t, now.error);
    return;
  }

  if (t.m_regain_path) {
    m_speed_override = 1.0;
  } else {
    const int percent =
        line >= 0 || line == kLineReplayStart ? m_pragrom_speed_override.get() : m_jogging_speed_override.get();
    m_speed_override = percent / 100.0;
  }
  if (!t.IsConveyerTrackEnable()) ApplySpeedLimits(t);

  if (!Planning::SampleWalk::Next(t, last, now, m_period, m_looking_step, m_step_retreats, m_looking_s)) return;
  now.traj_ptr = m_traj_queue.front();

  if (!t.m_zero_length && !IsPathContinuous(m_last_sample_angles, now)) {
    // A point that jumps is not handed on: the planner stops on the points it has and
    // reports this code.
    m_error_code = kCodeNotContinuous;
    if (m_rules.discontinuity_names_line) {
      Log(CycleLine::kError) << m_rules.discontinuity_text << line;
    } else {
      Log(CycleLine::kError) << m_rules.discontinuity_text;
    }
    m_last_sample_line_num = line;
    PrintDebugInfo();
    error();
    return;
  }

  ++m_looking_step;
  last = now;
  MgPathPointToJntArrays(now, m_last_sample_angles);
  m_last_sample_line_num = line;
  if (t.m_create_time != m_named_stamp) {
    m_named_stamp = t.m_create_time;
    m_last_sample_file_name = t.m_desc.module_name;
  }
  WritePoint(t);
}

void PathLookahead::ApplySpeedLimits(Planning::TrajectoryNew& t) {
  Planning::MgPathPoint& now = m_this_sample_point;
  now.sd_traj *= m_speed_override;
  double limit = kTcpSpeedUncapped;
  if (m_dovra_connect_state.get()) {
    m_safemove_state = false;
  } else if (m_control_mode.get() == 1 && m_safemove_is_triggered.get()) {
    limit = m_safemove_speed.get();
    m_safemove_state = true;
  } else {
    m_safemove_state = false;
  }
  if (now.mu_points.size() <= static_cast<std::size_t>(m_robot_unit_index)) return;
  // The speed of the tool's reference point: the TCP of a held tool, or the work object's
  // origin for a stationary tool.
  const KDL::Vector offset = t.m_desc.rob_hold ? t.m_desc.tool_frame.p : t.m_desc.wobj_frame.p;
  const Planning::MuPathPoint& u = now.mu_points[m_robot_unit_index];
  const KDL::Vector r = u.frame.M * offset;
  const KDL::Vector v = u.vt.vel + u.vt.rot * r;
  now.sd_traj = std::min(now.sd_traj, limit / std::max(v.Norm(), kMinTcpSpeed));
}

void PathLookahead::WritePoint(const Planning::TrajectoryNew& t) {
#ifdef VARNOS_SIX_AXIS
  m_tagger.Stamp(m_this_sample_point, t.m_create_time, Now());
#else
  m_tagger.Next(t.m_create_time);  // kept in both builds; only the six-axis points carry it
#endif
  m_this_sample_point.epoch = m_epoch;
  WriteSampledPoint();
}

void PathLookahead::WriteSampledPoint() {
  m_point_pending = !m_sampled_points_port.write(m_this_sample_point);
  if (!m_point_pending) ++m_points_written;
}

bool PathLookahead::PlannerRanEveryPoint() {
  return m_planner_points_taken_at_rest.ready() && m_planner_points_taken_at_rest() == m_points_written;
}

void PathLookahead::AfterSamplingError(const Planning::TrajectoryNew& t, int err) {
  m_last_sample_line_num = t.GetLineNum();
  m_last_sample_file_name = t.m_desc.module_name;
  m_named_stamp = t.m_create_time;
  if (m_rules.log_sample_position) {
    Log(CycleLine::kInfo) << "m_last_sample_line_num=" << m_last_sample_line_num << " m_looking_s=" << m_looking_s
                          << " m_looking_step=" << m_looking_step;
    for (const KDL::JntArray& q : m_last_sample_angles) Log(CycleLine::kInfo) << "m_last_sample_angles=" << JointsText(q);
  }
  const bool tell_client = m_dovra_connect_state.get() && m_send_error_info_to_client.ready();
  switch (err) {
    case Planning::PP_IS_OVER_RANGE:
      m_error_code = Planning::PathPointErrorAlarm(err);
      if (tell_client) TellClient(2, 2);
      Log(CycleLine::kInfo) << "In Lookahead m_this_sample_point.is_over_range";
      if (m_rules.dump_on_over_range) PrintDebugInfo();
      break;
    case Planning::PP_IS_SINGULAR:
      m_error_code = Planning::PathPointErrorAlarm(err);
      if (tell_client) TellClient(2, 5);
      Log(CycleLine::kInfo) << "In Lookahead m_this_sample_point.is_singular, at step " << m_looking_step
                            << "traj_type:" << t.m_desc.traj_type;
      break;
    case Planning::PP_IS_CONFDATA_ERROR:
      m_error_code = Planning::PathPointErrorAlarm(err);
      Log(CycleLine::kInfo) << "In Lookahead m_this_sample_point.is_confdata_error";
      PrintDebugInfo();
      break;
    case Planning::PP_JNT_TRQ_OVERLOAD:
      m_error_code = Planning::PathPointErrorAlarm(err);
      Log(CycleLine::kInfo) << "In Lookahead m_this_sample_point.jnt_trq_overload";
      break;
    case Planning::PP_OVER_LIMIT:
      m_error_code = Planning::PathPointErrorAlarm(err);
      Log(CycleLine::kError) << "In Lookahead error type: PP_OVER_LIMIT";
      break;
    default:
      break;
  }
  Log(CycleLine::kError) << "SamplePathPoint error";
  error();
}

bool PathLookahead::IsPathContinuous(const std::vector<KDL::JntArray>& angles,
                                     const Planning::MgPathPoint& point) const {
#ifndef VARNOS_SIX_AXIS
  if (m_rules.ext_axis_only_is_continuous && point.ext_axis_only) return true;
#endif
  double d2 = 0.0;
  for (std::size_t u = 0; u < angles.size() && u < point.mu_points.size(); ++u) {
    const KDL::JntArray& q = point.mu_points[u].jnt_angle;
    if (q.rows() != angles[u].rows()) continue;
    d2 += (angles[u].data - q.data).squaredNorm();
  }
  const double reach = point.GetQdsNorm() * kContinuityPeriods *
                       std::max(point.path_constraints.sdmax, m_last_sample_point.path_constraints.sdmax) * m_period;
  // A point where the last one was is continuous, also where the path does not move it.
  return std::sqrt(d2) <= reach + kContinuityEps;
}

bool PathLookahead::JntArraysToMgPathPoint(const std::vector<KDL::JntArray>& arrays, Planning::MgPathPoint& point) {
  if (arrays.size() != point.mu_points.size()) return false;
  for (std::size_t u = 0; u < arrays.size(); ++u) point.mu_points[u].jnt_angle = arrays[u];
  return true;
}

bool PathLookahead::MgPathPointToJntArrays(const Planning::MgPathPoint& point, std::vector<KDL::JntArray>& arrays) {
  if (arrays.size() != point.mu_points.size()) return false;
  for (std::size_t u = 0; u < arrays.size(); ++u) arrays[u] = point.mu_points[u].jnt_angle;
  return true;
}
