// The controller program started on a damaged or missing database, or on backups it cannot
// use, as a disk or a careless copy leaves them: with a backup it runs on the backup's
// teach data and the pendant hears which backup that was; without one the pendant hears
// that the database is damaged and no program starts. Whatever the files look like, the
// controller comes up once: the watchdog never restarts it for them. The pendant is the
// test client written from the wire tables.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/repair_db.h"
#include "database/repair_tk/start_notice.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/process.h"
#include "support/program_rig.h"
#include "support/sqlcipher_shell.h"
#include "support/table_damage.h"
#include "support/tcp_text_peer.h"
#include "support/unwritable.h"
#include "support/wait.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

constexpr uint16_t kAck = 29, kErr = 30;
constexpr int kAnswerMs = 20000;

// The test name of a case of a table: its name.
template <class Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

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
  // The same, up to the first for which `done(code, argument)` holds.
  std::vector<std::string> AlarmsUntil(const std::function<bool(const std::string&, const std::string&)>& done) {
    return m_pendant.AlarmsUntil(done, kAnswerMs);
  }
  // The argument of the first alarm notification of `code` within the wait; "<none>"
  // when none came.
  std::string AlarmArgument(const std::string& code) {
    for (const std::string& alarm : AlarmsUpTo(code)) {
      if (alarm.compare(0, code.size() + 1, code + " ") == 0) return alarm.substr(code.size() + 1);
    }
    return "<none>";
  }
  // The robot state the pendant reads (5: the fault state); -1 without an answer.
  int RobotState() {
    PendantFrame reply;
    int32_t state = -1;
    if (m_pendant.Request(7, 0) && m_pendant.Reply(reply, kAnswerMs) && reply.id == 7 &&
        reply.data.size() == sizeof state) {
      std::memcpy(&state, reply.data.data(), sizeof state);
    }
    return state;
  }
  // A backup of the database as it is now, made at noon on the first of January 2024.
  std::string BackUp() {
    const std::string backup = rc::db::repair_tk::BackupFolder() + "CDB_TB_20240101-120000";
    boost::filesystem::create_directories(rc::db::repair_tk::BackupFolder());
    boost::filesystem::copy_file(Db(), backup);
    return backup;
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
  BackUp();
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
  // The loop mode is stored: the stand-in refuses it, and the program keeps its mode.
  EXPECT_EQ(Ask(23, 2, run_once), kErr) << "run mode";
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

struct UnwritableKind {
  const char* name;
  bool folder;  // the folder read-only; otherwise the file immutable
};

void PrintTo(const UnwritableKind& kind, std::ostream* out) { *out << kind.name; }

class UnwritableDatabaseTest : public DatabaseStartTest, public ::testing::WithParamInterface<UnwritableKind> {};

// A database that opens but cannot be written, its data intact: the controller comes up
// once, in its fault state, with the alarm that says why, on what it reads of the file,
// and the file stays as it was.
TEST_P(UnwritableDatabaseTest, TheControllerComesUpOnceInItsFaultStateAndOnlyReadsTheDatabase) {
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  // A database older than the alarm that tells it.
  ASSERT_TRUE(varnos::test::RunControllerSql("DELETE FROM log_content_t WHERE id = '10076';"));
  const std::string before = varnos::test::ReadText(Db());
  varnos::test::Unwritable unwritable(Db(), GetParam().folder);
  const std::string not_here = unwritable.Make();
  if (!not_here.empty()) GTEST_SKIP() << "this machine cannot make the database unwritable: " << not_here;

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  EXPECT_EQ(AlarmArgument("10076"), Db() + ": attempt to write a readonly database") << m_process->Log();
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  unwritable.Undo();
  EXPECT_EQ(m_process->LogCount("can't be written and is only read: the controller runs on a copy held in memory"), 1)
      << m_process->Log();
  EXPECT_TRUE(varnos::test::ReadText(Db()) == before) << "the file changed";
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  ExpectNoRestart();
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnwritableDatabaseTest,
                         ::testing::Values(UnwritableKind{"ReadOnlyBindMountOfTheFolder", true},
                                           UnwritableKind{"ImmutableFile", false}),
                         NameOf<UnwritableKind>);

// A row that the start cannot use in a table that a manager loads, as the database shell
// or a repair that lost pages leaves it: the controller comes up once, in its fault state,
// with an alarm that names the table, the row (the tool, work object, ... by its name) and
// why. Teach data whose frame or load row is missing, or holds a value that is not a
// number, is such a row: it is not in use, and not dropped in silence.
struct UnloadableRow {
  const char* name;
  std::string sql;
  const char* alarm;
};

void PrintTo(const UnloadableRow& row, std::ostream* out) { *out << row.name; }

class UnloadableRowTest : public DatabaseStartTest, public ::testing::WithParamInterface<UnloadableRow> {};

TEST_P(UnloadableRowTest, SettingsThatDoNotLoadAreAnAlarmNamingTheRowAndAFaultNotACrashLoop) {
  ASSERT_TRUE(varnos::test::RunControllerSql(GetParam().sql));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  const std::string alarm = GetParam().alarm;
  const std::vector<std::string> alarms = AlarmsUntil(
      [&alarm](const std::string& code, const std::string& arg) { return code == "10079" && arg == alarm; });
  EXPECT_TRUE(!alarms.empty() && alarms.back() == "10079 " + alarm)
      << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_EQ(RobotState(), 5) << "the fault state";
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  ExpectNoRestart();
}

// A second tool, "tool2", on the frame row 4 and the default load, is the stored jog tool.
const std::string kTool2 =
    "INSERT INTO frame_t(id, x) VALUES(4, '5'); "
    "INSERT INTO tool_t(id, name, rob_hold, frame_id, load_id) VALUES(2, 'tool2', 'true', 4, 1); "
    "UPDATE global_variables_t SET value = '[ 2 ]' WHERE name = 'TOOL_ID';";
// A conveyor, "belt", on the frame rows 11 and 12.
const std::string kBelt =
    "INSERT INTO frame_t(id) VALUES(11), (12); "
    "INSERT INTO conveyors_params_t(id, name, conveyor_base_frame_id, conveyor_user_frame_id) "
    "VALUES(1, 'belt', 11, 12);";

INSTANTIATE_TEST_SUITE_P(
    Rows, UnloadableRowTest,
    ::testing::Values(
        UnloadableRow{"ServoErrorMap",
                      "INSERT INTO tronix_error_map_t(id, error_code, alarm_code) VALUES(9999, 'no code', 'x');",
                      "tronix_error_map_t row 9999: column error_code holds 'no code', not an integer"},
        UnloadableRow{"ToolFrame",
                      "UPDATE frame_t SET x = 'not a number' "
                      "WHERE id = (SELECT frame_id FROM tool_t WHERE name = 'tool0');",
                      "tool_t row 1 (tool0): frame_t row 1 column x holds 'not a number', not a number"},
        UnloadableRow{"MissingSystemVariable", "DELETE FROM global_variables_t WHERE name = 'EULER_SEQUENCE';",
                      "System variable EULER_SEQUENCE missing, the default used"},
        UnloadableRow{"JogToolFrameRowDeleted", kTool2 + "DELETE FROM frame_t WHERE id = 4;",
                      "tool_t row 2 (tool2): frame_id 4 names no row of frame_t"},
        // Another load stays: a teach table left empty is a damaged database (10071).
        UnloadableRow{"ToolLoadRowDeleted",
                      "INSERT INTO load_t(id, name) VALUES(2, 'spare'); DELETE FROM load_t WHERE id = 1;",
                      "tool_t row 1 (tool0): load_id 1 names no row of load_t"},
        UnloadableRow{"ToolFrameIdNamesNoRow", kTool2 + "UPDATE tool_t SET frame_id = 77 WHERE id = 2;",
                      "tool_t row 2 (tool2): frame_id 77 names no row of frame_t"},
        UnloadableRow{"ToolLoadIdNamesNoRow", kTool2 + "UPDATE tool_t SET load_id = 9 WHERE id = 2;",
                      "tool_t row 2 (tool2): load_id 9 names no row of load_t"},
        UnloadableRow{"ToolFrameNaN", kTool2 + "UPDATE frame_t SET x = 'nan' WHERE id = 4;",
                      "tool_t row 2 (tool2): frame_t row 4 column x holds 'nan', not a finite number"},
        UnloadableRow{"ToolFrameInfinite", kTool2 + "UPDATE frame_t SET q1 = 'inf' WHERE id = 4;",
                      "tool_t row 2 (tool2): frame_t row 4 column q1 holds 'inf', not a finite number"},
        UnloadableRow{"ToolLoadInfinite", "UPDATE load_t SET iz = '-inf' WHERE id = 1;",
                      "tool_t row 1 (tool0): load_t row 1 column iz holds '-inf', not a finite number"},
        UnloadableRow{"WorkObjectFrameRowDeleted", "DELETE FROM frame_t WHERE id = 2;",
                      "wobj_t row 1 (wobj0): oframe_id 2 names no row of frame_t"},
        UnloadableRow{"WorkObjectFrameNaN", "UPDATE frame_t SET y = 'nan' WHERE id = 2;",
                      "wobj_t row 1 (wobj0): frame_t row 2 column y holds 'nan', not a finite number"},
        UnloadableRow{"UserFrameRowDeleted", "DELETE FROM frame_t WHERE id = 3;",
                      "workbench_t row 1 (workbench0): frame_id 3 names no row of frame_t"},
        UnloadableRow{"UserFrameInfinite", "UPDATE frame_t SET z = '-inf' WHERE id = 3;",
                      "workbench_t row 1 (workbench0): frame_t row 3 column z holds '-inf', not a finite number"},
        UnloadableRow{"UserFrameBeyondTheReals", "UPDATE frame_t SET z = '1e999' WHERE id = 3;",
                      "workbench_t row 1 (workbench0): frame_t row 3 column z holds '1e999', not a number"},
        UnloadableRow{"ConveyorBaseFrameRowDeleted", kBelt + "DELETE FROM frame_t WHERE id = 11;",
                      "conveyors_params_t row 1 (belt): conveyor_base_frame_id 11 names no row of frame_t"},
        UnloadableRow{"ConveyorUserFrameNaN", kBelt + "UPDATE frame_t SET q2 = 'nan' WHERE id = 12;",
                      "conveyors_params_t row 1 (belt): frame_t row 12 column q2 holds 'nan', not a finite number"},
        UnloadableRow{"VariableNoStartStepReads", "UPDATE global_variables_t SET value = '[ ' WHERE name = 'VREP_IP';",
                      "global_variables_t row 1916 (VREP_IP): value '[ ' does not parse"},
        UnloadableRow{"ParameterSetVariableMissing", "DELETE FROM track_params_t WHERE name = 'TRACK_MAX_SPEED';",
                      "track_params_t variable TRACK_MAX_SPEED: is missing"},
        UnloadableRow{"ParameterSetChoice", "UPDATE profinet_io_params_t SET value = '[ 5 ]' WHERE name = "
                                            "'PROFINET_IO_WOKR_MODE';",
                      "profinet_io_params_t variable PROFINET_IO_WOKR_MODE: holds 5, 0 to 1 expected"},
        UnloadableRow{"AlarmLevel", "INSERT INTO log_content_t(id, level) VALUES('99999', 'high');",
                      "log_content_t row 99999: column level holds 'high', not an integer"},
        UnloadableRow{"User", "UPDATE user_t SET type = 'admin' WHERE name = 'admin';",
                      "user_t row 1 (admin): column type holds 'admin', not an integer"},
        UnloadableRow{"DuplicateSignal",
                      "INSERT INTO signal_content_t VALUES(1, 'start', 0, 0, 0, 0), (2, 'start', 1, 0, 1, 1);",
                      "signal_content_t row 2 (start): a signal of the same name (its first 30 characters) loaded "
                      "before"},
        UnloadableRow{"Pallet",
                      "INSERT INTO pallet_conf_t VALUES(3, 1, 1, 2, 2, '10', '10', '5', '0', '0', '2', '0', 'none');",
                      "pallet_conf_t row 3: column start_pos holds no pose"}),
    NameOf<UnloadableRow>);

// Random damages made with the database shell, four at a time, of the tables the start
// loads: the controller comes up once, and every alarm 10079 its start raised (as stored
// in the alarm history) names a table, a row or a variable, never a manager alone. Every
// sample is checked; its seed is in its name.
class RandomDamageTest : public DatabaseStartTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomDamageTest, EveryAlarmOfSettingsThatDoNotLoadNamesWhatItFound) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  const std::vector<std::string> damages = varnos::test::DamageLoadedTables(
      rng, 4, [](const std::string& sql, std::string& out) { return varnos::test::RunControllerSql(sql, &out); });
  ASSERT_FALSE(damages.empty());
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  std::string alarms;
  ASSERT_TRUE(varnos::test::RunControllerSql(
      "SELECT arg FROM system_log_t WHERE log_content_id = '10079' ORDER BY id;", &alarms));
  std::istringstream lines(alarms);
  std::string alarm;
  while (std::getline(lines, alarm)) {
    EXPECT_FALSE(varnos::test::NamesAManagerOnly(alarm)) << alarm << "\n" << ::testing::PrintToString(damages);
  }
  ExpectNoRestart();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDamageTest, ::testing::Range(1, 9));

// A value of the controller database that the start cannot use: of another type, too
// short, a stored text that is no value, a motor the robot does not have, a look-ahead
// the planner cannot hold, a row of the robot's parameter sets that does not load, channel
// settings that build no robot, a table the start cannot make. The controller comes up
// once, in its fault state, with an alarm that names the value and why; it runs on the
// default database's value and leaves the stored one as it is, for the integrator to mend.
struct BadContent {
  const char* name;
  const char* sql;
  const char* stored;  // what the start must not change of it
  const char* alarm;   // the argument of the alarm 10079 that names it
};

void PrintTo(const BadContent& bad, std::ostream* out) { *out << bad.name; }

class BadContentTest : public DatabaseStartTest, public ::testing::WithParamInterface<BadContent> {};

TEST_P(BadContentTest, TheControllerComesUpOnceInItsFaultStateOnTheDefaultValue) {
  ASSERT_TRUE(varnos::test::RunControllerSql(GetParam().sql));
  std::string before, after;
  ASSERT_TRUE(varnos::test::RunControllerSql(GetParam().stored, &before));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  const std::string alarm = GetParam().alarm;
  const std::vector<std::string> alarms = AlarmsUntil(
      [&alarm](const std::string& code, const std::string& arg) { return code == "10079" && arg == alarm; });
  EXPECT_TRUE(!alarms.empty() && alarms.back() == "10079 " + alarm)
      << ::testing::PrintToString(alarms) << m_process->Log();
  EXPECT_EQ(RobotState(), 5) << "the fault state";
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  ASSERT_TRUE(varnos::test::RunControllerSql(GetParam().stored, &after));
  EXPECT_EQ(after, before) << "the stored value changed";
  ExpectNoRestart();
}

INSTANTIATE_TEST_SUITE_P(
    Contents, BadContentTest,
    ::testing::Values(
        BadContent{"WrongType",
                   "UPDATE global_variables_t SET type = 4, value = '[ \"on\" ]' WHERE name = 'SIMU_MODE';",
                   "SELECT type, value FROM global_variables_t WHERE name = 'SIMU_MODE';",
                   "System variable SIMU_MODE of type string, bool expected, the default used"},
        BadContent{"WrongSize",
                   "UPDATE global_variables_t SET indexs = '[ 2 ]', value = '[ 0.0, 0.0 ]' "
                   "WHERE name = 'GRAVITY_COEFFICIENT';",
                   "SELECT indexs, value FROM global_variables_t WHERE name = 'GRAVITY_COEFFICIENT';",
                   "System variable GRAVITY_COEFFICIENT holds 2 values, 3 needed, the default used"},
        BadContent{"HorizonOutOfRange",
                   "UPDATE global_variables_t SET value = '[ 100000 ]' WHERE name = 'MAX_LOOKAHEAD_NUM';",
                   "SELECT value FROM global_variables_t WHERE name = 'MAX_LOOKAHEAD_NUM';",
                   "System variable MAX_LOOKAHEAD_NUM is 100000 ms, not within 1 to 5000, the default used"},
        BadContent{"UnparsableValue",
                   "UPDATE global_variables_t SET value = '[ \"robot\", ' WHERE name = 'CHANNEL_MECH_TYPE';",
                   "SELECT value FROM global_variables_t WHERE name = 'CHANNEL_MECH_TYPE';",
                   "System variable CHANNEL_MECH_TYPE stored in row 1902 of global_variables_t, which does not load "
                   "(value '[ \"robot\", ' does not parse), the default used"},
        BadContent{"MotorOutOfRange",
                   "UPDATE global_variables_t SET value = replace(value, '[ 1, 2, 3', '[ 0, 2, 3') "
                   "WHERE name = 'CHANNEL_AXIS_MAP';",
                   "SELECT value FROM global_variables_t WHERE name = 'CHANNEL_AXIS_MAP';",
                   "System variable CHANNEL_AXIS_MAP names motor 0 for axis 1 of channel 0, not one of the 7 motors, "
                   "the default used"},
        BadContent{"UnloadableParameterSetRow",
                   "UPDATE robot_ontology_params_t SET value = '[ 1.0, ' WHERE name = 'ROBOT_DYNC_IDENT_PARAS';",
                   "SELECT value FROM robot_ontology_params_t WHERE name = 'ROBOT_DYNC_IDENT_PARAS';",
                   "Robot ontology variable ROBOT_DYNC_IDENT_PARAS stored in row 2 of robot_ontology_params_t, "
                   "which does not load (value '[ 1.0, ' does not parse), the nominal dynamic parameters used"},
        BadContent{"NoRobotChannel", "UPDATE global_variables_t SET value = '[ 0 ]' WHERE name = 'CHANNEL_NUM';",
                   "SELECT value FROM global_variables_t WHERE name = 'CHANNEL_NUM';",
                   "System variable CHANNEL_NUM builds no robot unit, the default used"},
        BadContent{"TableInTheWay",
                   "DROP TABLE serial_para_t; CREATE VIEW serial_para_t AS SELECT 1 AS id;",
                   "SELECT sql FROM sqlite_master WHERE name = 'serial_para_t';",
                   "serial_para_t: cannot be made (database result 7)"}),
    NameOf<BadContent>);

// A sqlcipher shell, the tool an integrator opens the database with, holding the
// controller database in an exclusive transaction.
class LockingShell {
 public:
  // True once the lock is held.
  // `begin`: the statement that opens the transaction (the lock it takes).
  bool Lock(const std::string& db, const std::string& begin = "BEGIN EXCLUSIVE;") {
    if (!m_shell.Start({"/usr/bin/sqlcipher", db})) return false;
    m_shell.Send("PRAGMA key = '" + rc::db::EncryptDataBaseKey() + "';");
    m_shell.Send("PRAGMA cipher_compatibility = 3;");
    m_shell.Send(begin);
    m_shell.Send("SELECT 'locked', count(*) FROM frame_t;");
    return m_shell.WaitLine("locked|", nullptr);
  }
  bool Release() {
    m_shell.Send("COMMIT;");
    m_shell.Send("SELECT 'released';");
    const bool released = m_shell.WaitLine("released", nullptr);
    m_shell.Stop();
    return released;
  }
  std::string Output() { return m_shell.Output(); }

 private:
  varnos::test::PeerProcess m_shell;
};

// Locked by a shell from before the start to after it, whether the lock keeps readers out
// (exclusive), only writers (reserved), or is a reader's (shared: the start's writes could
// not commit beside it): not taken for damaged, neither restored from its valid backup nor
// repaired, the file as it was; the alarm says that another process holds it.
struct HeldLock {
  const char* name;
  const char* begin;
};

void PrintTo(const HeldLock& lock, std::ostream* out) { *out << lock.name; }

class HeldLockTest : public DatabaseStartTest, public ::testing::WithParamInterface<HeldLock> {};

TEST_P(HeldLockTest, ADatabaseLockedThroughTheWaitIsToldAsLockedAndNeitherRestoredNorTakenForDamaged) {
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  const std::string backup = BackUp();
  const std::string before = varnos::test::ReadText(Db());
  LockingShell shell;
  ASSERT_TRUE(shell.Lock(Db(), GetParam().begin)) << shell.Output();

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  const std::vector<std::string> alarms = AlarmsUpTo("10077");
  ASSERT_FALSE(alarms.empty());
  const std::string locked = alarms.back();
  const std::string prefix = "10077 " + Db() + ": locked by process ", suffix = ", not damaged";
  EXPECT_EQ(locked.compare(0, prefix.size(), prefix), 0) << locked;
  ASSERT_GT(locked.size(), prefix.size() + suffix.size()) << locked;
  EXPECT_EQ(locked.substr(locked.size() - suffix.size()), suffix);
  EXPECT_GT(std::atoi(locked.c_str() + prefix.size()), 0) << locked;
  for (const std::string& alarm : alarms) EXPECT_NE(alarm.substr(0, 5), "10071") << alarm;
  EXPECT_EQ(Ask(17), kErr) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  ASSERT_TRUE(shell.Release()) << shell.Output();

  EXPECT_EQ(m_process->LogCount("Start performing DB recover"), 0) << m_process->Log();
  EXPECT_FALSE(boost::filesystem::exists(Db() + rc::db::repair_tk::kRecoverKeepSuffix));
  EXPECT_TRUE(boost::filesystem::exists(backup));
  EXPECT_TRUE(varnos::test::ReadText(Db()) == before) << "the file changed";
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  ExpectNoRestart();
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldLockTest,
                         ::testing::Values(HeldLock{"Exclusive", "BEGIN EXCLUSIVE;"},
                                           HeldLock{"Reserved", "BEGIN IMMEDIATE;"}, HeldLock{"Shared", "BEGIN;"}),
                         NameOf<HeldLock>);

// Locked by a shell that ends its transaction while the start waits: the start goes on on
// the database as if nothing had been, and the robot may run.
TEST_F(DatabaseStartTest, ALockReleasedWithinTheWaitIsWaitedFor) {
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  LockingShell shell;
  ASSERT_TRUE(shell.Lock(Db())) << shell.Output();
  bool released = false;
  std::thread release([&] {
    // Held on for a while after the controller began its start, well within the wait.
    varnos::test::WaitFor([&] { return m_process->LogCount("Inner System version") > 0; },
                          varnos::test::ControllerProcess::kPatience);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    released = shell.Release();
  });
  const bool started = m_process->Start();
  release.join();
  ASSERT_TRUE(started) << m_process->Log();
  ASSERT_TRUE(released) << shell.Output();
  ConnectPendant();
  EXPECT_EQ(Ask(17), kAck) << "motors on";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("no longer locked"), 1) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("stand-in"), 0);
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  ExpectNoRestart();
}

// The first start is killed right after it put the backup in the damaged database's place,
// before it told anyone: the next start, which finds an intact database, tells the restore
// (once: the notice goes once the alarm is stored).
struct KilledRestore {
  const char* name;
  bool site_key;  // the backup is under the built-in key, the controller has a site key since
};

void PrintTo(const KilledRestore& killed, std::ostream* out) { *out << killed.name; }

class KilledRestoreTest : public DatabaseStartTest, public ::testing::WithParamInterface<KilledRestore> {};

TEST_P(KilledRestoreTest, TheNextStartTellsTheRestoreTheKilledOneDid) {
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  BackUp();
  if (GetParam().site_key) {
    std::ofstream(m_temp_root.Path(rc::db::kDatabaseKeyFile)) << "the site key\n";
    boost::filesystem::remove(Db());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "123.5"));
  ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));
  SetEnv("VARNOS_TEST_PAUSE_AFTER_DB_REPLACE_MS", "120000");

  ASSERT_TRUE(m_process->StartUntil("the start pauses")) << m_process->Log();
  ASSERT_TRUE(m_process->KillControllerAndWaitForTheNext()) << m_process->Log();
  ConnectPendant();
  EXPECT_EQ(AlarmArgument("10072"), "CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)") << m_process->Log();
  EXPECT_TRUE(varnos::test::WaitFor(
      [] { return !boost::filesystem::exists(rc::db::repair_tk::StartNoticePath()); },
      std::chrono::milliseconds(kAnswerMs)))
      << "the notice stays after the alarm was stored";
  EXPECT_EQ(Ask(17), kAck) << "the robot may run";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  std::string stored;
  ASSERT_TRUE(varnos::test::RunControllerSql("SELECT count(*) FROM system_log_t WHERE log_content_id = '10072';",
                                             &stored));
  EXPECT_EQ(stored, "1\n");
}

INSTANTIATE_TEST_SUITE_P(Backups, KilledRestoreTest,
                         ::testing::Values(KilledRestore{"UnderTheControllersKey", false},
                                           KilledRestore{"UnderTheBuiltInKeyReKeyed", true}),
                         NameOf<KilledRestore>);

// The start notice cannot be used (a folder or FIFO in its place, an immutable file, a
// file too large to be a notice) when the database is damaged and a valid backup is there:
// the restore goes on, the pendant hears that the notice file cannot be used, naming it,
// and which backup took the database's place; the robot may run.
class UnusableNoticeTest : public DatabaseStartTest,
                           public ::testing::WithParamInterface<varnos::test::UnusableFile> {};

TEST_P(UnusableNoticeTest, TheRestoreGoesOnAndThePendantHearsOfTheFile) {
  const std::string notice = rc::db::repair_tk::StartNoticePath();
  varnos::test::Unwritable immutable(notice, false);
  const std::string not_here = varnos::test::PutUnusableFile(notice, GetParam(), immutable);
  if (!not_here.empty()) GTEST_SKIP() << "this machine cannot make the file: " << not_here;
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
  BackUp();
  ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "123.5"));
  ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  EXPECT_EQ(AlarmsUpTo("10072"),
            (std::vector<std::string>{"10080 " + notice + ": " + GetParam().why,
                                      "10072 CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)"}))
      << m_process->Log();
  EXPECT_EQ(Ask(17), kAck) << "the robot may run";
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  ExpectNoRestart();
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableNoticeTest, ::testing::ValuesIn(varnos::test::UnusableNoticeFiles()),
                         NameOf<varnos::test::UnusableFile>);

// A start notice holding lines the start never writes (an alarm code that is no notice's,
// words): they are dropped at the start, none is raised, and the notice among them is told
// once, at this start only.
TEST_F(DatabaseStartTest, LinesOfTheStartNoticeThatAreNoNoticeAreDroppedAndNeverRaised) {
  const std::string notice = rc::db::repair_tk::StartNoticePath();
  std::ofstream(notice) << "13013\temergency stop\n"
                        << "10072\tCDB_TB_20240101-120000 (made 2024-01-01 12:00:00)\n"
                        << "not a notice\n";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ConnectPendant();
    if (start == 0) {
      EXPECT_EQ(AlarmsUpTo("10072"),
                std::vector<std::string>{"10072 CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)"})
          << m_process->Log();
      EXPECT_TRUE(varnos::test::WaitFor([&] { return !boost::filesystem::exists(notice); },
                                        std::chrono::milliseconds(kAnswerMs)))
          << "the notice stays after the alarm was stored";
    }
    EXPECT_EQ(Ask(17), kAck) << "no emergency stop is the current alarm";
    m_pendant.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  }
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[10072]"), 1) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[13013]"), 0) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("2 lines that are no notice dropped"), 1) << m_process->Log();
}

// The database is gone and every backup is damaged: the controller makes the default
// database, says that it holds none of the teach data, and keeps the backups as they are.
TEST_F(DatabaseStartTest, AMissingDatabaseWhoseBackupsAreAllDamagedIsToldAndTheBackupsAreKept) {
  const std::string damaged_table = BackUp();
  ASSERT_TRUE(varnos::test::DamageTablePage(damaged_table, "frame_t"));
  const std::string garbage = rc::db::repair_tk::BackupFolder() + "CDB_TB_20240102-120000";
  { std::ofstream(garbage) << std::string(8192, 'j'); }
  const std::vector<std::string> backups = {damaged_table, garbage};
  std::vector<std::string> contents;
  for (const std::string& file : backups) contents.push_back(varnos::test::ReadText(file));
  boost::filesystem::remove(Db());

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ConnectPendant();
  const std::vector<std::string> alarms = AlarmsUpTo("10078");
  ASSERT_EQ(alarms.size(), 3u) << m_process->Log();
  std::vector<std::string> named = {alarms[0].substr(0, 29), alarms[1].substr(0, 29)};
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"10075 CDB_TB_20240101-120000:", "10075 CDB_TB_20240102-120000:"}));
  EXPECT_EQ(alarms[2], "10078 none of 2 backups usable, all kept");
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  for (size_t i = 0; i < backups.size(); ++i) {
    EXPECT_TRUE(varnos::test::ReadText(backups[i]) == contents[i]) << backups[i] << " changed";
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
    NameOf<UnusableFiles>);

}  // namespace
