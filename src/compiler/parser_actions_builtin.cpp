// Rule actions of the byte and string built-in functions. Each checks its evaluated
// arguments (exact types, in argument order), yields a new value wrapped in a primary
// expression and deletes its argument nodes. Byte arrays lay values out little-endian.

#include <cmath>
#include <cstring>
#include <memory>

#include "compiler/parser_actions_support.h"
#include "util/common_function.h"

namespace parser_actions {

namespace {

// Runs the built-in calls that turn values into bytes or texts and that measure, search, compare
// and cut texts. The actions share one flow: Args takes the argument nodes, the helpers below
// check the record types and hand back typed pointers, and the new value goes out through Yield,
// while a refused argument leaves the result unset. Those pointers aim into the argument records,
// so they may be used only while the local Args lives. TextPositionText reports its own error,
// which is why its callers return kEndLine directly instead of going through Fail.
constexpr int kBitsPerByte = 8;

const std::string* TextOf(const SymbolRecord* r) { return IsType(r, kTypeString) ? &ValueOf<std::string>(r) : nullptr; }

// The byte image of `count` values of T, each little-endian, in order.
template <typename T>
SymbolRecord* ByteImage(const T* values, int count) {
  // The size is counted in bytes, so three int32_t values need an array of twelve and two doubles
  // one of sixteen.
  SymbolRecord* r = NewArray(kTypeByte, count * static_cast<int>(sizeof(T)));
  uint8_t* bytes = static_cast<uint8_t*>(r->GetValue());
  for (int i = 0; i < count; ++i) {
    // The word must start at zero because memcpy fills only sizeof(T) of its eight bytes. The
    // shifts then take the lowest byte first: int 258 is 0x102 and becomes 2, 1, 0, 0.
    uint64_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof(T));
    for (std::size_t b = 0; b < sizeof(T); ++b) bytes[i * sizeof(T) + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return r;
}

// A scalar of `type`, or an array of it: its values and their count.
template <typename T>
const T* ScalarOrArray(const SymbolRecord* r, int type, int& count) {
  // A scalar counts as an array of one, so callers handle both shapes with the same code. The
  // count is set only on a match; for another type the result is null and the count keeps its old
  // value.
  if (IsType(r, type)) {
    count = 1;
  } else if (IsArrayOf(r, type)) {
    count = r->GetArrayMemberNum();
  } else {
    return nullptr;
  }
  return static_cast<const T*>(r->GetValue());
}

// A 1-based position within the text.
bool PositionInText(const std::string& s, int32_t pos) { return pos >= 1 && static_cast<std::size_t>(pos) <= s.size(); }

// The arguments (text, position, text) of StrFind, StrMatch and StrMemb: exact types
// ("41030") and a position within the first text ("41423"), each with `name`.
bool TextPositionText(Compiler& c, const Args& a, const char* name, const std::string*& text, int32_t& pos,
                      const std::string*& other) {
  text = TextOf(a[0]);
  other = TextOf(a[2]);
  // The types are tested before the position is read, since a record can be read as int32_t only
  // once its type is known. A call with both a wrong type and a bad position therefore reports the
  // type.
  if (!text || !IsType(a[1], kTypeInt) || !other) {
    c.ReportError(kErrorRun, "41030", name);
    return false;
  }
  pos = ValueOf<int32_t>(a[1]);
  // An empty first text has no valid position, so even position 1 is refused for it.
  if (!PositionInText(*text, pos)) {
    c.ReportError(kErrorRun, "41423", name);
    return false;
  }
  return true;
}

}  // namespace

Flow ByteToStrFunction(Compiler& c, AssignmentExpression* value, int mode, PrimaryExpression*& out) {
  const Args a{value};
  if (!IsType(a[0], kTypeByte)) return Fail(c, "41030", "ByteToStr");
  std::string text;
  ByteToStr(ValueOf<uint8_t>(a[0]), mode, text);
  return Yield(c, NewValue<std::string>(kTypeString, text), out);
}

Flow StrToByteFunction(Compiler& c, AssignmentExpression* text, int mode, PrimaryExpression*& out) {
  const Args a{text};
  const std::string* s = TextOf(a[0]);
  if (!s) return Fail(c, "41030", "StrToByte");
  unsigned char byte = 0;
  // The helper answers zero for success, and only then does byte hold a result to yield.
  if (StrToByte(*s, mode, byte) != 0) return Fail(c, "41425", "StrToByte");
  return Yield(c, NewValue<uint8_t>(kTypeByte, byte), out);
}

Flow BoolToByteFunction(Compiler& c, AssignmentExpression* bools, PrimaryExpression*& out) {
  const Args a{bools};
  // During recompilation the line ends before the argument is checked, so neither a value nor an
  // error comes out of this call.
  if (c.m_recompiling) return Flow::kEndLine;
  static const char* const kName = "BoolToByte";
  if (!IsArrayOf(a[0], kTypeBool)) return Fail(c, "41030", kName);
  const int n = a[0]->GetArrayMemberNum();
  // Only whole bytes are built: 16 bools give 2 bytes, while 12 bools or an empty array are
  // refused.
  if (n <= 0 || n % kBitsPerByte != 0) return Fail(c, "41129", kName);
  SymbolRecord* r = NewArray(kTypeByte, n / kBitsPerByte);
  const bool* bits = static_cast<const bool*>(a[0]->GetValue());
  for (int i = 0; i < n; ++i) {
    // The first bool lands in the lowest bit of the first byte. Index 10 goes to byte 1, bit 2,
    // and adds 4 there. The OR only sets bits, so it relies on the array starting out as zeros.
    if (bits[i]) ValueOf<uint8_t>(r, i / kBitsPerByte) |= static_cast<uint8_t>(1u << (i % kBitsPerByte));
  }
  return Yield(c, r, out);
}

Flow IntToByteFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out) {
  const Args a{value};
  static const char* const kName = "IntToByte";
  int n = 0;
  const int32_t* v = ScalarOrArray<int32_t>(a[0], kTypeInt, n);
  // An array without elements is refused like a wrong type, and this must come before v[0] is read
  // below.
  if (!v || n <= 0) return Fail(c, "41030", kName);
  if (v[0] == 2147483647 || v[0] < -2147483645) return Fail(c, "43209", kName);
  return Yield(c, ByteImage(v, n), out);
}

Flow DoubleToByteFunction(Compiler& c, AssignmentExpression* value, PrimaryExpression*& out) {
  const Args a{value};
  static const char* const kName = "DoubleToByte";
  int n = 0;
  const double* v = ScalarOrArray<double>(a[0], kTypeDouble, n);
  if (!v || n <= 0) return Fail(c, "41030", kName);
  if (std::isinf(v[0])) return Fail(c, "43210", kName);
  // Each double gives eight bytes: 1.0 has the bits 0x3FF0000000000000 and becomes six zero bytes,
  // then 0xF0 and 0x3F.
  return Yield(c, ByteImage(v, n), out);
}

Flow StrFindFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* set,
                     bool notInSet, PrimaryExpression*& out) {
  const Args a{text, pos, set};
  const std::string *s = nullptr, *chars = nullptr;
  int32_t p = 0;
  if (!TextPositionText(c, a, "StrFind", s, p, chars)) return Flow::kEndLine;
  // This helper takes the character set before the position, the other way round from StrMatch and
  // StrMemb, and its flag means "in the set", hence the negation of notInSet.
  return Yield(c, NewValue<int32_t>(kTypeInt, StrFind(*s, *chars, p, !notInSet)), out);
}

Flow StrLenFunction(Compiler& c, AssignmentExpression* text, PrimaryExpression*& out) {
  const Args a{text};
  if (!TextOf(a[0])) return Fail(c, "41030", "StrLen");
  // The length counts bytes, so a character stored in several bytes counts more than once.
  return Yield(c, NewValue<int32_t>(kTypeInt, static_cast<int32_t>(TextOf(a[0])->size())), out);
}

Flow StrMapFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* from, AssignmentExpression* to,
                    PrimaryExpression*& out) {
  const Args a{text, from, to};
  static const char* const kName = "StrMap";
  if (!TextOf(a[0]) || !TextOf(a[1]) || !TextOf(a[2])) return Fail(c, "41030", kName);
  std::string mapped;
  // A nonzero answer means the two map texts were refused, and mapped is then not used.
  if (StrMap(*TextOf(a[0]), *TextOf(a[1]), *TextOf(a[2]), mapped) != 0) return Fail(c, "41424", kName);
  return Yield(c, NewValue<std::string>(kTypeString, mapped), out);
}

Flow StrMatchFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos,
                      AssignmentExpression* pattern, PrimaryExpression*& out) {
  const Args a{text, pos, pattern};
  const std::string *s = nullptr, *found = nullptr;
  int32_t p = 0;
  if (!TextPositionText(c, a, "StrMatch", s, p, found)) return Flow::kEndLine;
  return Yield(c, NewValue<int32_t>(kTypeInt, StrMatch(*s, p, *found)), out);
}

Flow StrMembFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* set,
                     PrimaryExpression*& out) {
  const Args a{text, pos, set};
  const std::string *s = nullptr, *chars = nullptr;
  int32_t p = 0;
  if (!TextPositionText(c, a, "StrMemb", s, p, chars)) return Flow::kEndLine;
  return Yield(c, NewValue<bool>(kTypeBool, StrMemb(*s, p, *chars)), out);
}

Flow StrPairFunction(Compiler& c, StringPairOp op, AssignmentExpression* first, AssignmentExpression* second,
                     PrimaryExpression*& out) {
  const Args a{first, second};
  // The names are indexed by the value of op, so their order has to follow the order of the
  // StringPairOp enumerators.
  static const char* const kNames[] = {"StrEqual", "StrCombine", "StrOrder"};
  const std::string* s1 = TextOf(a[0]);
  const std::string* s2 = TextOf(a[1]);
  if (!s1 || !s2) return Fail(c, "41030", kNames[static_cast<int>(op)]);
  switch (op) {
    case StringPairOp::kEqual:
      return Yield(c, NewValue<bool>(kTypeBool, *s1 == *s2), out);
    case StringPairOp::kCombine:
      return Yield(c, NewValue<std::string>(kTypeString, *s1 + *s2), out);
    case StringPairOp::kOrder:
    default:
      // std::string compares its bytes as unsigned values; a prefix sorts first.
      return Yield(c, NewValue<bool>(kTypeBool, s1->compare(*s2) <= 0), out);
  }
}

Flow StrPartFunction(Compiler& c, AssignmentExpression* text, AssignmentExpression* pos, AssignmentExpression* len,
                     PrimaryExpression*& out) {
  const Args a{text, pos, len};
  static const char* const kName = "StrPart";
  // Both numbers must be of type int; a double is not converted.
  if (!TextOf(a[0]) || !IsType(a[1], kTypeInt) || !IsType(a[2], kTypeInt)) return Fail(c, "41030", kName);
  const std::string& s = *TextOf(a[0]);
  const int32_t p = ValueOf<int32_t>(a[1]);
  if (!PositionInText(s, p)) return Fail(c, "41423", kName);
  const int32_t n = ValueOf<int32_t>(a[2]);
  // A negative length takes everything from the position on, and substr cuts a length that runs
  // past the end. With "conveyor" and position 4, length 3 gives "vey", while -1 or 50 gives
  // "veyor" and 0 an empty text.
  const std::string part = n < 0 ? s.substr(static_cast<std::size_t>(p - 1))
                                 : s.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
  return Yield(c, NewValue<std::string>(kTypeString, part), out);
}

}  // namespace parser_actions
