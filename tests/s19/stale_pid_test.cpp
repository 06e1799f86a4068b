// The test harness of the controller program signals only processes of its own test: once
// its watchdog and controller ended and were reaped, their numbers are free, and on a busy
// machine the kernel gives them to other programs, another test's controller among them.
// Here a bystander is given each freed number on purpose (the kernel's next pid, set as
// root), and the harness's kill, stop and end leave it running.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/controller_process.h"
#include "support/process.h"

namespace {

using varnos::test::ControllerProcessTest;

// A child that waits until it is killed, forked with the number `pid` when the kernel hands
// it out next (other programs fork too, and a number stays taken while a process of the
// ended one's session or group is left: tried again until it is, for up to 30 s); 0 when
// it never was.
pid_t BystanderWithPid(pid_t pid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      last << pid - 1;
      if (!last.flush()) return 0;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      for (;;) ::pause();
    }
    if (child == pid) return child;
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  return 0;
}

bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, 0) == 0; }

class StalePidTest : public ControllerProcessTest {};

TEST_F(StalePidTest, TheHarnessSignalsNoProcessThatGotTheNumberOfOneOfItsEndedProcesses) {
  ASSERT_TRUE(m_process->StartUntil("Controller start-up finished")) << m_process->Log();
  const pid_t watchdog = m_process->Watchdog(), controller = m_process->Controller();
  ASSERT_GT(watchdog, 0);
  ASSERT_GT(controller, 0);
  ASSERT_TRUE(m_process->KillAll());
  const pid_t after_watchdog = BystanderWithPid(watchdog);
  ASSERT_EQ(after_watchdog, watchdog) << "the kernel never handed out the watchdog's number again; "
                                      << varnos::test::CommandName(watchdog) << " has it";
  const pid_t after_controller = BystanderWithPid(controller);
  ASSERT_EQ(after_controller, controller) << "the kernel never handed out the controller's number again; "
                                          << varnos::test::CommandName(controller) << " has it";
  EXPECT_FALSE(m_process->KillControllerAndWaitForTheNext()) << "no controller of the test runs";
  EXPECT_TRUE(m_process->KillAll());
  m_process.reset();  // the harness's end kills what of the test may still run
  EXPECT_TRUE(Running(after_watchdog)) << "the watchdog's number was signalled";
  EXPECT_TRUE(Running(after_controller)) << "the controller's number was signalled";
  for (pid_t pid : {after_watchdog, after_controller}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace
