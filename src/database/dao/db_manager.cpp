/*
 * Holds the process's one shared database connection, which is set once: the first of
 * GetRobVarDBInterface and UseConnection to run fills it, and their common once flag turns the
 * other into a plain read or a refusal. Replacing the file closes and reopens that same interface
 * object through CloseShared and ReopenShared, so pointers handed out earlier stay valid.
 */
#include "database/dao/db_manager.h"

#include <glog/logging.h>

#include "database/dao/db_factory.h"
#include "database/dao/sqlite3_interface.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {

DBManager* DBManager::GetInstance() {
  static DBManager instance;
  return &instance;
}

std::string DBManager::DatabasePath() { return util::path::FixedPath(util::path::kDatabase); }

boost::shared_ptr<DBInterface>& DBManager::GetRobVarDBInterface() {
  std::call_once(m_once, [this]() {
    boost::shared_ptr<DBInterface> db = DBFactroy::makeDBInterface(kSQLite);
    const std::string path = DatabasePath();
    if (db->OpenDB(path) != kDBOk) {
      LOG(FATAL) << "Open database[" << path << "]Failed!" << " Can not believe u let it happened!";
    }
    // Stored only once the open has succeeded.
    m_interface = db;
  });
  return m_interface;
}

bool DBManager::UseConnection(const boost::shared_ptr<DBInterface>& db) {
  bool used = false;
  std::call_once(m_once, [&]() {
    m_interface = db;
    used = true;
  });
  return used;
}

bool DBManager::CloseDatabase() {
  if (!m_interface) return true;
  std::lock_guard<std::recursive_mutex> lock(m_interface->ConnectionMutex());
  return CloseShared();
}

// Needs an existing m_interface and its mutex held by the caller. CloseDB returns nothing, so
// success is read from the connection state afterwards.
bool DBManager::CloseShared() {
  m_interface->CloseDB();
  if (m_interface->IsDBConnected()) {
    LOG(ERROR) << "Can't close the controller database before replacing it";
    return false;
  }
  return true;
}

bool DBManager::ReopenShared() {
  const std::string path = DatabasePath();
  const int res = m_interface->OpenDB(path);
  if (res != kDBOk) {
    LOG(ERROR) << "Reopen database[" << path << "] failed, res:" << res;
    return false;
  }
  // The connection now reads another file: judge that one afresh.
  SQLite3Interface* sqlite = dynamic_cast<SQLite3Interface*>(m_interface.get());
  if (sqlite != nullptr) sqlite->ForgetCorruptVerdict();
  return true;
}

}  // namespace db
}  // namespace rc
