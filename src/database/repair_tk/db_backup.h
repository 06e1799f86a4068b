#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "database/dao/db_interface.h"
#include "vos_entry/entry.h"

// Backups of the controller database: timed copies every 600 s on a thread of their
// own (prefix "CDB_TB_", 3 kept) and full copies after compacting ("CDB_FB_", 2 kept),
// in "/home/tovik/nfs_space/.db_backup/<version>/" under the root of
// util::path::FixedPath. Every copy is taken under the connection's lock with writers
// of every process kept out (SQLite3Interface::CreateBackup), so no copy catches the
// file in the middle of a write. A new copy is written and checked before the oldest
// ones are removed: a copy that fails (a full disk, a folder that is not usable) costs
// no older backup, and the operator hears why (alarm "10074").
namespace rc {
namespace db {
namespace repair_tk {

constexpr const char* kTimedBackupPrefix = "CDB_TB_";
constexpr const char* kFullBackupPrefix = "CDB_FB_";
constexpr unsigned kTimedBackupsKept = 3;
constexpr unsigned kFullBackupsKept = 2;
constexpr std::chrono::seconds kTimedBackupPeriod(600);

// Version folder of the backups: the program's inner version, so the two programs never
// take each other's backups.
constexpr const char* kBackupVersion = vos_entry::kInnerSystemVersion;

// The backup folder (root applied), ending in '/'.
std::string BackupFolder();
// The controller database file (root applied).
std::string ControllerDBPath();
// Local time as "%Y%m%d-%H%M%S".
std::string BackupTimeText();

// True when the database file at `path` is corrupt or fails the content check (a
// missing file counts as unusable; a file that cannot be opened for another reason, as
// not corrupt). Uses a connection of its own.
bool IsControllerDBCorrupt(const std::string& path);
// Why the file at `path` may not take the controller database's place ("" when it may):
// it must be a regular file (not a link) of the controller's account that opens under
// one of the controller's keys and passes the integrity and content check. A file that
// cannot be judged is not usable.
std::string DBCandidateProblem(const std::string& path);
bool IsUsableDBCandidate(const std::string& path);
// Content check: the tables that must hold rows, then the tables that must exist.
bool IsPrimaryDBValid(DBInterface& db);
const std::vector<std::string>& TablesThatMustHoldRows();
bool IsPrimaryDBCorrupt();

// Alarm of a backup that could not be written or failed its check (source 27, level 2;
// argument: the backup or its folder, and why).
constexpr const char* kDBBackupFailedAlarm = "10074";

// One timed / full backup: the copy is written, then checked like a candidate for a
// restore, and only then are the oldest of its prefix removed. False, with the reason
// (naming the backup or its folder) in `error` when given, when no checked copy was
// made; a copy that fails its check is not kept.
bool CreateTimingDBBackupOnce(DBInterface& db, std::string* error = nullptr);
bool CreateFullyDBBackupOnce(DBInterface& db, std::string* error = nullptr);
void CreateFullDBBackup();

// Starts the timed-backup thread (detached). It ends only when the database is found
// corrupt (alarm "10071"); a backup that fails raises "10074" (once until the reason
// changes or a backup succeeds again). A backup folder that cannot be made now is
// returned as the reason (for the start to tell), "" otherwise.
std::string StartDBTimingBackupThread(std::chrono::milliseconds period = kTimedBackupPeriod);
// Body of that thread; `rounds` limits the number of periods (0: no limit). `told` is
// the failure the operator has heard of already.
void DBTimingBackupLoop(std::chrono::milliseconds period = kTimedBackupPeriod, unsigned rounds = 0,
                        std::string told = std::string());

// SQLite library set-up; must run before the first connection is opened.
int ConfigureSqlite3();

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
