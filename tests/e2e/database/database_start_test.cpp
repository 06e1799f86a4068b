// The controller program started on a damaged or missing database, as a disk or a careless
// copy leaves it: with a backup it runs on the backup's teach data and the pendant hears
// which backup that was; without one the pendant hears that the database is damaged and
// no program starts. The pendant is the test client written from the wire tables.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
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
  // The argument of the first alarm notification of `code` ("<row>$<code>$<source>$<arg>")
  // within the wait; "<none>" when none came.
  std::string AlarmArgument(const std::string& code) {
    const std::string mark = "$" + code + "$";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    size_t seen = 0;
    for (;;) {
      for (; seen < m_pendant.notifications.size(); ++seen) {
        const PendantFrame& f = m_pendant.notifications[seen];
        const size_t at = f.data.find(mark);
        if (f.id != 8 || f.arg != 2 || at == std::string::npos) continue;
        const size_t source_end = f.data.find('$', at + mark.size());
        return source_end == std::string::npos ? "" : f.data.substr(source_end + 1);
      }
      if (std::chrono::steady_clock::now() >= deadline) return "<none>";
      PendantFrame frame;
      if (m_pendant.Receive(frame, 200) && frame.kind == 1) m_pendant.notifications.push_back(frame);
    }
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
// and a loaded program does not start.
TEST_F(DatabaseStartTest, ADamagedDatabaseWithoutBackupIsAnAlarmAndNoProgramStarts) {
  const std::string dir = varnos::test::WriteProject(
      "db_demo", {"  MoveAbsJ goal, vmove, zfine, tool0"},
      {"  CONST jointtarget goal = j:{10,-10,0,0,0,0}", "  speed vmove = v:{50,500,100,10,20}",
       "  zone zfine = s:{0,0}"});
  ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));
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
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
