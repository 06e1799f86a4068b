/*
 * Moves payload records between the load table and an in-memory map keyed by id. InitLoadTable
 * sends each row through CBForInitLoadTable into the map, and GetLoad and ReadLoad look there
 * under TableMutex. The add and update paths refuse numbers that are not finite, turn the record
 * into text values and bind those to the statement's placeholders. They go straight to the
 * database, so a written row shows up in the map only after another InitLoadTable.
 */
#include "database/logic/load_manager.h"
#include "database/dao/row_load.h"

#include <string>
#include <vector>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

namespace {

constexpr int kLoadColumns = 16;  // id, name, mass, x..q4, ix, iy, iz

// Whether a load may be stored; logged when not.
bool Storable(const Load& l, const char* what) {
  const char* field = NonFiniteField(l);
  if (field == nullptr) return true;
  LOG(ERROR) << what << " refused: load " << l.id << " holds no finite number in " << field;
  return false;
}

// name, mass, x, y, z, a, b, c, q1..q4, ix, iy, iz
std::vector<std::string> LoadValues(const Load& l) {
  // The values are bound to the ? marks by position, so this order must match the column lists in
  // both AddLoad statements and in UpdateLoad. Swapping two numbers here would store each in the
  // other's column.
  std::vector<std::string> v;
  // Fifteen values are pushed here; the sixteenth place is for the id, which AddLoad puts in front
  // and UpdateLoad at the end.
  v.reserve(kLoadColumns);
  v.push_back(record_text::Field(l.name, sizeof(l.name)));
  for (double d : {l.mass, l.cog.x, l.cog.y, l.cog.z, l.aom.a, l.aom.b, l.aom.c, l.aom.q1, l.aom.q2, l.aom.q3,
                   l.aom.q4, l.ix, l.iy, l.iz}) {
    v.push_back(record_text::Real(d));
  }
  return v;
}

}  // namespace

std::map<int, Load*> LoadManager::m_load_table;

std::mutex& LoadManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

// On false the name may already be replaced, while the numbers keep their old values: they are
// assigned only after all fourteen have been read.
bool ReadLoadColumns(RowReader& row, int first, Load& load, const std::string& of) {
  const char* name = nullptr;
  if (!row.Text(first, name, of)) return false;
  record_text::SetField(load.name, sizeof(load.name), name);
  // Parsed into aligned doubles, then assigned: the record's doubles lie at 4-byte offsets.
  double v[14];
  // With first = 1, as in the table load, i = 0 reads mass from column 2 and i = 13 reads iz from
  // column 15.
  for (int i = 0; i < 14; ++i) {
    if (!row.Number(first + 1 + i, v[i], of)) return false;
  }
  load.mass = v[0];
  load.cog.x = v[1], load.cog.y = v[2], load.cog.z = v[3];
  load.aom.a = v[4], load.aom.b = v[5], load.aom.c = v[6];
  load.aom.q1 = v[7], load.aom.q2 = v[8], load.aom.q3 = v[9], load.aom.q4 = v[10];
  load.ix = v[11], load.iy = v[12], load.iz = v[13];
  return true;
}

LoadManager* LoadManager::GetInstance() {
  static LoadManager s_instance;
  return &s_instance;
}

LoadManager::LoadManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

LoadManager::~LoadManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_load_table) delete entry.second;
  m_load_table.clear();
  m_db.reset();
}

int LoadManager::InitLoadTable(bool transaction) {
  const int res = rc::db::LoadRows(*m_db, std::string("select * from ") + rc::db::table::kLoad, CBForInitLoadTable,
                                   nullptr, transaction, rc::db::table::kLoad);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init load table failed!";
  return res;
}

int LoadManager::CBForInitLoadTable(void*, int columns, char** values, char** names) {
  Load load;
  RowReader row(columns, values, names);
  // The row is read into a local record first, so a refused row leaves the map as it was. The
  // column count is checked before any column is read.
  if (!row.Columns(kLoadColumns) || !row.Int(0, load.id) || !ReadLoadColumns(row, 1, load)) return row.Refuse();
  std::lock_guard<std::mutex> lock(TableMutex());
  // A new id gets a null slot here and its own object below. For a known id the existing object is
  // overwritten in place, so pointers that GetLoad gave out earlier stay valid across a reload.
  Load*& slot = m_load_table[load.id];
  if (slot) {
    *slot = load;
  } else {
    slot = new Load(load);
  }
  return 0;
}

// Gives the cached record itself, or null when the id is not cached. The lock ends with the call,
// whereas ReadLoad copies the record while holding it.
Load* LoadManager::GetLoad(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_load_table.find(id);
  return it == m_load_table.end() ? nullptr : it->second;
}

bool LoadManager::ReadLoad(int id, Load& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_load_table.find(id);
  if (it == m_load_table.end()) return false;
  out = *it->second;
  return true;
}

int LoadManager::GetLoadSeq(int& seq) {
  int value = 0;
  const int res = m_db->GetResultData(
      std::string("select seq from sqlite_sequence where name = '") + rc::db::table::kLoad + "';", value);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Get last load id failed!";
    return res;
  }
  // Set only on success; after a failed query the caller's value is unchanged.
  seq = value;
  return res;
}

int LoadManager::AddLoad(const Load& load, bool transaction) {
  if (!Storable(load, "Add load")) return rc::db::kDBValueRefused;
  const int res = m_db->ExecSql(std::string("insert into ") + rc::db::table::kLoad +
                                    "(name,mass,x,y,z,a,b,c,q1,q2,q3,q4,ix,iy,iz)"
                                    " values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
                                LoadValues(load), nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add load failed!";
  return res;
}

int LoadManager::AddLoad(const Load& load, int id, bool transaction) {
  if (!Storable(load, "Add load")) return rc::db::kDBValueRefused;
  std::vector<std::string> values = LoadValues(load);
  // The id goes first because this statement's column list starts with it.
  values.insert(values.begin(), record_text::Int(id));
  const int res = m_db->ExecSql(std::string("insert into ") + rc::db::table::kLoad +
                                    "(id,name,mass,x,y,z,a,b,c,q1,q2,q3,q4,ix,iy,iz)"
                                    " values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
                                values, nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add load failed!";
  return res;
}

// False means either that no row has the id or that the query failed; only the log tells the two
// apart.
bool LoadManager::CheckLoadExist(int id) {
  int count = 0;
  const int res = m_db->GetResultData(
      std::string("select count(*) from ") + rc::db::table::kLoad + " where id=" + record_text::Int(id) + ";", count);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Check load exist failed!";
    return false;
  }
  return count != 0;
}

int LoadManager::UpdateLoad(const Load& load, bool transaction) {
  if (!Storable(load, "Update load")) return rc::db::kDBValueRefused;
  if (!CheckLoadExist(load.id)) return AddLoad(load, load.id, false);
  std::vector<std::string> values = LoadValues(load);
  // The id is the sixteenth value because the where clause holds the last placeholder.
  values.push_back(record_text::Int(load.id));
  const int res = m_db->ExecSql(std::string("update ") + rc::db::table::kLoad +
                                    " set name = ?, mass = ?, x = ?, y = ?, z = ?, a = ?, b = ?, c = ?, q1 = ?,"
                                    " q2 = ?, q3 = ?, q4 = ?, ix = ?, iy = ?, iz = ? where id = ?;",
                                values, nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Update load failed!";
  return res;
}
