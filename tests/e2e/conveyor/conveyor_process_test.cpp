// A controller started with conveyor tracking enabled: its conveyor executor is deployed,
// activated at start as its settings ask, connects to the vision camera (a plain-socket
// server in this test) and, on the simulated belt, places the simulated camera's objects.
// Losing the camera stops the conveyor with its alarm.
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/loopback_server.h"
#include "support/temp_root.h"
#include "support/wait.h"

namespace {

using varnos::test::ControllerProcess;
using varnos::test::LoopbackServer;
using varnos::test::WaitFor;

class ConveyorProcessTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
    ASSERT_TRUE(m_process->Seed());
  }
  void TearDown() override { m_process.reset(); }

  // The controller database with conveyor tracking on: one conveyor "belt" activated at
  // start, its camera on `camera_port` of this host, a picture every 10 mm of belt travel
  // (the simulated encoder counts 2 per cycle, 4096 counts a turn, 10000 counts a metre),
  // and a work object riding on it.
  void PrepareDatabase(int camera_port) {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
    ASSERT_TRUE(db);
    const std::string port = std::to_string(camera_port);
    const std::vector<std::string> statements = {
        "update global_variables_t set value = '[ true ]\n' where name = 'CONVEYOR_ENABLE';",
        "insert into frame_t(id, x, y, z) values (9001, '0', '0', '0');",
        "insert into frame_t(id, x, y, z) values (9002, '0', '0', '100');",
        "insert into frame_t(id) values (9003);",
        "insert into conveyors_params_t values (1, 'belt', 'true', 'false', 'false', 0, 4096, '0', '10000', '0', '2', "
        "'0', '0', '1', 10, 'true', " + port + ", " + port + ", '127.0.0.1', 'CAP', 'ok', 'none', '\\r', '0.02', "
        "'0.01', 0, 0, 9001, 9002);",
        "insert into wobj_t(name, rob_hold, movable, mec_unit, workbench_id, oframe_id) "
        "values ('belt_wobj', 'false', 'true', 'belt', 0, 9003);",
    };
    for (const std::string& sql : statements) ASSERT_EQ(rc::db::kDBOk, db->ExecSQLCommand(sql)) << sql;
  }

  std::unique_ptr<ControllerProcess> m_process;
};

TEST_F(ConveyorProcessTest, TheConveyorRunsOnTheCameraItReaches) {
  LoopbackServer camera;
  ASSERT_GT(camera.Port(), 0);
  ASSERT_NO_FATAL_FAILURE(PrepareDatabase(camera.Port()));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ControllerProcess& p = *m_process;
  ASSERT_TRUE(camera.Accept(10000)) << "the conveyor's camera link connects at start";
  // Both notices are logged by the alarm manager's thread, after the link is up.
  EXPECT_TRUE(WaitFor([&] { return p.LogCount("Code[38205]") >= 1; }, std::chrono::milliseconds(5000)))
      << "activated at start";
  EXPECT_EQ(p.LogCount("Code[13016]"), 1) << p.Log();
  EXPECT_EQ(p.LogCount("Code[38205]"), 1);
  // In simulation every picture offers the simulated object; the belt moves it on.
  EXPECT_TRUE(WaitFor([&] { return p.LogCount("Real Conveyor offset in camera process") >= 3; },
                      std::chrono::milliseconds(10000)))
      << p.Log();
  // The camera goes away: the conveyor stops with its alarm.
  camera.StopListening();
  camera.CloseClient();
  EXPECT_TRUE(WaitFor([&] { return p.LogCount("Camera error happend, conveyor thead stop") >= 1; },
                      std::chrono::milliseconds(10000)))
      << p.Log();
  // The alarm is logged by the alarm manager's own thread, a little after the executor's line.
  EXPECT_TRUE(WaitFor([&] { return p.LogCount("Code[50308]") >= 1; }, std::chrono::milliseconds(5000))) << p.Log();
  EXPECT_TRUE(m_process->Stop()) << p.Log();
  EXPECT_TRUE(p.CoreDumps().empty());
}

}  // namespace
