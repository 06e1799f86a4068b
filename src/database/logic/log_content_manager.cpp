/*
 * Answers what level an alarm code has, from two maps in memory. One is loaded from the
 * controller's database by Inited; the other is built once from the default content, in a
 * temporary in-memory database. Inited compares the two, has AddRows write the codes the table
 * lacks, and takes them into the loaded map once that has succeeded. QueryLogLevel reads the
 * loaded map under a shared lock, while DefaultLogLevel reads the default one.
 */
#include "database/logic/log_content_manager.h"
#include "database/dao/row_load.h"

#include <cstdint>
#include <mutex>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/dao/sqlite3_interface.h"
#include "database/logic/row_reader.h"
#include "database/manager/default_database.h"

namespace {

typedef std::map<std::string, ALARM_LEVEL> Levels;

// The levels of the default alarm table, read from the default database made in memory.
Levels ReadDefaultLevels() {
  Levels levels;
  rc::db::SQLite3Interface db;
  if (db.OpenDB(":memory:") != rc::db::kDBOk || !rc::db::LoadDefaultContent(db) ||
      db.ExecSql("select id,level from log_content_t", LogContentManager::CBForInitLogContentTable, &levels, false) !=
          rc::db::kDBOk) {
    LOG(ERROR) << "The default alarm table can't be read";
  }
  return levels;
}

// The language makes this initialisation happen once even with several threads calling, and the
// map is constant afterwards, so lookups need no lock. A failed read is kept as well and is not
// tried again.
const Levels& DefaultLevels() {
  static const Levels levels = ReadDefaultLevels();
  return levels;
}

}  // namespace

LogContentManager* LogContentManager::GetInstance() {
  static LogContentManager instance;
  return &instance;
}

LogContentManager::LogContentManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {}

LogContentManager::~LogContentManager() { m_db.reset(); }

bool LogContentManager::Inited() {
  Levels missing;
  {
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
    // Only codes are compared, not levels: if the table has A and B and the defaults have A, B and
    // C, just C is missing, and A keeps its stored level even where the default differs.
    for (const auto& level : DefaultLevels()) {
      if (m_levels.count(level.first) == 0) missing.insert(level);
    }
  }
  // Without the map's lock: a thread in a transaction may report an alarm meanwhile.
  if (!missing.empty() && AddRows(missing)) {
    std::unique_lock<std::shared_timed_mutex> lock(m_mutex);
    m_levels.insert(missing.begin(), missing.end());
  }
  return true;
}

bool LogContentManager::AddRows(const std::map<std::string, ALARM_LEVEL>& missing) {
  int res = rc::db::kDBOk;
  {
    // The first failing insert ends the loop, and Commit is reached only when every insert
    // succeeded. The inner braces end the transaction object before the outcome is logged.
    rc::db::DBTransaction transaction(*m_db);
    res = transaction.Result();
    for (auto it = missing.begin(); it != missing.end() && res == rc::db::kDBOk; ++it) {
      // A code that already has a row inserts nothing and is no error. The code is bound twice,
      // once as the new id and once for the check.
      res = m_db->ExecSQLCommand(
          "INSERT INTO log_content_t (id, level) SELECT ?, ? WHERE NOT EXISTS "
          "(SELECT 1 FROM log_content_t WHERE id = ?);",
          {it->first, std::to_string(it->second), it->first}, nullptr, nullptr);
    }
    if (res == rc::db::kDBOk) res = transaction.Commit();
  }
  if (res != rc::db::kDBOk) {
    // The alarm intake still raises them, at their default levels.
    LOG(ERROR) << "log_content_t lacks " << missing.size() << " alarm codes of this version, which can't be added";
    return false;
  }
  LOG(WARNING) << "log_content_t lacked " << missing.size() << " alarm codes of this version, added with their "
               << "default levels (first " << missing.begin()->first << ")";
  return true;
}

ALARM_LEVEL LogContentManager::DefaultLogLevel(const std::string& code) {
  const Levels& levels = DefaultLevels();
  const auto it = levels.find(code);
  return it == levels.end() ? ALARM_LEVEL_NONE : it->second;
}

ALARM_LEVEL LogContentManager::QueryLogLevel(const std::string& code) {
  std::shared_lock<std::shared_timed_mutex> lock(m_mutex);
  const auto it = m_levels.find(code);
  return it == m_levels.end() ? ALARM_LEVEL_NONE : it->second;
}

// Runs under the exclusive lock that Inited holds.
int LogContentManager::CBForInitLogContentTable(void* table, int columns, char** values, char** names) {
  // The target map comes in as a pointer, so the same callback fills m_levels and the local map of
  // ReadDefaultLevels.
  auto* levels = static_cast<std::map<std::string, ALARM_LEVEL>*>(table);
  RowReader row(columns, values, names);
  const char* code = nullptr;
  int level = 0;
  if (!row.Columns(2) || !row.Text(0, code) || !row.Int(1, level)) return row.Refuse();
  // For a repeated code emplace changes nothing, so the level of the first row stays.
  if (!levels->emplace(code, static_cast<ALARM_LEVEL>(level)).second) {
    return row.Refuse("a second row of the alarm code");
  }
  return 0;
}
