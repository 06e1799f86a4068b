// The stored projects of the time-based lead-through component: the list built from the
// replay folder, and creating, saving, cancelling, deleting and selecting projects.
// A project N is "N_robot.reps" and "N_do.reps" (written by the recorder) and the empty
// marker "N.check", written last when the project is saved: a project is stored exactly
// when its marker exists.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "channel/lead_through/drag_replay_time_based.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/system_symbol_manager.h"
#include "util/file/file_replace.h"

namespace fs = boost::filesystem;

namespace {

constexpr const char* kMarkerSuffix = ".check";

// Whether `name` ends with `pattern`, in which '?' stands for any one character.
bool EndsWithPattern(const std::string& name, const char* pattern) {
  const size_t n = std::strlen(pattern);
  if (name.size() < n) return false;
  const size_t offset = name.size() - n;
  for (size_t i = 0; i < n; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[offset + i]) return false;
  }
  return true;
}

std::string ProjectFile(const std::string& name, const char* suffix) {
  return time_based::ReplayFolder() + name + suffix;
}

// Removes `path`; a missing file is no error. False with the error text otherwise.
bool RemoveFile(const std::string& path, std::string& error) {
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace

bool DragReplayTimeBased::PlaybackRuns() const { return Playing(m_work_state); }

bool DragReplayTimeBased::IsStoredProject(const std::string& name) const {
  if (std::find(m_replay_projects.begin(), m_replay_projects.end(), name) != m_replay_projects.end()) return true;
  boost::system::error_code ec;
  return fs::exists(ProjectFile(name, kMarkerSuffix), ec);
}

void DragReplayTimeBased::InitProjectList() {
  m_replay_projects.clear();
  const std::string folder = time_based::ReplayFolder();
  boost::system::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  std::set<std::string> records;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_directory(it->symlink_status())) continue;
    const std::string file = it->path().filename().string();
    std::string name;
    if (EndsWithPattern(file, ".check")) {
      name = file.substr(0, file.size() - 6);
      if (time_based::IsValidProjectName(name)) {
        m_replay_projects.push_back(name);
      } else {
        LOG(WARNING) << "DragReplayTimeBased: marker " << file << " names no project, not listed";
      }
    } else if (EndsWithPattern(file, "_robot?reps")) {
      records.insert(file.substr(0, file.size() - 11));
    } else if (EndsWithPattern(file, "_do?reps")) {
      records.insert(file.substr(0, file.size() - 8));
    }
  }
  for (const std::string& listed : m_replay_projects) records.erase(listed);
  // Record files without a marker belong to a project that was never saved.
  for (const std::string& name : records) {
    if (name.empty()) continue;
    for (const char* suffix : {time_based::kRobotSuffix, time_based::kDoSuffix}) {
      std::string error;
      const std::string path = ProjectFile(name, suffix);
      if (!RemoveFile(path, error)) {
        LOG(WARNING) << "Remove invalid drag file[" << path << "] failed, err:" << error;
        break;
      }
    }
  }
}

std::vector<std::string>& DragReplayTimeBased::GetReplayProjects() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_replay_projects;
}

bool DragReplayTimeBased::RemoveProjectFiles(const std::string& name, bool with_marker, const char* failure_text) {
  std::vector<std::string> paths;
  if (with_marker) paths.push_back(ProjectFile(name, kMarkerSuffix));
  paths.push_back(ProjectFile(name, time_based::kRobotSuffix));
  paths.push_back(ProjectFile(name, time_based::kDoSuffix));
  for (const std::string& path : paths) {
    std::string error;
    if (!RemoveFile(path, error)) {
      LOG(ERROR) << failure_text << "[" << path << "] failed, err:" << error;
      return false;
    }
  }
  return true;
}

int32_t DragReplayTimeBased::CreateProject(LeadThroughProjPara& para) {
  int32_t result = TimeBasedRecorder::kFailed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string name = lead_through::FieldText(para.proj_name);
    if (!m_recorder || PlaybackRuns()) {
      LOG(ERROR) << "DragReplayTimeBased: no project is created while a playback runs";
      return TimeBasedRecorder::kFailed;
    }
    if (!time_based::IsValidProjectName(name)) {
      LOG(ERROR) << "DragReplayTimeBased: project name \"" << name << "\" refused";
      return TimeBasedRecorder::kFailed;
    }
    // Recording over a stored project would lose it: it must be deleted first.
    if (IsStoredProject(name)) {
      LOG(ERROR) << "DragReplayTimeBased: project " << name << " is stored; delete it before recording anew";
      return TimeBasedRecorder::kFailed;
    }
    // The record length in seconds is kept as an unsigned count: longer lengths would not
    // fit it (and one sample would stand for days of motion).
    constexpr int32_t kMaxRecordMinutes = static_cast<int32_t>(std::numeric_limits<uint32_t>::max() / 60u);
    if (para.record_minutes < 1 || para.record_minutes > kMaxRecordMinutes) {
      LOG(ERROR) << "DragReplayTimeBased: record length of " << para.record_minutes << " min refused";
      return TimeBasedRecorder::kFailed;
    }
    m_record_setting.do_source = lead_through::FieldText(para.do_source);
    m_record_setting.do_name = lead_through::FieldText(para.do_name);
    m_record_setting.record_signal = lead_through::FieldText(para.record_signal);
    std::vector<std::string> names;
    m_record_do_num = m_record_setting.do_source.empty() ? 0 : kSampleSignalCount;
    if (m_record_do_num > 0) names.push_back(m_record_setting.do_name);
    m_do_values.resize(static_cast<size_t>(m_record_do_num), false);
    m_cur_project_name = name;

    // One sample per 4 ms per minute of capacity, in whole cycles: about 15000 samples at most.
    const double period_ms = std::max(1.0, std::floor(m_period * 1000.0));
    m_sample_divider = static_cast<unsigned>(std::ceil(kSampleMsPerMinute * para.record_minutes / period_ms));
    const double dt = m_sample_divider * m_period;
    const double length = para.record_minutes * 60.0;
    m_max_sample_num = static_cast<unsigned>(length / dt);
    m_sample_num = 0;
    m_divider_count = 0;

    TimeBasedRecordSetting setting;
    setting.robot_dt = dt;
    setting.axis_num = m_axes;
    setting.do_dt = dt;
    setting.do_num = static_cast<unsigned>(m_record_do_num);
    setting.do_names = names;
    setting.record_limit = static_cast<unsigned>(length);
    result = m_recorder->CreateRecProj(name, setting);
    const double threshold = para.vel_check_threshold;
    if (std::isfinite(threshold) && threshold >= 0.0) {
      m_recorder->SetBeginEndVelCheckThreshold(threshold);
    } else {
      LOG(ERROR) << "DragReplayTimeBased: start/end speed threshold " << threshold << " refused, default kept";
    }
    SetState(kProjectOpen);
  }
  StartActivity();
  return result;
}

int32_t DragReplayTimeBased::SaveProject() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CatchUp();  // what the cycle told the pendant first, its segments on disk
  if (m_cur_project_name.empty()) {
    Notify(kNotifyProjectSaved, 0, nullptr, 0);
    return 0;
  }
  if (!m_recorder || PlaybackRuns()) {
    LOG(ERROR) << "DragReplayTimeBased: the project is not saved while a playback runs";
    Notify(kNotifyProjectSaved, 1, nullptr, 0);
    return 1;
  }
  // Read back what has been recorded: the segments written so far.
  m_replayer->EndReplayProj();
  m_project_loaded = false;
  size_t segments = 0;
  if (m_replayer->LoadReplayFiles(m_cur_project_name, m_recorder->RobotFilePath(), m_recorder->DoFilePath(),
                                  TimeBasedReplaySetting{1.0}) == TimeBasedReplayer::kOk) {
    segments = m_replayer->GetSegmentNum();
  }
  m_replayer->EndReplayProj();
  if (segments == 0) {
    Notify(kNotifyProjectSaved, 1, nullptr, 0);
    return 1;
  }
  // The marker is made ready first, so that a folder that takes no file keeps the project open.
  util::file::FileReplacement marker(ProjectFile(m_cur_project_name, kMarkerSuffix));
  if (!marker.Open()) {
    LOG(ERROR) << "DragReplayTimeBased: can't create the marker of project " << m_cur_project_name << ": "
               << marker.Error();
    Notify(kNotifyProjectSaved, 1, nullptr, 0);
    return 1;
  }
  SetState(kIdle);
  const std::string name = m_cur_project_name;
  m_cur_project_name.clear();
  if (m_recorder->EndRecProj() != TimeBasedRecorder::kOk || !marker.Commit()) {
    // Record files without their marker are removed at the next start.
    LOG(ERROR) << "DragReplayTimeBased: project " << name << " could not be saved";
    Notify(kNotifyProjectSaved, 1, nullptr, 0);
    return 1;
  }
  m_replay_projects.push_back(name);
  Notify(kNotifyProjectSaved, 0, nullptr, 0);
  return 0;
}

void DragReplayTimeBased::CancelProject() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_cur_project_name.empty()) return;
  if (!m_recorder || PlaybackRuns()) {
    LOG(ERROR) << "DragReplayTimeBased: the project is not cancelled while a playback runs";
    return;
  }
  SetState(kIdle);
  m_recorder->AbandonRecProj();
  m_replayer->EndReplayProj();
  m_project_loaded = false;
  RemoveProjectFiles(m_cur_project_name, false, "Remove file");
  m_cur_project_name.clear();
}

void DragReplayTimeBased::DeleteProject(const std::string name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (name.empty()) return;
  if (!time_based::IsValidProjectName(name)) {
    LOG(ERROR) << "DragReplayTimeBased: project name \"" << name << "\" refused";
    return;
  }
  if (!m_replayer || PlaybackRuns()) {
    LOG(ERROR) << "DragReplayTimeBased: no project is deleted while a playback runs";
    return;
  }
  m_replayer->EndReplayProj();
  m_project_loaded = false;
  const bool removed = RemoveProjectFiles(name, true, "Remove file");
  if (removed) {
    const auto it = std::find(m_replay_projects.begin(), m_replay_projects.end(), name);
    if (it != m_replay_projects.end()) m_replay_projects.erase(it);
  }
  // Listening for the start signal, whose cycle loads no file: the run project is loaded
  // again (unless it is the one deleted).
  if (m_work_state == kRunProjectListening && name != m_run_project_name) LoadRunProject();
}

LeadThroughProj DragReplayTimeBased::GetReplayProjectPara(std::string name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CatchUp();  // what the cycle told the pendant first
  LeadThroughProj record;
  std::memset(&record, 0, sizeof(record));
  const auto refuse = [&]() {
    Notify(kNotifyProjectPara, 1, &record, sizeof(record));
    return record;
  };
  if (name.empty()) return refuse();
  if (!m_replayer || PlaybackRuns()) {
    LOG(ERROR) << "DragReplayTimeBased: no project is selected while a playback runs";
    return refuse();
  }
  m_replayer->EndReplayProj();
  m_project_loaded = false;
  m_run_setting.run_ratio = 1.0;
  if (m_replayer->LoadReplayProj(name, TimeBasedReplaySetting{1.0}) != TimeBasedReplayer::kOk) return refuse();
  m_project_loaded = true;
  m_loaded_project = m_run_project_name = name;
  SegmentWeights(m_run_setting.seg_weights);

  TimeBasedRecordSetting recorded;
  m_replayer->GetProjRecordSetting(recorded);
  m_run_setting.start_signal.clear();
  m_run_setting.continue_signal.clear();
  m_run_setting.finish_signal.clear();
  m_run_setting.do_name.clear();
  m_run_setting.do_num = static_cast<int32_t>(recorded.do_num);
  m_do_values.resize(recorded.do_num, false);

  bool system_signal = false;
  if (!recorded.do_names.empty()) {
    const std::string& signal = recorded.do_names.front();
    if (ReadSignal(signal) >= 0) {
      boost::shared_ptr<SymbolRecord> variable = SystemSymbolManager::Instance()->GetSignalVariableByName(signal);
      if (!variable) {
        LOG(ERROR) << "Get signal variable: " << signal << " failed";
      } else {
        lead_through::SetField(record.do_name, signal);
        const int type = variable->GetType();
        const bool digital = type >= 12 && type <= 15 && variable->GetValue() != nullptr;
        system_signal = digital && static_cast<const SignalT<int>*>(variable->GetValue())->m_systemInput;
        if (!system_signal) m_run_setting.do_name = signal;
      }
    }
  }
  const double ratio = m_replayer->GetRecordedVelRatio();
  if (!(ratio >= kMinReplayRatio)) {
    m_run_setting.max_ratio = record.max_ratio = m_run_setting.run_ratio = kMinReplayRatio;
    m_replayer->ResetReplaySetting(TimeBasedReplaySetting{kMinReplayRatio});
  } else {
    m_run_setting.max_ratio = record.max_ratio = ratio;
    if (ratio < 1.0) {
      m_run_setting.run_ratio = ratio;
      m_replayer->ResetReplaySetting(TimeBasedReplaySetting{ratio});
    }
  }
  m_run_setting.cycle_enable = 0;
  Notify(kNotifyProjectPara, 0, &record, sizeof(record));
  // A system signal reports the controller's state: the run does not write it.
  if (system_signal) RaiseAlarm("10385", ALARM_SOURCE_LEAD_THROUGH_PROJECT);
  return record;
}
