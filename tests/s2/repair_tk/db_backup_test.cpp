#include "database/repair_tk/db_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <list>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/fs_util.h"
#include "s2/repair_tk/controller_db_fixture.h"
#include "util/path/fixed_path.h"

namespace {

namespace fs = boost::filesystem;
using namespace rc::db::repair_tk;

class DBBackupTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    CreateFolderIfNotExist(BackupFolder(), false);
    fs::create_directories(fs::path(ControllerDBPath()).parent_path());
  }
  void Touch(const std::string& name) { std::ofstream(BackupFolder() + name) << name; }
  std::vector<std::string> Files(const std::string& prefix) {
    std::list<std::string> files;
    GetFolderFilesByFilePrefix(BackupFolder(), prefix, files);
    std::vector<std::string> names;
    for (const std::string& f : files) names.push_back(fs::path(f).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DBBackupTest, FolderAndVersionNames) {
  EXPECT_EQ(m_temp_root.Root() + "/home/tovik/nfs_space/.db_backup/" + kBackupVersion + "/", BackupFolder());
#ifdef VARNOS_SIX_AXIS
  EXPECT_STREQ("3.9.0.f_alpha", kBackupVersion);
#else
  EXPECT_STREQ("3.9.0.QLB4.f_alpha", kBackupVersion);
#endif
  const std::string time = BackupTimeText();
  ASSERT_EQ(15u, time.size());
  EXPECT_EQ('-', time[8]);
}

TEST_F(DBBackupTest, TimedBackupKeepsThreeNewest) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "current");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
  Touch("CDB_TB_20200101-000000");
  Touch("CDB_TB_20210101-000000");
  CreateTimingDBBackupOnce(db);
  std::vector<std::string> timed = Files(kTimedBackupPrefix);
  ASSERT_EQ(3u, timed.size());  // with two present none is removed
  Touch("cdb_tb_20190101-000000");  // lower-case prefix counts too
  Touch("CDB_FB_20300101-000000");  // full backups are thinned separately
  timed = Files(kTimedBackupPrefix);
  ASSERT_EQ(4u, timed.size());
  // The two oldest go before the new copy is written (which is refused when it falls
  // into the same second as the first copy: its name exists already).
  CreateTimingDBBackupOnce(db);
  timed = Files(kTimedBackupPrefix);
  EXPECT_TRUE(timed.size() == 2u || timed.size() == 3u) << timed.size();
  EXPECT_EQ(timed.end(), std::find(timed.begin(), timed.end(), "cdb_tb_20190101-000000"));
  EXPECT_EQ(timed.end(), std::find(timed.begin(), timed.end(), "CDB_TB_20200101-000000"));
  EXPECT_NE(timed.end(), std::find(timed.begin(), timed.end(), "CDB_TB_20210101-000000"));
  EXPECT_EQ((std::vector<std::string>{"CDB_FB_20300101-000000"}), Files(kFullBackupPrefix));
  const std::string newest = BackupFolder() + timed.back();
  EXPECT_EQ("current", varnos::test::MarkerOf(newest));
  EXPECT_FALSE(fs::exists(newest + ".part"));
}

TEST_F(DBBackupTest, FullBackupKeepsTwoNewest) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "full");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
  Touch("CDB_FB_20200101-000000");
  Touch("CDB_FB_20210101-000000");
  ASSERT_TRUE(CreateFullyDBBackupOnce(db));
  const std::vector<std::string> full = Files(kFullBackupPrefix);
  ASSERT_EQ(2u, full.size());
  EXPECT_EQ("CDB_FB_20210101-000000", full[0]);
  EXPECT_EQ("full", varnos::test::MarkerOf(BackupFolder() + full[1]));
}

TEST_F(DBBackupTest, FullBackupOfTheSharedConnection) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "shared");
  CreateFullDBBackup();
  const std::vector<std::string> full = Files(kFullBackupPrefix);
  ASSERT_EQ(1u, full.size());
  EXPECT_EQ("shared", varnos::test::MarkerOf(BackupFolder() + full[0]));
}

TEST_F(DBBackupTest, TimedBackupThreadCopiesThroughTheSharedConnection) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "looped");
  DBTimingBackupLoop(std::chrono::milliseconds(10), 2);
  const std::vector<std::string> timed = Files(kTimedBackupPrefix);
  ASSERT_GE(timed.size(), 1u);
  EXPECT_EQ("looped", varnos::test::MarkerOf(BackupFolder() + timed.back()));
}

TEST_F(DBBackupTest, TimedBackupThreadStopsOnACorruptDatabase) {
  {
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
    std::vector<std::string> statements = {"create table t(id integer primary key, name text)"};
    for (int i = 1; i <= 400; ++i) {
      statements.push_back("insert into t values(" + std::to_string(i) + ", '" + std::string(200, 'x') + "')");
    }
    ASSERT_EQ(rc::db::kDBOk, db.ExecTransaction(statements));
  }
  {
    std::fstream file(ControllerDBPath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 5 + 100);
    for (int i = 0; i < 4096 * 3; ++i) file.put(static_cast<char>(i * 31));
  }
  const auto started = std::chrono::steady_clock::now();
  DBTimingBackupLoop(std::chrono::milliseconds(10), 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the thread ends at once";
  EXPECT_TRUE(Files(kTimedBackupPrefix).empty());
}

TEST_F(DBBackupTest, NewestFirstOrderAcrossPrefixes) {
  std::vector<std::string> names = {"/b/CDB_TB_20240101-000000", "/b/CDB_FB_20250101-000000",
                                    "/b/CDB_TB_20230101-000000", "/b/CDB_FB_20240101-000001", "/b/plain"};
  std::stable_sort(names.begin(), names.end(), CompareBackupTimeSuffix);
  EXPECT_EQ((std::vector<std::string>{"/b/plain", "/b/CDB_FB_20250101-000000", "/b/CDB_FB_20240101-000001",
                                      "/b/CDB_TB_20240101-000000", "/b/CDB_TB_20230101-000000"}),
            names);
  EXPECT_FALSE(CompareBackupTimeSuffix("/b/x", "/b/y"));
  std::list<std::string> files;
  EXPECT_EQ(0u, GetFolderFilesByFilePrefix(m_temp_root.Root() + "/missing", "", files));
}

TEST_F(DBBackupTest, ContentCheck) {
  const std::string dir = m_temp_root.Root() + "/";
  varnos::test::MakeControllerDb(dir + "valid.db", "v");
  varnos::test::MakeControllerDb(dir + "keyed.db", "k", rc::db::EncryptDataBaseKey());
  varnos::test::MakeControllerDb(dir + "empty_frame.db", "e", "", "", "frame_t");
  varnos::test::MakeControllerDb(dir + "no_task.db", "t", "", "task_t");
  varnos::test::MakeControllerDb(dir + "wrong_key.db", "w", "not the key");
  { std::ofstream(dir + "junk.db") << std::string(5000, 'j'); }
  EXPECT_FALSE(IsControllerDBCorrupt(dir + "valid.db"));
  EXPECT_FALSE(IsControllerDBCorrupt(dir + "keyed.db"));
  EXPECT_TRUE(IsControllerDBCorrupt(dir + "empty_frame.db"));
  EXPECT_TRUE(IsControllerDBCorrupt(dir + "no_task.db"));
  EXPECT_TRUE(IsControllerDBCorrupt(dir + "wrong_key.db"));
  EXPECT_TRUE(IsControllerDBCorrupt(dir + "junk.db"));
  EXPECT_TRUE(IsControllerDBCorrupt(dir + "missing.db"));
  EXPECT_FALSE(fs::exists(dir + "missing.db"));
}

TEST_F(DBBackupTest, CreateFolderReplacesFilesAndClosesTheFolderToOtherAccounts) {
  const std::string path = m_temp_root.Root() + "/folder";
  { std::ofstream(path) << "a file"; }
  CreateFolderIfNotExist(path + "/", false);
  EXPECT_TRUE(fs::is_directory(path));
  std::ofstream(path + "/inside") << "kept";
  ::chmod(path.c_str(), 0777);
  CreateFolderIfNotExist(path, false);
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_TRUE(fs::exists(path + "/inside"));
  CreateFolderIfNotExist("", false);  // nothing

  // A link to a folder stands for the folder; a link to nothing is replaced.
  const std::string real = m_temp_root.Root() + "/elsewhere";
  fs::create_directories(real);
  std::ofstream(real + "/CDB_TB_20240101-000000") << "backup";
  const std::string linked = m_temp_root.Root() + "/linked";
  fs::create_symlink(real, linked);
  CreateFolderIfNotExist(linked, false);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(linked + "/CDB_TB_20240101-000000"));
  const std::string dangling = m_temp_root.Root() + "/dangling";
  fs::create_symlink(m_temp_root.Root() + "/nowhere", dangling);
  CreateFolderIfNotExist(dangling, false);
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_TRUE(fs::is_directory(dangling));
}

}  // namespace
