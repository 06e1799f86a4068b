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
  SegShape shape;
  shape.length = 0.5;
  shape.acc = 2.0;
  shape.jerk = 100.0;
  shape.sdmax = 5.0;
  shape.sd_traj = 5.0;
  SegmentQueue q;
  q.push_back(MakeSegment(shape));

  PathConstraints K;
  K.sdmax = shape.sdmax;
  K.sddmax = shape.acc;
  K.sddmin = -shape.acc;
  K.sdddmax = shape.jerk;
  K.sdddmin = -shape.jerk;
  K.sddddmax = 1e4;  // 40 m/s^3 a cycle
  K.sddddmin = -K.sddddmax;
  struct Row {
    double jerk;  // the state's
    double kept;  // the jerk the cut-back state keeps
  };
  for (const Row& row : {Row{0.0, 0.0}, Row{20.0, 0.0}, Row{-30.0, 0.0}, Row{-100.0, -60.0}}) {
    SCOPED_TRACE(::testing::Message() << "jerk " << row.jerk);
    TrajectoryPointAcc c;
    c.s = 0.01;
    c.sd = 0.3;
    c.sdd = 2.1;
    c.jerk = row.jerk;
    TrajectoryPointAcc probe = c, out;
    probe.over_traj = true;
    SegmentIter it = q.begin();
    PointIter pv, nx;
    ASSERT_TRUE(FindPoints(it, c.s, pv, nx));
    OtgcAccelInternalPlanner planner(T, {1});
    ASSERT_EQ(planner.Plan(q, it, pv, nx, c, probe, K, shape.sd_traj, out), 0);
    EXPECT_DOUBLE_EQ(out.sdd, K.sddmax);
    EXPECT_DOUBLE_EQ(out.jerk, row.kept);
    EXPECT_NEAR(out.sd, c.sd + K.sddmax * T, 1e-12);
  }
}

}  // namespace
