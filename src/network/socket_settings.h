#pragma once

// The stored socket's settings and the other system variables the user sockets read.
// Reads take no lock (the table is built at start-up); a missing variable or one of
// another type reads as not found.

#include <string>

namespace socket_settings {

bool ReadBool(const char* name, bool& value);
bool ReadInt(const char* name, int& value);
bool ReadString(const char* name, std::string& value);

}  // namespace socket_settings
