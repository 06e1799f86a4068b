// Allocations of program execution per line in steady state, without motion: the cycle
// adds nothing to what the interpreter itself allocates for the line's statement.

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel/task/per_thread_snapshot.h"
#include "compiler/compiler.h"
#include "support/counting_allocator.h"
#include "support/program_rig.h"

namespace {

constexpr int kLines = 10000;

std::vector<std::string> Lines() { return std::vector<std::string>(kLines, "  n = n + 1"); }

}  // namespace

TEST(ProgramAllocations, CycleAddsNothingToTheInterpretersOwnAllocations) {
  varnos::test::TempRoot root;
  long by_cycle = 0;
  long by_interpreter = 0;
  {
    varnos::test::ProgramRig rig;
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    rig.SetJoints(std::vector<double>(rig.pe->m_cur_joints.rows(), 0.0));
    ASSERT_FALSE(rig.LoadProject("lines", Lines(), {"  int n = 0"}).empty());
    ASSERT_TRUE(rig.pe->start());  // the first line runs in the start's cycle
    rig.Step(100);                 // warm up
    // The cycle itself, without the framework's step around it.
    by_cycle = CountAllocations([&] {
      for (int i = 0; i < kLines - 200; ++i) rig.pe->updateHook();
    });
    ASSERT_TRUE(rig.pe->isRunning());
  }
  {
    varnos::test::ProgramRig rig;
    ASSERT_FALSE(rig.LoadProject("lines", Lines(), {"  int n = 0"}).empty());
    Compiler& c = *rig.motion_task->GetCompiler();
    for (int i = 0; i < 101; ++i) ASSERT_EQ(c.CompileLine(false), kCompileDone);
    by_interpreter = CountAllocations([&] {
      for (int i = 0; i < kLines - 200; ++i) c.CompileLine(false);
    });
  }
  const int lines = kLines - 200;
  std::cout << "heap calls per line: cycle " << static_cast<double>(by_cycle) / lines << ", interpreter alone "
            << static_cast<double>(by_interpreter) / lines << std::endl;
  EXPECT_EQ(by_cycle, by_interpreter);
}

// The task lists a cycle asks for every period (interrupt polling) are copied only when
// they changed.
TEST(ProgramAllocations, TaskListCopiesAllocateOnlyWhenTheListChanged) {
  std::mutex live_mutex;
  std::map<int, std::shared_ptr<int>> live{{1, std::make_shared<int>(1)}};
  PerThreadSnapshot<std::map<int, std::shared_ptr<int>>> copies;
  copies.Refresh(live, live_mutex);
  EXPECT_EQ(CountAllocations([&] {
              for (int i = 0; i < 100; ++i) copies.Refresh(live, live_mutex);
            }),
            0);
  live[2] = std::make_shared<int>(2);
  const auto& copy = copies.Refresh(live, live_mutex);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.at(2), live.at(2));
}
