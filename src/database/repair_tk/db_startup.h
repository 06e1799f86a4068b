#pragma once

#include <functional>
#include <string>
#include <vector>

#include "alarm/alarm_record.h"
#include "database/repair_tk/repair_db.h"
#include "database/repair_tk/start_notice.h"

// The controller database at the controller's start, before the shared connection opens.
// A damaged file is repaired or restored from the newest valid backup (PerformingDBRecover);
// a missing one is restored too, and the default database is made only when no backup can
// take its place. A repair or a restore changes teach data behind the operator's back:
// the start sequence raises the alarms that say so (ControllerDBStartAlarms).
//
// A database locked by another process (a shell left in a transaction, a reading one too)
// is not judged while locked: the start waits for the lock as the database shell does,
// and one still locked then is neither repaired nor restored. One that opens but cannot
// be written (a read-only file system, an immutable file) is only read.
//
// A database that cannot be used (damaged and neither repaired nor restored, one that
// does not open, one still locked, one that cannot be written) never stops the start:
// the controller comes up on a stand-in held in memory, with the robot in its fault state
// and the alarm that says why. The stand-in is the default database with, table by table,
// the rows that can be read of the file in place of the default rows (stand_in.h), so
// the operator sees the controller's own settings; a file that does not open at all, or
// is locked, leaves the default database alone. The file stays as it was (it is only
// read, nothing is written into it), so that a damaged one can still be repaired by
// hand; what is changed on the stand-in is lost at the next start.
namespace rc {
namespace db {
namespace repair_tk {

// Alarms of the start (source 27, level 2 in the default alarm table):
// - the database is damaged and nothing could take its place (no argument);
constexpr const char* kDBCorruptAlarm = "10071";
// - it was restored from a backup (argument: the backup's name and when it was made);
constexpr const char* kDBRestoredAlarm = "10072";
// - it was repaired from its own damaged file, which loses what could not be read
//   (argument: the name the damaged file is kept under);
constexpr const char* kDBRepairedAlarm = "10073";
// - a backup, or the backup folder, could not be used and was left as it is (argument:
//   its name and why), one alarm for each;
constexpr const char* kDBBackupUnusableAlarm = "10075";
// - it opens but cannot be written (argument: the file and why): only read;
constexpr const char* kDBReadOnlyAlarm = "10076";
// - another process held it locked through the wait (argument: the file and the
//   process): it is not damaged, and neither repaired nor restored;
constexpr const char* kDBLockedAlarm = "10077";
// - it was missing and no backup could take its place although there were backups (all
//   kept, each named by "10075"): the default database holds none of the teach data
//   (argument: how many backups).
constexpr const char* kDBLostAlarm = "10078";
// - the start notice cannot be read or written (argument: the file and why): what it
//   would hold is told by this start only.
constexpr const char* kStartNoticeAlarm = "10080";
// Restores, repairs and a lost database are told through the start notice
// (start_notice.h), so that a start killed before it told them leaves them to the next.
// Timed backups that cannot be written from the start (their folder) raise "10074"
// (db_backup.h) with the start's alarms.

// How long the start waits for another process's lock on the database [ms], as the
// database shell does.
constexpr int kDBLockWaitMs = 10000;

enum class DBStartOutcome {
  kIntact,    // found usable
  kCreated,   // missing, no usable backup: the default database was made
  kRepaired,  // damaged, repaired from itself
  kRestored,  // damaged or missing, restored from a backup
  kDamaged,   // damaged, and it stays
  kReadOnly,  // usable but cannot be written: only read
  kLocked,    // locked by another process through the wait: not judged
};

struct DBStartReport {
  DBStartOutcome outcome = DBStartOutcome::kIntact;
  RecoveryReport recovery;      // for kRepaired and kRestored; its unusable backups always
  bool stand_in = false;        // the shared connection is on the stand-in (kDamaged, kReadOnly, kLocked)
  std::string backup_problem;   // why timed backups cannot be written ("" when they can)
  std::string why;              // kReadOnly, kLocked: the file and why
  std::vector<StartNotice> notices;  // what the start notice holds (this start's and earlier ones')
  std::vector<std::string> notice_problems;  // why the start notice could not be read or written
};

// Prepares the controller database file as described above and keeps the result for
// ControllerDBStartAlarms. File-system failures are logged, not raised.
DBStartReport PrepareControllerDB();
// Logs "Init controller DB" and opens the shared connection: on the controller database,
// or, when that cannot be used, on the stand-in (the report then says kDamaged and
// stand_in).
void InitControllerDB();
// Records why timed backups cannot be written (StartDBTimingBackupThread's answer).
void NoteBackupProblem(const std::string& problem);
// This process's report (kIntact before the start).
DBStartReport ControllerDBStartReport();

struct DBStartAlarm {
  std::string code;
  ALARM_SOURCE source = ALARM_SOURCE_SAFETY;
  ALARM_LEVEL level = ALARM_LEVEL_MINOR;
  std::string arg;
  bool fault = false;  // the robot must not run programs
};

// The alarms that tell what the start found and did, in the order to raise them: the
// unusable backups and folder, the start notice that cannot be used, the notices, then
// what became of the database (the last one).
std::vector<DBStartAlarm> DBStartAlarmsOf(const DBStartReport& report);
// Those of this process's start.
std::vector<DBStartAlarm> ControllerDBStartAlarms();
// Raises this process's start alarms through `raise`, in order; once the notices among
// them are stored in the controller database's alarm history, the start notice forgets
// them (never while on a stand-in, whose history is lost with the process).
void RaiseControllerDBStartAlarms(const std::function<void(const DBStartAlarm&)>& raise);

// The process that holds a lock on the database file at `path`, a reader's shared lock
// or a writer's (0 when none; -1 when the file cannot be opened).
int DatabaseLockHolder(const std::string& path);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
