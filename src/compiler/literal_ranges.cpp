/*
 * Checks speed and zone values against a table with one row per element, each row carrying its own
 * report code. The elements of a literal are looked up by name, while whole values are walked in
 * raw storage using each row's offset. PersWriteCheck surrounds a write: its constructor copies
 * the bytes beforehand, and Verify then checks the elements that changed and restores the copy if
 * one is out of range.
 */
#include "compiler/literal_ranges.h"

#include <cstring>

#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"

namespace literal_ranges {

namespace {

// A type other than kTypeSpeed gets the zone size, so callers make sure of HasRanges first.
std::size_t ValueSize(int type) { return type == kTypeSpeed ? sizeof(Velocity_Struct) : sizeof(Slip_Struct); }

// The limit is read from the compiler at each check, so a changed limit counts from the next check
// on.
double Upper(const Compiler& c, const ElementRange& e) {
  return e.compilerLimit < 0 ? e.hi : c.m_cartLimits[e.compilerLimit];
}

bool Within(const Compiler& c, const ElementRange& e, double v) { return v >= e.lo && v <= Upper(c, e); }

}  // namespace

const std::vector<ElementRange>& Table() {
  // TCP and ORI reach up to the robot's Cartesian limits the task gives its compiler (the
  // first and the fourth); a zone's literal gives JDIS first, PDIS second.
  static const std::vector<ElementRange> kTable = {
      {kTypeSpeed, "PER", offsetof(Velocity_Struct, PER), 0.001, 100.0, -1, "41048"},
      {kTypeSpeed, "TCP", offsetof(Velocity_Struct, TCP), 0.001, 0.0, 0, "41049"},
      {kTypeSpeed, "ORI", offsetof(Velocity_Struct, ORI), 0.001, 0.0, 3, "41050"},
      {kTypeSpeed, "EXJ_L", offsetof(Velocity_Struct, EXJ_L), 0.0, 2000.0, -1, "41051"},
      {kTypeSpeed, "EXJ_R", offsetof(Velocity_Struct, EXJ_R), 0.0, 300.0, -1, "41052"},
      {kTypeZone, "JDIS", offsetof(Slip_Struct, JDIS), 0.0, 200.0, -1, "41053"},
      {kTypeZone, "PDIS", offsetof(Slip_Struct, PDIS), 0.0, 100.0, -1, "41054"},
  };
  return kTable;
}

bool HasRanges(int type) { return type == kTypeSpeed || type == kTypeZone; }

const char* ElementOutOfRange(const Compiler& c, int type, const char* name, double v) {
  for (const ElementRange& e : Table()) {
    if (e.type == type && std::strcmp(e.name, name) == 0) return Within(c, e, v) ? nullptr : e.code;
  }
  // An element without a row in the table has no range and passes.
  return nullptr;
}

const char* OutOfRange(const Compiler& c, int type, const void* values, int count) {
  if (!HasRanges(type) || !values) return nullptr;
  const char* value = static_cast<const char*>(values);
  for (int i = 0; i < count; ++i, value += ValueSize(type)) {
    for (const ElementRange& e : Table()) {
      if (e.type != type) continue;
      double v = 0.0;
      std::memcpy(&v, value + e.offset, sizeof v);
      if (!Within(c, e, v)) return e.code;
    }
  }
  return nullptr;
}

const char* OutOfRange(const Compiler& c, const SymbolRecord& r) {
  const bool array = r.GetType() == kTypeArray;
  return OutOfRange(c, array ? r.GetMemberType() : r.GetType(), r.GetValue(), array ? r.GetArrayMemberNum() : 1);
}

PersWriteCheck::PersWriteCheck(const SymbolRecord& target) {
  if (target.m_storageType != kStoragePers || !target.GetValue()) return;
  const bool array = target.GetType() == kTypeArray;
  const int type = array ? target.GetMemberType() : target.GetType();
  if (HasRanges(type)) {
    m_type = type;
    // Points into the variable's own storage, which must stay in place until Verify has run.
    m_values = static_cast<char*>(target.GetValue());
    m_count = array ? target.GetArrayMemberNum() : 1;
  } else if (const SymbolRecord* owner = target.m_parentRecord) {
    // A member (PER, JDIS, ...): the value it belongs to.
    if (owner->GetType() != kTypeArray && HasRanges(owner->GetType()) && owner->GetValue()) {
      // Keeps the whole owning value and not just the member, because the offsets in the table
      // count from its start.
      m_type = owner->GetType();
      m_values = static_cast<char*>(owner->GetValue());
      m_count = 1;
    }
  }
  if (m_type != 0) m_before.assign(m_values, m_values + ValueSize(m_type) * static_cast<std::size_t>(m_count));
}

const char* PersWriteCheck::Verify(const Compiler& c) {
  if (m_type == 0) return nullptr;
  const std::size_t size = ValueSize(m_type);
  for (int i = 0; i < m_count; ++i) {
    const char* value = m_values + size * static_cast<std::size_t>(i);
    const char* before = m_before.data() + size * static_cast<std::size_t>(i);
    for (const ElementRange& e : Table()) {
      // Only what the write changed: a variable declared without a value starts outside
      // (a speed of 0 %), but its declaration has no literal to write back.
      if (e.type != m_type || std::memcmp(value + e.offset, before + e.offset, sizeof(double)) == 0) continue;
      double v = 0.0;
      std::memcpy(&v, value + e.offset, sizeof v);
      if (Within(c, e, v)) continue;
      // Puts everything back, not only the failing element: if PER goes from 50 to 150 in one
      // speed of a kept array, 150 > 100 gives "41048" and the whole array returns to its earlier
      // bytes.
      std::memcpy(m_values, m_before.data(), m_before.size());
      return e.code;
    }
  }
  return nullptr;
}

}  // namespace literal_ranges
