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

const std::vector<std::string>& TablesWithRows() {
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

const std::vector<std::string>& TablesThatExist() {
  static const std::vector<std::string> tables = {"material_pallet_conf_t", "pallet_conf_t", "signal_content_t",
                                                  "system_log_t",           "conveyors_params_t", "task_t"};
  return tables;
}

void ReportDatabaseCorruptAlarm() {
  AlarmManager::Instance()->ReportLogInfo(kDBCorruptAlarm, ALARM_SOURCE_SAFETY, "", ALARM_LEVEL_MINOR, false);
}

}  // namespace

std::string BackupFolder() {
  return util::path::FixedPath(util::path::kDatabaseBackupDir) + "/" + kBackupVersion + "/";
}

std::string ControllerDBPath() { return util::path::FixedPath(util::path::kDatabase); }

std::string BackupTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
  return text;
}

bool IsPrimaryDBValid(DBInterface& db) {
  for (const std::string& table : TablesWithRows()) {
    if (db.GetRecordCount(table, "", "") <= 0) {
      LOG(ERROR) << "Primary DB invalid, Table[" << table << "] don't contain any data";
      return false;
    }
  }
  for (const std::string& table : TablesThatExist()) {
    if (!db.TestTableExist(table)) {
      LOG(ERROR) << "Primary DB invalid, Table[" << table << "] not exist";
      return false;
    }
  }
  return true;
}

namespace {

enum class Verdict { kUsable, kCorrupt, kUnknown };

// The check of a database file on a connection of its own: integrity, then content. A
// missing file is corrupt (opening would create an empty one in its place); a file that
// cannot be opened for another reason (a lock, say) cannot be judged.
Verdict JudgeDatabase(const std::string& path) {
  boost::system::error_code ec;
  if (!boost::filesystem::is_regular_file(path, ec)) {
    LOG(WARNING) << "Database file[" << path << "] not exist";
    return Verdict::kCorrupt;
  }
  SQLite3Interface db;
  const int res = db.OpenDB(path);
  if (res == kDBCorrupt) return Verdict::kCorrupt;
  if (res != kDBOk) return Verdict::kUnknown;
  const bool corrupt = db.IsDBCorrupt() || !IsPrimaryDBValid(db);
  db.CloseDB();
  return corrupt ? Verdict::kCorrupt : Verdict::kUsable;
}

}  // namespace

bool IsControllerDBCorrupt(const std::string& path) {
  const Verdict verdict = JudgeDatabase(path);
  if (verdict == Verdict::kUnknown) {
    LOG(INFO) << "Open DB failed, Can't judge DB corrupt or not";
    return false;
  }
  return verdict == Verdict::kCorrupt;
}

bool IsUsableDBCandidate(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG(WARNING) << "DB file[" << path << "] is not a regular file, not used";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    LOG(WARNING) << "DB file[" << path << "] is not owned by the controller's account, not used";
    return false;
  }
  const Verdict verdict = JudgeDatabase(path);
  if (verdict == Verdict::kUnknown) LOG(WARNING) << "DB file[" << path << "] can't be judged, not used";
  return verdict == Verdict::kUsable;
}

bool IsPrimaryDBCorrupt() { return IsControllerDBCorrupt(ControllerDBPath()); }

void CreateTimingDBBackupOnce(DBInterface& db) {
  const std::string folder = BackupFolder();
  RemoveOldestFileByTimeStr(folder, kTimedBackupPrefix, kTimedBackupsKept);
  const std::string path = folder + kTimedBackupPrefix + BackupTimeText();
  if (boost::filesystem::exists(path)) {
    LOG(WARNING) << "Create Timing DB backup file[" << path << " failed," << "Err:" << "File exists";
    return;
  }
  if (db.CreateBackup(path)) {
    LOG(INFO) << "Create Timing DB backup file[" << path << "] success";
  } else {
    LOG(WARNING) << "Create Timing DB backup file[" << path << " failed," << "Err:" << "database busy or unusable";
  }
}

bool CreateFullyDBBackupOnce(DBInterface& db) {
  const std::string folder = BackupFolder();
  RemoveOldestFileByTimeStr(folder, kFullBackupPrefix, kFullBackupsKept);
  const std::string path = folder + kFullBackupPrefix + BackupTimeText();
  if (db.CreateBackup(path)) {
    LOG(INFO) << "Create fully DB backup file[" << path << "] success";
    return true;
  }
  LOG(WARNING) << "Create fully DB backup file[" << path << "] failed";
  return false;
}

void CreateFullDBBackup() {
  if (IsControllerDBCorrupt(ControllerDBPath())) {
    LOG(WARNING) << "Primary DB invalid, Can't create backup";
    return;
  }
  try {
    CreateFolderIfNotExist(BackupFolder(), false);
    boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
    db->ExecSQLCommand("VACUUM;");
    CreateFullyDBBackupOnce(*db);
    LOG(INFO) << "Create fully DB backup finish";
  } catch (const std::exception& e) {
    LOG(ERROR) << "CreateFullDBBackup metting error:" << e.what();
  } catch (...) {
    LOG(ERROR) << "CreateFullDBBackup metting unknow error";
  }
}

void DBTimingBackupLoop(std::chrono::milliseconds period, unsigned rounds) {
  boost::shared_ptr<DBInterface> db = DBManager::GetInstance()->GetRobVarDBInterface();
  for (unsigned round = 0; rounds == 0 || round < rounds; ++round) {
    std::this_thread::sleep_for(period);
    if (db->IsDBCorrupt()) {
      LOG(ERROR) << "Detected primary controller DB corrupted, Quit Timing DB backup thread";
      ReportDatabaseCorruptAlarm();
      return;
    }
    try {
      CreateTimingDBBackupOnce(*db);
    } catch (const std::exception& e) {
      LOG(ERROR) << "CreateTimingDBBackupOnce metting error:" << e.what();
      return;
    } catch (...) {
      LOG(ERROR) << "CreateTimingDBBackupOnce metting unknow error";
      return;
    }
  }
}

void StartDBTimingBackupThread(std::chrono::milliseconds period) {
  CreateFolderIfNotExist(BackupFolder(), false);
  LOG(INFO) << "Start DB Timing Backup Thread...";
  std::thread(DBTimingBackupLoop, period, 0u).detach();
}

int ConfigureSqlite3() {
  LOG(INFO) << "Using sqlcipher version v" << sqlite3_libversion();
  LOG(INFO) << "DB Thread safe mode is:" << sqlite3_threadsafe();
  return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void InitControllerDB() {
  LOG(INFO) << "Init controller DB";
  DBManager::GetInstance()->GetRobVarDBInterface();
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
