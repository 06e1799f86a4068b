#pragma once

// What the settings handlers (robot model, supervision and force control) share: typed
// views of array system variables, checks of sent values, and the events they report.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "alarm/alarm_manager.h"
#include "compiler/symbol_record.h"

namespace hmi {

// Reporting modules of the settings events.
constexpr ALARM_SOURCE kSourceIdentification = ALARM_SOURCE_IDENTIFICATION;
constexpr ALARM_SOURCE kSourcePathCollision = static_cast<ALARM_SOURCE>(15);
constexpr ALARM_SOURCE kSourceJogCollision = static_cast<ALARM_SOURCE>(16);
constexpr ALARM_SOURCE kSourceSafety = ALARM_SOURCE_SAFETY;

// An event of level 3 with an empty argument.
inline void ReportEvent(const char* code, ALARM_SOURCE source) {
  AlarmManager::Instance()->ReportLogInfo(code, source, "", ALARM_LEVEL_NOTICE, false);
}

// The first `count` elements of a variable holding at least that many elements of
// `type` (an array of them, or one scalar for count 1); null otherwise.
template <class T>
T* Elements(SymbolRecord* r, int type, int count) {
  if (!r || !r->GetValue() || count < 0) return nullptr;
  const bool array = r->GetType() == kTypeArray;
  if ((array ? r->GetMemberType() : r->GetType()) != type) return nullptr;
  if ((array ? r->GetArrayMemberNum() : 1) < count) return nullptr;
  return static_cast<T*>(r->GetValue());
}
inline int32_t* IntElements(SymbolRecord* r, int count) { return Elements<int32_t>(r, kTypeInt, count); }
inline double* DoubleElements(SymbolRecord* r, int count) { return Elements<double>(r, kTypeDouble, count); }
inline std::string* StringElements(SymbolRecord* r, int count) { return Elements<std::string>(r, kTypeString, count); }

// Numbers that reach a stored table or parameter file must be numbers: NaN and the
// infinities have no stored form.
inline bool AllFinite(const double* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The doubles of a record from byte `first` to byte `end` (a multiple of 4 bytes apart
// from the record's start, as the pendant's records are packed).
inline bool FiniteDoubles(const void* record, size_t first, size_t end) {
  const char* bytes = static_cast<const char*>(record);
  for (size_t at = first; at + sizeof(double) <= end; at += sizeof(double)) {
    double v;
    std::memcpy(&v, bytes + at, sizeof(v));
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace hmi
