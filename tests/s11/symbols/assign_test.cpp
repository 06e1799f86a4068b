// Assignment, conversion, raw pendant writes and change notification.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "compiler/symbol_record.h"
#include "compiler/system_symbol_manager.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {

// The expected values are rounded to seven decimals: 0.7071068 differs from the exact root by
// about 2e-8, which this tolerance covers.
constexpr double kQuatEps = 1e-7;

// One assignment: target type, source built by a factory, expected result and value.
struct NumCase {
  const char* what;
  int targetType;
  // A plain function pointer, so the lambdas in the table must not capture anything. Each call
  // builds a new source record.
  std::unique_ptr<SymbolRecord> (*source)();
  bool ok;
  double want;  // the target's value read as a number afterwards
};

// Types without a case give NaN, which fails any equality check.
double AsNumber(const SymbolRecord& r) {
  switch (r.GetType()) {
    case kTypeInt: return Val<int32_t>(r);
    case kTypeDouble: return Val<double>(r);
    case kTypeBool: return Val<bool>(r) ? 1 : 0;
    case kTypeByte: return Val<uint8_t>(r);
  }
  return NAN;
}

}  // namespace

TEST(Assign, ConversionTable) {
  // Reals are cut towards zero, and one too large for an int gives the int minimum. Towards a
  // byte, 300.7 becomes 300 and then 300 - 256 = 44, and -1.5 becomes -1 and then 255; but 1e6
  // gives 0, although its low byte is 64. For a bool, 1e-8 still counts as zero and 2e-7 does not.
  // A group input feeds an int and a digital input a bool, and bools do not turn into numbers.
  const NumCase cases[] = {
      {"3.9 to int", kTypeInt, [] { return Scalar<double>(kTypeDouble, 3.9); }, true, 3},
      {"-3.9 to int", kTypeInt, [] { return Scalar<double>(kTypeDouble, -3.9); }, true, -3},
      {"1e10 to int", kTypeInt, [] { return Scalar<double>(kTypeDouble, 1e10); }, true, -2147483648.0},
      {"byte to int", kTypeInt, [] { return Scalar<uint8_t>(kTypeByte, 200); }, true, 200},
      {"300.7 to byte", kTypeByte, [] { return Scalar<double>(kTypeDouble, 300.7); }, true, 44},
      {"-1.5 to byte", kTypeByte, [] { return Scalar<double>(kTypeDouble, -1.5); }, true, 255},
      {"1e6 to byte", kTypeByte, [] { return Scalar<double>(kTypeDouble, 1e6); }, true, 0},
      {"int 300 to byte", kTypeByte, [] { return Scalar<int32_t>(kTypeInt, 300); }, true, 44},
      {"1e-8 to bool", kTypeBool, [] { return Scalar<double>(kTypeDouble, 1e-8); }, true, 0},
      {"2e-7 to bool", kTypeBool, [] { return Scalar<double>(kTypeDouble, 2e-7); }, true, 1},
      {"int 2 to bool", kTypeBool, [] { return Scalar<int32_t>(kTypeInt, 2); }, true, 1},
      {"int to double", kTypeDouble, [] { return Scalar<int32_t>(kTypeInt, -7); }, true, -7},
      {"bound group in to int", kTypeInt, [] { return BoundSignal(kTypeGI, 5); }, true, 5},
      {"bound digital in to bool", kTypeBool, [] { return BoundSignal(kTypeDI, 1); }, true, 1},
      {"unbound group in to int", kTypeInt,
       [] { return std::unique_ptr<SymbolRecord>(new SymbolRecord("g", kTypeGI, 0, nullptr, 0)); }, false, 0},
      {"digital in to int", kTypeInt, [] { return BoundSignal(kTypeDI, 1); }, false, 0},
      {"bool to int", kTypeInt, [] { return Scalar<bool>(kTypeBool, true); }, false, 0},
      {"string to bool", kTypeBool, [] { return Scalar<std::string>(kTypeString, "x"); }, false, 0},
      {"bool to byte", kTypeByte, [] { return Scalar<bool>(kTypeBool, true); }, false, 0},
      {"robtarget to double", kTypeDouble, [] { return Scalar<Rob_Pos_Struct>(kTypeRobTarget, {}); }, false, 0},
  };
  for (const NumCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new target per row starts at its default of zero, so a value left by an earlier row cannot
    // hide a failure.
    SymbolRecord target("t", c.targetType, 0, nullptr, 0);
    auto src = c.source();
    EXPECT_EQ(target.AssignValue(*src), c.ok);
    EXPECT_EQ(AsNumber(target), c.ok ? c.want : 0.0);  // a refusal leaves the default
  }
}

TEST(Assign, StructuredTypesNeedTheSameType) {
  // Twelve types make 144 pairs, of which just the twelve with equal types may be accepted.
  const int structured[] = {kTypeRobTarget, kTypeSpeed, kTypeJointTarget, kTypeZone, kTypeLoad, kTypePose,
                            kTypeFcBoxVol, kTypeFcSphereVol, kTypeFcCylinderVol, kTypeFcXyzNum,
                            kTypeFcCartNum, kTypeString};
  for (int t : structured) {
    for (int s : structured) {
      SymbolRecord target("t", t, 0, nullptr, 0), source("s", s, 0, nullptr, 0);
      EXPECT_EQ(target.AssignValue(source), t == s) << t << " <- " << s;
    }
  }
  // The pairs above check the verdict alone; this checks that the values arrive, the nested CFG
  // included.
  auto a = Scalar<Rob_Pos_Struct>(kTypeRobTarget, {});
  Rob_Pos_Struct p;
  p.X = 1;
  p.CFG.cfx = 3;
  auto b = Scalar<Rob_Pos_Struct>(kTypeRobTarget, p);
  ASSERT_TRUE(a->AssignValue(*b));
  EXPECT_EQ(Val<Rob_Pos_Struct>(*a).X, 1.0);
  EXPECT_EQ(Val<Rob_Pos_Struct>(*a).CFG.cfx, 3);
}

TEST(Assign, ToolCopiesOnlyTheFramePose) {
  Tool t1;
  std::strcpy(t1.name, "t1");
  t1.load.mass = 5;
  t1.frame.id = 3;
  // Starts as a copy of t1, then changes fields inside and outside the frame pose. After the
  // assignment x and the quaternion come from t2, while name, load and frame id remain those of
  // t1.
  Tool t2 = t1;
  std::strcpy(t2.name, "t2");
  t2.load.mass = 9;
  t2.frame.x = 100;
  t2.frame.q1 = 0;
  t2.frame.q4 = 1;
  t2.frame.id = 8;
  auto a = Scalar<Tool>(kTypeTool, t1);
  auto b = Scalar<Tool>(kTypeTool, t2);
  ASSERT_TRUE(a->AssignValue(*b));
  const Tool& r = Val<Tool>(*a);
  EXPECT_STREQ(r.name, "t1");
  EXPECT_EQ(r.load.mass, 5);
  EXPECT_EQ(r.frame.id, 3);
  EXPECT_EQ(r.frame.x, 100);
  EXPECT_EQ(r.frame.q4, 1);
}

TEST(Assign, RefusalsAndLimits) {
  auto src = Scalar<int32_t>(kTypeInt, 11);
  auto limited = Scalar<int32_t>(kTypeInt, 4);
  limited->SetMin(IdentValue(new int32_t[1]{0}));
  limited->SetMax(IdentValue(new int32_t[1]{10}));
  // 11 is one above the maximum. Once the source is lowered to 10, the same assignment passes, so
  // the limit itself is allowed.
  EXPECT_FALSE(limited->AssignValue(*src));
  EXPECT_EQ(Val<int32_t>(*limited), 4);
  *static_cast<int32_t*>(src->GetValue()) = 10;
  EXPECT_TRUE(limited->AssignValue(*src));
  EXPECT_EQ(Val<int32_t>(*limited), 10);

  auto constant = Scalar<int32_t>(kTypeInt, 1);
  constant->m_storageType = kStorageConst;
  EXPECT_FALSE(constant->AssignValue(*src));
  auto readOnly = Scalar<int32_t>(kTypeInt, 1);
  // Blocks writes by a program; the pendant has its own flag, tested in RawWrite.
  readOnly->SetProgWriteAllowed(0);
  EXPECT_FALSE(readOnly->AssignValue(*src));
  EXPECT_EQ(Val<int32_t>(*readOnly), 1);

  std::string big(2000, 'x');
  auto text = Scalar<std::string>(kTypeString, "");
  auto longText = Scalar<std::string>(kTypeString, big);
  ASSERT_TRUE(text->AssignValue(*longText));
  // A scalar string is cut to 1024 characters and the assignment still succeeds. Elements of a
  // string array are not cut and keep all 2000.
  EXPECT_EQ(Val<std::string>(*text).size(), 1024u);
  auto strings = Array<std::string>(kTypeString, {2}, {"", ""});
  auto longStrings = Array<std::string>(kTypeString, {2}, {big, "b"});
  ASSERT_TRUE(strings->AssignValue(*longStrings));
  EXPECT_EQ(Val<std::string>(*strings, 0).size(), 2000u);
}

TEST(Assign, ArraysAreAllOrNothing) {
  auto target = Array<int32_t>(kTypeInt, {3}, {0, 0, 0});
  target->SetMax(IdentValue(new int32_t[3]{5, 5, 5}));
  // Element 1 breaks the maximum of 5. Element 0 would be valid, but it must stay 0 as well, so
  // all elements have to be checked before the first one is written.
  auto source = Array<double>(kTypeDouble, {3}, {1, 9, 2});
  EXPECT_FALSE(target->AssignValue(*source));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Val<int32_t>(*target, i), 0);
  // Each element converts as a scalar would: 1.9 becomes 1, -2.5 becomes -2, and 5 sits exactly on
  // its limit.
  auto good = Array<double>(kTypeDouble, {3}, {1.9, -2.5, 5});
  ASSERT_TRUE(target->AssignValue(*good));
  EXPECT_EQ(Val<int32_t>(*target, 0), 1);
  EXPECT_EQ(Val<int32_t>(*target, 1), -2);

  // Three elements again, but with rank two: the shape must match, not just the count.
  auto wrongShape = Array<int32_t>(kTypeInt, {1, 3}, {1, 2, 3});
  EXPECT_FALSE(target->AssignValue(*wrongShape));
  // A task list takes its names from an array of strings, so these two member types mix although
  // they differ.
  auto tasks = Array<std::string>(kTypeTasks, {2}, {"", ""});
  auto names = Array<std::string>(kTypeString, {2}, {"T1", "T2"});
  EXPECT_TRUE(tasks->AssignValue(*names));
  auto rank3 = Array<uint8_t>(kTypeByte, {2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0});
  auto ints3 = Array<int32_t>(kTypeInt, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 300});
  ASSERT_TRUE(rank3->AssignValue(*ints3));
  // Index 7 runs through the flat storage and is the last of the 2 * 2 * 2 elements; 300 wraps to
  // 44.
  EXPECT_EQ(Val<uint8_t>(*rank3, 7), 44);
}

TEST(ChangeToType, InPlaceConversions) {
  auto d = Scalar<double>(kTypeDouble, 2.75);
  ASSERT_TRUE(d->ChangeToType(kTypeInt, 0));
  EXPECT_EQ(d->GetType(), kTypeInt);
  EXPECT_EQ(Val<int32_t>(*d), 2);
  auto s = Scalar<std::string>(kTypeString, "x");
  // A refused conversion must leave both the record and its text usable, as the next check shows.
  EXPECT_FALSE(s->ChangeToType(kTypeInt, 0));
  EXPECT_EQ(Val<std::string>(*s), "x");
  EXPECT_FALSE(s->ChangeToType(kTypeByte, 0));
  SymbolRecord tool("t", kTypeTool, 0, nullptr, 0);
  EXPECT_FALSE(tool.ChangeToType(kTypeByte, 0));
  auto sig = BoundSignal(kTypeDI, 1);
  EXPECT_FALSE(sig->ChangeToType(kTypeByte, 0));
  // The query answers without converting: the record is still a digital input when ChangeToType
  // runs on the next line.
  EXPECT_TRUE(sig->CanChangeToType(kTypeBool, 0, nullptr, 0));
  ASSERT_TRUE(sig->ChangeToType(kTypeBool, 0));
  EXPECT_TRUE(Val<bool>(*sig));

  // Conversion in place follows the same rules as assignment: 1.9 gives 1, 256 wraps to 0 and -1
  // wraps to 255.
  auto arr = Array<double>(kTypeDouble, {3}, {1.9, 256.0, -1.0});
  ASSERT_TRUE(arr->ChangeToType(kTypeArray, kTypeByte));
  EXPECT_EQ(arr->GetMemberType(), kTypeByte);
  EXPECT_EQ(Val<uint8_t>(*arr, 0), 1);
  EXPECT_EQ(Val<uint8_t>(*arr, 1), 0);
  EXPECT_EQ(Val<uint8_t>(*arr, 2), 255);
  auto ints = Array<int32_t>(kTypeInt, {2}, {1, 2});
  // Accepted, yet the member type stays int. A true result does not tell the caller which member
  // type the array now has.
  EXPECT_TRUE(ints->ChangeToType(kTypeArray, kTypeString));
  EXPECT_EQ(ints->GetMemberType(), kTypeInt);

  auto base = Scalar<double>(kTypeDouble, 1.0);
  // The second argument makes a record that refers to another one. Such a view refuses every type
  // code tried, whatever the type of the record behind it.
  SymbolRecord view(*base, 1);
  for (int t = 0; t <= 31; ++t) EXPECT_FALSE(view.ChangeToType(static_cast<unsigned char>(t), 0));
}

TEST(Compare, TypeShapeAndTasks) {
  auto a = Array<int32_t>(kTypeInt, {2, 3}, std::vector<int32_t>(6));
  auto b = Array<int32_t>(kTypeInt, {2, 3}, std::vector<int32_t>(6));
  // Six elements like the others, but 3 by 2 is a different shape from 2 by 3.
  auto c = Array<int32_t>(kTypeInt, {3, 2}, std::vector<int32_t>(6));
  EXPECT_TRUE(a->EqualInTypeAndSize(b.get()));
  EXPECT_FALSE(a->EqualInTypeAndSize(c.get()));
  auto t12 = Array<std::string>(kTypeTasks, {2}, {"T1", "T2"});
  auto t21 = Array<std::string>(kTypeTasks, {2}, {"T2", "T1"});
  auto t13 = Array<std::string>(kTypeTasks, {2}, {"T1", "T3"});
  auto t11 = Array<std::string>(kTypeTasks, {2}, {"T1", "T1"});
  EXPECT_TRUE(t12->TasksTypeVariableEqualTo(t21.get()));
  EXPECT_FALSE(t12->TasksTypeVariableEqualTo(t13.get()));
  // Order and repeats do not count: {T1, T1} passes because T1 occurs in the receiver's list,
  // whereas {T1, T3} fails on T3.
  EXPECT_TRUE(t12->TasksTypeVariableEqualTo(t11.get()));
  EXPECT_FALSE(a->TasksTypeVariableEqualTo(t12.get()));
}

TEST(RawWrite, PendantBytes) {
  auto i = Scalar<int32_t>(kTypeInt, 0);
  i->SetMax(IdentValue(new int32_t[1]{100}));
  int32_t v = 50;
  // The arguments are the bytes, the element index and the length in bytes. Limits apply here as
  // they do to an assignment: 50 passes, 101 does not.
  EXPECT_TRUE(i->AssignValue(reinterpret_cast<const char*>(&v), 0, sizeof v));
  EXPECT_EQ(Val<int32_t>(*i), 50);
  v = 101;
  EXPECT_FALSE(i->AssignValue(reinterpret_cast<const char*>(&v), 0, sizeof v));
  EXPECT_FALSE(i->AssignValue(reinterpret_cast<const char*>(&v), 0, 2));  // short payload

  // A text without terminator stops at the payload's end.
  auto s = Scalar<std::string>(kTypeString, "");
  // Only three of the four bytes are announced, so a 'd' in the result would mean a read past the
  // payload.
  const char raw[4] = {'a', 'b', 'c', 'd'};
  EXPECT_TRUE(s->AssignValue(raw, 0, 3));
  EXPECT_EQ(Val<std::string>(*s), "abc");

  Tool t;
  std::memset(t.name, 'x', sizeof t.name);  // no terminator in the payload
  t.frame.x = 12;
  auto tool = Scalar<Tool>(kTypeTool, Tool());
  // One byte short of the full image is refused before anything is taken over.
  EXPECT_FALSE(tool->AssignValue(reinterpret_cast<const char*>(&t), 0, sizeof t - 1));
  ASSERT_TRUE(tool->AssignValue(reinterpret_cast<const char*>(&t), 0, sizeof t));
  // A raw write replaces the name too, unlike an assignment between tools. The stored name ends
  // after 79 characters, so a terminator was put in although the payload had none.
  EXPECT_EQ(std::strlen(Val<Tool>(*tool).name), 79u);
  EXPECT_EQ(Val<Tool>(*tool).frame.x, 12);

  auto arr = Array<double>(kTypeDouble, {3}, {0, 0, 0});
  double d = 2.5;
  // The index counts elements, not bytes. For three elements 0 to 2 are valid; 3 and -1 are
  // refused below.
  EXPECT_TRUE(arr->AssignValue(reinterpret_cast<const char*>(&d), 2, sizeof d));
  EXPECT_EQ(Val<double>(*arr, 2), 2.5);
  EXPECT_FALSE(arr->AssignValue(reinterpret_cast<const char*>(&d), 3, sizeof d));
  EXPECT_FALSE(arr->AssignValue(reinterpret_cast<const char*>(&d), -1, sizeof d));

  auto locked = Scalar<double>(kTypeDouble, 1.0);
  // The pendant's counterpart of SetProgWriteAllowed: it refuses the raw write and the old value
  // remains.
  locked->SetHMIWriteAllowed(0);
  EXPECT_FALSE(locked->AssignValue(reinterpret_cast<const char*>(&d), 0, sizeof d));
  EXPECT_EQ(Val<double>(*locked), 1.0);
}

// A stored variable (a system variable or a parameter, as the named-variable load makes
// it) takes finite reals only, by every write: an assignment of a real, of an array or of an
// element, a compound assignment that overflows, and the pendant's raw write of a real, of
// an element or of a record's image. Its copies and views keep the rule; a variable of a
// program keeps a NaN or an infinity as the language makes them. Before, every one of
// these writes took them and the next save stored what the next start could not load.
TEST(StoredVariable, TakesFiniteRealsOnly) {
  const double kBad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
  // The same writes run with the flag on and off and must give opposite verdicts, which shows that
  // the flag alone decides.
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "a program's");
    auto real = Scalar<double>(kTypeDouble, 1.0);
    auto reals = Array<double>(kTypeDouble, {3}, {1, 2, 3});
    auto speed = Scalar<Velocity_Struct>(kTypeSpeed, Velocity_Struct());
    for (SymbolRecord* r : {real.get(), reals.get(), speed.get()}) r->SetStoredVariable(stored);
    SymbolRecord view(*real, 1);  // a reference, as a program's $NAME holds it
    for (double bad : kBad) {
      SCOPED_TRACE(bad);
      auto source = Scalar<double>(kTypeDouble, bad);
      // The bad value sits in the middle, between two finite ones, so a check of the first element
      // alone would miss it.
      auto sources = Array<double>(kTypeDouble, {3}, {0, bad, 0});
      const char* raw = reinterpret_cast<const char*>(&bad);
      Velocity_Struct image;
      image.TCP = bad;
      // A braced list is evaluated from left to right, so the six writes run in this order and the
      // index in the failure message names the write.
      const bool taken[] = {
          real->AssignValue(*source),
          view.AssignValue(*source),
          reals->AssignValue(*sources),
          real->AssignValue(raw, 0, sizeof bad),
          reals->AssignValue(raw, 1, sizeof bad),
          speed->AssignValue(reinterpret_cast<const char*>(&image), 0, sizeof image),
      };
      for (std::size_t i = 0; i < sizeof taken / sizeof taken[0]; ++i) EXPECT_EQ(taken[i], !stored) << "write " << i;
      // Stored, each write was refused and the value is still finite; otherwise the last write
      // left the bad value in place.
      EXPECT_EQ(real->HoldsFiniteReals(), stored);
      *static_cast<double*>(real->GetValue()) = 1.0;
      // Puts finite values back, so the next bad value starts from a known state.
      static_cast<double*>(reals->GetValue())[1] = 2.0;
      *static_cast<Velocity_Struct*>(speed->GetValue()) = Velocity_Struct();
    }
    auto huge = Scalar<double>(kTypeDouble, 1e308);
    *static_cast<double*>(real->GetValue()) = 1e308;
    // The order of these two lines matters. A stored variable refuses the product and keeps 1e308,
    // so the sum of 2e308 overflows as well; a program's variable now holds infinity and the sum
    // keeps it.
    EXPECT_EQ(real->MultiAssignValue(huge.get()), !stored) << "1e308 * 1e308 overflows";
    EXPECT_EQ(real->AddAssignValue(huge.get()), !stored) << "an infinity plus 1e308";
    // Finite values are taken either way.
    auto half = Scalar<double>(kTypeDouble, 0.5);
    // A finite value replaces even the infinity that the unstored variable holds here.
    EXPECT_TRUE(real->AssignValue(*half));
    EXPECT_EQ(Val<double>(*real), 0.5);
  }
}

TEST(OnValueChange, EulerMemberRebuildsTheQuaternion) {
  struct Case { int eulerType; double q[4]; };
  // The expected quaternion for A = 90 under each Euler type: half the angle is 45 degrees, and
  // type 0 turns about the x axis while type 1 turns about z.
  const Case cases[] = {{0, {0.7071068, 0.7071068, 0, 0}}, {1, {0.7071068, 0, 0, 0.7071068}}};
  for (const Case& c : cases) {
    // The reader captures the loop's c by reference, so it must not be used after this iteration;
    // the next pass or the reset after the loop replaces it.
    SetEulerTypeReader([&c](int& t) { t = c.eulerType; return true; });
    auto target = Scalar<Rob_Pos_Struct>(kTypeRobTarget, Rob_Pos_Struct());
    Rob_Pos_Struct& p = *static_cast<Rob_Pos_Struct*>(target->GetValue());
    SymbolRecord member("A", kTypeDouble, 0, nullptr, 0);
    SymbolRecord view(member, 1);
    // Points the view at A inside the target's own storage, so a write through the view changes
    // the target. The parent record and the Euler flag then tell the write whose quaternion to
    // rebuild.
    view.SetValuePtr(IdentValue(&p.A));
    view.m_parentRecord = target.get();
    view.m_isEulerMember = true;
    auto ninety = Scalar<double>(kTypeDouble, 90.0);
    ASSERT_TRUE(view.AssignValue(*ninety));
    EXPECT_EQ(p.A, 90.0);
    EXPECT_NEAR(p.Q1, c.q[0], kQuatEps);
    EXPECT_NEAR(p.Q2, c.q[1], kQuatEps);
    EXPECT_NEAR(p.Q3, c.q[2], kQuatEps);
    EXPECT_NEAR(p.Q4, c.q[3], kQuatEps);
  }
  // An empty function leaves no Euler type to read and also drops the last lambda, whose c no
  // longer exists.
  SetEulerTypeReader(boost::function<bool(int&)>());
  auto target = Scalar<Rob_Pos_Struct>(kTypeRobTarget, Rob_Pos_Struct());
  Rob_Pos_Struct& p = *static_cast<Rob_Pos_Struct*>(target->GetValue());
  SymbolRecord member("A", kTypeDouble, 0, nullptr, 0);
  SymbolRecord view(member, 1);
  view.SetValuePtr(IdentValue(&p.A));
  view.m_parentRecord = target.get();
  view.m_isEulerMember = true;
  auto ninety = Scalar<double>(kTypeDouble, 90.0);
  ASSERT_TRUE(view.AssignValue(*ninety));
  EXPECT_EQ(p.Q1, 1.0);  // no euler_type attribute: the quaternion stays
}
