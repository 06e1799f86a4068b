/*
 * Checks how path points are built, copied, zeroed, printed and interpolated. MakePoint gives a
 * point whose fields are fixed multiples of one number v, so after an interpolation a single
 * blended v predicts every field. The interpolation tests take two such points and a target, ask
 * for a position s, and check the returned bool, the fields written, the fields left alone and the
 * text sent to standard output. The variants differ in clamping, in reporting and in what they
 * write, and the tests fix those differences one by one.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "planning/path_point.h"

namespace Planning {
namespace {

// Absolute tolerance for values that went through a weighted sum and may carry rounding. Values
// that must be copied or clamped exactly are compared with EXPECT_EQ instead.
constexpr double kTol = 1e-12;

// A one-unit point whose values are all distinct functions of v, so that interpolation
// mistakes show up per field.
MgPathPoint MakePoint(double s, double v, unsigned int n = 4) {
  // The list holds one joint count per unit, so {n} gives a single unit of n joints, while {2, 2}
  // gives two units of two joints.
  MgPathPoint p({n});
  p.s = s;
  p.sd_traj = v;
  p.sdd_traj = 2 * v;
  p.sd_original_traj = 3 * v;
  p.desired_t = 4 * v;
  // The position is stored twice, in the point and in its constraints, and both are interpolated.
  // A test that moves a point along the path has to change both.
  p.path_constraints.s = s;
  p.path_constraints.sdmax = 10 * v;
  p.path_constraints.jerk_max = 20 * v;
  p.path_constraints.jerk_min = -20 * v;
  p.path_constraints.sdd_min_at_rest = -5 * v;
  p.path_constraints.sdd_min_by_jerk = -7 * v;
  MuPathPoint& mu = p.mu_points[0];
  // Adding j makes the joints differ from each other, so a mixed-up index shows. The offset
  // survives interpolation unchanged because the two weights sum to 1: w (v1 + j) + (1 - w) (v2 +
  // j) is the blended v plus j.
  for (unsigned int j = 0; j < n; ++j) {
    mu.jnt_angle(j) = v + j;
    mu.qds(j) = 2 * v + j;
    mu.qdds(j) = 3 * v + j;
    mu.gs(j) = 4 * v + j;
    mu.fvs(j) = 5 * v + j;
    mu.a_vect[j] = 6 * v + j;
    mu.h_vect[j] = 7 * v + j;
  }
  mu.vt = KDL::Twist(KDL::Vector(v, 2 * v, 3 * v), KDL::Vector(4 * v, 5 * v, 6 * v));
  mu.manipulability = v;
#ifndef VARNOS_SIX_AXIS
  p.ext_axis_length = v;
#endif
  return p;
}

TEST(MuPathPoint, ConstructionSixJoints) {
  MuPathPoint mu(6);
  EXPECT_EQ(mu.num_of_joints, 6u);
  EXPECT_EQ(mu.num_of_constraints, 6u);
  ASSERT_EQ(mu.qds.rows(), 6u);
  // A fresh unit's qds is 1 for the first joint and 0 for the others, not all zero. Code that
  // fills qds must therefore write element 0 too.
  EXPECT_EQ(mu.qds(0), 1.0);
  for (int j = 1; j < 6; ++j) EXPECT_EQ(mu.qds(j), 0.0);
  EXPECT_TRUE(KDL::Equal(mu.frame, KDL::Frame::Identity()));
  EXPECT_TRUE(mu.is_dynamic);
  EXPECT_TRUE(mu.is_cartesian);
  EXPECT_EQ(mu.a_vect.size(), 6);
  // With no joints there is no first qds element to set to 1, so construction must cope with an
  // empty array.
  MuPathPoint empty(0);
  EXPECT_EQ(empty.qds.rows(), 0u);
}

TEST(MgPathPoint, CopiesAreDeepAndShareTheTrajectory) {
  MgPathPoint a = MakePoint(1.0, 1.0);
  // Built with two joints while a has four, so the assignment also has to resize the arrays of b;
  // the last check reads four rows.
  MgPathPoint b({2});
  b = a;
  b.mu_points[0].jnt_angle(0) = 99;
  b.mu_points[0].a_vect[0] = 98;
  EXPECT_EQ(a.mu_points[0].jnt_angle(0), 1.0);
  EXPECT_EQ(a.mu_points[0].a_vect[0], 6.0);
  EXPECT_EQ(b.mu_points[0].jnt_angle.rows(), 4u);
}

TEST(MgPathPoint, SetZeroKeepsFrictionAndBounds) {
  // With v = 1 each checked field starts nonzero, so a cleared field can be told from a kept one.
  MgPathPoint p = MakePoint(1.5, 1.0);
  p.is_endpoint = true;
  p.error = 3;
  p.SetZero();
  EXPECT_EQ(p.s, 0.0);
  EXPECT_FALSE(p.is_endpoint);
  EXPECT_EQ(p.error, 0);
  EXPECT_EQ(p.sd_traj, 0.0);
  EXPECT_EQ(p.mu_points[0].qds(1), 0.0);
  EXPECT_EQ(p.mu_points[0].a_vect[1], 0.0);
  EXPECT_EQ(p.mu_points[0].fvs(1), 6.0);  // kept
  // The bound is still 10 * v = 10, so after SetZero a point carries the limits of its former
  // place until they are overwritten.
  EXPECT_EQ(p.path_constraints.sdmax, 10.0);
#ifndef VARNOS_SIX_AXIS
  EXPECT_EQ(p.ext_axis_length, 1.0);
#endif
}

TEST(MgPathPoint, QdsNormOverAllUnits) {
  // Every qds element is set by hand because a fresh unit starts with 1 in the first one. Without
  // the zero for the second unit the norm would be sqrt(9 + 1 + 16), about 5.1.
  MgPathPoint p({2, 2});
  p.mu_points[0].qds(0) = 3;
  p.mu_points[0].qds(1) = 0;
  p.mu_points[1].qds(0) = 0;
  p.mu_points[1].qds(1) = 4;
  // One norm over the joints of all units together: sqrt(3 * 3 + 4 * 4) = 5, not the sum 3 + 4 = 7
  // of the norms per unit.
  EXPECT_DOUBLE_EQ(p.GetQdsNorm(), 5.0);
}

TEST(MgPathPointLerp, InteriorIsLinearInEveryField) {
  const MgPathPoint p1 = MakePoint(1.0, 1.0);
  const MgPathPoint p2 = MakePoint(3.0, 5.0);
  MgPathPoint out({4});
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 1.5, out));  // weight 0.75 on p1
  // The points lie 2 apart, so p1 weighs (3 - 1.5) / 2 = 0.75 and v becomes 0.75 + 1.25 = 2. The
  // expected sd_traj is then 2, sdd_traj 4, sdmax 20 and jnt_angle(j) 2 + j.
  const double v = 0.75 * 1.0 + 0.25 * 5.0;
  EXPECT_DOUBLE_EQ(out.s, 1.5);
  EXPECT_NEAR(out.sd_traj, v, kTol);
  EXPECT_NEAR(out.sdd_traj, 2 * v, kTol);
  EXPECT_NEAR(out.sd_original_traj, 3 * v, kTol);
  EXPECT_NEAR(out.desired_t, 4 * v, kTol);
  EXPECT_NEAR(out.path_constraints.sdmax, 10 * v, kTol);
  EXPECT_NEAR(out.path_constraints.s, 1.5, kTol);
  for (unsigned int j = 0; j < 4; ++j) {
    EXPECT_NEAR(out.mu_points[0].jnt_angle(j), v + j, kTol);
    EXPECT_NEAR(out.mu_points[0].qdds(j), 3 * v + j, kTol);
    EXPECT_NEAR(out.mu_points[0].h_vect[j], 7 * v + j, kTol);
  }
  EXPECT_NEAR(out.mu_points[0].vt.rot.z(), 6 * v, kTol);
  EXPECT_NEAR(out.mu_points[0].manipulability, v, kTol);
#ifndef VARNOS_SIX_AXIS
  EXPECT_EQ(out.ext_axis_length, 1.0);  // from p1
#endif
  // The flags belong to particular points of the path, so a point made between two unflagged ones
  // has neither.
  EXPECT_FALSE(out.is_breakpoint);
  EXPECT_FALSE(out.is_endpoint);
}

// The accepted overshoot lies between the two distances tried here: 0.5e-10 beyond an end passes
// and 2e-10 fails.
TEST(MgPathPointLerp, ToleranceAtBothEnds) {
  const MgPathPoint p1 = MakePoint(1.0, 1.0);
  const MgPathPoint p2 = MakePoint(2.0, 3.0);
  MgPathPoint out({4});
  // Inside the tolerance beyond either end: the end's values (weights clamped).
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 1.0 - 0.5e-10, out));
  // Exact equality holds only because the weights are clamped. Unclamped, the slope of 2 would
  // give 1 - 1e-10 here.
  EXPECT_EQ(out.sd_traj, 1.0);
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 2.0 + 0.5e-10, out));
  EXPECT_EQ(out.sd_traj, 3.0);
  // Outside: fails with the line and leaves out alone.
  out.sd_traj = -7;
  // The failure is reported on standard output. GoogleTest allows one capture at a time, so each
  // CaptureStdout must be ended by GetCapturedStdout before the next begins.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::Lerp(p1, p2, 1.0 - 2e-10, out));
  const std::string text = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the given words.
  EXPECT_EQ(text.rfind("p1.s", 0), 0u) << text;
  // The marker -7 lies outside the range 1 to 3 that the two points could produce, so any write to
  // the field would show.
  EXPECT_EQ(out.sd_traj, -7);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::Lerp(p1, p2, 2.0 + 2e-10, out));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(", s = "), std::string::npos);
}

// Both points have the same s, so a weight would mean dividing by zero. Lerp and LerpConstraints
// answer with the second point's values, while LerpMappings answers with the first's.
TEST(MgPathPointLerp, DegeneratePairCopiesTheRightPoint) {
  MgPathPoint p1 = MakePoint(2.0, 1.0);
  MgPathPoint p2 = MakePoint(2.0, 9.0);
  p2.is_endpoint = true;
  MgPathPoint out({4});
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 2.0, out));
  EXPECT_EQ(out.sd_traj, 9.0);
  EXPECT_TRUE(out.is_endpoint);
  ASSERT_TRUE(MgPathPoint::LerpMappings(p1, p2, 2.0, out));
  // In this case LerpMappings replaces sd_traj as well, although between points at different s it
  // leaves that field alone.
  EXPECT_EQ(out.sd_traj, 1.0);
  EXPECT_EQ(out.mu_points[0].qds(0), 2.0);
  PathConstraints c;
  double sd = 0;
  ASSERT_TRUE(MgPathPoint::LerpConstraints(p1, p2, 2.0, c, sd));
  EXPECT_EQ(c.sdmax, 90.0);
  EXPECT_EQ(sd, 9.0);
}

// The samples agree with each other and only the target differs, so the target's unit sizes have
// to be checked too. On failure the target keeps its six joints and is not resized to fit.
TEST(MgPathPointLerp, UnitSizeMismatchFails) {
  const MgPathPoint p1 = MakePoint(0.0, 1.0, 4);
  const MgPathPoint p2 = MakePoint(1.0, 2.0, 4);
  MgPathPoint out({6});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::Lerp(p1, p2, 0.5, out));
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text.rfind("check 1 s = ", 0), 0u) << text;
  EXPECT_EQ(out.mu_points[0].jnt_angle.rows(), 6u);
  // A group with more units than the samples fails the same way instead of reading past.
  MgPathPoint two({4, 4});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::Lerp(p1, p2, 0.5, two));
  // The text is dropped, but the call is still needed to end the capture.
  testing::internal::GetCapturedStdout();
}

TEST(MgPathPointLerp, EmptyTargetTakesTheSamplesUnits) {
  const MgPathPoint p1 = MakePoint(0.0, 1.0);
  const MgPathPoint p2 = MakePoint(1.0, 3.0);
  // A target without units is the one size difference that is accepted: it takes over the unit
  // layout of the samples, here one unit whose first angle is (1 + 3) / 2 = 2.
  MgPathPoint out;
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 0.5, out));
  ASSERT_EQ(out.mu_points.size(), 1u);
  EXPECT_NEAR(out.mu_points[0].jnt_angle(0), 2.0, kTol);
}

// The first point's error wins unless it is 0, and then the second's is taken: 2 and 5 give 2, 0
// and 4 give 4. The external-axis flag is set only if both points have it.
TEST(MgPathPointLerp, ErrorAndExternalAxisFlags) {
  struct Case { int e1, e2, want; bool only1, only2, want_only; };
  const Case cases[] = {{3, 0, 3, true, true, true}, {0, 4, 4, true, false, false},
                        {2, 5, 2, false, true, false}, {0, 0, 0, false, false, false}};
  for (const Case& c : cases) {
    MgPathPoint p1 = MakePoint(0.0, 1.0);
    MgPathPoint p2 = MakePoint(1.0, 2.0);
    p1.error = c.e1;
    p2.error = c.e2;
#ifndef VARNOS_SIX_AXIS
    p1.ext_axis_only = c.only1;
    p2.ext_axis_only = c.only2;
#endif
    MgPathPoint out({4});
    ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 0.5, out));
    EXPECT_EQ(out.error, c.want);
#ifndef VARNOS_SIX_AXIS
    EXPECT_EQ(out.ext_axis_only, c.want_only);
#endif
  }
}

TEST(MgPathPointLerp, MappingsAreNotClampedAndTouchNothingElse) {
  const MgPathPoint p1 = MakePoint(0.0, 1.0);
  const MgPathPoint p2 = MakePoint(1.0, 3.0);
  MgPathPoint out({4});
  out.sd_traj = 42;
  ASSERT_TRUE(MgPathPoint::LerpMappings(p1, p2, 1.0 + 0.5e-10, out));
  EXPECT_EQ(out.sd_traj, 42);
  EXPECT_EQ(out.mu_points[0].jnt_angle(0), 0.0);
  // qds(0) rises from 2 to 6 over a length of 1, so 0.5e-10 past p2 adds about 2e-10. That is far
  // above rounding at 6, which lets the next check tell extrapolation from clamping.
  EXPECT_NEAR(out.mu_points[0].qds(0), 6.0, 1e-8);
  EXPECT_GT(out.mu_points[0].qds(0), 6.0);  // extrapolated past p2
  // Silent outside the range.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::LerpMappings(p1, p2, 2.0, out));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MgPathPointLerp, ConstraintVariantsWriteOnlyTheirFields) {
  const MgPathPoint p1 = MakePoint(0.0, 1.0);
  const MgPathPoint p2 = MakePoint(1.0, 3.0);
  PathConstraints c;
  // Marker values that no interpolation of these points gives, so a variant that writes a field
  // outside its set is noticed.
  c.sdd_min_at_rest = 123;
  c.sdd_min_by_jerk = 456;
  double sd = 0;
  ASSERT_TRUE(MgPathPoint::LerpConstraintsForAccelCheck(p1, p2, 0.5, c, sd));
  EXPECT_DOUBLE_EQ(c.s, 0.5);
  EXPECT_DOUBLE_EQ(c.sdmax, 20.0);
  EXPECT_DOUBLE_EQ(c.jerk_max, 40.0);
  EXPECT_DOUBLE_EQ(c.jerk_min, -40.0);
  EXPECT_DOUBLE_EQ(sd, 2.0);
  EXPECT_EQ(c.sdd_min_at_rest, 123);
  // At the midpoint v is 2, so this variant fills sdd_min_at_rest with -5 * 2 = -10. It still
  // leaves sdd_min_by_jerk at its marker.
  ASSERT_TRUE(MgPathPoint::LerpConstraintsForDockCheck(p1, p2, 0.5, c, sd));
  EXPECT_DOUBLE_EQ(c.sdd_min_at_rest, -10.0);
  EXPECT_EQ(c.sdd_min_by_jerk, 456);

  testing::internal::CaptureStdout();
  // Both variants refuse s = 3, but only this one prints a line, ending in its own name; the dock
  // variant fails silently.
  EXPECT_FALSE(MgPathPoint::LerpConstraintsForAccelCheck(p1, p2, 3.0, c, sd));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" @LerpConstraintsForAccelCheck\n"),
            std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(MgPathPoint::LerpConstraintsForDockCheck(p1, p2, 3.0, c, sd));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  MgPathPoint out({4});
  out.mu_points[0].jnt_angle(0) = 77;
  // This overload writes into a whole point: position, bounds and path speeds at v = 1.5, with the
  // joint angles left at their marker.
  ASSERT_TRUE(MgPathPoint::LerpConstraints(p1, p2, 0.25, out));
  EXPECT_DOUBLE_EQ(out.s, 0.25);
  EXPECT_DOUBLE_EQ(out.path_constraints.sdmax, 15.0);
  EXPECT_DOUBLE_EQ(out.sd_original_traj, 4.5);
  EXPECT_EQ(out.mu_points[0].jnt_angle(0), 77);
}

// Between points with equal values every interpolation returns those values exactly,
// wherever it is taken: a stretch of equal bounds reads the same everywhere.
TEST(MgPathPointLerp, EqualValuesComeBackExactly) {
  MgPathPoint p1 = MakePoint(0.3, 0.1);
  // Values whose weighted sum w a + (1 - w) a is not a for many weights w.
  p1.path_constraints.sdmax = 1.7;
  p1.path_constraints.jerk_min = -1.7;
  p1.sd_traj = 1.7;
  p1.mu_points[0].qds(2) = 1.7;
  p1.mu_points[0].h_vect[1] = 1.7;
  MgPathPoint p2 = p1;
  // Only the position differs between the points, so any change in another field comes from
  // rounding in the interpolation.
  p2.s = p2.path_constraints.s = 0.7;
  for (int i = 1; i < 50; ++i) {
    const double s = 0.3 + 0.4 * i / 50.0;
    SCOPED_TRACE(s);
    MgPathPoint out({4});
    ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, s, out));
    // Exact comparison is intended. A form like a + t (b - a) meets it, since b - a is exactly 0,
    // while a plain weighted sum can miss by the last bit.
    EXPECT_EQ(out.path_constraints.sdmax, p1.path_constraints.sdmax);
    EXPECT_EQ(out.sd_traj, p1.sd_traj);
    EXPECT_EQ(out.mu_points[0].qds(2), p1.mu_points[0].qds(2));
    EXPECT_EQ(out.mu_points[0].h_vect[1], p1.mu_points[0].h_vect[1]);
    double sdmax = 0, jmax = 0, jmin = 0, sd = 0;
    ASSERT_TRUE(MgPathPoint::LerpProbeBounds(p1, p2, s, sdmax, jmax, jmin, sd));
    EXPECT_EQ(sdmax, p1.path_constraints.sdmax);
    EXPECT_EQ(jmin, p1.path_constraints.jerk_min);
    EXPECT_EQ(sd, p1.sd_traj);
  }
}

TEST(MgPathPoint, TextDumpOrder) {
  MgPathPoint p = MakePoint(0.5, 1.0, 2);
  std::ostringstream os;
  os << p;
  const std::string t = os.str();
  EXPECT_EQ(t.rfind("MgPathPoint \n\n1. Meta Info: \npp.is_breakpoint = 0", 0), 0u) << t;
  const char* labels[] = {"\nPath s = 0.5", "\nsdmax = 10", "\ndesired_t = 4",
                          "MuPathPoint[0]:\n", "\nFrame = ", "\n3. Mappings", "\njnt: qds = ",
                          "\n4. Constraints", "\nh_vect = ", "\nmoving_wobj_index = 0"};
  // Each search starts where the previous label was found, so the labels must appear in this order
  // and not merely somewhere in the text.
  std::size_t at = 0;
  for (const char* l : labels) {
    const std::size_t found = t.find(l, at);
    ASSERT_NE(found, std::string::npos) << l;
    at = found;
  }
}

TEST(MgPathPoint, AlarmOfEachError) {
  EXPECT_STREQ(PathPointErrorAlarm(1), "50027");
  EXPECT_STREQ(PathPointErrorAlarm(2), "50436");
  EXPECT_STREQ(PathPointErrorAlarm(3), "50080");
  EXPECT_STREQ(PathPointErrorAlarm(4), "50055");
  EXPECT_STREQ(PathPointErrorAlarm(5), "50054");
  // Error 0 has no alarm and gives a null pointer, so a caller must test the result before using
  // it as a string.
  EXPECT_EQ(PathPointErrorAlarm(0), nullptr);
}

}  // namespace
}  // namespace Planning
