#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "compiler/symbol_record_struct.h"  // Tool, the language's tool value
#include "database/dao/db_interface.h"

// Tools: a "tool_t" row with its tool frame ("frame_t") and its payload ("load_t").
// Loaded once at start-up by one join into a cache by id; look-ups use the cache only;
// adds and changes write the three rows in one transaction. Results are the database
// interface's codes. A tool whose rows do not convert, hold a number that is not finite,
// or whose frame or load row is missing is not loaded: the load reports it (a load fault
// naming the tool) and fails; a change or an add whose frame or load holds a NaN or an
// infinity is refused (kDBValueRefused) with nothing written.
//
// Cached records keep their address for the life of the process (the language's tool
// symbols point at them). Loads and updates copy new values in place under
// TableMutex(); readers on other threads take a consistent copy with ReadTool or
// GetToolFrame, or hold TableMutex() while they read through a pointer. Never call a
// write operation while holding TableMutex().
//
// Every change of the cache (a load, an update, a program's write into a record) bumps
// ChangeCount() after it is written: a reader that must not wait for TableMutex() (the
// servo cycle) keeps what it took and reads again only when the count has moved.
class ToolManager {
 public:
  static ToolManager* GetInstance();
  ToolManager();
  ~ToolManager();
  ToolManager(const ToolManager&) = delete;
  ToolManager& operator=(const ToolManager&) = delete;

  int InitToolTable();
  // Row callback of the load; refuses (non-zero) a row that does not convert.
  static int CBForInitToolTable(void* data, int columns, char** values, char** names);

  // Cache look-ups (no database access).
  static Tool* GetTool(int id);
  static Tool* GetTool(const std::string& name);  // lowest id with exactly that name
  static int GetFirstToolId();                    // -1 when empty
  static Tool* GetDefaultTool();                  // lowest id; null when empty
  static std::string GetToolName(int id);
  // Tool frame in metres (rotation from the quaternion only); false and the identity
  // when the id is not cached.
  static bool GetToolFrame(int id, KDL::Frame& frame);
  static bool IsStationaryTool(int id);  // cached and not held by the robot
  static bool ReadTool(int id, Tool& out);
  // ReadTool without waiting: kBusy, `out` untouched, while another thread holds TableMutex().
  enum class TryRead { kRead, kNoTool, kBusy };
  static TryRead TryReadTool(int id, Tool& out);
  // Lock-free; moves after every change of the cached records or of the table.
  static std::uint64_t ChangeCount() { return m_change_count.load(std::memory_order_acquire); }
  // For writers outside this class (in place through a record): call after the write.
  static void NoteChange() { m_change_count.fetch_add(1, std::memory_order_acq_rel); }

  int GetToolSeq(int& seq);
  bool CheckToolExist(int id);  // asks the table; false for id <= 0
  int AddTool(const Tool& tool);          // the database gives the id
  int AddTool(const Tool& tool, int id);  // under `id`
  // Changes the tool of tool.id with its frame and load rows (adds it under that id
  // when missing), renames its language symbol and copies the record into the cache.
  int UpdateTool(const Tool& tool);

  static std::mutex& TableMutex();
  static std::map<int, Tool*> m_tool_table;

 private:
  static std::atomic<std::uint64_t> m_change_count;

  // Frame row, load row, their ids, tool row; inside the caller's transaction.
  int AddToolRows(const Tool& tool, const int* id);

  boost::shared_ptr<rc::db::DBInterface> m_db;
};
