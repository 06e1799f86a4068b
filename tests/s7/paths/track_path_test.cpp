/*
 * Checks how an extra axis follows the path parameter s of a main path. A track position leaves
 * its start value at a ratio, axis travel per unit of s, that is set after construction. An
 * external axis moves one unit per unit of s, in a window scaled from two percentages. A track
 * blend takes its end values from two tracks and its course from the blend it follows.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "planning/jnt_path_blending.h"
#include "planning/path_blending.h"
#include "planning/path_line.h"
#include "planning/track_path_blending.h"

namespace Planning {
namespace {

TEST(TrackPath, FollowsTheMainPath) {
  TrackPath t(0.2, 0.5, 1);
  EXPECT_EQ(t.m_direction, 1.0);
  EXPECT_NEAR(t.m_length, 0.3, 1e-15);
  EXPECT_EQ(t.m_ratio, 0.0);
  // Travel of 0.3 over a path of length 0.6 gives a ratio of 0.5, so s = 0.9 runs on to 0.2 + 0.9
  // * 0.5 = 0.65.
  t.m_ratio = 0.3 / 0.6;
  EXPECT_DOUBLE_EQ(t.Pos(0), 0.2);
  EXPECT_DOUBLE_EQ(t.Pos(0.6), 0.5);
  EXPECT_DOUBLE_EQ(t.Vel(0.1), 0.5);
  EXPECT_DOUBLE_EQ(t.Pos(0.9), 0.65);  // not clamped
  EXPECT_EQ(t.Acc(0.1), 0.0);
  double pos;
  KDL::Twist d1, d2;
  EXPECT_EQ(t.GetPathMappings(0.6, pos, d1, d2), 0);
  EXPECT_DOUBLE_EQ(pos, 0.5);
  EXPECT_EQ(d1[0], 1.0);  // the sense of travel, not ratio * sense
  EXPECT_EQ(d2[0], 0.0);

  TrackPath back(0.5, 0.2, 1);
  EXPECT_EQ(back.m_direction, -1.0);
  EXPECT_NEAR(back.m_length, 0.3, 1e-15);

  // Travel of 5e-6 counts as standing still, 2e-5 as motion. A still track holds its start value
  // whatever its ratio.
  TrackPath still(1.0, 1.000005, 0);
  EXPECT_FALSE(still.m_moving);
  still.m_ratio = 3.0;
  EXPECT_EQ(still.Pos(0.7), 1.0);
  EXPECT_EQ(still.Vel(0.7), 0.0);
  TrackPath barely(1.0, 1.00002, 0);
  EXPECT_TRUE(barely.m_moving);
}

#ifndef VARNOS_SIX_AXIS
TEST(ExternalAxisPath, WindowAndValues) {
  ExternalAxisPath e(0, 1.2, -0.5, 2);
  EXPECT_EQ(e.m_start_percent, 0.0);
  EXPECT_EQ(e.m_end_percent, 1.0);
  EXPECT_FALSE(e.m_own_travel);
  e.SetSPercent(0, 0.8);
  EXPECT_EQ(e.m_s_start, 0.0);
  EXPECT_DOUBLE_EQ(e.m_s_end, 0.8);
  EXPECT_DOUBLE_EQ(e.Pos(0.3), 0.3);
  EXPECT_DOUBLE_EQ(e.Pos(1.5), 1.5);
  double p, v, a;
  e.GetPathMappings(0.4, p, v, a);
  EXPECT_DOUBLE_EQ(p, 0.4);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(a, 0.0);

  ExternalAxisPath still(0.3, 0.300001, 0, 1);
  EXPECT_FALSE(still.m_moving);
  // A still external axis reports its end value, unlike a still TrackPath.
  EXPECT_EQ(still.Pos(5), 0.300001);
  EXPECT_EQ(still.Vel(5), 0.0);

  ExternalAxisPath back(1.0, 0.4, 0.25, 0.75);
  back.SetSPercent(0, 2);
  EXPECT_EQ(back.m_direction, -1.0);
  // The percentages scale the given range: 0.25 * 2 = 0.5 and 0.75 * 2 = 1.5.
  EXPECT_DOUBLE_EQ(back.m_s_start, 0.5);
  EXPECT_DOUBLE_EQ(back.m_s_end, 1.5);
}
#endif

TEST(TrackPathBlending, FollowsACartesianBlend) {
  Path_Line a(KDL::Frame(KDL::Vector(0, 0, 0)), KDL::Frame(KDL::Vector(1, 0, 0)), 1, {}, 0);
  Path_Line b(KDL::Frame(KDL::Vector(1, 0, 0)), KDL::Frame(KDL::Vector(1, 1, 0)), 1, {}, 0);
  PathBlendingNew bl(&a, &b, SlipData{0.2, 1});
  ASSERT_TRUE(bl.IsValid());
  TrackPath t1(0.0, 0.4, 5), t2(0.4, 1.0, 6);
  // Both ratios must be set before the blend is built, because its end values are track positions
  // and a ratio of 0 would leave each track at its start.
  t1.m_ratio = 0.4 / a.m_path_length;
  t2.m_ratio = 0.6 / b.m_path_length;
  TrackPathBlendingNew tb(&bl, &t1, &t2);
  EXPECT_TRUE(tb.m_use_cart);
  EXPECT_EQ(tb.m_mech_unit_index, 5u);
  EXPECT_DOUBLE_EQ(tb.m_start_value, t1.Pos(bl.m_start_fraction * a.m_path_length));
  EXPECT_DOUBLE_EQ(tb.m_end_value, t2.Pos(bl.m_end_fraction * b.m_path_length));
  EXPECT_EQ(tb.m_direction, 1.0);
  EXPECT_NEAR(tb.m_ratio, tb.m_length / bl.m_path_length, 1e-15);
  EXPECT_NEAR(tb.Pos(0), tb.m_start_value, 1e-12);
  EXPECT_NEAR(tb.Pos(bl.m_path_length), tb.m_end_value, 1e-9);
  // Vel is the derivative of Pos by s, and meets both tracks' rates at the ends.
  const double h = 1e-6;
  for (double f : {0.2, 0.5, 0.8}) {
    const double s = f * bl.m_path_length;
    EXPECT_NEAR(tb.Vel(s), (tb.Pos(s + h) - tb.Pos(s - h)) / (2 * h), 1e-5);
  }
  // Dividing by the spline's slope leaves the rate by the blend's own parameter. It is twice the
  // first track's remaining travel to the corner, as at the start of a quadratic Bezier curve.
  EXPECT_NEAR(tb.Vel(0) / bl.m_spline.vel(0), 2 * a.m_path_length * (1 - bl.m_start_fraction) * t1.m_ratio, 1e-9);
}

TEST(TrackPathBlending, FollowsAJointBlend) {
  JntPathLine a(1, 0), b(1, 0);
  KDL::JntArray q0(1), q1(1), q2(1);
  q1(0) = 1.0;
  q2(0) = 0.5;
  ASSERT_TRUE(a.SetStartEnd(q0, q1, -1));
  ASSERT_TRUE(b.SetStartEnd(q1, q2, -1));
  JntPathBlendingNew bl(&a, &b, SlipData{0, 0.5});
  ASSERT_TRUE(bl.IsValid());
  TrackPath t1(0.0, 0.4, 2), t2(0.4, 0.40005, 3);
  t1.m_ratio = 0.4;
  t2.m_ratio = 0.00005 / 0.5;
  TrackPathBlendingNew tb(&bl, &t1, &t2);
  EXPECT_FALSE(tb.m_use_cart);
  EXPECT_EQ(tb.m_mech_unit_index, 2u);
  // The first joint path has length 1, so its fraction serves directly as s; the second has length
  // 0.5 and needs the factor.
  EXPECT_NEAR(tb.Pos(0), t1.Pos(bl.m_start_fraction), 1e-12);
  EXPECT_NEAR(tb.Pos(bl.m_path_length), t2.Pos(bl.m_end_fraction * 0.5), 1e-9);
  // A small displacement still counts as motion in its own sense.
  EXPECT_TRUE(tb.m_moving);
  EXPECT_EQ(tb.m_direction, 1.0);
}

}  // namespace
}  // namespace Planning
