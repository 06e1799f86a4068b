// The sqlcipher shell beside the running controller, in a transaction that holds the
// database's write lock for longer than the controller's busy wait (as a user of
// scripts/db who has not committed yet): the alarms raised meanwhile reach the pendant at
// once, and every one of them is stored, in the order they came, once the shell lets go,
// also when the controller is stopped (scripts/stop, SIGTERM) while they wait; those that
// the shell still holds off when the stop closes the database are counted in the log.
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/sqlcipher_shell.h"
#include "support/wait.h"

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
  // The rows of the history written by the pendant's reports of this test, in row order.
  static std::string StoredReports(const std::string& prefix = "held ") {
    std::string out;
    varnos::test::RunControllerSql("SELECT arg FROM system_log_t WHERE arg LIKE '" + prefix + "%' ORDER BY id;", &out);
    return out;
  }
  // The alarms of those reports that reached the pendant.
  size_t SentReports() {
    size_t count = 0;
    for (const std::string& alarm : m_pendant.AlarmsUpTo("", 100)) count += alarm.compare(0, 11, "10084 held ") == 0;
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
  EXPECT_GE(m_process->LogCount("database is locked"), 1) << "the controller's writes met the lock";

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
  const bool stopping = WaitUntil(
      [&] { return m_process->LogCount("alarms wait for the busy database, stored now") == 1; }, 60.0);
  LetGo();
  stop.join();
  ASSERT_TRUE(stopping) << m_process->Log();
  EXPECT_TRUE(stopped) << m_process->Log();
  EXPECT_EQ(StoredReports("stop "), expected) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("alarms that waited for the busy database stored, 0 not stored"), 1)
      << m_process->Log();
}

// The shell holds the lock through the whole stop: the stop ends all the same, after one
// busy wait, and logs how many alarms it could not store; none of them is stored later.
TEST_F(HeldLockTest, AlarmsTheShellHoldsOffThroughTheStopAreCounted) {
  StartController();
  ASSERT_NO_FATAL_FAILURE(ConnectPendant());
  ASSERT_NO_FATAL_FAILURE(HoldWriteLock());
  Report("lost ", kAlarms);
  ASSERT_TRUE(WaitUntil([&] { return m_process->LogCount("Database busy (another program holds its lock)") >= 1; },
                        20.0))
      << m_process->Log();
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(WriteLockHeld());
  EXPECT_EQ(m_process->LogCount("alarms that waited for the busy database stored, " + std::to_string(kAlarms) +
                                " not stored"),
            1)
      << m_process->Log();
  LetGo();
  EXPECT_EQ(StoredReports("lost "), "");
}

}  // namespace
