/*
 * Converts rotations between matrices, ZYX angles, quaternions and axis with angle, and
 * interpolates between two quaternions. Norm supplies the scale for ToRotation, Log and Normalize,
 * and AxisAngle is built on Log. Small norms, short vector parts and nearly equal inputs take
 * separate branches, because the general formulas would divide by values near zero there.
 * Normalize is the one method that changes its own object.
 */
#include "model/quaternion.h"

#include <cmath>

namespace Model {

namespace {

constexpr double kTraceEps = 1e-12;       // trace above which the w-major case is stable
constexpr double kNormEps = 1e-10;        // below this the quaternion counts as zero
constexpr double kSeriesEps = 1e-4;       // |v| below which Log/Exp use their series
constexpr double kSlerpLinear = 0.99999;  // cos of the angle below which slerp goes linear

// sqrt(a^2 + b^2) for a, b >= 0 without overflow.
double Hypot(double a, double b) {
  // Taking out the larger value keeps the squares small: 3e200 and 4e200 give r = 0.75 and 4e200 *
  // 1.25 = 5e200, whereas squaring them directly would overflow.
  const double big = a > b ? a : b;
  const double small = a > b ? b : a;
  if (big == 0.0) return 0.0;
  const double r = small / big;
  return big * std::sqrt(1.0 + r * r);
}

double VecLength(const KDL::Vector& v) {
  return std::hypot(v.x(), v.y(), v.z());
}

}  // namespace

Quaternion::Quaternion(double a, double b, double c) {
  // Quaternions carry half angles: a = pi/2 with b = c = 0 gives w = z = 0.7071.
  const double cA = std::cos(a / 2), sA = std::sin(a / 2);
  const double cB = std::cos(b / 2), sB = std::sin(b / 2);
  const double cC = std::cos(c / 2), sC = std::sin(c / 2);
  m_w = cA * cB * cC + sA * sB * sC;
  m_v = KDL::Vector(cA * cB * sC - sA * sB * cC,
                    cA * sB * cC + sA * cB * sC,
                    sA * cB * cC - cA * sB * sC);
}

Quaternion::Quaternion(const KDL::Rotation& R) {
  const double trace = R(0, 0) + R(1, 1) + R(2, 2);
  // For a rotation matrix the trace is 4w^2 - 1, so s is 4w here; the identity has trace 3, s = 4
  // and w = 1. The other branches divide by four times the largest vector component instead, which
  // stays well away from zero when w does not. A half turn about X has trace -1 and gives s = 4, x
  // = 1, w = 0.
  if (trace > kTraceEps) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    m_w = s / 4;
    m_v = KDL::Vector((R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s);
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2));
    m_w = (R(2, 1) - R(1, 2)) / s;
    m_v = KDL::Vector(s / 4, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s);
  } else if (R(1, 1) > R(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2));
    m_w = (R(0, 2) - R(2, 0)) / s;
    m_v = KDL::Vector((R(0, 1) + R(1, 0)) / s, s / 4, (R(1, 2) + R(2, 1)) / s);
  } else {
    // Equal diagonal entries also end up here, because the comparisons above are strict.
    const double s = 2.0 * std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1));
    m_w = (R(1, 0) - R(0, 1)) / s;
    m_v = KDL::Vector((R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, s / 4);
  }
}

KDL::Rotation Quaternion::ToRotation() const {
  const double n = Norm();
  if (n == 0.0 || n < kNormEps) return KDL::Rotation::Identity();
  const double w = m_w / n, x = m_v.x() / n, y = m_v.y() / n, z = m_v.z() / n;
  return KDL::Rotation(w * w + x * x - y * y - z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y,
                       2 * x * y + 2 * w * z, w * w - x * x + y * y - z * z, 2 * y * z - 2 * w * x,
                       2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, w * w - x * x - y * y + z * z);
}

Quaternion Quaternion::Inverse() const {
  double e = m_w * m_w + m_v.x() * m_v.x() + m_v.y() * m_v.y() + m_v.z() * m_v.z();
  // The limit applies to the squared norm, so it corresponds to a norm of 1e-5, not the 1e-10 used
  // in ToRotation.
  if (std::fabs(e) < kNormEps) return Quaternion(0.0, 0.0, 0.0, 0.0);
  // Rounding noise in the norm is dropped, so a unit quaternion gives exactly its conjugate.
  if (std::fabs(e - 1.0) < kNormEps) e = 1.0;
  return Quaternion(m_w / e, -m_v.x() / e, -m_v.y() / e, -m_v.z() / e);
}

Quaternion Quaternion::Conj() const { return Quaternion(m_w, -m_v.x(), -m_v.y(), -m_v.z()); }

Quaternion Quaternion::Log() const {
  const double n = Norm();
  // The zero quaternion has no logarithm: give zero rather than -inf/NaN.
  if (n == 0.0) return Quaternion(0.0, 0.0, 0.0, 0.0);
  const double vn = VecLength(m_v);
  const double theta = std::atan2(vn, m_w);
  double k;
  if (vn < kSeriesEps) {
    const double t2 = theta * theta;
    k = (1.0 + t2 / 6.0 + 7.0 * t2 * t2 / 360.0 + 31.0 * t2 * t2 * t2 / 15120.0) / n;
  } else {
    // Scales v to theta times its unit axis, theta being half the rotation angle. (0, 0, 0, 2)
    // gives the logarithm (ln 2, 0, 0, pi/2), and Exp turns that into (0, 0, 0, 1), without the
    // norm.
    k = theta / vn;
  }
  return Quaternion(std::log(n), k * m_v.x(), k * m_v.y(), k * m_v.z());
}

Quaternion Quaternion::Exp() const {
  const double r = VecLength(m_v);
  double s;
  // The series avoids 0/0: a zero vector gives s = 1 and the result is the identity.
  if (r < kSeriesEps) {
    const double r2 = r * r;
    s = 1.0 - r2 / 6.0 + r2 * r2 / 120.0 - r2 * r2 * r2 / 5040.0;
  } else {
    s = std::sin(r) / r;
  }
  return Quaternion(std::cos(r), s * m_v.x(), s * m_v.y(), s * m_v.z());
}

double Quaternion::AxisAngle(KDL::Vector& axis) const {
  const Quaternion l = Log();
  // A unit quaternion has a zero scalar part in its logarithm, so m is the half angle and is
  // doubled on return.
  const double m = Hypot(VecLength(l.m_v), std::fabs(l.m_w));
  if (m == 0.0) {
    axis = KDL::Vector(0.0, 0.0, 0.0);
    return 0.0;
  }
  if (std::fabs(m) < kNormEps) {
    axis = KDL::Vector(0.0, 0.0, 0.0);
  } else {
    axis = l.m_v / m;
  }
  return 2.0 * m;
}

double Quaternion::Norm() const { return Hypot(VecLength(m_v), std::fabs(m_w)); }

double Quaternion::Normalize(double eps) {
  const double n = Norm();
  if (eps > n || n == 0.0) {  // n == 0 with eps == 0 would divide by zero
    m_w = 1.0;
    m_v = KDL::Vector(0.0, 0.0, 0.0);
  } else {
    m_w /= n;
    m_v = m_v / n;
  }
  return n;
}

void Quaternion::Slerp(const Quaternion& q0, const Quaternion& q1_in, Quaternion& out, double t) {
  if (t > 1.0) {
    out = q1_in;
    return;
  }
  Quaternion q1 = q1_in;
  double d = q0.m_w * q1.m_w + KDL::dot(q0.m_v, q1.m_v);
  // q1 and -q1 are the same rotation; the negated one lies on the shorter arc. At t = 1 the result
  // is then -q1.
  if (d < 0.0) {
    q1 = Quaternion(-q1.m_w, -q1.m_v.x(), -q1.m_v.y(), -q1.m_v.z());
    d = -d;
  }
  double k0 = 1.0 - t;
  double k1 = t;
  // Close to d = 1 the divisor s goes to zero, and rounding could push d past 1, where acos gives
  // NaN. From the identity to a quarter turn at t = 0.5, d = 0.7071 and both weights are 0.5412.
  if (d <= kSlerpLinear) {
    const double omega = std::acos(d);
    const double s = std::sqrt(1.0 - d * d);
    k0 = std::sin((1.0 - t) * omega) / s;
    k1 = std::sin(t * omega) / s;
  }
  out.m_w = k0 * q0.m_w + k1 * q1.m_w;
  out.m_v = q0.m_v * k0 + q1.m_v * k1;
}

}  // namespace Model
