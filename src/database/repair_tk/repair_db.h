#pragma once

#include <functional>
#include <string>
#include <vector>

// Repair and restore of the controller database. A damaged database is first salvaged
// table by table with an outside shell for the encrypted format ("./controller_toolkit",
// fed its key on standard input; salvage.h) into a new file, which replaces the database
// when it passes the check; a sentinel file then makes later recoveries restore the
// newest valid backup instead. Every file that would take the database's place (a
// repaired file, a backup, a repaired copy of a backup) must pass IsUsableDBCandidate
// first. The replaced file is kept under a name of its own (never over an earlier one;
// the newest few are kept), and the shared connection never stays on the old file: it is
// closed around the replacement and opened again on the new one. No backup is ever
// removed here: one that cannot be used (damaged, under a key the controller no longer
// has, not a file of its own) stays as it is and is named in the report.
namespace rc {
namespace db {
namespace repair_tk {

constexpr const char* kRecoverWorkFolder = "./.db_recover";
constexpr const char* kRecoverSentinel = ".db_recover_sentinel";
constexpr const char* kControllerToolkit = "./controller_toolkit";
constexpr const char* kRecoverKeepSuffix = "_recover_backup";
// Kept copies of replaced databases: the newest ones stay, the older ones are removed.
constexpr unsigned kRecoverKeptCopies = 3;
constexpr const char* kBackupFilePrefix = "CDB";
constexpr int kRecoverTimeoutMs = 60000;

enum RecoverMode { Dump = 0, Recover = 1 };

// What a recovery did, for telling the operator.
struct RecoveryReport {
  bool repaired = false;    // the damaged file itself was repaired
  std::string backup;       // a restore: file name of the backup (a repaired copy bears its name)
  std::string backup_time;  // when that backup was made, "%Y-%m-%d %H:%M:%S" ("" unknown)
  std::string kept;         // the copy of the replaced file ("" when there was none)
  // Backups passed over ("<name>: <why>") and an unusable backup folder ("<path>...").
  std::vector<std::string> unusable;
  size_t unusable_backups = 0;  // of them, backups that were passed over (not the folder)
};

// The argument of the restore's alarm: the backup's name and when it was made.
std::string RestoredNoticeArg(const std::string& backup, const std::string& made);

// Repairs or restores a damaged controller database; `report` (when given) says how.
bool PerformingDBRecover(RecoveryReport* report = nullptr);
// Restores the controller database (damaged or missing) from the newest valid backup,
// repairing backups when none is valid (PickLatestValidDBBackup); true when one took its
// place, `report` (when given) then says which.
bool RestoreNewestValidDBBackup(RecoveryReport* report = nullptr);
// Repair from the damaged file; `kept` (when given) receives where the replaced file was
// kept.
bool TryToRecoverControllerDB(std::string* kept = nullptr);
// The newest backup that `is_corrupt` passes (SortBackupsNewestFirst); when none does and
// `try_recover` is set, the newest one whose repaired copy passes (`chosen` is then the
// copy, in the work folder). `passed_over` (when given) receives the backups not taken
// that were judged.
bool PickLatestValidDBBackup(const std::function<bool(std::string)>& is_corrupt, std::string& chosen,
                             bool try_recover, std::vector<std::string>* passed_over = nullptr);
// Replaces the controller database file by a copy of `source`. The old file (and its
// journal) is kept beside it as "<db>_recover_backup", or "<db>_recover_backup.<n>"
// numbered after the newest kept copy; of the kept copies the newest kRecoverKeptCopies
// stay. `before` (when given) is called with the kept copy's path once it is kept and
// before anything changes at the database's path (the start makes its notice durable
// there; what it raises stops the replacement). Its journal is removed before the new
// file is renamed into place. Returns the kept copy's path ("" when there was no file to
// keep). Raises boost::filesystem::filesystem_error when a step fails (the database is
// then as it was, or already the whole new file).
std::string RecoverControllerDB(const std::string& source,
                                const std::function<void(const std::string&)>& before = nullptr);
bool TryRecoverDB(const std::string& source, const std::string& target, RecoverMode mode);
bool TryDumpMethodToRecoverDB(const std::string& source, const std::string& target);
bool TryRecoverMethodToRecoverDB(const std::string& source, const std::string& target);
bool RecoverEnvCheck();
bool CanRecoverDB();
bool ExistDBRecoverSentinelOrNot();
void PlaceDBRecoverSentinel();
void RemoveDBRecoverSentinel();
bool UsingBackupDBToRestoreOrNot();

// The time-out of one export (tests shorten it).
void SetRecoverTimeoutForTest(int milliseconds);

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
