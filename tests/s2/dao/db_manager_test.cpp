/*
 * Checks that all callers share one connection to the controller database, and that this
 * connection survives the replacement of its file. The first test fetches it from eight threads at
 * once; the second swaps the file underneath it and then reads and writes through a pointer
 * obtained before the swap.
 */
#include "database/dao/db_manager.h"

#include <sqlite3.h>

#include <fstream>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/temp_root.h"
#include "util/path/fixed_path.h"

namespace {

class DBManagerTest : public varnos::test::TempRootTest {};

TEST_F(DBManagerTest, OneSharedConnectionOnTheControllerDatabase) {
  const std::string path = m_temp_root.Path(util::path::kDatabase);
  EXPECT_EQ(path, rc::db::DBManager::DatabasePath());
  std::vector<rc::db::DBInterface*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, with the index captured by value, so no lock is
    // needed; the joins come before the slots are compared.
    threads.emplace_back([&seen, i]() { seen[i] = rc::db::DBManager::GetInstance()->GetRobVarDBInterface().get(); });
  }
  for (std::thread& t : threads) t.join();
  for (rc::db::DBInterface* db : seen) EXPECT_EQ(seen[0], db);
  boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->IsDBConnected());
  EXPECT_EQ(path, db->GetConnectedDBName());
  EXPECT_EQ(rc::db::kDBOk, db->ExecSQLCommand("create table t(id integer primary key, name text);"));
}

TEST_F(DBManagerTest, ReplacingTheFileReopensTheSharedConnection) {
  const std::string path = m_temp_root.Path(util::path::kDatabase);
  boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  ASSERT_EQ(rc::db::kDBOk, db->ExecSQLCommand("create table t(id integer primary key, name text);"));
  ASSERT_EQ(rc::db::kDBOk, db->ReplaceRecord("t", {"id", "name"}, {"1", "old file"}));

  const std::string replacement = m_temp_root.Root() + "/replacement.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(replacement.c_str(), &raw));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, "create table t(id integer primary key, name text);"
                                           "insert into t values(1, 'new file');", nullptr, nullptr, nullptr));
    sqlite3_close(raw);
  }
  // The swap runs as a callback so that the manager can reopen around it. A handle left open would
  // keep pointing at the removed file, and later writes would vanish with it.
  ASSERT_TRUE(rc::db::DBManager::GetInstance()->ReplaceDatabaseFile([&]() {
    boost::filesystem::remove(path);
    boost::filesystem::rename(replacement, path);
    return true;
  }));
  EXPECT_EQ(1, db->GetRecordCount("t", "name", "new file"));
  // A write after the restore lands in the file now at the path.
  ASSERT_EQ(rc::db::kDBOk, db->ReplaceRecord("t", {"id", "name"}, {"2", "after restore"}));
  // A separate raw connection reads the path itself, since the shared one would also find its own
  // row in a file no longer there.
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &raw));
  int count = 0;
  sqlite3_exec(raw, "select count(*) from t where name='after restore';",
               [](void* data, int, char** values, char**) {
                 *static_cast<int*>(data) = std::atoi(values[0]);
                 return 0;
               },
               &count, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ(1, count);
}

}  // namespace
