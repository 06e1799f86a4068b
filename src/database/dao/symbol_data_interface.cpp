#include "database/dao/symbol_data_interface.h"

#include <mutex>

#include <glog/logging.h>

#include "compiler/symbol_record.h"
#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"

const std::vector<std::string> SYMBOL_TABLE_COLUMNS = {
    "id",          "uuid",           "name",           "type",           "mem_type",          "dimension",
    "indexs",      "value",          "read_level",     "write_level",    "effective_type",    "hmi_write_allowed",
    "prog_write_allowed", "matric_units", "imperial_units", "comment_zh", "comment_en"};

SymbolDataInterface::SymbolDataInterface(const std::string& table)
    : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()), m_table(table) {}

SymbolDataInterface::~SymbolDataInterface() {}

int SymbolDataInterface::GetVariableID(const std::string& uuid) {
  int id = -1;
  if (!rc::db::IsPlainIdentifier(m_table)) return -1;
  const int res = m_db->GetResultData("select id from " + m_table + " where uuid=?;", {uuid}, id);
  return res == rc::db::kDBOk ? id : -1;
}

bool SymbolDataInterface::SaveVariableRecord(const SymbolRecord& record) {
  std::lock_guard<std::recursive_mutex> lock(m_db->ConnectionMutex());
  int id = GetVariableID(record.GetUUID());
  if (id < 1) {
    id = m_db->GetMaxID(m_table) + 1;
    LOG(WARNING) << "Record [" << record.GetName() << "] doesn't exist, insert with id " << id;
  }
  std::vector<std::string> values;
  values.reserve(SYMBOL_TABLE_COLUMNS.size());
  values.push_back(std::to_string(id));
  record.GetRecordValues(values);
  return m_db->ReplaceRecord(m_table, SYMBOL_TABLE_COLUMNS, values) == rc::db::kDBOk;
}

bool SymbolDataInterface::HasVariableRecord(const std::string& uuid) {
  return m_db->GetRecordCount(m_table, "uuid", uuid) > 0;
}

bool SymbolDataInterface::DelVariableRecord(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_db->ConnectionMutex());
  if (m_db->GetRecordCount(m_table, "name", name) <= 0) return false;
  return m_db->DeleteRecord(m_table, "name", name) == rc::db::kDBOk;
}

bool SymbolDataInterface::TraversalAllRecords(rc::db::DBCallback callback, void* data) {
  return m_db->TraversalRecordbyRow(m_table, callback, data, 0) == rc::db::kDBOk;
}
