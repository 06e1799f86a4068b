// The cycles of the look-ahead and the planner allocate nothing once a program moves:
// points flow through recycled queues, set-points through preshaped ports.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace varnos {
namespace test {
namespace {

constexpr int kMoves = 12;                  // rounds of the program
constexpr int kQueued = 4;                  // trajectories kept ahead in the look-ahead
constexpr std::size_t kWarmUpWritten = 12;  // trajectories written before counting
constexpr int kCountedCycles = 600;

// Rounds of blended lines, arcs and joint moves.
MotionProgram LongProgram(ChainRobot& r) {
  MotionProgram p(r, r.home);
  for (int k = 0; k < kMoves; ++k) AddRound(p, r, r.home, k, k + 1 == kMoves);
  return p;
}

TEST(ChainAllocations, SteadyMotionAllocatesNothing) {
  for (const auto& make : DefaultRobots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    MotionChain chain(*robot, 0.002);
    chain.hardware.record = false;
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
    MotionProgram program = LongProgram(*robot);
    ASSERT_TRUE(program.Ok());
    const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> trajectories = program.Finish();
    // Program execution writes further moves while the look-ahead asks for them.
    std::size_t written = 0;
    auto cycle = [&] {
      if (written < trajectories.size() && chain.lookahead->GetLeftTrajNum() < kQueued) {
        chain.Write(trajectories[written++]);
      }
      chain.Cycle();
    };
    chain.pet.pet_running = true;
    ASSERT_TRUE(chain.planner->StartMove());
    for (int k = 0; k < 20000 && !(written > kWarmUpWritten && chain.planner->IsMoving()); ++k) cycle();
    ASSERT_TRUE(chain.planner->IsMoving());
    const long allocations = Allocations([&] {
      for (int k = 0; k < kCountedCycles; ++k) cycle();
    });
    ASSERT_LT(written, trajectories.size());  // counted in the middle of the program
    EXPECT_TRUE(chain.planner->IsMoving());
    EXPECT_TRUE(chain.alarms.Alarms().empty());
    EXPECT_EQ(0, allocations);
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
