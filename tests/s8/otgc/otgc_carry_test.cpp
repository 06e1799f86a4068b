// The deceleration check carried forward from the previous cycle leaves everything exactly
// as a full search would: two generators run the same random queues in lockstep, one
// carrying its checks forward where it may, the other made to search every cycle; every
// cycle's output, the plans they hold (every state, every bit) and the checker's and its
// planner's records must agree, and the carrying one must actually carry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "planning/otgc_constants.h"
#include <boost/make_shared.hpp>

#include "s5/model/test_env.h"
#include "segment_harness.h"
#include "support/stub_trajectory.h"

namespace {

using namespace s8test;

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Same(const TrajectoryPointAcc& a, const TrajectoryPointAcc& b) {
  return Same(a.s, b.s) && Same(a.sd, b.sd) && Same(a.sdd, b.sdd) && Same(a.jerk, b.jerk) &&
         a.over_traj == b.over_traj;
}

bool Same(const ProfilePointGenerator& a, const ProfilePointGenerator& b) {
  if (a.GetTotalNum() != b.GetTotalNum() || a.m_read_index != b.m_read_index) return false;
  for (int i = 0; i < a.GetTotalNum(); ++i)
    if (!Same(a.At(i), b.At(i))) return false;
  return true;
}

// What differs between the two generators after a cycle (empty when nothing does).
std::string Difference(OnlinePlannerOTGCNew& a, OnlinePlannerOTGCNew& b, int ra, int rb,
                       const TrajectoryPointAcc& na, const TrajectoryPointAcc& nb) {
  if (ra != rb || !Same(na, nb)) return "next state";
  if (a.m_otgc_state != b.m_otgc_state || a.m_segment_passed != b.m_segment_passed ||
      a.m_alarm_code != b.m_alarm_code || a.m_decel_result != b.m_decel_result ||
      a.m_decel_profile_active != b.m_decel_profile_active)
    return "state or flags";
  if (!Same(a.m_current_profile, b.m_current_profile)) return "present plan";
  if (!Same(a.m_decel_profile, b.m_decel_profile)) return "plan to the bound";
  const otgc::OtgcDecelChecker& ca = *a.m_decel_checker;
  const otgc::OtgcDecelChecker& cb = *b.m_decel_checker;
  if (ca.m_decel_period_num != cb.m_decel_period_num ||
      ca.m_decel_pathpoint_num != cb.m_decel_pathpoint_num ||
      ca.m_has_v_to_vmax != cb.m_has_v_to_vmax || ca.m_error_code != cb.m_error_code)
    return "checker counts";
  const otgc::OtgcDecelInternalPlanner& pa = *ca.m_internal_planner;
  const otgc::OtgcDecelInternalPlanner& pb = *cb.m_internal_planner;
  if (pa.m_state != pb.m_state || pa.m_stop_cycle != pb.m_stop_cycle ||
      pa.m_probe_result != pb.m_probe_result || !Same(pa.m_probe_vel_diff, pb.m_probe_vel_diff) ||
      pa.m_probe_length != pb.m_probe_length)
    return "probe record";
  return "";
}

// A move with stretches of equal bounds (and, in some, dips and steps of the velocity bound),
// joined to further moves at breakpoints; at 2 ms or 0.5 ms.
std::vector<SegShape> RandomMoves(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 1 + static_cast<int>(3 * u(rng));
  std::vector<SegShape> shapes;
  const double acc = 2.0 + 6.0 * u(rng);
  for (int k = 0; k < n; ++k) {
    SegShape s;
    s.length = 0.3 + 0.9 * u(rng);
    s.ds = 0.0005 + 0.002 * u(rng);
    s.sdmax = 0.4 + 1.2 * u(rng);
    s.sd_traj = s.sdmax * (0.6 + 0.5 * u(rng));
    s.acc = acc;
    s.jerk = 10.0 * acc;
    if (u(rng) < 0.4) {
      s.drop_at = s.length * u(rng);
      s.sdmax_after = s.sdmax * (0.5 + 0.4 * u(rng));
    }
    if (u(rng) < 0.2) {
      s.wave_depth = 0.3 * u(rng);
      s.wave_length = 0.2 + u(rng);
    }
    s.endpoint = k == n - 1;
    s.breakpoint = k < n - 1;
    shapes.push_back(s);
  }
  return shapes;
}

TEST(OtgcCarryForward, CarriedChecksLeaveWhatFullSearchesLeave) {
  const int count = varnos::test::EnvCount(10);
  std::mt19937 rng(varnos::test::EnvSeed(4343));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long carried = 0, checks = 0;
  for (int c = 0; c < count; ++c) {
    const std::vector<SegShape> shapes = RandomMoves(rng);
    const double dt = c % 4 == 3 ? 0.0005 : 0.002;
    const int stop_at = u(rng) < 0.3 ? 200 + static_cast<int>(1000 * u(rng)) : -1;
    SCOPED_TRACE(::testing::Message() << "case " << c << " dt " << dt << " stop at " << stop_at);
    SegmentQueue qa, qb;
    for (const SegShape& s : shapes) {
      qa.push_back(MakeSegment(s));
      qb.push_back(MakeSegment(s));
    }
    ConstraintSolverNew solver;
    OnlinePlannerOTGCNew a(&solver, dt, {1}), b(&solver, dt, {1});
    TrajectoryPointAcc ca, cb;
    for (int k = 0; k < 100000; ++k) {
      if (k == stop_at && a.m_otgc_state >= Otgc_Accel) a.m_stop_request = b.m_stop_request = true;
      b.m_decel_checker->ForgetProvenCurve();  // b searches in full every cycle
      TrajectoryPointAcc na = ca, nb = cb;
      const int ra = a.Plan(qa, ca, na, 0.0);
      const int rb = b.Plan(qb, cb, nb, 0.0);
      ASSERT_FALSE(b.m_decel_checker->CarriedForward());
      if (a.m_decel_checker->CarriedForward()) ++carried;
      ++checks;
      const std::string diff = Difference(a, b, ra, rb, na, nb);
      ASSERT_EQ(diff, "") << "cycle " << k;
      ca = na;
      cb = nb;
      if (a.m_error_flag) break;
      for (SegmentQueue* q : {&qa, &qb}) {
        if (a.m_segment_passed)
          for (int k = 0; k < a.m_segment_passed && !q->empty(); ++k) q->pop_front();
        else if (!q->empty())
          q->front().PopPointsBefore(ca.s);
      }
      if (a.m_otgc_state == Otgc_Stopped && (a.m_endpoint_stop || ca.sd == 0.0) && k > 0) break;
    }
  }
  // Not vacuous: a good share of the cycles carried their check forward.
  EXPECT_GT(carried, checks / 5) << carried << " of " << checks;
}

// A checker over one long segment of equal bounds, and a state cruising in it.
struct SteadyStretch {
  SteadyStretch() {
    shape.length = 3.0;
    shape.sdmax = shape.sd_traj = 1.0;
    q.push_back(MakeSegment(shape));
    it = q.begin();
  }
  // The check from st, then st moved on by a cycle.
  int Search() {
    const int r = checker.PlanDecel(q, it, st, curve, result);
    st.s += 0.002;
    return r;
  }
  SegShape shape;
  SegmentQueue q;
  ConstraintSolverNew solver;
  otgc::OtgcDecelChecker checker{&solver, 0.002, {1}};
  ProfilePointGenerator curve{StateListCapacity(0.002)}, result{StateListCapacity(0.002)};
  SegmentIter it;
  TrajectoryPointAcc st{0.5, 1.0, 0.0, 0.0, false};
};

// The check carries a curve forward only from a steady search, and searches again for
// another state, or once told that points it covers changed (as the generator tells it
// when it raises the expected velocities for conveyor tracking).
TEST(OtgcCarryForward, ChangedPointsAreSearchedAgain) {
  SteadyStretch f;
  // The first search leaves the probe's walk record other than it found it; from the second
  // on the searches are steady and the third is carried.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.Search(), otgc::kDecelSafe);
    EXPECT_EQ(f.checker.CarriedForward(), i == 2) << i;
  }
  const TrajectoryPointAcc carried_end = f.curve.Last();
  ASSERT_GT(carried_end.s, 0.65);
  // A lower bound ahead, where the curve runs: searched again, and the search sees it.
  for (MgPathPoint& p : f.q.front().m_data)
    if (p.s > 0.6 && p.s < 0.62) p.path_constraints.sdmax = 0.5;
  f.checker.ForgetProvenCurve();
  EXPECT_EQ(f.checker.PlanDecel(f.q, f.it, f.st, f.curve, f.result), otgc::kDecelOverSdmax);
  EXPECT_FALSE(f.checker.CarriedForward());
  // Another state: searched in full.
  TrajectoryPointAcc slower{0.5, 0.4, 0.0, 0.0, false};
  EXPECT_EQ(f.checker.PlanDecel(f.q, f.it, slower, f.curve, f.result), otgc::kDecelSafe);
  EXPECT_FALSE(f.checker.CarriedForward());

  // The front slot refilled with the points of another trajectory (a queue that reuses its
  // slots may do so), with a lower bound inside the stretch the kept curve has covered
  // already: searched again.
  f.q.front() = MakeSegment(f.shape);
  f.checker.ForgetProvenCurve();
  bool carrying = false;
  for (int i = 0; i < 4 && !carrying; ++i) {
    f.st.s += 0.002;
    ASSERT_EQ(f.checker.PlanDecel(f.q, f.it, f.st, f.curve, f.result), otgc::kDecelSafe);
    carrying = f.checker.CarriedForward();
  }
  ASSERT_TRUE(carrying);
  // Refilled in place: the segment's own records stay as the generator keeps them.
  PathSegmentNew& slot = f.q.front();
  slot.m_trajectory = boost::make_shared<varnos::test::StubTrajectory>(TrajectoryDescription());
  for (MgPathPoint& p : slot.m_data)
    if (p.s > f.st.s + 0.03 && p.s < f.st.s + 0.05) p.path_constraints.sdmax = 0.5;
  f.st.s += 0.002;
  EXPECT_EQ(f.checker.PlanDecel(f.q, f.it, f.st, f.curve, f.result), otgc::kDecelOverSdmax);
  EXPECT_FALSE(f.checker.CarriedForward());
}

// Points a search found to hold the stretch's bounds are not checked again by the next
// searches over them, until the check is told that points changed: a point that no longer
// holds them then keeps the curve from being carried, though the search itself comes out the
// same (the bound changed is not one it reads).
TEST(OtgcCarryForward, PointsFoundToHoldAreCheckedAgainOnceTheyChanged) {
  SteadyStretch f;
  auto carried = [&](int searches) {
    int n = 0;
    for (int i = 0; i < searches; ++i) {
      EXPECT_EQ(f.Search(), otgc::kDecelSafe) << i;
      if (f.checker.CarriedForward()) ++n;
    }
    return n;
  };
  ASSERT_GT(carried(4), 0);
  for (MgPathPoint& p : f.q.front().m_data)
    if (p.s > f.st.s + 0.01 && p.s < f.st.s + 0.012) p.path_constraints.sdmax_by_torque += 1.0;
  f.checker.ForgetProvenCurve();
  EXPECT_EQ(carried(4), 0);
}

}  // namespace
