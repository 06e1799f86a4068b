#pragma once

// Scalar system variables read by name from the process's system variable table, the
// one lookup every component uses for them.

#include <string>

class SymbolRecord;

namespace channel {

// The scalar system variable `name` of `type` (kTypeInt, kTypeDouble, kTypeBool or
// kTypeString) with its value storage; null when there is no table, no such variable,
// no value or a variable of another type.
SymbolRecord* SystemVariableOf(const char* name, int type);

// The value of the scalar system variable `name`; false, with `out` untouched, when
// SystemVariableOf finds none of the matching type.
bool ReadSystemVariable(const char* name, int& out);
bool ReadSystemVariable(const char* name, double& out);
bool ReadSystemVariable(const char* name, bool& out);
bool ReadSystemVariable(const char* name, std::string& out);

// The value of `name`, or `fallback` with a warning ("system variable <name> is missing:
// <fallback> is used") when ReadSystemVariable fails, as a database from before the
// variable existed gives.
int SystemVariableOr(const char* name, int fallback);
std::string SystemVariableOr(const char* name, const std::string& fallback);

}  // namespace channel
