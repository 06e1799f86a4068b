// Synthetic segment queues for the online trajectory generator: one unit with one joint
// whose position is the path length (qds = 1), so the joint limits are the path bounds.
#ifndef VARNOS_TESTS_S8_OTGC_SEGMENT_HARNESS_H
#define VARNOS_TESTS_S8_OTGC_SEGMENT_HARNESS_H

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "planning/online_planner_otgc.h"
#include "planning/otgc_util.h"

namespace s8test {

using namespace Planning;

struct SegShape {
  double length = 0.5;    // path length of the segment
  double ds = 0.001;      // point spacing
  double sdmax = 1.0;     // velocity bound
  double sd_traj = 0.5;   // expected velocity
  double acc = 5.0;       // acceleration bound (and deceleration at rest)
  double jerk = 50.0;     // jerk bound
  bool endpoint = true;   // last point is an endpoint ...
  bool breakpoint = false;  // ... or a breakpoint
  double vel_ratio = 1.0;
  double s0 = 0.0;        // path length of the first point
  double drop_at = -1.0;  // from this path length on (if >= 0) ...
  double sdmax_after = 0.0;  // ... sdmax (and the expected velocity) drop to this
  double wave_depth = 0.0;   // sdmax dips smoothly by this share of itself ...
  double wave_length = 1.0;  // ... once every this path length
};

// One long straight run at sdmax 2 whose deceleration at rest is `acc`: the braking from a
// speed of 1 takes the deceleration checker's search 1 / acc seconds or more.
inline SegShape LongBrakingRun(double acc) {
  SegShape s;
  s.length = 50.0;
  s.ds = 0.01;
  s.sdmax = 2.0;
  s.sd_traj = 2.0;
  s.acc = acc;
  return s;
}

// A random chain of one to three moves joined at breakpoints, the last ending in an
// endpoint; chain `c` changes the path parameter at its junctions when odd. The scenario and
// the trace tests draw the same chains from the same seed.
inline std::vector<SegShape> RandomChain(std::mt19937& rng, int c) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = 1 + static_cast<int>(3 * u(rng));
  std::vector<SegShape> shapes;
  for (int k = 0; k < n; ++k) {
    SegShape s;
    s.length = 0.05 + 0.6 * u(rng);
    s.sdmax = 0.3 + 1.2 * u(rng);
    s.sd_traj = s.sdmax * (0.3 + 0.7 * u(rng));
    s.acc = 2 + 8 * u(rng);
    s.jerk = 10 * s.acc * (0.5 + u(rng));
    s.endpoint = k == n - 1;
    s.breakpoint = k < n - 1;
    shapes.push_back(s);
  }
  for (int k = 0; k + 1 < n; ++k) shapes[k].vel_ratio = c % 2 ? 0.5 + 1.5 * u(rng) : 1.0;
  return shapes;
}

// sdmax of the shape at path length s (the bound the sampler would have written).
inline double SdmaxAt(const SegShape& shape, double s) {
  const double base = shape.drop_at >= 0.0 && s >= shape.drop_at ? shape.sdmax_after : shape.sdmax;
  if (shape.wave_depth == 0.0) return base;
  const double phase = 2.0 * M_PI * (s - shape.s0) / shape.wave_length;
  return base * (1.0 - shape.wave_depth * (1.0 - std::cos(phase)) / 2.0);
}

inline MgPathPoint MakePoint(const SegShape& shape, double s) {
  MgPathPoint p(std::vector<unsigned int>{1});
  p.s = s;
  p.sd_traj = std::min(shape.sd_traj, SdmaxAt(shape, s));
  p.sd_original_traj = p.sd_traj;
  PathConstraints& k = p.path_constraints;
  k.s = s;
  k.sdmax = SdmaxAt(shape, s);
  k.sddmax = shape.acc;
  k.sddmin = -shape.acc;
  k.sdd_min_at_rest = -shape.acc;
  k.jerk_max = shape.jerk;
  k.jerk_min = -shape.jerk;
  MuPathPoint& mu = p.mu_points[0];
  mu.qds(0) = 1.0;
  mu.qdds(0) = 0.0;
  mu.a_vect.setConstant(1, 1.0);
  mu.b_vect.setZero(1);
  mu.c_vect.setZero(1);
  mu.d_vect.setZero(1);
  mu.e_vect.setConstant(1, shape.acc);
  mu.f_vect.setConstant(1, 1000.0);
  mu.g_vect.setZero(1);
  mu.h_vect.setConstant(1, shape.jerk);
  return p;
}

// The bounds a planner's cycle reads on a segment of `shape`: its velocity bound, its
// acceleration and jerk both ways, and the djerk bound.
inline PathConstraints CycleBounds(const SegShape& shape, double djerk) {
  PathConstraints K;
  K.sdmax = shape.sdmax;
  K.sddmax = shape.acc;
  K.sddmin = -shape.acc;
  K.sdddmax = shape.jerk;
  K.sdddmin = -shape.jerk;
  K.sddddmax = djerk;
  K.sddddmin = -djerk;
  return K;
}

// What a planner of one cycle is handed besides the state and its bounds: the state's place
// in the queue's first segment and a probe it must not use (no plan is being played).
struct PlanPlace {
  SegmentIter it;
  PointIter pv, nx;
  TrajectoryPointAcc probe;
};
inline bool PlaceState(SegmentQueue& q, const TrajectoryPointAcc& c, PlanPlace& at) {
  at.probe = c;
  at.probe.over_traj = true;
  at.it = q.begin();
  return otgc::FindPoints(at.it, c.s, at.pv, at.nx);
}

inline PathSegmentNew MakeSegment(const SegShape& shape) {
  PathSegmentNew seg;
  const int n = std::max(1, static_cast<int>(std::lround(shape.length / shape.ds)));
  for (int i = 0; i <= n; ++i) seg.AddPoint(MakePoint(shape, shape.s0 + shape.length * i / n));
  seg.m_data.back().is_endpoint = shape.endpoint;
  seg.m_data.back().is_breakpoint = shape.breakpoint;
  seg.m_vel_ratio = shape.vel_ratio;
  return seg;
}

// Drives the generator as its owner does, one cycle per step.
struct Drive {
  std::vector<TrajectoryPointAcc> states;  // one per cycle, as taken by the owner
  int segments_passed = 0;
  bool error = false;
  std::string alarm;
  std::string message;
  bool endpoint_stop = false;
  int cycles = 0;
  double max_sd_over_bound = -1e9;  // largest sd - sdmax of the front segment seen
};

// stop_at / quick_at: cycle at which to request a stop / quick stop (-1: never).
inline Drive DriveQueue(OnlinePlannerOTGCNew& otgc, SegmentQueue& q, TrajectoryPointAcc cur,
                 int max_cycles, int stop_at = -1, int quick_at = -1, double arc_limit = 0.0) {
  Drive d;
  for (int k = 0; k < max_cycles; ++k) {
    if (k == stop_at && otgc.m_otgc_state >= Otgc_Accel) otgc.m_stop_request = true;
    if (k == quick_at && otgc.m_otgc_state != Otgc_Stopped) {
      otgc.m_quick_stop_request = true;
      otgc.m_quick_stop_para.arc_limit = arc_limit;
    }
    TrajectoryPointAcc next = cur;
    const double bound = q.empty() || q.front().m_data.empty()
                             ? 0.0
                             : q.front().m_data.front().path_constraints.sdmax;
    otgc.Plan(q, cur, next, 0.0);
    ++d.cycles;
    cur = next;
    d.states.push_back(cur);
    if (!otgc.m_segment_passed) d.max_sd_over_bound = std::max(d.max_sd_over_bound, cur.sd - bound);
    if (otgc.m_error_flag) {
      d.error = true;
      d.alarm = otgc.m_alarm_code;
      d.message = otgc.m_error_msg;
      q.clear();
      otgc.Reset();
      break;
    }
    if (otgc.m_segment_passed) {
      d.segments_passed += otgc.m_segment_passed;
      for (int k = 0; k < otgc.m_segment_passed && !q.empty(); ++k) q.pop_front();
    } else if (!q.empty()) {
      q.front().PopPointsBefore(cur.s);
    }
    if (otgc.m_otgc_state == Otgc_Stopped && otgc.m_endpoint_stop) {
      d.endpoint_stop = true;
      break;
    }
    if (otgc.m_otgc_state == Otgc_Stopped && cur.sd == 0.0 && k > 0) break;
  }
  return d;
}

}  // namespace s8test

#endif  // VARNOS_TESTS_S8_OTGC_SEGMENT_HARNESS_H
