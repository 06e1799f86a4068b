// Orientation and pose functions, and the functions that build and change targets,
// speeds, zones and tools.

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "s5/model/test_env.h"
#include "support/language_fixture.h"
#include "support/log_capture.h"
#include "support/statement_world.h"

namespace {

using varnos::test::StatementWorld;

const double kHalf = std::sqrt(0.5);

class Values : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    StartScratch({"double q1", "double q2", "double q3", "double q4", "double e1", "double e2", "double e3",
                  "int r", "int wrong", "const double fixed = 1", "pose pa = PE:{{10,20,30},{0.5,0.5,0.5,0.5}}",
                  "pose pb", "robtarget tg = p:{{1,1,1},{1,0,0,0}}{EJ 9,8,7,6,5,4}{CFG 1,2,3,4}", "robtarget tr",
                  "const robtarget tc = p:{{1,1,1},{1,0,0,0}}", "jointtarget jt = j:{1,2,3,4,5,6}",
                  "jointtarget jr", "double d", "double reals[34]", "double odd[33]", "int ints[34]",
                  "double many[10002]", "robtarget two[2]", "robtarget one[1]", "jointtarget jone[1]",
                  "speed sone[1]", "zone zone1[1]", "double trio[3]"});
    double* reals = static_cast<double*>(Var("reals")->GetValue());
    for (int i = 0; i < 34; ++i) reals[i] = i + 1;
    reals[7] = -1.7;  // the first target's CFG 1
    reals[8] = 2.9;
    double* many = static_cast<double*>(Var("many")->GetValue());
    for (int i = 0; i < 10002; ++i) many[i] = i + 1;
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  std::vector<double> Reals(std::initializer_list<const char*> names) {
    std::vector<double> v;
    for (const char* n : names) v.push_back(Get<double>(n));
    return v;
  }
  static void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double eps,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], eps) << what << " [" << i << "]";
  }

  StatementWorld m_world{m_systemVariables};
};

constexpr double kEps = 1e-9;

}  // namespace

TEST_F(Values, EulerAnglesAndQuaternions) {
  ASSERT_EQ(Run("r = EulerToQuaternion(xyz, 0, 0, 0, q1, q2, q3, q4)"), "");
  EXPECT_EQ(Reals({"q1", "q2", "q3", "q4"}), (std::vector<double>{1, 0, 0, 0}));
  ASSERT_EQ(Run("r = EulerToQuaternion(xyz, 90, 0, 0, q1, q2, q3, q4)"), "");
  ExpectNear(Reals({"q1", "q2", "q3", "q4"}), {kHalf, kHalf, 0, 0}, kEps, "roll 90");
  ASSERT_EQ(Run("r = EulerToQuaternion(zyx, 90, 0, 0, q1, q2, q3, q4)"), "");
  ExpectNear(Reals({"q1", "q2", "q3", "q4"}), {kHalf, 0, 0, kHalf}, kEps, "the first angle turns about z");
  ASSERT_EQ(Run("r = EulerToQuaternion(zyx, 10, 20, 30, q1, q2, q3, q4)"), "");
  ASSERT_EQ(Run("r = QuaternionToEuler(zyx, q1, q2, q3, q4, e1, e2, e3)"), "");
  ExpectNear(Reals({"e1", "e2", "e3"}), {30, 20, 10}, 1e-9, "sequence 1 comes back reversed");
  ASSERT_EQ(Run("r = EulerToQuaternion(xyz, 0, 90, 45, q1, q2, q3, q4)"), "");
  ASSERT_EQ(Run("r = QuaternionToEuler(xyz, q1, q2, q3, q4, e1, e2, e3)"), "");
  EXPECT_NEAR(Get<double>("e1"), 0.0, 1e-6);  // at 90 degrees the first angle is 0
  EXPECT_NEAR(Get<double>("e2"), 90.0, 1e-6);
  ASSERT_EQ(Run("r = QuaternionToEuler(xyz, 0.999, 0, 0, 0, e1, e2, e3)"), "");
  EXPECT_EQ(Get<int32_t>("r"), 0);
  ExpectNear(Reals({"e1", "e2", "e3"}), {0, 0, 0}, kEps, "0.998 is of unit length within the tolerance");
  ASSERT_EQ(Run("e1 = 5"), "");
  ASSERT_EQ(Run("r = QuaternionToEuler(2, 2, 0, 0, 0, e1, e2, e3)"), "");  // not unit: before the sequence
  EXPECT_EQ(Get<int32_t>("r"), 1);
  EXPECT_EQ(Get<double>("e1"), 5);
  const std::pair<const char*, const char*> refused[] = {
      {"r = EulerToQuaternion(xyz, 0, 0, 0, wrong, q2, q3, q4)", "41030"},
      {"r = EulerToQuaternion(1.0, 0, 0, 0, q1, q2, q3, q4)", "41030"},
      {"r = EulerToQuaternion(xyz, \"0\", 0, 0, q1, q2, q3, q4)", "41030"},
      {"r = EulerToQuaternion(2, 0, 0, 0, q1, q2, q3, q4)", "43208"},
      {"r = QuaternionToEuler(2, 1, 0, 0, 0, e1, e2, e3)", "43160"},
      {"r = QuaternionToEuler(xyz, 1, 0, 0, 0, e1, e2, wrong)", "41030"},
      {"r = EulerToQuaternion(xyz, 0, 0, 0, fixed, q2, q3, q4)", "41003"},  // a constant is not written
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
  EXPECT_EQ(Get<double>("fixed"), 1);
  EXPECT_EQ(Get<double>("e1"), 5);
}

TEST_F(Values, EulerRoundTripsForRandomAngles) {
  std::mt19937 rng(varnos::test::EnvSeed(22));
  std::uniform_real_distribution<double> any(-179.0, 179.0), pitch(-89.0, 89.0);
  const int count = varnos::test::EnvCount(200);
  for (int i = 0; i < count; ++i) {
    const double a1 = any(rng), a2 = pitch(rng), a3 = any(rng);
    for (const char* seq : {"xyz", "zyx"}) {
      char line[160];
      std::snprintf(line, sizeof line, "r = EulerToQuaternion(%s, %.17g, %.17g, %.17g, q1, q2, q3, q4)", seq, a1, a2, a3);
      ASSERT_EQ(Run(line), "") << line;
      ASSERT_NEAR(std::hypot(std::hypot(Get<double>("q1"), Get<double>("q2")), std::hypot(Get<double>("q3"), Get<double>("q4"))),
                  1.0, 1e-12) << line;
      ASSERT_EQ(Run(std::string("r = QuaternionToEuler(") + seq + ", q1, q2, q3, q4, e1, e2, e3)"), "") << line;
      const bool reversed = std::string(seq) == "zyx";
      ExpectNear(Reals({"e1", "e2", "e3"}), reversed ? std::vector<double>{a3, a2, a1} : std::vector<double>{a1, a2, a3},
                 1e-7, line);
    }
  }
}

TEST_F(Values, Poses) {
  varnos::test::LogCapture log;
  ASSERT_EQ(Run("pb = PoseMult(pa, PoseInv(pa))"), "");
  const Pose& p = Get<Pose>("pb");
  ExpectNear({p.X, p.Y, p.Z, std::fabs(p.Q1), p.Q2, p.Q3, p.Q4}, {0, 0, 0, 1, 0, 0, 0}, 1e-12, "identity");
  ASSERT_EQ(Run("pb = PoseMult(pa, PE:{{1,0,0}})"), "");
  // The quaternion (0.5, 0.5, 0.5, 0.5) maps x to y.
  ExpectNear({Get<Pose>("pb").X, Get<Pose>("pb").Y, Get<Pose>("pb").Z}, {10, 21, 30}, 1e-12, "translated");
  EXPECT_EQ(Run("pb = PoseMult(tg, pa)"), "41402");
  EXPECT_EQ(Run("pb = PoseInv(1)"), "41402");
  EXPECT_EQ(log.Count(google::GLOG_INFO, "COMMAND PoseMult"), 3);  // also when refused
  EXPECT_EQ(log.Count(google::GLOG_INFO, "COMMAND PoseInv"), 2);
}

TEST_F(Values, ArraysOfReals) {
  ASSERT_EQ(Run("two = DoubleToRobTarget(reals)"), "");
  const Rob_Pos_Struct* t = static_cast<const Rob_Pos_Struct*>(Var("two")->GetValue());
  EXPECT_EQ(t[0].X, 1);
  EXPECT_EQ(t[0].Q4, 7);
  EXPECT_EQ(t[0].CFG.cf1, -1);  // truncated toward zero
  EXPECT_EQ(t[0].CFG.cf4, 2);
  EXPECT_EQ(t[0].E6J, 17);
  EXPECT_EQ(t[0].A, 0);  // Euler angles stay 0
  EXPECT_EQ(t[1].X, 18);
  ASSERT_EQ(Run("one = DoubleToRobTarget(reals, 18, 34)"), "");
  EXPECT_EQ(static_cast<const Rob_Pos_Struct*>(Var("one")->GetValue())->X, 18);
  ASSERT_EQ(Run("jone = DoubleToJntTarget(reals, 13, 24)"), "");
  EXPECT_EQ(static_cast<const Joint_Pos_Struct*>(Var("jone")->GetValue())->E6J, 24);
  ASSERT_EQ(Run("sone = DoubleToSpeed(many, 996, 1000)"), "");
  EXPECT_EQ(static_cast<const Velocity_Struct*>(Var("sone")->GetValue())->EXJ_R, 1000);
  ASSERT_EQ(Run("one = DoubleToRobTarget(many, 9985, 10001)"), "");
  ASSERT_EQ(Run("zone1 = DoubleToZone(reals, 3, 4)"), "");
  EXPECT_EQ(static_cast<const Slip_Struct*>(Var("zone1")->GetValue())->JDIS, 4);
  const std::pair<const char*, const char*> refused[] = {
      {"two = DoubleToRobTarget(odd)", "43210"},
      {"one = DoubleToRobTarget(d)", "43210"},
      {"one = DoubleToRobTarget(reals, 0, 16)", "43210"},
      {"one = DoubleToRobTarget(reals, 1.0, 17)", "41030"},
      {"one = DoubleToRobTarget(reals, 18, 35)", "43210"},   // past the array's end
      {"one = DoubleToRobTarget(reals, 18, 17)", "43210"},   // empty
      {"one = DoubleToRobTarget(reals, 30, 13)", "43210"},   // reversed
      {"one = DoubleToRobTarget(many, 9986, 10002)", "43210"},
      {"sone = DoubleToSpeed(many, 997, 1001)", "43210"},
      {"sone = DoubleToSpeed(many)", "43210"},               // more than 1000 elements
      {"two = DoubleToRobTarget(ints)", "41030"},            // only reals are read
      {"two = DoubleToRobTarget(tg)", "41030"},
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
}

TEST_F(Values, TargetsAndExternalAxes) {
  ASSERT_EQ(Run("tr = UpdateRobTarget(tg, 1, 2, 3, 0, 0, 90)"), "");
  const Rob_Pos_Struct& r = Get<Rob_Pos_Struct>("tr");
  ExpectNear({r.X, r.Y, r.Z, r.A, r.B, r.C, r.Q1, r.Q2, r.Q3, r.Q4}, {1, 2, 3, 0, 0, 90, kHalf, 0, 0, kHalf}, 1e-12,
             "Euler form");
  EXPECT_EQ(r.CFG.cfx, 4);
  EXPECT_EQ(r.E1J, 9);
  ASSERT_EQ(Run("tr = UpdateRobTarget(tg, 5, 2, 3, 0.9995, 0, 0, 0)"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("tr").Q1, 0.9995);  // stored without normalising
  ASSERT_EQ(Run("tr = UpdateRobTarget(tg, TRUE, 2, 3, 0, 0, 0)"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("tr").X, 1);  // a bool keeps the element
  ASSERT_EQ(Run("jr = UpdateJntTarget(jt, 10, 20, TRUE, 40, 50, 60, 1, 2, 3, 4, 5, 6.5)"), "");
  EXPECT_EQ(Get<Joint_Pos_Struct>("jr").J3, 3);
  EXPECT_EQ(Get<Joint_Pos_Struct>("jr").E6J, 6.5);
  ASSERT_EQ(Run("tr = SetRobEJ(tg, 5)"), "");
  EXPECT_EQ(Get<Rob_Pos_Struct>("tg").E1J, 5);  // the variable itself changes
  EXPECT_EQ(Get<Rob_Pos_Struct>("tr").E1J, 5);
  ASSERT_EQ(Run("tr = SetRobEJ(tg, \"7\")"), "");  // another type changes nothing
  EXPECT_EQ(Get<Rob_Pos_Struct>("tg").E1J, 5);
  ASSERT_EQ(Run("jr = SetJointEJ(jt, 2.5)"), "");
  ASSERT_EQ(Run("d = GetJointEJ(jt)"), "");
  EXPECT_EQ(Get<double>("d"), 2.5);
  ASSERT_EQ(Run("d = GetRobEJ(tg)"), "");
  EXPECT_EQ(Get<double>("d"), 5);
  const std::pair<const char*, const char*> refused[] = {
      {"tr = UpdateRobTarget(tg, 1, 2, 3, 2, 0, 0, 0)", "43160"},
      {"tr = UpdateRobTarget(jt, 1, 2, 3, 0, 0, 0)", "41030"},
      {"tr = UpdateRobTarget(tg, 1, \"2\", 3, 0, 0, 0)", "41030"},
      {"jr = UpdateJntTarget(tg, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6)", "41030"},
      {"tr = SetRobEJ(jt, 5)", "41093"},  {"d = GetRobEJ(jt)", "41094"},
      {"jr = SetJointEJ(tg, 5)", "41094"}, {"d = GetJointEJ(tg)", "41094"},
      {"tr = SetRobEJ(tc, 5)", "41003"},
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
  EXPECT_EQ(Get<Rob_Pos_Struct>("tc").E1J, 0);
}

TEST_F(Values, ToolMessageCopiesIntoTheSystemTool) {
  Tool& gripper = *m_world.tools[2];
  gripper.frame.x = 11;
  gripper.frame.q4 = 0.5;
  gripper.load.mass = 2.5;
  gripper.load.cog.z = 40;
  gripper.load.aom.q2 = 0.25;
  gripper.load.iz = 0.125;
  gripper.frame.id = 77;
  ASSERT_EQ(Run("r = 3"), "");
  EXPECT_EQ(Line("r = UpdateToolMsg(\"tool1\", \"gripper\") + 1"), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Get<int32_t>("r"), 3);  // the call yields no value: nothing is assigned
  const Tool& tool1 = *m_world.tools[1];
  EXPECT_EQ(tool1.frame.x, 11);
  EXPECT_EQ(tool1.frame.q4, 0.5);
  EXPECT_EQ(tool1.load.mass, 2.5);
  EXPECT_EQ(tool1.load.cog.z, 40);
  EXPECT_EQ(tool1.load.aom.q2, 0.25);
  EXPECT_EQ(tool1.load.iz, 0.125);
  EXPECT_EQ(tool1.frame.id, 0);  // ids and name stay
  EXPECT_EQ(std::string(tool1.name), "tool1");
  EXPECT_EQ(m_world.saved, (std::vector<std::string>{"tool tool1"}));
  EXPECT_EQ(m_world.notifications, (std::vector<std::string>{"158 0"}));
  const std::pair<const char*, const char*> refused[] = {
      {"UpdateToolMsg(\"tool0\", \"gripper\")", "41003"},  // the default tool is constant
      {"UpdateToolMsg(\"nosuch\", \"gripper\")", "20095"},
      {"UpdateToolMsg(\"tool1\", \"nosuch\")", "20095"},
      {"UpdateToolMsg(1, \"gripper\")", "41030"},
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
  EXPECT_EQ(m_world.tools[0]->frame.x, 0);
}

// A program's write into a system tool or work object whose frame would then hold a value
// that is no number (infinity as 1e999, NaN as 1e999-1e999) is refused at its line, with
// the assignment's code: the tool keeps its frame, nothing is stored and the pendant is
// not told of a change. A number is written through as before.
TEST_F(Values, AToolOrWorkObjectFrameThatIsNoNumberIsRefused) {
  const Tool tool1 = *m_world.tools[1];
  const Wobj wobj1 = *m_world.wobjs[1];
  const std::pair<const char*, const char*> refused[] = {
      {"tool1.X = 1e999", "41003"},
      {"tool1.Q1 = 1e999 - 1e999", "41003"},
      {"tool1.Z = -1e999", "41003"},
      {"tool1.Y += 1e999", "41004"},
      {"tool1.Y *= 1e999", "41006"},
      {"tool1 = t:{{1e999,0,0},{1,0,0,0}}", "41003"},
      {"wobj1.Y = 1e999", "41003"},
      {"wobj1 = w:{{0,0,0},{1e999-1e999,0,0,0}}", "41003"},
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
  EXPECT_EQ(std::memcmp(&tool1, m_world.tools[1].get(), sizeof(Tool)), 0) << "the tool changed";
  EXPECT_EQ(std::memcmp(&wobj1, m_world.wobjs[1].get(), sizeof(Wobj)), 0) << "the work object changed";
  EXPECT_TRUE(m_world.saved.empty()) << ::testing::PrintToString(m_world.saved);
  EXPECT_TRUE(m_world.notifications.empty());
  EXPECT_EQ(Run("tool1.X = 1e300"), "");
  EXPECT_EQ(m_world.tools[1]->frame.x, 1e300);
  EXPECT_EQ(m_world.saved, (std::vector<std::string>{"tool tool1"}));
}

// Outputs of the orientation functions into a system tool or work object are written as
// an assignment writes them: the frame takes them, the tool or work object is stored once
// for the call (however many of its members it wrote) and the pendant is told; a NaN or an
// infinity is refused at its line with the assignment's code, and every output of the call,
// the tool's, the work object's and a plain variable's alike, keeps its value. Before, the
// frame in use changed and nothing was stored, and a NaN from an infinite angle went in.
TEST_F(Values, OutputsIntoAToolOrWorkObjectAreWrittenAsAnAssignmentWritesThem) {
  struct Case {
    const char* line;
    const char* code;
    std::vector<double> tool1;  // x, y, z, q1 .. q4 of tool1 after the line
    std::vector<double> wobj1;  // of wobj1
    std::vector<std::string> saved;
  };
  const std::vector<double> identity = {0, 0, 0, 1, 0, 0, 0};
  const std::vector<double> turned = {0, 0, 0, kHalf, 0, 0, kHalf};  // 90 degrees about z
  const Case cases[] = {
      {"r = EulerToQuaternion(xyz, 0, 0, 90, tool1.Q1, tool1.Q2, tool1.Q3, tool1.Q4)", "", turned, identity,
       {"tool tool1"}},
      {"r = QuaternionToEuler(xyz, q1, q2, q3, q4, tool1.X, tool1.Y, tool1.Z)", "", {0, 0, 90, kHalf, 0, 0, kHalf},
       identity, {"tool tool1"}},
      {"r = EulerToQuaternion(xyz, 0, 0, 0, wobj1.Q1, wobj1.Q2, tool1.Q3, wobj1.Q4)", "",
       {0, 0, 90, kHalf, 0, 0, kHalf}, identity, {"wobj wobj1", "tool tool1"}},
      {"r = QuaternionToEuler(xyz, q1, q2, q3, q4, q2, wobj1.Y, wobj1.X)", "", {0, 0, 90, kHalf, 0, 0, kHalf},
       {90, 0, 0, 1, 0, 0, 0}, {"wobj wobj1"}},
      {"r = EulerToQuaternion(xyz, 1e999, 0, 0, tool1.Q1, tool1.Q2, tool1.Q3, tool1.Q4)", "41003",
       {0, 0, 90, kHalf, 0, 0, kHalf}, {90, 0, 0, 1, 0, 0, 0}, {}},
      {"r = EulerToQuaternion(xyz, 0, -1e999, 0, q1, q2, wobj1.Q3, q4)", "41003", {0, 0, 90, kHalf, 0, 0, kHalf},
       {90, 0, 0, 1, 0, 0, 0}, {}},
      {"r = EulerToQuaternion(xyz, 0, 0, 1e999 - 1e999, wobj1.Q1, tool1.Q2, q3, q4)", "41003",
       {0, 0, 90, kHalf, 0, 0, kHalf}, {90, 0, 0, 1, 0, 0, 0}, {}},
  };
  const auto frame = [](const CFrame& f) { return std::vector<double>{f.x, f.y, f.z, f.q1, f.q2, f.q3, f.q4}; };
  ASSERT_EQ(Run("r = EulerToQuaternion(xyz, 0, 0, 90, q1, q2, q3, q4)"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    m_world.saved.clear();
    m_world.notifications.clear();
    const std::vector<double> plain = Reals({"q1", "q2", "q3", "q4"});
    EXPECT_EQ(Run(c.line), c.code);
    ExpectNear(frame(m_world.tools[1]->frame), c.tool1, kEps, "tool1");
    ExpectNear(frame(m_world.wobjs[1]->frame), c.wobj1, kEps, "wobj1");
    EXPECT_EQ(m_world.saved, c.saved);
    EXPECT_EQ(m_world.notifications.size(), c.saved.size()) << "one notice per stored tool or work object";
    if (*c.code != '\0') {
      EXPECT_EQ(Reals({"q1", "q2", "q3", "q4"}), plain) << "a refused call wrote a plain output";
    }
    // The program reads what the frame holds on its next line.
    ASSERT_EQ(Run("e1 = tool1.Q4"), "");
    EXPECT_NEAR(Get<double>("e1"), c.tool1[6], kEps);
  }
  // The default tool is constant, as for an assignment.
  EXPECT_EQ(Run("r = EulerToQuaternion(xyz, 0, 0, 90, tool0.Q1, q2, q3, q4)"), "41003");
  EXPECT_EQ(m_world.tools[0]->frame.q1, 1);
}

// A program's writes into a stored system variable ($NAME, as the start loads it from the
// database) that would leave a NaN or an infinity in it are refused at their line with the
// assignment's codes, and so are outputs of a routine: the variable keeps its value. A
// finite value is taken. Before, the program put it in use and the next save stored what the
// next start could not load.
TEST_F(Values, AStoredSystemVariableTakesNoRealThatIsNoNumberFromAProgram) {
  const int three = 3;
  SymbolRecord* limit = new SymbolRecord("SPEED_LIMIT", kTypeDouble, 0, nullptr, 0);
  SymbolRecord* gravity = new SymbolRecord("GRAVITY", kTypeArray, 1, &three, kTypeDouble);
  for (SymbolRecord* r : {limit, gravity}) {
    r->SetStoredVariable(true);
    m_systemVariables.AddMember(r);
  }
  *static_cast<double*>(limit->GetValue()) = 50;
  const std::pair<const char*, const char*> refused[] = {
      {"$SPEED_LIMIT = 1e999", "41003"},
      {"$SPEED_LIMIT = 1e999 - 1e999", "41003"},
      {"$SPEED_LIMIT += -1e999", "41004"},
      {"$SPEED_LIMIT *= 1e308 * 10", "41006"},
      {"$GRAVITY[3] = -1e999", "41003"},
      {"trio[2] = 1e999", ""},  // a program's own variable keeps it, as the language does
      {"$GRAVITY = trio", "41003"},
      {"r = EulerToQuaternion(xyz, 1e999, 0, 0, $SPEED_LIMIT, q2, q3, q4)", "41003"},
      {"r = EulerToQuaternion(xyz, 0, 0, 1e999, q1, q2, $GRAVITY[2], q4)", "41003"},
  };
  for (const auto& c : refused) EXPECT_EQ(Run(c.first), c.second) << c.first;
  EXPECT_EQ(*static_cast<double*>(limit->GetValue()), 50);
  const double* g = static_cast<double*>(gravity->GetValue());
  EXPECT_EQ(std::vector<double>(g, g + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Run("$SPEED_LIMIT = 12.5"), "");
  EXPECT_EQ(Run("r = EulerToQuaternion(xyz, 0, 0, 0, q1, q2, $GRAVITY[3], q4)"), "");
  EXPECT_EQ(*static_cast<double*>(limit->GetValue()), 12.5);
}
