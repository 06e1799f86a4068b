#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "database/dao/sqlite3_interface.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

// Every table that the content check of a controller database looks at.
inline const std::vector<std::string>& CheckedTablesWithRows() {
  static const std::vector<std::string> tables = {
      "frame_t", "load_t", "tool_t", "wobj_t", "workbench_t", "user_t", "panasonic_error_map_t",
      "adtech_error_map_t", "tronix_error_map_t", "log_content_t", "global_variables_t",
      "collision_detection_params_t", "io_params_t", "ethernet_ip_io_params_t", "profinet_io_params_t",
      "force_control_params_t", "robot_ontology_params_t", "system_io_params_t", "track_params_t"};
  return tables;
}
inline const std::vector<std::string>& CheckedTablesThatExist() {
  static const std::vector<std::string> tables = {"material_pallet_conf_t", "pallet_conf_t", "signal_content_t",
                                                  "system_log_t", "conveyors_params_t", "task_t"};
  return tables;
}

// Writes a database at `path` (keyed when `key` is not empty) that passes the content
// check; `marker` is stored in frame_t so that copies can be told apart. `skip` names
// a table to leave out, `empty` one to leave without rows.
inline void MakeControllerDb(const std::string& path, const std::string& marker, const std::string& key = "",
                             const std::string& skip = "", const std::string& empty = "") {
  std::vector<std::string> statements;
  if (!key.empty()) statements.push_back("PRAGMA key = '" + key + "';");
  for (const std::string& table : CheckedTablesWithRows()) {
    if (table == skip) continue;
    statements.push_back("create table " + table + "(id integer primary key, note text);");
    if (table != empty) statements.push_back("insert into " + table + " values(1, '" + marker + "');");
  }
  for (const std::string& table : CheckedTablesThatExist()) {
    if (table != skip) statements.push_back("create table " + table + "(id integer primary key, note text);");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  for (const std::string& sql : statements) ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sql;
  sqlite3_close(db);
}

// The marker of a database made by MakeControllerDb ("" when unreadable).
inline std::string MarkerOf(const std::string& path) {
  rc::db::SQLite3Interface db;
  std::string marker;
  if (db.OpenDB(path) != rc::db::kDBOk) return "";
  db.GetResultData("select note from frame_t where id=1;", marker);
  return marker;
}

}  // namespace test
}  // namespace varnos
