/*
 * Looks a system variable up by name in the global symbol table and copies its value out; on false
 * the caller's variable keeps what it held, so a default set beforehand survives.
 */
#include "network/socket_settings.h"

#include <cstdint>

#include "compiler/symbol_table.h"

namespace socket_settings {

namespace {

const SymbolRecord* Find(const char* name, int type) {
  const SymbolRecord* record = g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  // The type must match before a pointer is handed out, because the readers cast the untyped value
  // pointer on the strength of it.
  if (record == nullptr || record->GetType() != type || record->GetValue() == nullptr) return nullptr;
  return record;
}

}  // namespace

bool ReadBool(const char* name, bool& value) {
  const SymbolRecord* record = Find(name, kTypeBool);
  if (record == nullptr) return false;
  value = *static_cast<const bool*>(record->GetValue());
  return true;
}

bool ReadInt(const char* name, int& value) {
  const SymbolRecord* record = Find(name, kTypeInt);
  if (record == nullptr) return false;
  value = *static_cast<const int32_t*>(record->GetValue());
  return true;
}

bool ReadString(const char* name, std::string& value) {
  const SymbolRecord* record = Find(name, kTypeString);
  if (record == nullptr) return false;
  value = *static_cast<const std::string*>(record->GetValue());
  return true;
}

}  // namespace socket_settings
