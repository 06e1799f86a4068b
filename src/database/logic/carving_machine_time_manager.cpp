#include "database/logic/carving_machine_time_manager.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/logic/record_text.h"

const char* const kCarvingTimeTable = "carving_machine_time_t";
const char* const kCarvingTimeCreateSql =
    "CREATE TABLE carving_machine_time_t(id TEXT NOT NULL,name_time TEXT NOT NULL,name_double_type TEXT NOT "
    "NULL,time_value TEXT NOT NULL);";

namespace {

constexpr int kColumns = 4;

template <typename Target>
bool Convert(const char* text, Target& out);
template <>
bool Convert<int32_t>(const char* text, int32_t& out) { return record_text::ParseInt(text, out); }
template <>
bool Convert<double>(const char* text, double& out) { return record_text::ParseReal(text, out); }

template <typename Target>
bool ToValue(const char* text, Target& out) {
  if (Convert(text, out)) return true;
  LOG(ERROR) << "Init Carving Machine para failed, reason[bad lexical cast: source type value could not be "
                "interpreted as target]:\n source type["
             << typeid(const char*).name() << "] ----> targetbc type[" << typeid(Target).name() << "]";
  return false;
}

std::string Text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

}  // namespace

CarvingMachineTime::CarvingMachineTime() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

std::map<int, boost::shared_ptr<CarvingMachineTime>> CarvingMachineTimeManager::m_machine_time_map;

std::mutex& CarvingMachineTimeManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

CarvingMachineTimeManager* CarvingMachineTimeManager::Instance() {
  static CarvingMachineTimeManager s_instance;
  return &s_instance;
}

CarvingMachineTimeManager::CarvingMachineTimeManager()
    : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

CarvingMachineTimeManager::~CarvingMachineTimeManager() { m_db.reset(); }

bool CarvingMachineTimeManager::Init() {
  if (!m_db->TestTableExist(kCarvingTimeTable)) {
    if (m_db->ExecSQLCommand(kCarvingTimeCreateSql) != rc::db::kDBOk) {
      LOG(ERROR) << "TableManager::CREATE_CARVING_MACHINE_TIME_TABLE failed";
      return false;
    }
    return true;
  }
  LOG(INFO) << "TableManager::CARVING_MACHINE_TIME_TABLE has exist!!!";
  if (m_db->ExecSql(std::string("select * from ") + kCarvingTimeTable, InitialCallBack, nullptr, false) !=
      rc::db::kDBOk) {
    LOG(ERROR) << "carving machine conf manager init failed";
    return false;
  }
  LOG(INFO) << "CARVING_MACHINE_TIME_TABLE SUCCESS!!";
  return true;
}

int CarvingMachineTimeManager::InitialCallBack(void*, int columns, char** values, char**) {
  if (columns < kColumns) {
    LOG(ERROR) << "Init Carving Machine para failed, the row has " << columns << " columns";
    return -1;
  }
  boost::shared_ptr<CarvingMachineTime> record(new CarvingMachineTime());
  CarvingMachineTime& r = *record;
  if (!ToValue(values[0], r.id) || !ToValue(values[3], r.time_value)) return -1;
  record_text::SetField(r.name_time, sizeof(r.name_time), Text(values[1]));
  record_text::SetField(r.name_double_type, sizeof(r.name_double_type), Text(values[2]));
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_time_map[r.id] = record;  // a later row of one id replaces the earlier
  return 0;
}

bool CarvingMachineTimeManager::AddTimeRecord(CarvingMachineTime& in) {
  CarvingMachineTime record = in;
  record_text::SetField(record.name_time, sizeof(record.name_time),
                        record_text::Field(in.name_time, sizeof(in.name_time)));
  record_text::SetField(record.name_double_type, sizeof(record.name_double_type),
                        record_text::Field(in.name_double_type, sizeof(in.name_double_type)));
  const int id = record.id;
  const std::vector<std::string> values = {
      record_text::Int(id), record_text::Field(record.name_time, sizeof(record.name_time)),
      record_text::Field(record.name_double_type, sizeof(record.name_double_type)),
      record_text::Real(record.time_value)};
  {
    // Removal of the stored slot and the insert of its successor are one transaction:
    // a failed insert keeps the old row, and the map changes only after the commit.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (IsIDExist(id) && m_db->DeleteRecord(kCarvingTimeTable, id) != rc::db::kDBOk) {
      LOG(ERROR) << "Delete Carving Machine time failed, ID[" << id << "]";
      return false;
    }
    if (m_db->ExecSql("insert into carving_machine_time_t(id,name_time,name_double_type,time_value) "
                      "values(?,?,?,?);",
                      values, nullptr, nullptr, false) != rc::db::kDBOk ||
        tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert Carving Machine time failed, ID[" << id << "]";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_time_map[id] = boost::shared_ptr<CarvingMachineTime>(new CarvingMachineTime(record));
  return true;
}

bool CarvingMachineTimeManager::DelTimeRecord(int id) {
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    if (m_machine_time_map.erase(id) == 0) {
      LOG(ERROR) << "Delete Carving Machine time failed, because of nonexistent ID[" << id << "]";
      return false;
    }
  }
  return m_db->DeleteRecord(kCarvingTimeTable, id) == rc::db::kDBOk;
}

bool CarvingMachineTimeManager::QueryAllCarvingTime(std::vector<CarvingMachineTime>& list) const {
  std::lock_guard<std::mutex> lock(MapMutex());
  for (int slot = 0; slot < kSlots; ++slot) {
    const auto it = m_machine_time_map.find(slot);
    CarvingMachineTime record;
    record.id = slot;
    if (it != m_machine_time_map.end()) {
      const CarvingMachineTime& s = *it->second;
      record.id = s.id;
      record_text::SetField(record.name_time, sizeof(record.name_time),
                            record_text::Field(s.name_time, sizeof(s.name_time)));
      record_text::SetField(record.name_double_type, sizeof(record.name_double_type),
                            record_text::Field(s.name_double_type, sizeof(s.name_double_type)));
      record.time_value = s.time_value;
    }
    list.push_back(record);
  }
  return true;
}

boost::shared_ptr<CarvingMachineTime> CarvingMachineTimeManager::QueryTimeRecord(int id) const {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = m_machine_time_map.find(id);
  return it == m_machine_time_map.end() ? boost::shared_ptr<CarvingMachineTime>() : it->second;
}

bool CarvingMachineTimeManager::IsIDExist(int id) {
  std::lock_guard<std::mutex> lock(MapMutex());
  return m_machine_time_map.count(id) != 0;
}

int CarvingMachineTimeManager::GetIDSet(std::vector<int>& ids) const {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : m_machine_time_map) ids.push_back(entry.first);
  return static_cast<int>(ids.size());
}
