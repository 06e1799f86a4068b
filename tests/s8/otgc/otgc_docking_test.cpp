// Docking onto a velocity bound that rises along the path: the docked state keeps the
// acceleration bound of its cycle, however steeply the bound it follows rises.
#include <gtest/gtest.h>

#include "planning/otgc_accel_planner.h"
#include "segment_harness.h"

namespace {

using namespace s8test;
using namespace Planning::otgc;

TEST(OtgcDocking, ASlopedDockNeverTakesTheAccelerationBeyondItsBound) {
  const double T = 0.004;
  // The bound rises by 40 m/s per metre: at 0.3 m/s, following it takes 12 m/s^2, six times
  // the acceleration bound.
  auto bound = [](double s) { return 0.1 + 40.0 * s; };
  SegShape shape;
  shape.length = 0.2;
  shape.acc = 2.0;
  shape.jerk = 100.0;
  shape.sd_traj = 10.0;
  SegmentQueue q;
  q.push_back(MakeSegment(shape));
  for (MgPathPoint& p : q.front().m_data) p.path_constraints.sdmax = bound(p.s);

  PathConstraints K = CycleBounds(shape, 1e4);
  struct Row {
    double a0;     // the state's acceleration
    bool docks;    // a dock within the bound exists
  };
  for (const Row& row : {Row{2.0, false}, Row{1.95, false}, Row{1.0, true}}) {
    SCOPED_TRACE(::testing::Message() << "acceleration " << row.a0);
    TrajectoryPointAcc c;
    c.s = 0.005;
    K.sdmax = bound(c.s);
    // The bound lies a little above where the state's acceleration carries it in a cycle:
    // docking onto it takes a positive jerk.
    c.sd = K.sdmax - row.a0 * T - 1.5e-4;
    c.sdd = row.a0;
    c.jerk = 0.0;
    PlanPlace at;
    ASSERT_TRUE(PlaceState(q, c, at));
    OtgcInternalDocker docker(T, {1});
    TrajectoryPointAcc out;
    const bool docked = docker.Plan(q, at.it, at.pv, at.nx, c, at.probe, K, 10.0, out);
    EXPECT_EQ(docked, row.docks);
    EXPECT_EQ(docker.m_target_sloped, 1);
    if (docked) {
      EXPECT_LE(out.sdd, K.sddmax);
      EXPECT_NEAR(out.sd, K.sdmax, 1e-12);
    }
  }
}

}  // namespace
