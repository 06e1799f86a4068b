// The acceleration planner cuts a state back to its cycle's acceleration bound where the bound
// has fallen below it (a band that narrows as the speed rises): the acceleration, already
// falling, goes on falling from the jerk it has, turned by at most a cycle of the djerk bound,
// so that a braking curve from the next state does not start its ramp down again from zero.
// A deceleration being given up stays within its cycle's deceleration bound while its jerk
// turns.
#include <gtest/gtest.h>

#include "planning/otgc_accel_planner.h"
#include "segment_harness.h"

namespace {

using namespace s8test;
using namespace Planning::otgc;

TEST(OtgcAccelPlanner, AStateCutBackToItsBoundKeepsTheJerkItFallsWith) {
  const double T = 0.004;
  const SegShape shape;  // 0.5 m, acceleration bound 5 m/s^2
  SegmentQueue q;
  q.push_back(MakeSegment(shape));

  const PathConstraints K = CycleBounds(shape, 1e4);  // djerk: 40 m/s^3 a cycle
  struct Row {
    double jerk;  // the state's
    double kept;  // the jerk the cut-back state keeps
  };
  for (const Row& row : {Row{0.0, 0.0}, Row{20.0, 0.0}, Row{-30.0, 0.0}, Row{-100.0, -60.0}}) {
    SCOPED_TRACE(::testing::Message() << "jerk " << row.jerk);
    TrajectoryPointAcc c;
    c.s = 0.01;
    c.sd = 0.3;
    c.sdd = shape.acc + 0.1;
    c.jerk = row.jerk;
    PlanPlace at;
    ASSERT_TRUE(PlaceState(q, c, at));
    OtgcAccelInternalPlanner planner(T, {1});
    TrajectoryPointAcc out;
    ASSERT_EQ(planner.Plan(q, at.it, at.pv, at.nx, c, at.probe, K, shape.sd_traj, out), 0);
    EXPECT_DOUBLE_EQ(out.sdd, K.sddmax);
    EXPECT_DOUBLE_EQ(out.jerk, row.kept);
    EXPECT_NEAR(out.sd, c.sd + K.sddmax * T, 1e-12);
  }
}

TEST(OtgcAccelPlanner, ADecelerationGivenUpStaysWithinItsBoundWhileItsJerkTurns) {
  const double T = 0.004;
  const SegShape shape;
  SegmentQueue q;
  q.push_back(MakeSegment(shape));
  // The state decelerates with a jerk the djerk bound (40 m/s^3 a cycle) turns in 2.5 cycles:
  // on its own the ramp deepens the deceleration by about 0.5 m/s^2 before it rises.
  TrajectoryPointAcc c;
  c.s = 0.01;
  c.sd = 0.3;
  c.sdd = -1.5;
  c.jerk = -100.0;
  PlanPlace at;
  ASSERT_TRUE(PlaceState(q, c, at));
  struct Row {
    double sddmin;  // the cycle's deceleration bound
    bool on_band;   // the next state lands on it
  };
  for (const Row& row : {Row{-5.0, false}, Row{-1.6, true}, Row{-1.5, true}}) {
    SCOPED_TRACE(::testing::Message() << "bound " << row.sddmin);
    PathConstraints K = CycleBounds(shape, 1e4);
    K.sddmin = row.sddmin;
    OtgcAccelInternalPlanner planner(T, {1});
    TrajectoryPointAcc out;
    ASSERT_EQ(planner.Plan(q, at.it, at.pv, at.nx, c, at.probe, K, shape.sd_traj, out), 0);
    EXPECT_GE(out.sdd, row.sddmin - 1e-12);
    EXPECT_GT(out.jerk, c.jerk);
    if (row.on_band) {
      EXPECT_NEAR(out.sdd, row.sddmin, 1e-12);
      // One jerk through the cycle: the path length and speed of the state it lands on.
      EXPECT_NEAR(out.sd, c.sd + T * (c.sdd + row.sddmin) / 2.0, 1e-12);
      EXPECT_NEAR(out.s, c.s + T * c.sd + T * T * (2.0 * c.sdd + row.sddmin) / 6.0, 1e-12);
    } else {
      EXPECT_LT(out.sdd, c.sdd - 0.2);  // the ramp's own deepening where the band leaves room
    }
  }
}

}  // namespace
