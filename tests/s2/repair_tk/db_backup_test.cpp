/*
 * Tests the backup copies of the controller database: how they are named, how many are kept, in
 * what order they rank and what happens when copying fails. Most tests put small files with chosen
 * names into the backup folder, run one backup or a few rounds of the backup loop, and compare the
 * names that remain. Real databases come from MakeControllerDb with a marker text, which is read
 * back from the copy to prove its origin. The last tests cover the content check for a database
 * and the creation of the backup folder.
 */
#include "database/repair_tk/db_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <chrono>
#include <ctime>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "alarm/alarm_manager.h"
#include "database/dao/db_manager.h"
#include "database/logic/log_content_manager.h"
#include "database/manager/default_database.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/fs_util.h"
#include "s2/repair_tk/controller_db_fixture.h"
#include "support/full_disk.h"
#include "util/path/fixed_path.h"

namespace {

namespace fs = boost::filesystem;
using namespace rc::db::repair_tk;

class DBBackupTest : public varnos::test::TempRootTest {
 protected:
  // The folder of the database must exist beforehand, because SQLite creates a missing file but
  // not a missing directory.
  void SetUp() override {
    CreateFolderIfNotExist(BackupFolder(), false);
    fs::create_directories(fs::path(ControllerDBPath()).parent_path());
  }
  // The file holds only its own name as text. That is enough for the rules on which copies to
  // keep, which go by the names.
  void Touch(const std::string& name) { std::ofstream(BackupFolder() + name) << name; }
  // Sorted by name, so copies with the same prefix come out oldest first. Lower-case names sort
  // behind upper-case ones.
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
  // Eight digits for the date, a dash and six digits for the time, as in 20240101-000000.
  ASSERT_EQ(15u, time.size());
  EXPECT_EQ('-', time[8]);
}

// The new copy is written first; only then are the oldest removed, so that three remain.
// A name that claims a time still to come counts as oldest, not as newest for ever.
TEST_F(DBBackupTest, TimedBackupKeepsThreeNewest) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "current");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
  Touch("CDB_TB_20200101-000000");
  Touch("CDB_TB_20210101-000000");
  ASSERT_TRUE(CreateTimingDBBackupOnce(db));
  std::vector<std::string> timed = Files(kTimedBackupPrefix);
  ASSERT_EQ(3u, timed.size());  // with two present none is removed
  // The new copy carries the present time and so sorts behind the names from 2020 and 2021.
  const std::string first = timed.back();
  Touch("cdb_tb_20190101-000000");  // lower-case prefix counts too
  Touch("CDB_TB_20991231-000000");  // a time still to come
  Touch("CDB_FB_20300101-000000");  // full backups are thinned separately
  // Five copies are present: 2019, 2020, 2021, 2099 and the first new one. The next makes six, and
  // three must go: 2099, which counts as oldest, then 2019 and 2020.
  ASSERT_EQ(5u, Files(kTimedBackupPrefix).size());
  // A second copy in the same second as the first is refused (its name exists) and
  // removes nothing; a later one removes the three oldest.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(CreateTimingDBBackupOnce(db));
  timed = Files(kTimedBackupPrefix);
  ASSERT_EQ(3u, timed.size());
  EXPECT_EQ(timed[0], "CDB_TB_20210101-000000");
  EXPECT_EQ(timed[1], first);
  const std::string newest = BackupFolder() + timed[2];
  EXPECT_EQ("current", varnos::test::MarkerOf(newest));
  // The full backup is untouched, since thinning one kind must not count or remove the other.
  EXPECT_EQ((std::vector<std::string>{"CDB_FB_20300101-000000"}), Files(kFullBackupPrefix));
}

// A full disk while the timed backup writes: the copy fails, every older backup stays, no
// part of the copy is left, and the operator hears why, once while it lasts. With room
// again the next copy is written and only then the oldest is removed.
TEST_F(DBBackupTest, AFullDiskCostsNoBackupAndIsAnAlarmWithItsReason) {
  // The complete default database is needed here because the alarm levels come from its
  // log_content_t; the small test databases have no level column.
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(LogContentManager::GetInstance()->Inited());  // the alarm levels
  const std::vector<std::string> old = {"CDB_TB_20240101-000000", "CDB_TB_20240102-000000", "CDB_TB_20240103-000000"};
  for (const std::string& name : old) Touch(name);
  std::string why;
  {
    // The full disk lasts until the end of this block, so the loop after it has room to write
    // again.
    varnos::test::FullDisk disk(BackupFolder());
    disk.Fill(1000);
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
    EXPECT_FALSE(CreateTimingDBBackupOnce(db, &why));
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(why.compare(0, 7, "CDB_TB_"), 0) << why;
    // Lists the whole folder and not just one prefix, so that a partial copy left under any other
    // name would be noticed.
    std::vector<std::string> left;
    for (fs::directory_iterator it(BackupFolder()), end; it != end; ++it) left.push_back(it->path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, old);

    // All three rounds fail, yet only one alarm may be queued.
    DBTimingBackupLoop(std::chrono::milliseconds(10), 3);
    EXPECT_EQ(Files(kTimedBackupPrefix), old);
    EXPECT_EQ(AlarmManager::Instance()->QueuedCount(), 1u) << "told once while the disk is full";
    const boost::shared_ptr<AlarmRecord> alarm = AlarmManager::Instance()->GetFirstUnhandleAlarm();
    ASSERT_TRUE(alarm);
    // The alarm text carries code 10074 and the name of the failed copy, followed by the system's
    // reason.
    EXPECT_NE(alarm->info.find("$10074$27$CDB_TB_"), std::string::npos) << alarm->info;
    EXPECT_NE(alarm->info.find("No space left on device"), std::string::npos) << alarm->info;
  }
  DBTimingBackupLoop(std::chrono::milliseconds(10), 1);
  const std::vector<std::string> timed = Files(kTimedBackupPrefix);
  ASSERT_EQ(timed.size(), 3u);
  // Four copies existed for a moment; the one of 20240101 was removed, and the third entry is the
  // new copy.
  EXPECT_EQ(timed[0], old[1]);
  EXPECT_EQ(timed[1], old[2]);
}

TEST_F(DBBackupTest, FullBackupKeepsTwoNewest) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "full");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
  Touch("CDB_FB_20200101-000000");
  Touch("CDB_FB_20210101-000000");
  ASSERT_TRUE(CreateFullyDBBackupOnce(db));
  const std::vector<std::string> full = Files(kFullBackupPrefix);
  // Two older copies and the new one make three, so the one from 2020 is removed.
  ASSERT_EQ(2u, full.size());
  EXPECT_EQ("CDB_FB_20210101-000000", full[0]);
  EXPECT_EQ("full", varnos::test::MarkerOf(BackupFolder() + full[1]));
}

TEST_F(DBBackupTest, FullBackupOfTheSharedConnection) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "shared");
  // Takes no connection and its result is not checked here, so success is judged by the file it
  // leaves.
  CreateFullDBBackup();
  const std::vector<std::string> full = Files(kFullBackupPrefix);
  ASSERT_EQ(1u, full.size());
  EXPECT_EQ("shared", varnos::test::MarkerOf(BackupFolder() + full[0]));
}

TEST_F(DBBackupTest, TimedBackupThreadCopiesThroughTheSharedConnection) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "looped");
  DBTimingBackupLoop(std::chrono::milliseconds(10), 2);
  const std::vector<std::string> timed = Files(kTimedBackupPrefix);
  // At least one and not exactly two: rounds 10 ms apart usually fall into the same second, and a
  // second copy with the same name is refused.
  ASSERT_GE(timed.size(), 1u);
  EXPECT_EQ("looped", varnos::test::MarkerOf(BackupFolder() + timed.back()));
}

TEST_F(DBBackupTest, TimedBackupThreadStopsOnACorruptDatabase) {
  {
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
    std::vector<std::string> statements = {"create table t(id integer primary key, name text)"};
    // 400 rows of 200 characters are at least 80,000 bytes, so the range damaged below lies well
    // inside the file.
    for (int i = 1; i <= 400; ++i) {
      statements.push_back("insert into t values(" + std::to_string(i) + ", '" + std::string(200, 'x') + "')");
    }
    ASSERT_EQ(rc::db::kDBOk, db.ExecTransaction(statements));
  }
  {
    std::fstream file(ControllerDBPath(), std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites 12,288 bytes from offset 20,580 on. The start of the file stays intact, so the
    // damage is in the pages behind it. The connection was closed by the block above, so nothing
    // is written over the damage later.
    file.seekp(4096 * 5 + 100);
    for (int i = 0; i < 4096 * 3; ++i) file.put(static_cast<char>(i * 31));
  }
  const auto started = std::chrono::steady_clock::now();
  // A thousand rounds with 10 ms between them would take about ten seconds, so finishing in under
  // five shows that the loop gave up early.
  DBTimingBackupLoop(std::chrono::milliseconds(10), 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the thread ends at once";
  EXPECT_TRUE(Files(kTimedBackupPrefix).empty());
}

// Timed and full backups together by the times their names record, then the copies that
// record none (a name without a time, or one still to come) by their files' times.
TEST_F(DBBackupTest, NewestFirstOrderAcrossPrefixes) {
  // The file times contradict the names on purpose: the copy named 20250101 has one of the oldest
  // file times and must still come first. The two names from 20240101 differ by one second, which
  // puts the full backup ahead of the timed one. The last three rank by file time: 1750000000,
  // 1700000000, 1600000000.
  const std::vector<std::pair<std::string, std::time_t>> files = {
      {"CDB_TB_20240101-000000", 1800000000}, {"CDB_FB_20250101-000000", 1000000000},
      {"CDB_TB_20230101-000000", 1900000000}, {"CDB_FB_20240101-000001", 1000000000},
      {"plain", 1700000000},                  {"CDB_TB_20991231-235959", 1750000000},
      {"CDB_hand", 1600000000}};
  std::vector<std::string> paths;
  for (const auto& file : files) {
    Touch(file.first);
    fs::last_write_time(BackupFolder() + file.first, file.second);
    paths.push_back(BackupFolder() + file.first);
  }
  SortBackupsNewestFirst(paths);
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(fs::path(path).filename().string());
  EXPECT_EQ((std::vector<std::string>{"CDB_FB_20250101-000000", "CDB_FB_20240101-000001", "CDB_TB_20240101-000000",
                                      "CDB_TB_20230101-000000", "CDB_TB_20991231-235959", "plain", "CDB_hand"}),
            names);
  // The time is taken from the name, although the file time set above is a different one.
  EXPECT_EQ(BackupMadeTime(BackupFolder() + "CDB_TB_20240101-000000"), "2024-01-01 00:00:00");
  std::list<std::string> listed;
  // A missing folder yields an empty result and no exception.
  EXPECT_EQ(0u, GetFolderFilesByFilePrefix(m_temp_root.Root() + "/missing", "", listed));
}

TEST_F(DBBackupTest, ContentCheck) {
  const std::string dir = m_temp_root.Root() + "/";
  varnos::test::MakeControllerDb(dir + "valid.db", "v");
  // Both a keyed and an unkeyed database must pass the check, while one keyed with something else
  // must fail.
  varnos::test::MakeControllerDb(dir + "keyed.db", "k", rc::db::EncryptDataBaseKey());
  // A table without rows is as bad as a missing one where rows are required; task_t only has to
  // exist.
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
  // Opening a missing path with SQLite would normally create it, so the check must not leave an
  // empty database behind.
  EXPECT_FALSE(fs::exists(dir + "missing.db"));
}

TEST_F(DBBackupTest, CreateFolderReplacesFilesAndClosesTheFolderToOtherAccounts) {
  const std::string path = m_temp_root.Root() + "/folder";
  { std::ofstream(path) << "a file"; }
  // A plain file stands where the folder should be and is replaced by it, even though the path is
  // given with a trailing slash.
  CreateFolderIfNotExist(path + "/", false);
  EXPECT_TRUE(fs::is_directory(path));
  std::ofstream(path + "/inside") << "kept";
  ::chmod(path.c_str(), 0777);
  // On an existing folder only the permissions change, from 0777 to 0700, and its content stays.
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
  // The link has to survive, because replacing it with a new folder would hide the backups stored
  // behind it.
  CreateFolderIfNotExist(linked, false);
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::exists(linked + "/CDB_TB_20240101-000000"));
  const std::string dangling = m_temp_root.Root() + "/dangling";
  fs::create_symlink(m_temp_root.Root() + "/nowhere", dangling);
  CreateFolderIfNotExist(dangling, false);
  // The link itself is replaced by a real folder; creating the missing target would leave the link
  // in place.
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_TRUE(fs::is_directory(dangling));
}

}  // namespace
