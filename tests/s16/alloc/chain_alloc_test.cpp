// The cycles of the look-ahead and the planner allocate nothing once a program moves:
// points flow through recycled queues, set-points through preshaped ports, trajectories and
// their segments through queues sized when the chain is made.
#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>
#include <rtt/OutputPort.hpp>

#include "database/logic/collision_detection_para_manager.h"
#include "database/manager/default_database.h"
#include "support/alloc_counter.h"
#include "support/build_variant.h"
#include "support/log_capture.h"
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

// The moves of `program`, which then lets go of them.
std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Moves(MotionProgram program) { return program.Finish(); }

struct ChainHeapCalls {
  HeapCalls lookahead;  // in the look-ahead's cycles
  HeapCalls planner;    // in the planner's steps (the hardware's cycles)
  int cycles = 0;
  int first_freeing = -1;  // the first cycle that freed
};

// Runs `moves` to their end as program execution hands them on (through `writer` where
// given, else through program execution's port): the first `at_once` at once, then one
// whenever the look-ahead has fewer than kQueued left, each let go by the writer once
// written, so that only the chain and the connection's cells hold them. Counts the heap calls
// of the look-ahead's cycles and the planner's steps from the first move to the rest.
ChainHeapCalls RunLettingGo(MotionChain& chain, std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves,
                            std::size_t at_once, RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>>* writer = nullptr) {
  ChainHeapCalls out;
  std::size_t written = 0;
  auto write = [&] {
    if (writer) {
      writer->write(moves[written]);
    } else {
      chain.Write(moves[written]);
    }
    moves[written++].reset();
  };
  while (written < at_once && written < moves.size()) write();
  chain.pet.normal_end_flag = false;
  bool moved = false;
  for (int k = 0; k < 40000; ++k) {
    if (written < moves.size() && chain.lookahead->GetLeftTrajNum() < kQueued) write();
    if (written == moves.size()) chain.pet.normal_end_flag = true;
    moved = moved || chain.planner->IsMoving();
    const HeapCalls in_lookahead = CountHeapCalls([&] {
      for (int c = 0; c < chain.lookahead_cycles; ++c) chain.lookahead->getActivity()->execute();
    });
    const HeapCalls in_planner = CountHeapCalls([&] { chain.hardware.Cycle(*chain.planner); });
    if (moved) {
      ++out.cycles;
      out.lookahead.allocations += in_lookahead.allocations;
      out.lookahead.frees += in_lookahead.frees;
      out.planner.allocations += in_planner.allocations;
      out.planner.frees += in_planner.frees;
      if (out.first_freeing < 0 && in_lookahead.frees + in_planner.frees > 0) out.first_freeing = out.cycles;
    }
    if (moved && written == moves.size() && chain.lookahead->GetLeftTrajNum() == 0 &&
        chain.planner->GetSampledPointNum() == 0 && !chain.planner->IsMoving()) {
      break;
    }
  }
  EXPECT_EQ(written, moves.size());
  EXPECT_TRUE(moved);
  EXPECT_FALSE(chain.planner->IsMoving()) << "the chain ran to its end";
  return out;
}

std::string Figures(const ChainHeapCalls& c) {
  return (::testing::Message() << "over " << c.cycles << " cycles (the first freeing " << c.first_freeing
                               << "): look-ahead " << c.lookahead.allocations << " allocations, " << c.lookahead.frees
                               << " frees; planner " << c.planner.allocations << " allocations, " << c.planner.frees
                               << " frees")
      .GetString();
}

// Chains of moves with fine points and zones, handed on and let go by their writer: a long
// sparse program through a connection of five cells (as the ROS server's), whose cells let
// go of a move while the chain still runs it; the same through program execution's; then a
// dense chain of short zoned lines compiled ahead, whose deep queue takes up points of the
// pool that the program before was sampled into. No cycle of the look-ahead or step of the
// planner allocates or frees from a chain's first move to its rest at the end: a trajectory
// done with is let go outside them (a point of the planner's pool, given back, kept its
// trajectory, and the step that took the point up again freed that trajectory).
TEST(ChainAllocations, FinishedTrajectoriesAreNotFreedInTheCycles) {
  for (const auto& make : DefaultRobots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    MotionChain chain(*robot, 0.002);
    chain.hardware.record = false;
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
    MotionProgram sparse(*robot, robot->home);
    for (int k = 0; k < 16; ++k) AddRound(sparse, *robot, robot->home, k, k == 15);
    const KDL::JntArray start = ChainStart(*robot);
    MotionProgram approach(*robot, robot->home);
    approach.MoveJ(start, 0.2);
    MotionProgram dense = Collinear(*robot, start, 100, 0.003, 1.0);
    ASSERT_TRUE(sparse.Ok() && approach.Ok() && dense.Ok());
    {
      // The count sees a trajectory let go by its last holder.
      MotionProgram one(*robot, robot->home);
      one.MoveJ(start, 0.2);
      boost::shared_ptr<Planning::TrajectoryNew> last = Moves(std::move(one)).front();
      ASSERT_EQ(1, last.use_count());
      EXPECT_GT(CountHeapCalls([&] { last.reset(); }).frees, 0);
    }
    MotionProgram streamed(*robot, robot->home);
    for (int k = 0; k < 16; ++k) AddRound(streamed, *robot, robot->home, k, k == 15);
    ASSERT_TRUE(streamed.Ok());
    // A writer of few cells (as the ROS server's), whose cells let go soon after writing.
    RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> few_cells("traj_cmd");
    ASSERT_TRUE(few_cells.connectTo(chain.lookahead->getPort("traj_cmd"), RTT::ConnPolicy::buffer(5)));
    chain.pet.pet_running = true;
    chain.task_manager.prog_flag = true;
    ASSERT_TRUE(chain.planner->StartMove());
    const ChainHeapCalls through_few = RunLettingGo(chain, Moves(std::move(streamed)), 0, &few_cells);
    ASSERT_TRUE(chain.planner->StartMove());
    const ChainHeapCalls first = RunLettingGo(chain, Moves(std::move(sparse)), 0);
    const ChainHeapCalls to_start = RunLettingGo(chain, Moves(std::move(approach)), 0);
    ASSERT_TRUE(chain.planner->StartMove());
    const ChainHeapCalls second = RunLettingGo(chain, Moves(std::move(dense)), 45);
    EXPECT_TRUE(chain.alarms.Alarms().empty());
    for (const ChainHeapCalls* c : {&through_few, &first, &to_start, &second}) {
      SCOPED_TRACE(Figures(*c));
      std::cout << Figures(*c) << std::endl;
      EXPECT_GT(c->cycles, 100);
      EXPECT_EQ(0, c->lookahead.frees);
      EXPECT_EQ(0, c->planner.frees);
    }
    EXPECT_EQ(0, first.lookahead.allocations + first.planner.allocations);
    EXPECT_EQ(0, second.lookahead.allocations + second.planner.allocations);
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

// A zigzag of short lines that turn nearly back on each other, fed as program execution feeds
// it (each corner tried, a line whenever the look-ahead asks for more), with the look-ahead's
// thread on time or late at random (no cycles of its own in a control period in four): the
// generator's checks then run past the points queued so far, which it logged from the
// planner's cycle (16 allocations in 2 of 1791 cycles of the six-axis arm at 4 ms). The
// cycles of the look-ahead and the planner allocate nothing from the robot's first move to its
// rest at the end. The number of checks that ran past the points queued so far, by the
// generator's count.
int SharpZigzagAllocatesNothing(ChainRobot& robot, double period, double turn, unsigned late_seed) {
  constexpr int kMaxCycles = 40000;
  MotionChain chain(robot, period);
  chain.hardware.record = false;
  const KDL::JntArray start = ChainStart(robot);
  EXPECT_TRUE(chain.ConfigureAndStart(robot.Measured(start)));
  MotionProgram program = SharpZigzag(robot, start, turn, 40, 2.0, 0.005);
  EXPECT_TRUE(program.Ok());
  const std::vector<std::vector<boost::shared_ptr<Planning::TrajectoryNew>>> lines = ProgramLines(program.Finish());
  StopCorners corners(robot, chain, program);
  RTT::Attribute<bool> need_compile = chain.lookahead->getAttribute("need_compile");
  chain.pet.pet_running = true;
  chain.task_manager.prog_flag = true;
  EXPECT_TRUE(chain.planner->StartMove());
  std::mt19937 random(late_seed);
  std::size_t next = 0;
  long allocations = 0;
  int counted = 0, allocating = 0, first = -1;
  bool moved = false;
  for (int k = 0; k < kMaxCycles; ++k) {
    if (next < lines.size() && need_compile.get()) {
      for (const auto& t : corners.Line(lines[next])) chain.Write(t);
      if (++next == lines.size()) chain.pet.normal_end_flag = true;
    }
    const bool samples = late_seed == 0 || std::uniform_int_distribution<int>(0, 3)(random) > 0;
    moved = moved || chain.planner->IsMoving();
    const long in_cycle = Allocations([&] {
      if (samples) {
        for (int c = 0; c < chain.lookahead_cycles; ++c) chain.lookahead->getActivity()->execute();
      }
      chain.hardware.Cycle(*chain.planner);
    });
    if (moved) {
      ++counted;
      allocations += in_cycle;
      if (in_cycle > 0 && first < 0) first = k;
      if (in_cycle > 0) ++allocating;
    }
    if (next == lines.size() && chain.lookahead->GetLeftTrajNum() == 0 && chain.planner->GetSampledPointNum() == 0 &&
        !chain.planner->IsMoving()) {
      break;
    }
  }
  EXPECT_EQ(next, lines.size());
  EXPECT_FALSE(chain.planner->IsMoving()) << "the chain ran to its end";
  EXPECT_TRUE(chain.alarms.Alarms().empty());
  EXPECT_GT(counted, 100);
  EXPECT_EQ(0, allocations) << allocating << " of " << counted << " cycles allocated, the first cycle " << first;
  const Planning::OnlinePlannerOTGCNew& g = chain.planner->Generator();
  return g.m_accel_planner->m_short_path + g.m_docker->m_short_path;
}

TEST(ChainAllocations, ASharpZigzagAllocatesNothingAlsoWithTheLookAheadLate) {
  int short_path = 0;
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      for (double turn : {150.0, 170.0}) {
        for (unsigned late_seed : {0u, 1u, 2u}) {
          std::unique_ptr<ChainRobot> robot = make();
          SCOPED_TRACE(::testing::Message() << "type " << robot->type << ", " << period << " s, " << turn
                                            << " deg, lateness " << late_seed);
          short_path += SharpZigzagAllocatesNothing(*robot, period, turn, late_seed);
        }
      }
    }
  }
  EXPECT_GT(short_path, 0) << "no check ran past the points queued";
}

// A collision found in the middle of a motion: the cycle that finds it raises its alarm and
// writes its warning through the planner's log thread, and allocates nothing for either.
TEST(ChainAllocations, TheCycleThatFindsACollisionAllocatesNothing) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  boost::shared_ptr<CollisionDetectionPara> params =
      CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  ASSERT_TRUE(params);
  const CollisionDetectionPara saved = *params;
  params->auto_restart_state = false;
  for (const auto& make : DefaultRobots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    MotionChain chain(*robot, 0.002);
    chain.hardware.record = false;
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
    RTT::Attribute<bool>(chain.planner->getAttribute("enable_path_collision")).set(true);
    RTT::Attribute<double>(chain.planner->getAttribute("path_detection_level")).set(1.0);
    RTT::Attribute<bool> found = chain.planner->getAttribute("detect_collision_flag");
    MotionProgram program(*robot, robot->home);
    KDL::JntArray to = robot->home;
    for (unsigned j = 0; j < to.rows(); ++j) to(j) += 0.6;
    program.MoveJ(to, 0.5);
    ASSERT_TRUE(program.Ok());
    for (const auto& t : program.Finish()) chain.Write(t);
    chain.task_manager.prog_flag = true;
    chain.pet.normal_end_flag = true;
    ASSERT_TRUE(chain.planner->StartMove());
    chain.RunUntil([&] { return chain.planner->IsMoving(); }, 500);
    ASSERT_TRUE(chain.planner->IsMoving());
    chain.hardware.velocities.assign(chain.hardware.velocities.size(), 1.0);
    for (int k = 0; k < 5; ++k) chain.Cycle();
    ASSERT_FALSE(found.get());
    chain.hardware.torques[2] = 800.0;  // joint 3 is struck
    long allocations = -1;
    for (int k = 0; k < 40 && !found.get(); ++k) allocations = Allocations([&] { chain.Cycle(); });
    ASSERT_TRUE(found.get());
    EXPECT_EQ(0, allocations) << "in the cycle that found the collision";
    EXPECT_EQ(std::vector<std::string>{MotionPlanner::kAlarmCollision}, chain.alarms.Codes());
  }
  *params = saved;
}

// A program whose last move never comes (it ends in a blend): the generator fails where the
// points end, and the cycles that find it and stop allocate nothing. The error's text and
// the generator's report lines reach the log through the planner's log thread.
TEST(ChainAllocations, TheCyclesOfAGeneratorFailureAllocateNothing) {
  for (const auto& make : DefaultRobots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    const KDL::JntArray start = ChainStart(*robot);
    MotionProgram program = Collinear(*robot, start, 20, 0.003, 0.1);
    std::vector<boost::shared_ptr<Planning::TrajectoryNew>> out = program.Finish();
    out.pop_back();  // the last move, which the blend before it leads into
    MotionChain chain(*robot, 0.002);
    chain.hardware.record = false;
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(start)));
    chain.pet.pet_running = true;
    chain.task_manager.prog_flag = true;
    for (const auto& t : out) chain.Write(t);
    chain.pet.normal_end_flag = true;
    ASSERT_TRUE(chain.planner->StartMove());
    chain.RunUntil([&] { return chain.planner->IsMoving(); }, 2000);
    ASSERT_TRUE(chain.planner->IsMoving());
    chain.pet.pet_running = false;  // the end is confirmed: program execution has stopped
    LogCapture log;
    long allocations = 0;
    int cycles = 0;
    for (; cycles < 5000 && chain.planner->State() != MotionPlanner::kError; ++cycles) {
      allocations += Allocations([&] { chain.Cycle(); });
    }
    ASSERT_EQ(MotionPlanner::kError, chain.planner->State());
    EXPECT_EQ(0, allocations) << "over the " << cycles << " cycles up to the error";
    const std::string code = PerBuild<std::string>("50085", "50032");
    EXPECT_EQ(std::vector<std::string>{code}, chain.alarms.Codes());
    if (kSixAxisBuild) {
      EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "50032,未停止到路径终点"));
      EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "EndS="));
    } else {
      EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "NOT ENOUGHT"));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
