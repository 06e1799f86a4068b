// The 2 ms cycles of the trajectory segment manager and the interpolator allocate no
// memory: in steady state (streaming with its hold, whole trajectories, joins, the end of
// a stream at rest and the planned stop of a stream that runs dry) nor on their error
// paths. A test program of its own: it replaces the global allocation functions to count
// its thread's allocations.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "model/robot_model.h"
#include "support/counting_allocator.h"
#include "support/log_capture.h"
#include "support/stream_rig.h"

namespace {

using varnos::test::StreamRig;

class StreamAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.StartAutomatic());
  }
  // One 2 ms cycle; only the manager's and the interpolator's steps are counted.
  void Cycle() {
    rig.drive.updateHook();
    t_counting = true;
    rig.interpolator->getActivity()->execute();
    rig.manager->getActivity()->execute();
    t_counting = false;
    if (m_cycle++ % 2 == 0) rig.server->getActivity()->execute();
  }
  // A stream of `points` points 0.1 s apart; the last one ends moving when `moving`.
  void Stream(int points, bool moving) {
    for (int i = 0; i < points; ++i) {
      TrajectoryPoint p;
      p.point_type = TrajectoryPoint::kDurationBased;
      p.duration = 0.1;
      for (int j = 0; j < 6; ++j) p.positions[j] = 0.01 * (i % 5) * (j % 2 == 0 ? 1 : -1);
      if (moving && i + 1 == points) p.velocities[0] = 0.2;
      rig.server->m_traj_pt_cmd_port.write(p);
      for (int k = 0; k < 50; ++k) Cycle();
    }
    for (int k = 0; k < 400; ++k) Cycle();
  }
  // A whole trajectory from where the robot stands, points 0.004 s apart.
  void Whole(int points) {
    const std::vector<double> start = rig.drive.Positions();
    industrial::joint_traj::JointTraj traj;
    for (int i = 0; i < points; ++i) {
      industrial::joint_data::JointData q;
      for (int j = 0; j < 6; ++j) q.setJoint(j, start[j] + 0.0004 * (i + 1));
      industrial::joint_traj_pt::JointTrajPt p;
      p.init(i, q, 0.0, 0.004);
      traj.addPoint(p);
    }
    rig.manager->SetJointTraj(traj);
    RTT::Attribute<bool>(rig.manager->getAttribute("multi_point_traj_flag")).set(true);
    for (int k = 0; k < 2 * points + 200; ++k) Cycle();
    RTT::Attribute<bool>(rig.manager->getAttribute("multi_point_traj_flag")).set(false);
  }

  StreamRig rig;
  long m_cycle = 0;
};

TEST_F(StreamAllocTest, CyclesAllocateNothingInSteadyState) {
  Stream(4, true);
  Whole(50);
  const std::size_t written = rig.drive.Taken().size();
  t_allocations = t_frees = 0;
  Stream(20, false);
  Stream(10, true);
  Whole(200);
  Stream(5, true);
  EXPECT_EQ(0, t_allocations);
  EXPECT_EQ(0, t_frees);
  // The cycles did work: set-points were written and no limit was hit.
  EXPECT_GT(rig.drive.Taken().size(), written + 1000);
  EXPECT_TRUE(rig.Alarms().empty());
}

// Error cycles allocate nothing either: a point over a limit (the alarm, the planned stop,
// the client's error info), a full segment queue discarded and a measurement too short to
// start from. What they report goes out on the components' reporting threads, unchanged.
TEST_F(StreamAllocTest, ErrorCyclesAllocateNothingAndStillReport) {
  Stream(4, true);
  t_allocations = t_frees = 0;
  TrajectoryPoint over;
  over.point_type = TrajectoryPoint::kDurationBased;
  over.duration = 0.1;
  over.positions[3] = 3.5;
  rig.server->m_traj_pt_cmd_port.write(over);
  for (int k = 0; k < 100; ++k) Cycle();
  EXPECT_TRUE(RTT::Attribute<bool>(rig.interpolator->getAttribute("interpolator_error_flag")).get());
  EXPECT_EQ(0, t_allocations);
  EXPECT_EQ(0, t_frees);
  EXPECT_EQ(std::vector<std::string>{"50029:2:4"}, rig.Alarms());  // joint 4 too fast first

  // 201 segments while the interpolator wants none: the queue is discarded.
  varnos::test::LogCapture log;
  RTT::Attribute<bool>(rig.interpolator->getAttribute("need_new_traj_seg")).set(false);
  for (int k = 0; k <= TrajectorySegmentManager::kMaxSegments; ++k) {
    TrajectoryPoint p;
    p.point_type = TrajectoryPoint::kDurationBased;
    p.duration = 0.02;
    p.positions[0] = 0.001 * k;
    rig.server->m_traj_pt_cmd_port.write(p);
    t_counting = true;
    rig.manager->getActivity()->execute();
    t_counting = false;
  }
  EXPECT_EQ(1u, rig.manager->Overflows());

  // Measured joints fewer than the arm's while idle.
  rig.manager->ClearTrajectory();
  rig.bench.hardware.jnt_actual_pos.write(std::vector<double>{0.1, 0.2});
  t_counting = true;
  for (int k = 0; k < 3; ++k) rig.manager->getActivity()->execute();
  t_counting = false;
  EXPECT_EQ(0, t_allocations);
  EXPECT_EQ(0, t_frees);
  ASSERT_TRUE(rig.WaitForReports());
  EXPECT_EQ(1, log.Count(google::GLOG_WARNING, "Trajectory segment queue over 200 segments: queued motion discarded"));
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "traj_seg_manager get init pos failed"));
}

}  // namespace
