#include "database/logic/servo_error_code_manager.h"
#include "database/dao/row_load.h"

#include <iostream>
#include <mutex>
#include <shared_mutex>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/logic/row_reader.h"

namespace {

constexpr int kErrorCodeColumn = 1;  // second column: the drive's error code
constexpr int kAlarmCodeColumn = 2;  // third column: the controller's alarm code
constexpr int kLowByteMask = 0xFF;

std::shared_timed_mutex& MapsMutex() {
  static std::shared_timed_mutex s_mutex;
  return s_mutex;
}

int StoreRow(std::map<int, int>& map, int columns, char** values, char** names) {
  int error_code = 0;
  int alarm_code = 0;
  RowReader row(columns, values, names);
  if (!row.Columns(kAlarmCodeColumn + 1) || !row.Int(kErrorCodeColumn, error_code) ||
      !row.Int(kAlarmCodeColumn, alarm_code)) {
    return row.Refuse();
  }
  std::unique_lock<std::shared_timed_mutex> lock(MapsMutex());
  map[error_code] = alarm_code;  // a later row of one code replaces the earlier one
  return 0;
}

int Lookup(const std::map<int, int>& map, int key) {
  std::shared_lock<std::shared_timed_mutex> lock(MapsMutex());
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

void Print(const char* title, const std::map<int, int>& map) {
  std::cout << "*************" << title << "**************" << std::endl;
  for (const auto& entry : map) {
    std::cout << "+++++++++++++++++++++++++++++" << std::endl;
    std::cout << "error code:\t" << entry.first << std::endl;
    std::cout << "log code:\t" << entry.second << std::endl;
  }
}

}  // namespace

std::map<int, int> ServoErrorCodeManager::m_tronix_error_map;
std::map<int, int> ServoErrorCodeManager::m_adtech_error_map;
std::map<int, int> ServoErrorCodeManager::m_panasonic_error_map;
std::map<int, int> ServoErrorCodeManager::m_tsinodynatron_error_map;

ServoErrorCodeManager* ServoErrorCodeManager::GetInstance() {
  static ServoErrorCodeManager instance;
  return &instance;
}

// The database handle is taken by the first load, not here: the device monitor asks
// IsBatteryLowVoltage also where no controller database is open.
ServoErrorCodeManager::ServoErrorCodeManager() {
  MapsMutex();  // made before the instance, so it outlives it
}

ServoErrorCodeManager::~ServoErrorCodeManager() { m_db.reset(); }

int ServoErrorCodeManager::Init() {
  // Every map loads; the first failure is the result.
  const int results[] = {InitTronixErrorMap(), InitAdtechErrorMap(), InitPanasonicErrorMap(),
                         InitTsinoDynatronErrorMap()};
  for (const int res : results) {
    if (res != rc::db::kDBOk) return res;
  }
  return rc::db::kDBOk;
}

int ServoErrorCodeManager::InitMap(const char* table, rc::db::DBCallback callback, const char* vendor) {
  if (!m_db) m_db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  const int res = rc::db::LoadRows(*m_db, std::string("select * from ") + table, callback, nullptr, true, table);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init " << vendor << " error map failed!";
  return res;
}

int ServoErrorCodeManager::InitTronixErrorMap() {
  return InitMap(rc::db::table::kTronixErrorMap, CBForInitTronixErrorMap, "tronix");
}
int ServoErrorCodeManager::InitAdtechErrorMap() {
  return InitMap(rc::db::table::kAdtechErrorMap, CBForInitAdtechErrorMap, "adtech");
}
int ServoErrorCodeManager::InitPanasonicErrorMap() {
  return InitMap(rc::db::table::kPanasonicErrorMap, CBForInitPanasonicErrorMap, "panasonic");
}
int ServoErrorCodeManager::InitTsinoDynatronErrorMap() {
  return InitMap(rc::db::table::kTsinodynatronErrorMap, CBForInitTsinoDynatronErrorMap, "tsinodynatron");
}

int ServoErrorCodeManager::CBForInitTronixErrorMap(void*, int columns, char** values, char** names) {
  return StoreRow(m_tronix_error_map, columns, values, names);
}
int ServoErrorCodeManager::CBForInitAdtechErrorMap(void*, int columns, char** values, char** names) {
  return StoreRow(m_adtech_error_map, columns, values, names);
}
int ServoErrorCodeManager::CBForInitPanasonicErrorMap(void*, int columns, char** values, char** names) {
  return StoreRow(m_panasonic_error_map, columns, values, names);
}
int ServoErrorCodeManager::CBForInitTsinoDynatronErrorMap(void*, int columns, char** values, char** names) {
  return StoreRow(m_tsinodynatron_error_map, columns, values, names);
}

int ServoErrorCodeManager::GetLogContentId(int error_code, int vendor_id) {
  switch (vendor_id) {
    case kVendorTronix:
      return Lookup(m_tronix_error_map, error_code);
    case kVendorAdtech:
    case kVendorAdtechAlt:
      return Lookup(m_adtech_error_map, error_code & kLowByteMask);
    case kVendorPanasonic:
      return Lookup(m_panasonic_error_map, error_code & kLowByteMask);
    case kVendorTsinoDynatron:
      return Lookup(m_tsinodynatron_error_map, error_code);
    default:
      return 0;
  }
}

bool ServoErrorCodeManager::IsSTOTrigged(int error_code, int vendor_id) {
  switch (vendor_id) {
    case kVendorTronix:
      return error_code == 0 || error_code == 0x3181;
    case kVendorAdtech:
    case kVendorAdtechAlt: {
      const int low = error_code & kLowByteMask;
      return low == 0 || low == 0x28 || low == 0x36 || low == 0x81;
    }
    case kVendorPanasonic:
      return error_code == 0 || error_code == 0xFF57;
    case kVendorTsinoDynatron:
      return error_code == 0 || error_code == 0xFF1D || error_code == 0xFF27;
    default:
      return false;
  }
}

bool ServoErrorCodeManager::IsBatteryLowVoltage(std::string code) {
  return code == "60054" || code == "64053" || code == "62038" || code == "63022";
}

void ServoErrorCodeManager::OutPutMap() {
  std::shared_lock<std::shared_timed_mutex> lock(MapsMutex());
  Print("tronix", m_tronix_error_map);
  Print("adtech", m_adtech_error_map);
  Print("panasonic", m_panasonic_error_map);
}
