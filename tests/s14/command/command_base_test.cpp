// The motion request record, the command base behaviours, the command errors and the
// blend-limit switch.

#include <cfloat>
#include <functional>

#include <gtest/gtest.h>

#include "command/command.h"

namespace {

// The least command: only what every class must provide.
class BareCommand : public Command {
 public:
  // The two strings are fixed placeholders; no test here reads them back.
  BareCommand() : Command("demo/main.mod", "main") {}
  // Refuses every request and leaves a code behind, so a test can see that GetErrorCode reports
  // what a derived class stored in m_error_code.
  bool SetData(RobInfo&) override {
    m_error_code = "20095";
    return false;
  }
  int GetCommandType() override { return COMMAND_TYPE_MOVEJ; }
  int GetLineNum() override { return 7; }
};

// Shared by the fresh record and the one reset by Init, so it checks only what both must have in
// common. The target, external axes, joint target and waiting time are left out because Init keeps
// them.
void ExpectDefaults(const RobInfo& r) {
  EXPECT_EQ(r.m_type, 0);
  EXPECT_EQ(r.m_pending, 0);
  EXPECT_EQ(r.m_toolName, "tool0");
  EXPECT_EQ(r.m_wobjName, "wobj0");
  const double speed[5] = {20, 1000, 50, 5, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.m_speed[i], speed[i]) << i;
  EXPECT_EQ(r.m_zone[0], -1.0);
  EXPECT_EQ(r.m_zone[1], -1.0);
  EXPECT_EQ(r.m_index, -1);
  EXPECT_EQ(r.m_wobjPoseFlag, 0);
  EXPECT_FALSE(r.m_triggData);
  EXPECT_FALSE(r.m_circleAngleFlag);
  // DBL_MAX marks an omitted auxiliary point. Zero could not serve, as it is a valid coordinate.
  EXPECT_EQ(r.m_auxPoint.x, DBL_MAX);
  EXPECT_EQ(r.m_auxPoint.y, DBL_MAX);
  EXPECT_EQ(r.m_auxPoint.z, DBL_MAX);
  EXPECT_FALSE(r.HasAuxPoint());
  EXPECT_EQ(r.m_auxPoint.q1, 1.0);
  EXPECT_EQ(r.m_conf, Model::ConfData());
  // Both frames must be the identity: zero offset and the unit quaternion with q1 = 1.
  for (const CFrame* f : {&r.m_toolPose, &r.m_wobjPose}) {
    EXPECT_EQ(f->x, 0.0);
    EXPECT_EQ(f->q1, 1.0);
    EXPECT_EQ(f->q4, 0.0);
  }
}

}  // namespace

TEST(RobInfo, DefaultsAfterConstructionAndInit) {
  RobInfo r;
  ExpectDefaults(r);
  // Checked here and not in ExpectDefaults, since the target is 100 with q1 = 0 when that helper
  // runs again after Init.
  EXPECT_EQ(r.m_target.x, 0.0);
  EXPECT_EQ(r.m_target.q1, 1.0);

  // A used request: Init restores the defaults but keeps the target, the external axes,
  // the joint target and the waiting time.
  r.m_type = kRequestMoveL;
  r.m_pending = 1;
  r.m_toolName = "gripper";
  r.m_wobjName = "table";
  r.m_speed[1] = 250;
  r.m_zone[0] = 10;
  r.m_zone[1] = 50;
  r.m_index = 3;
  r.m_wobjPoseFlag = 1;
  r.m_wobjPose.x = 5;
  r.m_toolPose.z = 9;
  r.m_auxPoint.x = 1;
  r.m_auxPoint.y = 2;
  r.m_auxPoint.z = 3;
  r.m_conf.cf4 = -1;
  r.m_circleAngleFlag = true;
  r.m_triggData.reset(new TriggData());
  r.m_target.x = 100;
  // Still a unit quaternion, but a half turn instead of the identity, so finding q2 = 1 after Init
  // shows that the orientation is kept along with the position.
  r.m_target.q1 = 0;
  r.m_target.q2 = 1;
  r.m_extAxes[0] = 40;
  r.m_jointTarget[2] = 30;
  r.m_waitTime = 1.5;
  EXPECT_TRUE(r.HasAuxPoint());
  r.Init();
  ExpectDefaults(r);
  EXPECT_EQ(r.m_target.x, 100.0);
  EXPECT_EQ(r.m_target.q2, 1.0);
  EXPECT_EQ(r.m_extAxes[0], 40.0);
  EXPECT_EQ(r.m_jointTarget[2], 30.0);
  EXPECT_EQ(r.m_waitTime, 1.5);
}

TEST(RobInfo, AssignmentCopiesEveryMemberAndSharesTheTrigger) {
  RobInfo a;
  a.m_type = kRequestMoveC;
  a.m_auxPoint.x = 10;
  a.m_target.z = 300;
  a.m_conf.cfx = 5;
  // A high index, so copying only the first few joints would be noticed.
  a.m_jointTarget[11] = 7;
  a.m_toolName = "t1";
  a.m_zone[1] = 25;
  a.m_pending = 1;
  a.m_triggData.reset(new TriggData());
  a.m_triggData->m_triggValue = 12.5;
  RobInfo b;
  b = a;
  EXPECT_EQ(b.m_type, kRequestMoveC);
  EXPECT_EQ(b.m_auxPoint.x, 10.0);
  EXPECT_EQ(b.m_target.z, 300.0);
  EXPECT_EQ(b.m_conf.cfx, 5);
  EXPECT_EQ(b.m_jointTarget[11], 7.0);
  EXPECT_EQ(b.m_toolName, "t1");
  EXPECT_EQ(b.m_zone[1], 25.0);
  EXPECT_EQ(b.m_pending, 1);
  ASSERT_EQ(b.m_triggData.get(), a.m_triggData.get());
  // One reference from each record: the assignment shares the trigger object and does not clone
  // it, so a change made through one record is seen through the other.
  EXPECT_EQ(a.m_triggData.use_count(), 2);
  // The names, unlike the trigger, are independent after the copy.
  b.m_toolName = "t2";
  EXPECT_EQ(a.m_toolName, "t1");
}

TEST(Command, BaseBehaviours) {
  BareCommand c;
  EXPECT_EQ(c.GetErrorCode(), "");
  EXPECT_EQ(c.GetCommandMode(), COMMAND_MODE_NORMAL);
  EXPECT_FALSE(c.GetTrajectory());
  EXPECT_FALSE(c.GetTrajectoryByIndex(0));
  EXPECT_EQ(c.GetHomeOrders(), 0);
  EXPECT_FALSE(c.ProfilingFailed());
  EXPECT_EQ(c.GetToolId(), 0);
  EXPECT_EQ(c.GetWobjId(), 0);
  EXPECT_EQ(c.GetBackWardLineNum(), 0);
  EXPECT_EQ(c.GetConveyorDurationTime(), 0.0);
  EXPECT_FALSE(c.GetConveyorWobjDesc());
  EXPECT_FALSE(c.IsConveyorTrackingCommand());
  // Preset to a recognisable position, so the check after the call proves that a refusal leaves
  // the output argument untouched.
  KDL::Frame end(KDL::Vector(1, 2, 3));
  EXPECT_FALSE(c.GetConveyorEndPos(end));
  EXPECT_EQ(end.p, KDL::Vector(1, 2, 3));
  RobInfo context, request;
  // The base accepts backward data even though this class's SetData refuses everything, so the
  // result does not depend on SetData.
  EXPECT_TRUE(c.SetBackwardData(context, request));
  c.Execute();
  EXPECT_FALSE(c.GetTrajectory());

  RobInfo r;
  EXPECT_FALSE(c.SetData(r));
  EXPECT_EQ(c.GetErrorCode(), "20095");
  c.SetCommandMode(COMMAND_MODE_SEARCH);
  EXPECT_EQ(c.GetCommandMode(), COMMAND_MODE_SEARCH);
}

TEST(Command, ControlModeOneIsAutomatic) {
  EXPECT_TRUE(IsAutoControlMode(CONTROL_MODE_AUTO));
  // Only the one value counts as automatic; being non-zero is not enough, as 2, 3 and -1 show.
  for (int m : {0, 2, 3, -1}) EXPECT_FALSE(IsAutoControlMode(static_cast<ControlMode>(m))) << m;
}

TEST(CommandErrors, CodesDescriptionsAndCatchByClass) {
  struct Case {
    // A reference to the base class, so the derived errors are read through it without being
    // sliced into a copy.
    const ERR::Error& error;
    int code;
    const char* text;
  };
  const ERR::Error base;
  const ERR::Error_IkSolver ik;
  const ERR::Error_Zero_Len_In_Conveyor_Track zero;
  const Case cases[] = {
      {base, 0, "Unspecified Error\n"},
      {ik, 100, "Dest pos over limit(目标点超机器人运动范围)"},
      {zero, 7, "Zero len path in conveyor track mode(传送带跟踪零长路径)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.GetCode(), c.code);
    EXPECT_STREQ(c.error.Description(), c.text);
  }
  // Program execution tells the planning errors apart by class.
  auto kind = [](const std::function<void()>& f) -> std::string {
    // Handlers are tried in order and the first match wins, so the base class must stay last.
    // Placed first, it would turn "circle", "time" and "ik" into "other".
    try {
      f();
    } catch (const ERR::Error_MotionPlanning_Circle_ToSmall&) {
      return "circle";
    } catch (const ERR::Error_MotionPlanning_Time_Too_Small&) {
      return "time";
    } catch (const ERR::Error_IkSolver&) {
      return "ik";
    } catch (const ERR::Error&) {
      return "other";
    }
    return "none";
  };
  EXPECT_EQ(kind([] { throw ERR::Error_MotionPlanning_Circle_ToSmall(); }), "circle");
  EXPECT_EQ(kind([] { throw ERR::Error_MotionPlanning_Time_Too_Small(); }), "time");
  EXPECT_EQ(kind([] { throw ERR::Error_IkSolver(); }), "ik");
  // This class has no handler of its own above, so it falls through to the base one.
  EXPECT_EQ(kind([] { throw ERR::Error_Zero_Len_In_Conveyor_Track(); }), "other");
}

// The switch is state shared by the whole process. The first expectation holds only while nothing
// has configured it earlier in the same run, so a test that sets it to false must not come before
// this one.
TEST(BlendLimitSwitch, TrueUntilConfiguredThenFollowsTheCalls) {
  EXPECT_TRUE(GetTrajctoryBlendLimitState());
  InitTrajectory_Blend_limit(false);
  EXPECT_FALSE(GetTrajctoryBlendLimitState());
  RemoveTrajctoryBlendLimitOn();
  EXPECT_TRUE(GetTrajctoryBlendLimitState());
  RemoveTrajctoryBlendLimitOff();
  // Reads the variable directly, to show that the Off call changes the flag itself and not just
  // what the getter returns.
  EXPECT_FALSE(BUTTON_TRAJECTORY_BLEND_LIMIT.load());
  // Also puts the switch back to its initial true for whatever runs next.
  InitTrajectory_Blend_limit(true);
  EXPECT_TRUE(GetTrajctoryBlendLimitState());
}
