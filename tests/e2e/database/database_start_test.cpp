// The controller program started on a damaged or missing database, or on backups it cannot
// use, as a disk or a careless copy leaves them: with a backup it runs on the backup's
// teach data and the pendant hears which backup that was; without one the pendant hears
// that the database is damaged and no program starts. Whatever the files look like, the
// controller comes up once: the watchdog never restarts it for them. The pendant is the
// test client written from the wire tables.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/pendant_client.h"
#include "support/program_rig.h"
#include "support/tcp_text_peer.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

constexpr uint16_t kAck = 29, kErr = 30;
constexpr int kAnswerMs = 20000;

class DatabaseStartTest : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    // The enabling device held: motor power needs nothing else of the simulated cell.
    SetEnv("VARNOS_SIMU_DI", "2,3");
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  static std::string Db() { return rc::db::DBManager::DatabasePath(); }

  // A pendant whose log module is ready: the controller hands it its alarms.
  void ConnectPendant() {
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
    ASSERT_EQ(Ask(156), kAck);
  }
  // The answer's id to a request.
  uint16_t Ask(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    PendantFrame reply;
    if (!m_pendant.Request(id, arg, payload) || !m_pendant.Reply(reply, kAnswerMs)) return 0;
    return reply.id;
  }
  // The alarm notifications ("<row>$<code>$<source>$<arg>") as "<code> <arg>", in the
  // order they came, up to the first of `last` (all that came within the wait when it
  // does not come).
  std::vector<std::string> AlarmsUpTo(const std::string& last) { return m_pendant.AlarmsUpTo(last, kAnswerMs); }
  // The argument of the first alarm notification of `code` within the wait; "<none>"
  // when none came.
  std::string AlarmArgument(const std::string& code) {
    for (const std::string& alarm : AlarmsUpTo(code)) {
      if (alarm.compare(0, code.size() + 1, code + " ") == 0) return alarm.substr(code.size() + 1);
    }
    return "<none>";
  }
  // No watchdog restart and no crash since the test began.
  void ExpectNoRestart() {
    EXPECT_EQ(m_process->LogCount("Controller restarted by its watchdog"), 0) << m_process->Log();
    EXPECT_TRUE(m_process->CoreDumps().empty());
  }

  PendantClient m_pendant;
};

// The newest valid backup takes the place of a damaged and then of a missing database;
// each time the pendant is told which backup it was and when it was made.
TEST_F(DatabaseStartTest, ADamagedOrMissingDatabaseIsRestoredFromTheBackupAndThePendantIsTold) {
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  const std::string backup = rc::db::repair_tk::BackupFolder() + "CDB_TB_20240101-120000";
  boost::filesystem::create_directories(rc::db::repair_tk::BackupFolder());
  boost::filesystem::copy_file(Db(), backup);
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "123.5"));
  ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));

  for (const char* start : {"damaged", "missing"}) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ConnectPendant();
    EXPECT_EQ(AlarmArgument("10072"), "CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)") << m_process->Log();
    EXPECT_EQ(Ask(17), kAck) << "the robot may run";
    m_pendant.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
    boost::filesystem::remove(Db());
  }
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A damaged database and no backup: the pendant hears "10071" at once, the motors stay off
// and a loaded program does not start. The controller runs on what it can read of the
// file, which it only reads: the file stays as it was and no journal appears beside it.
TEST_F(DatabaseStartTest, ADamagedDatabaseWithoutBackupIsAnAlarmAndNoProgramStarts) {
  const std::string dir = varnos::test::WriteProject(
      "db_demo", {"  MoveAbsJ goal, vmove, zfine, tool0"},
      {"  CONST jointtarget goal = j:{10,-10,0,0,0,0}", "  speed vmove = v:{50,500,100,10,20}",
       "  zone zfine = s:{0,0}"});
  ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));
  const std::string damaged = varnos::test::ReadText(Db());
  std::vector<std::string> beside;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (!boost::filesystem::exists(Db() + suffix)) beside.push_back(Db() + suffix);
  }
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  EXPECT_EQ(AlarmArgument("10071"), "") << m_process->Log();
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  EXPECT_EQ(Ask(25, 0, dir), kAck) << "load the project";
  Ask(144);  // pointer to main
  std::string run_once(4, '\0');
  EXPECT_EQ(Ask(23, 2, run_once), kAck) << "run mode";
  EXPECT_EQ(Ask(26), kErr) << "program start";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  // Every table but the damaged one, whose root page is gone, comes from the file.
  EXPECT_EQ(m_process->LogCount("Stand-in: table[frame_t] keeps its default rows"), 1) << m_process->Log();
  EXPECT_EQ(m_process->LogCount(" tables read from the damaged database, 1 tables kept at their defaults"), 1);
  EXPECT_TRUE(varnos::test::ReadText(Db()) == damaged) << "written into the damaged file";
  for (const std::string& file : beside) EXPECT_FALSE(boost::filesystem::exists(file)) << file;
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The database cannot be used and a repair tool is there, but the backups cannot be used
// either: the only intact one was made under the site key before the last change, and
// another is damaged. The start removes neither, names both, leaves the damaged database
// as it was and comes up in the fault state, once: no crash, no restart.
TEST_F(DatabaseStartTest, BackupsTheStartCannotUseAreKeptAndNamedAndTheControllerComesUpInItsFaultState) {
  const std::string key_file = m_temp_root.Path(rc::db::kDatabaseKeyFile);
  const std::string old_key = rc::db::repair_tk::BackupFolder() + "CDB_TB_20240101-120000";
  const std::string damaged = rc::db::repair_tk::BackupFolder() + "CDB_TB_20240102-120000";
  boost::filesystem::create_directories(rc::db::repair_tk::BackupFolder());
  { std::ofstream(key_file) << "the site key before\n"; }
  ASSERT_TRUE(rc::db::CreateDefaultDatabase(old_key));
  { std::ofstream(key_file) << "the site key now\n"; }
  { std::ofstream(damaged) << std::string(8192, 'j'); }
  { std::ofstream(Db(), std::ios::trunc) << std::string(8192, '\0'); }
  {
    std::ofstream toolkit(m_temp_root.WorkDir() + "/controller_toolkit");
    toolkit << "#!/bin/sh\nexec sqlcipher \"$@\"\n";
  }
  ::chmod((m_temp_root.WorkDir() + "/controller_toolkit").c_str(), 0700);
  const std::vector<std::string> files = {old_key, damaged, Db()};
  std::vector<std::string> contents;
  for (const std::string& file : files) contents.push_back(varnos::test::ReadText(file));

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  EXPECT_EQ(AlarmsUpTo("10071"),
            (std::vector<std::string>{"10075 CDB_TB_20240102-120000: not a database under the controller's keys",
                                      "10075 CDB_TB_20240101-120000: not a database under the controller's keys",
                                      "10071 "}))
      << m_process->Log();
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(varnos::test::ReadText(files[i]) == contents[i]) << files[i] << " changed";
  ExpectNoRestart();
}

// Backup folders and databases the start cannot use, as a careless copy or a disk leaves
// them: the controller comes up once (no crash, no restart by the watchdog), says what it
// could not use and runs when its database is intact; a database that cannot be used
// puts it in its fault state and stays as it was.
struct UnusableFiles {
  const char* name;
  const char* backup_folder;  // "file": the backup root is a file; "loop": the version folder links to itself
  bool truncated_db;          // half of the database is gone
  std::vector<std::string> alarms;  // up to the last one (the one that matters)
};

void PrintTo(const UnusableFiles& files, std::ostream* out) { *out << files.name; }

class UnusableFilesTest : public DatabaseStartTest, public ::testing::WithParamInterface<UnusableFiles> {};

TEST_P(UnusableFilesTest, TheControllerComesUpOnceAndSaysWhatItCannotUse) {
  const UnusableFiles& files = GetParam();
  const std::string root = rc::db::repair_tk::BackupFolder();
  const std::string backups = boost::filesystem::path(root).parent_path().parent_path().string();  // .db_backup
  if (std::string(files.backup_folder) == "file") {
    std::ofstream(backups) << "not a folder";
  } else if (std::string(files.backup_folder) == "loop") {
    boost::filesystem::create_directories(backups);
    boost::filesystem::create_symlink(rc::db::repair_tk::kBackupVersion, backups + "/" +
                                                                             rc::db::repair_tk::kBackupVersion);
  }
  if (files.truncated_db) boost::filesystem::resize_file(Db(), boost::filesystem::file_size(Db()) / 2);
  const std::string db_before = varnos::test::ReadText(Db());

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  std::vector<std::string> expected;
  for (const std::string& alarm : files.alarms) {
    expected.push_back(alarm == "10071 " ? alarm : alarm.substr(0, 6) + m_temp_root.Root() + alarm.substr(6));
  }
  EXPECT_EQ(AlarmsUpTo(expected.back().substr(0, 5)), expected) << m_process->Log();
  EXPECT_EQ(Ask(17), files.truncated_db ? kErr : kAck) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  if (files.truncated_db) {
    EXPECT_TRUE(varnos::test::ReadText(Db()) == db_before) << "written into the damaged file";
  }
  ExpectNoRestart();
}

const std::string kBackups = "/home/tovik/nfs_space/.db_backup";
const std::string kVersionFolder = kBackups + "/" + rc::db::repair_tk::kBackupVersion;

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFilesTest,
    ::testing::Values(UnusableFiles{"BackupRootIsAFile", "file", false, {"10074 " + kBackups + " is not a folder"}},
                      UnusableFiles{"VersionFolderLinksToItself",
                                    "loop",
                                    false,
                                    {"10074 " + kVersionFolder + ": Too many levels of symbolic links"}},
                      UnusableFiles{"HalfTruncatedDatabaseWithoutBackup", "", true, {"10071 "}},
                      UnusableFiles{"HalfTruncatedDatabaseAndTheVersionFolderLinksToItself",
                                    "loop",
                                    true,
                                    {"10075 " + kVersionFolder + ": Too many levels of symbolic links", "10071 "}}),
    [](const ::testing::TestParamInfo<UnusableFiles>& info) { return std::string(info.param.name); });

}  // namespace
