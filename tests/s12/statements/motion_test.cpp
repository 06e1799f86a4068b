// Motion statements leave the motion request in the interpreter: kind, targets, speed,
// zone, tool and work object, triggers and the search set-up, and nothing else.

#include <gtest/gtest.h>

#include "database/logic/wobj_manager.h"
#include "support/language_fixture.h"
#include "support/robot_rig.h"
#include "support/statement_world.h"

namespace {

using varnos::test::StatementWorld;

// Module data of the motion tests.
const std::vector<std::string> kData = {
    "robtarget p1 = p:{{100,200,300},{1,0,0,0}}{EJ 1,2,3,4,5,6}{CFG 1,0,-1,0}",
    "robtarget p2 = p:{{-5,6,7},{0,1,0,0}}",
    "const robtarget pc = p:{{1,1,1},{1,0,0,0}}",
    "jointtarget j1 = j:{1,2,3,4,5,6}{EJ 7,8,9,10,11,12}",
    "speed v1 = v:{50,500,100,10,20}",
    "speed v100 = v:{50,100,100,0,0}",
    "speed v101 = v:{50,100.5,100,0,0}",
    "speed v150 = v:{50,150,100,0,0}",
    "zone z1 = s:{10,50}",
    "triggdata t1",
    "triggdata t2",
    "triggdata unset",
    "int n = 3",
    "double rr = 5",
};

class Motion : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    // The default work object is the one with the lowest id, whatever its name.
    varnos::test::PutWobj(5, "wobj0", false, KDL::Frame::Identity(), 0);
    varnos::test::PutWobj(3, "first", false, KDL::Frame::Identity(), 0);
    m_world.AddSignal("do1", kTypeDO, 0);
    m_world.AddSignal("di1", kTypeDI, 0);
    m_world.AddSignal("disys", kTypeDI, 0, 1, true, true);
    m_world.AddSignal("difree", kTypeDI, 0, 1, false);
    StartScratch(kData);
  }
  void TearDown() override {
    std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
    for (int id : {3, 5}) WobjManager::m_wobj_table.erase(id);  // the records leak, as pointers may be held
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  RobInfo& R() { return C().m_motionInfo; }

  StatementWorld m_world{m_systemVariables};
};

}  // namespace

TEST_F(Motion, StatementsFillTheRequest) {
  ASSERT_EQ(Run("MoveJ p1, v1, z1, tool1"), "");
  EXPECT_EQ(R().m_type, kRequestMoveJ);
  EXPECT_EQ(R().m_pending, 1);
  EXPECT_EQ(R().m_target.x, 100);
  EXPECT_EQ(R().m_target.z, 300);
  EXPECT_EQ(R().m_conf.cf6, -1);
  EXPECT_EQ(R().m_extAxes[5], 6);
  // PER, TCP, ORI, then the external-axis speeds swapped: EXJ_R before EXJ_L.
  EXPECT_EQ(std::vector<double>(R().m_speed, R().m_speed + 5), (std::vector<double>{50, 500, 100, 20, 10}));
  EXPECT_EQ(R().m_zone[0], 10);  // JDIS is the distance
  EXPECT_EQ(R().m_zone[1], 50);
  EXPECT_EQ(R().m_toolName, "tool1");
  EXPECT_EQ(R().m_wobjName, "first");

  R() = RobInfo();
  ASSERT_EQ(Run("MoveAbsJ j1, v1, z1, tool1, wobjA"), "");
  EXPECT_EQ(R().m_type, kRequestMoveAbsJ);
  EXPECT_EQ(std::vector<double>(R().m_jointTarget, R().m_jointTarget + 12),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(R().m_wobjName, "wobjA");
  EXPECT_EQ(R().m_target.x, 0);  // the Cartesian target is not touched

  ASSERT_EQ(Run("MoveC p2, p1, v1, z1, tool1 CA: 45"), "");
  EXPECT_EQ(R().m_type, kRequestMoveC);
  EXPECT_EQ(R().m_auxPoint.x, -5);
  EXPECT_EQ(R().m_auxPoint.q2, 1);
  EXPECT_EQ(R().m_target.x, 100);
  EXPECT_TRUE(R().m_circleAngleFlag);
  EXPECT_EQ(R().m_circleAngle, 45);

  ASSERT_EQ(Run("MoveT p2, p1, n, rr, v1, z1, tool2"), "");
  EXPECT_EQ(R().m_type, kRequestMoveT);
  EXPECT_EQ(R().m_trochoidR, 3);  // an int variable converts; the variable keeps its type
  EXPECT_EQ(R().m_trochoidA, 5);
  EXPECT_EQ(Var("n")->GetType(), kTypeInt);
  EXPECT_EQ(R().m_toolName, "tool2");

  ASSERT_EQ(Run("MoveL p2, v1, z1, tool1"), "");
  EXPECT_EQ(R().m_type, kRequestMoveL);
  EXPECT_EQ(R().m_target.x, -5);

  const std::pair<const char*, int32_t> kinds[] = {{"StopMove", kRequestStopMove}, {"StartMove", kRequestStartMove},
                                                   {"StorePath", kRequestStorePath}, {"RestoPath", kRequestRestoPath},
                                                   {"Home", kRequestHome},           {"Pause", kRequestPause},
                                                   {"PauseAll", kRequestPauseAll}};
  for (const auto& k : kinds) {
    R().m_pending = 0;
    ASSERT_EQ(Run(k.first), "") << k.first;
    EXPECT_EQ(R().m_type, k.second) << k.first;
    EXPECT_EQ(R().m_pending, 1) << k.first;
  }
  EXPECT_EQ(R().m_target.x, -5);  // they change no other field
}

TEST_F(Motion, RefusalsWriteNoField) {
  struct Case {
    const char* line;
    int32_t kind;
    const char* code;
  };
  const Case cases[] = {
      {"MoveJ p1, z1, z1, tool1", kRequestMoveJ, "41047"},
      {"MoveJ j1, v1, z1, tool1", kRequestMoveJ, "41047"},
      {"MoveJ p1, v1, v1, tool1", kRequestMoveJ, "41047"},
      {"MoveAbsJ p1, v1, z1, tool1", kRequestMoveAbsJ, "41047"},
      {"MoveL j1, v1, z1, tool1", kRequestMoveL, "41047"},
      {"MoveC p1, j1, v1, z1, tool1", kRequestMoveC, "41047"},
      {"MoveT p1, p1, \"r\", 1, v1, z1, tool1", kRequestMoveT, "41047"},
      {"MoveT p1, p1, 1, 1, v1, v1, tool1", kRequestMoveT, "41047"},
      {"MoveJ p1, v1, z1, tool1 Dura: \"x\"", kRequestMoveJ, "41047"},
      {"MoveC p2, p1, v1, z1, tool1 CA: \"x\"", kRequestMoveC, "41047"},
      {"TriggL p1, v1, unset, z1, tool1", kRequestMoveL, "42201"},
      {"TriggJ p1, v1, nothing, z1, tool1", kRequestMoveJ, "42201"},
      {"TriggC p2, p1, v1, n, z1, tool1", kRequestMoveC, "42201"},
  };
  for (const Case& c : cases) {
    R() = RobInfo();
    R().m_target.x = 42;
    EXPECT_EQ(Run(c.line), c.code) << c.line;
    EXPECT_EQ(R().m_type, c.kind) << c.line;  // kind and pending are set before the checks
    EXPECT_EQ(R().m_pending, 1) << c.line;
    if (std::string(c.line).find("Dura") == std::string::npos && std::string(c.line).find("CA") == std::string::npos) {
      EXPECT_EQ(R().m_target.x, 42) << c.line;
      EXPECT_EQ(R().m_toolName, "tool0") << c.line;
    }
  }
}

TEST_F(Motion, TrailingItems) {
  // After MoveL the work object ends the line: the Dura item is never read.
  EXPECT_EQ(Line("MoveL p1, v1, z1, tool1, wobj1 Dura: \"x\""), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(R().m_wobjName, "wobj1");
  // After MoveJ it is read and checked, and a later work object wins.
  EXPECT_EQ(Run("MoveJ p1, v1, z1, tool1, wobj1 Dura: \"x\""), "41047");
  EXPECT_EQ(Run("MoveJ p1, v1, z1, tool1, wobjA, wobjB Dura: rr"), "");
  EXPECT_EQ(R().m_wobjName, "wobjB");
  EXPECT_EQ(Run("MoveAbsJ j1, v1, z1, tool1 Dura: 5, wobjC"), "");
  EXPECT_EQ(R().m_wobjName, "wobjC");
  EXPECT_EQ(Run("MoveC p2, p1, v1, z1, tool1, wobjD CA: \"x\""), "");
  EXPECT_EQ(Run("MoveT p2, p1, 2, 1, v1, z1, tool1, wobjE Dura: \"x\""), "");
  EXPECT_EQ(R().m_wobjName, "wobjE");
}

TEST_F(Motion, TriggersBelongToOneMotion) {
  ASSERT_EQ(Run("TriggIO t1, 10, do1, TRUE"), "");
  ASSERT_EQ(Run("TriggIO t2, 0.2 \\Time, do1, FALSE"), "");
  ASSERT_EQ(Run("TriggL p1, v1, t1, z1, tool1"), "");
  ASSERT_TRUE(R().m_triggData);
  const boost::shared_ptr<TriggData> first = R().m_triggData;
  EXPECT_EQ(first->m_triggValue, 10);
  // A later change of the variable does not reach the pending trigger.
  ASSERT_EQ(Run("TriggIO t1, 30, do1, TRUE"), "");
  EXPECT_EQ(first->m_triggValue, 10);
  // A second trigger motion while one is pending: warning, the first one stays.
  EXPECT_EQ(Run("TriggJ p2, v1, t2, z1, tool2"), "42208");
  EXPECT_EQ(C().m_errorLevel, kErrorWarning);
  EXPECT_EQ(R().m_triggData, first);
  EXPECT_EQ(R().m_toolName, "tool2");  // the line went on
  EXPECT_EQ(Run("MoveL p1, v1, z1, tool1"), "");
  EXPECT_EQ(R().m_triggData, first);
  EXPECT_EQ(Run("MoveJ p1, v1, z1, tool1"), "");
  EXPECT_FALSE(R().m_triggData);
  EXPECT_EQ(Run("TriggC p2, p1, v1, t2, z1, tool1"), "");
  EXPECT_EQ(R().m_triggData->m_triggKind, 1);  // a time trigger
  // Lines re-run to move the program pointer leave no trigger behind.
  C().m_recompiling = true;
  EXPECT_EQ(Run("TriggL p1, v1, t1, z1, tool1"), "");
  C().m_recompiling = false;
  EXPECT_FALSE(R().m_triggData);
}

TEST_F(Motion, SearchChecks) {
  struct Case {
    const char* line;
    const char* code;
  };
  const Case cases[] = {
      {"SearchL do1, p2, p1, v1, tool1", "42231"},
      {"SearchL disys, p2, p1, v1, tool1", "42231"},
      {"SearchL difree, p2, p1, v1, tool1", "42231"},
      {"SearchL di1 1.0, p2, p1, v1, tool1", "41030"},
      {"SearchL di1, j1, p1, v1, tool1", "41047"},
      {"SearchL di1, p2, p1, z1, tool1", "41047"},
      {"SearchL \\Stop di1, p2, p1, v100, tool1", ""},
      {"SearchL \\Stop di1, p2, p1, v101, tool1", "42232"},
      {"SearchL \\QStop di1, p2, p1, v150, tool1", ""},
      {"SearchL \\QStop di1, p2, p1, v1, tool1", "42232"},
      {"SearchL \\PStop di1, p2, p1, v1, tool1", ""},
      {"SearchL di1, pc, p1, v1, tool1", "41047"},   // a constant search point
      {"SearchL di1, p:{{1,2,3}}, p1, v1, tool1", "41047"},  // no variable to write
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.code) << c.line;
}

TEST_F(Motion, SearchRequestHoldsItsVariables) {
  R().m_zone[0] = R().m_zone[1] = 7;
  ASSERT_EQ(Run("robtarget found"), "");
  ASSERT_EQ(Run("SearchL \\QStop di1 \\NegFlank, found, p1, v100, tool1, wobj2"), "");
  EXPECT_EQ(R().m_type, kRequestSearchL);
  EXPECT_EQ(R().m_searchStopMode, kSearchQStop);
  EXPECT_EQ(R().m_searchFlankMode, 2);
  EXPECT_EQ(R().m_zone[0], 0);
  EXPECT_EQ(R().m_zone[1], 0);
  EXPECT_EQ(R().m_target.x, 100);
  EXPECT_EQ(R().m_wobjName, "wobj2");
  ASSERT_TRUE(R().m_searchSignal && R().m_searchTarget);
  // The signal is the system's signal variable itself, on which the search's supervision
  // will be installed.
  EXPECT_EQ(R().m_searchSignal, SystemSymbolManager::Instance()->GetSignalSymbol("di1"));
  // The point is the routine's variable itself: the search writes it ...
  static_cast<Rob_Pos_Struct*>(R().m_searchTarget->GetValue())->X = 77;
  EXPECT_EQ(static_cast<Rob_Pos_Struct*>(Var("found")->GetValue())->X, 77);
  // ... and it stays valid after its routine has ended and freed its variables.
  const boost::shared_ptr<SymbolRecord> held = R().m_searchTarget;
  EXPECT_GT(held.use_count(), 1);
  ASSERT_TRUE(C().RoutinePopUp());
  EXPECT_EQ(held.use_count(), 2);  // the request and this test
  static_cast<Rob_Pos_Struct*>(held->GetValue())->X = 78;
  EXPECT_EQ(static_cast<Rob_Pos_Struct*>(R().m_searchTarget->GetValue())->X, 78);

  StartScratch(kData);
  // Written side by side, "di1 -1" would be a subtraction: the flank goes in parentheses.
  for (const char* flank : {"7", "(-1)"}) {
    ASSERT_EQ(Run(std::string("SearchL di1 ") + flank + ", p2, p1, v1, tool1"), "") << flank;
    EXPECT_EQ(R().m_searchFlankMode, 0) << flank;
  }
}

namespace {

class BallScrewSearch : public varnos::test::LanguageTest {
 protected:
  varnos::test::RobotRig m_rig{10};
  StatementWorld m_world{m_systemVariables};
};

}  // namespace

TEST_F(BallScrewSearch, ClearsTheLastExternalAxes) {
  m_rig.Build();
  UseUnit(m_rig.robot.get());
  m_world.AddSignal("di1", kTypeDI, 0);
  StartScratch({"robtarget found", "robtarget tp = p:{{1,2,3}}{EJ 1,2,3,4,5,6}", "speed v1 = v:{50,500,100,0,0}"});
  Line("SearchL di1, found, tp, v1, tool1");
  EXPECT_EQ(Error(), "");
  const double* e = C().m_motionInfo.m_extAxes;
  EXPECT_EQ(std::vector<double>(e, e + 6), (std::vector<double>{1, 2, 3, 4, 0, 0}));
}
