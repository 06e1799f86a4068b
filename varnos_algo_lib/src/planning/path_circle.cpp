/*
 * Evaluates a circular arc as a function of one path parameter s, position and orientation
 * together. Both constructors run SetBase, then find radius, angle and a circle frame at the
 * centre with x towards the start and z along the turning normal, and end in FinishLength, which
 * decides what s measures. Points that give no circle go to MakeInvalid instead, and the
 * evaluation methods then test m_valid before they divide by the radius. Position uses s times
 * m_trans_scale as arc length, orientation uses s times m_rot_scale as angle.
 */
#include "planning/path_circle.h"

#include <algorithm>
#include <cmath>

namespace Planning {

namespace {

constexpr double kZeroAngle = 1e-10;

// Tests component by component, not the norm, so a vector can be slightly longer than eps and
// still pass.
bool AllWithin(const KDL::Vector& v, double eps) {
  return std::fabs(v.x()) <= eps && std::fabs(v.y()) <= eps && std::fabs(v.z()) <= eps;
}

// Works on a copy. KDL turns a vector shorter than KDL::epsilon into the x axis (1, 0, 0), so the
// result has length 1 even for zero input.
KDL::Vector Unit(KDL::Vector v) {
  v.Normalize(KDL::epsilon);
  return v;
}

}  // namespace

// Intersects the perpendicular bisectors of p1p2 and p1p3 within the plane of the points. For
// (1,0,0), (0,1,0), (-1,0,0) the directions are b = (0.707, 0.707, 0) and a = (0, 1, 0), t is
// -0.707, and (0.5, 0.5, 0) + b * t gives the centre (0, 0, 0).
bool Path_Circle::GetCentor(const KDL::Vector& p1, const KDL::Vector& p2, const KDL::Vector& p3,
                            KDL::Vector& center) {
  if (AllWithin(p1 - p2, kCentreEps)) return false;
  const KDL::Vector u = p2 - p1;
  const KDL::Vector w = p3 - p1;
  const KDL::Vector n = u * w;
  // The cross product vanishes for collinear points and also for p3 equal to p1, so a closed
  // circle can't be given by repeating its start as the end.
  if (AllWithin(n, kCentreEps)) return false;
  KDL::Vector b = u * n;
  KDL::Vector a = w * n;
  b.Normalize(kCentreEps);
  a.Normalize(kCentreEps);
  const double e = KDL::dot(a, a);
  const double i = KDL::dot(a, b);
  // With a and b of unit length this is the squared sine of the angle between the bisectors; near
  // zero they are parallel and t would blow up.
  const double j = e * KDL::dot(b, b) - i * i;
  if (std::fabs(j) <= kCentreEps) return false;
  const KDL::Vector d = (p2 - p3) / 2.0;
  const double t = (i * KDL::dot(a, d) - e * KDL::dot(b, d)) / j;
  center = (p1 + p2) / 2.0 + b * t;
  return true;
}

// Sets what doesn't depend on the circle's geometry. It has to run first, because the constructors
// read the stored positions and FinishLength reads m_eq_radius.
void Path_Circle::SetBase(const KDL::Frame& start, const KDL::Frame& end, double eq_radius,
                          const SlipData& zone, unsigned int mech_unit_index) {
  m_slip_data = zone;
  m_start_pos = start.p;
  m_aux_pos = KDL::Vector::Zero();
  m_end_pos = end.p;
  // A non-positive radius would make a reorientation infinitely fast (as for the line).
  m_eq_radius = eq_radius > 0.0 ? eq_radius : 1.0;
  m_center = KDL::Vector::Zero();
  m_mech_unit_index = mech_unit_index;
  m_path_type = PATH_CIRCLE;
  m_rot_dominant = false;
}

// Needs m_trans_length to be set already. Both scales are chosen so that arc and rotation reach
// their ends at the same s, namely m_path_length.
void Path_Circle::FinishLength(const KDL::Frame& start, const KDL::Frame& end) {
  m_rot_path.reset(new Rotation_Path_Quaternion(start.M, end.M));
  m_rot_angle = m_rot_path->GetRotateAngle();
  m_trans_scale = 1.0;
  m_rot_scale = 1.0;
  if (m_trans_length == 0.0 && m_rot_angle == 0.0) {
    m_path_length = 0.0;
  } else if (m_trans_length < kRotDominantThreshold && m_rot_angle > kRotDominantThreshold) {
    // An angle of 0.5 rad with an equivalent radius of 0.2 gives length 0.1 and m_rot_scale 5, so
    // s = 0.1 turns the full 0.5 rad.
    m_path_length = m_rot_angle * m_eq_radius;
    m_rot_scale = 1.0 / m_eq_radius;
    m_trans_scale = m_trans_length / (m_rot_angle * m_eq_radius);
  } else {
    m_path_length = m_trans_length;
    // An arc of 2 m with 1 rad of rotation turns 0.5 rad per metre. The test for zero covers an
    // arc of length 0 whose angle is too small for the branch above.
    m_rot_scale = m_trans_length > 0.0 ? m_rot_angle / m_trans_length : 0.0;
  }
}

// Builds the rotation path even here, because Pos reads the start orientation from it on an
// invalid path.
void Path_Circle::MakeInvalid(const KDL::Frame& start, const KDL::Frame& end) {
  m_valid = false;
  m_center = m_start_pos;
  m_radius = 0.0;
  m_circle_frame = KDL::Frame(start.M, m_start_pos);
  m_rot_path.reset(new Rotation_Path_Quaternion(start.M, end.M));
  m_rot_angle = m_rot_path->GetRotateAngle();
  m_trans_length = 0.0;
  m_path_length = 0.0;
  m_trans_scale = 1.0;
  m_rot_scale = 0.0;
}

Path_Circle::Path_Circle(const KDL::Frame& start, const KDL::Frame& end,
                         const KDL::Vector& center, double eq_radius, const SlipData& zone,
                         const KDL::Vector& normal, unsigned int mech_unit_index) {
  SetBase(start, end, eq_radius, zone, mech_unit_index);
  m_center = center;
  // The radius comes from the end point; the start point is expected at the same distance from the
  // centre.
  m_radius = (m_end_pos - m_center).Norm();
  // Written as a negated comparison so that a NaN radius is refused too.
  if (!(m_radius >= kMinRadius)) {
    MakeInvalid(start, end);
    return;
  }
  const KDL::Vector rs = m_start_pos - m_center;
  const KDL::Vector re = m_end_pos - m_center;
  // Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp. The result
  // is the short way round, 0 to pi.
  double alpha = std::acos(std::clamp(KDL::dot(rs, re) / (m_radius * m_radius), -1.0, 1.0));
  const KDL::Vector ns = Unit(Unit(rs) * Unit(re));
  const KDL::Vector diff = normal - ns;
  const bool differ = std::fabs(diff.x()) >= kLongWayComponentDifference ||
                      std::fabs(diff.y()) >= kLongWayComponentDifference ||
                      std::fabs(diff.z()) >= kLongWayComponentDifference;
  // A quarter circle whose given normal opposes that of the short arc becomes 2 pi - pi/2 = 3
  // pi/2, travelled the other way.
  if (KDL::dot(normal, ns) < 0.0 && differ) alpha = 2.0 * M_PI - alpha;
  m_trans_length = alpha * m_radius;

  const KDL::Vector x = rs / m_radius;
  // For a normal perpendicular to the radius, y is the direction of travel at the start, so a
  // growing angle moves along the arc as intended.
  const KDL::Vector y = normal * x;
  m_circle_frame = KDL::Frame(KDL::Rotation(x, y, normal), m_center);
  FinishLength(start, end);
}

Path_Circle::Path_Circle(const KDL::Frame& start, const KDL::Frame& aux, const KDL::Frame& end,
                         double eq_radius, const SlipData& zone, int turns,
                         unsigned int mech_unit_index) {
  SetBase(start, end, eq_radius, zone, mech_unit_index);
  m_aux_pos = aux.p;
  if (!GetCentor(m_start_pos, m_aux_pos, m_end_pos, m_center)) {
    MakeInvalid(start, end);
    return;
  }
  m_radius = (m_start_pos - m_center).Norm();
  if (!(m_radius >= kMinRadius)) {
    MakeInvalid(start, end);
    return;
  }
  // Taken from the chords start to aux and aux to end, so that a positive turn about n passes the
  // aux point before the end point.
  const KDL::Vector n = Unit((m_aux_pos - m_start_pos) * (m_end_pos - m_aux_pos));
  const KDL::Vector rs = m_start_pos - m_center;
  const KDL::Vector re = m_end_pos - m_center;
  const KDL::Vector x = rs / m_radius;
  m_circle_frame = KDL::Frame(KDL::Rotation(x, n * x, n), m_center);
  double alpha = std::acos(std::clamp(KDL::dot(re, rs) / (m_radius * m_radius), -1.0, 1.0));
  if (turns != 0) {
    // Full turns replace the computed angle: with turns = 2 the arc is 4 pi long and finishes at
    // the start point, while the orientation still goes to that of the end frame.
    alpha = turns * 2.0 * M_PI;
  } else if (KDL::dot(rs * re, n) < 0.0) {
    // Radii whose cross product opposes n mean more than half a circle. With start at 0, aux at 90
    // and end at 270 degrees, acos gives 90 and this makes it 270.
    alpha = 2.0 * M_PI - alpha;
  }
  m_trans_length = alpha * m_radius;
  FinishLength(start, end);
}

KDL::Frame Path_Circle::Pos(double s) {
  if (!m_valid) return KDL::Frame(m_rot_path->GetRotation(0.0), m_start_pos);
  const double th = s * m_trans_scale / m_radius;
  const KDL::Vector& X = m_circle_frame.M.UnitX();
  const KDL::Vector& Y = m_circle_frame.M.UnitY();
  return KDL::Frame(m_rot_path->GetRotation(s * m_rot_scale),
                    m_center + m_radius * (std::cos(th) * X + std::sin(th) * Y));
}

KDL::Twist Path_Circle::Vel(double s, double sd) {
  if (!m_valid) return KDL::Twist::Zero();
  const double th = s * m_trans_scale / m_radius;
  const double thd = m_trans_scale * sd / m_radius;
  const KDL::Vector X = m_circle_frame.M.UnitX();
  const KDL::Vector Y = m_circle_frame.M.UnitY();
  return KDL::Twist(m_radius * thd * (-std::sin(th) * X + std::cos(th) * Y),
                    m_rot_path->Vel(s * m_rot_scale, sd * m_rot_scale));
}

KDL::Twist Path_Circle::Acc(double s, double sd, double sdd) {
  if (!m_valid) return KDL::Twist::Zero();
  const double th = s * m_trans_scale / m_radius;
  const double thd = m_trans_scale * sd / m_radius;
  const double thdd = m_trans_scale * sdd / m_radius;
  const KDL::Vector X = m_circle_frame.M.UnitX();
  const KDL::Vector Y = m_circle_frame.M.UnitY();
  const double c = std::cos(th), sn = std::sin(th), r = m_radius;
  // The terms with thd squared point to the centre, those with thdd along the tangent. At radius
  // 0.5 and arc speed 1, thd is 2 and the pull to the centre is 0.5 * 4 = 2.
  return KDL::Twist((-r * c * thd * thd - r * sn * thdd) * X + (-r * sn * thd * thd + r * c * thdd) * Y,
                    m_rot_path->Acc(s * m_rot_scale, sd * m_rot_scale, sdd * m_rot_scale));
}

int32_t Path_Circle::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                     KDL::Twist& d2) {
  frame = Pos(s);
  if (!m_valid) {
    d1 = KDL::Twist::Zero();
    d2 = KDL::Twist::Zero();
    return 0;
  }
  const double th = s * m_trans_scale / m_radius;
  const double thp = m_trans_scale / m_radius;
  const KDL::Vector X = m_circle_frame.M.UnitX();
  const KDL::Vector Y = m_circle_frame.M.UnitY();
  const double c = std::cos(th), sn = std::sin(th);
  // Same as Vel with sd = 1; d2 below is Acc with sd = 1 and sdd = 0.
  d1 = KDL::Twist(m_radius * thp * (-sn * X + c * Y),
                  m_rot_path->Vel(s * m_rot_scale, m_rot_scale));
  d2 = KDL::Twist(-m_radius * thp * thp * (c * X + sn * Y),
                  m_rot_path->Acc(s * m_rot_scale, m_rot_scale, 0.0));
  return 0;
}

// Takes a true arc length, not s, so m_trans_scale is not applied.
double Path_Circle::CircleAngle(double arc) { return m_valid ? arc / m_radius : 0.0; }

double Path_Circle::GetPathLengthTrans(double s0, double s1) {
  if (m_path_length < kZeroAngle) return 0.0;
  return std::fabs(s1 - s0) * m_trans_length / m_path_length;
}

double Path_Circle::GetPathLengthRot(double s0, double s1) {
  if (std::fabs(m_rot_angle) < kZeroAngle || m_path_length <= 0.0) return 0.0;
  return m_rot_angle * std::fabs(s1 - s0) / m_path_length;
}

// The copy shares m_rot_path through the shared pointer.
Path* Path_Circle::Clone() { return new Path_Circle(*this); }

KDL::Frame Path_Circle::PathFrame(double s) {
  if (!m_valid) return KDL::Frame(m_circle_frame.M, m_start_pos);
  const double phi = s / m_radius;
  const KDL::Vector X = m_circle_frame.M.UnitX();
  const KDL::Vector Y = m_circle_frame.M.UnitY();
  const KDL::Vector p = m_center + m_radius * (std::cos(phi) * X + std::sin(phi) * Y);
  const KDL::Vector y = Unit(m_center - p);
  const KDL::Vector z = m_circle_frame.M.UnitZ();
  // y * z is the direction of travel, which makes the frame right-handed: at s = 0, y is -X and
  // the product is +Y of the circle frame.
  return KDL::Frame(KDL::Rotation(y * z, y, z), p);
}

KDL::Vector Path_Circle::GetMid() {
  if (!m_valid) return m_start_pos;
  const double phi = m_path_length / (2.0 * m_radius);
  return m_center + m_radius * (std::cos(phi) * m_circle_frame.M.UnitX() +
                                std::sin(phi) * m_circle_frame.M.UnitY());
}

}  // namespace Planning
