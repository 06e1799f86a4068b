// Operators on language values: the result type or refusal of every pair of scalar
// types under each operator, values at the edges (32-bit wrap, divisions, real
// tolerance), precedence and associativity, signals, arrays and the unary operators.

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "compiler/expression.h"
#include "compiler/expression_operators.h"
#include "support/language_fixture.h"

namespace {

class Operators : public varnos::test::LanguageTest {
 protected:
  template <typename T>
  static std::unique_ptr<SymbolRecord> Val(int type, const T& v) {
    std::unique_ptr<SymbolRecord> r = expr_values::NewScalar(type);
    *static_cast<T*>(r->GetValue()) = v;
    return r;
  }
  // A bound digital or group signal variable holding `v`.
  static std::unique_ptr<SymbolRecord> Signal(int type, int v) {
    std::unique_ptr<SymbolRecord> r = expr_values::NewScalar(type);
    SignalT<int>& s = *static_cast<SignalT<int>*>(r->GetValue());
    s.m_value.reset(new int(v));
    s.m_valueMutex.reset(new RTT::os::Mutex);
    s.m_bound = true;
    return r;
  }
  static std::unique_ptr<SymbolRecord> Analog(double v, bool bound = true) {
    std::unique_ptr<SymbolRecord> r = expr_values::NewScalar(kTypeAO);
    AOSignal& s = *static_cast<AOSignal*>(r->GetValue());
    s.m_value.reset(new double(v));
    s.m_valueMutex.reset(new RTT::os::Mutex);
    s.m_bound = bound;
    return r;
  }
  // "type:value" of the result, the code the operator reported, or "-" for a refusal
  // without a code of its own (the node then reports the generic one).
  std::string Eval(int code, const SymbolRecord& l, const SymbolRecord& r) {
    C().ClearError();
    std::unique_ptr<SymbolRecord> out;
    if (!expr_ops::Binary(&C(), code, l, r, out)) return C().m_errorLevel ? C().m_errorCode : "-";
    return std::to_string(out->GetType()) + ":" + out->GetValueStr();
  }
};

// One value of each scalar type: int, double, bool, byte, string, intnum.
const char kTypes[] = "idbysn";

}  // namespace

TEST_F(Operators, EveryScalarTypePair) {
  std::unique_ptr<SymbolRecord> values[6] = {Val<int32_t>(kTypeInt, 7),      Val<double>(kTypeDouble, 2.5),
                                             Val<bool>(kTypeBool, true),     Val<uint8_t>(kTypeByte, 200),
                                             Val<std::string>(kTypeString, "ab"), Val<int32_t>(kTypeIntNum, 3)};
  // Rows: left operand, columns: right operand, both in the order of kTypes. A letter is
  // the result's type, "6" the refusal "41046", "5" a refused conversion to the common
  // type (the generic "41045" follows).
  struct Matrix {
    int code;
    const char* name;
    const char* rows[6];
  };
  const Matrix matrices[] = {
      {kExprAdd, "+", {"id6y55", "dd6y55", "666555", "yy5y55", "5555s5", "555556"}},
      {kExprSub, "-", {"id6y55", "dd6y55", "666555", "yy5y55", "555565", "555556"}},
      {kExprMul, "*", {"id6655", "dd6655", "666555", "665655", "555565", "555556"}},
      {kExprDiv, "/", {"id6655", "dd6655", "666555", "665655", "555565", "555556"}},
      {kExprMod, "%", {"id6655", "dd6655", "666555", "665655", "555565", "555556"}},
      {kExprLess, "<", {"bb6b55", "bb6b55", "666555", "bb5b55", "555565", "555556"}},
      {kExprEqual, "==", {"bbbb55", "bbbb55", "bbb555", "bb5b55", "5555b5", "55555b"}},
      {kExprNotEqual, "!=", {"bbbb55", "bbbb55", "bbb555", "bb5b55", "5555b5", "555556"}},
      {kExprAnd, "&&", {"bbbb55", "bbbb55", "bbb555", "bb5b55", "555565", "555556"}},
      {kExprOr, "||", {"bbbb55", "bbbb55", "bbb555", "bb5b55", "555565", "555556"}},
  };
  const std::string typeCodes[6] = {"1", "2", "3", "29", "4", "18"};
  for (const Matrix& m : matrices) {
    for (int l = 0; l < 6; ++l) {
      for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(::testing::Message() << kTypes[l] << " " << m.name << " " << kTypes[r]);
        const std::string got = Eval(m.code, *values[l], *values[r]);
        const char want = m.rows[l][r];
        if (want == '6') EXPECT_EQ(got, "41046");
        else if (want == '5') EXPECT_EQ(got, "-");
        else EXPECT_EQ(got.substr(0, got.find(':')), typeCodes[std::string(kTypes).find(want)]) << got;
      }
    }
  }
  // Structured values and arrays take none of them, dot and cross aside.
  std::unique_ptr<SymbolRecord> target = Val<Rob_Pos_Struct>(kTypeRobTarget, Rob_Pos_Struct());
  EXPECT_EQ(Eval(kExprAdd, *target, *target), "41046");
  EXPECT_EQ(Eval(kExprEqual, *target, *values[0]), "-");
  EXPECT_EQ(Eval(kExprCross, *values[0], *values[0]), "41046");
}

TEST_F(Operators, ValuesThroughTheParser) {
  StartScratch();
  for (const char* decl : {"int ri", "double rd", "bool rb", "byte ry", "string rs", "intnum n1", "intnum n2"})
    ASSERT_EQ(Line(decl), 0) << decl;
  struct Case {
    const char* line;
    const char* variable;
    const char* value;  // display text, or the error code of the line
  };
  const Case cases[] = {
      {"ri = 7 / 2", "ri", "3"},
      {"ri = -7 / 2", "ri", "-3"},
      {"ri = -7 % 2", "ri", "-1"},
      {"ri = 7 % -2", "ri", "1"},
      {"rd = 7.5 % 2", "rd", "1.5"},
      {"rd = -7.5 % 2", "rd", "-1.5"},
      {"ri = 2147483647 + 1", "ri", "-2147483648"},
      {"ri = -2147483647 - 2", "ri", "2147483647"},
      {"ri = 65536 * 65536", "ri", "0"},
      {"ri = 1 / 0", "ri", "41046"},
      {"ri = 1 % 0", "ri", "41046"},
      {"ri = (-2147483647 - 1) / -1", "ri", "41046"},
      {"ri = (-2147483647 - 1) % -1", "ri", "41046"},
      {"rd = 1.0 / 0.00000001", "rd", "41046"},
      {"rd = 1.0 / 0.000001", "rd", "1000000"},
      {"rd = 3 + 2.5", "rd", "5.5"},
      {"ry = 200", "ry", "200"},
      {"ry = ry + 100", "ry", "44"},
      {"ry = ry - 100", "ry", "200"},
      {"ry = ry + 0.9", "ry", "200"},  // the real truncates to byte 0
      {"rs = \"ab\" + \"cd\"", "rs", "abcd"},
      {"rs = \"ab\" + 1", "rs", "41045"},
      {"rb = \"ab\" < \"cd\"", "rb", "41046"},
      {"rb = \"ab\" == \"AB\"", "rb", "0"},
      {"rb = 0.1 + 0.2 == 0.3", "rb", "1"},
      {"rb = 1.0 == 1.0000002", "rb", "0"},
      {"rb = 1.0 == 1.00000009", "rb", "1"},
      {"rb = 1 == TRUE", "rb", "1"},
      {"rb = TRUE + 1", "rb", "41046"},
      {"rb = 2 && 0.5", "rb", "1"},
      {"rb = 0.00000001 && TRUE", "rb", "0"},
      {"rb = 0.00000001 && 1.0", "rb", "1"},
      {"rb = n1 == n2", "rb", "0"},  // two zero interrupt numbers are not equal
      {"rb = n1 != n2", "rb", "41046"},
      {"ri = 2 + 3 * 4", "ri", "14"},
      {"ri = (2 + 3) * 4", "ri", "20"},
      {"ri = 10 - 4 - 3", "ri", "3"},
      {"ri = 100 / 10 / 5", "ri", "2"},
      {"ri = - - 5", "ri", "5"},
      {"ri = -2 * 3 + +4", "ri", "-2"},
      {"rb = 1 < 2 == TRUE", "rb", "1"},
      {"rb = TRUE || FALSE && FALSE", "rb", "1"},
      {"rb = !5", "rb", "0"},
      {"rb = !0.00000001", "rb", "1"},
      {"rb = !\"x\"", "rb", "41040"},
      {"ri = -(-2147483647 - 1)", "ri", "-2147483648"},
      {"ry = -ry", "ry", "41039"},
      {"rs = +\"x\"", "rs", "41038"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Line(c.line), 0);
    const std::string got = Error().empty() ? Var(c.variable)->GetValueStr() : Error();
    EXPECT_EQ(got, c.value);
  }
}

TEST_F(Operators, SignalOperands) {
  auto a5 = Analog(5.0), a50005 = Analog(5.0005), a2 = Analog(2.0), a4 = Analog(4.0), a0 = Analog(0.0);
  auto g3 = Signal(kTypeGI, 3), g0 = Signal(kTypeGO, 0), d1 = Signal(kTypeDI, 1), d0 = Signal(kTypeDO, 0);
  auto i5 = Val<int32_t>(kTypeInt, 5), i3 = Val<int32_t>(kTypeInt, 3), i10 = Val<int32_t>(kTypeInt, 10);
  auto r2 = Val<double>(kTypeDouble, 2.0), t = Val<bool>(kTypeBool, true), i1 = Val<int32_t>(kTypeInt, 1);
  struct Case {
    int code;
    const SymbolRecord& l;
    const SymbolRecord& r;
    const char* want;
  };
  const Case cases[] = {
      {kExprEqual, *a50005, *a5, "3:1"},      // within 0.001
      {kExprLessEqual, *a5, *a5, "3:1"},      // the threshold is +0.001 in all four
      {kExprLess, *a5, *a5, "3:1"},
      {kExprGreaterEqual, *a5, *a5, "3:0"},
      {kExprGreater, *a5, *a5, "3:0"},
      {kExprSub, *i5, *a2, "2:3"},
      {kExprSub, *a2, *i5, "2:-3"},
      {kExprDiv, *i10, *a4, "2:2.5"},
      {kExprDiv, *i10, *a0, "-"},             // a zero divisor fails without a code of its own
      {kExprEqual, *a5, *i5, "-"},            // an analog value compares with a double only
      {kExprMod, *a5, *a2, "41046"},
      {kExprAdd, *g3, *i5, "1:8"},
      {kExprMul, *g3, *r2, "2:6"},
      {kExprDiv, *i5, *g0, "-"},
      {kExprEqual, *g3, *i3, "3:1"},
      {kExprLess, *g3, *r2, "-"},             // group orderings take an int only
      {kExprEqual, *d1, *t, "3:1"},
      {kExprEqual, *d1, *d0, "3:0"},
      {kExprAnd, *d1, *t, "3:1"},
      {kExprEqual, *d1, *i1, "-"},            // a digital value against an int is refused
      {kExprAdd, *d1, *d1, "41046"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.l.GetType() << " " << c.code << " " << c.r.GetType());
    EXPECT_EQ(Eval(c.code, c.l, c.r), c.want);
  }
  // An unbound signal has no value: the operator fails.
  auto unbound = Analog(1.0, false);
  EXPECT_EQ(Eval(kExprAdd, *unbound, *i5), "-");
}

TEST_F(Operators, ArraysDotAndInverse) {
  StartScratch({"int m23[2][3] = {{1, 2, 3}, {4, 5, 6}}", "int m32[3][2] = {{1, 2}, {3, 4}, {5, 6}}",
                "int p22[2][2]", "double q22[2][2]", "int v3[3] = {1, 2, 3}", "int w3[3] = {4, 5, 6}",
                "int w4[4] = {1, 2, 3, 4}", "double m4[4][4] = {{2, 0, 0, 1}, {0, 3, 0, 0}, {1, 0, 4, 0}, {0, 0, 0, 5}}",
                "double r4[4][4]", "double s3[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}", "double sv[3]", "int ri"});
  EXPECT_EQ(Line("p22 = m23 * m32"), 0) << Error();
  EXPECT_EQ(Get<int32_t>("p22", 0), 22);
  EXPECT_EQ(Get<int32_t>("p22", 1), 28);
  EXPECT_EQ(Get<int32_t>("p22", 2), 49);
  EXPECT_EQ(Get<int32_t>("p22", 3), 64);
  EXPECT_EQ(Line("p22 = m23 * m23"), 0);
  EXPECT_EQ(Error(), "41046");
  EXPECT_EQ(Line("sv = v3 * 2.5"), 0) << Error();
  EXPECT_EQ(Get<double>("sv", 2), 7.5);
  EXPECT_EQ(Line("ri = v3 dot w3"), 0) << Error();
  EXPECT_EQ(Get<int32_t>("ri"), 32);
  EXPECT_EQ(Line("ri = v3 dot w4"), 0);
  EXPECT_EQ(Error(), "41046");
  EXPECT_EQ(Line("ri = v3 cross w3"), 0);
  EXPECT_EQ(Error(), "41046");
  EXPECT_EQ(Line("r4 = inv m4 * m4"), 0) << Error();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(Get<double>("r4", i * 4 + j), i == j ? 1.0 : 0.0, 1e-12) << i << j;
  EXPECT_EQ(Line("q22 = inv p22"), 0);
  EXPECT_EQ(Error(), "41041");  // 2 by 2
  EXPECT_EQ(Line("sv = inv s3"), 0);
  EXPECT_EQ(Error(), "41041");  // singular
}
