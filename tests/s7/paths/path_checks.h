#pragma once

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <kdl/frames.hpp>
#include <kdl/frames_io.hpp>

#include "planning/path.h"

namespace Planning {
namespace test {

inline double MaxAbs(const KDL::Vector& v) {
  return std::max({std::fabs(v.x()), std::fabs(v.y()), std::fabs(v.z())});
}

inline void ExpectVectorNear(const KDL::Vector& a, const KDL::Vector& b, double tol,
                             const char* what = "") {
  EXPECT_LE(MaxAbs(a - b), tol) << what << ": " << a << " vs " << b;
}

// Rotation vector (base frame) taking a to b. Exact for small angles, unlike KDL::diff,
// which reports every rotation below about 1e-6 rad as none.
inline KDL::Vector RotDiff(const KDL::Rotation& a, const KDL::Rotation& b) {
  const KDL::Rotation r = b * a.Inverse();
  const KDL::Vector half_skew(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
  // Not KDL's Norm, which is 0 below 1e-6.
  const double s = std::sqrt(KDL::dot(half_skew, half_skew)) / 2.0;  // sin of the angle
  const double c = (r(0, 0) + r(1, 1) + r(2, 2) - 1.0) / 2.0;
  const double angle = std::atan2(s, c);
  return s > 0.0 ? half_skew * (angle / (2.0 * s)) : KDL::Vector::Zero();
}

inline void ExpectFrameNear(const KDL::Frame& a, const KDL::Frame& b, double tol) {
  ExpectVectorNear(a.p, b.p, tol, "position");
  ExpectVectorNear(RotDiff(a.M, b.M), KDL::Vector::Zero(), tol, "rotation");
}

// First derivative by s of the frame, as a twist in the base frame (central difference).
inline KDL::Twist FramePrime(Path& p, double s, double h) {
  const KDL::Frame a = p.Pos(s - h);
  const KDL::Frame b = p.Pos(s + h);
  return KDL::Twist((b.p - a.p) / (2 * h), RotDiff(a.M, b.M) / (2 * h));
}

// The path's derivatives by s against finite differences of Pos and of d1, and Vel/Acc
// against the chain rule. s must lie at least 2h inside the path.
inline void ExpectDerivativesConsistent(Path& p, double s, double h, double tol,
                                        bool check_vel_acc = true) {
  SCOPED_TRACE(testing::Message() << "s = " << s);
  KDL::Frame f;
  KDL::Twist d1, d2;
  ASSERT_EQ(p.GetPathMappings(s, f, d1, d2), 0);
  ExpectFrameNear(f, p.Pos(s), 1e-12);
  const KDL::Twist fd1 = FramePrime(p, s, h);
  ExpectVectorNear(d1.vel, fd1.vel, tol, "d1.vel");
  ExpectVectorNear(d1.rot, fd1.rot, tol, "d1.rot");
  KDL::Frame fa, fb;
  KDL::Twist a1, b1, tmp;
  p.GetPathMappings(s - h, fa, a1, tmp);
  p.GetPathMappings(s + h, fb, b1, tmp);
  ExpectVectorNear(d2.vel, (b1.vel - a1.vel) / (2 * h), tol, "d2.vel");
  ExpectVectorNear(d2.rot, (b1.rot - a1.rot) / (2 * h), tol, "d2.rot");
  if (!check_vel_acc) return;
  const double sd = 0.7, sdd = -1.3;
  const KDL::Twist v = p.Vel(s, sd);
  ExpectVectorNear(v.vel, d1.vel * sd, 1e-9, "Vel.vel");
  ExpectVectorNear(v.rot, d1.rot * sd, 1e-9, "Vel.rot");
  const KDL::Twist acc = p.Acc(s, sd, sdd);
  ExpectVectorNear(acc.vel, d1.vel * sdd + d2.vel * (sd * sd), 1e-9, "Acc.vel");
  ExpectVectorNear(acc.rot, d1.rot * sdd + d2.rot * (sd * sd), 1e-9, "Acc.rot");
}

// A clone evaluates like the original and outlives it.
inline void ExpectCloneIndependent(Path* original, const double* ss, int n) {
  KDL::Frame before[16];
  ASSERT_LE(n, 16);
  for (int i = 0; i < n; ++i) before[i] = original->Pos(ss[i]);
  Path* clone = original->Clone();
  const double length = original->m_path_length;
  const int type = original->m_path_type;
  delete original;
  EXPECT_EQ(clone->m_path_length, length);
  EXPECT_EQ(clone->m_path_type, type);
  for (int i = 0; i < n; ++i) ExpectFrameNear(clone->Pos(ss[i]), before[i], 1e-15);
  delete clone;
}

inline KDL::Frame RandomFrame(std::mt19937& rng, double reach) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_real_distribution<double> a(-M_PI, M_PI);
  return KDL::Frame(KDL::Rotation::RPY(a(rng), a(rng) / 2, a(rng)),
                    KDL::Vector(reach * u(rng), reach * u(rng), reach * u(rng)));
}

}  // namespace test
}  // namespace Planning
