/*
 * Loads named variables from a database table into an in-memory symbol table and writes them back
 * on request. The load callback checks a row completely before adding it, and gives a reason for
 * each row it refuses. Inserting and updating touch memory only, so a change reaches the database
 * when it is saved or flushed. The factory at the end creates one manager per table on first
 * request and hands the same one to later callers.
 */
#include "database/manager/symbol_manager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <glog/logging.h>

#include "database/dao/row_load.h"
#include "database/formatter/json_formatter.h"

namespace {

// Column positions of a named-variable row.
enum SymbolColumn {
  // The values are positions in the selected row, so they must follow the table's column order.
  // kSymbolColumnCount has to stay last: it comes to 17 and is the least number of columns a row
  // may have.
  kColId = 0,
  kColUuid,
  kColName,
  kColType,
  kColMemType,
  kColDimension,
  kColIndexs,
  kColValue,
  kColReadLevel,
  kColWriteLevel,
  kColEffectiveType,
  kColHmiWriteAllowed,
  kColProgWriteAllowed,
  kColMetricUnits,
  kColImperialUnits,
  kColCommentZh,
  kColCommentEn,
  kSymbolColumnCount
};

// Largest number of value elements a stored variable may have; a row asking for more
// is rejected rather than allocated.
constexpr long long kMaxValueElements = 1000000;

std::string Quoted(const std::string& text) { return rc::db::ShownText(text.c_str()); }

// Refuses the row being loaded, with why; the row callback's result.
int Refused(const std::string& why) {
  rc::db::RefuseRow(why);
  return 1;
}

// Strict conversion: optional sign, then decimal digits only, within 32 bits.
bool StrictInt(const std::string& text, int& out, std::string& error) {
  // Checks the characters first because strtoll alone would skip leading spaces and stop quietly
  // at the first other character. So "-12" and "+5" pass, while an empty text, "-", " 7" and "7a"
  // are refused. On failure out keeps its value.
  size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  bool digits = i < text.size();
  for (size_t k = i; k < text.size(); ++k) digits = digits && text[k] >= '0' && text[k] <= '9';
  if (!digits) {
    error = "invalid integer text " + Quoted(text);
    return false;
  }
  // strtoll sets errno only on overflow and never clears it, so an old ERANGE would otherwise
  // refuse a good number.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // The wider type makes the 32-bit check possible: 2147483648 converts without error but is above
  // INT_MAX and is refused.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    error = "integer out of range " + Quoted(text);
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

}  // namespace

SymbolManager::SymbolManager(const std::string& table)
    : m_symbol_table(new SymbolTable()), m_data(new SymbolDataInterface(table)) {}

SymbolManager::~SymbolManager() {
  m_data.reset();
  m_symbol_table.reset();
}

int SymbolManager::CBForInitSymbolTable(void* table, int columns, char** values, char** names) {
  // The pointer is the symbol table that InitSymbolTable passes along.
  SymbolTable* symbols = static_cast<SymbolTable*>(table);
  if (symbols == nullptr || columns < kSymbolColumnCount) {
    return Refused("has " + std::to_string(columns) + " columns, " + std::to_string(kSymbolColumnCount) +
                   " expected");
  }
  std::vector<std::string> texts(static_cast<size_t>(columns));
  // A null column becomes an empty text. For the integer columns this means refusal, since
  // StrictInt needs at least one digit.
  for (int i = 0; i < columns; ++i) texts[i] = values[i] != nullptr ? values[i] : "";

  std::string error;
  int type = 0, mem_type = 0, dimension = 0;
  if (!StrictInt(texts[kColType], type, error) || !StrictInt(texts[kColMemType], mem_type, error) ||
      !StrictInt(texts[kColDimension], dimension, error)) {
    return Refused(error);
  }
  if (dimension < 0) return Refused("a negative dimension count " + std::to_string(dimension));
  std::vector<int> sizes(static_cast<size_t>(dimension), 0);
  // A scalar has dimension 0; its sizes text is not looked at.
  if (dimension >= 1) {
    const std::string invalid = "invalid sizes " + Quoted(texts[kColIndexs]);
    if (!rc::formatter::JsonDeserialization::Deserialize<int>(texts[kColIndexs], sizes.data(),
                                                              static_cast<unsigned>(dimension))) {
      return Refused(invalid);
    }
    long long count = 1;
    for (int size : sizes) {
      // The limit is checked after each factor, so the product cannot overflow: the count is at
      // most 1000000 before it is multiplied by a 32-bit size. Sizes 3 and 4 give 12 elements;
      // 1000 and 1001 give 1001000 and are refused. This happens before the record is created with
      // these sizes.
      if (size < 1 || (count *= size) > kMaxValueElements) return Refused(invalid);
    }
  }

  // Held by a shared pointer from the start, so each refusal below frees the half-filled record.
  boost::shared_ptr<SymbolRecord> record(
      new SymbolRecord(texts[kColName], type, dimension, sizes.data(), mem_type));
  record->SetUUID(texts[kColUuid]);
  record->SetMetricUnit(texts[kColMetricUnits]);
  record->SetBritainUnit(texts[kColImperialUnits]);
  record->SetZhComment(texts[kColCommentZh]);
  record->SetEnComment(texts[kColCommentEn]);
  record->SetStoredVariable(true);

  // Access levels and write permissions, in this order.
  struct LevelColumn {
    int column;
    // Pointer to the setter that receives the column's number, which lets one loop convert and
    // check all five columns.
    SymbolRecord& (SymbolRecord::*set)(int);
  };
  static const LevelColumn kLevels[] = {
      {kColReadLevel, &SymbolRecord::SetReadLevel},          {kColWriteLevel, &SymbolRecord::SetWriteLevel},
      {kColEffectiveType, &SymbolRecord::SetEffectLevel},    {kColHmiWriteAllowed, &SymbolRecord::SetHMIWriteAllowed},
      {kColProgWriteAllowed, &SymbolRecord::SetProgWriteAllowed},
  };
  for (const LevelColumn& level_column : kLevels) {
    int level = 0;
    if (!StrictInt(texts[level_column.column], level, error)) return Refused(error);
    (record.get()->*level_column.set)(level);
  }

  // Comes after construction, which gave the record the type and sizes of its value.
  if (!record->DeserializeValue(texts[kColValue])) {
    return Refused("value " + Quoted(texts[kColValue]) + " does not parse");
  }
  // Adding is the last step, so a refused row never shows up in the symbol table.
  if (!symbols->AddMember(record)) return Refused("a variable of the same name or UUID loaded before");
  return 0;
}

bool SymbolManager::InitSymbolTable() {
  return m_data->TraversalAllRecords(&SymbolManager::CBForInitSymbolTable, m_symbol_table.get());
}

bool SymbolManager::SaveVariable(const SymbolRecord& record) { return m_data->SaveVariableRecord(record); }

// Saves the value now held in memory; false when the name is unknown or the save fails.
bool SymbolManager::FlushVariable(const std::string& name) {
  SymbolRecord* record = m_symbol_table->GetMemberPtr(name);
  return record != nullptr && SaveVariable(*record);
}

bool SymbolManager::FlushVariable(boost::shared_ptr<SymbolRecord>& record) {
  return record && SaveVariable(*record);
}

// Stops at the first variable that cannot be saved: those before it have been written, those after
// it are not tried.
bool SymbolManager::FlushAllVariables() {
  for (const auto& member : m_symbol_table->Members()) {
    if (!member.second || !SaveVariable(*member.second)) return false;
  }
  return true;
}

// Adds to memory only; SaveVariable or FlushVariable writes the record to the database.
bool SymbolManager::InsertVariable(const SymbolRecord& record) { return m_symbol_table->AddMember(record); }

bool SymbolManager::InsertVariable(boost::shared_ptr<SymbolRecord>& record) {
  return m_symbol_table->AddMember(record);
}

bool SymbolManager::UpdateVariable(SymbolRecord& record) { return m_symbol_table->UpdateMember(record) != 0; }

bool SymbolManager::HasSymbolRecordInTable(const std::string& uuid) {
  return static_cast<bool>(m_symbol_table->GetMemberPtrByUUID(uuid));
}

bool SymbolManager::HasSymbolRecordInDB(const std::string& uuid) { return m_data->HasVariableRecord(uuid); }

// Memory goes first: a name that is not in the symbol table returns false without touching the
// database. If the database delete fails, the variable is already gone from memory.
bool SymbolManager::DelSymbolRecod(const std::string& name) {
  if (!m_symbol_table->DelMember(name)) return false;
  return m_data->DelVariableRecord(name);
}

bool SymbolManager::DelSymbolRecordInTable(const std::string& name) { return m_symbol_table->DelMember(name); }

bool SymbolManager::DelSymbolRecordInDB(const std::string& name) { return m_data->DelVariableRecord(name); }

boost::shared_ptr<SymbolRecord>& SymbolManager::GetVariable(const std::string& name) {
  return m_symbol_table->GetMemberPtrByName(name);
}

SymbolRecord* SymbolManager::GetMemberPtr(const std::string& name) { return m_symbol_table->GetMemberPtr(name); }

// ---- factory ----

const std::string SymbolManagerFactory::PARAMS_TABLE_NAMES[SymbolManagerFactory::kParamsTableCount] = {
    "global_variables_t",      "track_params_t",          "io_params_t",
    "profinet_io_params_t",    "system_io_params_t",      "robot_ontology_params_t",
    "ethernet_ip_io_params_t", "collision_detection_params_t", "force_control_params_t"};
// Runs parallel to PARAMS_TABLE_NAMES: the same index selects a table name and its manager. An
// entry stays null until it is first asked for.
boost::shared_ptr<SymbolManager> SymbolManagerFactory::PARAMS_TABLE_MANAGERS[SymbolManagerFactory::kParamsTableCount];
const std::string SymbolManagerFactory::ROBOT_MODEL_INFO_TABLE_POSTIFX = "_params_t";
const std::string SymbolManagerFactory::ROBOT_MODEL_DEFAULT_INFO_TABLE_POSTIFX = "_default_params_t";

namespace {
// A local static is created on first use, so the mutex exists even if another static object's
// constructor calls the factory.
std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

boost::shared_ptr<SymbolManager> SymbolManagerFactory::GetParmasManager(unsigned int index) {
  // The check comes before any array access; an index outside the table gives a null pointer,
  // which callers must expect.
  if (index >= kParamsTableCount) {
    LOG(ERROR) << "No parameter table with index " << index;
    return boost::shared_ptr<SymbolManager>();
  }
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // Test and creation happen under one lock, so two threads asking at once get the same manager.
  // Its rows are not loaded here; that takes a call of InitSymbolTable.
  if (!PARAMS_TABLE_MANAGERS[index]) PARAMS_TABLE_MANAGERS[index].reset(new SymbolManager(PARAMS_TABLE_NAMES[index]));
  return PARAMS_TABLE_MANAGERS[index];
}

boost::shared_ptr<SymbolManager> SymbolManagerFactory::GetRobotModelInfoManager(const std::string& model,
                                                                                RobotParamsType type) {
  static std::map<std::string, boost::shared_ptr<SymbolManager>> model_managers;
  static std::map<std::string, boost::shared_ptr<SymbolManager>> default_managers;
  // Each kind has its own map because both are keyed by the model name alone. For a model "abc"
  // the tables are "abc_params_t" and "abc_default_params_t", and a single map would return the
  // manager of whichever was asked for first.
  std::map<std::string, boost::shared_ptr<SymbolManager>>* cache = nullptr;
  std::string table;
  if (type == kRobotModelParams) {
    cache = &model_managers;
    table = model + ROBOT_MODEL_INFO_TABLE_POSTIFX;
  } else if (type == kRobotModelDefaultParams) {
    cache = &default_managers;
    table = model + ROBOT_MODEL_DEFAULT_INFO_TABLE_POSTIFX;
  } else {
    return boost::shared_ptr<SymbolManager>();
  }
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // Indexing inserts a null pointer for a new model, and the next line fills it while the lock is
  // still held. The reference avoids a second look-up; the caller gets a copy that shares
  // ownership.
  boost::shared_ptr<SymbolManager>& manager = (*cache)[model];
  if (!manager) manager.reset(new SymbolManager(table));
  return manager;
}
