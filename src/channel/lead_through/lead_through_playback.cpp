// Playback of the time-based lead-through component: the check replay of the open project
// (states 3 and 4) and the run project (states 5 to 7), started, continued and stopped by
// digital inputs. Every turn of the cycle's schedule gets one set-point taken from the
// replayer with the recorded timing scaled by a time ratio (a late cycle writes those of the
// turns it lost too); before each segment a joint move through the look-ahead brings the arm
// to the segment's start.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glog/logging.h>

#include "channel/lead_through/drag_replay_time_based.h"
#include "channel/robot/joint_space_move.h"

namespace {

constexpr int kMotorOn = 2;
constexpr int kRobotRunning = 1;

// Every one of the first `n` joints of `a` within `tolerance` of `b`'s (both hold at least n).
bool Within(const std::vector<double>& a, const std::vector<double>& b, size_t n, double tolerance) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  }
  return true;
}

}  // namespace

// --- Common steps ------------------------------------------------------------------------------------

void DragReplayTimeBased::SegmentWeights(std::vector<double>& weights) const {
  weights.clear();
  double total = 0.0;
  for (size_t i = 0; i < m_replayer->GetSegmentNum(); ++i) total += m_replayer->GetSegmentSampleNum(i);
  for (size_t i = 0; i < m_replayer->GetSegmentNum(); ++i) {
    weights.push_back(total > 0.0 ? m_replayer->GetSegmentSampleNum(i) / total : 0.0);
  }
}

void DragReplayTimeBased::WriteSetPoint() {
  for (size_t i = 0; i < m_axes && i < m_jnt_pos_cmd.size(); ++i) m_set_point.first[i] = m_jnt_pos_cmd[i];
  m_jnt_pos_cmd_port.write(m_set_point);
}

void DragReplayTimeBased::PlaySample(const std::string& do_name) {
  if (m_replayer->GetNextReplayData(static_cast<unsigned>(m_segment_index), m_jnt_pos_cmd, m_do_values,
                                    m_segment_remain, m_segment_end) != TimeBasedReplayer::kOk) {
    return;
  }
  WriteSetPoint();
  WriteRecordedOutput(do_name);
}

bool DragReplayTimeBased::NextSegment() {
  if (!WaitForArrival()) return false;
  m_replayer->ResetReplaySeg();
  m_segment_end = false;
  m_segment_remain = 1.0;
  ++m_segment_index;
  return true;
}

bool DragReplayTimeBased::WaitForArrival() {
  ReadJoints();
  return Within(m_jnt_pos, m_jnt_pos_cmd, m_jnt_pos_cmd.size(), kArrivalTolerance);
}

bool DragReplayTimeBased::MoveToNextSegmentStartPos(bool in_cycle) {
  ReadSegmentStart(static_cast<unsigned>(m_segment_index));
  m_drag_replay_traj_flag = false;
  const auto refuse = [&](NoApproach why) {
    if (!in_cycle) {
      LogNoApproach(why, m_segment_index);
      return false;
    }
    CycleReport report{};
    report.kind = CycleReport::kNoApproach;
    report.id = why;
    report.argument = static_cast<uint16_t>(m_segment_index);
    m_reporter.Post(report);
    return false;
  };
  if (!m_have_joints) return refuse(kNoJointsYet);
  if (Within(m_jnt_pos, m_segment_start, m_segment_start.size(), kArrivalTolerance)) return true;
  // The arm's joints first; more (a track) are not moved here.
  if (m_jnt_pos.size() < m_axes) return refuse(kJointsMissing);
  CycleReport report{};
  report.kind = CycleReport::kApproach;
  report.control_mode = m_control_mode.get();
  report.ticket = ++m_approach_asked;
  for (unsigned i = 0; i < m_axes; ++i) {
    report.from[i] = m_jnt_pos[i];
    report.to[i] = m_segment_start[i];
  }
  if (in_cycle) {
    // Built and sent beside the cycle, which waits for the move meanwhile.
    m_drag_replay_traj_flag = true;
    m_reporter.Post(report);
    return true;
  }
  boost::shared_ptr<Planning::TrajectoryNew> move = BuildApproach(report);
  if (!move) return false;
  m_traj_cmd.write(move);
  m_drag_replay_traj_flag = true;
  Report(CycleReport::kStartMove);
  return true;
}

void DragReplayTimeBased::LogNoApproach(NoApproach why, int segment) const {
  if (why == kNoJointsYet) {
    LOG(ERROR) << "DragReplayTimeBased: no measured joint position yet, no playback starts";
  } else {
    LOG(ERROR) << "DragReplayTimeBased: no move to the start of segment " << segment << " (measured joints missing)";
  }
}

boost::shared_ptr<Planning::TrajectoryNew> DragReplayTimeBased::BuildApproach(const CycleReport& report) const {
  KDL::JntArray from(m_axes), to(m_axes);
  for (unsigned i = 0; i < m_axes; ++i) {
    from(i) = report.from[i];
    to(i) = report.to[i];
  }
  boost::shared_ptr<Planning::TrajectoryNew> move = joint_space_move::Build(
      from, to, m_group, m_coord,
      joint_space_move::Description(joint_space_move::kLineLeadThroughApproach,
                                    joint_space_move::LeadThroughApproachSpeed(report.control_mode)));
  if (!move) LOG(ERROR) << "DragReplayTimeBased: no move to the start of a segment (measured joints not finite)";
  return move;
}

void DragReplayTimeBased::SendApproach(const CycleReport& report) {
  boost::shared_ptr<Planning::TrajectoryNew> move = BuildApproach(report);
  std::lock_guard<std::mutex> lock(m_approach_mutex);
  if (report.ticket <= m_approach_cancelled) return;  // stopped while it was built
  if (!move) {
    // The playback stops in the next cycle; the flag goes last, so that the cycle that
    // finds it cleared finds the failure too.
    m_approach_failed = true;
    m_drag_replay_traj_flag = false;
    return;
  }
  m_traj_cmd.write(move);
  m_start_move_caller.send();
}

bool DragReplayTimeBased::ApproachFailed(uint32_t stopping) {
  if (!m_approach_failed.exchange(false)) return false;
  // The arm stands at the end of the segment before: the stop needs no deceleration.
  m_at_rest = true;
  SetState(stopping);
  return true;
}

void DragReplayTimeBased::ApproachOrStop(uint32_t stopping) {
  if (MoveToNextSegmentStartPos(true)) return;
  // Between segments the arm stands: the stop needs no deceleration.
  m_at_rest = true;
  SetState(stopping);
}

bool DragReplayTimeBased::LoadRunProject() {
  if (m_project_loaded && m_loaded_project == m_run_project_name) return true;
  m_project_loaded = false;
  if (m_run_project_name.empty() ||
      m_replayer->LoadReplayProj(m_run_project_name, TimeBasedReplaySetting{m_run_setting.run_ratio}) !=
          TimeBasedReplayer::kOk) {
    return false;
  }
  m_project_loaded = true;
  m_loaded_project = m_run_project_name;
  SegmentWeights(m_run_setting.seg_weights);
  return true;
}

bool DragReplayTimeBased::StartRunProjectLocked(bool by_signal) {
  const uint8_t start = 1;
  const auto refuse = [&](int argument) {
    m_error_state = kRunStartFailed;
    Tell(kNotifyProjectRun, static_cast<unsigned short>(argument), &start, 1);
    return false;
  };
  if (by_signal) {
    if (m_robot_running_state.get() == kRobotRunning) {
      Report(CycleReport::kRunWhileRunning);
      return false;
    }
    if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) return refuse(kNotPositionMode);
    if (m_rob_state.get() != kMotorOn) return refuse(kRobotNotReady);
  }
  // The cycle loads no file: listening loaded the project, and keeps it loaded.
  const bool loaded = by_signal ? m_project_loaded && m_loaded_project == m_run_project_name : LoadRunProject();
  if (!loaded || m_replayer->GetSegmentNum() == 0) return by_signal ? refuse(kProjectUnusable) : false;
  m_do_values.resize(m_replayer->GetOutputNum(), false);
  if (!by_signal && !m_run_setting.start_signal.empty()) m_last_signal_level = ReadSignal(m_run_setting.start_signal);
  m_segment_remain = 1.0;
  m_at_rest = false;
  m_segment_index = 0;
  m_wait_continue = true;
  m_approach_failed = false;
  ReadJoints();
  if (!MoveToNextSegmentStartPos(by_signal)) return by_signal ? refuse(kProjectUnusable) : false;
  m_segment_end = false;
  WriteSignal(m_run_setting.finish_signal, 0);
  SetState(kRunProject);
  if (by_signal) Tell(kNotifyProjectRun, kDone, &start, 1);
  return true;
}

// --- Cycle steps -------------------------------------------------------------------------------------

void DragReplayTimeBased::CheckReplayStep() {
  if (m_drag_replay_traj_flag || ApproachFailed(kCheckReplayStopping)) return;
  if (m_segment_end) {
    if (!NextSegment()) return;
    if (static_cast<size_t>(m_segment_index) >= m_replayer->GetSegmentNum()) m_segment_index = 0;  // again
    ApproachOrStop(kCheckReplayStopping);
    return;
  }
  PlaySample(m_record_setting.do_name);
}

void DragReplayTimeBased::CheckReplayStoppingStep() {
  if (m_drag_replay_traj_flag) {
    Report(CycleReport::kStopMove);
    m_at_rest = true;
    m_replayer->ResetReplaySeg();
    m_replayer->EndReplayProj();
    m_project_loaded = false;
  } else if (m_at_rest) {
    ReadSegmentStart(0);
    WriteRecordedOutput(m_record_setting.do_name);
    SetState(kProjectOpen);
  } else {
    m_replayer->GetDecelReplayData(m_jnt_pos_cmd, m_at_rest);
    WriteSetPoint();
    if (m_at_rest) {
      m_segment_index = 0;
      m_segment_remain = 1.0;
      m_replayer->ResetReplaySeg();
      m_replayer->EndReplayProj();
      m_project_loaded = false;
    }
  }
}

void DragReplayTimeBased::RunProjectStep() {
  if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) {
    SetState(kRunProjectStopping);
    m_replayer->ResetReplaySeg();
    return;
  }
  const uint8_t stop = 0;
  if (m_listen_enabled && !m_run_setting.start_signal.empty()) {
    const int level = ReadSignal(m_run_setting.start_signal);
    if (level != m_last_signal_level) {
      m_last_signal_level = level;
      if (level == 0) {
        SetState(kRunProjectStopping);
        Tell(kNotifyProjectRun, kDone, &stop, 1);
      }
    }
  }
  if (m_drag_replay_traj_flag || ApproachFailed(kRunProjectStopping)) return;
  if (m_segment_end) {
    if (!NextSegment()) return;
    if (static_cast<size_t>(m_segment_index) >= m_replayer->GetSegmentNum()) {
      WriteSignal(m_run_setting.finish_signal, 1);
      m_segment_index = 0;
      if (m_run_setting.cycle_enable == 0) {
        SetState(kRunProjectStopping);
        Tell(kNotifyProjectRun, kDone, &stop, 1);
        return;
      }
      m_wait_continue = true;
    }
    ApproachOrStop(kRunProjectStopping);
    return;
  }
  if (m_wait_continue) {
    m_at_rest = true;
    WriteSignal(m_run_setting.finish_signal, 0);
    if (!m_run_setting.continue_signal.empty() && ReadSignal(m_run_setting.continue_signal) == 0) return;
    m_wait_continue = false;
    m_at_rest = false;
    return;
  }
  PlaySample(m_run_setting.do_name);
}

void DragReplayTimeBased::RunProjectStoppingStep() {
  if (m_drag_replay_traj_flag) {
    Report(CycleReport::kStopMove);
    m_at_rest = true;
    m_segment_index = 0;
    m_segment_remain = 1.0;
    m_replayer->ResetReplaySeg();
  } else if (m_at_rest) {
    m_replayer->ResetReplaySeg();
    m_segment_index = 0;
    m_segment_remain = 1.0;
    ReadSegmentStart(0);
    WriteRecordedOutput(m_run_setting.do_name);
    SetState(kRunProjectListening);  // the project stays loaded
  } else {
    m_replayer->GetDecelReplayData(m_jnt_pos_cmd, m_at_rest);
    WriteSetPoint();
  }
}

void DragReplayTimeBased::ListeningStep() {
  if (!m_listen_enabled || m_run_setting.start_signal.empty()) return;
  const int level = ReadSignal(m_run_setting.start_signal);
  if (level == m_last_signal_level) return;
  m_last_signal_level = level;
  if (level == 1 && m_error_state == kNoError) StartRunProjectLocked(true);
}

// --- Playback operations -----------------------------------------------------------------------------

int32_t DragReplayTimeBased::ControlReplayState(bool start) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!start) {
      if (m_project_loaded && m_work_state == kCheckReplay) SetState(kCheckReplayStopping);
      return kDone;
    }
    if (m_robot_running_state.get() == kRobotRunning) return kDone;
    if (m_work_state == kCheckReplay) return kDone;
    if (m_work_state == kCheckReplayStopping) return kStopInProgress;
    if (m_rob_state.get() != kMotorOn) return kRobotNotReady;
    if (!m_recorder) return kProjectUnusable;
    // Never faster than recorded, and slowed (to half speed at most) where the recording
    // went beyond the joint velocity limits.
    m_replay_ratio = std::min(kMaxCheckReplayRatio, std::max(kMinReplayRatio, m_recorder->GetCurMaxVelRatio()));
    m_replayer->EndReplayProj();
    m_project_loaded = false;
    CatchUp();  // the segments ended so far on disk
    if (m_replayer->LoadReplayFiles(m_cur_project_name, m_recorder->RobotFilePath(), m_recorder->DoFilePath(),
                                    TimeBasedReplaySetting{m_replay_ratio}) != TimeBasedReplayer::kOk) {
      return kProjectUnusable;
    }
    m_project_loaded = true;
    m_loaded_project = m_cur_project_name;
    if (m_replayer->GetSegmentNum() == 0) return kProjectUnusable;
    TimeBasedRecordSetting recorded;
    m_replayer->GetProjRecordSetting(recorded);
    m_do_values.resize(recorded.do_num, false);
    m_at_rest = false;
    SegmentWeights(m_replay_seg_weights);
    m_segment_remain = 1.0;
    m_segment_index = 0;
    m_approach_failed = false;
    ReadJoints();
    if (!MoveToNextSegmentStartPos(false)) return kProjectUnusable;
    m_segment_end = false;
    SetState(kCheckReplay);
  }
  StartActivity();
  return kDone;
}

void DragReplayTimeBased::StopReplay() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  StopPlayback();
}

void DragReplayTimeBased::EStopReplay() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  EStopPlayback(false);
}

void DragReplayTimeBased::AskStop(StopRequest stop) noexcept {
  // Marked with the playback that runs, or the last one: asked while none runs, it is taken
  // as a stop of one that has ended, which does nothing, and a later playback drops it.
  const uint32_t request = (m_published_state.load() & ~kStateMask) | stop;
  // One asked for the same playback stays when it is as strong; one of an earlier playback
  // is replaced.
  uint32_t pending = m_stop_request.load();
  while (!((pending & ~kStateMask) == (request & ~kStateMask) && (pending & kStateMask) >= stop) &&
         !m_stop_request.compare_exchange_weak(pending, request)) {
  }
}

void DragReplayTimeBased::TakeStopRequest() {
  if (m_stop_request.load(std::memory_order_relaxed) == kNoStopRequest) return;
  const uint32_t request = m_stop_request.exchange(kNoStopRequest);
  // Asked for a playback that has ended since: nothing is left to stop.
  if ((request & ~kStateMask) != (m_published_state.load(std::memory_order_relaxed) & ~kStateMask)) return;
  const uint32_t stop = request & kStateMask;
  if (stop == kEStopRequest) {
    EStopPlayback(true);
  } else if (stop == kStopRequest) {
    StopPlayback();
  }
}

void DragReplayTimeBased::StopPlayback() {
  if (m_work_state == kCheckReplay) {
    SetState(kCheckReplayStopping);
  } else if (m_work_state == kRunProject) {
    SetState(kRunProjectStopping);
  }
}

void DragReplayTimeBased::EStopPlayback(bool in_cycle) {
  if (m_work_state != kCheckReplay && m_work_state != kRunProject) return;
  const bool check = m_work_state == kCheckReplay;
  SetState(check ? kCheckReplayStopping : kRunProjectListening);
  ReadSegmentStart(0);
  WriteRecordedOutput(check ? m_record_setting.do_name : m_run_setting.do_name);
  {
    // An approach the reporter still builds is not sent; one it sent is stopped: by an
    // operation here, under the lock the reporter sends under; by the cycle, which must not
    // wait for that lock, through the reporter, after any approach it sends before.
    std::unique_lock<std::mutex> approach(m_approach_mutex, std::defer_lock);
    if (!in_cycle) approach.lock();
    m_approach_cancelled = m_approach_asked.load();
    if (m_drag_replay_traj_flag.exchange(false)) {
      if (in_cycle) {
        Report(CycleReport::kEStopMove);
      } else {
        m_estop_move_caller.send();
      }
    }
  }
  m_at_rest = true;
  m_segment_index = 0;
  m_segment_remain = 1.0;
  if (check) {
    m_replayer->EndReplayProj();
    m_project_loaded = false;
  } else {
    m_replayer->ResetReplaySeg();
  }
}

void DragReplayTimeBased::SetProjectRunPara(LeadThroughProjRunPara& para) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_run_project_name.empty() || !m_project_loaded) return;
  m_run_setting.start_signal = lead_through::FieldText(para.start_signal);
  m_run_setting.continue_signal = para.cycle_enable != 0 ? lead_through::FieldText(para.continue_signal) : "";
  m_run_setting.finish_signal = lead_through::FieldText(para.finish_signal);
  m_run_setting.cycle_enable = para.cycle_enable;
  // Faster than the project's maximum ratio would take the joints beyond their velocity limits.
  const double ratio = para.run_ratio;
  if (!(ratio >= TimeBasedReplayer::kMinSpeedRatio)) {
    LOG(ERROR) << "DragReplayTimeBased: run ratio " << ratio << " refused, " << m_run_setting.run_ratio << " kept";
  } else {
    if (ratio > m_run_setting.max_ratio) {
      LOG(WARNING) << "DragReplayTimeBased: run ratio " << ratio << " limited to the project's maximum "
                   << m_run_setting.max_ratio;
    }
    m_run_setting.run_ratio = std::min(ratio, m_run_setting.max_ratio);
  }
  if (!m_run_setting.start_signal.empty()) m_last_signal_level = ReadSignal(m_run_setting.start_signal);
  m_replayer->ResetReplaySetting(TimeBasedReplaySetting{m_run_setting.run_ratio});
}

void DragReplayTimeBased::ControlRunProjectListenState(bool on) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listen_enabled = on;
    if (on) {
      if (!m_run_setting.start_signal.empty()) m_last_signal_level = ReadSignal(m_run_setting.start_signal);
      // The start signal's cycle loads nothing: the run project is loaded here.
      if (m_replayer && !m_run_project_name.empty() && !LoadRunProject()) {
        LOG(ERROR) << "DragReplayTimeBased: run project " << m_run_project_name << " cannot be loaded";
      }
      SetState(kRunProjectListening);
    } else {
      SetState(kIdle);
    }
  }
  if (on) {
    StartActivity();
  } else {
    stop();
  }
}

int32_t DragReplayTimeBased::ControlRunProjectState(bool start) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!start) {
      if (m_work_state == kRunProject) SetState(kRunProjectStopping);
      return kDone;
    }
    if (m_work_state == kRunProject) return kDone;
    if (m_work_state == kRunProjectStopping) return kRunStopInProgress;
    if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) return kNotPositionMode;
    if (m_rob_state.get() != kMotorOn) return kRobotNotReady;
    if (!m_replayer || !StartRunProjectLocked(false)) return kProjectUnusable;
  }
  StartActivity();
  return kDone;
}

double DragReplayTimeBased::GetPathPercent() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::vector<double>* weights = nullptr;
  if (m_work_state == kCheckReplay || m_work_state == kCheckReplayStopping) weights = &m_replay_seg_weights;
  if (m_work_state == kRunProject || m_work_state == kRunProjectStopping) weights = &m_run_setting.seg_weights;
  if (weights == nullptr || weights->empty()) return 0.0;
  const size_t k = std::min(static_cast<size_t>(std::max(m_segment_index, 0)), weights->size() - 1);
  double percent = 0.0;
  for (size_t i = 0; i < k; ++i) percent += (*weights)[i];
  return percent + (1.0 - m_segment_remain) * (*weights)[k];
}

double DragReplayTimeBased::GetRunProjectMaxRatio() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_run_setting.max_ratio;
}
