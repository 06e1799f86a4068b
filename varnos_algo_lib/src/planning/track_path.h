#pragma once

// One-dimensional paths moved along with the main path of a motion: a robot track (or any
// one-axis unit) and, on the four-axis robot, its fourth joint as an external axis.
// Values in the axis' units (m for a track, rad for a revolute joint); s is the main
// path's length. Nothing is clamped.

#include <cstdint>

#include <kdl/frames.hpp>

namespace Planning {

// Travel below this counts as no motion.
constexpr double kMinAxisTravel = 1e-5;

class TrackPath {
 public:
  TrackPath(const double& start, const double& end, unsigned int mech_unit_index);
  virtual ~TrackPath() = default;
  virtual double Pos(double s);
  // Derivative of the axis position by s.
  virtual double Vel(double s);
  virtual double Acc(double s);
  // pos through Pos; d1's first component is the sense of travel (+-1, 0), d2 zero.
  int GetPathMappings(double s, double& pos, KDL::Twist& d1, KDL::Twist& d2);

  double m_start_value = 0.0;
  double m_end_value = 0.0;
  double m_direction = 0.0;  // +1, -1, or 0 when the axis does not move
  double m_length = 0.0;
  double m_ratio = 0.0;  // axis travel per unit of main-path length; set by the owner
  bool m_moving = false;
  uint32_t m_mech_unit_index = 0;

 protected:
  // Sets direction, length and the moving flag from the stored start and end values.
  void SetTravel();
};

#ifndef VARNOS_SIX_AXIS
// The four-axis robot's fourth joint moved as an external axis, parameterised by its own
// travel, active in a window of the main path.
class ExternalAxisPath {
 public:
  // Fractions outside [0, 1] become 0 (start) and 1 (end).
  ExternalAxisPath(const double& start, const double& end, double start_percent,
                   double end_percent);
  virtual ~ExternalAxisPath() = default;
  // s is the joint's own travel from the start.
  virtual double Pos(double s);
  virtual double Vel(double s);
  virtual double Acc(double s);
  int GetPathMappings(double s, double& pos, double& vel, double& acc);
  // The window as main-path lengths, from the main path's start and end lengths.
  void SetSPercent(double s_from, double s_to);

  double m_start_value = 0.0;
  double m_end_value = 0.0;
  double m_direction = 0.0;
  double m_length = 0.0;
  double m_start_percent = 0.0;
  double m_end_percent = 1.0;
  double m_s_start = 0.0;
  double m_s_end = 0.0;
  bool m_moving = false;
  bool m_own_travel = false;  // the joint's travel is the motion's parameter
};
#endif

}  // namespace Planning
