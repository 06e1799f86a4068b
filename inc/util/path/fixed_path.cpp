#include "util/path/fixed_path.h"

#include <cstdlib>

namespace util {
namespace path {

std::string Root() {
  const char* root = std::getenv(kRootVariable);
  if (root == nullptr) return std::string();
  std::string value(root);
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  if (value == "/") value.clear();
  return value;
}

std::string FixedPath(const std::string& absolute_path) {
  if (absolute_path.empty() || absolute_path.front() != '/') return absolute_path;
  return Root() + absolute_path;
}

}  // namespace path
}  // namespace util
