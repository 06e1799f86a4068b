// The deceleration probe's shortcut: whenever the proof says a probe walk ends within the
// bounds, the full walk must end with 0 (all samples within the bounds) or 5 (negative
// velocity). Seeded random probes on random two-segment queues, many of them close to the
// velocity bounds, to the segment end and to the junction, so that the full walk also
// ends in every other way.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "planning/otgc_decel_internal_planner.h"
#include "segment_harness.h"

namespace {

using namespace s8test;

constexpr double kDt = 0.002;

TEST(DecelProbeProof, ProvenWalksEndWithinTheBounds) {
  std::mt19937 rng(8110);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::map<int, int> full_results;  // results of the walks the proof declined
  int proven = 0;
  ConstraintSolverNew solver;
  otgc::OtgcDecelInternalPlanner planner(&solver, kDt, {1});
  for (int c = 0; c < 4000; ++c) {
    SegShape a;
    a.length = 0.05 + 0.4 * u(rng);
    a.ds = 0.0005 + 0.003 * u(rng);
    a.sdmax = 0.3 + 1.2 * u(rng);
    a.sd_traj = a.sdmax * (0.5 + 0.6 * u(rng));
    a.acc = 1 + 9 * u(rng);
    a.jerk = 10 * a.acc * (0.5 + u(rng));
    if (u(rng) < 0.4) {
      a.drop_at = a.length * u(rng);
      a.sdmax_after = a.sdmax * (0.3 + 0.7 * u(rng));
    }
    const double end_kind = u(rng);
    a.endpoint = end_kind < 0.2;
    a.breakpoint = !a.endpoint && end_kind < 0.9;
    a.vel_ratio = 0.5 + 1.5 * u(rng);
    SegShape b = a;
    b.length = 0.002 + 0.3 * u(rng);
    b.sdmax = a.sdmax * a.vel_ratio * (0.5 + 0.7 * u(rng));
    b.sd_traj = b.sdmax * (0.5 + 0.6 * u(rng));
    b.drop_at = -1.0;
    b.endpoint = true;
    b.breakpoint = false;
    SegmentQueue q;
    q.push_back(MakeSegment(a));
    if (u(rng) < 0.9) q.push_back(MakeSegment(b));
    SegmentIter it = q.begin();

    // A decelerating state somewhere in the first segment, its velocity near the bound.
    TrajectoryPointAcc first;
    first.s = a.length * (0.5 + 0.5 * u(rng)) * u(rng) + (u(rng) < 0.1 ? a.length * 0.999 : 0.0);
    if (first.s >= a.length) first.s = a.length * 0.999;
    first.sd = SdmaxAt(a, first.s) * (0.3 + 0.75 * u(rng));
    first.sdd = -a.acc * u(rng);
    first.jerk = a.jerk * (2 * u(rng) - 1);
    PointIter pv, nx;
    ASSERT_TRUE(otgc::FindPoints(it, first.s, pv, nx));
    PathConstraints bounds = it->m_data.front().path_constraints;
    bounds.sdmax = SdmaxAt(a, first.s);
    const double jmax = a.jerk, djmax = a.jerk / 0.025 * (0.2 + u(rng));
    bounds.sdddmax = jmax;
    bounds.sdddmin = -jmax;
    bounds.sddddmax = djmax;
    bounds.sddddmin = -djmax;
    const double expected = std::min(a.sd_traj, bounds.sdmax);

    // The probe, as the planner builds it: the acceleration brought back to zero.
    ProfileSAccel rise;
    const double jp = std::min(first.jerk, std::sqrt(2.0 * djmax * std::fabs(first.sdd)) - 1e-5);
    if (!rise.Plan(first.sd, first.sdd, jp, jmax, djmax, -djmax, 0.0, 0.0)) continue;
    ProfileSPart probe;
    if (rise.type == 1)
      probe.SetTrap(rise.p, rise.v, rise.a, rise.tj2a, rise.tj2b, rise.td, rise.jmin, rise.jmax);
    else
      probe.SetTrig(rise.p, rise.v, rise.a, rise.tj2a, rise.tj2b, rise.td, rise.jmin, rise.jmax);

    planner.m_expect_vel_check = c % 5 != 0;
    planner.ResetForCurve();
    const bool ok = planner.ProbeProvenWithinBounds(q, it, pv, nx, bounds, expected, first, probe);
    bool leave = false;
    ProfilePointGenerator samples(500);
    testing::internal::CaptureStdout();
    const int r = planner.CheckProbe(q, it, pv, nx, bounds, expected, first, first, probe,
                                     samples, leave);
    testing::internal::GetCapturedStdout();
    if (ok) {
      ++proven;
      EXPECT_TRUE(r == otgc::OtgcDecelInternalPlanner::kProbeOk ||
                  r == otgc::OtgcDecelInternalPlanner::kProbeNegative)
          << "case " << c << " result " << r;
    } else {
      ++full_results[r];
    }
  }
  // Not vacuous: the proof holds often, and the walks it declines end in every way.
  EXPECT_GT(proven, 500);
  for (int r : {0, 1, 2, 3, 4}) EXPECT_GT(full_results[r], 0) << "no declined walk with " << r;
}

}  // namespace
