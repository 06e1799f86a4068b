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
  AlarmStore InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id) override {
    bool busy = false;
    if (SystemLogManager::Instance()->InsertSystemLogRecord(record, id, &busy)) return AlarmStore::kStored;
    return busy ? AlarmStore::kBusy : AlarmStore::kFailed;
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
    m_unstored_cond.notify_all();
  }
  if (m_processor.joinable()) m_processor.join();
  if (m_history_writer.joinable()) m_history_writer.join();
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

size_t AlarmManager::UnstoredCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_unstored.size();
}

size_t AlarmManager::DroppedUnstoredCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_unstored_dropped;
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
    // The pendant takes the alarms in the order they were raised: one that came before
    // and still waits (the pendant connected while this one was being stored) goes first.
    const bool earlier_waits =
        std::any_of(m_alarm_queue.begin(), again, [](const AlarmQueueEntry& e) { return !e.reported; });
    if (!was_reported && !earlier_waits && CanReportLogToHMI()) {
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

void AlarmManager::SaveAlarmInfo(boost::shared_ptr<AlarmRecord> record) {
  bool behind = false;
  {
    // Records that wait for the database keep their order: a newer one waits behind them.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    behind = !m_unstored.empty();
    if (behind) KeepUnstored(record);
  }
  int id = -1;
  AlarmStore result = AlarmStore::kBusy;
  if (!behind) {
    m_peers->RemoveRedundantRecord();
    result = m_peers->InsertSystemLogRecord(record, &id);
  }
  // Only this thread writes a queued record's info text.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (result == AlarmStore::kBusy && !behind) KeepUnstored(record);
  record->InsertLogID(result == AlarmStore::kStored ? id : -1);
  if (result == AlarmStore::kFailed) {
    LOG(ERROR) << "Insert alarm[" << record->code << "] to database failed, Alarm info:" << record->info;
  }
}

void AlarmManager::KeepUnstored(const boost::shared_ptr<AlarmRecord>& record) {
  if (m_history_closed) {
    LOG(ERROR) << "Alarm[" << record->code << "] not stored: the database is busy and the controller stops";
    ++m_unstored_dropped;
    return;
  }
  if (m_unstored.size() >= kMaxUnstoredAlarms) {
    if (m_spell_dropped++ == 0) {
      LOG(ERROR) << kMaxUnstoredAlarms << " alarms wait for the busy database: the later ones are not stored";
    }
    ++m_unstored_dropped;
    return;
  }
  if (m_unstored.empty()) {
    LOG(WARNING) << "Database busy (another program holds its lock): alarm[" << record->code
                 << "] and the later ones are stored once it is free";
  }
  m_unstored.push_back(record);
  if (m_history_closing) return;  // the stop stores it
  if (!m_history_writer.joinable()) {
    m_history_writer = std::thread(&AlarmManager::HistoryWriter, this);
  } else {
    m_unstored_cond.notify_one();
  }
}

AlarmStore AlarmManager::StoreOldestWaiting(std::unique_lock<std::recursive_mutex>& lock) {
  // Only the history writer, or the stop once it has ended, takes from the front: the record
  // is still first when the lock is taken again.
  const boost::shared_ptr<AlarmRecord> record = m_unstored.front();
  lock.unlock();
  m_peers->RemoveRedundantRecord();
  int id = -1;
  const AlarmStore result = m_peers->InsertSystemLogRecord(record, &id);
  lock.lock();
  if (result == AlarmStore::kBusy) return result;
  m_unstored.pop_front();
  if (result != AlarmStore::kStored) {
    LOG(ERROR) << "Insert alarm[" << record->code << "] to database failed, Alarm info:" << record->info;
  }
  return result;
}

void AlarmManager::HistoryWriter() {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  size_t stored = 0;
  while (!m_stop && !m_history_closing) {
    if (m_unstored.empty()) {
      m_unstored_cond.wait(lock);
      continue;
    }
    const AlarmStore result = StoreOldestWaiting(lock);
    if (result == AlarmStore::kBusy) {
      m_unstored_cond.wait_for(lock, std::chrono::milliseconds(kStoreRetryPauseMs),
                               [this] { return m_stop || m_history_closing; });
      continue;
    }
    if (result == AlarmStore::kStored) ++stored;
    if (m_unstored.empty()) {
      LOG(WARNING) << "Database free again: " << stored << " alarms that waited for it stored"
                   << (m_spell_dropped > 0 ? ", " + std::to_string(m_spell_dropped) + " not stored (more than " +
                                                 std::to_string(kMaxUnstoredAlarms) + " waited)"
                                           : std::string());
      stored = 0;
      m_spell_dropped = 0;
    }
  }
}

size_t AlarmManager::StoreWaitingBeforeStop() {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  m_history_closing = true;
  m_unstored_cond.notify_all();
  if (m_history_writer.joinable()) {
    lock.unlock();
    m_history_writer.join();
    lock.lock();
  }
  const size_t waiting = m_unstored.size();
  if (waiting > 0) LOG(WARNING) << "Controller stop: " << waiting << " alarms wait for the busy database, stored now";
  size_t stored = 0;
  size_t failed = 0;
  while (!m_unstored.empty()) {
    const AlarmStore result = StoreOldestWaiting(lock);
    if (result == AlarmStore::kBusy) break;  // still held after the busy wait: the rest would wait as long
    if (result == AlarmStore::kStored) {
      ++stored;
    } else {
      ++failed;
    }
  }
  const size_t lost = m_unstored.size() + failed + m_spell_dropped;
  m_unstored_dropped += m_unstored.size() + failed;
  m_unstored.clear();
  m_history_closed = true;
  if (waiting > 0 || lost > 0) {
    const std::string counts = "Controller stop: " + std::to_string(stored) +
                               " alarms that waited for the busy database stored, " + std::to_string(lost) +
                               " not stored";
    if (lost > 0) {
      LOG(ERROR) << counts;
    } else {
      LOG(WARNING) << counts;
    }
  }
  return lost;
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
