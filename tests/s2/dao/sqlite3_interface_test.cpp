/*
 * Exercises the SQLite wrapper on real files: opening plain and keyed databases, running
 * statements with bound values, transactions, queries, backups and damage checks. Most tests start
 * from a small table t and compare the wrapper's own result codes, which separate closed, corrupt,
 * busy, in use, unwritable and plain statement errors. Raw sqlite3 handles prepare files, hold
 * locks or look at the result independently of the wrapper. Later tests cover a connection told to
 * refuse writes and work that must not wait for a lock. A wrapper is closed before its file is
 * inspected for header bytes or keys.
 */
#include "database/dao/sqlite3_interface.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_factory.h"
#include "database/dao/db_transaction.h"
#include "database/dao/db_tables.h"
#include "database/dao/hash_func.h"
#include "database/repair_tk/db_backup.h"
#include "database/encrypt/sqlcipher_api.h"
#include "support/log_capture.h"
#include "support/temp_root.h"
#include "support/unwritable.h"
#include "util/path/fixed_path.h"

namespace {

using rc::db::SQLite3Interface;

// The string is only as long as what was read, so a short file gives fewer than 16 bytes and a
// missing one an empty string; neither can equal the full header.
std::string ReadHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buffer[16] = {0};
  in.read(buffer, sizeof(buffer));
  return std::string(buffer, static_cast<size_t>(in.gcount()));
}

// The length is passed because the header ends in a zero byte, at which the constructor without a
// length would stop after 15 characters.
const std::string kPlainHeader("SQLite format 3\0", 16);

// Makes a database file keyed with `key` holding table t(id, name) and one row.
void MakeKeyedDb(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  // The key has to be set before the first statement touches the file, so that the pages written
  // by the create statement are already encrypted. A failed ASSERT in this helper leaves only the
  // helper, not the calling test.
  ASSERT_EQ(SQLITE_OK, sqlite3_key(db, key.data(), static_cast<int>(key.size())));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "create table t(id integer primary key, name text); "
                                        "insert into t values(1, 'one');",
                                    nullptr, nullptr, nullptr));
  sqlite3_close(db);
}

class SQLite3InterfaceTest : public varnos::test::TempRootTest {
 protected:
  std::string DbPath(const std::string& name = "test.db") { return m_temp_root.Root() + "/" + name; }

  // An open plain database with table t(id integer primary key, name text).
  void OpenWithTable() {
    ASSERT_EQ(rc::db::kDBOk, m_db.OpenDB(DbPath()));
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("create table t(id integer primary key, name text);"));
  }

  // The condition is appended directly after the table name, so it must begin with a space, as in
  // " where id=1". Starting from -1 keeps a failed query from looking like an empty table.
  int Count(const std::string& where = "") {
    int count = -1;
    EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select count(*) from t" + where + ";", count));
    return count;
  }

  // Starts closed and is new for each test, because the framework builds a fresh fixture object
  // every time.
  SQLite3Interface m_db;
};

TEST_F(SQLite3InterfaceTest, NewFileOpensPlainAndStaysPlain) {
  OpenWithTable();
  EXPECT_TRUE(m_db.IsDBConnected());
  EXPECT_EQ(DbPath(), m_db.GetConnectedDBName());
  m_db.CloseDB();
  EXPECT_EQ(kPlainHeader, ReadHeader(DbPath()));
  // A plain file opens again without a key.
  EXPECT_EQ(rc::db::kDBOk, m_db.OpenDB(DbPath()));
  EXPECT_TRUE(m_db.TestTableExist("t"));
  EXPECT_FALSE(m_db.TestTableExist("u"));
}

TEST_F(SQLite3InterfaceTest, KeyedFileOpensWithTheControllerKey) {
  MakeKeyedDb(DbPath(), rc::db::EncryptDataBaseKey());
  // An encrypted file does not begin with the plain header, which proves that the key took effect
  // and that the next open has to use it.
  EXPECT_NE(kPlainHeader, ReadHeader(DbPath()));
  ASSERT_EQ(rc::db::kDBOk, m_db.OpenDB(DbPath()));
  std::string name;
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select name from t where id=1;", name));
  EXPECT_EQ("one", name);
  EXPECT_FALSE(m_db.IsDBCorrupt());
  // A second open leaves the connection as it is.
  EXPECT_EQ(rc::db::kDBOk, m_db.OpenDB(DbPath("other.db")));
  // The name is still that of the first file: a caller must close the connection before it can
  // switch to another database.
  EXPECT_EQ(DbPath(), m_db.GetConnectedDBName());
}

TEST_F(SQLite3InterfaceTest, WrongKeyAndNonDatabaseAreCorrupt) {
  MakeKeyedDb(DbPath("wrong.db"), "another key entirely");
  {
    std::ofstream out(DbPath("junk.db"), std::ios::binary);
    // Fills 4096 bytes with a repeatable pattern: the first byte is 0 and the second 0xEF, so the
    // file cannot pass for a plain database, nor does it decrypt to one.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) & 0xFF));
  }
  for (const char* name : {"wrong.db", "junk.db"}) {
    SCOPED_TRACE(name);
    SQLite3Interface db;
    // A wrong key and a file that is no database look alike, since both only show up as an
    // unreadable first page. The connection ends up closed, yet it still reports corruption,
    // unlike one that was closed normally.
    EXPECT_EQ(rc::db::kDBCorrupt, db.OpenDB(DbPath(name)));
    EXPECT_FALSE(db.IsDBConnected());
    EXPECT_TRUE(db.IsDBCorrupt());
    EXPECT_EQ(rc::db::kDBNotAvailable, db.ExecSQLCommand("select 1;"));
    EXPECT_FALSE(db.CreateBackup(DbPath("copy.db")));
  }
}

// Whether the raw file reads under `key` (no key: plain).
bool ReadsWithKey(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  // Opening and keying succeed even with a wrong key, because SQLite reads the file only when a
  // statement needs it; the count over sqlite_master forces that read. The file must exist, since
  // a missing one would be created and read as empty.
  sqlite3_open(path.c_str(), &db);
  if (!key.empty()) sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  const bool ok = sqlite3_exec(db, "select count(*) from sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

TEST_F(SQLite3InterfaceTest, KeyFileOverridesTheBuiltInKeyAndFilesOfTheBuiltInKeyAreRekeyed) {
  const std::string key_file = m_temp_root.Path(rc::db::kDatabaseKeyFile);
  const std::string site_key = "site key with 'quote'";
  {
    std::ofstream out(key_file);
    // The line break ends the setting and is not part of the key, as the comparison with site_key
    // shows. The quotes inside the key are part of it.
    out << site_key << "\n";
  }
  ::chmod(key_file.c_str(), 0600);
  EXPECT_EQ(site_key, rc::db::EncryptDataBaseKey());
  // Three cases: a file under the configured key, one under the built-in key and one under
  // neither. Only the second may be changed by opening it.
  MakeKeyedDb(DbPath("site.db"), site_key);
  MakeKeyedDb(DbPath("builtin.db"), rc::db::BuiltInDataBaseKey());
  MakeKeyedDb(DbPath("other.db"), "neither of the two");
  {
    SQLite3Interface db;
    EXPECT_EQ(rc::db::kDBOk, db.OpenDB(DbPath("site.db")));
  }
  // Capturing starts after the first file was opened, so the single warning counted below belongs
  // to the re-keyed file.
  varnos::test::LogCapture log;
  {
    // Made before the key was set: opened with the built-in key and re-keyed.
    SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(DbPath("builtin.db")));
    std::string name;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select name from t where id=1;", name));
    EXPECT_EQ("one", name);
  }
  EXPECT_EQ(1, log.Count(google::GLOG_WARNING, "re-keyed with the configured key"));
  // Every captured line is searched for both keys, since a message about re-keying must not reveal
  // either of them.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(std::string::npos, line.second.find(site_key));
    EXPECT_EQ(std::string::npos, line.second.find(rc::db::BuiltInDataBaseKey()));
  }
  // Read through a raw handle after the wrapper has gone out of scope, so this tests the file's
  // contents and not what an open connection remembers. The old key must no longer work.
  EXPECT_TRUE(ReadsWithKey(DbPath("builtin.db"), site_key));
  EXPECT_FALSE(ReadsWithKey(DbPath("builtin.db"), rc::db::BuiltInDataBaseKey()));
  {
    SQLite3Interface db;
    EXPECT_EQ(rc::db::kDBCorrupt, db.OpenDB(DbPath("other.db")));
  }
  // A failed open has to leave the file as it was, still readable under its own key.
  EXPECT_TRUE(ReadsWithKey(DbPath("other.db"), "neither of the two"));
  // An empty setting falls back to the built-in key, as does a FIFO (without waiting on it).
  { std::ofstream out(key_file, std::ios::trunc); }
  EXPECT_EQ(rc::db::BuiltInDataBaseKey(), rc::db::EncryptDataBaseKey());
  // The regular file has to go first, because mkfifo fails when the path already exists.
  ASSERT_EQ(0, ::unlink(key_file.c_str()));
  ASSERT_EQ(0, ::mkfifo(key_file.c_str(), 0600));
  EXPECT_EQ(rc::db::BuiltInDataBaseKey(), rc::db::EncryptDataBaseKey());
}

TEST_F(SQLite3InterfaceTest, BuiltInKeyIsStable) {
  // Files keyed with this value can be read only while it stays the same, so two calls must agree.
  // The characters are limited to codes 33 to 126 without quotes.
  const std::string key = rc::db::BuiltInDataBaseKey();
  EXPECT_EQ(40u, key.size());
  EXPECT_EQ(key, rc::db::BuiltInDataBaseKey());
  for (char c : key) EXPECT_TRUE(c != '\'' && c != '"' && c > ' ' && c < 127) << c;
}

TEST_F(SQLite3InterfaceTest, ClosedInterfaceAnswersNotAvailable) {
  OpenWithTable();
  m_db.CloseDB();
  EXPECT_FALSE(m_db.IsDBConnected());
  EXPECT_EQ("", m_db.GetConnectedDBName());
  // An arbitrary start value that must still be there after the failed query: output arguments are
  // written only when there is a result.
  int value = 42;
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.ExecSQLCommand("select 1;"));
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.ExecSql("select 1;", nullptr, nullptr, true));
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.BeginTransaction());
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.RollbackTransaction());
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.ReplaceRecord("t", {"id"}, {"1"}));
  EXPECT_EQ(rc::db::kDBNotAvailable, m_db.GetResultData("select 1;", value));
  EXPECT_EQ(42, value);
  // The functions that return a number answer 0 on a closed connection, just as they do for an
  // empty table, so a caller that needs the difference has to ask IsDBConnected.
  EXPECT_EQ(0, m_db.GetMaxID("t"));
  EXPECT_EQ(0, m_db.GetRecordCount("t", "", ""));
  EXPECT_FALSE(m_db.TestTableExist("t"));
  EXPECT_FALSE(m_db.IsDBCorrupt());
  EXPECT_FALSE(m_db.CreateBackup(DbPath("copy.db")));
  char** table = nullptr;
  int rows = 0, columns = 0;
  // GetTable reports a statement error here, whereas the other calls that return a code answer not
  // available.
  EXPECT_EQ(rc::db::kDBSqlError, m_db.GetTable("t", table, rows, columns, "", ""));
}

TEST_F(SQLite3InterfaceTest, HostileValuesAreStoredUnchangedAndRunNothing) {
  OpenWithTable();
  const std::vector<std::string> values = {
      "O'Brien'); DROP TABLE t;--",
      "'; delete from t; select '",
      "\" or 1=1 --",
      "line\nbreak and \\ backslash and ; semicolon /* comment */",
  };
  int id = 1;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // The values contain quotes, semicolons and comment signs. Each must come back byte for byte,
    // and the table must still exist afterwards, so they have to be treated as data and never as
    // SQL text.
    ASSERT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {std::to_string(id), value}));
    std::string back;
    ASSERT_EQ(rc::db::kDBOk, m_db.GetResultData("select name from t where id=" + std::to_string(id) + ";", back));
    EXPECT_EQ(value, back);
    EXPECT_EQ(1, m_db.GetRecordCount("t", "name", value));
    char** table = nullptr;
    int rows = 0, columns = 0;
    // The result is one flat array with the column names first. With two columns and one row it
    // holds id, name, the row's id and the row's name, so the stored name is at index 3.
    ASSERT_EQ(rc::db::kDBOk, m_db.GetTable("t", table, rows, columns, "name", value));
    EXPECT_EQ(1, rows);
    ASSERT_EQ(2, columns);
    EXPECT_STREQ("id", table[0]);
    EXPECT_STREQ("name", table[1]);
    EXPECT_EQ(value, std::string(table[3]));
    // The array belongs to the caller until it is handed back, so every successful GetTable needs
    // its FreeTable.
    m_db.FreeTable(table);
    ++id;
  }
  EXPECT_TRUE(m_db.TestTableExist("t"));
  EXPECT_EQ(static_cast<int>(values.size()), Count());
  // Each way of naming a row gets such a value in turn: row 1 is found by its name, row 3 by its
  // id, and row 4 is deleted by name. Four rows minus one leaves three.
  ASSERT_EQ(rc::db::kDBOk, m_db.UpdateRecord("t", "name", values[0], {"name"}, {values[1] + "x"}));
  EXPECT_EQ(1, m_db.GetRecordCount("t", "name", values[1] + "x"));
  ASSERT_EQ(rc::db::kDBOk, m_db.UpdateRecordValue("t", "name", values[2] + "y", 3));
  EXPECT_EQ(1, m_db.GetRecordCount("t", "name", values[2] + "y"));
  ASSERT_EQ(rc::db::kDBOk, m_db.DeleteRecord("t", "name", values[3]));
  EXPECT_EQ(static_cast<int>(values.size()) - 1, Count());
  EXPECT_FALSE(m_db.TestTableExist("t' or '1'='1"));
}

TEST_F(SQLite3InterfaceTest, BadListsAndNamesRunNothing) {
  OpenWithTable();
  // Column and value lists must have equal length and must not be empty. This is reported by a
  // code of its own, apart from errors in the SQL.
  EXPECT_EQ(rc::db::kDBListMismatch, m_db.ReplaceRecord("t", {"id"}, {"1", "x"}));
  EXPECT_EQ(rc::db::kDBListMismatch, m_db.ReplaceRecord("t", {}, {}));
  EXPECT_EQ(rc::db::kDBListMismatch, m_db.InsertRecord("t", {"id", "name"}, {"1"}));
  EXPECT_EQ(rc::db::kDBListMismatch, m_db.UpdateRecord("t", "id", "1", {}, {}));
  // Table and column names cannot be bound as parameters, so anything beyond a plain name is
  // refused before it reaches a statement.
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ReplaceRecord("t; drop table t", {"id"}, {"1"}));
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ReplaceRecord("t", {"id) values(9); --"}, {"1"}));
  EXPECT_EQ(rc::db::kDBSqlError, m_db.DeleteRecord("t", "name or 1=1", "x"));
  // With bound values only a single statement is accepted, so the insert in front of the drop must
  // not run either. Too few values are refused as well, where SQLite itself would store NULL for
  // the missing one.
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecSQLCommand("insert into t values(?, ?); drop table t;", {"1", "a"},
                                                     nullptr, nullptr));
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecSQLCommand("insert into t values(?, ?);", {"1"}, nullptr, nullptr));
  EXPECT_EQ(0, Count());
  EXPECT_TRUE(m_db.TestTableExist("t"));
}

TEST_F(SQLite3InterfaceTest, FailedStatementInTransactionLeavesNoRows) {
  OpenWithTable();
  // The second insert repeats the key: the whole statement list must vanish.
  EXPECT_EQ(rc::db::kDBSqlError,
            m_db.ExecSql("insert into t values(1,'a'); insert into t values(2,'b'); insert into t values(1,'c');",
                         nullptr, nullptr, true));
  EXPECT_EQ(0, Count());
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecTransaction({"insert into t values(1,'a')", "insert into t values(1,'c')"}));
  EXPECT_EQ(0, Count());
  // The parameterised form commits one row, and its repeat fails on the same key without losing
  // the first. Together with ids 5 and 6 this gives the three rows counted at the end.
  EXPECT_EQ(rc::db::kDBOk, m_db.ExecSql("insert into t values(?,?)", {"1", "a"}, nullptr, nullptr, true));
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecSql("insert into t values(?,?)", {"1", "b"}, nullptr, nullptr, true));
  EXPECT_EQ(1, Count());
  // Nothing is left open: a new transaction can begin, and a second rollback is harmless.
  EXPECT_EQ(rc::db::kDBOk, m_db.BeginTransaction());
  EXPECT_EQ(rc::db::kDBOk, m_db.RollbackTransaction());
  EXPECT_EQ(rc::db::kDBOk, m_db.RollbackTransaction());
  EXPECT_EQ(rc::db::kDBOk, m_db.ExecTransaction({}));
  EXPECT_EQ(rc::db::kDBOk, m_db.ExecTransaction({"insert into t values(5,'e')", "insert into t values(6,'f')"}));
  EXPECT_EQ(3, Count());
}

TEST_F(SQLite3InterfaceTest, AnyFailingStatementLeavesTheTableWhole) {
  OpenWithTable();
  ASSERT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {"1", "before"}));
  const int kStatements = 5;
  // The failure moves through all five positions. Good statements insert ids 101 to 105, while the
  // failing one repeats id 1, which already exists.
  for (int failing = 1; failing <= kStatements; ++failing) {
    SCOPED_TRACE(failing);
    std::vector<std::string> statements;
    for (int i = 1; i <= kStatements; ++i) {
      statements.push_back(i == failing ? "insert into t values(1, 'duplicate key')"
                                        : "insert into t values(" + std::to_string(100 + i) + ", 'new')");
    }
    EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecTransaction(statements));
    EXPECT_EQ(1, Count());
    // The same statements again, one by one under a guard. With failing at 3, ids 101 and 102 go
    // in, the third statement fails and the loop stops; the guard's destructor then removes both
    // rows. The count in the next round, or after the loop, confirms it.
    rc::db::DBTransaction transaction(m_db);
    ASSERT_TRUE(transaction.Ok()) << "nothing was left open";
    for (int i = 1; i <= kStatements; ++i) {
      const int res = m_db.ExecSQLCommand(statements[i - 1]);
      if (res != rc::db::kDBOk) break;
    }
  }
  EXPECT_EQ(1, Count());
  EXPECT_EQ(1, m_db.GetRecordCount("t", "name", "before"));
}

TEST_F(SQLite3InterfaceTest, GuardedTransactionKeepsOtherThreadsOut) {
  OpenWithTable();
  std::atomic<bool> began(false);
  std::atomic<bool> other_done(false);
  std::thread other;
  {
    rc::db::DBTransaction transaction(m_db);
    ASSERT_TRUE(transaction.Ok());
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("insert into t values(1, 'rolled back');"));
    began = true;
    // Started only after the transaction has begun and written, so the thread is certain to find
    // the connection taken. The guard's own thread can still run statements through m_db.
    other = std::thread([&]() {
      EXPECT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {"2", "other thread"}));
      other_done = true;
    });
    // The other thread waits on the lock for as long as the transaction is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(other_done.load());
    EXPECT_EQ(rc::db::kDBOk, transaction.Rollback());
  }
  // The join must stand outside the block: the other thread can finish only once the guard has let
  // go, so joining inside could wait forever.
  other.join();
  EXPECT_TRUE(began.load());
  EXPECT_EQ(1, Count());
  EXPECT_EQ(1, m_db.GetRecordCount("t", "name", "other thread"));
  {
    rc::db::DBTransaction transaction(m_db);
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("insert into t values(3, 'kept');"));
    EXPECT_EQ(rc::db::kDBOk, transaction.Commit());
  }
  {
    // Left without a commit: rolled back by the destructor.
    rc::db::DBTransaction transaction(m_db);
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("insert into t values(4, 'dropped');"));
  }
  // What remains is id 2 from the other thread and id 3 from the commit; ids 1 and 4 were rolled
  // back.
  EXPECT_EQ(2, Count());
  EXPECT_EQ(0, m_db.GetRecordCount("t", "name", "dropped"));
}

// Takes the first column of each row. SQL NULL arrives as a null pointer, from which no
// std::string may be built, so it is recorded as the word NULL. Returning 0 asks for the next row.
int CollectIds(void* data, int columns, char** values, char** names) {
  static_cast<std::vector<std::string>*>(data)->push_back(values[0] != nullptr ? values[0] : "NULL");
  return 0;
}

// A non-zero return makes SQLite abort the query, which the wrapper reports as a statement error
// even though the SQL was valid.
int StopAtOnce(void*, int, char**, char**) { return 1; }

TEST_F(SQLite3InterfaceTest, QueriesAndTraversals) {
  OpenWithTable();
  EXPECT_EQ(0, m_db.GetMaxID("t"));
  for (int id : {7, 5, 9}) ASSERT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {std::to_string(id), "n"}));
  ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("insert into t values(11, NULL);"));
  EXPECT_EQ(11, m_db.GetMaxID("t"));
  EXPECT_EQ(4, m_db.GetRecordCount("t", "", ""));
  // An empty value switches the filter off, so all four rows are counted, not those with an empty
  // name. With "n" the NULL row does not match and three remain.
  EXPECT_EQ(4, m_db.GetRecordCount("t", "name", ""));
  EXPECT_EQ(3, m_db.GetRecordCount("t", "name", "n"));

  std::vector<std::string> ids;
  // The last argument selects one row by id, and 0 means all of them. The rows were inserted as 7,
  // 5, 9, 11 but arrive in order of id.
  EXPECT_EQ(rc::db::kDBOk, m_db.TraversalRecordbyRow("t", CollectIds, &ids, 0));
  EXPECT_EQ((std::vector<std::string>{"5", "7", "9", "11"}), ids);
  ids.clear();
  EXPECT_EQ(rc::db::kDBOk, m_db.TraversalRecordbyRow("t", CollectIds, &ids, 5));
  EXPECT_EQ((std::vector<std::string>{"5"}), ids);
  ids.clear();
  EXPECT_EQ(rc::db::kDBOk, m_db.TraversalRecordbyColumn("t", "name", CollectIds, &ids));
  EXPECT_EQ((std::vector<std::string>{"n", "n", "n", "NULL"}), ids);
  EXPECT_EQ(rc::db::kDBSqlError, m_db.TraversalRecordbyRow("t", StopAtOnce, nullptr, 0));
  EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecSQLCommand("select * from t where id > ?;", {"0"}, StopAtOnce, nullptr));

  int value = 42;
  double real = 4.5;
  std::string text = "unchanged";
  // No matching row is an answer of its own and leaves the output variable alone. A row whose
  // value is NULL succeeds instead and gives an empty string, as the query for id 11 shows.
  EXPECT_EQ(rc::db::kDBNoRow, m_db.GetResultData("select id from t where id = 100;", value));
  EXPECT_EQ(rc::db::kDBNoRow, m_db.GetResultData("select id from t where id = ?;", {"100"}, text));
  EXPECT_EQ(42, value);
  EXPECT_EQ("unchanged", text);
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select name from t where id = 11;", text));
  EXPECT_EQ("", text);
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select 2.25;", real));
  EXPECT_DOUBLE_EQ(2.25, real);
  EXPECT_EQ(rc::db::kDBSqlError, m_db.GetResultData("select nothing from nowhere;", value));
  EXPECT_EQ(rc::db::kDBOk, m_db.DeleteRecord("t", 7));
  EXPECT_EQ(3, Count());
}

TEST_F(SQLite3InterfaceTest, IntegrityCheckAndBackup) {
  OpenWithTable();
  ASSERT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {"1", "saved"}));
  EXPECT_FALSE(m_db.IsDBCorrupt());
  const std::string copy = DbPath("copy.db");
  { std::ofstream out(copy); out << "old content"; }
  // The target already exists and holds something that is no database; the backup must replace it
  // completely, or the open below would fail.
  ASSERT_TRUE(m_db.CreateBackup(copy));
  {
    SQLite3Interface backup;
    ASSERT_EQ(rc::db::kDBOk, backup.OpenDB(copy));
    EXPECT_EQ(1, backup.GetRecordCount("t", "name", "saved"));
  }
  // A transaction left open by a caller may have touched the file: no copy then.
  ASSERT_EQ(rc::db::kDBOk, m_db.BeginTransaction());
  EXPECT_FALSE(m_db.CreateBackup(DbPath("during.db")));
  EXPECT_EQ(rc::db::kDBOk, m_db.RollbackTransaction());
  struct stat st;
  // The refused backup must not leave even an empty file behind, since that could later be taken
  // for a usable copy.
  EXPECT_NE(0, ::stat(DbPath("during.db").c_str(), &st));
  EXPECT_TRUE(m_db.CreateBackup(DbPath("after.db")));
}

TEST_F(SQLite3InterfaceTest, DamagedFileFailsTheIntegrityCheckForGood) {
  {
    OpenWithTable();
    std::vector<std::string> statements;
    // 400 names of 200 characters make at least 80000 bytes, and the index adds more, so the range
    // overwritten below lies well inside the file.
    for (int i = 1; i <= 400; ++i) {
      statements.push_back("insert into t values(" + std::to_string(i) + ", '" + std::string(200, 'x') + "')");
    }
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecTransaction(statements));
    ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("create index t_name on t(name);"));
    m_db.CloseDB();
  }
  {
    // Scribble over a few pages in the middle of the file.
    std::fstream file(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
    // Starts at byte 20580 and writes 12288 bytes, ending before 32868. The beginning of the file
    // stays intact, which is why it still opens and only the integrity check finds the damage.
    file.seekp(4096 * 5 + 100);
    for (int i = 0; i < 4096 * 3; ++i) file.put(static_cast<char>(i * 31));
  }
  SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(DbPath()));
  EXPECT_TRUE(db.IsDBCorrupt());
  // Asked twice on purpose: the answer has to stay the same, and a damaged database must not be
  // copied over a good backup.
  EXPECT_TRUE(db.IsDBCorrupt());
  EXPECT_FALSE(db.CreateBackup(DbPath("copy.db")));
}

TEST(DBFactroyTest, MakesOnlySqlite) {
  // An unsupported type gives an empty pointer, so callers have to test the result before using
  // it.
  EXPECT_TRUE(rc::db::DBFactroy::makeDBInterface(rc::db::kSQLite));
  EXPECT_FALSE(rc::db::DBFactroy::makeDBInterface(static_cast<rc::db::DBType>(1)));
}

TEST(HashTest, KnownValues) {
  struct Case {
    std::string text;
    uint32_t djb;
    uint32_t bkdr;
  };
  // BKDR multiplies by 131 and adds each character: for "abc", 97 * 131 + 98 = 12805, then 12805 *
  // 131 + 99 = 1677554. The byte 0xE4 counts as the signed value -28, so DJB gives 5381 * 33 - 28
  // = 177545. Reading it as unsigned would change the hash of every text with such bytes.
  const Case cases[] = {
      {"", 5381u, 0u},
      {"abc", 193485963u, 1677554u},
      {"\xE4", 177545u, 2147483620u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.djb, rc::hash::DJBHash(c.text));
    EXPECT_EQ(c.bkdr, rc::hash::BKDRHash(c.text));
  }
}

}  // namespace

namespace {

TEST_F(SQLite3InterfaceTest, SerialParaTableAsItsManagerCreatesIt) {
  ASSERT_EQ(rc::db::kDBOk, m_db.OpenDB(DbPath()));
  ASSERT_FALSE(m_db.TestTableExist(rc::db::table::kSerialPara));
  ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand(rc::db::table::SerialParaCreateSql()));
  const std::vector<std::string>& columns = rc::db::table::SerialParaColumns();
  // The id comes first in the column list and is left for the database to assign. The row below
  // must therefore follow the order of the remaining eight columns.
  std::vector<std::string> without_id(columns.begin() + 1, columns.end());
  const std::vector<std::string> row = {"com1", "/dev/ttyS0", "first port", "115200", "0", "8", "1", "0"};
  ASSERT_EQ(rc::db::kDBOk, m_db.InsertRecord(rc::db::table::kSerialPara, without_id, row));
  // Same name again: refused.
  EXPECT_EQ(rc::db::kDBSqlError,
            m_db.ExecSQLCommand("insert into serial_para_t(name, port, port_description, baud, flow_ctrl, databits, "
                                "stopbits, parity) values('com1', 'p', 'd', 1, 0, 8, 1, 0);"));
  // Any column but id left out: refused.
  for (size_t skip = 0; skip < without_id.size(); ++skip) {
    SCOPED_TRACE(without_id[skip]);
    std::vector<std::string> names, values;
    for (size_t i = 0; i < without_id.size(); ++i) {
      if (i == skip) continue;
      names.push_back(without_id[i]);
      // The name is changed each time, for example to "com5" when skip is 3, so that a refusal
      // comes from the missing column and not from the unique name.
      values.push_back(i == 0 ? "com" + std::to_string(skip + 2) : row[i]);
    }
    EXPECT_EQ(rc::db::kDBSqlError, m_db.InsertRecord(rc::db::table::kSerialPara, names, values));
  }
  EXPECT_EQ(1, m_db.GetRecordCount(rc::db::table::kSerialPara, "", ""));
}

// A connection that keeps no change: every way a statement can change the database is
// refused as a full disk refuses it, in and out of transactions; reads, and writes of the
// tables left writable (an autoincrement key included), go on.
TEST_F(SQLite3InterfaceTest, RefusedWritesChangeNothingAndReadsGoOn) {
  OpenWithTable();
  ASSERT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand("insert into t values(1, 'one'); create table log(id integer primary "
                                               "key autoincrement, text text);"));
  // The exempt table is given in capitals although it was created as log, so the names are matched
  // without regard to case.
  m_db.RefuseWrites("kept nowhere", {"LOG"});
  varnos::test::LogCapture log;
  // The list mixes the wrapper's own calls, raw statements, schema changes and an attached file.
  // In the ExecTransaction entry the insert into log is allowed but the delete is not, so the
  // whole list must be undone and log stays empty.
  const std::vector<std::function<int()>> writes = {
      [&] { return m_db.ReplaceRecord("t", {"id", "name"}, {"2", "two"}); },
      [&] { return m_db.UpdateRecord("t", "id", "1", {"name"}, {"changed"}); },
      [&] { return m_db.UpdateRecordValue("t", "name", "changed", 1); },
      [&] { return m_db.DeleteRecord("t", 1); },
      [&] { return m_db.DeleteRecord("t", "name", "one"); },
      [&] { return m_db.ExecSQLCommand("insert into t values(3, 'three');"); },
      [&] { return m_db.ExecSql("delete from t;", nullptr, nullptr, true); },
      [&] { return m_db.ExecSql("update t set name = ?;", {"x"}, nullptr, nullptr, true); },
      [&] { return m_db.ExecTransaction({"insert into log(text) values('a')", "delete from t"}); },
      [&] { return m_db.ExecSQLCommand("create table u(id integer);"); },
      [&] { return m_db.ExecSQLCommand("create temp table u(id integer);"); },
      [&] { return m_db.ExecSQLCommand("create index i on t(name);"); },
      [&] { return m_db.ExecSQLCommand("drop table t;"); },
      [&] { return m_db.ExecSQLCommand("alter table t add column c text;"); },
      [&] { return m_db.ExecSQLCommand("attach database '" + DbPath("other.db") + "' as other;"); },
  };
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(rc::db::kDBSqlError, writes[i]()) << "write " << i;
  EXPECT_EQ(1, Count());
  EXPECT_EQ(1, m_db.GetRecordCount("t", "name", "one"));
  EXPECT_FALSE(m_db.TestTableExist("u"));
  EXPECT_FALSE(boost::filesystem::exists(DbPath("other.db")));
  EXPECT_EQ(0, m_db.GetRecordCount("log", "", ""));
  // At least one message per write is required; a single call may log more than one.
  EXPECT_GE(log.Count(google::GLOG_ERROR, "Database write refused: kept nowhere"), static_cast<int>(writes.size()));

  for (const char* text : {"first", "second"}) {
    EXPECT_EQ(rc::db::kDBOk, m_db.InsertRecord("log", {"text"}, {text}));
  }
  EXPECT_EQ(rc::db::kDBOk, m_db.ExecSql("delete from log where text = ?;", {"first"}, nullptr, nullptr, true));
  // SQLite keeps the last autoincrement key in its internal table sqlite_sequence, so writing to
  // log also has to be allowed there. Two inserts make it 2, and deleting the first row does not
  // lower it.
  int seq = 0;
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select seq from sqlite_sequence where name = 'log';", seq));
  EXPECT_EQ(2, seq);
  std::string name;
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("select name from t where id = ?;", {"1"}, name));
  EXPECT_EQ("one", name);
  rc::db::DBTransaction reading(m_db);
  EXPECT_TRUE(reading.Ok());
}

// A connection that keeps no change takes no pragma that writes either (a header field, the
// journal in WAL mode, a rewrite of the file), nor the key of another; the pragmas that
// only read, and the journal setting the connection makes when it opens, go on.
TEST_F(SQLite3InterfaceTest, RefusedWritesLetOnlyThePragmasThatReadThrough) {
  OpenWithTable();
  m_db.RefuseWrites("kept nowhere", {});
  for (const char* pragma : {"PRAGMA user_version = 7;", "PRAGMA main.user_version = 7;", "PRAGMA application_id = 5;",
                             "PRAGMA schema_version = 9;", "PRAGMA journal_mode = WAL;", "PRAGMA journal_mode = OFF;",
                             "PRAGMA page_size = 8192;", "PRAGMA auto_vacuum = 1;", "PRAGMA incremental_vacuum;",
                             "PRAGMA optimize;", "PRAGMA wal_checkpoint;", "PRAGMA rekey = 'x';",
                             "PRAGMA key = 'x';", "PRAGMA writable_schema = 1;"}) {
    EXPECT_EQ(rc::db::kDBSqlError, m_db.ExecSQLCommand(pragma)) << pragma;
  }
  for (const char* pragma : {"PRAGMA user_version;", "PRAGMA main.table_info(t);", "PRAGMA integrity_check;",
                             "PRAGMA quick_check;", "PRAGMA journal_mode;", "PRAGMA journal_mode = TRUNCATE;",
                             "PRAGMA page_count;", "PRAGMA foreign_key_check;", "PRAGMA database_list;"}) {
    EXPECT_EQ(rc::db::kDBOk, m_db.ExecSQLCommand(pragma)) << pragma;
  }
  std::string integrity;
  EXPECT_EQ(rc::db::kDBOk, m_db.GetResultData("PRAGMA integrity_check;", integrity));
  EXPECT_EQ("ok", integrity);
  m_db.CloseDB();
  // The file's header as it was.
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(DbPath().c_str(), &other));
  // Starting from -1 shows that the zeros checked at the end were really read from the file.
  int version = -1, application = -1;
  std::string mode;
  sqlite3_stmt* stmt = nullptr;
  for (const auto& read : std::vector<std::pair<const char*, int*>>{{"PRAGMA user_version;", &version},
                                                                     {"PRAGMA application_id;", &application}}) {
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(other, read.first, -1, &stmt, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
    *read.second = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
  }
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(other, "PRAGMA journal_mode;", -1, &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  // The text belongs to the statement and becomes invalid when it is finalized, so it is copied
  // into a string first.
  mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(other);
  EXPECT_EQ(0, version);
  EXPECT_EQ(0, application);
  // WAL mode is stored in the file and a new connection would see it, while TRUNCATE is a setting
  // of one connection. A fresh handle reporting "delete" therefore shows that the refused switch
  // left no trace.
  EXPECT_EQ("delete", mode) << "the file's own journal mode";
}

// Work that must not wait: with another connection holding the write lock a write answers
// busy at once, logged as no error; with another thread using the connection the work is
// not run. The connection's own busy wait is set back afterwards.
TEST_F(SQLite3InterfaceTest, WorkWithoutWaitingMeetsNoLockAndNoOtherThread) {
  OpenWithTable();
  // Reads the timeout from the connection itself, so it can be compared before, during and after
  // the work. A failed query shows up as -1.
  const auto busy_wait = [this] {
    int ms = -1;
    m_db.GetResultData("PRAGMA busy_timeout;", ms);
    return ms;
  };
  const int waits = busy_wait();
  EXPECT_GT(waits, 0);
  int inside = -1;
  EXPECT_EQ(rc::db::kDBOk, m_db.RunWithoutWaiting([&] {
    inside = busy_wait();
    return m_db.ReplaceRecord("t", {"id", "name"}, {"1", "one"});
  }));
  // Zero while the work runs means that SQLite returns busy at once instead of retrying; the
  // earlier value has to be back afterwards, on success and, as checked further down, after a busy
  // answer too.
  EXPECT_EQ(0, inside);
  EXPECT_EQ(waits, busy_wait());
  EXPECT_EQ(1, Count());

  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(DbPath().c_str(), &other));
  // An immediate transaction takes the write lock right away, without having to write a row first.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "begin immediate;", nullptr, nullptr, nullptr));
  {
    varnos::test::LogCapture log;
    EXPECT_EQ(rc::db::kDBBusy,
              m_db.RunWithoutWaiting([&] { return m_db.ReplaceRecord("t", {"id", "name"}, {"2", "two"}); }));
    EXPECT_EQ(0, log.Count(google::GLOG_ERROR, "locked"));
  }
  EXPECT_EQ(waits, busy_wait());
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr));
  sqlite3_close(other);

  std::atomic<bool> held(false), done(false);
  // The lock must be held by a different thread: the mutex is recursive, so the test's own thread
  // could simply take it a second time and the work would run.
  std::thread user([&] {
    std::lock_guard<std::recursive_mutex> lock(m_db.ConnectionMutex());
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  bool ran = false;
  // In use means that another thread has the connection and the work was never started, whereas
  // busy means that it ran and met a lock on the file.
  EXPECT_EQ(rc::db::kDBInUse, m_db.RunWithoutWaiting([&] {
    ran = true;
    return static_cast<int>(rc::db::kDBOk);
  }));
  // Releases the spinning thread, and has to come before the join, which would otherwise never
  // return.
  done = true;
  user.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(1, Count());
}

// A file that takes no writes answers so, apart from a refused statement: an immutable
// file once it is open, a folder read-only before it is.
TEST_F(SQLite3InterfaceTest, AFileThatTakesNoWritesAnswersNotWritable) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "read-only folder" : "immutable file");
    const std::string dir = m_temp_root.Root() + (folder ? "/ro" : "/immutable");
    boost::filesystem::create_directories(dir);
    const std::string path = dir + "/test.db";
    SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(path));
    ASSERT_EQ(rc::db::kDBOk, db.ExecSQLCommand("create table t(id integer primary key, name text);"));
    varnos::test::Unwritable unwritable(path, folder);
    // The two cases differ in order: the file is made immutable under an open connection, while
    // the folder is made read-only with the connection closed and opened again afterwards. That
    // second open must still succeed, so the refusal appears only at the first write.
    if (folder) db.CloseDB();
    // An empty string means success; otherwise it holds the reason, and the test is skipped
    // because the condition cannot be produced on this machine.
    const std::string not_here = unwritable.Make();
    if (!not_here.empty()) GTEST_SKIP() << "this machine cannot make the file unwritable: " << not_here;
    if (folder) {
      ASSERT_EQ(rc::db::kDBOk, db.OpenDB(path));
    }
    EXPECT_EQ(rc::db::kDBNotWritable, db.ReplaceRecord("t", {"id", "name"}, {"1", "one"}));
    EXPECT_EQ(rc::db::kDBNotWritable, db.ExecSql("insert into t values(2, 'two');", nullptr, nullptr, true));
    db.CloseDB();
    // Write access has to be back before the file is opened again. The insert that was refused
    // then succeeds, and a count of one shows that nothing from the refused writes was kept.
    unwritable.Undo();
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(path));
    EXPECT_EQ(rc::db::kDBOk, db.ReplaceRecord("t", {"id", "name"}, {"1", "one"}));
    EXPECT_EQ(1, db.GetRecordCount("t", "", ""));
    db.CloseDB();
  }
}

// Another connection that holds the write lock beyond the busy wait: a write answers busy,
// which a caller can try again, not a failure of the statement.
TEST_F(SQLite3InterfaceTest, AWriteLockHeldElsewhereAnswersBusy) {
  OpenWithTable();
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(DbPath().c_str(), &other));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "begin immediate;", nullptr, nullptr, nullptr));
  // Unlike work run without waiting, these calls first use up the connection's normal busy wait,
  // so each returns only after that time.
  EXPECT_EQ(rc::db::kDBBusy, m_db.ReplaceRecord("t", {"id", "name"}, {"1", "one"}));
  EXPECT_EQ(rc::db::kDBBusy, m_db.ExecSQLCommand("insert into t values(2, 'two');"));
  EXPECT_EQ(0, Count());  // reads beside the writer
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr));
  sqlite3_close(other);
  // The same write as before, now with the lock released: a busy answer leaves the connection
  // usable and nothing half done.
  EXPECT_EQ(rc::db::kDBOk, m_db.ReplaceRecord("t", {"id", "name"}, {"1", "one"}));
  EXPECT_EQ(1, Count());
}

TEST(ConfigureSqlite3Test, SwitchesMemoryStatisticsOffBeforeTheFirstConnection) {
  // SQLite accepts process-wide settings only until it is initialised, which the first
  // sqlite3_open does, so such a call belongs before any connection.
  EXPECT_EQ(SQLITE_OK, rc::db::repair_tk::ConfigureSqlite3());
}

}  // namespace
