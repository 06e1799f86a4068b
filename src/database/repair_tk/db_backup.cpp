/*
 * Judges whether a controller database file can be used and makes checked backups of the live
 * database. JudgeDatabase is the common core: it gives one of three verdicts, which the functions
 * above it read either as "corrupt" or as "fit for use". MakeBackup builds on that, since a fresh
 * copy must pass the candidate check before older backups are thinned out. Full backups are made
 * on request by CreateFullDBBackup, timed ones by a detached thread that runs DBTimingBackupLoop.
 */
#include "database/repair_tk/db_backup.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <exception>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/shared_ptr.hpp>
#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/fs_util.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {
namespace repair_tk {

namespace {

// These tables may be empty: only their existence is checked, unlike those of
// TablesThatMustHoldRows.
const std::vector<std::string>& TablesThatExist() {
  static const std::vector<std::string> tables = {"material_pallet_conf_t", "pallet_conf_t", "signal_content_t",
                                                  "system_log_t",           "conveyors_params_t", "task_t"};
  return tables;
}

void ReportDatabaseCorruptAlarm() {
  AlarmManager::Instance()->ReportLogInfo(kDBCorruptAlarm, ALARM_SOURCE_SAFETY, "", ALARM_LEVEL_MINOR, false);
}

void ReportBackupFailedAlarm(const std::string& arg) {
  AlarmManager::Instance()->ReportLogInfo(kDBBackupFailedAlarm, ALARM_SOURCE_SAFETY, arg, ALARM_LEVEL_MINOR, false);
}

}  // namespace

const std::vector<std::string>& TablesThatMustHoldRows() {
  static const std::vector<std::string> tables = {
      "frame_t",           "load_t",          "tool_t",
      "wobj_t",            "workbench_t",     "user_t",
      "panasonic_error_map_t", "adtech_error_map_t", "tronix_error_map_t",
      "log_content_t",     "global_variables_t", "collision_detection_params_t",
      "io_params_t",       "ethernet_ip_io_params_t", "profinet_io_params_t",
      "force_control_params_t", "robot_ontology_params_t", "system_io_params_t",
      "track_params_t"};
  return tables;
}

// Ends with a slash, so that callers append a file name directly.
std::string BackupFolder() {
  return util::path::FixedPath(util::path::kDatabaseBackupDir) + "/" + kBackupVersion + "/";
}

std::string ControllerDBPath() { return util::path::FixedPath(util::path::kDatabase); }

// Local time with the year first and fixed widths, so names with the same prefix sort by the
// clock. The resolution is one second: two backups of one kind within the same second get the same
// name, and MakeBackup refuses the second.
std::string BackupTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
  return text;
}

namespace {

// The content check; `why` (when given) names the first table that fails it.
bool CheckContent(DBInterface& db, std::string* why) {
  for (const std::string& table : TablesThatMustHoldRows()) {
    // A negative count is rejected just like zero.
    if (db.GetRecordCount(table, "", "") <= 0) {
      LOG(ERROR) << "Primary DB invalid, Table[" << table << "] don't contain any data";
      if (why != nullptr) *why = "table " + table + " holds no rows";
      return false;
    }
  }
  for (const std::string& table : TablesThatExist()) {
    if (!db.TestTableExist(table)) {
      LOG(ERROR) << "Primary DB invalid, Table[" << table << "] not exist";
      if (why != nullptr) *why = "table " + table + " is missing";
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsPrimaryDBValid(DBInterface& db) { return CheckContent(db, nullptr); }

namespace {

// kUnknown is kept apart because callers read it in opposite ways: IsControllerDBCorrupt doesn't
// call such a file corrupt, while DBCandidateProblem doesn't accept it.
enum class Verdict { kUsable, kCorrupt, kUnknown };

// The check of a database file on a connection of its own: integrity, then content. A
// missing file is corrupt (opening would create an empty one in its place); a file that
// cannot be opened for another reason (a lock, say) cannot be judged. `why` receives
// what is wrong with it.
Verdict JudgeDatabase(const std::string& path, std::string& why) {
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(path, ec)) {
    LOG(WARNING) << "Database file[" << path << "] not exist";
    why = "missing";
    return Verdict::kCorrupt;
  }
  SQLite3Interface db;
  const int res = db.OpenDB(path);
  if (res == kDBCorrupt) {
    why = "not a database under the controller's keys";
    return Verdict::kCorrupt;
  }
  if (res != kDBOk) {
    why = "can't be opened";
    return Verdict::kUnknown;
  }
  // Content is only read when the integrity check found no damage. Both outcomes go through
  // CloseDB below.
  Verdict verdict = Verdict::kUsable;
  if (db.IsDBCorrupt()) {
    why = "damaged";
    verdict = Verdict::kCorrupt;
  } else if (!CheckContent(db, &why)) {
    verdict = Verdict::kCorrupt;
  }
  db.CloseDB();
  return verdict;
}

}  // namespace

// A file that can't be judged counts as not corrupt, so that a passing lock isn't taken for
// damage.
bool IsControllerDBCorrupt(const std::string& path) {
  std::string why;
  const Verdict verdict = JudgeDatabase(path, why);
  if (verdict == Verdict::kUnknown) {
    LOG(INFO) << "Open DB failed, Can't judge DB corrupt or not";
    return false;
  }
  return verdict == Verdict::kCorrupt;
}

// Returns an empty text for a usable file and the reason otherwise. The file type and owner are
// checked before the file is opened; lstat looks at the entry itself, so a symbolic link is
// refused even when it leads to a good database.
std::string DBCandidateProblem(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG(WARNING) << "DB file[" << path << "] is not a regular file, not used";
    return "not a regular file";
  }
  if (st.st_uid != ::geteuid()) {
    LOG(WARNING) << "DB file[" << path << "] is not owned by the controller's account, not used";
    return "not owned by the controller's account";
  }
  std::string why;
  const Verdict verdict = JudgeDatabase(path, why);
  if (verdict == Verdict::kUnknown) LOG(WARNING) << "DB file[" << path << "] can't be judged, not used";
  // An empty text means usable to the callers, so JudgeDatabase must fill `why` with every verdict
  // other than kUsable.
  return verdict == Verdict::kUsable ? std::string() : why;
}

bool IsUsableDBCandidate(const std::string& path) { return DBCandidateProblem(path).empty(); }

bool IsPrimaryDBCorrupt() { return IsControllerDBCorrupt(ControllerDBPath()); }

namespace {

struct BackupKind {
  const char* prefix;
  // Passed to RemoveOldestFileByTimeStr together with the prefix, so each kind of backup has its
  // own limit.
  unsigned kept;
  const char* log_name;  // "Timing" / "fully"
};
constexpr BackupKind kTimedBackup = {kTimedBackupPrefix, kTimedBackupsKept, "Timing"};
constexpr BackupKind kFullBackup = {kFullBackupPrefix, kFullBackupsKept, "fully"};

// Why a backup failed: `what` names the backup ("" when its folder is at fault, which
// `reason` then names).
struct BackupFailure {
  std::string what;
  std::string reason;
  std::string Text() const { return what.empty() ? reason : what + ": " + reason; }
};

// Order matters here: folder, free name, copy, check of the copy, and only then the removal of old
// backups. A failure at an earlier step therefore leaves the older backups untouched.
bool MakeBackup(DBInterface& db, const BackupKind& kind, BackupFailure& failure) {
  const std::string folder = BackupFolder();
  failure = BackupFailure();
  if (!EnsureFolder(folder, &failure.reason)) {
    LOG(WARNING) << "Create " << kind.log_name << " DB backup failed, backup folder not usable: " << failure.reason;
    return false;
  }
  const std::string name = kind.prefix + BackupTimeText();
  const std::string path = folder + name;
  failure.what = name;
  boost::system::error_code ec;
  // symlink_status doesn't follow links, so even a dangling link counts as a name already taken.
  if (boost::filesystem::exists(boost::filesystem::symlink_status(path, ec))) {
    failure.reason = "File exists";
  } else if (!db.CreateBackup(path, &failure.reason)) {
    // The reason must not stay empty: DBTimingBackupLoop compares it with `told`, which is empty
    // after a success, and an empty reason would raise no alarm.
    if (failure.reason.empty()) failure.reason = "database unusable";
  } else {
    // Only a copy that would pass for a restore counts; the older ones stay until then.
    const std::string problem = DBCandidateProblem(path);
    if (problem.empty()) {
      LOG(INFO) << "Create " << kind.log_name << " DB backup file[" << path << "] success";
      RemoveOldestFileByTimeStr(folder, kind.prefix, kind.kept);
      return true;
    }
    // If tool_t is empty in the copy, for example, this reads "the copy fails its check (table
    // tool_t holds no rows)", and Text() puts the backup's name in front.
    failure.reason = "the copy fails its check (" + problem + ")";
    // The rejected copy is removed so that it doesn't lie among the good backups. An error in
    // removing it is ignored and `failure.reason` keeps the actual cause.
    boost::filesystem::remove(path, ec);
  }
  LOG(WARNING) << "Create " << kind.log_name << " DB backup file[" << path << " failed," << "Err:" << failure.reason;
  return false;
}

// `error` may be null and is left unchanged on success.
bool MakeBackup(DBInterface& db, const BackupKind& kind, std::string* error) {
  BackupFailure failure;
  if (MakeBackup(db, kind, failure)) return true;
  if (error != nullptr) *error = failure.Text();
  return false;
}

}  // namespace

bool CreateTimingDBBackupOnce(DBInterface& db, std::string* error) { return MakeBackup(db, kTimedBackup, error); }

bool CreateFullyDBBackupOnce(DBInterface& db, std::string* error) { return MakeBackup(db, kFullBackup, error); }

void CreateFullDBBackup() {
  // A file that can't be judged passes this test, because IsControllerDBCorrupt returns false for
  // it.
  if (ControllerDBStartReport().stand_in || IsControllerDBCorrupt(ControllerDBPath())) {
    LOG(WARNING) << "Primary DB invalid, Can't create backup";
    return;
  }
  try {
    boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
    // VACUUM rebuilds the database file and drops its free pages, so the copy is made from the
    // compacted state.
    db->ExecSQLCommand("VACUUM;");
    CreateFullyDBBackupOnce(*db);
    LOG(INFO) << "Create fully DB backup finish";
  } catch (const std::exception& e) {
    LOG(ERROR) << "CreateFullDBBackup metting error:" << e.what();
  } catch (...) {
    LOG(ERROR) << "CreateFullDBBackup metting unknow error";
  }
}

// With `rounds` 0 it runs until corruption or an exception ends it. It sleeps first, so the first
// backup comes one period after the start. `told` is the failure reason already reported, so the
// same one isn't reported again.
void DBTimingBackupLoop(std::chrono::milliseconds period, unsigned rounds, std::string told) {
  boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
  for (unsigned round = 0; rounds == 0 || round < rounds; ++round) {
    std::this_thread::sleep_for(period);
    // Corruption ends the loop for good after one alarm; timed backups resume only if the loop is
    // started anew.
    if (db->IsDBCorrupt()) {
      LOG(ERROR) << "Detected primary controller DB corrupted, Quit Timing DB backup thread";
      ReportDatabaseCorruptAlarm();
      return;
    }
    try {
      BackupFailure failure;
      if (MakeBackup(*db, kTimedBackup, failure)) {
        // After a success the same cause counts as new: fail, fail, success, fail with one reason
        // raises two alarms, not three.
        told.clear();
      } else if (failure.reason != told) {
        // Told once for each cause, not every period while it lasts.
        ReportBackupFailedAlarm(failure.Text());
        // Only the reason is remembered. The backup's name holds the time and differs each round,
        // so comparing the full text would raise an alarm every period.
        told = failure.reason;
      }
    } catch (const std::exception& e) {
      LOG(ERROR) << "CreateTimingDBBackupOnce metting error:" << e.what();
      return;
    } catch (...) {
      LOG(ERROR) << "CreateTimingDBBackupOnce metting unknow error";
      return;
    }
  }
}

// A folder problem doesn't stop the thread, as MakeBackup tries the folder again each round. The
// problem is returned for the caller to report and also given to the loop as `told`, which keeps
// the loop from raising an alarm for the same reason. The detached thread has its own copies of
// the arguments and can't be joined.
std::string StartDBTimingBackupThread(std::chrono::milliseconds period) {
  std::string problem;
  EnsureFolder(BackupFolder(), &problem);
  LOG(INFO) << "Start DB Timing Backup Thread...";
  std::thread(DBTimingBackupLoop, period, 0u, problem).detach();
  return problem;
}

int ConfigureSqlite3() {
  LOG(INFO) << "Using sqlcipher version v" << sqlite3_libversion();
  LOG(INFO) << "DB Thread safe mode is:" << sqlite3_threadsafe();
  // Turns off SQLite's memory statistics. sqlite3_config only works before the library is
  // initialised, which opening a connection does by itself; later it returns SQLITE_MISUSE. The
  // result code goes to the caller.
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
