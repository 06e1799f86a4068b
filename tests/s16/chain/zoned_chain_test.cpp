// Zoned chains of short moves, written on "traj_cmd" the way program execution writes them
// (each move held back until the next one is compiled, one line whenever the look-ahead asks
// for more, alone where its corner runs faster as a stop corner), run through the look-ahead
// and the planner: the robot never stands still inside the chain, zones never cost time, a
// collinear chain keeps its programmed speed, and points that come late slow the robot down
// instead of stopping it with an error. Every set-point keeps the joint limits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

using TrajPtr = boost::shared_ptr<Planning::TrajectoryNew>;

constexpr double kEndEps = 1e-9;  // [rad] the last set-point on the target

// The run ended on the program's last target with nothing left queued, every step within the
// limits, and no alarm.
void ExpectCompleteWithinLimits(const ChainRobot& r, const ChainRun& run, const MotionProgram& program,
                                double period) {
  EXPECT_TRUE(run.alarms.empty()) << run.alarms.front();
  ASSERT_GT(run.q.size(), 1u);
  CheckSetPointLimits(r, run.q, period);
  const std::vector<double> target = r.Measured(program.EndJoints(), program.EndExt());
  for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(run.q.back()[j], target[j], kEndEps) << "joint " << j;
}

// Runs a collinear zoned chain of moves `length` long over `total` at `speed`, checked as
// complete and within the limits.
ChainRun RunCollinear(ChainRobot& r, double length, double total, double speed, double period,
                      const ChainLateness& late = ChainLateness()) {
  const KDL::JntArray start = ChainStart(r);
  MotionProgram program = Collinear(r, start, static_cast<int>(std::lround(total / length)), length, speed);
  EXPECT_TRUE(program.Ok());
  if (!program.Ok()) return ChainRun();
  ChainRun run = RunZonedChain(r, period, program, start, late);
  ExpectCompleteWithinLimits(r, run, program, period);
  return run;
}

// Runs `check` on collinear zoned chains over `total` at `speed` for every robot, move length
// (1 and 3 mm) and period.
void ForEachCollinearRun(double total, double speed,
                         const std::function<void(const ChainRun&, double length, double period)>& check,
                         const std::function<ChainLateness(double period)>& late = nullptr) {
  for (const auto& make : DefaultRobots()) {
    for (double length : {0.001, 0.003}) {
      for (double period : {0.002, 0.004}) {
        std::unique_ptr<ChainRobot> robot = make();
        SCOPED_TRACE(::testing::Message() << "type " << robot->type << " moves of " << length << " m, period "
                                          << period);
        const ChainRun run =
            RunCollinear(*robot, length, total, speed, period, late ? late(period) : ChainLateness());
        ASSERT_GT(run.q.size(), 1u);
        check(run, length, period);
      }
    }
  }
}

// The first and the last step at `at_least` or faster (first > last where there is none).
std::pair<std::size_t, std::size_t> StretchAtLeast(const std::vector<double>& speed, double at_least) {
  std::size_t first = speed.size(), last = 0;
  for (std::size_t i = 0; i < speed.size(); ++i) {
    if (speed[i] >= at_least) {
      first = std::min(first, i);
      last = i;
    }
  }
  return {first, last};
}

struct ChainCase {
  const char* name;
  std::function<MotionProgram(ChainRobot&, const KDL::JntArray&)> program;
};

TEST(ZonedChain, ShortMovesBlendWithoutStandingStill) {
  const std::vector<ChainCase> cases = {{"zigzag", [](ChainRobot& r, const KDL::JntArray& s) { return Zigzag(r, s); }},
                                        {"staircase", [](ChainRobot& r, const KDL::JntArray& s) { return Staircase(r, s); }}};
  for (const auto& make : DefaultRobots()) {
    for (const ChainCase& c : cases) {
      for (double period : {0.002, 0.004}) {
        std::unique_ptr<ChainRobot> robot = make();
        SCOPED_TRACE(::testing::Message() << "type " << robot->type << " " << c.name << " period " << period);
        const KDL::JntArray start = ChainStart(*robot);
        MotionProgram program = c.program(*robot, start);
        ASSERT_TRUE(program.Ok());
        const ChainRun run = RunZonedChain(*robot, period, program, start);
        ExpectCompleteWithinLimits(*robot, run, program, period);
        // The robot stands still at the corners run as stop corners (where stopping is
        // faster), nowhere else.
        EXPECT_EQ(run.stop_corners, Standstills(run.speed));
      }
    }
  }
}

TEST(ZonedChain, ZonesAreNeverSlowerThanStoppingAtEveryCorner) {
  // Programs once with their zones and once with the same moves fine: the zones must not cost
  // time. The chains of the chain benchmark; lines into sharp turns with short zones, whose
  // blends brake to a crawl at their turns; joint moves turning by 110 to 146 degrees in joint
  // space, with short zones (s:{5,10}) and long ones (s:{50,50}).
  struct Case {
    std::string name;
    std::function<MotionProgram(ChainRobot&, const KDL::JntArray&, bool)> program;
  };
  std::vector<Case> cases = {
      {"zigzag", Zigzag},
      {"staircase", Staircase},
      {"collinear", [](ChainRobot& r, const KDL::JntArray& s, bool fine) { return Collinear(r, s, 20, 0.003, 0.1, fine); }}};
  for (double turn : {150.0, 165.0, 170.0, 175.0}) {
    for (double zone : {0.002, 0.01}) {
      for (double speed : {1.0, 4.0}) {
        cases.push_back({"line turning " + std::to_string(static_cast<int>(turn)) + " deg, zone " +
                             std::to_string(static_cast<int>(zone * 1000)) + " mm, " +
                             std::to_string(static_cast<int>(speed * 1000)) + " mm/s",
                         [=](ChainRobot& r, const KDL::JntArray& s, bool fine) {
                           return SharpCorner(r, s, turn, zone, speed, fine);
                         }});
      }
    }
  }
  cases.push_back({"16 joint moves, zones s:{5,10}", [](ChainRobot& r, const KDL::JntArray& s, bool fine) {
                     return JointTurns(r, s, 0.005, 0.1, fine);
                   }});
  cases.push_back({"16 joint moves, zones s:{50,50}", [](ChainRobot& r, const KDL::JntArray& s, bool fine) {
                     return JointTurns(r, s, 0.05, 0.5, fine);
                   }});
  for (const auto& make : DefaultRobots()) {
    for (const Case& c : cases) {
      for (double period : {0.002, 0.004}) {
        int cycles[2] = {0, 0};
        int type = 0;
        for (bool fine : {false, true}) {
          std::unique_ptr<ChainRobot> robot = make();
          type = robot->type;
          SCOPED_TRACE(::testing::Message() << "type " << robot->type << " " << c.name << " period " << period
                                            << (fine ? " fine" : " zoned"));
          const KDL::JntArray start = ChainStart(*robot);
          MotionProgram program = c.program(*robot, start, fine);
          ASSERT_TRUE(program.Ok());
          const ChainRun run = RunZonedChain(*robot, period, program, start);
          ExpectCompleteWithinLimits(*robot, run, program, period);
          cycles[fine] = MovingCycles(run.speed);
        }
        std::printf("type %d %s, %g ms: zoned %d cycles, fine %d\n", type, c.name.c_str(), period * 1000, cycles[0],
                    cycles[1]);
        EXPECT_LE(cycles[0], cycles[1]) << "type " << type << " " << c.name << " period " << period;
      }
    }
  }
}

TEST(ZonedChain, ACollinearChainHoldsItsProgrammedSpeed) {
  constexpr double kSpeed = 0.1;  // [m/s]
  constexpr double kHeld = 0.95;
  constexpr double kTotal = 0.15;  // [m]
  ForEachCollinearRun(kTotal, kSpeed, [&](const ChainRun& run, double, double period) {
    // From the first step at the held speed to the last one, no step is slower, and that
    // stretch is the most of the chain.
    const auto [first, last] = StretchAtLeast(run.speed, kHeld * kSpeed);
    ASSERT_LT(first, last);
    double held = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
      EXPECT_GE(run.speed[i], kHeld * kSpeed) << "step " << i;
      held += run.speed[i] * period;
    }
    EXPECT_GT(held, 0.5 * kTotal);
  });
}

// The speed a collinear zoned chain of moves `length` long at `speed` can hold: the programmed
// one; the rate at which program execution and the look-ahead bring its moves (the path
// written per time while the robot stood, before the planner's queue was full); and the speed
// from which the generator can still come to rest within the path it knows ahead (`known`),
// less the step it plans: its djerk bound d = speed / (2 R^3) braking it alone, a stop from v
// takes t = (32 v / d)^(1/3) (the jerk up and down again, twice) and covers v t / 2.
double ChainLevel(const ChainRun& run, double length, double speed, double period, double known) {
  double level = speed;
  std::size_t moved = 0;
  while (moved < run.speed.size() && run.speed[moved] <= 0.0) ++moved;
  const int moved_at = moved < run.step_cycles.size() ? run.step_cycles[moved] : run.cycles;
  std::size_t w = 0;  // writes before the robot moved
  while (w < run.writes.size() && run.writes[w] < moved_at) ++w;
  if (w >= 3) level = std::min(level, (w - 1) * length / ((run.writes[w - 1] - run.writes[0]) * period));
  const double R = run.jerk_ramp_time;
  const double d = speed / (2.0 * R * R * R);
  auto stop = [&](double v) { return v / 2.0 * std::cbrt(32.0 * v / d) + v * period; };
  double lo = 0.0, hi = speed;
  for (int k = 0; k < 60; ++k) (stop(0.5 * (lo + hi)) <= known ? lo : hi) = 0.5 * (lo + hi);
  return std::min(level, lo);
}

constexpr double kHeldBand = 0.1;  // share of the top the speed of a dense chain stays within

// The speed rises to its top and stays there until the chain's last move brakes: from the
// first to the last step at the top, less the band, no step is slower, and that stretch holds
// more than half of `total`. The stretch.
std::pair<std::size_t, std::size_t> ExpectHeldLevel(const ChainRun& run, double total, double period) {
  const double top = *std::max_element(run.speed.begin(), run.speed.end());
  const auto stretch = StretchAtLeast(run.speed, (1.0 - kHeldBand) * top);
  EXPECT_LT(stretch.first, stretch.second);
  double held = 0.0;
  for (std::size_t i = stretch.first; i <= stretch.second && i < run.speed.size(); ++i) {
    EXPECT_GE(run.speed[i], (1.0 - kHeldBand) * top) << "step " << i << ", top " << top;
    held += run.speed[i] * period;
  }
  EXPECT_GT(held, 0.5 * total) << "top " << top;
  return stretch;
}

TEST(ZonedChain, ADenseFastChainHoldsTheSpeedItsFeedAllowsWithoutLurching) {
  // Moves shorter than the robot covers while the next ones are brought: the speed rises to
  // its level and stays there, neither dipping below it nor having been above it, until the
  // chain's last move brakes; the level is the one the feed and the path known ahead allow.
  constexpr double kSpeed = 1.0;  // [m/s]
  constexpr double kTotal = 0.3;  // [m]
  ForEachCollinearRun(kTotal, kSpeed, [&](const ChainRun& run, double length, double period) {
    const auto [first, last] = ExpectHeldLevel(run, kTotal, period);
    ASSERT_LT(first, last);
    std::vector<double> known(run.ahead.begin() + first, run.ahead.begin() + last + 1);
    std::nth_element(known.begin(), known.begin() + known.size() / 2, known.end());
    const double level = ChainLevel(run, length, kSpeed, period, known[known.size() / 2]);
    const double top = *std::max_element(run.speed.begin(), run.speed.end());
    EXPECT_NEAR(top, level, kHeldBand * level);
  });
}

TEST(ZonedChain, ADenseChainFedAtProgramExecutionsPaceHoldsTheLevelOfItsFeed) {
  // Program execution hands on a line every 1/175 s (its cycles pace it): 1 and 3 mm moves at
  // 1 m/s come slower than the robot runs them. The robot holds its speed within 10 % from
  // its rise to the chain's last move, without a surge above it or a dip below it. The feed's
  // share taken as the median of short samples held the share of two or of three moves: the
  // four-axis arm in 1 mm moves at 4 ms ran its queue out and fell to 73 % of its top.
  constexpr double kSpeed = 1.0;     // [m/s]
  constexpr double kTotal = 0.3;     // [m]
  constexpr double kLineRate = 175;  // [lines/s]
  auto paced = [](double period) {
    ChainLateness late;
    late.writes = [period](int k) { return std::floor((k + 1) * period * kLineRate) > std::floor(k * period * kLineRate); };
    return late;
  };
  ForEachCollinearRun(
      kTotal, kSpeed, [&](const ChainRun& run, double, double period) { ExpectHeldLevel(run, kTotal, period); },
      paced);
}

TEST(ZonedChain, ADenseChainWhoseFeedSlowsOnceTheRobotMovesHoldsTheSlowerLevel) {
  // Program execution's pace changes in stretches while the robot stands (a line every two
  // cycles, then every three, each for 80 ms) and keeps the slower one once the robot moves
  // (its thread shares the first CPU with the cycles that move the robot). A feed taken as
  // the mean of the samples while the robot stood ran the robot above the slower pace until
  // its queue ran out, and the speed fell below 90 % of its top.
  constexpr double kSpeed = 1.0;  // [m/s]
  constexpr double kTotal = 0.3;  // [m]
  auto paced = [](double period) {
    const int stretch = static_cast<int>(std::lround(0.08 / period));
    ChainLateness late;
    late.writes = [stretch](int k) { return k % ((k / stretch) % 2 ? 3 : 2) == 0; };
    late.writes_moving = [](int k) { return k % 3 == 0; };
    return late;
  };
  ForEachCollinearRun(
      kTotal, kSpeed, [&](const ChainRun& run, double, double period) { ExpectHeldLevel(run, kTotal, period); },
      paced);
}

TEST(ZonedChain, TheFirstDenseChainAfterALongJointMoveHoldsTheLevelOfAChainRunAlone) {
  // A joint move of 0.3 rad brings the arm to the chain's start, as after a start of the
  // controller: its points fill the planner's queue and hold the look-ahead back, so that the
  // feed's pace is not known when the chain's first points come. The chain holds its level
  // within 10 %, the level of the same chain run alone from rest, with no surge above it and
  // no dip below it. Its points came with no bound from the feed: the arm ran up to 165 % of
  // the level through them and fell to 60 % once the bound came. Program execution hands on
  // a line every 1/175 s, or at a pace that changes between its two steps while the robot
  // stands (a line every two cycles, then every three, each for 80 ms) and keeps the slower
  // one once the robot moves: there the queue held the look-ahead back after two samples of
  // the feed, and the four-axis arm left the rest with no bound, up to 152 % (2 ms) and
  // 182 % (4 ms) of the level.
  constexpr double kSpeed = 1.0;     // [m/s]
  constexpr double kLength = 0.001;  // [m]
  constexpr int kMoves = 300;
  constexpr double kApproach = 0.3;       // [rad] of the first joint
  constexpr double kApproachSpeed = 0.2;  // of the joint speed limits
  constexpr double kAtStart = 1e-9;       // [rad] the joint move's end reached
  constexpr double kLineRate = 175;       // [lines/s] program execution's pace
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      for (bool changing : {false, true}) {
        double level = 0.0;
        for (bool approach : {false, true}) {
          std::unique_ptr<ChainRobot> robot = make();
          SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period
                                            << (changing ? ", pace changing" : ", steady pace")
                                            << (approach ? " after a joint move" : " alone"));
          const KDL::JntArray at = ChainStart(*robot);
          KDL::JntArray start = at;
          if (approach) start(0) -= kApproach;
          MotionProgram program(*robot, start);
          if (approach) program.MoveJ(at, kApproachSpeed);
          for (int i = 0; i < kMoves; ++i)
            program.MoveL(KDL::Vector(kLength, 0, 0), kSpeed, i + 1 < kMoves ? kLength : 0.0);
          ASSERT_TRUE(program.Ok());
          ChainLateness late;
          if (changing) {
            const int stretch = static_cast<int>(std::lround(0.08 / period));
            late.writes = [stretch](int k) { return k % ((k / stretch) % 2 ? 3 : 2) == 0; };
            late.writes_moving = [](int k) { return k % 3 == 0; };
          } else {
            late.writes = [period](int k) {
              return std::floor((k + 1) * period * kLineRate) > std::floor(k * period * kLineRate);
            };
          }
          const ChainRun run = RunZonedChain(*robot, period, program, start, late);
          ExpectCompleteWithinLimits(*robot, run, program, period);
          ASSERT_GT(run.q.size(), 1u);
          // The chain's steps: those after the set-point on the chain's start.
          const std::vector<double> q_at = robot->Measured(at);
          std::size_t i = 0;
          auto on_start = [&](const std::vector<double>& q) {
            for (std::size_t j = 0; j < q_at.size(); ++j) {
              if (std::abs(q[j] - q_at[j]) > kAtStart) return false;
            }
            return true;
          };
          while (i < run.q.size() && !on_start(run.q[i])) ++i;
          ASSERT_LT(i, run.q.size());
          ChainRun chain;
          chain.speed.assign(run.speed.begin() + i, run.speed.end());
          const auto [first, last] = ExpectHeldLevel(chain, kMoves * kLength, period);
          ASSERT_LT(first, last);
          const double top = *std::max_element(chain.speed.begin(), chain.speed.end());
          const double slowest = *std::min_element(chain.speed.begin() + first, chain.speed.begin() + last + 1);
          std::printf("type %d, %g ms, %s, %s: top %.1f mm/s, slowest after it %.1f mm/s\n", robot->type, period * 1000, changing ? "pace changing" : "steady pace",
              approach ? "after a joint move" : "alone", top * 1000, slowest * 1000);
          if (approach) {
            std::printf("  of the chain run alone: top %.0f %%, slowest after it %.0f %%\n", 100 * top / level,
                        100 * slowest / level);
          }
          if (!approach) {
            level = top;
          } else {
            EXPECT_NEAR(top, level, kHeldBand * level);
          }
        }
      }
    }
  }
}

TEST(ZonedChain, AZigzagThatNearlyGoesBackOnItselfStartsAgainFromRestInItsTurn) {
  // Zigzags of 10 mm moves turning by 176-179.5 degrees: the arm came to rest
  // just before a blend's turn and never left again, every start from there
  // refused by the braking check (the six-axis arm; the four-axis arm slow,
  // where the turn allows about 0.5 mm/s), or no acceleration left to start
  // with (the band at the turn below zero). Program execution does not blend
  // lines that turn back by more than 175 degrees; the generator is given these
  // blends all the same.
  const struct {
    int type;
    double rise, zone, speed;  // [m] across the zigzag per move, [m], [m/s]
  } cases[] = {{1, 0.0003, 0.0005, 1.0},  {1, 0.0003, 0.001, 2.3},    {1, 0.0002, 0.001, 1.0}, {1, 0.0002, 0.0005, 1.0},
               {12, 0.0001, 0.0005, 0.1}, {12, 0.00005, 0.001, 0.13}, {12, 0.0003, 0.001, 0.1}};
  for (const auto& c : cases) {
    for (const auto& make : DefaultRobots()) {
      for (double period : {0.002, 0.004}) {
        std::unique_ptr<ChainRobot> robot = make();
        if (robot->type != c.type) continue;
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " rise " << c.rise << " zone " << c.zone << " speed "
                                          << c.speed << " period " << period);
        const KDL::JntArray start = ChainStart(*robot);
        MotionProgram program(*robot, start);
        program.ZoneFraction(0.3).BlendEveryZone();
        for (int i = 0; i < 6; ++i) {
          program.MoveL(KDL::Vector(i % 2 ? -0.01 : 0.01, 0, c.rise), c.speed, i < 5 ? c.zone : 0.0);
        }
        ASSERT_TRUE(program.Ok());
        const ChainRun run = RunZonedChain(*robot, period, program, start);
        ExpectCompleteWithinLimits(*robot, run, program, period);
      }
    }
  }
}

TEST(ZonedChain, LatePointsSlowTheRobotDownInsteadOfStoppingIt) {
  // Program execution writes nothing for a while, then the look-ahead's thread stalls: the
  // planner runs out of points ahead twice inside the chain.
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> robot = make();
      SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period);
      const KDL::JntArray start = ChainStart(*robot);
      MotionProgram program = Collinear(*robot, start, 100, 0.002, 0.1);
      ASSERT_TRUE(program.Ok());
      const int second = static_cast<int>(std::lround(1.0 / period));
      ChainLateness late;
      late.writes = [=](int k) { return k < second / 2 || k > second; };
      late.samples = [=](int k) { return k < 2 * second || k > 2 * second + second / 2; };
      const ChainRun run = RunZonedChain(*robot, period, program, start, late);
      ExpectCompleteWithinLimits(*robot, run, program, period);
    }
  }
}

// Stretches of `on` cycles and of `off` cycles taking turns, their lengths drawn between the
// bounds [s] from `random`: when a thread late at random times runs.
std::vector<bool> LateStretches(std::mt19937& random, double period, int cycles, double on_min, double on_max,
                                double off_min, double off_max) {
  std::vector<bool> runs;
  auto draw = [&](double lo, double hi) {
    return std::max(1, static_cast<int>(std::uniform_real_distribution<double>(lo, hi)(random) / period));
  };
  while (static_cast<int>(runs.size()) < cycles) {
    runs.insert(runs.end(), draw(on_min, on_max), true);
    runs.insert(runs.end(), draw(off_min, off_max), false);
  }
  return runs;
}

TEST(ZonedChain, ADenseChainWhoseFeedRunsDryAgainAndAgainGoesOnToItsEnd) {
  // Program execution stands for 50 to 500 ms at random times and the look-ahead's thread
  // for 5 to 30 ms, while the program's speed changes between 100 and 10 %: the planner runs out of points ahead again and again, wherever in a move
  // or a blend, at rest or moving. Every run goes on to the chain's end within the limits.
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      for (double speed : {0.1, 1.0}) {
        for (unsigned seed : {1u, 2u, 3u}) {
          std::unique_ptr<ChainRobot> robot = make();
          SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period << " speed " << speed
                                            << " seed " << seed);
          const KDL::JntArray start = ChainStart(*robot);
          MotionProgram program = Collinear(*robot, start, 300, 0.001, speed);
          ASSERT_TRUE(program.Ok());
          std::mt19937 random(seed);
          const int cycles = 20000;
          const std::vector<bool> writes = LateStretches(random, period, cycles, 0.02, 0.3, 0.05, 0.5);
          const std::vector<bool> samples = LateStretches(random, period, cycles, 0.02, 0.2, 0.005, 0.03);
          // 100 % and 10 % taking turns
          const std::vector<bool> full = LateStretches(random, period, cycles, 0.2, 0.7, 0.1, 0.3);
          ChainLateness late;
          late.writes = [&](int k) { return writes[k]; };
          late.samples = [&](int k) { return samples[k]; };
          late.percent = [&](int k) { return full[k] ? 100 : 10; };
          const ChainRun run = RunZonedChain(*robot, period, program, start, late, cycles);
          ExpectCompleteWithinLimits(*robot, run, program, period);
        }
      }
    }
  }
}

TEST(ZonedChain, AChainCutAfterAZonedMoveComesToRestOnItsEnd) {
  // Program execution refused the line after a zoned move: it writes that move alone, with
  // its zone, and holds its advance there (as before a line that waits for the robot) until
  // the robot rests. The robot comes to rest on the move's end within the joint limits.
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      std::unique_ptr<ChainRobot> robot = make();
      SCOPED_TRACE(::testing::Message() << "type " << robot->type << " period " << period);
      const KDL::JntArray start = ChainStart(*robot);
      MotionProgram program(*robot, start);
      for (int i = 0; i < 4; ++i) program.MoveL(KDL::Vector(0.02, 0, i % 2 ? 0.01 : -0.01), 0.5, 0.005);
      ASSERT_TRUE(program.Ok());
      MotionChain chain(*robot, period);
      const std::vector<double> q0 = robot->Measured(start);
      ASSERT_TRUE(chain.ConfigureAndStart(q0));
      chain.pet.pet_running = true;
      chain.task_manager.prog_flag = true;
      for (const TrajPtr& t : program.Finish()) chain.Write(t);
      chain.pet.stop_adv_run_flag = true;
      ASSERT_TRUE(chain.planner->StartMove());
      chain.RunUntil([&] { return chain.planner->IsMoving(); }, 2000);
      chain.RunUntil([&] { return !chain.planner->IsMoving() && chain.planner->GetSampledPointNum() == 0; },
                     static_cast<int>(20.0 / period));
      EXPECT_FALSE(chain.planner->IsMoving());
      EXPECT_EQ(0, chain.planner->GetSampledPointNum());
      EXPECT_TRUE(chain.alarms.Codes().empty()) << chain.alarms.Codes().front();
      const std::vector<std::vector<double>> q = SetPoints(chain, q0);
      CheckSetPointLimits(*robot, q, period);
      const std::vector<double> target = robot->Measured(program.EndJoints(), program.EndExt());
      for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(q.back()[j], target[j], kEndEps) << "joint " << j;
    }
  }
}

TEST(ZonedChain, AProgramThatEndsInABlendStillStopsWithItsAlarm) {
  // Nothing follows the last blend and the program has ended: the motion cannot go on, as
  // before.
  for (const auto& make : DefaultRobots()) {
    std::unique_ptr<ChainRobot> robot = make();
    SCOPED_TRACE(robot->type);
    const KDL::JntArray start = ChainStart(*robot);
    MotionProgram program = Collinear(*robot, start, 20, 0.003, 0.1);
    std::vector<TrajPtr> out = program.Finish();
    out.pop_back();  // the last move, which the blend before it leads into
    MotionChain chain(*robot, 0.002);
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(start)));
    chain.pet.pet_running = true;
    chain.task_manager.prog_flag = true;
    for (const TrajPtr& t : out) chain.Write(t);
    chain.pet.normal_end_flag = true;
    ASSERT_TRUE(chain.planner->StartMove());
    chain.RunUntil([&] { return chain.planner->IsMoving(); }, 2000);
    chain.pet.pet_running = false;  // the end is confirmed: program execution has stopped
    chain.RunUntil([&] { return chain.planner->State() == MotionPlanner::kError; }, 5000);
    EXPECT_EQ(MotionPlanner::kError, chain.planner->State());
    // The six-axis generator reports the error stop that does not end on the path's end.
    const std::vector<std::string> codes = chain.alarms.Codes();
    const std::string code = PerBuild<std::string>("50085", "50032");
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), code)) << BuildName();
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
