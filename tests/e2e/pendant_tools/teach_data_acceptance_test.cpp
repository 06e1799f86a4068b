// The pendant's teach-data commands and joint range query against the running controller
// in simulation, driven by a Python client written from the wire tables; the database is
// changed and inspected with the sqlcipher shell.
#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/process.h"
#include "support/sqlcipher_shell.h"
#include "support/test_paths.h"
#include "support/tcp_text_peer.h"

namespace {

using varnos::test::RunControllerSql;
using varnos::test::RunProgram;
using varnos::test::RunResult;

class PendantTeachData : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
  }
  RunResult Client(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {
        std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/pendant_tools/teach_data_client.py", std::to_string(m_hmi_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram("/usr/bin/python3", args);
  }
  void ExpectSteps(const RunResult& r, const std::vector<std::string>& steps) {
    EXPECT_EQ(r.status, 0) << r.output;
    for (const std::string& step : steps) EXPECT_NE(r.output.find("ok " + step), std::string::npos) << r.output;
  }
  // The kinds and names of the carving tables' entries in the schema.
  std::string CarvingSchema() {
    std::string out;
    EXPECT_TRUE(RunControllerSql(
        "select type || ':' || name from sqlite_master where name like 'carving_machine_%' order by name;", &out));
    return out;
  }
};

TEST_F(PendantTeachData, JointRangeCarvingListsAndAnUnloadableTable) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::vector<std::string> first = {"joint_range", "carving_round_trip"};
  ExpectSteps(Client(first), first);

  // Both carving tables are replaced by views of their names while the controller runs:
  // they can neither be loaded nor made again.
  ASSERT_TRUE(RunControllerSql(
      "drop table carving_machine_time_t; create view carving_machine_time_t as select 1 as id;"
      "drop table carving_machine_robtarget_t; create view carving_machine_robtarget_t as select 1 as id;"));
  const std::string schema = CarvingSchema();
  EXPECT_NE(schema.find("view:carving_machine_time_t"), std::string::npos) << schema;
  const std::vector<std::string> second = {"carving_unloadable"};
  ExpectSteps(Client(second), second);
  EXPECT_GE(m_process->LogCount("Init CarvingMachineTimeManager manger failed"), 1);
  EXPECT_EQ(::kill(m_process->Controller(), 0), 0) << "the controller goes on";
  EXPECT_EQ(m_process->LogCount("Controller start-up finished"), 1) << "and was not started again";
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(CarvingSchema(), schema) << "nothing was written";
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
