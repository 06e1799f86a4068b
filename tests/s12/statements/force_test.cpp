// The force-control statements against a recording component: argument checks and their
// order, the units handed to the component, the motion-task and replay rules, and the
// two waits (end conditions, load identification) that run their line again.

#include <gtest/gtest.h>

#include <cstring>

#include "command/rob_info.h"
#include "support/fake_force_control.h"
#include "support/language_fixture.h"

namespace {

using Calls = std::vector<std::string>;
constexpr int kRetry = -1;

// One line with its expected error code and the component calls it makes, in order. An empty list
// is a check too: a refused line must not have reached the component.
struct Case {
  const char* line;
  const char* code;
  Calls calls;
};

class Force : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    // The fixture owns the component and the unit holds only a pointer to it, so a test can take
    // the component away by setting the pointer to null.
    m_unit.fcModule = &m_fc;
    StartScratch({"tool t1", "tool t2", "wobj w1", "wobj w2", "load ld", "load ld2", "pose pe1", "fcboxvol bv1",
                  "fcspherevol sv1", "fccylindervol cv1", "fcxyznum fx1", "fcxyznum fx2", "fccartnum g1",
                  "fccartnum sel", "int n"});
    // Outside the motion task the motion statements only leave a request, so the calls compared in
    // the tests would be missing.
    C().m_motionTask = true;
    std::strcpy(Value<Tool>("t1").name, "t1");
    std::strcpy(Value<Wobj>("w1").name, "w1");
    std::strcpy(Value<Tool>("t2").name, "t2");
    std::strcpy(Value<Wobj>("w2").name, "w2");
    // FcAct wants exactly one of tool and wobj held. Two opposite pairs give both valid
    // combinations, t1 with w1 and t2 with w2, and crossing them gives both refused ones.
    Value<Tool>("t2").rob_hold = false;  // t1 held, w1 stationary; t2 and w2 the other way round
    Value<Wobj>("w2").rob_hold = true;
  }
  // Gives a reference into the variable's own storage, so a write changes what the program sees.
  // The cast is unchecked: T must be the type the variable was declared with.
  template <typename T>
  T& Value(const std::string& name) {
    return *static_cast<T*>(Var(name)->GetValue());
  }
  // Runs the line: its error code (empty without one) and the calls it made.
  std::pair<std::string, Calls> Run(const std::string& line) {
    // The line has to run before Take, which hands over the recorded calls and empties the record,
    // so that each result holds the calls of its own line.
    const std::string code = LineCode(line);
    return {code, m_fc.Take()};
  }
  void Expect(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      const auto r = Run(c.line);
      EXPECT_EQ(r.first, c.code) << c.line;
      EXPECT_EQ(r.second, c.calls) << c.line;
    }
  }

  varnos::test::FakeForceControl m_fc;
};

}  // namespace

TEST_F(Force, ActivationCalibrationAndTheirChecks) {
  ASSERT_EQ(Run("ld = L:{2,{0,0,50},0.1,0.2,0.3}").first, "");
  ASSERT_EQ(Run("g1 = fccart:{0.001,0.002,0.003,0.01,0.02,0.03}").first, "");
  // Input for the selection argument of FcSetSdPara, which is reduced to 0 or 1 per component: 5
  // and -2 both become 1, so the sign does not matter, while 1e-11 is close enough to zero to
  // become 0.
  ASSERT_EQ(Run("sel = fccart:{0,0,5,1e-11,0,-2}").first, "");
  // FcAct takes the frame type as an int only, so 2.0 is refused although its value fits, while
  // FcSetCalibType converts and cuts 2.7 to 2. Where two arguments are wrong, the expected code
  // shows which check comes first.
  Expect({
                  {"FcAct t1, w1, FCFRAME_TOOL", "", {"FcAct t1 w1 2"}},
                  {"FcAct t1, w1, 3", "", {"FcAct t1 w1 3"}},
                  {"FcAct t2, w2, 0", "", {"FcAct t2 w2 0"}},
                  // both or neither held: found before the frame type
                  {"FcAct t1, w2, 4", "41420", {}},
                  {"FcAct t2, w1, 2", "41420", {}},
                  {"FcAct t1, w1, 2.0", "41402", {}},
                  {"FcAct t1, w1, 4", "41402", {}},
                  {"FcAct t1, w1, -1", "41402", {}},
                  {"FcAct w1, t1, 2", "41402", {}},
                  {"FcAct t1, w1", "41000", {}},
                  {"FcDeact", "", {"FcDeact"}},
                  {"FcSetCalibType CALIB_TYPE_SENSOR", "", {"FcSetSensorCalibType 2"}},
                  {"FcSetCalibType 2.7", "", {"FcSetSensorCalibType 2"}},  // as a real converts to an int
                  {"FcSetCalibType \"1\"", "41047", {}},
                  {"FcCalib ld", "", {"FcCalib 2 0 0 0.05"}},
                  {"FcCalib 2", "41402", {}},
                  {"FcResetBias", "", {"ResetBias"}},
                  {"FcSetSdPara g1, g1, g1, sel", "", {"FcSetF 0.001,0.002,0.003,0.01,0.02,0.03 "
                                                      "0.001,0.002,0.003,0.01,0.02,0.03 "
                                                      "0.001,0.002,0.003,0.01,0.02,0.03 0,0,1,0,0,1"}},
                  {"FcSetSdPara g1, g1, ld, sel", "41402", {}},
  });

  // The component's refusals.
  m_fc.actOk = false;
  m_fc.calibOk = false;
  m_fc.biasOk = false;
  m_fc.calibTypeResult = -1;
  EXPECT_EQ(Run("FcAct t1, w1, 2").first, "41405");
  EXPECT_EQ(Run("FcCalib ld").first, "41406");
  EXPECT_EQ(Run("FcResetBias").first, "41426");
  EXPECT_EQ(Run("FcSetCalibType 1").first, "41427");
  m_fc.calibTypeResult = -2;
  EXPECT_EQ(Run("FcSetCalibType 3").first, "41428");
}

TEST_F(Force, SupervisionAndEndConditionsInTheComponentsUnits) {
  ASSERT_EQ(Run("pe1 = pe:{{100,200,300},{0.7071068,0,0,0.7071068}}").first, "");
  ASSERT_EQ(Run("bv1 = fcbv:{100,0,0,10,0,20}").first, "");
  ASSERT_EQ(Run("sv1 = fcsv:{1,2,3,40}").first, "");
  ASSERT_EQ(Run("cv1 = fccv:{1,2,3,40,50}").first, "");
  // Forces and torques go through unchanged, lengths and linear speeds are divided by 1000, and
  // angles become radians: 10 degrees arrive as 0.174533. A lower limit above its upper one is
  // refused, equal ones pass. Time-outs run from 1 to 600 with both ends allowed, so 0.5 and
  // 600.001 fail. The component gets the time-out before the flag, except in FcCondOrient, where
  // the 7 follows the flag 0.
  Expect({
                  {"FcSupvForce -50, 50, -50, 50, 0, 200", "", {"FcSupvForce -50 50 -50 50 0 200 0 1"}},
                  {"FcSupvTorque 1, 2, 3, 4, 5, 6", "", {"FcSupvTorque 1 2 3 4 5 6 0 1"}},
                  {"FcSupvForce 0, 0, 0, 0, 0, 0", "", {"FcSupvForce 0 0 0 0 0 0 0 1"}},
                  {"FcSupvForce 10, -10, 0, 0, 0, 0", "41402", {}},
                  {"FcSupvForce 0, 0, 0, 0, 1, 0", "41402", {}},
                  {"FcSupvTorque 1, 2, 3, \"4\", 5, 6", "41402", {}},
                  {"FcSupvTcpSpeed -100, 100, -100, 100, -100, 100", "", {"FcSupvLineSpeed -0.1 0.1 -0.1 0.1 -0.1 0.1 0 1"}},
                  {"FcSupvReoriSpeed 0, 90, 0, 90, 0, 90", "", {"FcSupvOrientSpeed 0 1.5708 0 1.5708 0 1.5708 0 1"}},
                  // a volume is passed as written, minimum above maximum included
                  {"FcSupvPosBox pe1, bv1", "", {"FcSupvPosB 0.1 0 0 0.01 0 0.02 0 1"}},
                  {"FcSupvPosSphere pe1, sv1", "", {"FcSupvPosS 0.001 0.002 0.003 0.04 0 1"}},
                  {"FcSupvPosSphere pe1, bv1", "41402", {}},
                  {"FcSupvPosCylinder pe1, cv1", "", {"FcSupvPosC 0.001 0.002 0.003 0.04 0.05 0 1"}},
                  {"FcSupvOrient pe1, 10, 5", "", {"FcSupvPosOrient 0.174533 0.0872665 1 0"}},
                  {"FcSupvOrient bv1, 10, 5", "41402", {}},
                  {"FcCondForce -10, 10, -10, 10, 20, 1000, true, 5", "", {"FcCondF -10 10 -10 10 20 1000 5 1"}},
                  {"FcCondForce 0, 0, 0, 0, 0, 0, false, 600", "", {"FcCondF 0 0 0 0 0 0 600 0"}},
                  {"FcCondForce 0, 0, 0, 0, 0, 0, false, 1", "", {"FcCondF 0 0 0 0 0 0 1 0"}},
                  {"FcCondForce 0, 0, 0, 0, 0, 0, false, 0.5", "41421", {}},
                  {"FcCondForce 0, 0, 0, 0, 0, 0, false, 600.001", "41421", {}},
                  // the limits are compared before the time-out is looked at
                  {"FcCondTorque 1, 0, 0, 0, 0, 0, true, 5000", "41402", {}},
                  {"FcCondTorque 0, 0, 0, 0, 0, 0, \"x\", 5", "41402", {}},
                  {"FcCondTcpSpeed 0, 10, 0, 10, 0, 10, true, 2", "", {"FcCondLineSpeed 0 0.01 0 0.01 0 0.01 2 1"}},
                  {"FcCondReoriSpeed 0, 180, 0, 0, 0, 0, 1, 2", "", {"FcCondOrientSpeed 0 3.14159 0 0 0 0 2 1"}},
                  {"FcCondPosBox pe1, bv1, true, 10", "", {"FcCondPosB 0.1 0 0 0.01 0 0.02 10 1"}},
                  {"FcCondPosSphere pe1, 5, true, 10", "41402", {}},
                  {"FcCondPosSphere pe1, sv1, false, 0", "41421", {}},
                  {"FcCondPosCylinder pe1, cv1, false, 3", "", {"FcCondPosC 0.001 0.002 0.003 0.04 0.05 3 0"}},
                  {"FcCondOrient pe1, 90, 45, false, 7", "", {"FcCondOrient 1.5708 0.785398 0 7"}},
                  {"FcCondOrient pe1, 90, 45, false, 700", "41421", {}},
  });
  // The frame of the pose: metres and the quaternion as written.
  EXPECT_EQ(Run("FcSupvPosBox pe1, bv1").first, "");
  EXPECT_TRUE(KDL::Equal(m_fc.lastFrame.p, KDL::Vector(0.1, 0.2, 0.3), 1e-12));
  // The tolerance is wider than for the position because the quaternion is written with seven
  // decimals, which cannot give the exact quarter turn.
  EXPECT_TRUE(KDL::Equal(m_fc.lastFrame.M, KDL::Rotation::RotZ(M_PI / 2), 1e-6));
}

TEST_F(Force, ReferenceMovementsAndRamps) {
  ASSERT_EQ(Run("fx1 = fcxyz:{0,0,5}").first, "");
  ASSERT_EQ(Run("fx2 = fcxyz:{0,0,1}").first, "");
  // The first argument of FcRefRot is cut to an int, so 1.6 arrives as 1 and not 2; a 3 for
  // FcRefLine and a -1 for FcRefCircle are out of range. Lengths are scaled to metres and angles
  // to radians, while FcRefForce, FcRefTorque and the ramps pass their numbers on as written.
  Expect({
                  {"FcRefLine FC_LINE_Z, 10, 5, true", "", {"FcRefLine 2 0.01 0.005 1"}},
                  {"FcRefLine 3, 10, 5, true", "41402", {}},
                  {"FcRefRot 1.6, 10, 5, false", "", {"FcRefRot 1 0.174533 0.0872665 0"}},
                  {"FcRefCircle -1, 30, 5", "41402", {}},
                  {"FcRefCircle FCPLANE_XY, 180, 200", "", {"FcRefCircle 0 3.14159 0.2"}},
                  {"FcRefSpiral FCPLANE_XZ, 90, 20, 3", "", {"FcRefSpiral 1 1.5708 0.02 3"}},
                  {"FcRefSpiral 0, 90, 20, \"3\"", "41402", {}},
                  {"FcRefForce 0, 0, 20, fx1, fx2", "", {"FcRefForce 0,0,20 0,0,5 0,0,1"}},
                  {"FcRefTorque 1, 2, 3, fx1, fx2", "", {"FcRefTorque 1,2,3 0,0,5 0,0,1"}},
                  {"FcRefForce 0, 0, 20, 5, fx2", "41402", {}},
                  {"FcSetRefFtRamp 0", "", {"SetRefFTRamp 0"}},
                  {"FcSetRefMoveRamp 0.5", "", {"SetRefMoveRamp 0.5"}},
                  {"FcSetRefMoveRamp \"x\"", "41402", {}},
                  {"FcRefStart", "", {"FcRefStart"}},
                  {"FcRefStop", "", {"FcRefStop"}},
  });
  m_fc.refStartOk = false;
  EXPECT_EQ(Run("FcRefStart").first, "41403");
}

TEST_F(Force, MotionTaskReplayAndMissingComponent) {
  // Outside the motion task the motion statements leave kind 21 for program execution and
  // call nothing; the others run there.
  C().m_motionTask = false;
  for (const char* line : {"FcAct t1, w1, 2", "FcDeact", "FcSetCalibType 2", "FcCondWaitWhile", "FcRefStart",
                           "FcRefStop", "ld = FcLoadId()"}) {
    C().m_motionInfo = RobInfo();
    const auto r = Run(line);
    EXPECT_EQ(r.first, "") << line;
    EXPECT_TRUE(r.second.empty()) << line;
    EXPECT_EQ(C().m_motionInfo.m_type, kRequestFcInOtherTask) << line;
    EXPECT_EQ(C().m_motionInfo.m_pending, 1) << line;
  }
  // Cleared once more, since the loop leaves a pending request that would hide whether FcResetBias
  // makes one of its own.
  C().m_motionInfo = RobInfo();
  EXPECT_EQ(Run("FcResetBias").second, Calls{"ResetBias"});
  EXPECT_EQ(C().m_motionInfo.m_pending, 0);

  // While the pointer is moved nothing reaches the component, errors included.
  C().m_motionTask = true;
  C().m_recompiling = true;
  // Some of these are wrong on purpose: "FcCalib 5", the limits 1 and 0, and the 9 for FcRefLine
  // would each end in an error in a normal run. The waiting statements give 0 as well, so a replay
  // does not stall on them.
  for (const char* line : {"FcAct t1, w1, 2", "FcCalib 5", "FcSupvForce 1, 0, 0, 0, 0, 0", "FcCondWaitWhile",
                           "FcRefLine 9, 1, 1, true", "ld = FcLoadId()"}) {
    EXPECT_EQ(Line(line), 0) << line;
    EXPECT_EQ(Error(), "") << line;
  }
  // Replay has to end here: while it is on, errors stay silent and the absent component below
  // would go unreported.
  C().m_recompiling = false;
  EXPECT_TRUE(m_fc.Take().empty());

  m_unit.fcModule = nullptr;
  for (const char* line : {"FcAct t1, w1, 2", "FcSupvForce 0, 0, 0, 0, 0, 0", "FcCondWaitWhile", "FcRefStop",
                           "FcSetRefFtRamp 1", "ld = FcLoadId()"}) {
    EXPECT_EQ(LineCode(line), "41401") << line;
  }
}

TEST_F(Force, WaitsRunTheLineAgain) {
  // The end conditions hold for three polls, then the wait clears them once.
  m_fc.condHoldsFor = 3;
  // Each run of the line is one poll. The first three find the conditions holding and ask for
  // another run; the fourth finds them gone, ends the wait and resets them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Line("FcCondWaitWhile"), kRetry);
  EXPECT_EQ(Line("FcCondWaitWhile"), 0);
  EXPECT_EQ(m_fc.Take(), (Calls{"FcGetCond 1", "FcGetCond 1", "FcGetCond 1", "FcGetCond 1", "FcResetCond"}));

  // Load identification: the assignment waits, leaving ld as it was, then takes the
  // identified load with its centre of gravity in millimetres.
  m_fc.pollsUntilIdentified = 2;
  m_fc.identified.mass = 1.5;
  m_fc.identified.cog = KDL::Vector(0.01, -0.02, 0.05);
  // A value to recognise: finding 9 still there after two waiting runs shows that the placeholder
  // is not assigned.
  Value<LoadData>("ld").MASS = 9;
  EXPECT_EQ(Line("ld = FcLoadId()"), kRetry);
  EXPECT_EQ(Line("ld = FcLoadId()"), kRetry);
  EXPECT_EQ(Value<LoadData>("ld").MASS, 9);
  EXPECT_EQ(Line("ld = FcLoadId()"), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_FALSE(C().m_waiting);
  const LoadData l = Value<LoadData>("ld");
  EXPECT_EQ(l.MASS, 1.5);
  EXPECT_NEAR(l.COGX, 10, 1e-9);
  EXPECT_NEAR(l.COGY, -20, 1e-9);
  EXPECT_NEAR(l.COGZ, 50, 1e-9);
  EXPECT_EQ(l.Q1, 1);
  // The line starts from its beginning each time, so the preparation and the poll are repeated on
  // every run, while GetLoadIDResult comes once, at the end. The 2 is what FcLoadId hands over
  // when written without an argument.
  EXPECT_EQ(m_fc.Take(), (Calls{"InitLoadIDProcess 2", "FcLoadID", "InitLoadIDProcess 2", "FcLoadID",
                                "InitLoadIDProcess 2", "FcLoadID", "GetLoadIDResult"}));
  // A condition never branches on the waiting placeholder: the line runs again.
  m_fc.pollsUntilIdentified = 1;
  EXPECT_EQ(Line("IF (FcLoadId(1).MASS > 1)"), kRetry);
  // Empties the record so that the check after the next line sees only what that line did.
  m_fc.Take();

  EXPECT_EQ(LineCode("ld = FcLoadId(2.0)"), "41047");
  EXPECT_TRUE(m_fc.Take().empty());
  m_fc.initLoadIdOk = false;
  EXPECT_EQ(LineCode("ld = FcLoadId(3)"), "41407");
  // Restored so that the next line gets past the preparation and fails at the result, which has
  // its own code.
  m_fc.initLoadIdOk = true;
  m_fc.resultOk = false;
  EXPECT_EQ(LineCode("ld = FcLoadId()"), "41404");
  // In one step of a program started in step mode the identification does not run.
  C().m_singleStep = true;
  EXPECT_EQ(Line("ld = FcLoadId()"), 0);
  C().m_singleStep = false;
  m_fc.Take();
}
