#pragma once

#include <kdl/frames.hpp>

namespace Model {

// Rotation quaternion, scalar part first. A plain value type; q and -q describe the same
// rotation and no operation fixes the sign unless it says so.
class Quaternion {
 public:
  // Identity (1, 0, 0, 0).
  Quaternion() : m_w(1.0), m_v(0.0, 0.0, 0.0) {}
  Quaternion(double w, double x, double y, double z) : m_w(w), m_v(x, y, z) {}
  // Rz(a) * Ry(b) * Rx(c) [rad], as KDL::Rotation::EulerZYX(a, b, c).
  Quaternion(double a, double b, double c);
  explicit Quaternion(const KDL::Rotation& rot);

  // Rotation matrix of the normalised quaternion; identity for a norm below 1e-10.
  KDL::Rotation ToRotation() const;
  // Inverse; the zero quaternion for a squared norm below 1e-10.
  Quaternion Inverse() const;
  Quaternion Conj() const;
  // Logarithm (ln|q|, k*v); a series replaces theta/|v| for |v| < 1e-4.
  Quaternion Log() const;
  // Exponential of the vector part; the scalar part is ignored.
  Quaternion Exp() const;
  // Rotation angle [rad]; the unit axis goes to `axis` ((0,0,0) for no rotation).
  double AxisAngle(KDL::Vector& axis) const;
  // sqrt(w^2 + |v|^2), computed without overflow.
  double Norm() const;
  // Normalises in place (identity when the norm is below eps); returns the norm before.
  double Normalize(double eps);
  // Interpolation from q0 (t = 0) to q1 (t = 1) the short way; linear when the two are
  // closer than acos(0.99999); t > 1 gives q1 exactly; t < 0 extrapolates. Not normalised.
  static void Slerp(const Quaternion& q0, const Quaternion& q1, Quaternion& out, double t);

  double m_w;     // scalar part
  KDL::Vector m_v;  // vector part (x, y, z)
};

}  // namespace Model
