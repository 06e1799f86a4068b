// Rule actions of the process-wide state that every task shares: the memory bits of
// "GLOBAL_MEMORY_IO", the box areas, the pallets and the arm's XY limit box.
//
// Memory bits: tasks change bits of the same byte at the same time, so every change is
// one atomic operation on its byte (no task's bit is lost to another's rewrite of the
// byte); reads are atomic loads. Box areas are stored and tested whole under the system
// symbols' lock.

#include "channel/robot/robot.h"
#include "compiler/parser_actions_support.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"

namespace parser_actions {

namespace {

// Bounds every index: bytes 0 to 127, and so bits 0 to 1023.
constexpr uint32_t kMemoryBytes = 128;
constexpr uint32_t kMemoryBits = kMemoryBytes * 8;
constexpr double kMmPerM = 1000.0;

// The bytes of "GLOBAL_MEMORY_IO"; null (after reporting) when the variable is missing.
uint8_t* MemoryBytes(Compiler& c) {
  SymbolRecord* r = g_system_variable_table ? g_system_variable_table->GetMemberPtr("GLOBAL_MEMORY_IO") : nullptr;
  // The array must have at least kMemoryBytes elements, because callers check their index against
  // that constant and not against the real length.
  if (!IsArrayOf(r, kTypeByte) || r->GetArrayMemberNum() < static_cast<int>(kMemoryBytes)) {
    c.ReportError(kErrorRun, "41015", "GLOBAL_MEMORY_IO");
    return nullptr;
  }
  return static_cast<uint8_t*>(r->GetValue());
}

// An int argument; "41030" with `name` otherwise.
bool IntArgument(Compiler& c, const SymbolRecord* r, const char* name, int32_t& out) {
  // A real is refused, not converted.
  if (!IsType(r, kTypeInt)) {
    c.ReportError(kErrorRun, "41030", name);
    return false;
  }
  out = ValueOf<int32_t>(r);
  return true;
}

// Null when there is no mechanical unit or when it is not a Robot, so each caller tests the
// result.
Robot* Arm(Compiler& c) { return dynamic_cast<Robot*>(c.GetMechanicalUnit()); }

}  // namespace

// --- memory bits -------------------------------------------------------------------------

Flow MemBitStatement(Compiler& c, bool on, AssignmentExpression* bit) {
  const Args a{bit};
  if (c.m_recompiling) return Flow::kEndLine;
  const char* name = on ? "MemOn" : "MemOff";
  int32_t n = 0;
  if (!IntArgument(c, a[0], name, n)) return Flow::kEndLine;
  // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above
  // 1023.
  if (static_cast<uint32_t>(n) >= kMemoryBits) return Fail(c, on ? "43214" : "43213", name);
  uint8_t* bytes = MemoryBytes(c);
  if (!bytes) return Flow::kEndLine;
  // Bit 19 lies in byte 2 (19 / 8) with mask 8 (1 << 3).
  const uint8_t mask = static_cast<uint8_t>(1u << (n % 8));
  if (on) {
    __atomic_fetch_or(&bytes[n / 8], mask, __ATOMIC_SEQ_CST);
  } else {
    // ~mask is an int after promotion; the cast brings it back to one byte, so mask 0x08 clears
    // with 0xF7.
    __atomic_fetch_and(&bytes[n / 8], static_cast<uint8_t>(~mask), __ATOMIC_SEQ_CST);
  }
  return Flow::kContinue;
}

Flow MemOutStatement(Compiler& c, AssignmentExpression* index, AssignmentExpression* value) {
  const Args a{index, value};
  if (c.m_recompiling) return Flow::kEndLine;
  static const char* const kName = "MemOut";
  int32_t i = 0;
  if (!IntArgument(c, a[0], kName, i)) return Flow::kEndLine;
  const bool isByte = IsType(a[1], kTypeByte);
  if (!isByte && !IsType(a[1], kTypeInt)) return Fail(c, "41030", kName);
  if (static_cast<uint32_t>(i) >= kMemoryBytes) return Fail(c, "43215", kName);
  // A negative int turns into a large unsigned number, so the check against 255 refuses it as
  // well: -1 becomes 4294967295.
  const uint32_t v = isByte ? ValueOf<uint8_t>(a[1]) : static_cast<uint32_t>(ValueOf<int32_t>(a[1]));
  if (v > 255u) return Fail(c, "43216", kName);
  uint8_t* bytes = MemoryBytes(c);
  if (!bytes) return Flow::kEndLine;
  // Replaces all eight bits at once. A bit another task changes in this byte survives only if its
  // change comes after this store.
  __atomic_store_n(&bytes[i], static_cast<uint8_t>(v), __ATOMIC_SEQ_CST);
  return Flow::kContinue;
}

Flow MemInFunction(Compiler& c, AssignmentExpression* index, PrimaryExpression*& out) {
  const Args a{index};
  static const char* const kName = "MemIn";
  int32_t i = 0;
  if (!IntArgument(c, a[0], kName, i)) return Flow::kEndLine;
  // The cast refuses negative indexes too, as in MemBitStatement.
  if (static_cast<uint32_t>(i) >= kMemoryBytes) return Fail(c, "43211", kName);
  uint8_t* bytes = MemoryBytes(c);
  if (!bytes) return Flow::kEndLine;
  return Yield(c, NewValue<uint8_t>(kTypeByte, __atomic_load_n(&bytes[i], __ATOMIC_SEQ_CST)), out);
}

Flow MemSwFunction(Compiler& c, AssignmentExpression* bit, PrimaryExpression*& out) {
  const Args a{bit};
  static const char* const kName = "MemSw";
  int32_t n = 0;
  if (!IntArgument(c, a[0], kName, n)) return Flow::kEndLine;
  if (static_cast<uint32_t>(n) >= kMemoryBits) return Fail(c, "43212", kName);
  uint8_t* bytes = MemoryBytes(c);
  if (!bytes) return Flow::kEndLine;
  // The byte is loaded once and the bit picked from that copy: for bit 19, byte 2 is shifted right
  // by 3.
  const uint8_t byte = __atomic_load_n(&bytes[n / 8], __ATOMIC_SEQ_CST);
  return Yield(c, NewValue<bool>(kTypeBool, ((byte >> (n % 8)) & 1u) != 0), out);
}

// --- box areas ---------------------------------------------------------------------------

Flow BoxStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  // Seven values: the area number, then minimum and maximum for X, Y and Z in turn.
  const Args a(values);
  int32_t k = 0;
  if (!IntArgument(c, a[0], "", k)) return Flow::kEndLine;
  double b[6];
  for (int i = 0; i < 6; ++i) {
    if (!ConvertedReal(a[static_cast<std::size_t>(i + 1)], b[i])) return Fail(c, "41030");
  }
  // Each maximum must be strictly greater, so a box without thickness is refused. Written as a
  // negated condition, it also refuses NaN, for which every comparison is false.
  if (!(b[1] > b[0] && b[3] > b[2] && b[5] > b[4])) return Fail(c, "42110", "检测区域范围设置有误!");
  BoxLimitArea area;
  area.m_xMin = b[0];
  area.m_xMax = b[1];
  area.m_yMin = b[2];
  area.m_yMax = b[3];
  area.m_zMin = b[4];
  area.m_zMax = b[5];
  // The limits are stored as written, without the division by 1000 that XYLimStatement makes. The
  // number is not checked here; the manager's false result becomes the error.
  if (!SystemSymbolManager::Instance()->SetBoxArea(static_cast<unsigned>(k), area)) return Fail(c, "43224");
  return Flow::kContinue;
}

Flow BoxClrStatement(Compiler& c, AssignmentExpression* area) {
  const Args a{area};
  int32_t k = 0;
  if (!IntArgument(c, a[0], "", k)) return Flow::kEndLine;
  if (!SystemSymbolManager::Instance()->ResetBoxArea(static_cast<unsigned>(k))) return Fail(c, "43224");
  return Flow::kContinue;
}

Flow BoxFunction(Compiler& c, bool inside, AssignmentExpression* area, PrimaryExpression*& out) {
  const Args a{area};
  int32_t k = 0;
  if (!IntArgument(c, a[0], "", k)) return Flow::kEndLine;
  // Checked here because the two queries below return a plain bool, which could not tell a wrong
  // area number from a "no". It also keeps negative numbers away from the unsigned casts.
  if (k < 1 || k > static_cast<int32_t>(SystemSymbolManager::kBoxAreaCount)) return Fail(c, "43224");
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  // With `inside` false the question is only whether the area has limits, so no position is read.
  if (!inside) return Yield(c, NewValue<bool>(kTypeBool, symbols->IsBoxAreaLimitDefined(static_cast<unsigned>(k))), out);
  Rob_Pos_Struct p;
  // The position is requested for tool0 and wobj0 by name, whatever tool and work object the
  // program is using.
  if (!ReadCurrentPosition(c, "tool0", "wobj0", p)) return Flow::kEndLine;
  return Yield(c, NewValue<bool>(kTypeBool, symbols->InBoxArea(static_cast<unsigned>(k), p.X, p.Y, p.Z)), out);
}

// --- pallets -----------------------------------------------------------------------------

Flow PalletStatement(Compiler& c, PalletOp op, AssignmentExpression* id) {
  const Args a{id};
  int32_t n = 0;
  if (!IntArgument(c, a[0], "", n)) return Flow::kEndLine;
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  // Stays false for an operation outside the cases below, which then ends in the same error as a
  // refused pallet number.
  bool done = false;
  switch (op) {
    case PalletOp::kReset: done = symbols->PalletReset(n); break;
    case PalletOp::kEnd: done = symbols->PalletEnd(n); break;
    case PalletOp::kMaterialReset: done = symbols->MaterialPalletReset(n); break;
    case PalletOp::kMaterialEnd: done = symbols->MaterialPalletEnd(n); break;
  }
  return done ? Flow::kContinue : Fail(c, "43223");
}

// --- XY limits ---------------------------------------------------------------------------

Flow XYLimStatement(Compiler& c, std::vector<AssignmentExpression*> values) {
  const Args a(values);
  double b[6] = {0, 0, 0, 0, 0, 0};
  // Runs over the values given, at most six because of the array size. Limits left out stay 0:
  // with four values the Z pair is 0 and 0, which passes the check below.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!ConvertedReal(a[i], b[i])) return Fail(c, "41030");
    // Millimetres to metres: 500 becomes 0.5.
    b[i] /= kMmPerM;
  }
  // Unlike the box areas, equal limits are allowed here. The negated form refuses NaN too.
  if (!(b[0] <= b[1] && b[2] <= b[3] && b[4] <= b[5])) return Fail(c, "42110");
  // When the unit is not a Robot, the checked limits are dropped and the program goes on.
  if (Robot* arm = Arm(c)) arm->SetBoxLimit(b[0], b[1], b[2], b[3], b[4], b[5]);
  return Flow::kContinue;
}

Flow XYLimClrStatement(Compiler& c) {
  Robot* arm = Arm(c);
  if (!arm) return Flow::kEndLine;
  arm->ClearBoxLimit();
  return Flow::kContinue;
}

// Yields whether the arm's box limit is enabled at present, not the limits themselves.
Flow XYLimDefFunction(Compiler& c, PrimaryExpression*& out) {
  Robot* arm = Arm(c);
  if (!arm) return Flow::kEndLine;
  return Yield(c, NewValue<bool>(kTypeBool, arm->GetBoxLimitEnableState()), out);
}

}  // namespace parser_actions
