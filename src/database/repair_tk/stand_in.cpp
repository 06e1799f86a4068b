#include "database/repair_tk/stand_in.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/schema_check.h"

namespace rc {
namespace db {
namespace repair_tk {

namespace {

// Owns one prepared statement and finalizes it when it goes out of scope, which is why it can't be
// copied. Prepare is meant for one call per object, as a second would overwrite stmt without
// finalizing the first.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
  bool Prepare(sqlite3* db, const std::string& sql) {
    return sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && stmt != nullptr;
  }
};

// Rows read from a table's end, kept until they can be written in rowid order.
struct KeptRows {
  std::vector<std::vector<sqlite3_value*>> rows;
  KeptRows() = default;
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;
  ~KeptRows() {
    for (const auto& row : rows) {
      for (sqlite3_value* value : row) sqlite3_value_free(value);
    }
  }
};

std::string Lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }

// Names are checked (IsPlainSchemaName) before they are quoted.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

bool Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

struct TableEntry {
  std::string name;
  std::string sql;
};

// The tables of the main schema of `db`, SQLite's own left out.
std::vector<TableEntry> Tables(sqlite3* db) {
  std::vector<TableEntry> tables;
  Statement select;
  if (!select.Prepare(db, "SELECT name, sql FROM main.sqlite_master WHERE type = 'table' ORDER BY rowid;")) {
    return tables;
  }
  while (sqlite3_step(select.stmt) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(select.stmt, 0);
    const unsigned char* sql = sqlite3_column_text(select.stmt, 1);
    TableEntry entry;
    entry.name = name != nullptr ? reinterpret_cast<const char*>(name) : "";
    entry.sql = sql != nullptr ? reinterpret_cast<const char*>(sql) : "";
    if (Lower(entry.name).compare(0, 7, "sqlite_") != 0) tables.push_back(entry);
  }
  return tables;
}

// The column names of the table `name` (a plain name) of `db`.
std::vector<std::string> Columns(sqlite3* db, const std::string& name) {
  std::vector<std::string> columns;
  Statement info;
  if (!info.Prepare(db, "PRAGMA main.table_info(" + Quoted(name) + ");")) return columns;
  while (sqlite3_step(info.stmt) == SQLITE_ROW) {
    const unsigned char* column = sqlite3_column_text(info.stmt, 1);
    if (column != nullptr) columns.push_back(reinterpret_cast<const char*>(column));
  }
  return columns;
}

// Only the name asked for is lowered, so the names in the list have to be in lower case to match.
bool MustHoldRows(const std::string& table) {
  const std::vector<std::string>& tables = TablesThatMustHoldRows();
  return std::find(tables.begin(), tables.end(), Lower(table)) != tables.end();
}

// The copy of one table of the damaged file into the stand-in, inside a savepoint of the
// stand-in's transaction: written whole, or not at all.
class TableCopy {
 public:
  // Good for one Run: the picked columns are appended and the insert statement is prepared once.
  // The table entry is held by reference and has to outlive this object.
  TableCopy(sqlite3* source, sqlite3* target, const TableEntry& table)
      : m_source(source), m_target(target), m_table(table), m_rowids(TableHasRowids(table.sql)) {}

  // The rows taken; false when the table keeps what the stand-in had.
  bool Run(bool target_has_table, size_t& rows);

 private:
  // The columns of the file's table that the stand-in's has (by name); false for none.
  bool PickColumns();
  // Writes the row `values` (one per column) into the stand-in.
  bool Insert(const std::function<sqlite3_value*(int)>& values);
  // Reads the rows of `select` (after its rowid column when the table has rowids) into
  // `take`: SQLITE_DONE when every row came, SQLITE_ABORT when `take` refused one.
  int Read(sqlite3_stmt* select, const std::function<bool(sqlite3_stmt*)>& take, size_t& count);

  sqlite3* m_source;
  sqlite3* m_target;
  const TableEntry& m_table;
  bool m_rowids;
  std::vector<std::string> m_columns;  // read and written
  Statement m_insert;
};

bool TableCopy::PickColumns() {
  std::map<std::string, std::string> target;
  for (const std::string& column : Columns(m_target, m_table.name)) target[Lower(column)] = column;
  for (const std::string& column : Columns(m_source, m_table.name)) {
    if (!IsPlainSchemaName(column) || target.count(Lower(column)) == 0) {
      LOG(WARNING) << "Stand-in: column[" << m_table.name << "." << column.substr(0, 64)
                   << "] of the damaged database left out";
      continue;
    }
    m_columns.push_back(column);
  }
  return !m_columns.empty();
}

bool TableCopy::Insert(const std::function<sqlite3_value*(int)>& values) {
  for (size_t i = 0; i < m_columns.size(); ++i) {
    if (sqlite3_bind_value(m_insert.stmt, static_cast<int>(i) + 1, values(static_cast<int>(i))) != SQLITE_OK) {
      return false;
    }
  }
  const int res = sqlite3_step(m_insert.stmt);
  sqlite3_reset(m_insert.stmt);
  sqlite3_clear_bindings(m_insert.stmt);
  if (res != SQLITE_DONE) {
    LOG(WARNING) << "Stand-in: a row of table[" << m_table.name << "] refused: " << sqlite3_errmsg(m_target);
    return false;
  }
  return true;
}

int TableCopy::Read(sqlite3_stmt* select, const std::function<bool(sqlite3_stmt*)>& take, size_t& count) {
  int res;
  while ((res = sqlite3_step(select)) == SQLITE_ROW) {
    if (!take(select)) return SQLITE_ABORT;
    ++count;
  }
  return res;
}

bool TableCopy::Run(bool target_has_table, size_t& rows) {
  rows = 0;
  if (!target_has_table) {
    Statement check;
    // The statement comes from the file and may create a table of another name than its entry
    // bears. So the name is looked up afterwards; if it isn't there, false makes the caller roll
    // back whatever was created.
    if (!Exec(m_target, m_table.sql) ||
        !check.Prepare(m_target, "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name = ?;") ||
        sqlite3_bind_text(check.stmt, 1, m_table.name.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(check.stmt) != SQLITE_ROW || sqlite3_column_int(check.stmt, 0) != 1) {
      LOG(WARNING) << "Stand-in: table[" << m_table.name << "] of the damaged database can't be made";
      return false;
    }
  }
  if (!PickColumns()) return false;
  std::string names, places;
  for (const std::string& column : m_columns) {
    names += (names.empty() ? "" : ", ") + Quoted(column);
    places += places.empty() ? "?" : ", ?";
  }
  const std::string from = " FROM main." + Quoted(m_table.name);
  const int offset = m_rowids ? 1 : 0;  // the rowid comes first
  // The default rows go first so that they can't mix or clash with the file's. When a later step
  // returns false, the caller's rollback brings them back.
  if (!Exec(m_target, "DELETE FROM main." + Quoted(m_table.name) + ";") ||
      !m_insert.Prepare(m_target, "INSERT INTO main." + Quoted(m_table.name) + " (" + names + ") VALUES (" + places +
                                      ");")) {
    return false;
  }

  Statement forward;
  // The rowid is read for order and position but not inserted, so a table without an integer
  // primary key gets new rowids; writing in rowid order keeps its rows in sequence.
  if (!forward.Prepare(m_source, std::string("SELECT ") + (m_rowids ? "rowid, " : "") + names + from +
                                     (m_rowids ? " ORDER BY rowid;" : ";"))) {
    return false;
  }
  sqlite3_int64 last = 0;
  size_t before = 0;
  const int ended = Read(forward.stmt,
                         [&](sqlite3_stmt* row) {
                           if (m_rowids) last = sqlite3_column_int64(row, 0);
                           return Insert([&](int i) { return sqlite3_column_value(row, i + offset); });
                         },
                         before);
  if (ended == SQLITE_ABORT) return false;
  size_t after = 0;
  if (ended != SQLITE_DONE) {
    // Taken now, since the next calls on the source connection overwrite the message.
    const std::string damage = sqlite3_errmsg(m_source);
    // From the other end back down to the rows read already; written in rowid order.
    KeptRows kept;
    Statement backward;
    // Say rowids 1 to 100 with 41 to 60 unreadable: the forward read ends with last at 40, this
    // one brings 100 down to 61, and 80 rows are taken. With no row read, last is still 0 and as a
    // bound would lose rowids of 0 and below, so the condition is dropped.
    if (m_rowids && backward.Prepare(m_source, "SELECT rowid, " + names + from +
                                                   (before > 0 ? " WHERE rowid > ?" : "") + " ORDER BY rowid DESC;") &&
        (before == 0 || sqlite3_bind_int64(backward.stmt, 1, last) == SQLITE_OK)) {
      Read(backward.stmt,
           [&](sqlite3_stmt* row) {
             kept.rows.emplace_back();
             for (size_t i = 0; i < m_columns.size(); ++i) {
               // A column's value is valid only until the next step, so each one is duplicated.
               sqlite3_value* value = sqlite3_value_dup(sqlite3_column_value(row, static_cast<int>(i) + offset));
               if (value == nullptr) {  // out of memory: the rows so far are kept
                 // The unfinished row has to be freed by hand: once popped, its values are out of
                 // reach of the destructor of KeptRows.
                 for (sqlite3_value* taken : kept.rows.back()) sqlite3_value_free(taken);
                 kept.rows.pop_back();
                 return false;
               }
               kept.rows.back().push_back(value);
             }
             return true;
           },
           after);
    }
    for (auto row = kept.rows.rbegin(); row != kept.rows.rend(); ++row) {
      if (!Insert([&](int i) { return (*row)[i]; })) return false;
    }
    LOG(WARNING) << "Stand-in: table[" << m_table.name << "] of the damaged database is damaged (" << damage
                 << "): " << before << " rows read before the damage, " << after << " from its end";
  }
  rows = before + after;
  if (rows == 0 && (ended != SQLITE_DONE || MustHoldRows(m_table.name))) return false;
  return true;
}

// Copies every table of `source` it can into `target` (the stand-in, in a transaction).
void CopyTables(sqlite3* source, sqlite3* target, StandInContent& content) {
  std::set<std::string> defaults;
  for (const TableEntry& table : Tables(target)) defaults.insert(Lower(table.name));
  for (const TableEntry& table : Tables(source)) {
    if (!IsPlainSchemaName(table.name) || !IsPlainCreateTable(table.sql)) {
      LOG(WARNING) << "Stand-in: table[" << table.name.substr(0, 64)
                   << "] of the damaged database left out, not a plain statement";
      continue;
    }
    const bool known = defaults.count(Lower(table.name)) != 0;
    if (!Exec(target, "SAVEPOINT stand_in_table;")) continue;
    size_t rows = 0;
    const bool taken = TableCopy(source, target, table).Run(known, rows);
    if (!taken) {
      // Rolling back to a savepoint leaves it open, so the release below is needed in both cases.
      Exec(target, "ROLLBACK TO stand_in_table;");
      if (known) LOG(WARNING) << "Stand-in: table[" << table.name << "] keeps its default rows";
    }
    Exec(target, "RELEASE stand_in_table;");
    if (!taken) continue;
    content.rows += rows;
    ++content.tables_read;
    if (known) defaults.erase(Lower(table.name));
  }
  content.tables_default = defaults.size();
}

}  // namespace

StandInContent TakeReadableContent(const std::string& path, SQLite3Interface& stand_in) {
  StandInContent content;
  // A regular file only: opening a FIFO in its place would wait for a writer for ever.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG(WARNING) << "Stand-in: the damaged database is not a regular file";
    return content;
  }
  const encrypt::KeyedConnection source = encrypt::OpenUnderControllerKeys(path, true);
  // Closes the source on every way out; sqlite3_close accepts null. The statements on it are
  // finalized inside CopyTables, before this runs, as sqlite3_close refuses a connection that
  // still has some.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{source.db};
  if (source.db == nullptr) {
    LOG(WARNING) << "Stand-in: the damaged database doesn't open under the controller's keys: "
                 << sqlite3_errstr(source.open_error != SQLITE_OK ? source.open_error : source.read_error);
    return content;
  }
  content.opened = true;
  const int res = stand_in.RunOnConnection([&](sqlite3* target) {
    // Counted before the copy, which may add tables of the file; needed when the transaction fails
    // and all of these keep their defaults.
    const size_t tables = Tables(target).size();
    if (Exec(target, "BEGIN;")) {
      CopyTables(source.db, target, content);
      if (Exec(target, "COMMIT;")) return kDBOk;
      Exec(target, "ROLLBACK;");
    }
    // Reached when the transaction could not begin or commit. CopyTables may have counted rows
    // that the rollback undid, so the counts are set back to nothing taken.
    content.rows = content.tables_read = 0;
    content.tables_default = tables;
    return kDBSqlError;
  });
  if (res != kDBOk) LOG(ERROR) << "Stand-in: nothing of the damaged database could be taken";
  return content;
}

void RefuseStandInWrites() {
  if (!ControllerDBStartReport().stand_in) return;
  const boost::shared_ptr<SQLite3Interface> stand_in =
      boost::dynamic_pointer_cast<SQLite3Interface>(DBManager::GetInstance()->GetRobVarDBInterface());
  if (!stand_in) {
    LOG(ERROR) << "Stand-in: the shared connection is not the stand-in, its writes can't be refused";
    return;
  }
  // The alarm history is the controller's own record of this run; nothing else of it is kept.
  stand_in->RefuseWrites("the controller runs on a stand-in of its damaged database, which keeps no change",
                         {table::kSystemLog});
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
