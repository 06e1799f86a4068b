// Value assignment, raw pendant writes, in-place conversion and change notification.

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>

#include <glog/logging.h>
#include <kdl/frames.hpp>

#include "compiler/symbol_conversion.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_storage.h"
#include "compiler/system_symbol_manager.h"
#include "model/quaternion.h"

using namespace symbol_conversion;

namespace {

// Built on first use, so the reader can be installed whatever the order of static initialisation.
// SetEulerTypeReader writes through the returned reference and OnValueChange reads through it.
boost::function<bool(int&)>& EulerTypeReader() {
  static boost::function<bool(int&)> s_reader;
  return s_reader;
}

// Bool is not numeric here, so a bool can be assigned to a bool but not to an int, double or byte.
bool IsNumeric(int t) { return t == kTypeInt || t == kTypeDouble || t == kTypeByte; }
// Relies on the order of the type codes: 6 to 11 and 22 to 28 are structured. A new code placed
// inside either range would be treated as structured everywhere below.
bool IsStructured(int t) { return (t >= kTypeTool && t <= kTypeZone) || (t >= kTypeLoad && t <= kTypePose); }
bool IsGroupSignal(int t) { return t == kTypeGI || t == kTypeGO; }
bool IsDigitalSignal(int t) { return t == kTypeDI || t == kTypeDO; }
bool IsAnalogSignal(int t) { return t == kTypeAO || t == kTypeAI; }

// The type code decides which class the value pointer is cast to: digital and group signals share
// SignalT<int>, while AO and AI have classes of their own. Other types and null values count as
// not bound.
bool SignalBound(const SymbolRecord& r) {
  const void* v = r.GetValue();
  if (!v) return false;
  if (IsGroupSignal(r.GetType()) || IsDigitalSignal(r.GetType()))
    return static_cast<const SignalT<int>*>(v)->m_bound;
  if (r.GetType() == kTypeAO) return static_cast<const AOSignal*>(v)->m_bound;
  if (r.GetType() == kTypeAI) return static_cast<const AISignal*>(v)->m_bound;
  return false;
}

// Element types accepted by an array element of type `target`.
bool ElementAccepts(int target, int source) {
  // Array elements follow the numeric rules of scalars, but signals are not accepted as a source
  // here.
  if (target == kTypeInt || target == kTypeDouble || target == kTypeByte) return IsNumeric(source);
  if (target == kTypeBool) return IsNumeric(source) || source == kTypeBool;
  if (target == kTypeTasks) return source == kTypeString || source == kTypeTasks;
  if (target == kTypeString || IsStructured(target)) return source == target;
  return false;
}

bool SameShape(const SymbolRecord& a, const SymbolRecord& b) {
  // Compares size by size, so {2, 3} and {3, 2} differ although both hold six elements. Two
  // records without dimensions have the same shape.
  if (a.GetIndexNumber() != b.GetIndexNumber()) return false;
  for (int i = 0; i < a.GetIndexNumber(); ++i)
    if (a.GetIndexs()[i] != b.GetIndexs()[i]) return false;
  return true;
}

// Selects the types for which assignment checks and copies a frame instead of the whole value.
bool HoldsTeachFrame(int t) { return t == kTypeTool || t == kTypeWobj; }

// The frame of a tool or a work object value, for a write of the value.
const CFrame& FrameOf(int t, const void* value) {
  // Whatever is not a tool is read as a work object, so callers must have checked HoldsTeachFrame
  // first.
  return t == kTypeTool ? static_cast<const Tool*>(value)->frame : static_cast<const Wobj*>(value)->frame;
}

// Whether `count` tool or work-object values of type `t` at `values` have finite frames
// (a write takes their frames only).
bool FiniteFrames(int t, const void* values, int count) {
  // The element type is known only at run time, so the array is walked by byte offset with the
  // size of the matching struct. A count of zero passes.
  const std::size_t size = t == kTypeTool ? sizeof(Tool) : sizeof(Wobj);
  for (int i = 0; i < count; ++i) {
    if (NonFiniteField(FrameOf(t, static_cast<const char*>(values) + size * static_cast<std::size_t>(i)))) {
      return false;
    }
  }
  return true;
}

// Whether the reals of `count` values of type `t` at `values` are all finite numbers
// (true for types without reals). Tools and work objects: their frames, which a write takes.
bool FiniteReals(int t, const void* values, int count) {
  if (HoldsTeachFrame(t)) return FiniteFrames(t, values, count);
  // The test covers the leading doubles alone: 16 of them span the first 128 bytes of a robtarget.
  // The integers behind them must stay out, since their bits mean nothing as a double. A change to
  // one of these structs has to be matched here.
  int reals = 0;  // doubles at the start of each value
  switch (t) {
    case kTypeDouble: reals = 1; break;
    case kTypeRobTarget: reals = 16; break;  // X .. Q4, E1J .. E6J; CFG holds ints
    case kTypeJointTarget: reals = 12; break;
    case kTypeSpeed: reals = 5; break;
    case kTypeZone: reals = 2; break;
    case kTypePose: reals = 7; break;
    case kTypeLoad: reals = 11; break;
    default: return true;
  }
  const std::size_t size = static_cast<std::size_t>(symbol_storage::ElementSize(t));
  for (int i = 0; i < count; ++i) {
    const char* value = static_cast<const char*>(values) + size * static_cast<std::size_t>(i);
    for (int k = 0; k < reals; ++k) {
      double v;
      // The values may lie in a raw payload without the alignment of a double, so each one is
      // copied out before use.
      std::memcpy(&v, value + sizeof(double) * static_cast<std::size_t>(k), sizeof v);
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// Leaves everything outside position, angles and quaternion alone, so a tool keeps its own name
// and load when another tool is assigned to it.
void CopyFramePose(CFrame& dst, const CFrame& src) {
  dst.x = src.x; dst.y = src.y; dst.z = src.z;
  dst.a = src.a; dst.b = src.b; dst.c = src.c;
  dst.q1 = src.q1; dst.q2 = src.q2; dst.q3 = src.q3; dst.q4 = src.q4;
}

const double kDegToRad = M_PI / 180.0;

}  // namespace

void SetEulerTypeReader(const boost::function<bool(int&)>& reader) { EulerTypeReader() = reader; }

namespace symbol_conversion {

int32_t DoubleToInt(double v) {
  // The open bounds lie one beyond the 32-bit range so that fractions truncating into it pass:
  // 2147483647.9 gives 2147483647. The negated form also catches NaN; casting such values directly
  // would be undefined.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(v));
}

uint8_t DoubleToByte(double v) {
  int16_t s;
  // Goes through 16 bits first: 300.7 truncates to 300 = 0x012C and gives 44, -1.0 gives 255, and
  // 40000.0 is out of range, becomes -32768 and gives 0.
  if (!(v > -32769.0 && v < 32768.0)) s = std::numeric_limits<int16_t>::min();
  else s = static_cast<int16_t>(std::trunc(v));
  return static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
}

// The sign does not matter, so -0.5 is true, while 1e-8 lies under the threshold and is false. A
// NaN compares false and so converts to false.
bool DoubleToBool(double v) { return std::fabs(v) > kBoolEps; }

bool ReadNumber(const SymbolRecord& r, double& out) {
  const void* v = r.GetValue();
  if (!v) return false;
  switch (r.GetType()) {
    case kTypeInt: out = *static_cast<const int32_t*>(v); return true;
    case kTypeDouble: out = *static_cast<const double*>(v); return true;
    case kTypeByte: out = *static_cast<const uint8_t*>(v); return true;
    case kTypeBool: out = *static_cast<const bool*>(v) ? 1.0 : 0.0; return true;
    case kTypeDI: case kTypeDO: case kTypeGI: case kTypeGO: {
      int s = 0;
      // When the signal cannot be read, out is left as it was, so callers have to test the result.
      if (!static_cast<const SignalT<int>*>(v)->GetValue(s)) return false;
      out = s;
      return true;
    }
    case kTypeAO: return static_cast<const AOSignal*>(v)->GetValue(out);
    case kTypeAI: return static_cast<const AISignal*>(v)->GetValue(out);
    default: return false;
  }
}

bool ReadSignalInt(const SymbolRecord& r, int32_t& out) {
  const void* v = r.GetValue();
  if (!v) return false;
  int s = 0;
  // The cast does not look at the record's type; callers must already know that it is a digital or
  // group signal.
  if (!static_cast<const SignalT<int>*>(v)->GetValue(s)) return false;
  out = s;
  return true;
}

}  // namespace symbol_conversion

// Limits are inclusive and a null limit leaves that side open. An array has one limit per element,
// which is why the index is needed; scalars pass 0.
bool SymbolRecord::WithinLimitsInt(int32_t v, int index) const {
  if (m_min && v < static_cast<const int32_t*>(m_min)[index]) return false;
  if (m_max && v > static_cast<const int32_t*>(m_max)[index]) return false;
  return true;
}

bool SymbolRecord::TakesOnlyFiniteReals() const {
  // A member of a tool or a work object is a frame value of the teach data, which hold
  // numbers only: the manager would refuse to store it, and the robot would move with it.
  return m_storedVariable || HoldsTeachFrame(ElementType()) ||
         (m_parentRecord != nullptr && HoldsTeachFrame(m_parentRecord->GetType()));
}

bool SymbolRecord::HoldsFiniteReals() const {
  // A record without storage has no real to object to, so it counts as finite.
  return m_value == nullptr || FiniteReals(ElementType(), m_value, GetArrayMemberNum());
}

bool SymbolRecord::WithinLimitsDouble(double v, int index) const {
  // This test comes before the limits because they cannot be relied on to stop a NaN, and an
  // infinity passes where a side has no limit.
  if (!std::isfinite(v) && TakesOnlyFiniteReals()) return false;
  // A NaN passes both comparisons.
  if (m_min && v < static_cast<const double*>(m_min)[index]) return false;
  if (m_max && v > static_cast<const double*>(m_max)[index]) return false;
  return true;
}

bool SymbolRecord::WithinLimitsByte(int v, int index) const {
  // Byte limits are stored as bytes; compared as signed numbers so -1 is below 0.
  if (m_min && v < static_cast<const uint8_t*>(m_min)[index]) return false;
  if (m_max && v > static_cast<const uint8_t*>(m_max)[index]) return false;
  return true;
}

bool SymbolRecord::ValueOverRange(int v) const {
  // The limits of a double variable are stored as doubles, so the integer is widened and compared
  // with those.
  if (ElementType() == kTypeDouble) return !WithinLimitsDouble(v, 0);
  return !WithinLimitsInt(v, 0);
}

bool SymbolRecord::ValueOverRange(double v) const {
  if (ElementType() == kTypeInt || ElementType() == kTypeIntNum) {
    // The real is compared untruncated: with a maximum of 10 the value 10.5 is over range,
    // although an assignment would truncate it to 10 and accept it.
    if (m_min && v < static_cast<const int32_t*>(m_min)[0]) return true;
    if (m_max && v > static_cast<const int32_t*>(m_max)[0]) return true;
    return false;
  }
  return !WithinLimitsDouble(v, 0);
}

// Judges types, shape and signal binding but no values, so AssignValue can still refuse afterwards
// because of a limit, a write flag or a frame that is not finite.
bool SymbolRecord::CanAssignValue(SymbolRecord& s) {
  if (m_storageType == kStorageConst) return false;
  const int st = s.GetType();
  switch (m_type) {
    case kTypeInt:
      return IsNumeric(st) || (IsGroupSignal(st) && SignalBound(s));
    // Each kind of signal has one scalar target: group signals go to int, analog signals to double
    // and digital signals to bool. An unbound signal has no value to give and is refused.
    case kTypeDouble:
      return IsNumeric(st) || (IsAnalogSignal(st) && SignalBound(s));
    case kTypeBool:
      if (IsNumeric(st) || st == kTypeBool || (IsDigitalSignal(st) && SignalBound(s))) return true;
      std::cout << "name: " << m_name << " type: " << st << std::endl;
      return false;
    case kTypeByte:
      return IsNumeric(st);
    case kTypeArray:
      // Both conditions matter: the copy in AssignArray uses the target's element count for the
      // source as well, so a smaller source would be read past its end.
      return st == kTypeArray && SameShape(*this, s) && ElementAccepts(m_memberType, s.GetMemberType());
    default:
      if (m_type == kTypeString || IsStructured(m_type)) return st == m_type;
      return false;
  }
}

bool SymbolRecord::AssignValue(SymbolRecord& s) {
  if (!CanAssignValue(s)) {
    LOG(ERROR) << "不满足赋值条件，不能赋值!";
    return false;
  }
  // The flag starts at -1, which counts as allowed; the value 0 forbids the write.
  if (!GetProgWriteAllowed()) return false;
  if (!m_value || !s.m_value) return false;
  // Checked before anything is written, so a refused tool or work object keeps its old frame.
  if (HoldsTeachFrame(m_type) && !FiniteFrames(m_type, s.m_value, 1)) return false;
  switch (m_type) {
    case kTypeInt: {
      int32_t v = 0;
      if (s.GetType() == kTypeDouble) v = DoubleToInt(*static_cast<double*>(s.m_value));
      else if (s.GetType() == kTypeInt) v = *static_cast<int32_t*>(s.m_value);
      else if (s.GetType() == kTypeByte) v = *static_cast<uint8_t*>(s.m_value);
      else if (!ReadSignalInt(s, v)) return false;
      // The limits apply to the converted value: 10.9 is tested as 10 and so fits a maximum of 10.
      if (!WithinLimitsInt(v, 0)) return false;
      *static_cast<int32_t*>(m_value) = v;
      break;
    }
    case kTypeDouble: {
      double v = 0.0;
      // Serves numeric sources and bound analog signals alike, and fails when the signal cannot be
      // read.
      if (!ReadNumber(s, v)) return false;
      if (!WithinLimitsDouble(v, 0)) return false;
      *static_cast<double*>(m_value) = v;
      break;
    }
    case kTypeBool: {
      double v = 0.0;
      // Only a real source goes through the threshold kBoolEps below; for ints, bytes and signals
      // any non-zero value is true.
      if (!ReadNumber(s, v)) return false;
      *static_cast<bool*>(m_value) = s.GetType() == kTypeDouble ? DoubleToBool(v) : v != 0.0;
      break;
    }
    case kTypeByte: {
      uint8_t v = 0;
      // Reals and ints are both reduced to eight bits instead of being refused: 300.7 and 300 each
      // store 44.
      if (s.GetType() == kTypeDouble) v = DoubleToByte(*static_cast<double*>(s.m_value));
      else if (s.GetType() == kTypeInt) v = static_cast<uint8_t>(*static_cast<int32_t*>(s.m_value) & 0xFF);
      else v = *static_cast<uint8_t*>(s.m_value);
      *static_cast<uint8_t*>(m_value) = v;
      break;
    }
    case kTypeString: {
      // A longer text is cut to kMaxAssignedText characters, not refused. Since substr builds a
      // new string first, assigning a variable to itself works.
      const std::string& src = *static_cast<std::string*>(s.m_value);
      *static_cast<std::string*>(m_value) = src.substr(0, kMaxAssignedText);
      break;
    }
    case kTypeTool:
      CopyFramePose(static_cast<Tool*>(m_value)->frame, static_cast<Tool*>(s.m_value)->frame);
      break;
    case kTypeWobj:
      CopyFramePose(static_cast<Wobj*>(m_value)->frame, static_cast<Wobj*>(s.m_value)->frame);
      break;
    case kTypeArray:
      return AssignArray(s);
    default:
      // CanAssignValue lets just equal structured types through to this point, so the target's
      // type describes both sides of the copy.
      symbol_storage::CopyElements(m_type, m_value, s.m_value, 1);
      break;
  }
  OnValueChange();
  return true;
}

bool SymbolRecord::AssignArray(SymbolRecord& s) {
  const int n = GetArrayMemberNum();
  // An array with a zero-sized dimension has no storage; with nothing to store, the assignment
  // succeeds before the null test can refuse it.
  if (n == 0) return true;
  const int tt = m_memberType, st = s.GetMemberType();
  if (!s.m_value) return false;
  // All source frames are checked before the first one is copied, so a bad frame late in the array
  // does not leave it half written.
  if (HoldsTeachFrame(tt) && !FiniteFrames(tt, s.m_value, n)) return false;
  // Gives every numeric source and bool as a double, which holds all 32-bit integers exactly, so
  // no digits are lost on the way.
  auto sourceAsDouble = [&](int i) -> double {
    switch (st) {
      case kTypeInt: return static_cast<int32_t*>(s.m_value)[i];
      case kTypeDouble: return static_cast<double*>(s.m_value)[i];
      case kTypeByte: return static_cast<uint8_t*>(s.m_value)[i];
      case kTypeBool: return static_cast<bool*>(s.m_value)[i] ? 1.0 : 0.0;
      default: return 0.0;
    }
  };
  // Every element is converted and checked first, then all are stored: a refused element
  // leaves the whole array unchanged.
  switch (tt) {
    case kTypeInt: {
      std::vector<int32_t> tmp(n);
      for (int i = 0; i < n; ++i) {
        if (st == kTypeDouble) tmp[i] = DoubleToInt(static_cast<double*>(s.m_value)[i]);
        else if (st == kTypeInt) tmp[i] = static_cast<int32_t*>(s.m_value)[i];
        else tmp[i] = static_cast<uint8_t*>(s.m_value)[i];
        // Each element is held against its own limit pair, the one at the same flat index.
        if (!WithinLimitsInt(tmp[i], i)) return false;
      }
      std::memcpy(m_value, tmp.data(), n * sizeof(int32_t));
      return true;
    }
    case kTypeDouble: {
      std::vector<double> tmp(n);
      for (int i = 0; i < n; ++i) {
        tmp[i] = sourceAsDouble(i);
        if (!WithinLimitsDouble(tmp[i], i)) return false;
      }
      std::memcpy(m_value, tmp.data(), n * sizeof(double));
      return true;
    }
    case kTypeBool:
      // No bool can be refused, so the elements are written directly without a temporary copy.
      for (int i = 0; i < n; ++i) {
        const double v = sourceAsDouble(i);
        static_cast<bool*>(m_value)[i] = st == kTypeDouble ? DoubleToBool(v) : v != 0.0;
      }
      return true;
    case kTypeByte:
      for (int i = 0; i < n; ++i) {
        uint8_t b;
        if (st == kTypeDouble) b = DoubleToByte(static_cast<double*>(s.m_value)[i]);
        else if (st == kTypeInt) b = static_cast<uint8_t>(static_cast<int32_t*>(s.m_value)[i] & 0xFF);
        else b = static_cast<uint8_t*>(s.m_value)[i];
        static_cast<uint8_t*>(m_value)[i] = b;
      }
      return true;
    case kTypeString: case kTypeTasks:
      // Tasks elements are stored as std::string, so strings and tasks share one copy loop.
      for (int i = 0; i < n; ++i)
        static_cast<std::string*>(m_value)[i] = static_cast<std::string*>(s.m_value)[i];
      return true;
    case kTypeTool:
      for (int i = 0; i < n; ++i)
        CopyFramePose(static_cast<Tool*>(m_value)[i].frame, static_cast<Tool*>(s.m_value)[i].frame);
      return true;
    case kTypeWobj:
      for (int i = 0; i < n; ++i)
        CopyFramePose(static_cast<Wobj*>(m_value)[i].frame, static_cast<Wobj*>(s.m_value)[i].frame);
      return true;
    default:
      // Structured types other than tool and work object are copied whole; any other member type
      // is refused.
      if (!IsStructured(tt)) return false;
      symbol_storage::CopyElements(tt, m_value, s.m_value, n);
      return true;
  }
}

bool SymbolRecord::AssignValue(const char* data, int index, std::size_t size) {
  if (!data || !m_value) return false;
  if (!GetHMIWriteAllowed()) return false;
  const bool array = m_type == kTypeArray;
  const int et = ElementType();
  int at = 0;
  if (array) {
    // The index is flat over all dimensions: an array of sizes {2, 3} takes 0 to 5. For a scalar
    // the index is ignored and the offset stays 0.
    if (index < 0 || index >= GetArrayMemberNum()) return false;
    at = index;
  }
  // A payload longer than needed is accepted and its tail ignored; a shorter one would make the
  // copies below read past its end.
  auto need = [&](std::size_t bytes) { return size >= bytes; };
  switch (et) {
    case kTypeInt: {
      if (!need(4) || (!array && m_type != kTypeInt)) return false;
      int32_t v;
      // The payload carries no alignment guarantee, so the number is copied out bytewise instead
      // of being read through a cast pointer.
      std::memcpy(&v, data, 4);
      if (!WithinLimitsInt(v, at)) return false;
      static_cast<int32_t*>(m_value)[at] = v;
      if (!array) LOG(INFO) << "system varialbe " << m_name << " value is changed to " << v;
      return true;
    }
    case kTypeDouble: {
      if (!need(8)) return false;
      double v;
      std::memcpy(&v, data, 8);
      if (!WithinLimitsDouble(v, at)) return false;
      static_cast<double*>(m_value)[at] = v;
      if (!array) LOG(INFO) << "system varialbe " << m_name << " value is changed to " << v;
      return true;
    }
    case kTypeBool: {
      if (!need(1)) return false;
      // Any non-zero byte becomes true. Copying the raw byte into the bool would leave an invalid
      // bool for a value such as 2.
      const bool v = data[0] != 0;
      static_cast<bool*>(m_value)[at] = v;
      if (!array) LOG(INFO) << "system varialbe " << m_name << " value is changed to " << (v ? 1 : 0);
      return true;
    }
    case kTypeByte: {
      if (!need(1)) return false;
      const uint8_t v = static_cast<uint8_t>(data[0]);
      if (!WithinLimitsByte(v, at)) return false;
      static_cast<uint8_t*>(m_value)[at] = v;
      return true;
    }
    case kTypeString: case kTypeTasks: {
      // A scalar tasks value has no storage; its texts exist as array elements only.
      if (et == kTypeTasks && !array) return false;
      // The text ends at its terminator or at the end of the payload, whichever is first.
      const char* end = static_cast<const char*>(std::memchr(data, '\0', size));
      static_cast<std::string*>(m_value)[at].assign(data, end ? end - data : size);
      return true;
    }
    case kTypeTool: case kTypeWobj: case kTypeRobTarget: case kTypeSpeed:
    case kTypeJointTarget: case kTypeZone: {
      // The byte image of a structured value is the struct as it lies in memory, so this size is
      // both the required length and the stride between elements.
      const std::size_t bytes = static_cast<std::size_t>(symbol_storage::ElementSize(et));
      if (!need(bytes)) return false;
      // Tested on the payload itself, before the copy, so a refusal leaves the stored value whole.
      if (TakesOnlyFiniteReals() && !FiniteReals(et, data, 1)) return false;
      char* dst = static_cast<char*>(m_value) + bytes * at;
      std::memcpy(dst, data, bytes);
      // Text fields of the pendant's image are kept terminated.
      if (et == kTypeTool) static_cast<Tool*>(static_cast<void*>(dst))->name[79] = '\0';
      if (et == kTypeTool) static_cast<Tool*>(static_cast<void*>(dst))->load.name[79] = '\0';
      if (et == kTypeWobj) {
        Wobj* w = static_cast<Wobj*>(static_cast<void*>(dst));
        w->name[79] = '\0';
        w->mec_unit[79] = '\0';
      }
      return true;
    }
    default:
      return false;
  }
}

bool SymbolRecord::CanChangeToType(unsigned char type, int dims, const int* sizes, int elementType) {
  // A conversion replaces and frees the storage, which a view does not own. The upper bound also
  // keeps the analog signal codes 30 and 31 from being targets.
  if (m_isReference || type > kTypeByte) return false;
  const int cur = m_type;
  switch (type) {
    case kTypeInt: return IsNumeric(cur) || (IsGroupSignal(cur) && SignalBound(*this));
    case kTypeDouble: return IsNumeric(cur) || (IsAnalogSignal(cur) && SignalBound(*this));
    case kTypeBool: return IsNumeric(cur) || cur == kTypeBool || (IsDigitalSignal(cur) && SignalBound(*this));
    case kTypeByte: return IsNumeric(cur);
    case kTypeArray: {
      // An array can change its element type but not its shape: the number of dimensions is
      // compared here and each size below.
      if (cur != kTypeArray || dims != m_dims) return false;
      for (int i = 0; i < dims; ++i)
        if (!sizes || sizes[i] != m_sizes[i]) return false;
      if (elementType == kTypeInt || elementType == kTypeDouble || elementType == kTypeByte)
        return IsNumeric(m_memberType);
      if (elementType == kTypeBool) return IsNumeric(m_memberType) || m_memberType == kTypeBool;
      return elementType == kTypeString || IsStructured(elementType);
    }
    default:
      if (type == kTypeString || IsStructured(type)) return cur == type;
      return false;
  }
}

bool SymbolRecord::ChangeToType(unsigned char type, int elementType) {
  // Repeats the test of CanChangeToType for views and the type range, so the storage of another
  // record is not freed here.
  if (m_isReference || type > kTypeByte) return false;
  if (type == kTypeArray) {
    if (m_type != kTypeArray) return false;
    if (elementType == kTypeString || IsStructured(elementType)) return true;
    const int n = GetArrayMemberNum();
    const int from = m_memberType;
    const bool ok = (elementType == kTypeBool) ? (IsNumeric(from) || from == kTypeBool)
                    : (elementType == kTypeInt || elementType == kTypeDouble || elementType == kTypeByte)
                        ? IsNumeric(from) : false;
    if (!ok) return false;
    if (from == elementType) return true;
    // The new elements go to separate storage because element sizes differ: an int takes 4 bytes
    // and a double 8, so converting in place would overwrite values not yet read.
    void* fresh = symbol_storage::Allocate(elementType, n);
    for (int i = 0; i < n; ++i) {
      // Every source element passes through a double, which is exact for ints, bytes and bools.
      double v = 0.0;
      switch (from) {
        case kTypeInt: v = static_cast<int32_t*>(m_value)[i]; break;
        case kTypeDouble: v = static_cast<double*>(m_value)[i]; break;
        case kTypeByte: v = static_cast<uint8_t*>(m_value)[i]; break;
        case kTypeBool: v = static_cast<bool*>(m_value)[i] ? 1.0 : 0.0; break;
      }
      switch (elementType) {
        case kTypeInt: static_cast<int32_t*>(fresh)[i] = from == kTypeDouble ? DoubleToInt(v) : static_cast<int32_t>(v); break;
        case kTypeDouble: static_cast<double*>(fresh)[i] = v; break;
        case kTypeByte:
          // A negative double cast straight to an unsigned byte would be undefined, so an int
          // source goes through int64_t first: -1 becomes 255.
          static_cast<uint8_t*>(fresh)[i] = from == kTypeDouble ? DoubleToByte(v)
                                            : static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
          break;
        case kTypeBool: static_cast<bool*>(fresh)[i] = from == kTypeDouble ? DoubleToBool(v) : v != 0.0; break;
      }
    }
    // The old array is freed under its old element type, and the member type is updated last, so
    // that it matches the new storage.
    symbol_storage::Free(from, m_value);
    m_value = fresh;
    m_memberType = elementType;
    return true;  // limits stay in their old type; nothing reads them on a converted operand
  }
  // Nothing to convert: the record keeps its storage, and this is also the one way a scalar string
  // or structured value succeeds.
  if (m_type == type) return true;
  if (type == kTypeString || IsStructured(type)) return false;
  double v = 0.0;
  switch (type) {
    case kTypeInt: {
      if (!(m_type == kTypeDouble || m_type == kTypeByte || IsGroupSignal(m_type))) return false;
      int32_t i = 0;
      if (m_type == kTypeDouble) i = DoubleToInt(*static_cast<double*>(m_value));
      else if (m_type == kTypeByte) i = *static_cast<uint8_t*>(m_value);
      else if (!ReadSignalInt(*this, i)) return false;
      // The value has already been read into a local, so a failed signal read returns above with
      // the old storage untouched.
      void* fresh = symbol_storage::Allocate(kTypeInt, 1);
      *static_cast<int32_t*>(fresh) = i;
      // Needs the old type code, which is why m_type changes only after the switch.
      symbol_storage::Free(m_type, m_value);
      m_value = fresh;
      break;
    }
    case kTypeDouble: {
      if (!(m_type == kTypeInt || m_type == kTypeByte || IsAnalogSignal(m_type))) return false;
      if (!ReadNumber(*this, v)) return false;
      void* fresh = symbol_storage::Allocate(kTypeDouble, 1);
      *static_cast<double*>(fresh) = v;
      symbol_storage::Free(m_type, m_value);
      m_value = fresh;
      break;
    }
    case kTypeBool: {
      if (!(IsNumeric(m_type) || IsDigitalSignal(m_type))) return false;
      if (!ReadNumber(*this, v)) return false;
      void* fresh = symbol_storage::Allocate(kTypeBool, 1);
      *static_cast<bool*>(fresh) = m_type == kTypeDouble ? DoubleToBool(v) : v != 0.0;
      symbol_storage::Free(m_type, m_value);
      m_value = fresh;
      break;
    }
    case kTypeByte: {
      if (!(m_type == kTypeInt || m_type == kTypeDouble)) return false;
      uint8_t b = m_type == kTypeDouble ? DoubleToByte(*static_cast<double*>(m_value))
                                        : static_cast<uint8_t>(*static_cast<int32_t*>(m_value) & 0xFF);
      void* fresh = symbol_storage::Allocate(kTypeByte, 1);
      *static_cast<uint8_t*>(fresh) = b;
      symbol_storage::Free(m_type, m_value);
      m_value = fresh;
      break;
    }
    default:
      return false;
  }
  m_type = type;
  return true;
}

bool SymbolRecord::EqualInTypeAndSize(SymbolRecord* o) {
  if (!o) return false;
  // For anything but an array the type code decides alone, so two strings of different length
  // count as equal.
  if (m_type != kTypeArray) return m_type == o->GetType();
  return m_memberType == o->GetMemberType() && SameShape(*this, *o);
}

bool SymbolRecord::TasksTypeVariableEqualTo(SymbolRecord* o) {
  if (m_type != kTypeArray || m_memberType != kTypeTasks) {
    LOG(ERROR) << "This SymbolRecord is not tasks variable. It is not suitable to invoke this method";
    return false;
  }
  if (!o || o->GetMemberType() != kTypeTasks || !SameShape(*this, *o)) return false;
  const int n = GetArrayMemberNum();
  // A set makes the order irrelevant: the names {"a", "b"} match {"b", "a"}. SameShape has passed,
  // so the count n holds for both arrays.
  std::set<std::string> mine;
  for (int i = 0; i < n; ++i) mine.insert(static_cast<std::string*>(m_value)[i]);
  for (int i = 0; i < n; ++i)
    if (!mine.count(static_cast<std::string*>(o->GetValue())[i])) return false;
  return true;
}

// Passes a finished write on to what depends on it. A tool or work object reports itself; a member
// view reports its parent, because the symbol manager is given the whole value and not the changed
// member.
void SymbolRecord::OnValueChange() {
  if (!m_parentRecord) {
    if (m_type == kTypeTool && m_value) SystemSymbolManager::Instance()->OnToolChange(static_cast<Tool*>(m_value));
    else if (m_type == kTypeWobj && m_value) SystemSymbolManager::Instance()->OnWobjChange(static_cast<Wobj*>(m_value));
    return;
  }
  SymbolRecord& p = *m_parentRecord;
  if (!p.GetValue()) return;
  if (p.GetType() == kTypeTool) {
    SystemSymbolManager::Instance()->OnToolChange(static_cast<Tool*>(p.GetValue()));
  } else if (p.GetType() == kTypeWobj) {
    SystemSymbolManager::Instance()->OnWobjChange(static_cast<Wobj*>(p.GetValue()));
  } else if (p.GetType() == kTypeRobTarget && m_isEulerMember) {
    int eulerType = 0;
    if (EulerTypeReader().empty() || !EulerTypeReader()(eulerType)) return;
    Rob_Pos_Struct& t = *static_cast<Rob_Pos_Struct*>(p.GetValue());
    // A, B and C are held in degrees, while KDL and the standard trigonometric functions work in
    // radians.
    const double a = t.A * kDegToRad, b = t.B * kDegToRad, c = t.C * kDegToRad;
    KDL::Rotation r = KDL::Rotation::Identity();
    if (eulerType == 0) {
      // KDL's RPY turns about the fixed X axis by a, then Y by b, then Z by c, which is the
      // product Rz(c) * Ry(b) * Rx(a).
      r = KDL::Rotation::RPY(a, b, c);
    } else if (eulerType == 1) {
      const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
      const double cc = std::cos(c), sc = std::sin(c);
      // This is the product Rx(c) * Ry(b) * Rz(a) written out by rows. With a = 90 degrees and b =
      // c = 0 the rows are (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn about Z, where the
      // sequence above would turn about X.
      r = KDL::Rotation(ca * cb, -sa * cb, sb,
                        sa * cc + ca * sb * sc, ca * cc - sa * sb * sc, -cb * sc,
                        sa * sc - ca * sb * cc, ca * sc + sa * sb * cc, cb * cc);
    }
    const Model::Quaternion q(r);
    // Q1 takes the scalar part and Q2 to Q4 the vector part. They are written straight into the
    // parent's value, so no further notification is triggered.
    t.Q1 = q.m_w;
    t.Q2 = q.m_v.x();
    t.Q3 = q.m_v.y();
    t.Q4 = q.m_v.z();
  }
}
