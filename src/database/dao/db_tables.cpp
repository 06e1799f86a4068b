/*
 * Supplies shared column lists and one CREATE TABLE statement as references to function-local
 * statics, built on first use and then kept, so callers may hold the references and no start-up
 * order between units matters.
 */
#include "database/dao/db_tables.h"

namespace rc {
namespace db {
namespace table {

// A value list written with these columns must follow the same order, since values are paired with
// names by position.
const std::vector<std::string>& SystemLogColumns() {
  static const std::vector<std::string> columns = {"log_content_id", "time", "arg", "confirm_flag"};
  return columns;
}

const std::vector<std::string>& SignalContentColumns() {
  static const std::vector<std::string> columns = {"id",           "name",           "signalType",
                                                   "physicalBoard", "startMappingAddr", "endMappingAddr"};
  return columns;
}

const std::vector<std::string>& LogContentColumns() {
  static const std::vector<std::string> columns = {"id", "level"};
  return columns;
}

const std::vector<std::string>& SerialParaColumns() {
  static const std::vector<std::string> columns = {"id",   "name",      "port",     "port_description", "baud",
                                                   "flow_ctrl", "databits", "stopbits", "parity"};
  return columns;
}

// Without IF NOT EXISTS the statement fails on an existing table, so existence has to be tested
// first.
const std::string& SerialParaCreateSql() {
  static const std::string sql =
      "CREATE TABLE `serial_para_t` (`id`\tINTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\t"
      "`name`\tTEXT NOT NULL UNIQUE,\t"
      "`port`\tTEXT NOT NULL,\t"
      "`port_description`\tTEXT NOT NULL,\t"
      "`baud`\tINTEGER NOT NULL,\t"
      "`flow_ctrl`\tINTEGER NOT NULL,\t"
      "`databits`\tINTEGER NOT NULL,\t"
      "`stopbits`\tINTEGER NOT NULL,\t"
      "`parity`\tINTEGER NOT NULL)";
  return sql;
}

}  // namespace table
}  // namespace db
}  // namespace rc
