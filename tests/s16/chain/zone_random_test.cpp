// Random chains of lines, of the kind the end-to-end zone tests draw (RandomChain: 30 lines of
// 10 to 40 mm turning by 30 to 150 deg either way, within 60 mm of the start, zones of 2, 5
// or 10 mm, 500 to 3000 mm/s), and as many drawn more freely (zones of 2 to 35 mm, which
// meet and take whole lines between them, speeds of 150 to 4000 mm/s), each run zoned and
// with the same lines fine, through the look-ahead and the planner as program execution feeds
// them (a corner is a stop corner where its trial shows stopping faster), on every default
// robot of the build and in both control periods. For every chain: the zoned run takes no
// longer than the fine one; no blend is planned slower than the slower of the two lines it
// joins where no limit binds: point by point, the velocity bound the planner gives the
// generator is the one the speeds of the lines and the limits allow (with the approach to
// the low points the limits set ahead), nothing lowers it further; every set-point keeps each
// joint's speed limit and its acceleration and jerk within the band of 1.5 times their
// limits; the run ends on the last target with no alarm. A chain the arm cannot run (out of
// its reach, or a line on which its configuration turns over) is drawn again from the next
// seed. VARNOS_RANDOM_CASES sets the chains per robot and period (default 24, half of each
// kind), VARNOS_TEST_SEED the first seed; a failing chain names its seed and kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/zone_moves.h"
#include "support/zoned_chain.h"

namespace varnos {
namespace test {
namespace {

constexpr int kMoves = 30;
constexpr int kMaxDraws = 50;      // seeds tried for a chain the arm can run
constexpr double kBand = 1.5;      // of the acceleration and the jerk limit
constexpr double kVelTol = 1e-6;   // relative
constexpr double kBandTol = 1e-3;  // relative to the band: the set-points measure the motion
constexpr double kEndEps = 1e-6;   // [rad] the last set-point on the target
// Of the bound the limits allow: rounding.
constexpr double kBoundTol = 1e-9;

struct Chain {
  unsigned seed;
  bool free;
  std::string What() const {
    return std::string(free ? "freely drawn" : "random") + " chain " + std::to_string(seed) + " of " +
           std::to_string(kMoves) + " lines";
  }
};

// The arm can run the lines: each within its reach and followed in the arm configuration of
// its end all the way (Followable).
bool Runnable(ChainRobot& r, const KDL::JntArray& start, const std::vector<PlaneMove>& moves) {
  MotionProgram p = PlaneChain(r, start, moves, true);
  if (!p.Ok()) return false;
  std::vector<KDL::JntArray> at;
  for (const boost::shared_ptr<Planning::TrajectoryNew>& t : p.Finish()) at.push_back(p.StartJoints(t.get()));
  at.push_back(p.EndJoints());
  for (std::size_t i = 0; i + 1 < at.size(); ++i) {
    if (!Followable(r, at[i], at[i + 1])) return false;
  }
  return true;
}

// The run is whole: no alarm, every set-point within the limits, the last on the target.
void ExpectWholeWithinLimits(const ChainRobot& r, const ChainRun& run, const MotionProgram& program,
                             double period) {
  EXPECT_TRUE(run.alarms.empty()) << run.alarms.front();
  ASSERT_GT(run.q.size(), 3u) << "the robot did not move";
  const std::vector<double> target = r.Measured(program.EndJoints(), program.EndExt());
  for (std::size_t j = 0; j < target.size(); ++j) EXPECT_NEAR(run.q.back()[j], target[j], kEndEps) << "joint " << j + 1;
  const SetPointPeaks p = MeasureSetPoints(r, run.q, period);
  EXPECT_LE(p.vel.share, 1.0 + kVelTol) << "speed over the limit at " << p.vel.At();
  EXPECT_LE(p.acc.share, kBand * (1.0 + kBandTol)) << "acceleration over the band at " << p.acc.At();
  EXPECT_LE(p.jerk.share, kBand * (1.0 + kBandTol)) << "jerk over the band at " << p.jerk.At();
}

// Every blend and every line was given the velocity bound the limits allow (LimitBounds): its
// own speed, never less than the slower of its lines' in a blend, the joints' and the TCP's
// limits and the approach to the low points they set ahead; nothing else lowered it. The
// number of blends run.
int ExpectEveryBoundKept(const ChainRun& run) {
  int blends = 0;
  for (const auto& kept : run.bound_kept) {
    const Planning::TrajectoryNew& t = *kept.first;
    const bool blend = t.m_desc.traj_type == MotionPlanner::kBlendTrajectory;
    blends += blend;
    EXPECT_GE(kept.second, 1.0 - kBoundTol) << (blend ? "the blend after line " : "line ") << t.GetLineNum()
                                            << " was given " << kept.second
                                            << " of the velocity bound its limits allow at a point";
  }
  return blends;
}

TEST(RandomZonedChains, EveryChainIsNoSlowerZonedAndEveryBlendKeepsTheBoundItsLinesAndLimitsAllow) {
  const unsigned seed = static_cast<unsigned>(EnvInt("VARNOS_TEST_SEED", 1));
  const int cases = std::max(1, EnvInt("VARNOS_RANDOM_CASES", 24));
  for (const auto& make : DefaultRobots()) {
    for (double period : {0.002, 0.004}) {
      unsigned next[2] = {seed, seed};  // of each kind
      double worst = 0.0;
      int type = 0, blends = 0, stops = 0, from_rest = 0;
      for (int c = 0; c < cases; ++c) {
        const bool free = c % 2 == 1;
        std::unique_ptr<ChainRobot> probe = make();
        type = probe->type;
        const KDL::JntArray start = ZoneStart(*probe);
        Chain chain{next[free], free};
        int draws = 0;
        while (!Runnable(*probe, start, RandomMoves(chain.seed, kMoves, free)) && ++draws < kMaxDraws) {
          ++chain.seed;
        }
        ASSERT_LT(draws, kMaxDraws) << "no chain the arm can run from seed " << next[free];
        next[free] = chain.seed + 1;
        SCOPED_TRACE(::testing::Message() << "type " << type << ", period " << period * 1000 << " ms, "
                                          << chain.What());
        const std::vector<PlaneMove> moves = RandomMoves(chain.seed, kMoves, free);
        int cycles[2] = {0, 0};
        for (bool fine : {false, true}) {
          std::unique_ptr<ChainRobot> robot = make();
          MotionProgram program = PlaneChain(*robot, start, moves, fine);
          ASSERT_TRUE(program.Ok());
          const ChainRun run = RunZonedChain(*robot, period, program, start);
          ExpectWholeWithinLimits(*robot, run, program, period);
          cycles[fine] = MovingCycles(run.speed);
          const int given = ExpectEveryBoundKept(run);
          if (!fine) {
            blends += given;
            stops += run.stop_corners;
            from_rest += run.from_rest;
          }
        }
        EXPECT_LE(cycles[0], cycles[1]) << "zoned " << cycles[0] << " cycles, fine " << cycles[1];
        worst = std::max(worst, static_cast<double>(cycles[0]) / std::max(1, cycles[1]));
      }
      std::printf("type %d, %g ms, %d chains, %d blends, %d stop corners, %d corners tried from rest: zoned at "
                  "most %.3f of fine\n",
                  type, period * 1000, cases, blends, stops, from_rest, worst);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
