// Tasks as the controller runs them: static and semi-static tasks of the task table
// started with the task manager, a global PERS variable shared by two tasks, and several
// threads starting, stopping, changing and listing tasks at the same time.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "database/logic/task_para_manager.h"
#include "channel/program/program_execute_without_motion.h"
#include "support/log_capture.h"
#include "support/task_rig.h"

namespace {

using varnos::test::StoredInt;
using varnos::test::TaskBench;
using varnos::test::WaitUntil;
using varnos::test::WriteProject;

using varnos::test::kCountDeclaration;
using varnos::test::kEndlessCount;

// Each test here writes small projects, makes tasks of them and judges by the values stored in
// their modules, so that a grown count or a copied value proves a program ran. Tasks reach the
// manager in two ways: as rows put in the task table and read by InitTaskFromDatabase, or through
// Add. The pointer to main has to be set before a normal task is started, and since starts and
// stops take effect on other threads, their results are polled with WaitUntil.
class TaskAcceptance : public varnos::test::TaskBenchTest {
 protected:
  // The row goes straight into the task table, past the task manager, which lists the task only
  // after InitTaskFromDatabase. The program adds one to count per pass, so the stored count tells
  // how many passes have ended.
  TaskParam Stored(int id, const std::string& name, int type, int foreground,
                   const std::vector<std::string>& declarations = kCountDeclaration) {
    TaskParam record =
        TaskBench::Record(name, type, 1, WriteProject(name, {"  count = count + 1"}, declarations), foreground);
    // The caller picks the id so that a later row can name it as foreground, as row 23 does with
    // 21.
    record.id = id;
    EXPECT_EQ(TaskParaManager::GetInstance()->AddTask(record, true), 0);
    return record;
  }
};

// atof gives 0 for text that is no number, so an unset variable, "abc", "0" and "-2" all lead to 3
// seconds, while "0.5" gives half a second.
double TestSeconds() {
  const char* text = std::getenv("VARNOS_TEST_SECONDS");
  const double seconds = text ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 3.0;
}

}  // namespace

TEST_F(TaskAcceptance, StaticTasksOfTheTaskTableRunTheirProjectsInALoop) {
  Stored(21, "fixed", 1, -1);       // static
  Stored(22, "alone", 2, -1);       // semi-static on its own
  Stored(23, "held", 2, 21);        // semi-static, background of a static task
  // A declaration that does not compile: the pointer cannot go to main, and the log says so.
  Stored(24, "broken", 1, -1, {"  PERS int count = 0", "  double t = 0"});
  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  varnos::test::LogCapture log;
  Manager().StartAllStaticAndSemistaticTasks();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog start fail, static task broken not started: the pointer to main failed"),
            1);
  // The failed task stays listed and merely does not run; the loop below shows that its failure
  // did not keep the others from starting.
  EXPECT_FALSE(Listed(24)->IsTaskRunning());
  for (const char* name : {"fixed", "alone"}) {
    SCOPED_TRACE(name);
    // Each end of the program writes the PERS values back and starts it again.
    EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf(name), "count") >= 3; }));
  }
  EXPECT_EQ(Listed(21)->GetTaskRunningState(), 2);
  EXPECT_EQ(Listed(22)->GetTaskRunningState(), 2);
  // Held while its static foreground runs.
  EXPECT_EQ(Listed(23)->GetTaskRunningState(), 1);
  // Not a single pass of the held task has ended, or its stored count would be above 0.
  EXPECT_EQ(StoredInt(ModuleOf("held"), "count"), 0);

  // Under control mode 1 a stop command leaves them running, an emergency stop too;
  // under control mode 0 a stop command stops the selected ones.
  ASSERT_TRUE(Manager().SetControlMode(1));
  Manager().ProgramStop();
  Manager().ProgramEStop();
  EXPECT_TRUE(Listed(21)->IsTaskRunning());
  ASSERT_TRUE(Manager().SetControlMode(0));
  Manager().SetTaskSelectState({TaskControlMode{21, true}});
  Manager().ProgramStop();
  EXPECT_TRUE(WaitUntil([&] { return !Listed(21)->IsTaskRunning(); }));
  EXPECT_TRUE(Listed(22)->IsTaskRunning());  // not selected
}

TEST_F(TaskAcceptance, TwoTasksShareAGlobalPersVariable) {
  // Both modules declare shared as 0, so a 7 seen by the reader can only come from the writer's
  // assignment.
  const int writer = Add("writer", 0, 0, {"  shared = 7"}, {"  PERS int shared = 0"});
  const int reader = Add("reader", 0, 0, {"  seen = shared"}, {"  PERS int shared = 0", "  PERS int seen = 0"});
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  // Without looping the writer ends after one pass, which the wait for it to stop running relies
  // on.
  Manager().SetRunPara(TaskManager::kLoopMode, 0);
  // If the reader ran in this first start too, it could copy shared before the 7 is written.
  Manager().SetTaskSelectState({TaskControlMode{reader, false}});
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("writer"), "shared") == 7; }));
  // A start while a task still runs is answered as busy, so the writer must have ended before the
  // second one.
  ASSERT_TRUE(WaitUntil([&] { return !Listed(writer)->IsTaskRunning(); }));
  Manager().SetTaskSelectState({TaskControlMode{writer, false}, TaskControlMode{reader, true}});
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return StoredInt(ModuleOf("reader"), "seen") == 7; }));
  // The reader never assigns shared, yet its own module gets the 7 written back.
  EXPECT_EQ(StoredInt(ModuleOf("reader"), "shared"), 7);
}

TEST_F(TaskAcceptance, EightThreadsStartStopChangeAndListTasks) {
  std::vector<int> workers;
  for (int i = 0; i < 3; ++i) workers.push_back(Add("w" + std::to_string(i), 0, 0, kEndlessCount, kCountDeclaration));
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  const std::string project = WriteProject("extra", kEndlessCount, kCountDeclaration);
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  std::atomic<int> starts{0};
  std::mutex mutex;
  std::map<int, int> extra_of;  // editor -> the task it added last (-1 none)
  // An editor adds its new task before deleting the old one, so it owns two at most. With the
  // three workers that makes 3 + 2 * 2 = 7 tasks, below the limit of ten, and a refused AddTask is
  // therefore a failure.
  auto editor = [&](int me) {
    int mine = -1;
    for (int n = 0; !done; ++n) {
      const int added = Manager().AddTask(TaskBench::Record("e" + std::to_string(me), 0, 0, project));
      if (added < 0) {
        ADD_FAILURE() << "AddTask refused with room for the task";
        break;
      }
      Manager().ProgramPointerToMain();
      // In the first round mine is still -1 and there is nothing to delete.
      if (mine > 0) {
        TaskParam old;
        old.id = mine;
        Manager().DeleteTask(old);
      }
      mine = added;
    }
    // Both editors may finish at the same moment, and a std::map does not take concurrent inserts.
    std::lock_guard<std::mutex> lock(mutex);
    extra_of[me] = mine;
  };
  auto starter = [&](int me) {
    while (!done) {
      // Other answers, such as busy, are expected while the threads compete, so only completed
      // starts are counted.
      if (Manager().ProgramStart(nullptr) == TaskManager::kStartDone) ++starts;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + me));
      // Thread 2 waits 7 ms and stops quickly, thread 3 waits 8 ms and stops normally.
      if (me % 2) {
        Manager().ProgramStop();
      } else {
        Manager().ProgramQuickStop();
      }
    }
  };
  auto reader = [&](int me) {
    std::mt19937 random(static_cast<unsigned>(me));
    while (!done) {
      // The copy holds every task it lists (one removed meanwhile may have been reset).
      for (auto& entry : Manager().GetTaskList()) {
        if (!entry.second || entry.first <= 0) ++violations;
        entry.second->GetTaskName();
      }
      const std::vector<int>& ids = Manager().GetTaskIdList();
      if (ids.size() > TaskManager::kMaxTasks) ++violations;
      for (const TaskControlMode& mode : Manager().GetTaskSelectState()) {
        if (mode.task_id <= 0) ++violations;
      }
      Manager().GetTaskNameToIdMap();
      // The check for an empty list also keeps the modulo from dividing by zero. The chosen task
      // may be deleted before the call is made.
      if (!ids.empty()) Manager().GetTaskConfigPara(ids[random() % ids.size()]);
      Manager().GetProgState();
      Manager().CheckProgramIsRunning();
      Manager().GetCurrentSelectedTaskNum();
    }
  };
  auto other = [&](int me) {
    int n = 0;
    while (!done) {
      std::vector<TaskControlMode> modes;
      for (int id : Manager().TaskIdListSnapshot()) modes.push_back(TaskControlMode{id, true});
      // An editor may have deleted one of these ids since the snapshot, so a refusal is no failure
      // here.
      Manager().SetTaskSelectState(modes);
      // The speed stays within 50 to 99: n = 1 gives 51, n = 49 gives 99 and n = 50 gives 50
      // again.
      Manager().SetRunPara(TaskManager::kProgPercent, 50 + (++n % 50));
      Manager().IsPPtoMain();
      if (me == 7 && n % 20 == 0) Manager().ProgramEStop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // The numbers matter inside the lambdas: they choose the kind of stop, seed the readers and make
  // thread 7 the one that sends emergency stops.
  std::vector<std::thread> threads;
  threads.emplace_back(editor, 0);
  threads.emplace_back(editor, 1);
  threads.emplace_back(starter, 2);
  threads.emplace_back(starter, 3);
  threads.emplace_back(reader, 4);
  threads.emplace_back(reader, 5);
  threads.emplace_back(other, 6);
  threads.emplace_back(other, 7);
  std::this_thread::sleep_for(std::chrono::duration<double>(TestSeconds()));
  done = true;
  // The threads use locals of this test by reference, so they must end before it does. After the
  // joins extra_of can be read without the mutex.
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(violations, 0);
  EXPECT_GT(starts, 0);
  // Every task is still there, once, in the list, the id list and the table.
  std::vector<int> expected = workers;
  for (const auto& entry : extra_of) {
    if (entry.second > 0) expected.push_back(entry.second);
  }
  std::vector<int> listed = Manager().GetTaskIdList();
  ASSERT_EQ(listed.size(), expected.size());
  // The workers were added first and never deleted, so they lead the list. This has to be checked
  // before the sort below, and the size check above keeps std::equal within the list.
  EXPECT_TRUE(std::equal(workers.begin(), workers.end(), listed.begin()));  // in the order added
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  const TaskManager::TaskMap tasks = Manager().TaskListSnapshot();
  ASSERT_EQ(tasks.size(), expected.size());
  for (int id : expected) {
    ASSERT_EQ(tasks.count(id), 1u) << id;
    EXPECT_FALSE(tasks.at(id)->GetLoadedProjectPath().empty()) << id;
  }
  EXPECT_EQ(Text("select count(*) from task_t;"), std::to_string(expected.size()));
  // And they all still start and stop.
  Manager().ProgramStop();
  ASSERT_TRUE(WaitUntil([&] { return !Manager().CheckProgramIsRunning(); }));
  // The last selection made by the threads may come from an older snapshot that lacks an editor's
  // newest task, so all are selected anew.
  Manager().SetTaskSelectState([&] {
    std::vector<TaskControlMode> modes;
    for (int id : expected) modes.push_back(TaskControlMode{id, true});
    return modes;
  }());
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  for (int id : expected) {
    Task& t = *tasks.at(id);
    EXPECT_TRUE(WaitUntil([&] { return t.IsTaskRunning(); }))
        << id << " error " << t.IsTaskInErrorState() << " enabled " << t.GetTaskRunningEnabled() << " selected "
        << t.IsTaskSelected() << " loaded " << t.GetLoadedProjectPath() << " pe " << t.GetProgramExecution()->isRunning()
        << " entry " << t.EntryRoutineReady() << " fg " << t.GetTaskInForegroundId();
  }
  Manager().ProgramStop();
  for (int id : expected) {
    Task& t = *tasks.at(id);
    // These programs count endlessly, so only the stop can end them.
    EXPECT_TRUE(WaitUntil([&] { return !t.IsTaskRunning(); }))
        << id << " state " << t.GetTaskRunningState() << " pe " << t.GetProgramExecution()->isRunning() << " busy "
        << t.GetProgramExecution()->IsProgramRunning() << " selected " << t.IsTaskSelected();
  }
}
