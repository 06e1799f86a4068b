/*
 * Checks straight joint-space moves and the blends that round the corner between two of them. Each
 * line is built for a joint count and unit, given its ends with SetStartEnd, and then sampled by
 * its path parameter, which is the travel of one leading joint. A blend is built from pointers to
 * two lines that already have their ends, and is compared with those lines at the fractions where
 * it leaves the first and joins the second. Expected values are worked by hand for the simple
 * cases and come from finite differences for the random ones.
 */
#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "planning/jnt_path_blending.h"

namespace Planning {
namespace {

KDL::JntArray J(std::initializer_list<double> v) {
  KDL::JntArray a(static_cast<unsigned int>(v.size()));
  unsigned int i = 0;
  for (double x : v) a(i++) = x;
  return a;
}

// The row check returns from this helper on a mismatch, so the loop never indexes past b; the
// calling test still goes on. A tolerance of 0 asks for exact equality.
void ExpectJntNear(const KDL::JntArray& a, const KDL::JntArray& b, double tol) {
  ASSERT_EQ(a.rows(), b.rows());
  for (unsigned int i = 0; i < a.rows(); ++i) EXPECT_NEAR(a(i), b(i), tol) << "joint " << i;
}

TEST(JntPathLine, LeadingJointIsTheParameter) {
  JntPathLine line(2, 1);
  EXPECT_EQ(line.m_path_type, 1);
  EXPECT_EQ(line.GetMechUnitIndex(), 1);
  // With -1 the joint that travels farthest leads: joint 1 moves by 2 against 1, so the length is
  // 2 and the direction is (1/2, -2/2) = (0.5, -1).
  ASSERT_TRUE(line.SetStartEnd(J({0, 0}), J({1, -2}), -1));
  EXPECT_EQ(line.m_axis, 1);
  EXPECT_EQ(line.m_path_length, 2.0);
  ExpectJntNear(line.m_direction, J({0.5, -1}), 0);
  KDL::JntArray q;
  line.Pos(1, q);
  ExpectJntNear(q, J({0.5, -1}), 1e-15);
  // The two ends behave differently: 3 is past the length 2 and gives the end point, while -1 is
  // extrapolated to -1 * (0.5, -1).
  line.Pos(3, q);
  ExpectJntNear(q, J({1, -2}), 0);
  line.Pos(-1, q);
  ExpectJntNear(q, J({-0.5, 1}), 1e-15);
  line.Vel(0.3, 2, q);
  ExpectJntNear(q, J({1, -2}), 1e-15);
  // The direction is constant, so the speed 2 adds nothing and the result is 3 * (0.5, -1).
  line.Acc(0.3, 2, 3, q);
  ExpectJntNear(q, J({1.5, -3}), 1e-15);
  KDL::JntArray p(2), dq(2), ddq(2);
  // A nonzero entry goes in so that the zero check below proves the second derivative is written,
  // not left as it was.
  ddq(0) = 5;
  line.GetPathMappings(1, p, dq, ddq);
  ExpectJntNear(dq, J({0.5, -1}), 0);
  ExpectJntNear(ddq, J({0, 0}), 0);
  line.GetEndPos(q);
  ExpectJntNear(q, J({1, -2}), 0);

  // Naming axis 0 makes it lead although joint 1 travels farther, so a direction entry may exceed
  // 1 in magnitude.
  ASSERT_TRUE(line.SetStartEnd(J({0, 0}), J({1, -2}), 0));
  EXPECT_EQ(line.m_path_length, 1.0);
  ExpectJntNear(line.m_direction, J({1, -2}), 0);
}

TEST(JntPathLine, DegenerateInput) {
  JntPathLine line(3, 0);
  // Coincident ends are reported as false but still stored: Pos below returns the common point.
  EXPECT_FALSE(line.SetStartEnd(J({1, 2, 3}), J({1, 2, 3}), -1));
  EXPECT_EQ(line.m_path_length, 0.0);
  ExpectJntNear(line.m_direction, J({0, 0, 0}), 0);
  KDL::JntArray q;
  line.Pos(0.5, q);
  ExpectJntNear(q, J({1, 2, 3}), 0);
  // Wrong size: nothing changes.
  ASSERT_TRUE(line.SetStartEnd(J({0, 0, 0}), J({1, 1, 0}), -1));
  EXPECT_FALSE(line.SetStartEnd(J({0, 0}), J({1, 1, 0}), -1));
  EXPECT_EQ(line.m_path_length, 1.0);
  ExpectJntNear(line.m_end, J({1, 1, 0}), 0);
  EXPECT_EQ(line.m_axis, 0);  // tie: lower index leads
  // A named axis beyond the unit is taken as "not given".
  ASSERT_TRUE(line.SetStartEnd(J({0, 0, 0}), J({1, 3, 0}), 7));
  EXPECT_EQ(line.m_axis, 1);
  // Travel just above and below the threshold.
  EXPECT_TRUE(line.SetStartEnd(J({0, 0, 0}), J({2e-10, 0, 0}), -1));
  EXPECT_FALSE(line.SetStartEnd(J({0, 0, 0}), J({0.5e-10, 0, 0}), -1));
}

// Leg lengths l1 and l2, the zone percentage, and the expected fractions: f1 of the first leg
// where the blend starts, f2 of the second where it ends.
struct BlendCase {
  double l1, l2, percent, f1, f2;
};

TEST(JntPathBlending, StartAndEndFractions) {
  // The numbers fit a reach of half the percentage times the shorter leg, capped at 0.4 of that
  // leg. For legs 10 and 1 the reach is 0.4, giving 1 - 0.4 / 10 = 0.96 and 0.4 / 1; a percentage
  // of 0.2 gives 0.1.
  const BlendCase cases[] = {
      {1, 1, 1, 0.6, 0.4}, {10, 1, 1, 0.96, 0.4}, {1, 1, 0.2, 0.9, 0.1}, {1, 1, 3, 0.6, 0.4},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l1 << " " << c.l2 << " " << c.percent);
    JntPathLine a(2, 0), b(2, 0);
    ASSERT_TRUE(a.SetStartEnd(J({0, 0}), J({c.l1, 0}), -1));
    ASSERT_TRUE(b.SetStartEnd(J({c.l1, 0}), J({c.l1, c.l2}), -1));
    JntPathBlendingNew blend(&a, &b, SlipData{0, c.percent});
    ASSERT_TRUE(blend.IsValid());
    EXPECT_EQ(blend.m_path_type, 3);
    EXPECT_NEAR(blend.m_start_fraction, c.f1, 1e-12);
    EXPECT_NEAR(blend.m_end_fraction, c.f2, 1e-12);
  }
}

TEST(JntPathBlending, ContinuousWithBothPaths) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  for (int trial = 0; trial < 20; ++trial) {
    const KDL::JntArray q0 = J({u(rng), u(rng), u(rng), u(rng)});
    const KDL::JntArray q1 = J({u(rng), u(rng), u(rng), u(rng)});
    const KDL::JntArray q2 = J({u(rng), u(rng), u(rng), u(rng)});
    JntPathLine a(4, 2), b(4, 2);
    ASSERT_TRUE(a.SetStartEnd(q0, q1, -1));
    ASSERT_TRUE(b.SetStartEnd(q1, q2, -1));
    JntPathBlendingNew blend(&a, &b, SlipData{0, 0.6});
    ASSERT_TRUE(blend.IsValid());
    EXPECT_EQ(blend.GetMechUnitIndex(), 2);
    KDL::JntArray q(4), dq(4), ddq(4), pa(4), da(4), dda(4);
    // Start: on the first path, moving along it.
    blend.GetPathMappings(0.0, q, dq, ddq);
    // The fraction has to be multiplied by the length, since the line takes its parameter in
    // leading-joint travel.
    a.GetPathMappings(blend.m_start_fraction * a.m_path_length, pa, da, dda);
    ExpectJntNear(q, pa, 1e-12);
    EXPECT_NEAR(dq.data.norm(), 1.0, 1e-6);
    // Both vectors are normalized because a line's derivative has unit size in its leading joint,
    // not unit norm: (0.5, -1) has norm 1.118. Just the directions can agree.
    EXPECT_NEAR(dq.data.normalized().dot(da.data.normalized()), 1.0, 1e-9);
    // End: on the second path, moving along it.
    blend.GetPathMappings(blend.m_path_length, q, dq, ddq);
    b.GetPathMappings(blend.m_end_fraction * b.m_path_length, pa, da, dda);
    ExpectJntNear(q, pa, 1e-9);
    KDL::JntArray end;
    blend.GetEndPos(end);
    ExpectJntNear(end, pa, 1e-9);
    EXPECT_NEAR(dq.data.normalized().dot(da.data.normalized()), 1.0, 1e-9);
    // Unit joint-space speed along the blend and derivatives against finite differences.
    const double h = 1e-6;
    for (double f : {0.1, 0.35, 0.5, 0.8}) {
      const double s = f * blend.m_path_length;
      blend.GetPathMappings(s, q, dq, ddq);
      EXPECT_NEAR(dq.data.norm(), 1.0, 2e-4);
      KDL::JntArray qa(4), qb(4), dqa(4), dqb(4), ddqa(4), ddqb(4);
      blend.GetPathMappings(s - h, qa, dqa, ddqa);
      blend.GetPathMappings(s + h, qb, dqb, ddqb);
      EXPECT_LT(((qb.data - qa.data) / (2 * h) - dq.data).norm(), 1e-5);
      // The arc-length spline's second derivative may jump at its knots: compare with the
      // mean of both sides, relative to the curvature.
      const Eigen::VectorXd ddq_mean = (ddqa.data + ddqb.data) / 2;
      // The allowance grows with curvature: at a second derivative of norm 50 it is 0.05, and
      // below norm 1 it stays at 1e-3.
      EXPECT_LT(((dqb.data - dqa.data) / (2 * h) - ddq_mean).norm(),
                1e-3 * std::max(1.0, ddq.data.norm()))
          << "length " << blend.m_path_length << " f " << f << " |ddq| " << ddq.data.norm();
      KDL::JntArray v(4), acc(4);
      blend.Vel(s, 0.5, v);
      EXPECT_LT((v.data - 0.5 * dq.data).norm(), 1e-12);
      // Chain rule: speed 0.5 enters squared, as 0.25 times the second derivative, and the
      // acceleration 2 scales the first.
      blend.Acc(s, 0.5, 2.0, acc);
      EXPECT_LT((acc.data - (0.25 * ddq.data + 2.0 * dq.data)).norm(), 1e-12);
      blend.Pos(s, v);
      ExpectJntNear(v, q, 1e-12);
    }
    // The spline's length against a fine integration of the curve.
    EXPECT_NEAR(blend.integrate_length(0, 1, 400), blend.m_path_length, 1e-6);
  }
}

TEST(JntPathBlending, PairsThatCannotBeBlended) {
  JntPathLine a(2, 0), b(2, 0), zero(2, 0), three(3, 0);
  ASSERT_TRUE(a.SetStartEnd(J({0, 0}), J({1, 0}), -1));
  ASSERT_TRUE(b.SetStartEnd(J({1, 0}), J({1, 1}), -1));
  // Not asserted, because SetStartEnd returns false for this zero-length line, which is wanted
  // here as a blend partner.
  zero.SetStartEnd(J({1, 0}), J({1, 0}), -1);
  ASSERT_TRUE(three.SetStartEnd(J({1, 0, 0}), J({1, 1, 0}), -1));
  JntPathBlendingNew ab(&a, &b, SlipData{0, 1});
  JntPathBlendingNew nested(&ab, &b, SlipData{0, 1});
  JntPathBlendingNew into_zero(&a, &zero, SlipData{0, 1});
  JntPathBlendingNew from_zero(&zero, &b, SlipData{0, 1});
  JntPathBlendingNew sizes(&a, &three, SlipData{0, 1});
  JntPathBlendingNew no_zone(&a, &b, SlipData{0, 0});
  for (JntPathBlendingNew* bl : {&nested, &into_zero, &from_zero, &sizes, &no_zone}) {
    EXPECT_FALSE(bl->IsValid());
    EXPECT_EQ(bl->m_path_length, 0.0);
    // A refused blend can still be queried: it has to give finite values and a zero derivative, so
    // a caller that skips IsValid gets no NaN from a division by zero length.
    KDL::JntArray q(2), dq(2), ddq(2);
    bl->GetPathMappings(0.0, q, dq, ddq);
    EXPECT_TRUE(std::isfinite(q(0)) && std::isfinite(dq(0)) && std::isfinite(ddq(0)));
    EXPECT_EQ(dq.data.norm(), 0.0);
  }
  // Zero integration steps have to yield length 0 rather than a division by the step count.
  EXPECT_EQ(ab.integrate_length(0, 1, 0), 0.0);
}

}  // namespace
}  // namespace Planning
