#include "support/damaged_db.h"

#include <fstream>

#include "database/dao/db_transaction.h"
#include "database/dao/sqlite3_interface.h"

namespace varnos {
namespace test {

bool DamageTablePage(const std::string& path, const std::string& table) {
  int root_page = 0, page_size = 0;
  {
    rc::db::SQLite3Interface db;
    if (db.OpenDB(path) != rc::db::kDBOk) return false;
    if (db.GetResultData("select rootpage from sqlite_master where type='table' and name=?;", {table}, root_page) !=
            rc::db::kDBOk ||
        db.GetResultData("PRAGMA page_size;", page_size) != rc::db::kDBOk || root_page < 2 || page_size < 512) {
      return false;
    }
    db.CloseDB();
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  // Bytes in the middle of the page: whether the page is encrypted (its check fails) or
  // plain (its cells point nowhere), the table cannot be read.
  file.seekp(static_cast<std::streamoff>(root_page - 1) * page_size + page_size / 8);
  for (int i = 0; i < page_size / 2; ++i) file.put(static_cast<char>(i * 37 + 11));
  return static_cast<bool>(file.flush());
}

bool SetToolX(const std::string& path, const std::string& name, const std::string& value) {
  rc::db::SQLite3Interface db;
  if (db.OpenDB(path) != rc::db::kDBOk) return false;
  int tools = 0;
  if (db.GetResultData("select count(*) from tool_t where name=?;", {name}, tools) != rc::db::kDBOk) return false;
  rc::db::DBTransaction tr(db);
  if (!tr.Ok()) return false;
  if (tools == 0 && (db.ExecSql("insert into frame_t(x) values('0');", {}, nullptr, nullptr, false) != rc::db::kDBOk ||
                     db.ExecSql("insert into tool_t(name, rob_hold, frame_id, load_id) "
                                "values(?, 'true', last_insert_rowid(), 1);",
                                {name}, nullptr, nullptr, false) != rc::db::kDBOk)) {
    return false;
  }
  return db.ExecSql("update frame_t set x=? where id=(select frame_id from tool_t where name=?);", {value, name},
                    nullptr, nullptr, false) == rc::db::kDBOk &&
         tr.Commit() == rc::db::kDBOk;
}

std::string ToolX(const std::string& path, const std::string& name) {
  rc::db::SQLite3Interface db;
  std::string x;
  if (db.OpenDB(path) != rc::db::kDBOk ||
      db.GetResultData("select f.x from tool_t t join frame_t f on f.id=t.frame_id where t.name=?;", {name}, x) !=
          rc::db::kDBOk) {
    return "";
  }
  return x;
}

}  // namespace test
}  // namespace varnos
