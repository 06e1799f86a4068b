// The request threads of the started controller, read from /proc once the pendant's first
// request has been carried out: the pendant's ("Robot-Server-Processor") and the SDK
// client's ("Robot-SDK-Processor") run on none of the CPUs the controller's cycles are pinned
// to (the look-ahead, program execution and the I/O cycles on the first, the hardware cycle on
// the second), at their real-time priority 20 where the cycles have real-time ones. They ran
// on any CPU of the process at that priority, program execution's among them, so that a
// project load, a compile or the database work of a request held program execution off its
// CPU for as long.
#include <sched.h>
#include <sys/types.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/foreign_load.h"
#include "support/thread_usage.h"
#include "support/wait.h"

namespace {

using varnos::test::ThreadUsage;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29, kLogModuleReady = 156;
constexpr int kRequestPriority = 20;

std::string List(const std::set<int>& cpus) { return varnos::test::CpuListText({cpus.begin(), cpus.end()}); }

class RequestThreadsCpusTest : public varnos::test::BusCellTest {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    ServeSdkOnAFreePort();
  }
};

TEST_F(RequestThreadsCpusTest, TheRequestThreadsRunOnNoCpuTheCyclesArePinnedTo) {
  cpu_set_t mine;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof mine, &mine));
  ASSERT_GT(CPU_COUNT(&mine), 2) << "a machine of fewer than three CPUs shows nothing";
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  ASSERT_TRUE(WaitUntil([&] { return m_pendant.Connect(m_hmi_port); }, 20.0)) << m_process->Log();
  ASSERT_EQ(m_pendant.Ask(kLogModuleReady), kAck);

  const std::map<pid_t, ThreadUsage> threads = varnos::test::ThreadUsages(m_process->Controller());
  std::map<std::string, const ThreadUsage*> requests = {{"Robot-Server-Pr", nullptr}, {"Robot-SDK-Proce", nullptr}};
  std::set<int> pinned;  // the CPUs of the threads pinned to one
  std::set<std::string> cycles;
  int realtime_cycles = 0;
  for (const auto& entry : threads) {
    const ThreadUsage& t = entry.second;
    if (requests.count(t.name) != 0) requests[t.name] = &t;
    if (t.cpus.size() != 1) continue;
    pinned.insert(*t.cpus.begin());
    cycles.insert(t.name);
    if (t.RealTime()) ++realtime_cycles;
  }
  for (const char* cycle : {"hardware", "path lookahead", "PET"}) {
    EXPECT_EQ(cycles.count(cycle), 1u) << "\"" << cycle << "\" is not pinned to one CPU";
  }
  for (const auto& request : requests) {
    SCOPED_TRACE(request.first);
    const ThreadUsage* t = request.second;
    ASSERT_NE(t, nullptr) << "no such thread";
    std::printf("%s on CPUs %s (policy %d, priority %d), the cycles pinned to %s\n", t->name.c_str(),
                List(t->cpus).c_str(), t->policy, t->priority, List(pinned).c_str());
    EXPECT_FALSE(t->cpus.empty());
    for (int cpu : t->cpus) {
      EXPECT_EQ(pinned.count(cpu), 0u) << "it may run on CPU " << cpu << " (its CPUs " << List(t->cpus)
                                       << ", the cycles' " << List(pinned) << ")";
      EXPECT_TRUE(CPU_ISSET(cpu, &mine)) << "CPU " << cpu;
    }
    EXPECT_EQ(t->RealTime(), realtime_cycles > 0);
    EXPECT_EQ(t->priority, realtime_cycles > 0 ? kRequestPriority : 0);
  }
  // The whole list, up to what follows it: a list placed earlier can begin with this one.
  EXPECT_EQ(m_process->LogCount("Robot-Server-Processor: on CPUs " + List(requests["Robot-Server-Pr"]->cpus) + ", which"),
            1)
      << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Robot-SDK-Processor: on CPUs " + List(requests["Robot-SDK-Proce"]->cpus) + ", which"), 1)
      << m_process->Log();
}

}  // namespace
