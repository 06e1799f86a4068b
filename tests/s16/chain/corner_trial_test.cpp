// The trial of a corner (Planning::CornerTrial) judges the corner's neighbourhood: on moves far
// longer than the stretch over which the corner changes the robot's motion, the trial runs
// the same cycles whatever the moves' length, far fewer than the moves take, and comes to the
// verdict of the motion chain running the whole moves blended and with a fine point. A run
// ends where the generator gives it up, as the planner stops there: the work of a corner is
// that of the runs it is decided on.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>

#include "planning/corner_trial.h"
#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

using TrajPtr = boost::shared_ptr<Planning::TrajectoryNew>;

// A corner of two lines, the first `first` [m] long along x ending where the one from the
// chain's start moved by `corner` ends, the second `second` [m] long turning by `turn` [deg],
// at `speed` [m/s] with a zone of `zone` [m] on the first. Its start joints in `start`.
struct Corner {
  std::unique_ptr<ChainRobot> robot;
  KDL::JntArray start;
  std::unique_ptr<MotionProgram> program;
  boost::shared_ptr<Planning::TrajectoryBlendingNew> blend;
};

Corner MakeCorner(const std::function<std::unique_ptr<ChainRobot>()>& make, const KDL::Vector& corner, double first,
                  double second, double turn, double zone, double speed, bool every_zone = false) {
  Corner c;
  c.robot = make();
  ChainRobot& r = *c.robot;
  const KDL::JntArray home = ChainStart(r);
  const KDL::Frame f0 = r.Fk(home);
  bool reached = false;
  c.start = IkAlong(r, home, KDL::Frame(f0.M, f0.p + corner - KDL::Vector(first, 0, 0)), reached);
  EXPECT_TRUE(reached);
  c.program.reset(new MotionProgram(r, c.start));
  if (every_zone) c.program->BlendEveryZone();
  const double a = turn * M_PI / 180.0;
  const double across = second * std::sin(a);
  c.program->MoveL(KDL::Vector(first, 0, 0), speed, zone);
  c.program->MoveL(KDL::Vector(second * std::cos(a), r.type == 12 ? 0.0 : across, r.type == 12 ? across : 0.0), speed);
  EXPECT_TRUE(c.program->Ok());
  const std::vector<TrajPtr> out = c.program->Finish();
  if (out.size() == 3) c.blend = boost::dynamic_pointer_cast<Planning::TrajectoryBlendingNew>(out[1]);
  return c;
}

// The trial's verdict and cycles on the corner, with the generator's settings of a chain.
bool Judge(Corner& c, double period, Planning::CornerTrial::Result& result) {
  ChainRobot& r = *c.robot;
  MotionChain chain(r, period);
  Planning::CornerTrial trial(&r.group, &r.solver, r.coord.get(), period, {r.Joints()});
  Planning::CornerTrial::Settings settings;
  settings.jerk_ramp_time = chain.planner->Generator().m_jerk_ramp_time;
  return trial.KeepBlend(c.blend, nullptr, {c.start}, settings, &result);
}

TEST(CornerTrial, OnLongMovesItRunsTheSameCyclesWhateverTheirLengthToTheVerdictOfTheWholeMoves) {
  constexpr double kSpeed = 0.1;  // [m/s]
  constexpr double kPeriod = 0.002;
  constexpr double kTurn = 170.0, kZone = 0.001;
  for (const auto& make : DefaultRobots()) {
    // Both lines in reach of the arm.
    const KDL::Vector corner = make()->type == 12 ? KDL::Vector(0.1, 0, 0) : KDL::Vector(0.1, 0.1, 0);
    Planning::CornerTrial::Result shorter, longer;
    Corner a = MakeCorner(make, corner, 0.12, 0.12, kTurn, kZone, kSpeed);
    Corner b = MakeCorner(make, corner, 0.2, 0.2, kTurn, kZone, kSpeed);
    SCOPED_TRACE(::testing::Message() << "type " << a.robot->type);
    ASSERT_TRUE(a.blend && b.blend);
    const bool keep_a = Judge(a, kPeriod, shorter);
    const bool keep_b = Judge(b, kPeriod, longer);
    EXPECT_EQ(keep_a, keep_b);
    EXPECT_EQ(shorter.blended, longer.blended);
    EXPECT_EQ(shorter.stopping, longer.stopping);
    // Far fewer than the first move alone takes at its speed.
    ASSERT_GT(longer.stopping, 0);
    EXPECT_LT(longer.blended + longer.stopping, 0.2 / kSpeed / kPeriod);
    // The generator over the whole moves, blended and stopping at the corner.
    int cycles[2] = {0, 0};
    for (bool fine : {false, true}) {
      Corner whole = MakeCorner(make, corner, 0.2, 0.2, kTurn, fine ? 0.0 : kZone, kSpeed, true);
      const ChainRun run = RunZonedChain(*whole.robot, kPeriod, *whole.program, whole.start);
      EXPECT_TRUE(run.alarms.empty());
      cycles[fine] = MovingCycles(run.speed);
    }
    std::printf("type %d: window %d blended, %d stopping; whole moves %d blended, %d fine\n", a.robot->type,
                longer.blended, longer.stopping, cycles[0], cycles[1]);
    EXPECT_EQ(keep_b, cycles[0] < cycles[1]);
  }
}

// Every corner of chains decided in order, each from the state the trial of the corner before
// left where that was blended, with the generator settings of the configured chain: from the
// second corner on the six-axis generator gives up the blended run from that state in its
// first cycle (it has no plan of its own to brake on yet). That run stood there for the
// trial's whole limit of cycles, twenty thousand, and then the stop was run from that state for
// nothing before the corner was tried from rest. A trial makes at most six runs (its window,
// its whole moves, from rest; each blended and stopping), each of which stands at most one
// cycle beyond those it moves in, and a run given up by the generator ends in that cycle: the
// trial plays no more cycles than its verdict rests on and one for each run.
TEST(CornerTrial, ARunEndsWhereTheGeneratorGivesItUp) {
  using ProgramOf = std::function<MotionProgram(ChainRobot&, const KDL::JntArray&)>;
  const std::vector<std::pair<const char*, ProgramOf>> programs = {
      {"zigzag", [](ChainRobot& r, const KDL::JntArray& s) { return Zigzag(r, s); }},
      {"joint turns", [](ChainRobot& r, const KDL::JntArray& s) { return JointTurns(r, s, 0.05, 0.5); }}};
  constexpr int kRuns = 6;
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      for (const auto& program_of : programs) {
        std::unique_ptr<ChainRobot> robot = make();
        SCOPED_TRACE(::testing::Message() << "type " << robot->type << ", " << period << " s, " << program_of.first);
        const KDL::JntArray start = ChainStart(*robot);
        MotionProgram program = program_of.second(*robot, start);
        ASSERT_TRUE(program.Ok());
        MotionChain chain(*robot, period);
        ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(start)));
        StopCorners corners(*robot, chain, program);
        int tried = 0, entered = 0, line = 0;
        bool before_entered = false;
        for (const auto& l : ProgramLines(program.Finish())) {
          ++line;
          corners.Line(l);
          const Planning::CornerTrial::Result& r = corners.Last();
          if (l.size() < 2 || r.played == 0) continue;
          SCOPED_TRACE(::testing::Message() << "line " << line);
          ++tried;
          if (before_entered) ++entered;
          before_entered = r.entered;
          ASSERT_GT(r.blended, 0);
          ASSERT_GT(r.stopping, 0);
          EXPECT_LE(r.played, r.blended + r.stopping + kRuns);
        }
        EXPECT_GT(tried, 5);
        EXPECT_GT(entered, 5) << "corners tried from the state of the corner before";
      }
    }
  }
}

// A trial's verdict on a corner is the corner's alone: deciding the corners of a chain with one
// trial, whose runs follow each other on one generator, comes to the cycles, verdicts and
// entry states of deciding each corner with a trial of its own, from the state the trial of
// the corner before came into it with, or from rest where the runs from that state did not
// come to rest (so from the second corner on for the six-axis generator, which gives that run
// up in its first cycle: the runs from rest followed a run given up). The moves are too short
// for the trials' windows: a corner tried from rest runs the same moves either way.
TEST(CornerTrial, AVerdictHangsOnNoRunBeforeIt) {
  using ProgramOf = std::function<MotionProgram(ChainRobot&, const KDL::JntArray&)>;
  const std::vector<std::pair<const char*, ProgramOf>> programs = {
      {"zigzag", [](ChainRobot& r, const KDL::JntArray& s) { return Zigzag(r, s); }},
      {"sharp zigzag", [](ChainRobot& r, const KDL::JntArray& s) { return SharpZigzag(r, s, 150.0, 40, 2.0, 0.005); }}};
  constexpr double kPeriod = 0.002;
  for (const auto& make : DefaultRobots()) {
    for (const auto& program_of : programs) {
      std::vector<Planning::CornerTrial::Result> results[2];
      int type = 0;
      for (int own : {0, 1}) {
        std::unique_ptr<ChainRobot> robot = make();
        type = robot->type;
        const KDL::JntArray start = ChainStart(*robot);
        MotionProgram program = program_of.second(*robot, start);
        ASSERT_TRUE(program.Ok());
        MotionChain chain(*robot, kPeriod);
        ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(start)));
        StopCorners corners(*robot, chain, program);
        ChainRobot& r = *robot;
        std::size_t line = 0;
        if (own) {
          corners.DecideBy([&](const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                               const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& joints,
                               const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
            Planning::CornerTrial trial(&r.group, &r.solver, r.coord.get(), kPeriod, {r.Joints()});
            const bool from_rest = line < results[0].size() && results[0][line].from_rest;
            return trial.KeepBlend(blend, from_rest ? nullptr : entry, joints, settings, result);
          });
        }
        for (const auto& l : ProgramLines(program.Finish())) {
          corners.Line(l);
          results[own].push_back(corners.Last());
          ++line;
        }
      }
      SCOPED_TRACE(::testing::Message() << "type " << type << ", " << program_of.first);
      ASSERT_EQ(results[0].size(), results[1].size());
      int tried = 0, from_rest = 0;
      for (std::size_t i = 0; i < results[0].size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i + 1);
        const Planning::CornerTrial::Result &one = results[0][i], &own = results[1][i];
        if (one.played > 0) ++tried;
        if (one.from_rest) ++from_rest;
        EXPECT_EQ(one.blended, own.blended);
        EXPECT_EQ(one.stopping, own.stopping);
        EXPECT_EQ(one.entered, own.entered);
        if (one.entered && own.entered) {
          EXPECT_EQ(one.entry.s, own.entry.s);
          EXPECT_EQ(one.entry.sd, own.entry.sd);
          EXPECT_EQ(one.entry.sdd, own.entry.sdd);
        }
      }
      EXPECT_GT(tried, 5);
      std::printf("type %d, %s: %d corners tried, %d of them from rest instead of the state before\n", type,
                  program_of.first, tried, from_rest);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
