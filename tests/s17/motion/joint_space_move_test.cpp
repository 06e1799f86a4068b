// The joint-space moves other components send to the look-ahead on their own (drag
// replay, lead-through approach, collision roll-back, joint PTP messages).
#include <cmath>

#include "channel/robot/joint_space_move.h"
#include "motion_fixture.h"
#include "planning/track_path.h"

namespace s17 {
namespace {

TEST(JointSpaceMove, SpeedsOfEachPlace) {
  const auto lead = joint_space_move::LeadThroughApproachSpeed(1);
  EXPECT_EQ(lead.tcp_speed, 1.0);
  EXPECT_EQ(lead.joint_speed_ratio, 1.0);
  EXPECT_EQ(joint_space_move::LeadThroughApproachSpeed(0).joint_speed_ratio, 0.1);
  EXPECT_EQ(joint_space_move::RollBackSpeed().tcp_speed, 0.25);
  EXPECT_EQ(joint_space_move::RollBackSpeed().joint_speed_ratio, 0.1);
  // Each entry is the requested ratio, the mode and the expected ratio. Mode 1 caps the ratio at
  // 1.0, so 3.0 becomes 1.0. Mode 0 caps it at 0.1, so 0.5 becomes 0.1 while 0.05 passes
  // unchanged.
  const std::pair<std::pair<double, int>, double> ptp[] = {
      {{0.5, 1}, 0.5}, {{3.0, 1}, 1.0}, {{0.5, 0}, 0.1}, {{0.05, 0}, 0.05}};
  for (const auto& c : ptp) {
    const auto v = joint_space_move::JointPtpSpeed(c.first.first, c.first.second);
    EXPECT_EQ(v.tcp_speed, 0.25);
    EXPECT_EQ(v.ori_speed, 0.0);
    EXPECT_EQ(v.joint_speed_ratio, c.second);
  }
  const auto d = joint_space_move::Description(joint_space_move::kLineRollBack, joint_space_move::RollBackSpeed());
  // The jog checks look for this negative line number to tell a roll-back from a running program.
  EXPECT_EQ(d.line_number, -4);
  EXPECT_TRUE(KDL::Equal(d.tool_frame, KDL::Frame::Identity(), 1e-15));
}

TEST(JointSpaceMove, MovesTheArmFromStartToTarget) {
  RobotRig rig(1);
  const auto d = joint_space_move::Description(joint_space_move::kLineJointPtp, joint_space_move::JointPtpSpeed(0.5, 1));
  const KDL::JntArray start = Jnt({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}), target = Jnt({-0.1, 0.0, 0.3, 0.4, 0.5, 1.0});
  const auto traj = joint_space_move::Build(start, target, &rig.group, rig.coord, d);
  ASSERT_TRUE(traj);
  EXPECT_EQ(traj->GetLineNum(), joint_space_move::kLineJointPtp);
  EXPECT_EQ(traj->m_desc.expected_speed.joint_speed_ratio, 0.5);
  // Compared exactly, without a tolerance: the end of the move must give back the target values
  // themselves.
  EXPECT_EQ(EndJoints(rig, *traj, Values(start)), Values(target));
  // A rig without a track gets no track path, so callers must expect a null pointer here.
  EXPECT_EQ(traj->GetTrackPath(), nullptr);
  // The same move of zero length still is a move.
  const auto still = joint_space_move::Build(start, start, &rig.group, rig.coord, d);
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->m_zero_length);
  // Arrays too short or not finite give no move.
  EXPECT_FALSE(joint_space_move::Build(Jnt({0.1, 0.2}), target, &rig.group, rig.coord, d));
  // A copy of the valid target with one element spoiled, so the NaN is the sole reason for the
  // refusal.
  KDL::JntArray bad = target;
  bad(2) = NAN;
  EXPECT_FALSE(joint_space_move::Build(start, bad, &rig.group, rig.coord, d));
}

TEST(JointSpaceMove, TrackPositionFollowsTheArmJoints) {
  RobotRig rig(1, true);
  const auto d = joint_space_move::Description(-5, joint_space_move::LeadThroughApproachSpeed(0));
  const KDL::JntArray start = Jnt({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
  // Joint 1 alone differs from the start. The track value, seventh in the array, stays at 0.7.
  KDL::JntArray target = Jnt({0.0, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
  const auto traj = joint_space_move::Build(start, target, &rig.group, rig.coord, d);
  ASSERT_TRUE(traj);
  // A rig with a track gets a track path even when the track stands still; it then starts and ends
  // at 0.7.
  ASSERT_NE(traj->GetTrackPath(), nullptr);
  EXPECT_EQ(traj->GetTrackPath()->m_start_value, 0.7);
  EXPECT_EQ(traj->GetTrackPath()->m_end_value, 0.7);
  // The end values cover all seven entries, so the track must come back in its place after the six
  // arm joints.
  EXPECT_EQ(EndJoints(rig, *traj, Values(start)), Values(target));
}

}  // namespace
}  // namespace s17
