#include "channel/system_variables.h"

#include <cstdint>

#include "compiler/symbol_table.h"

namespace channel {

namespace {

template <class Stored, class Out>
bool Read(const char* name, int type, Out& out) {
  if (g_system_variable_table == nullptr) return false;
  const SymbolRecord* record = g_system_variable_table->GetMemberPtr(name);
  if (record == nullptr || record->GetType() != type || record->GetValue() == nullptr) return false;
  out = static_cast<Out>(*static_cast<const Stored*>(record->GetValue()));
  return true;
}

}  // namespace

bool ReadSystemVariable(const char* name, int& out) { return Read<int32_t>(name, kTypeInt, out); }
bool ReadSystemVariable(const char* name, double& out) { return Read<double>(name, kTypeDouble, out); }
bool ReadSystemVariable(const char* name, bool& out) { return Read<bool>(name, kTypeBool, out); }

}  // namespace channel
