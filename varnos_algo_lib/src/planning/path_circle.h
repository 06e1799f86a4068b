#pragma once

#include <boost/shared_ptr.hpp>

#include "planning/path.h"
#include "planning/rotation_path.h"

namespace Planning {

// Circular arc from a start to an end point, turning positively about the normal of the
// plane of motion; the orientation follows the fixed-axis interpolation. s is not clamped:
// beyond the ends the point continues around the circle.
class Path_Circle : public Path {
 public:
  // Centre constructor. normal: unit normal of the plane in the direction of travel; an
  // opposing normal (against the short arc) makes the motion go the long way.
  Path_Circle(const KDL::Frame& start, const KDL::Frame& end, const KDL::Vector& center,
              double eq_radius, const SlipData& zone, const KDL::Vector& normal,
              unsigned int mech_unit_index);
  // Through three frames; turns != 0 makes the arc that many full turns.
  Path_Circle(const KDL::Frame& start, const KDL::Frame& aux, const KDL::Frame& end,
              double eq_radius, const SlipData& zone, int turns, unsigned int mech_unit_index);

  // Centre of the circle through three points; false (center unchanged) when there is none.
  static bool GetCentor(const KDL::Vector& p1, const KDL::Vector& p2, const KDL::Vector& p3,
                        KDL::Vector& center);

  KDL::Frame Pos(double s) override;
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  double CircleAngle(double arc) override;
  double GetPathLengthTrans(double s0, double s1) override;
  double GetPathLengthRot(double s0, double s1) override;
  ~Path_Circle() override = default;
  Path* Clone() override;

  // Frame on the arc at arc length s whose y axis points to the centre.
  KDL::Frame PathFrame(double s);
  // The arc point at half the path length.
  KDL::Vector GetMid();
  // False when the given points admit no circle (no centre, or a radius below
  // kMinRadius). Such a path stands still at its start frame with length 0, and the
  // command that built it must refuse it.
  bool IsValid() const { return m_valid; }

  static constexpr double kCentreEps = 1e-10;
  static constexpr double kMinRadius = 1e-10;                    // [m]
  static constexpr double kRotDominantThreshold = 1e-5;          // [m] and [rad]
  static constexpr double kLongWayComponentDifference = 0.1;

  KDL::Vector m_start_pos;
  KDL::Vector m_aux_pos;
  KDL::Vector m_end_pos;
  double m_eq_radius = 1.0;
  KDL::Vector m_center;
  double m_radius = 0.0;
  KDL::Frame m_circle_frame;
  boost::shared_ptr<Rotation_Path> m_rot_path;
  double m_trans_scale = 1.0;  // arc length per unit of s
  double m_rot_scale = 1.0;    // orientation angle per unit of s

 private:
  Path_Circle(const Path_Circle&) = default;
  void SetBase(const KDL::Frame& start, const KDL::Frame& end, double eq_radius,
               const SlipData& zone, unsigned int mech_unit_index);
  // Rotation path, m_rot_angle and the path length rule, for the arc length m_trans_length.
  void FinishLength(const KDL::Frame& start, const KDL::Frame& end);
  void MakeInvalid(const KDL::Frame& start, const KDL::Frame& end);

  bool m_valid = true;
};

}  // namespace Planning
