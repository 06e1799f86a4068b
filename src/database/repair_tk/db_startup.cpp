#include "database/repair_tk/db_startup.h"

#include <exception>
#include <mutex>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"

namespace fs = boost::filesystem;

namespace rc {
namespace db {
namespace repair_tk {

namespace {

std::mutex g_report_mutex;
DBStartReport g_report;

bool Exists(const std::string& path) {
  boost::system::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

DBStartReport Prepare() {
  DBStartReport report;
  const std::string db = ControllerDBPath();
  if (!Exists(db)) {
    LOG(WARNING) << "Controller database[" << db << "] missing, Will restore DB from the newest valid backup";
    boost::system::error_code ec;
    fs::create_directories(fs::path(db).parent_path(), ec);
    if (RestoreNewestValidDBBackup(&report.recovery)) {
      report.outcome = DBStartOutcome::kRestored;
      return report;
    }
    if (!CreateControllerDBIfMissing()) LOG(ERROR) << "Controller database missing and can't be created";
    report.outcome = DBStartOutcome::kCreated;
    return report;
  }
  if (!IsPrimaryDBCorrupt()) return report;
  if (PerformingDBRecover(&report.recovery)) {
    report.outcome = report.recovery.repaired ? DBStartOutcome::kRepaired : DBStartOutcome::kRestored;
  } else {
    LOG(ERROR) << "Controller database is damaged and could be neither repaired nor restored";
    report.outcome = DBStartOutcome::kDamaged;
  }
  return report;
}

}  // namespace

DBStartReport PrepareControllerDB() {
  DBStartReport report;
  try {
    report = Prepare();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Controller database recovery failed: " << e.what();
    // Whatever the failed step left: a database that still is not usable is damaged.
    if (!Exists(ControllerDBPath()) && !CreateControllerDBIfMissing()) {
      LOG(ERROR) << "Controller database missing and can't be created";
    }
    report = DBStartReport();
    if (IsPrimaryDBCorrupt()) report.outcome = DBStartOutcome::kDamaged;
  }
  std::lock_guard<std::mutex> lock(g_report_mutex);
  g_report = report;
  return report;
}

DBStartReport ControllerDBStartReport() {
  std::lock_guard<std::mutex> lock(g_report_mutex);
  return g_report;
}

bool DBStartAlarmOf(const DBStartReport& report, DBStartAlarm& alarm) {
  alarm = DBStartAlarm();
  switch (report.outcome) {
    case DBStartOutcome::kIntact:
    case DBStartOutcome::kCreated:
      return false;
    case DBStartOutcome::kRepaired:
      alarm.code = kDBRepairedAlarm;
      alarm.arg = fs::path(report.recovery.kept).filename().string();
      return true;
    case DBStartOutcome::kRestored:
      alarm.code = kDBRestoredAlarm;
      alarm.arg = report.recovery.backup;
      if (!report.recovery.backup_time.empty()) alarm.arg += " (made " + report.recovery.backup_time + ")";
      return true;
    case DBStartOutcome::kDamaged:
      alarm.code = kDBCorruptAlarm;
      alarm.fault = true;
      return true;
  }
  return false;
}

bool ControllerDBStartAlarm(DBStartAlarm& alarm) { return DBStartAlarmOf(ControllerDBStartReport(), alarm); }

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
