#pragma once

#include <boost/shared_ptr.hpp>

#include "planning/path.h"
#include "planning/rotation_path.h"

namespace Planning {

// Straight line between two frames; the orientation turns about one fixed axis so that
// point and orientation reach the end together. A pure (or nearly pure) reorientation
// is measured by angle times the equivalent radius.
class Path_Line : public Path {
 public:
  Path_Line(const KDL::Frame& start, const KDL::Frame& end, double eq_radius, SlipData zone,
            unsigned int mech_unit_index);

  // s is clamped to [0, m_path_length].
  KDL::Frame Pos(double s) override;
  // Vel and Acc do not clamp s.
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  double GetPathLengthTrans(double s0, double s1) override;
  double GetPathLengthRot(double s0, double s1) override;
  ~Path_Line() override = default;
  // Shares the rotation path with this line.
  Path* Clone() override;

  // Below this distance [m] a larger rotation angle measures the path instead.
  static constexpr double kRotDominantDistance = 0.001;

  KDL::Vector m_start_pos;
  KDL::Vector m_end_pos;
  double m_eq_radius = 1.0;  // [m per rad]
  KDL::Vector m_direction;   // unit vector start -> end (x axis for coincident points)
  boost::shared_ptr<Rotation_Path> m_rot_path;
  double m_trans_scale = 1.0;  // distance along m_direction per unit of s
  double m_rot_scale = 1.0;    // angle turned per unit of s

 private:
  Path_Line(const Path_Line&) = default;
};

}  // namespace Planning
