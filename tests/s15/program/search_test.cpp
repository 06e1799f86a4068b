// The supervision of a search move (SearchL): its start trigger fires in the hardware cycle
// and its find in the I/O signal monitor's step, both real-time; each comes back at once,
// whether the log takes its lines or not and whether the stop and restart of the search
// before is still running. The stops follow, one after the other, with their lines in the
// order the searches made them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <rtt/Activity.hpp>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "channel/program/search_worker.h"
#include "support/held_log.h"
#include "support/program_rig.h"
#include "support/search_setup.h"
#include "support/thread_usage.h"
#include "support/wait.h"
#include "util/spare_cpus.h"

namespace {

using varnos::test::HeldLog;

constexpr auto kAtOnce = std::chrono::seconds(2);

// Runs `step` on a thread of its own, as the cycle that calls it would; its thread.
std::future<std::thread::id> OnAThread(std::function<void()> step) {
  std::packaged_task<std::thread::id()> run([step] {
    step();
    return std::this_thread::get_id();
  });
  std::future<std::thread::id> done = run.get_future();
  std::thread(std::move(run)).detach();
  return done;
}

class Search : public varnos::test::ProgramRigTest {
 protected:
  void SetUp() override {
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    rig.SetJoints(varnos::test::ProgramRig::MovePose());
    // The first search's stop holds its worker until let go, where a test says so.
    rig.task_manager.on_program_stop = [this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_stops;
      m_changed.notify_all();
      if (m_stops == 1) m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_let_go; });
    };
    LetGo();
  }
  void TearDown() override {
    LetGo();
    rig.pe->JoinSearchWorker();  // its stops and restarts are over before the fixture goes
    rig.pe->stop();
  }
  boost::function<bool()> SetUpSearch() { return varnos::test::SetUpSearch(rig, m_signal); }
  void Edge() { varnos::test::SearchEdge(m_signal); }
  int Stops() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stops;
  }
  bool WaitForStops(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_stops >= n; });
  }
  void LetGo(bool go = true) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_let_go = go;
    m_changed.notify_all();
  }
  bool Supervised() {
    SignalT<int>& s = *static_cast<SignalT<int>*>(m_signal->GetValue());
    std::lock_guard<RTT::os::Mutex> lock(*s.m_superviseMutex);
    return static_cast<bool>(s.m_superviseCallback);
  }

  boost::shared_ptr<SymbolRecord> m_signal = varnos::test::SearchInput("di_search");
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_stops = 0;
  bool m_let_go = false;
};

const char* const kStartLine = "Start supervise event...";
const char* const kFindLine = "Moving in value_change_event";
const char* const kStopLine = "In SearchL Event PSTOP";

// Runs `step` on a thread of its own and records that thread; false (a failure added)
// where the step does not come back at once.
bool FiredAtOnce(std::function<void()> step, const char* what, std::vector<std::thread::id>& threads) {
  std::future<std::thread::id> done = OnAThread(std::move(step));
  if (done.wait_for(kAtOnce) != std::future_status::ready) {
    ADD_FAILURE() << what << " waited";
    return false;
  }
  threads.push_back(done.get());
  return true;
}

// The search lines of `log` in order, after checking that none came from `cycles`.
std::vector<std::string> SearchLines(const HeldLog& log, const std::vector<std::thread::id>& cycles) {
  std::vector<std::string> seen;
  for (const HeldLog::Line& l : log.Lines()) {
    for (const char* text : {kStartLine, kFindLine, kStopLine}) {
      if (l.text.find(text) == std::string::npos) continue;
      seen.push_back(text);
      for (const std::thread::id& cycle : cycles) EXPECT_NE(l.thread, cycle) << "a cycle wrote " << text;
    }
  }
  return seen;
}

bool WaitForLines(const HeldLog& log, const char* text, int n) {
  return varnos::test::WaitFor(
      [&] {
        int count = 0;
        for (const HeldLog::Line& l : log.Lines()) count += l.text.find(text) != std::string::npos;
        return count >= n;
      },
      std::chrono::seconds(10));
}

}  // namespace

// A log that does not take the search's lines holds neither the start trigger nor the
// find: the lines come from the search worker, in their order, once the log takes them.
TEST_F(Search, TheStartAndTheFindWaitForNoLog) {
  std::vector<std::thread::id> cycles;
  HeldLog log(kStartLine, std::chrono::seconds(5));
  {
    HeldLog stalled(kFindLine, std::chrono::seconds(5));
    const boost::function<bool()> start = SetUpSearch();
    EXPECT_TRUE(FiredAtOnce([start] { start(); }, "the start trigger", cycles));
    EXPECT_TRUE(Supervised()) << "the start trigger set the supervision";
    EXPECT_TRUE(FiredAtOnce([this] { Edge(); }, "the find", cycles));
    log.Release();
    stalled.Release();
  }
  ASSERT_TRUE(WaitForStops(1)) << "the search stopped its program";
  ASSERT_TRUE(WaitForLines(log, kStopLine, 1));
  const std::vector<std::string> expected = {kStartLine, kFindLine, kStopLine};
  EXPECT_EQ(SearchLines(log, cycles), expected);
  EXPECT_FALSE(Supervised()) << "one shot";
}

// A find while the stop and restart of the search before still run comes back at once; its
// stop follows the first one's, and each search's lines come in their order.
TEST_F(Search, AFindWaitsForNoWorkerStillBusy) {
  std::vector<std::thread::id> cycles;
  HeldLog log("no line is held", std::chrono::seconds(5));
  LetGo(false);  // the first search's stop holds its worker
  const boost::function<bool()> first = SetUpSearch();
  ASSERT_TRUE(FiredAtOnce([first] { first(); }, "the first start trigger", cycles));
  ASSERT_TRUE(FiredAtOnce([this] { Edge(); }, "the first find", cycles));
  ASSERT_TRUE(WaitForStops(1));
  const boost::function<bool()> second = SetUpSearch();
  EXPECT_TRUE(FiredAtOnce([second] { second(); }, "the second start trigger", cycles));
  EXPECT_TRUE(FiredAtOnce([this] { Edge(); }, "the second find, with the worker busy,", cycles));
  EXPECT_EQ(Stops(), 1) << "the second stop comes after the first";
  LetGo();
  ASSERT_TRUE(WaitForStops(2)) << "the second search stopped its program";
  ASSERT_TRUE(WaitForLines(log, kStopLine, 2));
  const std::vector<std::string> expected = {kStartLine, kFindLine, kStopLine, kStartLine, kFindLine, kStopLine};
  EXPECT_EQ(SearchLines(log, cycles), expected);
  EXPECT_FALSE(Supervised()) << "one shot";
}

// A find takes the robot's position and stops the program from the search worker, which so
// runs as promptly as the I/O step that saw the edge, at that step's priority, but on the
// CPUs no cycle is pinned to; an ordinary thread where every CPU has a cycle.
TEST(SearchWorkerPlacement, FindsAreCarriedAtTheIoStepsPriorityOnCpusNoCycleIsPinnedTo) {
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  const std::vector<varnos::test::PinnedCycles> cases = varnos::test::PinnedCycleCases();
  ASSERT_FALSE(cases.empty()) << "a process of one CPU shows nothing";
  const bool real_time = varnos::test::RealTimePermitted();
  for (const varnos::test::PinnedCycles& c : cases) {
    SCOPED_TRACE(c.name);
    RTT::Activity cycle(ORO_SCHED_RT, RTT::os::HighestPriority, 0.004, c.pinned, nullptr, "pinned cycle");
    std::promise<std::pair<sched_param, int>> scheduling;
    std::promise<cpu_set_t> cpus;
    SearchWorker worker([&](unsigned) {
      sched_param param{};
      int policy = 0;
      pthread_getschedparam(pthread_self(), &policy, &param);
      scheduling.set_value({param, policy});
      cpu_set_t mine;
      sched_getaffinity(0, sizeof mine, &mine);
      cpus.set_value(mine);
    });
    worker.PostFound(0);
    std::future<std::pair<sched_param, int>> got = scheduling.get_future();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the find was not carried";
    const std::pair<sched_param, int> s = got.get();
    const cpu_set_t mine = cpus.get_future().get();
    const bool on_spare = CPU_COUNT(&c.spare) > 0;
    EXPECT_TRUE(CPU_EQUAL(&mine, on_spare ? &c.spare : &process))
        << "on CPUs " << util::CpuList(mine) << ", not " << util::CpuList(on_spare ? c.spare : process);
    EXPECT_EQ(s.second, on_spare && real_time ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(s.first.sched_priority, on_spare && real_time ? RTT::os::HighestPriority - 5 : 0);
  }
}
