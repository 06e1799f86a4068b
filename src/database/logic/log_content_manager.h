#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "alarm/alarm_record.h"
#include "database/dao/db_interface.h"

// The alarm-code table "log_content_t" (code -> level), loaded once at start-up and
// read from memory by the alarm intake, from every thread that reports alarms. The
// load takes the map's lock exclusively; lookups share it, so a report that comes
// while start-up loads never sees a map being changed.
//
// A database made by an older version lacks the codes added since: the load adds the
// rows of the default alarm table (db/) that the database lacks, with their default
// levels, and leaves the database's own rows as they are.
class LogContentManager : private boost::noncopyable {
 public:
  static LogContentManager* GetInstance();
  virtual ~LogContentManager();

  // Loads the level table once; true when it is loaded (now or before). A failed load
  // keeps the rows read before the failing one. After a load that read every row, the
  // default rows the table lacks are added to it (logged; a database that takes no
  // writes keeps its table as it is).
  bool Inited();
  // The stored level of a code (exact match), 4 (no level) when unknown or before the
  // load. Memory only.
  ALARM_LEVEL QueryLogLevel(const std::string& code);
  // The level of a code in the default alarm table built into the program (exact
  // match), 4 when it is not there. Made once, at the first call (Inited makes it).
  static ALARM_LEVEL DefaultLogLevel(const std::string& code);

  // Row callback of the load; `table` is the level map. 0 accepts the row, -1 stops.
  static int CBForInitLogContentTable(void* table, int columns, char** values, char** names);

 private:
  LogContentManager();
  // Adds the rows `missing` (code -> level) to the table, in one transaction; true when
  // all were added.
  bool AddRows(const std::map<std::string, ALARM_LEVEL>& missing);

  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::map<std::string, ALARM_LEVEL> m_levels;
  mutable std::shared_timed_mutex m_mutex;
  bool m_loaded = false;
};
