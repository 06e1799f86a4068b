#include "database/logic/log_content_manager.h"

#include <cerrno>
#include <cstdlib>

#include <glog/logging.h>

#include "database/dao/db_manager.h"

namespace {

// Strict decimal: optional sign, digits, nothing else, within int32.
bool ParseLevel(const char* text, int* out) {
  if (text == nullptr || *text == '\0') return false;
  const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

LogContentManager* LogContentManager::GetInstance() {
  static LogContentManager instance;
  return &instance;
}

LogContentManager::LogContentManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {}

bool LogContentManager::Inited() {
  if (m_loaded) return true;
  const int result = m_db->ExecSql("select id,level from log_content_t", CBForInitLogContentTable, &m_levels, false);
  if (result != rc::db::kDBOk) {
    LOG(ERROR) << "LogContentManager  init failed";
    return false;
  }
  m_loaded = true;
  return true;
}

ALARM_LEVEL LogContentManager::QueryLogLevel(const std::string& code) {
  const auto it = m_levels.find(code);
  return it == m_levels.end() ? ALARM_LEVEL_NONE : it->second;
}

int LogContentManager::CBForInitLogContentTable(void* table, int columns, char** values, char**) {
  auto* levels = static_cast<std::map<std::string, ALARM_LEVEL>*>(table);
  if (columns < 2 || values[0] == nullptr) return -1;
  int level = 0;
  if (!ParseLevel(values[1], &level)) {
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
