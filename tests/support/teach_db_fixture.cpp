/*
 * Puts a fault-injecting wrapper in place of the process's shared database connection, so that
 * code using that connection and the helpers here run through the same object. The helpers seed
 * and read tables, and ForEachFailingStatement uses the wrapper to check that a change leaves no
 * trace when one of its statements fails.
 */
#include "support/teach_db_fixture.h"

#include <boost/make_shared.hpp>

#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"

namespace varnos {
namespace test {

namespace {

// Row callback in SQLite's form: 0 asks for the next row, anything else would abort the query. A
// row of 1, NULL and x becomes "1|<null>|x".
int CollectRows(void* data, int columns, char** values, char**) {
  std::string row;
  for (int i = 0; i < columns; ++i) {
    if (i) row += '|';
    row += values[i] ? values[i] : "<null>";
  }
  static_cast<std::vector<std::string>*>(data)->push_back(row);
  return 0;
}

}  // namespace

void TeachDbTest::SetUp() {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  rc::db::DBManager* manager = rc::db::DBManager::GetInstance();
  // A reference to the manager's own pointer: assigning to it below changes the connection that
  // later callers get.
  boost::shared_ptr<rc::db::DBInterface>& shared = manager->GetRobVarDBInterface();
  // The connection is opened once per process, in the root of the first test. When one
  // process runs several tests (a filter on the command line), an earlier test's root is
  // gone: take back the plain connection and move it to this test's database.
  while (boost::shared_ptr<FaultInjectingDB> earlier = boost::dynamic_pointer_cast<FaultInjectingDB>(shared)) {
    shared = earlier->Inner();
  }
  if (shared->GetConnectedDBName() != rc::db::DBManager::DatabasePath()) {
    ASSERT_TRUE(manager->ReplaceDatabaseFile([] { return true; })) << rc::db::DBManager::DatabasePath();
  }
  m_db = boost::make_shared<FaultInjectingDB>(shared);
  shared = m_db;
}

// A failed ASSERT leaves only this function; the calling test runs on, marked as failed.
void TeachDbTest::Exec(const std::string& sql) { ASSERT_EQ(rc::db::kDBOk, m_db->ExecSQLCommand(sql)) << sql; }

std::string TeachDbTest::Text(const std::string& sql) {
  std::string text = "<none>";
  const int res = m_db->GetResultData(sql, text);
  EXPECT_TRUE(res == rc::db::kDBOk || res == rc::db::kDBNoRow) << sql;
  return text;
}

int TeachDbTest::Count(const std::string& table) {
  int count = -1;
  EXPECT_EQ(rc::db::kDBOk, m_db->GetResultData("select count(*) from " + table + ";", count));
  return count;
}

std::vector<std::string> TeachDbTest::Rows(const std::string& table, const std::string& order) {
  std::vector<std::string> rows;
  EXPECT_EQ(rc::db::kDBOk, m_db->ExecSQLCommand("select * from " + table + " order by " + order + ";", CollectRows, &rows));
  return rows;
}

// `change` is run repeatedly from the same starting state, so it must be repeatable; the effect of
// the last, successful run stays. With three statements, runs 1 to 3 each hit a failure and run 4
// finds none, which ends the loop.
void TeachDbTest::ForEachFailingStatement(const std::vector<std::string>& tables,
                                          const std::function<bool()>& change) {
  std::vector<std::vector<std::string>> before;
  for (const std::string& table : tables) before.push_back(Rows(table));
  // The autoincrement counters are compared too, since an insert that is not rolled back moves
  // them. They are stored last, behind the entries that match `tables` by index.
  before.push_back(Rows("sqlite_sequence", "name"));
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE("statement " + std::to_string(n) + " fails");
    m_db->FailAt(n);
    const bool ok = change();
    const bool fired = m_db->Fired();
    // Disarmed before the tables are read again, as Rows uses the same connection.
    m_db->FailAt(0);
    if (!fired) {
      EXPECT_TRUE(ok) << "the change failed without an injected failure";
      EXPECT_GT(n, 2) << "a change of several rows runs more than two statements";
      return;
    }
    EXPECT_FALSE(ok) << "a failed statement was reported as success";
    for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(before[i], Rows(tables[i])) << tables[i];
    EXPECT_EQ(before.back(), Rows("sqlite_sequence", "name")) << "sqlite_sequence";
  }
  ADD_FAILURE() << "the change never succeeded";
}

}  // namespace test
}  // namespace varnos
