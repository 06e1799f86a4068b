// A move planned after the robot was moved by another path than the motion chain's own
// points (the streamed set-points of the interpolator and its stop, hand guiding, a drag
// replay: anything that writes set-points while the planner writes none) starts where the
// robot stands, not where the look-ahead's last point left it. Here another path's motion
// is the hardware reporting the robot elsewhere while the planner rests, with program
// execution running (a program holds the streaming link), so that the look-ahead keeps
// running with its queue empty. The moves asked for afterwards are those of the streaming
// link's Cartesian offset and point-to-point request (line -10) and of a jog: built from
// the measured joints, started before or after they are written.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.002;
constexpr double kEndEps = 1e-9;     // [rad] the last set-point on the target
constexpr int kLineOffsetMove = -10;  // the robot unit's offset and point-to-point moves

KDL::JntArray Plus(const KDL::JntArray& q, const std::vector<double>& d) {
  KDL::JntArray r = q;
  for (unsigned i = 0; i < q.rows() && i < d.size(); ++i) r(i) += d[i];
  return r;
}

// The arm's joints of a hardware sample (the external joint of type 12 follows them).
KDL::JntArray Arm(const ChainRobot& r, const std::vector<double>& measured) {
  KDL::JntArray q(r.Joints());
  for (unsigned j = 0; j < q.rows(); ++j) q(j) = measured[j];
  return q;
}

bool Resting(const MotionPlanner& p) {
  return (p.State() == MotionPlanner::kInit || p.State() == MotionPlanner::kPreparing) && p.Segments().empty();
}

// The chain with a program running and the look-ahead running beside it, the planner at
// rest.
struct Held {
  Held(std::unique_ptr<ChainRobot> r, bool moved_before) : robot(std::move(r)), chain(*robot, kPeriod) {
    EXPECT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
    chain.pet.pet_running = true;
    chain.task_manager.prog_flag = true;
    // At a line that waits for the robot (the link's): what is written is run out.
    chain.pet.stop_adv_run_flag = true;
    if (moved_before) {
      // The program's own move before the link: the planner rests after it in its preparing
      // state, the look-ahead's last point at the move's end.
      MotionProgram p(*robot, robot->home, 0.0);
      p.MoveJ(Plus(robot->home, {0.1, -0.1, 0.1}), 0.5);
      EXPECT_TRUE(p.Ok());
      for (const auto& t : p.Finish()) chain.Write(t);
      EXPECT_TRUE(chain.planner->StartMove());
      chain.RunUntil([this] { return chain.planner->IsMoving(); }, 2000);
      chain.RunUntil([this] { return Resting(*chain.planner); }, 5000);
    } else {
      // The link began where the robot stood: the look-ahead runs, the planner never moved.
      EXPECT_TRUE(chain.lookahead->start());
      for (int k = 0; k < 10; ++k) chain.Cycle();
    }
    EXPECT_TRUE(chain.lookahead->isRunning());
    EXPECT_TRUE(Resting(*chain.planner)) << "state " << chain.planner->State() << ", "
                                         << chain.planner->GetSampledPointNum() << " points queued";
  }
  // Another path moves the robot by `d` (arm joints) in some cycles of its own.
  void MoveElsewhere(const std::vector<double>& d) {
    const std::vector<double> from = chain.hardware.actual;
    std::vector<double> to = from;
    for (std::size_t j = 0; j < d.size() && j < to.size(); ++j) to[j] += d[j];
    for (int k = 1; k <= 50; ++k) {
      std::vector<double> at = from;
      for (std::size_t j = 0; j < at.size(); ++j) at[j] += (to[j] - from[j]) * k / 50.0;
      chain.hardware.SetActual(at);
      chain.Cycle();
    }
    for (int k = 0; k < 10; ++k) chain.Cycle();
  }
  std::unique_ptr<ChainRobot> robot;
  MotionChain chain;
};

// One move asked for after the other path: built from the arm's joints `q`.
struct Request {
  const char* what;
  std::function<MotionProgram(ChainRobot&, const KDL::JntArray& q)> build;
};

// Asks for `program` as the streaming link does (start, then the move) or as a jog does
// (the move, then the start), and runs until the planner rests again.
void Ask(Held& h, MotionProgram& program, bool start_first, int line) {
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves = program.Finish();
  for (const auto& t : moves) t->m_desc.line_number = line;
  if (start_first) {
    EXPECT_TRUE(h.chain.planner->StartMove());
  }
  for (const auto& t : moves) h.chain.Write(t);
  if (!start_first) {
    EXPECT_TRUE(h.chain.planner->StartMove());
  }
  h.chain.RunUntil([&h] { return !Resting(*h.chain.planner); }, 500);
  h.chain.RunUntil([&h] { return Resting(*h.chain.planner); }, static_cast<int>(20.0 / kPeriod));
}

const std::vector<Request>& Requests() {
  static const std::vector<Request> requests = {
      {"a Cartesian offset of 20 mm up",
       [](ChainRobot& r, const KDL::JntArray& q) {
         MotionProgram p(r, q, 0.0);
         p.MoveL(KDL::Vector(0.0, 0.0, 0.02), 0.05);
         return p;
       }},
      {"a joint move", [](ChainRobot& r, const KDL::JntArray& q) {
         MotionProgram p(r, q, 0.0);
         p.MoveJ(Plus(q, {-0.05, 0.08, -0.05}), 0.5);
         return p;
       }}};
  return requests;
}

// One case: the other path moves the robot, then `request` is asked for from where it stands.
void AskAfterMovedElsewhere(std::unique_ptr<ChainRobot> robot, bool moved_before, bool start_first,
                            const Request& request) {
  Held h(std::move(robot), moved_before);
  ChainRobot& r = *h.robot;
  SCOPED_TRACE(::testing::Message() << "type " << r.type << ", " << request.what
                                    << (moved_before ? ", after a program move" : ", the planner never moved")
                                    << (start_first ? ", started first" : ", written first"));
  // Farther than the look-ahead's check of a move's start reaches for most of the moves.
  h.MoveElsewhere({0.6, 0.4});
  const std::vector<double> stands = h.chain.hardware.actual;
  MotionProgram program = request.build(r, Arm(r, stands));
  ASSERT_TRUE(program.Ok());
  const std::size_t from = h.chain.hardware.samples.size();
  Ask(h, program, start_first, kLineOffsetMove);

  const std::vector<std::string> codes = h.chain.alarms.Codes();
  EXPECT_TRUE(codes.empty()) << codes.front();
  std::vector<std::vector<double>> q{stands};
  for (std::size_t c = from; c < h.chain.hardware.samples.size(); ++c) {
    const FakeHardware::Sample& s = h.chain.hardware.samples[c];
    if (s.fresh) q.emplace_back(s.values.begin(), s.values.begin() + static_cast<long>(stands.size()));
  }
  ASSERT_GT(q.size(), 10u) << "the move was not run";
  // From where the robot stood, without a jump, within the limits, to the target.
  CheckSetPointLimits(r, q, kPeriod);
  const std::vector<double> target = r.Measured(program.EndJoints(), program.EndExt());
  for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(target[j], q.back()[j], kEndEps) << "joint " << j;
}

// Every case is run, whatever an earlier one found.
TEST(MovedElsewhere, AMoveAskedForAfterAnotherPathMovedTheRobotStartsWhereItStandsAndIsReached) {
  for (const auto& make : DefaultRobots()) {
    for (bool moved_before : {false, true}) {
      for (bool start_first : {true, false}) {
        for (const Request& request : Requests()) AskAfterMovedElsewhere(make(), moved_before, start_first, request);
      }
    }
  }
}

// What the look-ahead's check of a move's start is for: a move that starts where the robot
// was before the other path moved it (a program position not brought up to date) would
// make the robot jump; it is refused with 50033 and the robot stays where it stands.
TEST(MovedElsewhere, AMoveFromWhereTheRobotWasBeforeAnotherPathMovedItIsRefused) {
  for (const auto& make : DefaultRobots()) {
    for (bool moved_before : {false, true}) {
      Held h(make(), moved_before);
      ChainRobot& r = *h.robot;
      SCOPED_TRACE(::testing::Message() << "type " << r.type
                                        << (moved_before ? ", after a program move" : ", the planner never moved"));
      const KDL::JntArray was = Arm(r, h.chain.hardware.actual);
      // Farther than the check's reach (30 periods of motion at the move's speed bound).
      h.MoveElsewhere({0.6, -0.4});
      const std::vector<double> stands = h.chain.hardware.actual;
      MotionProgram program = Requests()[1].build(r, was);
      ASSERT_TRUE(program.Ok());
      const std::size_t from = h.chain.hardware.samples.size();
      Ask(h, program, true, 5);

      const std::vector<std::string> codes = h.chain.alarms.Codes();
      ASSERT_EQ(1u, codes.size()) << (codes.empty() ? std::string("no alarm") : codes.front());
      EXPECT_EQ("50033", codes.front());
      for (std::size_t c = from; c < h.chain.hardware.samples.size(); ++c) {
        const FakeHardware::Sample& s = h.chain.hardware.samples[c];
        if (!s.fresh) continue;
        for (std::size_t j = 0; j < stands.size(); ++j) ASSERT_EQ(stands[j], s.values[j]) << "cycle " << c;
      }
      EXPECT_EQ(stands, h.chain.hardware.actual);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
