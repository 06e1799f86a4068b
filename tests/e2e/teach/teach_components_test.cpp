// The drag-teach, lead-through, identification and supervision components in the running
// controller program: deployed under their names, configured without a missing peer, and
// (on arms with a wrist) the lead-through component tidies the replay folder it finds at
// start-up: a project whose marker is missing was never saved and its record files go,
// a saved one stays.
#include <sys/resource.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drag_teach/time_based_record.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/lead_through_files.h"
#include "support/temp_root.h"

namespace {

using varnos::test::ControllerProcess;
using varnos::test::FileExists;
using varnos::test::PerBuild;
using varnos::test::ReplayPath;

class TeachComponentsTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
    ASSERT_TRUE(m_process->Seed());
  }
  void TearDown() override { m_process.reset(); }

  std::unique_ptr<ControllerProcess> m_process;
};

TEST_F(TeachComponentsTest, DeployedConfiguredAndTheReplayFolderTidied) {
  varnos::test::MakeReplayFolder();
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0}, b{0.3, 0.5, -0.2, 0.2, 0.7, 0.4};
  varnos::test::WriteProject("SAVED", {varnos::test::Ramp(a, b, 20)}, 0.004, "", 1.0, true);
  varnos::test::WriteProject("UNSAVED", {varnos::test::Ramp(a, b, 20)}, 0.004, "", 1.0, false);

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  const ControllerProcess& p = *m_process;
  for (const char* name : {"CollisionDetectionComponent", "LoadIdentifyComponent", "DynamicIdentifyComponent",
                           "SafeSpeedLimitation", "DragDemoRecur", "DragReplayTimeBased"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(p.LogCount(std::string(name) + " is not part of this controller yet"), 0);
  }
  // A binding that finds no peer is logged as "... is not ready"; none is.
  EXPECT_EQ(p.LogCount("is not ready"), 0) << p.Log();

  // The four-axis robot has no lead-through component: nothing touches the folder.
  const bool lead_through = PerBuild(false, true);
  EXPECT_TRUE(FileExists(ReplayPath(std::string("SAVED") + time_based::kRobotSuffix)));
  EXPECT_TRUE(FileExists(ReplayPath(std::string("SAVED") + time_based::kDoSuffix)));
  EXPECT_TRUE(FileExists(ReplayPath("SAVED.check")));
  EXPECT_EQ(FileExists(ReplayPath(std::string("UNSAVED") + time_based::kRobotSuffix)), !lead_through);
  EXPECT_EQ(FileExists(ReplayPath(std::string("UNSAVED") + time_based::kDoSuffix)), !lead_through);

  ASSERT_TRUE(m_process->Stop()) << p.Log();
  EXPECT_TRUE(p.CoreDumps().empty());
}

}  // namespace
