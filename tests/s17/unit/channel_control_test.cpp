// The process-wide list of mechanical units and the defaults of the unit interface.
#include <gtest/gtest.h>

#include "channel/robot/channel_control.h"
#include "support/plain_unit.h"

namespace {

// A unit that provides only what every unit must; it records the settings handed to it.
class BareUnit : public varnos::test::PlainUnit {
 public:
  BareUnit() : PlainUnit("BareUnit") {}
  int GetMecUnitType() const override { return 7; }
  int GetChannelNO() const override { return 3; }
  // Keeps each mode in order of arrival, so a test can count the calls that reached the unit.
  void SetAxisMode(AxisMode mode) override { axis_modes.push_back(mode); }

  std::vector<AxisMode> axis_modes;
};

// The list is shared by the whole process and this test expects it empty at the start, so a unit
// added by an earlier test in the same process would break it.
TEST(ChannelControl, ActiveUnitIndexIsCheckedAndMayBeCleared) {
  ChannelControl* channels = ChannelControl::Instance();
  EXPECT_EQ(channels, ChannelControl::Instance());
  EXPECT_EQ(channels->GetMUNum(), 0);
  EXPECT_EQ(channels->GetActiveMUIndex(), -1);
  EXPECT_EQ(channels->GetActiveMU(), nullptr);
  channels->SetAxisMode(AXIS_MODE_CARTESIAN);  // no unit: ignored

  // Created on the heap because nothing here takes it out of the list again; a local would leave
  // the list pointing to a dead object after the test.
  auto* unit = new BareUnit();
  channels->AddMU(unit);
  EXPECT_EQ(channels->GetMUNum(), 1);
  // With one unit the only valid index is 0. A refused index leaves the selection as it was.
  EXPECT_FALSE(channels->SetActiveMU(1));
  EXPECT_EQ(channels->GetActiveMUIndex(), -1);
  ASSERT_TRUE(channels->SetActiveMU(0));
  EXPECT_EQ(channels->GetActiveMU(), unit);
  EXPECT_EQ(channels->GetMU(0), unit);
  channels->SetAxisMode(AXIS_MODE_CARTESIAN);
  EXPECT_EQ(unit->axis_modes, std::vector<AxisMode>{AXIS_MODE_CARTESIAN});

  // -1 is the one negative index accepted, and it clears the selection; -2 is refused and unit 0
  // stays active.
  EXPECT_FALSE(channels->SetActiveMU(-2));
  EXPECT_EQ(channels->GetActiveMUIndex(), 0);
  ASSERT_TRUE(channels->SetActiveMU(-1));
  EXPECT_EQ(channels->GetActiveMU(), nullptr);
  EXPECT_EQ(channels->GetMU(-1), nullptr);
  EXPECT_EQ(channels->GetMU(5), nullptr);
  channels->SetAxisMode(AXIS_MODE_JOINT);
  // Still one entry: with the selection cleared, the joint mode did not reach the unit.
  EXPECT_EQ(unit->axis_modes.size(), 1u);
}

TEST(MechanicalUnit, OperationsNotOverriddenAnswerTheirDefaultsAndWriteNothing) {
  BareUnit unit;
  ManuParaCfg cfg;
  // Filled with 9 so that the zeros below can only come from GetManuConfig, which does write its
  // defaults.
  cfg.tool_id = cfg.wobj_id = cfg.jog_ref_frame_type = 9;
  unit.GetManuConfig(cfg);
  EXPECT_EQ(cfg.tool_id, 0);
  EXPECT_EQ(cfg.wobj_id, 0);
  EXPECT_EQ(cfg.jog_ref_frame_type, 0);
  EXPECT_EQ(cfg.axis_mode, 0);
  EXPECT_EQ(cfg.step_override, 1);
  EXPECT_EQ(cfg.jog_percent, 1);

  Rob_Pos_Struct target;
  // This value and the one in J2 are markers: they must survive the calls below, whatever those
  // return.
  target.X = 5.0;
  Joint_Pos_Struct joints;
  joints.J2 = 7.0;
  EXPECT_EQ(unit.CalculateJointTarget(target, "t", "w", joints), -1);
  EXPECT_EQ(unit.CalculateJointTargetWithEuler(target, "t", "w", joints), -1);
  EXPECT_EQ(unit.CalculateRoboTarget(joints, "t", "w", target), -1);
  EXPECT_EQ(unit.GetCurPos("t", "w", target), 1);
  // The defaults do not share one failure value: the calculations give -1, GetCurPos gives 1, and
  // this one gives 0 while leaving its output unwritten.
  EXPECT_EQ(unit.CalculateRelTool(target, 1, 2, 3, 4, 5, 6, target), 0);
  EXPECT_EQ(target.X, 5.0);
  EXPECT_EQ(joints.J2, 7.0);
  KDL::JntArray q(2);
  q(1) = 4.0;
  // True does not mean that q was filled: the 4.0 put in before is still there.
  EXPECT_TRUE(unit.GetJntPosition(q));
  EXPECT_EQ(q(1), 4.0);
  unsigned int axis = 5;
  EXPECT_TRUE(unit.CheckJntPosWithinLimits(axis));
  EXPECT_EQ(axis, 5u);
  EXPECT_EQ(unit.JogStart(DIRECTION_POSITIVE, 1), 0);
  EXPECT_EQ(unit.QuickTuneStart(7), 0);
  EXPECT_EQ(unit.SaveKinematicData(0), 1);
  EXPECT_TRUE(unit.GetCurrentToolName().empty());
  EXPECT_TRUE(unit.GetCurrentWobjName().empty());
  EXPECT_EQ(unit.GetRobState(), 0);
  EXPECT_EQ(unit.GetRobotModel(), nullptr);
  EXPECT_EQ(unit.FCModule(), nullptr);
}

}  // namespace
