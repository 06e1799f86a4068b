#include "planning/velocity_bound_shaping.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/trajectory_new.h"

namespace Planning {

double DecelerationGivenUpWithin(double dv, double djerk) {
  // Raising a deceleration a to zero with the jerk growing at djerk from zero takes
  // t = sqrt(2 a / djerk), over which the velocity falls by 2/3 a t.
  if (!(dv > 0.0) || !(djerk > 0.0)) return 0.0;
  const double x = 1.5 * dv * std::sqrt(djerk / 2.0);
  return std::cbrt(x * x);
}

bool ShapeVelocityBounds(SegmentQueue& segs, std::size_t fresh, double jerk_ramp_time) {
  if (segs.empty() || !(jerk_ramp_time > 0.0)) return false;
  const double inf = std::numeric_limits<double>::infinity();
  const double ramp_cube2 = 2.0 * jerk_ramp_time * jerk_ramp_time * jerk_ramp_time;
  bool older_lowered = false;
  std::size_t walked = 0;
  // Walking backwards: the bound at the point after (env, at path length next_s, in the
  // parameter of the segment walked).
  double env = inf, next_s = 0.0;
  for (SegmentIter seg = segs.end(); seg != segs.begin();) {
    --seg;
    if (seg->m_trajectory && seg->m_trajectory->IsConveyerTrackEnable()) break;
    PathSegmentNew::PointQueue& data = seg->m_data;
    const double r = seg->m_vel_ratio;
    if (data.empty() || data.back().is_endpoint || !(r > 0.0)) {
      // The motion stops there (or the junction is unknown): nothing is approached beyond.
      env = inf;
    } else if (std::isfinite(env)) {
      // The next segment starts where this one ends, with r times this one's path velocity.
      env /= r;
      next_s = data.back().s;
    }
    for (std::size_t k = data.size(); k-- > 0;) {
      MgPathPoint& p = data[k];
      PathConstraints& pc = p.path_constraints;
      bool lowered = false;
      if (std::isfinite(env)) {
        const double jerk = std::min(pc.jerk_max, std::fabs(pc.jerk_min));
        const double djerk = std::min(jerk / jerk_ramp_time, otgc::DjerkSpeed(p) / ramp_cube2);
        const double a = DecelerationGivenUpWithin(env, djerk);
        const double reach = std::sqrt(env * env + 2.0 * a * std::max(next_s - p.s, 0.0));
        if (reach < pc.sdmax) {
          pc.sdmax = reach;
          lowered = true;
        }
      }
      // Each bound depends on the one after it alone: an older point that keeps its bound
      // keeps every bound before it as the walks before left them.
      if (walked >= fresh) {
        if (!lowered) return older_lowered;
        older_lowered = true;
      }
      ++walked;
      env = pc.sdmax;
      next_s = p.s;
    }
  }
  return older_lowered;
}

}  // namespace Planning
