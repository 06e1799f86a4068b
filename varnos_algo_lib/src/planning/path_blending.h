#pragma once

#include <vector>

#include <Eigen/Core>

#include "planning/path.h"
#include "planning/spline.h"

namespace Planning {

// Smooth curve that leaves the first path at lambda * L1 and joins the second at mu * L2
// instead of stopping at the corner between them. Its path length is measured in
// translation, in orientation angle or in a composite of both, by what the two paths do
// (m_blend_mode). The blend evaluates owned clones of both paths, so it never depends on
// the lifetime of the paths handed in; m_path1/m_path2 are kept for reading only.
class PathBlendingNew : public Path {
 public:
  // The first path's end must coincide with the second path's start. A pair that cannot
  // be blended (a path of another kind, a path of length 0, a circle after a
  // reorientation, no zone) gives a blend of length 0 standing at the corner, with
  // IsValid() false; the caller then moves through the corner with a fine point instead.
  PathBlendingNew(Path* first, Path* second, SlipData zone);
  ~PathBlendingNew() override;

  KDL::Frame Pos(double s) override;
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  // Straight distance between the points at s0 and s1.
  double GetPathLengthTrans(double s0, double s1) override;
  // Angle of the relative rotation between the frames at s0 and s1.
  double GetPathLengthRot(double s0, double s1) override;
  Path* Clone() override;

  // Frame at blend parameter u in [0, 1].
  KDL::Frame PosParam(double u);
  // Translational speed |dP/du| and quaternion speed |dq/du| (the rotational speed is
  // twice it).
  double pdot(double u) const;
  double qdot(double u) const;
  // Simpson's rule with 100 intervals of pdot (rot false) or of 2 qdot (rot true).
  double integrate_pathlength(double u0, double u1, bool rot);
  // Each rebuilds m_spline and returns the measured length.
  double TranslationArclength();
  double RotationArclength();
  double CompositeArclength();

  bool IsValid() const { return m_valid; }
  // Path length at the blend's sharpest turn: the knot of its length spline where the path
  // moves least per unit of u (the apex of a blend between two lines, where a corner that
  // nearly goes back on itself turns within far less than a sampling step); -1 for an
  // invalid blend.
  double TurnS() const { return m_valid ? m_turn_s : -1.0; }

  Path* m_path1 = nullptr;  // as handed in, not owned
  Path* m_path2 = nullptr;
  Path* m_path1_copy = nullptr;  // owned
  Path* m_path2_copy = nullptr;
  SlipData m_zone;
  double m_trans_extent = 0.0;
  double m_rot_extent = 0.0;
  double m_circle_arc = 0.0;
  double m_start_fraction = 1.0;  // lambda
  double m_end_fraction = 0.0;    // mu
  int32_t m_path1_kind = 0;       // 0 translation, 1 orientation only, 2 both
  int32_t m_path2_kind = 0;
  int32_t m_blend_mode = 1;       // 0 angle, 1 translation, 2/3 composite
  double m_max_fraction = 0.4;
  CubicSpline m_spline;  // blend path length -> u
  KDL::Frame m_corner;

 private:
  double m_turn_s = -1.0;  // see TurnS
  double m_turn_speed = 0.0;

  PathBlendingNew(const PathBlendingNew& other);
  PathBlendingNew& operator=(const PathBlendingNew&) = delete;

  struct Sigmas {
    double s1, ds1, dds1, s2, ds2, dds2;
  };
  Sigmas SigmaAt(double u) const;
  // Blend orientation from the paths' orientations (q1, q2 as (w, x, y, z)) and their
  // first and second derivatives by u; writes the rotation and the angular velocity and
  // acceleration by u. Defined for any two orientations, equal ones too (the midpoint of
  // two unit quaternions on one side is never zero).
  void BlendOrientation(const KDL::Rotation& r1, const KDL::Vector& w1, const KDL::Vector& a1,
                        const KDL::Rotation& r2, const KDL::Vector& w2, const KDL::Vector& a2,
                        KDL::Rotation& rot, KDL::Vector& w, KDL::Vector& a) const;
  bool Construct(SlipData zone);
  // The length spline u(s): knots from u = 0 (StartKnots), one step of the integration to u + h
  // after another (Step, returning u + h), knots added where a piece strays from the arc
  // length (RefineKnots), then the spline's pieces (FinishKnots, returning the length).
  struct Knot {
    double s, u, speed;
  };
  template <class Speed>
  void StartKnots(Speed& speed);
  template <class Speed>
  double Step(Speed& speed, double u, double h);
  template <class Speed>
  void Integrate(Speed& speed, double u0, double v0, double um, double u1, double v1);
  template <class Speed>
  std::vector<double> RefineKnots(Speed& speed);
  std::vector<double> KnotSlopes() const;
  double FinishKnots(const std::vector<double>& slope);
  std::vector<Knot> m_knots;  // while the spline is built

  bool m_valid = false;
  double m_l1 = 0.0;
  double m_l2 = 0.0;
};

}  // namespace Planning
