// Scenario tests of the online trajectory generator on synthetic segment queues.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "planning/otgc_constants.h"
#include "planning/velocity_bound_shaping.h"
#include "segment_harness.h"
#include "support/build_variant.h"

namespace {

using namespace s8test;

constexpr double kDt = 0.002;

struct OtgcScenario : ::testing::Test {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc{&solver, kDt, {1}};
  SegmentQueue q;
};

void ExpectFiniteAndForward(const Drive& d, double s_start) {
  double prev = s_start;
  for (const TrajectoryPointAcc& st : d.states) {
    ASSERT_TRUE(std::isfinite(st.s) && std::isfinite(st.sd) && std::isfinite(st.sdd) &&
                std::isfinite(st.jerk));
    ASSERT_GE(st.sd, 0.0);
  }
  (void)prev;
}

TEST_F(OtgcScenario, SingleSegmentFromRestEndsOnItsEndPoint) {
  for (double sd_traj : {0.2, 0.5, 1.0}) {
    SCOPED_TRACE(sd_traj);
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue queue;
    SegShape shape;
    shape.sd_traj = sd_traj;
    queue.push_back(MakeSegment(shape));
    const Drive d = DriveQueue(gen, queue, TrajectoryPointAcc(), 5000);
    ExpectFiniteAndForward(d, 0.0);
    EXPECT_FALSE(d.error) << d.alarm << " " << d.message;
    ASSERT_FALSE(d.states.empty());
    const TrajectoryPointAcc& last = d.states.back();
    EXPECT_EQ(gen.m_otgc_state, Otgc_Stopped);
    EXPECT_NEAR(last.s, 0.5, 1e-6);
    EXPECT_EQ(last.sd, 0.0);
    EXPECT_LT(d.cycles, 5000);
    double smax = 0, vmax = 0;
    for (const auto& st : d.states) {
      smax = std::max(smax, st.s);
      vmax = std::max(vmax, st.sd);
    }
    EXPECT_LE(smax, 0.5 + 1e-9);  // never past the endpoint
    EXPECT_LE(vmax, sd_traj + 1e-6);
    EXPECT_LE(d.max_sd_over_bound, 1e-6);
  }
}

TEST_F(OtgcScenario, VeryShortMovesStopOnTheirEndPoint) {
  // Too short for a blended stop: the S-curve (or constant-deceleration) endpoint stop.
  for (double length : {0.0005, 0.002, 0.01}) {
    SCOPED_TRACE(length);
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue queue;
    SegShape shape;
    shape.length = length;
    shape.ds = length / 2;
    queue.push_back(MakeSegment(shape));
    const Drive d = DriveQueue(gen, queue, TrajectoryPointAcc(), 2000);
    ExpectFiniteAndForward(d, 0.0);
    EXPECT_FALSE(d.error) << d.alarm;
    EXPECT_NEAR(d.states.back().s, length, 1e-9);
    EXPECT_EQ(d.states.back().sd, 0.0);
    for (const auto& st : d.states) EXPECT_LE(st.s, length + 1e-12);
  }
}

TEST_F(OtgcScenario, BreakpointIsPassedExactlyOnceAndScaled) {
  for (double ratio : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE(ratio);
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue queue;
    SegShape a;
    a.length = 0.3;
    a.endpoint = false;
    a.breakpoint = true;
    a.vel_ratio = ratio;
    a.sdmax = 2.0;
    a.sd_traj = 0.4;
    SegShape b;
    b.length = 0.4;
    b.s0 = 0.0;
    b.sdmax = 2.0 * ratio;
    b.sd_traj = 0.4 * ratio;
    b.acc = 5.0 * ratio;
    b.jerk = 50.0 * ratio;
    queue.push_back(MakeSegment(a));
    queue.push_back(MakeSegment(b));
    const Drive d = DriveQueue(gen, queue, TrajectoryPointAcc(), 5000);
    ExpectFiniteAndForward(d, 0.0);
    EXPECT_FALSE(d.error) << d.alarm << " " << d.message;
    EXPECT_EQ(d.segments_passed, 1);
    EXPECT_NEAR(d.states.back().s, 0.4, 1e-6);
    EXPECT_EQ(d.states.back().sd, 0.0);
    // Across the junction the velocity is carried over by the ratio (no jump in the
    // joint velocity qds * sd, here sd of segment a * ratio = sd of segment b).
    for (std::size_t i = 1; i < d.states.size(); ++i) {
      if (d.states[i].s < d.states[i - 1].s) {  // the cycle of the hand-over
        EXPECT_NEAR(d.states[i].sd, d.states[i - 1].sd * ratio, 0.05 * ratio);
        break;
      }
    }
  }
}

TEST_F(OtgcScenario, SlowsDownBeforeALowerVelocityBoundAhead) {
  SegShape shape;
  shape.length = 1.5;
  shape.sdmax = 1.0;
  shape.sd_traj = 1.0;
  shape.drop_at = 0.8;
  shape.sdmax_after = 0.3;
  q.push_back(MakeSegment(shape));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 10000);
  EXPECT_FALSE(d.error) << d.alarm << " " << d.message;
  EXPECT_NEAR(d.states.back().s, 1.5, 1e-6);
  double top = 0.0;
  for (const TrajectoryPointAcc& st : d.states) {
    // The sampled bound rises linearly between the two points around the drop.
    const double bound = st.s < shape.drop_at - shape.ds ? 1.0 : 0.3;
    EXPECT_LE(st.sd, bound + 1e-6) << "s=" << st.s;
    top = std::max(top, st.sd);
  }
  EXPECT_GT(top, 0.9);  // it did reach the high bound before slowing down
}

// New points bring a lower velocity bound, and the shaping carries it back over the points
// queued to just ahead of the state (the feed of a dense chain falls): the state brakes to it
// with its jerk bound and runs above it meanwhile. Handed over a junction into a segment whose
// first bound the state was above, its velocity was cut to that bound within one cycle (0.1
// m/s in a cycle here; a joint of the four-axis arm at 8.9 times its jerk limit in the
// started controller). Every state follows from the one before by its acceleration.
TEST(OtgcScenarioLoweredBound, ABoundLoweredJustAheadIsMetByBrakingNotByAStepAtAJunction) {
  constexpr int kSegments = 200;         // moves and blends of a dense chain
  constexpr double kLength = 0.0015;     // [m] each
  constexpr double kBound = 0.7, kLowered = 0.6;  // [m/s]
  // [m/s^3] a velocity step the acceleration leaves unexplained, over the square of the cycle:
  // a tenth of the jerk bound (50) would take a cycle to make it.
  constexpr double kStep = 5.0;
  for (double dt : {0.002, 0.004}) {
    for (double ahead : {0.001, 0.004, 0.016, 0.035}) {  // [m] from the state to the lowered bound
      SCOPED_TRACE(::testing::Message() << "period " << dt << ", lowered " << ahead << " m ahead");
      ConstraintSolverNew solver;
      OnlinePlannerOTGCNew gen(&solver, dt, {1});
      SegmentQueue queue;
      for (int k = 0; k < kSegments; ++k) {
        SegShape s;
        s.length = kLength;
        s.ds = kLength / 3;
        s.sdmax = kBound;
        s.sd_traj = 1.0;
        s.s0 = k * kLength;
        s.endpoint = k == kSegments - 1;
        s.breakpoint = !s.endpoint;
        queue.push_back(MakeSegment(s));
      }
      TrajectoryPointAcc cur;
      bool lowered = false;
      for (int k = 0; k < 4000 && !(gen.m_otgc_state == Otgc_Stopped && k > 0 && cur.sd == 0.0); ++k) {
        if (!lowered && cur.sd >= kBound - 1e-9) {  // at the chain's level
          std::size_t points = 0;
          for (PathSegmentNew& seg : queue) {
            points += seg.m_data.size();
            for (MgPathPoint& p : seg.m_data) {
              if (p.s >= cur.s + ahead) p.path_constraints.sdmax = kLowered;
            }
          }
          ShapeVelocityBounds(queue, points, gen.m_jerk_ramp_time);
          gen.m_decel_checker->ForgetProvenCurve();
          lowered = true;
        }
        TrajectoryPointAcc next = cur;
        gen.Plan(queue, cur, next, 0.0);
        ASSERT_FALSE(gen.m_error_flag) << gen.m_alarm_code << " " << gen.m_error_msg;
        const double r = gen.m_segment_passed == 1 ? queue.front().m_vel_ratio : 1.0;
        if (gen.m_segment_passed <= 1) {
          // The velocity at the cycle's end from its acceleration, exact for a jerk that changes
          // at a constant rate within the cycle.
          const double from = cur.sd + dt * (cur.sdd + next.sdd / r) / 2.0 - dt * dt * (next.jerk / r - cur.jerk) / 12.0;
          EXPECT_NEAR(next.sd / r, from, kStep * dt * dt) << "cycle " << k;
        }
        cur = next;
        for (int p = 0; p < gen.m_segment_passed && !queue.empty(); ++p) queue.pop_front();
        if (gen.m_segment_passed == 0 && !queue.empty()) queue.front().PopPointsBefore(cur.s);
      }
      EXPECT_TRUE(lowered) << "never at " << kBound;
      EXPECT_TRUE(gen.m_endpoint_stop);
    }
  }
}

TEST_F(OtgcScenario, StopRequestEndsAtRestInsideTheRemainingPath) {
  SegShape shape;
  shape.length = 2.0;
  shape.sd_traj = 1.0;
  q.push_back(MakeSegment(shape));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 5000, 400);
  EXPECT_FALSE(d.error);
  const TrajectoryPointAcc& last = d.states.back();
  EXPECT_EQ(otgc.m_otgc_state, Otgc_Stopped);
  EXPECT_EQ(last.sd, 0.0);
  EXPECT_LT(last.s, 2.0);
  EXPECT_GT(last.s, d.states[399].s);
  EXPECT_LT(d.cycles, 400 + 300);
}

TEST_F(OtgcScenario, QuickStopStopsWithinItsArcLimit) {
  for (double arc : {0.01, 0.05, 0.2}) {
    SCOPED_TRACE(arc);
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue queue;
    SegShape shape;
    shape.length = 3.0;
    shape.sd_traj = 1.0;
    queue.push_back(MakeSegment(shape));
    testing::internal::CaptureStdout();
    const Drive d = DriveQueue(gen, queue, TrajectoryPointAcc(), 5000, -1, 500, arc);
    testing::internal::GetCapturedStdout();
    const double s_at_request = d.states[499].s;
    EXPECT_EQ(d.states.back().sd, 0.0);
    EXPECT_EQ(gen.m_otgc_state, Otgc_Stopped);
    EXPECT_LE(d.states.back().s - s_at_request, 1.01 * arc + 1e-9);
  }
}

TEST_F(OtgcScenario, LastSegmentEndingInABreakpointRaisesNotEnoughTrajectory) {
  SegShape shape;
  shape.length = 0.3;
  shape.sd_traj = 1.0;
  shape.endpoint = false;
  shape.breakpoint = true;
  q.push_back(MakeSegment(shape));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 5000);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.alarm, "50085");
  EXPECT_NE(d.message.find("NOT ENOUGHT TRAJECTORY! There are no points in next trajectory!"),
            std::string::npos)
      << d.message;
  EXPECT_EQ(d.message.rfind("In ", 0), 0u);
  EXPECT_NE(d.message.find("otgc_decel_checker"), std::string::npos);
  // After the owner's reset no stale code remains.
  EXPECT_TRUE(otgc.m_alarm_code.empty());
}

TEST_F(OtgcScenario, SegmentStillBeingSampledRaisesNotEnoughPoint) {
  SegShape shape;
  shape.length = 0.3;
  shape.sd_traj = 1.0;
  shape.endpoint = false;
  q.push_back(MakeSegment(shape));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 5000);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.alarm, "50085");
  EXPECT_NE(d.message.find("NOT ENOUGHT POINT!"), std::string::npos);
  EXPECT_NE(d.message.find("There is no sampled path after this path!"), std::string::npos);
}

TEST_F(OtgcScenario, ASegmentShorterThanOneCycleIsPassedWithoutAnAlarm) {
  SegShape a;
  a.length = 0.4;
  a.sd_traj = 1.0;
  a.endpoint = false;
  a.breakpoint = true;
  SegShape b = a;
  b.length = 0.0005;  // shorter than one cycle of motion at speed
  b.ds = 0.0005;
  SegShape c = a;
  c.endpoint = true;
  c.breakpoint = false;
  q.push_back(MakeSegment(a));
  q.push_back(MakeSegment(b));
  q.push_back(MakeSegment(c));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 5000);
  // A cycle that jumps over the short move hands the state on over both breakpoints (the
  // zoned chain of very short moves is a valid program): no alarm, the motion ends on the
  // endpoint.
  ASSERT_FALSE(d.error) << d.alarm << " " << d.message;
  EXPECT_EQ(d.segments_passed, 2);
  EXPECT_NEAR(d.states.back().s, 0.4, 1e-6);
  EXPECT_EQ(d.states.back().sd, 0.0);
}

TEST_F(OtgcScenario, ACycleAtRestOnAZeroLengthFrontPassesNoSegment) {
  // The generator runs into a move of no length (a move restarted where it had ended) that
  // is the last queued so far, and waits on its point for the points behind it: the cycle
  // has handed the state over once. In the next cycle the owner has dropped the segment
  // before, more points came, and the zero-length move stands at the front: that cycle
  // hands nothing over (its owner drops the zero-length move itself), else its owner would
  // drop the moves after it too and the robot would skip them.
  SegShape a;
  a.length = 0.3;
  a.sd_traj = 0.5;
  a.endpoint = false;
  a.breakpoint = true;
  SegShape zero = a;
  zero.s0 = 0.7;
  zero.length = 0.0;
  SegShape b = a;
  b.length = 0.4;
  b.endpoint = true;
  b.breakpoint = false;
  q.push_back(MakeSegment(a));
  PathSegmentNew z;
  z.AddPoint(MakePoint(zero, zero.s0));
  z.m_data.back().is_breakpoint = true;
  z.m_zero_length = true;
  q.push_back(std::move(z));
  otgc.m_path_growing = true;
  TrajectoryPointAcc cur{0.3 - 0.25 * kDt, 0.5, 0.0, 0.0, false}, next;
  otgc.Plan(q, cur, next, 0.0);
  ASSERT_EQ(otgc.m_segment_passed, 1);
  ASSERT_EQ(otgc.m_otgc_state, Otgc_Stopped);
  ASSERT_FALSE(otgc.m_endpoint_stop);
  EXPECT_EQ(next.s, zero.s0);
  q.pop_front();
  q.push_back(MakeSegment(b));
  cur = next;
  otgc.Plan(q, cur, next, 0.0);
  EXPECT_TRUE(otgc.m_endpoint_stop);
  EXPECT_EQ(otgc.m_segment_passed, 0);
  EXPECT_EQ(next.s, zero.s0);
}

TEST_F(OtgcScenario, AStartThatFindsThePathAheadMissingStandsOnTheSegmentItStoodOn) {
  // The generator waits at rest on the end of a blend for the points behind it. A move
  // comes whole, but what follows it not yet, and it is too short to brake on from the
  // start's first cycle: the start hands the state over to the move, and the check finds no
  // path to brake on beyond it, so the generator stands. The state
  // it gives and the segments it reports passed agree, for every place of the move's path
  // parameter against the blend's (a move's window may begin beyond the blend's end or
  // before it): the owner drops the segments passed and takes the state on the segment
  // after them, which must hold it, else the robot's next set-point would jump.
  for (double move_s0 : {0.0004, 0.0009, 0.0}) {
    SCOPED_TRACE(move_s0);
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue queue;
    SegShape blend;
    blend.length = 0.0008;
    blend.ds = 0.0002;
    blend.sdmax = 1.0;
    blend.sd_traj = 1.0;
    blend.endpoint = false;
    blend.breakpoint = true;
    SegShape move = blend;
    move.s0 = move_s0;
    move.length = 2e-7;  // far shorter than the braking from the start's first cycle
    move.ds = 1e-7;
    queue.push_back(MakeSegment(blend));
    queue.push_back(MakeSegment(move));
    gen.m_path_growing = true;
    const TrajectoryPointAcc rest{blend.length, 0.0, 0.0, 0.0, false};
    TrajectoryPointAcc next;
    gen.Plan(queue, rest, next, 0.0);
    ASSERT_FALSE(gen.m_error_flag) << gen.m_alarm_code;
    ASSERT_LE(gen.m_segment_passed, 1);
    const PathSegmentNew& kept = queue[gen.m_segment_passed];
    EXPECT_GE(next.s, kept.m_data.front().s);
    EXPECT_LE(next.s, kept.m_data.back().s);
    // At the same place of the path: the blend's end is the move's start.
    const double along = gen.m_segment_passed ? next.s - kept.m_data.front().s : next.s - blend.length;
    EXPECT_NEAR(along, 0.0, 1e-6);
  }
}

TEST_F(OtgcScenario, QueueEdgeCases) {
  TrajectoryPointAcc cur{0.1, 0.2, 0.3, 0.4, false};
  TrajectoryPointAcc next;
  EXPECT_EQ(otgc.Plan(q, cur, next, 0.0), 1);  // empty queue: next = cur
  EXPECT_EQ(next.s, 0.1);
  EXPECT_EQ(next.jerk, 0.4);

  SegShape shape;
  q.push_back(MakeSegment(shape));
  TrajectoryPointAcc untouched{9, 9, 9, 9, true};
  next = untouched;
  TrajectoryPointAcc before{-1e-9, 0, 0, 0, false};
  EXPECT_EQ(otgc.Plan(q, before, next, 0.0), 1);
  EXPECT_TRUE(otgc.m_error_flag);
  EXPECT_EQ(otgc.m_alarm_code, "50084");
  EXPECT_EQ(next.s, 9.0);
  otgc.Reset();
  EXPECT_TRUE(otgc.m_alarm_code.empty());

  q.clear();
  q.push_back(MakeSegment(shape));
  q.front().m_zero_length = true;
  EXPECT_EQ(otgc.Plan(q, TrajectoryPointAcc(), next, 0.0), 2);
  EXPECT_EQ(next.s, 0.5);
  EXPECT_TRUE(otgc.m_endpoint_stop);
  EXPECT_EQ(otgc.GetOtgcStateString(), "Otgc_Stopped");
  EXPECT_STREQ(OnlinePlannerOTGCNew::StateName(6), "Otgc_Cruise");
  EXPECT_STREQ(OnlinePlannerOTGCNew::StateName(7), "Otgc_No_Such_State");
}

TEST_F(OtgcScenario, StartFromRestRecomputesPathDmax) {
  SegShape a;
  a.endpoint = false;
  a.breakpoint = true;
  a.vel_ratio = 2.0;
  SegShape b = a;
  b.vel_ratio = 3.0;
  q.push_back(MakeSegment(a));
  q.push_back(MakeSegment(b));
  TrajectoryPointAcc next;
  otgc.Plan(q, TrajectoryPointAcc(), next, 0.0);
  EXPECT_EQ(q[0].m_path_dmax, 1e11);
  EXPECT_EQ(q[1].m_path_dmax, 2e11);
}

TEST_F(OtgcScenario, ZeroVelocityBoundGivesNoNaN) {
  SegShape shape;
  shape.sdmax = 0.0;
  q.push_back(MakeSegment(shape));
  const Drive d = DriveQueue(otgc, q, TrajectoryPointAcc(), 300);
  ExpectFiniteAndForward(d, 0.0);
  for (const auto& st : d.states) EXPECT_LE(st.sd, 1e-6);
}

// The search budget follows the braking time: a deceleration of about a thousand cycles is
// proven (a fixed budget of 500 could not), one beyond what the lists hold is unsafe, a slow
// state is proven within a short budget.
TEST(DecelChecker, SearchBudgetFollowsTheBrakingTime) {
  struct Case {
    double acc;  // deceleration at rest
    double sd;   // speed of the proposed state
    int result;
    bool long_search;  // more than 500 simulated cycles
  };
  const Case cases[] = {
      {0.05, 1.0, otgc::kDecelSafe, true},       // ~1000 cycles under the speed floor
      {1e-7, 1.0, otgc::kDecelOverSdmax, true},  // about 7 s: more than the lists hold
      {5.0, 0.02, otgc::kDecelSafe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acc);
    ConstraintSolverNew solver;
    otgc::OtgcDecelChecker checker(&solver, kDt, {1});
    SegmentQueue q;
    q.push_back(MakeSegment(LongBrakingRun(c.acc)));
    const int capacity = StateListCapacity(kDt);
    ProfilePointGenerator curve(capacity), result(capacity);
    SegmentIter it = q.begin();
    const TrajectoryPointAcc st{1.0, c.sd, 0.0, 0.0, false};
    EXPECT_EQ(checker.PlanDecel(q, it, st, curve, result), c.result);
    EXPECT_EQ(checker.m_decel_period_num > 500, c.long_search);
    EXPECT_LE(curve.GetTotalNum(), capacity);
    const bool safe = c.result == otgc::kDecelSafe;
    EXPECT_EQ(curve.Last().sd == 0.0, safe);
    EXPECT_LE(curve.Last().s, 50.0);
    EXPECT_EQ(checker.m_error_msg.find("MAX ITERATION NUMBER") != std::string::npos, !safe);
    const TrajectoryPointAcc outside{50.5, 0.5, 0.0, 0.0, false};
    EXPECT_EQ(checker.PlanDecel(q, it, outside, curve, result), otgc::kDecelOutside);
  }
}

TEST(OtgcBlocks, IntegratorsAndSaturation) {
  TrajectoryPointAcc p{0, 1, 0, 0, false}, out;
  otgc::UpdateByAssignedVel(p, 2, 0.001, out);
  EXPECT_NEAR(out.s, 0.0015, 1e-15);
  EXPECT_NEAR(out.sdd, 1000, 1e-9);
  EXPECT_NEAR(out.jerk, 1e6, 1e-3);
  int code = 0;
  TrajectoryPointAcc zero{0, 0, 0, 0, false};
  out = zero;
  EXPECT_FALSE(otgc::SaturateVelocity(zero, 1.0, 0.0, 0.002, out, code));
  EXPECT_EQ(out.sd, 0.0);
  EXPECT_TRUE(otgc::SaturateVelocity(zero, 1.0, 0.5, 0.002, out, code));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(out.sd, 1e-9);
  // Braking step that would cross zero velocity: ends at rest with a finite jerk.
  TrajectoryPointAcc fast{0, 0.001, -2, 0, false};
  otgc::DecelerateByMinJerk(fast, -5, -50, 0.002, out);
  EXPECT_EQ(out.sd, 0.0);
  EXPECT_NEAR(out.sdd, -0.5, 1e-12);
  EXPECT_NEAR(out.s, 0.000001, 1e-15);
  EXPECT_TRUE(std::isfinite(out.jerk));
  // Dockable with dj = 0 accepts exactly the constant-jerk velocity.
  TrajectoryPointAcc q{0, 1, 2, 3, false};
  const double c = 1 + 0.002 * 2 + 0.002 * 0.002 * 3 / 2;
  EXPECT_TRUE(otgc::VelocityDockableByDjerk(q, c, 0, 0, 0, 0, 0, 0.002));
  EXPECT_FALSE(otgc::VelocityDockableByDjerk(q, c + 1e-9, 0, 0, 0, 0, 0, 0.002));
}

TEST(OtgcBlocks, ProfilePointGeneratorArclength) {
  ProfilePointGenerator g(5);
  for (int i = 0; i < 7; ++i) g.AddPoint(TrajectoryPointAcc{0.1 * i, 1.0, 0.0, 0.0, i == 4});
  EXPECT_EQ(g.GetTotalNum(), 5);  // capacity holds
  double len = 0;
  ASSERT_EQ(g.ArclengthParameterize(len, 0.002), 0);
  EXPECT_NEAR(len, 4 * 0.002, 1e-15);  // zero mean jerk and acceleration: a full last dt
  EXPECT_TRUE(g.GetStateByArclength(len, 0.002).over_traj);
  const TrajectoryPointAcc mid = g.GetStateByArclength(0.003, 0.002);
  EXPECT_FALSE(mid.over_traj);
  EXPECT_NEAR(mid.s, 0.15, 1e-12);
  EXPECT_TRUE(g.ReachEnd(0));
  ProfilePointGenerator one(5);
  one.AddPoint(TrajectoryPointAcc());
  EXPECT_EQ(one.ArclengthParameterize(len, 0.002), -1);
  std::ostringstream os;
  os << TrajectoryPointAcc{1, 2, 3, 4, true};
  EXPECT_EQ(os.str(), "1,2,3,4,1");
}

TEST(OtgcBlocks, BreakpointHandOver) {
  SegmentQueue q;
  SegShape a;
  a.vel_ratio = 2.0;
  a.endpoint = false;
  a.breakpoint = true;
  SegShape b;
  b.s0 = 1.0;
  b.sdmax = 0.5;
  q.push_back(MakeSegment(a));
  q.push_back(MakeSegment(b));
  TrajectoryPointAcc p, out{0.51, 0.4, 1.0, 3.0, false};
  const double r = otgc::HandleBreakpoint(q.begin(), p, out);
  EXPECT_EQ(r, 2.0);
  EXPECT_NEAR(out.s, 1.0 + 0.02, 1e-12);
  // Handed over as it is, above the next segment's first sdmax: a cut to it would step the
  // velocity within one cycle.
  EXPECT_EQ(out.sd, 0.8);
  EXPECT_EQ(out.sdd, 2.0);
  EXPECT_EQ(out.jerk, 6.0);
}

}  // namespace

#ifdef VARNOS_SIX_AXIS
namespace {

TEST(SixAxisArcLimitStop, InitUsesTheUsableArc) {
  const double dt = 0.002;
  ProfileSStopWithArcLimit stop(dt);
  // 0.4 * 6 = 2.4 >= 2: the present deceleration ramped to zero suffices.
  EXPECT_TRUE(stop.InitWithArc(TrajectoryPointAcc{0, 1, -2, 0, false}, -10, -50, 1.0, 0.4));
  EXPECT_EQ(stop.GetMode(), ProfileSStopWithArcLimit::kDecelSuffices);
  EXPECT_NEAR(stop.GetJerk(), 2.0, 1e-12);
  EXPECT_NEAR(stop.GetStopTime(), 1.0, 1e-12);
  // No room: false, zero duration.
  EXPECT_FALSE(stop.InitWithArc(TrajectoryPointAcc{0, 1, 0, 0, false}, -10, -50, 0.5, 0.0));
  EXPECT_EQ(stop.GetStopTime(), 0.0);
  // With a cycle this long the jerk search fails (its stop time falls to two cycles): the
  // constant deceleration 1 / (2 * 0.5) = 1 is raised to min(10, 5 * 1).
  ProfileSStopWithArcLimit coarse(0.6);
  EXPECT_TRUE(coarse.InitWithArc(TrajectoryPointAcc{0, 1, 0, 0, false}, -10, 0.0, 0.5, 0.5));
  EXPECT_EQ(coarse.GetMode(), ProfileSStopWithArcLimit::kConstDecel);
  EXPECT_NEAR(coarse.GetStopTime(), 0.2, 1e-12);
  // Segment end as the limit of the usable arc.
  SegmentQueue q;
  SegShape shape;
  q.push_back(MakeSegment(shape));
  EXPECT_FALSE(stop.Init(TrajectoryPointAcc{0.5, 1, 0, 0, false}, -10.0, -50.0, 1.0, q));
}

TEST(SixAxisGenerator, QuickStopAtTheSegmentEndIsImmediate) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew gen(&solver, 0.002, {1});
  SegmentQueue q;
  SegShape shape;
  q.push_back(MakeSegment(shape));
  gen.m_otgc_state = Otgc_Accel;
  gen.m_quick_stop_request = true;
  gen.m_quick_stop_para.arc_limit = 0.1;
  TrajectoryPointAcc cur{0.5, 0.2, 0, 0, false}, next;
  EXPECT_EQ(gen.Plan(q, cur, next, 0.0), 2);
  EXPECT_EQ(next.s, 0.5);
  EXPECT_EQ(next.sd, 0.0);
  EXPECT_TRUE(&gen.m_must_error_stop == &gen.m_error_flag);
}

}  // namespace
#endif

namespace {

// Random chains of moves joined at breakpoints, the last ending in an endpoint: the
// generator must run them to the end without alarms, within the velocity bounds, with
// finite states and without going backwards along a segment.
TEST(OtgcRandomScenarios, ChainsRunToTheirEndWithinBounds) {
  std::mt19937 rng(424242);
  int finished = 0;
  for (int c = 0; c < 40; ++c) {
    ConstraintSolverNew solver;
    OnlinePlannerOTGCNew gen(&solver, kDt, {1});
    SegmentQueue q;
    const std::vector<SegShape> shapes = RandomChain(rng, c);
    const int n = static_cast<int>(shapes.size());
    for (const SegShape& s : shapes) q.push_back(MakeSegment(s));
    SCOPED_TRACE(c);
    const Drive d = DriveQueue(gen, q, TrajectoryPointAcc(), 20000);
    ASSERT_FALSE(d.error) << d.alarm << " " << d.message;
    EXPECT_EQ(d.segments_passed, n - 1);
    ASSERT_FALSE(d.states.empty());
    EXPECT_NEAR(d.states.back().s, shapes.back().length, 1e-6);
    EXPECT_EQ(d.states.back().sd, 0.0);
    EXPECT_LE(d.max_sd_over_bound, 1e-6);
    int seg = 0;
    for (std::size_t i = 0; i < d.states.size(); ++i) {
      const TrajectoryPointAcc& st = d.states[i];
      ASSERT_TRUE(std::isfinite(st.s) && std::isfinite(st.sd) && std::isfinite(st.sdd));
      if (i > 0 && st.s < d.states[i - 1].s - 1e-12) ++seg;  // a hand-over
      ASSERT_LT(seg, n);
      // sdmax is a hard bound; the expected velocity may be passed for the cycle in which a
      // junction hands a faster state over to a slower move (one cycle of deceleration).
      EXPECT_LE(st.sd, shapes[seg].sdmax + 1e-6) << "cycle " << i;
      EXPECT_LE(st.sd, shapes[seg].sd_traj + 2.0 * kDt * 10.0 * (seg > 0 ? shapes[seg - 1].vel_ratio : 1.0))
          << "cycle " << i;
      EXPECT_GE(st.sd, 0.0);
    }
    if (d.states.back().sd == 0.0) ++finished;
  }
  EXPECT_EQ(finished, 40);
}

}  // namespace
