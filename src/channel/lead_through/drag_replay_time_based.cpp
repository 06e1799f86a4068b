/*
 * Records a hand-guided motion as joint samples and plays it back, driven by a periodic real-time
 * cycle and by operations called from other threads. Both work on the same state under m_mutex:
 * operations wait for it, while updateHook only tries and makes up the lost turns later. Within a
 * cycle, m_work_state decides which step runs. What may block (disk writes, notifications, alarms,
 * move requests) is posted by the cycle through Tell or Report and carried out in HandleReport;
 * operations use CatchUp to have the recorded data written before they return.
 */
#include "channel/lead_through/drag_replay_time_based.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperationOrLog;

// Logged by HandleReport for kSaveRefused, which is when torque mode or motor power was lost and
// the segment could not be saved.
const char* const DragReplayTimeBased::kSaveErrorText = "当前模式不是力距模式或电机下电，保存路径段出错";

namespace {

constexpr int kTorqueMode = 3;
constexpr int kMotorOn = 2;

}  // namespace

DragReplayTimeBased::DragReplayTimeBased(const std::string& name, Model::MechGroupModel* group, MechGroupCoord* coord,
                                         double period, int unit_index, AlarmManager* alarms)
    : RTT::TaskContext(name, Stopped),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_group(group),
      m_coord(coord),
      m_period(period),
      m_reporter("LeadThroughIO", kQueuedReports, [this](const CycleReport& report) { HandleReport(report); }) {
  if (group != nullptr && unit_index >= 0) m_model = group->GetMechUnitModel(static_cast<unsigned>(unit_index));
  if (m_model != nullptr && m_model->GetJointNum() > kMaxJoints) {
    LOG(ERROR) << "DragReplayTimeBased: unit model " << unit_index << " has " << m_model->GetJointNum()
               << " joints, more than " << kMaxJoints << "; it cannot record";
    // Joins the path of a missing model below: recorder and replayer stay null, and the second
    // error is logged too. The operations are registered all the same, which is why methods test
    // m_recorder and m_replayer.
    m_model = nullptr;
  }
  if (m_model != nullptr) {
    m_axes = m_model->GetJointNum();
    m_recorder.reset(new TimeBasedRecorder(m_model));
    m_replayer.reset(new TimeBasedReplayer(m_model, period));
  } else {
    LOG(ERROR) << "DragReplayTimeBased: no unit model " << unit_index << " in the motion group; it cannot record";
  }
  // Sized here so that reads of the joint ports in the cycle can copy in place.
  for (std::vector<double>* v :
       {&m_jnt_pos, &m_jnt_vel, &m_jnt_pos_cmd, &m_segment_start, &m_record_from, &m_record_sample}) {
    v->assign(m_axes, 0.0);
  }
  // The hardware reads n joint positions and n feed-forward torques (none here: zeros).
  m_set_point.first.assign(2 * m_axes, 0.0);
  // Room for the outputs of any project, so that a playback's start sizes them in place.
  m_do_values.reserve(TimeBasedReplayer::kMaxOutputs);
  // The signal operations take a modifiable name: the cycle hands them this copy, whose
  // room is made here, instead of a new string each time.
  m_signal_name.reserve(128);
  InitProjectList();

  using D = DragReplayTimeBased;
  addOperation("GetReplayProjects", &D::GetReplayProjects, this);
  addOperation("GetReplayProjectPara", &D::GetReplayProjectPara, this);
  addOperation("DeleteProject", &D::DeleteProject, this);
  addOperation("CancelProject", &D::CancelProject, this);
  addOperation("CreateProject", &D::CreateProject, this);
  addOperation("SaveProject", &D::SaveProject, this);
  addOperation("GetPathPercent", &D::GetPathPercent, this);
  addOperation("GetTimePercent", &D::GetTimePercent, this);
  addOperation("ClearRecord", &D::ClearRecord, this);
  addOperation("SetProjectRunPara", &D::SetProjectRunPara, this);
  addOperation("ControlRecordState", &D::ControlRecordState, this);
  addOperation("ControlReplayState", &D::ControlReplayState, this);
  addOperation("ControlRunProjectState", &D::ControlRunProjectState, this);
  addOperation("GetRunProjectMaxRatio", &D::GetRunProjectMaxRatio, this);
  addOperation("ControlRunProjectListenState", &D::ControlRunProjectListenState, this);
  addOperation("StopReplay", &D::StopReplay, this);
  addOperation("EStopReplay", &D::EStopReplay, this);
  addOperation("AskStopReplay", &D::AskStopReplay, this);
  addOperation("AskEStopReplay", &D::AskEStopReplay, this);
  addOperation("ClearErrorState", &D::ClearErrorState, this);
  addOperation("IsRunningDragReplayTimeBased", &D::IsRunningDragReplayTimeBased, this);
  addAttribute(util::helper::AtomicAttribute("drag_replay_traj_flag", m_drag_replay_traj_flag));
  addPort("jnt_pos_in", m_jnt_pos_in);
  addPort("jnt_vel_in", m_jnt_vel_in);
  addPort("traj_cmd", m_traj_cmd);
  addPort("jnt_pos_cmd", m_jnt_pos_cmd_port);
  m_jnt_pos_cmd_port.setDataSample(m_set_point);  // every connection's buffer shaped for it
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 2, period, 0, nullptr, name));
}

// An open project that was never saved goes with the recorder: its files were written under
// temporary names only, which the recorder drops.
DragReplayTimeBased::~DragReplayTimeBased() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  // Only after the activity has been stopped, so that no cycle steps a project while it is being
  // ended.
  if (m_replayer) m_replayer->EndReplayProj();
}

// The first peer or name that cannot be bound ends the configuration with false.
bool DragReplayTimeBased::configureHook() {
  RTT::TaskContext* monitor = getPeer("IOSignalMonitor");
  RTT::TaskContext* planner = util::helper::OwnOrPeerOf(this, "MotionPlanner", "MotionTask");
  RTT::TaskContext* controller = getPeer("RobotController");
  if (!BindOperationOrLog(m_get_io_signal, monitor, "GetIOSignalValueByName", "m_get_io_signal is not ready") ||
      !BindOperationOrLog(m_set_io_signal, monitor, "SetIOSignalValueByName", "m_set_io_signal is not ready") ||
      !BindOperationOrLog(m_start_move_caller, planner, "StartMove", "start_move_caller is not ready") ||
      !BindOperationOrLog(m_stop_move_caller, planner, "StopMove", "stop_move_caller is not ready") ||
      !BindOperationOrLog(m_estop_move_caller, planner, "EStopMove", "m_estop_move_caller is not ready") ||
      !BindAttribute(m_motor_control_mode, getPeer("HardwareComponent"), "motor_control_mode",
                     "m_motor_control_mode")) {
    return false;
  }
  // Needed only during configuration: "robot_state" is bound on the arm named at this moment, and
  // a later change of the name is not followed.
  RTT::Attribute<std::string> robot_name;
  if (!BindAttribute(robot_name, controller, "active_robot_name", "m_active_robot_name")) return false;
  return BindAttribute(m_rob_state, util::helper::OwnOrControllerPeer(this, robot_name.get()), "robot_state",
                       "m_rob_state") &&
         BindAttribute(m_control_mode, util::helper::OwnOrPeerOf(this, "TaskManager", "MotionTask"), "control_mode",
                       "m_control_mode") &&
         BindAttribute(m_robot_running_state, util::helper::PeerOfPeer(this, "MotionTask", "SystemMonitor"),
                       "robot_running_state", "m_robot_running_state");
}

// --- Common steps ------------------------------------------------------------------------------------

int DragReplayTimeBased::ReadSignal(const std::string& name) {
  if (name.empty()) return -1;
  m_signal_name.assign(name);
  return m_get_io_signal(m_signal_name);
}

// Any value other than 0 is written as 1, so a failed reading of -1 must be filtered out by the
// caller.
void DragReplayTimeBased::WriteSignal(const std::string& name, int value) {
  if (name.empty()) return;
  m_signal_name.assign(name);
  m_set_io_signal(m_signal_name, value != 0 ? 1 : 0);
}

// Sends at once in the calling thread; the cycle has to use Tell instead.
void DragReplayTimeBased::Notify(unsigned short id, unsigned short argument, const void* payload, int length) {
  m_alarms->Peers().SendCommand(id, argument, static_cast<const char*>(payload), length);
}

void DragReplayTimeBased::RaiseAlarm(const char* code, ALARM_SOURCE source) {
  m_alarms->ReportLogInfo(code, source, "", ALARM_LEVEL_ERROR, false);
}

void DragReplayTimeBased::Report(CycleReport::Kind kind) { Tell(0, 0, nullptr, 0, kind); }

// The payload is copied into a report of fixed size, so callers may pass the address of a local
// variable. Bytes beyond the report's payload array are cut off.
void DragReplayTimeBased::Tell(unsigned short id, unsigned short argument, const void* payload, int length,
                               CycleReport::Kind kind) {
  CycleReport report{};
  report.kind = kind;
  report.id = id;
  report.argument = argument;
  if (payload != nullptr && length > 0) {
    report.length = static_cast<uint8_t>(std::min<int>(length, sizeof(report.payload)));
    std::memcpy(report.payload, payload, report.length);
  }
  m_reporter.Post(report);
}

void DragReplayTimeBased::HandleReport(const CycleReport& report) {
  // Comes before the notification, whatever the kind, so that recorded data is written before the
  // pendant hears of the segment. A kWrite report exists for this line alone.
  if (m_recorder) m_recorder->WritePending();
  switch (report.kind) {
    case CycleReport::kWrite:
      break;
    case CycleReport::kSaveRefused:
      LOG(ERROR) << kSaveErrorText;
      Notify(report.id, report.argument, report.payload, report.length);
      break;
    case CycleReport::kNotify:
      Notify(report.id, report.argument, report.length > 0 ? report.payload : nullptr, report.length);
      break;
    case CycleReport::kRunWhileRunning:
      RaiseAlarm("10384", ALARM_SOURCE_LEAD_THROUGH_RUN);
      break;
    case CycleReport::kStartMove:
      // send() does not wait for the operation to finish, so a slow planner does not hold up the
      // reports behind this one.
      m_start_move_caller.send();
      break;
    case CycleReport::kStopMove:
      m_stop_move_caller.send();
      break;
    case CycleReport::kApproach:
      SendApproach(report);
      break;
    case CycleReport::kNoApproach:
      // For this kind the id field carries the reason, not a notification number.
      LogNoApproach(static_cast<NoApproach>(report.id), report.argument);
      break;
    case CycleReport::kEStopMove:
      m_estop_move_caller.send();
      break;
  }
}

// Called by operations, never by the cycle, since it waits and writes to disk. A reporter that is
// late beyond kReportWait only causes a warning. The write that follows is still needed: an
// operation that ended a segment itself has posted no report to trigger it.
void DragReplayTimeBased::CatchUp() {
  if (!m_reporter.WaitHandled(kReportWait)) LOG(WARNING) << "DragReplayTimeBased: the reporter is behind";
  if (m_recorder) m_recorder->WritePending();
}

void DragReplayTimeBased::StartActivity() {
  if (!isRunning()) start();
}

bool DragReplayTimeBased::ReadJoints() {
  // An empty port keeps the previous values.
  const bool pos = m_jnt_pos_in.read(m_jnt_pos, true) != RTT::NoData;
  m_jnt_vel_in.read(m_jnt_vel, true);
  // Stays true once a position has arrived; the velocity reading has no part in it.
  m_have_joints = m_have_joints || pos;
  return pos;
}

// Only the first recorded output is used, and nothing is written while no values exist.
void DragReplayTimeBased::WriteRecordedOutput(const std::string& do_name) {
  if (!do_name.empty() && !m_do_values.empty()) WriteSignal(do_name, m_do_values[0] ? 1 : 0);
}

void DragReplayTimeBased::ReadSegmentStart(unsigned segment) {
  if (m_replayer) m_replayer->GetPathSegmentStartInfo(segment, m_segment_start, m_do_values);
}

// Returns the recorder's result, where a negative value means that the segment was refused.
// Callers send or return it with the sign turned, so -2 would go out as 2.
int DragReplayTimeBased::EndSegment() {
  const int result = m_recorder ? m_recorder->SegmentRecFinish() : TimeBasedRecorder::kFailed;
  if (result < 0 && m_recorder) {
    // A refused segment takes the whole open project with it.
    m_recorder->ResetRecProj();
    // The count runs over all segments of the open project: a successful end leaves it as it is,
    // and the next recording goes on towards the same maximum.
    m_sample_num = 0;
  }
  return result;
}

// --- The cycle ---------------------------------------------------------------------------------------

void DragReplayTimeBased::updateHook() {
  // Before the lock, so that a cycle that fails to get it still knows how many turns to add to
  // m_missed_turns.
  BeginTurns();
  // The cycle must not block here: an operation may hold the mutex while CatchUp waits for the
  // reporter and writes to disk.
  std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    // An operation runs: the next cycle makes up this one's turns.
    m_missed_turns.fetch_add(static_cast<unsigned>(m_turns.Lines()), std::memory_order_relaxed);
    return;
  }
  TakeStopRequest();  // before the turns: none is played past the safety PLC's stop
  if (!m_recorder) return;
  // Read and cleared in one step. If a cycle of 2 turns missed the lock and this one has 1, 3
  // turns are made up now; what exceeds the limit below is dropped, not carried over.
  const unsigned missed_turns = m_missed_turns.exchange(0, std::memory_order_relaxed);
  // The recorded time and the replay's are the schedule's: every turn that passed gets its
  // samples, or its step of the playback (one set-point each, so that the drives get the
  // recorded motion sample by sample, at its timing, whatever cycles came late), and no
  // more: a step run at once after a late one stands for none.
  const unsigned turns =
      std::min(static_cast<unsigned>(m_turns.Lines()) + missed_turns, static_cast<unsigned>(util::kMostTurnsOfACycle));
  // Recording takes all turns in one call, because there is one joint reading per cycle to spread
  // over them.
  if (m_work_state == kRecording) {
    RecordTurns(turns);
    return;
  }
  for (unsigned k = 0; k < turns; ++k) Step();
}

// The state is looked up anew for each turn. If 3 turns are due and the signal starts a recording
// in the first, the other two are already recorded.
void DragReplayTimeBased::Step() {
  switch (m_work_state) {
    case kRecording:
      RecordTurns(1);  // begun by an earlier step of this cycle
      break;
    case kProjectOpen:
      ProjectOpenStep();
      break;
    case kCheckReplay:
      CheckReplayStep();
      break;
    case kCheckReplayStopping:
      CheckReplayStoppingStep();
      break;
    case kRunProject:
      RunProjectStep();
      break;
    case kRunProjectStopping:
      RunProjectStoppingStep();
      break;
    case kRunProjectListening:
      ListeningStep();
      break;
    default:
      break;
  }
}

// Spreads the movement between the last cycle's joint reading and this one over the turns that
// passed, so that a late cycle leaves evenly spaced samples.
void DragReplayTimeBased::RecordTurns(unsigned turns) {
  if (turns == 0) return;  // a step run at once after a late one: its turn was counted
  ReadJoints();
  if (!m_record_from_valid) {
    // The recording began since the last cycle: this cycle stands for its first turn.
    m_record_from = m_jnt_pos;  // keeps its capacity: no allocation in steady state
    m_record_from_valid = true;
    // There is no earlier position to interpolate from, so the single fraction is 1 and the
    // measured position itself is used.
    turns = 1;
  }
  m_record_sample = m_jnt_pos;
  // With 3 turns the fractions are 1/3, 2/3 and 1: a joint going from 0.0 to 0.3 gives 0.1, 0.2
  // and 0.3. The state test ends the loop as soon as a step closes the segment.
  for (unsigned k = 1; k <= turns && m_work_state == kRecording; ++k) {
    RecordingStep(static_cast<double>(k) / turns);
  }
  m_record_from = m_jnt_pos;
}

// Handles one turn. The checks run in order: loss of torque mode or motor power, the record
// signal, then room in the record; each can end the segment and go back to kProjectOpen.
void DragReplayTimeBased::RecordingStep(double fraction) {
  if (m_motor_control_mode.get() != kTorqueMode || m_rob_state.get() != kMotorOn) {
    // Hand guiding or motor power ended: so does the segment.
    SetState(kProjectOpen);
    const int r = EndSegment();
    if (r < 0) {
      // Set only where a signal controls recording: ProjectOpenStep then ignores the signal until
      // ClearErrorState is called.
      if (!m_record_setting.record_signal.empty()) m_error_state = kSegmentSaveFailed;
      // The payload of kNotifySaveError gives the cause: 1 for lost mode or power, 0 for a full
      // record.
      const int32_t lost_mode = 1;
      Tell(kNotifySaveError, static_cast<unsigned short>(-r), &lost_mode, sizeof(lost_mode), CycleReport::kSaveRefused);
    } else {
      // A successful save is not announced here; the report only gets the segment written.
      Report(CycleReport::kWrite);
    }
    return;
  }
  if (!m_record_setting.record_signal.empty()) {
    const int level = ReadSignal(m_record_setting.record_signal);
    // Only a change counts. A fall to 0 ends the segment, any other new level is just remembered.
    if (level != m_last_signal_level) {
      m_last_signal_level = level;
      if (level == 0) {
        const int r = EndSegment();
        // 0 marks a stop; ProjectOpenStep sends the same notification with 1 for a start.
        const uint8_t stop = 0;
        if (r < 0) m_error_state = kSegmentSaveFailed;
        Tell(kNotifyRecordState, static_cast<unsigned short>(r < 0 ? -r : 0), &stop, 1);
        SetState(kProjectOpen);
        return;
      }
    }
  }
  if (m_sample_num < m_max_sample_num) {
    // With a divider of 3, two turns return here and the third is recorded. A divider of 0 or 1
    // records every turn.
    if (++m_divider_count < m_sample_divider) return;
    // The shortest vector sets the limit, so a port sample of another size cannot cause an access
    // past the end. Joints beyond it keep the value m_record_sample already has.
    const std::size_t n = std::min(m_record_from.size(), std::min(m_jnt_pos.size(), m_record_sample.size()));
    for (std::size_t j = 0; j < n; ++j) {
      m_record_sample[j] = m_record_from[j] + (m_jnt_pos[j] - m_record_from[j]) * fraction;
    }
    // Velocities are not interpolated: every sample of one cycle gets the same reading.
    m_recorder->InsertRobotPPInfo(m_record_sample, m_jnt_vel);
    if (!m_record_setting.do_source.empty() && !m_do_values.empty()) {
      const int value = ReadSignal(m_record_setting.do_source);
      // A reading such as -1 is not passed on, because WriteSignal would turn it into 1, but it is
      // recorded as off.
      if (value == 0 || value == 1) WriteSignal(m_record_setting.do_name, value);
      m_do_values[0] = value > 0;
      m_recorder->InsertDoInfo(m_do_values);
    }
    ++m_sample_num;
    m_divider_count = 0;
    return;
  }
  // The record is full.
  const int r = EndSegment();
  if (r < 0) {
    if (!m_record_setting.record_signal.empty()) m_error_state = kSegmentSaveFailed;
    const int32_t full = 0;
    Tell(kNotifySaveError, static_cast<unsigned short>(-r), &full, sizeof(full));
  } else {
    Tell(kNotifyRecordFull, 0, nullptr, 0);
  }
  SetState(kProjectOpen);
}

// Starts a recording when the record signal rises to 1 while a project is open.
void DragReplayTimeBased::ProjectOpenStep() {
  if (m_record_setting.record_signal.empty()) return;
  const int level = ReadSignal(m_record_setting.record_signal);
  if (level == m_last_signal_level) return;
  // Remembered even if the start is then ignored or refused, so a signal that merely stays at 1
  // starts nothing once the error is cleared; it has to fall and rise again.
  m_last_signal_level = level;
  if (level != 1 || m_error_state != kNoError) return;
  const uint8_t start = 1;
  int answer = kDone;
  if (m_motor_control_mode.get() != kTorqueMode) {
    m_error_state = kRecordStartRefused;
    answer = kNotTorqueMode;
  } else if (m_rob_state.get() != kMotorOn) {
    m_error_state = kRecordStartRefused;
    answer = kRecordRobotNotReady;
  } else if (m_sample_num < m_max_sample_num) {
    SetState(kRecording);
    m_divider_count = 0;
  } else {
    m_error_state = kRecordStartRefused;  // full: recording does not start
  }
  Tell(kNotifyRecordState, static_cast<unsigned short>(answer), &start, 1);
}

// --- Recording operations ----------------------------------------------------------------------------

int32_t DragReplayTimeBased::ControlRecordState(bool start) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (start) {
    if (m_motor_control_mode.get() != kTorqueMode) return kNotTorqueMode;
    if (m_rob_state.get() != kMotorOn) return kRecordRobotNotReady;
    if (m_cur_project_name.empty()) {
      LOG(WARNING) << "DragReplayTimeBased: no project open, recording does not start";
      return kDone;
    }
    if (m_sample_num < m_max_sample_num) {
      // Takes the present level as the starting point. If the last known level were 1 and the
      // signal now stood at 0, the first recording step would see a fall and end the segment at
      // once.
      if (!m_record_setting.record_signal.empty()) m_last_signal_level = ReadSignal(m_record_setting.record_signal);
      m_divider_count = 0;
      SetState(kRecording);
    }
    return kDone;
  }
  if (m_work_state == kProjectOpen) return kDone;
  const int r = EndSegment();
  CatchUp();  // the segment on disk when the caller hears of it
  SetState(kProjectOpen);
  // Hands m_do_values to the replayer for segment 0, so that the output written next follows that
  // segment's start and not the last sample recorded.
  ReadSegmentStart(0);
  WriteRecordedOutput(m_record_setting.do_name);
  return r < 0 ? -r : kDone;
}

// Drops the samples and the count but leaves the work state alone. The mutex is held through
// CatchUp, so cycles in the meantime only add up their turns.
void DragReplayTimeBased::ClearRecord() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_recorder) m_recorder->ResetRecProj();
  m_sample_num = 0;
  CatchUp();
}

// The fraction is cut off, not rounded: 1 of 3 samples gives 33. A maximum of 0 gives 0 and avoids
// the division.
int32_t DragReplayTimeBased::GetTimePercent() {
  // Without the lock: the pendant asks while the cycle records.
  const unsigned max = m_max_sample_num.load();
  if (max == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(m_sample_num.load()) / max * 100.0);
}

void DragReplayTimeBased::ClearErrorState() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_error_state = kNoError;
}

// Reads the published atomic copy and not m_work_state, so a peer that polls it neither waits for
// an operation nor costs the cycle its lock. The mask picks the state out of a word that can hold
// further bits.
bool DragReplayTimeBased::IsRunningDragReplayTimeBased() { return Playing(m_published_state.load() & kStateMask); }

uint32_t DragReplayTimeBased::WorkState() { return m_published_state.load() & kStateMask; }

// Takes the mutex, as the cycle changes this value too. A cycle that meets the lock here skips its
// steps and makes them up in the next one.
int32_t DragReplayTimeBased::ErrorStateValue() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_error_state;
}

unsigned DragReplayTimeBased::SampleDivider() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_sample_divider;
}

// Needs no mutex: this and the sample count are atomics, which GetTimePercent also reads while
// recording goes on.
unsigned DragReplayTimeBased::MaxSampleNum() { return m_max_sample_num.load(); }

unsigned DragReplayTimeBased::SampleNum() { return m_sample_num.load(); }

// The copy returned is made before the lock is released, so the caller's string does not change
// with the project.
std::string DragReplayTimeBased::CurrentProject() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_cur_project_name;
}

std::string DragReplayTimeBased::RunProject() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_run_project_name;
}

// Copied whole under one lock, so that the fields belong to the same setting.
RunProjectSetting DragReplayTimeBased::RunSetting() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_run_setting;
}

int32_t DragReplayTimeBased::SegmentIndex() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_segment_index;
}
