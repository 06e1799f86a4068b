// The deceleration probe's shortcut: whenever a proof says a probe walk ends within the
// bounds, the full walk must end with 0 (all samples within the bounds) or 5 (negative
// velocity); when it says the walk reaches an endpoint, with 3. Seeded random probes on random two-segment queues, many of them close to the
// velocity bounds, to the segment end and to the junction, so that the full walk also
// ends in every other way. Both the combined proof and its closed-form part are checked,
// and the closed-form ranges of the probe curve against the curve's samples.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "planning/otgc_decel_internal_planner.h"
#include "segment_harness.h"

namespace {

using namespace s8test;

constexpr double kDt = 0.002;

// One random probe: the queue, the decelerating state it starts from and its bounds.
struct ProbeCase {
  SegmentQueue q;
  SegmentIter it;
  PointIter pv, nx;
  TrajectoryPointAcc first;
  PathConstraints bounds;
  double expected = 0.0;
  ProfileSPart probe;
};

// Draws a case; false when the probe cannot be planned (the planner would plan the stop).
bool DrawCase(std::mt19937& rng, ProbeCase& k) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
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
  if (u(rng) < 0.4) {  // a bound that varies between the points the probe passes
    a.wave_depth = 0.5 * u(rng);
    a.wave_length = 0.01 + 0.2 * u(rng);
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
  k.q.clear();
  k.q.push_back(MakeSegment(a));
  if (u(rng) < 0.9) k.q.push_back(MakeSegment(b));
  k.it = k.q.begin();

  // A decelerating state somewhere in the first segment, its velocity near the bound.
  TrajectoryPointAcc& first = k.first;
  first = TrajectoryPointAcc();
  first.s = a.length * (0.5 + 0.5 * u(rng)) * u(rng) + (u(rng) < 0.1 ? a.length * 0.999 : 0.0);
  if (first.s >= a.length) first.s = a.length * 0.999;
  first.sd = SdmaxAt(a, first.s) * (0.3 + 0.75 * u(rng));
  first.sdd = -a.acc * u(rng);
  first.jerk = a.jerk * (2 * u(rng) - 1);
  EXPECT_TRUE(otgc::FindPoints(k.it, first.s, k.pv, k.nx));
  k.bounds = k.it->m_data.front().path_constraints;
  k.bounds.sdmax = SdmaxAt(a, first.s);
  const double jmax = a.jerk, djmax = a.jerk / 0.025 * (0.2 + u(rng));
  k.bounds.sdddmax = jmax;
  k.bounds.sdddmin = -jmax;
  k.bounds.sddddmax = djmax;
  k.bounds.sddddmin = -djmax;
  k.expected = std::min(a.sd_traj, k.bounds.sdmax);

  // The probe, as the planner builds it: the acceleration brought back to zero.
  ProfileSAccel rise;
  const double jp = std::min(first.jerk, std::sqrt(2.0 * djmax * std::fabs(first.sdd)) - 1e-5);
  if (!rise.Plan(first.sd, first.sdd, jp, jmax, djmax, -djmax, 0.0, 0.0)) return false;
  if (rise.type == 1)
    k.probe.SetTrap(rise.p, rise.v, rise.a, rise.tj2a, rise.tj2b, rise.td, rise.jmin, rise.jmax);
  else
    k.probe.SetTrig(rise.p, rise.v, rise.a, rise.tj2a, rise.tj2b, rise.td, rise.jmin, rise.jmax);
  return true;
}

// The full walk's result, and whether it crossed the breakpoint.
int FullWalk(otgc::OtgcDecelInternalPlanner& planner, ProbeCase& k, bool& crossed) {
  bool leave = false;
  ProfilePointGenerator samples(500);
  testing::internal::CaptureStdout();
  const int r = planner.CheckProbe(k.q, k.it, k.pv, k.nx, k.bounds, k.expected, k.first,
                                   k.first, k.probe, samples, leave);
  testing::internal::GetCapturedStdout();
  crossed = false;
  for (int i = 0; i < samples.GetTotalNum(); ++i) crossed = crossed || samples.At(i).over_traj;
  return r;
}

TEST(DecelProbeProof, ProvenWalksEndWithinTheBounds) {
  // The combined proof (closed form, else sampled) and the closed form alone.
  for (const bool closed_form_only : {false, true}) {
    SCOPED_TRACE(closed_form_only ? "closed form" : "combined");
    std::mt19937 rng(8110);
    std::map<int, int> full_results;  // results of the walks the proof declined
    int proven = 0, proven_crossing = 0, proven_endpoint = 0;
    ConstraintSolverNew solver;
    otgc::OtgcDecelInternalPlanner planner(&solver, kDt, {1});
    ProbeCase k;
    for (int c = 0; c < 4000; ++c) {
      if (!DrawCase(rng, k)) continue;
      planner.m_expect_vel_check = c % 5 != 0;
      planner.ResetForCurve();
      using P = otgc::OtgcDecelInternalPlanner;
      const int outcome =
          planner.ProvenProbeOutcome(k.q, k.it, k.pv, k.nx, k.first, k.probe, !closed_form_only);
      EXPECT_EQ(planner.ProbeProvenWithinBounds(k.q, k.it, k.pv, k.nx, k.first, k.probe,
                                                !closed_form_only),
                outcome == P::kProbeOk);
      bool crossed = false;
      const int r = FullWalk(planner, k, crossed);
      if (outcome == P::kProbeEndpoint) {
        ++proven_endpoint;
        EXPECT_EQ(r, P::kProbeEndpoint) << "case " << c;
      } else if (outcome >= 0) {
        ++proven;
        if (crossed) ++proven_crossing;
        EXPECT_TRUE(r == P::kProbeOk || r == P::kProbeNegative) << "case " << c << " result " << r;
      } else {
        ++full_results[r];
      }
    }
    // Not vacuous: the proof holds often, also across the junction, and the walks it
    // declines end in every way.
    EXPECT_GT(proven, 500);
    EXPECT_GT(proven_crossing, 50);
    EXPECT_GT(proven_endpoint, 20);
    for (int r : {0, 1, 2, 3, 4}) EXPECT_GT(full_results[r], 0) << "no declined walk with " << r;
  }
}

// The closed-form ranges hold every sample the walk takes (t = i dt, the end state beyond
// td) and any other time, for the velocity, acceleration, jerk and velocity + dt/2 * acc.
TEST(DecelProbeProof, EnvelopeHoldsEverySampleOfTheCurve) {
  std::mt19937 rng(4471);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  ProbeCase k;
  int curves = 0;
  for (int c = 0; c < 3000; ++c) {
    if (!DrawCase(rng, k)) continue;
    // The exact range of velocity + dt/2 * acceleration, and the wider one.
    otgc::ProbeEnvelope e, wide;
    ASSERT_TRUE(otgc::ProbeEnvelopeOf(k.probe, kDt, e)) << "case " << c;
    ASSERT_TRUE(otgc::ProbeEnvelopeOf(k.probe, kDt, wide, false)) << "case " << c;
    EXPECT_TRUE(wide.w_lo <= e.w_lo && e.w_hi <= wide.w_hi) << "case " << c;
    ++curves;
    const int steps = static_cast<int>(k.probe.td / kDt) + 1;
    auto check = [&](double t) {
      double v = 0.0, a = 0.0, j = 0.0, dj = 0.0;
      k.probe.GetState(t, v, a, j, dj);
      const double w = v + kDt / 2.0 * a;
      EXPECT_TRUE(e.v_lo <= v && v <= e.v_hi) << "case " << c << " t " << t << " v " << v;
      EXPECT_TRUE(e.a_lo <= a && a <= e.a_hi) << "case " << c << " t " << t << " a " << a;
      EXPECT_TRUE(e.j_lo <= j && j <= e.j_hi) << "case " << c << " t " << t << " j " << j;
      EXPECT_TRUE(e.w_lo <= w && w <= e.w_hi) << "case " << c << " t " << t << " w " << w;
      EXPECT_TRUE(wide.w_lo <= w && w <= wide.w_hi) << "case " << c << " t " << t;
    };
    for (int i = 1; i <= steps + 2; ++i) check(i * kDt);
    for (int i = 0; i < 50; ++i) check(k.probe.td * 1.1 * u(rng));
    // Around the phase edges, where GetState switches formulas.
    for (double edge : {k.probe.tj2a, k.probe.td - k.probe.tj2b, k.probe.td})
      for (double d : {-2e-7, -1e-7, -5e-8, 0.0, 5e-8, 1e-7, 2e-7})
        if (edge + d > 0.0) check(edge + d);
    // Not loose: the velocity range is that of the samples to a fraction of the velocity.
    double v_lo = k.first.sd, v_hi = k.first.sd;
    for (int i = 1; i <= steps; ++i) {
      double v = 0.0, a = 0.0, j = 0.0, dj = 0.0;
      k.probe.GetState(i * kDt, v, a, j, dj);
      v_lo = std::min(v_lo, v);
      v_hi = std::max(v_hi, v);
    }
    EXPECT_LT(e.v_hi - v_hi, 1e-6 * (1.0 + std::fabs(v_hi))) << "case " << c;
    EXPECT_LT(v_lo - e.v_lo, 1e-3 * (1.0 + std::fabs(v_lo))) << "case " << c;
  }
  EXPECT_GT(curves, 2000);
}

}  // namespace
