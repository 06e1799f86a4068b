/*
 * Tests a segment as a queue of path points ordered by s: trimming its front, finding the
 * neighbours of a position and interpolating between them. Segment fills the queue with bounds of
 * 10 s + 1, a straight line, so the expected bound between points follows from the same formula.
 * Lookups return 0 on success and -1 on failure, while PopPointsBefore returns how many points it
 * removed.
 */
#include <string>

#include <gtest/gtest.h>

#include "planning/path_segment.h"

namespace Planning {
namespace {

MgPathPoint Point(double s, double sdmax) {
  MgPathPoint p({2});
  p.s = s;
  p.path_constraints.sdmax = sdmax;
  p.sd_traj = sdmax / 2;
  p.mu_points[0].jnt_angle(0) = s;
  return p;
}

// Positions are passed in ascending order, and repeats are allowed.
PathSegmentNew Segment(std::initializer_list<double> ss) {
  PathSegmentNew seg;
  for (double s : ss) seg.AddPoint(Point(s, 10 * s + 1));
  return seg;
}

TEST(PathSegment, Defaults) {
  PathSegmentNew seg;
  EXPECT_TRUE(seg.m_data.empty());
  EXPECT_FALSE(seg.m_zero_length);
  EXPECT_FALSE(seg.m_trajectory);
  EXPECT_EQ(seg.m_vel_ratio, 1.0);
  EXPECT_EQ(seg.m_path_dmax, 1e13);
  EXPECT_EQ(seg.m_ahead_jerk.upper, 1e10);
  EXPECT_EQ(seg.m_decel_djerk.lower, -1e10);
}

TEST(PathSegment, EmptySegment) {
  PathSegmentNew seg;
  MgPathPoint out({2});
  testing::internal::CaptureStdout();
  EXPECT_EQ(seg.GetInterpPoint(0.0, out), -1);
  EXPECT_EQ(seg.GetLerpPointConstraints(0.0, out), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(seg.PopPointsBefore(1.0), 0);
  // With no back point there is nothing to mark, and the call must simply return.
  seg.SetLastPointEnd();
  PathSegmentNew::Iterator it;
  EXPECT_EQ(seg.GetNextPointIter(0.0, it), -1);
  EXPECT_EQ(seg.GetPrevPointIter(0.0, it), -1);
  // This lookup has no error code: an empty segment answers 0, which a caller cannot tell from a
  // real bound of 0.
  EXPECT_EQ(seg.GetLerpSdmax(0.0), 0.0);
}

TEST(PathSegment, OnePoint) {
  PathSegmentNew seg = Segment({2.0});
  MgPathPoint out({2});
  // The position is 5e-11 past the only point, inside the tolerance, so the result is that point
  // with its own s.
  ASSERT_EQ(seg.GetInterpPoint(2.00000000005, out), 0);
  EXPECT_EQ(out.s, 2.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(seg.GetInterpPoint(2.1, out), -1);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "s out of range @!!!!!, s = 2.1, start_s = 2, end_s = 2\n");
  EXPECT_EQ(seg.PopPointsBefore(5.0), 0);
  EXPECT_EQ(seg.m_data.size(), 1u);
}

TEST(PathSegment, PopPointsBefore) {
  PathSegmentNew a = Segment({0, 1, 2, 3});
  // The point at 1 stays although it lies before 2.0: the last point before the position is kept
  // as the left neighbour for interpolation. For 2.5 that is the point at 2, so two points go.
  EXPECT_EQ(a.PopPointsBefore(2.0), 1);
  EXPECT_EQ(a.m_data.front().s, 1.0);
  PathSegmentNew b = Segment({0, 1, 2, 3});
  EXPECT_EQ(b.PopPointsBefore(2.5), 2);
  EXPECT_EQ(b.m_data.front().s, 2.0);
  PathSegmentNew c = Segment({0, 1, 2, 3});
  // However far the position lies, the back point is never removed.
  EXPECT_EQ(c.PopPointsBefore(100.0), 3);
  EXPECT_EQ(c.m_data.size(), 1u);
}

TEST(PathSegment, IteratorsOverEqualPathLengths) {
  PathSegmentNew seg = Segment({0, 1, 1, 2});
  // Marks the second of the two equal points, so the check below can tell which one was returned.
  // Next skips both of them, and Prev gives the later one.
  seg.m_data[2].sd_traj = 77;  // the second point at 1
  PathSegmentNew::Iterator it;
  ASSERT_EQ(seg.GetNextPointIter(1.0, it), 0);
  EXPECT_EQ(it->s, 2.0);
  ASSERT_EQ(seg.GetPrevPointIter(1.0, it), 0);
  EXPECT_EQ(it->sd_traj, 77);
  ASSERT_EQ(seg.GetPrevPointIter(-0.5e-10, it), 0);
  EXPECT_TRUE(it == seg.m_data.begin());
}

TEST(PathSegment, NextIterAtTheBack) {
  PathSegmentNew seg = Segment({0, 1, 2, 3});
  PathSegmentNew::Iterator it;
  // At the back the call succeeds but yields end(), so a caller must compare with end() before
  // dereferencing.
  EXPECT_EQ(seg.GetNextPointIter(3.0, it), 0);
  EXPECT_TRUE(it == seg.m_data.end());
  EXPECT_EQ(seg.GetNextPointIter(3.0 + 1e-11, it), 0);
  EXPECT_TRUE(it == seg.m_data.end());
  EXPECT_EQ(seg.GetNextPointIter(3.0 + 1e-9, it), -1);
  EXPECT_EQ(seg.GetNextPointIter(-1e-9, it), -1);
}

TEST(PathSegment, InterpolationBetweenAndAtPoints) {
  PathSegmentNew seg = Segment({0, 1, 2, 3});
  MgPathPoint out({2});
  ASSERT_EQ(seg.GetInterpPoint(1.25, out), 0);
  EXPECT_DOUBLE_EQ(out.mu_points[0].jnt_angle(0), 1.25);
  EXPECT_DOUBLE_EQ(out.path_constraints.sdmax, 13.5);
  // Exactly at an interior point: all weight on that point.
  ASSERT_EQ(seg.GetInterpPoint(2.0, out), 0);
  EXPECT_DOUBLE_EQ(out.path_constraints.sdmax, 21.0);
  // Beyond the back within the tolerance: a copy of the back point.
  seg.SetLastPointEnd();
  ASSERT_EQ(seg.GetInterpPoint(3.0 + 0.5e-10, out), 0);
  EXPECT_TRUE(out.is_endpoint);

  MgPathPoint c({2});
  c.mu_points[0].jnt_angle(0) = 55;
  // Halfway between the bounds 1 and 11 gives 6, and sd_traj, built as half the bound, gives 3.
  ASSERT_EQ(seg.GetLerpPointConstraints(0.5, c), 0);
  EXPECT_DOUBLE_EQ(c.path_constraints.sdmax, 6.0);
  EXPECT_DOUBLE_EQ(c.sd_traj, 3.0);
  EXPECT_EQ(c.mu_points[0].jnt_angle(0), 55);  // only bounds between points
  EXPECT_EQ(seg.GetLerpPointConstraints(3.1, c), -1);
}

TEST(PathSegment, LerpFailureIsReported) {
  PathSegmentNew seg = Segment({0, 1});
  MgPathPoint out({6});  // units of a different size than the queued points
  testing::internal::CaptureStdout();
  EXPECT_EQ(seg.GetInterpPoint(0.5, out), -1);
  // Two reports are expected: one from the point interpolation about the unit sizes, then one from
  // the segment with the position and its range.
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("check 1 s = "), std::string::npos);
  EXPECT_NE(text.find("lerp points over range !, s = 0.5, start_s = 0, end_s = 1\n"),
            std::string::npos);
}

TEST(PathSegment, LerpSdmax) {
  PathSegmentNew seg = Segment({0, 1, 2});
  EXPECT_DOUBLE_EQ(seg.GetLerpSdmax(0.5), 6.0);
  // Positions before the front are clamped too and read the front point's bound of 1.
  EXPECT_DOUBLE_EQ(seg.GetLerpSdmax(-1.0), 1.0);
  // At and beyond the back the back point's bound holds (no point beyond it to read).
  EXPECT_DOUBLE_EQ(seg.GetLerpSdmax(2.0), 21.0);
  EXPECT_DOUBLE_EQ(seg.GetLerpSdmax(7.0), 21.0);
}

TEST(PathSegment, CopiesAreDeep) {
  PathSegmentNew a = Segment({0, 1});
  PathSegmentNew b = a;
  b.m_data[0].mu_points[0].jnt_angle(0) = 9;
  EXPECT_EQ(a.m_data[0].mu_points[0].jnt_angle(0), 0.0);
}

}  // namespace
}  // namespace Planning
