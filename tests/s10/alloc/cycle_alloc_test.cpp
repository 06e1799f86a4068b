// The cycle operations of force control and torque supervision allocate no memory in steady
// state (allocations counted by support/alloc_counter.h).
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "control/collision_detection.h"
#include "control/filter.h"
#include "control/force_control.h"
#include "control/model_based_trq_control_lt.h"
#include "control/set_point_analysis.h"
#include "planning/trajectory_new.h"
#include "support/alloc_counter.h"
#include "support/force_test_model.h"
#include "support/stub_trajectory.h"

namespace {

using namespace Control;
using varnos::test::Allocations;
using varnos::test::Jnt;

// A cycle of 4 ms, which is 250 samples per second; the low-pass below is given the same rate.
constexpr double kDt = 0.004;

TEST(CycleAllocations, FilterAndSetPointAnalysis) {
  Filter f(LPF, 50, 250, 20);
  MovingAverageFilter m(1500);
  // Both filters are built before the counted block, so memory taken by their constructors is not
  // counted. The 100 samples do not fill the window of 1500.
  EXPECT_EQ(Allocations([&] {
              for (int i = 0; i < 100; ++i) {
                f.do_sample(i);
                m.process(i);
              }
            }),
            0);
  auto model = varnos::test::MakeSixAxisModel();
  SetPointAnalysis sp(model.get(), kDt);
  SetPointInfo out(6);
  Planning::MuPathPoint p(6);
  Planning::TrajectoryPointAcc st;
  st.sd = 0.3;
  KDL::JntArray q(6);
  // An uncounted first call lets buffers that are sized on first use reach their size; the count
  // then covers a repeat with the same input.
  sp.Update(st, p, q, out);
  EXPECT_EQ(Allocations([&] { sp.Update(st, p, q, out); }), 0);
}

TEST(CycleAllocations, ForceControlCycle) {
  auto model = varnos::test::MakeSixAxisModel();
  SensorConfig c;
  c.m_resolution = {1, 1, 1, 1, 1, 1};
  c.m_sampleFreq = 1 / kDt;
  c.m_cutoffFreq = 20;
  ForceControl fc(model.get(), kDt, c);
  const std::vector<double> q{0.1, 0.3, 0.4, 0.2, -1.2, 0.3}, qd(6, 0.0), raw{0, 0, -5, 0, 0, 0};
  std::vector<double> cmd = q;
  fc.FcSetForceTrack({0, 0, 0, 0, 0, 0}, {0, 0, 1e-3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0});
  FcBoxVol box;
  box.x_min = box.y_min = box.z_min = -100;
  box.x_max = box.y_max = box.z_max = 100;
  fc.SetFcSupvForce(box);
  fc.FcRefCircle(0, 0.5, 0.001);
  fc.FcRefStart();
  // Every mode, including those that solve the analytic position IK (whose candidate list
  // is kept per thread), allocates nothing once warmed up.
  for (int mode : {FC_MODE_COMPLIANCE, FC_MODE_ADMITTANCE, FC_MODE_FORCE_TRACK, FC_MODE_SYNC_ONLY}) {
    SCOPED_TRACE(mode);
    fc.SetFcMode(mode);
    // Activation is repeated for each mode and stays outside the count, because the rule of no
    // allocation applies to the cycle and not to switching.
    ASSERT_TRUE(fc.FcAct(KDL::Frame::Identity(), KDL::Frame::Identity(), FC_FRAME_WOBJ));
    // The warm-up also has to return 0. A cycle that gave up early could allocate nothing and make
    // the count below meaningless.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(fc.FcUpdate(q, qd, q, raw, cmd), 0);
    // The three state queries are counted together with the 20 updates, so they have to be free of
    // allocation as well.
    EXPECT_EQ(Allocations([&] {
                for (int i = 0; i < 20; ++i) fc.FcUpdate(q, qd, q, raw, cmd);
                fc.GetSupvState();
                fc.GetFcSupvErrorCode();
                fc.GetFcCondStatus(true);
              }),
              0);
  }
}

TEST(CycleAllocations, CollisionCheckAndLeadThrough) {
  auto model = varnos::test::MakeDynArmModel(5);
  std::vector<SupValue> values(6, SupValue{10, 40, 5, 20});
  CollisionDetection cd(model.get(), kDt, values, {6}, 0);
  Planning::TrajectoryDescription d;
  d.line_number = 4;
  Planning::PathSegmentNew seg(boost::make_shared<varnos::test::StubTrajectory>(d));
  // Eleven points run from s = 0 to 1 in steps of 0.1. Each joint angle is s plus 0.05 per joint
  // index, so point 3 has 0.3 + 0.1 = 0.4 for joint index 2.
  for (int k = 0; k <= 10; ++k) {
    Planning::MgPathPoint p(std::vector<unsigned>{6});
    p.s = 0.1 * k;
    for (unsigned i = 0; i < 6; ++i) {
      p.mu_points[0].jnt_angle(i) = 0.1 * k + 0.05 * i;
      p.mu_points[0].qds(i) = 0.1;
    }
    seg.AddPoint(p);
  }
  Planning::TrajectoryPointAcc st;
  st.s = 0.33;
  st.sd = 0.5;
  const std::vector<double> vel(6, 0.5), trq(6, 10.0);
  cd.CheckCollision({true, true}, {1, 1}, seg, st, vel, trq, false);
  // The position moves from 0.33 to 0.52 during the count and passes the stored points at 0.4 and
  // 0.5, so a change to another pair of neighbouring points is covered too, not just a repeated
  // lookup at one place.
  EXPECT_EQ(Allocations([&] {
              for (int i = 0; i < 20; ++i) {
                st.s = 0.33 + 0.01 * i;
                cd.CheckCollision({true, true}, {1, 1}, seg, st, vel, trq, false);
              }
            }),
            0);

  ModelBasedTrqControlLT lt(model.get(), kDt);
  Model::LoadInertia load;
  load.mass = 1.0;
  KDL::JntArray q = Jnt({0.2, -0.3, 0.5, 0.1, -0.7, 0.4}), qd = Jnt({0.2, 0.1, -0.3, 0.4, 0.1, 0.2});
  KDL::JntArray out(6);
  // The result vector is sized beforehand and this call is the warm-up; the 20 counted calls reuse
  // the same vector.
  lt.ComputeTrqCmd(q, qd, load, out);
  EXPECT_EQ(Allocations([&] {
              for (int i = 0; i < 20; ++i) lt.ComputeTrqCmd(q, qd, load, out);
            }),
            0);
}

}  // namespace
