// Literals of structured values: defaults from the motion request, Euler angles of a
// quaternion group, suffixes, element checks and ranges.

#include <gtest/gtest.h>

#include "support/language_fixture.h"

namespace {

// Feeds assignments of brace literals to the interpreter and checks either the error code or the
// struct that ends up in the variable. SetUp declares the variables once per test, Run executes
// one line and hands back its error text, empty on success, and Get reads the stored value.
// Variables keep their contents between lines, so a value check belongs directly after the line it
// judges. Element names are checked on a separate Compiler in which no routine has been started.
class Literal : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    StartScratch({"robtarget pt", "jointtarget jt", "speed sp", "zone zn", "wobj wo", "tool tl", "load ld",
                  "pose ps", "fcboxvol bx", "fccartnum cn", "double d"});
  }
  std::string Run(const std::string& line) {
    Line(line);
    return Error();
  }
};

}  // namespace

TEST_F(Literal, RobotTargets) {
  // Has to be set before the line runs: the literal has no CFG group, so its cf4 of 2 can only
  // come from here, while the missing EJ group gives 0.
  C().m_motionInfo.m_conf.cf4 = 2;  // the current motion request's configuration is the default
  EXPECT_EQ(Run("pt = p:{{100,200,300},{1,0,0,0}}"), "");
  Rob_Pos_Struct p = Get<Rob_Pos_Struct>("pt");
  EXPECT_EQ(p.X, 100.0);
  EXPECT_EQ(p.Z, 300.0);
  EXPECT_EQ(p.Q1, 1.0);
  EXPECT_EQ(p.A, 0.0);
  EXPECT_EQ(p.E1J, 0.0);
  EXPECT_EQ(p.CFG.cf4, 2);

  // Both sequences must agree on a pure turn about Z: cos 45 and sin 45 degrees in Q1 and Q4 give
  // C = 90 and leave A and B at 0.
  for (int sequence : {0, 1}) {
    *static_cast<int32_t*>(m_systemVariables.GetMemberPtr("EULER_SEQUENCE")->GetValue()) = sequence;
    EXPECT_EQ(Run("pt = p:{{0,0,0},{0.7071068,0,0,0.7071068}}"), "");
    p = Get<Rob_Pos_Struct>("pt");
    EXPECT_NEAR(p.C, 90.0, 1e-4) << sequence;
    EXPECT_NEAR(p.A, 0.0, 1e-9);
    EXPECT_NEAR(p.B, 0.0, 1e-9);
    EXPECT_EQ(p.Q4, 0.7071068);  // stored as written
  }
  // With two CFG groups the later one wins, so 1,0,-1,0 leaves no trace.
  EXPECT_EQ(Run("pt = p:{{1,2,3}}{CFG 1,0,-1,0}{CFG 0,0,0,0}{EJ 1,2,3,4,5,6}"), "");
  p = Get<Rob_Pos_Struct>("pt");
  EXPECT_EQ(p.CFG, Model::ConfData());
  EXPECT_EQ(p.E6J, 6.0);
  EXPECT_EQ(Run("pt = p:{{0,0,0},{0,0,0,0}}"), "");  // a zero quaternion gives angles 0
  EXPECT_EQ(Get<Rob_Pos_Struct>("pt").C, 0.0);

  EXPECT_EQ(Run("jt = j:{EJ 1,2,3,4,5,6}"), "");
  EXPECT_EQ(Get<Joint_Pos_Struct>("jt").J1, 0.0);
  EXPECT_EQ(Get<Joint_Pos_Struct>("jt").E3J, 3.0);
  EXPECT_EQ(Run("jt = j:{10,20,30,40,50,60}{EJ 7,0,0,0,0,0}"), "");
  EXPECT_EQ(Get<Joint_Pos_Struct>("jt").J6, 60.0);
  EXPECT_EQ(Get<Joint_Pos_Struct>("jt").E1J, 7.0);
}

TEST_F(Literal, ElementChecksAndRanges) {
  struct Case {
    const char* line;
    const char* code;
    const char* argument;  // of "41047"; nullptr: not checked
  };
  // Each refused speed or zone breaks one element only, so the code tells which check fired.
  // Limits are inclusive: zone distance 200 passes and 201 gives 41053.
  const Case cases[] = {
      {"sp = v:{100,0.001,0.001,2000,300}", "", nullptr},
      {"sp = v:{0,100,100,0,0}", "41048", ""},
      {"sp = v:{50,2000.5,100,0,0}", "41049", ""},
      {"sp = v:{50,100,361,0,0}", "41050", ""},
      {"sp = v:{50,100,100,-1,0}", "41051", ""},
      {"sp = v:{50,100,100,0,301}", "41052", ""},
      {"sp = v:{\"x\",100,100,0,0}", "41047", nullptr},
      {"zn = s:{200,100}", "", nullptr},
      {"zn = s:{201,0}", "41053", ""},
      {"zn = s:{0,-1}", "41054", ""},
      {"wo = w:{{0,0,0},{1,0,0,0} WBID 2}", "", nullptr},
      {"wo = w:{{0,0,0},{1,0,0,0} WBID 2.0}", "41047", nullptr},
      {"ld = L:{pt,{0,0,0},1,2,3}", "41047", nullptr},
      {"pt = p:{{1,pt,3}}", "41047", nullptr},
      {"bx = fcbv:{1,2,3,4,5,6}", "", nullptr},
      {"cn = fccart:{1,2,3,4,5,6}", "", nullptr},
      {"ps = pe:{{1,2,3}}", "", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.code) << c.line;
  // The element's name goes with "41047"; it is the error's text while no routine runs.
  varnos::test::FakeMechanicalUnit unit;
  // Holds a pointer to unit, which is declared first and therefore destroyed last.
  Compiler bare(&unit, 0.002);
  const struct {
    const char* line;
    const char* name;
  } names[] = {{"p:{{1,\"y\",3}}", "Y"},        {"v:{1,2,\"o\",4,5}", "ORI"},
               {"s:{\"z\",1}", "JDIS"},          {"w:{{0,0,0} WBID 2.0}", "WBID"},
               {"j:{1,2,3,4,5,\"j\"}", "J6"},   {"p:{{1,2,3}}{CFG 1,\"c\",0,0}", "CF4"},
               {"p:{{1,2,3},{1,0,TRUE,0}}", "Q3"}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.line);
    // Otherwise the code and name left by the previous literal could pass for this one's.
    bare.ClearError();
    bare.ReAssignParserInputStream(n.line);
    // A wrong element type is no syntax error: the parse returns 0 and the refusal shows only in
    // m_errorCode.
    EXPECT_EQ(bare.ParseCurrentLine(), 0);
    EXPECT_EQ(bare.m_errorCode, "41047");
    EXPECT_EQ(bare.m_errorArg, n.name);
  }
}
