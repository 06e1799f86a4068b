#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rc {
namespace db {

// Result codes of every database operation. Callers mostly test for kDBOk; the
// toolkit's integrity check tells kDBCorrupt apart, and the alarm history tells the
// writes that can be tried again later (kDBBusy, kDBNotWritable, kDBInUse) from those
// refused for good.
enum DBResult : int {
  kDBOk = 0,
  kDBOpenFailed = 1,      // OpenDB: the file could not be opened
  kDBBusy = 2,            // statements: another connection held its lock beyond the busy wait
  kDBNotAvailable = 3,    // OpenDB: keying failed; statements: not connected
  kDBListMismatch = 5,    // column and value lists differ in length, or no column
  kDBNoRow = 6,           // GetResultData: the query produced no row
  kDBSqlError = 7,        // SQLite refused the statement, or a row callback stopped it
  kDBCorrupt = 8,         // OpenDB: corrupt file or not a database
  kDBNotWritable = 9,     // statements: the file took no write (read-only, full disk, I/O error)
  kDBInUse = 10,          // RunWithoutWaiting: another thread was using the connection
  kDBValueRefused = 11,   // a manager refused a value its table cannot hold (no statement ran)
};

// Row callback of sqlite3_exec: caller's data, column count, column texts (NULL as a
// null pointer), column names. A non-zero return stops the query (which then fails
// with kDBSqlError).
typedef int (*DBCallback)(void* data, int columns, char** values, char** names);

// One connection to one database file. Every operation may be called from any thread;
// each runs under the interface's recursive mutex, so single calls never interleave.
//
// Values that reach SQL (record operations, and the operations taking a `params` list)
// are always bound as text parameters of a prepared statement: their content can never
// change a statement. Table and column names are the program's own constants and must
// be plain identifiers (letters, digits, '_'); anything else is refused with
// kDBSqlError.
//
// Transactions: ExecSql(..., true) and ExecTransaction roll back by themselves when a
// statement fails; RollbackTransaction with no open transaction does nothing and
// returns kDBOk. BeginTransaction / CommitTransaction as separate calls hold no lock in
// between, so another thread's statement could fall inside; code that brackets several
// statements uses DBTransaction (db_transaction.h), which holds the lock throughout.
class DBInterface {
 public:
  virtual ~DBInterface() {}

  virtual int OpenDB(const std::string& path) = 0;
  virtual void CloseDB() = 0;
  virtual bool IsDBConnected() = 0;
  virtual std::string GetConnectedDBName() = 0;
  virtual int BeginTransaction() = 0;
  virtual int CommitTransaction() = 0;
  virtual int RollbackTransaction() = 0;
  virtual int ExecSql(const std::string& sql, DBCallback callback, void* data, bool transaction) = 0;
  virtual int ExecSQLCommand(const std::string& sql, DBCallback callback, void* data) = 0;
  virtual int ExecSQLCommand(const std::string& sql) = 0;
  virtual int ExecTransaction(const std::vector<std::string>& statements) = 0;
  virtual int InsertRecord(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<std::string>& values) = 0;
  virtual int ReplaceRecord(const std::string& table, const std::vector<std::string>& columns,
                            const std::vector<std::string>& values) = 0;
  virtual int DeleteRecord(const std::string& table, int id) = 0;
  virtual int DeleteRecord(const std::string& table, const std::string& column, const std::string& value) = 0;
  virtual int UpdateRecord(const std::string& table, const std::string& keyColumn, const std::string& keyValue,
                           const std::vector<std::string>& columns, const std::vector<std::string>& values) = 0;
  virtual int UpdateRecordValue(const std::string& table, const std::string& column, const std::string& value,
                                int id) = 0;
  virtual int TraversalRecordbyRow(const std::string& table, DBCallback callback, void* data, int id) = 0;
  virtual int TraversalRecordbyColumn(const std::string& table, const std::string& column, DBCallback callback,
                                      void* data) = 0;
  virtual int GetResultData(const std::string& sql, int& out) = 0;
  virtual int GetResultData(const std::string& sql, double& out) = 0;
  virtual int GetResultData(const std::string& sql, std::string& out) = 0;
  // The whole result in one table: `columns` names first, then `rows` x `columns`
  // values (NULL as a null pointer). Released with FreeTable.
  virtual int GetTable(const std::string& table, char**& result, int& rows, int& columns,
                       const std::string& column, const std::string& value) = 0;
  virtual void FreeTable(char** result) = 0;
  virtual int GetMaxID(const std::string& table) = 0;
  virtual int GetRecordCount(const std::string& table, const std::string& column, const std::string& value) = 0;
  virtual bool TestTableExist(const std::string& table) = 0;
  virtual bool IsDBCorrupt() = 0;
  // A copy of the connected database file at `target`; false, with the reason in `error`
  // when given, when none was made.
  virtual bool CreateBackup(const std::string& target, std::string* error = nullptr) = 0;

  // Statements with bound values: each '?' of `sql` takes the next text of `params`.
  // `sql` must hold exactly one statement. Same results as their plain forms.
  virtual int ExecSql(const std::string& sql, const std::vector<std::string>& params, DBCallback callback,
                      void* data, bool transaction) = 0;
  virtual int ExecSQLCommand(const std::string& sql, const std::vector<std::string>& params, DBCallback callback,
                             void* data) = 0;
  virtual int GetResultData(const std::string& sql, const std::vector<std::string>& params, int& out) = 0;
  virtual int GetResultData(const std::string& sql, const std::vector<std::string>& params, double& out) = 0;
  virtual int GetResultData(const std::string& sql, const std::vector<std::string>& params, std::string& out) = 0;

  // The mutex that serialises the connection; DBTransaction holds it from begin to end.
  virtual std::recursive_mutex& ConnectionMutex() = 0;

  // Runs `work` (statements of this interface) at once or not at all: kDBInUse, without
  // running it, while another thread uses the connection; otherwise its result, its
  // statements waiting for no other connection's lock (one that meets a lock answers
  // kDBBusy at once, unlogged). For a caller that must not be held up by the database.
  virtual int RunWithoutWaiting(const std::function<int()>& work) = 0;
};

}  // namespace db
}  // namespace rc
