// Lead-through project names and the Modbus link of the running controller, driven by a
// pendant client written from the wire tables (guide_io_client.py) with a pymodbus TCP
// server as the outside Modbus slave.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/modbus/modbus_test_util.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/peer_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace varnos {
namespace test {
namespace {

namespace fs = std::filesystem;

// Every file below `dir`, as paths.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  std::error_code ec;
  // Opening and advancing report through ec, so a missing directory gives an empty set instead of
  // an exception, and an error on the way ends the walk with what was found so far.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.insert(it->path().string());
  return files;
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "decoy";
}

class GuideIoAcceptance : public ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    // A fatal assertion inside UseFreePorts leaves only that function; this macro makes SetUp stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
  }
  RunResult Client(int modbus_port, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/s20/guide_io_acceptance/guide_io_client.py",
                                     std::to_string(m_hmi_port), PerBuild<std::string>("none", "err"),
                                     std::to_string(modbus_port), std::to_string(modbus_test::FreePort())};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunProgram(kSystemPython, args);
  }
};

TEST_F(GuideIoAcceptance, ProjectNamesStayInTheReplayFolderAndTheModbusMasterReadsTheServersCoils) {
  const std::string missing = MissingPythonModule("pymodbus.server", "python3-pymodbus");
  ASSERT_TRUE(missing.empty()) << missing;
  const int modbus_port = modbus_test::FreePort();
  PeerProcess server;
  ASSERT_TRUE(server.Start({kSystemPython, PeerScript("modbus_server.py"), std::to_string(modbus_port)}));
  ASSERT_TRUE(server.WaitLine("ready", nullptr)) << server.Output();
  ASSERT_EQ(server.Ask("coils 2 1", "ok"), "");

  // The files a delete or create of "a/b" or "../x" would reach.
  const std::string replay = util::path::FixedPath(util::path::kReplayDir);
  const std::string nfs = fs::path(replay).parent_path().string();
  // Two bases with three suffixes give six decoys, for example x_do.reps beside the replay folder.
  // They must exist before the snapshot, since a delete that reached one would show only as a path
  // that has gone.
  for (const std::string& base : {replay + "/a/b", nfs + "/x"})
    for (const char* suffix : {"_robot.reps", "_do.reps", ".check"}) Touch(base + suffix);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  // Taken after the start, so files made before Start returns are not counted as changes. The walk
  // also covers the replay folder, so the client has to remove again what it creates there.
  const std::set<std::string> before = FilesBelow(nfs);

  const std::vector<std::string> steps = {"names", "modbus"};
  const RunResult r = Client(modbus_port, steps);
  EXPECT_EQ(r.status, 0) << r.output << server.Output();
  // A zero status alone would not show that both steps ran, so "ok names" and "ok modbus" must
  // appear in the output.
  for (const std::string& step : steps) EXPECT_NE(r.output.find("ok " + step), std::string::npos) << r.output;
  EXPECT_EQ(FilesBelow(nfs), before) << "nothing written or removed outside the replay folder";
  // Has to come before Stop, which ends the process.
  EXPECT_TRUE(IsAlive(m_process->Controller())) << "the controller goes on";

  server.Stop();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
}  // namespace test
}  // namespace varnos
