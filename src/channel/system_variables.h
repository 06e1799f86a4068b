#pragma once

// Scalar system variables read by name from the process's system variable table.

namespace channel {

// The value of the scalar system variable `name`; false, with `out` untouched, when there
// is no table, no such variable, no value or a variable of another type.
bool ReadSystemVariable(const char* name, int& out);
bool ReadSystemVariable(const char* name, double& out);
bool ReadSystemVariable(const char* name, bool& out);

}  // namespace channel
