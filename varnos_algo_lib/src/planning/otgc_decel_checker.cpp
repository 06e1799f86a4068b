#include "planning/otgc_decel_checker.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "planning/constraint_solver.h"
#include "planning/otgc_constants.h"
#include "planning/otgc_message.h"
#include "planning/trajectory_new.h"

namespace Planning {
namespace otgc {

namespace {

constexpr double kVelStopped = 1e-8;
constexpr double kOpenBound = 1e10;
constexpr double kAheadOpen = 1e9;
// Share of the jerk bound within which the band at a step's start counts as near binding.
constexpr double kBandNearShare = 0.5;

const char* const kAlarmNoPath = "50085";
const char* const kAlarmTooShort = "50078";

const char* const kTextNotEnoughPoint =
    "  NOT ENOUGHT POINT! The planned state is over the last point in sampled path, but the "
    "last point is nor end point or break point!";
const char* const kTextNoNextTraj =
    "  NOT ENOUGHT TRAJECTORY! There are no points in next trajectory!";
const char* const kTextTooFewNext =
    "  NOT ENOUGHT POINT! There are less than 2 points in next trajectory!";
const char* const kTextTooShort =
    "  THE TRAJECTORY IS TOO SHORT! OTGC is just over two trajectory in one step!";
const char* const kTextIterLimit =
    " The number of iteration is larger than specified MAX ITERATION NUMBER!";

}  // namespace

OtgcDecelChecker::OtgcDecelChecker(ConstraintSolverNew* solver, double dt,
                                   const std::vector<unsigned int>& joint_counts)
    : m_dt(dt),
      m_solver(solver),
      m_interp_point(joint_counts),
      m_internal_planner(new OtgcDecelInternalPlanner(solver, dt, joint_counts)),
      m_jerk_ramp_time(JERK_RAMP_TIME),
      m_acc_scale_limit(ACC_SCALE_LIMIT),
      m_jerk_scale_limit(JERK_SCALE_LIMIT),
      m_max_search_num(StateListCapacity(dt)),
      m_max_acc_scale_limit(MAX_ACC_SCALE_LIMIT) {
  m_proven.states.resize(static_cast<std::size_t>(m_max_search_num) + 1);
  m_proven.steps.resize(static_cast<std::size_t>(m_max_search_num) + 1);
  ReserveMessage(m_error_msg);
}

// full: the path search of PlanDecel (ahead bounds used); otherwise CheckDecelProfile's
// simpler form (no ahead bounds, optional acceleration floor).
void OtgcDecelChecker::BoundsStep(const TrajectoryPointAcc& st, PathSegmentNew& seg,
                                  const PointIter& next_it, bool bookkeeping, bool full,
                                  double held, Bounds& b) const {
  const MgPathPoint& next = *next_it;
  const PathConstraints& pc = m_interp_point.path_constraints;
  const double T = m_jerk_ramp_time;
  double A = pc.sdd_min_at_rest * m_min_acc_scale;
  double B = pc.jerk_max, C = pc.jerk_min;
  double Dd = DjerkSpeed(next) / (2.0 * T * T * T);
  if (full) {
    if (bookkeeping) {
      seg.m_decel_djerk.upper = std::min(seg.m_decel_djerk.upper, Dd);
      seg.m_decel_djerk.lower = std::max(seg.m_decel_djerk.lower, -Dd);
    }
    Dd = std::min(Dd, seg.m_ahead_djerk.upper);
    if (st.sdd <= 0.0) {
      if (bookkeeping) {
        seg.m_decel_jerk.upper = std::min(seg.m_decel_jerk.upper, B);
        seg.m_decel_jerk.lower = std::max(seg.m_decel_jerk.lower, C);
      }
      B = std::min(B, seg.m_ahead_jerk.upper);
      C = std::max(C, seg.m_ahead_jerk.lower);
    }
    // A curve that already brakes beyond the point's own bound (handed over from a blend to
    // the move after it, where that bound narrows with the velocity bound) holds the
    // deceleration `held` while the band it brakes within allows: held to the own bound, it
    // would be cut back in one step. It is held, never deepened, and the band is the one
    // through the step from here (GetMinSddBraking at the points up to where it lands), so
    // that a held state does not ride into a band that narrows ahead of a corner.
    if (held < A && m_solver != nullptr) {
      PointIter p = next_it;
      if (p != seg.m_data.begin()) --p;
      const double s_end = st.s + m_dt * st.sd;
      double band = m_solver->GetMinSddBraking(*p, st.sd);
      while (p->s < s_end && p + 1 != seg.m_data.end()) {
        ++p;
        band = std::max(band, m_solver->GetMinSddBraking(*p, st.sd));
      }
      A = std::min(A, std::max(m_min_acc_scale * band, held));
    }
  } else if (m_acc_floor) {
    A = std::max(A, -m_max_acc_scale_limit * std::min(pc.sdmax, m_interp_point.sd_traj));
  }
  A = std::min(A, -m_acc_scale_limit * st.sd);
  C = std::min(C, -m_acc_scale_limit * m_jerk_scale_limit * st.sd);
  const double H = std::min({std::min(B, std::fabs(C)) / T, Dd, seg.m_path_dmax});
  // The stored bounds hold each joint within its band (1.5 times its jerk limit) where the
  // term of the path acceleration in its jerk takes at most half its limit, or together with
  // the term of the path velocity at most the limit: they hold the form at rest and the
  // velocity term at the velocity bound. Beyond that (braking hard near a velocity bound that
  // falls steeply) the step is held to the band at its own state, at the point ahead. The
  // terms are bounded by the stored velocity bound of the third path derivative and the
  // deceleration bound of the second (their shares of the most loaded joint).
  const double vel = pc.sdmax_by_jerk > 0.0 ? st.sd / pc.sdmax_by_jerk : kOpenBound;
  const double acc = pc.sdmax > 0.0 && pc.sdd_min_by_jerk < 0.0
                         ? st.sd * std::fabs(st.sdd) / (pc.sdmax * -pc.sdd_min_by_jerk)
                         : kOpenBound;
  const double share = ConstraintSolverNew::kJerkShareOfVelocity;
  const bool may_pass = acc > ConstraintSolverNew::kJerkShareAlwaysLeft ||
                        (acc > 1.0 - share && share * vel * vel * vel + acc > 1.0);
  b.in_band = false;
  if (m_solver != nullptr && may_pass) {
    double lo = 0.0, hi = 0.0;
    m_solver->GetJerkRangeInBand(next, st.sd, st.sdd, lo, hi);
    const double floor = -m_acc_scale_limit * m_jerk_scale_limit * st.sd;
    // Where the band comes within half the jerk bound of binding at the start, also the band
    // where the step ends, braking with the lowest jerk it leaves, at the point there: the
    // terms of the path velocity and acceleration grow along the step as the path's
    // derivatives do, and a jerk held to the band at the start only can leave it by the end
    // of the step.
    const double band_lo = std::min(lo, floor);
    const bool near = band_lo > C - kBandNearShare * std::fabs(C);
    b.in_band = hi < B || band_lo > C;
    B = std::min(B, hi);
    C = std::max(C, band_lo);
    if (near && C < 0.0 && st.sdd < 0.0) {
      const double dt = m_dt;
      const double sdd_end = st.sdd + dt * C;
      const double sd_end = st.sd + dt * (st.sdd + dt * C / 2.0);
      const double s_end = st.s + dt * (st.sd + dt * (st.sdd / 2.0 + dt * C / 6.0));
      PointIter p = next_it;
      while (p->s < s_end && p + 1 != seg.m_data.end()) ++p;
      if (sd_end > 0.0) {
        m_solver->GetJerkRangeInBand(*p, sd_end, sdd_end, lo, hi);
        if (std::min(lo, floor) > C) {
          b.in_band = true;
          C = std::min(std::min(lo, floor), 0.0);
        }
      }
    }
  }
  b.k = pc;
  b.k.sddmax = m_acc_max;
  b.k.sddmin = A;
  b.k.sdddmax = B;
  b.k.sdddmin = C;
  b.k.sddddmax = H;
  b.k.sddddmin = -H;
  b.expected = m_interp_point.sd_traj;
  b.H = H;
  b.B = B;
  b.C = C;
}

// Cycles within which a deceleration from st, under the bounds b at its path length, comes
// to rest with a wide margin: the decay of the velocity under the larger of the deceleration
// at rest and the speed floor, plus the ramps of acceleration and jerk, twice over (the
// bounds ahead may be tighter). Never more than m_max_search_num, the states a list holds.
int OtgcDecelChecker::SearchBudget(const TrajectoryPointAcc& st, const Bounds& b) const {
  constexpr double kMargin = 2.0;
  constexpr double kSlack = 20.0;  // cycles
  constexpr double kTiny = 1e-9;
  const double f = m_acc_scale_limit;
  const double a_rest = -b.k.sdd_min_at_rest * m_min_acc_scale;
  const double J = std::min(b.B, std::fabs(b.C));
  if (!(a_rest > kTiny) || !(f > kTiny) || !(J > kTiny) || !(b.H > kTiny) || !(m_dt > 0.0))
    return m_max_search_num;
  const double v = std::max(st.sd, 0.0);
  const double v_floor = a_rest / f;  // above this speed the floor decelerates harder
  const double t_v = v <= v_floor ? v / a_rest : std::log(v / v_floor) / f + 1.0 / f;
  const double A = std::max(a_rest, f * v);
  const double t_a = (std::max(st.sdd, 0.0) + 2.0 * A) / J + 4.0 * J / b.H;
  const double cycles = kMargin * (t_v + t_a) / m_dt + kSlack;
  if (!(cycles < m_max_search_num)) return m_max_search_num;
  return static_cast<int>(cycles) + 1;
}

void OtgcDecelChecker::UpdateAheadConstraints(SegmentIter& first, SegmentIter& last) {
  double hi = kAheadOpen, lo = -kAheadOpen, k = 1.0;
  for (SegmentIter s = first;; ++s) {
    hi = std::min(hi, k * s->m_decel_jerk.upper);
    lo = std::max(lo, k * s->m_decel_jerk.lower);
    k /= s->m_vel_ratio;
    if (s == last) break;
  }
  for (SegmentIter s = first;; ++s) {
    s->m_ahead_jerk.upper = hi;
    s->m_ahead_jerk.lower = lo;
    hi *= s->m_vel_ratio;
    lo *= s->m_vel_ratio;
    if (s == last) break;
  }
}

void OtgcDecelChecker::PrintLerpFailure(const char* where, const TrajectoryPointAcc& out,
                                        const SegmentIter& seg, const PointIter& next) const {
  const auto& data = seg->m_data;
  m_lines.Line(LineSink::kStdout) << where;
  m_lines.Line(LineSink::kStdout) << "inner planner state = " << m_internal_planner->m_state;
  m_lines.Line(LineSink::kStdout) << "tmp_state = " << out;
  m_lines.Line(LineSink::kStdout) << "m_decel_pathpoint_num＝" << m_decel_pathpoint_num;
  if (!data.empty()) {
    m_lines.Line(LineSink::kStdout) << "this_path :start, end = " << data.front().s << ", "
                                    << data.back().s << "seg length ="
                                    << data.back().s - data.front().s << ", size = " << data.size();
    m_lines.Line(LineSink::kStdout) << "next_pp_it.s = " << next->s
                                    << ", sdmax = " << next->path_constraints.sdmax;
    m_lines.Line(LineSink::kStdout) << "next_pp is breakpoint = " << next->is_breakpoint;
    const auto last = data.end() - 1;
    m_lines.Line(LineSink::kStdout) << "next_pp_it < ((*this_path_it).m_data.end()-1) = "
                                    << (next < last);
    m_lines.Line(LineSink::kStdout) << "next_pp_it <= ((*this_path_it).m_data.end()-1) = "
                                    << (next <= last);
  }
}

void OtgcDecelChecker::ReportShortage(int which, SegmentQueue& segs, const SegmentIter& start,
                                      const SegmentIter& seg, int move_over_num) const {
#ifdef VARNOS_SIX_AXIS
  const char* const stars = "*************************************";
  switch (which) {
    case 1:
      m_lines.Line(LineSink::kError) << stars;
      m_lines.Line(LineSink::kError) << "50085_xx1";
      m_lines.Line(LineSink::kInfo)
          << "NOT_ENOUGH_POINTS : this_path_it的最后一点既不是endpoint也不是breakpoint";
      break;
    case 2:
      m_lines.Line(LineSink::kError) << stars;
      m_lines.Line(LineSink::kError) << "50085_xx2";
      m_lines.Line(LineSink::kInfo)
          << "NOT_ENOUGH_POINTS : p1 >= this_path_it->GetEndS() and this_path_it->data.size() < 2";
      m_lines.Line(LineSink::kError) << "this_path_it->Size()=" << seg->m_data.size();
      break;
    case 3:
      m_lines.Line(LineSink::kInfo) << "NOT_ENOUGH_POINTS : this_path_it->HasBreakpoint() and "
                                "(this_path_it + 1)->Size() == 0 ";
      m_lines.Line(LineSink::kError) << stars;
      m_lines.Line(LineSink::kError) << "50085_xx3";
      break;
    default:
      m_lines.Line(LineSink::kInfo) << "NOT_ENOUGH_POINTS : p1 >= this_path_it->GetEndS() and "
                                "this_path_it == sampled_path.end()-1";
      m_lines.Line(LineSink::kError) << stars;
      m_lines.Line(LineSink::kError) << "50085_xx4";
  }
  m_lines.Line(LineSink::kError) << "m_lookahead_num=" << m_decel_period_num;
  m_lines.Line(LineSink::kError) << "m_decel_pathpoint_num=" << m_decel_pathpoint_num;
  m_lines.Line(LineSink::kError) << "m_totoal_iteration_num=" << m_totoal_iteration_num;
  m_lines.Line(LineSink::kError) << "m_has_v_to_vmax=" << (m_has_v_to_vmax ? 1 : 0);
  m_lines.Line(LineSink::kError) << "move_over_traj_num=" << move_over_num;
  for (SegmentIter s = seg; s != segs.end(); ++s) {
    const bool has = !s->m_data.empty();
    m_lines.Line(LineSink::kError) << "this_path_it-start_path_it=  " << (s - start) << "  ---------";
    m_lines.Line(LineSink::kError) << "is_too_short=  " << (s->m_zero_length ? 1 : 0);
    m_lines.Line(LineSink::kError) << "HasEndpoint=  " << (has && s->m_data.back().is_endpoint ? 1 : 0);
    m_lines.Line(LineSink::kError) << "HasBreakpoint=  "
                            << (has && s->m_data.back().is_breakpoint ? 1 : 0);
    m_lines.Line(LineSink::kError) << "s_tart=  " << (has ? s->m_data.front().s : 0.0);
    m_lines.Line(LineSink::kError) << "s_end=  " << (has ? s->m_data.back().s : 0.0);
    m_lines.Line(LineSink::kError) << "point_size=  " << s->m_data.size();
    for (const MgPathPoint& p : s->m_data)
      m_lines.Line(LineSink::kError) << "point_s=  " << p.s;
    m_lines.Line(LineSink::kError) << "----this sampled path end---------------------";
  }
  m_lines.Line(LineSink::kError) << "--------------------------------------";
#else
  (void)which;
  (void)segs;
  (void)start;
  (void)seg;
  (void)move_over_num;
#endif
}

int OtgcDecelChecker::PlanDecel(SegmentQueue& segs, SegmentIter& it,
                                const TrajectoryPointAcc& proposed, ProfilePointGenerator& curve,
                                ProfilePointGenerator& result_curve) {
  m_error_msg.clear();
  m_carried = CarryForward(it, proposed, curve, result_curve);
  if (m_carried) return kDecelSafe;
  const int r = Simulate(segs, it, proposed, curve, result_curve, true);
  m_internal_planner->FlushProbe();
  return r;
}

int OtgcDecelChecker::CheckDecelProfile(SegmentQueue& segs, SegmentIter& it,
                                        const TrajectoryPointAcc& proposed,
                                        ProfilePointGenerator& curve) {
  m_proven.valid = false;  // the planner's state is no longer what the kept search left
  m_carried = false;
  const int r = Simulate(segs, it, proposed, curve, curve, false);
  m_internal_planner->FlushProbe();
  return r;
}

int OtgcDecelChecker::Simulate(SegmentQueue& segs, SegmentIter& it,
                               const TrajectoryPointAcc& proposed, ProfilePointGenerator& curve,
                               ProfilePointGenerator& result_curve, bool full) {
  if (it == segs.end() || it->m_data.empty()) return kDecelOutside;
  if (proposed.s > it->m_data.back().s || proposed.s < it->m_data.front().s) {
#ifdef VARNOS_SIX_AXIS
    m_lines.Line(LineSink::kError) << "PlanDecel,INPUT_S_ERROR,s=" << proposed.s << "  line="
                                 << (it->m_trajectory ? it->m_trajectory->GetLineNum() : -1);
#endif
    return kDecelOutside;
  }
  int move_over_num = 1;
  SegmentIter seg = it;
  seg->GetInterpPoint(proposed.s, m_interp_point);
  PointIter prev, next;
  FindPoints(seg, proposed.s, prev, next);
  Bounds b;
  BoundsStep(proposed, *seg, next, false, full, proposed.sdd, b);

  TrajectoryPointAcc out;
#ifdef VARNOS_SIX_AXIS
  // The internal planner leaves a state this slow unwritten: the rest that follows is at
  // the proposed position, not at the path's origin.
  out.s = proposed.s;
#endif
  m_decel_period_num = 1;
  m_decel_pathpoint_num = 1;
  curve.Rewind();
  result_curve.Rewind();
  m_internal_planner->ResetForCurve();
  if (full) {
    BeginProven(it, proposed);
    for (SegmentIter s = seg; s != segs.end(); ++s) {
      s->m_bound_5 = s->m_bound_6 = s->m_decel_jerk = s->m_decel_djerk =
          PathSegmentNew::BoundPair{kOpenBound, -kOpenBound};
    }
    m_error_code.clear();
  } else {
    m_recording = false;
  }
  const bool expect_check = full ? m_expect_vel_check : true;
  OtgcDecelInternalPlanner& planner = *m_internal_planner;
  const bool probe_off = !full;

  auto fail = [&](const char* code, const char* text, int line) {
    m_error_code = code;
    if (full) SetMessage(m_error_msg, "In %s : %d%s", __FILE__, line, text);
    return kDecelNoPath;
  };
  // advanced: the path length the point search last moved to, by advance_step from the state
  // before the last.
  auto finish = [&](double advanced, double advance_step) {
    if (full) {
      m_has_v_to_vmax = planner.m_has_v_to_vmax;
      planner.FlushProbe();  // the deferred walk reads the ahead bounds changed below
      UpdateAheadConstraints(it, seg);
      if (m_recording && seg == it)
        CommitProven(it, proposed, std::max({planner.m_reach, advanced, curve.Last().s}),
                     advance_step);
    }
    return kDecelSafe;
  };
  const int budget = SearchBudget(proposed, b);
  auto add_iterations = [&]() {
    AppendMessage(m_error_msg,
                  " The number of iteration in deceleration is %d, The maximal iteration number "
                  "is %d",
                  m_decel_period_num, budget);
  };
  auto iteration_limit = [&]() {
    // Not proven within the budget: unsafe, the generator brakes on its last proven plan.
    if (full) {
      SetMessage(m_error_msg, "%s", kTextIterLimit);
      add_iterations();
    }
    return kDecelOverSdmax;
  };

  // Every state is checked against the bounds at its own path length: the proposed one
  // against the velocity bound first, then each simulated one once the bounds are brought to
  // it. The velocity bound is hard; the expected velocity keeps its tube.
  auto over_bounds = [&](const TrajectoryPointAcc& x, double sdmax, double expected) {
    if (x.sd > sdmax) return kDecelOverSdmax;
    if (expect_check && x.sd > expected + b.H * VEL_TUBE_SCALE / 6.0 * m_dt * m_dt * m_dt)
      return kDecelOverExpected;
    return kDecelSafe;
  };
  if (proposed.sd > m_interp_point.path_constraints.sdmax) return kDecelOverSdmax;
  if (budget <= m_decel_period_num) return iteration_limit();
  TrajectoryPointAcc st = proposed;
  double ratio = 1.0;
  const double dt = m_dt;
  for (;;) {
    TrajectoryPointAcc input = st;
    double held = st.sdd;  // the step's start, in the terms of the segment it ends in
    const double jerk_max = b.B;  // of the step, at its start
    const double j = std::max(b.C, std::min(st.jerk, b.B));
    input.jerk = j;
    // A stop planned from one state reads no bounds: where the joints' band at this state
    // leaves its jerk outside, the curve steps on under the bounds from here (the band rises
    // faster than the stop's jerk follows where the path's derivatives grow steeply).
    if (b.in_band && j != st.jerk) planner.LeaveStop();
    input.over_traj = false;
    planner.m_last_step = std::numeric_limits<double>::quiet_NaN();
    const int fills = planner.m_result_fills;
    planner.Plan(segs, seg, prev, next, input, b.k, b.expected, out, curve, result_curve,
                 probe_off);
    double step = planner.m_last_step;  // out.s = st.s + step
    if (planner.m_state == OtgcDecelInternalPlanner::kFollowingStop) {
      step = dt * (st.sd + dt / 2.0 * (st.sdd + dt / 3.0 * (j + (out.jerk - j) / 4.0)));
      out.s = st.s + step;
      out.sd *= ratio;
      out.sdd *= ratio;
      out.jerk *= ratio;
      out.over_traj = false;
    }
    if (out.s >= seg->m_data.back().s) {
      m_recording = false;  // a curve that leaves its segment is not carried forward
      const MgPathPoint& last = seg->m_data.back();
      // At or beyond the segment's end: its last point's bounds.
      if (const int r = over_bounds(out, last.path_constraints.sdmax, last.sd_traj)) return r;
      // The curve comes to the endpoint at the end of the segment it is in: it runs out there.
      auto reach_endpoint = [&]() {
        curve.AddPoint(out);
        out.over_traj = false;
        do {
          if (budget <= m_decel_period_num) return kDecelEndpoint;
          const TrajectoryPointAcc from = out;
          planner.Plan(segs, seg, prev, next, from, b.k, b.expected, out, curve, curve, true);
          ++m_decel_period_num;
          curve.AddPoint(out);
        } while (out.sd > kVelStopped);
        return kDecelEndpoint;
      };
      if (last.is_endpoint) return reach_endpoint();
      const bool last_seg = seg + 1 == segs.end();
      double r = 1.0;
      int passed = 0;
      const CrossResult cr =
          CrossSegment(segs, seg, prev, next, out.s, out.sd, out.sdd, out.jerk, r, &passed);
      held *= r;
      // The curve runs past the points queued so far, while more are to come: the last
      // segment is still being filled (its last point neither ends nor breaks it), or it
      // breaks into a trajectory whose points have not come, or too few of them yet.
      const bool at_back = seg + 1 == segs.end();
      const bool filling = (cr == kCrossEmpty || cr == kCrossNotBreakpoint) && last_seg;
      const bool next_filling =
          cr == kCrossLastSegment || cr == kCrossNextEmpty ||
          ((cr == kCrossNextTooFew || cr == kCrossBeyondNext) && at_back &&
           !seg->m_data.back().is_endpoint);
      if (full && m_path_growing && (filling || next_filling)) return kDecelPathAhead;
      if (cr == kCrossEmpty || cr == kCrossNotBreakpoint) {
        if (!full) return fail(kAlarmTooShort, "", __LINE__);
        ReportShortage(1, segs, it, seg, move_over_num);
        const int r = fail(kAlarmNoPath, kTextNotEnoughPoint, __LINE__);
        AppendMessage(m_error_msg, "%s",
                      last_seg ? " There is no sampled path after this path!"
                               : " Has sampled path after this path!");
        add_iterations();
        return r;
      }
      if (cr == kCrossLastSegment) {
        if (full) ReportShortage(4, segs, it, seg, move_over_num);
        return fail(full ? kAlarmNoPath : kAlarmTooShort, kTextNoNextTraj, __LINE__);
      }
      if (cr == kCrossNextEmpty) {
        if (full) ReportShortage(3, segs, it, seg, move_over_num);
        return fail(full ? kAlarmNoPath : kAlarmTooShort, kTextNoNextTraj, __LINE__);
      }
      move_over_num += passed;
      // Handed over: the stop profile keeps the parameter of the segment it began in.
      if (planner.m_state == OtgcDecelInternalPlanner::kFollowingStop) ratio *= r;
      out.over_traj = passed;
      if (cr == kCrossNextTooFew) {
        if (full) ReportShortage(2, segs, it, seg, move_over_num);
        return fail(full ? kAlarmNoPath : kAlarmTooShort, kTextTooFewNext, __LINE__);
      }
      if (cr == kCrossBeyondNext && seg->m_data.back().is_endpoint) {
        // A last move shorter than a step, passed whole: the curve comes to its endpoint.
        const MgPathPoint& end = seg->m_data.back();
        if (const int r = over_bounds(out, end.path_constraints.sdmax, end.sd_traj)) return r;
        next = seg->m_data.end() - 1;
        prev = next - 1;
        return reach_endpoint();
      }
      if (cr == kCrossBeyondNext) {
#ifdef VARNOS_SIX_AXIS
        // The six-axis generator brakes on its saved plan and reports the code.
        fail(kAlarmTooShort, kTextTooShort, __LINE__);
        return kDecelOverSdmax;
#else
        return fail(kAlarmTooShort, kTextTooShort, __LINE__);
#endif
      }
      ++m_decel_pathpoint_num;
    }
    if (next->s < out.s) m_decel_pathpoint_num += AdvancePoints(seg, prev, next, out.s);
    if (out.sd < 0.0) {
      const double advanced = out.s, half = dt * st.sd / 2.0;
      if (!(st.s + half < seg->m_data.back().s)) m_recording = false;
      out.s = std::min(st.s + half, seg->m_data.back().s);
      out.sd = out.sdd = out.jerk = 0.0;
      curve.AddPoint(out);
      AddProven(out, half);
      return finish(advanced, step);
    }
    if (std::fabs(out.sd) < kVelStopped) {
      out.sd = out.sdd = out.jerk = 0.0;
      curve.AddPoint(out);
      AddProven(out, step);
      return finish(out.s, step);
    }
    // The bounds brought to the state where it lands, which it must keep.
    auto land = [&]() {
      if (!MgPathPoint::LerpConstraints(*prev, *next, out.s, m_interp_point))
        PrintLerpFailure(full ? "in PlanDecel " : "in CheckDecelProfile ", out, seg, next);
      if (const int r = over_bounds(out, m_interp_point.path_constraints.sdmax,
                                    m_interp_point.sd_traj))
        return r;
      BoundsStep(out, *seg, next, true, full, held, b);
      return static_cast<int>(kDecelSafe);
    };
    if (const int r = land()) return r;
    // The curve is played as it stands while later checks fail: each state keeps the band's
    // deceleration at its own place (or the deceleration always allowed at the speed its step
    // began with). Ahead of a corner the band narrows faster than a stop planned from one
    // state follows (it reads no bounds): the curve brakes at the band from there on. A step
    // that lands beyond the band takes the jerk that lands on it instead, within the step's
    // jerk bound, so that the deceleration is given up along the step: held through it and
    // cut where it lands, the joints followed the deceleration beyond the band for the whole
    // step (up to 1.5 % over it in the set-points where the band narrows by 4 % a cycle). So
    // does a step of a stop planned from one state, which the curve leaves there either way.
    if (full) {
      const double floor = std::min(b.k.sddmin, -m_acc_scale_limit * st.sd);
      if (out.sdd < floor) {
        const double jerk = std::min((floor - st.sdd) / dt, jerk_max);
        TrajectoryPointAcc taken = out;
        UpdateByAssignedJerk(st, jerk, dt, taken);
        if (jerk > out.jerk && !out.over_traj && taken.s < seg->m_data.back().s) {
          out = taken;
          step = out.s - st.s;
          if (next->s < out.s) m_decel_pathpoint_num += AdvancePoints(seg, prev, next, out.s);
          if (const int r = land()) return r;
        }
        const double landed = std::min(b.k.sddmin, -m_acc_scale_limit * st.sd);
        if (out.sdd < landed) {
          out.sdd = landed;
          out.jerk = 0.0;
        }
        planner.LeaveStop();
        // A result curve this step filled goes on from the state before it was brought to
        // the band, which the curve no longer holds: played, it passed the band (by 3 % at a
        // joint whose band narrowed by 5 % a cycle). Without it the generator goes on planning
        // cycle by cycle, as after any proven curve.
        if (planner.m_result_fills != fills) planner.m_has_v_to_vmax = false;
      }
    }
    curve.AddPoint(out);
    AddProven(out, step);
    out.over_traj = false;
    ++m_decel_period_num;
    st = out;
    if (budget <= m_decel_period_num) return iteration_limit();
  }
}

}  // namespace otgc
}  // namespace Planning
