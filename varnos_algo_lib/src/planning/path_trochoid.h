#pragma once

#include "planning/path.h"
#include "planning/spline.h"

namespace Planning {

// Weaving path: the tool point runs on loops of radius r whose centre advances by the
// pitch a per loop along the line start -> end, in the plane of start, aux and end. The
// orientation stays the start orientation. s is the arc length (not clamped: beyond the
// end the loops continue).
class PathTrochoid : public Path {
 public:
  // SetData results.
  enum SetDataResult : int32_t {
    kOk = 0,
    kPointsTooClose = -1,
    kCollinear = -2,
    kRadiusOrPitchTooSmall = -3,
    kRadiusBelowPitch = -4,
    kNoRoomForALoop = -5,
  };

  // Empty; must not be evaluated before SetData returned 0.
  PathTrochoid();

  // Builds the path; 0, or a negative SetDataResult with a line on standard output.
  int32_t SetData(const KDL::Frame& start, const KDL::Frame& aux, const KDL::Frame& end, double r,
                  double a, unsigned int mech_unit_index);
  // Rebuilds the arc-length spline of one loop; returns the loop's length.
  double ArclengthParameterize();

  KDL::Frame Pos(double s) override;
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  double GetPathLengthTrans(double s0, double s1) override;
  double GetPathLengthRot(double s0, double s1) override;
  ~PathTrochoid() override = default;
  Path* Clone() override;

  KDL::Frame m_start_frame;
  KDL::Frame m_end_frame;
  double m_loop_radius = 0.0;
  double m_pitch = 0.0;
  KDL::Frame m_local_frame;
  CubicSpline m_spline;  // arc length within a loop -> loop parameter 0..1
  int32_t m_loop_count = 0;
  double m_loop_length = 0.0;
  double m_half_loop_length = 0.0;

 private:
  PathTrochoid(const PathTrochoid&) = default;
  struct LoopPoint {
    KDL::Vector p, dp, ddp;  // curve and its derivatives by u, local frame
    double up, upp;          // du/ds, d2u/ds2
  };
  LoopPoint Evaluate(double s) const;
};

}  // namespace Planning
