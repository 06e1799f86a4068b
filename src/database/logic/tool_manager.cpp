/*
 * Holds the tools in a map by id and writes each one to the database as a tool row that refers to
 * a frame row and a load row. The start-up join feeds its rows one by one to the callback, which
 * fills the map. Look-ups read the map under one mutex, while the existence check and the last-id
 * query go to the database. UpdateTool runs in a fixed order: copy the caller's record, commit the
 * rows, report the name to the symbol hook, then change the map and the change count.
 */
#include "database/logic/tool_manager.h"
#include "database/dao/row_load.h"

#include <cstring>
#include <vector>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/db_transaction.h"
#include "database/logic/frame_manager.h"
#include "database/logic/load_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"
#include "database/logic/teach_data_hooks.h"
#include "model/quaternion.h"

namespace {

// The callback reads by position, so this count follows the select: tool_t fills columns 0 to 4,
// frame_t 5 to 15 and load_t 16 to 31. A column added to one of these tables shifts those behind
// it.
constexpr int kJoinColumns = 32;  // 5 of tool_t, 11 of frame_t, 16 of load_t
constexpr double kMmPerM = 1000.0;

// A caller's record made safe to store: texts cut to their field, the flag 0 or 1.
Tool Sanitized(const Tool& in) {
  Tool out;
  // A byte copy moves the flag without reading it as a bool, because reading a bool whose byte is
  // neither 0 nor 1 is undefined. The next line sets the flag from its address.
  std::memcpy(static_cast<void*>(&out), &in, sizeof(Tool));
  out.rob_hold = record_text::FlagByte(&in.rob_hold);
  record_text::SetField(out.name, sizeof(out.name), record_text::Field(in.name, sizeof(in.name)));
  record_text::SetField(out.load.name, sizeof(out.load.name), record_text::Field(in.load.name, sizeof(in.load.name)));
  return out;
}

}  // namespace

// The map owns its records through plain pointers. Its order by id is what makes begin() the tool
// with the lowest id.
std::map<int, Tool*> ToolManager::m_tool_table;
std::atomic<std::uint64_t> ToolManager::m_change_count{0};

std::mutex& ToolManager::TableMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

ToolManager* ToolManager::GetInstance() {
  static ToolManager s_instance;
  return &s_instance;
}

ToolManager::ToolManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  TableMutex();  // made before the instance, so it outlives the instance's destructor
}

// Deletes the records, so pointers handed out by GetTool end here. The count moves after the map
// is cleared, which lets a reader that polls it notice that the tools are gone.
ToolManager::~ToolManager() {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_tool_table) delete entry.second;
  m_tool_table.clear();
  NoteChange();
  m_db.reset();
}

int ToolManager::InitToolTable() {
  // Outer joins: a tool whose frame or load row is missing is seen, and refused by name.
  const int res = rc::db::LoadRows(*m_db,
                                   "select * from tool_t a left join frame_t b on a.frame_id = b.id "
                                   "left join load_t c on a.load_id = c.id;",
                                   CBForInitToolTable, nullptr, true, "tool_t");
  if (res != rc::db::kDBOk) LOG(ERROR) << "Init tool table failed!";
  return res;
}

int ToolManager::CBForInitToolTable(void*, int columns, char** values, char** names) {
  Tool t;
  RowReader row(columns, values, names);
  const char* name = nullptr;
  const char* hold = nullptr;
  // The chain stops at the first failure, so the column count is checked before any index is used.
  // The two ids come from the tool row itself (columns 3 and 4); each is then checked against its
  // joined row, whose own id sits at 5 or 16, with the values starting at 6 or 17.
  const bool ok = row.Columns(kJoinColumns) && row.Int(0, t.id) && row.Text(1, name) && row.Text(2, hold) &&
                  row.Int(3, t.frame.id) && row.Int(4, t.load.id) &&
                  row.Joined(5, "frame_id", t.frame.id, "frame_t") &&
                  ReadFrameColumns(row, 6, t.frame, RowReader::Of("frame_t", t.frame.id)) &&
                  row.Joined(16, "load_id", t.load.id, "load_t") &&
                  ReadLoadColumns(row, 17, t.load, RowReader::Of("load_t", t.load.id));
  if (!ok) return row.Refuse();
  record_text::SetField(t.name, sizeof(t.name), name);
  // Only the exact text "true" means held by the robot; any other text, such as "True" or "1",
  // loads the tool as stationary.
  t.rob_hold = std::strcmp(hold, "true") == 0;

  std::lock_guard<std::mutex> lock(TableMutex());
  // For a new id, operator[] inserts a null pointer, so a null slot means the record must be
  // created.
  Tool*& slot = m_tool_table[t.id];
  if (slot) {
    *slot = t;  // a reload keeps the record's address
  } else {
    slot = new Tool(t);
  }
  NoteChange();
  return 0;
}

Tool* ToolManager::GetTool(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_tool_table.find(id);
  return it == m_tool_table.end() ? nullptr : it->second;
}

// Walks the map in id order with an exact, case-sensitive comparison. The read of each name is
// given the size of its array.
Tool* ToolManager::GetTool(const std::string& name) {
  std::lock_guard<std::mutex> lock(TableMutex());
  for (auto& entry : m_tool_table) {
    if (record_text::Field(entry.second->name, sizeof(entry.second->name)) == name) return entry.second;
  }
  return nullptr;
}

int ToolManager::GetFirstToolId() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return m_tool_table.empty() ? -1 : m_tool_table.begin()->first;
}

Tool* ToolManager::GetDefaultTool() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return m_tool_table.empty() ? nullptr : m_tool_table.begin()->second;
}

// Returns a copy, which stays usable after the lock is released. An empty result can mean an
// unknown id or a tool whose name is empty.
std::string ToolManager::GetToolName(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_tool_table.find(id);
  return it == m_tool_table.end() ? std::string() : record_text::Field(it->second->name, sizeof(it->second->name));
}

// The output is set to the identity first, so the early return for an unknown id leaves a defined
// frame. Only the copy is made under the lock; the conversion works on that copy.
bool ToolManager::GetToolFrame(int id, KDL::Frame& frame) {
  frame = KDL::Frame::Identity();
  CFrame f;
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = m_tool_table.find(id);
    if (it == m_tool_table.end()) return false;
    f = it->second->frame;
  }
  frame.M = Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation();
  // Stored millimetres become metres: x = 250 gives 0.25.
  frame.p = KDL::Vector(f.x / kMmPerM, f.y / kMmPerM, f.z / kMmPerM);
  return true;
}

// False covers two cases, a tool held by the robot and an id that is not cached.
bool ToolManager::IsStationaryTool(int id) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_tool_table.find(id);
  return it != m_tool_table.end() && !it->second->rob_hold;
}

// Copying the whole record under the lock keeps old and new values from mixing. An unknown id
// leaves the output unchanged.
bool ToolManager::ReadTool(int id, Tool& out) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto it = m_tool_table.find(id);
  if (it == m_tool_table.end()) return false;
  out = *it->second;
  return true;
}

ToolManager::TryRead ToolManager::TryReadTool(int id, Tool& out) {
  // try_lock may fail now and then even when the mutex is free, so kBusy means only "try again
  // later". The calling thread must not already hold the mutex.
  std::unique_lock<std::mutex> lock(TableMutex(), std::try_to_lock);
  if (!lock.owns_lock()) return TryRead::kBusy;
  auto it = m_tool_table.find(id);
  if (it == m_tool_table.end()) return TryRead::kNoTool;
  out = *it->second;
  return TryRead::kRead;
}

// SQLite keeps the largest id given out for an autoincrement table in sqlite_sequence. The local
// value keeps the caller's variable unchanged when the query fails.
int ToolManager::GetToolSeq(int& seq) {
  int value = 0;
  const int res = m_db->GetResultData("select seq from sqlite_sequence where name = 'tool_t';", value);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Get last tool id failed!";
    return res;
  }
  seq = value;
  return res;
}

// A failed query is logged and answers false, the same as a missing row.
bool ToolManager::CheckToolExist(int id) {
  if (id <= 0) return false;
  int count = 0;
  const int res = m_db->GetResultData("select count(*) from tool_t where id=" + record_text::Int(id) + ";", count);
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "Check tool exist failed!";
    return false;
  }
  return count != 0;
}

// The frame and load go in first because the tool row needs their ids. Each id is read right after
// its insert, before another insert into that table can move the sequence; the ids inside the
// caller's record do not reach the tool row. On an error the caller returns without Commit.
int ToolManager::AddToolRows(const Tool& tool, const int* id) {
  FrameManager* frames = FrameManager::GetInstance();
  LoadManager* loads = LoadManager::GetInstance();
  int frame_id = 0;
  int load_id = 0;
  int res = frames->AddFrame(tool.frame, false);
  if (res == rc::db::kDBOk) res = frames->GetFrameSeq(frame_id);
  if (res == rc::db::kDBOk) res = loads->AddLoad(tool.load, false);
  if (res == rc::db::kDBOk) res = loads->GetLoadSeq(load_id);
  if (res != rc::db::kDBOk) return res;

  std::vector<std::string> values = {record_text::Field(tool.name, sizeof(tool.name)),
                                     record_text::Flag(tool.rob_hold), record_text::Int(frame_id),
                                     record_text::Int(load_id)};
  std::string sql = std::string("insert into ") + rc::db::table::kTool;
  // A null id leaves the choice to the database. Otherwise the id goes to the front of the values,
  // matching the first placeholder, since binding is by position.
  if (id) {
    values.insert(values.begin(), record_text::Int(*id));
    sql += "(id,name,rob_hold,frame_id,load_id) values(?,?,?,?,?);";
  } else {
    sql += "(name,rob_hold,frame_id,load_id) values(?,?,?,?);";
  }
  res = m_db->ExecSql(sql, values, nullptr, nullptr, false);
  if (res != rc::db::kDBOk) LOG(ERROR) << "Add tool failed!";
  return res;
}

int ToolManager::AddTool(const Tool& tool) {
  const Tool t = Sanitized(tool);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddToolRows(t, nullptr);
  // The result of Commit is passed on, so a tool counts as added only once its rows are committed.
  // The map and the change count are not touched here.
  return res != rc::db::kDBOk ? res : tr.Commit();
}

int ToolManager::AddTool(const Tool& tool, int id) {
  const Tool t = Sanitized(tool);
  rc::db::DBTransaction tr(*m_db);
  if (!tr.Ok()) return tr.Result();
  const int res = AddToolRows(t, &id);
  return res != rc::db::kDBOk ? res : tr.Commit();
}

int ToolManager::UpdateTool(const Tool& tool) {
  Tool t;
  {
    // The record may be a cached one: copy it while no writer changes it.
    std::lock_guard<std::mutex> lock(TableMutex());
    t = Sanitized(tool);
  }
  {
    // Existence check and writes in one transaction.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return tr.Result();
    // The add runs in the transaction already open, under the id of the record.
    if (!CheckToolExist(t.id)) {
      const int res = AddToolRows(t, &t.id);
      return res != rc::db::kDBOk ? res : tr.Commit();
    }
    // The frame and load rows are found by the ids inside the record, and the tool row is then
    // written with the same two ids. Each early return leaves before Commit.
    int res = FrameManager::GetInstance()->UpdateFrame(t.frame, false);
    if (res != rc::db::kDBOk) return res;
    res = LoadManager::GetInstance()->UpdateLoad(t.load, false);
    if (res != rc::db::kDBOk) return res;
    const std::vector<std::string> values = {record_text::Field(t.name, sizeof(t.name)),
                                             record_text::Flag(t.rob_hold), record_text::Int(t.frame.id),
                                             record_text::Int(t.load.id), record_text::Int(t.id)};
    res = m_db->ExecSql("update tool_t set name = ?, rob_hold = ?, frame_id = ?, load_id = ? where id = ?;", values,
                        nullptr, nullptr, false);
    if (res != rc::db::kDBOk) {
      LOG(ERROR) << "Update tool failed!";
      return res;
    }
    // The map is changed only after this succeeds, so a failed write leaves the cached tool as it
    // was.
    res = tr.Commit();
    if (res != rc::db::kDBOk) return res;
  }
  // The old name must be read before the slot is overwritten, and before the lock below, because
  // GetToolName takes the same non-recursive mutex.
  const std::string old_name = GetToolName(t.id);
  teach_data_hooks::OnSymbolNameChang(old_name, record_text::Field(t.name, sizeof(t.name)),
                                      teach_data_hooks::kToolSymbol);
  std::lock_guard<std::mutex> lock(TableMutex());
  Tool*& slot = m_tool_table[t.id];
  if (slot) {
    *slot = t;  // in place: holders of the record see the new values
  } else {
    slot = new Tool(t);
  }
  // Counted after the copy and still under the lock, so a reader that sees the new count and then
  // locks finds the new values.
  NoteChange();
  return rc::db::kDBOk;
}
