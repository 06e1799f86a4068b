/*
 * Both reads and fallbacks go through one checked lookup, so a value is cast to its C++ type only
 * after the table, the name, the type tag and the value storage have been confirmed.
 */
#include "channel/system_variables.h"

#include <cstdint>

#include <glog/logging.h>

#include "compiler/symbol_table.h"

namespace channel {

namespace {

// Stored must be the C++ type kept under the given type tag, because the value pointer is cast
// with no further check; integers are read as int32_t and then converted to Out.
template <class Stored, class Out>
bool Read(const char* name, int type, Out& out) {
  const SymbolRecord* record = SystemVariableOf(name, type);
  if (record == nullptr) return false;
  out = static_cast<Out>(*static_cast<const Stored*>(record->GetValue()));
  return true;
}

template <class T>
T ValueOr(const char* name, const T& fallback) {
  T value = fallback;
  // T selects the overload; a failed read leaves value at the fallback.
  if (!ReadSystemVariable(name, value)) LOG(WARNING) << "system variable " << name << " is missing: " << fallback << " is used";
  return value;
}

}  // namespace

SymbolRecord* SystemVariableOf(const char* name, int type) {
  if (g_system_variable_table == nullptr) return nullptr;
  SymbolRecord* record = g_system_variable_table->GetMemberPtr(name);
  return record != nullptr && record->GetType() == type && record->GetValue() != nullptr ? record : nullptr;
}

bool ReadSystemVariable(const char* name, int& out) { return Read<int32_t>(name, kTypeInt, out); }
bool ReadSystemVariable(const char* name, double& out) { return Read<double>(name, kTypeDouble, out); }
bool ReadSystemVariable(const char* name, bool& out) { return Read<bool>(name, kTypeBool, out); }
bool ReadSystemVariable(const char* name, std::string& out) { return Read<std::string>(name, kTypeString, out); }

int SystemVariableOr(const char* name, int fallback) { return ValueOr(name, fallback); }
std::string SystemVariableOr(const char* name, const std::string& fallback) { return ValueOr(name, fallback); }

}  // namespace channel
