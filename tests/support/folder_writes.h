#pragma once

// What the write-fault seams of the tests ask of a write: whether its descriptor lies under
// the folder they act on.

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace varnos {
namespace test {

// `folder` resolved (links and relative parts), with its final '/', as descriptors name it.
inline std::string FolderPrefix(const std::string& folder) {
  char real[PATH_MAX];
  return std::string(::realpath(folder.c_str(), real) != nullptr ? real : folder) + "/";
}

// True when the file open at `fd` lies under `prefix` (a FolderPrefix).
inline bool OpenBelow(int fd, const std::string& prefix) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof(target) - 1);
  if (n <= 0) return false;
  return std::string(target, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace test
}  // namespace varnos
