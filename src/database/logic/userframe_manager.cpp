/*
 * Keeps user frames in step between two database tables and an in-memory map by id. Loading runs
 * one joined query, and the row callback puts each converted row into the map; look-ups by id then
 * read only the map. Adding writes a frame row and a user-frame row in one transaction and leaves
 * the map alone, while updating also copies the new values into the map after the commit. The map
 * is static and shared by all instances, so each access to it takes TableMutex().
 */
#include "database/logic/userframe_manager.h"
#include "database/dao/row_load.h"

#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/db_transaction.h"
#include "database/logic/frame_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"
#include "model/quaternion.h"

namespace {

constexpr int kJoinColumns = 14;  // 3 of workbench_t, 11 of frame_t
// Stored positions are in millimetres and KDL frames in metres: x = 250 becomes 0.25.
constexpr double kMmPerM = 1000.0;

// Works on a copy, so the caller's record stays as it was. The array size is passed both when
// reading and when writing the name, which keeps both within the field.
UserFrame Sanitized(const UserFrame& in) {
  UserFrame out = in;
  record_text::SetField(out.name, sizeof(out.name), record_text::Field(in.name, sizeof(in.name)));
  return out;
}

// Whether `record` is one of the cached records (then it must never be freed).
bool IsCached(const UserFrame* record) {
  // Compares addresses, not ids: a caller's own record that carries a cached id does not count as
  // cached. The caller must hold TableMutex() during the walk.
  for (const auto& entry : UserFrameManager::m_userframe_table) {
    if (entry.second == record) return true;
  }
  return false;
}

}  // namespace

// Owns its records. The key is the id of the workbench_t row, not that of the frame row.
std::map<int, UserFrame*> UserFrameManager::m_userframe_table;

std::mutex& UserFrameManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

UserFrameManager* UserFrameManager::GetInstance() {
  static UserFrameManager s_instance;
  return &s_instance;
}

UserFrameManager::UserFrameManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

// The table is static, so destroying an instance frees the records for everyone; pointers from
// GetUserFrame(int) end here.
UserFrameManager::~UserFrameManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_userframe_table) delete entry.second;
  m_userframe_table.clear();
  m_db.reset();
}

// Call it without TableMutex() held: the callback locks that mutex for each row, and a std::mutex
// cannot be locked twice by one thread.
int UserFrameManager::InitUserFrameTable() {
  // An outer join: a user frame whose frame row is missing is seen, and refused by name.
  const int res = rc::db::LoadRows(*m_db, "select * from workbench_t a left join frame_t b on a.frame_id = b.id;",
                                   CBForInitUserFrameTable, nullptr, true, "workbench_t");
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init userframe table failed!";
  return res;
}

int UserFrameManager::CBForInitUserFrameTable(void*, int columns, char** values, char** names) {
  UserFrame u;
  RowReader row(columns, values, names);
  const char* name = nullptr;
  // Columns 0 to 2 are the workbench_t row, column 3 is the joined frame's own id and 4 to 13 are
  // the rest of the frame. The frame id in column 2 must be read before Joined and Of use it; the
  // && chain keeps that order and stops at the first failure.
  const bool ok = row.Columns(kJoinColumns) && row.Int(0, u.id) && row.Text(1, name) && row.Int(2, u.frame.id) &&
                  row.Joined(3, "frame_id", u.frame.id, "frame_t") &&
                  ReadFrameColumns(row, 4, u.frame, RowReader::Of("frame_t", u.frame.id));
  // A refused row leaves before the cache is touched, so no half-read record gets in.
  if (!ok) return row.Refuse();
  record_text::SetField(u.name, sizeof(u.name), name);
  std::lock_guard<std::mutex> lock(TableMutex());
  UserFrame*& slot = m_userframe_table[u.id];
  if (slot) {
    *slot = u;  // a reload keeps the record's address
  } else {
    slot = new UserFrame(u);
  }
  return 0;
}

UserFrame* UserFrameManager::GetUserFrame(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_userframe_table.find(id);
  return it == m_userframe_table.end() ? nullptr : it->second;
}

bool UserFrameManager::GetUserFrame(int id, KDL::Frame& frame) {
  // Set before the look-up, so the output is defined even when the id is not found.
  frame = KDL::Frame::Identity();
  CFrame f;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = m_userframe_table.find(id);
    if (it == m_userframe_table.end()) return false;
    // Only the copy needs the lock; the conversion below works on the local frame after the mutex
    // is released.
    f = it->second->frame;
  }
  frame.M = Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation();
  frame.p = KDL::Vector(f.x / kMmPerM, f.y / kMmPerM, f.z / kMmPerM);
  return true;
}

// Unlike GetUserFrame(id, frame), this leaves the output untouched when the id is not cached.
bool UserFrameManager::ReadUserFrame(int id, UserFrame& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_userframe_table.find(id);
  if (it == m_userframe_table.end()) return false;
  out = *it->second;
  return true;
}

int UserFrameManager::GetFirstUserFrameId() {
  std::lock_guard<std::mutex> lock(TableMutex());
  // The map is sorted by id, so its first entry has the lowest one.
  return m_userframe_table.empty() ? 0 : m_userframe_table.begin()->first;
}

// SQLite keeps the highest id handed out to an AUTOINCREMENT table here, and deleting rows does
// not lower it. On failure seq keeps its old value.
int UserFrameManager::GetUserFrameSeq(int& seq) {
  int value = 0;
  const int res = m_db->GetResultData("select seq from sqlite_sequence where name = 'workbench_t';", value);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Get last userframe id failed!";
    return res;
  }
  seq = value;
  return res;
}

// Asks the table, not the cache. False also stands for a failed query; only the log tells the two
// apart.
bool UserFrameManager::CheckUserFrameExist(int id) {
  int count = 0;
  const int res =
      m_db->GetResultData("select count(*) from workbench_t where id=" + record_text::Int(id) + ";", count);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Check userframe exist failed!";
    return false;
  }
  return count != 0;
}

// The frame row goes first because the user-frame row stores its id. That id comes from
// GetFrameSeq, not from record.frame.id: if the new frame row got 42, the values are name, 42, and
// with id 7 they are 7, name, 42. The caller must have opened the transaction and must commit it.
int UserFrameManager::AddUserFrameRows(const UserFrame& record, const int* id) {
  FrameManager* frames = FrameManager::GetInstance();
  int frame_id = 0;
  int res = frames->AddFrame(record.frame, false);
  if (res == rc::db::kDBOk) res = frames->GetFrameSeq(frame_id);
  if (res != rc::db::kDBOk) return res;
  std::vector<std::string> values = {record_text::Field(record.name, sizeof(record.name)),
                                     record_text::Int(frame_id)};
  std::string sql = "insert into workbench_t";
  if (id) {
    // The values are bound by position, so the id goes in front to match the column list below.
    values.insert(values.begin(), record_text::Int(*id));
    sql += "(id,name,frame_id) values(?,?,?);";
  } else {
    sql += "(name,frame_id) values(?,?);";
  }
  res = m_db->ExecSql(sql, values, nullptr, nullptr, false);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add userframe failed!";
  return res;
}

int UserFrameManager::AddUserFrame(UserFrame& record) {
  const UserFrame u = Sanitized(record);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddUserFrameRows(u, nullptr);
  // Commits only when both rows were written.
  return res != rc::db::kDBOk ? res : tr.Commit();
}

// The id argument decides the key of the row; record.id is not used.
int UserFrameManager::AddUserFrame(UserFrame& record, int id) {
  const UserFrame u = Sanitized(record);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddUserFrameRows(u, &id);
  return res != rc::db::kDBOk ? res : tr.Commit();
}

int UserFrameManager::UpdateUserFrame(UserFrame* record) {
  if (!record) return rc::db::kDBListMismatch;  // nothing to store
  // Take ownership now, unless the caller handed in a cached record (kept for ever).
  std::unique_ptr<UserFrame> owned;
  UserFrame u;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    // Ownership is settled before the first database call, so each early return below frees a
    // record that is not cached.
    if (!IsCached(record)) owned.reset(record);
    u = Sanitized(*record);
  }
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return tr.Result();
    if (!CheckUserFrameExist(u.id)) {
      const int res = AddUserFrameRows(u, &u.id);
      return res != rc::db::kDBOk ? res : tr.Commit();
    }
    // The record must carry the id of its frame row, since u.frame.id is also written to frame_id
    // below.
    int res = FrameManager::GetInstance()->UpdateFrame(u.frame, false);
    if (res != rc::db::kDBOk) return res;
    const std::vector<std::string> values = {record_text::Field(u.name, sizeof(u.name)), record_text::Int(u.frame.id),
                                             record_text::Int(u.id)};
    res = m_db->ExecSql("update workbench_t set name = ?, frame_id = ? where id = ?;", values, nullptr, nullptr,
                        false);
    if (res != rc::db::kDBOk) {
      LOG(ERROR) << "Update userframe failed!";
      return res;
    }
    res = tr.Commit();
    if (res != rc::db::kDBOk) return res;
  }
  std::lock_guard<std::mutex> lock(TableMutex());
  // Reached only after a successful commit, so a failed write leaves the cache unchanged. The slot
  // can be empty although the row exists, for example after AddUserFrame, which does not fill the
  // cache.
  UserFrame*& slot = m_userframe_table[u.id];
  if (slot) {
    *slot = u;  // in place: a reader's pointer stays valid and sees the new values
  } else if (owned) {
    *owned = u;
    // The map takes over the caller's record itself; release() stops the unique_ptr from freeing
    // it on return.
    slot = owned.release();
  } else {
    slot = new UserFrame(u);
  }
  return rc::db::kDBOk;
}
