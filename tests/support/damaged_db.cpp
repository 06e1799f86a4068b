#include "support/damaged_db.h"

#include <fstream>
#include <vector>

#include "database/dao/db_transaction.h"
#include "database/dao/sqlite3_interface.h"

namespace varnos {
namespace test {

namespace {

bool PageFigure(const std::string& path, const std::string& sql, const std::vector<std::string>& params, int& out) {
  rc::db::SQLite3Interface db;
  return db.OpenDB(path) == rc::db::kDBOk && db.GetResultData(sql, params, out) == rc::db::kDBOk;
}

}  // namespace

int PageCount(const std::string& path) {
  int pages = 0;
  return PageFigure(path, "PRAGMA page_count;", {}, pages) ? pages : 0;
}

bool DamagePage(const std::string& path, int page) {
  int page_size = 0;
  if (page < 2 || !PageFigure(path, "PRAGMA page_size;", {}, page_size) || page_size < 512) return false;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) return false;
  // Bytes in the middle of the page: whether the page is encrypted (its check fails) or
  // plain (its cells point nowhere), its rows cannot be read.
  file.seekp(static_cast<std::streamoff>(page - 1) * page_size + page_size / 8);
  for (int i = 0; i < page_size / 2; ++i) file.put(static_cast<char>(i * 37 + 11));
  return static_cast<bool>(file.flush());
}

bool DamageTablePage(const std::string& path, const std::string& table) {
  int root_page = 0;
  return PageFigure(path, "select rootpage from sqlite_master where type='table' and name=?;", {table}, root_page) &&
         DamagePage(path, root_page);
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
