// The shaping of the velocity bound ahead of low points, run as the planner runs it: points
// come a few at a time and each intake walks back from the new points only while it lowers
// bounds. The bounds must be those of a walk over the whole queue, whatever the order the
// points came in.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "planning/velocity_bound_shaping.h"
#include "segment_harness.h"

namespace {

using namespace Planning;
using s8test::MakeSegment;
using s8test::SegShape;

// Short moves with low bounds at their junctions (the corners of zones), the path parameter
// changing at some junctions, and an endpoint inside the chain. The points carry the joint
// speed bound a sampled point has (never below its velocity bound).
std::vector<PathSegmentNew> RandomChain(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<PathSegmentNew> chain;
  const int n = 6 + static_cast<int>(10 * u(rng));
  for (int k = 0; k < n; ++k) {
    SegShape s;
    const bool corner = k % 2 == 1;
    s.length = corner ? 0.002 + 0.01 * u(rng) : 0.01 + 0.05 * u(rng);
    s.ds = 0.0002 + 0.001 * u(rng);
    s.sdmax = corner ? 0.02 + 0.3 * u(rng) : 0.5 + u(rng);
    s.sd_traj = 0.4 + u(rng);
    s.wave_depth = corner ? 0.8 * u(rng) : 0.0;
    s.wave_length = s.length;
    s.jerk = 20.0 + 200.0 * u(rng);
    s.endpoint = k == n - 1 || (k == n / 2 && u(rng) < 0.5);
    s.breakpoint = !s.endpoint;
    s.vel_ratio = u(rng) < 0.3 ? 0.5 + u(rng) : 1.0;
    PathSegmentNew seg = MakeSegment(s);
    for (MgPathPoint& p : seg.m_data) p.path_constraints.sdmax_by_qd = p.path_constraints.sdmax;
    chain.push_back(seg);
  }
  return chain;
}

TEST(VelocityBoundShaping, PointsShapedAsTheyComeGetTheBoundsOfAWalkOverTheWholeQueue) {
  constexpr double kRamp = 0.04;  // [s] jerk ramp time
  std::mt19937 rng(20261219);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<PathSegmentNew> chain = RandomChain(rng);
    SegmentQueue whole, fed;
    std::size_t points = 0;
    for (const PathSegmentNew& seg : chain) {
      whole.push_back(seg);
      points += seg.m_data.size();
    }
    ShapeVelocityBounds(whole, points, kRamp);

    std::uniform_int_distribution<int> batch(1, 6);
    std::size_t fresh = 0, target = batch(rng);
    int lowered_older = 0;
    for (const PathSegmentNew& seg : chain) {
      PathSegmentNew empty = seg;
      empty.m_data.clear();
      fed.push_back(empty);
      for (const MgPathPoint& p : seg.m_data) {
        fed.back().AddPoint(p);
        if (++fresh == target) {
          lowered_older += ShapeVelocityBounds(fed, fresh, kRamp) ? 1 : 0;
          fresh = 0;
          target = batch(rng);
        }
      }
    }
    if (fresh > 0) ShapeVelocityBounds(fed, fresh, kRamp);
    ASSERT_EQ(whole.size(), fed.size());
    bool any_lowered = false;
    for (std::size_t s = 0; s < whole.size(); ++s) {
      ASSERT_EQ(whole[s].m_data.size(), fed[s].m_data.size());
      for (std::size_t k = 0; k < whole[s].m_data.size(); ++k) {
        const double want = whole[s].m_data[k].path_constraints.sdmax;
        EXPECT_EQ(want, fed[s].m_data[k].path_constraints.sdmax) << "segment " << s << " point " << k;
        any_lowered = any_lowered || want < chain[s].m_data[k].path_constraints.sdmax;
      }
    }
    // The chains have low points to shape for, and they lower points that came before them.
    EXPECT_TRUE(any_lowered);
    EXPECT_GT(lowered_older, 0);
  }
}

}  // namespace
