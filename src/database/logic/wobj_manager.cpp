/*
 * Keeps work objects in step between their database tables and an in-memory map by id. Loading
 * joins each work object with its object frame, and the row callback converts the row and stores
 * it in the map. Look-ups read the map under TableMutex(). Writes clean a copy of the record,
 * store the frame row and the work-object row in one transaction, and leave the map alone when
 * they add. A change of an existing row then goes on, after the commit, to report the name to the
 * symbol hook and to copy the values into the map.
 */
#include "database/logic/wobj_manager.h"
#include "database/dao/row_load.h"

#include <cstring>
#include <vector>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/db_transaction.h"
#include "database/logic/frame_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"
#include "database/logic/teach_data_hooks.h"
#include "model/quaternion.h"

namespace {

constexpr int kJoinColumns = 18;  // 7 of wobj_t, 11 of frame_t
constexpr double kMmPerM = 1000.0;

// A caller's record made safe to store: texts cut to their field, flags 0 or 1.
Wobj Sanitized(const Wobj& in) {
  // The record is copied as bytes so that no flag is read as a value before FlagByte has dealt
  // with it; reading a bool that holds a byte other than 0 or 1 is undefined in C++. This relies
  // on Wobj being plain data: a member that owned memory would end up shared by both copies.
  Wobj out;
  std::memcpy(static_cast<void*>(&out), &in, sizeof(Wobj));
  out.rob_hold = record_text::FlagByte(&in.rob_hold);
  out.movable = record_text::FlagByte(&in.movable);
  record_text::SetField(out.name, sizeof(out.name), record_text::Field(in.name, sizeof(in.name)));
  record_text::SetField(out.mec_unit, sizeof(out.mec_unit), record_text::Field(in.mec_unit, sizeof(in.mec_unit)));
  return out;
}

// The order must match the column lists of both the insert and the update statement, because
// values are bound by position. The id is not among these six: an insert under a given id puts it
// in front, an update appends it for the where clause.
std::vector<std::string> RowValues(const Wobj& w) {
  return {record_text::Field(w.name, sizeof(w.name)), record_text::Flag(w.rob_hold), record_text::Flag(w.movable),
          record_text::Field(w.mec_unit, sizeof(w.mec_unit)), record_text::Int(w.wb_id),
          record_text::Int(w.frame.id)};
}

}  // namespace

// Owns its records, keyed by the wobj_t id; guarded by TableMutex().
std::map<int, Wobj*> WobjManager::m_wobj_table;

std::mutex& WobjManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

WobjManager* WobjManager::GetInstance() {
  static WobjManager s_instance;
  return &s_instance;
}

WobjManager::WobjManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

// Frees the records of the static table, so pointers handed out by the look-ups end with the
// instance.
WobjManager::~WobjManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_wobj_table) delete entry.second;
  m_wobj_table.clear();
  m_db.reset();
}

// Call it without TableMutex() held, as the callback locks it for each row.
int WobjManager::InitWobjTable() {
  // An outer join: a work object whose object frame row is missing is seen, and refused by
  // name.
  const std::string sql = std::string("select * from ") + rc::db::table::kWobj + " a left join " +
                          rc::db::table::kFrame + " b on a.oframe_id=b.id;";
  // With its transaction flag the interface rolls the load's transaction back itself.
  const int res = rc::db::LoadRows(*m_db, sql, CBForInitWobjTable, nullptr, true, rc::db::table::kWobj);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Init wobj table failed!";
    LOG(ERROR) << "Errcode[" << res;
  }
  return res;
}

int WobjManager::CBForInitWobjTable(void*, int columns, char** values, char** names) {
  Wobj w;
  RowReader row(columns, values, names);
  const char* texts[4] = {};  // name, rob_hold, movable, mec_unit
  bool ok = row.Columns(kJoinColumns) && row.Int(0, w.id);
  // Reads columns 1 to 4 into texts 0 to 3 and stops at the first failure, so the texts are used
  // further down only when all four were read.
  for (int i = 0; i < 4 && ok; ++i) ok = row.Text(1 + i, texts[i]);
  // Columns 0 to 6 belong to the work object, 7 is the joined frame's own id and 8 to 17 are the
  // rest of the frame. Column 6 must be read before Joined compares against it.
  ok = ok && row.Int(5, w.wb_id) && row.Int(6, w.frame.id) && row.Joined(7, "oframe_id", w.frame.id, "frame_t") &&
       ReadFrameColumns(row, 8, w.frame, RowReader::Of("frame_t", w.frame.id));
  if (!ok) return row.Refuse();
  record_text::SetField(w.name, sizeof(w.name), texts[0]);
  // Flags are stored as text, and only the exact text "true" sets one; "TRUE" or "1" reads as
  // false.
  w.rob_hold = std::strcmp(texts[1], "true") == 0;
  w.movable = std::strcmp(texts[2], "true") == 0;
  record_text::SetField(w.mec_unit, sizeof(w.mec_unit), texts[3]);

  std::lock_guard<std::mutex> lock(TableMutex());
  // Indexing creates a null slot for a new id, which tells a first load from a reload.
  Wobj*& slot = m_wobj_table[w.id];
  if (slot) {
    *slot = w;  // a reload keeps the record's address
  } else {
    slot = new Wobj(w);
  }
  return 0;
}

Wobj* WobjManager::GetWobj(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_wobj_table.find(id);
  return it == m_wobj_table.end() ? nullptr : it->second;
}

// There is no index by name: this walks the cache in id order with the mutex held, and the
// comparison is case-sensitive.
Wobj* WobjManager::GetWobj(const std::string& name) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_wobj_table) {
    if (record_text::Field(entry.second->name, sizeof(entry.second->name)) == name) return entry.second;
  }
  return nullptr;
}

int WobjManager::GetFirstWobjId() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return m_wobj_table.empty() ? 0 : m_wobj_table.begin()->first;
}

Wobj* WobjManager::GetDefaultWobj() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return m_wobj_table.empty() ? nullptr : m_wobj_table.begin()->second;
}

// Returns a copy made under the lock, so the caller may use the name without holding the mutex.
std::string WobjManager::GetDefaultWobjName() {
  std::lock_guard<std::mutex> lock(TableMutex());
  if (m_wobj_table.empty()) return std::string();
  const Wobj* w = m_wobj_table.begin()->second;
  return record_text::Field(w->name, sizeof(w->name));
}

// An unknown id gives an empty string, and so does a work object whose name is empty; use ReadWobj
// to tell whether an id is cached.
std::string WobjManager::GetWobjName(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_wobj_table.find(id);
  return it == m_wobj_table.end() ? std::string() : record_text::Field(it->second->name, sizeof(it->second->name));
}

bool WobjManager::ReadWobj(int id, Wobj& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_wobj_table.find(id);
  if (it == m_wobj_table.end()) return false;
  out = *it->second;
  return true;
}

// The frame is copied under the lock and converted after it is released. Positions go from
// millimetres to metres: x = 1500 becomes 1.5.
bool WobjManager::GetWobjFrame(int id, KDL::Frame& frame) {
  frame = KDL::Frame::Identity();
  CFrame f;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = m_wobj_table.find(id);
    if (it == m_wobj_table.end()) return false;
    f = it->second->frame;
  }
  frame.M = Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation();
  frame.p = KDL::Vector(f.x / kMmPerM, f.y / kMmPerM, f.z / kMmPerM);
  return true;
}

// False can also mean that the query failed, which is logged.
bool WobjManager::CheckWobjExist(int id) {
  if (id <= 0) return false;
  int count = 0;
  const int res = m_db->GetResultData(
      std::string("select count(*) from ") + rc::db::table::kWobj + " where id=" + record_text::Int(id) + ";", count);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Check wobj exist failed!";
    return false;
  }
  return count != 0;
}

// Reads SQLite's counter of handed-out ids, which does not fall when rows are deleted; seq is set
// only on success.
int WobjManager::GetWobjSeq(int& seq) {
  int value = 0;
  const int res = m_db->GetResultData(
      std::string("select seq from sqlite_sequence where name = '") + rc::db::table::kWobj + "';", value);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Get last load id failed!";
    return res;
  }
  seq = value;
  return res;
}

int WobjManager::AddWobjRows(const Wobj& record, const int* id) {
  FrameManager* frames = FrameManager::GetInstance();
  int res = frames->AddFrame(record.frame, false);
  if (res != rc::db::kDBOk) return res;
  // A copy is needed because RowValues takes the frame id from the record, and the id the caller
  // passed in is not the one of the row just added. With a new frame row 42, row.frame.id becomes
  // 42 and is stored as oframe_id.
  Wobj row = record;
  res = frames->GetFrameSeq(row.frame.id);
  if (res != rc::db::kDBOk) return res;
  std::vector<std::string> values = RowValues(row);
  std::string sql = std::string("insert into ") + rc::db::table::kWobj;
  if (id) {
    // With the id in front there are seven values for the seven placeholders; without it six for
    // six.
    values.insert(values.begin(), record_text::Int(*id));
    sql += "(id,name,rob_hold,movable,mec_unit,workbench_id,oframe_id) values(?,?,?,?,?,?,?);";
  } else {
    sql += "(name,rob_hold,movable,mec_unit,workbench_id,oframe_id) values(?,?,?,?,?,?);";
  }
  res = m_db->ExecSql(sql, values, nullptr, nullptr, false);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add wobj failed!";
  return res;
}

// The row is stored under the id argument; record.id is not used. Only the tables change, so
// GetWobj does not find the new work object until it has been loaded.
int WobjManager::AddWobj(const Wobj& record, int id) {
  const Wobj w = Sanitized(record);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddWobjRows(w, &id);
  return res != rc::db::kDBOk ? res : tr.Commit();
}

int WobjManager::AddWobj(const Wobj& record) {
  const Wobj w = Sanitized(record);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddWobjRows(w, nullptr);
  return res != rc::db::kDBOk ? res : tr.Commit();
}

int WobjManager::UpdateWobj(const Wobj& record) {
  Wobj w;
  {
    // The record may be a cached one: copy it while no writer changes it.
    std::lock_guard<std::mutex> lock(TableMutex());
    w = Sanitized(record);
  }
  {
    // Existence check and writes in one transaction: no other thread's statement can
    // add or change the row in between.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return tr.Result();
    if (!CheckWobjExist(w.id)) {
      const int res = AddWobjRows(w, &w.id);
      return res != rc::db::kDBOk ? res : tr.Commit();
    }
    int res = FrameManager::GetInstance()->UpdateFrame(w.frame, false);
    if (res != rc::db::kDBOk) return res;
    std::vector<std::string> values = RowValues(w);
    // The id comes last because the where clause holds the last placeholder.
    values.push_back(record_text::Int(w.id));
    res = m_db->ExecSql(std::string("update ") + rc::db::table::kWobj +
                            " set name = ?, rob_hold = ?, movable = ?, mec_unit = ?, workbench_id = ?, oframe_id = ?"
                            " where id = ?;",
                        values, nullptr, nullptr, false);
    if (res != rc::db::kDBOk) {
      LOG(ERROR) << "Update wobj failed!";
      return res;
    }
    res = tr.Commit();
    if (res != rc::db::kDBOk) return res;
  }
  // The old name must be read before the slot below is overwritten. GetWobjName locks TableMutex()
  // itself, so this also has to stay ahead of the lock taken below, or the thread would block on
  // its own mutex. The hook runs with the mutex free.
  const std::string old_name = GetWobjName(w.id);
  teach_data_hooks::OnSymbolNameChang(old_name, record_text::Field(w.name, sizeof(w.name)),
                                      teach_data_hooks::kWobjSymbol);
  std::lock_guard<std::mutex> lock(TableMutex());
  // Changed only after the commit, so a failed write leaves the cached values as they were. An
  // empty slot means the row exists in the table but has not been loaded.
  Wobj*& slot = m_wobj_table[w.id];
  if (slot) {
    *slot = w;  // in place: holders of the record see the new values
  } else {
    slot = new Wobj(w);
  }
  return rc::db::kDBOk;
}
