#include "database/repair_tk/repair_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "database/repair_tk/fs_util.h"
#include "database/repair_tk/salvage.h"
#include "database/manager/default_database.h"
#include "s2/repair_tk/controller_db_fixture.h"
#include "support/damaged_db.h"

namespace {

namespace fs = boost::filesystem;
using namespace rc::db::repair_tk;

// The Debian sqlcipher shell as the toolkit; it notes its arguments and environment.
const char* const kShellToolkit =
    "#!/bin/sh\n"
    "echo \"$@\" >> ./toolkit.args\n"
    "env >> ./toolkit.env\n"
    "exec sqlcipher \"$@\"\n";

// A toolkit whose reads for the dump method hang and whose ".recover" works (as a dump
// of the shell).
const char* const kRecoverOnlyToolkit =
    "#!/bin/sh\n"
    "[ \"$1\" = \"--version\" ] && exit 0\n"
    "input=$(cat)\n"
    "case \"$input\" in\n"
    "  *.recover*) printf '%s\\n' \"$input\" | sed 's/^\\.recover$/.dump/' | sqlcipher \"$1\" ;;\n"
    "  *sqlite_master*) sleep 30 ;;\n"
    "  *) printf '%s\\n' \"$input\" | sqlcipher \"$1\" ;;\n"
    "esac\n";

// A toolkit that hangs on every export.
const char* const kHangingToolkit =
    "#!/bin/sh\n"
    "[ \"$1\" = \"--version\" ] && exit 0\n"
    "exec sleep 30\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RepairDBTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    CreateFolderIfNotExist(BackupFolder(), false);
    fs::create_directories(fs::path(ControllerDBPath()).parent_path());
  }
  void InstallToolkit(const char* script) {
    std::ofstream(kControllerToolkit) << script;
    ::chmod(kControllerToolkit, 0700);
  }
  std::string Backup(const std::string& name) { return BackupFolder() + name; }
};

TEST_F(RepairDBTest, RepairFromTheDamagedFileWithTheShellKeepsTheKeyOffCommandLines) {
  InstallToolkit(kShellToolkit);
  const std::string key = rc::db::EncryptDataBaseKey();
  varnos::test::MakeControllerDb(ControllerDBPath(), "original", key);
  ASSERT_TRUE(RecoverEnvCheck());
  EXPECT_FALSE(ExistDBRecoverSentinelOrNot());

  ASSERT_TRUE(PerformingDBRecover());
  EXPECT_EQ("original", varnos::test::MarkerOf(ControllerDBPath()));
  EXPECT_FALSE(IsControllerDBCorrupt(ControllerDBPath()));
  EXPECT_TRUE(fs::exists(ControllerDBPath() + kRecoverKeepSuffix));
  EXPECT_TRUE(fs::exists(std::string(kRecoverWorkFolder) + "/backup.db"));
  EXPECT_FALSE(fs::exists(std::string(kRecoverWorkFolder) + "/recover.db"));
  EXPECT_TRUE(ExistDBRecoverSentinelOrNot());
  EXPECT_FALSE(UsingBackupDBToRestoreOrNot());
  // The repaired file is keyed like the original.
  EXPECT_NE("SQLite format 3", ReadAll(ControllerDBPath()).substr(0, 15));

  const std::string args = ReadAll("toolkit.args");
  EXPECT_NE(std::string::npos, args.find("recover.db"));
  EXPECT_EQ(std::string::npos, args.find(key));
  EXPECT_EQ(std::string::npos, ReadAll("toolkit.env").find(key));
  struct stat st;
  ASSERT_EQ(0, ::stat(kControllerToolkit, &st));
  EXPECT_EQ(0u, st.st_mode & 0022u) << "the toolkit must not be writable by others";
}

// The shell's export of a damaged file opens a transaction and ends in "ROLLBACK; -- due
// to errors", which the filter drops: what the export read is committed all the same, so
// the repaired file holds every table and the value taught last.
TEST_F(RepairDBTest, TheRepairOfADamagedFileKeepsWhatTheShellCouldRead) {
  InstallToolkit(kShellToolkit);
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(varnos::test::SetToolX(ControllerDBPath(), "tool2", "123.5"));
  // The table made last: the export has read every other one when it meets the damage.
  ASSERT_TRUE(varnos::test::DamageTablePage(ControllerDBPath(), "conveyors_params_t"));
  ASSERT_TRUE(IsControllerDBCorrupt(ControllerDBPath()));

  ASSERT_TRUE(TryToRecoverControllerDB());
  EXPECT_FALSE(IsControllerDBCorrupt(ControllerDBPath()));
  EXPECT_EQ(varnos::test::ToolX(ControllerDBPath(), "tool2"), "123.5");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(ControllerDBPath()));
  int tables = 0;
  ASSERT_EQ(rc::db::kDBOk, db.GetResultData("select count(*) from sqlite_master where type='table' and "
                                            "name!='sqlite_sequence';",
                                            tables));
  EXPECT_EQ(tables, 29);
  EXPECT_TRUE(db.TestTableExist("conveyors_params_t"));
}

// Damage in the first table of the file: the shell stops reading at a damaged page, so
// one export of the whole file would lose every table after it. Read table by table, the
// repair keeps every other table whole, and of the damaged one every row that is not on
// the damaged page.
TEST_F(RepairDBTest, DamageInAnEarlyTableCostsOnlyItsDamagedRows) {
  InstallToolkit(kShellToolkit);
  const std::string db_path = ControllerDBPath();
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(varnos::test::SetToolX(db_path, "tool2", "123.5"));
  const int pages_before = varnos::test::PageCount(db_path);
  std::map<std::string, int> rows_before;
  {
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(db_path));
    std::string first;
    ASSERT_EQ(rc::db::kDBOk,
              db.GetResultData("select name from sqlite_master where type='table' order by rowid limit 1;", first));
    ASSERT_EQ(first, "task_t");
    // Rows over many pages of their own, at the end of the file.
    ASSERT_EQ(rc::db::kDBOk, db.ExecSQLCommand("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                               "WHERE i < 300) INSERT INTO task_t(id, task_name, project_path) "
                                               "SELECT i, 'task' || i, printf('%0300d', i) FROM n;"));
    char** result = nullptr;
    int rows = 0, columns = 0;
    ASSERT_EQ(rc::db::kDBOk, db.GetTable("sqlite_master", result, rows, columns, "type", "table"));
    for (int r = 1; r <= rows; ++r) {
      const std::string name = result[r * columns + 1];
      rows_before[name] = db.GetRecordCount(name, "", "");
    }
    db.FreeTable(result);
  }
  const int pages_after = varnos::test::PageCount(db_path);
  ASSERT_GT(pages_after - pages_before, 20);
  ASSERT_TRUE(varnos::test::DamagePage(db_path, (pages_before + pages_after) / 2));
  ASSERT_TRUE(IsControllerDBCorrupt(db_path));

  ASSERT_TRUE(TryToRecoverControllerDB());
  EXPECT_FALSE(IsControllerDBCorrupt(db_path));
  EXPECT_EQ(varnos::test::ToolX(db_path, "tool2"), "123.5");
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(db_path));
  for (const auto& table : rows_before) {
    if (table.first == "task_t") continue;
    EXPECT_EQ(db.GetRecordCount(table.first, "", ""), table.second) << table.first;
  }
  const int tasks = db.GetRecordCount("task_t", "", "");
  EXPECT_LT(tasks, 300) << "the damaged page's rows are gone";
  EXPECT_GT(tasks, 250) << "only the damaged page's rows are gone";
  int whole = 0;
  ASSERT_EQ(rc::db::kDBOk, db.GetResultData("select count(*) from task_t where task_name = 'task' || id and "
                                            "project_path = printf('%0300d', id);",
                                            whole));
  EXPECT_EQ(whole, tasks);
  int ends = 0;
  ASSERT_EQ(rc::db::kDBOk, db.GetResultData("select count(*) from task_t where id in (1, 300);", ends));
  EXPECT_EQ(ends, 2) << "the rows on both sides of the damage";
}

// "Newest" is by the time a backup recorded when it was made: a name that claims a time
// still to come (a clock that was wrong, a copy named by hand) does not win, and copies
// that record no time come after every other, the newest file first.
TEST_F(RepairDBTest, TheNewestBackupIsTheOneMadeLastNotTheOneNamedLatest) {
  const std::time_t now = std::time(nullptr);
  const auto named = [](const std::string& prefix, std::time_t when) {
    std::tm local;
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
    return prefix + text;
  };
  struct Copy {
    std::string name;
    std::string marker;
    std::time_t modified;
  };
  // In the order the restores must take them.
  const std::vector<Copy> copies = {
      {named("CDB_TB_", now - 3600), "made an hour ago", now - 3600},
      {named("CDB_FB_", now - 86400), "made a day ago", now - 86400},
      {"CDB_copied", "copied now", now},
      {"CDB_copied_earlier", "copied earlier", now - 7200},
      {"CDB_TB_20991231-000000", "named for 2099", now - 30 * 86400},
  };
  for (const Copy& copy : copies) {
    varnos::test::MakeControllerDb(Backup(copy.name), copy.marker);
    fs::last_write_time(Backup(copy.name), copy.modified);
  }
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.name);
    fs::remove(ControllerDBPath());
    EXPECT_EQ(PrepareControllerDB().outcome, DBStartOutcome::kRestored);
    EXPECT_EQ(varnos::test::MarkerOf(ControllerDBPath()), copy.marker);
    fs::remove(Backup(copy.name));
  }
}

// A backup that opens under none of the controller's keys (made before the site key
// changed) and a damaged one: the start repairs neither, removes neither and names both;
// the database that cannot be used stays as it was.
TEST_F(RepairDBTest, BackupsTheStartCannotUseAreKeptAndNamed) {
  InstallToolkit(kShellToolkit);
  varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-120000"), "under the old key", "old site key");
  { std::ofstream(Backup("CDB_TB_20240102-120000")) << std::string(8192, 'j'); }
  { std::ofstream(m_temp_root.Path(rc::db::kDatabaseKeyFile)) << "new site key\n"; }
  { std::ofstream(ControllerDBPath()) << std::string(8192, '\0'); }
  const std::vector<std::string> files = {Backup("CDB_TB_20240101-120000"), Backup("CDB_TB_20240102-120000"),
                                          ControllerDBPath()};
  std::vector<std::string> contents;
  for (const std::string& file : files) contents.push_back(ReadAll(file));

  const DBStartReport report = PrepareControllerDB();
  EXPECT_EQ(report.outcome, DBStartOutcome::kDamaged);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadAll(files[i]) == contents[i]) << files[i] << " changed";
  std::vector<std::string> told;
  for (const DBStartAlarm& alarm : DBStartAlarmsOf(report)) {
    told.push_back(alarm.code + (alarm.fault ? " fault " : " ") + alarm.arg);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"10075 CDB_TB_20240102-120000: not a database under the controller's keys",
                                            "10075 CDB_TB_20240101-120000: not a database under the controller's keys",
                                            "10071 fault "}));
}

// A repair at start keeps the newest teach data, but not what the damage made unreadable:
// the start's alarm says so and names the kept damaged file.
TEST_F(RepairDBTest, ARepairAtStartIsToldWithTheKeptDamagedFile) {
  InstallToolkit(kShellToolkit);
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(varnos::test::SetToolX(ControllerDBPath(), "tool2", "123.5"));
  ASSERT_TRUE(varnos::test::DamageTablePage(ControllerDBPath(), "conveyors_params_t"));
  const DBStartReport report = PrepareControllerDB();
  EXPECT_EQ(report.outcome, DBStartOutcome::kRepaired);
  EXPECT_EQ(varnos::test::ToolX(ControllerDBPath(), "tool2"), "123.5");
  const std::vector<DBStartAlarm> alarms = ControllerDBStartAlarms();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].code, "10073");
  EXPECT_EQ(alarms[0].arg, "varnos.db_recover_backup");
  EXPECT_FALSE(alarms[0].fault);
  EXPECT_TRUE(fs::exists(ControllerDBPath() + kRecoverKeepSuffix));
}

// A backup whose name carries no time is dated by its file.
TEST_F(RepairDBTest, ABackupWithoutATimeInItsNameIsDatedByItsFile) {
  varnos::test::MakeControllerDb(Backup("CDB_copied"), "copied by hand");
  const std::time_t made = 1700000000;
  fs::last_write_time(Backup("CDB_copied"), made);
  std::tm local = {};
  localtime_r(&made, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  const DBStartReport report = PrepareControllerDB();  // no database: the backup takes its place
  EXPECT_EQ(report.outcome, DBStartOutcome::kRestored);
  EXPECT_EQ("copied by hand", varnos::test::MarkerOf(ControllerDBPath()));
  const std::vector<DBStartAlarm> alarms = DBStartAlarmsOf(report);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].code, "10072");
  EXPECT_EQ(alarms[0].arg, std::string("CDB_copied (made ") + text + ")");
}

TEST_F(RepairDBTest, RecoverMethodAfterTheDumpTimedOut) {
  InstallToolkit(kRecoverOnlyToolkit);
  // Long enough for the recovering pipeline on a loaded machine; the dump waits it out.
  SetRecoverTimeoutForTest(15000);
  varnos::test::MakeControllerDb(ControllerDBPath(), "recovered", rc::db::EncryptDataBaseKey());
  ASSERT_TRUE(TryToRecoverControllerDB());
  EXPECT_EQ("recovered", varnos::test::MarkerOf(ControllerDBPath()));
  EXPECT_TRUE(ExistDBRecoverSentinelOrNot());
}

TEST_F(RepairDBTest, RepairThatFailsTheCheckLeavesTheDatabaseAlone) {
  InstallToolkit(kShellToolkit);
  varnos::test::MakeControllerDb(ControllerDBPath(), "incomplete", "", "task_t");
  const std::string before = ReadAll(ControllerDBPath());
  EXPECT_FALSE(TryToRecoverControllerDB());
  EXPECT_EQ(before, ReadAll(ControllerDBPath()));
  EXPECT_FALSE(fs::exists(ControllerDBPath() + kRecoverKeepSuffix));
  EXPECT_FALSE(ExistDBRecoverSentinelOrNot());
}

TEST_F(RepairDBTest, SentinelSendsStraightToTheNewestValidBackup) {
  PlaceDBRecoverSentinel();
  ASSERT_TRUE(ExistDBRecoverSentinelOrNot());
  { std::ofstream(ControllerDBPath()) << std::string(8192, 'x'); }
  { std::ofstream(Backup("CDB_TB_20250101-000000")) << "not a database"; }
  varnos::test::MakeControllerDb(Backup("CDB_FB_20240101-000000"), "newest valid");
  varnos::test::MakeControllerDb(Backup("CDB_TB_20230101-000000"), "older valid");
  // No toolkit: nothing could be repaired, but nothing needs to be.
  ASSERT_TRUE(PerformingDBRecover());
  EXPECT_EQ("newest valid", varnos::test::MarkerOf(ControllerDBPath()));
  EXPECT_TRUE(fs::exists(Backup("CDB_FB_20240101-000000"))) << "the backup used stays for a later restore";
  EXPECT_TRUE(fs::exists(Backup("CDB_TB_20250101-000000")));
  EXPECT_TRUE(fs::exists(Backup("CDB_TB_20230101-000000")));
  EXPECT_EQ(std::string(8192, 'x'), ReadAll(ControllerDBPath() + kRecoverKeepSuffix));
  EXPECT_TRUE(UsingBackupDBToRestoreOrNot());
}

TEST_F(RepairDBTest, SharedConnectionFollowsTheRestore) {
  varnos::test::MakeControllerDb(ControllerDBPath(), "damaged");
  {
    // Fill and then scribble over a few pages: the file opens but fails its check.
    rc::db::SQLite3Interface fill;
    ASSERT_EQ(rc::db::kDBOk, fill.OpenDB(ControllerDBPath()));
    std::vector<std::string> statements;
    for (int i = 2; i <= 400; ++i) {
      statements.push_back("insert into task_t values(" + std::to_string(i) + ", '" + std::string(200, 'x') + "')");
    }
    ASSERT_EQ(rc::db::kDBOk, fill.ExecTransaction(statements));
  }
  {
    std::fstream file(ControllerDBPath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1024 * 40 + 100);
    for (int i = 0; i < 1024 * 6; ++i) file.put(static_cast<char>(i * 31));
  }
  boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  ASSERT_TRUE(db->IsDBConnected());
  ASSERT_TRUE(db->IsDBCorrupt());
  varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-000000"), "restored");
  PlaceDBRecoverSentinel();
  ASSERT_TRUE(PerformingDBRecover());
  ASSERT_TRUE(db->IsDBConnected());
  ASSERT_EQ(rc::db::kDBOk, db->ReplaceRecord("task_t", {"id", "note"}, {"1", "written after restore"}));
  rc::db::SQLite3Interface check;
  ASSERT_EQ(rc::db::kDBOk, check.OpenDB(ControllerDBPath()));
  EXPECT_EQ(1, check.GetRecordCount("task_t", "note", "written after restore"));
  EXPECT_EQ(1, check.GetRecordCount("frame_t", "note", "restored"));
  EXPECT_FALSE(db->IsDBCorrupt()) << "the verdict on the damaged file does not stick to the restored one";
  EXPECT_TRUE(db->CreateBackup(BackupFolder() + "CDB_FB_after"));
}

TEST_F(RepairDBTest, UnrepairableBackupsAreKeptAndHangsAreKilled) {
  InstallToolkit(kHangingToolkit);
  SetRecoverTimeoutForTest(300);
  { std::ofstream(Backup("CDB_TB_20250101-000000")) << "junk one"; }
  { std::ofstream(Backup("CDB_TB_20240101-000000")) << "junk two"; }
  std::string chosen;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(PickLatestValidDBBackup(IsControllerDBCorrupt, chosen, true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(ReadAll(Backup("CDB_TB_20250101-000000")), "junk one");
  EXPECT_EQ(ReadAll(Backup("CDB_TB_20240101-000000")), "junk two");
}

TEST_F(RepairDBTest, WithoutTheToolkitNothingIsRepairedOrRemoved) {
  { std::ofstream(Backup("CDB_TB_20250101-000000")) << "junk"; }
  EXPECT_FALSE(RecoverEnvCheck());
  EXPECT_FALSE(TryRecoverDB("a.db", "b.db", Dump));
  std::string chosen;
  EXPECT_FALSE(PickLatestValidDBBackup(IsControllerDBCorrupt, chosen, true));
  EXPECT_TRUE(fs::exists(Backup("CDB_TB_20250101-000000")));
  EXPECT_TRUE(chosen.empty());
}

TEST_F(RepairDBTest, SentinelCountsOnlyWithItsMarker) {
  EXPECT_FALSE(ExistDBRecoverSentinelOrNot());
  { std::ofstream(kRecoverSentinel) << "something else"; }
  EXPECT_FALSE(ExistDBRecoverSentinelOrNot());
  { std::ofstream(kRecoverSentinel) << "VARNOS"; }
  EXPECT_FALSE(ExistDBRecoverSentinelOrNot());
  PlaceDBRecoverSentinel();
  EXPECT_TRUE(ExistDBRecoverSentinelOrNot());
  EXPECT_EQ(13u, ReadAll(kRecoverSentinel).size());
  RemoveDBRecoverSentinel();
  EXPECT_FALSE(fs::exists(kRecoverSentinel));
  RemoveDBRecoverSentinel();
}

TEST_F(RepairDBTest, ARepairedCopyThatFailsTheCheckIsNeverRestored) {
  // The shell "repairs" a file that is not a database into an empty database.
  InstallToolkit(kShellToolkit);
  PlaceDBRecoverSentinel();
  const std::string damaged(8192, 'x');
  { std::ofstream(ControllerDBPath()) << damaged; }
  { std::ofstream(Backup("CDB_TB_20250101-000000")) << "not a database"; }
  EXPECT_FALSE(PerformingDBRecover());
  EXPECT_EQ(damaged, ReadAll(ControllerDBPath()));
  EXPECT_FALSE(fs::exists(ControllerDBPath() + kRecoverKeepSuffix));
  EXPECT_FALSE(UsingBackupDBToRestoreOrNot());
  EXPECT_FALSE(fs::exists(std::string(kRecoverWorkFolder) + "/CDB_TB_20250101-000000"));
}

TEST_F(RepairDBTest, EveryReplacedDatabaseIsKeptUnderANameOfItsOwn) {
  PlaceDBRecoverSentinel();
  varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-000000"), "backup");
  for (const char* original : {"first damaged", "second damaged", "third damaged"}) {
    { std::ofstream(ControllerDBPath()) << original; }
    ASSERT_TRUE(PerformingDBRecover());
    EXPECT_EQ("backup", varnos::test::MarkerOf(ControllerDBPath()));
  }
  const std::string keep = ControllerDBPath() + kRecoverKeepSuffix;
  EXPECT_EQ("first damaged", ReadAll(keep));
  EXPECT_EQ("second damaged", ReadAll(keep + ".1"));
  EXPECT_EQ("third damaged", ReadAll(keep + ".2"));
  EXPECT_TRUE(fs::exists(Backup("CDB_TB_20240101-000000")));
}

// Restore after restore, only the newest few replaced databases stay: the oldest are
// removed (with their journals) rather than filling the disk.
TEST_F(RepairDBTest, OnlyTheNewestReplacedDatabasesAreKept) {
  PlaceDBRecoverSentinel();
  varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-000000"), "backup");
  const std::string keep = ControllerDBPath() + kRecoverKeepSuffix;
  const std::vector<std::string> originals = {"damaged 1", "damaged 2", "damaged 3", "damaged 4", "damaged 5"};
  for (const std::string& original : originals) {
    { std::ofstream(ControllerDBPath()) << original; }
    { std::ofstream(ControllerDBPath() + "-journal") << "journal of " << original; }
    ASSERT_TRUE(PerformingDBRecover());
  }
  std::vector<std::string> kept;
  for (fs::directory_iterator it(fs::path(ControllerDBPath()).parent_path()), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    if (name.find(kRecoverKeepSuffix) != std::string::npos) kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  const std::string base = fs::path(keep).filename().string();
  EXPECT_EQ(kept, (std::vector<std::string>{base + ".2", base + ".2-journal", base + ".3", base + ".3-journal",
                                            base + ".4", base + ".4-journal"}));
  EXPECT_EQ("damaged 3", ReadAll(keep + ".2"));
  EXPECT_EQ("damaged 5", ReadAll(keep + ".4"));
  EXPECT_EQ("journal of damaged 5", ReadAll(keep + ".4-journal"));
  EXPECT_EQ("backup", varnos::test::MarkerOf(ControllerDBPath()));
}

TEST_F(RepairDBTest, OnlyRegularFilesOfTheControllersAccountAreRestored) {
  PlaceDBRecoverSentinel();
  { std::ofstream(ControllerDBPath()) << "damaged"; }
  struct stat st;
  ASSERT_EQ(0, ::stat(BackupFolder().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  varnos::test::MakeControllerDb(Backup("CDB_TB_20230101-000000"), "own");
  // Newer, but a link to a database elsewhere.
  varnos::test::MakeControllerDb(m_temp_root.Root() + "/planted.db", "planted by a link");
  fs::create_symlink(m_temp_root.Root() + "/planted.db", Backup("CDB_TB_20250101-000000"));
  if (::geteuid() == 0) {  // only root can make a file that belongs to another account
    varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-000000"), "planted by another account");
    ASSERT_EQ(0, ::chown(Backup("CDB_TB_20240101-000000").c_str(), 4242, 4242));
  }
  ASSERT_TRUE(PerformingDBRecover());
  EXPECT_EQ("own", varnos::test::MarkerOf(ControllerDBPath()));
}

TEST_F(RepairDBTest, BackupsOfTheBuiltInKeyAreRestoredUnderTheConfiguredKey) {
  const std::string key_file = m_temp_root.Path(rc::db::kDatabaseKeyFile);
  { std::ofstream(key_file) << "x'" << std::string(64, 'b') << "'\n"; }
  const std::string site_key = rc::db::EncryptDataBaseKey();
  ASSERT_NE(site_key, rc::db::BuiltInDataBaseKey());
  PlaceDBRecoverSentinel();
  { std::ofstream(ControllerDBPath()) << "damaged"; }
  varnos::test::MakeControllerDb(Backup("CDB_TB_20240101-000000"), "made before the key", rc::db::BuiltInDataBaseKey());
  ASSERT_TRUE(PerformingDBRecover());
  EXPECT_EQ("made before the key", varnos::test::MarkerOf(ControllerDBPath()));
  for (const std::string& path : {ControllerDBPath(), Backup("CDB_TB_20240101-000000")}) {
    SCOPED_TRACE(path);
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &raw));
    sqlite3_key(raw, site_key.data(), static_cast<int>(site_key.size()));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, "select count(*) from frame_t;", nullptr, nullptr, nullptr));
    sqlite3_close(raw);
  }
}

TEST_F(RepairDBTest, RepairReadsAFileOfTheBuiltInKeyUnderTheConfiguredKey) {
  InstallToolkit(kShellToolkit);
  { std::ofstream(m_temp_root.Path(rc::db::kDatabaseKeyFile)) << "site key\n"; }
  varnos::test::MakeControllerDb(ControllerDBPath(), "made before the key", rc::db::BuiltInDataBaseKey());
  ASSERT_TRUE(TryToRecoverControllerDB());
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(ControllerDBPath().c_str(), &raw));
  sqlite3_key(raw, "site key", 8);
  std::string marker;
  sqlite3_exec(
      raw, "select note from frame_t where id=1;",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
        return 0;
      },
      &marker, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ("made before the key", marker);
}

}  // namespace

namespace {

// A table without a key whose count fails though all its rows read: the count goes
// through the table's index, which is damaged. The read from the table's end stops at
// the rows read already: no row is taken twice.
TEST_F(RepairDBTest, ATableWhoseCountFailsIsReadFromItsEndOnlyDownToTheRowsReadAlready) {
  InstallToolkit(kShellToolkit);
  const std::string key = rc::db::EncryptDataBaseKey();
  const std::string source = "count_fails.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(source.c_str(), &db));
    std::string sql = "PRAGMA key = '" + key + "'; create table points(name text, x real); begin;";
    for (int i = 0; i < 40; ++i) sql += "insert into points values('p" + std::to_string(i) + "', " + std::to_string(i) + ".5);";
    sql += "commit; create index points_x on points(x);";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  int index_page = 0;
  {
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(source));
    ASSERT_EQ(rc::db::kDBOk, db.GetResultData("select rootpage from sqlite_master where name='points_x';", index_page));
  }
  ASSERT_TRUE(varnos::test::DamagePage(source, index_page));

  ASSERT_TRUE(SalvageDatabase(kControllerToolkit, source, {key}, "salvaged.db", key, std::chrono::seconds(30)));
  rc::db::SQLite3Interface salvaged;
  ASSERT_EQ(rc::db::kDBOk, salvaged.OpenDB("salvaged.db"));
  int rows = 0, names = 0;
  ASSERT_EQ(rc::db::kDBOk, salvaged.GetResultData("select count(*) from points;", rows));
  ASSERT_EQ(rc::db::kDBOk, salvaged.GetResultData("select count(distinct name) from points;", names));
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(names, 40);
}

}  // namespace

namespace {

// A repair is kept as a notice beside the database before the file changes: a start that
// ends before it told it leaves it to every later start, until the notice is forgotten
// (once the alarm is stored).
TEST_F(RepairDBTest, ARepairStaysToldByLaterStartsUntilItsAlarmIsStored) {
  InstallToolkit(kShellToolkit);
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(varnos::test::DamageTablePage(ControllerDBPath(), "conveyors_params_t"));
  ASSERT_EQ(PrepareControllerDB().outcome, DBStartOutcome::kRepaired);
  const std::vector<StartNotice> kept = PendingStartNotices();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].code, "10073");
  EXPECT_EQ(kept[0].arg, "varnos.db_recover_backup");

  // The next start finds the database intact and still tells the repair.
  const DBStartReport next = PrepareControllerDB();
  EXPECT_EQ(next.outcome, DBStartOutcome::kIntact);
  const std::vector<DBStartAlarm> alarms = DBStartAlarmsOf(next);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].code + " " + alarms[0].arg, "10073 varnos.db_recover_backup");

  rc::db::SQLite3Interface db;
  ASSERT_EQ(db.OpenDB(ControllerDBPath()), rc::db::kDBOk);
  const int mark = AlarmHistoryMark(db);
  EXPECT_FALSE(NoticesStored(db, kept, mark));
  ASSERT_EQ(db.ExecSQLCommand("INSERT INTO system_log_t(log_content_id, time, arg, confirm_flag) "
                              "VALUES('10073', '2024-01-01 12:00:00', 'varnos.db_recover_backup', 'true');"),
            rc::db::kDBOk);
  EXPECT_TRUE(NoticesStored(db, kept, mark));
  ASSERT_TRUE(ForgetStartNotices(kept));
  EXPECT_FALSE(fs::exists(StartNoticePath()));
  EXPECT_TRUE(DBStartAlarmsOf(PrepareControllerDB()).empty());
}

}  // namespace
