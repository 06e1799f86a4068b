/*
 * Moves frames between the frame table and memory in two separate paths. A load runs a select
 * whose rows pass one by one through a callback, which converts each and stores it in a static map
 * shared under one mutex. The writing calls check that the reals are finite, turn them into text
 * and bind them to SQL placeholders; they leave the map alone, so a changed row shows in the
 * cached lookups after the next load. Existence checks ask the table, not the map.
 */
#include "database/logic/frame_manager.h"
#include "database/dao/row_load.h"

#include <string>
#include <vector>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

namespace {

constexpr int kFrameColumns = 11;  // id, x, y, z, a, b, c, q1, q2, q3, q4

// Whether a frame may be stored; logged when not.
bool Storable(const CFrame& f, const char* what) {
  // The first bad field in record order is the one named: with x = 1.0, b = NaN and q1 infinite,
  // the log says "b".
  const char* field = NonFiniteField(f);
  if (field == nullptr) return true;
  LOG(ERROR) << what << " refused: frame " << f.id << " holds no finite number in " << field;
  return false;
}

// The order must match the column lists of the insert and update statements below, since the
// values are bound by position. The id is left out because each statement needs it in a different
// place or not at all.
std::vector<std::string> FrameValues(const CFrame& f) {
  return {record_text::Real(f.x),  record_text::Real(f.y),  record_text::Real(f.z),  record_text::Real(f.a),
          record_text::Real(f.b),  record_text::Real(f.c),  record_text::Real(f.q1), record_text::Real(f.q2),
          record_text::Real(f.q3), record_text::Real(f.q4)};
}

}  // namespace

std::map<int, CFrame*> FrameManager::m_frame_table;

// A function-local static is built on first call, so the lock is usable however early a caller
// asks for it.
std::mutex& FrameManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

void SetFrameReals(const double* v, CFrame& frame) {
  frame.x = v[0], frame.y = v[1], frame.z = v[2];
  frame.a = v[3], frame.b = v[4], frame.c = v[5];
  frame.q1 = v[6], frame.q2 = v[7], frame.q3 = v[8], frame.q4 = v[9];
}

// All ten columns are converted before the frame is touched, so a refused row leaves it as it was.
// With first = 1, x comes from column 1, q1 from column 7 and q4 from column 10.
bool ReadFrameColumns(RowReader& row, int first, CFrame& frame, const std::string& of) {
  double v[10];
  for (int i = 0; i < 10; ++i) {
    if (!row.Number(first + i, v[i], of)) return false;
  }
  SetFrameReals(v, frame);
  return true;
}

FrameManager* FrameManager::GetInstance() {
  static FrameManager s_instance;
  return &s_instance;
}

FrameManager::FrameManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

// The map owns its records as raw pointers; any pointer obtained from GetFrame dangles from here
// on.
FrameManager::~FrameManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_frame_table) delete entry.second;
  m_frame_table.clear();
  m_db.reset();
}

int FrameManager::InitFrameTable(bool transaction) {
  const int res = rc::db::LoadRows(*m_db, std::string("select * from ") + rc::db::table::kFrame,
                                   CBForInitFrameTable, nullptr, transaction, rc::db::table::kFrame);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init frame table failed!";
  return res;
}

int FrameManager::CBForInitFrameTable(void*, int columns, char** values, char** names) {
  CFrame frame;
  RowReader row(columns, values, names);
  // The column count is checked first, so the reads behind it stay within the row. A refused row
  // returns before the map is touched and leaves no empty slot.
  if (!row.Columns(kFrameColumns) || !row.Int(0, frame.id) || !ReadFrameColumns(row, 1, frame)) return row.Refuse();
  std::lock_guard<std::mutex> lock(TableMutex());
  // For a new id, operator[] inserts a null pointer, which is how the branch below tells a first
  // load from a reload. Ids that have left the table are not erased, so their old records stay
  // cached.
  CFrame*& slot = m_frame_table[frame.id];
  if (slot) {
    *slot = frame;  // in place: holders of the pointer keep a valid record
  } else {
    slot = new CFrame(frame);
  }
  return 0;
}

// The lock covers the lookup alone. Take TableMutex() while reading fields through the pointer,
// but not around this call, as the mutex is not recursive; ReadFrame does both in one step.
CFrame* FrameManager::GetFrame(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_frame_table.find(id);
  return it == m_frame_table.end() ? nullptr : it->second;
}

bool FrameManager::ReadFrame(int id, CFrame& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_frame_table.find(id);
  if (it == m_frame_table.end()) return false;
  out = *it->second;
  return true;
}

int FrameManager::GetFrameSeq(int& seq) {
  int value = 0;
  // SQLite keeps the highest id handed out per autoincrement table in sqlite_sequence; the number
  // can belong to a row deleted since.
  const int res = m_db->GetResultData(
      std::string("select seq from sqlite_sequence where name = '") + rc::db::table::kFrame + "';", value);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Get frame seq failed!";
    return res;
  }
  seq = value;
  return res;
}

int FrameManager::AddFrame(const CFrame& frame, bool transaction) {
  if (!Storable(frame, "Add frame")) return rc::db::kDBValueRefused;
  const int res = m_db->ExecSql(std::string("insert into ") + rc::db::table::kFrame +
                                    "(x,y,z,a,b,c,q1,q2,q3,q4) values(?,?,?,?,?,?,?,?,?,?);",
                                FrameValues(frame), nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add frame failed!";
  return res;
}

int FrameManager::AddFrame(const CFrame& frame, int id, bool transaction) {
  if (!Storable(frame, "Add frame")) return rc::db::kDBValueRefused;
  std::vector<std::string> values = FrameValues(frame);
  // The id goes in front because the column list below starts with it, giving eleven values for
  // eleven placeholders. The id inside the frame is ignored.
  values.insert(values.begin(), record_text::Int(id));
  const int res = m_db->ExecSql(std::string("insert into ") + rc::db::table::kFrame +
                                    "(id,x,y,z,a,b,c,q1,q2,q3,q4) values(?,?,?,?,?,?,?,?,?,?,?);",
                                values, nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add frame failed!";
  return res;
}

bool FrameManager::CheckFrameExist(int id) {
  int count = 0;
  const int res = m_db->GetResultData(
      std::string("select count(*) from ") + rc::db::table::kFrame + " where id=" + record_text::Int(id) + ";", count);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Check frame exist failed!";
    return false;
  }
  return count != 0;
}

int FrameManager::UpdateFrame(const CFrame& frame, bool transaction) {
  if (!Storable(frame, "Update frame")) return rc::db::kDBValueRefused;
  if (!CheckFrameExist(frame.id)) return AddFrame(frame, frame.id, false);
  std::vector<std::string> values = FrameValues(frame);
  // Here the id goes last, since its placeholder stands in the where clause behind the ten set
  // columns.
  values.push_back(record_text::Int(frame.id));
  const int res = m_db->ExecSql(std::string("update ") + rc::db::table::kFrame +
                                    " set x = ?, y = ?, z = ?, a = ?, b = ?, c = ?, q1 = ?, q2 = ?, q3 = ?, q4 = ?"
                                    " where id = ?;",
                                values, nullptr, nullptr, transaction);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Update frame failed!";
  return res;
}

bool FrameManager::RemoveFrame(int id) {
  // A failed existence query is a failed removal, not a missing row: reporting it as
  // removed would leave the row behind while the caller deletes its owner.
  int count = 0;
  if (m_db->GetResultData(std::string("select count(*) from ") + rc::db::table::kFrame + " where id=" +
                              record_text::Int(id) + ";",
                          count) != rc::db::kDBOk) {
    LOG(ERROR) << "Check frame exist failed!";
    LOG(ERROR) << "Remove frame failed, ID[" << id << "]";
    return false;
  }
  // A missing row counts as success, so removing the same id twice is harmless to the caller.
  if (count == 0) {
    LOG(WARNING) << "Remove frame, ID[" << id << "] not exist";
    return true;
  }
  const int res = m_db->DeleteRecord(rc::db::table::kFrame, id);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Remove frame failed, ID[" << id << "]";
    return false;
  }
  return true;
}
