/*
 * Builds the default controller database from the scripts compiled into the program. One
 * transaction runner is shared by two ways in: a new keyed SQLite file, or a database that is
 * already open, each supplying its own way to execute a script. A new file is filled under a
 * temporary name, synced and then renamed, so its final name appears only after all scripts were
 * committed.
 */
#include "database/manager/default_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "database/dao/db_interface.h"
#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"

namespace rc {
namespace db {

namespace {

// Serves files and folders alike; a folder needs O_DIRECTORY in the flags.
bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Runs the scripts in one transaction through `exec` (true when a statement text ran;
// `error` says why not).
template <typename Exec>
bool RunScripts(Exec exec) {
  std::string error;
  // An immediate transaction takes SQLite's write lock at once, so a busy database fails here and
  // not in the middle of the scripts.
  if (!exec("begin immediate;", error)) {
    LOG(ERROR) << "Create default database failed: " << error;
    return false;
  }
  for (const DefaultDbScript& script : DefaultDbScripts()) {
    if (!exec(script.sql, error)) {
      // Logged before the rollback, which may overwrite the error text.
      LOG(ERROR) << "Create default database failed in [" << script.name << "]: " << error;
      exec("rollback;", error);
      return false;
    }
  }
  if (!exec("commit;", error)) {
    LOG(ERROR) << "Create default database failed: " << error;
    exec("rollback;", error);
    return false;
  }
  return true;
}

bool RunScripts(sqlite3* db) {
  return RunScripts([db](const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
  });
}

}  // namespace

bool CreateDefaultDatabase(const std::string& path) {
  boost::system::error_code ec;
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing too. An error
  // other than "no such file" also refuses.
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
    LOG(WARNING) << "Database[" << path << "] exists already, default database not created";
    return false;
  }
  // In the same folder, so the rename stays within one file system and is atomic.
  const std::string temp = path + ".creating";
  boost::filesystem::remove(temp, ec);
  // SQLite could take a leftover journal for that of the new file and roll it back into it.
  boost::filesystem::remove(temp + "-journal", ec);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    LOG(ERROR) << "Create default database[" << temp << "] failed: " << (db ? sqlite3_errmsg(db) : "no memory");
    // SQLite may hand out a handle even when opening fails, and it must be closed; closing null
    // does nothing.
    sqlite3_close(db);
    return false;
  }
  const std::string key = EncryptDataBaseKey();
  // The key has to be set before the first statement touches the file.
  bool ok = sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK;
  if (!ok) LOG(ERROR) << "Create default database failed: can't key it";
  ok = ok && RunScripts(db);
  sqlite3_close(db);
  // Synced before the rename, so the final name cannot point at contents that never reached the
  // disk.
  ok = ok && SyncPath(temp, O_RDONLY);
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    LOG(ERROR) << "Create default database failed: can't rename [" << temp << "] to [" << path << "]";
    ok = false;
  }
  if (!ok) {
    boost::filesystem::remove(temp, ec);
    boost::filesystem::remove(temp + "-journal", ec);
    return false;
  }
  // Makes the rename itself durable. The result is ignored because the file is already in place.
  SyncPath(boost::filesystem::path(path).parent_path().string(), O_RDONLY | O_DIRECTORY);
  LOG(INFO) << "Created default controller database[" << path << "]";
  return true;
}

bool LoadDefaultContent(DBInterface& db) {
  return RunScripts([&db](const char* sql, std::string& error) {
    if (db.ExecSQLCommand(sql) == kDBOk) return true;
    error = "statement refused";
    return false;
  });
}

bool CreateControllerDBIfMissing() {
  const std::string path = DBManager::DatabasePath();
  boost::system::error_code ec;
  if (boost::filesystem::exists(path, ec)) return true;
  const boost::filesystem::path folder = boost::filesystem::path(path).parent_path();
  boost::filesystem::create_directories(folder, ec);
  if (ec) {
    LOG(ERROR) << "Create database folder[" << folder.string() << "] failed: " << ec.message();
    return false;
  }
  LOG(WARNING) << "Controller database[" << path << "] missing, creating the default one";
  return CreateDefaultDatabase(path);
}

}  // namespace db
}  // namespace rc
