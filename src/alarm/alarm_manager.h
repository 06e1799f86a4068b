#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/alarm_record.h"

// What became of a record the history table was asked to store.
enum class AlarmStore {
  kStored,
  kInUse,       // a store that waits for nothing found the connection in another thread's use
  kBusy,        // another program held the database (beyond the busy wait, or at all for a store
                // that waits for nothing)
  kUnwritable,  // the database took no write (a read-only file or file system, a full disk)
  kFailed,      // not stored, and it would not be later
};

// A row of the history table.
struct StoredAlarm {
  int id = 0;
  std::string code, time, arg;
};

// What the alarm intake uses of its neighbours: the alarm-code levels (the database's
// and the program's own defaults), the history table, the pendant and a clock. The
// controller's binding uses LogContentManager, SystemLogManager, RobotServer and the
// framework's time service.
class AlarmPeers {
 public:
  virtual ~AlarmPeers() {}
  virtual ALARM_LEVEL QueryLogLevel(const std::string& code) = 0;
  virtual ALARM_LEVEL DefaultLogLevel(const std::string& code) = 0;
  // Trims the history and stores the record. On kStored, *id is the record's row id (-1
  // when it cannot be read). With `at_once` the store waits for nothing: neither for another
  // thread's use of the connection (kInUse) nor for another program's lock (kBusy).
  virtual AlarmStore InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool at_once) = 0;
  // The history's rows after row `after`, oldest first; false when they cannot be read.
  virtual bool HistoryAfter(int after, std::vector<StoredAlarm>* rows) = 0;
  // The file beside the database that keeps the alarms that wait for it ("" for none).
  virtual std::string WaitingAlarmsPath() = 0;
  virtual bool IsMainClientValid() = 0;
  virtual bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) = 0;
  virtual int64_t NowNSecs() = 0;
};

std::unique_ptr<AlarmPeers> MakeControllerAlarmPeers();

// A notification text cut (at a character boundary) to the pendant's payload limit.
std::string FitNotificationPayload(const std::string& text);

// Codes that are queued, stored and sent like any other but not logged on the way.
bool IsTrivialAlarm(const std::string& code);

// One queued record and how far it got.
struct AlarmQueueEntry {
  boost::shared_ptr<AlarmRecord> record;
  bool handled = false;   // the supervisor has taken it
  bool saved = false;     // the processor has tried to store it
  bool reported = false;  // the pendant has been sent it
};

// The process-wide intake of alarms and events. ReportLogInfo only checks and queues,
// in the caller's thread (real-time threads included); one processor thread stores
// each record in the history table and sends it to the pendant once the pendant's log
// module is ready. The supervisor takes the records one at a time.
//
// The processor never waits for the database: a record it cannot store at once (another
// program holds the database's lock, the database takes no writes, another thread uses
// the connection) goes to the pendant at once (row id -1) and then waits, with the records
// after it, in a bounded list that the history writer thread stores, in order, once the
// database takes them. Records beyond the bound are not stored; their count is logged when
// the list is stored. Once ResumeWaitingAlarms has run, the list is also kept in a file
// beside the database (waiting_alarms.h), which that call of the next start stores. At an
// orderly stop the list is stored before the database closes (StoreWaitingBeforeStop), and
// what still cannot be is left in the file and counted.
class AlarmManager {
 public:
  static constexpr int64_t kRepeatWindowMs = 250;
  static constexpr size_t kRecentReports = 10;
  static constexpr int kMaxMinorAlarms = 20;
  // Pause before a failed pendant send is tried again.
  static constexpr int kResendPauseMs = 100;
  // Records that wait for the database, and the pause between two tries to store them
  // (each try holds the connection for the busy wait while the database stays busy).
  static constexpr size_t kMaxUnstoredAlarms = 1000;
  static constexpr int kStoreRetryPauseMs = 2000;

  static AlarmManager* Instance();
  explicit AlarmManager(std::unique_ptr<AlarmPeers> peers);
  virtual ~AlarmManager();
  AlarmManager(const AlarmManager&) = delete;
  AlarmManager& operator=(const AlarmManager&) = delete;

  // Any thread. The level passed is only compared with the table's. A code missing from
  // the table has its default level when the controller raises it; a code the pendant
  // reports (source 11) and one without a default level are dropped. A repeat of the
  // same code, source and argument within 250 ms of an accepted one is dropped.
  void ReportLogInfo(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level,
                     bool skip_level_check);
  boost::shared_ptr<AlarmRecord> GetFirstUnhandleAlarm();
  void MarkFirstAlarmAsHandled();
  void ShouldReportLogToHMI(bool enable);
  void ReportCachedAlarmToHMI();
  bool CanReportLogToHMI();

  AlarmPeers& Peers() { return *m_peers; }
  // Entries queued (for supervision and tests).
  size_t QueuedCount();
  // Records waiting for the database to be free, and those not stored since the process
  // started because more than kMaxUnstoredAlarms waited.
  size_t UnstoredCount();
  size_t DroppedUnstoredCount();
  // The orderly stop's, before the database closes: the history writer ends (after the
  // try it may be in), and the records that wait for the database are stored in order,
  // the first with the connection's busy wait; once one finds the database still busy (or
  // taking no writes) the rest are not tried but left in the file for the next start.
  // Logs how many were stored and how many not (these and the ones beyond the bound);
  // returns the latter. A record that would wait after this is not stored (logged,
  // counted).
  size_t StoreWaitingBeforeStop();
  // The start's, once the database is open and usable (never on a stand-in, whose history
  // is lost): the records the file kept from the last run that its history lacks are stored
  // before any that wait now, and the file is kept from now on.
  void ResumeWaitingAlarms();

 private:
  void StartProcessorLogRecord();
  void LogRecordProcessor();
  // Stores `record` when the database takes it at once (its info text gains the row id,
  // else -1). Otherwise why it must wait (kInUse too when others wait before it).
  AlarmStore SaveAlarmInfo(boost::shared_ptr<AlarmRecord> record);
  // Under m_mutex: `record` waits for the database (or is dropped beyond the bound), for
  // `cause`, which the first of a spell logs.
  void KeepUnstored(const boost::shared_ptr<AlarmRecord>& record, AlarmStore cause);
  // Under m_mutex: logs once a spell why the records wait.
  void TellWhyTheyWait(const std::string& code, AlarmStore cause);
  // Under m_mutex: starts the history writer, or wakes it.
  void WakeHistoryWriter();
  // Under m_mutex: the file at `path` is kept from now on, and the records `resumed` of
  // the last run wait before those that wait now (as many as the bound leaves room for).
  void ResumeInOrder(const std::string& path, std::vector<boost::shared_ptr<AlarmRecord>>& resumed, int last_row,
                     bool file_found);
  void HistoryWriter();
  // Stores the oldest alarm that waits, outside `lock` (held on m_mutex); it is taken off the
  // list unless the database was busy or took no write, and a failed store is logged.
  AlarmStore StoreOldestWaiting(std::unique_lock<RTT::os::MutexRecursive>& lock);
  // Writes the file of the waiting records when the list changed since it was written; not
  // under m_mutex.
  void SyncWaitingFile();
  static bool IsLater(AlarmStore result) { return result != AlarmStore::kStored && result != AlarmStore::kFailed; }
  bool ReportAlarmToHMI(boost::shared_ptr<AlarmRecord> record);
  static bool IsMinor(const AlarmRecord& record);

  std::unique_ptr<AlarmPeers> m_peers;
  std::deque<AlarmQueueEntry> m_alarm_queue;
  std::deque<std::pair<int64_t, std::string>> m_recent_reports;
  // Real-time cycles take it for the alarms they raise: it inherits priority, and no holder
  // sends to the pendant under it.
  RTT::os::MutexRecursive m_mutex;
  std::condition_variable_any m_cond;
  std::thread m_processor;
  // Records waiting for the database, oldest first; the history writer stores them.
  std::deque<boost::shared_ptr<AlarmRecord>> m_unstored;
  std::condition_variable_any m_unstored_cond;
  std::thread m_history_writer;
  size_t m_unstored_dropped = 0;  // since the process started
  size_t m_spell_dropped = 0;     // since the list was last empty
  bool m_spell_told = false;      // why they wait is logged, since the list was last empty
  int m_last_row_id = 0;          // of the last record stored, as far as known
  // The file of the waiting records: kept once ResumeWaitingAlarms has run, until the stop
  // has written what it leaves; m_file_dirty when the list changed since it was written.
  std::string m_file_path;
  bool m_file_kept = false;
  bool m_file_dirty = false;
  bool m_file_failed = false;  // under m_file_mutex: the last write failed (logged once)
  std::mutex m_file_mutex;     // taken before m_mutex; serialises the writes of the file
  bool m_history_closing = false;  // the stop takes the list over from the history writer
  bool m_history_closed = false;   // the stop has stored what it could
  bool m_running = false;
  bool m_stop = false;
  std::atomic<bool> m_report_to_hmi{false};
  int32_t m_minor_alarm_count = 0;
};
