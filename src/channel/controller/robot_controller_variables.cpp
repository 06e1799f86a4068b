// The system variables the start reads, and the default database's values that stand in
// for those it cannot use. No value of the controller database ends the process: one that
// is missing, of another type, too short or outside what the robot can have is not used,
// the default database's value is, and the robot comes up in its fault state with alarm
// 10079 naming the variable and why (startHook). Ending the start would only start the
// same database again.
#include <glog/logging.h>

#include "channel/controller/robot_controller.h"
#include "channel/robot/channel_control.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/dao/db_manager.h"
#include "database/dao/row_load.h"
#include "database/dao/sqlite3_interface.h"
#include "database/logic/param_set.h"
#include "database/manager/default_database.h"
#include "database/manager/symbol_manager.h"

namespace {

constexpr const char* kWrongVariable = "System variable value is wrong, please check!";

const char* TypeName(int type) {
  switch (type) {
    case kTypeInt: return "int";
    case kTypeDouble: return "real";
    case kTypeBool: return "bool";
    case kTypeString: return "string";
    case kTypePose: return "pose";
    case kTypeByte: return "byte";
    default: return "another";
  }
}

}  // namespace

std::string RobotController::Misfit(const SymbolRecord* record, int type, int count) {
  if (record == nullptr) return "missing";
  const int element = rc::params::ElementTypeOf(*record);
  if (element != type) return std::string("of type ") + TypeName(element) + ", " + TypeName(type) + " expected";
  const int held = rc::params::ElementCount(*record);
  if (held < count) return "holds " + std::to_string(held) + " values, " + std::to_string(count) + " needed";
  return std::string();
}

std::string RobotController::MissingWhy(const char* table, const std::string& name) {
  // Missing from the table but not from the database: its row did not load.
  for (auto fault = m_load_faults.begin(); fault != m_load_faults.end(); ++fault) {
    if (fault->table != table || fault->name != name || fault->row.empty()) continue;
    const std::string why =
        "stored in row " + fault->row + " of " + table + ", which does not load (" + fault->why + ")";
    m_load_faults.erase(fault);
    return why;
  }
  int rows = 0;
  const int res = rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->GetResultData(
      std::string("SELECT count(*) FROM ") + table + " WHERE name = ?;", {name}, rows);
  return res == rc::db::kDBOk && rows > 0 ? "stored in a row that does not load" : "missing";
}

SymbolRecord RobotController::OriginBaseFrames() {
  const int sizes[1] = {kMaxChannels};
  SymbolRecord frames("ROB_BASE_FRAME", kTypeArray, 1, sizes, kTypePose);  // four poses at the origin, q1 = 1
  frames.SetStoredVariable(true);
  return frames;
}

const SymbolRecord* RobotController::DefaultVariable(const std::string& name) {
  if (!m_default_variables) {
    m_default_variables.reset(new SymbolTable());
    rc::db::SQLite3Interface defaults;
    if (defaults.OpenDB(":memory:") != rc::db::kDBOk || !rc::db::LoadDefaultContent(defaults) ||
        rc::db::LoadRows(defaults, "SELECT * FROM global_variables_t ORDER BY id;",
                         &SymbolManager::CBForInitSymbolTable, m_default_variables.get(), false,
                         "global_variables_t") != rc::db::kDBOk) {
      LOG(ERROR) << "the default database's system variables do not all load";
    }
    // Made by the start when missing, so not part of the default content.
    if (m_default_variables->GetMemberPtr("ROB_BASE_FRAME") == nullptr) {
      m_default_variables->AddMember(OriginBaseFrames());
    }
  }
  return m_default_variables->GetMemberPtr(name);
}

SymbolRecord* RobotController::UseDefaultVariable(const char* name, const std::string& why, int type, int count) {
  const SymbolRecord* fallback = DefaultVariable(name);
  if (g_system_variable_table == nullptr || fallback == nullptr || !Misfit(fallback, type, count).empty()) {
    LOG(ERROR) << "system variable " << name << " " << why << ": the default database has no value that fits";
    return nullptr;
  }
  SymbolRecord* stored = g_system_variable_table->GetMemberPtr(name);
  // A variable of the default's shape takes the value in place: whatever holds the
  // variable already (a robot unit its axis map row) keeps holding it.
  if (stored == nullptr || !stored->TakeValue(*fallback)) {
    // The stored row's UUID, so that a later save replaces that row instead of adding one.
    const std::string uuid = stored != nullptr ? stored->GetUUID() : fallback->GetUUID();
    g_system_variable_table->DelMember(name);
    SymbolRecord* copy = new SymbolRecord(*fallback);
    copy->SetUUID(uuid);
    if (!g_system_variable_table->AddMember(copy)) {  // a UUID another variable has
      copy = new SymbolRecord(*fallback);
      copy->SetUUID(rc::uuid::GenerateUUID());
      if (!g_system_variable_table->AddMember(copy)) return nullptr;
    }
  }
  LOG(ERROR) << "system variable " << name << ": the default value is used";
  m_settings_failures.push_back(std::string("System variable ") + name + " " + why + ", the default used");
  return g_system_variable_table->GetMemberPtr(name);
}

std::string RobotController::Unusable(const char* name, const SymbolRecord* record, int type, int count) {
  const std::string why = Misfit(record, type, count);
  return why.empty() || record != nullptr ? why : MissingWhy("global_variables_t", name);
}

SymbolRecord& RobotController::RequireVariable(const char* name, int type, int count) {
  SymbolRecord* record = g_system_variable_table != nullptr ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  const std::string why = Unusable(name, record, type, count);
  if (why.empty()) return *record;
  LOG(ERROR) << "system variable " << name << " " << why;
  record = UseDefaultVariable(name, why, type, count);
  // Only a program whose own default content lacks the variable gets here.
  if (record == nullptr) ExitWithStatus1(kWrongVariable);
  return *record;
}

bool RobotController::UseDefaultChannels() {
  // The channel settings that differ from the default database's are not used.
  const struct {
    const char* name;
    int type;
    int count;
  } channels[] = {
      {"CHANNEL_NUM", kTypeInt, 1}, {"CHANNEL_MECH_TYPE", kTypeString, 1}, {"CHANNEL_MODEL", kTypeString, 1}};
  bool changed = false;
  for (const auto& c : channels) {
    const SymbolRecord* stored = g_system_variable_table->GetMemberPtr(c.name);
    const SymbolRecord* fallback = DefaultVariable(c.name);
    if (stored == nullptr || fallback == nullptr || stored->SerizalizeValue() == fallback->SerizalizeValue()) continue;
    changed = UseDefaultVariable(c.name, "builds no robot unit", c.type, c.count) != nullptr || changed;
  }
  if (!changed) return false;
  ConfigureRobotParams();
  return ChannelControl::Instance()->GetMUNum() > 0;
}

SymbolRecord* RobotController::ChannelVariable(int ch, const char* name, int type, int count) {
  SymbolRecord* record = g_system_variable_table->GetMemberPtr(name);
  const std::string why = Unusable(name, record, type, count);
  if (why.empty()) return record;
  LOG(ERROR) << "system variable " << name << " " << why;
  return DefaultForChannel(ch, name, why, type, count) ? g_system_variable_table->GetMemberPtr(name) : nullptr;
}

bool RobotController::DefaultForChannel(int ch, const char* name, const std::string& why, int type, int count) {
  return (ch == 0 && UseDefaultVariable(name, why, type, count) != nullptr) || ChannelNotBuilt(ch, name, why);
}

bool RobotController::ChannelNotBuilt(int ch, const char* name, const std::string& why) {
  LOG(ERROR) << "system variable " << name << " " << why << ": channel [" << ch << "] is not built";
  m_settings_failures.push_back(std::string("System variable ") + name + " " + why + ", channel " +
                                std::to_string(ch) + " not built");
  return false;
}
