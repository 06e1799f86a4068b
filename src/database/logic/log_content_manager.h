#pragma once

#include <map>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "alarm/alarm_record.h"
#include "database/dao/db_interface.h"

// The alarm-code table "log_content_t" (code -> level), loaded once at start-up and
// read from memory by the alarm intake.
class LogContentManager : private boost::noncopyable {
 public:
  static LogContentManager* GetInstance();
  virtual ~LogContentManager() {}

  // Loads the level table once; true when it is loaded.
  bool Inited();
  // The stored level of a code, 4 (no level) when unknown or before the load. Memory
  // only, no lock: the table does not change after the load.
  ALARM_LEVEL QueryLogLevel(const std::string& code);

  static int CBForInitLogContentTable(void* table, int columns, char** values, char** names);

 private:
  LogContentManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::map<std::string, ALARM_LEVEL> m_levels;
  bool m_loaded = false;
};
