#pragma once

#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"
#include "database/logic/frame_record.h"

// Payloads ("load_t"). The tool manager writes a tool's load row through it inside the
// tool's transaction (flag false). The cache is filled only by InitLoadTable; writes
// never touch it. Results are the database interface's codes; a load holding a NaN or
// an infinity is refused (kDBValueRefused) and nothing is written.
class LoadManager {
 public:
  static LoadManager* GetInstance();
  LoadManager();
  ~LoadManager();
  LoadManager(const LoadManager&) = delete;
  LoadManager& operator=(const LoadManager&) = delete;

  // `transaction`: run the select in a transaction of its own.
  int InitLoadTable(bool transaction);
  static int CBForInitLoadTable(void* data, int columns, char** values, char** names);

  Load* GetLoad(int id);
  bool ReadLoad(int id, Load& out);  // consistent copy of a cached record

  int GetLoadSeq(int& seq);
  int AddLoad(const Load& load, bool transaction);          // the database gives the id
  int AddLoad(const Load& load, int id, bool transaction);  // under `id`
  bool CheckLoadExist(int id);
  // Rewrites the row of load.id, or inserts it under that id (never in a transaction of
  // its own) when missing.
  int UpdateLoad(const Load& load, bool transaction);

  static std::mutex& TableMutex();
  static std::map<int, Load*> m_load_table;

 private:
  boost::shared_ptr<rc::db::DBInterface> m_db;
};

class RowReader;
// Fills a load's name and fourteen numbers from the fifteen columns from `first` on
// (name, mass, x, y, z, a, b, c, q1..q4, ix, iy, iz); false, with the reason in `row`
// (`of` naming the load row), when one is missing or not a finite number.
bool ReadLoadColumns(RowReader& row, int first, Load& load, const std::string& of = std::string());
