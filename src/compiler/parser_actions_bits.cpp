// Rule actions of the bit functions (BitAnd, BitOr, BitXor, BitNeg, BitLsh, BitRsh,
// BitCheck: byte operands, never converted) and the bit statements BitSet and BitClear,
// which change one bit of an int or byte variable through its reference.

#include "compiler/parser_actions_support.h"

namespace parser_actions {

namespace {

constexpr int kByteBits = 8;
constexpr int kIntBits = 32;

}  // namespace

Flow BitFunction(Compiler& c, BitOp op, AssignmentExpression* first, AssignmentExpression* second,
                 PrimaryExpression*& out) {
  const Args a{first, second};
  static const char* const kNames[] = {"BitAnd", "BitOr", "BitXOr", "BitNeg", "BitLSh", "BitRSh", "BitCheck"};
  const char* name = kNames[static_cast<int>(op)];
  const bool byteSecond = op == BitOp::kAnd || op == BitOp::kOr || op == BitOp::kXor;
  const bool countSecond = op == BitOp::kLsh || op == BitOp::kRsh || op == BitOp::kCheck;
  if (!IsType(a[0], kTypeByte) || (byteSecond && !IsType(a[1], kTypeByte)) ||
      (countSecond && !IsType(a[1], kTypeInt))) {
    return Fail(c, "41030", name);
  }
  const unsigned v = ValueOf<uint8_t>(a[0]);
  int n = 0;
  if (countSecond) {
    n = ValueOf<int32_t>(a[1]);
    if (n < 1 || n > kByteBits) return Fail(c, "41422");
  }
  unsigned r = 0;
  switch (op) {
    case BitOp::kAnd: r = v & ValueOf<uint8_t>(a[1]); break;
    case BitOp::kOr: r = v | ValueOf<uint8_t>(a[1]); break;
    case BitOp::kXor: r = v ^ ValueOf<uint8_t>(a[1]); break;
    case BitOp::kNeg: r = ~v; break;
    case BitOp::kLsh: r = v << n; break;
    case BitOp::kRsh: r = v >> n; break;
    case BitOp::kCheck: return Yield(c, NewValue<bool>(kTypeBool, ((v >> (n - 1)) & 1u) != 0), out);
  }
  return Yield(c, NewValue<uint8_t>(kTypeByte, static_cast<uint8_t>(r & 0xFFu)), out);
}

Flow BitStatement(Compiler& c, bool set, AssignmentExpression* value, AssignmentExpression* bit) {
  const Args a{value, bit};
  SymbolRecord* v = a[0];
  if (!v || !a[1]) return Fail(c, "41001");
  const bool isInt = IsType(v, kTypeInt);
  if ((!isInt && !IsType(v, kTypeByte)) || !IsType(a[1], kTypeInt)) return Fail(c, "41030");
  const int n = ValueOf<int32_t>(a[1]);
  if (n < 1 || n > (isInt ? kIntBits : kByteBits)) return Fail(c, "41422");
  // A variable is written like an assignment writes it; a computed value is a temporary.
  if (!MayWriteThrough(v)) return Fail(c, "41003", set ? "BitSet" : "BitClear");
  OutputWrites written{v};
  if (isInt) {
    uint32_t bits = static_cast<uint32_t>(ValueOf<int32_t>(v));
    bits = set ? bits | (1u << (n - 1)) : bits & ~(1u << (n - 1));
    ValueOf<int32_t>(v) = static_cast<int32_t>(bits);
  } else {
    uint8_t& b = ValueOf<uint8_t>(v);
    b = static_cast<uint8_t>(set ? b | (1u << (n - 1)) : b & ~(1u << (n - 1)));
  }
  return written.Done(c) ? Flow::kContinue : Flow::kEndLine;
}

}  // namespace parser_actions
