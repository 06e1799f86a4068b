// Position functions: what they ask of the unit and what they yield; a position that
// cannot be read or computed is an error in every form, never a default (zero) target.

#include <cmath>

#include <gtest/gtest.h>

#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "support/language_fixture.h"
#include "support/robot_rig.h"

namespace {

using varnos::test::PositionFakeUnit;

// Runs the position functions of the language against a fake unit that logs each request as text
// and answers with preset values, then compares the log, the error code and the variables res and
// jres. Most tests start with successful calls and then switch the fake to failure through result
// or readable; these settings last until the test ends, so the order of the lines matters. The
// last test replaces the fake with a built arm and checks that joints and position convert into
// each other. The data below is declared anew by each StartScratch.
const std::vector<std::string> kData = {
    "robtarget p1 = p:{{100,200,300},{0,1,0,0}}{EJ 1,2,3,4,5,6}{CFG 1,0,-1,0}",
    "robtarget res",
    "jointtarget j1 = j:{1,2,3,4,5,6}",
    "jointtarget jres",
    "const jointtarget jcon = j:{0,0,0,0,0,0}",
    "bool ok",
    "speed v1 = v:{50,500,100,0,0}",
    "zone z1 = s:{10,50}",
};

class Positions : public varnos::test::LanguageTest {
 protected:
  // The presets 7, 11 and 16 differ from the X, J1 and J6 values in kData, so finding them in a
  // result proves that it came from the unit.
  void SetUp() override {
    m_fake.position.X = 7;
    m_fake.position.Q1 = 0.5;
    m_fake.joints.J1 = 11;
    m_fake.joints.J6 = 16;
    UseUnit(&m_fake);
    StartScratch(kData);
  }
  // The tables are static and outlive the test, so entry 31 must go. The inner block releases the
  // tool lock before the work object lock is taken.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
      ToolManager::m_tool_table.erase(31);
    }
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    WobjManager::m_wobj_table.erase(31);
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  // Refers to the variable's own storage, so each call sees the latest assignment. The cast is
  // unchecked: res must stay declared as a robtarget, and jres below as a jointtarget.
  const Rob_Pos_Struct& Res() { return *static_cast<const Rob_Pos_Struct*>(Var("res")->GetValue()); }
  const Joint_Pos_Struct& JRes() { return *static_cast<const Joint_Pos_Struct*>(Var("jres")->GetValue()); }

  PositionFakeUnit m_fake;
};

}  // namespace

TEST_F(Positions, OffsAndRelTool) {
  ASSERT_EQ(Run("res = Offs(p1, 10, 0, -300)"), "");
  EXPECT_EQ(Res().X, 110);
  EXPECT_EQ(Res().Z, 0);
  EXPECT_EQ(Res().Q2, 1);  // everything else is p1's
  EXPECT_EQ(Res().E6J, 6);
  EXPECT_EQ(Res().CFG.cf6, -1);
  // Offs is plain addition, 100 + 10 and 300 - 300, and needs no unit, whereas RelTool below hands
  // the work to it.
  EXPECT_TRUE(m_fake.calls.empty());
  ASSERT_EQ(Run("res = RelTool(p1, 1, 2, 3)"), "");
  // The logged text starts with p1's X; the three rotations left out of the call arrive as 0.
  EXPECT_EQ(m_fake.calls.back(), "CalculateRelTool 100,1,2,3,0,0,0");
  EXPECT_EQ(Res().X, 101);
  ASSERT_EQ(Run("res = RelTool(p1, 1, 2, 3, 4, 5, 6)"), "");
  EXPECT_EQ(m_fake.calls.back(), "CalculateRelTool 100,1,2,3,4,5,6");
  // A first argument of the wrong type gives 41093, an offset that is no number 41047.
  const std::pair<const char*, const char*> refused[] = {
      {"res = Offs(j1, 1, 2, 3)", "41093"},     {"res = Offs(p1, p1, 0, 0)", "41047"},
      {"res = Offs(p1, 0, 0, p1)", "41047"},    {"res = RelTool(j1, 1, 2, 3)", "41093"},
      {"res = RelTool(p1, 1, \"a\", 3)", "41047"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  // Rejected by the grammar, so the check is on the return value 1 and not on an error code.
  EXPECT_EQ(Line("res = RelTool(p1, 1, 2)"), 1);  // two numbers are no form of it
  m_fake.result = -1;
  EXPECT_EQ(Run("res = RelTool(p1, 1, 2, 3)"), "41075");
  // Still the 101 of the earlier success: a failed call assigns nothing.
  EXPECT_EQ(Res().X, 101);
}

TEST_F(Positions, ConversionsThroughTheUnit) {
  ASSERT_EQ(Run("res = CalcRobT(j1, tool1)"), "");
  // The 1 is J1 of j1, which shows that the joint target itself reached the unit.
  EXPECT_EQ(m_fake.calls.back(), "CalculateRoboTarget 1 tool1 wobjNow");  // the current work object
  EXPECT_EQ(Res().X, 7);
  ASSERT_EQ(Run("jres = CalcJoint(p1, tool1, wobj1)"), "");
  EXPECT_EQ(m_fake.calls.back(), "CalculateJointTarget 100 tool1 wobj1");
  EXPECT_EQ(JRes().J6, 16);
  ASSERT_EQ(Run("res = CalcRobT(j1, tool1){EJ 6,5,4,3,2,1}"), "");  // the literal suffixes apply
  EXPECT_EQ(Res().E1J, 6);
  // The code names the type that was expected: 41094 for a joint target, 41093 for a robtarget.
  EXPECT_EQ(Run("res = CalcRobT(p1, tool1)"), "41094");
  EXPECT_EQ(Run("jres = CalcJoint(j1, tool1)"), "41093");
  // From here the unit reports failure, and each direction of conversion has its own code for
  // that.
  m_fake.result = -1;
  EXPECT_EQ(Run("res = CalcRobT(j1, tool1, wobj1)"), "41074");
  EXPECT_EQ(Run("jres = CalcJoint(p1, tool1)"), "41073");
}

TEST_F(Positions, CurrentPositionReadsFailInEveryForm) {
  ASSERT_EQ(Run("res = CRobT()"), "");
  EXPECT_EQ(m_fake.calls.back(), "GetCurPos toolNow wobjNow");
  EXPECT_EQ(Res().X, 7);
  ASSERT_EQ(Run("res = CRobT(tool1)"), "");
  EXPECT_EQ(m_fake.calls.back(), "GetCurPos tool1 wobjNow");
  ASSERT_EQ(Run("res = CRobT(tool1, wobj1){EJ 1,2,3,4,5,6}"), "");
  EXPECT_EQ(m_fake.calls.back(), "GetCurPos tool1 wobj1");
  EXPECT_EQ(Res().E6J, 6);
  ASSERT_EQ(Run("jres = CJointT()"), "");
  EXPECT_EQ(JRes().J1, 11);

  m_fake.readable = false;
  // Puts X = 100 into res first, so that neither a zero target nor the fake's 7 could slip through
  // unnoticed below.
  ASSERT_EQ(Run("res = p1"), "");
  for (const char* line : {"res = CRobT()", "res = CRobT(tool1)", "res = CRobT(tool1, wobj1)"}) {
    EXPECT_EQ(Run(line), "41015") << line;
    EXPECT_EQ(Res().X, 100) << line;  // no target reached the variable
  }
  EXPECT_EQ(Run("jres = CJointT()"), "41015");
  EXPECT_EQ(JRes().J1, 11);
  // A motion to the current position moves nowhere when that cannot be read.
  C().m_motionInfo.m_target.x = 42;
  EXPECT_EQ(Run("MoveL CRobT(), v1, z1, tool1"), "41015");
  EXPECT_EQ(C().m_motionInfo.m_target.x, 42);
  // The target is evaluated before the request is started, so nothing is pending. An argument that
  // is merely of the wrong type does leave m_pending at 1, as the motion tests show.
  EXPECT_EQ(C().m_motionInfo.m_pending, 0);
}

TEST_F(Positions, AUnitWithoutPositionServicesYieldsNoPosition) {
  // The base unit answers "done" without writing anything: that is no position either.
  UseUnit(&m_unit);
  StartScratch(kData);
  // The codes are the same as for a unit that reports failure, so a program need not tell the two
  // cases apart.
  const std::pair<const char*, const char*> refused[] = {
      {"res = CRobT()", "41015"},          {"jres = CJointT()", "41015"},
      {"res = RelTool(p1, 1, 2, 3)", "41075"}, {"res = CalcRobT(j1, tool1)", "41074"},
      {"jres = CalcJoint(p1, tool1)", "41073"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
}

TEST_F(Positions, CalcJointWithEulerWritesItsJointTarget) {
  // Both names must be in the tables, because this function looks them up itself: unknown ones end
  // in 20095 or 20096 before the unit is asked.
  varnos::test::PutTool(31, "tEuler", true, KDL::Frame::Identity());
  varnos::test::PutWobj(31, "wEuler", false, KDL::Frame::Identity(), 0);
  ASSERT_EQ(Run("ok = CalcJointWithEuler(p1, jres, tEuler, wEuler)"), "");
  EXPECT_TRUE(Get<bool>("ok"));
  EXPECT_EQ(JRes().J6, 16);
  // p1's quaternion 0,1,0,0 is a half turn about X, hence the angles 180,0,0.
  EXPECT_EQ(m_fake.calls.back(), "CalculateJointTargetWithEuler 180,0,0 tEuler wEuler");
  // Unlike CalcJoint, which raises 41073, a failure here only yields FALSE, and jres is
  // overwritten all the same: J6 goes from 16 to 17.
  m_fake.result = -1;
  m_fake.joints.J6 = 17;
  ASSERT_EQ(Run("ok = CalcJointWithEuler(p1, jres, tEuler, wEuler)"), "");
  EXPECT_FALSE(Get<bool>("ok"));  // no error: the variable holds what the unit left
  EXPECT_EQ(JRes().J6, 17);
  // The result is still -1, but that alone raises no error, so these codes come from the argument
  // checks. The second argument must be a joint target variable that can be written; the constant
  // jcon is refused like a wrong type.
  const std::pair<const char*, const char*> refused[] = {
      {"ok = CalcJointWithEuler(j1, jres, tEuler, wEuler)", "41093"},
      {"ok = CalcJointWithEuler(p1, p1, tEuler, wEuler)", "41094"},
      {"ok = CalcJointWithEuler(p1, jcon, tEuler, wEuler)", "41094"},
      {"ok = CalcJointWithEuler(p1, jres, nosuch, nosuch)", "20095"},  // the tool first
      {"ok = CalcJointWithEuler(p1, jres, tEuler, nosuch)", "20096"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
}

namespace {

// On an arm on a test bench: the current position, converted to joints and back.
class ArmPositions : public varnos::test::LanguageTest {
 protected:
  varnos::test::RobotRig m_rig{1};
};

}  // namespace

TEST_F(ArmPositions, CurrentPositionConvertsBothWays) {
  // Tool and work object are both shifted, by 0.1 and 0.2, so a conversion that ignored one of
  // them would not lead back to the joints set below.
  varnos::test::PutTool(32, "tArm", true, KDL::Frame(KDL::Vector(0.0, 0.0, 0.1)));
  varnos::test::PutUserFrame(32, "ufArm", KDL::Frame::Identity());
  varnos::test::PutWobj(32, "wArm", false, KDL::Frame(KDL::Vector(0.2, 0.0, 0.0)), 32);
  m_rig.Build();
  UseUnit(m_rig.robot.get());
  StartScratch({"robtarget here", "robtarget back", "jointtarget jt", "jointtarget now"});
  const std::vector<double> q = {0.1, -0.2, 0.3, 0.4, 0.5, 0.6};
  m_rig.SetJoints(q);
  Line("here = CRobT(tArm, wArm)");
  ASSERT_EQ(Error(), "");
  Line("jt = CalcJoint(here, tArm, wArm)");
  ASSERT_EQ(Error(), "");
  Line("now = CJointT()");
  ASSERT_EQ(Error(), "");
  Line("back = CalcRobT(jt, tArm, wArm)");
  ASSERT_EQ(Error(), "");
  const Joint_Pos_Struct& j = Get<Joint_Pos_Struct>("jt");
  const Joint_Pos_Struct& n = Get<Joint_Pos_Struct>("now");
  // The loop reads J1 to J6 as an array, which relies on them being consecutive doubles in the
  // struct.
  const double* a = &j.J1;
  const double* b = &n.J1;
  for (int i = 0; i < 6; ++i) {
    // The rig takes radians and the language gives degrees: 0.1 becomes about 5.73. CalcJoint must
    // also find the same arm posture, not just one that reaches the point.
    EXPECT_NEAR(a[i], q[static_cast<std::size_t>(i)] * 180.0 / M_PI, 1e-6) << i;
    EXPECT_NEAR(b[i], a[i], 1e-6) << i;
  }
  const Rob_Pos_Struct h = Get<Rob_Pos_Struct>("here");
  const Rob_Pos_Struct r = Get<Rob_Pos_Struct>("back");
  EXPECT_NEAR(h.X, r.X, 1e-6);
  EXPECT_NEAR(h.Y, r.Y, 1e-6);
  EXPECT_NEAR(h.Z, r.Z, 1e-6);
  // A quaternion and its negative are the same rotation, so the absolute dot product is compared
  // with 1 instead of the single components.
  EXPECT_NEAR(std::fabs(h.Q1 * r.Q1 + h.Q2 * r.Q2 + h.Q3 * r.Q3 + h.Q4 * r.Q4), 1.0, 1e-9);
  // The three locks are held until the function returns; TearDown takes the first two again
  // afterwards.
  std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
  ToolManager::m_tool_table.erase(32);
  std::lock_guard<std::mutex> wlock(WobjManager::TableMutex());
  WobjManager::m_wobj_table.erase(32);
  std::lock_guard<std::mutex> ulock(UserFrameManager::TableMutex());
  UserFrameManager::m_userframe_table.erase(32);
}
