// The stand-in the controller runs on when its database is damaged and can be neither
// repaired nor restored: the real start (PrepareControllerDB, InitControllerDB) on a real
// SQLCipher file with a damaged page.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/stand_in.h"
#include "support/damaged_db.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

namespace {

using namespace rc::db::repair_tk;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

int Collect(void* data, int columns, char** values, char**) {
  for (int i = 0; i < columns; ++i) static_cast<std::vector<std::string>*>(data)->push_back(values[i] ? values[i] : "");
  return 0;
}

// Every row of every table, its values quoted as SQLite quotes them (so 5, 5.0, '5' and
// x'05' differ), in rowid order.
using Content = std::map<std::string, std::vector<std::string>>;
Content ContentOf(rc::db::DBInterface& db) {
  Content content;
  std::vector<std::string> tables;
  EXPECT_EQ(db.ExecSQLCommand("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';",
                              Collect, &tables),
            rc::db::kDBOk);
  for (const std::string& table : tables) {
    std::vector<std::string> info;
    EXPECT_EQ(db.ExecSQLCommand("PRAGMA table_info(" + table + ");", Collect, &info), rc::db::kDBOk);
    std::string row;
    for (size_t i = 1; i < info.size(); i += 6) row += (row.empty() ? "quote(\"" : " || '|' || quote(\"") + info[i] + "\")";
    EXPECT_EQ(db.ExecSQLCommand("SELECT " + row + " FROM " + table + " ORDER BY rowid;", Collect, &content[table]),
              rc::db::kDBOk);
  }
  return content;
}

struct KeyCase {
  const char* name;
  bool site_key_first;  // made under the configured key; else under the built-in key before one was configured
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class StandInTest : public varnos::test::TempRootTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void ConfigureSiteKey() { std::ofstream(m_temp_root.Path(rc::db::kDatabaseKeyFile)) << "the site key\n"; }
};

// The damage is in the middle of the task table's rows (an early table of the file): the
// stand-in holds every other table as stored, of the task table its rows on both sides
// of the damaged page, and a stored table the default lacks. The file, under the
// configured key or under the built-in key with another one configured, is only read:
// neither written nor re-keyed, and no journal appears beside it.
TEST_P(StandInTest, ADamagedTableCostsOnlyItsDamagedRowsAndTheFileIsOnlyRead) {
  const std::string db_path = ControllerDBPath();
  boost::filesystem::create_directories(boost::filesystem::path(db_path).parent_path());
  if (GetParam().site_key_first) ConfigureSiteKey();
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  const int pages_before = varnos::test::PageCount(db_path);
  Content stored;
  {
    rc::db::SQLite3Interface db;
    ASSERT_EQ(db.OpenDB(db_path), rc::db::kDBOk);
    ASSERT_EQ(db.ExecSQLCommand("UPDATE global_variables_t SET value = '[ 50123 ]' WHERE name = 'SOCKET_PORT';"),
              rc::db::kDBOk);
    ASSERT_EQ(db.ExecSQLCommand("DELETE FROM task_t; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < 300) INSERT INTO task_t(id, task_name, project_path) SELECT i, 'task' || "
                                "i, printf('%0300d', i) FROM n;"),
              rc::db::kDBOk);
    ASSERT_EQ(db.ExecSQLCommand("CREATE TABLE site_notes_t(id INTEGER PRIMARY KEY, weight REAL, tag BLOB, note TEXT);"
                                "INSERT INTO site_notes_t VALUES(7, 2.5, x'00ff', 'cell 4');"),
              rc::db::kDBOk);
    // A trigger of the file never reaches the stand-in: only tables are made from it.
    ASSERT_EQ(db.ExecSQLCommand("CREATE TRIGGER site_notes_guard AFTER UPDATE ON tool_t BEGIN DELETE FROM frame_t; "
                                "END;"),
              rc::db::kDBOk);
    stored = ContentOf(db);
  }
  const int pages_after = varnos::test::PageCount(db_path);
  ASSERT_GT(pages_after - pages_before, 20);
  ASSERT_TRUE(varnos::test::DamagePage(db_path, (pages_before + pages_after) / 2));
  if (!GetParam().site_key_first) ConfigureSiteKey();
  const std::string damaged = ReadAll(db_path);
  // The empty journal that the writes above left (the controller's journal mode keeps it).
  if (boost::filesystem::exists(db_path + "-journal")) {
    ASSERT_EQ(boost::filesystem::file_size(db_path + "-journal"), 0u);
    boost::filesystem::remove(db_path + "-journal");
  }

  varnos::test::LogCapture log;
  ASSERT_EQ(PrepareControllerDB().outcome, DBStartOutcome::kDamaged);
  InitControllerDB();
  // Re-keying would rewrite every page of the damaged file under the configured key.
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "re-keyed with the configured key"), 0);
  ASSERT_TRUE(ControllerDBStartReport().stand_in);
  boost::shared_ptr<rc::db::DBInterface> shared = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  EXPECT_EQ(shared->GetConnectedDBName(), ":memory:");
  const Content stand_in = ContentOf(*shared);

  for (const auto& table : stored) {
    if (table.first == "task_t") continue;
    const auto found = stand_in.find(table.first);
    ASSERT_NE(found, stand_in.end()) << table.first;
    EXPECT_TRUE(found->second == table.second) << table.first << " is not as stored";
  }
  const std::vector<std::string>& tasks = stand_in.at("task_t");
  EXPECT_LT(tasks.size(), 300u) << "the damaged page's rows are gone";
  EXPECT_GT(tasks.size(), 250u) << "only the damaged page's rows are gone";
  const std::vector<std::string>& stored_tasks = stored.at("task_t");
  size_t next = 0;  // the rows read are stored rows, in their order
  for (const std::string& task : tasks) {
    while (next < stored_tasks.size() && stored_tasks[next] != task) ++next;
    ASSERT_LT(next, stored_tasks.size()) << task;
    ++next;
  }
  EXPECT_EQ(tasks.front(), stored_tasks.front());
  EXPECT_EQ(tasks.back(), stored_tasks.back()) << "the rows after the damage";
  EXPECT_EQ(shared->GetRecordCount("sqlite_master", "type", "trigger"), 0);

  rc::db::DBManager::GetInstance()->CloseDatabase();
  EXPECT_TRUE(ReadAll(db_path) == damaged) << "the damaged file changed";
  for (const char* beside : {"-journal", "-wal", "-shm"}) {
    EXPECT_FALSE(boost::filesystem::exists(db_path + beside)) << beside;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, StandInTest,
                         ::testing::Values(KeyCase{"ConfiguredKey", true}, KeyCase{"BuiltInKeyThenASiteKey", false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Files that do not open under the controller's keys, and what is not a file: nothing is
// taken, the stand-in is the default database alone, and a FIFO is not waited on.
TEST(StandInOfAnUnopenedFileTest, TheDefaultDatabaseAlone) {
  const std::vector<std::string> cases = {"zeros", "another key", "cut header", "fifo", "missing"};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    varnos::test::TempRoot root;
    const std::string path = root.Path("/home/tovik/nfs_space/varnos.db");
    if (name == "zeros") {
      std::ofstream(path, std::ios::binary) << std::string(16384, '\0');
    } else if (name == "another key") {
      std::ofstream(root.Path(rc::db::kDatabaseKeyFile)) << "the site key before\n";
      ASSERT_TRUE(rc::db::CreateDefaultDatabase(path));
      boost::filesystem::remove(root.Path(rc::db::kDatabaseKeyFile));
    } else if (name == "cut header") {
      ASSERT_TRUE(rc::db::CreateDefaultDatabase(path));
      boost::filesystem::resize_file(path, 10);
    } else if (name == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    const std::string bytes = name == "fifo" ? "" : ReadAll(path);
    rc::db::SQLite3Interface stand_in;
    ASSERT_EQ(stand_in.OpenDB(":memory:"), rc::db::kDBOk);
    ASSERT_TRUE(rc::db::LoadDefaultContent(stand_in));
    const Content defaults = ContentOf(stand_in);

    const StandInContent taken = TakeReadableContent(path, stand_in);
    EXPECT_FALSE(taken.opened);
    EXPECT_EQ(taken.rows, 0u);
    EXPECT_TRUE(ContentOf(stand_in) == defaults);
    if (name != "fifo") {
      EXPECT_TRUE(ReadAll(path) == bytes);
    }
  }
}

}  // namespace
