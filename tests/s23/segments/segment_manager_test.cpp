// The trajectory segment manager, stepped by hand: re-anchoring at the measured joints,
// the 0.1 s hold of streamed points, whole trajectories, the merging of short points, the
// clearing of its queues and the overflow of its segment queue.
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>

#include "support/log_capture.h"
#include "support/stream_rig.h"

namespace {

using varnos::test::StreamRig;

class SegmentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.manager->m_traj_seg_output_port.connectTo(&handed_out, RTT::ConnPolicy::buffer(400));
    ASSERT_TRUE(rig.Configure());
    ASSERT_TRUE(rig.Start());
    need = rig.interpolator->getAttribute("need_new_traj_seg");
    multi = rig.manager->getAttribute("multi_point_traj_flag");
  }
  // One manager cycle; the segments it handed out.
  std::vector<boost::shared_ptr<TrajectorySegment>> Cycle() {
    rig.manager->getActivity()->execute();
    std::vector<boost::shared_ptr<TrajectorySegment>> out;
    boost::shared_ptr<TrajectorySegment> s;
    while (handed_out.read(s, false) == RTT::NewData) out.push_back(s);
    return out;
  }
  static TrajectoryPoint Point(double q, double duration) {
    TrajectoryPoint p;
    p.point_type = TrajectoryPoint::kDurationBased;
    p.duration = duration;
    for (int j = 0; j < 6; ++j) p.positions[j] = q + 0.01 * j;
    return p;
  }
  static industrial::joint_traj::JointTraj Whole(int points, double spacing) {
    industrial::joint_traj::JointTraj traj;
    for (int i = 0; i < points; ++i) {
      industrial::joint_data::JointData q;
      for (int j = 0; j < 6; ++j) q.setJoint(j, 0.001 * (i + 1) + 0.01 * j);
      industrial::joint_traj_pt::JointTrajPt p;
      p.init(i, q, 0.0, spacing);
      traj.addPoint(p);
    }
    return traj;
  }

  StreamRig rig;
  RTT::InputPort<boost::shared_ptr<TrajectorySegment>> handed_out{"probe"};
  RTT::Attribute<bool> need, multi;
};

TEST_F(SegmentManagerTest, StreamedPointsStartAtTheMeasuredJointsAfterTheHold) {
  const std::vector<double> measured{0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
  rig.SetJoints(measured);
  EXPECT_TRUE(Cycle().empty());  // idle: re-anchored
  for (int j = 0; j < 6; ++j) EXPECT_EQ(measured[j], rig.manager->LastTrajectoryPoint().positions[j]);

  std::vector<int> hand_out_cycles;
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  for (int cycle = 0; cycle < 80; ++cycle) {
    if (cycle < 3) rig.server->m_traj_pt_cmd_port.write(Point(1.0 + cycle, 0.1));
    for (const auto& s : Cycle()) {
      hand_out_cycles.push_back(cycle);
      segments.push_back(s);
    }
  }
  // Read in cycle 0; handed out from the fiftieth cycle after it, two per cycle.
  ASSERT_EQ((std::vector<int>{50, 50, 51}), hand_out_cycles);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(measured[j], segments[0]->start_point.positions[j]);
  EXPECT_EQ(1.0, segments[0]->end_point.positions[0]);
  EXPECT_EQ(1.0, segments[1]->start_point.positions[0]);
  EXPECT_EQ(3.0, segments[2]->end_point.positions[0]);
  EXPECT_EQ(0.1, segments[2]->duration);
}

TEST_F(SegmentManagerTest, WholeTrajectoriesKeepTheirFullTime) {
  struct Case {
    int points;
    double spacing;
    int segments;
  };
  const Case cases[] = {{200, 0.004, 66}, {10, 0.02, 10}, {7, 0.005, 3}, {5, 0.001, 0}, {1, 0.5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " x " << c.spacing);
    rig.manager->ClearTrajectory();
    rig.SetJoints(std::vector<double>(6, 0.0));
    Cycle();  // re-anchor
    industrial::joint_traj::JointTraj traj = Whole(c.points, c.spacing);
    rig.manager->SetJointTraj(traj);
    multi.set(true);
    std::vector<boost::shared_ptr<TrajectorySegment>> segments;
    for (int cycle = 0; cycle < 260; ++cycle) {
      for (const auto& s : Cycle()) segments.push_back(s);
    }
    ASSERT_EQ(static_cast<std::size_t>(c.segments), segments.size());
    if (segments.empty()) continue;
    double total = 0.0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      total += segments[k]->duration;
      EXPECT_GT(segments[k]->duration, TrajectorySegmentManager::kMinSegmentDuration);
      if (k > 0) {
        EXPECT_EQ(segments[k - 1]->end_point.positions[0], segments[k]->start_point.positions[0]);
      }
    }
    EXPECT_NEAR(c.points * c.spacing, total, 1e-12);
    // The trajectory's last point ends the motion.
    EXPECT_EQ(traj.point(c.points - 1).getJointPosition().getJoint(0), segments.back()->end_point.positions[0]);
  }
}

TEST_F(SegmentManagerTest, WholeTrajectoriesAreHandedOutWithoutTheHold) {
  Cycle();
  industrial::joint_traj::JointTraj traj = Whole(3, 0.1);
  rig.manager->SetJointTraj(traj);
  multi.set(true);
  // The first two together: the interpolator shapes the first by the second.
  EXPECT_EQ(2u, Cycle().size());
  need.set(false);  // the interpolator has enough
  EXPECT_TRUE(Cycle().empty());
  EXPECT_EQ(1u, rig.manager->QueuedSegments());
  need.set(true);
  EXPECT_EQ(1u, Cycle().size());
}

TEST_F(SegmentManagerTest, ClearTrajectoryDropsQueuesAndUnreadPoints) {
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  rig.server->m_traj_pt_cmd_port.write(Point(1.0, 0.1));
  Cycle();
  rig.server->m_traj_pt_cmd_port.write(Point(2.0, 0.1));
  Cycle();
  EXPECT_EQ(2u, rig.manager->QueuedSegments());
  rig.server->m_traj_pt_cmd_port.write(Point(3.0, 0.1));  // written before the clear, never read
  rig.manager->ClearTrajectory();
  EXPECT_EQ(0u, rig.manager->QueuedSegments());
  rig.bench.hardware.rcv_pos_cmd_flag = true;  // still moving: no re-anchoring
  Cycle();
  EXPECT_EQ(0u, rig.manager->QueuedSegments());
  EXPECT_EQ(2.0, rig.manager->LastTrajectoryPoint().positions[0]);
  rig.server->m_traj_pt_cmd_port.write(Point(4.0, 0.1));
  Cycle();
  ASSERT_EQ(1u, rig.manager->QueuedSegments());
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  for (int k = 0; k < 60; ++k) {
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(2.0, segments[0]->start_point.positions[0]);  // from the last accepted point
  EXPECT_EQ(4.0, segments[0]->end_point.positions[0]);
}

// The interpolator's clear is a request: nothing waits for the queue's holder; the next
// holder of the queue carries it out before it touches the queue (the next cycle that gets
// it, a whole trajectory taken in, which survives it), and what is made after it carries
// the clear's epoch.
TEST_F(SegmentManagerTest, AClearRequestIsCarriedOutByTheQueuesNextHolder) {
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  need.set(false);
  rig.server->m_traj_pt_cmd_port.write(Point(1.0, 0.1));
  Cycle();
  rig.server->m_traj_pt_cmd_port.write(Point(2.0, 0.1));
  Cycle();
  ASSERT_EQ(2u, rig.manager->QueuedSegments());
  const unsigned epoch = rig.manager->ClearEpoch();
  {
    std::unique_lock<std::mutex> held = rig.manager->HoldQueue();
    EXPECT_EQ(epoch + 1, rig.manager->RequestClear());
    rig.server->m_traj_pt_cmd_port.write(Point(3.0, 0.1));  // before the clear is carried out
    Cycle();  // finds the queue held: does nothing
    EXPECT_EQ(2u, rig.manager->QueuedSegments());
  }
  rig.bench.hardware.rcv_pos_cmd_flag = true;  // still moving: no re-anchoring
  Cycle();
  EXPECT_EQ(0u, rig.manager->QueuedSegments());
  Cycle();
  EXPECT_EQ(0u, rig.manager->QueuedSegments()) << "a point written before the clear was taken";
  rig.server->m_traj_pt_cmd_port.write(Point(4.0, 0.1));
  Cycle();
  ASSERT_EQ(1u, rig.manager->QueuedSegments());
  need.set(true);
  multi.set(false);
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  for (int k = 0; k < 60; ++k) {
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(4.0, segments[0]->end_point.positions[0]);
  EXPECT_EQ(epoch + 1, segments[0]->epoch);

  // Asked for before a whole trajectory comes: the trajectory stays.
  rig.manager->RequestClear();
  industrial::joint_traj::JointTraj traj = Whole(3, 0.1);
  rig.manager->SetJointTraj(traj);
  multi.set(true);
  segments.clear();
  for (int k = 0; k < 10; ++k) {
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  ASSERT_EQ(3u, segments.size());
  for (const auto& s : segments) EXPECT_EQ(epoch + 2, s->epoch);
}

TEST_F(SegmentManagerTest, NoReanchoringWhileTheDrivesTakeSetPoints) {
  rig.SetJoints(std::vector<double>(6, 0.5));
  Cycle();
  EXPECT_EQ(0.5, rig.manager->LastTrajectoryPoint().positions[0]);
  rig.bench.hardware.rcv_pos_cmd_flag = true;
  rig.SetJoints(std::vector<double>(6, 0.7));
  Cycle();
  EXPECT_EQ(0.5, rig.manager->LastTrajectoryPoint().positions[0]);
  rig.bench.hardware.rcv_pos_cmd_flag = false;
  Cycle();
  EXPECT_EQ(0.7, rig.manager->LastTrajectoryPoint().positions[0]);
}

TEST_F(SegmentManagerTest, ShortStreamedPointsCarryTheirTimeForward) {
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  for (int cycle = 0; cycle < 70; ++cycle) {
    if (cycle < 6) rig.server->m_traj_pt_cmd_port.write(Point(0.1 * (cycle + 1), 0.005));
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  // Every second point closes a segment of both points' time.
  ASSERT_EQ(3u, segments.size());
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(0.010, segments[k]->duration, 1e-15);
    EXPECT_NEAR(0.2 * (k + 1), segments[k]->end_point.positions[0], 1e-12);
  }
}

TEST_F(SegmentManagerTest, DurationsThatAreNotTimeCountAsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  // Streamed: a point without usable time moves nothing and leaves the next one whole.
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  const double durations[] = {nan, -0.2, 0.1};
  for (int cycle = 0; cycle < 60; ++cycle) {
    if (cycle < 3) rig.server->m_traj_pt_cmd_port.write(Point(0.1 * (cycle + 1), durations[cycle]));
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  ASSERT_EQ(1u, segments.size());
  EXPECT_EQ(0.1, segments[0]->duration);
  EXPECT_NEAR(0.3, segments[0]->end_point.positions[0], 1e-12);
  // A whole trajectory: the others keep their time.
  industrial::joint_traj::JointTraj traj = Whole(4, 0.05);
  industrial::joint_traj::JointTraj bad;
  for (int i = 0; i < 4; ++i) {
    industrial::joint_traj_pt::JointTrajPt p = traj.point(i);
    if (i == 1) p.setDuration(nan);
    bad.addPoint(p);
  }
  rig.manager->SetJointTraj(bad);
  EXPECT_EQ(3u, rig.manager->QueuedPoints());
}

TEST_F(SegmentManagerTest, OverflowDiscardsTheQueue) {
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  need.set(false);
  for (int k = 0; k < TrajectorySegmentManager::kMaxSegments; ++k) {
    rig.server->m_traj_pt_cmd_port.write(Point(0.001 * k, 0.02));
    Cycle();
  }
  EXPECT_EQ(200u, rig.manager->QueuedSegments());
  EXPECT_EQ(0u, rig.manager->Overflows());
  varnos::test::LogCapture log;
  rig.server->m_traj_pt_cmd_port.write(Point(1.0, 0.02));
  Cycle();
  EXPECT_EQ(0u, rig.manager->QueuedSegments());
  EXPECT_EQ(1u, rig.manager->Overflows());
  ASSERT_TRUE(rig.WaitForReports());  // logged on the manager's reporting thread
  EXPECT_EQ(1, log.Count(google::GLOG_WARNING, "Trajectory segment queue over 200 segments: queued motion discarded"));
}

// A point whose segment would last longer than a segment may (a time-based point far
// beyond the one before) is not taken, the client is told (2, 8), and the stream goes on
// from the last point taken; one at the bound is taken.
TEST_F(SegmentManagerTest, APointWhoseSegmentWouldLastTooLongIsRefused) {
  rig.SetJoints(std::vector<double>(6, 0.0));
  Cycle();
  auto timed = [](double q, double time) {
    TrajectoryPoint p;
    p.point_type = TrajectoryPoint::kTimeBased;
    p.time = time;
    for (int j = 0; j < 6; ++j) p.positions[j] = q;
    return p;
  };
  varnos::test::LogCapture log;
  std::vector<boost::shared_ptr<TrajectorySegment>> segments;
  const TrajectoryPoint points[] = {timed(0.1, 0.5), timed(0.2, 0.5 + 1e9), timed(0.3, 1e308),
                                    timed(0.2, 0.5 + TrajectorySegment::kMaxDuration)};
  for (int cycle = 0; cycle < 80; ++cycle) {
    if (cycle < 4) rig.server->m_traj_pt_cmd_port.write(points[cycle]);
    for (const auto& s : Cycle()) segments.push_back(s);
  }
  EXPECT_EQ(2u, rig.manager->RefusedPoints());
  ASSERT_EQ(2u, segments.size());
  EXPECT_EQ(0.5, segments[0]->duration);
  EXPECT_EQ(0.1, segments[1]->start_point.positions[0]);
  EXPECT_NEAR(TrajectorySegment::kMaxDuration, segments[1]->duration, 1e-9);
  ASSERT_TRUE(rig.WaitForReports());
  EXPECT_EQ(2, log.Count(google::GLOG_WARNING, "Trajectory point refused: its segment would last more than"));
}

TEST_F(SegmentManagerTest, AShortMeasurementKeepsTheStartPoint) {
  rig.SetJoints(std::vector<double>(6, 0.3));
  Cycle();
  varnos::test::LogCapture log;
  rig.bench.hardware.jnt_actual_pos.write(std::vector<double>{9.0, 9.0});
  for (int k = 0; k < 5; ++k) Cycle();
  EXPECT_EQ(0.3, rig.manager->LastTrajectoryPoint().positions[0]);
  ASSERT_TRUE(rig.WaitForReports());  // logged on the manager's reporting thread
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "traj_seg_manager get init pos failed"));
}

}  // namespace
