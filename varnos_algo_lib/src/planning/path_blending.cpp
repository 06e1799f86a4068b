#include "planning/path_blending.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/quaternion.h"

namespace Planning {

namespace {

constexpr double kRotDominantTrans = 0.01;  // [m]
constexpr double kRotDominantAngle = 0.5;   // [rad]
constexpr double kKindRotAngle = 0.001;     // [rad] a path turning more also reorients
constexpr double kMaxFraction = 0.4;
constexpr double kQdotSinEps = 1e-6;
constexpr double kMinPathLength = 1e-10;  // a shorter path cannot be blended
constexpr double kMinSpeed = 1e-12;       // below this a knot takes its step's slope
constexpr double kRotArcEnd = 0.99999;
constexpr double kRotAngleEps = 1e-8;
constexpr int kArcSteps = 60;
constexpr int kIntegrateSteps = 100;

using Quat = Eigen::Vector4d;  // (w, x, y, z)

Quat FromRotation(const KDL::Rotation& r) {
  const Model::Quaternion q(r);
  return Quat(q.m_w, q.m_v.x(), q.m_v.y(), q.m_v.z());
}

KDL::Rotation ToRotation(const Quat& q) {
  return Model::Quaternion(q[0], q[1], q[2], q[3]).ToRotation();
}

Quat Mul(const Quat& a, const Quat& b) {
  return Quat(a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
              a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
              a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
              a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]);
}

Quat Pure(const KDL::Vector& v) { return Quat(0.0, v.x(), v.y(), v.z()); }
Quat Conj(const Quat& q) { return Quat(q[0], -q[1], -q[2], -q[3]); }
KDL::Vector VecPart(const Quat& q) { return KDL::Vector(q[1], q[2], q[3]); }

// Orientation q of a path and its derivatives by u, for the angular velocity w and
// acceleration a by u (base frame): dq = 1/2 w q, ddq = 1/2 a q + 1/2 w dq.
struct QuatJet {
  Quat q, dq, ddq;
};

QuatJet Jet(const KDL::Rotation& r, const KDL::Vector& w, const KDL::Vector& a) {
  QuatJet j;
  j.q = FromRotation(r);
  j.dq = 0.5 * Mul(Pure(w), j.q);
  j.ddq = 0.5 * Mul(Pure(a), j.q) + 0.5 * Mul(Pure(w), j.dq);
  return j;
}

// The blend orientation: the midpoint m of q1 and q2 reflected away from the corner qc,
// q = 2 (m.qc) m - qc (equal to Slerp(Slerp(q1, q2, 1/2), qc, -1)), with its derivatives.
QuatJet Reflect(QuatJet j1, QuatJet j2, Quat qc) {
  if (j1.q.dot(j2.q) < 0.0) {
    j2.q = -j2.q;
    j2.dq = -j2.dq;
    j2.ddq = -j2.ddq;
  }
  const Quat n = j1.q + j2.q;
  const Quat dn = j1.dq + j2.dq;
  const Quat ddn = j1.ddq + j2.ddq;
  const double r = n.norm();
  const Quat m = n / r;
  const double dr = m.dot(dn);
  const Quat dm = (dn - m * dr) / r;
  const double ddr = dm.dot(dn) + m.dot(ddn);
  const Quat ddm = (ddn - m * ddr - 2.0 * dr * dm) / r;
  if (m.dot(qc) < 0.0) qc = -qc;
  const double mc = m.dot(qc);
  const double dmc = dm.dot(qc);
  QuatJet out;
  out.q = 2.0 * mc * m - qc;
  out.dq = 2.0 * dmc * m + 2.0 * mc * dm;
  out.ddq = 2.0 * ddm.dot(qc) * m + 4.0 * dmc * dm + 2.0 * mc * ddm;
  return out;
}

int32_t KindOf(const Path* p) {
  if (p->m_rot_dominant) return 1;
  return p->m_rot_angle > kKindRotAngle ? 2 : 0;
}

int32_t ModeOf(int32_t k1, int32_t k2) {
  if (k1 == 1) return k2 == 0 ? 2 : 0;
  if (k2 == 1) return k1 == 0 ? 3 : 0;
  return 1;
}

double ChordAngle(double chord, double radius) {
  return std::acos(std::clamp(1.0 - chord * chord / (2.0 * radius * radius), -1.0, 1.0));
}

double SafeDiv(double a, double b) {
  return b != 0.0 ? a / b : std::numeric_limits<double>::infinity();
}

}  // namespace

PathBlendingNew::PathBlendingNew(Path* first, Path* second, SlipData zone)
    : m_path1(first), m_path2(second), m_zone(zone) {
  m_path_type = PATH_BLENDING;
  m_max_fraction = kMaxFraction;
  if (first && second) {
    m_mech_unit_index = first->m_mech_unit_index;
    m_rot_dominant = first->m_trans_length < kRotDominantTrans &&
                     second->m_trans_length < kRotDominantTrans &&
                     first->m_rot_angle > kRotDominantAngle &&
                     second->m_rot_angle > kRotDominantAngle;
    m_path1_copy = first->Clone();
    m_path2_copy = second->Clone();
    m_corner = m_path2_copy->Pos(0.0);
  }
  m_valid = m_path1_copy && m_path2_copy && Construct(zone);
  if (!m_valid) {
    m_spline.clear();
    m_trans_length = m_rot_angle = m_path_length = 0.0;
    m_start_fraction = 1.0;
    m_end_fraction = 0.0;
  }
}

PathBlendingNew::PathBlendingNew(const PathBlendingNew& other)
    : Path(other),
      m_path1(other.m_path1),
      m_path2(other.m_path2),
      m_path1_copy(other.m_path1_copy ? other.m_path1_copy->Clone() : nullptr),
      m_path2_copy(other.m_path2_copy ? other.m_path2_copy->Clone() : nullptr),
      m_zone(other.m_zone),
      m_trans_extent(other.m_trans_extent),
      m_rot_extent(other.m_rot_extent),
      m_circle_arc(other.m_circle_arc),
      m_start_fraction(other.m_start_fraction),
      m_end_fraction(other.m_end_fraction),
      m_path1_kind(other.m_path1_kind),
      m_path2_kind(other.m_path2_kind),
      m_blend_mode(other.m_blend_mode),
      m_max_fraction(other.m_max_fraction),
      m_spline(other.m_spline),
      m_corner(other.m_corner),
      m_turn_s(other.m_turn_s),
      m_turn_speed(other.m_turn_speed),
      m_valid(other.m_valid),
      m_l1(other.m_l1),
      m_l2(other.m_l2) {}

PathBlendingNew::~PathBlendingNew() {
  delete m_path1_copy;
  delete m_path2_copy;
}

Path* PathBlendingNew::Clone() { return new PathBlendingNew(*this); }

bool PathBlendingNew::Construct(SlipData zone) {
  Path* c1 = m_path1_copy;
  Path* c2 = m_path2_copy;
  m_l1 = c1->m_path_length;
  m_l2 = c2->m_path_length;
  if (!(m_l1 > kMinPathLength) || !(m_l2 > kMinPathLength)) return false;

  const double d = zone.distance;
  const double f = zone.percent > 1.0 ? kMaxFraction : std::min(zone.percent / 2.0, kMaxFraction);
  m_path1_kind = KindOf(c1);
  m_path2_kind = KindOf(c2);
  m_blend_mode = ModeOf(m_path1_kind, m_path2_kind);
  const int mode = m_blend_mode;
  const bool trans_mode = mode == 1 || mode == 3;

  // First path: lambda and its extent.
  const double T1 = c1->m_trans_length, A1 = c1->m_rot_angle;
  double R1 = 0.0;
  double lambda = 1.0, e_t = 0.0, e_r = 0.0;
  switch (c1->m_path_type) {
    case PATH_CIRCLE: {
      const double q = c1->CircleAngle(T1);
      if (!(q > 0.0)) return false;
      R1 = T1 / q;
      const double c = std::min(d, R1 * std::sin(0.45 * q));
      const double phi = ChordAngle(c, R1);
      m_circle_arc = phi * R1;
      const double r = phi * R1 / T1;
      if (mode == 0) {
        lambda = 1.0 - std::min(r, f);
        e_r = (1.0 - lambda) * A1;
      } else {
        lambda = 1.0 - r;
        e_t = c;
      }
      break;
    }
    case PATH_LINE:
      if (mode == 0) {
        lambda = 1.0 - (m_path2_kind == 2 ? std::min(f, std::min(kMaxFraction, SafeDiv(d, T1))) : f);
        e_r = (1.0 - lambda) * A1;
      } else if (mode == 2) {
        lambda = 1.0 - f;
        e_r = f * A1;
      } else {
        e_t = std::min(d, kMaxFraction * T1);
        lambda = 1.0 - e_t / T1;
      }
      break;
    case PATH_MAPPING:
      lambda = 1.0 - f;
      if (trans_mode) {
        e_t = c1->GetPathLengthTrans(lambda * m_l1, m_l1);
      } else {
        e_r = c1->GetPathLengthRot(lambda * m_l1, m_l1);
      }
      break;
    default:
      return false;
  }

  // Re-fit of the first path after its extent was cut to what the second path allows.
  auto refit = [&]() {
    switch (c1->m_path_type) {
      case PATH_CIRCLE:
        if (trans_mode) {
          const double phi = ChordAngle(e_t, R1);
          m_circle_arc = phi * R1;
          lambda = 1.0 - phi * R1 / T1;
        } else {
          lambda = 1.0 - e_r / A1;
        }
        break;
      case PATH_LINE:
        lambda = trans_mode ? 1.0 - e_t / T1 : 1.0 - e_r / A1;
        break;
      case PATH_MAPPING: {
        const double e = trans_mode ? e_t : e_r;
        const double half = trans_mode ? c1->GetPathLengthTrans(0.0, m_l1 / 2.0)
                                       : c1->GetPathLengthRot(0.0, m_l1 / 2.0);
        if (half > 0.0) lambda = std::max({1.0 - e / (2.0 * half), lambda, 1.0 - f});
        break;
      }
      default:
        break;
    }
  };

  // Second path: mu and its extent.
  const double T2 = c2->m_trans_length, A2 = c2->m_rot_angle;
  double mu = 0.0, e2_t = 0.0, e2_r = 0.0;
  switch (c2->m_path_type) {
    case PATH_CIRCLE: {
      const double q2 = c2->CircleAngle(T2);
      if (!(q2 > 0.0) || mode == 3) return false;  // no end on a circle after a reorientation
      const double R2 = T2 / q2;
      const double c2c = std::min(d, R2 * std::sin(0.45 * q2));
      const double phi2 = ChordAngle(c2c, R2);
      m_circle_arc = phi2 * R2;
      const double r2 = phi2 * R2 / T2;
      if (mode == 0) {
        mu = std::min(r2, f);
        e2_r = mu * A2;
        if (e2_r < e_r) {
          e_r = e2_r;
          refit();
        } else {
          mu = e_r / A2;
          e2_r = e_r;
        }
      } else {
        double& e = mode == 1 ? e_t : e_r;
        if (e > c2c) {
          e = c2c;
          refit();
          mu = r2;
        } else {
          const double phi = ChordAngle(e, R2);
          m_circle_arc = phi * R2;
          mu = phi * R2 / T2;
        }
        e2_t = e;
      }
      break;
    }
    case PATH_LINE:
      if (mode == 1 || mode == 2) {
        double& e = mode == 1 ? e_t : e_r;
        const double g = std::min(d, kMaxFraction * T2);
        if (e > g) {
          e = g;
          refit();
        }
        mu = e / T2;
        e2_t = e;
      } else if (mode == 3) {
        if (A2 * f < e_t) {
          e_t = A2 * f;
          refit();
        }
        mu = e_t / A2;
        e2_r = e_t;
      } else {
        const double g = m_path2_kind == 2
                             ? A2 * std::min(f, std::min(kMaxFraction, SafeDiv(d, T2)))
                             : A2 * f;
        if (e_r > g) {
          e_r = g;
          refit();
        }
        mu = e_r / A2;
        e2_r = e_r;
      }
      break;
    case PATH_MAPPING: {
      const double rh = c2->GetPathLengthRot(0.0, m_l2 / 2.0);
      const double th = c2->GetPathLengthTrans(0.0, m_l2 / 2.0);
      mu = f;
      const bool rot_measure = mode == 0 || mode == 3;
      double& e = (mode == 1 || mode == 3) ? e_t : e_r;
      const double g = rot_measure ? c2->GetPathLengthRot(0.0, f * m_l2)
                                   : c2->GetPathLengthTrans(0.0, f * m_l2);
      const double half = mode == 0 ? rh : th;
      if (g < e) {
        e = g;
        refit();
      } else if (half > 0.0) {
        mu = std::min(f, e / (2.0 * half));
      }
      if (rot_measure) {
        e2_r = e;
      } else {
        e2_t = e;
      }
      break;
    }
    default:
      return false;
  }

  m_start_fraction = lambda;
  m_end_fraction = mu;
  // A blend that takes nothing of either path (no zone) or lands outside them is no blend.
  if (!std::isfinite(lambda) || !std::isfinite(mu) || lambda < 0.0 || lambda >= 1.0 ||
      mu <= 0.0 || mu > 1.0) {
    return false;
  }

  m_trans_length = m_rot_angle = m_path_length = 1.0;
  switch (mode) {
    case 0:
      m_rot_angle = m_path_length = RotationArclength();
      m_rot_extent = e_r;
      break;
    case 1:
      m_trans_length = m_path_length = TranslationArclength();
      m_trans_extent = e_t;
      break;
    case 2:
      m_path_length = CompositeArclength();
      m_rot_extent = e_r;
      m_trans_extent = e2_t;
      break;
    default:
      m_path_length = CompositeArclength();
      m_rot_extent = e2_r;
      m_trans_extent = e_t;
      break;
  }
  return std::isfinite(m_path_length) && m_path_length > kMinPathLength;
}

PathBlendingNew::Sigmas PathBlendingNew::SigmaAt(double u) const {
  const double lam = m_start_fraction, mu = m_end_fraction;
  const double u2 = u * u, u3 = u2 * u, u4 = u3 * u;
  Sigmas s;
  s.s1 = m_l1 * (lam + (1.0 - lam) * (2.0 * u - 2.0 * u3 + u4));
  s.ds1 = 2.0 * (1.0 - lam) * m_l1 * (1.0 - 3.0 * u2 + 2.0 * u3);
  s.dds1 = 2.0 * (1.0 - lam) * m_l1 * (6.0 * u2 - 6.0 * u);
  s.s2 = mu * m_l2 * (2.0 * u3 - u4);
  s.ds2 = 2.0 * mu * m_l2 * (3.0 * u2 - 2.0 * u3);
  s.dds2 = 2.0 * mu * m_l2 * (6.0 * u - 6.0 * u2);
  return s;
}

void PathBlendingNew::BlendOrientation(const KDL::Rotation& r1, const KDL::Vector& w1,
                                       const KDL::Vector& a1, const KDL::Rotation& r2,
                                       const KDL::Vector& w2, const KDL::Vector& a2,
                                       KDL::Rotation& rot, KDL::Vector& w, KDL::Vector& a) const {
  const QuatJet j1 = Jet(r1, w1, a1);
  const QuatJet j2 = Jet(r2, w2, a2);
  const QuatJet q = Reflect(j1, j2, FromRotation(m_corner.M));
  rot = ToRotation(q.q);
  const Quat inv = Conj(q.q) / q.q.squaredNorm();
  w = VecPart(2.0 * Mul(q.dq, inv));
  a = VecPart(2.0 * Mul(q.ddq, inv));
}

KDL::Frame PathBlendingNew::PosParam(double u) {
  if (!m_valid) return m_corner;
  const Sigmas sg = SigmaAt(u);
  const KDL::Frame f1 = m_path1_copy->Pos(sg.s1);
  const KDL::Frame f2 = m_path2_copy->Pos(sg.s2);
  KDL::Frame out;
  out.p = f1.p + f2.p - m_corner.p;
  if (m_blend_mode == 2) {
    out.M = f1.M;
  } else if (m_blend_mode == 3) {
    out.M = f2.M;
  } else {
    KDL::Vector w, a;
    const KDL::Vector zero = KDL::Vector::Zero();
    BlendOrientation(f1.M, zero, zero, f2.M, zero, zero, out.M, w, a);
  }
  return out;
}

KDL::Frame PathBlendingNew::Pos(double s) {
  if (!m_valid) return m_corner;
  return PosParam(std::clamp(m_spline.pos(s), 0.0, 1.0));
}

int32_t PathBlendingNew::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                         KDL::Twist& d2) {
  if (!m_valid) {
    frame = m_corner;
    d1 = KDL::Twist::Zero();
    d2 = KDL::Twist::Zero();
    return 0;
  }
  const double u = std::clamp(m_spline.pos(s), 0.0, 1.0);
  const double up = m_spline.vel(s);
  const double upp = m_spline.acc(s);
  const Sigmas sg = SigmaAt(u);
  KDL::Frame f1, f2;
  KDL::Twist D1, E1, D2, E2;
  m_path1_copy->GetPathMappings(sg.s1, f1, D1, E1);
  m_path2_copy->GetPathMappings(sg.s2, f2, D2, E2);

  frame.p = f1.p + f2.p - m_corner.p;
  const KDL::Vector pu = D1.vel * sg.ds1 + D2.vel * sg.ds2;
  const KDL::Vector puu = E1.vel * (sg.ds1 * sg.ds1) + D1.vel * sg.dds1 +
                          E2.vel * (sg.ds2 * sg.ds2) + D2.vel * sg.dds2;
  d1.vel = pu * up;
  d2.vel = puu * (up * up) + pu * upp;

  const KDL::Vector w1 = D1.rot * sg.ds1;
  const KDL::Vector a1 = E1.rot * (sg.ds1 * sg.ds1) + D1.rot * sg.dds1;
  const KDL::Vector w2 = D2.rot * sg.ds2;
  const KDL::Vector a2 = E2.rot * (sg.ds2 * sg.ds2) + D2.rot * sg.dds2;
  KDL::Vector wu, au;
  if (m_blend_mode == 2) {
    frame.M = f1.M;
    wu = w1;
    au = a1;
  } else if (m_blend_mode == 3) {
    frame.M = f2.M;
    wu = w2;
    au = a2;
  } else {
    BlendOrientation(f1.M, w1, a1, f2.M, w2, a2, frame.M, wu, au);
  }
  d1.rot = wu * up;
  d2.rot = au * (up * up) + wu * upp;
  return 0;
}

KDL::Twist PathBlendingNew::Vel(double s, double sd) {
  KDL::Frame f;
  KDL::Twist d1, d2;
  GetPathMappings(s, f, d1, d2);
  return d1 * sd;
}

KDL::Twist PathBlendingNew::Acc(double s, double sd, double sdd) {
  KDL::Frame f;
  KDL::Twist d1, d2;
  GetPathMappings(s, f, d1, d2);
  return d2 * (sd * sd) + d1 * sdd;
}

double PathBlendingNew::GetPathLengthTrans(double s0, double s1) {
  return (Pos(s0).p - Pos(s1).p).Norm();
}

double PathBlendingNew::GetPathLengthRot(double s0, double s1) {
  KDL::Vector axis;
  return (Pos(s0).M.Inverse() * Pos(s1).M).GetRotAngle(axis, kRotAngleEps);
}

double PathBlendingNew::pdot(double u) const {
  const Sigmas sg = SigmaAt(u);
  // Norm(0): the blend of a corner that nearly goes back on itself slows to far below KDL's
  // epsilon at its turn, where the length must still grow.
  return (m_path1_copy->Vel(sg.s1, sg.ds1).vel + m_path2_copy->Vel(sg.s2, sg.ds2).vel).Norm(0.0);
}

double PathBlendingNew::qdot(double u) const {
  const Sigmas sg = SigmaAt(u);
  const KDL::Vector zero = KDL::Vector::Zero();
  QuatJet j1 = Jet(m_path1_copy->Pos(sg.s1).M, m_path1_copy->Vel(sg.s1, sg.ds1).rot, zero);
  QuatJet j2 = Jet(m_path2_copy->Pos(sg.s2).M, m_path2_copy->Vel(sg.s2, sg.ds2).rot, zero);
  const double c = std::fabs(j1.q.dot(j2.q));
  if (c > 1.0 || std::sqrt(1.0 - c * c) < kQdotSinEps) return 0.0;
  return Reflect(j1, j2, FromRotation(m_corner.M)).dq.norm();
}

namespace {

// A step of the length integration is halved while the blend's speeds by u at its ends differ
// by more than kKnotSpeedRatio, down to kMinKnotStep: a corner that nearly goes back on
// itself slows the blend to almost nothing at its turn within a tiny part of u, and the
// spline u(s) must follow that to stay an arc length there.
constexpr double kKnotSpeedRatio = 1.25;
constexpr double kMinKnotStep = 1e-4;
// A knot's slope is at most this times the secant of either piece beside it, so that u(s)
// keeps rising within every piece (where the last step could not follow the speed).
constexpr double kMaxSlopeBySecant = 3.0;
// A piece is halved while the tool's speed at unit path velocity (the piece's slope times the
// blend's speed by u) is off 1 by more than this within it, at most kRefineRounds times.
constexpr double kArcSlopeTol = 1e-6;
constexpr int kRefineRounds = 8;

// The path length of a piece `du` wide in u, from the blend's speeds by u at its ends and its
// middle (Simpson's rule).
double PieceLength(double du, double v0, double vm, double v1) { return du / 6.0 * (v0 + 4.0 * vm + v1); }

}  // namespace

template <class Speed>
void PathBlendingNew::Integrate(Speed& speed, double u0, double v0, double um, double u1, double v1) {
  const double vm = speed(um);
  if (u1 - u0 > kMinKnotStep && std::min(v0, v1) * kKnotSpeedRatio < std::max(v0, v1)) {
    Integrate(speed, u0, v0, 0.5 * (u0 + um), um, vm);
    Integrate(speed, um, vm, 0.5 * (um + u1), u1, v1);
    return;
  }
  m_knots.push_back({m_knots.back().s + PieceLength(u1 - u0, v0, vm, v1), u1, v1});
}

template <class Speed>
void PathBlendingNew::StartKnots(Speed& speed) {
  m_knots.clear();
  m_knots.push_back({0.0, 0.0, speed(0.0)});
}

template <class Speed>
double PathBlendingNew::Step(Speed& speed, double u, double h) {
  const double um = u + h / 2.0, ue = um + h / 2.0;
  Integrate(speed, u, m_knots.back().speed, um, ue, speed(ue));
  return ue;
}

// Each knot's slope of u(s): 1 / speed (a zero speed takes the slope of the piece before it),
// capped by the secants beside it.
std::vector<double> PathBlendingNew::KnotSlopes() const {
  const std::size_t n = m_knots.size();
  std::vector<double> slope(n, 0.0);
  auto secant = [this](std::size_t i) {
    const double ds = m_knots[i + 1].s - m_knots[i].s;
    return ds > 0.0 ? (m_knots[i + 1].u - m_knots[i].u) / ds : 0.0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Knot& k = m_knots[i];
    double m = k.speed > kMinSpeed ? 1.0 / k.speed : (i > 0 ? secant(i - 1) : (n > 1 ? secant(0) : 0.0));
    if (i > 0) m = std::min(m, kMaxSlopeBySecant * secant(i - 1));
    if (i + 1 < n) m = std::min(m, kMaxSlopeBySecant * secant(i));
    slope[i] = m;
  }
  return slope;
}

// A cubic piece is an arc length at its knots only: between them it strays, and the path's
// second derivative by s with it (the stray's derivative), so that the joints' second
// derivatives swing from piece to piece between the points the generator reads (by 0.3 % of
// the path speed and a tenth of the curvature's within the turn of a 174 deg corner). Pieces
// that stray by more than kArcSlopeTol are halved, their lengths taken again, until none does
// (never below kMinKnotStep). Returns the slopes of the knots it leaves.
template <class Speed>
std::vector<double> PathBlendingNew::RefineKnots(Speed& speed) {
  std::vector<double> slope = KnotSlopes();
  for (int round = 0; round < kRefineRounds; ++round) {
    const std::size_t n = m_knots.size();
    if (n < 2) return slope;
    std::vector<bool> halve(n, false);  // piece i
    bool any = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double dx = m_knots[i + 1].s - m_knots[i].s;
      if (!(dx > 0.0) || !(m_knots[i + 1].u - m_knots[i].u > kMinKnotStep)) continue;
      const Polynom piece = m_spline.polynomFit(dx, m_knots[i].u, slope[i], m_knots[i + 1].u, slope[i + 1]);
      // The slope's error vanishes at the piece's ends and middle and is largest near its
      // quarters.
      for (double x : {0.25 * dx, 0.75 * dx}) {
        if (std::fabs(piece.vel(x) * speed(piece.pos(x)) - 1.0) > kArcSlopeTol) halve[i] = any = true;
      }
    }
    if (!any) return slope;
    std::vector<Knot> knots;
    knots.reserve(2 * n);
    knots.push_back(m_knots.front());
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const Knot& a = m_knots[i];
      const Knot& b = m_knots[i + 1];
      const double ds = b.s - a.s;
      if (halve[i]) {
        const double um = 0.5 * (a.u + b.u), vm = speed(um);
        const double h = 0.5 * (b.u - a.u);
        knots.push_back({knots.back().s + PieceLength(h, a.speed, speed(a.u + h / 2.0), vm), um, vm});
        knots.push_back({knots.back().s + PieceLength(h, vm, speed(um + h / 2.0), b.speed), b.u, b.speed});
      } else {
        knots.push_back({knots.back().s + ds, b.u, b.speed});
      }
    }
    m_knots.swap(knots);
    slope = KnotSlopes();
  }
  return slope;
}

// The Hermite pieces of u(s) through the knots, each with the knots' slopes (KnotSlopes, as
// RefineKnots leaves them). Every piece is a cubic, however short, so that u(s) keeps its
// slope across every knot; the blend's turn (TurnS) is its inner knot of least speed.
double PathBlendingNew::FinishKnots(const std::vector<double>& slope) {
  m_spline.clear();
  m_turn_s = -1.0;
  const std::size_t n = m_knots.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Knot& k = m_knots[i];
    if (m_turn_s < 0.0 || k.speed < m_turn_speed) {
      m_turn_s = k.s;
      m_turn_speed = k.speed;
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double dx = m_knots[i + 1].s - m_knots[i].s;
    if (!(dx > 0.0)) continue;
    m_spline.addPart(m_spline.polynomFit(dx, m_knots[i].u, slope[i], m_knots[i + 1].u, slope[i + 1]),
                     m_knots[i].s, m_knots[i + 1].s);
  }
  const double length = m_knots.back().s;
  m_knots.clear();
  m_knots.shrink_to_fit();
  return length;
}

double PathBlendingNew::TranslationArclength() {
  auto speed = [this](double u) { return pdot(u); };
  StartKnots(speed);
  double u = 0.0;
  for (int k = 0; k < kArcSteps; ++k) {
    const double h = (k >= 20 && k < 40) ? 0.01 : 0.02;
    u = Step(speed, u, h);
  }
  return FinishKnots(RefineKnots(speed));
}

double PathBlendingNew::RotationArclength() {
  auto speed = [this](double u) { return 2.0 * qdot(u); };
  StartKnots(speed);
  double u = 0.0;
  while (u <= kRotArcEnd) {
    const double h = (u < 0.4 || u > 0.6) ? 0.02 : 0.01;
    u = Step(speed, u, h);
  }
  return FinishKnots(RefineKnots(speed));
}

double PathBlendingNew::CompositeArclength() {
  auto speed = [this](double u) {
    const Sigmas sg = SigmaAt(u);
    const KDL::Twist a = m_path1_copy->Vel(sg.s1, sg.ds1);
    const KDL::Twist b = m_path2_copy->Vel(sg.s2, sg.ds2);
    return std::hypot(a.vel.Norm() + b.vel.Norm(), a.rot.Norm() + b.rot.Norm());
  };
  StartKnots(speed);
  const double h = 1.0 / kArcSteps;
  double u = 0.0;
  for (int k = 0; k < kArcSteps; ++k) {
    u = Step(speed, u, h);
  }
  return FinishKnots(RefineKnots(speed));
}

double PathBlendingNew::integrate_pathlength(double u0, double u1, bool rot) {
  if (!m_path1_copy || !m_path2_copy) return 0.0;
  auto f = [&](double u) { return rot ? qdot(u) : pdot(u); };
  const double h = (u1 - u0) / kIntegrateSteps;
  double sum = f(u0) + f(u1);
  for (int i = 0; i < kIntegrateSteps; ++i) sum += 4.0 * f(u0 + i * h + h / 2.0);
  for (int i = 1; i < kIntegrateSteps; ++i) sum += 2.0 * f(u0 + i * h);
  return (rot ? h / 3.0 : h / 6.0) * sum;
}

}  // namespace Planning
