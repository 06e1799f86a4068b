#pragma once

#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"
#include "database/logic/frame_record.h"

// The one writer of "frame_t": the tool, work-object, user-frame and conveyor managers
// insert, rewrite and delete their frame rows through it, inside their own transactions
// (transaction flag false). Results are the database interface's codes (0 success); a
// frame holding a NaN or an infinity is refused (kDBValueRefused) and nothing is written.
//
// It also keeps a cache of all frames by id, filled only by InitFrameTable; writes never
// touch it. Cached records keep their address for the life of the process (a reload
// copies new values into them in place, under TableMutex()).
class FrameManager {
 public:
  static FrameManager* GetInstance();
  FrameManager();
  ~FrameManager();
  FrameManager(const FrameManager&) = delete;
  FrameManager& operator=(const FrameManager&) = delete;

  // Loads every row into the cache; `transaction`: run the select in a transaction.
  int InitFrameTable(bool transaction);
  // Row callback of the load; refuses (non-zero) a row that does not convert.
  static int CBForInitFrameTable(void* data, int columns, char** values, char** names);

  // Cached record of an id, or null. ReadFrame copies it under the cache lock.
  CFrame* GetFrame(int id);
  bool ReadFrame(int id, CFrame& out);

  // Last id the database gave to a "frame_t" row; `seq` is left alone on failure.
  int GetFrameSeq(int& seq);
  // Inserts a row; the database gives the id (the record's id is not used).
  int AddFrame(const CFrame& frame, bool transaction);
  // Inserts a row under `id`.
  int AddFrame(const CFrame& frame, int id, bool transaction);
  // Whether "frame_t" has a row with that id (asks the table).
  bool CheckFrameExist(int id);
  // Rewrites the row of frame.id, or inserts it under that id when missing (the insert
  // never runs in a transaction of its own).
  int UpdateFrame(const CFrame& frame, bool transaction);
  // True when the row was deleted or did not exist.
  bool RemoveFrame(int id);

  // Guards m_frame_table and the cached records.
  static std::mutex& TableMutex();
  static std::map<int, CFrame*> m_frame_table;

 private:
  boost::shared_ptr<rc::db::DBInterface> m_db;
};

class RowReader;
// Fills a frame's ten reals from the ten columns from `first` on (x, y, z, a, b, c,
// q1..q4); false, with the reason in `row` (`of` naming the frame row), when one is not
// a finite number. Shared by the loads that join "frame_t".
bool ReadFrameColumns(RowReader& row, int first, CFrame& frame, const std::string& of = std::string());
// Assigns a frame's ten reals (x, y, z, a, b, c, q1..q4) from an aligned array: the
// frame's doubles lie at 4-byte offsets and are never converted into in place.
void SetFrameReals(const double* reals, CFrame& frame);
