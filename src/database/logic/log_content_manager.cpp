#include "database/logic/log_content_manager.h"
#include "database/dao/row_load.h"

#include <cstdint>
#include <mutex>
#include <typeinfo>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/logic/record_text.h"

LogContentManager* LogContentManager::GetInstance() {
  static LogContentManager instance;
  return &instance;
}

LogContentManager::LogContentManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {}

LogContentManager::~LogContentManager() { m_db.reset(); }

bool LogContentManager::Inited() {
  std::unique_lock<std::shared_timed_mutex> lock(m_mutex);
  if (m_loaded) return true;
  bool read = false;
  const int result =
      rc::db::LoadRows(*m_db, "select id,level from log_content_t", CBForInitLogContentTable, &m_levels, false,
                       "log_content_t", &read);
  // The codes that convert are used even when some rows did not.
  m_loaded = read;
  if (result != rc::db::kDBOk) {
    LOG(ERROR) << "LogContentManager  init failed";
    return false;
  }
  return true;
}

ALARM_LEVEL LogContentManager::QueryLogLevel(const std::string& code) {
  std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
  const auto it = m_levels.find(code);
  return it == m_levels.end() ? ALARM_LEVEL_NONE : it->second;
}

// Runs under the exclusive lock that Inited holds.
int LogContentManager::CBForInitLogContentTable(void* table, int columns, char** values, char**) {
  auto* levels = static_cast<std::map<std::string, ALARM_LEVEL>*>(table);
  if (columns < 2 || values[0] == nullptr) {
    LOG(ERROR) << "Init log content manager failed, a row without an alarm code";
    return -1;
  }
  int level = 0;
  if (!record_text::ParseInt(values[1], level)) {
    LOG(ERROR) << "Init log content manager failed, reason[bad lexical cast: source type value could not be "
                  "interpreted as target]:\n source type["
               << typeid(const char*).name() << "] ----> targetbc type[" << typeid(int32_t).name() << "]";
    return -1;
  }
  if (!levels->emplace(values[0], static_cast<ALARM_LEVEL>(level)).second) {
    LOG(ERROR) << "Insert alarm code failed";
    return -1;
  }
  return 0;
}
