// Programs of tasks without motion, run through the task manager: single steps, the end
// of a program with and without the loop, stops that write the PERS values back, errors
// that stop the normal tasks according to the failing task's type and trust level, and
// the program pointer.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "channel/program/program_execute_without_motion.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/task_para_manager.h"
#include "support/held_write.h"
#include "support/log_capture.h"
#include "support/robot_rig.h"
#include "support/task_rig.h"
#include "util/late_cycles.h"
#include "util/preprocessor_utility.h"

namespace {

using varnos::test::HeldWrites;
using varnos::test::LogCapture;
using varnos::test::StoredInt;
using varnos::test::TaskBench;
using varnos::test::WaitUntil;
using varnos::test::WriteProject;

using varnos::test::kCountDeclaration;
using varnos::test::kEndlessCount;
// Normal tasks of trust level 0: the stops of all normal tasks reach them.
constexpr int kNormal = 0;
constexpr int kTrustNone = 0;

class TaskWithoutMotion : public varnos::test::TaskBenchTest {
 protected:
  // A looping counter program in a normal task whose cycles wait several periods of
  // `period` seconds, started and run until its first pass has written "count" back.
  int StartSlowCounter(const std::string& name, double period) {
    *static_cast<double*>(bench->variables.GetMemberPtr("INTERP_PERIOD")->GetValue()) = period;
    const int id = Add(name, kNormal, kTrustNone, {"  count = count + 1"}, kCountDeclaration);
    EXPECT_EQ(Manager().ProgramPointerToMain(), 0);
    Manager().SetRunPara(TaskManager::kLoopMode, 1);
    EXPECT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf(name), "count") >= 1; }, 30.0));
    return id;
  }
  // The counter as the task's interpreter holds it.
  int Count(int id) {
    SymbolRecord* count = Listed(id)->GetCompiler()->GlobalSymbolTab()->GetMemberPtr("count");
    return count ? *static_cast<const int32_t*>(count->GetValue()) : -1;
  }
  bool Stopped(int id) { return !Listed(id)->IsTaskRunning() && !Listed(id)->GetProgramExecution()->isRunning(); }
  // A task whose cycles the test seam makes late (`seam`, the variable's entry), and an idle
  // task "<name>_idle" beside it; both at main, to run once through.
  void AddLate(const char* seam, const std::string& name, const std::vector<std::string>& lines,
               const std::vector<std::string>& declarations, int& id, int& idle) {
    ::setenv(util::LateCycles::kVariable, seam, 1);
    id = Add(name, kNormal, kTrustNone, lines, declarations);
    ::unsetenv(util::LateCycles::kVariable);  // the task's component read it as it was made
    ASSERT_GT(id, 0);
    idle = Add(name + "_idle", kNormal, kTrustNone, {"  WaitUntil FALSE"});
    ASSERT_GT(idle, 0);
    ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
    Manager().SetRunPara(TaskManager::kLoopMode, 0);
  }
};

}  // namespace

TEST_F(TaskWithoutMotion, EachStartInStepModeRunsOneLine) {
  const int id = Add("steps", kNormal, kTrustNone, {"  count = count + 1", "  count = count + 1", "  count = count + 1"},
                     kCountDeclaration);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  Manager().SetRunPara(TaskManager::kStepMode, 0);
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    // The step runs inside the start request and writes the PERS values back.
    ASSERT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("steps"), "count") == step; }));
    EXPECT_EQ(Count(id), step);
    EXPECT_TRUE(WaitUntil([&] { return Stopped(id); }));
    EXPECT_FALSE(Listed(id)->GetTaskRunningEnabled());
  }
}

TEST_F(TaskWithoutMotion, ProgramEndStopsANormalTaskUnlessItLoops) {
  const int id = Add("ends", kNormal, kTrustNone, {"  count = count + 1"}, kCountDeclaration);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  Manager().SetRunPara(TaskManager::kLoopMode, 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Count(id) == 1 && Stopped(id); }));
  EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("ends"), "count") == 1; }));
  // Started again, the program begins anew; with the loop it keeps running.
  Manager().SetRunPara(TaskManager::kLoopMode, 1);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("ends"), "count") >= 4; }));
  EXPECT_TRUE(Listed(id)->IsTaskRunning());
}

TEST_F(TaskWithoutMotion, StopWritesPersBackAndTheNextStartContinues) {
  const int id = Add("pause", kNormal, kTrustNone, kEndlessCount, kCountDeclaration);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Count(id) >= 5; }));
  Manager().ProgramStop();
  ASSERT_TRUE(WaitUntil([&] { return Stopped(id); }));
  const int held = Count(id);
  EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("pause"), "count") == held; }));
  EXPECT_EQ(Manager().GetTaskRunningState(id), false);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return Count(id) > held + 3; }));  // continues, not from 0
}

// As for the motion task: with the stop's write-back held, the task reads as running to
// the manager's clients whatever stopped it, and once it reads as stopped its module holds
// the run's values.
struct WriteBackCase {
  const char* name;
  std::vector<std::string> lines;
  bool stopped_by_command;  // else the program stops itself
  // The alarm of a program error, raised once the other tasks have been stopped (waited for,
  // so that the bench outlives the error's handling).
  const char* alarm = nullptr;
};

void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }

class TaskWriteBack : public TaskWithoutMotion, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(TaskWriteBack, TheTaskReadsAsRunningUntilItsPersValuesAreWrittenBack) {
  const WriteBackCase& c = GetParam();
  const int id = Add(c.name, kNormal, kTrustNone, c.lines, kCountDeclaration);
  ASSERT_GT(id, 0);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  Manager().SetRunPara(TaskManager::kLoopMode, 0);
  {
    HeldWrites held(VELKL::WorkspaceDir() + c.name);
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    if (c.stopped_by_command) {
      ASSERT_TRUE(WaitUntil([&] { return Count(id) >= 3; }));
      Manager().ProgramStop();  // sent: carried out by the engine of sent requests
    }
    ASSERT_TRUE(held.WaitHeld()) << "no write-back";
    EXPECT_EQ(StoredInt(ModuleOf(c.name), "count"), 0) << "the write-back is not held";
    EXPECT_TRUE(Manager().GetTaskRunningState(id));
    EXPECT_TRUE(Manager().CheckProgramIsRunning());
  }
  ASSERT_TRUE(WaitUntil([&] { return !Manager().GetTaskRunningState(id); }));
  EXPECT_FALSE(Manager().CheckProgramIsRunning());
  EXPECT_GE(Count(id), 1);
  EXPECT_EQ(StoredInt(ModuleOf(c.name), "count"), Count(id));
  if (c.alarm) {
    EXPECT_TRUE(WaitUntil([&] { return varnos::test::HasAlarmCode(bench->Alarms(), c.alarm); }));
  }
  EXPECT_TRUE(varnos::test::FlushSends());  // the sent stop has returned
}

INSTANTIATE_TEST_SUITE_P(EveryStop, TaskWriteBack,
                         ::testing::Values(WriteBackCase{"end", {"  count = count + 1"}, false},  // loop mode 0
                                           WriteBackCase{"pause", {"  count = count + 1", "  Pause", "  count = 100"},
                                                         false},
                                           WriteBackCase{"error", {"  count = count + 1", "  count = y + 1"}, false,
                                                         "41015"},
                                           WriteBackCase{"stop", kEndlessCount, true}),
                         [](const ::testing::TestParamInfo<WriteBackCase>& info) { return info.param.name; });

TEST_F(TaskWithoutMotion, AStoppedTaskRunsUntilTheCycleTheStopInterruptsHasEnded) {
  // Long cycles: the end of each pass of the loop waits several periods within one cycle
  // and writes the PERS values back after the first of them.
  // Short enough that the cycle usually ends within the stop's 1 s time-out.
  Task& task = *Listed(StartSlowCounter("slow", 0.1));
  // Some 0.2 s of that cycle are left: the stop marks program execution stopped at once,
  // then waits for the cycle, which is still in the interpreter.
  Manager().ProgramStop();
  ASSERT_TRUE(WaitUntil([&] { return !task.GetProgramExecution()->isRunning(); }));
  EXPECT_TRUE(task.IsTaskRunning());
  EXPECT_EQ(task.ProgramPointerToMain(), Task::kPPRunning);
  EXPECT_EQ(task.ProgramReset(), Task::kResetBusy);
  // A bound only: a loaded machine stretches the cycle's waits.
  EXPECT_TRUE(WaitUntil([&] { return !task.IsTaskRunning(); }, 30.0));
  EXPECT_EQ(task.ProgramPointerToMain(), 0);
}

TEST_F(TaskWithoutMotion, AStopWhoseCycleOutlastsTheStopsTimeOutIsCarriedOut) {
  // Cycles longer than the stop's 1 s time-out: the first stop attempt times out while the
  // cycle is still in the interpreter; the program must stop all the same.
  const int id = StartSlowCounter("slower", 0.6);
  Task& task = *Listed(id);
  Manager().ProgramStop();
  ASSERT_TRUE(WaitUntil([&] { return !task.IsTaskRunning(); }, 60.0));
  EXPECT_FALSE(task.GetProgramExecution()->isRunning());
  const int held = Count(id);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // several cycles of a running program
  EXPECT_EQ(Count(id), held) << "the program went on after its stop";
  EXPECT_EQ(task.ProgramPointerToMain(), 0);
}

TEST_F(TaskWithoutMotion, AReleasedBackgroundTaskTakesNoStartFromItsForeground) {
  // Long cycles, as above: the release's stop waits for the end of a pass.
  *static_cast<double*>(bench->variables.GetMemberPtr("INTERP_PERIOD")->GetValue()) = 0.2;
  // Ids in this order: leaving the multitasking state releases the background task while
  // its foreground task still lists it.
  constexpr int kBack = 11;
  constexpr int kFront = 12;
  TaskParam back_record = TaskBench::Record("back", kNormal, kTrustNone,
                                            WriteProject("back", {"  count = count + 1"}, kCountDeclaration), kFront);
  back_record.id = kBack;
  TaskParam front_record = TaskBench::Record("front", kNormal, kTrustNone, WriteProject("front", kEndlessCount, kCountDeclaration));
  front_record.id = kFront;
  ASSERT_EQ(TaskParaManager::GetInstance()->AddTask(back_record, true), 0);
  ASSERT_EQ(TaskParaManager::GetInstance()->AddTask(front_record, false), 0);  // not started by the command
  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  const boost::shared_ptr<Task> back = Listed(kBack);
  const boost::shared_ptr<Task> front = Listed(kFront);
  ASSERT_TRUE(back && front);
  ASSERT_EQ(front->BackgroundTasks().count(kBack), 1u);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  Manager().SetRunPara(TaskManager::kLoopMode, 1);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  // The first pass has ended: its last cycle goes on for about one period.
  ASSERT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("back"), "count") >= 1; }));
  ASSERT_TRUE(back->GetTaskRunningEnabled());

  std::atomic<bool> released{false};
  std::thread release([&] {
    Manager().SetMultiTaskingState(false);
    released = true;
  });
  // The release has marked program execution stopped and waits for that cycle: the
  // foreground task starts its background tasks now (as its idle program does).
  ASSERT_TRUE(WaitUntil([&] { return !back->GetProgramExecution()->isRunning(); }));
  front->RunBackgroundTasks();
  release.join();
  EXPECT_TRUE(released);
  // Nothing of the background task runs on: its program is stopped and reset.
  EXPECT_TRUE(WaitUntil([&] { return !back->IsTaskRunning(); }));
  EXPECT_FALSE(back->GetProgramExecution()->isRunning());
  EXPECT_FALSE(back->GetTaskRunningEnabled());
  EXPECT_EQ(back->GetTaskId(), -1);
  ASSERT_EQ(Manager().PoolSize(), 2u);

  // Both tasks serve new records from the pool and run when started.
  Manager().SetMultiTaskingState(true);
  const int first = Add("again1", kNormal, kTrustNone, kEndlessCount, kCountDeclaration);
  const int second = Add("again2", kNormal, kTrustNone, kEndlessCount, kCountDeclaration);
  EXPECT_EQ(Manager().PoolSize(), 0u);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return Count(first) > 0 && Count(second) > 0; }));
}

TEST_F(TaskWithoutMotion, AnErrorStopsTheNormalTasksByTypeAndTrustLevel) {
  struct Case {
    int type;
    int trust;
    bool normal_tasks_stop;
    bool alarm_43145;
  };
  for (const Case& c : {Case{0, kTrustNone, true, false}, Case{1, 1, false, false}, Case{2, 2, true, true},
                        Case{1, 3, true, false}}) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", trust level " + std::to_string(c.trust));
    bench.reset();
    bench.reset(new TaskBench());
    bench->Connect();
    ASSERT_TRUE(bench->Configure());
    Manager().SetMultiTaskingState(true);
    const int runner = Add("runner", kNormal, kTrustNone, kEndlessCount, kCountDeclaration);
    const int failing = Add("failing", c.type, c.trust, {"  x = 1", "  x = y + 1"}, {"  int x = 0"});
    ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
    Manager().SetTaskSelectState({TaskControlMode{failing, false}});  // started on its own below
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    ASSERT_TRUE(WaitUntil([&] { return Count(runner) > 0; }));
    if (c.type == 0) {
      Manager().SetTaskSelectState({TaskControlMode{failing, true}});
      Listed(failing)->ProgramStartByCommand();
    } else {
      Listed(failing)->StaticOrSemistaticTaskStartUp();
    }
    ASSERT_TRUE(WaitUntil([&] { return Listed(failing)->IsTaskInErrorState(); }));
    EXPECT_TRUE(Stopped(failing));
    EXPECT_EQ(WaitUntil([&] { return Stopped(runner); }, c.normal_tasks_stop ? 5.0 : 0.3), c.normal_tasks_stop);
    const std::vector<std::string> alarms = bench->Alarms();
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), "41015:3:failing failing/main.mod line 5: "), 1);
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), "43145:0:"), c.alarm_43145 ? 1 : 0);
    // A reset lets the failing task start again.
    EXPECT_EQ(Listed(failing)->ProgramReset(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !Listed(failing)->IsTaskInErrorState(); }));
  }
}

TEST_F(TaskWithoutMotion, ProgramPointerMovesAndTheirRefusals) {
  const int id = Add("pointer", kNormal, kTrustNone, {"  count = 10", "  count = count + 1"}, kCountDeclaration);
  const int empty = Manager().AddTask(TaskBench::Record("empty", kNormal, kTrustNone, "/nowhere"));
  EXPECT_EQ(Listed(empty)->ProgramReset(), Task::kResetNoProject);
  EXPECT_FALSE(Manager().TaskGrammarCheck(empty));
  EXPECT_TRUE(Manager().TaskGrammarCheck(id));
  TaskParam gone;
  gone.id = empty;
  Manager().DeleteTask(gone);

  const std::string module = ModuleOf("pointer");
  LogCapture log;
  EXPECT_EQ(Manager().PPToLine(id, module, 5), Task::kLineRefused);  // nothing to move in yet
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "ProgramExecuteWithoutMotion PPToLine false!"), 1);
  EXPECT_EQ(Manager().PPToLine(4242, module, 5), -1);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  ASSERT_EQ(Manager().PPToLine(id, module, 5), 0);
  ProgramPointer pointer;
  ASSERT_TRUE(Manager().GetProgramPointer(id, pointer));
  EXPECT_EQ(std::string(pointer.adv_pointer_file), module);
  EXPECT_EQ(pointer.adv_pointer_line, 5);  // the target itself until the next start
  EXPECT_EQ(pointer.move_pointer_file[0], '\0');  // a task without motion has no motion pointer
  Manager().SetRunPara(TaskManager::kLoopMode, 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Stopped(id); }));

  Manager().SetRunPara(TaskManager::kLoopMode, 1);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  EXPECT_TRUE(Manager().IsPPtoMain());
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskRunning(); }));
  EXPECT_EQ(Listed(id)->ProgramPointerToMain(), Task::kPPRunning);
  EXPECT_EQ(Manager().PPToLine(id, module, 4), Task::kLineRunning);
  EXPECT_EQ(Manager().ProgramPointerToMain(), 0);  // running tasks are left as they are
}

// A task whose every cycle begins 40 ms late (10 turns of 4 ms lost) counts the turns they
// lost off its timed waits, as those turns would have on time: a wait of 0.4 s (100 turns)
// takes about ten of its cycles, not a hundred, and is not cut short either (ten turns a
// cycle at most). The program ends (or fails) after the wait, which stops the task.
TEST_F(TaskWithoutMotion, ALateCycleCountsTheTurnsItLostOffAWait) {
  struct Case {
    const char* name;
    std::vector<std::string> lines, declarations;
    const char* alarm;  // raised as the wait ends, or none
  };
  const Case cases[] = {
      {"wait", {"  count = 1", "  Wait 0.4", "  count = 2"}, kCountDeclaration, nullptr},
      // The other task never comes to the point: the time-out's error.
      {"sync",
       {"  count = 1", "  WaitSyncTask sp, tl, 0.4"},
       {"  PERS int count = 0", "  syncident sp", "  PERS tasks tl[2] = {\"sync\", \"sync_idle\"}"},
       "43144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = 0, idle = 0;
    ASSERT_NO_FATAL_FAILURE(AddLate("PETWithoutMotion:1:40:40", c.name, c.lines, c.declarations, id, idle));
    const auto* activity = dynamic_cast<const RTT::Activity*>(Listed(id)->GetProgramExecution()->getActivity());
    ASSERT_NE(activity, nullptr);
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    // The activity's step when `seen` is first true (polled: late by a step or two at most,
    // a cycle taking over 40 ms).
    auto step_at = [&](const std::function<bool()>& seen) -> long long {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < end) {
        if (seen()) return static_cast<long long>(activity->getStepCount());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return -1;
    };
    const long long before = step_at([&] { return Count(id) >= 1; });
    const long long after = step_at([&] { return Stopped(id); });
    ASSERT_GE(before, 0);
    ASSERT_GE(after, 0) << "the task never stopped";
    EXPECT_GE(after - before, 8) << "the wait was cut short";
    EXPECT_LE(after - before, 25) << "the wait counted one turn of each late cycle";
    if (c.alarm) {
      EXPECT_TRUE(WaitUntil([&] { return varnos::test::HasAlarmCode(bench->Alarms(), c.alarm); })) << c.alarm;
    } else {
      EXPECT_EQ(Count(id), 2);
    }
    Manager().ProgramStop();
    ASSERT_TRUE(WaitUntil([&] { return Stopped(idle); }));
  }
}

// A task whose CPU real-time programs take 6 ms of every 10 (its steps due then begin when it
// is given back, end after their next was due and are followed by one at once): a wait
// lasts at least its time by the task's own clock, and a synchronisation's time-out no less
// than on time (its 0.4 s in turns of 4 ms after the cycle that began it), however many
// steps the activity runs.
TEST_F(TaskWithoutMotion, ATimedWaitLastsAtLeastItsTimeWhenTheCpuIsTaken) {
  constexpr double kPeriod = 0.004;
  struct Case {
    const char* name;
    std::vector<std::string> lines, declarations;
    double least;       // [s]
    const char* alarm;  // raised as the wait ends, or none
  };
  const Case cases[] = {
      {"clock",
       {"  ClkStart clk", "  Wait 0.3", "  ClkStop clk", "  waited = ClkRead(clk)", "  count = 1"},
       {"  PERS int count = 0", "  clock clk", "  double waited = 0"},
       0.3,
       nullptr},
      {"sync",
       {"  count = 1", "  WaitSyncTask sp, tl, 0.4"},
       {"  PERS int count = 0", "  syncident sp", "  PERS tasks tl[2] = {\"sync\", \"sync_idle\"}"},
       0.4 - 2 * kPeriod,
       "43144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = 0, idle = 0;
    ASSERT_NO_FATAL_FAILURE(AddLate("PETWithoutMotion:taken:6:10", c.name, c.lines, c.declarations, id, idle));
    const auto began = std::chrono::steady_clock::now();  // before the wait began
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    if (c.alarm) {
      ASSERT_TRUE(WaitUntil([&] { return Stopped(id); }, 30.0)) << "the task never stopped";
      const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - began;
      EXPECT_GE(waited.count(), c.least - 0.001) << "the time-out was cut short";
      EXPECT_TRUE(WaitUntil([&] { return varnos::test::HasAlarmCode(bench->Alarms(), c.alarm); })) << c.alarm;
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Count(id) == 1 && Stopped(id); }, 30.0));
      const SymbolRecord* t = Listed(id)->GetCompiler()->GlobalSymbolTab()->GetMemberPtr("waited");
      ASSERT_NE(t, nullptr);
      EXPECT_GE(*static_cast<const double*>(t->GetValue()), c.least) << "the clock read less than the wait";
    }
    Manager().ProgramStop();
    ASSERT_TRUE(WaitUntil([&] { return Stopped(idle); }));
  }
}

TEST_F(TaskWithoutMotion, AMotionStatementIsAnErrorHere) {
  varnos::test::PutTool(1, "tool0", true, KDL::Frame::Identity());
  varnos::test::PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 0);
  const int runner = Add("mrunner", kNormal, kTrustNone, kEndlessCount, kCountDeclaration);
  const int mover = Add("mover", kNormal, kTrustNone, {"  x = 1", "  MoveAbsJ j1, v1, z1, tool0", "  x = 2"},
                        {"  int x = 0", "  jointtarget j1 = j:{1,2,3,4,5,6}", "  speed v1",
                         "  zone z1 = s:{10,50}"});
  ASSERT_GT(mover, 0);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  Manager().SetTaskSelectState({TaskControlMode{mover, false}});
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Count(runner) > 0; }));
  Manager().SetTaskSelectState({TaskControlMode{mover, true}});
  Listed(mover)->ProgramStartByCommand();
  ASSERT_TRUE(WaitUntil([&] { return Listed(mover)->IsTaskInErrorState(); }));
  const std::vector<std::string> alarms = bench->Alarms();
  EXPECT_EQ(std::count(alarms.begin(), alarms.end(), "43141:3:mover mover/main.mod line 8: "), 1);
  EXPECT_TRUE(WaitUntil([&] { return Stopped(runner); }));  // an error of a normal task stops them all
}
