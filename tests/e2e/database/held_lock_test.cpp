// The sqlcipher shell beside the running controller, in a transaction that holds the
// database's write lock for longer than the controller's busy wait (as a user of
// scripts/db who has not committed yet), and a database that takes no writes for a while
// (an immutable file, a full disk): the alarms raised meanwhile reach the pendant at once,
// and every one of them is stored, in the order they came, once the database takes them
// again, also when the controller is stopped (scripts/stop, SIGTERM) while they wait or
// loses its power: what waits is kept in a file beside the database for the next start.
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "alarm/waiting_alarms.h"
#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/full_disk.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/sqlcipher_shell.h"
#include "support/unwritable.h"
#include "support/wait.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29;
constexpr int kAnswerMs = 20000;
constexpr int kAlarms = 10;

class HeldLockTest : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  void TearDown() override {
    m_shell.Stop();
    ControllerProcessTest::TearDown();
  }

  // Whether another connection holds the database's write lock: a write of this one,
  // which does not wait, is refused as busy.
  static bool WriteLockHeld() {
    const rc::db::encrypt::KeyedConnection probe =
        rc::db::encrypt::OpenUnderControllerKeys(rc::db::DBManager::DatabasePath(), false);
    if (probe.db == nullptr) return false;
    sqlite3_busy_timeout(probe.db, 0);
    const int res = sqlite3_exec(probe.db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (res == SQLITE_OK) sqlite3_exec(probe.db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(probe.db);
    return res == SQLITE_BUSY;
  }
  // The records the file beside the database keeps of the alarms that wait for it.
  static size_t WaitingInTheFile() {
    alarm_file::WaitingAlarms kept;
    std::string error;
    return alarm_file::ReadWaitingAlarms(WaitingFile(), &kept, &error) ? kept.records.size() : 0;
  }
  static std::string WaitingFile() { return rc::db::DBManager::DatabasePath() + "_waiting_alarms"; }
  // The line of `log` that holds `text` first at or after line `from`; -1 when none does.
  static int LineOf(const std::vector<std::string>& log, const std::string& text, int from = 0) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < log.size(); ++i) {
      if (log[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream text(m_process->Log());
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
  }
  // The rows of the history written by the pendant's reports of this test, in row order.
  static std::string StoredReports(const std::string& prefix = "held ") {
    std::string out;
    varnos::test::RunControllerSql("SELECT arg FROM system_log_t WHERE arg LIKE '" + prefix + "%' ORDER BY id;", &out);
    return out;
  }
  // The alarms of those reports that reached the pendant.
  size_t SentReports(const std::string& prefix = "held ") {
    size_t count = 0;
    const std::string sent = "10084 " + prefix;
    for (const std::string& alarm : m_pendant.AlarmsUpTo("", 100)) count += alarm.compare(0, sent.size(), sent) == 0;
    return count;
  }
  void ConnectPendant() {
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
    PendantFrame reply;
    ASSERT_TRUE(m_pendant.Request(156) && m_pendant.Reply(reply, kAnswerMs));
    ASSERT_EQ(reply.id, kAck);
  }
  // The shell's transaction: the key on its standard input, a write that takes the lock.
  void HoldWriteLock() {
    ASSERT_TRUE(m_shell.Start({"/usr/bin/sqlcipher", rc::db::DBManager::DatabasePath()}));
    m_shell.Send("PRAGMA key = '" + rc::db::EncryptDataBaseKey() + "';");
    m_shell.Send("BEGIN IMMEDIATE;");
    m_shell.Send("UPDATE global_variables_t SET comment_en = comment_en WHERE name = 'LANGUAGE_INFO';");
    ASSERT_TRUE(WaitUntil(&WriteLockHeld, 20.0)) << m_shell.Output();
  }
  void LetGo() {
    m_shell.Send("COMMIT;");
    m_shell.Send(".quit");
  }
  // The controller no longer runs: the shell lets go, none of the alarms "<prefix>..." is
  // stored yet, and the next start stores them as `expected` says, then removes the file.
  void ExpectTheNextStartStores(const std::string& prefix, const std::string& expected) {
    LetGo();
    EXPECT_EQ(StoredReports(prefix), "");
    StartController();
    EXPECT_TRUE(WaitUntil([&] { return StoredReports(prefix) == expected; }, 30.0))
        << "stored:\n" << StoredReports(prefix) << m_process->Log();
    EXPECT_TRUE(WaitUntil([&] { return !boost::filesystem::exists(WaitingFile()); }, 30.0));
  }
  // Alarms the pendant reports, "<prefix><i>" each: the controller stores each one in its
  // history. What the history is to hold, a line each.
  std::string Report(const std::string& prefix, int count) {
    std::string expected;
    for (int i = 0; i < count; ++i) {
      const std::string arg = prefix + std::to_string(i);
      int32_t code = 10084;
      std::string payload(reinterpret_cast<const char*>(&code), sizeof code);
      PendantFrame reply;
      EXPECT_TRUE(m_pendant.Request(281, 0, payload + arg + std::string(1, '\0')) && m_pendant.Reply(reply, kAnswerMs));
      EXPECT_EQ(reply.id, kAck);
      expected += arg + "\n";
    }
    return expected;
  }

  varnos::test::PeerProcess m_shell;
  PendantClient m_pendant;
};

TEST_F(HeldLockTest, AlarmsRaisedWhileTheShellHoldsTheWriteLockAreStoredOnceItLetsGo) {
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  ASSERT_NO_FATAL_FAILURE(HoldWriteLock());
  const std::string expected = Report("held ", kAlarms);
  // Each reaches the pendant while the lock is still held: none waits for the database.
  EXPECT_TRUE(WaitUntil([&] { return SentReports() == static_cast<size_t>(kAlarms); }, 20.0))
      << SentReports() << " of " << kAlarms << " alarms reached the pendant";
  EXPECT_TRUE(WriteLockHeld());
  // Reported first: the first alarm reached the pendant before any store of it waited
  // for the lock (a store that waits logs the lock it met when its wait ends).
  ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount("database is locked") >= 1; }, 20.0))
      << "the controller's writes met the lock";
  const std::vector<std::string> log = LogLines();
  const int raised = LineOf(log, "Alarm recv, Code[10084] report, Arg[held 0]");
  ASSERT_GE(raised, 0) << m_process->Log();
  const int sent = LineOf(log, "Alarm report to HMI success, Code:10084", raised);
  const int waited = LineOf(log, "database is locked", raised);
  ASSERT_GE(sent, 0) << m_process->Log();
  EXPECT_LT(sent, waited) << m_process->Log();

  LetGo();
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a shell each time
        return StoredReports() == expected;
      },
      30.0))
      << "stored:\n" << StoredReports() << m_process->Log();
}

// Stopped while the alarms wait: the stop stores them before it closes the database, once
// the shell lets go within the controller's busy wait.
TEST_F(HeldLockTest, AlarmsThatWaitAtTheStopAreStoredBeforeTheDatabaseCloses) {
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  ASSERT_NO_FATAL_FAILURE(HoldWriteLock());
  const std::string expected = Report("stop ", kAlarms);
  ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount("Database busy (another program holds its lock)") >= 1; },
                        20.0))
      << m_process->Log();
  m_pendant.Close();
  bool stopped = false;
  std::thread stop([&] { stopped = m_process->Stop(); });
  const bool stopping =
      WaitUntil([&] { return m_process->LogCount("alarms wait for the database, stored now") == 1; }, 60.0);
  LetGo();
  stop.join();
  ASSERT_TRUE(stopping) << m_process->Log();
  EXPECT_TRUE(stopped) << m_process->Log();
  EXPECT_EQ(StoredReports("stop "), expected) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("alarms that waited for the database stored, 0 not stored"), 1)
      << m_process->Log();
  EXPECT_FALSE(boost::filesystem::exists(WaitingFile()));
}

// The shell holds the lock through the whole stop: the stop ends all the same, after one
// busy wait, logs how many alarms it could not store and leaves them in the file beside the
// database; the next start stores them, in their order, before any of its own.
TEST_F(HeldLockTest, AlarmsTheShellHoldsOffThroughTheStopAreStoredByTheNextStart) {
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  ASSERT_NO_FATAL_FAILURE(HoldWriteLock());
  const std::string expected = Report("kept ", kAlarms);
  ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount("Database busy (another program holds its lock)") >= 1; },
                        20.0))
      << m_process->Log();
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(WriteLockHeld());
  EXPECT_EQ(m_process->LogCount("alarms that waited for the database stored, " + std::to_string(kAlarms) +
                                " not stored, " + std::to_string(kAlarms) + " of them kept in [" + WaitingFile() +
                                "] for the next start"),
            1)
      << m_process->Log();
  EXPECT_EQ(WaitingInTheFile(), static_cast<size_t>(kAlarms));
  ExpectTheNextStartStores("kept ", expected);
}

// The power goes (every process of the controller killed at once) while alarms wait for the
// shell's lock, the controller running or stopping: the next start stores each of them once,
// in their order.
struct PowerLoss {
  const char* name;
  bool stopping;  // during the stop's own try to store them
};

void PrintTo(const PowerLoss& loss, std::ostream* out) { *out << loss.name; }

class PowerLossTest : public HeldLockTest, public ::testing::WithParamInterface<PowerLoss> {};

TEST_P(PowerLossTest, TheAlarmsThatWaitedAreStoredByTheNextStart) {
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  ASSERT_NO_FATAL_FAILURE(HoldWriteLock());
  const std::string expected = Report("power ", kAlarms);
  ASSERT_TRUE(WaitUntil([&] { return SentReports("power ") == static_cast<size_t>(kAlarms); }, 20.0))
      << SentReports("power ") << " of " << kAlarms << " alarms reached the pendant";
  EXPECT_TRUE(WaitUntil([&] { return WaitingInTheFile() == static_cast<size_t>(kAlarms); }, 20.0))
      << "not kept beside the database";
  m_pendant.Close();
  if (GetParam().stopping) {
    ASSERT_EQ(::kill(m_process->Watchdog(), SIGTERM), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return m_process->LogCount("alarms wait for the database, stored now") == 1; }, 60.0))
        << m_process->Log();
  }
  ASSERT_TRUE(m_process->KillAll());
  ExpectTheNextStartStores("power ", expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, PowerLossTest,
                         ::testing::Values(PowerLoss{"WhileRunning", false}, PowerLoss{"DuringTheStop", true}),
                         [](const ::testing::TestParamInfo<PowerLoss>& info) { return info.param.name; });

// The database takes no writes for a while as the controller runs: the file made immutable
// (chattr +i), or its disk full. The alarms raised meanwhile reach the pendant at once, and
// once the database takes writes again they are all stored, in their order, before the next.
struct NoWrites {
  const char* name;
  bool full_disk;  // otherwise the file immutable
};

void PrintTo(const NoWrites& kind, std::ostream* out) { *out << kind.name; }

class NoWritesTest : public HeldLockTest, public ::testing::WithParamInterface<NoWrites> {};

TEST_P(NoWritesTest, AlarmsRaisedMeanwhileAreStoredOnceItTakesWritesAgain) {
  std::unique_ptr<varnos::test::SmallDisk> disk;
  varnos::test::Unwritable immutable(rc::db::DBManager::DatabasePath(), false);
  if (GetParam().full_disk) {
    // Room for the data folder of a fresh root (some 2 MB) and the journal of a transaction.
    disk.reset(new varnos::test::SmallDisk(m_temp_root.Path(util::path::kNfsSpace), 24));
    const std::string not_here = disk->Make();
    if (!not_here.empty()) GTEST_SKIP() << "this machine cannot mount a disk for the test: " << not_here;
  }
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  if (GetParam().full_disk) {
    ASSERT_TRUE(disk->Fill());
  } else {
    const std::string not_here = immutable.Make();
    if (!not_here.empty()) GTEST_SKIP() << "this machine cannot make the database immutable: " << not_here;
  }
  std::string expected = Report("refused ", kAlarms);
  // Each reached the pendant after the store tried first was refused.
  ASSERT_TRUE(WaitUntil([&] { return SentReports("refused ") == static_cast<size_t>(kAlarms); }, 20.0))
      << SentReports("refused ") << " of " << kAlarms << " alarms reached the pendant";
  if (GetParam().full_disk) {
    ASSERT_TRUE(disk->Free());
  } else {
    immutable.Undo();
  }
  expected += Report("refused after", 1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a shell each time
        return StoredReports("refused ") == expected;
      },
      30.0))
      << "stored:\n" << StoredReports("refused ") << m_process->Log();
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  m_process.reset();  // no file of the disk open when it goes
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoWritesTest,
                         ::testing::Values(NoWrites{"ImmutableFile", false}, NoWrites{"FullDisk", true}),
                         [](const ::testing::TestParamInfo<NoWrites>& info) { return info.param.name; });

}  // namespace
