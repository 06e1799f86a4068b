#pragma once

#include <string>
#include <vector>

// Names of the controller database's tables and of the column lists that their
// managers write, shared by every unit that refers to another manager's table.
namespace rc {
namespace db {
namespace table {

constexpr const char* kFrame = "frame_t";
constexpr const char* kLoad = "load_t";
constexpr const char* kTool = "tool_t";
constexpr const char* kWobj = "wobj_t";
constexpr const char* kWorkbench = "workbench_t";
constexpr const char* kUser = "user_t";
constexpr const char* kTask = "task_t";
constexpr const char* kTronixErrorMap = "tronix_error_map_t";
constexpr const char* kAdtechErrorMap = "adtech_error_map_t";
constexpr const char* kPanasonicErrorMap = "panasonic_error_map_t";
constexpr const char* kTsinodynatronErrorMap = "tsinodynatron_error_map_t";

constexpr const char* kSystemLog = "system_log_t";
constexpr const char* kSignalContent = "signal_content_t";
constexpr const char* kLogContent = "log_content_t";
constexpr const char* kSerialPara = "serial_para_t";

// Column lists, in the order in which their managers write them.
const std::vector<std::string>& SystemLogColumns();      // log_content_id, time, arg, confirm_flag
const std::vector<std::string>& SignalContentColumns();  // id, name, signalType, ...
const std::vector<std::string>& LogContentColumns();     // id, level
const std::vector<std::string>& SerialParaColumns();     // id, name, port, ...

// CREATE TABLE statement of "serial_para_t", run by its manager when the table is missing.
const std::string& SerialParaCreateSql();

}  // namespace table
}  // namespace db
}  // namespace rc
