/*
 * Keeps carving-machine time slots, each with two names and one value, in a database table
 * mirrored by a static map of shared records. Init creates the table or sends its rows through
 * InitialCallBack, which checks each row and files it under its id. Lookups and listings then use
 * the map, while adding and deleting give the map, its mutex and the database to the id_records
 * helpers together. Init has to find an existing table before stored rows become visible.
 */
#include "database/logic/carving_machine_time_manager.h"
#include "database/dao/row_load.h"

#include <cstring>
#include <string>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/logic/id_record_table.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

const char* const kCarvingTimeTable = "carving_machine_time_t";
// InitialCallBack reads by position from a "select *", so a column that is moved or inserted here
// must be moved there too. The value is kept as text and turned back into a double on load.
const char* const kCarvingTimeCreateSql =
    "CREATE TABLE carving_machine_time_t(id TEXT NOT NULL,name_time TEXT NOT NULL,name_double_type TEXT NOT "
    "NULL,time_value TEXT NOT NULL);";

namespace {

constexpr int kColumns = 4;

// Applied before a record is stored and again when the slots are listed.
void CutNames(CarvingMachineTime& r) { record_text::CutFields(r.name_time, r.name_double_type); }

}  // namespace

// Zeroes all 172 bytes, so unused name bytes in the image are defined as well. Members must stay
// plain data for this to be valid.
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

// Reading again merges into the map: a row replaces the entry of its id with a new object, while
// entries without a row remain because nothing here empties the map. A pointer obtained before the
// call therefore still shows the earlier values.
bool CarvingMachineTimeManager::Init() {
  if (!m_db->TestTableExist(kCarvingTimeTable)) {
    const int res = m_db->ExecSQLCommand(kCarvingTimeCreateSql);
    if (res != rc::db::kDBOk) {
      rc::db::ReportTableNotMade(kCarvingTimeTable, res);
      return false;
    }
    return true;
  }
  LOG(INFO) << "TableManager::CARVING_MACHINE_TIME_TABLE has exist!!!";
  if (rc::db::LoadRows(*m_db, std::string("select * from ") + kCarvingTimeTable, InitialCallBack, nullptr, false,
                       kCarvingTimeTable) != rc::db::kDBOk) {
    LOG(ERROR) << "carving machine conf manager init failed";
    return false;
  }
  LOG(INFO) << "CARVING_MACHINE_TIME_TABLE SUCCESS!!";
  return true;
}

int CarvingMachineTimeManager::InitialCallBack(void*, int columns, char** values, char** names) {
  RowReader row(columns, values, names);
  boost::shared_ptr<CarvingMachineTime> record(new CarvingMachineTime());
  CarvingMachineTime& r = *record;
  // A separate aligned double is needed because time_value lies at byte 164 of the packed record,
  // which is 4 past a multiple of 8.
  double time_value;
  // These tests run before anything is stored, so a refused row leaves the map as it was. The
  // count check also covers the direct use of values[1] and values[2] below.
  if (!row.Columns(kColumns) || !row.Int(0, r.id) || !row.Reals(3, 1, &time_value)) return row.Refuse();
  r.time_value = time_value;
  record_text::SetField(r.name_time, sizeof(r.name_time), id_records::ColumnText(values[1]));
  record_text::SetField(r.name_double_type, sizeof(r.name_double_type), id_records::ColumnText(values[2]));
  // Taken after parsing and released per row, so another thread can see a partly read table
  // between two rows.
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_time_map[r.id] = record;  // a later row of one id replaces the earlier
  return 0;
}

// Works on a copy, so the caller's record keeps its names uncut although it is passed by non-const
// reference.
bool CarvingMachineTimeManager::AddTimeRecord(CarvingMachineTime& in) {
  CarvingMachineTime record = in;
  CutNames(record);
  const int id = record.id;
  // One text per placeholder, in the order of the insert's column list: id, the two names, then
  // the value.
  const std::vector<std::string> values = {
      record_text::Int(id), record_text::Field(record.name_time, sizeof(record.name_time)),
      record_text::Field(record.name_double_type, sizeof(record.name_double_type)),
      record_text::Real(record.time_value)};
  return id_records::ReplaceSlot(MapMutex(), m_machine_time_map, *m_db, kCarvingTimeTable,
                                 "insert into carving_machine_time_t(id,name_time,name_double_type,time_value) "
                                 "values(?,?,?,?);",
                                 values, id, record, "Carving Machine time");
}

bool CarvingMachineTimeManager::DelTimeRecord(int id) {
  return id_records::Delete(MapMutex(), m_machine_time_map, *m_db, kCarvingTimeTable, id,
                            "Delete Carving Machine time failed");
}

bool CarvingMachineTimeManager::QueryAllCarvingTime(std::vector<CarvingMachineTime>& list) const {
  id_records::AppendSlots(MapMutex(), m_machine_time_map, kSlots, list, CutNames);
  return true;
}

// Can lock although it is const, because the mutex and the map are static and not part of the
// object.
boost::shared_ptr<CarvingMachineTime> CarvingMachineTimeManager::QueryTimeRecord(int id) const {
  return id_records::Find(MapMutex(), m_machine_time_map, id);
}

bool CarvingMachineTimeManager::IsIDExist(int id) { return id_records::Contains(MapMutex(), m_machine_time_map, id); }

int CarvingMachineTimeManager::GetIDSet(std::vector<int>& ids) const {
  return id_records::Ids(MapMutex(), m_machine_time_map, ids);
}
