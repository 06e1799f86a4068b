#pragma once

#include <string>

#include "alarm/alarm_record.h"
#include "database/repair_tk/repair_db.h"

// The controller database at the controller's start, before the shared connection opens.
// A damaged file is repaired or restored from the newest valid backup (PerformingDBRecover);
// a missing one is restored too, and the default database is made only when no backup can
// take its place. A repair or a restore changes teach data behind the operator's back,
// and a damaged database that stays leaves them half-loaded: the start sequence raises
// the alarm that says so (ControllerDBStartAlarm), the last one also putting the robot
// into its fault state.
namespace rc {
namespace db {
namespace repair_tk {

// Alarms of the start (source 27, level 2 in the default alarm table):
// - the database is damaged and nothing could take its place (no argument);
constexpr const char* kDBCorruptAlarm = "10071";
// - it was restored from a backup (argument: the backup's name and when it was made);
constexpr const char* kDBRestoredAlarm = "10072";
// - it was repaired from its own damaged file, which loses what could not be read
//   (argument: the name the damaged file is kept under).
constexpr const char* kDBRepairedAlarm = "10073";

enum class DBStartOutcome {
  kIntact,    // found usable
  kCreated,   // missing, no usable backup: the default database was made
  kRepaired,  // damaged, repaired from itself
  kRestored,  // damaged or missing, restored from a backup
  kDamaged,   // damaged, and it stays
};

struct DBStartReport {
  DBStartOutcome outcome = DBStartOutcome::kIntact;
  RecoveryReport recovery;  // for kRepaired and kRestored
};

// Prepares the controller database as described above and keeps the result for
// ControllerDBStartAlarm. File-system failures are logged, not raised.
DBStartReport PrepareControllerDB();
// The result of this process's PrepareControllerDB (kIntact before it ran).
DBStartReport ControllerDBStartReport();

struct DBStartAlarm {
  std::string code;
  ALARM_SOURCE source = ALARM_SOURCE_SAFETY;
  ALARM_LEVEL level = ALARM_LEVEL_MINOR;
  std::string arg;
  bool fault = false;  // the robot must not run programs
};

// The alarm that tells what the start did with the database; false when there is
// nothing to tell.
bool DBStartAlarmOf(const DBStartReport& report, DBStartAlarm& alarm);
// That of this process's start.
bool ControllerDBStartAlarm(DBStartAlarm& alarm);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
