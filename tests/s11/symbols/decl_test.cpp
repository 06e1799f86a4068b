// Declaration literals and the PERS write-back into module files.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "compiler/pers_write_back.h"
#include "compiler/symbol_record.h"
#include "support/literal_reader.h"
#include "support/temp_root.h"
#include "symbol_test_util.h"

using namespace s11;

// Renders in-memory variables as declaration literals and compares them with exact texts, or
// parses them back and compares the values. The write-back tests continue from there: a flush
// handler ties a PERS variable to one line of a module file, FlushPERSVarDeclStmt passes it the
// literal, and the handler has UpdateDeclarationInFile put that text behind the equals sign. Each
// literal must therefore fit on one line and read back to the same value. The last tests cover
// refused writes, and what must survive a write: the other lines, the owner, the mode and a
// symbolic link.
TEST(DeclLiteral, ExamplesOfEachType) {
  Rob_Pos_Struct p;
  // A and C are set but appear nowhere in the expected text: the literal carries the orientation
  // as the quaternion alone.
  p.X = 500; p.Y = -120.25; p.Z = 300; p.A = 180; p.C = 90;
  p.Q1 = 0; p.Q2 = 0.7071067811865476; p.Q3 = 0.7071067811865476; p.Q4 = 0;
  // The cfg group prints cf1, cf4, cf6, cfx in that order, so these two values give 0,-1,1,0.
  p.CFG.cf4 = -1; p.CFG.cf6 = 1;
  // 0.7071067811865476 needs more than nine decimals to read back exactly.
  EXPECT_EQ(Scalar<Rob_Pos_Struct>(kTypeRobTarget, p)->GetDeclareStrValue(),
            "p:{{500.000000000,-120.250000000,300.000000000},{0.000000000,0.7071067811865476,"
            "0.7071067811865476,0.000000000}}{cfg 0,-1,1,0}{EJ 0.000000000,0.000000000,0.000000000,"
            "0.000000000,0.000000000,0.000000000}");
  Joint_Pos_Struct j;
  j.J2 = 30; j.J3 = 60; j.J5 = 90;
  EXPECT_EQ(Scalar<Joint_Pos_Struct>(kTypeJointTarget, j)->GetDeclareStrValue(),
            "j:{0.000000000,30.000000000,60.000000000,0.000000000,90.000000000,0.000000000}{EJ 0.000000000,"
            "0.000000000,0.000000000,0.000000000,0.000000000,0.000000000}");
  Velocity_Struct v;
  // Only EXJ_R is set, so the 4 and the 10 in the text are the default TCP and ORI of a speed.
  v.EXJ_R = 5;
  EXPECT_EQ(Scalar<Velocity_Struct>(kTypeSpeed, v)->GetDeclareStrValue(), "v:{0,4,10,0,5}");
  Slip_Struct z;
  // The zone literal puts JDIS before PDIS: 0.5 comes first although PDIS is assigned first here.
  z.PDIS = 10; z.JDIS = 0.5;
  EXPECT_EQ(Scalar<Slip_Struct>(kTypeZone, z)->GetDeclareStrValue(), "s:{0.5,10}");
  LoadData l;
  // The orientation of the load is left alone and prints as 1,0,0,0. Loads and poses use ten
  // decimals, robot and joint targets nine.
  l.MASS = 5; l.COGZ = 50; l.IX = 0.01; l.IY = 0.01; l.IZ = 0.02;
  EXPECT_EQ(Scalar<LoadData>(kTypeLoad, l)->GetDeclareStrValue(),
            "l:{5.0000000000,{0.0000000000,0.0000000000,50.0000000000},{1.0000000000,0.0000000000,0.0000000000,"
            "0.0000000000},0.0100000000,0.0100000000,0.0200000000}");
  compiler::FcSphereVol s;
  s.ZC = 100; s.RADIUS = 5;
  EXPECT_EQ(Scalar<compiler::FcSphereVol>(kTypeFcSphereVol, s)->GetDeclareStrValue(),
            "fcsv:{0.0000000000,0.0000000000,100.0000000000,5.0000000000}");
  Pose pose;
  pose.X = 1; pose.Y = 2; pose.Z = 3;
  EXPECT_EQ(Scalar<Pose>(kTypePose, pose)->GetDeclareStrValue(),
            "pe:{{1.0000000000,2.0000000000,3.0000000000},{1.0000000000,0.0000000000,0.0000000000,0.0000000000}}");
  EXPECT_EQ(Scalar<double>(kTypeDouble, 0.1)->GetDeclareStrValue(), "0.1");
  EXPECT_EQ(Scalar<double>(kTypeDouble, 1234567)->GetDeclareStrValue(), "1234567");  // not 1.23457e+06
  EXPECT_EQ(Scalar<double>(kTypeDouble, 0.00001)->GetDeclareStrValue(), "1e-05");
  EXPECT_EQ(Scalar<std::string>(kTypeString, "abc")->GetDeclareStrValue(), "\"abc\"");
  EXPECT_EQ(Scalar<uint8_t>(kTypeByte, 200)->GetDeclareStrValue(), "200");
  EXPECT_EQ(Scalar<bool>(kTypeBool, false)->GetDeclareStrValue(), "false");
  // These types have no declaration literal and give an empty text, which ReplaceDeclarationValue
  // takes as a reason to keep the line as it is.
  for (int type : {kTypeTool, kTypeWobj, kTypeDI, kTypeClock, kTypeTriggData, kTypeIntNum}) {
    SymbolRecord r("r", type, 0, nullptr, 0);
    EXPECT_EQ(r.GetDeclareStrValue(), "") << type;
  }
}

TEST(DeclLiteral, ArraysUpToThreeDimensions) {
  // Values lie in storage with the last index running fastest, so shape {2, 3} cuts 1 to 6 into
  // two rows of three.
  EXPECT_EQ(Array<int32_t>(kTypeInt, {2, 3}, {1, 2, 3, 4, 5, 6})->GetDeclareStrValue(), "{{1,2,3},{4,5,6}}");
  EXPECT_EQ(Array<int32_t>(kTypeInt, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})->GetDeclareStrValue(),
            "{{{1,2},{3,4}},{{5,6},{7,8}}}");
  EXPECT_EQ(Array<bool>(kTypeBool, {2}, {true, false})->GetDeclareStrValue(), "{true,false}");
  // An array of one element keeps its braces; without them it would read as a scalar.
  EXPECT_EQ(Array<bool>(kTypeBool, {1}, {true})->GetDeclareStrValue(), "{true}");
  EXPECT_EQ(Array<std::string>(kTypeString, {2}, {"a", "b"})->GetDeclareStrValue(), "{\"a\",\"b\"}");
  EXPECT_EQ(Array<double>(kTypeDouble, {2}, {0.5, 3.14159265})->GetDeclareStrValue(), "{0.5,3.14159265}");
  EXPECT_EQ(Array<uint8_t>(kTypeByte, {2}, {7, 255})->GetDeclareStrValue(), "{7,255}");
  std::vector<LoadData> loads(3);
  for (int i = 0; i < 3; ++i) loads[i].MASS = i + 1;
  const std::string l = Array<LoadData>(kTypeLoad, {3}, loads)->GetDeclareStrValue();
  // The prefix l: is repeated for each element, not written once for the array. The searched texts
  // stop after the mass, which is enough to show the order.
  EXPECT_NE(l.find("{l:{1.0000000000,"), std::string::npos);
  EXPECT_NE(l.find(",l:{2.0000000000,"), std::string::npos);
  EXPECT_NE(l.find(",l:{3.0000000000,"), std::string::npos);
  // A fourth dimension gives an empty text even when it holds a single element. An array of tools
  // is empty because its element type has no literal.
  EXPECT_EQ(Array<int32_t>(kTypeInt, {1, 1, 1, 1}, {1})->GetDeclareStrValue(), "");
  EXPECT_EQ(Array<Tool>(kTypeTool, {2}, {Tool(), Tool()})->GetDeclareStrValue(), "");
}

TEST(DeclLiteral, RealsReadBackExactly) {
  // Read back through the language's own scanner and parser.
  varnos::test::LiteralReader reader;
  // With a fixed seed the same values come up on each run with the same standard library, so a
  // failure can be repeated.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  // The fixed values sit at or beyond the limits of 32-bit integers, where a whole number scanned
  // as an int would overflow. Both zeros are here for the sign check below.
  std::vector<double> values = {3000000001.0, -4294967296.0, 2147483647.0, -2147483648.0, 1e17, -0.0, 0.0};
  // Scaling by powers of ten from -12 to 12 spreads the samples over many magnitudes, so both
  // fixed and exponent notation get used.
  for (int i = 0; i < 2000; ++i) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  for (const double v : values) {
    double back = 0;
    const std::string number = Scalar<double>(kTypeDouble, v)->GetDeclareStrValue();
    ASSERT_TRUE(reader.Number(number, back)) << number << " " << reader.Error();
    EXPECT_EQ(back, v) << number;
    // -0.0 equals 0.0 in a comparison, so the lost sign of a zero would pass the line above.
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << number;
    Rob_Pos_Struct p;
    // The same number goes through a target too, because target fields are padded to nine decimals
    // while a plain double is printed short, as in 0.1.
    p.X = v;
    Rob_Pos_Struct q;
    const std::string target = Scalar<Rob_Pos_Struct>(kTypeRobTarget, p)->GetDeclareStrValue();
    ASSERT_TRUE(reader.RobTarget(target, q)) << target << " " << reader.Error();
    EXPECT_EQ(q.X, v);
  }
}

TEST(DeclLiteral, TextsWithQuotesAndLineEndsStayOnOneLine) {
  const std::string texts[] = {"say \"hi\"", "\"", "a\r\nb", "", "tab\there", "end\""};
  for (const std::string& t : texts) {
    const std::string lit = Scalar<std::string>(kTypeString, t)->GetDeclareStrValue();
    // A raw line end inside the literal would split the declaration in two, and the write-back
    // replaces just one line.
    EXPECT_EQ(lit.find('\n'), std::string::npos);
    EXPECT_EQ(lit.find('\r'), std::string::npos);
    std::string back;
    ASSERT_TRUE(varnos::test::ReadStringLiteral(lit, back)) << lit;
    EXPECT_EQ(back, t) << lit;
  }
  // A quote inside a text is spelled as an expression: the text is cut at the quote and joined
  // again with the character of code 34, the double quote.
  EXPECT_EQ(Scalar<std::string>(kTypeString, "a\"b")->GetDeclareStrValue(),
            "\"a\"+ByteToStr(StrToByte(\"34\") \\Char)+\"b\"");
}

class PersWriteBack : public varnos::test::TempRootTest {
 protected:
  // Installs the handler the interpreter installs: line `line` of `path` gets the literal.
  static void Bind(SymbolRecord& r, const std::string& path, std::size_t line) {
    // A flush needs both this storage type and a handler. With either one missing it logs an error
    // and writes nothing.
    r.m_storageType = kStoragePers;
    // Path and line are captured by value because the handler runs long after Bind has returned. A
    // failed ASSERT_TRUE leaves only the handler, so the test goes on after the flush.
    r.SetPERSVarFlushHandler([path, line](const std::string& literal) {
      ASSERT_TRUE(pers_write_back::UpdateDeclarationInFile(path, line, literal));
    });
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    // ASSERT_TRUE can't be used here, since it returns without a value and this function returns
    // the lines.
    EXPECT_TRUE(pers_write_back::ReadLines(path, lines));
    return lines;
  }
};

TEST_F(PersWriteBack, NumberTextAndTargetReadBackEqual) {
  const std::string path = "main.mod";
  {
    // The inner block closes the stream, so the text is on disk before the first flush reads it.
    std::ofstream m(path);
    m << "MODULE main\n"
         "PERS double count = 0\n"
         "PERS string msg = \"\"\n"
         "PERS robtarget home = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}\n"
         "ENDMODULE\n";
  }
  auto count = Scalar<double>(kTypeDouble, 1234567.125);
  // The quotes and the line end make this text the one that could break the line structure of the
  // module.
  auto msg = Scalar<std::string>(kTypeString, "he said \"stop\"\r\nnow");
  Rob_Pos_Struct p;
  // X has twelve decimals, so a literal cut at nine would not read back equal.
  p.X = 512.123456789012; p.Y = -0.1; p.Z = 1e-3;
  p.Q1 = 0.7071067811865476; p.Q4 = -0.7071067811865476; p.Q2 = p.Q3 = 0;
  p.CFG.cf1 = -1; p.CFG.cf6 = 2; p.CFG.cfx = 5; p.E2J = 33.3;
  auto home = Scalar<Rob_Pos_Struct>(kTypeRobTarget, p);
  Bind(*count, path, 1);
  Bind(*msg, path, 2);
  Bind(*home, path, 3);
  // Three flushes edit the same file one after another. The line numbers bound above stay right
  // only because no literal adds a line.
  count->FlushPERSVarDeclStmt();
  msg->FlushPERSVarDeclStmt();
  home->FlushPERSVarDeclStmt();

  const std::vector<std::string> lines = Lines(path);
  // Still five lines, although the flushed text contains a line end.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "MODULE main");
  EXPECT_EQ(lines[4], "ENDMODULE");
  double c = 0;
  ASSERT_TRUE(varnos::test::ReadNumberLiteral(varnos::test::DeclarationValue(lines[1]), c));
  EXPECT_EQ(c, 1234567.125);
  std::string s;
  ASSERT_TRUE(varnos::test::ReadStringLiteral(varnos::test::DeclarationValue(lines[2]), s));
  EXPECT_EQ(s, "he said \"stop\"\r\nnow");
  Rob_Pos_Struct q;
  ASSERT_TRUE(varnos::test::ReadRobTargetLiteral(varnos::test::DeclarationValue(lines[3]), q));
  // The comparison is exact, with no tolerance: a target that drifted a little with each
  // write-back would move the taught position.
  EXPECT_EQ(q.X, p.X); EXPECT_EQ(q.Y, p.Y); EXPECT_EQ(q.Z, p.Z);
  EXPECT_EQ(q.Q1, p.Q1); EXPECT_EQ(q.Q2, p.Q2); EXPECT_EQ(q.Q3, p.Q3); EXPECT_EQ(q.Q4, p.Q4);
  EXPECT_EQ(q.CFG, p.CFG);
  EXPECT_EQ(q.E2J, p.E2J);
  // Everything left of the value, the name and the type included, has to survive the edit.
  EXPECT_EQ(lines[3].rfind("PERS robtarget home = p:{{", 0), 0u);
}

TEST_F(PersWriteBack, NonPersAndMissingHandlerAreLoggedAndIgnored) {
  LogCapture log;
  auto var = Scalar<double>(kTypeDouble, 1);
  int calls = 0;
  // This variable has a handler but is not PERS; the second one below is PERS but has no handler.
  // Each flush logs one error, hence the count of 2, and the handler is never called.
  var->SetPERSVarFlushHandler([&](const std::string&) { ++calls; });
  var->FlushPERSVarDeclStmt();
  auto pers = Scalar<double>(kTypeDouble, 1);
  pers->m_storageType = kStoragePers;
  pers->FlushPERSVarDeclStmt();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Can not flush pers decl stmt"), 2);
}

TEST_F(PersWriteBack, LineEditAndFailedWriteLeaveTheModuleWhole) {
  // Everything behind the equals sign is replaced, so the trailing remark goes too. An empty
  // literal, or a line without an equals sign, leaves the line unchanged.
  EXPECT_EQ(pers_write_back::ReplaceDeclarationValue("PERS num a = 1 ! x", "2"), "PERS num a = 2");
  EXPECT_EQ(pers_write_back::ReplaceDeclarationValue("PERS num a = 1", ""), "PERS num a = 1");
  EXPECT_EQ(pers_write_back::ReplaceDeclarationValue("PERS num a", "2"), "PERS num a");
  {
    std::ofstream m("m.mod");
    m << "a = 1\nb = 2\n";
  }
  EXPECT_FALSE(pers_write_back::UpdateDeclarationInFile("m.mod", 5, "3"));
  EXPECT_FALSE(pers_write_back::UpdateDeclarationInFile("missing.mod", 0, "3"));
  ASSERT_TRUE(pers_write_back::UpdateDeclarationInFile("m.mod", 1, "3"));
  EXPECT_EQ(Lines("m.mod"), (std::vector<std::string>{"a = 1", "b = 3"}));
  // No temporary file is left beside the module.
  for (const auto& e : boost::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("m.mod.tmp"), std::string::npos) << e.path();
}

TEST_F(PersWriteBack, ModuleKeepsItsOwnerAndModeAndOnlyRegularFilesAreWritten) {
  {
    std::ofstream m("owned.mod");
    m << "PERS num a = 1\n";
  }
  ::chmod("owned.mod", 0640);
  const bool root = ::geteuid() == 0;  // only root can give a file to another account
  if (root) {
    // With other ids than those of the running process, a write that creates a new file would show
    // up as a changed owner.
    ASSERT_EQ(::chown("owned.mod", 4242, 4343), 0);
  }
  ::symlink("owned.mod", "linked.mod");
  // The write goes through the link: the target gets the new value and the link stays a link.
  // Renaming a new file onto the link's own name would replace the link instead.
  ASSERT_TRUE(pers_write_back::UpdateDeclarationInFile("linked.mod", 0, "2"));
  EXPECT_EQ(Lines("owned.mod"), std::vector<std::string>{"PERS num a = 2"});
  struct stat st;
  ASSERT_EQ(::lstat("linked.mod", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat("owned.mod", &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
  }

  // Neither waits on a FIFO nor reads a device without end.
  ASSERT_EQ(::mkfifo("fifo.mod", 0644), 0);
  ::symlink("/dev/zero", "zero.mod");
  ::mkdir("folder.mod", 0755);
  // zero.mod is itself a link, so the test for a regular file must look at what the link leads to.
  for (const char* path : {"fifo.mod", "zero.mod", "folder.mod"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(pers_write_back::UpdateDeclarationInFile(path, 0, "3"));
  }
  // The refused write must not have put a regular file in place of the FIFO.
  ASSERT_EQ(::lstat("fifo.mod", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
