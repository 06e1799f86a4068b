#include "database/repair_tk/repair_db.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <vector>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/export_pipeline.h"
#include "database/repair_tk/fs_util.h"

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

std::string KeyStatements() {
  std::string key = EncryptDataBaseKey();
  std::string quoted;
  for (char c : key) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
  return "PRAGMA key = '" + quoted + "';\nPRAGMA cipher_compatibility = 3;\n";
}

std::string WorkPath(const std::string& name) { return std::string(kRecoverWorkFolder) + "/" + name; }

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
  if (fs::exists(target)) fs::remove(target);
  const std::string command = (mode == Dump) ? ".dump\n" : ".recover\n";
  const std::string keys = KeyStatements();
  const bool ran = RunExportPipeline({kControllerToolkit, source}, keys + command, {kControllerToolkit, target}, keys,
                                     std::chrono::milliseconds(g_recover_timeout_ms.load()));
  if (!ran) {
    LOG(WARNING) << "Try dump to recover DB failed, SQL export failed";
    return false;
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

void RecoverControllerDB(const std::string& source) {
  const std::string db = ControllerDBPath();
  const std::string keep = db + kRecoverKeepSuffix;
  DBManager::GetInstance()->ReplaceDatabaseFile([&]() {
    if (fs::exists(keep)) fs::remove(keep);
    fs::copy_file(db, keep);
    // The new file is put in place by a rename: the path never holds a partial copy.
    const std::string incoming = db + ".restoring";
    if (fs::exists(incoming)) fs::remove(incoming);
    fs::copy_file(source, incoming);
    fs::rename(incoming, db);
    // A journal left by the damaged file must never be rolled back into the new one.
    fs::remove(db + "-journal");
    fs::remove(source);
    return true;
  });
}

bool ExistDBRecoverSentinelOrNot() {
  if (!fs::exists(kRecoverSentinel)) return false;
  std::ifstream in(kRecoverSentinel, std::ios::binary);
  if (!in) return false;
  char buffer[kSentinelSize] = {0};
  in.read(buffer, kSentinelSize);
  return std::memcmp(buffer, kSentinelMarker, kSentinelSize) == 0;
}

void PlaceDBRecoverSentinel() {
  if (ExistDBRecoverSentinelOrNot()) return;
  std::ofstream out(kRecoverSentinel, std::ios::binary | std::ios::trunc);
  out.write(kSentinelMarker, kSentinelSize);
}

void RemoveDBRecoverSentinel() {
  if (!fs::exists(kRecoverSentinel)) return;
  if (::remove(kRecoverSentinel) != 0) {
    LOG(ERROR) << "Remove DB recover sentinel file failed";
    LOG(ERROR) << "Reason:" << std::strerror(errno);
  }
}

bool UsingBackupDBToRestoreOrNot() { return G_USING_BACKUP_DB_TO_RESTORE.load(); }

bool TryToRecoverControllerDB() {
  LOG(INFO) << "Try to recover controller DB from origin DB file";
  CreateFolderIfNotExist(kRecoverWorkFolder, false);
  const std::string copy = WorkPath("backup.db");
  const std::string repaired = WorkPath("recover.db");
  if (fs::exists(copy)) fs::remove(copy);
  if (fs::exists(repaired)) fs::remove(repaired);
  fs::copy_file(ControllerDBPath(), copy);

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
  if (IsControllerDBCorrupt(repaired)) {
    LOG(WARNING) << "Recover DB failed, DataBase is not valid for controller";
    return false;
  }
  RecoverControllerDB(repaired);
  PlaceDBRecoverSentinel();
  LOG(INFO) << "Recover DB from origin file success";
  return true;
}

bool PickLatestValidDBBackup(const std::function<bool(std::string)>& is_corrupt, std::string& chosen,
                             bool try_recover) {
  std::list<std::string> listed;
  if (GetFolderFilesByFilePrefix(BackupFolder(), kBackupFilePrefix, listed) == 0) {
    LOG(INFO) << "Pick latest valid backup DB, Not exist any DB backup file";
    return false;
  }
  std::vector<std::string> files(listed.begin(), listed.end());
  std::stable_sort(files.begin(), files.end(), CompareBackupTimeSuffix);
  for (const std::string& file : files) {
    if (!is_corrupt(file)) {
      chosen = file;
      return true;
    }
    LOG(WARNING) << "Skip corrupt DB backup file[" << file << "]";
  }
  if (!try_recover || !CanRecoverDB()) return false;
  CreateFolderIfNotExist(kRecoverWorkFolder, false);
  for (const std::string& file : files) {
    LOG(INFO) << "Try to recover DB backup file[" << file << "]";
    const std::string repaired = WorkPath(fs::path(file).filename().string());
    if (TryDumpMethodToRecoverDB(file, repaired)) {
      LOG(INFO) << "Recover DB backup file[" << file << "] success";
      chosen = repaired;
      return true;
    }
    LOG(WARNING) << "Recover DB backup file[" << file << "] failed, Remove unless backup";
    fs::remove(file);
  }
  return false;
}

bool PerformingDBRecover() {
  LOG(INFO) << "Start performing DB recover";
  if (ExistDBRecoverSentinelOrNot()) {
    LOG(INFO) << "Found DB recover sentinel file, Will restore DB from backup file";
  } else {
    LOG(INFO) << "Not found DB recover sentinel file, Will Try to recover DB...";
    if (TryToRecoverControllerDB()) return true;
    LOG(WARNING) << "Recover DB failed,  Try to restore DB from backup";
  }
  std::string chosen;
  if (!PickLatestValidDBBackup(IsControllerDBCorrupt, chosen, true)) {
    LOG(WARNING) << "Can't find/recover any valid DB backup file";
    return false;
  }
  LOG(INFO) << "Using latest valid DB backup file[" << chosen << "] to restore";
  RecoverControllerDB(chosen);
  G_USING_BACKUP_DB_TO_RESTORE = true;
  return true;
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
