#include "alarm/alarm_manager.h"

#include <algorithm>
#include <chrono>

#include <glog/logging.h>
#include <rtt/os/TimeService.hpp>

#include "database/logic/log_content_manager.h"
#include "database/logic/system_log_manager.h"
#include "network/robot_server.h"

namespace {

constexpr const char* kTrivialAlarms[] = {"50024"};
constexpr int64_t kNSecsPerMSec = 1000000;

class ControllerAlarmPeers : public AlarmPeers {
 public:
  ALARM_LEVEL QueryLogLevel(const std::string& code) override {
    return LogContentManager::GetInstance()->QueryLogLevel(code);
  }
  ALARM_LEVEL DefaultLogLevel(const std::string& code) override { return LogContentManager::DefaultLogLevel(code); }
  bool RemoveRedundantRecord() override { return SystemLogManager::Instance()->RemoveRedundantRecord(); }
  bool InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id) override {
    return SystemLogManager::Instance()->InsertSystemLogRecord(record, id);
  }
  bool IsMainClientValid() override { return RobotServer::GetInstance()->IsMainClientValid(); }
  bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) override {
    return RobotServer::GetInstance()->SendCommand(id, argument, payload, length);
  }
  int64_t NowNSecs() override { return RTT::os::TimeService::Instance()->getNSecs(); }
};

}  // namespace

std::unique_ptr<AlarmPeers> MakeControllerAlarmPeers() { return std::unique_ptr<AlarmPeers>(new ControllerAlarmPeers()); }

std::string FitNotificationPayload(const std::string& text) {
  if (text.size() <= static_cast<size_t>(hmi::kMaxNotificationPayload)) return text;
  size_t cut = hmi::kMaxNotificationPayload;
  // Do not split a UTF-8 sequence: back off over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool IsTrivialAlarm(const std::string& code) {
  for (const char* trivial : kTrivialAlarms) {
    if (code.compare(0, 5, trivial) == 0) return true;
  }
  return false;
}

AlarmManager* AlarmManager::Instance() {
  static AlarmManager instance(MakeControllerAlarmPeers());
  return &instance;
}

AlarmManager::AlarmManager(std::unique_ptr<AlarmPeers> peers) : m_peers(std::move(peers)) {}

AlarmManager::~AlarmManager() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_stop = true;
    m_cond.notify_all();
  }
  if (m_processor.joinable()) m_processor.join();
}

bool AlarmManager::IsMinor(const AlarmRecord& record) {
  return record.level != ALARM_LEVEL_ERROR && record.source != ALARM_SOURCE_PENDANT;
}

void AlarmManager::ReportLogInfo(const std::string& code, ALARM_SOURCE source, const std::string& arg,
                                 ALARM_LEVEL level, bool skip_level_check) {
  if (code.empty()) return;
  ALARM_LEVEL table_level = m_peers->QueryLogLevel(code);
  if (table_level == ALARM_LEVEL_NONE && source != ALARM_SOURCE_PENDANT) {
    // A database made by an older version lacks the codes added since: the controller's
    // own alarms are raised all the same.
    table_level = m_peers->DefaultLogLevel(code);
    if (table_level != ALARM_LEVEL_NONE) {
      LOG(WARNING) << "Alarm[" << code << "] not exist in database file, raised with its default level "
                   << static_cast<int>(table_level);
    }
  }
  if (!skip_level_check && table_level != level) LOG(WARNING) << "Alarm[" << code << "] report wrong alarm level";
  if (table_level == ALARM_LEVEL_NONE) {
    LOG(ERROR) << "Alarm[" << code << "] not exist in database file";
    return;
  }
  boost::shared_ptr<AlarmRecord> record(new AlarmRecord(code, source, table_level, arg));
  const int64_t now = m_peers->NowNSecs();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& recent : m_recent_reports) {
      if (recent.second == record->info && (now - recent.first) / kNSecsPerMSec < kRepeatWindowMs) return;
    }
    if (IsMinor(*record)) {
      const int32_t before = m_minor_alarm_count++;
      if (m_minor_alarm_count > kMaxMinorAlarms) {
        const auto old = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(), [](const AlarmQueueEntry& e) {
          return e.handled && e.saved && e.record->level != ALARM_LEVEL_ERROR;
        });
        if (old != m_alarm_queue.end()) {
          m_alarm_queue.erase(old);
          m_minor_alarm_count = before;
        }
      }
    }
    AlarmQueueEntry entry;
    entry.record = record;
    m_alarm_queue.push_back(entry);
    StartProcessorLogRecord();
    if (m_recent_reports.size() >= kRecentReports) m_recent_reports.pop_front();
    m_recent_reports.emplace_back(now, record->info);
  }
  if (!IsTrivialAlarm(code)) LOG(INFO) << "Alarm recv, Code[" << code << "] report, Arg[" << arg << "]";
}

void AlarmManager::StartProcessorLogRecord() {
  if (!m_processor.joinable()) {
    LOG(INFO) << "Start log record processor thread";
    m_processor = std::thread(&AlarmManager::LogRecordProcessor, this);
  } else {
    m_cond.notify_one();
  }
}

boost::shared_ptr<AlarmRecord> AlarmManager::GetFirstUnhandleAlarm() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (const AlarmQueueEntry& entry : m_alarm_queue) {
    if (!entry.handled) return entry.record;
  }
  return boost::shared_ptr<AlarmRecord>();
}

void AlarmManager::MarkFirstAlarmAsHandled() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(),
                               [](const AlarmQueueEntry& e) { return !e.handled; });
  if (it == m_alarm_queue.end()) return;
  it->handled = true;
  if (it->saved && it->reported) {
    if (IsMinor(*it->record)) --m_minor_alarm_count;
    m_alarm_queue.erase(it);
  }
}

void AlarmManager::ShouldReportLogToHMI(bool enable) { m_report_to_hmi = enable; }

void AlarmManager::ReportCachedAlarmToHMI() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_alarm_queue.empty() || !m_processor.joinable()) return;
  LOG(INFO) << "Alarm manager will report cached alarm info";
  m_cond.notify_one();
}

bool AlarmManager::CanReportLogToHMI() { return m_report_to_hmi && m_peers->IsMainClientValid(); }

size_t AlarmManager::QueuedCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_alarm_queue.size();
}

void AlarmManager::LogRecordProcessor() {
  LOG(INFO) << "Log record processor start to run";
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  m_running = true;
  bool pause = false;
  while (!m_stop) {
    if (pause) {
      // The last send to a connected pendant failed: do not spin on it.
      m_cond.wait_for(lock, std::chrono::milliseconds(kResendPauseMs));
      pause = false;
      continue;
    }
    const bool can_report = CanReportLogToHMI();
    const auto it = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(), [can_report](const AlarmQueueEntry& e) {
      return !e.saved || (can_report && !e.reported);
    });
    if (it == m_alarm_queue.end()) {
      m_cond.wait(lock);
      continue;
    }
    const boost::shared_ptr<AlarmRecord> record = it->record;
    const bool was_saved = it->saved;
    const bool was_reported = it->reported;
    if (!was_saved) {
      // A slow database never blocks reporters.
      lock.unlock();
      SaveAlarmInfo(record);
      lock.lock();
    }
    const auto again = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(),
                                    [&record](const AlarmQueueEntry& e) { return e.record == record; });
    if (again == m_alarm_queue.end()) continue;
    again->saved = true;
    if (!was_reported && CanReportLogToHMI()) {
      if (ReportAlarmToHMI(record)) {
        again->reported = true;
      } else {
        pause = true;
      }
    }
    if (again->handled && again->reported) {
      if (IsMinor(*record)) --m_minor_alarm_count;
      m_alarm_queue.erase(again);
    }
  }
  m_running = false;
  LOG(INFO) << "Log record processor stop";
}

bool AlarmManager::SaveAlarmInfo(boost::shared_ptr<AlarmRecord> record) {
  m_peers->RemoveRedundantRecord();
  int id = -1;
  const bool ok = m_peers->InsertSystemLogRecord(record, &id);
  // Only this thread writes a queued record's info text.
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    record->InsertLogID(id);
  }
  if (!ok) LOG(ERROR) << "Insert alarm[" << record->code << "] to database failed, Alarm info:" << record->info;
  return ok;
}

bool AlarmManager::ReportAlarmToHMI(boost::shared_ptr<AlarmRecord> record) {
  const std::string payload = FitNotificationPayload(record->info);
  const bool sent = m_peers->SendCommand(hmi::HMI_SEND_SYSTEM_STATE, hmi::kSystemStateAlarmText, payload.data(),
                                         static_cast<int>(payload.size()));
  if (sent) {
    if (!IsTrivialAlarm(record->code)) {
      LOG(INFO) << "Alarm report to HMI success, Code:" << record->code << ", Module:" << static_cast<int>(record->source);
    }
  } else {
    LOG(ERROR) << "Alarm report to HMI failed, This shouldn't happend, Code:" << record->code;
  }
  return sent;
}
