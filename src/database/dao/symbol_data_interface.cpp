#include "database/dao/symbol_data_interface.h"

#include <mutex>

#include <glog/logging.h>

#include "compiler/symbol_record.h"
#include "database/dao/db_manager.h"
#include "database/dao/row_load.h"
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
  if (!rc::db::IsPlainIdentifier(m_table)) return false;
  // The load refuses a real that is no finite number ("does not parse"): stored, such a
  // value would put the next start into its fault state with the variable's default.
  if (!record.HoldsFiniteReals()) {
    LOG(ERROR) << "Save variable [" << record.GetName() << "] refused: it holds a real that is no finite number, "
               << "which the next start could not load";
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_db->ConnectionMutex());
  // A failed look-up must not pass for a new variable: the replace under a guessed id
  // would overwrite another variable's row and drop this one's.
  int id = -1;
  int res = m_db->GetResultData("select id from " + m_table + " where uuid=?;", {record.GetUUID()}, id);
  if (res == rc::db::kDBNoRow || (res == rc::db::kDBOk && id < 1)) {
    int max_id = 0;
    res = m_db->GetResultData("select coalesce(max(id), 0) from " + m_table + ";", max_id);
    if (res != rc::db::kDBOk) {
      LOG(ERROR) << "Save variable [" << record.GetName() << "] failed: no new id in " << m_table;
      return false;
    }
    id = max_id + 1;
    LOG(WARNING) << "Record [" << record.GetName() << "] doesn't exist, insert with id " << id;
  } else if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Save variable [" << record.GetName() << "] failed: looking up its row in " << m_table << " failed";
    return false;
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
  if (!rc::db::IsPlainIdentifier(m_table)) return false;
  return rc::db::LoadRows(*m_db, "select * from " + m_table + " order by id;", callback, data, false, m_table) ==
         rc::db::kDBOk;
}
