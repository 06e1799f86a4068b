/*
 * Fills, reads and combines a fixed-size list of path states, of which the first m_total_num
 * entries are valid. Sequential reading goes through the cursor, while lookup by arc length goes
 * through the knots built by ArclengthParameterize. That index is not updated when states are
 * added or copied, so it has to be rebuilt before GetStateByArclength, and both calls need the
 * same dt.
 */
#include "planning/profile_point_generator.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace Planning {

namespace {
// The point (s, sd) moves through the phase plane at the rate (sd, sdd); this is the length of
// that rate, which integrates to the arc length.
double Speed(const TrajectoryPointAcc& p) { return std::sqrt(p.sd * p.sd + p.sdd * p.sdd); }
}  // namespace

TrajectoryPointAcc ProfilePointGenerator::ReadAt(int i) const {
  if (m_total_num <= 0) return TrajectoryPointAcc();
  return m_states[std::min(std::max(i, 0), m_total_num - 1)];
}

const TrajectoryPointAcc& ProfilePointGenerator::Last() const {
  // Static, so the returned reference stays valid for an empty list.
  static const TrajectoryPointAcc kZero;
  return m_total_num > 0 ? m_states[m_total_num - 1] : kZero;
}

bool ProfilePointGenerator::GetNextState(TrajectoryPointAcc& state) {
  state = ReadAt(m_read_index);
  // The cursor stops at m_total_num, from where the last state is repeated. The result is true
  // even then, so the end shows only through ReachEnd.
  if (m_read_index < m_total_num) ++m_read_index;
  return true;
}

bool ProfilePointGenerator::GetNextStateWithoutCounting(TrajectoryPointAcc& state) const {
  state = ReadAt(m_read_index);
  return true;
}

// Keeps what fits into this list's capacity and rewinds the cursor. The arc index is not carried
// over.
int ProfilePointGenerator::Copy(const ProfilePointGenerator& other) {
  const int n = std::min(other.m_total_num, GetCapacity());
  std::copy(other.m_states.begin(), other.m_states.begin() + n, m_states.begin());
  m_total_num = n;
  m_read_index = 0;
  return m_total_num;
}

void ProfilePointGenerator::Swap(ProfilePointGenerator& other) {
  // Swapping exchanges the buffers without copying states, so references obtained from At or Last
  // follow their states into the other object.
  m_states.swap(other.m_states);
  std::swap(m_read_index, other.m_read_index);
  std::swap(m_total_num, other.m_total_num);
  std::swap(m_arc_length, other.m_arc_length);
  std::swap(m_arc_time, other.m_arc_time);
  m_knot_arc.swap(other.m_knot_arc);
  m_knot_time.swap(other.m_knot_time);
}

int ProfilePointGenerator::AddPart(const ProfilePointGenerator& other) {
  // Appends only what other has not yet read, without moving its cursor; AddPartWithoutCounting
  // ignores the cursor and takes everything.
  for (int i = std::max(other.m_read_index, 0); i < other.m_total_num; ++i) AddPoint(other.m_states[i]);
  return m_total_num;
}

int ProfilePointGenerator::AddPartWithoutCounting(const ProfilePointGenerator& other) {
  for (int i = 0; i < other.m_total_num; ++i) AddPoint(other.m_states[i]);
  return m_total_num;
}

// Needs at least two states. Takes the time in which the mean jerk brings the acceleration to
// zero, or without jerk the acceleration brings the velocity to zero, capped at dt: sdd = 0.2 with
// a mean jerk of -50 gives 0.004 for dt = 0.01. The result can be 0.
double ProfilePointGenerator::LastIntervalLength(double dt) const {
  const TrajectoryPointAcc& a = m_states[m_total_num - 2];
  const TrajectoryPointAcc& b = m_states[m_total_num - 1];
  const double mean_jerk = (a.jerk + b.jerk) / 2.0;
  if (mean_jerk != 0.0) return std::min(dt, std::fabs(a.sdd / mean_jerk));
  if (a.sdd != 0.0) return std::min(dt, std::fabs(a.sd / a.sdd));
  return dt;
}

int ProfilePointGenerator::ArclengthParameterize(double& length, double dt) {
  // Below two states there is no interval; length and the existing index stay untouched.
  if (m_total_num < 2) return -1;
  m_knot_arc.clear();
  m_knot_time.clear();
  double arc = 0.0, time = 0.0;
  AddKnot(arc, time);
  // Trapezoidal sum over the full intervals. The last one is left out because its duration may be
  // shorter; with two states this loop does not run.
  for (int i = 0; i <= m_total_num - 3; ++i) {
    arc += dt * (Speed(m_states[i]) + Speed(m_states[i + 1])) / 2.0;
    time += dt;
    AddKnot(arc, time);
  }
  const double d = LastIntervalLength(dt);
  arc += d * (Speed(m_states[m_total_num - 2]) + Speed(m_states[m_total_num - 1])) / 2.0;
  time += d;
  AddKnot(arc, time);
  length = m_arc_length = arc;
  m_arc_time = time;
  return 0;
}

double ProfilePointGenerator::TimeAtArc(double x) const {
  // The pieces run between consecutive knots; a piece of zero width is constant.
  const long pieces = static_cast<long>(m_knot_arc.size()) - 1;
  if (x <= m_knot_arc.front()) x = m_knot_arc.front();
  if (x >= m_knot_arc.back()) x = m_knot_arc.back();
  long k = 0;
  if (pieces > 1) {
    long lo = 0, hi = pieces - 1;
    k = -1;
    // Binary search for the piece holding x. Both ends count as inside, so an x on a knot is
    // accepted by either neighbour.
    while (lo < hi) {
      const long mid = (lo + hi) / 2;
      if (x < m_knot_arc[mid]) {
        hi = mid - 1;
      } else if (x > m_knot_arc[mid + 1]) {
        lo = mid + 1;
      } else {
        k = mid;
        break;
      }
      if (hi == lo) {
        k = hi;
        break;
      }
    }
    if (k < 0) k = hi < 0 ? 0 : (lo > pieces - 1 ? pieces - 1 : lo);
  }
  const double x0 = m_knot_arc[k], dx = m_knot_arc[k + 1] - x0;
  const double y0 = m_knot_time[k];
  // A piece has zero width where both its states are at rest or its duration is 0; its start time
  // is then returned instead of dividing by zero.
  const double slope = dx != 0.0 ? (m_knot_time[k + 1] - y0) / dx : 0.0;
  return y0 + slope * (x - x0);
}

TrajectoryPointAcc ProfilePointGenerator::GetStateByArclength(double arc, double dt) const {
  if (m_total_num <= 0) return TrajectoryPointAcc();
  if (arc <= 0.0) return m_states[0];
  if (arc >= m_arc_length || m_knot_arc.size() < 2) return m_states[m_total_num - 1];
  const double t = TimeAtArc(arc);
  // All intervals before the last take a full dt, so the division gives the index of the state
  // before t.
  const int m = static_cast<int>(t / dt);
  if (m < 0) return m_states[0];
  if (m >= m_total_num - 1) return m_states[m_total_num - 1];
  double A = (t - m * dt) / dt;
  // The last interval is scaled by its own duration: with three states, dt = 0.01 and d = 0.004, t
  // = 0.012 gives m = 1 and A = 0.002 / 0.004 = 0.5. A zero duration selects the last state.
  if (m == m_total_num - 2) {
    const double d = LastIntervalLength(dt);
    A = d > 0.0 ? std::min((t - m * dt) / d, 1.0) : 1.0;
  }
  const TrajectoryPointAcc& a = m_states[m];
  const TrajectoryPointAcc& b = m_states[m + 1];
  TrajectoryPointAcc r;
  r.s = (1.0 - A) * a.s + A * b.s;
  r.sd = (1.0 - A) * a.sd + A * b.sd;
  r.sdd = (1.0 - A) * a.sdd + A * b.sdd;
  r.jerk = (1.0 - A) * a.jerk + A * b.jerk;
  // An interpolated state lies before the end; the first and last states returned above keep their
  // stored flag.
  r.over_traj = false;
  return r;
}

void ProfilePointGenerator::PrintAllStates() const {
  // Prints only the states from the cursor on and leaves the cursor where it is.
  for (int i = std::max(m_read_index, 0); i < m_total_num; ++i) std::cout << m_states[i] << std::endl;
}

}  // namespace Planning
