// PERS variables of the types whose literal has ranges (speed and zone): they are written
// back as that literal, which the next load checks. A write that would leave an element
// outside its range is refused where it is written, with the code the literal gives, and
// the variable keeps its value; so the module written back always loads again.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/literal_ranges.h"
#include "compiler/symbol_record_struct.h"
#include "support/language_fixture.h"

namespace {

// Every element of every type with a ranged literal, with values just inside and just
// outside each end of its range (the fixture's compiler allows 2000 mm/s and 360 deg/s).
struct Element {
  const char* type;      // "speed" or "zone"
  const char* member;
  const char* inside[2];
  const char* outside[3];
  const char* code;
};
const Element kElements[] = {
    {"speed", "PER", {"0.001", "100"}, {"0.0009", "100.001", "(1e999-1e999)"}, "41048"},
    {"speed", "TCP", {"0.001", "2000"}, {"0.0009", "2000.001", "(1e999-1e999)"}, "41049"},
    {"speed", "ORI", {"0.001", "360"}, {"0.0009", "360.001", "1e999"}, "41050"},
    {"speed", "EXJ_L", {"0", "2000"}, {"-0.001", "2000.001", "(1e999-1e999)"}, "41051"},
    {"speed", "EXJ_R", {"0", "300"}, {"-0.001", "300.001", "-1e999"}, "41052"},
    {"zone", "JDIS", {"0", "200"}, {"-0.001", "200.001", "(1e999-1e999)"}, "41053"},
    {"zone", "PDIS", {"0", "100"}, {"-0.001", "100.001", "(1e999-1e999)"}, "41054"},
};

const std::vector<std::string> kModule = {
    "MODULE main",
    "  PERS speed ps = v:{50,500,90,100,30}",
    "  PERS speed pa[2] = {v:{50,500,90,100,30}, v:{50,500,90,100,30}}",
    "  local PERS speed ls = v:{50,500,90,100,30}",
    "  PERS zone pz = s:{10,50}",
    "  task pers zone tz = s:{10,50}",
    "  speed vc = v:{50,500,90,100,30}",
    "  zone zc = s:{10,50}",
    "  speed vu",
    "  double reals[10] = {50, 500, 90, 100, 30, 0, 500, 90, 100, 30}",
    "PROC main()",
    "EndProc",
    "ENDMODULE"};

class PersRanges : public varnos::test::LanguageTest {
 protected:
  // The bytes of a variable's value.
  std::string Bytes(Compiler& c, const std::string& name) {
    SymbolRecord* r = c.ScopedOrderSearchSymbol(name);
    if (!r || !r->GetValue()) return "<none>";
    const int count = r->GetType() == kTypeArray ? r->GetArrayMemberNum() : 1;
    return std::string(static_cast<const char*>(r->GetValue()), static_cast<std::size_t>(r->GetDataSize(0)) * count);
  }
  // Runs `line`, expecting it refused with `code` and `variable` unchanged.
  void ExpectRefused(const std::string& line, const std::string& variable, const char* code) {
    const std::string before = Bytes(C(), variable);
    EXPECT_EQ(LineCode(line), code) << line;
    EXPECT_EQ(Bytes(C(), variable), before) << line << ": the variable changed";
  }
  void ExpectRuns(const std::string& line) { EXPECT_EQ(LineCode(line), "") << line; }
};

TEST_F(PersRanges, TheTableHoldsEveryRangedElementOfEveryType) {
  std::vector<std::string> table, here;
  for (const literal_ranges::ElementRange& e : literal_ranges::Table()) table.push_back(e.name);
  for (const Element& e : kElements) here.push_back(e.member);
  EXPECT_EQ(table, here);
}

TEST_F(PersRanges, AWriteOutsideALiteralsRangeIsRefusedAndTheModuleLoadsAgain) {
  const std::string dir = WriteProject("persranges", {{"main.mod", kModule}});
  ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;

  for (const Element& e : kElements) {
    SCOPED_TRACE(e.member);
    const bool speed = std::strcmp(e.type, "speed") == 0;
    const std::string copy = speed ? "vc" : "zc";
    const std::vector<std::string> targets =
        speed ? std::vector<std::string>{"ps", "pa[2]", "ls"} : std::vector<std::string>{"pz", "tz"};
    for (const std::string& t : targets) {
      SCOPED_TRACE(t);
      const std::string variable = t.substr(0, t.find('['));
      const std::string member = t + "." + e.member;
      for (const char* value : e.outside) {
        // Written into the variable itself, and through a VAR copy, which takes it.
        ExpectRefused(member + " = " + value, variable, e.code);
        ExpectRuns(copy + " = " + t);
        ExpectRuns(copy + "." + e.member + " = " + value);
        ExpectRefused(t + " = " + copy, variable, e.code);
      }
      // Each end of the range is taken; a step beyond it is refused.
      ExpectRuns(member + " = " + e.inside[0]);
      ExpectRefused(member + "--", variable, e.code);
      ExpectRefused("--" + member, variable, e.code);
      ExpectRefused(member + " -= 1", variable, e.code);
      ExpectRuns(member + " = " + e.inside[1]);
      ExpectRefused(member + "++", variable, e.code);
      ExpectRefused("++" + member, variable, e.code);
      ExpectRefused(member + " += 1", variable, e.code);
      ExpectRefused(member + " *= 2", variable, e.code);
    }
  }
  // A speed variable never given a value holds 0 %; a whole array takes all or nothing.
  ExpectRefused("ps = vu", "ps", "41048");
  ExpectRefused("pa = DoubleToSpeed(reals)", "pa", "41048");
  ExpectRuns("reals[6] = 20");
  ExpectRuns("pa = DoubleToSpeed(reals)");
  ExpectRuns("ps = pa[2]");

  struct Kept {
    std::string name, bytes;
  };
  std::vector<Kept> kept;
  for (const char* name : {"ps", "pa", "ls", "pz", "tz"}) kept.push_back({name, Bytes(C(), name)});
  C().FlushPERSVars();
  varnos::test::FakeMechanicalUnit unit;
  Compiler again(&unit, 0.002);
  for (int i = 0; i < 4; ++i) again.m_cartLimits[i] = C().m_cartLimits[i];
  ASSERT_EQ(again.LoadProject(dir), kLoadOk);
  ASSERT_TRUE(again.PreprocessingProject()) << again.m_errorCode << " " << again.m_errorArg << "\n"
                                            << varnos::test::FileBytes(dir + "/main.mod");
  ASSERT_TRUE(again.RoutineCaller(again.GlobalRoutineDefInfo("main")));
  for (const Kept& k : kept) EXPECT_EQ(Bytes(again, k.name), k.bytes) << k.name << " read back otherwise";
  const Velocity_Struct ps = *static_cast<Velocity_Struct*>(again.ScopedOrderSearchSymbol("ps")->GetValue());
  EXPECT_EQ(ps.PER, 20);
  EXPECT_EQ(ps.EXJ_R, 30);
}

// A PERS declaration whose value comes from a variable gets the literal of that value
// written back: a value that literal could not hold is refused at the declaration.
TEST_F(PersRanges, APersDeclarationOutsideALiteralsRangeIsRefused) {
  const std::string dir = WriteProject(
      "persdecl", {{"main.mod", {"MODULE main", "  speed vu", "  zone zc = s:{10,50}", "  PERS zone pz = zc",
                                 "  PERS speed pd = vu", "PROC main()", "EndProc", "ENDMODULE"}}});
  ASSERT_EQ(C().LoadProject(dir), kLoadOk);
  EXPECT_FALSE(C().PreprocessingProject());
  EXPECT_EQ(C().m_errorCode, "41048");
  EXPECT_NE(C().m_errorArg.find("main.mod"), std::string::npos) << C().m_errorArg;
}

}  // namespace
