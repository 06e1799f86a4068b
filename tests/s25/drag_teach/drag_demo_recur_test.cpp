// "DragDemoRecur" against fake peers on the default six-axis arm: recording in torque mode,
// the points handed to the pendant, the replay's refusals and the stream of moves and
// blends it writes lap after lap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "channel/drag_teach/drag_demo_recur.h"
#include "channel/robot/joint_space_move.h"
#include "planning/jnt_path.h"
#include "planning/trajectory_blending.h"
#include "support/drag_demo_fixture.h"
#include "support/force_test_model.h"
#include "support/log_capture.h"

namespace {

using D = DragDemoRecur;
using varnos::test::LogCapture;
namespace peers = varnos::test::peers;

// Drives the drag-teach component one cycle at a time against fake peers and checks what it
// records, hands out and writes. A recording made under torque control ends when position control
// returns or the list is full, and its path is then read or replayed. Replay moves land in the
// fake look-ahead, from which a test takes them to compare their ends with the taught points.
// Planner calls run beside the cycle, so their effects are waited for.
class DragDemoTest : public varnos::test::DragDemoTest {
 protected:
  // Evaluates the joint path at length 0 or at its full length to get the pose where the move
  // begins or ends. The move must carry a joint path, because the pointer is used directly.
  static KDL::JntArray Ends(const boost::shared_ptr<Planning::TrajectoryNew>& t, bool end) {
    Planning::JntPath* p = t->GetJntPath();
    KDL::JntArray q(p->m_joint_count);
    p->Pos(end ? p->GetPathLength() : 0.0, q);
    return q;
  }
};

TEST_F(DragDemoTest, RecordingEndsWhenHandGuidingEndsAndNamesTheSpeed) {
  Record({{0, 0.2, -0.3, 0, 0.4, 0}, {0.1, 0.2, -0.3, 0, 0.4, 0}, {0.2, 0.3, -0.3, 0, 0.4, 0}});
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_EQ(demo->getTaskState(), RTT::base::TaskCore::Stopped);
  ASSERT_EQ(demo->GetReplayPathNum(), 3u);
  // Point 1 is read because point 0 carries the fixed first-point level; the later points share
  // the level computed for the recording.
  const int level = demo->Calculator().GetReplayPath()[1].speed_level;
  EXPECT_EQ(demo->GetPredefinedSpeed(), D::kSpeedNames[level]);
  EXPECT_DOUBLE_EQ(demo->ReplaySpeed(), D::kJointSpeedRatios[level]);
  EXPECT_STREQ(D::kSpeedNames[11], "v300");
  EXPECT_DOUBLE_EQ(D::kJointSpeedRatios[11], 0.3);
}

TEST_F(DragDemoTest, ARecordingStartedInPositionControlEndsAtOnceWithoutAPath) {
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  LogCapture log;
  demo->StartSamplingRecord();
  Cycle({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(demo->Mode(), D::kIdle);
  // The path is built beside the cycle, at the latest for its first reader.
  EXPECT_EQ(demo->ReplayCount(), 0u);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Failed to generate replay path"), 1);
}

TEST_F(DragDemoTest, AFullRecordingEndsItselfAndACapacityOutsideOneToTheBoundIsRefused) {
  demo->SetParam(0.06, ReplayPathCalculator::kMaxCapacity);
  EXPECT_EQ(demo->RecordSetting().max_points, ReplayPathCalculator::kMaxCapacity);
  // One below the range, one above it and the largest int; a fresh log per round makes the count
  // of 1 apply to that refusal alone.
  for (int capacity : {0, ReplayPathCalculator::kMaxCapacity + 1, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(capacity);
    LogCapture log;
    demo->SetParam(0.06, capacity);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "recording settings refused"), 1);
    EXPECT_EQ(demo->RecordSetting().max_points, ReplayPathCalculator::kMaxCapacity);
  }
  demo->SetParam(0.06, 3);
  EXPECT_EQ(demo->RecordSetting().max_points, 3);
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  demo->StartSamplingRecord();
  // Samples 0, 0.1 and 0.2 fill the three places; the fourth, 0.3, finds the list full and ends
  // the recording without being added. Torque control stays on, so fullness alone ends it.
  for (int i = 0; i < 4; ++i) Cycle({0.1 * i, 0, 0, 0, 0, 0});
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_DOUBLE_EQ(demo->GetBufferLeft(), 0.0);
  EXPECT_EQ(demo->GetReplayPathNum(), 3u);
}

TEST_F(DragDemoTest, PointsAreHandedOutThirtyAtATimeAndTheReplayStillStarts) {
  std::vector<std::vector<double>> points;
  // Lays the poses on a grid of 20 columns, so each is distinct and its index can be read from its
  // angles: point 29 is column 9, row 1, and point 44 is column 4, row 2, hence 0.28 and 0.14.
  for (int i = 0; i < 45; ++i) points.push_back({0.07 * (i % 20), 0.07 * (i / 20), -0.3, 0, 0.4, 0});
  Record(points);
  ASSERT_EQ(demo->GetReplayPathNum(), 45u);
  const std::vector<ERobJoint> first = demo->GetJointPosValues();
  ASSERT_EQ(first.size(), 30u);
  EXPECT_DOUBLE_EQ(first[29].rob_joint[0], 0.07 * 9);
  EXPECT_DOUBLE_EQ(first[29].rob_joint[1], 0.07);
  EXPECT_DOUBLE_EQ(first[0].ext_joint[0], 0.0);
  // This number counts the points still to be fetched, not the path's length: 45 - 30 = 15, then
  // 0.
  EXPECT_EQ(demo->GetReplayPathNum(), 15u);
  const std::vector<ERobJoint> second = demo->GetJointPosValues();
  ASSERT_EQ(second.size(), 15u);
  EXPECT_DOUBLE_EQ(second[14].rob_joint[0], 0.07 * 4);
  EXPECT_DOUBLE_EQ(second[14].rob_joint[1], 0.14);
  EXPECT_TRUE(demo->GetJointPosValues().empty());
  EXPECT_EQ(demo->GetReplayPathNum(), 0u);
  // The points exist until the next recording, fetched or not.
  EXPECT_EQ(demo->StartReplay(), D::kReplayStarted);
  demo->StopReplay();
}

TEST_F(DragDemoTest, ReplayRefusals) {
  LogCapture log;
  // No points exist yet either, so this answer shows that the control mode is checked before the
  // recording.
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  EXPECT_EQ(demo->StartReplay(), D::kNotPositionControl);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  EXPECT_EQ(demo->StartReplay(), D::kNoPoints);
  Record({{0, 0.2, -0.3, 0, 0.4, 0}, {0.1, 0.2, -0.3, 0, 0.4, 0}});
  world.motion_task.busy = true;
  EXPECT_EQ(demo->StartReplay(), D::kRobotBusy);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "机器人正在运行，请等待机器人停止后再开始回放"), 1);
  world.motion_task.busy = false;
  world.planner.state = 2;  // never ready
  EXPECT_EQ(demo->StartReplay(), D::kPlannerNotReady);
  // A start that fails at the planner must leave nothing behind: the replay flag is down, the mode
  // idle and no move written.
  EXPECT_FALSE(demo->getAttribute("drag_replay_flag") == nullptr);
  EXPECT_FALSE(RTT::Attribute<bool>(demo->getAttribute("drag_replay_flag")).get());
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_TRUE(world.lookahead.Take().empty());
}

TEST_F(DragDemoTest, ReplayWritesEachMoveWithItsBlendLapAfterLap) {
  const std::vector<double> a{0.3, 0.2, -0.3, 0.0, 0.5, 0.0}, b{0.6, 0.4, -0.3, 0.2, 0.5, 0.0},
      c{0.6, 0.1, -0.1, 0.4, 0.7, 0.3};
  Record({a, b, c});
  ASSERT_EQ(demo->ReplayCount(), 3u);
  const std::vector<double> here{0.0, 0.2, -0.3, 0.0, 0.5, 0.0};
  world.hardware.jnt_actual_pos.write(here);
  ASSERT_EQ(demo->StartReplay(), D::kReplayStarted);
  EXPECT_TRUE(RTT::Attribute<bool>(demo->getAttribute("drag_replay_flag")).get());
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.start_moves.load() == 1; }));

  // Moves in order: here->a, a->b, b->c, c->a, a->b, ...; a cycle at the lap's end writes nothing.
  const std::vector<std::vector<double>> targets{a, b, c, a, b, c, a};
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves;
  int blends = 0;
  for (int k = 0; k < 12 && moves.size() < 6; ++k) {
    Cycle(here);
    for (const auto& t : world.lookahead.Take()) {
      if (dynamic_cast<Planning::TrajectoryBlendingNew*>(t.get()) != nullptr) {
        ++blends;
        ASSERT_FALSE(moves.empty()) << "a blend follows its move";
      } else {
        moves.push_back(t);
      }
    }
  }
  ASSERT_EQ(moves.size(), 6u);
  std::vector<double> from = here;
  for (size_t i = 0; i < moves.size(); ++i) {
    SCOPED_TRACE(i);
    const KDL::JntArray s = Ends(moves[i], false), e = Ends(moves[i], true);
    for (unsigned j = 0; j < 6; ++j) {
      EXPECT_NEAR(s(j), from[j], 1e-9);
      EXPECT_NEAR(e(j), targets[i][j], 1e-9);
    }
    EXPECT_EQ(moves[i]->GetLineNum(), static_cast<int>(i % 3) + 1);
    EXPECT_DOUBLE_EQ(moves[i]->m_desc.expected_speed.joint_speed_ratio, demo->ReplaySpeed());
    from = targets[i];
  }
  // The sixth blend rounds corner c toward the seventh move, which has not been handed over yet.
  EXPECT_EQ(blends, 6) << "every corner of this path blends";

  // A full look-ahead holds the replay back.
  world.lookahead.traj_num = D::kMaxQueuedMoves;
  // The loop above emptied the queue after every cycle, so anything found here would come from
  // these three cycles.
  for (int k = 0; k < 3; ++k) Cycle(here);
  EXPECT_TRUE(world.lookahead.Take().empty());
  world.lookahead.traj_num = 0;

  // Motors off: the cycle stops the replay and the planner.
  world.robot.robot_state = 1;
  Cycle(here);
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.stop_moves.load() >= 1; }));
  // The stop ends beside the cycle, which waits for nothing.
  RTT::Attribute<bool> replaying = demo->getAttribute("drag_replay_flag");
  EXPECT_TRUE(peers::WaitUntil([&] { return !replaying.get(); }));
}

TEST_F(DragDemoTest, BlendingIsRefusedAtAReversalAndForVeryShortMoves) {
  const KDL::JntArray a = varnos::test::Jnt({0.3, 0.2, -0.3, 0.0, 0.5, 0.0});
  const KDL::JntArray b = varnos::test::Jnt({0.6, 0.2, -0.3, 0.0, 0.5, 0.0});
  const KDL::JntArray c = varnos::test::Jnt({0.6, 0.5, -0.3, 0.0, 0.5, 0.0});
  const KDL::JntArray near_b = varnos::test::Jnt({0.6, 0.2, -0.3, 0.0, 0.5, 0.001});
  Planning::TrajectoryDescription desc;
  desc.zone.percent = D::kBlendZone;
  desc.expected_speed.joint_speed_ratio = 0.1;
  const auto move = [&](const KDL::JntArray& from, const KDL::JntArray& to) {
    return joint_space_move::Build(from, to, &robot->group, robot->coord.get(), desc);
  };
  LogCapture log;
  // Joint 1 and then joint 2 turns, a right-angle corner in joint space, which blends; going back
  // to a is a reversal, and the move to near_b turns joint 6 by just 0.001. The two refusals log
  // one warning each, the accepted pair none.
  EXPECT_TRUE(D::AllowBlending(move(a, b), move(b, c)));
  EXPECT_FALSE(D::AllowBlending(move(a, b), move(b, a)));
  EXPECT_FALSE(D::AllowBlending(move(a, b), move(b, near_b)));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, " Blending Path Failure"), 2);
}

}  // namespace
