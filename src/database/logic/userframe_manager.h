#pragma once

#include <map>
#include <mutex>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "database/dao/db_interface.h"
#include "database/logic/frame_record.h"

// User frames (workbenches): a "workbench_t" row naming a "frame_t" row. Loaded once at
// start-up into a cache by id; adds and updates write the frame row and the user-frame
// row in one transaction. Results are the database interface's codes. A user frame whose
// frame row is missing or holds a number that is not finite is not loaded (a load fault
// naming it); the setters refuse such a frame.
//
// A cached record is never freed while the process runs: the motion and robot-unit
// threads hold pointers from GetUserFrame(int). An update copies the new values into
// the cached record in place under TableMutex(); readers on other threads take a
// consistent copy with ReadUserFrame or GetUserFrame(id, frame), or hold TableMutex()
// while they read through a pointer. Never call a write operation while holding it.
class UserFrameManager {
 public:
  static UserFrameManager* GetInstance();
  UserFrameManager();
  ~UserFrameManager();
  UserFrameManager(const UserFrameManager&) = delete;
  UserFrameManager& operator=(const UserFrameManager&) = delete;

  int InitUserFrameTable();
  // Row callback of the load; refuses (non-zero) a row that does not convert.
  static int CBForInitUserFrameTable(void* data, int columns, char** values, char** names);

  static UserFrame* GetUserFrame(int id);
  // The user frame in metres (rotation from the quaternion only); false and the
  // identity when the id is not cached.
  static bool GetUserFrame(int id, KDL::Frame& frame);
  static bool ReadUserFrame(int id, UserFrame& out);
  static int GetFirstUserFrameId();  // 0 when empty

  int GetUserFrameSeq(int& seq);
  bool CheckUserFrameExist(int id);
  int AddUserFrame(UserFrame& record);          // the database gives both ids
  int AddUserFrame(UserFrame& record, int id);  // user frame under `id`
  // Writes `record` over the user frame of record->id (adds it under that id when
  // missing). The manager owns `record` from the call on: it is freed, or kept as the
  // cached record when none was cached under the id. A record already in the cache is
  // never freed.
  int UpdateUserFrame(UserFrame* record);

  static std::mutex& TableMutex();
  static std::map<int, UserFrame*> m_userframe_table;

 private:
  int AddUserFrameRows(const UserFrame& record, const int* id);

  boost::shared_ptr<rc::db::DBInterface> m_db;
};
