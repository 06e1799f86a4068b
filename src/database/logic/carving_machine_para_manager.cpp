#include "database/logic/carving_machine_para_manager.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/logic/record_text.h"

const char* const kCarvingRobtargetTable = "carving_machine_robtarget_t";
const char* const kCarvingRobtargetCreateSql =
    "CREATE TABLE carving_machine_robtarget_t(id TEXT NOT NULL,name_position TEXT ,name_robtarget TEXT ,offs_x "
    "TEXT ,offs_y TEXT ,offs_z TEXT );";

namespace {

constexpr int kColumns = 6;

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

CarvingMachineRobtarget::CarvingMachineRobtarget() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

std::map<int, boost::shared_ptr<CarvingMachineRobtarget>> CarvingMachineRobtargetManager::m_machine_info_map;

std::mutex& CarvingMachineRobtargetManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

CarvingMachineRobtargetManager* CarvingMachineRobtargetManager::Instance() {
  static CarvingMachineRobtargetManager s_instance;
  return &s_instance;
}

CarvingMachineRobtargetManager::CarvingMachineRobtargetManager()
    : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

CarvingMachineRobtargetManager::~CarvingMachineRobtargetManager() { m_db.reset(); }

bool CarvingMachineRobtargetManager::Init() {
  if (m_loaded) return true;
  if (!m_db->TestTableExist(kCarvingRobtargetTable)) {
    if (m_db->ExecSQLCommand(kCarvingRobtargetCreateSql) != rc::db::kDBOk) {
      LOG(ERROR) << "TableManager::CREATE_CARVING_MACHINE_ROBTARGET_TABLE failed";
      return false;
    }
    return true;
  }
  if (m_db->ExecSQLCommand(std::string("select * from ") + kCarvingRobtargetTable, InitialCallBack,
                           &m_machine_info_map) != rc::db::kDBOk) {
    LOG(ERROR) << "Carving Machine RobtargetManager conf manager init failed";
    return false;
  }
  m_loaded = true;
  LOG(INFO) << "Init CarvingMachineRobtargetManager manger success";
  return true;
}

int CarvingMachineRobtargetManager::InitialCallBack(void*, int columns, char** values, char**) {
  if (columns < kColumns) {
    LOG(ERROR) << "Init Carving Machine para failed, the row has " << columns << " columns";
    return -1;
  }
  boost::shared_ptr<CarvingMachineRobtarget> record(new CarvingMachineRobtarget());
  CarvingMachineRobtarget& r = *record;
  if (!ToValue(values[0], r.id) || !ToValue(values[3], r.offs_x) || !ToValue(values[4], r.offs_y) ||
      !ToValue(values[5], r.offs_z)) {
    return -1;
  }
  record_text::SetField(r.name_position, sizeof(r.name_position), Text(values[1]));
  record_text::SetField(r.name_robtarget, sizeof(r.name_robtarget), Text(values[2]));
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_info_map[r.id] = record;  // a later row of one id replaces the earlier
  return 0;
}

bool CarvingMachineRobtargetManager::AddCarvingMachine(const CarvingMachineRobtarget& in, int& id) {
  CarvingMachineRobtarget record = in;
  record_text::SetField(record.name_position, sizeof(record.name_position),
                        record_text::Field(in.name_position, sizeof(in.name_position)));
  record_text::SetField(record.name_robtarget, sizeof(record.name_robtarget),
                        record_text::Field(in.name_robtarget, sizeof(in.name_robtarget)));
  const std::vector<std::string> values = {record_text::Int(id),
                                           record_text::Field(record.name_position, sizeof(record.name_position)),
                                           record_text::Field(record.name_robtarget, sizeof(record.name_robtarget)),
                                           record_text::Real(record.offs_x), record_text::Real(record.offs_y),
                                           record_text::Real(record.offs_z)};
  {
    // Removal of the stored slot and the insert of its successor are one transaction:
    // a failed insert keeps the old row, and the map changes only after the commit.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (IsIDExist(id) && m_db->DeleteRecord(kCarvingRobtargetTable, id) != rc::db::kDBOk) {
      LOG(ERROR) << "Delete Carving Machine failed, ID[" << id << "]";
      return false;
    }
    if (m_db->ExecSql("insert into carving_machine_robtarget_t(id,name_position,name_robtarget,offs_x,offs_y,offs_z) "
                      "values(?,?,?,?,?,?);",
                      values, nullptr, nullptr, false) != rc::db::kDBOk ||
        tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert Carving Machine failed, ID[" << id << "]";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_info_map[id] = boost::shared_ptr<CarvingMachineRobtarget>(new CarvingMachineRobtarget(record));
  return true;
}

bool CarvingMachineRobtargetManager::DelCarvingMachine(int id) {
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    if (m_machine_info_map.erase(id) == 0) {
      LOG(ERROR) << "Delete Carving Machine failed, because of nonexistent ID[" << id << "]";
      return false;
    }
  }
  return m_db->DeleteRecord(kCarvingRobtargetTable, id) == rc::db::kDBOk;
}

bool CarvingMachineRobtargetManager::QueryAllCarvingMachine(std::vector<CarvingMachineRobtarget>& list) {
  std::lock_guard<std::mutex> lock(MapMutex());
  for (int slot = 0; slot < kSlots; ++slot) {
    const auto it = m_machine_info_map.find(slot);
    CarvingMachineRobtarget record;
    record.id = slot;
    if (it != m_machine_info_map.end()) {
      const CarvingMachineRobtarget& s = *it->second;
      record.id = s.id;
      record_text::SetField(record.name_position, sizeof(record.name_position),
                            record_text::Field(s.name_position, sizeof(s.name_position)));
      record_text::SetField(record.name_robtarget, sizeof(record.name_robtarget),
                            record_text::Field(s.name_robtarget, sizeof(s.name_robtarget)));
      record.offs_x = s.offs_x;
      record.offs_y = s.offs_y;
      record.offs_z = s.offs_z;
    }
    list.push_back(record);
  }
  return true;
}

boost::shared_ptr<CarvingMachineRobtarget> CarvingMachineRobtargetManager::QueryCarvingMachine(int id) const {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = m_machine_info_map.find(id);
  return it == m_machine_info_map.end() ? boost::shared_ptr<CarvingMachineRobtarget>() : it->second;
}

bool CarvingMachineRobtargetManager::IsIDExist(int id) {
  std::lock_guard<std::mutex> lock(MapMutex());
  return m_machine_info_map.count(id) != 0;
}

int CarvingMachineRobtargetManager::GetIDSet(std::vector<int>& ids) const {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : m_machine_info_map) ids.push_back(entry.first);
  return static_cast<int>(ids.size());
}
