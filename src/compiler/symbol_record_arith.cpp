// Compound assignment (+=, -=, *=, /=, %=) and increments on int, double and byte targets.

#include <cmath>
#include <cstdint>
#include <limits>

#include "compiler/symbol_conversion.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"

using namespace symbol_conversion;

namespace {

enum class Op { Add, Sub, Mul, Div, Mod };

constexpr double kIntDivisorEps = 2.220446049250313e-16;  // 2^-52: int target, real divisor
constexpr double kRealDivisorEps = 1e-7;                  // double target, real divisor
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Keeps the low 32 bits, so sums wrap: 2147483647 + 1 gives -2147483648. The sum is formed in 64
// bits because signed 32-bit overflow is undefined.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Products and quotients do not wrap; outside the range they give the same INT32_MIN as
// DoubleToInt. 65536 * 65536 gives -2147483648, where Wrap would give 0.
int32_t FitOrMin(int64_t v) {
  return (v < kIntMin || v > std::numeric_limits<int32_t>::max()) ? kIntMin : static_cast<int32_t>(v);
}

// The right operand: its type and value. Group signals are read once, under their lock.
struct Operand {
  int type = 0;
  int32_t i = 0;
  double d = 0.0;
  uint8_t b = 0;
};

// Copies the operand out before the target is written, and fills just the field that matches its
// type. Types not listed, such as bool, are refused.
bool ReadOperand(SymbolRecord* r, Operand& o) {
  if (!r || !r->GetValue()) return false;
  o.type = r->GetType();
  switch (o.type) {
    case kTypeInt: o.i = *static_cast<int32_t*>(r->GetValue()); return true;
    case kTypeDouble: o.d = *static_cast<double*>(r->GetValue()); return true;
    case kTypeByte: o.b = *static_cast<uint8_t*>(r->GetValue()); return true;
    case kTypeGI: case kTypeGO: return ReadSignalInt(*r, o.i);
    default: return false;
  }
}

// Computes the result without storing it; false refuses the operation and the caller leaves the
// target as it was.
bool IntTarget(int32_t t, const Operand& r, Op op, int32_t& out) {
  const bool gs = r.type == kTypeGI || r.type == kTypeGO;
  switch (op) {
    case Op::Add: case Op::Sub: {
      int64_t v;
      if (r.type == kTypeInt || gs) v = r.i;
      else if (r.type == kTypeByte) v = r.b;
      else v = DoubleToInt(r.d);
      out = Wrap(op == Op::Add ? int64_t(t) + v : int64_t(t) - v);
      return true;
    }
    case Op::Mul:
      // The product is formed as a real and then truncated: 5 * 2.9 = 14.5 gives 14. Add and Sub
      // truncate the operand first, so 5 + 2.9 gives 7.
      if (r.type == kTypeDouble) { out = DoubleToInt(double(t) * r.d); return true; }
      out = FitOrMin(int64_t(t) * (r.type == kTypeByte ? int64_t(r.b) : int64_t(r.i)));
      return true;
    case Op::Div: {
      if (gs) {
        if (r.i == 0) return false;
        // Dividing in 64 bits keeps INT32_MIN / -1 defined; its result 2147483648 does not fit and
        // becomes INT32_MIN.
        out = FitOrMin(int64_t(t) / int64_t(r.i));
        return true;
      }
      const double d = r.type == kTypeDouble ? r.d : r.type == kTypeByte ? double(r.b) : double(r.i);
      // The negated comparison also refuses a NaN divisor, which a plain "less than" test would
      // let through.
      if (!(std::fabs(d) >= kIntDivisorEps)) return false;
      out = DoubleToInt(double(t) / d);
      return true;
    }
    case Op::Mod: {
      // A real divisor is truncated before the zero test, so 0.9 becomes 0 and is refused.
      int32_t d = r.type == kTypeDouble ? DoubleToInt(r.d) : r.type == kTypeByte ? int32_t(r.b) : r.i;
      if (d == 0) return false;
      // INT32_MIN % -1 is undefined in C++, so its remainder 0 is given directly. Otherwise the
      // sign follows the target: -7 % 3 gives -1.
      out = (t == kIntMin && d == -1) ? 0 : t % d;
      return true;
    }
  }
  return false;
}

bool DoubleTarget(double t, const Operand& r, Op op, double& out) {
  const double v = r.type == kTypeDouble ? r.d : r.type == kTypeByte ? double(r.b) : double(r.i);
  switch (op) {
    case Op::Add: out = t + v; return true;
    case Op::Sub: out = t - v; return true;
    case Op::Mul: out = t * v; return true;
    case Op::Div: case Op::Mod:
      // Real divisors need a magnitude of at least 1e-7, and NaN fails that test; int, byte and
      // signal divisors need only be non-zero.
      if (r.type == kTypeDouble ? !(std::fabs(v) >= kRealDivisorEps) : v == 0.0) return false;
      out = op == Op::Div ? t / v : std::fmod(t, v);
      return true;
  }
  return false;
}

bool ByteTarget(uint8_t t, const Operand& r, Op op, int& out) {
  // ReadOperand also accepts group signals, which a byte target does not take.
  if (r.type != kTypeInt && r.type != kTypeDouble && r.type != kTypeByte) return false;
  switch (op) {
    case Op::Add: case Op::Sub: {
      int v = r.type == kTypeInt ? (r.i & 0xFF) : r.type == kTypeByte ? r.b : DoubleToByte(r.d);
      // The remainder of a negative difference is negative, so 256 is added before the second
      // reduction: 3 - 5 = -2 gives 254.
      out = ((op == Op::Add ? t + v : t - v) % 256 + 256) % 256;
      return true;
    }
    case Op::Mul:
      // The real product passes through 16 bits: 200 * 2.0 = 400 gives 144, but 200 * 200.0 =
      // 40000 is out of range and gives 0.
      if (r.type == kTypeDouble) out = DoubleToByte(double(t) * r.d);
      else out = (t * (r.type == kTypeInt ? (r.i & 0xFF) : r.b)) % 256;
      return true;
    default:
      return false;  // byte /= and %= are refused
  }
}

}  // namespace

template <typename OpT>
bool SymbolRecord::CompoundAssign(SymbolRecord* r, OpT opArg) {
  // The operator enum is local to this source file, so the member functions pass it as an int.
  const Op op = static_cast<Op>(opArg);
  if (m_storageType == kStorageConst || !m_value) return false;
  Operand o;
  switch (m_type) {
    case kTypeInt: {
      if (!r || !(r->GetType() == kTypeInt || r->GetType() == kTypeDouble || r->GetType() == kTypeByte ||
                  r->GetType() == kTypeGI || r->GetType() == kTypeGO))
        return false;
      if (!ReadOperand(r, o)) return false;
      int32_t v;
      // The result stays in a local until the limits accept it, so a refusal leaves the target
      // unchanged.
      if (!IntTarget(*static_cast<int32_t*>(m_value), o, op, v) || !WithinLimitsInt(v, 0)) return false;
      *static_cast<int32_t*>(m_value) = v;
      break;
    }
    case kTypeDouble: {
      if (!r || !(r->GetType() == kTypeInt || r->GetType() == kTypeDouble || r->GetType() == kTypeByte ||
                  r->GetType() == kTypeGI || r->GetType() == kTypeGO))
        return false;
      if (!ReadOperand(r, o)) return false;
      double v;
      if (!DoubleTarget(*static_cast<double*>(m_value), o, op, v) || !WithinLimitsDouble(v, 0)) return false;
      *static_cast<double*>(m_value) = v;
      break;
    }
    case kTypeByte: {
      if (!ReadOperand(r, o)) return false;
      int v;
      if (!ByteTarget(*static_cast<uint8_t*>(m_value), o, op, v) || !WithinLimitsByte(v, 0)) return false;
      *static_cast<uint8_t*>(m_value) = static_cast<uint8_t>(v);
      break;
    }
    default:
      return false;
  }
  // Must follow the store, because the notification reads the new value through the record or its
  // parent.
  OnValueChange();
  return true;
}

bool SymbolRecord::AddAssignValue(SymbolRecord* r) { return CompoundAssign(r, int(Op::Add)); }
bool SymbolRecord::SubAssignValue(SymbolRecord* r) { return CompoundAssign(r, int(Op::Sub)); }
bool SymbolRecord::MultiAssignValue(SymbolRecord* r) { return CompoundAssign(r, int(Op::Mul)); }
bool SymbolRecord::DivAssignValue(SymbolRecord* r) { return CompoundAssign(r, int(Op::Div)); }
bool SymbolRecord::ModAssignValue(SymbolRecord* r) { return CompoundAssign(r, int(Op::Mod)); }

bool SymbolRecord::SelfInc() {
  if (m_storageType == kStorageConst || !m_value) return false;
  switch (m_type) {
    case kTypeInt: {
      // The limits see the wrapped value: 2147483647 steps to -2147483648, which any higher
      // minimum refuses.
      const int32_t v = Wrap(int64_t(*static_cast<int32_t*>(m_value)) + 1);
      if (!WithinLimitsInt(v, 0)) return false;
      *static_cast<int32_t*>(m_value) = v;
      break;
    }
    case kTypeDouble: {
      const double t = *static_cast<double*>(m_value), v = t + 1.0;
      // At large magnitudes adding 1.0 can round back to the same number, as with 1e16; such a
      // step is refused, and so are NaN and infinities.
      if (!(v > t) || std::isinf(v) || !WithinLimitsDouble(v, 0)) return false;
      *static_cast<double*>(m_value) = v;
      break;
    }
    case kTypeByte: {
      // 255 steps to 0 and it is the 0 that is tested, so a minimum of 1 refuses the step.
      const int v = (*static_cast<uint8_t*>(m_value) + 1) % 256;
      if (!WithinLimitsByte(v, 0)) return false;
      *static_cast<uint8_t*>(m_value) = static_cast<uint8_t>(v);
      break;
    }
    default:
      return false;
  }
  OnValueChange();
  return true;
}

bool SymbolRecord::SelfDec() {
  if (m_storageType == kStorageConst || !m_value) return false;
  switch (m_type) {
    case kTypeInt: {
      const int32_t v = Wrap(int64_t(*static_cast<int32_t*>(m_value)) - 1);
      if (!WithinLimitsInt(v, 0)) return false;
      *static_cast<int32_t*>(m_value) = v;
      break;
    }
    case kTypeDouble: {
      const double t = *static_cast<double*>(m_value), v = t - 1.0;
      // The mirror of the test in SelfInc: the step must really lower the value, which it does not
      // at -1e16.
      if (!(v < t) || std::isinf(v) || !WithinLimitsDouble(v, 0)) return false;
      *static_cast<double*>(m_value) = v;
      break;
    }
    case kTypeByte: {
      const int signedResult = *static_cast<uint8_t*>(m_value) - 1;  // 0 gives -1 for the test
      // A minimum of 0 refuses the -1; without a minimum the line below stores it as 255.
      if (!WithinLimitsByte(signedResult, 0)) return false;
      *static_cast<uint8_t*>(m_value) = static_cast<uint8_t>((signedResult + 256) % 256);
      break;
    }
    default:
      return false;
  }
  OnValueChange();
  return true;
}
