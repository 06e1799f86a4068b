// The real-time sides of a search move allocate nothing: its start trigger in the hardware
// cycle, the supervision that the I/O signal monitor's step asks at every input value
// while the search moves, and the find it passes on.

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/program_rig.h"
#include "support/search_setup.h"
#include "support/wait.h"

namespace {

class SearchAllocations : public varnos::test::ProgramRigTest {};

}  // namespace

TEST_F(SearchAllocations, TheStartTheSupervisionAndTheFindAllocateNothing) {
  rig.Connect();
  ASSERT_TRUE(rig.Configure());
  rig.SetJoints(varnos::test::ProgramRig::MovePose());
  std::atomic<int> stops{0};
  rig.task_manager.on_program_stop = [&stops] { ++stops; };
  const boost::shared_ptr<SymbolRecord> signal = varnos::test::SearchInput("di_search");
  const boost::function<bool()> start = varnos::test::SetUpSearch(rig, signal);
  EXPECT_EQ(varnos::test::Allocations([&] { start(); }), 0) << "the start trigger";
  ASSERT_TRUE(static_cast<SignalT<int>*>(signal->GetValue())->m_superviseCallback);
  // The input stays low: the supervision is asked, and finds nothing, in every cycle.
  EXPECT_EQ(varnos::test::Allocations([&] {
              for (int cycle = 0; cycle < 100; ++cycle) varnos::test::SearchEdge(signal, 0);
            }),
            0)
      << "the supervision of a low input";
  EXPECT_EQ(varnos::test::Allocations([&] { varnos::test::SearchEdge(signal, 1); }), 0) << "the find";
  EXPECT_FALSE(static_cast<SignalT<int>*>(signal->GetValue())->m_superviseCallback) << "one shot";
  EXPECT_TRUE(varnos::test::WaitFor([&] { return stops.load() > 0; }, std::chrono::seconds(10)))
      << "the find stopped the program";
  rig.pe->JoinSearchWorker();  // its restart is over before `stops` goes
  rig.pe->stop();
}
