// The builders of the generated moves: descriptions, line numbers, track paths.
#include "motion_fixture.h"
#include "planning/track_path.h"

namespace s17 {
namespace {

using TrajectoriesTest = ManualMoveTest;

// Checks what the joint builder writes into the description. The gesture argument picks the line
// number: ROBOT_GESTURE_HOME gives that of the home sequence, ROBOT_GESTURE_NORMAL that of a
// generated move.
TEST_F(TrajectoriesTest, JointMoveDescription) {
  Ready(1, {0.3, -0.4, 0.5, 0.6, 0.9, -0.2});
  KDL::JntArray from = Jnt({0.3, -0.4, 0.5, 0.6, 0.9, -0.2}), to = Jnt({0.1, -0.4, 0.5, 0.6, 0.9, -0.2});
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  ASSERT_TRUE(m_rig->robot->GetJntTrajectory(from, to, traj, ROBOT_GESTURE_HOME));
  EXPECT_EQ(traj->GetLineNum(), Robot::kLineHomeSequence);
  ASSERT_TRUE(m_rig->robot->GetJntTrajectory(from, to, traj, ROBOT_GESTURE_NORMAL));
  const Planning::TrajectoryDescription& d = traj->m_desc;
  EXPECT_EQ(d.line_number, Robot::kLineGenerated);
  EXPECT_EQ(d.traj_type, 1);
  EXPECT_EQ(d.expected_speed.tcp_speed, 0.25);
  EXPECT_EQ(d.expected_speed.ori_speed, 0.3490658503988659);
  EXPECT_EQ(d.expected_speed.joint_speed_ratio, 0.1);
  EXPECT_TRUE(KDL::Equal(d.tool_frame, kTool, 1e-12));
  // Work object 1 is selected by Ready, yet a joint move carries the identity here, since its
  // targets are joint values.
  EXPECT_TRUE(KDL::Equal(d.wobj_frame, KDL::Frame::Identity(), 1e-15));
  EXPECT_TRUE(d.rob_hold);
  // Payload: mass 2 kg, centre of gravity (100, 0, 50) mm.
  EXPECT_EQ(d.load.mass, 2.0);
  // First moments are mass times centre of gravity in metres: 2 * 0.1 = 0.2 for x and 2 * 0.05 =
  // 0.1 for z.
  EXPECT_NEAR(d.load.mx, 0.2, 1e-15);
  EXPECT_EQ(d.load.my, 0.0);
  EXPECT_NEAR(d.load.mz, 0.1, 1e-15);
  EXPECT_EQ(traj->GetTrackPath(), nullptr);

  // Without the current tool's record nothing is built and traj is kept.
  const auto kept = traj;
  // Tool 2 is selected while its record still exists, because SetTool refuses an unknown number;
  // erasing it afterwards leaves the selection without data.
  ASSERT_TRUE(m_rig->robot->SetTool(2));
  varnos::test::EraseTool(2);
  EXPECT_FALSE(m_rig->robot->GetJntTrajectory(from, to, traj, ROBOT_GESTURE_NORMAL));
  EXPECT_EQ(traj, kept);
}

TEST_F(TrajectoriesTest, CartesianMoveDescriptionAndWorkObjectFrame) {
  const std::vector<double> q = {0.3, -0.4, 0.5, 0.6, 0.9, -0.2};
  Ready(1, q);
  KDL::JntArray jq = Jnt(q);
  // Start and destination are equal, which is accepted: the builder returns true and marks the
  // trajectory as having zero length.
  KDL::Frame start(KDL::Vector(0.1, 0.2, 0.3)), dest = start;
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  ASSERT_TRUE(m_rig->robot->GetCatesianTrajectory(jq, start, dest, traj));
  EXPECT_TRUE(traj->m_zero_length);
  const Planning::TrajectoryDescription& d = traj->m_desc;
  EXPECT_EQ(d.traj_type, 0);
  EXPECT_EQ(d.expected_speed.joint_speed_ratio, 0.0);
  // A work object that is not robot-held is placed through its user frame, so the two frames are
  // multiplied in this order.
  EXPECT_TRUE(KDL::Equal(d.wobj_frame, kUser * kWobj, 1e-12));
  EXPECT_EQ(traj->GetTrackPath(), nullptr);
  ASSERT_TRUE(m_rig->robot->SetWobj(3));  // robot-held: its own frame
  ASSERT_TRUE(m_rig->robot->GetCatesianTrajectory(jq, start, dest, traj));
  // Read through traj again, because d still refers to the description of the trajectory that the
  // last call replaced.
  EXPECT_TRUE(KDL::Equal(traj->m_desc.wobj_frame, KDL::Frame(KDL::Rotation::RotX(0.3), KDL::Vector(0, 0.02, 0.08)),
                         1e-12));
  // The current joints must be readable.
  m_rig->SetJoints({0.0});
  const auto kept = traj;
  EXPECT_FALSE(m_rig->robot->GetCatesianTrajectory(jq, start, dest, traj));
  EXPECT_EQ(traj, kept);
}

TEST_F(TrajectoriesTest, TrackPathsOfTheCartesianBuilders) {
  const std::vector<double> q = {0.3, -0.4, 0.5, 0.6, 0.9, -0.2, 0.6};
  Ready(1, q, true);
  KDL::JntArray jq = Jnt(q);
  KDL::Frame tcp(KDL::Vector(0.1, 0.2, 0.3));
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  // On a track the plain Cartesian builder still adds a track path, one that holds the track at
  // its present 0.6, the last value of q.
  ASSERT_TRUE(m_rig->robot->GetCatesianTrajectory(jq, tcp, tcp, traj));
  ASSERT_NE(traj->GetTrackPath(), nullptr);
  EXPECT_EQ(traj->GetTrackPath()->m_start_value, 0.6);
  EXPECT_EQ(traj->GetTrackPath()->m_end_value, 0.6);
  ASSERT_TRUE(m_rig->robot->GetTrackCatesianTrajectory(jq, tcp, 1.1, traj));
  EXPECT_EQ(traj->GetTrackPath()->m_start_value, 0.6);
  EXPECT_EQ(traj->GetTrackPath()->m_end_value, 1.1);
  // The TCP stays put while the track runs from 0.6 to 1.1, so the path length is the track's
  // travel, 0.5.
  EXPECT_NEAR(traj->GetPathLength(), 0.5, 1e-12);
}

#ifdef VARNOS_SIX_AXIS
// Without a track the joint arrays go into the move whole, as given.
TEST_F(TrajectoriesTest, SixAxisJointMoveTakesTheArraysWhole) {
  Ready(11, {0.2, 0.4, -0.3});
  KDL::JntArray from = Jnt({0.2, 0.4, -0.3}), to = Jnt({0.1, 0.4, -0.3});
  boost::shared_ptr<Planning::TrajectoryNew> traj;
  ASSERT_TRUE(m_rig->robot->GetJntTrajectory(from, to, traj, ROBOT_GESTURE_NORMAL));
  // Exact comparison: the target joints must come out unchanged by any conversion.
  EXPECT_EQ(EndJoints(*m_rig, *traj, Values(from)), Values(to));
  EXPECT_EQ(traj->GetTrackPath(), nullptr);
}
#endif

}  // namespace
}  // namespace s17
