// Programs on disk that compute with the string, byte, bit, math, orientation and target
// functions run to their end, and their PERS results are written back into the module.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/language_fixture.h"
#include "support/statement_world.h"

namespace {

// Each table entry is a complete module that is written to disk, started, run to its end and then
// compared with the file as the run left it. Results are observed only through PERS variables, so
// every function under test has to feed one of them, directly or through later steps. The
// fixture's StatementWorld shares the system variables of the language test.
struct Program {
  const char* name;
  std::vector<std::string> module;       // main.mod
  // Indexes count from 0 at the MODULE line, so 1 is the first declaration. Adding a line to a
  // module above a PERS declaration shifts the keys.
  std::map<int, std::string> persLines;  // line index -> text after the write-back
};

class FunctionPrograms : public varnos::test::LanguageTest {
 protected:
  // Base classes are constructed before members, so m_systemVariables exists when it is passed
  // here.
  varnos::test::StatementWorld m_world{m_systemVariables};
};

}  // namespace

TEST_F(FunctionPrograms, RunAndWriteBack) {
  // Program arrays, string positions and bit numbers count from 1. In "strings", parts is x, y, z
  // and StrPart takes "cd", so joined is "xcd" + "z" and z is found at 4; 12.75 with one decimal
  // gives 12.8. In "bytes", 258 is 0x0102 with the low byte first, so bytes[1] masked with 0f is
  // 2, and setting bit 8 gives 10000010. Bit 3 of 4 is set, and bit 5 alone is 16.
  const Program programs[] = {
      {"strings",
       {"MODULE main", "  PERS string joined = \"\"", "  PERS double parsed = 0", "  PERS int found = 0",
        "  PERS string hex = \"\"", "  PERS string fixed = \"\"", "  string parts[3]", "PROC main()",
        "  parts = StrSplit(\"x,y;z\", \",;\")",
        "  joined = StrCombine(parts[1], StrPart(\"abcdef\", 3, 2)) + parts[3]",
        "  parsed = StrToDouble(\" 12.5 \") + 0.25", "  found = StrFind(joined, 1, \"z\")",
        "  hex = DecToHex(HexToDec(\"7ffffffe\"))", "  fixed = DoubleToStr(parsed, 1) + IntToStr(-42)",
        "EndProc", "ENDMODULE"},
       {{1, "  PERS string joined = \"xcdz\""},
        {2, "  PERS double parsed = 12.75"},
        {3, "  PERS int found = 4"},
        {4, "  PERS string hex = \"7ffffffe\""},
        {5, "  PERS string fixed = \"12.8-42\""}}},
      {"bytes",
       {"MODULE main", "  PERS string bin = \"\"", "  PERS bool bit3 = FALSE", "  PERS int masked = 0",
        "  PERS bool memory = FALSE", "  byte b", "  byte bytes[4]", "  int bits", "PROC main()", "  bytes = IntToByte(258)",
        "  b = BitAnd(bytes[1], StrToByte(\"0f\" \\Hex))", "  BitSet b, 8", "  bin = ByteToStr(b \\Bin)",
        "  bit3 = BitCheck(StrToByte(\"4\"), 3)", "  BitSet bits, 5", "  BitSet bits, 1", "  BitClear bits, 1", "  masked = bits", "  MemOn 9",
        "  memory = MemSw(9) && !MemSw(8)", "EndProc", "ENDMODULE"},
       {{1, "  PERS string bin = \"10000010\""},
        {2, "  PERS bool bit3 = true"},
        {3, "  PERS int masked = 16"},
        {4, "  PERS bool memory = true"}}},
      {"geometry",
       {"MODULE main", "  PERS double yaw = 0", "  PERS double qz = 0", "  PERS double root = 0", "  PERS double back = 0",
        "  PERS robtarget moved = p:{{0,0,0},{1,0,0,0}}", "  double qw", "  double qx", "  double qy", "  double qzz",
        "  double a1", "  double a2", "  double a3", "  int r", "  pose pa = PE:{{10,20,30},{0,0,0,1}}",
        "  pose pb", "  double reals[17] = {1,2,3,1,0,0,0,0,0,0,1,0,0,0,0,0,0}", "  robtarget loaded[1]", "PROC main()",
        "  r = EulerToQuaternion(xyz, 0, 0, 180, qw, qx, qy, qzz)", "  qz = qzz",
        "  r = QuaternionToEuler(xyz, 0, 0, 0, 1, a1, a2, a3)", "  yaw = a3", "  root = sqrt(2.0)", "  pb = PoseMult(pa, PoseInv(pa))", "  back = pb.Q1 + pb.X",
        "  loaded = DoubleToRobTarget(reals)", "  moved = Offs(UpdateRobTarget(loaded[1], 4, 5, 6, 0, 0, 0), 1, 0, 0)",
        "  moved = SetRobEJ(moved, GetRobEJ(moved) + 2.5)", "EndProc", "ENDMODULE"},
       {{1, "  PERS double yaw = 180"},
        {2, "  PERS double qz = 1"},
        {3, "  PERS double root = 1.4142135623730951"},
        {4, "  PERS double back = 1"},
        {5, "  PERS robtarget moved = p:{{5.000000000,5.000000000,6.000000000},{1.000000000,0.000000000,0.000000000,"
             "0.000000000}}{cfg 0,0,0,1}{EJ 2.500000000,0.000000000,0.000000000,0.000000000,0.000000000,0.000000000}"}}},
  };
  // In "geometry", a half turn about z is the quaternion 0,0,0,1, and the way back gives 180. A
  // pose times its inverse is the identity, so Q1 + X is 1 + 0. The loaded target is moved by
  // 4,5,6 and then by 1 in x, which gives 5,5,6; the orientation stays, and 2.5 lands in the first
  // external axis.
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const std::string dir = WriteProject(p.name, {{"main.mod", p.module}});
    // Stops the test here, as running a program that did not start would only bury the load error
    // under later failures.
    ASSERT_TRUE(Start(dir)) << C().m_errorCode << " " << C().m_errorArg;
    EXPECT_EQ(Run(), kCompileEnd) << C().m_errorCode << " " << C().m_errorArg;
    ExpectWrittenBack(dir, p.module, p.persLines);
  }
}
