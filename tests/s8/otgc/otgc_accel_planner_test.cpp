// The acceleration planner cuts a state back to its cycle's acceleration bound where the bound
// has fallen below it (a band that narrows as the speed rises): the acceleration, already
// falling, goes on falling from the jerk it has, turned by at most a cycle of the djerk bound,
// so that a braking curve from the next state does not start its ramp down again from zero.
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

}  // namespace
