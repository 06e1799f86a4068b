/*
 * Wraps a database interface so that a test can count the statements of a change and break one of
 * them. Each counted override first asks Fail(), which numbers the call and decides whether it is
 * the armed one. If so, the caller gets an error value and the wrapped interface is not reached;
 * otherwise the call passes through unchanged. Connection handling, rollback, backup and locking
 * bypass the count. Calls() after an undisturbed run gives the number of positions to try, and
 * FailAt() restarts the count before each try.
 */
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

namespace varnos {
namespace test {

// A database interface that forwards to a real one and can make its Nth statement fail
// (kDBSqlError, without running it): for checking that a failure at any step of a
// multi-statement change leaves the tables whole. Counted are the calls that run SQL
// (begin and commit included); RollbackTransaction always runs, so that the failure
// handling itself is never what fails.
class FaultInjectingDB : public rc::db::DBInterface {
 public:
  // Shares ownership of the wrapped interface, which must not be null: the overrides dereference
  // it without a check.
  explicit FaultInjectingDB(boost::shared_ptr<rc::db::DBInterface> inner) : m_inner(inner) {}

  // The n-th counted call from now (1 = the next one) fails; 0 disarms.
  void FailAt(int n) {
    // The count and the flag are cleared before the new position is armed, so an old count cannot
    // match it. The three stores are separate, so arm while no other thread is running statements.
    m_calls = 0;
    m_fired = false;
    m_fail_at = n;
  }
  // Counted calls since the last FailAt.
  int Calls() const { return m_calls; }
  // Whether the armed failure has fired.
  bool Fired() const { return m_fired; }
  // The interface it forwards to.
  const boost::shared_ptr<rc::db::DBInterface>& Inner() const { return m_inner; }

  int OpenDB(const std::string& path) override { return m_inner->OpenDB(path); }
  void CloseDB() override { m_inner->CloseDB(); }
  bool IsDBConnected() override { return m_inner->IsDBConnected(); }
  std::string GetConnectedDBName() override { return m_inner->GetConnectedDBName(); }
  // A failed begin never reaches the wrapped interface, so this call opens no transaction there.
  int BeginTransaction() override { return Fail() ? rc::db::kDBSqlError : m_inner->BeginTransaction(); }
  // A failed commit leaves a transaction that was open in the wrapped interface still open, so the
  // code under test has to roll it back.
  int CommitTransaction() override { return Fail() ? rc::db::kDBSqlError : m_inner->CommitTransaction(); }
  int RollbackTransaction() override { return m_inner->RollbackTransaction(); }
  int ExecSql(const std::string& sql, rc::db::DBCallback cb, void* data, bool transaction) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecSql(sql, cb, data, transaction);
  }
  int ExecSQLCommand(const std::string& sql, rc::db::DBCallback cb, void* data) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecSQLCommand(sql, cb, data);
  }
  int ExecSQLCommand(const std::string& sql) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecSQLCommand(sql);
  }
  // The whole list counts as one call: an armed failure drops all its statements together and
  // cannot stop between two of them.
  int ExecTransaction(const std::vector<std::string>& statements) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecTransaction(statements);
  }
  int InsertRecord(const std::string& t, const std::vector<std::string>& c, const std::vector<std::string>& v) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->InsertRecord(t, c, v);
  }
  int ReplaceRecord(const std::string& t, const std::vector<std::string>& c,
                    const std::vector<std::string>& v) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ReplaceRecord(t, c, v);
  }
  int DeleteRecord(const std::string& t, int id) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->DeleteRecord(t, id);
  }
  int DeleteRecord(const std::string& t, const std::string& c, const std::string& v) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->DeleteRecord(t, c, v);
  }
  int UpdateRecord(const std::string& t, const std::string& kc, const std::string& kv,
                   const std::vector<std::string>& c, const std::vector<std::string>& v) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->UpdateRecord(t, kc, kv, c, v);
  }
  int UpdateRecordValue(const std::string& t, const std::string& c, const std::string& v, int id) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->UpdateRecordValue(t, c, v, id);
  }
  int TraversalRecordbyRow(const std::string& t, rc::db::DBCallback cb, void* data, int id) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->TraversalRecordbyRow(t, cb, data, id);
  }
  int TraversalRecordbyColumn(const std::string& t, const std::string& c, rc::db::DBCallback cb, void* data) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->TraversalRecordbyColumn(t, c, cb, data);
  }
  // On an injected failure `out` is not written, here and in the other GetResultData overloads, so
  // the caller keeps its earlier value.
  int GetResultData(const std::string& sql, int& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, out);
  }
  int GetResultData(const std::string& sql, double& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, out);
  }
  int GetResultData(const std::string& sql, std::string& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, out);
  }
  // On an injected failure `result`, `rows` and `columns` keep what they held before, so this call
  // gives the caller no table to free.
  int GetTable(const std::string& t, char**& result, int& rows, int& columns, const std::string& c,
               const std::string& v) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetTable(t, result, rows, columns, c, v);
  }
  void FreeTable(char** result) override { m_inner->FreeTable(result); }
  // The return type has no room for an error code, so the failure shows as 0, here and in
  // GetRecordCount. Fired() tells it from a real 0.
  int GetMaxID(const std::string& t) override { return Fail() ? 0 : m_inner->GetMaxID(t); }
  int GetRecordCount(const std::string& t, const std::string& c, const std::string& v) override {
    return Fail() ? 0 : m_inner->GetRecordCount(t, c, v);
  }
  // An injected failure reads as a missing table, which may send the caller down its creation path
  // instead of its error path.
  bool TestTableExist(const std::string& t) override { return Fail() ? false : m_inner->TestTableExist(t); }
  bool IsDBCorrupt() override { return m_inner->IsDBCorrupt(); }
  bool CreateBackup(const std::string& target, std::string* error = nullptr) override {
    return m_inner->CreateBackup(target, error);
  }
  int ExecSql(const std::string& sql, const std::vector<std::string>& params, rc::db::DBCallback cb, void* data,
              bool transaction) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecSql(sql, params, cb, data, transaction);
  }
  int ExecSQLCommand(const std::string& sql, const std::vector<std::string>& params, rc::db::DBCallback cb,
                     void* data) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->ExecSQLCommand(sql, params, cb, data);
  }
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, int& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, params, out);
  }
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, double& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, params, out);
  }
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, std::string& out) override {
    return Fail() ? rc::db::kDBSqlError : m_inner->GetResultData(sql, params, out);
  }
  // The wrapped interface's own mutex, so code locking through this object and code locking the
  // inner one exclude each other.
  std::recursive_mutex& ConnectionMutex() override { return m_inner->ConnectionMutex(); }
  // Not counted itself. Statements that `work` sends through this object are counted one by one;
  // those it sends to Inner() directly are not.
  int RunWithoutWaiting(const std::function<int()>& work) override { return m_inner->RunWithoutWaiting(work); }

 private:
  // Numbers the call and says whether it must fail. The atomic increment gives concurrent calls
  // different numbers, so only one can match. With FailAt(3), a begin is 1, an insert 2 and an
  // update 3: the update fails, and the rollback after it passes uncounted. If fewer than 3 calls
  // come, Fired() stays false.
  bool Fail() {
    const int n = ++m_calls;
    if (m_fail_at > 0 && n == m_fail_at) {
      // One failure per FailAt(): later calls run normally while the count goes on.
      m_fail_at = 0;
      m_fired = true;
      return true;
    }
    return false;
  }

  boost::shared_ptr<rc::db::DBInterface> m_inner;
  std::atomic<int> m_calls{0};
  std::atomic<int> m_fail_at{0};
  std::atomic<bool> m_fired{false};
};

}  // namespace test
}  // namespace varnos
