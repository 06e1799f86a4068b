// What the safety PLC's cycle asks the motion task and the task manager in every cycle
// allocates nothing: the program state of a loaded, idle project and the busy test, also
// in the multitasking state, where the manager walks its task list for it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::Allocations;

class MotionTaskAllocations : public varnos::test::TeachDbTest {
 protected:
  // GoogleTest calls this before it destroys the fixture, so the rig goes while the TeachDbTest
  // base still exists.
  void TearDown() override { rig.reset(); }
  // The motion task and its manager, configured, the robot ready for a program start.
  void Ready() {
    rig.reset(new varnos::test::MotionTaskRig());
    rig->Connect();
    // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
    // Ready() in ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_TRUE(rig->Configure());
    rig->ReadyToStart();
  }
  std::unique_ptr<varnos::test::MotionTaskRig> rig;
};

}  // namespace

TEST_F(MotionTaskAllocations, TheProgramStateOfAnIdleProjectAndTheBusyTestAllocateNothing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  MotionTask& motion = *rig->motion;
  const std::string dir = varnos::test::WriteProject("a_project_named_beyond_a_short_string", {"  x = 1"},
                                                     {"  int x = 0"});
  // A string's inline buffer lies within the object, so a path longer than the object itself must
  // live on the heap. A state query that copied such a path would therefore show up in the counts
  // below.
  ASSERT_GT(dir.size(), sizeof(std::string)) << "a path a copy of which allocates";
  ASSERT_EQ(motion.LoadProject(dir), 0);
  // These first calls run outside the counts, so work done once on a first call is not charged to
  // the cycles.
  ASSERT_EQ(motion.GetProgState(), MotionTask::kProgIdle);
  ASSERT_EQ(rig->manager->GetProgState(), MotionTask::kProgIdle);
  ASSERT_FALSE(motion.MUBusy());

  int state = 0;
  EXPECT_EQ(Allocations([&] {
              for (int cycle = 0; cycle < 100; ++cycle) state += motion.GetProgState();
            }),
            0)
      << "the motion task's program state";
  EXPECT_EQ(Allocations([&] {
              for (int cycle = 0; cycle < 100; ++cycle) state += rig->manager->GetProgState();
            }),
            0)
      << "the task manager's program state";
  bool busy = false;
  EXPECT_EQ(Allocations([&] {
              // Once busy turns true, the || skips further calls; the check that it is still false
              // at the end therefore also shows that all 100 calls were made.
              for (int cycle = 0; cycle < 100; ++cycle) busy = busy || motion.MUBusy();
            }),
            0)
      << "the busy test";
  // 100 results from the motion task and 100 from the manager.
  EXPECT_EQ(state, 200 * MotionTask::kProgIdle);
  EXPECT_FALSE(busy);

  motion.ResetProjectPath();
  EXPECT_EQ(motion.GetProgState(), MotionTask::kProgNoProject) << "no project once its path is gone";
}

TEST_F(MotionTaskAllocations, TheProgramStateOfTheTaskListAllocatesNothing) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  TaskManager& manager = *rig->manager;
  ASSERT_EQ(rig->motion->LoadProject(varnos::test::WriteProject("listed_motion", {"  x = 1"}, {"  int x = 0"})), 0);
  // From here the state follows the list: the empty case expects kProgNoProject although the
  // motion task has a project loaded.
  manager.SetMultiTaskingState(true);
  struct Case {
    const char* what;
    int normal_tasks;  // listed, not running
    int state;
  };
  // The task counts must rise, because tasks are added and never removed between cases.
  const Case cases[] = {
      {"an empty list", 0, MotionTask::kProgNoProject},
      {"one normal task", 1, MotionTask::kProgIdle},
      {"three normal tasks", 3, MotionTask::kProgIdle},
  };
  int listed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // listed carries over between cases: the second adds task 0, the third adds tasks 1 and 2 to
    // reach three.
    for (; listed < c.normal_tasks; ++listed) {
      const std::string name = "listed_normal_" + std::to_string(listed);
      const std::string dir = varnos::test::WriteProject(name, {"  x = 1"}, {"  int x = 0"});
      ASSERT_GT(manager.AddTask(varnos::test::TaskBench::Record(name, 0, 1, dir)), 0);
    }
    ASSERT_EQ(manager.TaskListSnapshot().size(), static_cast<std::size_t>(c.normal_tasks));
    ASSERT_EQ(manager.GetProgState(), c.state);
    int state = 0;
    EXPECT_EQ(Allocations([&] {
                for (int cycle = 0; cycle < 100; ++cycle) state += manager.GetProgState();
              }),
              0);
    EXPECT_EQ(state, 100 * c.state);
  }
}
