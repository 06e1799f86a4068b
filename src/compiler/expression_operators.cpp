/*
 * Computes the language's binary and unary operators on records. Binary tries its routes in a
 * fixed order: dot product, array multiplication, the signal rules, and last a conversion to one
 * common type followed by the routine for that type. The result goes into a new record, and a
 * route that fails returns false with `out` left as the caller gave it. Some refusals report a
 * code first, others return silently. Unary works in place on the record it is given, except for
 * the matrix inverse, which puts a new record in its place.
 */
#include "compiler/expression_operators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <Eigen/Dense>

#include "compiler/compiler.h"
#include "compiler/expression.h"
#include "compiler/symbol_record_struct.h"

namespace expr_ops {

namespace {

constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Keeps the low 32 bits and reads them as a signed number: 2147483647 + 1, computed in 64 bits as
// 2147483648, comes back as -2147483648. Callers widen to int64_t before the operation, since
// overflow in 32-bit signed arithmetic is undefined in C++.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

void Report(Compiler* c, const char* code) { c->ReportError(kErrorRun, code, ""); }

// Relies on the ordering codes being consecutive; another code placed between them would pass as
// an ordering and be computed by Compare as `>=`.
bool IsComparison(int code) { return code >= kExprLess && code <= kExprGreaterEqual; }

// Reads element `i` of the storage as T without any check: the caller must already know that the
// value is not null, that it holds T and that `i` is in range. The reference is writable although
// the record is const, so a write through it changes the record itself.
template <typename T>
T& At(const SymbolRecord& r, int i = 0) {
  return static_cast<T*>(r.GetValue())[i];
}

// `type` and T must describe the same storage, as nothing here compares them: kTypeInt goes with
// int32_t, kTypeByte with uint8_t, kTypeString with std::string.
template <typename T>
std::unique_ptr<SymbolRecord> Result(int type, const T& v) {
  std::unique_ptr<SymbolRecord> out = expr_values::NewScalar(type);
  At<T>(*out) = v;
  return out;
}

std::unique_ptr<SymbolRecord> BoolResult(bool v) { return Result<bool>(kTypeBool, v); }

// --- scalars of one common type ---------------------------------------------------------

template <typename T>
bool Compare(int code, T a, T b) {
  // The default case takes whatever the first three do not, so callers rule out codes that are not
  // orderings beforehand.
  switch (code) {
    case kExprLess: return a < b;
    case kExprGreater: return a > b;
    case kExprLessEqual: return a <= b;
    default: return a >= b;
  }
}

// Equality (exact), the logic operators and, for ordered types, the orderings; anything
// else is refused with "41046".
template <typename T>
bool EqualityLogicOrder(Compiler* c, int code, T a, T b, bool ordered, std::unique_ptr<SymbolRecord>& out) {
  switch (code) {
    case kExprEqual: out = BoolResult(a == b); return true;
    case kExprNotEqual: out = BoolResult(a != b); return true;
    case kExprAnd: out = BoolResult(a != T() && b != T()); return true;  // a NaN counts as non-zero
    case kExprOr: out = BoolResult(a != T() || b != T()); return true;
    default:
      // With `ordered` false only the orderings are lost; equality and logic stay available, which
      // is what bool operands get. Arithmetic codes that a type's own routine does not take also
      // end up here and are refused.
      if (ordered && IsComparison(code)) {
        out = BoolResult(Compare(code, a, b));
        return true;
      }
      Report(c, "41046");
      return false;
  }
}

bool IntOp(Compiler* c, int code, int32_t a, int32_t b, std::unique_ptr<SymbolRecord>& out) {
  switch (code) {
    case kExprAdd: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) + b)); return true;
    case kExprSub: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) - b)); return true;
    case kExprMul: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) * b)); return true;
    case kExprDiv:
    case kExprMod:
      // The smallest int divided by -1 has no 32-bit result: refused like a zero divisor.
      if (b == 0 || (a == kIntMin && b == -1)) {
        Report(c, "41046");
        return false;
      }
      // C++ division truncates toward zero and the remainder takes the sign of the dividend: -7 /
      // 2 gives -3 and -7 % 2 gives -1.
      out = Result<int32_t>(kTypeInt, code == kExprDiv ? a / b : a % b);
      return true;
    default: return EqualityLogicOrder(c, code, a, b, true, out);
  }
}

bool RealOp(Compiler* c, int code, double a, double b, std::unique_ptr<SymbolRecord>& out) {
  switch (code) {
    case kExprAdd: out = Result<double>(kTypeDouble, a + b); return true;
    case kExprSub: out = Result<double>(kTypeDouble, a - b); return true;
    case kExprMul: out = Result<double>(kTypeDouble, a * b); return true;
    case kExprDiv:
    case kExprMod:
      // Written as a negated `>=` so that a NaN divisor, for which the comparison is false, is
      // refused along with one close to zero.
      if (!(std::fabs(b) >= kRealEqualEps)) {
        Report(c, "41046");
        return false;
      }
      out = Result<double>(kTypeDouble, code == kExprDiv ? a / b : std::fmod(a, b));
      return true;
    // The tolerance applies to equality alone, while the orderings go on to the exact comparison.
    // So 1.0 and 1.00000005 are equal here, yet `<` between them is still true.
    case kExprEqual: out = BoolResult(std::fabs(a - b) < kRealEqualEps); return true;
    case kExprNotEqual: out = BoolResult(!(std::fabs(a - b) < kRealEqualEps)); return true;
    default: return EqualityLogicOrder(c, code, a, b, true, out);
  }
}

bool ByteOp(Compiler* c, int code, uint8_t a, uint8_t b, std::unique_ptr<SymbolRecord>& out) {
  switch (code) {
    // C++ adds bytes as int, and the cast back keeps the result modulo 256: 250 + 10 gives 4, and
    // in the subtraction below 3 - 5 gives 254.
    case kExprAdd: out = Result<uint8_t>(kTypeByte, static_cast<uint8_t>(a + b)); return true;
    case kExprSub: out = Result<uint8_t>(kTypeByte, static_cast<uint8_t>(a - b)); return true;
    default: return EqualityLogicOrder(c, code, a, b, true, out);
  }
}

bool BoolOp(Compiler* c, int code, bool a, bool b, std::unique_ptr<SymbolRecord>& out) {
  return EqualityLogicOrder(c, code, a, b, false, out);
}

bool StringOp(Compiler* c, int code, const std::string& a, const std::string& b, std::unique_ptr<SymbolRecord>& out) {
  switch (code) {
    case kExprAdd: out = Result<std::string>(kTypeString, a + b); return true;
    case kExprEqual: out = BoolResult(a == b); return true;
    case kExprNotEqual: out = BoolResult(a != b); return true;
    default: Report(c, "41046"); return false;
  }
}

// Both operands hold `type`.
bool SameType(Compiler* c, int code, int type, const SymbolRecord& l, const SymbolRecord& r,
              std::unique_ptr<SymbolRecord>& out) {
  switch (type) {
    case kTypeInt: return IntOp(c, code, At<int32_t>(l), At<int32_t>(r), out);
    case kTypeDouble: return RealOp(c, code, At<double>(l), At<double>(r), out);
    case kTypeByte: return ByteOp(c, code, At<uint8_t>(l), At<uint8_t>(r), out);
    case kTypeBool: return BoolOp(c, code, At<bool>(l), At<bool>(r), out);
    case kTypeString: return StringOp(c, code, At<std::string>(l), At<std::string>(r), out);
    case kTypeIntNum:
      // Equality is the only operator this type has, and 0 matches nothing: 5 == 5 is true, 0 == 0
      // is false. `!=` is refused, not answered as the opposite.
      if (code == kExprEqual) {
        out = BoolResult(At<int32_t>(l) == At<int32_t>(r) && At<int32_t>(l) != 0);
        return true;
      }
      Report(c, "41046");
      return false;
    default:
      Report(c, "41046");
      return false;
  }
}

// The lower type code is converted to the higher one; a refused conversion fails
// without a report of its own.
bool CommonType(Compiler* c, int code, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out) {
  const int lt = l.GetType(), rt = r.GetType();
  // Equal types skip the conversion, so two arrays reach SameType as kTypeArray and are refused
  // there.
  if (lt == rt) return SameType(c, code, lt, l, r, out);
  const bool leftLower = lt < rt;
  SymbolRecord converted(leftLower ? l : r, 0);
  if (!converted.ChangeToType(static_cast<unsigned char>(std::max(lt, rt)), 0)) return false;
  // The converted copy takes the side of the operand it came from, because subtraction, division
  // and the orderings depend on which operand is left and which is right.
  return leftLower ? SameType(c, code, rt, converted, r, out) : SameType(c, code, lt, l, converted, out);
}

// --- signal operands ---------------------------------------------------------------------

enum SignalKind { kNoSignal, kDigital, kGroup, kAnalog };

SignalKind KindOf(int type) {
  switch (type) {
    case kTypeDI: case kTypeDO: return kDigital;
    case kTypeGI: case kTypeGO: return kGroup;
    case kTypeAO: case kTypeAI: return kAnalog;
    default: return kNoSignal;
  }
}

bool ReadAnalog(const SymbolRecord& r, double& v) {
  if (!r.GetValue()) return false;
  // A type other than kTypeAO is read as an AISignal, so KindOf must have given kAnalog before
  // this is called.
  return r.GetType() == kTypeAO ? static_cast<const AOSignal*>(r.GetValue())->GetValue(v)
                                : static_cast<const AISignal*>(r.GetValue())->GetValue(v);
}

bool ReadDiscrete(const SymbolRecord& r, int32_t& v) {
  if (!r.GetValue()) return false;
  int s = 0;
  // Digital and group signals, inputs and outputs alike, are read through the same SignalT<int>
  // view. `v` is written only after a successful read.
  if (!static_cast<const SignalT<int>*>(r.GetValue())->GetValue(s)) return false;
  v = s;
  return true;
}

// Value of an int, double or bool operand as a real.
double NumberOf(const SymbolRecord& r) {
  // The default case reads the storage as a bool, so callers let through only the types that
  // IsNumber accepts.
  switch (r.GetType()) {
    case kTypeInt: return At<int32_t>(r);
    case kTypeDouble: return At<double>(r);
    default: return At<bool>(r) ? 1.0 : 0.0;
  }
}

bool IsNumber(int type, bool withBool) {
  return type == kTypeInt || type == kTypeDouble || (withBool && type == kTypeBool);
}

// A value of an analog pair with the tolerance rule of the orderings.
bool AnalogCompare(int code, double a, double b) {
  const double d = a - b;
  switch (code) {
    case kExprGreater: return d > kAnalogEqualEps;
    case kExprGreaterEqual: return d >= kAnalogEqualEps;
    case kExprLess: return d < kAnalogEqualEps;
    default: return d <= kAnalogEqualEps;
  }
}

// Analog signal with another analog signal or a number. `handled` false: no rule.
bool AnalogRule(int code, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out,
                bool& handled) {
  const bool both = KindOf(l.GetType()) == kAnalog && KindOf(r.GetType()) == kAnalog;
  const int other = KindOf(l.GetType()) == kAnalog ? r.GetType() : l.GetType();
  // The accepted partner depends on the operator: a bool may be added, subtracted or ordered
  // against an analog value but not multiplied or divided, and equality takes a double but no int
  // or bool. For a pair left out here `handled` becomes false and Binary goes on to CommonType.
  switch (code) {
    case kExprAdd: case kExprSub: handled = both || IsNumber(other, true); break;
    case kExprMul: case kExprDiv: handled = both || IsNumber(other, false); break;
    case kExprEqual: case kExprNotEqual: handled = both || other == kTypeDouble; break;
    default: handled = IsComparison(code) && (both || IsNumber(other, true)); break;
  }
  if (!handled) return false;
  double a = 0.0, b = 0.0;
  // For a plain number the comma expression stores the value and yields false, so the return is
  // taken only when a signal cannot be read. `handled` is already true by then, which keeps Binary
  // from trying the pair again through a conversion.
  if (KindOf(l.GetType()) == kAnalog ? !ReadAnalog(l, a) : (a = NumberOf(l), false)) return false;
  if (KindOf(r.GetType()) == kAnalog ? !ReadAnalog(r, b) : (b = NumberOf(r), false)) return false;
  switch (code) {
    case kExprAdd: out = Result<double>(kTypeDouble, a + b); return true;
    case kExprSub: out = Result<double>(kTypeDouble, a - b); return true;
    case kExprMul: out = Result<double>(kTypeDouble, a * b); return true;
    case kExprDiv:
      // Only an exact zero is refused, and without a report; a divisor of 1e-9 is used here,
      // whereas RealOp refuses it.
      if (b == 0.0) return false;
      out = Result<double>(kTypeDouble, a / b);
      return true;
    case kExprEqual: out = BoolResult(std::fabs(a - b) <= kAnalogEqualEps); return true;
    case kExprNotEqual: out = BoolResult(!(std::fabs(a - b) <= kAnalogEqualEps)); return true;
    default: out = BoolResult(AnalogCompare(code, a, b)); return true;
  }
}

// Group signal with another group signal, an int or a double.
bool GroupRule(int code, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out,
               bool& handled) {
  const bool both = KindOf(l.GetType()) == kGroup && KindOf(r.GetType()) == kGroup;
  const int other = KindOf(l.GetType()) == kGroup ? r.GetType() : l.GetType();
  const bool arithmetic = code >= kExprMul && code <= kExprSub;  // *, /, %, +, -
  const bool withInt = both || other == kTypeInt;
  // A double partner is accepted for arithmetic only. Comparing a group signal with a double
  // leaves `handled` false, and CommonType settles it.
  handled = (arithmetic && (withInt || other == kTypeDouble)) ||
            ((IsComparison(code) || code == kExprEqual || code == kExprNotEqual) && withInt);
  if (!handled) return false;
  if (withInt) {
    int32_t a = 0, b = 0;
    if (KindOf(l.GetType()) == kGroup ? !ReadDiscrete(l, a) : (a = At<int32_t>(l), false)) return false;
    if (KindOf(r.GetType()) == kGroup ? !ReadDiscrete(r, b) : (b = At<int32_t>(r), false)) return false;
    switch (code) {
      case kExprAdd: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) + b)); return true;
      case kExprSub: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) - b)); return true;
      case kExprMul: out = Result<int32_t>(kTypeInt, Wrap(int64_t(a) * b)); return true;
      case kExprDiv: case kExprMod:
        // The same two cases that IntOp refuses, but with no report made here.
        if (b == 0 || (a == kIntMin && b == -1)) return false;
        out = Result<int32_t>(kTypeInt, code == kExprDiv ? a / b : a % b);
        return true;
      case kExprEqual: out = BoolResult(a == b); return true;
      case kExprNotEqual: out = BoolResult(a != b); return true;
      default: out = BoolResult(Compare(code, a, b)); return true;
    }
  }
  // A group signal with a double, computed in double.
  double a = 0.0, b = 0.0;
  // Only a group signal with a double and an arithmetic code gets this far, as withInt covered the
  // other accepted pairs. The default case below therefore stands for `/` and `%`.
  int32_t g = 0;
  const bool groupLeft = KindOf(l.GetType()) == kGroup;
  if (!ReadDiscrete(groupLeft ? l : r, g)) return false;
  a = groupLeft ? double(g) : At<double>(l);
  b = groupLeft ? At<double>(r) : double(g);
  switch (code) {
    case kExprAdd: out = Result<double>(kTypeDouble, a + b); return true;
    case kExprSub: out = Result<double>(kTypeDouble, a - b); return true;
    case kExprMul: out = Result<double>(kTypeDouble, a * b); return true;
    default:
      // A group divisor 0, or a real divisor of magnitude below 1e-7, fails.
      if (groupLeft ? !(std::fabs(b) >= kRealEqualEps) : g == 0) return false;
      out = Result<double>(kTypeDouble, code == kExprDiv ? a / b : std::fmod(a, b));
      return true;
  }
}

// Digital signal with another digital signal or a bool: equality and the logic operators.
bool DigitalRule(int code, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out,
                 bool& handled) {
  const bool both = KindOf(l.GetType()) == kDigital && KindOf(r.GetType()) == kDigital;
  const int other = KindOf(l.GetType()) == kDigital ? r.GetType() : l.GetType();
  handled = (code == kExprEqual || code == kExprNotEqual || code == kExprAnd || code == kExprOr) &&
            (both || other == kTypeBool);
  if (!handled) return false;
  int32_t a = 0, b = 0;
  if (KindOf(l.GetType()) == kDigital ? !ReadDiscrete(l, a) : (a = At<bool>(l) ? 1 : 0, false)) return false;
  if (KindOf(r.GetType()) == kDigital ? !ReadDiscrete(r, b) : (b = At<bool>(r) ? 1 : 0, false)) return false;
  // Against a bool, a signal that reads 2 becomes 1 and so equals true. Between two digital
  // signals the values are compared as read, so 2 and 1 differ.
  if (!both) {
    // A digital value against a bool compares "non-zero" with it.
    a = a != 0;
    b = b != 0;
  }
  switch (code) {
    case kExprEqual: out = BoolResult(a == b); return true;
    case kExprNotEqual: out = BoolResult(a != b); return true;
    case kExprAnd: out = BoolResult(a != 0 && b != 0); return true;
    default: out = BoolResult(a != 0 || b != 0); return true;
  }
}

bool SignalRules(int code, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out,
                 bool& handled) {
  const SignalKind lk = KindOf(l.GetType()), rk = KindOf(r.GetType());
  // Preset for a pair without signals, where no rule function runs to set it.
  handled = false;
  if (lk == kNoSignal && rk == kNoSignal) return false;
  // The order decides mixed pairs: an analog signal with a group or digital one goes to
  // AnalogRule, and a group with a digital one to GroupRule, and neither has a rule for such a
  // pair. DigitalRule thus sees digital signals only with each other or with an operand that is no
  // signal.
  if (lk == kAnalog || rk == kAnalog) return AnalogRule(code, l, r, out, handled);
  if (lk == kGroup || rk == kGroup) return GroupRule(code, l, r, out, handled);
  return DigitalRule(code, l, r, out, handled);
}

// --- arrays ----------------------------------------------------------------------------------

int ElementTypeOf(const SymbolRecord& r) { return r.GetType() == kTypeArray ? r.GetMemberType() : r.GetType(); }

// An array stays kTypeArray and only its members change type, so for an array the target goes in
// the second argument.
bool ConvertTo(SymbolRecord& r, int type) {
  return r.GetType() == kTypeArray ? r.ChangeToType(kTypeArray, type) : r.ChangeToType(static_cast<unsigned char>(type), 0);
}

// Takes both running totals of the matrix product and stores the one that belongs to `type`, which
// must be int or double.
void StoreElement(SymbolRecord& r, int type, int i, double realValue, int64_t intValue) {
  if (type == kTypeInt) At<int32_t>(r, i) = Wrap(intValue);
  else At<double>(r, i) = realValue;
}

bool ArrayMultiply(Compiler* c, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out) {
  // As in CommonType the higher type code is the target, but here an array counts with the type of
  // its members.
  const int common = std::max(ElementTypeOf(l), ElementTypeOf(r));
  if (common != kTypeInt && common != kTypeDouble) {
    Report(c, "41046");
    return false;
  }
  std::unique_ptr<SymbolRecord> a(new SymbolRecord(l, 0)), b(new SymbolRecord(r, 0));
  if (!ConvertTo(*a, common) || !ConvertTo(*b, common)) {
    Report(c, "41046");
    return false;
  }
  if (a->GetType() != kTypeArray || b->GetType() != kTypeArray) {
    // Scalar times array: every element of the array times the scalar.
    std::unique_ptr<SymbolRecord>& array = a->GetType() == kTypeArray ? a : b;
    const SymbolRecord& scalar = a->GetType() == kTypeArray ? *b : *a;
    const int n = array->GetArrayMemberNum();
    for (int i = 0; i < n; ++i) {
      if (common == kTypeInt) At<int32_t>(*array, i) = Wrap(int64_t(At<int32_t>(*array, i)) * At<int32_t>(scalar));
      else At<double>(*array, i) *= At<double>(scalar);
    }
    // Leaves the result without a name, like the matrix product below, which is built with an
    // empty one.
    array->SetName("");
    out = std::move(array);
    return true;
  }
  // Both sides must have two dimensions, and the columns of the left must equal the rows of the
  // right: 2x3 times 3x4 gives 2x4. A one-dimensional array is refused, not read as a row or
  // column.
  if (a->GetIndexNumber() != 2 || b->GetIndexNumber() != 2 || a->GetIndexs()[1] != b->GetIndexs()[0]) {
    Report(c, "41046");
    return false;
  }
  const int rows = a->GetIndexs()[0], inner = a->GetIndexs()[1], cols = b->GetIndexs()[1];
  const int dims[2] = {rows, cols};
  out.reset(new SymbolRecord("", kTypeArray, 2, dims, common));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      double sum = 0.0;
      int64_t isum = 0;
      for (int k = 0; k < inner; ++k) {
        // Elements lie row by row, so with 3 columns element (1, 2) is at 1 * 3 + 2 = 5. Wrapping
        // after each term keeps the 64-bit sum from overflowing and gives the same 32 bits as
        // wrapping once at the end.
        if (common == kTypeInt) isum = Wrap(isum + int64_t(At<int32_t>(*a, i * inner + k)) * At<int32_t>(*b, k * cols + j));
        else sum += At<double>(*a, i * inner + k) * At<double>(*b, k * cols + j);
      }
      StoreElement(*out, common, i * cols + j, sum, isum);
    }
  }
  return true;
}

bool DotProduct(Compiler* c, const SymbolRecord& l, const SymbolRecord& r, std::unique_ptr<SymbolRecord>& out) {
  auto vectorLike = [](const SymbolRecord& x) {
    return x.GetType() == kTypeArray && x.GetIndexNumber() == 1 &&
           (x.GetMemberType() == kTypeInt || x.GetMemberType() == kTypeDouble);
  };
  if (!vectorLike(l) || !vectorLike(r) || l.GetArrayMemberNum() != r.GetArrayMemberNum()) {
    Report(c, "41046");
    return false;
  }
  const int common = std::max(l.GetMemberType(), r.GetMemberType());
  SymbolRecord a(l, 0), b(r, 0);
  if (!a.ChangeToType(kTypeArray, common) || !b.ChangeToType(kTypeArray, common)) {
    Report(c, "41046");
    return false;
  }
  const int n = a.GetArrayMemberNum();
  if (common == kTypeInt) {
    int32_t sum = 0;
    // [1, 2, 3] with [4, 5, 6] gives 4 + 10 + 18 = 32; the sum wraps after each term as in the
    // matrix product.
    for (int i = 0; i < n; ++i) sum = Wrap(int64_t(sum) + int64_t(At<int32_t>(a, i)) * At<int32_t>(b, i));
    out = Result<int32_t>(kTypeInt, sum);
  } else {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += At<double>(a, i) * At<double>(b, i);
    out = Result<double>(kTypeDouble, sum);
  }
  return true;
}

// N is a template parameter because Eigen's computeInverseWithCheck works on fixed sizes up to
// 4x4. The caller must have checked that `m` is an N by N array of int, double or byte. The result
// holds doubles whatever the members were.
template <int N>
bool InvertSquare(const SymbolRecord& m, std::unique_ptr<SymbolRecord>& out) {
  Eigen::Matrix<double, N, N> a;
  const int et = m.GetMemberType();
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const int k = i * N + j;
      a(i, j) = et == kTypeDouble ? At<double>(m, k) : et == kTypeInt ? double(At<int32_t>(m, k)) : double(At<uint8_t>(m, k));
    }
  }
  Eigen::Matrix<double, N, N> inverse;
  bool invertible = false;
  // Eigen compares the magnitude of the determinant with a small threshold, so a matrix of very
  // small entries can count as singular even though an inverse exists mathematically.
  a.computeInverseWithCheck(inverse, invertible);
  if (!invertible) return false;
  const int dims[2] = {N, N};
  out.reset(new SymbolRecord("", kTypeArray, 2, dims, kTypeDouble));
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) At<double>(*out, i * N + j) = inverse(i, j);
  return true;
}

}  // namespace

bool Binary(Compiler* c, int code, const SymbolRecord& left, const SymbolRecord& right,
            std::unique_ptr<SymbolRecord>& out) {
  // Has to come first, because the routes below read the storage through At, which does not test
  // for null.
  if (!left.GetValue() || !right.GetValue()) return false;
  if (code == kExprCross) {
    Report(c, "41046");
    return false;
  }
  if (code == kExprDot) return DotProduct(c, left, right, out);
  // Must be caught before CommonType, which has no rule for arrays. One array operand is enough,
  // as the other may be a scalar.
  if (code == kExprMul && (left.GetType() == kTypeArray || right.GetType() == kTypeArray))
    return ArrayMultiply(c, left, right, out);
  bool handled = false;
  const bool ok = SignalRules(code, left, right, out, handled);
  // `handled` is tested instead of `ok`: a signal rule that applied and failed is final, and only
  // a pair without a rule moves on to the conversion.
  if (handled) return ok;
  return CommonType(c, code, left, right, out);
}

bool Unary(Compiler* c, int code, std::unique_ptr<SymbolRecord>& value) {
  SymbolRecord& v = *value;
  const int t = v.GetType();
  switch (code) {
    case kExprPlus:
      if (t == kTypeInt || t == kTypeDouble) return true;
      Report(c, "41038");
      return false;
    case kExprMinus:
      if (t == kTypeInt) {
        // Negated in 64 bits, because -2147483648 has no positive 32-bit counterpart; it wraps
        // back to -2147483648.
        At<int32_t>(v) = Wrap(-int64_t(At<int32_t>(v)));
        return true;
      }
      if (t == kTypeDouble) {
        At<double>(v) = -At<double>(v);
        return true;
      }
      Report(c, "41039");
      return false;
    case kExprNot:
      if (t == kTypeInt || t == kTypeDouble || t == kTypeByte || t == kTypeBool || t == kTypeDI || t == kTypeDO) {
        if (!v.ChangeToType(kTypeBool, 0)) {
          Report(c, "41042");
          return false;
        }
        // At<bool> is valid only now that the conversion above has changed the storage to a bool;
        // `t` still holds the earlier type.
        At<bool>(v) = !At<bool>(v);
        return true;
      }
      Report(c, "41040");
      return false;
    case kExprInv: {
      const int et = v.GetMemberType();
      const bool numeric = et == kTypeInt || et == kTypeDouble || et == kTypeByte;
      // The array test stands first so that the dimensions are read only from an array, and their
      // number is checked before the second one is used.
      if (t != kTypeArray || !numeric || v.GetIndexNumber() != 2 || v.GetIndexs()[0] != v.GetIndexs()[1]) {
        Report(c, "41041");
        return false;
      }
      std::unique_ptr<SymbolRecord> inverse;
      const int n = v.GetIndexs()[0];
      // A singular matrix has no inverse: refused rather than filled with infinities.
      const bool ok = n == 3 ? InvertSquare<3>(v, inverse) : n == 4 ? InvertSquare<4>(v, inverse) : false;
      if (!ok) {
        Report(c, "41041");
        return false;
      }
      // `v` refers to the record that this assignment destroys, so it must not be used afterwards.
      value = std::move(inverse);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace expr_ops
