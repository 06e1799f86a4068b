// Typed variable record and value types: layouts, defaults, shapes, copies, UUIDs.

#include <cstring>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "symbol_test_util.h"

using namespace s11;

// Pins down the value types and the variable record that holds them: byte offsets and sizes,
// default values, array shapes, copies and identity. Records are built directly, mostly by type,
// shape and element type, and their storage is then read through GetValue. The second argument of
// the copying constructor runs through several tests: 1 gives a view on the same storage, 0 a copy
// with storage of its own, while signals share their value even then.
TEST(ValueTypes, ByteImagesHaveThePendantLayout) {
  EXPECT_EQ(sizeof(Tool), 368u);
  // Offsets are added up from the start of the outer struct. 92 is not a multiple of 8, so the
  // doubles sit where natural alignment would not put them, and a change in packing moves them.
  EXPECT_EQ(offsetof(Tool, frame) + offsetof(CFrame, x), 92u);
  EXPECT_EQ(offsetof(Tool, frame) + offsetof(CFrame, q1), 140u);
  EXPECT_EQ(offsetof(Tool, load) + offsetof(Load, mass), 256u);
  EXPECT_EQ(offsetof(Tool, load) + offsetof(Load, aom), 288u);
  EXPECT_EQ(offsetof(Tool, load) + offsetof(Load, ix), 344u);
  EXPECT_EQ(sizeof(Wobj), 256u);
  EXPECT_EQ(offsetof(Wobj, mec_unit), 86u);
  EXPECT_EQ(offsetof(Wobj, frame) + offsetof(CFrame, x), 172u);
  EXPECT_EQ(offsetof(Wobj, frame) + offsetof(CFrame, q4), 244u);
  EXPECT_EQ(offsetof(Wobj, wb_id), 252u);
  // Ten doubles come before it, X to C and Q1 to Q4, so 10 * 8 = 80.
  EXPECT_EQ(offsetof(Rob_Pos_Struct, E1J), 80u);
}

TEST(ValueTypes, DefaultRobTargetIsZeroButQ1) {
  Rob_Pos_Struct p;
  // 144 is the full size of a robot target, and Q1 is the seventh double, at bytes 48 to 55.
  // Looking at raw bytes checks the remaining fields without naming them.
  unsigned char bytes[144];
  std::memcpy(bytes, &p, sizeof bytes);
  double q1;
  std::memcpy(&q1, bytes + 48, 8);
  EXPECT_EQ(q1, 1.0);
  for (int i = 0; i < 144; ++i)
    if (i < 48 || i >= 56) {
      EXPECT_EQ(bytes[i], 0) << "offset " << i;
    }
}

TEST(ValueTypes, DefaultToolAndSpeed) {
  Tool t;
  EXPECT_TRUE(t.rob_hold);
  EXPECT_EQ(t.frame.q1, 1.0);
  EXPECT_EQ(t.load.aom.q1, 1.0);
  EXPECT_EQ(t.load.mass, 0.0);
  SymbolRecord speed("s", kTypeSpeed, 0, nullptr, 0);
  const Velocity_Struct& v = Val<Velocity_Struct>(speed);
  EXPECT_EQ(v.PER, 0.0);
  EXPECT_EQ(v.TCP, 4.0);
  EXPECT_EQ(v.ORI, 10.0);
  EXPECT_EQ(v.EXJ_L, 0.0);
  EXPECT_EQ(v.EXJ_R, 0.0);
}

TEST(ValueTypes, SignalCopiesShareTheValue) {
  auto src = BoundSignal(kTypeDO, 0);
  int out = 7;
  // An unbound signal refuses the read and leaves the output argument at 7.
  SymbolRecord unbound("u", kTypeDI, 0, nullptr, 0);
  EXPECT_FALSE(Val<SignalT<int>>(unbound).GetValue(out));
  EXPECT_EQ(out, 7);
  {
    // Even with 0 as second argument the copy points to the same signal value. The 1 written
    // through it is still seen in the source after the copy is gone.
    SymbolRecord copy(*src, 0);
    EXPECT_TRUE(static_cast<SignalT<int>*>(copy.GetValue())->SetValue(1));
  }
  ASSERT_TRUE(Val<SignalT<int>>(*src).GetValue(out));
  EXPECT_EQ(out, 1);
  // BoundSignal sets the maximum to 255, so 256 is the first value refused.
  EXPECT_FALSE(static_cast<SignalT<int>*>(src->GetValue())->SetValue(256));  // above the maximum
}

TEST(SymbolRecordShape, ArraysHoldDefaults) {
  // Elements get the defaults of their type, not zeroed memory: Q1 is 1 in each of them.
  int sizes[] = {3};
  SymbolRecord targets("t", kTypeArray, 1, sizes, kTypeRobTarget);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Val<Rob_Pos_Struct>(targets, i).Q1, 1.0);
    EXPECT_EQ(Val<Rob_Pos_Struct>(targets, i).X, 0.0);
  }
  int shape[] = {2, 3, 4};
  SymbolRecord a("a", kTypeArray, 3, shape, kTypeInt);
  // 2 * 3 * 4 = 24 members. GetCertainIndex takes a dimension counted from 0 and returns its size,
  // or -1 past the last one; a scalar has one member and no dimensions.
  EXPECT_EQ(a.GetArrayMemberNum(), 24);
  EXPECT_EQ(a.GetCertainIndex(1), 3);
  EXPECT_EQ(a.GetCertainIndex(3), -1);
  SymbolRecord scalar("s", kTypeInt, 0, nullptr, 0);
  EXPECT_EQ(scalar.GetArrayMemberNum(), 1);
  EXPECT_EQ(scalar.GetCertainIndex(0), -1);
}

TEST(SymbolRecordShape, DataSizes) {
  int five[] = {5};
  SymbolRecord strings("s", kTypeArray, 1, five, kTypeString);
  static_cast<std::string*>(strings.GetValue())[2] = "hello";
  // -1 asks for the whole variable, where a string in an array counts as a fixed 80 bytes: 5 * 80
  // = 400. A single string counts its characters plus one, so "hello" gives 6.
  EXPECT_EQ(strings.GetDataSize(-1), 400);
  EXPECT_EQ(strings.GetDataSize(2), 6);
  auto abc = Scalar<std::string>(kTypeString, "abc");
  EXPECT_EQ(abc->GetDataSize(-1), 4);
  struct Case { int type; int size; };
  const Case cases[] = {{kTypeInt, 4}, {kTypeDouble, 8}, {kTypeBool, 1}, {kTypeByte, 1}, {kTypeTool, 368},
                        {kTypeWobj, 256}, {kTypeRobTarget, 144}, {kTypeSpeed, 40}, {kTypeJointTarget, 96},
                        {kTypeZone, 16}, {kTypeLoad, 88}, {kTypePose, 56}, {kTypeFcBoxVol, 48},
                        {kTypeFcSphereVol, 32}, {kTypeFcCylinderVol, 40}, {kTypeFcXyzNum, 24},
                        {kTypeFcCartNum, 48}, {kTypeDI, -1}, {kTypeClock, -1}, {kTypeAO, -1}, {kTypeAI, -1}};
  for (const Case& c : cases) {
    // Signals and clocks have no data size and answer -1, which a caller must not use as a byte
    // count.
    SymbolRecord r("r", c.type, 0, nullptr, 0);
    EXPECT_EQ(r.GetDataSize(-1), c.size) << "type " << c.type;
  }
  int two[] = {2, 3};
  SymbolRecord doubles("d", kTypeArray, 2, two, kTypeDouble);
  EXPECT_EQ(doubles.GetDataSize(-1), 48);
  // The index is flat over all dimensions: 4 is the fifth of the six doubles.
  EXPECT_EQ(doubles.GetDataSize(4), 8);
}

TEST(SymbolRecordShape, AddIndex) {
  SymbolRecord bytes;
  bytes.SetType(kTypeArray).SetMemberType(kTypeByte);
  // With false only the shape grows, and the value stays null until SetValuePtr supplies a buffer
  // that fits it.
  bytes.AddIndex(128, false);
  EXPECT_EQ(bytes.GetValue(), nullptr);
  ASSERT_EQ(bytes.GetIndexNumber(), 1);
  EXPECT_EQ(bytes.GetIndexs()[0], 128);
  bytes.SetValuePtr(IdentValue(new uint8_t[128]()));

  int two[] = {2};
  SymbolRecord d("d", kTypeArray, 1, two, kTypeDouble);
  static_cast<double*>(d.GetValue())[0] = 5.0;
  // With true the storage is made anew for 2 * 4 = 8 elements. The old content is lost, so the 5.0
  // reads as 0.
  d.AddIndex(4, true);
  ASSERT_EQ(d.GetIndexNumber(), 2);
  EXPECT_EQ(d.GetIndexs()[1], 4);
  EXPECT_EQ(d.GetArrayMemberNum(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Val<double>(d, i), 0.0);
}

TEST(SymbolRecordCopy, ViewsAndDeepCopies) {
  auto src = Scalar<double>(kTypeDouble, 2.5);
  src->SetPERSVarFlushHandler([](const std::string&) {});
  {
    SymbolRecord view(*src, 1);
    EXPECT_EQ(view.GetValue(), src->GetValue());
    EXPECT_EQ(view.GetUUID(), src->GetUUID());
    // The flush handler stays with the source, so a change made through a view is not flushed by
    // the view.
    EXPECT_FALSE(view.HasPERSVarFlushHandler());
    *static_cast<double*>(view.GetValue()) = 3.5;
    SymbolRecord copyOfView(view);  // a copy of a view is a view
    EXPECT_EQ(copyOfView.GetValue(), src->GetValue());
    // 0 makes a deep copy even when the source is itself a view, so the 9.0 never reaches the
    // original.
    SymbolRecord deep(view, 0);
    EXPECT_NE(deep.GetValue(), src->GetValue());
    *static_cast<double*>(deep.GetValue()) = 9.0;
  }
  EXPECT_EQ(Val<double>(*src), 3.5);  // destroying the views left the value alone

  auto limited = Scalar<int32_t>(kTypeInt, 1);
  limited->SetMax(IdentValue(new int32_t[1]{10}));
  SymbolRecord copy(*limited);
  ASSERT_NE(copy.GetMax(), nullptr);
  // The limit is copied into storage of its own, not shared with the source.
  EXPECT_NE(copy.GetMax(), limited->GetMax());
  EXPECT_EQ(*static_cast<int32_t*>(copy.GetMax()), 10);
}

TEST(SymbolRecordIdentity, UuidHashAndMask) {
  std::set<std::string> seen;
  // This is the text form of a version 4 UUID: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 200; ++i) {
    const std::string u = rc::uuid::GenerateUUID();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    EXPECT_TRUE(seen.insert(u).second);
  }
  SymbolRecord empty;
  EXPECT_EQ(empty.GetHash(), 5381u);
  empty.SetLinkMask(1);
  // Masks are combined, not replaced: 1 | 2 = 3.
  empty.SetLinkMask(2);
  EXPECT_EQ(empty.GetLinkMask(), 3);
  EXPECT_TRUE(empty.GetHMIWriteAllowed());
  EXPECT_TRUE(empty.GetProgWriteAllowed());
}
