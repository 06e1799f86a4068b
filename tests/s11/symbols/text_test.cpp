// Display text of values and the robtarget array export.

#include <cmath>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "compiler/real_format.h"
#include "compiler/symbol_record.h"
#include "support/temp_root.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {
// The fractions and the negative cf4 make rounding, sign and field order show up in the expected
// text.
Rob_Pos_Struct ExampleTarget() {
  Rob_Pos_Struct p;
  p.X = 500; p.Y = -120.25; p.Z = 300; p.A = 180; p.B = 0; p.C = 90;
  p.Q1 = 0; p.Q2 = 0.7071067811865476; p.Q3 = 0.7071067811865476; p.Q4 = 0;
  p.CFG.cf1 = 0; p.CFG.cf4 = -1; p.CFG.cf6 = 1; p.CFG.cfx = 0;
  return p;
}
// A file that cannot be opened also reads as an empty string, so an empty result does not prove
// that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(DisplayText, Reals) {
  struct Case { double v; const char* text; };
  // The text has at most 11 decimals, loses its trailing zeros and never switches to an exponent.
  // So 0.7071067811865476 rounds to 0.70710678119, 1e-12 vanishes to 0, and 1e20 is written out in
  // full. Negative zero keeps its sign.
  const Case cases[] = {{0.5, "0.5"}, {100, "100"}, {-120.25, "-120.25"}, {0.7071067811865476, "0.70710678119"},
                        {1e-12, "0"}, {-0.0, "-0"}, {2.5e-6, "0.0000025"}, {2.0, "2"}, {0.1 + 0.2, "0.3"},
                        {1e20, "100000000000000000000"}};
  for (const Case& c : cases) EXPECT_EQ(RealToDisplayStr(c.v), c.text) << c.v;
}

TEST(DisplayText, EveryTypeAsThePendantShowsIt) {
  auto target = Scalar<Rob_Pos_Struct>(kTypeRobTarget, ExampleTarget());
  // The text holds a real line break before the external axes. CFG lists cf1, cf4, cf6 and cfx in
  // that order, here 0,-1,1,0.
  EXPECT_EQ(target->GetValueStr(),
            "{X:500 Y:-120.25 Z:300 A:180 B:0 C:90 Q1:0 Q2:0.70710678119 Q3:0.70710678119 Q4:0 CFG:0,-1,1,0\n"
            " E1J:0 E2J:0 E3J:0 E4J:0 E5J:0 E6J:0}");
  Joint_Pos_Struct j;
  j.J2 = 30; j.J3 = 60; j.J5 = 90;
  EXPECT_EQ(Scalar<Joint_Pos_Struct>(kTypeJointTarget, j)->GetValueStr(),
            "{1J:0 2J:30 3J:60 4J:0 5J:90 6J:0\n E1J:0 E2J:0 E3J:0 E4J:0 E5J:0 E6J:0}");
  Velocity_Struct v;
  // EXJ_R is set to 5 and the text still says EXJ:0, so this field does not feed the EXJ entry.
  // The 4 and 10 appear without the test assigning them.
  v.EXJ_R = 5;
  EXPECT_EQ(Scalar<Velocity_Struct>(kTypeSpeed, v)->GetValueStr(), "{PER:0 TCP:4 ORI:10 EXJ:0}");
  Slip_Struct z;
  z.PDIS = 10; z.JDIS = 0.5;
  EXPECT_EQ(Scalar<Slip_Struct>(kTypeZone, z)->GetValueStr(), "{JDIS:0.5 PDIS:10}");
  LoadData l;
  l.MASS = 5; l.COGZ = 50; l.IX = 0.01; l.IY = 0.01; l.IZ = 0.02;
  EXPECT_EQ(Scalar<LoadData>(kTypeLoad, l)->GetValueStr(),
            "{MASS:5 COGX:0 COGY:0 COGZ:50 IX:0.01 IY:0.01 IZ:0.02 Q1:1 Q2:0 Q3:0 Q4:0}");
  compiler::FcCartNum c;
  c.NUM1 = 1; c.NUM6 = 2.5;
  EXPECT_EQ(Scalar<compiler::FcCartNum>(kTypeFcCartNum, c)->GetValueStr(), "{1,0,0,0,0,2.5}");
  compiler::FcSphereVol s;
  // RADIUS gets a value to show that the text leaves it out; just the centre is printed.
  s.ZC = 100; s.RADIUS = 5;
  EXPECT_EQ(Scalar<compiler::FcSphereVol>(kTypeFcSphereVol, s)->GetValueStr(), "{XC:0 YC:0 ZC:100}");
  Tool t;
  t.frame.x = 1.5;
  EXPECT_EQ(Scalar<Tool>(kTypeTool, t)->GetValueStr(), "{X:1.5 Y:0 Z:0 A:0 B:0 C:0 Q1:1 Q2:0 Q3:0 Q4:0}");
  EXPECT_EQ(Scalar<Pose>(kTypePose, Pose())->GetValueStr(), "{X:0 Y:0 Z:0 Q1:1 Q2:0 Q3:0 Q4:0}");
  EXPECT_EQ(Scalar<bool>(kTypeBool, true)->GetValueStr(), "1");
  // A byte must print as a number; streamed as a character, 200 would come out as one raw byte.
  EXPECT_EQ(Scalar<uint8_t>(kTypeByte, 200)->GetValueStr(), "200");
  EXPECT_EQ(Scalar<int32_t>(kTypeInt, -42)->GetValueStr(), "-42");
  // String text is cut at 1024 characters, so 1500 go in and 1024 come out.
  EXPECT_EQ(Scalar<std::string>(kTypeString, std::string(1500, 'x'))->GetValueStr().size(), 1024u);
  EXPECT_EQ(Scalar<std::string>(kTypeString, "")->GetValueStr(), "");
}

TEST(DisplayText, SignalsAndTypesWithoutText) {
  SymbolRecord unbound("d", kTypeDI, 0, nullptr, 0);
  // An unbound signal gives empty text, while types that have no display text at all give "N/A"
  // further down.
  EXPECT_EQ(unbound.GetValueStr(), "");
  EXPECT_EQ(BoundSignal(kTypeDO, 1)->GetValueStr(), "1");
  SymbolRecord ao("ao", kTypeAO, 0, nullptr, 0);
  EXPECT_EQ(ao.GetValueStr(), "");
  AOSignal& a = *static_cast<AOSignal*>(ao.GetValue());
  // Binds the signal by hand: the value and its mutex are in place before the flag says they can
  // be used.
  a.m_value.reset(new double(12.3456789));
  a.m_valueMutex.reset(new RTT::os::Mutex);
  a.m_bound = true;
  // Analog signals keep six significant digits, 12.3456789 giving 12.3457, which is coarser than
  // the 11 decimals used for plain reals.
  EXPECT_EQ(ao.GetValueStr(), "12.3457");
  for (int type : {int(kTypeNone), int(kTypeTriggData), int(kTypeClock), int(kTypeIntNum), int(kTypeConveyor),
                   int(kTypeSyncIdent), int(kTypeTasks), 40}) {
    SymbolRecord r("r", type, 0, nullptr, 0);
    EXPECT_EQ(r.GetValueStr(), "N/A") << type;
  }
  // The element type has a text of its own, but an array as a whole does not.
  auto arr = Array<int32_t>(kTypeInt, {2}, {1, 2});
  EXPECT_EQ(arr->GetValueStr(), "N/A");
}

class ExportTest : public varnos::test::TempRootTest {};

TEST_F(ExportTest, RobTargetArrayLines) {
  std::vector<Rob_Pos_Struct> pts(3);
  pts[0].X = 500; pts[0].Z = 300.25; pts[0].A = 180; pts[0].C = 90; pts[0].CFG.cfx = 1;
  auto arr = Array<Rob_Pos_Struct>(kTypeRobTarget, {3}, pts, "pts");
  arr->GenerateSVKAssignValueCode("export.txt");
  const std::string text = ReadFile("export.txt");
  // Exported indexes count from 1, so pts[0] becomes $pts[1]. The name comes from the record, and
  // coordinates have three fixed decimals where the display text trims its zeros.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "$pts[1] = P:{X 500.000 Y 0.000 Z 300.250 A 180.000 B 0.000 C 90.000}{CFG cfx1}\n");
  EXPECT_NE(text.find("$pts[3] = P:"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // Exporting to the same path again with a type other than robtarget must also get rid of the
  // three earlier lines, or old points would remain in the file.
  auto ints = Array<int32_t>(kTypeInt, {2}, {1, 2});
  ints->GenerateSVKAssignValueCode("export.txt");
  EXPECT_EQ(ReadFile("export.txt"), "");
}
