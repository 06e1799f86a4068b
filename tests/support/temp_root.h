#pragma once

#include <string>

#include <gtest/gtest.h>

namespace varnos {
namespace test {

// The folder of every test root of this user ("/tmp/varnos-<uid>"), whatever TMPDIR says:
// a root's paths end up in stored records of fixed length (a task's project path among them),
// so its name stays short. Each test process has a folder of its own there, locked for the
// process's life, with its roots "<folder>/<n>".
std::string TestRootsFolder();

// Removes the folders of test processes that ended without removing theirs (a killed test),
// except where a controller still holds the lock of one of its roots or the roots were kept
// (VARNOS_KEEP_TEST_ROOT). Each test process does it when it makes its first root.
void SweepTestRoots();

// The controller's own variables (its ports, root, simulated inputs and test seams) as the
// caller of the suite may have exported them for a controller of theirs: a test process
// forgets them when it starts, so that its controllers get only what its tests set.
extern const char* const kControllerVariables[];
void ForgetCallersControllerVariables();

// Where this process may not mount (an unprivileged runner) but may make a user namespace,
// execs this test program again in a user and mount namespace of its own (unshare: the
// same user, with that namespace's capabilities), where the tests that need a small disk of
// their own or a read-only folder can make them: judged there, not skipped. Call first in
// main; returns where there is nothing to do (privileged, already there, or no namespace to
// be had: such tests then skip, saying why).
void RunWhereTheTestsMayMount(char** argv);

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
