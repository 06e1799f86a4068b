/*
 * Checks a path that winds in loops from a start point to an end point while keeping the start
 * orientation. SetData validates three points, a radius and a pitch, then fits whole loops plus
 * one half loop and adjusts the pitch so that the half loop ends on the end point. Pos, Vel and
 * Acc then take the arc length s. Bad data gives a negative code and one line on stdout.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "path_checks.h"
#include "planning/path_trochoid.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

// The three orientations differ, so a result that mixed in the auxiliary or end rotation would
// show up against the start rotation.
const KDL::Frame kStart(KDL::Rotation::RPY(0.3, 0.1, -0.2), KDL::Vector(0, 0, 0));
const KDL::Frame kAux(KDL::Vector(0.05, 0.01, 0));
const KDL::Frame kEnd(KDL::Rotation::RotX(1.0), KDL::Vector(0.1, 0, 0));

TEST(PathTrochoid, PitchAdjustedToEndAtTheEndPoint) {
  PathTrochoid t;
  testing::internal::CaptureStdout();
  ASSERT_EQ(t.SetData(kStart, kAux, kEnd, 0.01, 0.005, 3), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.m_path_type, 6);
  EXPECT_EQ(t.GetMechUnitIndex(), 3);
  // The half loop reaches 2 * r + pitch / 2 ahead. That leaves 0.1 - 0.02 = 0.08 for 16.5 pitches;
  // 0.08 / 0.005 gives 16 loops, and the pitch shrinks from 0.005 to about 0.00485.
  EXPECT_EQ(t.m_loop_count, 16);
  EXPECT_NEAR(t.m_pitch, 0.08 / 16.5, 1e-15);
  ExpectVectorNear(t.m_local_frame.M.UnitY(), KDL::Vector(0, 1, 0), 1e-12);
  ExpectVectorNear(t.m_local_frame.M.UnitZ(), KDL::Vector(0, 0, 1), 1e-12);
  EXPECT_NEAR(t.m_path_length, 16 * t.m_loop_length + t.m_half_loop_length, 1e-15);
  ExpectFrameNear(t.Pos(0), kStart, 1e-12);
  ExpectVectorNear(t.Pos(t.m_path_length).p, kEnd.p, 1e-9);
  // The orientation is the start orientation everywhere.
  for (double s : {0.01, 0.2, t.m_path_length}) {
    ExpectVectorNear(test::RotDiff(t.Pos(s).M, kStart.M), KDL::Vector::Zero(), 1e-15);
  }
  // Loop boundaries and the half loop.
  const double a = t.m_pitch, r = 0.01;
  for (int k : {1, 5, 16}) {
    ExpectVectorNear(t.Pos(k * t.m_loop_length).p, KDL::Vector(k * a, 0, 0), 1e-9);
    // Just short of a boundary the result must already be the boundary point. At unit speed the
    // point would otherwise be about 5e-9 away, outside the 1e-9 tolerance.
    ExpectVectorNear(t.Pos(k * t.m_loop_length - 0.5e-8).p, KDL::Vector(k * a, 0, 0), 1e-9);
  }
  ExpectVectorNear(t.Pos(t.m_half_loop_length).p, KDL::Vector(2 * r + a / 2, 0, 0), 1e-9);
  // The loop length against a fine numerical arc length of one loop.
  double len = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    // Midpoint rule over one loop, with x = r * (1 - cos phi) + a * u and y = r * sin phi; the
    // summand is the speed by u.
    const double u = (i + 0.5) / n, phi = 2 * M_PI * u;
    len += std::hypot(2 * M_PI * r * std::sin(phi) + a, 2 * M_PI * r * std::cos(phi)) / n;
  }
  EXPECT_NEAR(t.m_loop_length, len, 1e-9);
}

TEST(PathTrochoid, LoopsThatFitKeepThePitch) {
  PathTrochoid t;
  ASSERT_EQ(t.SetData(KDL::Frame::Identity(), KDL::Frame(KDL::Vector(0.0, 0.05, 0)),
                      KDL::Frame(KDL::Vector(0.098, 0, 0)), 0.01, 0.004, 0),
            0);
  // (0.098 - 0.02) / 0.004 = 19.5, which is already 19 loops and a half, so the pitch stays as
  // given.
  EXPECT_EQ(t.m_loop_count, 19);
  EXPECT_NEAR(t.m_pitch, 0.004, 1e-12);
  ExpectVectorNear(t.Pos(t.m_path_length).p, KDL::Vector(0.098, 0, 0), 1e-9);
}

TEST(PathTrochoid, DataErrors) {
  struct Case { KDL::Vector aux, end; double r, a; int want; const char* text; };
  const Case cases[] = {
      {{0.00005, 0, 0}, {0.1, 0, 0}, 0.01, 0.005, -1, "points are too close. "},
      {{0.05, 0, 0}, {0.1, 0, 0}, 0.01, 0.005, -2, "3 points on the same line"},
      {{0.05, 0.004, 0}, {0.1, 0, 0}, 0.01, 0.005, -2, "3 points on the same line"},  // 4.6 deg
      {{-0.05, 0, 0}, {0.1, 0, 0}, 0.01, 0.005, -2, "3 points on the same line"},    // opposite
      {{0.05, 0.01, 0}, {0.1, 0, 0}, 0.0005, 0.0005, -3, "R or A too small or negative"},
      {{0.05, 0.01, 0}, {0.1, 0, 0}, 0.01, -1, -3, "R or A too small or negative"},
      {{0.05, 0.01, 0}, {0.1, 0, 0}, NAN, 0.005, -3, "R or A too small or negative"},
      {{0.05, 0.01, 0}, {0.1, 0, 0}, 0.01, 0.02, -4, "r < a"},
      {{0.01, 0.01, 0}, {0.02, 0, 0}, 0.01, 0.002, -5, "can't finish a loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh object for each case keeps the evaluation after the failure independent of earlier
    // data.
    PathTrochoid t;
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.SetData(KDL::Frame::Identity(), KDL::Frame(c.aux), KDL::Frame(c.end), c.r, c.a, 0),
              c.want);
    // The whole output is compared, so the space after "too close." counts too. The NaN row
    // matters because NaN compares false with any limit, and a plain "r < limit" test would let it
    // pass.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("In PathTrochoid::SetData : ") + c.text + "\n");
    // An unset trochoid stays finite if someone evaluates it anyway.
    EXPECT_TRUE(std::isfinite(t.Pos(0.01).p.x()));
  }
  // Just outside 5 degrees is accepted.
  PathTrochoid ok;
  const double ang = 5.1 * M_PI / 180;
  EXPECT_EQ(ok.SetData(KDL::Frame::Identity(), KDL::Frame(KDL::Vector(0.05 * std::cos(ang), 0.05 * std::sin(ang), 0)),
                       KDL::Frame(KDL::Vector(0.1, 0, 0)), 0.01, 0.005, 0),
            0);
}

TEST(PathTrochoid, DerivativesLengthsAndClone) {
  auto* t = new PathTrochoid;
  ASSERT_EQ(t->SetData(kStart, kAux, kEnd, 0.01, 0.005, 0), 0);
  // One loop is about 0.0629 long, so these samples fall in the first, fourth and eighth loops and
  // also test the split of s into loop and remainder.
  for (double s : {0.003, 0.05, 0.21, 0.5}) {
    EXPECT_NEAR(t->Vel(s, 1.0).vel.Norm(), 1.0, 1e-3);  // s is the arc length
    EXPECT_EQ(t->Vel(s, 1.0).rot.Norm(), 0.0);
    EXPECT_EQ(t->Acc(s, 1.0, 1.0).rot.Norm(), 0.0);
    test::ExpectDerivativesConsistent(*t, s, 1e-6, 5e-3);
  }
  EXPECT_NEAR(t->GetPathLengthTrans(0.2, 0.5), 0.3, 1e-15);
  EXPECT_EQ(t->GetPathLengthRot(0.2, 0.5), 0.0);
  const double ss[] = {0.0, 0.01, 0.3, t->m_path_length};
  test::ExpectCloneIndependent(t, ss, 4);
}

}  // namespace
}  // namespace Planning
