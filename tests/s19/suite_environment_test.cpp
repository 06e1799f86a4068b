// The suite's environment is its own, whoever runs it and however its tests end:
//  - a test process run with a long TMPDIR and with the controller's port variables exported
//    (as the README has a user export them for a controller of theirs) makes its roots short
//    in the suite's folder, so that a task's whole project path fits its record, and its
//    controller listens on every server, on ports of the test's;
//  - a test process killed from outside (SIGKILL) while its controller runs leaves nothing:
//    the watchdog and the controller end, the lock is free, and the next sweep removes its
//    roots.
// Each test starts a second run of itself, in a process of its own, to be that test process.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/logic/task_para_manager.h"
#include "support/controller_process.h"
#include "support/peer_process.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/temp_root.h"
#include "support/wait.h"
#include "util/path/fixed_path.h"
#include "util/preprocessor_utility.h"

namespace {

namespace fs = boost::filesystem;
using varnos::test::ControllerProcessTest;

// Set in the second run: it is the test process the first one looks at.
const char* const kSecondRun = "VARNOS_SUITE_SECOND_RUN";
constexpr std::size_t kLongProjectName = 24;  // the longest name the suite's projects take

// This test run again in a process of its own, with `env` added to this one's environment.
bool StartSecondRun(varnos::test::PeerProcess& run, const std::vector<std::pair<std::string, std::string>>& env) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  for (const auto& e : env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
  ::setenv(kSecondRun, "1", 1);
  const bool started = run.Start({fs::read_symlink("/proc/self/exe").string(), filter});
  for (const auto& e : env) ::unsetenv(e.first.c_str());
  ::unsetenv(kSecondRun);
  return started;
}

bool SecondRun() { return std::getenv(kSecondRun) != nullptr; }

// A listener on every address of a free port, as another program holding it.
class HeldPort {
 public:
  HeldPort() : m_port(varnos::test::FreeTcpPort()), m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(m_port));
    // As a server binds it: a connection of an earlier test on the port may still be in
    // TIME_WAIT, which the port's probe allowed.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_held = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 1) == 0;
    if (!m_held) m_error = std::strerror(errno);
  }
  ~HeldPort() { ::close(m_fd); }
  bool Held() const { return m_held; }
  std::string Error() const { return Port() + ": " + m_error; }
  std::string Port() const { return std::to_string(m_port); }

 private:
  int m_port;
  int m_fd;
  bool m_held = false;
  std::string m_error;
};

class SuiteEnvironmentTest : public ControllerProcessTest {};

}  // namespace

TEST_F(SuiteEnvironmentTest, ALongTemporaryFolderAndTheCallersPortsChangeNothingForTheTestsControllers) {
  if (SecondRun()) {
    const std::string root = m_temp_root.Root();
    EXPECT_EQ(root.rfind(varnos::test::TestRootsFolder() + "/", 0), 0u) << root;
    const std::string project = VELKL::WorkspaceDir() + std::string(kLongProjectName, 'p');
    EXPECT_LT(project.size(), sizeof(TaskParam::project_path)) << project;
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    EXPECT_EQ(m_process->LogCount("not listening"), 0) << m_process->Log();
    return;
  }
  const std::string tmp = "/tmp/" + std::string(60, 't');
  fs::create_directories(tmp);
  const HeldPort hmi, sdk, motion, state;
  for (const HeldPort* held : {&hmi, &sdk, &motion, &state}) ASSERT_TRUE(held->Held()) << held->Error();
  varnos::test::PeerProcess run;
  ASSERT_TRUE(StartSecondRun(run, {{"TMPDIR", tmp},
                                   {"VARNOS_HMI_PORT", hmi.Port()},
                                   {"VARNOS_SDK_PORT", sdk.Port()},
                                   {"VARNOS_ROS_MOTION_PORT", motion.Port()},
                                   {"VARNOS_ROS_STATE_PORT", state.Port()}}));
  EXPECT_TRUE(run.WaitLine("[  PASSED  ] 1 test", nullptr, varnos::test::ControllerProcess::kPatience * 2))
      << run.Output();
  run.Stop();
  boost::system::error_code ignored;
  fs::remove_all(tmp, ignored);
}

TEST_F(SuiteEnvironmentTest, ATestProcessKilledFromOutsideLeavesNothingOfItsOwn) {
  if (SecondRun()) {
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    std::printf("root %s\nwatchdog %d\ncontroller %d\n", m_temp_root.Root().c_str(), m_process->Watchdog(),
                m_process->Controller());
    std::fflush(stdout);
    // Killed here by the first run.
    std::this_thread::sleep_for(varnos::test::ControllerProcess::kPatience * 4);
    return;
  }
  varnos::test::PeerProcess run;
  ASSERT_TRUE(StartSecondRun(run, {}));
  std::string root, watchdog_line, controller_line;
  ASSERT_TRUE(run.WaitLine("root ", &root, varnos::test::ControllerProcess::kPatience * 2)) << run.Output();
  ASSERT_TRUE(run.WaitLine("watchdog ", &watchdog_line) && run.WaitLine("controller ", &controller_line))
      << run.Output();
  root = root.substr(5);
  const pid_t watchdog = std::stoi(watchdog_line.substr(9)), controller = std::stoi(controller_line.substr(11));
  ASSERT_GT(watchdog, 0);
  ASSERT_GT(controller, 0);
  ASSERT_EQ(::kill(run.Pid(), SIGKILL), 0);
  run.Stop();
  // This process is the reaper of the killed one's orphans (ControllerProcessTest made it so):
  // the watchdog stops its controller, ends with status 0 and is reaped here.
  EXPECT_EQ(varnos::test::WaitForDescendant(watchdog, varnos::test::ControllerProcess::kPatience), 0)
      << varnos::test::ReadText(root + "/work/varnos.out");
  EXPECT_TRUE(varnos::test::WaitFor(
      [&] { return !varnos::test::IsAlive(controller) || varnos::test::ParentOf(controller) != watchdog; },
      varnos::test::ControllerProcess::kPatience))
      << "the controller runs on";
  EXPECT_EQ(varnos::test::LockHolderOf(root + util::path::kLockFile), 0);
  // Another test process's sweep may hold the folder at this moment, removing it itself.
  EXPECT_TRUE(varnos::test::WaitFor(
      [&] {
        varnos::test::SweepTestRoots();
        return !fs::exists(fs::path(root).parent_path());
      },
      varnos::test::ControllerProcess::kPatience))
      << "the killed test's folder is left";
}
