// The controller program started from a fresh root as scripts/run starts it: its start-up,
// its orderly stop and its restart after the controller process is killed.
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/command_trap.h"
#include "support/controller_process.h"
#include "support/foreign_load.h"
#include "support/process.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::ControllerProcess;
using varnos::test::ControllerProcessTest;
using varnos::test::PerBuild;
using varnos::test::ReadText;

// The start-up runs no command of the host: the network settings it reads live come from
// the root's routing table and resolver settings (stand-ins of the commands a shell would
// run are first on the path, and note when they run).
TEST_F(ControllerProcessTest, StartsFromAFreshRootAndStopsInOrder) {
  std::ofstream(m_temp_root.Path(util::path::kRouteTable))
      << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      << "eth0\t00000000\t016433C6\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";  // via 198.51.100.1
  std::ofstream(m_temp_root.Path(util::path::kResolverConfig)) << "nameserver 192.0.2.53\n";
  const varnos::test::CommandTrap trap(m_temp_root.Root() + "/bin", {"ip", "awk", "cat", "ifconfig"});
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const ControllerProcess& p = *m_process;
  EXPECT_EQ(trap.Ran(), std::vector<std::string>{});
  const std::string log = p.Log();
  const std::regex live("read live: [^\n]*gateway ([^,]*), name server ([^\n]*)");
  for (std::sregex_iterator it(log.begin(), log.end(), live), end; it != end; ++it) {
    EXPECT_EQ((*it)[1].str(), "198.51.100.1");
    EXPECT_EQ((*it)[2].str(), "192.0.2.53");
  }
  EXPECT_EQ(p.LogCount("Control System version: [" + PerBuild<std::string>("3.9.0.QLB4.b_patch", "3.9.0.b_patch") +
                       "]"),
            1);
  EXPECT_EQ(p.LogCount("Inner System version: [" + PerBuild<std::string>("3.9.0.QLB4.f_alpha", "3.9.0.f_alpha") +
                       "]"),
            1);
  EXPECT_EQ(p.LogCount("Created default controller database"), 1);
  EXPECT_EQ(p.LogCount("ChannelControl add [ROB_1] Robot"), 1);
  EXPECT_EQ(p.LogCount("Robot configure file not exist"), 0) << "the seeded parameter file is used";
  EXPECT_EQ(p.LogCount("configuriton file can not match with RC"), 0);
  EXPECT_EQ(p.LogCount("Start DB Timing Backup Thread..."), 1);

  const pid_t watchdog = p.Watchdog();
  ASSERT_TRUE(m_process->Stop()) << p.Log();
  EXPECT_EQ(p.LogCount("Controller shut down: components stopped, database closed"), 1);
  EXPECT_EQ(p.LogCount("Controller restarted by its watchdog"), 0) << "nothing restarts after a stop";
  EXPECT_TRUE(p.CoreDumps().empty());
  EXPECT_EQ(p.Reaped().at(watchdog), 0);
  EXPECT_EQ(p.LockHolder(), 0);
}

// The watchdog starts a new controller, which reopens the same database and parameter
// file: what the first one stored is there, and the file is as it was.
// A test gives the controller CPUs of its own (VARNOS_TEST_CPUS): the threads that keep to
// the first CPU (the look-ahead, program execution) keep to the first listed, the hardware
// cycle to the second.
TEST_F(ControllerProcessTest, ItsThreadsKeepToTheCpusATestGaveItInPlaceOfTheFirstTwo) {
  const std::vector<int> cpus = varnos::test::QuietCpus(2, {0, 1});
  if (cpus.size() < 2) GTEST_SKIP() << "this machine has no two CPUs besides the first two";
  SetEnv("VARNOS_TEST_CPUS", varnos::test::CpuListText(cpus));
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string tasks = "/proc/" + std::to_string(m_process->Controller()) + "/task/";
  std::map<std::string, std::vector<int>> allowed;
  for (pid_t tid : varnos::test::ProcEntries(tasks)) {
    allowed[ReadText(tasks + std::to_string(tid) + "/comm")] = varnos::test::AllowedCpus(tasks + std::to_string(tid));
  }
  for (const char* name : {"path lookahead\n", "PET\n"}) EXPECT_EQ(allowed[name], std::vector<int>{cpus[0]}) << name;
  EXPECT_EQ(allowed["hardware\n"], std::vector<int>{cpus[1]});
}

TEST_F(ControllerProcessTest, AKilledControllerIsReplacedAndReopensTheSameFiles) {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const std::string params = util::path::FixedPath(util::path::kRobotModelDir) +
                             PerBuild<std::string>("ZK25t_4_T303_07xx", "ZK3p_T414_02xx") + ".cfg";
  const std::string file_before = ReadText(params);
  const pid_t first = m_process->Controller();
  EXPECT_EQ(m_process->LogCount("Record [ROB_BASE_FRAME] doesn't exist"), 1) << "stored on the first start";

  ASSERT_TRUE(m_process->KillControllerAndWaitForTheNext()) << m_process->Log();
  EXPECT_NE(m_process->Controller(), first);
  EXPECT_EQ(m_process->LogCount("Controller restarted by its watchdog after process " + std::to_string(first) +
                                " ended (restart 1)"),
            1);
  EXPECT_EQ(m_process->LogCount("Created default controller database"), 1) << "the same database is opened";
  EXPECT_EQ(m_process->LogCount("Record [ROB_BASE_FRAME] doesn't exist"), 1) << "and finds what was stored";
  EXPECT_EQ(m_process->LogCount("ChannelControl add [ROB_1] Robot"), 2);
  EXPECT_EQ(ReadText(params), file_before);
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
}

}  // namespace
