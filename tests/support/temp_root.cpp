#include "support/temp_root.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <boost/filesystem.hpp>

#include "util/path/fixed_path.h"

namespace fs = boost::filesystem;

namespace varnos {
namespace test {

TempRoot::TempRoot() {
  const char* previous = std::getenv(util::path::kRootVariable);
  m_had_previous_root = previous != nullptr;
  if (previous != nullptr) m_previous_root = previous;
  m_previous_cwd = fs::current_path().string();

  const fs::path base = fs::temp_directory_path() / fs::unique_path("varnos-test-%%%%-%%%%-%%%%");
  fs::create_directories(base / "work");
  m_root = base.string();
  m_work_dir = (base / "work").string();
  ::setenv(util::path::kRootVariable, m_root.c_str(), 1);
  fs::current_path(m_work_dir);
}

TempRoot::~TempRoot() {
  boost::system::error_code ignored;
  fs::current_path(m_previous_cwd, ignored);
  if (m_had_previous_root) {
    ::setenv(util::path::kRootVariable, m_previous_root.c_str(), 1);
  } else {
    ::unsetenv(util::path::kRootVariable);
  }
  if (std::getenv("VARNOS_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
}

std::string TempRoot::Path(const std::string& absolute_path) const {
  if (absolute_path.empty() || absolute_path.front() != '/') {
    throw std::invalid_argument("not an absolute path: " + absolute_path);
  }
  const fs::path full = fs::path(m_root + absolute_path);
  fs::create_directories(full.parent_path());
  return full.string();
}

}  // namespace test
}  // namespace varnos
