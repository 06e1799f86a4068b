#include "database/repair_tk/db_startup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/dao/db_factory.h"
#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/stand_in.h"

namespace fs = boost::filesystem;

namespace rc {
namespace db {
namespace repair_tk {

namespace {

std::mutex g_report_mutex;
DBStartReport g_report;

void Keep(const DBStartReport& report) {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_report = report;
}

bool Exists(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// SQLite's lock bytes of a database file (its unix locking): the pending byte, the
// reserved byte and the shared range after them.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;
// Time between two looks at the lock [us].
constexpr useconds_t kLockLookUs = 2000;

std::string ProcessText(int holder) { return holder > 0 ? "process " + std::to_string(holder) : "another process"; }

// Waits up to kDBLockWaitMs while another process holds a lock on `db` (a reader's too:
// the start's writes could not commit beside it); true (with `why`) when it still does.
bool LockedThroughTheWait(const std::string& db, std::string& why) {
  int holder = DatabaseLockHolder(db);
  if (holder <= 0) return false;
  LOG(WARNING) << "Controller database[" << db << "] locked by " << ProcessText(holder) << ", waiting up to "
               << kDBLockWaitMs << " ms";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDBLockWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    ::usleep(kLockLookUs);
    const int now = DatabaseLockHolder(db);
    if (now == 0) {
      LOG(INFO) << "Controller database[" << db << "] no longer locked";
      return false;
    }
    if (now > 0) holder = now;
  }
  why = db + ": locked by " + ProcessText(holder) + ", not damaged";
  LOG(ERROR) << "Controller database[" << db << "] still locked by " << ProcessText(holder)
             << ": not judged, neither repaired nor restored";
  return true;
}

// Why the database at `db` cannot be written ("" when it can, or when it does not open:
// that is told when the shared connection opens). A write that changes nothing (the
// header's user version written back, which writes the journal beside the file too) is
// rolled back. `busy` is set when another process's lock kept the write out.
std::string WriteProblem(const std::string& db, bool& busy) {
  SQLite3Interface probe;
  if (probe.OpenDB(db) != kDBOk) return "";
  std::string why;
  probe.RunOnConnection([&why, &busy](sqlite3* connection) {
    int version = 0;
    const auto read = [](void* out, int, char** values, char**) {
      *static_cast<int*>(out) = values[0] != nullptr ? std::atoi(values[0]) : 0;
      return 0;
    };
    int res = sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (res == SQLITE_OK) res = sqlite3_exec(connection, "PRAGMA user_version;", read, &version, nullptr);
    if (res == SQLITE_OK) {
      res = sqlite3_exec(connection, ("PRAGMA user_version = " + std::to_string(version) + ";").c_str(), nullptr,
                         nullptr, nullptr);
    }
    if (res != SQLITE_OK) {
      why = sqlite3_errmsg(connection);
      busy = (res & 0xff) == SQLITE_BUSY || (res & 0xff) == SQLITE_LOCKED;
    }
    sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
    return kDBOk;
  });
  probe.CloseDB();
  return why;
}

void Prepare(DBStartReport& report) {
  const std::string db = ControllerDBPath();
  if (Exists(db) && LockedThroughTheWait(db, report.why)) {
    report.outcome = DBStartOutcome::kLocked;
    return;
  }
  if (!Exists(db)) {
    LOG(WARNING) << "Controller database[" << db << "] missing, Will restore DB from the newest valid backup";
    boost::system::error_code ec;
    fs::create_directories(fs::path(db).parent_path(), ec);
    if (RestoreNewestValidDBBackup(&report.recovery)) {
      report.outcome = DBStartOutcome::kRestored;
      return;
    }
    const size_t backups = report.recovery.unusable_backups;
    if (backups > 0) {
      // The teach data are gone: the operator must hear it, even from a later start.
      LOG(ERROR) << "Controller database missing and none of " << backups
                 << " backups can take its place: the default database holds none of the teach data";
      AddStartNotice({kDBLostAlarm, "none of " + std::to_string(backups) + " backups usable, all kept"});
    }
    if (CreateControllerDBIfMissing()) {
      report.outcome = DBStartOutcome::kCreated;
    } else {
      LOG(ERROR) << "Controller database missing and can't be created";
      report.outcome = DBStartOutcome::kDamaged;
    }
    return;
  }
  if (!IsPrimaryDBCorrupt()) return;
  if (PerformingDBRecover(&report.recovery)) {
    report.outcome = report.recovery.repaired ? DBStartOutcome::kRepaired : DBStartOutcome::kRestored;
  } else {
    LOG(ERROR) << "Controller database is damaged and could be neither repaired nor restored";
    report.outcome = DBStartOutcome::kDamaged;
  }
}

// A database the start found or made usable that cannot be written is only read; one that
// another process's lock keeps writes out of is locked.
void CheckWritable(DBStartReport& report) {
  if (report.outcome == DBStartOutcome::kDamaged || report.outcome == DBStartOutcome::kLocked) return;
  const std::string db = ControllerDBPath();
  bool busy = false;
  const std::string problem = WriteProblem(db, busy);
  if (problem.empty()) return;
  if (busy) {
    report.outcome = DBStartOutcome::kLocked;
    report.why = db + ": locked by " + ProcessText(DatabaseLockHolder(db)) + ", not damaged";
    LOG(ERROR) << "Controller database[" << db << "] can't be written while another process holds it: " << problem;
    return;
  }
  report.outcome = DBStartOutcome::kReadOnly;
  report.why = db + ": " + problem;
  LOG(ERROR) << "Controller database[" << db << "] can't be written: " << problem << "; it is only read";
}

}  // namespace

int DatabaseLockHolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct flock lock;
  std::memset(&lock, 0, sizeof(lock));
  // A write lock over the bytes conflicts with every lock on them: a writer's (pending,
  // reserved, exclusive) and a reader's shared lock, which keeps a writer from committing.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = kLockBytes;
  const int res = ::fcntl(fd, F_GETLK, &lock);
  // Closing drops this process's own locks on the file: the start holds none yet.
  ::close(fd);
  if (res != 0) return -1;
  return lock.l_type == F_UNLCK ? 0 : (lock.l_pid > 0 ? lock.l_pid : 1);
}

DBStartReport PrepareControllerDB() {
  DBStartReport report;
  try {
    Prepare(report);
    CheckWritable(report);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Controller database recovery failed: " << e.what();
    // Whatever the failed step left: a database that still is not usable is damaged.
    // The backups found unusable on the way are still told.
    const std::vector<std::string> unusable = report.recovery.unusable;
    report = DBStartReport();
    report.recovery.unusable = unusable;
    if (!Exists(ControllerDBPath()) && !CreateControllerDBIfMissing()) {
      LOG(ERROR) << "Controller database missing and can't be created";
      report.outcome = DBStartOutcome::kDamaged;
    } else if (IsPrimaryDBCorrupt()) {
      report.outcome = DBStartOutcome::kDamaged;
    }
  }
  report.notices = PendingStartNotices();
  report.notice_problems = StartNoticeProblems();
  Keep(report);
  return report;
}

namespace {

// The shared connection that takes the place of the database at `path` that cannot be
// used: the default database in memory, with what can be read of the file in place of
// its default rows (stand_in.h) when `read` is set.
boost::shared_ptr<DBInterface> MakeStandIn(const std::string& path, bool read, StandInContent& content) {
  boost::shared_ptr<SQLite3Interface> db = DBFactroy::makeSQLite3Interface();
  if (!db || db->OpenDB(":memory:") != kDBOk) return boost::shared_ptr<DBInterface>();
  if (!LoadDefaultContent(*db)) {
    db->CloseDB();
    return boost::shared_ptr<DBInterface>();
  }
  if (!read) return db;
  // The alarm codes are the file's where it has them, and the default ones it lacks: a
  // file older than this program lacks the codes of newer alarms, among them the alarm
  // that says why the controller runs on a stand-in.
  const bool codes_kept =
      db->ExecSQLCommand("CREATE TEMP TABLE default_codes AS SELECT * FROM main.log_content_t;") == kDBOk;
  content = TakeReadableContent(path, *db);
  if (codes_kept &&
      (db->ExecSQLCommand("INSERT OR IGNORE INTO main.log_content_t SELECT * FROM temp.default_codes;") != kDBOk ||
       db->ExecSQLCommand("DROP TABLE temp.default_codes;") != kDBOk)) {
    LOG(ERROR) << "Stand-in: the default alarm codes could not be added";
  }
  return db;
}

}  // namespace

void InitControllerDB() {
  LOG(INFO) << "Init controller DB";
  DBStartReport report = ControllerDBStartReport();
  DBManager* manager = DBManager::GetInstance();
  const std::string path = ControllerDBPath();
  const bool usable = report.outcome != DBStartOutcome::kDamaged && report.outcome != DBStartOutcome::kReadOnly &&
                      report.outcome != DBStartOutcome::kLocked;
  if (usable) {
    boost::system::error_code ec;
    boost::shared_ptr<DBInterface> db = DBFactroy::makeDBInterface(kSQLite);
    // Opening a path with nothing there would make an empty database of it.
    const int res = fs::is_regular_file(path, ec) ? db->OpenDB(path) : kDBOpenFailed;
    if (res == kDBOk) {
      if (!manager->UseConnection(db)) db->CloseDB();  // opened already
      return;
    }
    LOG(ERROR) << "Controller database[" << path << "] can't be opened, res:" << res;
    report.outcome = DBStartOutcome::kDamaged;
  }
  StandInContent content;
  // A locked file is not read: another process may be half way through changing it.
  boost::shared_ptr<DBInterface> stand_in = MakeStandIn(path, report.outcome != DBStartOutcome::kLocked, content);
  if (stand_in && manager->UseConnection(stand_in)) {
    report.stand_in = true;
    if (report.outcome == DBStartOutcome::kReadOnly) {
      LOG(ERROR) << "Controller database[" << path << "] can't be written and is only read: the controller runs on "
                 << "a copy held in memory (changes are not kept): " << content.rows << " rows of "
                 << content.tables_read << " tables read";
    } else if (report.outcome == DBStartOutcome::kLocked) {
      LOG(ERROR) << "Controller database[" << path << "] is locked by another process and is not read: the "
                 << "controller runs on the default database held in memory (changes are not kept)";
    } else if (content.tables_read > 0) {
      LOG(ERROR) << "Controller database[" << path << "] can't be used and is left as it is: the controller runs on "
                 << "a copy held in memory of what can be read of it (changes are not kept): " << content.rows
                 << " rows of " << content.tables_read << " tables read from the damaged database, "
                 << content.tables_default << " tables kept at their defaults";
    } else {
      LOG(ERROR) << "Controller database[" << path << "] can't be used and is left as it is: nothing of it can be "
                 << "read, the controller runs on the default database held in memory (changes are not kept)";
    }
  } else {
    LOG(ERROR) << "No stand-in for the controller database";
  }
  Keep(report);
  manager->GetRobVarDBInterface();
}

void NoteBackupProblem(const std::string& problem) {
  DBStartReport report = ControllerDBStartReport();
  report.backup_problem = problem;
  Keep(report);
}

DBStartReport ControllerDBStartReport() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  return g_report;
}

std::vector<DBStartAlarm> DBStartAlarmsOf(const DBStartReport& report) {
  std::vector<DBStartAlarm> alarms;
  const auto add = [&alarms](const char* code, const std::string& arg, bool fault) {
    DBStartAlarm alarm;
    alarm.code = code;
    alarm.arg = arg;
    alarm.fault = fault;
    alarms.push_back(alarm);
  };
  for (const std::string& unusable : report.recovery.unusable) add(kDBBackupUnusableAlarm, unusable, false);
  if (!report.backup_problem.empty()) add(kDBBackupFailedAlarm, report.backup_problem, false);
  for (const std::string& problem : report.notice_problems) add(kStartNoticeAlarm, problem, false);
  // Restores, repairs and a lost database, of this start and of earlier ones that ended
  // before they told them.
  for (const StartNotice& notice : report.notices) add(notice.code.c_str(), notice.arg, false);
  switch (report.outcome) {
    case DBStartOutcome::kIntact:
    case DBStartOutcome::kCreated:
    case DBStartOutcome::kRepaired:
    case DBStartOutcome::kRestored:
      break;
    case DBStartOutcome::kDamaged:
      add(kDBCorruptAlarm, "", true);
      break;
    case DBStartOutcome::kReadOnly:
      add(kDBReadOnlyAlarm, report.why, true);
      break;
    case DBStartOutcome::kLocked:
      add(kDBLockedAlarm, report.why, true);
      break;
  }
  return alarms;
}

std::vector<DBStartAlarm> ControllerDBStartAlarms() { return DBStartAlarmsOf(ControllerDBStartReport()); }

void RaiseControllerDBStartAlarms(const std::function<void(const DBStartAlarm&)>& raise) {
  const DBStartReport report = ControllerDBStartReport();
  boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
  const int mark = db ? AlarmHistoryMark(*db) : 0;
  for (const DBStartAlarm& alarm : DBStartAlarmsOf(report)) raise(alarm);
  if (report.stand_in) return;
  ForgetStartNoticesOnceStored(report.notices, mark, [raise](const std::string& problem) {
    DBStartAlarm alarm;
    alarm.code = kStartNoticeAlarm;
    alarm.arg = problem;
    raise(alarm);
  });
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
