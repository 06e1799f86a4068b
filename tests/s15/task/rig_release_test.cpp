// The rigs of program execution and the tasks outlive what their components sent: each one
// released on a thread of its own while the global engine holds those sends (as on a machine
// whose CPU the engine's thread does not get for longer than the framework's own wait when a
// task is deleted, its message time-out, made short here) deletes none of its tasks before
// the engine has let them run. The task is watched through a background task that only the
// test and the rig's task hold.
#include <functional>
#include <memory>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/teach_db_fixture.h"
#include "support/wait.h"

namespace {

using varnos::test::EngineHold;

// Shorter than the hold: the framework's own wait at a task's deletion gives up.
constexpr double kShortMessageTimeout = 0.05;  // [s]

// Whether `back`, a background task only the test and a rig's task hold, was released (with
// the rig's task) while the engine held what was sent: `release` ends the rig.
bool TaskGoneWhileHeld(EngineHold& hold, const std::function<void()>& release, const boost::shared_ptr<Task>& back) {
  const bool gone = hold.GoneWhileHeld(release, [&] { return back.use_count() == 1; });
  EXPECT_EQ(back.use_count(), 1) << "the rig's task was not released";
  return gone;
}

// A task that nothing starts or stops (a motion task's flag), held only as a background task.
boost::shared_ptr<Task> Background() { return boost::make_shared<Task>("Background", true); }

class RigReleaseTest : public varnos::test::TeachDbTest {};

}  // namespace

TEST_F(RigReleaseTest, AProgramRigsMotionTaskOutlivesWhatItsProgramExecutionSent) {
  std::unique_ptr<varnos::test::ProgramRig> rig(new varnos::test::ProgramRig());
  rig->Connect();
  ASSERT_TRUE(rig->Configure());
  rig->SetJoints(std::vector<double>(rig->pe->m_cur_joints.rows(), 0.0));
  ASSERT_FALSE(rig->LoadProject("release", {"  x = 1", "  x = 2"}, {"  int x = 0"}).empty());
  const boost::shared_ptr<Task> back = Background();
  rig->motion_task->AddBackgroundTask(back);
  EngineHold engine(kShortMessageTimeout);
  ASSERT_TRUE(engine.Held());
  // Busy, then at its end: the pause and the run of the background tasks are sent.
  ASSERT_TRUE(rig->pe->start());
  rig->RunUntilStopped();
  EXPECT_FALSE(TaskGoneWhileHeld(engine, [&] { rig.reset(); }, back));
}

TEST_F(RigReleaseTest, AMotionTaskRigsTaskOutlivesWhatItSent) {
  std::unique_ptr<varnos::test::MotionTaskRig> rig(new varnos::test::MotionTaskRig());
  rig->Connect();
  ASSERT_TRUE(rig->Configure());
  const boost::shared_ptr<Task> back = Background();
  rig->motion->AddBackgroundTask(back);
  EngineHold engine(kShortMessageTimeout);
  ASSERT_TRUE(engine.Held());
  // The stop of program execution and the emergency stop of the planner are sent.
  rig->motion->ProgramEStop();
  EXPECT_FALSE(TaskGoneWhileHeld(engine, [&] { rig.reset(); }, back));
}

TEST_F(RigReleaseTest, ATaskBenchsTaskOutlivesTheStartItSent) {
  std::unique_ptr<varnos::test::TaskBench> bench(new varnos::test::TaskBench());
  bench->Connect();
  ASSERT_TRUE(bench->Configure());
  bench->manager->SetMultiTaskingState(true);
  const std::string dir = varnos::test::WriteProject("sent", varnos::test::kEndlessCount, varnos::test::kCountDeclaration);
  const int id = bench->manager->AddTask(varnos::test::TaskBench::Record("sent", 0, 0, dir));
  ASSERT_GE(id, 0);
  const boost::shared_ptr<Task> back = Background();
  {
    const TaskManager::TaskMap tasks = bench->manager->TaskListSnapshot();  // holds them while it lives
    ASSERT_EQ(tasks.count(id), 1u);
    tasks.at(id)->AddBackgroundTask(back);
  }
  ASSERT_EQ(bench->manager->ProgramPointerToMain(), 0);
  EngineHold engine(kShortMessageTimeout);
  ASSERT_TRUE(engine.Held());
  // The task's start goes to its program execution through the engine.
  ASSERT_EQ(bench->manager->ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_FALSE(TaskGoneWhileHeld(engine, [&] { bench.reset(); }, back));
}
