#pragma once

#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "compiler/symbol_record_struct.h"  // Wobj, the language's work-object value
#include "database/dao/db_interface.h"

// Work objects ("wobj_t" joined with "frame_t"). Loaded once at start-up into a cache by
// id; look-ups use the cache only; adds and changes write the frame row and the
// work-object row in one transaction. Results are the database interface's codes. A work
// object whose row does not convert, or whose object frame row is missing or holds a
// number that is not finite, is not loaded: the load reports it (a load fault naming the
// work object) and fails; a frame holding a NaN or an infinity is refused by the setters.
//
// Cached records keep their address for the life of the process (the language's
// work-object symbols point at them). Every change of a cached record - load, update -
// copies the new values in place under TableMutex(); readers on other threads take a
// consistent copy with ReadWobj or GetWobjFrame, or hold TableMutex() while they read
// through a pointer. Never call a write operation while holding TableMutex().
class WobjManager {
 public:
  static WobjManager* GetInstance();
  WobjManager();
  ~WobjManager();
  WobjManager(const WobjManager&) = delete;
  WobjManager& operator=(const WobjManager&) = delete;

  int InitWobjTable();
  // Row callback of the load; refuses (non-zero) a row that does not convert.
  static int CBForInitWobjTable(void* data, int columns, char** values, char** names);

  // Cache look-ups (no database access).
  static Wobj* GetWobj(int id);
  static Wobj* GetWobj(const std::string& name);  // lowest id with exactly that name
  static int GetFirstWobjId();                    // 0 when empty
  static Wobj* GetDefaultWobj();                  // lowest id; null when empty
  static std::string GetDefaultWobjName();
  static std::string GetWobjName(int id);
  // Object frame in metres (rotation from the quaternion only); false and the identity
  // when the id is not cached.
  static bool GetWobjFrame(int id, KDL::Frame& frame);
  // Consistent copy of a cached record; false when the id is not cached.
  static bool ReadWobj(int id, Wobj& out);

  bool CheckWobjExist(int id);  // asks the table; false for id <= 0
  int GetWobjSeq(int& seq);
  int AddWobj(const Wobj& record, int id);  // under `id`
  int AddWobj(const Wobj& record);          // the database gives the id
  // Changes the work object of record.id (adds it under that id when missing), renames
  // its language symbol and copies the record into the cache.
  int UpdateWobj(const Wobj& record);

  static std::mutex& TableMutex();
  static std::map<int, Wobj*> m_wobj_table;

 private:
  // Frame row, its id, work-object row; inside the caller's transaction.
  int AddWobjRows(const Wobj& record, const int* id);

  boost::shared_ptr<rc::db::DBInterface> m_db;
};
