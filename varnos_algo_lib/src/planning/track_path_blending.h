#pragma once

#include "planning/track_path.h"

namespace Planning {

class CubicSpline;
class PathBlendingNew;
class JntPathBlendingNew;

// Track position during a blend: follows the blend polynomials of the Cartesian or joint
// blend it accompanies. Not owning: whoever builds it keeps the blend and both track
// paths alive while it is used. The blend's path lengths and fractions are read once, at
// construction.
class TrackPathBlendingNew : public TrackPath {
 public:
  TrackPathBlendingNew(PathBlendingNew* blend, TrackPath* track1, TrackPath* track2);
  TrackPathBlendingNew(JntPathBlendingNew* blend, TrackPath* track1, TrackPath* track2);
  ~TrackPathBlendingNew() override = default;

  double Pos(double s) override;
  double Vel(double s) override;

  PathBlendingNew* m_cart_blend = nullptr;
  JntPathBlendingNew* m_jnt_blend = nullptr;
  TrackPath* m_track1 = nullptr;
  TrackPath* m_track2 = nullptr;
  bool m_use_cart = false;

 private:
  void Init(double l1, double l2, double f1, double f2, double blend_length);
  const CubicSpline& Spline() const;

  double m_f1 = 1.0;  // blend start fraction on the first path
  double m_f2 = 0.0;  // blend end fraction on the second path
  double m_l1 = 0.0;  // lengths of the two blended paths
  double m_l2 = 0.0;
};

}  // namespace Planning
