// The motion planner's move commands (run in its own engine, before the cycle of the same
// step) and the intake of sampled points.
#include <algorithm>
#include <cmath>

#include <glog/logging.h>
#include <rtt/os/TimeService.hpp>

#include "channel/motion/motion_planner.h"
#include "planning/velocity_bound_shaping.h"

bool MotionPlanner::TakeActualPositions(bool at_start) {
  const std::size_t needed =
      static_cast<std::size_t>(m_joint_num) + (HasExternalAxis() ? 1 : 0) + (m_has_track ? 1 : 0);
  if (m_actual_pos.size() < needed) {
    // A short sample is not read past its end; the last set-point stays. The start hook runs
    // on its caller's thread, which logs itself (the log thread takes the cycle's alone).
    auto line = [&](auto&& out) {
      out << getName() << ": jnt_actual_pos holds " << m_actual_pos.size() << " values, " << needed
          << " expected; the last set-point is kept";
    };
    if (InOwnThread()) {
      line(Log(CycleLine::kError));
    } else {
      line(LOG(ERROR));
    }
    return false;
  }
  const unsigned m = static_cast<unsigned>(m_joint_num);
  KDL::JntArray& arm = m_last_unit_setpoints[m_robot_index];
  for (unsigned j = 0; j < m; ++j) {
    m_last_setpoint(j) = m_actual_pos[j];
    arm(j) = m_actual_pos[j];
  }
  unsigned next = m;
  if (HasExternalAxis()) TakeExternalActual(m_actual_pos[next++], at_start);
  if (m_has_track) {
    m_last_setpoint(m) = m_actual_pos[next];
    m_last_unit_setpoints[m_track_index](0) = m_actual_pos[next];
  }
  return true;
}

bool MotionPlanner::StartMove() {
  m_last_traj_stamp = 0;
  m_actual_pos.assign(m_total_joint_num, 0.0);
  if (m_jnt_actual_pos_port.read(m_actual_pos) == RTT::NoData) return false;
  TakeActualPositions(true);
  if (m_state == kInit) {
    if (!LookaheadRunning()) StartLookahead();
    m_start_flag = true;
  }
  return true;
}

void MotionPlanner::StopMove() {
  Log(CycleLine::kInfo) << "StopMove";
  if (!LookaheadInError()) StopLookahead();
  if (m_state == kPreparing || m_state == kMoving) m_stop_flag = true;
}

void MotionPlanner::QuickStopMove() {
  if (!LookaheadInError()) StopLookahead();
  if (m_state == kPreparing || m_state == kMoving) m_quick_stop_flag = true;
}

void MotionPlanner::StopMoveTemporary() {
  Log(CycleLine::kInfo) << "StopMoveTemporary";
  if (m_state == kPreparing || m_state == kMoving) m_stop_flag = true;
}

void MotionPlanner::EStopMove() {
  Log(CycleLine::kInfo) << "EStopMove";
  StopLookahead();
  m_state = kStopping;
  m_estop_flag = true;
}

void MotionPlanner::ResetMove() {
  if (m_state == kError) {
    m_state = kInit;
  } else if (m_state != kInit) {
    // A reset during a motion ends it: the stopping state of this step's cycle tidies up,
    // so that no cycle runs the moving state on the queue emptied below.
    m_state = kStopping;
  }
  m_actual_pos.assign(m_total_joint_num, 0.0);
  if (m_jnt_actual_pos_port.read(m_actual_pos) != RTT::NoData) TakeActualPositions(false);
  m_jog_flag.set(false);
  if (m_lookahead_reset_caller.ready()) m_lookahead_reset_caller();
  m_move_line_num = 0;
  m_move_routine_name.clear();
  m_prog_execute_line_num = 0;
  m_prog_execute_file.clear();
  m_published_stamp = 0;
  ZeroPathStates();
  m_current_timestamp = 0;
  m_last_traj_stamp = 0;
  m_pause_angle_valid = false;
  m_last_moving_wobj_index = 0;
  ClearSegments();
  ClearSampledPoints();
  PublishBlendState();
  ApplyAccSet(100, 100);
  m_setpoint_analysis->Reset();
  if (m_rules.reset_move_resets_generator) m_otgc->Reset();
}

void MotionPlanner::PopFrontSegment() {
  // The segment's points go back to the shared pool, and its trajectory is let go, before
  // its slot waits for reuse: to the keep, so that the step drops no last reference (which
  // would free the whole trajectory in the cycle).
  Planning::PathSegmentNew& front = m_path_segments.front();
  front.ClearPoints();
  m_trajectory_keep.Keep(front.m_trajectory);
  front.m_trajectory.reset();
  m_path_segments.pop_front();
}

void MotionPlanner::ClearSegments() {
  while (!m_path_segments.empty()) PopFrontSegment();
  m_feed.Reset();
}

void MotionPlanner::ZeroPathStates() {
  m_this_state = Planning::TrajectoryPointAcc();
  m_next_state = Planning::TrajectoryPointAcc();
}

void MotionPlanner::ClearRequests() {
  m_stop_flag = false;
  m_quick_stop_flag = false;
  if (m_rules.estop_keeps_init) m_estop_flag = false;
}

int MotionPlanner::GetSampledPointNum() const {
  std::size_t n = 0;
  for (const Planning::PathSegmentNew& seg : m_path_segments) n += seg.m_data.size();
  return static_cast<int>(n);
}

void MotionPlanner::PublishBlendState() {
  const bool blend = !m_path_segments.empty() && m_path_segments.front().m_trajectory &&
                     m_path_segments.front().m_trajectory->m_desc.traj_type == kBlendTrajectory;
  m_front_is_blend.store(blend, std::memory_order_release);
}

int MotionPlanner::ReadSampledPoints() {
  int result = 0;
  std::size_t added = 0;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (m_sampled_point_port.read(m_read_point, false) != RTT::NewData) continue;
    ++m_points_taken;
    // Sampled before a stop that the input was cleared behind: of the stopped motion.
    if (m_read_point.epoch < m_stale_epoch) continue;
#ifdef VARNOS_SIX_AXIS
    m_read_point.read_time = RTT::os::TimeService::Instance()->getNSecs();
#endif
    const Planning::TrajectoryNew* traj = m_read_point.traj_ptr.get();
    const int64_t stamp = traj ? traj->m_create_time : 0;
    if (stamp != m_last_traj_stamp) {
      // A new trajectory: a segment of its own, bounded at the junction by the ratio of the
      // joint path derivatives when the segment before ends in a breakpoint.
      if (!m_path_segments.empty() && !m_path_segments.back().m_data.empty() &&
          m_path_segments.back().m_data.back().is_endpoint) {
        m_feed.FollowsRest(stamp);
      }
      Planning::OpenSegment(m_path_segments, m_read_point, m_point_pool);
      m_last_traj_stamp = stamp;
      m_last_sample_tag = 0;
    }
    if (m_path_segments.empty()) continue;  // the rest of a trajectory stopped before
#ifdef VARNOS_SIX_AXIS
    if (m_read_point.tag - m_last_sample_tag != 1) {
      ReportPointLost();
      result = -1;
    }
    m_last_sample_tag = m_read_point.tag;
#endif
    m_feed.Take(m_path_segments.back(), m_read_point);
    m_path_segments.back().AddPoint(m_read_point);
    ++added;
  }
  // The path velocity the robot comes to when it ends its acceleration now (over the
  // generator's jerk ramp), as a share of the one its point would be run at.
  double running = 0.0;
  if (m_state == kMoving && !m_path_segments.empty() && !m_path_segments.front().m_data.empty()) {
    const Planning::MgPathPoint& at = m_path_segments.front().m_data.front();
    const double v = std::min(at.sd_traj, at.path_constraints.sdmax);
    const double reached = m_this_state.sd + std::max(0.0, m_this_state.sdd) * m_otgc->m_jerk_ramp_time / 2.0;
    if (v > 0.0) running = reached / v;
  }
  m_feed.EndCycle(m_published_point_num >= m_lookahead_points,
                  static_cast<double>(m_sampled_point_num + static_cast<int>(added)) / std::max(1, m_lookahead_points),
                  m_path_segments, running);
  // Once the robot moves, the bound is lowered to what the feed of points keeps up with.
  bool lowered = m_state == kMoving && m_feed.StartCapping(m_path_segments);
  // New points may show a low point of the velocity bound ahead: the bound before it is
  // shaped so that the generator arrives there still moving. A plan the generator keeps was
  // proven against the bounds as they were.
  if (added > 0 && Planning::ShapeVelocityBounds(m_path_segments, added, m_otgc->m_jerk_ramp_time)) lowered = true;
  if (lowered) m_otgc->m_decel_checker->ForgetProvenCurve();
  return result;
}

#ifdef VARNOS_SIX_AXIS
void MotionPlanner::ReportPointLost() {
  const Planning::PathSegmentNew& seg = m_path_segments.back();
  const int line = seg.m_trajectory ? seg.m_trajectory->GetLineNum() : 0;
  LogReport report;
  report.kind = LogReport::kPointLost;
  report.line = line;
  report.last_tag = m_last_sample_tag;
  report.this_tag = m_read_point.tag;
  report.write = m_read_point.write_time;
  report.read = m_read_point.read_time;
  report.has_last = !seg.m_data.empty();
  if (report.has_last) {
    report.last_write = seg.m_data.back().write_time;
    report.last_read = seg.m_data.back().read_time;
  }
  m_log->Post(report);
  Alarm(kAlarmPointLost, ALARM_SOURCE_PLANNER, ALARM_LEVEL_ERROR) << PlaceOf(seg.m_trajectory.get(), line);
}
#endif

namespace {

// `from` into `into` without allocating where `into` holds as many.
template <class Ring>
void KeepRing(const Ring& from, Ring& into) {
  into.clear();
  for (const auto& record : from) {
    if (into.full()) break;
    into.push_back(record);
  }
}

}  // namespace

void MotionPlanner::PostIntakeTimes() {
  if (m_times_kept.load(std::memory_order_acquire)) {
    m_times_not_kept.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  m_kept_hardware_times.clear();
  const auto hardware = m_hardware_update_time.getAssignableDataSource();
  if (hardware) KeepRing(hardware->rvalue(), m_kept_hardware_times);
  KeepRing(m_update_time_nodes, m_kept_planner_times);
  m_times_kept.store(true, std::memory_order_release);
  LogReport report;
  report.kind = LogReport::kIntakeTimes;
  if (!m_log->Post(report)) m_times_kept.store(false, std::memory_order_release);
}

void MotionPlanner::TellClientOfError() {
  if (!m_dovra_connect_state.get()) return;
  LogReport report;
  report.kind = LogReport::kClientError;
  report.client_type = 2;
  report.client_info = 3;
  m_log->Post(report);
}

void MotionPlanner::HandleLogReport(const LogReport& r) {
  if (r.kind == LogReport::kLine) {
    r.text.Emit(getName().c_str());
    return;
  }
  if (r.kind == LogReport::kAlarm) {
    if (m_alarms) m_alarms->Report(r.code, ALARM_SOURCE(r.source), r.text.text, ALARM_LEVEL(r.level));
    return;
  }
  if (r.kind == LogReport::kClientError) {
    if (m_send_error_info_to_client.ready()) m_send_error_info_to_client(r.client_type, r.client_info);
    return;
  }
  if (r.kind == LogReport::kIntakeTimes) {
    const unsigned long long not_kept = m_times_not_kept.exchange(0, std::memory_order_relaxed);
    if (not_kept > 0) LOG(WARNING) << getName() << ": the timings of " << not_kept << " intake resets were not kept";
    if (m_log_update_times.ready()) m_log_update_times(m_kept_hardware_times, m_kept_planner_times);
    m_times_kept.store(false, std::memory_order_release);
    return;
  }
  LOG(ERROR) << "采样点丢失!!!";
  LOG(ERROR) << "line num = " << r.line;
  LOG(ERROR) << "last_tag:" << r.last_tag;
  if (r.has_last) {
    LOG(ERROR) << " write_time = " << r.last_write << " read_time = " << r.last_read
               << " dt=" << (r.last_read - r.last_write) * 1e-6;
  }
  LOG(ERROR) << "this_tag:" << r.this_tag << " write_time = " << r.write << " read_time = " << r.read
             << " dt=" << (r.read - r.write) * 1e-6;
}
