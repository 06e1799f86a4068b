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
class LogContentManager : private boost::noncopyable {
 public:
  static LogContentManager* GetInstance();
  virtual ~LogContentManager();

  // Loads the level table once; true when it is loaded (now or before). A failed load
  // keeps the rows read before the failing one.
  bool Inited();
  // The stored level of a code (exact match), 4 (no level) when unknown or before the
  // load. Memory only.
  ALARM_LEVEL QueryLogLevel(const std::string& code);

  // Row callback of the load; `table` is the level map. 0 accepts the row, -1 stops.
  static int CBForInitLogContentTable(void* table, int columns, char** values, char** names);

 private:
  LogContentManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::map<std::string, ALARM_LEVEL> m_levels;
  mutable std::shared_timed_mutex m_mutex;
  bool m_loaded = false;
};
