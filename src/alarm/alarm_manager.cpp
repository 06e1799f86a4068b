/*
 * Queues raised alarms, stores them in the history database and sends them to the pendant.
 * ReportLogInfo puts a record in m_alarm_queue and wakes the processor thread, which stores first
 * and sends second; an entry leaves once it is handled, saved and reported. A record the database
 * can't take yet moves on to m_unstored, which a second thread, the history writer, empties oldest
 * first. SyncWaitingFile mirrors that list to a file, so that ResumeWaitingAlarms can take it up
 * at the next start and StoreWaitingBeforeStop can leave a rest behind. m_mutex guards the shared
 * state and is released around database, file and send calls.
 */
#include "alarm/alarm_manager.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

#include <glog/logging.h>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/TimeService.hpp>

#include "alarm/waiting_alarms.h"
#include "database/dao/db_manager.h"
#include "database/logic/log_content_manager.h"
#include "database/logic/system_log_manager.h"
#include "network/robot_server.h"

namespace {

constexpr const char* kTrivialAlarms[] = {"50024"};
constexpr int64_t kNSecsPerMSec = 1000000;

constexpr const char* kWaitingAlarmsSuffix = "_waiting_alarms";

// Ties the alarm manager to the database, the pendant connection and the clock. AlarmManager
// reaches them through m_peers alone, and makes the slow calls among them, storing and sending,
// with m_mutex released.
class ControllerAlarmPeers : public AlarmPeers {
 public:
  ALARM_LEVEL QueryLogLevel(const std::string& code) override {
    return LogContentManager::GetInstance()->QueryLogLevel(code);
  }
  ALARM_LEVEL DefaultLogLevel(const std::string& code) override { return LogContentManager::DefaultLogLevel(code); }
  AlarmStore InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool at_once) override {
    // The result decides whether a record is tried again. In use, busy and not writable are kept
    // apart from kFailed, which ends the attempts: StoreOldestWaiting takes a failed record off
    // the waiting list. A database code not listed here counts as failed.
    switch (SystemLogManager::Instance()->StoreAlarmRecord(record, id, at_once)) {
      case rc::db::kDBOk:
        return AlarmStore::kStored;
      case rc::db::kDBInUse:
        return AlarmStore::kInUse;
      case rc::db::kDBBusy:
        return AlarmStore::kBusy;
      case rc::db::kDBNotWritable:
        return AlarmStore::kUnwritable;
      default:
        return AlarmStore::kFailed;
    }
  }
  bool HistoryAfter(int after, std::vector<StoredAlarm>* rows) override {
    std::vector<SystemLogManager::Row> read;
    // On a failed read the caller's rows stay as they were; they are cleared only once the new
    // ones are there.
    if (!SystemLogManager::Instance()->RowsAfter(after, &read)) return false;
    rows->clear();
    for (const SystemLogManager::Row& row : read) rows->push_back(StoredAlarm{row.id, row.code, row.time, row.arg});
    return true;
  }
  // The file lies beside the database, its name being the database path with the suffix added:
  // "robot.db" would give "robot.db_waiting_alarms".
  std::string WaitingAlarmsPath() override { return rc::db::DBManager::DatabasePath() + kWaitingAlarmsSuffix; }
  bool IsMainClientValid() override { return RobotServer::GetInstance()->IsMainClientValid(); }
  bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) override {
    return RobotServer::GetInstance()->SendCommand(id, argument, payload, length);
  }
  int64_t NowNSecs() override { return RTT::os::TimeService::Instance()->getNSecs(); }
};

}  // namespace

std::unique_ptr<AlarmPeers> MakeControllerAlarmPeers() { return std::unique_ptr<AlarmPeers>(new ControllerAlarmPeers()); }

// Cuts the text to at most kMaxNotificationPayload bytes without leaving half a character at the
// end. Were the limit 10 and a three-byte character to fill bytes 8 to 10, the cut would start at
// 10, step back over the two continuation bytes and end at 8, so the whole character is left out.
std::string FitNotificationPayload(const std::string& text) {
  if (text.size() <= static_cast<size_t>(hmi::kMaxNotificationPayload)) return text;
  // The text is longer than the limit here, so text[cut], the first byte left out, exists. If that
  // byte starts a character, the cut is already right.
  size_t cut = hmi::kMaxNotificationPayload;
  // Do not split a UTF-8 sequence: back off over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Compares the first five characters, so a longer code that begins with a listed one matches too,
// and a shorter one does not. A trivial alarm is queued, stored and sent like the others; only its
// information lines in the log are left out.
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

// Ends both threads but stores nothing that still waits: that is the work of
// StoreWaitingBeforeStop. The lock is given up before the joins, because both threads need it to
// see m_stop and finish.
AlarmManager::~AlarmManager() {
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
    m_stop = true;
    m_cond.notify_all();
    m_unstored_cond.notify_all();
  }
  // The processor is joined first, since it can start the history writer through KeepUnstored.
  // Once it has ended, the check of m_history_writer below can't miss a thread started late.
  if (m_processor.joinable()) m_processor.join();
  if (m_history_writer.joinable()) m_history_writer.join();
}

// Minor alarms are the ones counted in m_minor_alarm_count and held to kMaxMinorAlarms. Code that
// takes a minor entry off the queue has to keep that count in step.
bool AlarmManager::IsMinor(const AlarmRecord& record) {
  return record.level != ALARM_LEVEL_ERROR && record.source != ALARM_SOURCE_PENDANT;
}

// Raises an alarm without waiting for its storage or sending; the caller only queues it. The level
// recorded is the one found for the code, not the one passed in: a differing argument gives a
// warning in the log and nothing more. An empty code, or one without a known level, is not queued.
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
    std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
    // Drops a repeat of the same info text within the window. A dropped repeat does not renew the
    // time, so an alarm raised without pause still gets through once per window. The division
    // rounds down: 1,999,999 ns count as 1 ms.
    for (const auto& recent : m_recent_reports) {
      if (recent.second == record->info && (now - recent.first) / kNSecsPerMSec < kRepeatWindowMs) return;
    }
    if (IsMinor(*record)) {
      const int32_t before = m_minor_alarm_count++;
      // Over the limit, the oldest entry that is handled, saved and no error makes room, even if
      // the pendant has not had it. The count then goes back to its former value, one out and one
      // in. If no entry qualifies, the new alarm is queued all the same and the count stays above
      // the limit.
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
    // The list keeps the last kRecentReports alarms, so a repeat is recognised only while its
    // first report is still among them. The text is noted under the lock, before the processor can
    // store the record and put its log id in.
    if (m_recent_reports.size() >= kRecentReports) m_recent_reports.pop_front();
    m_recent_reports.emplace_back(now, record->info);
  }
  if (!IsTrivialAlarm(code)) LOG(INFO) << "Alarm recv, Code[" << code << "] report, Arg[" << arg << "]";
}

// Called with m_mutex held. The thread is started by the first alarm; it then blocks on the mutex
// until the reporter leaves, and finds the entry already queued.
void AlarmManager::StartProcessorLogRecord() {
  if (!m_processor.joinable()) {
    LOG(INFO) << "Start log record processor thread";
    m_processor = std::thread(&AlarmManager::LogRecordProcessor, this);
  } else {
    m_cond.notify_one();
  }
}

// Returns the oldest entry not yet handled, or a null pointer, and leaves it in the queue. New
// entries go to the back and unhandled ones are not erased, so the same record is returned until
// MarkFirstAlarmAsHandled is called.
boost::shared_ptr<AlarmRecord> AlarmManager::GetFirstUnhandleAlarm() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  for (const AlarmQueueEntry& entry : m_alarm_queue) {
    if (!entry.handled) return entry.record;
  }
  return boost::shared_ptr<AlarmRecord>();
}

void AlarmManager::MarkFirstAlarmAsHandled() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  const auto it = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(),
                               [](const AlarmQueueEntry& e) { return !e.handled; });
  if (it == m_alarm_queue.end()) return;
  it->handled = true;
  // Whichever comes last takes the entry out: this method if the record is already saved and
  // reported, otherwise the processor once it has done both.
  if (it->saved && it->reported) {
    if (IsMinor(*it->record)) --m_minor_alarm_count;
    m_alarm_queue.erase(it);
  }
}

// Sets the flag without waking the processor. For alarms already queued, ReportCachedAlarmToHMI
// gives the wake-up, so it belongs after this call.
void AlarmManager::ShouldReportLogToHMI(bool enable) { m_report_to_hmi = enable; }

void AlarmManager::ReportCachedAlarmToHMI() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  if (m_alarm_queue.empty() || !m_processor.joinable()) return;
  LOG(INFO) << "Alarm manager will report cached alarm info";
  m_cond.notify_one();
}

bool AlarmManager::CanReportLogToHMI() { return m_report_to_hmi && m_peers->IsMainClientValid(); }

size_t AlarmManager::QueuedCount() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  return m_alarm_queue.size();
}

size_t AlarmManager::UnstoredCount() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  return m_unstored.size();
}

size_t AlarmManager::DroppedUnstoredCount() {
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  return m_unstored_dropped;
}

void AlarmManager::LogRecordProcessor() {
  // Started by the first report, which may be a real-time cycle's: it stores, logs and sends
  // as an ordinary thread on any CPU of the process, as the history writer it starts.
  RTT::os::BecomeOrdinaryThread();
  LOG(INFO) << "Log record processor start to run";
  std::unique_lock<RTT::os::MutexRecursive> lock(m_mutex);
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
    // Picks the oldest entry with work left. With a saved but unsent alarm A ahead of an unsaved
    // B, B is picked while no pendant can take alarms, and A as soon as one can.
    const auto it = std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(), [can_report](const AlarmQueueEntry& e) {
      return !e.saved || (can_report && !e.reported);
    });
    if (it == m_alarm_queue.end()) {
      if (m_file_kept && m_file_dirty) {
        // Once the pendant has what came: the file is written after a burst, not for each.
        lock.unlock();
        SyncWaitingFile();
        lock.lock();
        continue;
      }
      m_cond.wait(lock);
      continue;
    }
    // This shared pointer keeps the record alive while the lock is open, even if its entry is
    // erased from the queue meanwhile.
    const boost::shared_ptr<AlarmRecord> record = it->record;
    const bool was_saved = it->saved;
    const bool was_reported = it->reported;
    AlarmStore stored = AlarmStore::kStored;
    if (!was_saved) {
      // Never waits: neither reporters nor the pendant wait for the database.
      lock.unlock();
      stored = SaveAlarmInfo(record);
      lock.lock();
    }
    // The queue can gain and lose entries whenever the lock is released, so the entry is looked up
    // again by its record instead of through the old iterator. Not finding it is a normal outcome.
    const auto entry_of = [this, &record] {
      return std::find_if(m_alarm_queue.begin(), m_alarm_queue.end(),
                          [&record](const AlarmQueueEntry& e) { return e.record == record; });
    };
    auto again = entry_of();
    if (again != m_alarm_queue.end()) {
      // Means that the processor is done with storing, not that the database has the record. One
      // that has to wait is passed to KeepUnstored below, and a failed one is not tried again.
      again->saved = true;
      // The pendant takes the alarms in the order they were raised: one that came before
      // and still waits (the pendant connected while this one was being stored) goes first.
      const bool earlier_waits =
          std::any_of(m_alarm_queue.begin(), again, [](const AlarmQueueEntry& e) { return !e.reported; });
      if (!was_reported && !earlier_waits && CanReportLogToHMI()) {
        // A send waits as long as a connected pendant takes nothing: the reporters, the
        // real-time cycles among them, do not wait for it. Only this thread sends, and what
        // is queued meanwhile comes after this one.
        lock.unlock();
        const bool sent = ReportAlarmToHMI(record);
        lock.lock();
        again = entry_of();
        // The entry stays unreported, so the loop picks it again after the pause, or earlier if a
        // new alarm wakes the thread.
        if (!sent) pause = true;
        if (sent && again != m_alarm_queue.end()) again->reported = true;
      }
      if (again != m_alarm_queue.end() && again->handled && again->reported) {
        if (IsMinor(*record)) --m_minor_alarm_count;
        m_alarm_queue.erase(again);
      }
    }
    // Reported first: the history writer's store may wait for the database.
    if (IsLater(stored)) KeepUnstored(record, stored);
  }
  m_running = false;
  LOG(INFO) << "Log record processor stop";
}

// Makes one attempt that does not wait for the database. Called without m_mutex, which it takes
// for short stretches on its own. If older records wait, the database is not touched and kInUse is
// returned, which sends this one to the end of the waiting list.
AlarmStore AlarmManager::SaveAlarmInfo(boost::shared_ptr<AlarmRecord> record) {
  bool behind = false;
  {
    // Records that wait for the database keep their order: a newer one waits behind them.
    std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
    behind = !m_unstored.empty();
  }
  int id = -1;
  const AlarmStore result = behind ? AlarmStore::kInUse : m_peers->InsertSystemLogRecord(record, &id, true);
  // Only this thread writes a queued record's info text.
  std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
  record->InsertLogID(result == AlarmStore::kStored ? id : -1);
  // The last row id known to be stored is written to the file with the waiting alarms. At the next
  // start, only history rows after it need comparing with the file.
  if (result == AlarmStore::kStored && id > 0) m_last_row_id = id;
  if (result == AlarmStore::kFailed) {
    LOG(ERROR) << "Insert alarm[" << record->code << "] to database failed, Alarm info:" << record->info;
  }
  return result;
}

// Gives the reason once per spell, a spell lasting from the first waiting record until the list is
// empty. kInUse is passed over without setting the flag, so a busy or unwritable database met
// later in the same spell is still told.
void AlarmManager::TellWhyTheyWait(const std::string& code, AlarmStore cause) {
  if (m_spell_told) return;
  if (cause == AlarmStore::kBusy) {
    LOG(WARNING) << "Database busy (another program holds its lock): alarm[" << code
                 << "] and the later ones are stored once it is free";
  } else if (cause == AlarmStore::kUnwritable) {
    LOG(WARNING) << "Database takes no writes (a read-only file or file system, a full disk): alarm[" << code
                 << "] and the later ones are stored once it does";
  } else {
    return;
  }
  m_spell_told = true;
}

// Called with m_mutex held. Takes a record into the waiting list, or counts it as dropped if the
// stop has closed the history or the list is full. A full list turns the newest away, which keeps
// the stored order without gaps among the older ones.
void AlarmManager::KeepUnstored(const boost::shared_ptr<AlarmRecord>& record, AlarmStore cause) {
  if (m_history_closed) {
    LOG(ERROR) << "Alarm[" << record->code << "] not stored: the database takes none now and the controller stops";
    ++m_unstored_dropped;
    return;
  }
  if (m_unstored.size() >= kMaxUnstoredAlarms) {
    // Only the first drop of a spell is logged; the writer's closing message gives the number.
    // m_spell_dropped starts again at zero with each emptied list, while m_unstored_dropped goes
    // on adding up.
    if (m_spell_dropped++ == 0) {
      LOG(ERROR) << kMaxUnstoredAlarms << " alarms wait for the database: the later ones are not stored";
    }
    ++m_unstored_dropped;
    return;
  }
  if (m_unstored.empty()) m_spell_told = false;
  TellWhyTheyWait(record->code, cause);
  m_unstored.push_back(record);
  m_file_dirty = true;
  WakeHistoryWriter();
}

void AlarmManager::WakeHistoryWriter() {
  if (m_history_closing) return;  // the stop stores what waits
  if (!m_history_writer.joinable()) {
    m_history_writer = std::thread(&AlarmManager::HistoryWriter, this);
  } else {
    m_unstored_cond.notify_one();
  }
}

// Needs a non-empty list and the lock held; the lock is open during the insert and held again on
// return. A result that means later leaves the record in place, any other removes it, so a failing
// record can't block those behind it.
AlarmStore AlarmManager::StoreOldestWaiting(std::unique_lock<RTT::os::MutexRecursive>& lock) {
  // Only the history writer, or the stop once it has ended, takes records off the list; the
  // start may put older ones before this one meanwhile.
  const boost::shared_ptr<AlarmRecord> record = m_unstored.front();
  lock.unlock();
  int id = -1;
  const AlarmStore result = m_peers->InsertSystemLogRecord(record, &id, false);
  lock.lock();
  if (IsLater(result)) {
    TellWhyTheyWait(record->code, result);
    return result;
  }
  // Searched for rather than popped from the front, as ResumeInOrder may have put older records
  // before it while the lock was open.
  m_unstored.erase(std::find(m_unstored.begin(), m_unstored.end(), record));
  m_file_dirty = true;
  if (result == AlarmStore::kStored && id > 0) m_last_row_id = id;
  if (result != AlarmStore::kStored) {
    LOG(ERROR) << "Insert alarm[" << record->code << "] to database failed, Alarm info:" << record->info;
  }
  return result;
}

void AlarmManager::HistoryWriter() {
  RTT::os::BecomeOrdinaryThread();  // see LogRecordProcessor
  std::unique_lock<RTT::os::MutexRecursive> lock(m_mutex);
  size_t stored = 0;
  while (!m_stop && !m_history_closing) {
    if (m_unstored.empty()) {
      m_unstored_cond.wait(lock);
      continue;
    }
    const AlarmStore result = StoreOldestWaiting(lock);
    if (IsLater(result)) {
      // What is stored so far leaves the file before the pause.
      lock.unlock();
      SyncWaitingFile();
      lock.lock();
      // The condition makes the pause last in full when new alarms notify the writer: they have to
      // queue behind the record that failed anyway. Only a stop cuts it short.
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
      lock.unlock();
      SyncWaitingFile();
      lock.lock();
    }
  }
}

// Writes a snapshot of the waiting list, so reporters don't wait for the disk. m_file_mutex is
// held from the snapshot to the end of the write; otherwise an older snapshot could overwrite a
// newer one.
void AlarmManager::SyncWaitingFile() {
  std::lock_guard<std::mutex> file_lock(m_file_mutex);
  std::vector<boost::shared_ptr<AlarmRecord>> records;
  int after = 0;
  std::string path;
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
    if (!m_file_kept || !m_file_dirty) return;
    records.assign(m_unstored.begin(), m_unstored.end());
    after = m_last_row_id;
    path = m_file_path;
    // Cleared together with taking the snapshot, not after the write: a change made during the
    // write sets it again and is picked up by a later call.
    m_file_dirty = false;
  }
  std::string error;
  if (alarm_file::WriteWaitingAlarms(path, after, records, &error)) {
    if (m_file_failed && !records.empty()) {
      LOG(WARNING) << "Alarms that wait for the database kept in [" << path << "] again";
    }
    m_file_failed = false;
    return;
  }
  // Kept in memory all the same; a stop or a power loss would lose them.
  if (!m_file_failed) {
    LOG(ERROR) << "Alarms that wait for the database can't be kept in [" << path << "]: " << error;
  }
  m_file_failed = true;
}

// Stores what waits from the calling thread and returns how many alarms did not reach the
// database, those kept in the file included.
size_t AlarmManager::StoreWaitingBeforeStop() {
  std::unique_lock<RTT::os::MutexRecursive> lock(m_mutex);
  // Set before the join, so that KeepUnstored can't start a new writer. The lock has to be open
  // during the join, because the writer needs it to leave its loop.
  m_history_closing = true;
  m_unstored_cond.notify_all();
  if (m_history_writer.joinable()) {
    lock.unlock();
    m_history_writer.join();
    lock.lock();
  }
  const size_t waiting = m_unstored.size();
  if (waiting > 0) LOG(WARNING) << "Controller stop: " << waiting << " alarms wait for the database, stored now";
  size_t stored = 0;
  size_t failed = 0;
  while (!m_unstored.empty()) {
    const AlarmStore result = StoreOldestWaiting(lock);
    if (IsLater(result)) break;  // still held after the busy wait, or no write: the rest would fare the same
    if (result == AlarmStore::kStored) {
      ++stored;
    } else {
      ++failed;
    }
  }
  const size_t left = m_unstored.size();
  // With five waiting, three stored and then a busy database, left is 2 and failed 0, so 2 is
  // returned. If the file was written, those two are reported as kept for the next start and add
  // nothing to m_unstored_dropped.
  const size_t lost = left + failed + m_spell_dropped;
  // Set before the lock is released: from here KeepUnstored adds nothing, so the list written to
  // the file is the one just counted.
  m_history_closed = true;
  const bool kept_in_file = m_file_kept;
  const std::string path = m_file_path;
  lock.unlock();
  // What is left stays in the file for the next start.
  SyncWaitingFile();
  bool file_failed = false;
  {
    std::lock_guard<std::mutex> file_lock(m_file_mutex);
    file_failed = m_file_failed;
  }
  lock.lock();
  const bool left_in_file = kept_in_file && !file_failed && left > 0;
  // Has to come after the last SyncWaitingFile and before the list is cleared, so that no later
  // call replaces the file with an empty list.
  m_file_kept = false;
  m_unstored_dropped += (left_in_file ? 0 : left) + failed;
  m_unstored.clear();
  if (waiting > 0 || lost > 0) {
    std::string counts = "Controller stop: " + std::to_string(stored) + " alarms that waited for the database stored, " +
                         std::to_string(lost) + " not stored";
    if (left_in_file) counts += ", " + std::to_string(left) + " of them kept in [" + path + "] for the next start";
    if (lost > 0) {
      LOG(ERROR) << counts;
    } else {
      LOG(WARNING) << counts;
    }
  }
  return lost;
}

// Takes up the alarms left by the last run. Until ResumeInOrder sets m_file_kept, SyncWaitingFile
// writes nothing, so alarms raised during the start can't overwrite the file before it is read.
void AlarmManager::ResumeWaitingAlarms() {
  const std::string path = m_peers->WaitingAlarmsPath();
  if (path.empty()) return;
  alarm_file::WaitingAlarms kept;
  std::string error;
  if (!alarm_file::ReadWaitingAlarms(path, &kept, &error) && !error.empty()) {
    LOG(ERROR) << "Alarms kept from the last run in [" << path << "] can't be read: " << error;
  }
  if (kept.dropped_lines > 0) {
    LOG(ERROR) << "Alarms kept from the last run in [" << path << "]: " << kept.dropped_lines
               << " lines that are no alarm left out";
  }
  // A record stored just before the power went is not stored twice: the history's rows
  // after the file's mark are records of the file.
  std::vector<boost::shared_ptr<AlarmRecord>> resumed;
  size_t stored_before = 0;
  int last_row = kept.after;
  if (!kept.records.empty()) {
    std::vector<StoredAlarm> rows;
    if (!m_peers->HistoryAfter(kept.after, &rows)) {
      LOG(WARNING) << "Alarm history not readable: the alarms kept from the last run are stored without a check "
                      "for those stored already";
    }
    // Each match uses up one row, so of two equal alarms in the file with one row stored, one is
    // still resumed. With mark 120, alarms A and B in the file and row 121 equal to A, A counts as
    // stored, B is resumed and the mark becomes 121.
    std::multimap<std::tuple<std::string, std::string, std::string>, int> found;
    for (const StoredAlarm& row : rows) {
      found.emplace(std::make_tuple(row.code, row.time, row.arg), row.id);
      last_row = std::max(last_row, row.id);
    }
    for (const boost::shared_ptr<AlarmRecord>& record : kept.records) {
      const auto match = found.find(std::make_tuple(record->code, record->time, record->arg));
      if (match != found.end()) {
        found.erase(match);
        ++stored_before;
      } else {
        resumed.push_back(record);
      }
    }
  }
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_mutex);
    ResumeInOrder(path, resumed, last_row, !kept.records.empty() || !error.empty() || kept.dropped_lines > 0);
    if (!kept.records.empty()) {
      LOG(WARNING) << "Alarms kept from the last run in [" << path << "]: " << resumed.size()
                   << " stored now (before those raised since), " << stored_before << " stored already";
    }
  }
  SyncWaitingFile();
}

// Called with m_mutex held; puts the resumed records ahead of those waiting and turns on the file.
void AlarmManager::ResumeInOrder(const std::string& path, std::vector<boost::shared_ptr<AlarmRecord>>& resumed,
                                 int last_row, bool file_found) {
  m_file_path = path;
  m_file_kept = true;
  // The file found is written anew with what waits, or removed.
  m_file_dirty = file_found || !m_unstored.empty();
  // Alarms stored since the start may already have moved the mark further, so it only ever goes
  // up.
  m_last_row_id = std::max(m_last_row_id, last_row);
  // The comparison keeps the unsigned subtraction from wrapping. With a limit of 100, 97 waiting
  // and 5 resumed, room is 3: the first three are kept and two are counted as dropped.
  const size_t room = kMaxUnstoredAlarms > m_unstored.size() ? kMaxUnstoredAlarms - m_unstored.size() : 0;
  if (resumed.size() > room) {
    LOG(ERROR) << resumed.size() - room << " alarms kept from the last run are not stored: more than "
               << kMaxUnstoredAlarms << " wait";
    m_unstored_dropped += resumed.size() - room;
    resumed.resize(room);
  }
  if (resumed.empty()) return;
  // Older than any record that waits now.
  if (m_unstored.empty()) m_spell_told = false;
  m_unstored.insert(m_unstored.begin(), resumed.begin(), resumed.end());
  m_file_dirty = true;
  WakeHistoryWriter();
}

// Called by the processor with m_mutex released, since the send may block. The info text is sent
// after the store attempt, so it already reflects the log id set by SaveAlarmInfo.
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
