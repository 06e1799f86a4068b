/*
 * Computes a track's position and its derivative while the main motion blends from one path into
 * the next. The accompanying blend's spline turns path length into a progress x from 0 to 1; the
 * first track fades out over x while the second fades in. The spline is read from the blend at
 * each call, so the blend must outlive this object.
 */
#include "planning/track_path_blending.h"

#include <algorithm>
#include <cmath>

#include "planning/jnt_path_blending.h"
#include "planning/path_blending.h"

namespace Planning {

namespace {

double H(double x) { return x * x * (3.0 - 2.0 * x); }

}  // namespace

TrackPathBlendingNew::TrackPathBlendingNew(PathBlendingNew* blend, TrackPath* track1,
                                           TrackPath* track2)
    : TrackPath(0.0, 0.0, 0), m_cart_blend(blend), m_track1(track1), m_track2(track2),
      m_use_cart(true) {
  Init(blend->m_path1 ? blend->m_path1->m_path_length : 0.0,
       blend->m_path2 ? blend->m_path2->m_path_length : 0.0, blend->m_start_fraction,
       blend->m_end_fraction, blend->m_path_length);
}

TrackPathBlendingNew::TrackPathBlendingNew(JntPathBlendingNew* blend, TrackPath* track1,
                                           TrackPath* track2)
    : TrackPath(0.0, 0.0, 0), m_jnt_blend(blend), m_track1(track1), m_track2(track2),
      m_use_cart(false) {
  Init(blend->m_path1 ? blend->m_path1->m_path_length : 0.0,
       blend->m_path2 ? blend->m_path2->m_path_length : 0.0, blend->m_start_fraction,
       blend->m_end_fraction, blend->m_path_length);
}

// The start and end values must be set before SetTravel, which derives the length the ratio needs.
// Both tracks are taken to be the same unit, the first one's.
void TrackPathBlendingNew::Init(double l1, double l2, double f1, double f2, double blend_length) {
  m_l1 = l1;
  m_l2 = l2;
  m_f1 = f1;
  m_f2 = f2;
  m_mech_unit_index = m_track1->m_mech_unit_index;
  m_start_value = m_track1->Pos(f1 * l1);
  m_end_value = m_track2->Pos(f2 * l2);
  SetTravel();
  if (std::fabs(blend_length) > kMinAxisTravel) m_ratio = m_length / blend_length;
}

const CubicSpline& TrackPathBlendingNew::Spline() const {
  return m_use_cart ? m_cart_blend->m_spline : m_jnt_blend->m_spline;
}

double TrackPathBlendingNew::Pos(double s) {
  const CubicSpline& sp = Spline();
  // A blend without spline (not blendable) stands at its start.
  const double x = sp.size() > 0 ? std::clamp(sp.pos(s), 0.0, 1.0) : 0.0;
  // d is what the blend cuts off the first path, f what it cuts off the second. The two
  // polynomials integrate 1 - H and H, so the first path runs on to its end and the second starts
  // from 0. With d = f = 2, x = 0.5 adds 1.625 on the first and 0.375 on the second. Subtracting
  // the second track's start leaves just its travel.
  const double d = m_l1 * (1.0 - m_f1);
  const double f = m_f2 * m_l2;
  return m_track1->Pos(m_f1 * m_l1 + 2.0 * d * (x - x * x * x + x * x * x * x / 2.0)) +
         m_track2->Pos(f * (2.0 * x * x * x - x * x * x * x)) - m_track2->Pos(0.0);
}

double TrackPathBlendingNew::Vel(double s) {
  const CubicSpline& sp = Spline();
  if (sp.size() == 0) return 0.0;
  const double x = sp.pos(s);
  const double xp = sp.vel(s);
  // H is held at 0 or 1 outside its range, where the cubic would run away.
  const double h = x > 1.0 ? 1.0 : (x < 0.0 ? 0.0 : H(x));
  const double d = m_l1 * (1.0 - m_f1);
  const double f = m_f2 * m_l2;
  return xp * (m_track1->m_direction * m_track1->m_ratio * 2.0 * d * (1.0 - h) +
               m_track2->m_direction * m_track2->m_ratio * 2.0 * f * h);
}

}  // namespace Planning
