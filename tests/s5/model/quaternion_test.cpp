/*
 * Checks a quaternion type against KDL rotations: conversion both ways, normalising, inverse,
 * logarithm and exponential, axis-angle and interpolation. The two helpers compare component by
 * component, and a tolerance of 0.0 asks for exact equality. Since q and -q describe the same
 * rotation, tests that go through a matrix either align the sign first or compare rotations and
 * angles instead.
 */
#include "model/quaternion.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

constexpr double kEps = 1e-12;
constexpr double kPrintEps = 1e-7;  // for values given to 7 digits

// Tells q from -q, so a caller that cannot know the sign has to settle it beforehand.
void ExpectQuat(const Model::Quaternion& q, double w, double x, double y, double z, double eps) {
  EXPECT_NEAR(q.m_w, w, eps);
  EXPECT_NEAR(q.m_v.x(), x, eps);
  EXPECT_NEAR(q.m_v.y(), y, eps);
  EXPECT_NEAR(q.m_v.z(), z, eps);
}

void ExpectRotation(const KDL::Rotation& a, const KDL::Rotation& b, double eps) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), eps) << i << "," << j;
}

TEST(Quaternion, DefaultIsIdentityAndEulerMatchesKdl) {
  ExpectQuat(Model::Quaternion(), 1, 0, 0, 0, 0.0);
  // The first angle turns about z: a quarter turn gives cos 45 deg in w and sin 45 deg in z.
  ExpectQuat(Model::Quaternion(M_PI / 2, 0, 0), 0.7071068, 0, 0, 0.7071068, kPrintEps);

  std::mt19937 rng(varnos::test::EnvSeed(1));
  std::uniform_real_distribution<double> ang(-M_PI, M_PI);
  for (int i = 0; i < 200; ++i) {
    const double a = ang(rng), b = ang(rng), c = ang(rng);
    const Model::Quaternion q(a, b, c);
    EXPECT_NEAR(q.Norm(), 1.0, kEps);
    ExpectRotation(q.ToRotation(), KDL::Rotation::EulerZYX(a, b, c), kEps);
    // Round trip through the matrix gives q or -q.
    const Model::Quaternion r(q.ToRotation());
    // A negative four-dimensional dot product means that the matrix route picked the opposite
    // sign.
    const double sign = (r.m_w * q.m_w + KDL::dot(r.m_v, q.m_v)) < 0 ? -1.0 : 1.0;
    ExpectQuat(r, sign * q.m_w, sign * q.m_v.x(), sign * q.m_v.y(), sign * q.m_v.z(), 1e-11);
  }
}

TEST(Quaternion, FromRotationCoversEveryCase) {
  // Half turns (trace -1) go through the x, y and z major cases.
  ExpectQuat(Model::Quaternion(KDL::Rotation::RotX(M_PI)), 0, 1, 0, 0, kEps);
  ExpectQuat(Model::Quaternion(KDL::Rotation::RotY(M_PI)), 0, 0, 1, 0, kEps);
  ExpectQuat(Model::Quaternion(KDL::Rotation::RotZ(M_PI)), 0, 0, 0, 1, kEps);
  // A tie between R00 and R11 falls to the later case.
  const KDL::Rotation tie(-1, 0, 0, 0, -1, 0, 0, 0, 1);
  ExpectQuat(Model::Quaternion(tie), 0, 0, 0, 1, kEps);
}

TEST(Quaternion, DegenerateValuesStayFinite) {
  ExpectRotation(Model::Quaternion(2, 0, 0, 0).ToRotation(), KDL::Rotation::Identity(), 0.0);
  ExpectRotation(Model::Quaternion(0, 0, 0, 0).ToRotation(), KDL::Rotation::Identity(), 0.0);
  ExpectQuat(Model::Quaternion(0, 0, 0, 0).Inverse(), 0, 0, 0, 0, 0.0);
  // The inverse divides the conjugate by the squared norm: 2 / 4 = 0.5. A zero quaternion has no
  // such quotient and gives zeros.
  ExpectQuat(Model::Quaternion(2, 0, 0, 0).Inverse(), 0.5, 0, 0, 0, 0.0);
  ExpectQuat(Model::Quaternion(0, 0, 0, 0).Log(), 0, 0, 0, 0, 0.0);

  Model::Quaternion tiny(0, 0, 0, 1e-9);
  // Normalize returns the norm found before the change; a norm under the threshold resets the
  // value to identity instead of scaling up noise.
  EXPECT_DOUBLE_EQ(tiny.Normalize(1e-6), 1e-9);
  ExpectQuat(tiny, 1, 0, 0, 0, 0.0);
  Model::Quaternion zero(0, 0, 0, 0);
  // With threshold 0 a norm of 0 must still count as too small, or the division would give NaN.
  EXPECT_EQ(zero.Normalize(0.0), 0.0);
  ExpectQuat(zero, 1, 0, 0, 0, 0.0);
  // Squaring 3e200 directly would exceed the double range of about 1.8e308.
  Model::Quaternion big(0, 3e200, 4e200, 0);  // the norm does not overflow
  EXPECT_DOUBLE_EQ(big.Normalize(1e-6), 5e200);
  ExpectQuat(big, 0, 0.6, 0.8, 0, kEps);
}

TEST(Quaternion, InverseAndConj) {
  const Model::Quaternion q(0.3, -0.2, 1.1);
  ExpectQuat(q.Conj(), q.m_w, -q.m_v.x(), -q.m_v.y(), -q.m_v.z(), 0.0);
  ExpectRotation(q.Inverse().ToRotation(), q.ToRotation().Inverse(), kEps);
  const Model::Quaternion s(2 * q.m_w, 2 * q.m_v.x(), 2 * q.m_v.y(), 2 * q.m_v.z());
  ExpectQuat(s.Inverse(), q.m_w / 2, -q.m_v.x() / 2, -q.m_v.y() / 2, -q.m_v.z() / 2, kEps);
}

TEST(Quaternion, LogExpAndAxisAngle) {
  ExpectQuat(Model::Quaternion().Log(), 0, 0, 0, 0, 0.0);
  // Exp reads only the vector part; the 5 in w adds no scale factor.
  ExpectQuat(Model::Quaternion(5, 0, 0, 0).Exp(), 1, 0, 0, 0, 0.0);

  KDL::Vector axis(9, 9, 9);
  EXPECT_EQ(Model::Quaternion().AxisAngle(axis), 0.0);
  EXPECT_EQ(axis, KDL::Vector(0, 0, 0));
  EXPECT_NEAR(Model::Quaternion(M_PI / 2, 0, 0).AxisAngle(axis), M_PI / 2, kEps);
  EXPECT_TRUE(KDL::Equal(axis, KDL::Vector(0, 0, 1), kEps));

  // Exp(Log(q)) = q on both sides of the series threshold |v| = 1e-4.
  for (double angle : {1e-9, 1.9e-4, 2.1e-4, 0.5, 3.0}) {
    SCOPED_TRACE(angle);
    const KDL::Vector n = KDL::Vector(1, -2, 0.5) / KDL::Vector(1, -2, 0.5).Norm();
    const KDL::Rotation r = KDL::Rotation::Rot2(n, angle);
    const Model::Quaternion q(r);
    const Model::Quaternion back = q.Log().Exp();
    ExpectQuat(back, q.m_w, q.m_v.x(), q.m_v.y(), q.m_v.z(), kEps);
    // No sign is fixed: q may come out as -q, i.e. 2*pi - angle about -n.
    const double got = q.AxisAngle(axis);
    if (q.m_w >= 0) {
      EXPECT_NEAR(got, angle, kEps);
    } else {
      EXPECT_NEAR(got, 2 * M_PI - angle, kEps);
    }
    // Leaves out just the 1e-9 case, where only the angle is checked.
    if (angle > 1e-6) {
      ExpectRotation(KDL::Rotation::Rot2(axis, got), r, 1e-11);
    }
  }
}

TEST(Quaternion, Slerp) {
  const Model::Quaternion q0(0.1, 0.2, 0.3), q1(-1.0, 0.5, 2.0);
  Model::Quaternion out;
  // A t beyond 1 gives the end value itself and does not extrapolate.
  Model::Quaternion::Slerp(q0, q1, out, 1.5);
  ExpectQuat(out, q1.m_w, q1.m_v.x(), q1.m_v.y(), q1.m_v.z(), 0.0);
  Model::Quaternion::Slerp(q0, q1, out, 0.0);
  ExpectQuat(out, q0.m_w, q0.m_v.x(), q0.m_v.y(), q0.m_v.z(), kEps);
  Model::Quaternion::Slerp(q0, q1, out, 1.0);
  ExpectQuat(out, q1.m_w, q1.m_v.x(), q1.m_v.y(), q1.m_v.z(), kEps);

  // Constant angular speed: the angle from q0 grows linearly with t.
  KDL::Vector axis;
  // The rotation from q0 to q1; its angle is the whole way that t divides up.
  const double total = Model::Quaternion(q0.Conj().ToRotation() * q1.ToRotation()).AxisAngle(axis);
  for (double t : {0.25, 0.5, 0.75}) {
    Model::Quaternion::Slerp(q0, q1, out, t);
    EXPECT_NEAR(out.Norm(), 1.0, kEps);
    const double a =
        Model::Quaternion(q0.ToRotation().Inverse() * out.ToRotation()).AxisAngle(axis);
    EXPECT_NEAR(a, t * total, 1e-10);
  }

  // q1 = -q0: the same rotation, so every t gives q0.
  const Model::Quaternion neg(-q0.m_w, -q0.m_v.x(), -q0.m_v.y(), -q0.m_v.z());
  for (double t : {0.0, 0.3, 1.0}) {
    Model::Quaternion::Slerp(q0, neg, out, t);
    ExpectQuat(out, q0.m_w, q0.m_v.x(), q0.m_v.y(), q0.m_v.z(), kEps);
  }

  // 0.001 rad apart: linear blend (not normalised).
  const Model::Quaternion a(0, 0, 0), b(0.001, 0, 0);
  Model::Quaternion::Slerp(a, b, out, 0.5);
  // The exact comparison works because no sine or division enters; the norm at the middle is about
  // 3e-8 short of 1.
  ExpectQuat(out, 0.5 * (a.m_w + b.m_w), 0, 0, 0.5 * b.m_v.z(), 0.0);
}

}  // namespace
