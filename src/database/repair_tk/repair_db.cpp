#include "database/repair_tk/repair_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <list>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/export_pipeline.h"
#include "database/repair_tk/fs_util.h"
#include "database/repair_tk/salvage.h"
#include "database/repair_tk/start_notice.h"
#include "util/file/file_replace.h"

namespace fs = boost::filesystem;

namespace rc {
namespace db {
namespace repair_tk {

namespace {

// Content of a counting sentinel: 13 letters, no terminator.
constexpr char kSentinelMarker[] = "VARNOSRECOVER";
constexpr size_t kSentinelSize = sizeof(kSentinelMarker) - 1;
static_assert(kSentinelSize == 13, "the sentinel marker has 13 letters");

std::atomic<bool> G_USING_BACKUP_DB_TO_RESTORE(false);
std::atomic<int> g_recover_timeout_ms(kRecoverTimeoutMs);

// Ends every import: an export of a damaged file opens a transaction that it never
// commits (its closing "ROLLBACK; -- due to errors" is filtered out), so without this the
// importer would roll back everything the export read. After an export that committed
// itself it finds no transaction and changes nothing.
constexpr const char* kImportCommit = "COMMIT;\n";

std::string WorkPath(const std::string& name) { return std::string(kRecoverWorkFolder) + "/" + name; }

bool IsInWorkFolder(const std::string& path) {
  return fs::path(path).parent_path() == fs::path(kRecoverWorkFolder);
}

// Whether an export produced a database with at least one table.
bool HoldsTables(const std::string& path) {
  boost::system::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  SQLite3Interface db;
  int tables = 0;
  return db.OpenDB(path) == kDBOk &&
         db.GetResultData("select count(*) from sqlite_master where type='table';", tables) == kDBOk && tables > 0;
}

// The kept copies of replaced databases beside `db`, oldest first: "<db>_recover_backup"
// (number 0), then "<db>_recover_backup.<n>" by n.
std::vector<std::pair<unsigned long, std::string>> KeptCopies(const std::string& db) {
  const std::string base = fs::path(db + kRecoverKeepSuffix).filename().string();
  std::vector<std::pair<unsigned long, std::string>> copies;
  boost::system::error_code ec;
  for (fs::directory_iterator it(fs::path(db).parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == base) {
      copies.emplace_back(0, it->path().string());
      continue;
    }
    const std::string digits = name.compare(0, base.size() + 1, base + ".") == 0 ? name.substr(base.size() + 1) : "";
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    copies.emplace_back(std::stoul(digits), it->path().string());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// The name for the copy of a replaced database: after the newest kept copy, so that an
// earlier copy is never overwritten and the numbers tell their order.
std::string NextKeepPath(const std::string& db) {
  const auto copies = KeptCopies(db);
  const std::string base = db + kRecoverKeepSuffix;
  return copies.empty() ? base : base + "." + std::to_string(copies.back().first + 1);
}

// Removes all but the newest kRecoverKeptCopies copies (with their journals). A copy that
// cannot be removed is only logged: it never stops a restore.
void PruneKeptCopies(const std::string& db) {
  const auto copies = KeptCopies(db);
  for (size_t i = 0; i + kRecoverKeptCopies < copies.size(); ++i) {
    boost::system::error_code ec;
    fs::remove(copies[i].second + "-journal", ec);
    if (fs::remove(copies[i].second, ec) && !ec) {
      LOG(INFO) << "Removed the oldest kept controller DB [" << copies[i].second << "]";
    } else {
      LOG(WARNING) << "Can't remove the kept controller DB [" << copies[i].second << "]: " << ec.message();
    }
  }
}

// Tests only: how long the start stops right after the database file was replaced, so
// that a test can kill the process there ("VARNOS_TEST_PAUSE_AFTER_DB_REPLACE_MS").
void PauseAfterReplaceForTest() {
  const char* text = std::getenv("VARNOS_TEST_PAUSE_AFTER_DB_REPLACE_MS");
  const int ms = text != nullptr ? std::atoi(text) : 0;
  if (ms <= 0) return;
  LOG(WARNING) << "Controller DB replaced, the start pauses " << ms << " ms (test)";
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CopyOrThrow(const std::string& source, const std::string& target) {
  std::string error;
  if (!util::file::CopyFile(source, target, util::file::kPrivateFileMode, &error)) {
    throw fs::filesystem_error("copy [" + source + "]: " + error, fs::path(target),
                               boost::system::errc::make_error_code(boost::system::errc::io_error));
  }
}

}  // namespace

void SetRecoverTimeoutForTest(int milliseconds) { g_recover_timeout_ms = milliseconds; }

bool RecoverEnvCheck() {
  if (!fs::exists(kControllerToolkit)) return false;
  // Executable for everyone, writable by the controller's account only: the tool is
  // handed the database key.
  fs::permissions(kControllerToolkit, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read |
                                          fs::others_exe);
  if (RunQuiet({kControllerToolkit, "--version"}) != 0) return false;
  return RunQuiet({"sed", "--version"}) == 0;
}

bool CanRecoverDB() { return RecoverEnvCheck(); }

bool TryRecoverDB(const std::string& source, const std::string& target, RecoverMode mode) {
  if (!RecoverEnvCheck()) {
    LOG(WARNING) << "Try dump to recover DB failed, Recover env not ready";
    return false;
  }
  const std::string key = EncryptDataBaseKey();
  const std::string built_in = BuiltInDataBaseKey();
  // The target always gets the configured key; a source made before the key was set
  // reads under the built-in key only.
  std::vector<std::string> source_keys = {key};
  if (built_in != key) source_keys.push_back(built_in);
  const std::chrono::milliseconds timeout(g_recover_timeout_ms.load());
  boost::system::error_code ec;
  fs::remove(target, ec);
  if (mode == Dump) {
    // Table by table: damage in one table costs only its damaged rows.
    if (!SalvageDatabase(kControllerToolkit, source, source_keys, target, key, timeout)) {
      LOG(WARNING) << "Try dump to recover DB failed, SQL export failed";
      return false;
    }
    return true;
  }
  for (size_t i = 0; i < source_keys.size(); ++i) {
    fs::remove(target, ec);
    const bool ran = RunExportPipeline({kControllerToolkit, source}, KeyStatements(source_keys[i]) + ".recover\n",
                                       {kControllerToolkit, target}, KeyStatements(key), kImportCommit, timeout);
    if (!ran) {
      LOG(WARNING) << "Try dump to recover DB failed, SQL export failed";
      return false;
    }
    if (i + 1 == source_keys.size() || HoldsTables(target)) break;
    LOG(INFO) << "Nothing exported under the configured key, trying the built-in key";
  }
  return true;
}

bool TryDumpMethodToRecoverDB(const std::string& source, const std::string& target) {
  LOG(INFO) << "Try dump method to recover DB";
  return TryRecoverDB(source, target, Dump);
}

bool TryRecoverMethodToRecoverDB(const std::string& source, const std::string& target) {
  LOG(INFO) << "Try recover method to recover DB";
  return TryRecoverDB(source, target, Recover);
}

std::string RecoverControllerDB(const std::string& source, const std::function<void(const std::string&)>& before) {
  const std::string db = ControllerDBPath();
  const std::string journal = db + "-journal";
  std::string keep;
  const bool reopened = DBManager::GetInstance()->ReplaceDatabaseFile([&]() {
    // The replaced file is kept (with its journal) under a name of its own before
    // anything changes at the path.
    boost::system::error_code ec;
    if (fs::exists(db, ec)) {
      keep = NextKeepPath(db);
      CopyOrThrow(db, keep);
      if (fs::exists(journal, ec)) CopyOrThrow(journal, keep + "-journal");
      LOG(INFO) << "Kept the replaced controller DB as [" << keep << "]";
      PruneKeptCopies(db);
    }
    if (before) before(keep);
    // A journal of the replaced file must never be rolled back into the new one.
    if (fs::exists(journal, ec)) fs::remove(journal);
    // Put in place by a rename: the path never holds a partial copy.
    CopyOrThrow(source, db);
    return true;
  });
  if (!reopened) LOG(ERROR) << "Controller DB replaced by [" << source << "], but it could not be opened again";
  PauseAfterReplaceForTest();
  return keep;
}

bool ExistDBRecoverSentinelOrNot() {
  boost::system::error_code ec;
  if (!fs::is_regular_file(kRecoverSentinel, ec)) return false;  // nor waits on a FIFO
  std::ifstream in(kRecoverSentinel, std::ios::binary);
  if (!in) return false;
  char buffer[kSentinelSize] = {0};
  in.read(buffer, kSentinelSize);
  return std::memcmp(buffer, kSentinelMarker, kSentinelSize) == 0;
}

void PlaceDBRecoverSentinel() {
  if (ExistDBRecoverSentinelOrNot()) return;
  util::file::ReplaceFile(kRecoverSentinel, std::string(kSentinelMarker, kSentinelSize), util::file::kPrivateFileMode);
}

void RemoveDBRecoverSentinel() {
  if (!fs::exists(kRecoverSentinel)) return;
  if (::remove(kRecoverSentinel) != 0) {
    LOG(ERROR) << "Remove DB recover sentinel file failed";
    LOG(ERROR) << "Reason:" << std::strerror(errno);
  }
}

bool UsingBackupDBToRestoreOrNot() { return G_USING_BACKUP_DB_TO_RESTORE.load(); }

bool TryToRecoverControllerDB(std::string* kept) {
  LOG(INFO) << "Try to recover controller DB from origin DB file";
  if (!EnsureFolder(kRecoverWorkFolder)) return false;
  const std::string copy = WorkPath("backup.db");
  const std::string repaired = WorkPath("recover.db");
  if (fs::exists(repaired)) fs::remove(repaired);
  CopyOrThrow(ControllerDBPath(), copy);

  if (TryDumpMethodToRecoverDB(copy, repaired)) {
    LOG(INFO) << "Dump controller DB to [" << repaired << "] success, Will check DB file valid or not";
  } else {
    LOG(INFO) << "Dump method to recover failed, Try recover method";
    if (!TryRecoverMethodToRecoverDB(copy, repaired)) {
      LOG(WARNING) << "Recover controller DB failed, We can do noting for this one corruption";
      return false;
    }
    LOG(INFO) << "Recover controller DB to [" << repaired << "] succsss, Will check DB file valid or not";
  }
  if (!IsUsableDBCandidate(repaired)) {
    LOG(WARNING) << "Recover DB failed, DataBase is not valid for controller";
    return false;
  }
  // The operator hears of the repair even when this process ends before it is told.
  const std::string keep = RecoverControllerDB(repaired, [](const std::string& keep_path) {
    AddStartNotice({kDBRepairedAlarm, fs::path(keep_path).filename().string()});
  });
  if (kept != nullptr) *kept = keep;
  fs::remove(repaired);
  PlaceDBRecoverSentinel();
  LOG(INFO) << "Recover DB from origin file success";
  return true;
}

bool PickLatestValidDBBackup(const std::function<bool(std::string)>& is_corrupt, std::string& chosen,
                             bool try_recover, std::vector<std::string>* passed_over) {
  std::list<std::string> listed;
  if (GetFolderFilesByFilePrefix(BackupFolder(), kBackupFilePrefix, listed) == 0) {
    LOG(INFO) << "Pick latest valid backup DB, Not exist any DB backup file";
    return false;
  }
  std::vector<std::string> files(listed.begin(), listed.end());
  SortBackupsNewestFirst(files);
  std::vector<std::string> skipped;
  for (const std::string& file : files) {
    if (!is_corrupt(file)) {
      chosen = file;
      if (passed_over != nullptr) *passed_over = skipped;
      return true;
    }
    LOG(WARNING) << "Skip corrupt DB backup file[" << file << "]";
    skipped.push_back(file);
  }
  if (passed_over != nullptr) *passed_over = skipped;
  if (!try_recover || !CanRecoverDB() || !EnsureFolder(kRecoverWorkFolder)) return false;
  for (const std::string& file : files) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || st.st_uid != ::geteuid()) {
      LOG(WARNING) << "Skip DB backup file[" << file << "], not owned by the controller's account";
      continue;
    }
    LOG(INFO) << "Try to recover DB backup file[" << file << "]";
    const std::string repaired = WorkPath(fs::path(file).filename().string());
    // A repaired copy is checked like any other candidate before it can be chosen.
    if (TryDumpMethodToRecoverDB(file, repaired) && !is_corrupt(repaired)) {
      LOG(INFO) << "Recover DB backup file[" << file << "] success";
      chosen = repaired;
      if (passed_over != nullptr) passed_over->erase(std::remove(passed_over->begin(), passed_over->end(), file),
                                                     passed_over->end());
      return true;
    }
    // The backup itself stays as it is: it may open under a key this controller no
    // longer has, or with a tool that can read more of it.
    LOG(WARNING) << "Recover DB backup file[" << file << "] failed, the backup is kept";
    boost::system::error_code ec;
    fs::remove(repaired, ec);
  }
  return false;
}

bool RestoreNewestValidDBBackup(RecoveryReport* report) {
  RecoveryReport result;
  std::string chosen;
  const std::string folder_problem = FolderProblem(BackupFolder());
  if (!folder_problem.empty()) {
    LOG(WARNING) << "Backup folder not usable, skipped: " << folder_problem;
    result.unusable.push_back(folder_problem);
  }
  // Why each backup is passed over, for telling the operator.
  std::map<std::string, std::string> why;
  const auto unusable = [&why](const std::string& path) {
    const std::string problem = DBCandidateProblem(path);
    if (!problem.empty()) why[path] = problem;
    return !problem.empty();
  };
  std::vector<std::string> passed_over;
  const bool found = folder_problem.empty() && PickLatestValidDBBackup(unusable, chosen, true, &passed_over);
  for (const std::string& file : passed_over) {
    result.unusable.push_back(fs::path(file).filename().string() + ": " + why[file]);
  }
  if (!found) {
    result.unusable_backups = passed_over.size();
    LOG(WARNING) << "Can't find/recover any valid DB backup file";
    if (report != nullptr) *report = result;
    return false;
  }
  LOG(INFO) << "Using latest valid DB backup file[" << chosen << "] to restore";
  // A repaired copy bears the name of its backup, whose time it has.
  const std::string made = BackupMadeTime(IsInWorkFolder(chosen) ? BackupFolder() + fs::path(chosen).filename().string()
                                                                 : chosen);
  result.unusable_backups = passed_over.size();
  const std::string notice = RestoredNoticeArg(fs::path(chosen).filename().string(), made);
  const std::string keep =
      RecoverControllerDB(chosen, [&notice](const std::string&) { AddStartNotice({kDBRestoredAlarm, notice}); });
  // A backup stays for a later restore; a repaired copy was made for this one.
  if (IsInWorkFolder(chosen)) fs::remove(chosen);
  G_USING_BACKUP_DB_TO_RESTORE = true;
  result.backup = fs::path(chosen).filename().string();
  result.backup_time = made;
  result.kept = keep;
  if (report != nullptr) *report = result;
  return true;
}

std::string RestoredNoticeArg(const std::string& backup, const std::string& made) {
  return made.empty() ? backup : backup + " (made " + made + ")";
}

bool PerformingDBRecover(RecoveryReport* report) {
  LOG(INFO) << "Start performing DB recover";
  if (ExistDBRecoverSentinelOrNot()) {
    LOG(INFO) << "Found DB recover sentinel file, Will restore DB from backup file";
  } else {
    LOG(INFO) << "Not found DB recover sentinel file, Will Try to recover DB...";
    std::string kept;
    bool repaired = false;
    try {
      repaired = TryToRecoverControllerDB(&kept);
    } catch (const fs::filesystem_error& e) {
      // A file that cannot even be copied for the repair may still have a backup.
      LOG(WARNING) << "Recover DB failed: " << e.what();
    }
    if (repaired) {
      if (report != nullptr) {
        *report = RecoveryReport();
        report->repaired = true;
        report->kept = kept;
      }
      return true;
    }
    LOG(WARNING) << "Recover DB failed,  Try to restore DB from backup";
  }
  return RestoreNewestValidDBBackup(report);
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
