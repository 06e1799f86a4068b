// The motion planner's cycle: the five planner states, the steering of the generator, the
// outputs, the stopping state and the error resets.
#include <glog/logging.h>
#include <rtt/os/TimeService.hpp>

#include "channel/channel_settings.h"
#include "channel/motion/motion_planner.h"

namespace {

constexpr const char* kCodeJointRange = "50027";  // the look-ahead's normal end of its output
constexpr const char* kCodeSingular = "50436";

int64_t Now() { return RTT::os::TimeService::Instance()->getNSecs(); }

bool GeneratorMoving(int otgc_state) {
  return otgc_state == Planning::Otgc_Accel || otgc_state == Planning::Otgc_Decel ||
         otgc_state == Planning::Otgc_Cruise;
}

}  // namespace

void MotionPlanner::updateHook() { RunCycle(); }

void MotionPlanner::RunCycle() {
  m_commands.Apply(*this);
  if (m_rules.time_cycles) {
    m_update_time_node.t1 = -1;
    m_update_time_node.t2 = -1;
  }
  CycleStates();
  if (m_rules.time_cycles) {
    m_update_time_node.end = Now();
    m_update_time_nodes.push_back(m_update_time_node);
  }
  PublishBlendState();
  PublishRest();
  m_trajectory_keep.Step();
}

void MotionPlanner::PublishRest() {
  const bool rests = (m_state == kInit || m_state == kPreparing) && m_path_segments.empty();
  m_points_taken_at_rest.store(rests ? m_points_taken : -1, std::memory_order_release);
}

void MotionPlanner::DropSampledPoints() {
  while (m_sampled_point_port.read(m_read_point, false) == RTT::NewData) ++m_points_taken;
  m_read_point.traj_ptr.reset();
}

void MotionPlanner::CycleStates() {
  if (m_state == kError) {
    ClearSampledPoints();
    m_robot_tcp_v = 0.0;
    return;
  }
  if (m_state < kInit || m_state > kError) return;
  m_published_point_num = m_sampled_point_num;
  m_sampled_point_num = GetSampledPointNum();
  if (m_state == kInit) {
    if (m_lookahead_start_wanted) StartLookahead();
    if (!m_start_flag || !LookaheadRunning()) return;
    ZeroPathStates();
    m_start_flag = false;
    m_state = kPreparing;
    ClearSegments();
  }
  if (m_state == kPreparing && !PrepareStep()) return;
  if (m_state == kMoving && !MoveStep()) return;
  if (m_state == kStopping) StopStep();
}

// The preparing state. False when the cycle ends here.
bool MotionPlanner::PrepareStep() {
  if (!LookaheadRunning() && m_path_segments.empty() && !PetRunning()) {
    if (++m_stall_count >= kStallCycles) {
      m_stall_count = 0;
      m_state = kStopping;
    }
  } else {
    m_stall_count = 0;
  }
  if (m_stop_flag || m_quick_stop_flag) m_state = kStopping;  // the steps below may move on
  if (ReadSampledPoints() != 0 && m_rules.intake_can_fail) {
    ErrorReset(ResetKind::kIntakePreparing);
    return false;
  }
  if (!m_path_segments.empty() && m_path_segments.front().m_trajectory) {
    PublishProgramPosition(*m_path_segments.front().m_trajectory);
  }
  if (!m_lookahead_received_traj_cmd.get()) return false;

  if (LookaheadInError()) {
    const std::string code = m_error_code.get();  // a code: held in the string itself
    if (m_rules.singular_end_is_normal) {
      Log(CycleLine::kError) << "准备阶段遇到边界点的情况需要特殊处理!,error_code=" << code;
    } else {
      Log(CycleLine::kError) << "准备阶段遇到边界点的情况需要特殊处理!";
    }
    const bool normal_end = code == kCodeJointRange || (m_rules.singular_end_is_normal && code == kCodeSingular);
    if (!normal_end) {
      m_state = kStopping;
      ClearSegments();
    } else if (m_path_segments.empty()) {
      m_state = kStopping;
    } else {
      m_path_segments.back().SetLastPointEnd();
      m_state = kMoving;
    }
    if (m_path_segments.size() == 1 && m_path_segments.front().m_data.size() <= 2) m_state = kStopping;
    return true;
  }

  if (m_sampled_point_num >= m_start_point_num ||
      (m_move_line_num == -1 && m_sampled_point_num >= m_start_point_num_short)) {
    m_state = kMoving;
    return true;
  }
  if (ProgramSampledToItsEnd()) {
    // The program has ended before the thresholds were reached: run out what is queued.
    if (!m_path_segments.empty()) {
      m_path_segments.back().SetLastPointEnd();
      m_state = kMoving;
    } else if (!PetRunning()) {
      m_state = kStopping;
    }
    if (m_path_segments.size() == 1 && m_path_segments.front().m_data.size() <= 1) m_state = kStopping;
  } else {
    if (m_sampled_point_num == 0) return false;
    if (LookaheadStopped() || (m_is_running_regain_path.get() && LeftTrajNum() == 0)) m_state = kMoving;
  }
  return m_state != kPreparing;
}

// The moving state. False when the cycle ends here; true when it goes on with the stopping
// state.
bool MotionPlanner::MoveStep() {
  if (ReadSampledPoints() != 0 && m_rules.intake_can_fail) {
    ErrorReset(ResetKind::kIntakeMoving);
    return false;
  }
  if (m_path_segments.empty() || m_path_segments.front().m_data.empty()) {
    // Nothing to move along (the queue was emptied under the motion): stop.
    m_state = kStopping;
    return true;
  }
  CollisionSupervision();

  Planning::OnlinePlannerOTGCNew& otgc = *m_otgc;
  if (LookaheadInError()) {
    if (m_error_code.get() == kCodeJointRange) {
      m_path_segments.back().SetLastPointEnd();
    } else if (GeneratorMoving(otgc.m_otgc_state)) {
      otgc.m_stop_request = true;
    }
  }
  // The look-ahead stops once program execution has stopped; the stop of the motion comes
  // after program execution's stop hook, late where program execution's thread gets little
  // of its CPU. A path handed on by a program that stopped short of its end ends where the
  // robot may not rest (a blend's end, into a move not handed on): the motion stops on it
  // now, as that stop would stop it, instead of running into its end.
  if (FeedStoppedShortOfItsEnd()) m_stop_flag = true;
  if (m_stop_flag && GeneratorMoving(otgc.m_otgc_state)) otgc.m_stop_request = true;
  if (m_quick_stop_flag && otgc.m_otgc_state != Planning::Otgc_Stopped) {
    otgc.m_quick_stop_request = true;
    otgc.m_quick_stop_para.arc_limit = m_quick_stop_arc_limit;
  }

  const Planning::MgPathPoint& first = m_path_segments.front().m_data.front();
  if (first.s > m_this_state.s) m_this_state.s = first.s;
  const int wobj = first.mu_points.size() > m_robot_index ? first.mu_points[m_robot_index].moving_wobj_index : 0;
  if (wobj < 1) {
    if (otgc.m_otgc_state == Planning::Otgc_Stopped) {
      otgc.m_time_tracking = false;
      otgc.SetInternalExpectVelCheck(true);
    }
    m_tracking_time = 0.0;
  } else {
    m_tracking_time = wobj == m_last_moving_wobj_index ? m_tracking_time + m_period : 0.0;
    if (otgc.m_otgc_state == Planning::Otgc_Stopped) {
      otgc.m_time_tracking = true;
      otgc.SetInternalExpectVelCheck(false);
    }
  }
  m_last_moving_wobj_index = wobj;

  otgc.m_path_growing = PathMayGrow();
  if (m_rules.time_cycles) m_update_time_node.t1 = Now();
  const int planned = otgc.Plan(m_path_segments, m_this_state, m_next_state, m_tracking_time);
  if (m_rules.time_cycles) m_update_time_node.t2 = Now();
#ifdef VARNOS_SIX_AXIS
  if (planned == Planning::kOtgcProfileExhausted) {
    EmptyDecelerationCurveStop();
    return false;
  }
#else
  (void)planned;
#endif

  if (!ComputeSetPoint()) return false;
  FillSetPointValues(m_this_setpoint, ExternalThisPos(), m_ext_trq);

  Planning::TrajectoryNew* front = m_path_segments.empty() ? nullptr : m_path_segments.front().m_trajectory.get();
  if (m_move_line_num >= 1 && front && !front->m_regain_path) {
    std::unique_lock<std::mutex> lock(m_pause_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      m_pause_angle_valid = true;
      for (unsigned k = 0; k < m_jntangle_while_pause.rows() && k < m_total_joint_num; ++k) {
        m_jntangle_while_pause(k) = m_jnt_pos_cmd_value[k];
      }
    }
  }
  WriteOutputs();

  m_this_state = m_next_state;
  m_last_setpoint = m_this_setpoint;
  for (std::size_t u = 0; u < m_last_unit_setpoints.size(); ++u) m_last_unit_setpoints[u] = m_this_unit_setpoints[u];
  AdvanceExternalAxis();

  if (otgc.m_otgc_state == Planning::Otgc_Stopped && WaitsForPoints()) {
    // At rest before the end of the queued points, waiting for the look-ahead: the motion
    // goes on from here when they come (a stop would drop the queued points).
    return false;
  }
  if (otgc.m_otgc_state == Planning::Otgc_Stopped) {
    if (m_regain_traj_flag) m_is_running_regain_path.set(false);
    // A stop ends the motion where it came to rest: the generator may have begun its
    // endpoint stop before the request cut it short, so its flag alone does not say that
    // the robot stands at the trajectory's end.
    if (otgc.m_endpoint_stop && !m_stop_flag && !m_quick_stop_flag) {
      // The trajectory has ended: go on with the next one from its first point.
      PopFrontSegment();
      ZeroPathStates();
      if (m_path_segments.empty() || m_path_segments.front().m_data.empty()) {
        m_state = kStopping;
      } else {
        m_this_state.s = m_next_state.s = m_path_segments.front().m_data.front().s;
        m_state = kMoving;
      }
      otgc.Reset();
    } else {
      m_state = kStopping;
    }
  }
  return m_state == kStopping;
}

bool MotionPlanner::ProgramSampledToItsEnd() {
  return m_prog_flag.get() && (m_stop_adv_run_flag.get() || m_normal_end_flag.get()) && m_need_compilation.get() &&
         LeftTrajNum() == 0;
}

bool MotionPlanner::FeedStoppedShortOfItsEnd() {
  if (m_path_segments.empty() || m_path_segments.back().m_data.empty() || m_move_line_num < 1) return false;
  if (!m_prog_flag.get() || LookaheadRunning() || LookaheadInError() || PetRunning()) return false;
  // A program that reached its end (or holds its advance) ends its path as it wrote it.
  if (m_normal_end_flag.get() || m_stop_adv_run_flag.get()) return false;
  return !m_path_segments.back().m_data.back().is_endpoint;
}

bool MotionPlanner::PathMayGrow() {
  if (!LookaheadRunning() || LookaheadInError()) return false;
  // The end of a program as the preparing state sees it, once program execution has stopped:
  // until then a trajectory it wrote may still wait for a look-ahead that comes late.
  return !(ProgramSampledToItsEnd() && !PetRunning());
}

bool MotionPlanner::WaitsForPoints() const {
  const Planning::OnlinePlannerOTGCNew& otgc = *m_otgc;
  return otgc.m_path_growing && !otgc.m_endpoint_stop && !otgc.m_error_flag && !m_stop_flag && !m_quick_stop_flag &&
         !m_path_segments.empty();
}

void MotionPlanner::StopStep() {
  Planning::OnlinePlannerOTGCNew& otgc = *m_otgc;
  if (LookaheadInError() || otgc.m_error_flag) {
    m_state = kError;
    if (otgc.m_error_flag) {
      const Planning::TrajectoryNew* t = m_path_segments.empty() ? nullptr : m_path_segments.front().m_trajectory.get();
      Alarm(otgc.m_alarm_code, ALARM_SOURCE_PLANNER, ALARM_LEVEL_ERROR) << PlaceOf(t, m_move_line_num);
      Log(CycleLine::kError) << otgc.m_error_msg << ", now the number of sampled points are " << GetSampledPointNum();
    } else {
      const bool singular = m_jog_near_singularity_caller.ready() && m_jog_near_singularity_caller();
      // The look-ahead's file name is read where it stands (a copy would allocate).
      const auto file = m_last_sample_file_name.getAssignableDataSource();
      static const std::string kNoFile;
      Alarm(singular ? kCodeSingular : m_error_code.get(), ALARM_SOURCE_PLANNER, ALARM_LEVEL_ERROR)
          << PlaceOf(file ? file->rvalue() : kNoFile, m_last_sample_line_num.get())
          << (EnglishMessages() ? "Forward looking," : "前瞻中,");
      StopLookahead();
    }
  } else if (LookaheadRunning() && !(m_rules.estop_keeps_init && m_estop_flag)) {
    m_state = kPreparing;
  } else {
    if (m_start_rollback.get()) m_finish_rollback = true;
    m_state = kInit;
    ClearSampledPoints();
  }
  // Whatever the outcome, nothing of the ended motion stays.
  ClearSegments();
  ZeroPathStates();
  ClearRequests();
  otgc.Reset();
  if (DragReplayResetApplies(MechType()) && m_drag_replay_traj_flag.get()) m_drag_replay_traj_flag.set(false);
  m_robot_tcp_v = 0.0;
}

void MotionPlanner::ErrorReset(ResetKind kind) {
  m_state = kError;
  ClearSegments();
  ZeroPathStates();
  ClearRequests();
  // The generator starts the next motion afresh (a reset here leaves nothing of the
  // interrupted plan to the next start).
  m_otgc->Reset();
  switch (kind) {
    case ResetKind::kIntakePreparing:
      PostIntakeTimes();
      StopLookahead();
      ClearSampledPoints();
      break;
    case ResetKind::kIntakeMoving:
      StopLookahead();
      PostIntakeTimes();
      ClearSampledPoints();
      break;
    case ResetKind::kSetPoint:
      StopLookahead();
      ClearSampledPoints();
      Log(CycleLine::kError) << "相邻位置指令点相差过大  m_sampled_point_port.clear()";
      break;
  }
  TellClientOfError();
}

#ifdef VARNOS_SIX_AXIS
void MotionPlanner::EmptyDecelerationCurveStop() {
  Log(CycleLine::kError) << "减速曲线中没有点，但依然规划错误，必须停下来了";
  Log(CycleLine::kError) << "line num = " << m_move_line_num;
  Log(CycleLine::kError) << "m_this_state: " << m_this_state;
  Log(CycleLine::kError) << "m_next_state: " << m_next_state;
  Log(CycleLine::kError) << "time stamp = " << m_current_timestamp;
  const Planning::TrajectoryNew* t = m_path_segments.empty() ? nullptr : m_path_segments.front().m_trajectory.get();
  Alarm(kAlarmDecelExhausted, ALARM_SOURCE_PLANNER, ALARM_LEVEL_ERROR) << PlaceOf(t, m_move_line_num);
  m_state = kError;
  ClearSegments();
  ZeroPathStates();
  ClearRequests();
  m_otgc->Reset();
  StopLookahead();
  ClearSampledPoints();
  TellClientOfError();
}
#endif

void MotionPlanner::PublishProgramPosition(const Planning::TrajectoryNew& t) {
  m_move_line_num = t.GetLineNum();
  // The texts change only with the trajectory: peers read them without a lock, and their
  // storage, reserved at construction, is then rewritten once per trajectory.
  if (t.m_create_time == m_published_stamp) return;
  m_published_stamp = t.m_create_time;
  m_move_routine_name = t.m_desc.routine_name;
  if (t.GetLineNum() >= 1) {
    m_prog_execute_line_num = t.GetLineNum();
    m_prog_execute_file = t.m_desc.module_name;
    m_current_timestamp = t.m_create_time;
  } else if (t.m_regain_path) {
    m_prog_execute_file = t.m_desc.module_name;
  } else {
    m_prog_execute_file.clear();
  }
}

void MotionPlanner::FillSetPointValues(const KDL::JntArray& arm_track, double ext_pos, double ext_trq) {
  const unsigned n = m_total_joint_num;
  const unsigned m = static_cast<unsigned>(m_joint_num);
  for (unsigned k = 0; k < n; ++k) {
    m_jnt_pos_cmd_value[k] = 0.0;
    m_jnt_pos_cmd_value[n + k] = 0.0;
  }
  for (unsigned j = 0; j < m && j < n; ++j) {
    m_jnt_pos_cmd_value[j] = arm_track(j);
    m_jnt_pos_cmd_value[n + j] = m_trq_cmd[j];
  }
  unsigned next = m;
  if (HasExternalAxis() && next < n) {
    m_jnt_pos_cmd_value[next] = ext_pos;
    m_jnt_pos_cmd_value[n + next] = ext_trq;
    ++next;
  }
  // The track has no place when the type's joint count leaves none (its torque is 0).
  if (m_has_track && next < n) m_jnt_pos_cmd_value[next] = arm_track(m);
}

void MotionPlanner::WriteSetPoint() {
  m_jnt_pos_cmd.first = m_jnt_pos_cmd_value;
  m_jnt_pos_cmd.second = m_triggers;
  m_jnt_pos_cmd_port.write(m_jnt_pos_cmd);
  m_jnt_pos_timestamp.first.first = m_jnt_pos_cmd_value;
  m_jnt_pos_timestamp.first.second = m_current_timestamp;
  m_jnt_pos_timestamp.second = m_next_state.s;
  m_jnt_pos_timestamp_port.write(m_jnt_pos_timestamp);
}

void MotionPlanner::WriteOutputs() {
  WriteSetPoint();
  m_otgc_state_out = m_otgc->m_plan_state;
  m_otgc_state_out.planned_state = m_next_state;
  m_otgc_state_out.just_move_over_a_traj = m_otgc->m_segment_passed ? 1 : 0;
  m_otgc_state_port.write(m_otgc_state_out);
  m_otgc_internal_info_port.write(m_otgc->m_internal_info);
}
