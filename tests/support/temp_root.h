#pragma once

#include <string>

#include <gtest/gtest.h>

namespace varnos {
namespace test {

// A fresh temporary directory used as the controller's root (VARNOS_ROOT) and a
// working directory inside it; both are restored and removed on destruction.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& Root() const { return m_root; }
  const std::string& WorkDir() const { return m_work_dir; }
  // Root-relative form of a fixed absolute path ("/tmp/vos.lock" -> "<root>/tmp/vos.lock"),
  // with its parent folders created.
  std::string Path(const std::string& absolute_path) const;

 private:
  std::string m_root;
  std::string m_work_dir;
  std::string m_previous_root;
  bool m_had_previous_root = false;
  std::string m_previous_cwd;
};

// Fixture giving each test its own root and working directory.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot m_temp_root;
};

}  // namespace test
}  // namespace varnos
