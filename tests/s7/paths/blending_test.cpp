#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "path_checks.h"
#include "planning/path_blending.h"
#include "planning/path_circle.h"
#include "planning/path_line.h"
#include "planning/path_trochoid.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

// Position and tangent continuity with both joined paths. scale1/scale2: ds_path/ds_blend
// at the two ends (1 where both measure the same quantity).
void ExpectJoinsBothPaths(PathBlendingNew& b, Path& p1, Path& p2, double tol) {
  const double s1 = b.m_start_fraction * p1.m_path_length;
  const double s2 = b.m_end_fraction * p2.m_path_length;
  ExpectFrameNear(b.Pos(0), p1.Pos(s1), 1e-9);
  ExpectFrameNear(b.Pos(b.m_path_length), p2.Pos(s2), 1e-9);
  ExpectFrameNear(b.Pos(-1), p1.Pos(s1), 1e-9);
  ExpectFrameNear(b.Pos(b.m_path_length + 1), p2.Pos(s2), 1e-9);
  KDL::Frame f;
  KDL::Twist d1, d2, pd1, pd2;
  b.GetPathMappings(0, f, d1, d2);
  p1.GetPathMappings(s1, f, pd1, pd2);
  // Same direction of motion (6-D), whatever the two parameterisations.
  auto unit = [](const KDL::Twist& t) {
    Eigen::Matrix<double, 6, 1> v;
    for (int i = 0; i < 6; ++i) v[i] = t[i];
    return Eigen::Matrix<double, 6, 1>(v.normalized());
  };
  EXPECT_NEAR(unit(d1).dot(unit(pd1)), 1.0, tol) << "start tangent";
  b.GetPathMappings(b.m_path_length, f, d1, d2);
  p2.GetPathMappings(s2, f, pd1, pd2);
  EXPECT_NEAR(unit(d1).dot(unit(pd1)), 1.0, tol) << "end tangent";
}

TEST(PathBlending, CollinearLines) {
  Path_Line a(KDL::Frame(KDL::Vector(0, 0, 0)), KDL::Frame(KDL::Vector(100, 0, 0)), 1, {}, 4);
  Path_Line b(KDL::Frame(KDL::Vector(100, 0, 0)), KDL::Frame(KDL::Vector(200, 0, 0)), 1, {}, 4);
  PathBlendingNew bl(&a, &b, SlipData{20, 1});
  ASSERT_TRUE(bl.IsValid());
  EXPECT_EQ(bl.m_path_type, 3);
  EXPECT_EQ(bl.GetMechUnitIndex(), 4);
  EXPECT_EQ(bl.m_blend_mode, 1);
  EXPECT_NEAR(bl.m_start_fraction, 0.8, 1e-15);
  EXPECT_NEAR(bl.m_end_fraction, 0.2, 1e-15);
  EXPECT_NEAR(bl.m_path_length, 40, 1e-9);
  EXPECT_NEAR(bl.m_trans_extent, 20, 1e-12);
  for (double u : {0.0, 0.3, 0.5, 0.77, 1.0}) EXPECT_NEAR(bl.pdot(u), 40, 1e-9);
  for (double s : {0.0, 7.0, 20.0, 33.0, 40.0}) {
    ExpectVectorNear(bl.Pos(s).p, KDL::Vector(80 + s, 0, 0), 1e-9);
  }
  EXPECT_NEAR(bl.GetPathLengthTrans(0, 40), 40, 1e-9);
  EXPECT_NEAR(bl.integrate_pathlength(0, 1, false), 40, 1e-9);
}

TEST(PathBlending, ExtentLimitedByTheShorterLineAndByPercent) {
  const KDL::Frame p0(KDL::Vector(0, 0, 0)), p1(KDL::Vector(1, 0, 0)), p2(KDL::Vector(1, 0.1, 0));
  Path_Line a(p0, p1, 1, {}, 0);
  Path_Line b(p1, p2, 1, {}, 0);
  PathBlendingNew bl(&a, &b, SlipData{0.5, 1});
  ASSERT_TRUE(bl.IsValid());
  EXPECT_NEAR(bl.m_trans_extent, 0.04, 1e-12);
  EXPECT_NEAR(bl.m_start_fraction, 0.96, 1e-12);
  EXPECT_NEAR(bl.m_end_fraction, 0.4, 1e-12);
  ExpectJoinsBothPaths(bl, a, b, 1e-9);

  // Pure reorientations: the fractional limit is 0.4 for percent > 1, 0.25 for 0.5.
  const KDL::Frame r0 = KDL::Frame::Identity();
  const KDL::Frame r1(KDL::Rotation::RotZ(1.0));
  const KDL::Frame r2(KDL::Rotation::RotZ(1.0) * KDL::Rotation::RotX(1.0));
  Path_Line ra(r0, r1, 1, {}, 0), rb(r1, r2, 1, {}, 0);
  ASSERT_TRUE(ra.m_rot_dominant && rb.m_rot_dominant);
  struct Case { double percent, f; };
  for (const Case& c : {Case{3.0, 0.4}, Case{0.5, 0.25}}) {
    PathBlendingNew rot(&ra, &rb, SlipData{0, c.percent});
    ASSERT_TRUE(rot.IsValid());
    EXPECT_EQ(rot.m_blend_mode, 0);
    EXPECT_TRUE(rot.m_rot_dominant);
    EXPECT_NEAR(rot.m_start_fraction, 1 - c.f, 1e-12);
    EXPECT_NEAR(rot.m_end_fraction, c.f, 1e-12);
    EXPECT_NEAR(rot.m_rot_extent, c.f, 1e-12);
    ExpectJoinsBothPaths(rot, ra, rb, 1e-6);
    for (double f : {0.2, 0.5, 0.8}) {
      test::ExpectDerivativesConsistent(rot, f * rot.m_path_length, 1e-6, 2e-3);
      EXPECT_NEAR(rot.Vel(f * rot.m_path_length, 1.0).rot.Norm(), 1.0, 1e-3);  // angle measure
    }
  }
}

TEST(PathBlending, ReorientationThenTranslation) {
  const KDL::Frame r0(KDL::Vector(0.5, 0, 0));
  const KDL::Frame r1(KDL::Rotation::RotY(0.8), r0.p);
  const KDL::Frame r2(KDL::Rotation::RotY(0.8), KDL::Vector(0.5, 0.3, 0));
  Path_Line a(r0, r1, 1, {}, 0), b(r1, r2, 1, {}, 0);
  PathBlendingNew bl(&a, &b, SlipData{0.05, 0.5});
  ASSERT_TRUE(bl.IsValid());
  EXPECT_EQ(bl.m_blend_mode, 2);
  EXPECT_EQ(bl.m_path1_kind, 1);
  EXPECT_EQ(bl.m_path2_kind, 0);
  // Orientation follows the first path only.
  for (double f : {0.2, 0.6, 1.0}) {
    const double s = f * bl.m_path_length;
    KDL::Frame fr;
    KDL::Twist d1, d2;
    bl.GetPathMappings(s, fr, d1, d2);
    EXPECT_NEAR(d1.rot.y() * d1.rot.y(), d1.rot.Norm() * d1.rot.Norm(), 1e-12);
  }
  ExpectJoinsBothPaths(bl, a, b, 1e-6);
  // The other order: translation then reorientation (mode 3).
  const KDL::Frame r3(KDL::Rotation::RotY(0.8) * KDL::Rotation::RotZ(0.7), r2.p);
  Path_Line c(r2, r3, 1, {}, 0);
  PathBlendingNew bl3(&b, &c, SlipData{0.05, 0.5});
  ASSERT_TRUE(bl3.IsValid());
  EXPECT_EQ(bl3.m_blend_mode, 3);
  ExpectJoinsBothPaths(bl3, b, c, 1e-6);
  for (PathBlendingNew* p : {&bl, &bl3}) {
    for (double f : {0.3, 0.7}) test::ExpectDerivativesConsistent(*p, f * p->m_path_length, 1e-6, 2e-3);
  }
}

TEST(PathBlending, LinesAndCirclesJoinSmoothly) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> ang(-0.6, 0.6);
  const KDL::Frame a0(KDL::Rotation::RPY(0.1, 0.2, 0.3), KDL::Vector(0.2, -0.3, 0.4));
  const KDL::Frame a1(KDL::Rotation::RPY(0.4, -0.1, 0.9), KDL::Vector(0.5, 0.0, 0.4));
  const KDL::Frame a2(KDL::Rotation::RPY(-0.3, 0.5, 1.2), KDL::Vector(0.6, 0.3, 0.45));
  const KDL::Frame aux(KDL::Rotation::Identity(), KDL::Vector(0.6, -0.1, 0.42));
  const KDL::Frame aux2(KDL::Rotation::Identity(), KDL::Vector(0.62, 0.12, 0.41));
  Path_Line l1(a0, a1, 1, {}, 0);
  Path_Line l2(a1, a2, 1, {}, 0);
  Path_Circle c1(a0, aux, a1, 1, {}, 0, 0);
  Path_Circle c2(a1, aux2, a2, 1, {}, 0, 0);
  ASSERT_TRUE(c1.IsValid() && c2.IsValid());
  struct Case { Path* p1; Path* p2; const char* name; };
  const Case cases[] = {{&l1, &l2, "line-line"}, {&c1, &l2, "circle-line"},
                        {&l1, &c2, "line-circle"}, {&c1, &c2, "circle-circle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* bl = new PathBlendingNew(c.p1, c.p2, SlipData{0.05, 0.8});
    ASSERT_TRUE(bl->IsValid());
    EXPECT_EQ(bl->m_blend_mode, 1);
    EXPECT_GT(bl->m_path_length, 0.05);
    EXPECT_LT(bl->m_path_length, 0.1);
    ExpectJoinsBothPaths(*bl, *c.p1, *c.p2, 1e-6);
    // Translational speed along s is 1 (the length measures translation).
    for (double f : {0.1, 0.5, 0.9}) {
      const double s = f * bl->m_path_length;
      EXPECT_NEAR(bl->Vel(s, 1.0).vel.Norm(), 1.0, 1e-4);
      test::ExpectDerivativesConsistent(*bl, s, 1e-6, 2e-3);
    }
    const double ss[] = {0.0, 0.02, bl->m_path_length};
    test::ExpectCloneIndependent(bl, ss, 3);
  }
}

TEST(PathBlending, CloneOutlivesTheGivenPaths) {
  auto a = std::make_unique<Path_Line>(KDL::Frame(KDL::Vector(0, 0, 0)),
                                       KDL::Frame(KDL::Rotation::RotZ(0.5), KDL::Vector(1, 0, 0)), 1,
                                       SlipData{}, 0);
  auto b = std::make_unique<Path_Line>(KDL::Frame(KDL::Rotation::RotZ(0.5), KDL::Vector(1, 0, 0)),
                                       KDL::Frame(KDL::Vector(1, 1, 0)), 1, SlipData{}, 0);
  PathBlendingNew bl(a.get(), b.get(), SlipData{0.2, 1});
  ASSERT_TRUE(bl.IsValid());
  const KDL::Frame mid = bl.Pos(bl.m_path_length / 2);
  std::unique_ptr<Path> clone(bl.Clone());
  a.reset();
  b.reset();
  ExpectFrameNear(clone->Pos(clone->m_path_length / 2), mid, 0.0);
  ExpectFrameNear(bl.Pos(bl.m_path_length / 2), mid, 0.0);
}

// Two lines `length` long that meet at a corner turning by `deg`, and their blend.
struct Corner {
  Corner(double length, double deg, const SlipData& zone)
      : a(KDL::Frame(KDL::Vector::Zero()), KDL::Frame(KDL::Vector(length, 0, 0)), 1, {}, 0),
        b(KDL::Frame(KDL::Vector(length, 0, 0)),
          KDL::Frame(KDL::Vector(length, 0, 0) +
                     length * KDL::Vector(std::cos(deg * M_PI / 180.0), std::sin(deg * M_PI / 180.0), 0)),
          1, {}, 0),
        blend(&a, &b, zone) {}
  // The largest tool speed at unit path velocity, |dp/ds|, and its largest stray from 1, at
  // `n` + 1 places evenly along the blend.
  std::pair<double, double> Speeds(int n) {
    double fastest = 0.0, stray = 0.0;
    for (int k = 0; k <= n; ++k) {
      KDL::Frame f;
      KDL::Twist d1, d2;
      blend.GetPathMappings(blend.m_path_length * k / n, f, d1, d2);
      fastest = std::max(fastest, d1.vel.Norm());
      stray = std::max(stray, std::fabs(d1.vel.Norm() - 1.0));
    }
    return {fastest, stray};
  }
  Path_Line a, b;
  PathBlendingNew blend;
};

// Small zones at corners up to one that goes back on itself: the blend's length spline u(s)
// keeps its slope across every knot (a kink is a jump of the joints' speeds), rises all the
// way, stays an arc length (the tool never moves faster than the path velocity), and its
// turn is the apex, the blend's middle.
TEST(PathBlending, SharpCornersKeepASmoothArcLengthAndTheirTurn) {
  for (double zone : {0.0005, 0.005}) {
    for (double deg : {90.0, 170.0, 178.0, 179.6, 179.99, 180.0}) {
      SCOPED_TRACE(::testing::Message() << "zone " << zone << " turn " << deg);
      Corner c(0.01, deg, SlipData{zone, 1});
      PathBlendingNew& bl = c.blend;
      ASSERT_TRUE(bl.IsValid());
      const CubicSpline& sp = bl.m_spline;
      ASSERT_GT(sp.size(), 1u);
      for (unsigned i = 0; i < sp.size(); ++i) {
        const Spline::Spline_t& p = sp.part(i);
        const double dx = p.x_to - p.x_from;
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) EXPECT_GT(p.poly.vel(f * dx), 0.0) << "piece " << i;
        if (i + 1 == sp.size()) continue;
        const double left = p.poly.vel(dx), right = sp.part(i + 1).poly.vel(0.0);
        EXPECT_NEAR(left, right, 1e-9 * std::max(left, right)) << "slope at knot " << i + 1;
      }
      EXPECT_LE(c.Speeds(4000).first, 1.01);
      EXPECT_NEAR(sp.pos(bl.TurnS()), 0.5, 1e-9);
    }
  }
}

// A blend's length spline u(s) is an arc length all along, not only at its knots: the tool
// moves at the path velocity, |dp/ds| = 1. Where a cubic piece strays from the arc length
// between its knots, the path's second derivative by s swings from piece to piece (the
// derivative of that stray), and the joints' with it, between the points the generator reads.
TEST(PathBlending, TheLengthSplineStaysAnArcLengthBetweenItsKnots) {
  for (double zone : {0.0005, 0.005, 0.024}) {
    for (double deg : {30.0, 90.0, 150.0, 173.6, 179.0}) {
      SCOPED_TRACE(::testing::Message() << "zone " << zone << " turn " << deg);
      Corner c(0.1, deg, SlipData{zone, 0.1});
      ASSERT_TRUE(c.blend.IsValid());
      EXPECT_LE(c.Speeds(20000).second, 2e-6);
    }
  }
}

TEST(PathBlending, PairsThatCannotBeBlended) {
  const KDL::Frame p0(KDL::Vector(0, 0, 0)), p1(KDL::Vector(0.1, 0, 0));
  Path_Line a(p0, p1, 1, {}, 0);
  Path_Line zero(p1, p1, 1, {}, 0);
  Path_Line b(p1, KDL::Frame(KDL::Vector(0.1, 0.1, 0)), 1, {}, 0);
  PathTrochoid weave;
  ASSERT_EQ(weave.SetData(p1, KDL::Frame(KDL::Vector(0.15, 0.02, 0)),
                          KDL::Frame(KDL::Vector(0.2, 0, 0)), 0.01, 0.005, 0),
            0);
  struct Case { Path* p1; Path* p2; SlipData zone; const char* name; };
  const Case cases[] = {
      {&a, &zero, {0.05, 1}, "into a zero-length path"},
      {&zero, &b, {0.05, 1}, "from a zero-length path"},
      {&a, &weave, {0.05, 1}, "into a trochoid"},
      {&weave, &b, {0.05, 1}, "from a trochoid"},
      {&a, &b, {0.0, 1}, "no zone distance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathBlendingNew bl(c.p1, c.p2, c.zone);
    EXPECT_FALSE(bl.IsValid());
    EXPECT_EQ(bl.m_path_length, 0.0);
    ExpectFrameNear(bl.Pos(0.01), c.p2->Pos(0), 1e-12);
    EXPECT_EQ(bl.Vel(0.0, 1.0).vel.Norm(), 0.0);
    std::unique_ptr<Path> clone(bl.Clone());
    ExpectFrameNear(clone->Pos(0), c.p2->Pos(0), 1e-12);
  }
}

}  // namespace
}  // namespace Planning
