// Programs of blended lines, arcs and joint moves written on "traj_cmd" come out of the
// planner as one set-point per cycle that ends on the target and keeps the joint limits;
// the three kinds of stop end the motion as the planner's rules say.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace varnos {
namespace test {
namespace {

constexpr double kEndEps = 1e-9;  // [rad] the last set-point on the target

KDL::JntArray Plus(const KDL::JntArray& q, const std::vector<double>& d) {
  KDL::JntArray r = q;
  for (unsigned i = 0; i < q.rows() && i < d.size(); ++i) r(i) += d[i];
  return r;
}

// A program: a joint move, a line blended into an arc blended into a line, two joint moves
// blended, and back home.
MotionProgram Program(ChainRobot& r) {
  MotionProgram p(r, r.home, 0.0);
  if (r.type == 12) {
    // A blend holds the external joint where it is: the moves blended here keep it still.
    p.MoveJ(Plus(r.home, {0.2, 0.2, 0.2}), 0.5, 0.0, 0.5)
        .MoveL(KDL::Vector(0.05, 0, -0.04), 0.3, 0.02)
        .MoveC(KDL::Vector(0.03, 0, 0.03), KDL::Vector(0.06, 0, 0), 0.25, 0.02)
        .MoveL(KDL::Vector(-0.05, 0, 0.05), 0.3)
        .MoveJ(Plus(r.home, {-0.1, 0.1, -0.1}), 0.4, 0.05, 0.5)
        .MoveJ(Plus(r.home, {0.05, -0.05, 0.05}), 0.5, 0.0, 0.5)
        .MoveJ(r.home, 0.6, 0.0, 0.0);
  } else {
    p.MoveJ(Plus(r.home, {0.3, 0.2, -0.2, 0.3, 0.2, 0.4}), 0.5)
        .MoveL(KDL::Vector(0.08, -0.1, 0.05), 0.3, 0.02)
        .MoveC(KDL::Vector(0.05, 0.05, 0), KDL::Vector(0.1, 0, 0), 0.25, 0.02)
        .MoveL(KDL::Vector(0, 0.1, -0.05), 0.3)
        .MoveJ(Plus(r.home, {-0.2, 0.1, 0.1, -0.3, 0.3, -0.2}), 0.4, 0.05)
        .MoveJ(r.home, 0.6);
  }
  return p;
}

// Starts `program` as program execution does: the trajectories on traj_cmd, the program
// ended once they are written, then StartMove.
void RunProgram(MotionChain& chain, MotionProgram& program) {
  chain.pet.pet_running = true;
  chain.task_manager.prog_flag = true;
  for (const auto& t : program.Finish()) chain.Write(t);
  chain.pet.normal_end_flag = true;
  ASSERT_TRUE(chain.planner->StartMove());
}

TEST(ProgramRun, SetPointsEveryCycleWithinLimitsToTheTarget) {
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> robot = make();
      SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period);
      MotionChain chain(*robot, period);
      const std::vector<double> start = robot->Measured(robot->home);
      ASSERT_TRUE(chain.ConfigureAndStart(start));
      MotionProgram program = Program(*robot);
      ASSERT_TRUE(program.Ok());
      RunProgram(chain, program);
      chain.RunUntil([] { return false; }, static_cast<int>(15.0 / period));

      EXPECT_TRUE(chain.alarms.Alarms().empty());
      // One set-point in each cycle that moves, none in the others, never two at once.
      const std::vector<FakeHardware::Sample>& samples = chain.hardware.samples;
      ASSERT_TRUE(samples.at(0).fresh);  // the start set-point of the start hook
      int before = samples[0].planner_state;
      int moving_cycles = 0;
      for (std::size_t c = 1; c < samples.size(); ++c) {
        const FakeHardware::Sample& s = samples[c];
        EXPECT_EQ(0, s.extra) << "cycle " << c;
        const bool moving = s.planner_state == MotionPlanner::kMoving || before == MotionPlanner::kMoving;
        EXPECT_EQ(moving, s.fresh) << "cycle " << c;
        moving_cycles += moving;
        before = s.planner_state;
      }
      EXPECT_GT(moving_cycles, static_cast<int>(1.0 / period));
      const std::vector<std::vector<double>> q = SetPoints(chain, start);
      CheckSetPointLimits(*robot, q, period);
      const std::vector<double> target = robot->Measured(program.EndJoints(), program.EndExt());
      for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(q.back()[j], target[j], kEndEps) << "joint " << j;
      EXPECT_EQ(0, chain.planner->GetSampledPointNum());
      EXPECT_EQ(0, chain.lookahead->GetLeftTrajNum());
    }
  }
}

// The chain with the program running, `moving` cycles into its motion.
struct Running {
  Running(std::unique_ptr<ChainRobot> r, double p, int moving) : robot(std::move(r)), period(p), chain(*robot, p) {
    start = robot->Measured(robot->home);
    EXPECT_TRUE(chain.ConfigureAndStart(start));
    MotionProgram program = Program(*robot);
    RunProgram(chain, program);
    chain.RunUntil([this] { return chain.planner->IsMoving(); }, 2000);
    for (int k = 0; k < moving; ++k) chain.Cycle();
  }
  // Path length of the n-th last set-point (0: the last).
  double LastS(int n = 0) const {
    for (auto it = chain.hardware.samples.rbegin(); it != chain.hardware.samples.rend(); ++it) {
      if (it->fresh && n-- == 0) return it->s;
    }
    return 0.0;
  }
  std::unique_ptr<ChainRobot> robot;
  double period;
  MotionChain chain;
  std::vector<double> start;
};

TEST(ProgramRun, ControlledStopBrakesToRestOnThePathWithinTheLimits) {
  for (const auto& make : DefaultRobots()) {
    Running run(make(), 0.002, 60);
    SCOPED_TRACE(run.robot->type);
    MotionChain& chain = run.chain;
    ASSERT_TRUE(chain.planner->IsMoving());
    const std::size_t at_request = chain.hardware.samples.size();
    chain.planner->StopMove();
    EXPECT_FALSE(chain.lookahead->isRunning());
    chain.RunUntil([&] { return chain.planner->State() == MotionPlanner::kInit; }, 2000);
    EXPECT_EQ(MotionPlanner::kInit, chain.planner->State());
    EXPECT_EQ(0, chain.planner->GetSampledPointNum());
    EXPECT_TRUE(chain.alarms.Alarms().empty());
    const std::vector<std::vector<double>> q = SetPoints(chain, run.start);
    CheckSetPointLimits(*run.robot, q, run.period);
    // Braking took more than one cycle and ended at rest.
    std::size_t braking = 0;
    for (std::size_t c = at_request; c < chain.hardware.samples.size(); ++c) braking += chain.hardware.samples[c].fresh;
    EXPECT_GT(braking, 3u);
    const std::vector<double>& last = q.back();
    const std::vector<double>& before = q[q.size() - 2];
    for (std::size_t j = 0; j < last.size(); ++j) {
      EXPECT_LT(std::fabs(last[j] - before[j]) / run.period, 0.01 * run.robot->Joint(j).limits.vel_max);
    }
    // Nothing more is sent.
    const std::size_t sent = q.size();
    for (int k = 0; k < 20; ++k) chain.Cycle();
    EXPECT_EQ(sent, SetPoints(chain, run.start).size());
  }
}

TEST(ProgramRun, QuickStopEndsWithinItsArcLimit) {
  for (const auto& make : DefaultRobots()) {
    Running run(make(), 0.002, 60);
    SCOPED_TRACE(run.robot->type);
    MotionChain& chain = run.chain;
    const double s_request = run.LastS();
    const double step = s_request - run.LastS(1);  // path length of one cycle at the request
    chain.planner->QuickStopMove();
    chain.RunUntil([&] { return chain.planner->State() == MotionPlanner::kInit; }, 2000);
    EXPECT_EQ(MotionPlanner::kInit, chain.planner->State());
    EXPECT_GT(run.LastS(), s_request);
    // The stop may begin one cycle after the request.
    EXPECT_LE(run.LastS() - s_request, 1.01 * MotionPlanner::kQuickStopArcLimit + step);
    EXPECT_TRUE(chain.alarms.Alarms().empty());
  }
}

TEST(ProgramRun, EmergencyStopSendsNothingMore) {
  for (const auto& make : DefaultRobots()) {
    Running run(make(), 0.002, 60);
    SCOPED_TRACE(run.robot->type);
    MotionChain& chain = run.chain;
    const std::size_t sent = SetPoints(chain, run.start).size();
    chain.planner->EStopMove();
    EXPECT_FALSE(chain.lookahead->isRunning());
    chain.Cycle();
    EXPECT_EQ(MotionPlanner::kInit, chain.planner->State());
    for (int k = 0; k < 20; ++k) chain.Cycle();
    EXPECT_EQ(sent, SetPoints(chain, run.start).size());
    EXPECT_EQ(0, chain.planner->GetSampledPointNum());
    EXPECT_TRUE(chain.alarms.Alarms().empty());
  }
}

// The stopping state after an emergency stop returns to preparing only in the four-axis
// planner, when the look-ahead runs again by then.
TEST(ProgramRun, EmergencyStopMarkDecidesBetweenInitAndPreparing) {
  for (const auto& make : DefaultRobots()) {
    Running run(make(), 0.002, 30);
    MotionChain& chain = run.chain;
    chain.planner->EStopMove();
    ASSERT_TRUE(chain.lookahead->start());
    chain.Cycle();
#ifndef VARNOS_SIX_AXIS
    EXPECT_EQ(MotionPlanner::kPreparing, chain.planner->State());
#else
    EXPECT_EQ(MotionPlanner::kInit, chain.planner->State());
#endif
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
