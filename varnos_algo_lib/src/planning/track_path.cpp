/*
 * Moves one axis linearly along with a motion's main path. A track scales main-path length by a
 * ratio its owner must set, while the external axis is driven by its own travel and keeps a window
 * of the main path as fractions. Travel that is too short switches the axis to a constant
 * position.
 */
#include "planning/track_path.h"

#include <cmath>

namespace Planning {

TrackPath::TrackPath(const double& start, const double& end, unsigned int mech_unit_index)
    : m_start_value(start), m_end_value(end), m_mech_unit_index(mech_unit_index) {
  SetTravel();
}

void TrackPath::SetTravel() {
  const double d = m_end_value - m_start_value;
  // The negated comparison also sends a NaN travel to the branch that stands still.
  if (!(std::fabs(d) >= kMinAxisTravel)) {
    m_direction = 0.0;
    m_length = 0.0;
    m_moving = false;
  } else {
    m_direction = d > 0.0 ? 1.0 : -1.0;
    m_length = std::fabs(d);
    m_moving = true;
  }
}

double TrackPath::Pos(double s) {
  // With start 1, end 3 and ratio 0.5, s = 2 gives 2 and s = 4 gives 3. While the ratio is still 0
  // the axis stays at its start.
  return m_moving ? m_start_value + s * m_ratio * m_direction : m_start_value;
}

double TrackPath::Vel(double) { return m_ratio * m_direction; }

double TrackPath::Acc(double) { return 0.0; }

int TrackPath::GetPathMappings(double s, double& pos, KDL::Twist& d1, KDL::Twist& d2) {
  pos = Pos(s);
  d1 = KDL::Twist::Zero();
  d1[0] = m_direction;
  d2 = KDL::Twist::Zero();
  return 0;
}

#ifndef VARNOS_SIX_AXIS
ExternalAxisPath::ExternalAxisPath(const double& start, const double& end, double start_percent,
                                   double end_percent)
    : m_start_value(start),
      m_end_value(end),
      m_start_percent(start_percent >= 0.0 && start_percent <= 1.0 ? start_percent : 0.0),
      m_end_percent(end_percent >= 0.0 && end_percent <= 1.0 ? end_percent : 1.0) {
  const double d = end - start;
  if (!(std::fabs(d) >= kMinAxisTravel)) {
    m_direction = 0.0;
    m_length = 0.0;
    m_moving = false;
  } else {
    m_direction = d / std::fabs(d);
    m_length = std::fabs(d);
    m_moving = true;
  }
}

double ExternalAxisPath::Pos(double s) {
  return m_moving ? m_start_value + s * m_direction : m_end_value;
}

double ExternalAxisPath::Vel(double) { return m_direction; }

double ExternalAxisPath::Acc(double) { return 0.0; }

int ExternalAxisPath::GetPathMappings(double s, double& pos, double& vel, double& acc) {
  pos = Pos(s);
  vel = Vel(s);
  acc = Acc(s);
  return 0;
}

void ExternalAxisPath::SetSPercent(double s_from, double s_to) {
  // For a main path from 2 to 10 and fractions 0.25 and 0.75 the window is 4 to 8.
  m_s_start = s_from + (s_to - s_from) * m_start_percent;
  m_s_end = s_from + (s_to - s_from) * m_end_percent;
}
#endif

}  // namespace Planning
