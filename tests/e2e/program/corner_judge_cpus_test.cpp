// The corner judge of the started controller, read back from its thread once a program has had
// a corner of it decided: it runs on none of the CPUs the controller's cycles are pinned to (the
// look-ahead, program execution and the I/O cycles on the first CPU, the hardware cycle on the
// second), and at the lowest real-time priority where the controller's cycles have real-time
// ones. It ran on every CPU of the process, program execution's among them.
#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/os/Scheduling.hpp>

#include "support/controller_process.h"
#include "support/foreign_load.h"
#include "support/process.h"
#include "support/task_rig.h"
#include "support/wait.h"
#include "support/zone_programs.h"

namespace {

struct ThreadCpus {
  pid_t tid;
  std::string name;
  std::set<int> cpus;
  int policy;
};

std::vector<ThreadCpus> Threads(pid_t pid) {
  std::vector<ThreadCpus> threads;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  for (pid_t tid : varnos::test::ProcEntries(folder)) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof set, &set) != 0) continue;  // ended meanwhile
    ThreadCpus t{tid, varnos::test::ReadText(folder + "/" + std::to_string(tid) + "/comm"), {}, sched_getscheduler(tid)};
    while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) t.cpus.insert(cpu);
    }
    threads.push_back(t);
  }
  return threads;
}

std::string List(const std::set<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

class CornerJudgeCpusTest : public varnos::test::ControllerProcessTest {
 protected:
  void TearDown() override {
    ControllerProcessTest::TearDown();
    ::unsetenv(RTT::os::kTestCpusVariable);
  }
  void ExpectTheJudgeOnNoPinnedCpu() {
    cpu_set_t mine;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof mine, &mine));
    ASSERT_GT(CPU_COUNT(&mine), 2) << "a machine of fewer than three CPUs shows nothing";
    const std::vector<varnos::test::ZoneProgram> programs = {varnos::test::SharpCorner(150, 10, 1000)};
    const std::string dir = varnos::test::WriteZoneProject("judge_cpus", programs, 0.1, 0.1);
    ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "judge_cpus", dir));
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    const std::string module = dir + "/main.mod";
    ASSERT_TRUE(varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "rounds") >= 1; }, 120.0))
        << m_process->Log();

    const std::vector<ThreadCpus> threads = Threads(m_process->Controller());
    const ThreadCpus* judge = nullptr;
    std::set<int> pinned;  // the CPUs of the threads pinned to one
    std::set<std::string> cycles;
    int realtime_cycles = 0;
    for (const ThreadCpus& t : threads) {
      if (t.name == "corner judge") judge = &t;
      if (t.cpus.size() != 1) continue;
      pinned.insert(*t.cpus.begin());
      cycles.insert(t.name);
      if (t.policy == SCHED_FIFO) ++realtime_cycles;
    }
    ASSERT_NE(judge, nullptr) << "no thread \"corner judge\"";
    std::printf("the judge on CPUs %s (policy %d), the cycles pinned to %s\n", List(judge->cpus).c_str(), judge->policy,
                List(pinned).c_str());
    for (const char* cycle : {"hardware", "path lookahead", "PET"}) {
      EXPECT_EQ(cycles.count(cycle), 1u) << "\"" << cycle << "\" is not pinned to one CPU";
    }
    EXPECT_FALSE(judge->cpus.empty());
    for (int cpu : judge->cpus) {
      EXPECT_EQ(pinned.count(cpu), 0u) << "the judge may run on CPU " << cpu << " (its CPUs " << List(judge->cpus)
                                       << ", the cycles' " << List(pinned) << ")";
      EXPECT_TRUE(CPU_ISSET(cpu, &mine)) << "CPU " << cpu;
    }
    EXPECT_EQ(judge->policy, realtime_cycles > 0 ? SCHED_FIFO : SCHED_OTHER);
    // The whole list, up to what follows it: a list placed earlier (before the hardware cycle was
    // pinned) can begin with this one.
    EXPECT_EQ(m_process->LogCount("corner judge: on CPUs " + List(judge->cpus) + ", which"), 1) << m_process->Log();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    EXPECT_TRUE(m_process->CoreDumps().empty());
  }
};

TEST_F(CornerJudgeCpusTest, TheJudgeRunsOnNoCpuTheControllersCyclesArePinnedTo) { ExpectTheJudgeOnNoPinnedCpu(); }

// A test gives the controller CPUs of its own in place of the first two: the judge keeps off
// those, not off the first two.
TEST_F(CornerJudgeCpusTest, TheJudgeKeepsOffTheCpusATestGaveTheControllersCycles) {
  const std::vector<int> cpus = varnos::test::QuietCpus(2, {0, 1});
  ASSERT_EQ(cpus.size(), 2u) << "a machine of fewer than four CPUs shows nothing";
  ::setenv(RTT::os::kTestCpusVariable, varnos::test::CpuListText(cpus).c_str(), 1);
  ExpectTheJudgeOnNoPinnedCpu();
}

}  // namespace
