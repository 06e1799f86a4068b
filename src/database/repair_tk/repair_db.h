#pragma once

#include <functional>
#include <string>

// Repair and restore of the controller database. A damaged database is first exported
// with an outside shell for the encrypted format ("./controller_toolkit", fed its key
// on standard input) into a new file, which replaces the database when it passes the
// check; a sentinel file then makes later recoveries restore the newest valid backup
// instead. Every file that would take the database's place (a repaired file, a backup,
// a repaired copy of a backup) must pass IsUsableDBCandidate first. The replaced file is
// kept under a name of its own (never over an earlier one; the newest few are kept), a
// backup used for a restore stays in the backup folder, and the shared connection never
// stays on the old file: it is closed around the replacement and opened again on the new
// one.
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

bool PerformingDBRecover();
bool TryToRecoverControllerDB();
bool PickLatestValidDBBackup(const std::function<bool(std::string)>& is_corrupt, std::string& chosen,
                             bool try_recover);
// Replaces the controller database file by a copy of `source`. The old file (and its
// journal) is kept beside it as "<db>_recover_backup", or "<db>_recover_backup.<n>"
// numbered after the newest kept copy; of the kept copies the newest kRecoverKeptCopies
// stay. Its journal is removed before the new file is renamed into place. Raises boost::filesystem::filesystem_error when a step fails (the database is
// then as it was, or already the whole new file).
void RecoverControllerDB(const std::string& source);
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
