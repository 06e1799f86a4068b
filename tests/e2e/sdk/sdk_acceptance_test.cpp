// The SDK server of the running controller, reached by the Python SDK client
// (tests/support/sdk_client.py, written from the wire tables with the standard library
// only): the controller program started in simulation from a fresh root, with one DO
// configured.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "database/logic/signal_content_manager.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;

constexpr const char* kSignal = "SDK_DO";

// SetUp fills the environment and the database but starts nothing; the test starts the controller
// itself, so both are in place before the process begins.
class SdkAcceptance : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NE(m_port, 0);
    ::setenv("VARNOS_SDK_PORT", std::to_string(m_port).c_str(), 1);
    for (const char* name : {"VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) ::setenv(name, "0", 1);
    // One DO on the first EtherCAT digital board.
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    SignalContentManager* signals = SignalContentManager::Instance();
    ASSERT_TRUE(signals->Init());
    SignalContent record;
    // copy() writes no terminator; the bound keeps it off the last byte of name, which stays as
    // the record was created.
    std::string(kSignal).copy(record.name, sizeof(record.name) - 1);
    record.signalType = IO_TYPE_DO;
    record.physicalBoard = 1;
    // Start and end are the same address, so the signal covers a single output.
    record.startMappingAddr = record.endMappingAddr = 1;
    int id = 0;
    ASSERT_TRUE(signals->InsertSignalContent(record, id));
  }
  void TearDown() override {
    // The environment belongs to the whole test process, so a value left set would reach the tests
    // that run after this one.
    for (const char* name : {"VARNOS_SDK_PORT", "VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) ::unsetenv(name);
    ControllerProcessTest::TearDown();
  }
  // One client process runs all the steps in the order given; its exit status and output cover
  // them together.
  RunResult Client(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py",
                                     std::to_string(m_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram("/usr/bin/python3", args);
  }
  // Picked once, at construction, so the environment, the client's argument and the expected log
  // line all carry the same port.
  const int m_port = varnos::test::FreeTcpPort();
};

TEST_F(SdkAcceptance, FramesQueriesSignalsAndTheQueueLimit) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::vector<std::string> steps = {"framing", "queries", std::string("signal:") + kSignal, "queue_full"};
  const RunResult r = Client(steps);
  EXPECT_EQ(r.status, 0) << r.output << m_process->Log();
  for (const std::string& step : steps) {
    // The client reports a step without its argument: "signal:SDK_DO" is looked for as "ok
    // signal". For "framing", find gives npos and substr keeps the whole name.
    const std::string name = step.substr(0, step.find(':'));
    EXPECT_NE(r.output.find("ok " + name), std::string::npos) << r.output;
  }
  EXPECT_EQ(m_process->LogCount("SDK server listens on port " + std::to_string(m_port)), 1);
  // Stopped before the core dumps are looked at, so that a crash during the shutdown counts too.
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
