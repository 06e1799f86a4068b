// One-cycle jerk-limited deceleration of the path state along the queued segments, with a
// probe every cycle of whether the deceleration could end there (acceleration back to
// zero within sdmax and the expected velocity). Driven by the deceleration checker.
#ifndef VARNOS_PLANNING_OTGC_DECEL_INTERNAL_PLANNER_H
#define VARNOS_PLANNING_OTGC_DECEL_INTERNAL_PLANNER_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "planning/bit_memo.h"
#include "planning/otgc_util.h"
#include "planning/profile_point_generator.h"
#include "planning/profile_recursive.h"
#include "planning/profile_s_pieces.h"
#include "planning/profile_stop.h"

namespace Planning {

class ConstraintSolverNew;

namespace otgc {

// Ranges that every sample of a probe curve (ProfileSPart::GetState at any t > 0; the end
// state beyond td) lies in: its value (the velocity), first derivative (the acceleration)
// and second derivative (the jerk), and velocity + dt / 2 * acceleration (w, which bounds a
// walk step; its exact range, or the wider one from the velocity's and acceleration's
// ranges per phase). Taken in closed form per phase and widened by far more than the
// rounding of GetState. False when the curve is not a trapezoid or triangle part with
// finite values.
struct ProbeEnvelope {
  double v_lo = 0.0, v_hi = 0.0;
  double a_lo = 0.0, a_hi = 0.0;
  double j_lo = 0.0, j_hi = 0.0;
  double w_lo = 0.0, w_hi = 0.0;
};
bool ProbeEnvelopeOf(const ProfileSPart& probe, double dt, ProbeEnvelope& env,
                     bool exact_w = true);

class OtgcDecelInternalPlanner {
 public:
  enum State : int {
    kLowerPositiveAcc = 0,
    kDecelerating = 1,
    kPlanningStop = 2,
    kFollowingStop = 3,
    kIdle = 4,
  };
  // Results of the probe walk.
  enum ProbeResult : int {
    kProbeOk = 0,
    kProbeOverSdmax = 1,
    kProbeOverExpected = 2,
    kProbeEndpoint = 3,
    kProbeNoPoints = 4,
    kProbeNegative = 5,
  };

  OtgcDecelInternalPlanner(ConstraintSolverNew* solver, double dt,
                           const std::vector<unsigned int>& joint_counts);
  virtual ~OtgcDecelInternalPlanner() = default;

  int Plan(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
           const TrajectoryPointAcc& in, const PathConstraints& bounds,
           const double& expected_vel, TrajectoryPointAcc& out,
           const ProfilePointGenerator& curve, ProfilePointGenerator& result_curve,
           bool skip_probe);
  static int CheckPosition(double& s, double& sd, double& sdd, double& jerk, SegmentQueue& segs,
                           SegmentIter& it, double& x1, double& x2, double& x3, double& x4,
                           double& x5, PointIter& pv, PointIter& nx, TrajectoryPointAcc& state);
  int CheckProbe(SegmentQueue& segs, SegmentIter& it, PointIter& pv, PointIter& nx,
                 const PathConstraints& bounds, const double& expected_vel,
                 const TrajectoryPointAcc& before, const TrajectoryPointAcc& first,
                 const ProfileSPart& probe, ProfilePointGenerator& samples, bool& leave);

  // The probe walk proper (CheckProbe's loop); `last` is where it last interpolated the
  // bounds it reads, so that CheckProbe can bring the whole bound set there once.
  struct LerpAt {
    PointIter p;
    PointIter n;
    double s = 0.0;
    bool valid = false;
  };
  int WalkProbe(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                const PointIter& nx, const double& expected_vel, const TrajectoryPointAcc& first,
                const ProfileSPart& probe, ProfilePointGenerator& samples, bool& leave,
                LerpAt& last);

  // Replays a probe walk that was proven within the bounds but not made, so that the walk
  // record, the probe samples and the interpolated bounds stand as after a full walk. The
  // checker calls it when a curve ends, before it changes the segments' bounds.
  void FlushProbe();
  // True only when the walk CheckProbe would make from these arguments is proven to end
  // with kProbeOk or kProbeNegative (see the definition for the conditions). The proof tries
  // closed-form ranges of the probe curve first (walks that cross at most one breakpoint),
  // then, unless `samples` is false, a sampled test of the curve.
  bool ProbeProvenWithinBounds(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                               const PointIter& nx, const TrajectoryPointAcc& first,
                               const ProfileSPart& probe, bool samples = true);
  // The result that walk is proven to end with: kProbeOk (or kProbeNegative: the two act
  // alike), kProbeEndpoint (the closed-form proof of a walk that reaches an endpoint), or -1
  // when neither is proven.
  int ProvenProbeOutcome(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                         const PointIter& nx, const TrajectoryPointAcc& first,
                         const ProfileSPart& probe, bool samples = true);

  // A stop planned from one state reads no bounds: where they bind, the checker has the
  // curve step on under them from its present state.
  void LeaveStop() {
    if (m_state != kFollowingStop) return;
    m_state = kDecelerating;
    m_stop_cycle = 0;
  }
  // The checker resets the planner before each curve.
  void ResetForCurve() {
    m_state = kIdle;
    m_stop_cycle = 0;
    m_has_v_to_vmax = false;
    m_reach = -std::numeric_limits<double>::infinity();
    m_proof_reached_end = nullptr;
    for (PointMinima& m : m_minima) m = PointMinima();  // the points may change between curves
  }

  double m_dt;
  PathConstraints m_probe_constraints;
  ProfileTRecursive m_jerk_profile;
  double m_jerk_ramp_time;
  double m_acc_scale_limit;
  double m_jerk_scale_limit;
  ProfilePointGenerator m_probe_generator;
  int m_state = kIdle;
  int m_stop_cycle = 0;
  ProfileSAccel m_accel_profile;
  ProfileSRamp m_ramp_profile;
  ProfileSPart m_stop_profile;
  int m_probe_result = 0;
  // The curve comes to the velocity bound and goes on to it: the generator plays the result
  // curve. m_result_fills counts the times Plan filled that curve (with the walk from the
  // state it stepped to).
  bool m_has_v_to_vmax = false;
  int m_result_fills = 0;
  int m_probe_length = 0;
  bool m_probe_has_v_to_vmax = false;
  double m_probe_vel_diff = 0.0;
  TrajectoryPointAcc m_probe_final_state;
  bool m_expect_vel_check = true;
  // The change of s that the last Plan added to its input's s to give its output's (so that
  // a curve can be carried forward; see the checker).
  double m_last_step = 0.0;
  // The largest path length at which the probe walks of the present curve read bounds (their
  // samples, or the range a proof covered); +infinity once one crossed a segment's end.
  double m_reach = 0.0;

  // The inputs of the last probe walk while it is deferred (see FlushProbe).
  struct PendingWalk {
    SegmentQueue* segs = nullptr;
    SegmentIter it;
    PointIter pv;
    PointIter nx;
    PathConstraints bounds;
    double expected_vel = 0.0;
    TrajectoryPointAcc first;
    ProfileSPart probe;
    bool active = false;
  } m_pending;
  int m_proven_outcome = kProbeOk;  // what the last successful proof proved
  // Segment in which a probe of the present curve reached the end (see ProbeProvenWithinBounds).
  const PathSegmentNew* m_proof_reached_end = nullptr;
  // Minima of the point bounds over [from, to] of a segment, for the proof; per curve.
  struct PointMinima {
    const PathSegmentNew* seg = nullptr;
    PointIter from;
    PointIter to;
    double sdmax_lo = std::numeric_limits<double>::infinity();
    double traj_lo = std::numeric_limits<double>::infinity();
    double jmax_lo = std::numeric_limits<double>::infinity();
    // Adds a point; false when one of its bounds is not finite.
    bool Take(const MgPathPoint& q) {
      const PathConstraints& k = q.path_constraints;
      if (!std::isfinite(k.sdmax) || !std::isfinite(q.sd_traj) || !std::isfinite(k.jerk_max) ||
          !std::isfinite(k.jerk_min))
        return false;
      sdmax_lo = std::min(sdmax_lo, k.sdmax);
      traj_lo = std::min(traj_lo, q.sd_traj);
      jmax_lo = std::min(jmax_lo, k.jerk_max);
      return true;
    }
  };
  // Checks of the proofs common to both: sample 0 ending the walk (negative velocity), and
  // the walk's start inside the segment. -1 not proven, 1 proven (the walk ends at sample
  // 0), 0 go on (sample 0's bounds are then covered by the proof with the later samples).
  int ProbeProofStart(const SegmentIter& it, const PointIter& pv, const PointIter& nx,
                      const TrajectoryPointAcc& first) const;
  // The two proofs past those checks: from the curve's closed-form ranges (with the wider
  // or the exact range of a step's velocity term), and by sampling the curve.
  bool ProbeProvenByRanges(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                           const TrajectoryPointAcc& first, const ProfileSPart& probe);
  bool ProbeProvenByRanges(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                           const TrajectoryPointAcc& first, const ProfileSPart& probe,
                           bool exact_w);
  bool ProbeProvenBySamples(SegmentQueue& segs, const SegmentIter& it, const PointIter& pv,
                            const TrajectoryPointAcc& first, const ProfileSPart& probe);
  // ProbeEnvelopeOf at m_dt, from the envelopes of the probe curves met before: a curve's
  // envelope depends on its fields alone, and the curves braking from the same velocity
  // states recur from cycle to cycle.
  bool EnvelopeOf(const ProfileSPart& probe, bool exact_w, ProbeEnvelope& env);
  struct KnownEnvelope {
    bool ok = false;
    ProbeEnvelope env;
  };
  static constexpr int kEnvelopeKey = 17;
  BitMemo<kEnvelopeKey, KnownEnvelope, 128> m_envelopes;
  // Whether the velocities up to vel_top, checked against the bounds interpolated between
  // `from` and the first point at or beyond s_top of the segment, provably pass them.
  bool PointsBound(const PathSegmentNew& sg, const PointIter& from, const PointIter& last,
                   double s_top, double vel_top);
  static constexpr int kMinimaSlots = 2;
  PointMinima m_minima[kMinimaSlots];
  int m_minima_next = 0;
};

}  // namespace otgc
}  // namespace Planning

#endif  // VARNOS_PLANNING_OTGC_DECEL_INTERNAL_PLANNER_H
