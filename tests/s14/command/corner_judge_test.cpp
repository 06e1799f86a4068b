// The corner judge decides corners on a thread of its own: it comes to the verdict of the
// trial run on the caller's thread, corner by corner, the caller's thread spends less on a
// corner than the judge's (the probe's sampling too is the judge's work), and its thread runs
// on the CPUs no cycle of the controller is pinned to, also where the caller is bound to one,
// at the lowest real-time priority where the process may take it.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "command/corner_judge.h"
#include "support/wait.h"
#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

using ProgramOf = std::function<MotionProgram(ChainRobot&, const KDL::JntArray&)>;
constexpr double kPeriod = 0.002;

std::unique_ptr<CornerJudge> MakeJudge(ChainRobot& r) {
  return std::unique_ptr<CornerJudge>(new CornerJudge(std::unique_ptr<Planning::CornerTrial>(
      new Planning::CornerTrial(&r.group, &r.solver, r.coord.get(), kPeriod, {r.Joints()}))));
}

// The verdicts and cycles of every corner of the program, decided in order; by the judge
// where one is given.
struct Verdict {
  std::size_t written;
  int blended, stopping;
};
std::vector<Verdict> Decide(const std::function<std::unique_ptr<ChainRobot>()>& make, const ProgramOf& program_of,
                            bool judged) {
  std::unique_ptr<ChainRobot> robot = make();
  const KDL::JntArray start = ChainStart(*robot);
  MotionProgram program = program_of(*robot, start);
  EXPECT_TRUE(program.Ok());
  MotionChain chain(*robot, kPeriod);
  StopCorners corners(*robot, chain, program);
  std::unique_ptr<CornerJudge> judge;
  if (judged) {
    judge = MakeJudge(*robot);
    corners.DecideBy([&](const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                         const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& joints,
                         const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
      return judge->KeepBlend(blend, entry, joints, settings, result);
    });
  }
  std::vector<Verdict> verdicts;
  for (const auto& line : ProgramLines(program.Finish())) {
    const std::size_t written = corners.Line(line).size();
    verdicts.push_back({written, corners.Last().blended, corners.Last().stopping});
  }
  return verdicts;
}

TEST(CornerJudge, ComesToTheVerdictsOfTheTrialOnTheCallersThread) {
  const std::vector<ProgramOf> programs = {
      [](ChainRobot& r, const KDL::JntArray& s) { return Zigzag(r, s); },
      [](ChainRobot& r, const KDL::JntArray& s) { return JointTurns(r, s, 0.005, 0.1); },
      [](ChainRobot& r, const KDL::JntArray& s) { return SharpCorner(r, s, 170.0, 0.002, 4.0); },
      [](ChainRobot& r, const KDL::JntArray& s) { return Collinear(r, s, 10, 0.003, 1.0); }};
  for (const auto& make : DefaultRobots()) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      SCOPED_TRACE(::testing::Message() << "program " << p);
      const std::vector<Verdict> inline_trial = Decide(make, programs[p], false);
      const std::vector<Verdict> judged = Decide(make, programs[p], true);
      ASSERT_EQ(inline_trial.size(), judged.size());
      for (std::size_t i = 0; i < judged.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i);
        EXPECT_EQ(inline_trial[i].written, judged[i].written);
        EXPECT_EQ(inline_trial[i].blended, judged[i].blended);
        EXPECT_EQ(inline_trial[i].stopping, judged[i].stopping);
      }
    }
  }
}

// The thread of the process named `name`; 0 where there is none.
pid_t ThreadNamed(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) found = static_cast<pid_t>(std::stol(e->d_name));
  }
  closedir(tasks);
  return found;
}

// The CPU time a thread of the process has run [s]; negative where it cannot be read.
double ThreadCpuSeconds(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = -1.0;
  stat >> ns;
  return ns < 0.0 ? -1.0 : ns * 1e-9;
}

double CallerCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Program execution shares its CPU: whatever a corner costs its thread delays its lines. The
// corners of a collinear chain hardly slow the robot and are kept on their probe alone (its
// blends of 40 mm at 0.2 m/s some hundred points each), and those of the zigzag are tried:
// either way the sampling is the judge's, and the caller's thread spends on the corners a
// small share of what the judge's thread spends on them.
TEST(CornerJudge, TheCallersThreadLeavesTheCornersWorkToTheJudge) {
  const std::vector<ProgramOf> programs = {
      [](ChainRobot& r, const KDL::JntArray& s) { return Collinear(r, s, 10, 0.02, 0.2); },
      [](ChainRobot& r, const KDL::JntArray& s) { return Zigzag(r, s); }};
  constexpr double kCallersShare = 0.25;
  for (const auto& make : DefaultRobots()) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      SCOPED_TRACE(::testing::Message() << "program " << p);
      std::unique_ptr<ChainRobot> robot = make();
      const KDL::JntArray start = ChainStart(*robot);
      MotionProgram program = programs[p](*robot, start);
      ASSERT_TRUE(program.Ok());
      MotionChain chain(*robot, kPeriod);
      StopCorners corners(*robot, chain, program);
      std::unique_ptr<CornerJudge> judge = MakeJudge(*robot);
      pid_t tid = 0;
      ASSERT_TRUE(WaitUntil([&] { return (tid = ThreadNamed(CornerJudge::kThreadName)) != 0; }, 10.0));
      double caller = 0.0;
      int decided = 0;
      corners.DecideBy([&](const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                           const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& joints,
                           const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
        const double before = CallerCpuSeconds();
        const bool keep = judge->KeepBlend(blend, entry, joints, settings, result);
        caller += CallerCpuSeconds() - before;
        ++decided;
        return keep;
      });
      const double judge_before = ThreadCpuSeconds(tid);
      ASSERT_GE(judge_before, 0.0);
      for (const auto& line : ProgramLines(program.Finish())) corners.Line(line);
      const double judged = ThreadCpuSeconds(tid) - judge_before;
      ASSERT_GT(decided, 5);
      EXPECT_LT(caller, kCallersShare * judged) << decided << " corners: the caller " << caller * 1e3
                                                << " ms, the judge " << judged * 1e3 << " ms";
    }
  }
}

// Program execution posts its corners and takes the verdicts later: the work runs in order,
// one piece at a time; what the judge has not begun can be taken back and then never runs,
// what it runs cannot; Wait hands on what the work threw.
TEST(CornerJudge, PostedWorkRunsInOrderAndWorkNotBegunCanBeTakenBack) {
  std::unique_ptr<ChainRobot> robot = DefaultRobots().front()();
  std::unique_ptr<CornerJudge> judge = MakeJudge(*robot);
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false, released = false;
  std::vector<char> ran;
  auto note = [&](char name) {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(name);
  };
  CornerJudge::Work held([&](Planning::CornerTrial&) {
    std::unique_lock<std::mutex> lock(mutex);
    ran.push_back('a');
    begun = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  CornerJudge::Work taken_back([&](Planning::CornerTrial&) { note('b'); });
  CornerJudge::Work third([&](Planning::CornerTrial&) { note('c'); });
  CornerJudge::Work throwing([&](Planning::CornerTrial&) { throw std::runtime_error("no verdict"); });
  judge->Post(held);
  judge->Post(taken_back);
  judge->Post(third);
  judge->Post(throwing);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return begun; }));
  }
  EXPECT_FALSE(judge->Withdraw(held)) << "the work under way";
  EXPECT_FALSE(judge->Done(held));
  EXPECT_TRUE(judge->Withdraw(taken_back));
  EXPECT_TRUE(judge->Done(taken_back)) << "taken back: nothing to wait for";
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  judge->Wait(held);
  judge->Wait(third);
  EXPECT_THROW(judge->Wait(throwing), std::runtime_error);
  judge->Wait(taken_back);  // at once
  EXPECT_FALSE(judge->Withdraw(third)) << "run already";
  EXPECT_EQ(ran, (std::vector<char>{'a', 'c'}));
}

// The scheduling the process may give a thread of its own at the lowest real-time priority.
int GrantedToANewThread() {
  int granted = -1;
  std::thread probe([&] {
    granted = RTT::os::ApplyScheduling(pthread_self(), ORO_SCHED_RT, RTT::os::LowestPriority, 0).scheduler;
  });
  probe.join();
  return granted == ORO_SCHED_RT ? SCHED_FIFO : SCHED_OTHER;
}

// The first `n` CPUs of `set` that an activity's mask can name.
std::vector<int> FirstCpus(const cpu_set_t& set, std::size_t n) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < 32 && cpus.size() < n; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// The judge runs on the CPUs of the process that no activity is pinned to, at the lowest
// real-time priority the process may take: not on those of the controller's cycles (the
// look-ahead, program execution and the I/O cycles pinned to the first CPU, the hardware
// cycle to the second), whose activities come after the judge is made; and as an ordinary
// thread on every CPU of the process where each has a cycle pinned to it. It was a real-time
// thread on every CPU of the process, program execution's among them. Its CPUs and its
// scheduling are read back from its thread, after a piece of work, in each case in turn.
TEST(CornerJudge, ItsThreadRunsOnlyOnCpusThatNoCycleIsPinnedTo) {
  cpu_set_t process;
  ASSERT_EQ(0, sched_getaffinity(getpid(), sizeof process, &process));
  const std::vector<int> first = FirstCpus(process, 2);
  ASSERT_EQ(first.size(), 2u) << "a machine of fewer than three CPUs shows nothing";
  ASSERT_GT(CPU_COUNT(&process), 2) << "a machine of fewer than three CPUs shows nothing";
  const int realtime = GrantedToANewThread();
  std::unique_ptr<ChainRobot> robot = DefaultRobots().front()();
  std::unique_ptr<CornerJudge> judge;
  // Made from a thread bound to one CPU, as program execution's is.
  std::thread bound([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first[0], &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    judge = MakeJudge(*robot);
  });
  bound.join();
  pid_t tid = 0;
  ASSERT_TRUE(WaitUntil([&] { return (tid = ThreadNamed(CornerJudge::kThreadName)) != 0; }, 10.0));
  EXPECT_NE(tid, static_cast<pid_t>(gettid()));

  unsigned every = 0;  // a mask of every CPU of the process an activity's mask can name
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (CPU_ISSET(cpu, &process)) every |= 1u << cpu;
  }
  cpu_set_t beyond_masks = process;  // CPUs no mask can name stay the judge's
  for (int cpu = 0; cpu < 32; ++cpu) CPU_CLR(cpu, &beyond_masks);
  cpu_set_t without_first = process;
  CPU_CLR(first[0], &without_first);
  CPU_CLR(first[1], &without_first);
  struct Case {
    const char* what;
    std::vector<unsigned> masks;  // of the activities there
    const cpu_set_t* cpus;        // the judge's
    int policy;
  };
  const bool all_named = CPU_COUNT(&beyond_masks) == 0;
  const Case cases[] = {
      {"no activity", {}, &process, realtime},
      {"the controller's cycles", {1u << first[0], 1u << first[1], 1u << first[0], 0u}, &without_first, realtime},
      {"a cycle on every CPU", {1u << first[0], 1u << first[1], every}, all_named ? &process : &beyond_masks,
       all_named ? SCHED_OTHER : realtime},
      {"the cycles gone", {}, &process, realtime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<RTT::Activity>> activities;
    for (unsigned mask : c.masks) {
      activities.emplace_back(new RTT::Activity(ORO_SCHED_OTHER, 0, 0.01, mask, nullptr, "pinned cycle"));
    }
    CornerJudge::Work work([](Planning::CornerTrial&) {});
    judge->Post(work);
    judge->Wait(work);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(0, sched_getaffinity(tid, sizeof cpus, &cpus));
    EXPECT_TRUE(CPU_EQUAL(&cpus, c.cpus)) << CPU_COUNT(&cpus) << " CPUs instead of " << CPU_COUNT(c.cpus);
    EXPECT_EQ(sched_getscheduler(tid), c.policy);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
