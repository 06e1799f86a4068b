// Force control reached from a robot program of the running controller: a static motion
// task runs the force statements against the force control component the controller
// deploys for its arm (six-axis build; the four-axis robot has none), with the simulated
// hardware's force/torque sensor feeding it. The program records how far it came in
// PERS values that the test reads from its module after each run, and the alarms show in
// the controller's log.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_db_test.h"
#include "support/program_rig.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::StoredInt;
using varnos::test::WaitUntil;

using ForceProgramTest = varnos::test::ControllerDbTest;

// The program of the static task: one pass does the work, the passes after it (a static
// task runs its main routine again and again) do nothing. `mode` 1 activates force
// control before the sensor is calibrated; 2 calibrates, widens the position supervision
// to the cell, activates, holds force control for a second and deactivates it; 3 does the
// same under the default supervision (a box of 0.5 m about the robot's base, which the
// tool centre of the robot at rest is outside of).
std::string ForceProject(int mode) {
  return varnos::test::WriteProject(
      "force",
      {"  passes = passes + 1", "  IF (passes == 1)", "    IF (mode > 1)", "      FcCalib L:{1.5,{0,0,80},0,0,0}",
       "    ENDIF", "    IF (mode == 2)", "      FcSupvPosBox cell, wide", "    ENDIF", "    FcAct t1, w1, FCFRAME_WOBJ",
       "    Wait 1", "    FcDeact", "    done = mode", "  ENDIF"},
      {"  CONST int mode = " + std::to_string(mode), "  tool t1", "  wobj w1", "  pose cell = pe:{{0,0,0},{1,0,0,0}}",
       "  fcboxvol wide = fcbv:{-3000,3000,-3000,3000,-3000,3000}", "  PERS int passes = 0", "  PERS int done = 0"});
}

// Refused before calibration, taken after it, and supervised by the component's cycle.
TEST_F(ForceProgramTest, ActivationIsRefusedBeforeCalibrationAndSupervisedAfterIt) {
  Store("global_variables_t", "FORCE_CONTROL_ENABLE", "true");
  const std::string dir = ForceProject(1);
  const std::string module = dir + "/main.mod";
  ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(34, "force", dir));
  // The alarm of a refused activation: no force control component (four axes), or a
  // sensor that is not calibrated yet.
  const std::string refused = PerBuild<std::string>("Code[41401]", "Code[41405]");

  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(refused) == 1; }, 20.0)) << m_process->Log();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(StoredInt(module, "done"), 0) << "the program went on after a refused FcAct";
  if (!varnos::test::kSixAxisBuild) return;  // nothing to activate on this robot

  ForceProject(2);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return StoredInt(module, "done") == 2; }, 20.0)) << m_process->Log();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Code[414"), 1) << m_process->Log();  // no force control alarm but the first

  ForceProject(3);
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount("Code[41412]") == 1; }, 20.0)) << m_process->Log();
  // The system monitor takes it as a force control supervision alarm (source 25).
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount("Recv force control supv alarm") == 1; }, 5.0));
  // Raised once, though force control stays on for the rest of the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Code[414"), 2) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
