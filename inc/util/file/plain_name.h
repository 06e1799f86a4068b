#pragma once

#include <string>

namespace util {
namespace file {

// A name from outside for a file of a fixed folder: nothing that could reach outside it
// (no separator of either kind, no "..", no leading dot) and nothing unprintable.
inline bool IsPlainName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace file
}  // namespace util
