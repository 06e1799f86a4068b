#pragma once

#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

namespace rc {
namespace db {

// Owner of the one shared connection to the controller database
// ("/home/tovik/nfs_space/varnos.db" under the root of util::path::FixedPath).
class DBManager {
 public:
  static DBManager* GetInstance();
  virtual ~DBManager() {}

  // The shared connection. The first call opens and keys the controller database (a
  // failure is fatal: the controller does not run without it); later calls return the
  // same pointer. Safe to call from several threads at once.
  boost::shared_ptr<DBInterface>& GetRobVarDBInterface();

  // Makes the opened `db` the shared connection, in place of the first call's opening of
  // the controller database (the start opens it itself, or a stand-in when it cannot be
  // used). False when the shared connection exists already.
  bool UseConnection(const boost::shared_ptr<DBInterface>& db);

  // Closes the shared connection (when it was opened), runs `replace` while no
  // statement can reach the file, then opens the file again. Used when the database
  // file itself is replaced (restore): the connection must never keep writing to the
  // old file. Returns false when `replace` failed or the reopen failed; the connection
  // is then left closed (statements answer "not available") rather than on a wrong
  // file.
  template <typename F>
  bool ReplaceDatabaseFile(F&& replace);

  // Closes the shared connection for good when it was opened (the controller's orderly
  // stop); statements afterwards answer "not available". True when it is closed.
  bool CloseDatabase();

  // Path of the controller database file (root applied).
  static std::string DatabasePath();

 private:
  DBManager() {}
  bool CloseShared();
  bool ReopenShared();

  std::once_flag m_once;
  boost::shared_ptr<DBInterface> m_interface;
};

template <typename F>
bool DBManager::ReplaceDatabaseFile(F&& replace) {
  // Without an opened connection there is nothing to close or reopen.
  if (!m_interface) return replace();
  std::lock_guard<std::recursive_mutex> lock(m_interface->ConnectionMutex());
  if (!CloseShared()) return false;
  bool replaced = false;
  try {
    replaced = replace();
  } catch (...) {
    ReopenShared();
    throw;
  }
  const bool reopened = ReopenShared();
  return replaced && reopened;
}

}  // namespace db
}  // namespace rc
