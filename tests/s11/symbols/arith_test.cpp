// Compound assignment and increments.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "compiler/symbol_record.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {

enum class Op { Add, Sub, Mul, Div, Mod };

// Passes on the record's own verdict: true when the operation was accepted, false when it was
// refused.
bool Apply(SymbolRecord& t, Op op, SymbolRecord* r) {
  switch (op) {
    case Op::Add: return t.AddAssignValue(r);
    case Op::Sub: return t.SubAssignValue(r);
    case Op::Mul: return t.MultiAssignValue(r);
    case Op::Div: return t.DivAssignValue(r);
    case Op::Mod: return t.ModAssignValue(r);
  }
  return false;
}

// Types outside the switch give a null pointer, which the callers dereference, so a new row type
// needs a case here first.
std::unique_ptr<SymbolRecord> Num(int type, double v) {
  switch (type) {
    case kTypeInt: return Scalar<int32_t>(kTypeInt, static_cast<int32_t>(v));
    case kTypeDouble: return Scalar<double>(kTypeDouble, v);
    case kTypeByte: return Scalar<uint8_t>(kTypeByte, static_cast<uint8_t>(v));
    case kTypeBool: return Scalar<bool>(kTypeBool, v != 0);
    case kTypeGI: return BoundSignal(kTypeGI, static_cast<int>(v));
  }
  return nullptr;
}

// NaN equals nothing, so a row whose target type has no case here fails instead of passing by
// chance.
double Read(const SymbolRecord& r) {
  switch (r.GetType()) {
    case kTypeInt: return Val<int32_t>(r);
    case kTypeDouble: return Val<double>(r);
    case kTypeByte: return Val<uint8_t>(r);
  }
  return NAN;
}

// Target type and value, operator, operand type and value, then the expected verdict and the
// target's value afterwards. A refused row repeats the old value in want.
struct Case {
  int tt; double t; Op op; int rt; double r; bool ok; double want;
};

}  // namespace

TEST(CompoundAssign, Table) {
  // Int targets compute in reals and cut the result: 7 * 2.9 = 20.3 gives 20, where cutting the
  // operand first would give 14. A result out of range becomes the int minimum, so 65536 * 65536
  // does not wrap to 0. Bytes do wrap: 10 - 300 = -290 gives 222. For double targets a divisor of
  // 5e-8 is refused and 2e-7 accepted. Modulo takes the sign of the left side.
  const Case cases[] = {
      {kTypeInt, 7, Op::Div, kTypeInt, 2, true, 3},
      {kTypeInt, -7, Op::Div, kTypeInt, 2, true, -3},
      {kTypeInt, 7, Op::Div, kTypeDouble, 0.5, true, 14},
      {kTypeInt, 7, Op::Mod, kTypeInt, -3, true, 1},
      {kTypeInt, -7, Op::Mod, kTypeInt, 3, true, -1},
      {kTypeInt, 7, Op::Add, kTypeDouble, 2.9, true, 9},
      {kTypeInt, 7, Op::Mul, kTypeDouble, 2.9, true, 20},
      {kTypeInt, 2147483647, Op::Add, kTypeInt, 1, true, -2147483648.0},
      {kTypeInt, 65536, Op::Mul, kTypeInt, 65536, true, -2147483648.0},
      {kTypeInt, -2147483648.0, Op::Div, kTypeGI, -1, true, -2147483648.0},
      {kTypeInt, -2147483648.0, Op::Mod, kTypeInt, -1, true, 0},
      {kTypeInt, 7, Op::Div, kTypeInt, 0, false, 7},
      {kTypeInt, 7, Op::Div, kTypeDouble, 1e-17, false, 7},
      {kTypeInt, 7, Op::Mod, kTypeDouble, 0.4, false, 7},
      {kTypeInt, 7, Op::Div, kTypeGI, 0, false, 7},
      {kTypeInt, 7, Op::Add, kTypeGI, 3, true, 10},
      {kTypeInt, 7, Op::Add, kTypeBool, 1, false, 7},
      {kTypeDouble, 7.5, Op::Mod, kTypeInt, 2, true, 1.5},
      {kTypeDouble, 7.5, Op::Mod, kTypeDouble, 2.5, true, 0},
      {kTypeDouble, -7.5, Op::Mod, kTypeInt, 2, true, -1.5},
      {kTypeDouble, 1, Op::Div, kTypeDouble, 1e-8, false, 1},
      {kTypeDouble, 1, Op::Mod, kTypeDouble, 5e-8, false, 1},
      {kTypeDouble, 1, Op::Div, kTypeInt, 0, false, 1},
      {kTypeDouble, 1, Op::Div, kTypeDouble, 2e-7, true, 5e6},
      {kTypeDouble, 5, Op::Sub, kTypeByte, 2, true, 3},
      {kTypeByte, 250, Op::Add, kTypeInt, 10, true, 4},
      {kTypeByte, 3, Op::Sub, kTypeInt, 5, true, 254},
      {kTypeByte, 16, Op::Mul, kTypeByte, 16, true, 0},
      {kTypeByte, 200, Op::Add, kTypeDouble, 1.9, true, 201},
      {kTypeByte, 10, Op::Sub, kTypeInt, 300, true, 222},
      {kTypeByte, 10, Op::Div, kTypeInt, 2, false, 10},
      {kTypeByte, 10, Op::Mod, kTypeInt, 3, false, 10},
      {kTypeByte, 10, Op::Add, kTypeGI, 3, false, 10},
  };
  for (const Case& c : cases) {
    auto t = Num(c.tt, c.t);
    auto r = Num(c.rt, c.r);
    SCOPED_TRACE(::testing::Message() << "type " << c.tt << " " << c.t << " op " << int(c.op) << " " << c.r);
    EXPECT_EQ(Apply(*t, c.op, r.get()), c.ok);
    // Checked for refused rows too, since a refusal must leave the target untouched.
    EXPECT_DOUBLE_EQ(Read(*t), c.want);
  }
}

TEST(CompoundAssign, RefusedTargetsAndOperands) {
  auto one = Num(kTypeInt, 1);
  for (int type : {kTypeBool, kTypeString}) {
    SymbolRecord t("t", type, 0, nullptr, 0);
    EXPECT_FALSE(t.AddAssignValue(one.get()));
  }
  auto arr = Array<int32_t>(kTypeInt, {2}, {1, 2});
  EXPECT_FALSE(arr->AddAssignValue(one.get()));
  auto c = Num(kTypeInt, 1);
  // The storage class is changed after creation, so the record already holds 1 and only the
  // constant rule can refuse the writes.
  c->m_storageType = kStorageConst;
  EXPECT_FALSE(c->AddAssignValue(one.get()));
  EXPECT_FALSE(c->SelfInc());
  // A group input with no signal bound has no value to read, unlike the bound ones in the table.
  SymbolRecord unbound("g", kTypeGI, 0, nullptr, 0);
  auto t = Num(kTypeInt, 1);
  EXPECT_FALSE(t->AddAssignValue(&unbound));

  auto limited = Num(kTypeInt, 90);
  limited->SetMin(IdentValue(new int32_t[1]{0}));
  limited->SetMax(IdentValue(new int32_t[1]{100}));
  auto twenty = Num(kTypeInt, 20);
  // 90 + 20 = 110 exceeds the maximum of 100; the sum is refused, not clamped.
  EXPECT_FALSE(limited->AddAssignValue(twenty.get()));
  EXPECT_EQ(Val<int32_t>(*limited), 90);
}

TEST(Increments, WrapAndLimits) {
  auto b = Num(kTypeByte, 255);
  EXPECT_TRUE(b->SelfInc());
  EXPECT_EQ(Val<uint8_t>(*b), 0);
  EXPECT_TRUE(b->SelfDec());
  EXPECT_EQ(Val<uint8_t>(*b), 255);
  auto floor0 = Num(kTypeByte, 0);
  // The check has to see the step before it wraps: 0 - 1 wraps to 255, which would satisfy a
  // minimum of 0.
  floor0->SetMin(IdentValue(new uint8_t[1]{0}));
  EXPECT_FALSE(floor0->SelfDec());
  EXPECT_EQ(Val<uint8_t>(*floor0), 0);
  auto i = Num(kTypeInt, 2147483647);
  EXPECT_TRUE(i->SelfInc());
  EXPECT_EQ(Val<int32_t>(*i), std::numeric_limits<int32_t>::min());
  auto d = Num(kTypeDouble, 1.5);
  EXPECT_TRUE(d->SelfDec());
  EXPECT_EQ(Val<double>(*d), 0.5);
  // Neighbouring doubles here are 16 apart, so the sum rounds back to 1e17 and the step reports
  // failure. NaN plus one also leaves no usable step.
  auto huge = Num(kTypeDouble, 1e17);  // adding one is lost at this magnitude
  EXPECT_FALSE(huge->SelfInc());
  auto nan = Num(kTypeDouble, NAN);
  EXPECT_FALSE(nan->SelfInc());
  SymbolRecord s("s", kTypeString, 0, nullptr, 0);
  EXPECT_FALSE(s.SelfInc());
}
