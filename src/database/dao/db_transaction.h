#pragma once

#include <mutex>

#include "database/dao/db_interface.h"

namespace rc {
namespace db {

// Scoped transaction on one interface. It takes the interface's mutex and then begins
// ("begin immediate;"), so no other thread's statement can join the transaction; the
// destructor rolls back unless Commit succeeded, then releases the mutex.
//
//   rc::db::DBTransaction tr(*db);
//   if (!tr.Ok()) return tr.Result();
//   if ((res = db->ExecSQLCommand(a)) != 0) return res;   // rolled back on return
//   return tr.Commit();
class DBTransaction {
 public:
  explicit DBTransaction(DBInterface& db) : m_db(db), m_lock(db.ConnectionMutex()) {
    m_result = m_db.BeginTransaction();
    m_open = (m_result == kDBOk);
  }
  ~DBTransaction() {
    if (m_open) m_db.RollbackTransaction();
  }
  DBTransaction(const DBTransaction&) = delete;
  DBTransaction& operator=(const DBTransaction&) = delete;

  // Result of the begin; the transaction is usable only when it is kDBOk.
  int Result() const { return m_result; }
  bool Ok() const { return m_result == kDBOk; }

  // Commits; on failure the transaction is rolled back. Returns the commit's result
  // (the begin's result when the begin failed).
  int Commit() {
    if (!m_open) return m_result == kDBOk ? kDBSqlError : m_result;
    m_open = false;
    const int res = m_db.CommitTransaction();
    if (res != kDBOk) m_db.RollbackTransaction();
    return res;
  }

  int Rollback() {
    if (!m_open) return kDBOk;
    m_open = false;
    return m_db.RollbackTransaction();
  }

 private:
  DBInterface& m_db;
  std::lock_guard<std::recursive_mutex> m_lock;
  int m_result = kDBOk;
  bool m_open = false;
};

}  // namespace db
}  // namespace rc
