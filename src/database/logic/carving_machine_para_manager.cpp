/*
 * Keeps carving-machine target slots in a database table and in a static map of shared records
 * keyed by id. Init creates the table or passes its rows through InitialCallBack into the map.
 * Afterwards lookups and listings are answered from the map, while adding and deleting hand both
 * the map and the database to the id_records helpers. Those helpers receive MapMutex() itself, so
 * callers must not already hold it.
 */
#include "database/logic/carving_machine_para_manager.h"
#include "database/dao/row_load.h"

#include <cstring>
#include <string>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/logic/id_record_table.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

const char* const kCarvingRobtargetTable = "carving_machine_robtarget_t";
// The column order is part of the contract: the load uses "select *" and InitialCallBack picks
// columns by position. The id has no unique constraint, so the schema itself admits several rows
// with one id.
const char* const kCarvingRobtargetCreateSql =
    "CREATE TABLE carving_machine_robtarget_t(id TEXT NOT NULL,name_position TEXT ,name_robtarget TEXT ,offs_x "
    "TEXT ,offs_y TEXT ,offs_z TEXT );";

namespace {

constexpr int kColumns = 6;

// Shared by AddCarvingMachine and the listing, so names pass through the same cut on the way in
// and on the way out.
void CutNames(CarvingMachineRobtarget& r) { record_text::CutFields(r.name_position, r.name_robtarget); }

}  // namespace

CarvingMachineRobtarget::CarvingMachineRobtarget() {
  // Clears the whole 188-byte image, including the name bytes behind the terminator. This works
  // because every member is plain data; a std::string member would be corrupted by it.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

std::map<int, boost::shared_ptr<CarvingMachineRobtarget>> CarvingMachineRobtargetManager::m_machine_info_map;

std::mutex& CarvingMachineRobtargetManager::MapMutex() {
  // A function-local static is built on first use, so the mutex is ready even when another
  // static's initialiser asks for it.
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
    const int res = m_db->ExecSQLCommand(kCarvingRobtargetCreateSql);
    if (res != rc::db::kDBOk) {
      rc::db::ReportTableNotMade(kCarvingRobtargetTable, res);
      return false;
    }
    return true;
  }
  // Starts false so that a load which does not report a read leaves m_loaded false, and the next
  // Init tries again. The flag follows this value and not the result code.
  bool read = false;
  const int res = rc::db::LoadRows(*m_db, std::string("select * from ") + kCarvingRobtargetTable, InitialCallBack,
                                   &m_machine_info_map, false, kCarvingRobtargetTable, &read);
  m_loaded = read;
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Carving Machine RobtargetManager conf manager init failed";
    return false;
  }
  LOG(INFO) << "Init CarvingMachineRobtargetManager manger success";
  return true;
}

// The callback ignores its first argument and writes to the static map directly. It locks
// MapMutex() for each row, and std::mutex is not recursive, so Init must be called without that
// lock held.
int CarvingMachineRobtargetManager::InitialCallBack(void*, int columns, char** values, char** names) {
  RowReader row(columns, values, names);
  boost::shared_ptr<CarvingMachineRobtarget> record(new CarvingMachineRobtarget());
  CarvingMachineRobtarget& r = *record;
  // Read into a local array first: under pack(4) offs_x sits at byte 164, which is not a multiple
  // of 8, so a double pointer into the record could be misaligned.
  double offs[3];
  // The column count is tested first because values[1] and values[2] are indexed directly below.
  // The three reals start at column 3, which gives offs_x, offs_y and offs_z from columns 3, 4 and
  // 5.
  if (!row.Columns(kColumns) || !row.Int(0, r.id) || !row.Reals(3, 3, offs)) return row.Refuse();
  r.offs_x = offs[0], r.offs_y = offs[1], r.offs_z = offs[2];
  record_text::SetField(r.name_position, sizeof(r.name_position), id_records::ColumnText(values[1]));
  record_text::SetField(r.name_robtarget, sizeof(r.name_robtarget), id_records::ColumnText(values[2]));
  std::lock_guard<std::mutex> lock(MapMutex());
  m_machine_info_map[r.id] = record;  // a later row of one id replaces the earlier
  return 0;
}

// The id column is filled from the `id` argument, not from in.id. The names are cut in a local
// copy, so the row text and the record passed on for the map come from the same data.
bool CarvingMachineRobtargetManager::AddCarvingMachine(const CarvingMachineRobtarget& in, int& id) {
  CarvingMachineRobtarget record = in;
  CutNames(record);
  // The order must match the column list and the six placeholders of the insert: the first value
  // goes to id, the last to offs_z.
  const std::vector<std::string> values = {record_text::Int(id),
                                           record_text::Field(record.name_position, sizeof(record.name_position)),
                                           record_text::Field(record.name_robtarget, sizeof(record.name_robtarget)),
                                           record_text::Real(record.offs_x), record_text::Real(record.offs_y),
                                           record_text::Real(record.offs_z)};
  return id_records::ReplaceSlot(MapMutex(), m_machine_info_map, *m_db, kCarvingRobtargetTable,
                                 "insert into carving_machine_robtarget_t(id,name_position,name_robtarget,offs_x,"
                                 "offs_y,offs_z) values(?,?,?,?,?,?);",
                                 values, id, record, "Carving Machine");
}

bool CarvingMachineRobtargetManager::DelCarvingMachine(int id) {
  return id_records::Delete(MapMutex(), m_machine_info_map, *m_db, kCarvingRobtargetTable, id,
                            "Delete Carving Machine failed");
}

bool CarvingMachineRobtargetManager::QueryAllCarvingMachine(std::vector<CarvingMachineRobtarget>& list) {
  id_records::AppendSlots(MapMutex(), m_machine_info_map, kSlots, list, CutNames);
  return true;
}

// The caller shares ownership, so a record it holds stays alive after being removed from the map
// or replaced there.
boost::shared_ptr<CarvingMachineRobtarget> CarvingMachineRobtargetManager::QueryCarvingMachine(int id) const {
  return id_records::Find(MapMutex(), m_machine_info_map, id);
}

bool CarvingMachineRobtargetManager::IsIDExist(int id) {
  return id_records::Contains(MapMutex(), m_machine_info_map, id);
}

int CarvingMachineRobtargetManager::GetIDSet(std::vector<int>& ids) const {
  return id_records::Ids(MapMutex(), m_machine_info_map, ids);
}
