// Main of every test program: the whole process runs under a temporary root and
// working directory, so no test can reach the controller's real paths, and with none of
// the controller's variables its caller exported; on an unprivileged runner in a mount
// namespace of its own.
#include <memory>

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace {

class ProcessRoot : public ::testing::Environment {
 public:
  void SetUp() override { m_root.reset(new varnos::test::TempRoot()); }
  void TearDown() override { m_root.reset(); }

 private:
  std::unique_ptr<varnos::test::TempRoot> m_root;
};

}  // namespace

int main(int argc, char** argv) {
  varnos::test::RunWhereTheTestsMayMount(argv);
  varnos::test::ForgetCallersControllerVariables();
  ::testing::InitGoogleMock(&argc, argv);
  FLAGS_logtostderr = true;
  ::testing::AddGlobalTestEnvironment(new ProcessRoot());
  return RUN_ALL_TESTS();
}
