// The cycles of the look-ahead and the planner allocate nothing once a program moves:
// points flow through recycled queues, set-points through preshaped ports, trajectories and
// their segments through queues sized when the chain is made.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "support/alloc_counter.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"
#include "support/zoned_chain.h"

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

// A dense chain as program execution feeds it in the controller: a joint move to the chain's
// start, and while the arm is on its way the chain's first 45 trajectories at once (program
// execution compiles ahead while the look-ahead has nothing queued), then a line whenever
// the look-ahead asks for more. The look-ahead's queue and the planner's segments run far
// deeper than for sparse programs, in the cycles counted.
void DenseChainAllocatesNothing(ChainRobot& robot, double period) {
  constexpr std::size_t kHandedOnAtOnce = 45;
  constexpr int kMaxCycles = 20000;
  MotionChain chain(robot, period);
  chain.hardware.record = false;
  ASSERT_TRUE(chain.ConfigureAndStart(robot.Measured(robot.home)));
  const KDL::JntArray start = ChainStart(robot);
  MotionProgram approach(robot, robot.home);
  approach.MoveJ(start, 0.2);
  MotionProgram dense = Collinear(robot, start, 100, 0.003, 1.0);  // zones as long as the moves
  ASSERT_TRUE(approach.Ok() && dense.Ok());
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> trajectories = dense.Finish();
  ASSERT_GT(trajectories.size(), 2 * kHandedOnAtOnce);
  RTT::Attribute<bool> need_compile = chain.lookahead->getAttribute("need_compile");
  chain.pet.pet_running = true;
  chain.Write(approach.Finish().front());
  ASSERT_TRUE(chain.planner->StartMove());
  for (int k = 0; k < kMaxCycles && !chain.planner->IsMoving(); ++k) chain.Cycle();
  ASSERT_TRUE(chain.planner->IsMoving());

  std::size_t written = 0;
  int deepest = 0;
  // A move, with the blend into the next one: one line.
  auto write_line = [&] {
    chain.Write(trajectories[written++]);
    if (written < trajectories.size() && trajectories[written]->m_desc.traj_type == MotionPlanner::kBlendTrajectory) {
      chain.Write(trajectories[written++]);
    }
  };
  const long allocations = Allocations([&] {
    while (written < kHandedOnAtOnce) write_line();
    for (int k = 0; k < kMaxCycles; ++k) {
      if (written < trajectories.size() && need_compile.get()) write_line();
      chain.Cycle();
      deepest = std::max(deepest, chain.lookahead->GetLeftTrajNum());
      if (written == trajectories.size() && chain.lookahead->GetLeftTrajNum() == 0 &&
          chain.planner->GetSampledPointNum() == 0 && !chain.planner->IsMoving()) {
        break;
      }
    }
  });
  EXPECT_EQ(written, trajectories.size());
  EXPECT_FALSE(chain.planner->IsMoving()) << "the chain ran to its end";
  EXPECT_GE(deepest, 30) << "the queue ran deep";
  EXPECT_TRUE(chain.alarms.Alarms().empty());
  EXPECT_EQ(0, allocations);
}

TEST(ChainAllocations, ADenseChainAllocatesNothing) {
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> robot = make();
      SCOPED_TRACE(robot->type);
      SCOPED_TRACE(period);
      DenseChainAllocatesNothing(*robot, period);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
