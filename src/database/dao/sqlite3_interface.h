#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "database/dao/db_interface.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rc {
namespace db {

// The SQLCipher implementation of DBInterface: one connection, serialised by one
// recursive mutex.
//
// OpenDB: a missing or empty file is a new database and stays plain. Any other file is
// read on a fresh connection per key, the key applied before the first read (so that a
// journal left by a killed writer is rolled back on a keyed connection): the configured
// key, then the built-in key when the setting names another one (the file is then
// re-keyed under the configured key when it passes the quick check; a damaged file is
// left as it is), then no key (a plain database); see
// encrypt::OpenUnderControllerKeys.
class SQLite3Interface : public DBInterface {
 public:
  SQLite3Interface();
  ~SQLite3Interface() override;
  SQLite3Interface(const SQLite3Interface&) = delete;
  SQLite3Interface& operator=(const SQLite3Interface&) = delete;

  int OpenDB(const std::string& path) override;
  void CloseDB() override;
  bool IsDBConnected() override;
  std::string GetConnectedDBName() override;
  int BeginTransaction() override;
  int CommitTransaction() override;
  int RollbackTransaction() override;
  int ExecSql(const std::string& sql, DBCallback callback, void* data, bool transaction) override;
  int ExecSQLCommand(const std::string& sql, DBCallback callback, void* data) override;
  int ExecSQLCommand(const std::string& sql) override;
  int ExecTransaction(const std::vector<std::string>& statements) override;
  int InsertRecord(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<std::string>& values) override;
  int ReplaceRecord(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::string>& values) override;
  int DeleteRecord(const std::string& table, int id) override;
  int DeleteRecord(const std::string& table, const std::string& column, const std::string& value) override;
  int UpdateRecord(const std::string& table, const std::string& keyColumn, const std::string& keyValue,
                   const std::vector<std::string>& columns, const std::vector<std::string>& values) override;
  int UpdateRecordValue(const std::string& table, const std::string& column, const std::string& value,
                        int id) override;
  int TraversalRecordbyRow(const std::string& table, DBCallback callback, void* data, int id) override;
  int TraversalRecordbyColumn(const std::string& table, const std::string& column, DBCallback callback,
                              void* data) override;
  int GetResultData(const std::string& sql, int& out) override;
  int GetResultData(const std::string& sql, double& out) override;
  int GetResultData(const std::string& sql, std::string& out) override;
  int GetTable(const std::string& table, char**& result, int& rows, int& columns, const std::string& column,
               const std::string& value) override;
  void FreeTable(char** result) override;
  int GetMaxID(const std::string& table) override;
  int GetRecordCount(const std::string& table, const std::string& column, const std::string& value) override;
  bool TestTableExist(const std::string& table) override;
  bool IsDBCorrupt() override;
  bool CreateBackup(const std::string& target, std::string* error = nullptr) override;

  int ExecSql(const std::string& sql, const std::vector<std::string>& params, DBCallback callback, void* data,
              bool transaction) override;
  int ExecSQLCommand(const std::string& sql, const std::vector<std::string>& params, DBCallback callback,
                     void* data) override;
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, int& out) override;
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, double& out) override;
  int GetResultData(const std::string& sql, const std::vector<std::string>& params, std::string& out) override;

  std::recursive_mutex& ConnectionMutex() override { return m_mutex_db; }
  int RunWithoutWaiting(const std::function<int()>& work) override;

  // The availability check of the statement operations: connected, else the warning
  // "DataBase is not available".
  bool IsDBAvailable();

  // Runs `work` on the open connection under the interface's mutex and returns its
  // result; kDBNotAvailable when not connected. For work that needs SQLite's own calls,
  // such as copying typed values from another connection.
  int RunOnConnection(const std::function<int(sqlite3*)>& work);

  // From now on a statement that would change the database is refused when it is
  // prepared (kDBSqlError, as a disk that takes no more writes refuses it; logged with
  // `reason`), unless it only changes rows of the `writable` tables. Reads go on as
  // before; of the pragmas only those that read, and the journal setting the connection
  // makes when it opens, are let through. For a connection whose changes are not kept:
  // no setter may report a change as stored that is lost at the next start.
  void RefuseWrites(const std::string& reason, const std::vector<std::string>& writable);

  // Forgets the corrupt verdict of the file connected before. Only for the owner of a
  // connection that closed it, replaced the file at its path and opened the new file
  // (a restore): the verdict belonged to the old file.
  void ForgetCorruptVerdict();

 private:
  enum class ValueKind { Int, Double, Text };
  int QueryFirstValue(const std::string& sql, const std::vector<std::string>* params, ValueKind kind, void* out);
  // The result of a statement SQLite did not carry out: kDBBusy when another
  // connection held the lock it needed, kDBNotWritable when the file took no write, else
  // kDBSqlError (logged; a busy one not while running without waiting).
  int Refused(int code, const char* message);
  static int Authorize(void* self, int action, const char* first, const char* second, const char* schema,
                       const char* trigger);
  // Prepares exactly one statement and binds the texts; kDBOk, kDBBusy or kDBSqlError.
  int PrepareBound(const std::string& sql, const std::vector<std::string>& params, sqlite3_stmt** stmt);
  int RunBound(const std::string& sql, const std::vector<std::string>& params, DBCallback callback, void* data);
  bool InTransaction();
  // The connection was opened with the built-in key while the setting names another:
  // the file is re-encrypted under `key` (logged, never the key).
  void RekeyToConfiguredKey(const std::string& path, const std::string& key);

  sqlite3* m_db = nullptr;
  bool m_connected = false;
  bool m_corrupt = false;
  std::recursive_mutex m_mutex_db;
  std::string m_db_name;
  // Inside RunWithoutWaiting: no busy wait, and a busy statement is no error.
  bool m_at_once = false;
  // Set by RefuseWrites.
  bool m_refuse_writes = false;
  std::string m_refusal;
  std::vector<std::string> m_writable;
};

// Whether a table or column name may be written into SQL text: a plain identifier.
bool IsPlainIdentifier(const std::string& name);

}  // namespace db
}  // namespace rc
