// The cycles of the look-ahead and the planner allocate nothing once a program moves:
// points flow through recycled queues, set-points through preshaped ports.
#include <functional>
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

std::vector<double> Positions(const ChainRobot& r, const KDL::JntArray& q) {
  std::vector<double> v(q.data.data(), q.data.data() + q.rows());
  if (r.type == 12) v.push_back(0.0);
  return v;
}

// Blended lines and arcs back and forth, and a joint move blended into the next round.
MotionProgram LongProgram(ChainRobot& r) {
  MotionProgram p(r, r.home);
  const KDL::Vector dx(0.03, 0, -0.03), arc_end(0.04, 0, 0);
  const KDL::Vector aux = r.type == 12 ? KDL::Vector(0.02, 0, 0.02) : KDL::Vector(0.02, 0.02, 0);
  for (int k = 0; k < kMoves; ++k) {
    p.MoveL(dx, 0.3, 0.01).MoveC(aux, arc_end, 0.25, 0.01).MoveL(-(dx + arc_end), 0.3);
    KDL::JntArray back = r.home;
    back(0) += k % 2 ? 0.02 : -0.02;
    p.MoveJ(k + 1 == kMoves ? r.home : back, 0.4, k + 1 == kMoves ? 0.0 : 0.02, 0.0);
  }
  return p;
}

std::vector<std::function<std::unique_ptr<ChainRobot>()>> Robots() {
#ifndef VARNOS_SIX_AXIS
  return {MakeDefaultFourAxisRobot, MakeDefaultSixAxisRobot};
#else
  return {MakeDefaultSixAxisRobot};
#endif
}

TEST(ChainAllocations, SteadyMotionAllocatesNothing) {
  for (const auto& make : Robots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    MotionChain chain(*robot, 0.002);
    chain.hardware.record = false;
    ASSERT_TRUE(chain.ConfigureAndStart(Positions(*robot, robot->home)));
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
