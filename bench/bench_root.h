#pragma once

// Temporary controller roots of the benchmarks (VARNOS_ROOT): folders under the system's
// temporary directory ($TMPDIR, else /tmp) that a run leaves nothing of.

#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <string>

namespace varnos {
namespace bench {

// A root with the controller's data folder, set as VARNOS_ROOT while the object lives;
// with `work` a working directory too, made the current one meanwhile. Removed with
// everything in it, and the earlier root and directory put back, when it ends.
class BenchRoot {
 public:
  explicit BenchRoot(bool work = true) {
    namespace fs = boost::filesystem;
    m_root = (fs::temp_directory_path() / fs::unique_path("varnos-bench-%%%%-%%%%-%%%%")).string();
    fs::create_directories(m_root + "/home/tovik/nfs_space");
    if (const char* before = getenv("VARNOS_ROOT")) m_before = before;
    m_had_before = getenv("VARNOS_ROOT") != nullptr;
    setenv("VARNOS_ROOT", m_root.c_str(), 1);
    if (work) {
      fs::create_directories(m_root + "/work");
      m_cwd = fs::current_path().string();
      fs::current_path(m_root + "/work");
    }
  }
  ~BenchRoot() {
    boost::system::error_code ignored;
    if (!m_cwd.empty()) boost::filesystem::current_path(m_cwd, ignored);
    if (m_had_before) setenv("VARNOS_ROOT", m_before.c_str(), 1);
    else unsetenv("VARNOS_ROOT");
    boost::filesystem::remove_all(m_root, ignored);
  }
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;

  const std::string& Path() const { return m_root; }

 private:
  std::string m_root;
  std::string m_cwd;
  std::string m_before;
  bool m_had_before = false;
};

// The root of benchmarks whose process-wide managers load their tables once and keep
// them to the end of the process: made on the first call, set as VARNOS_ROOT, and
// removed when the process ends (after the last benchmark).
inline const std::string& ProcessRoot() {
  static const BenchRoot s_root(false);
  return s_root.Path();
}

}  // namespace bench
}  // namespace varnos
