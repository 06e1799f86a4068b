/*
 * Serves one SQLite connection behind a recursive mutex, which lets the public operations call one
 * another while holding it. OpenDB must succeed first; until then, and after CloseDB, the
 * execution calls answer kDBNotAvailable. Plain SQL goes through sqlite3_exec, statements with
 * values through PrepareBound and RunBound, single results through QueryFirstValue; Refused maps
 * SQLite's failures in the first two to result codes. A refusal of writes outlives a close and
 * reopen, and the corrupt verdict stays until ForgetCorruptVerdict.
 */
#include "database/dao/sqlite3_interface.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <strings.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <glog/logging.h>

#include "database/encrypt/sqlcipher_api.h"
#include "util/file/file_replace.h"

namespace rc {
namespace db {

namespace {

// Milliseconds a statement waits for another connection's lock before it answers busy; OpenDB sets
// it and RunWithoutWaiting puts it back.
constexpr int kBusyTimeoutMs = 2900;

std::string Placeholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i == 0) ? "?" : ",?";
  return text;
}

// Accepts what may follow the one statement a bound call takes: blanks and semicolons. Anything
// else counts as a second statement, even an SQL comment.
bool OnlyBlanks(const char* text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n' && *text != ';') return false;
  }
  return true;
}

bool OneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (::strcasecmp(name, candidate) == 0) return true;
  }
  return false;
}

// Whether a pragma only reads (or is the journal setting OpenDB makes): a pragma given a
// value may write the file's header (user_version, application_id, a journal in WAL
// mode) or rewrite the file (rekey, incremental_vacuum), and some without a value write
// too (optimize).
bool PragmaOnlyReads(const char* name, const char* value) {
  if (name == nullptr) return false;
  // Reads whatever their argument names.
  if (OneOf(name, {"table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo",
                   "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check", "database_list",
                   "collation_list", "function_list", "module_list", "pragma_list", "compile_options"})) {
    return true;
  }
  if (value == nullptr) {
    // Without a value these read a setting or a header field.
    return OneOf(name, {"user_version", "schema_version", "application_id", "journal_mode", "page_size",
                        "page_count", "max_page_count", "freelist_count", "encoding", "auto_vacuum",
                        "foreign_keys", "busy_timeout", "cache_size", "synchronous", "data_version",
                        "cipher_version"});
  }
  return ::strcasecmp(name, "journal_mode") == 0 && ::strcasecmp(value, "TRUNCATE") == 0;
}

// Names cannot be bound as parameters and are pasted into the SQL text, so the record operations
// pass them through here first. An empty column list checks the table alone.
bool CheckNames(const std::string& table, const std::vector<std::string>& columns) {
  if (!IsPlainIdentifier(table)) {
    LOG(ERROR) << "Refused table name [" << table << "]";
    return false;
  }
  for (const std::string& column : columns) {
    if (!IsPlainIdentifier(column)) {
      LOG(ERROR) << "Refused column name [" << column << "]";
      return false;
    }
  }
  return true;
}

}  // namespace

// Example: "tool_t" passes; "tool t", "a;b" and the empty text do not. Bytes above 0x7F fail too,
// whatever the locale, because the ranges are compared directly.
bool IsPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

SQLite3Interface::SQLite3Interface() {}

SQLite3Interface::~SQLite3Interface() { CloseDB(); }

int SQLite3Interface::OpenDB(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  // An open connection is kept and `path` is not compared: another file needs CloseDB first.
  if (m_connected) {
    LOG(INFO) << "DataBase is already open";
    return kDBOk;
  }
  if (m_db != nullptr) {  // a handle left by a failed close
    sqlite3_close(m_db);
    m_db = nullptr;
  }

  // A missing or empty file is a new database: it stays plain unless keyed later.
  struct stat st;
  const bool fresh = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;
  const std::string key = EncryptDataBaseKey();
  int open_error = SQLITE_OK;
  int read_error = SQLITE_OK;
  if (fresh) {
    open_error = sqlite3_open(path.c_str(), &m_db);
    if (open_error == SQLITE_OK && !encrypt::DecryptDBUsingSqlcipher(m_db, key)) read_error = sqlite3_errcode(m_db);
    // sqlite3_open normally leaves a handle even when it fails, and that handle must be closed as
    // well.
    if (open_error != SQLITE_OK || read_error != SQLITE_OK) {
      sqlite3_close(m_db);
      m_db = nullptr;
    }
  } else {
    const encrypt::KeyedConnection opened = encrypt::OpenUnderControllerKeys(path, false);
    m_db = opened.db;
    open_error = opened.open_error;
    read_error = opened.read_error;
    // Only a file that opened under a different, non-empty key is re-keyed; a failure there is
    // logged and does not change the result of the open.
    if (m_db != nullptr && !opened.key.empty() && opened.key != key) RekeyToConfiguredKey(path, key);
  }
  if (open_error != SQLITE_OK) {
    LOG(ERROR) << "Can't open database:" << sqlite3_errstr(open_error);
    if (open_error == SQLITE_CORRUPT || open_error == SQLITE_NOTADB) {
      LOG(ERROR) << "Detected DB corrupt in [" << "Open DB" << "] stage";
      m_corrupt = true;
      return kDBCorrupt;
    }
    return kDBOpenFailed;
  }
  if (m_db == nullptr) {
    LOG(ERROR) << "Decrypt database failed, error code:" << read_error;
    if (read_error == SQLITE_CORRUPT || read_error == SQLITE_NOTADB) {
      LOG(ERROR) << "Detected DB corrupt in [" << "Decrypt DB" << "] stage";
      m_corrupt = true;
      return kDBCorrupt;
    }
    return kDBNotAvailable;
  }
  LOG(INFO) << "Open database[" << path << "] success";

  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // An authorizer belongs to one handle, so a refusal made earlier has to be installed again on
  // the new one.
  if (m_refuse_writes) sqlite3_set_authorizer(m_db, &SQLite3Interface::Authorize, this);
  m_connected = true;
  m_db_name = path;
  ExecSQLCommand("PRAGMA journal_mode = TRUNCATE;");
  return kDBOk;
}

void SQLite3Interface::RekeyToConfiguredKey(const std::string& path, const std::string& key) {
  // Re-keying rewrites every page: a damaged file stays as it is, under its key, so that
  // the damage does not spread and a repair can still read it.
  char** result = nullptr;
  int rows = 0, columns = 0;
  // result[0] holds the column heading and result[1] the first value. An intact file gives exactly
  // one row, "ok"; a damaged one gives its findings instead.
  const bool intact = sqlite3_get_table(m_db, "PRAGMA quick_check;", &result, &rows, &columns, nullptr) == SQLITE_OK &&
                      rows == 1 && columns == 1 && result[1] != nullptr && std::strcmp(result[1], "ok") == 0;
  sqlite3_free_table(result);
  if (!intact) {
    LOG(ERROR) << "Database[" << path << "] is keyed with the built-in key and damaged: not re-keyed";
    return;
  }
  if (encrypt::RekeyDatabase(m_db, key)) {
    LOG(WARNING) << "Database[" << path << "] was keyed with the built-in key, re-keyed with the configured key";
  } else {
    LOG(ERROR) << "Database[" << path << "] is keyed with the built-in key, re-keying it failed: "
               << sqlite3_errmsg(m_db);
  }
}

void SQLite3Interface::CloseDB() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (m_db == nullptr || !m_connected) return;
  // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still unfinalized. The
  // handle and m_connected then stay as they are, and DBManager::CloseShared reads the failure
  // from that.
  const int res = sqlite3_close(m_db);
  if (res != SQLITE_OK) {
    LOG(ERROR) << "Can't close database!" << "Error code[" << res << "]";
    return;
  }
  m_db = nullptr;
  m_connected = false;
  m_db_name.clear();
  LOG(INFO) << "DataBase close success";
}

bool SQLite3Interface::IsDBConnected() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  return m_connected;
}

std::string SQLite3Interface::GetConnectedDBName() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  return m_db_name;
}

bool SQLite3Interface::IsDBAvailable() {
  if (IsDBConnected()) return true;
  LOG(WARNING) << "DataBase is not available";
  return false;
}

// The mutex is held for the whole of `work`, which may call this interface again from the same
// thread. The handle is good only inside `work`: a later CloseDB ends it.
int SQLite3Interface::RunOnConnection(const std::function<int(sqlite3*)>& work) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  return work(m_db);
}

int SQLite3Interface::Refused(int code, const char* message) {
  // Extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778 = 3 * 256 +
  // 10, and 778 & 0xff gives 10, SQLITE_IOERR.
  const int primary = code & 0xff;
  // The authorizer's denial arrives as SQLITE_AUTH; the log then gives the reason passed to
  // RefuseWrites, which says more than SQLite's own message.
  if (primary == SQLITE_AUTH && m_refuse_writes) {
    LOG(ERROR) << "Database write refused: " << m_refusal;
    return kDBSqlError;
  }
  // Trying at once, a lock met is an answer, not a fault.
  if (primary == SQLITE_BUSY && m_at_once) return kDBBusy;
  LOG(ERROR) << message;
  switch (primary) {
    case SQLITE_BUSY:
      return kDBBusy;
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return kDBNotWritable;
    default:
      return kDBSqlError;
  }
}

int SQLite3Interface::RunWithoutWaiting(const std::function<int()>& work) {
  // A recursive mutex lets the thread that already owns it in again, so kDBInUse concerns other
  // threads only.
  std::unique_lock<std::recursive_mutex> lock(m_mutex_db, std::try_to_lock);
  if (!lock.owns_lock()) return kDBInUse;
  if (!IsDBAvailable()) return kDBNotAvailable;
  // In a nested call the outer one has set the flag and the zero wait, and its guard alone
  // restores them.
  if (m_at_once) return work();
  // The busy wait is the connection's: it is set back before another thread can use it.
  struct Waiting {
    SQLite3Interface& db;
    // The guard is declared after the lock and so destroyed before it, also when `work` throws.
    // `work` may have closed the connection, hence the null test.
    ~Waiting() {
      db.m_at_once = false;
      if (db.m_db != nullptr) sqlite3_busy_timeout(db.m_db, kBusyTimeoutMs);
    }
  } waiting{*this};
  m_at_once = true;
  sqlite3_busy_timeout(m_db, 0);
  return work();
}

int SQLite3Interface::Authorize(void* self, int action, const char* first, const char* second, const char*,
                                const char*) {
  const SQLite3Interface& db = *static_cast<const SQLite3Interface*>(self);
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_DETACH:
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      return PragmaOnlyReads(first, second) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // With `writable` holding "system_log_t", an insert into SYSTEM_LOG_T passes and one into
      // tool_t is denied.
      for (const std::string& table : db.m_writable) {
        if (first != nullptr && ::strcasecmp(first, table.c_str()) == 0) return SQLITE_OK;
      }
      return SQLITE_DENY;
    default:  // the schema, other databases, statistics
      return SQLITE_DENY;
  }
}

void SQLite3Interface::RefuseWrites(const std::string& reason, const std::vector<std::string>& writable) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  m_refusal = reason;
  m_writable = writable;
  m_refuse_writes = true;
  if (m_db != nullptr) sqlite3_set_authorizer(m_db, &SQLite3Interface::Authorize, this);
  LOG(WARNING) << "Database[" << m_db_name << "] takes no more writes: " << reason;
}

void SQLite3Interface::ForgetCorruptVerdict() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  m_corrupt = false;
}

// Autocommit is off exactly while a transaction is open. Takes no lock itself: the caller holds
// the mutex.
bool SQLite3Interface::InTransaction() { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

// "immediate" takes the write lock now, so a busy database shows at the begin and not at the first
// write halfway through.
int SQLite3Interface::BeginTransaction() { return ExecSQLCommand("begin immediate;"); }

int SQLite3Interface::CommitTransaction() { return ExecSQLCommand("commit;"); }

int SQLite3Interface::RollbackTransaction() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  // SQLite may have ended the transaction itself (some errors roll back at once); a
  // second rollback is harmless.
  if (!InTransaction()) return kDBOk;
  return ExecSQLCommand("rollback;");
}

// Without bound values `sql` may hold several statements, run in order by sqlite3_exec; with
// `transaction` they take effect together or not at all.
int SQLite3Interface::ExecSql(const std::string& sql, DBCallback callback, void* data, bool transaction) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  if (transaction) {
    // SQLite has no nested begin: inside an open transaction this fails, and returning before any
    // rollback leaves the outer transaction untouched.
    const int res = BeginTransaction();
    if (res != kDBOk) return res;
  }
  int res = ExecSQLCommand(sql, callback, data);
  if (res != kDBOk) {
    if (transaction) RollbackTransaction();
    return res;
  }
  if (!transaction) return kDBOk;
  res = CommitTransaction();
  // A commit that fails, for example as busy, can leave the transaction open; without the rollback
  // it would take in the statements that follow.
  if (res != kDBOk) RollbackTransaction();
  return res;
}

int SQLite3Interface::ExecSql(const std::string& sql, const std::vector<std::string>& params, DBCallback callback,
                              void* data, bool transaction) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  if (transaction) {
    const int res = BeginTransaction();
    if (res != kDBOk) return res;
  }
  int res = RunBound(sql, params, callback, data);
  if (res != kDBOk) {
    if (transaction) RollbackTransaction();
    return res;
  }
  if (!transaction) return kDBOk;
  res = CommitTransaction();
  if (res != kDBOk) RollbackTransaction();
  return res;
}

int SQLite3Interface::ExecSQLCommand(const std::string& sql, DBCallback callback, void* data) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  char* message = nullptr;
  const int res = sqlite3_exec(m_db, sql.c_str(), callback, data, &message);
  if (res != SQLITE_OK) {
    // sqlite3_exec can fail without a message, so the text for the code stands in. Refused must
    // log it before sqlite3_free releases it.
    const int result = Refused(res, message != nullptr ? message : sqlite3_errstr(res));
    sqlite3_free(message);
    return result;
  }
  return kDBOk;
}

int SQLite3Interface::ExecSQLCommand(const std::string& sql) { return ExecSQLCommand(sql, nullptr, nullptr); }

int SQLite3Interface::ExecSQLCommand(const std::string& sql, const std::vector<std::string>& params,
                                     DBCallback callback, void* data) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  return RunBound(sql, params, callback, data);
}

int SQLite3Interface::ExecTransaction(const std::vector<std::string>& statements) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  int res = BeginTransaction();
  if (res != kDBOk) return res;
  for (const std::string& statement : statements) {
    res = ExecSQLCommand(statement);
    if (res != kDBOk) {
      RollbackTransaction();
      return res;
    }
  }
  res = CommitTransaction();
  if (res != kDBOk) RollbackTransaction();
  return res;
}

// On kDBOk the caller owns *stmt and must finalize it; on failure it is already finalized and
// null. Callers hold the mutex with the connection open.
int SQLite3Interface::PrepareBound(const std::string& sql, const std::vector<std::string>& params,
                                   sqlite3_stmt** stmt) {
  const char* tail = nullptr;
  *stmt = nullptr;
  // The length counts the terminating zero, which spares SQLite a copy of the text. `tail` then
  // points behind the first statement.
  int res = sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()) + 1, stmt, &tail);
  if (res != SQLITE_OK) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    return Refused(res, sqlite3_errmsg(m_db));
  }
  // Blank text or a lone SQL comment prepares to a null statement without an error. "select 1; "
  // passes, "select 1; select 2" is refused before either runs.
  if (*stmt == nullptr || !OnlyBlanks(tail)) {
    LOG(ERROR) << "Expected exactly one statement with bound values";
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    return kDBSqlError;
  }
  // SQLite reads an unbound '?' as NULL, so too few values would otherwise pass unnoticed.
  if (sqlite3_bind_parameter_count(*stmt) != static_cast<int>(params.size())) {
    LOG(ERROR) << "Statement takes " << sqlite3_bind_parameter_count(*stmt) << " values, " << params.size()
               << " given";
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    return kDBSqlError;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, and the explicit
    // length keeps embedded zero bytes. The value is bound as text; a column of integer affinity
    // stores "12" as the number 12.
    res = sqlite3_bind_text(*stmt, static_cast<int>(i) + 1, params[i].data(), static_cast<int>(params[i].size()),
                            SQLITE_TRANSIENT);
    if (res != SQLITE_OK) {
      LOG(ERROR) << sqlite3_errmsg(m_db);
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
      return kDBSqlError;
    }
  }
  return kDBOk;
}

int SQLite3Interface::RunBound(const std::string& sql, const std::vector<std::string>& params, DBCallback callback,
                               void* data) {
  sqlite3_stmt* stmt = nullptr;
  const int prepared = PrepareBound(sql, params, &stmt);
  if (prepared != kDBOk) return prepared;
  const int columns = sqlite3_column_count(stmt);
  std::vector<char*> values(static_cast<size_t>(columns) + 1, nullptr);
  std::vector<char*> names(static_cast<size_t>(columns) + 1, nullptr);
  int result = kDBOk;
  for (;;) {
    const int res = sqlite3_step(stmt);
    if (res == SQLITE_DONE) break;
    if (res != SQLITE_ROW) {
      result = Refused(res, sqlite3_errmsg(m_db));
      break;
    }
    if (callback == nullptr) continue;
    for (int i = 0; i < columns; ++i) {
      // The texts belong to the statement and last until the next step or the finalize: a callback
      // has to copy what it keeps.
      values[i] = const_cast<char*>(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
      names[i] = const_cast<char*>(sqlite3_column_name(stmt, i));
    }
    if (callback(data, columns, values.data(), names.data()) != 0) {
      LOG(ERROR) << "query aborted";
      result = kDBSqlError;
      break;
    }
  }
  sqlite3_finalize(stmt);
  return result;
}

int SQLite3Interface::InsertRecord(const std::string& table, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& values) {
  // Insert and replace are one operation: a row with the same primary key or unique value is
  // removed first, so such a duplicate gives no error.
  return ReplaceRecord(table, columns, values);
}

int SQLite3Interface::ReplaceRecord(const std::string& table, const std::vector<std::string>& columns,
                                    const std::vector<std::string>& values) {
  if (columns.empty() || columns.size() != values.size()) return kDBListMismatch;
  if (!CheckNames(table, columns)) return kDBSqlError;
  // For log_content_t with id and level the text becomes: replace into log_content_t('id','level')
  // values(?,?); SQLite takes the quoted words in the column list as names. Columns left out get
  // their defaults, also when a row is replaced.
  std::string sql = "replace into " + table + "(";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i == 0 ? "'" : ",'") + columns[i] + "'";
  sql += ") values(" + Placeholders(values.size()) + ");";
  return ExecSQLCommand(sql, values, nullptr, nullptr);
}

// The table needs a column named id. Deleting an id that does not exist still gives kDBOk, as with
// the other delete and the updates.
int SQLite3Interface::DeleteRecord(const std::string& table, int id) {
  if (!CheckNames(table, {})) return kDBSqlError;
  return ExecSQLCommand("delete from " + table + " where id=" + std::to_string(id) + ";");
}

int SQLite3Interface::DeleteRecord(const std::string& table, const std::string& column, const std::string& value) {
  if (!CheckNames(table, {column})) return kDBSqlError;
  return ExecSQLCommand("delete from " + table + " where " + column + "=?;", {value}, nullptr, nullptr);
}

int SQLite3Interface::UpdateRecord(const std::string& table, const std::string& keyColumn,
                                   const std::string& keyValue, const std::vector<std::string>& columns,
                                   const std::vector<std::string>& values) {
  if (columns.empty() || columns.size() != values.size()) return kDBListMismatch;
  if (!CheckNames(table, columns) || !CheckNames(table, {keyColumn})) return kDBSqlError;
  std::string sql = "update " + table + " set ";
  for (size_t i = 0; i < columns.size(); ++i) sql += (i == 0 ? "" : ",") + columns[i] + " = ?";
  sql += " where " + keyColumn + "=?;";
  // The '?' are numbered from left to right, so the key, which stands in the where clause, goes
  // last: columns a, b with key id bind a, b, id.
  std::vector<std::string> params(values);
  params.push_back(keyValue);
  return ExecSQLCommand(sql, params, nullptr, nullptr);
}

int SQLite3Interface::UpdateRecordValue(const std::string& table, const std::string& column,
                                        const std::string& value, int id) {
  if (!CheckNames(table, {column})) return kDBSqlError;
  return ExecSQLCommand("update " + table + " set " + column + " = ? where id=" + std::to_string(id) + ";", {value},
                        nullptr, nullptr);
}

int SQLite3Interface::TraversalRecordbyRow(const std::string& table, DBCallback callback, void* data, int id) {
  if (!CheckNames(table, {})) return kDBSqlError;
  std::string sql = "select * from " + table;
  // 0 stands for all rows, so a row whose id is 0 cannot be asked for alone.
  if (id != 0) sql += " where id = " + std::to_string(id);
  sql += " order by id;";
  return ExecSQLCommand(sql, callback, data);
}

int SQLite3Interface::TraversalRecordbyColumn(const std::string& table, const std::string& column,
                                              DBCallback callback, void* data) {
  // Reports the column's values (a quoted name in the result list would be a literal).
  if (!CheckNames(table, {column})) return kDBSqlError;
  return ExecSQLCommand("select \"" + column + "\" from \"" + table + "\" order by id;", callback, data);
}

// Reads the first column of the first row; later rows are not stepped to. `out` must point to an
// int, double or std::string matching `kind`, and stays untouched unless the result is kDBOk.
int SQLite3Interface::QueryFirstValue(const std::string& sql, const std::vector<std::string>* params,
                                      ValueKind kind, void* out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  if (!IsDBAvailable()) return kDBNotAvailable;
  sqlite3_stmt* stmt = nullptr;
  if (params != nullptr) {
    const int prepared = PrepareBound(sql, *params, &stmt);
    if (prepared != kDBOk) return prepared;
  } else if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    return (sqlite3_errcode(m_db) & 0xff) == SQLITE_BUSY ? kDBBusy : kDBSqlError;
  }
  const int res = sqlite3_step(stmt);
  // Holds when the first step already answers SQLITE_DONE. A NULL value is still a row: it reads
  // as 0, 0.0 or an empty text.
  int result = kDBNoRow;
  if (res == SQLITE_ROW) {
    switch (kind) {
      case ValueKind::Int:
        *static_cast<int*>(out) = sqlite3_column_int(stmt, 0);
        break;
      case ValueKind::Double:
        *static_cast<double*>(out) = sqlite3_column_double(stmt, 0);
        break;
      case ValueKind::Text: {
        // sqlite3_column_text comes first because it may convert the value; the byte count asked
        // for afterwards belongs to the converted text.
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        const int bytes = sqlite3_column_bytes(stmt, 0);
        *static_cast<std::string*>(out) =
            text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes))
                            : std::string();
        break;
      }
    }
    result = kDBOk;
  } else if (res != SQLITE_DONE) {
    result = (res & 0xff) == SQLITE_BUSY ? kDBBusy : kDBSqlError;
  }
  sqlite3_finalize(stmt);
  return result;
}

int SQLite3Interface::GetResultData(const std::string& sql, int& out) {
  return QueryFirstValue(sql, nullptr, ValueKind::Int, &out);
}

int SQLite3Interface::GetResultData(const std::string& sql, double& out) {
  return QueryFirstValue(sql, nullptr, ValueKind::Double, &out);
}

int SQLite3Interface::GetResultData(const std::string& sql, std::string& out) {
  return QueryFirstValue(sql, nullptr, ValueKind::Text, &out);
}

int SQLite3Interface::GetResultData(const std::string& sql, const std::vector<std::string>& params, int& out) {
  return QueryFirstValue(sql, &params, ValueKind::Int, &out);
}

int SQLite3Interface::GetResultData(const std::string& sql, const std::vector<std::string>& params, double& out) {
  return QueryFirstValue(sql, &params, ValueKind::Double, &out);
}

int SQLite3Interface::GetResultData(const std::string& sql, const std::vector<std::string>& params,
                                    std::string& out) {
  return QueryFirstValue(sql, &params, ValueKind::Text, &out);
}

// Copies the whole result into heap memory that outlives the statement. With 2 columns and 3 rows
// there are 2 + 6 = 8 texts in a block of 9 slots, and row r, column c (from 0) is result[(r + 1)
// * 2 + c].
int SQLite3Interface::GetTable(const std::string& table, char**& result, int& rows, int& columns,
                               const std::string& column, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  result = nullptr;
  rows = 0;
  columns = 0;
  if (m_db == nullptr) {
    LOG(ERROR) << "library routine called out of sequence";
    return kDBSqlError;
  }
  // Both must be non-empty to filter; an empty value selects the whole table.
  const bool filtered = !column.empty() && !value.empty();
  if (!CheckNames(table, filtered ? std::vector<std::string>{column} : std::vector<std::string>{})) {
    return kDBSqlError;
  }
  std::vector<std::string> params;
  std::string sql = "select * from " + table;
  if (filtered) {
    sql += " where " + column + "=?";
    params.push_back(value);
  }
  sql += ";";
  sqlite3_stmt* stmt = nullptr;
  if (PrepareBound(sql, params, &stmt) != kDBOk) return kDBSqlError;

  // Layout of the result: slot 0 before the handed-out pointer holds the number of
  // texts, then the column names, then the values row by row.
  const int count = sqlite3_column_count(stmt);
  std::vector<char*> cells;
  auto duplicate = [](const char* text) -> char* { return text != nullptr ? ::strdup(text) : nullptr; };
  for (int i = 0; i < count; ++i) cells.push_back(duplicate(sqlite3_column_name(stmt, i)));
  int res;
  int row_count = 0;
  while ((res = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int i = 0; i < count; ++i) cells.push_back(duplicate(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
    ++row_count;
  }
  sqlite3_finalize(stmt);
  char** block = static_cast<char**>(std::malloc(sizeof(char*) * (cells.size() + 1)));
  if (block == nullptr) {
    for (char* cell : cells) std::free(cell);
    LOG(ERROR) << "out of memory";
    return kDBSqlError;
  }
  block[0] = reinterpret_cast<char*>(static_cast<intptr_t>(cells.size()));
  for (size_t i = 0; i < cells.size(); ++i) block[i + 1] = cells[i];
  // Tested only now, when the block is complete, so that FreeTable can release the names and rows
  // copied before the error.
  if (res != SQLITE_DONE) {
    LOG(ERROR) << sqlite3_errmsg(m_db);
    FreeTable(block + 1);
    return kDBSqlError;
  }
  result = block + 1;
  rows = row_count;
  columns = count;
  return kDBOk;
}

// Takes only pointers from GetTable, since it reads the count in the slot before them; a table
// from sqlite3_get_table needs sqlite3_free_table.
void SQLite3Interface::FreeTable(char** result) {
  if (result == nullptr) return;
  char** block = result - 1;
  const intptr_t count = reinterpret_cast<intptr_t>(block[0]);
  for (intptr_t i = 0; i < count; ++i) std::free(result[i]);
  std::free(block);
}

int SQLite3Interface::GetMaxID(const std::string& table) {
  int id = 0;
  // An empty table has max(id) NULL, which reads as 0, so 0 means either no rows or a failure;
  // only the failure is logged.
  const int res = IsPlainIdentifier(table) ? GetResultData("select max(id) from " + table + ";", id) : kDBSqlError;
  if (res != kDBOk) {
    LOG(ERROR) << "Get max id failed";
    return 0;
  }
  return id;
}

int SQLite3Interface::GetRecordCount(const std::string& table, const std::string& column,
                                     const std::string& value) {
  const bool filtered = !column.empty() && !value.empty();
  std::string sql = "select count(*) from " + table;
  std::vector<std::string> params;
  if (filtered) {
    sql += " where " + column + "=?";
    params.push_back(value);
  }
  sql += ";";
  int count = 0;
  int res = kDBSqlError;
  if (CheckNames(table, filtered ? std::vector<std::string>{column} : std::vector<std::string>{})) {
    res = GetResultData(sql, params, count);
  }
  if (res != kDBOk) {
    LOG(ERROR) << "Get record count failed, SQL: " << sql << ", res:" << res;
    return 0;
  }
  return count;
}

// The name is bound as a value, so it needs no identifier check; it is compared case-sensitively,
// views do not count, and a failed query answers false.
bool SQLite3Interface::TestTableExist(const std::string& table) {
  int count = 0;
  const int res =
      GetResultData("SELECT count(*) FROM sqlite_master WHERE type='table' AND name =?;", {table}, count);
  return res == kDBOk && count != 0;
}

bool SQLite3Interface::IsDBCorrupt() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  // Once found, damage is answered from the flag without another integrity check, which reads the
  // whole file and can take long.
  if (m_corrupt) return true;
  if (!m_connected) return false;
  std::string output;
  GetResultData("PRAGMA integrity_check;", output);
  if (output != "ok") {
    m_corrupt = true;
    LOG(ERROR) << "Check DB Corrupted, integrity_check output:\n" << output;
    return true;
  }
  return false;
}

// The mutex stays held during the copy, so statements of other threads wait until it ends.
bool SQLite3Interface::CreateBackup(const std::string& target, std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex_db);
  const char* const name = "Create DB Backup";
  const auto started = std::chrono::steady_clock::now();
  bool result = false;
  std::string why;
  if (m_corrupt || !m_connected) {
    why = m_corrupt ? "database damaged" : "database not open";
  } else if (InTransaction()) {
    // An open transaction may have written part of its pages into the file.
    why = "a transaction is open";
    LOG(WARNING) << "A transaction is open, backup to [" << target << "] refused";
  } else if (sqlite3_exec(m_db, "begin immediate;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Another process is writing; the file cannot be copied whole now.
    why = std::string("database busy: ") + sqlite3_errmsg(m_db);
    LOG(WARNING) << "Database is busy, backup to [" << target << "] refused: " << sqlite3_errmsg(m_db);
  } else {
    // The reserved lock keeps every writer (of any process) out while the file is copied.
    struct EndTransaction {
      sqlite3* db;
      // Nothing was written since the begin, so the rollback merely gives the lock back, once the
      // copy has ended either way.
      ~EndTransaction() { sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr); }
    } end{m_db};
    // Hidden temporary and rename: a listing of the backups never sees half a copy.
    result = util::file::CopyFile(m_db_name, target, util::file::kPrivateFileMode, &why);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  if (elapsed > 0) LOG(INFO) << "[" << name << "] cast " << elapsed << "us";
  if (!result && error != nullptr) *error = why;
  return result;
}

}  // namespace db
}  // namespace rc
