#include "database/repair_tk/db_startup.h"

#include <exception>
#include <mutex>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/dao/db_factory.h"
#include "database/dao/db_manager.h"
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

void Prepare(DBStartReport& report) {
  const std::string db = ControllerDBPath();
  if (!Exists(db)) {
    LOG(WARNING) << "Controller database[" << db << "] missing, Will restore DB from the newest valid backup";
    boost::system::error_code ec;
    fs::create_directories(fs::path(db).parent_path(), ec);
    if (RestoreNewestValidDBBackup(&report.recovery)) {
      report.outcome = DBStartOutcome::kRestored;
      return;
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

}  // namespace

DBStartReport PrepareControllerDB() {
  DBStartReport report;
  try {
    Prepare(report);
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
  Keep(report);
  return report;
}

namespace {

// The shared connection that takes the place of the database at `path` that cannot be
// used: the default database in memory, with what can be read of the file in place of
// its default rows (stand_in.h).
boost::shared_ptr<DBInterface> MakeStandIn(const std::string& path, StandInContent& content) {
  boost::shared_ptr<SQLite3Interface> db = DBFactroy::makeSQLite3Interface();
  if (!db || db->OpenDB(":memory:") != kDBOk) return boost::shared_ptr<DBInterface>();
  if (!LoadDefaultContent(*db)) {
    db->CloseDB();
    return boost::shared_ptr<DBInterface>();
  }
  content = TakeReadableContent(path, *db);
  return db;
}

}  // namespace

void InitControllerDB() {
  LOG(INFO) << "Init controller DB";
  DBStartReport report = ControllerDBStartReport();
  DBManager* manager = DBManager::GetInstance();
  const std::string path = ControllerDBPath();
  if (report.outcome != DBStartOutcome::kDamaged) {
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
  boost::shared_ptr<DBInterface> stand_in = MakeStandIn(path, content);
  if (stand_in && manager->UseConnection(stand_in)) {
    report.stand_in = true;
    if (content.tables_read > 0) {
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
  switch (report.outcome) {
    case DBStartOutcome::kIntact:
    case DBStartOutcome::kCreated:
      break;
    case DBStartOutcome::kRepaired:
      add(kDBRepairedAlarm, fs::path(report.recovery.kept).filename().string(), false);
      break;
    case DBStartOutcome::kRestored: {
      std::string arg = report.recovery.backup;
      if (!report.recovery.backup_time.empty()) arg += " (made " + report.recovery.backup_time + ")";
      add(kDBRestoredAlarm, arg, false);
      break;
    }
    case DBStartOutcome::kDamaged:
      add(kDBCorruptAlarm, "", true);
      break;
  }
  return alarms;
}

std::vector<DBStartAlarm> ControllerDBStartAlarms() { return DBStartAlarmsOf(ControllerDBStartReport()); }

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
