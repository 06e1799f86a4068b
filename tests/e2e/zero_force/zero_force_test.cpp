// Hand guiding reached as the operator reaches it: the controller program runs its real
// hardware component on the simulated bus of its network description, the pendant (a
// Python client written from the wire tables) switches the motor control mode, sets the
// lead-through limits and the tool, the test holds the enabling switch through the safety
// PLC's inputs, and it reads through the bus window what the drives receive: their mode of
// operation (8 cyclic synchronous position, 10 cyclic synchronous torque) and their target
// torques (per mille of the rated torque).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "support/build_variant.h"
#include "support/bus_cell.h"
#include "support/process.h"
#include "support/sim_bus_window.h"
#include "support/test_paths.h"
#include "support/wait.h"
#include "util/json/json_util.h"

namespace {

using varnos::test::RunProgram;
using varnos::test::RunResult;
using varnos::test::SimBusWindow;
using varnos::test::WaitUntil;
using varnos::test::bus_cell::kCellClosed;
using varnos::test::bus_cell::kEnablingSwitch;
using varnos::test::bus_cell::kFirstDrive;

using Torques = std::vector<int16_t>;

// Cyclic objects in a drive's output area (bits): the target torque (16 bits) at byte 10,
// the mode of operation (8 bits) at byte 19 on the six-axis cell's Adtech drives.
constexpr unsigned kTargetTorqueBit = 80;
constexpr unsigned kModeBit = 152;
constexpr uint32_t kPositionMode = 8, kTorqueMode = 10;
constexpr double kPatience = 15.0;  // seconds

class ZeroForceTest : public varnos::test::BusCellTest {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    // The drives' power goes through the safety PLC: without it the STO circuit reads open.
    Store("io_params_t", "SAFE_PLC_ENABLE", "true");
  }

  // Runs pendant steps over one connection; true when each passed. The client's output
  // stays in m_client_output.
  bool Steps(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {std::string(VARNOS_TEST_SOURCE_DIR) + "/e2e/zero_force/zero_force_client.py",
                                     std::to_string(m_hmi_port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const RunResult r = RunProgram("/usr/bin/python3", args);
    m_client_output = r.output;
    bool passed = r.status == 0;
    for (const std::string& step : steps) passed = passed && r.output.find("ok " + step) != std::string::npos;
    return passed;
  }

  // One output object of every drive; empty when the window does not answer.
  std::vector<uint32_t> DriveOutputs(unsigned bit, unsigned bits) const {
    const SimBusWindow window = Window();
    std::vector<uint32_t> values(varnos::test::PerBuild(4u, 6u));
    for (size_t i = 0; i < values.size(); ++i) {
      if (!window.Output(static_cast<uint16_t>(kFirstDrive + i), 1, bit, bits, &values[i])) return {};
    }
    return values;
  }
  bool AllModes(uint32_t mode) const {
    const std::vector<uint32_t> modes = DriveOutputs(kModeBit, 8);
    return !modes.empty() && std::vector<uint32_t>(modes.size(), mode) == modes;
  }
  // The drives' target torques, once two reads in a row agree: one read asks the drives one
  // after the other and may straddle the cycle that changes them. Empty when the window
  // does not answer.
  Torques SteadyTorques() const {
    Torques last;
    for (int attempt = 0; attempt < 20; ++attempt) {
      Torques now;
      for (uint32_t raw : DriveOutputs(kTargetTorqueBit, 16)) now.push_back(static_cast<int16_t>(raw));
      if (now.empty()) return {};
      if (now == last) return now;
      last = now;
    }
    return {};
  }
  // Waits until the drives' torques are steady at something other than `before`.
  bool TorquesChange(const Torques& before, Torques* after) const {
    return WaitUntil(
        [&] {
          *after = SteadyTorques();
          return !after->empty() && *after != before;
        },
        kPatience);
  }
  static Torques Zeros() { return Torques(varnos::test::PerBuild(4u, 6u), 0); }
  // The robot parameter files the seeded root holds (the working and the factory file).
  std::vector<std::string> RobotParameterFiles() const {
    std::vector<std::string> files;
    const std::string folder = m_temp_root.Root() + "/home/tovik/nfs_space/robot_model";
    for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".cfg") files.push_back(entry.path().string());
    }
    return files;
  }

  std::string m_client_output;
};

// Torque control switched on and off from the pendant with the motors off, as the pendant
// requires; the torque law's commands reach the drives every cycle, follow the tool's load
// and the lead-through limits, and hold while the operator guides with the motors on.
TEST_F(ZeroForceTest, HandGuidingRunsTheDrivesInTorqueModeWithTheTorqueLawsCommands) {
  if (!varnos::test::kSixAxisBuild) return;  // the four-axis robot has no hand guiding (below)
  ASSERT_TRUE(StartOnTheBus(kCellClosed)) << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return AllModes(kPositionMode); }, kPatience)) << m_process->Log();
  ASSERT_EQ(SteadyTorques(), Zeros()) << "torques commanded in position control";

  // The switch is answered once every drive shows cyclic synchronous torque; the commands
  // follow from the next cycle on.
  ASSERT_TRUE(Steps({"tool_2kg", "torque"})) << m_client_output << m_process->Log();
  EXPECT_TRUE(AllModes(kTorqueMode));
  Torques t2, t4, t0;
  ASSERT_TRUE(TorquesChange(Zeros(), &t2)) << "no torque command reached the drives\n" << m_process->Log();
  ASSERT_TRUE(Steps({"tool_4kg"})) << m_client_output;
  ASSERT_TRUE(TorquesChange(t2, &t4)) << "the tool's load does not show in the commands";

  // The limits reach the torque law: with the saturation factor 0 every command is 0;
  // the robot model's defaults bring the commands back.
  ASSERT_TRUE(Steps({"no_saturation"})) << m_client_output;
  EXPECT_TRUE(WaitUntil([&] { return SteadyTorques() == Zeros(); }, kPatience));
  ASSERT_TRUE(Steps({"defaults"})) << m_client_output;
  EXPECT_TRUE(WaitUntil([&] { return SteadyTorques() == t4; }, kPatience));

  // At rest the load acts through its weight: the commands are linear in its mass (each
  // value truncated to a whole per mille).
  ASSERT_TRUE(Steps({"tool_0kg"})) << m_client_output;
  ASSERT_TRUE(TorquesChange(t4, &t0));
  int loaded = 0;
  for (size_t i = 0; i < t0.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(t4[i] - t0[i], 2 * (t2[i] - t0[i]), 3);
    if (std::abs(t2[i] - t0[i]) >= 10) ++loaded;
  }
  EXPECT_GT(loaded, 0) << "a 2 kg load at the flange moves no command by 1 %";

  // The operator holds the enabling switch: the motors come on in torque control, and
  // neither a switch of the control mode nor jogging is taken while they are on.
  ASSERT_TRUE(SetSafety(kCellClosed | kEnablingSwitch));
  EXPECT_TRUE(Steps({"motors_on_refusals"})) << m_client_output << m_process->Log();
  EXPECT_TRUE(AllModes(kTorqueMode));
  EXPECT_EQ(SteadyTorques(), t0);
  ASSERT_TRUE(SetSafety(kCellClosed));
  ASSERT_TRUE(Steps({"motors_off"})) << m_client_output << m_process->Log();

  // Back to position control; the component stops itself in its next cycle, after which a
  // second switch finds nothing to stop.
  ASSERT_TRUE(Steps({"position"})) << m_client_output << m_process->Log();
  EXPECT_TRUE(AllModes(kPositionMode));
  EXPECT_EQ(m_process->LogCount("m_set_motor_control_mode to position mode sucess"), 1);
  EXPECT_TRUE(WaitUntil(
      [&] { return Steps({"position"}) && m_process->LogCount("ZFC is not running, can't stop it") >= 1; },
      kPatience))
      << m_client_output;
  EXPECT_TRUE(AllModes(kPositionMode));

  // Hand guiding starts again, with the commands of the tool now current.
  ASSERT_TRUE(Steps({"tool_2kg", "torque"})) << m_client_output << m_process->Log();
  EXPECT_TRUE(AllModes(kTorqueMode));
  EXPECT_TRUE(WaitUntil([&] { return SteadyTorques() == t2; }, kPatience));
  ASSERT_TRUE(Steps({"position"})) << m_client_output;
  EXPECT_TRUE(AllModes(kPositionMode));

  EXPECT_EQ(m_process->LogCount("start ZeroForceController failed"), 0);
  EXPECT_EQ(m_process->LogCount("Code[505"), 0) << "a torque law alarm";
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// A robot whose wrist rests within the torque law's margin of its customised range (joint 4
// limited to 10 degrees, at 0): every cycle's computation fails, the commands still flow,
// and the alarm is reported once until the operator clears the alarms of hand guiding.
TEST_F(ZeroForceTest, ATorqueLawAlarmIsReportedOnceUntilCleared) {
  if (!varnos::test::kSixAxisBuild) return;
  for (const std::string& file : RobotParameterFiles()) {
    Json::Value tree;
    ASSERT_TRUE(util::json::LoadFromFile(tree, file)) << file;
    tree["KINEMATICS"]["JOINT_RANGE_MAX_CUSTOMIZE"][3] = 10.0;
    ASSERT_TRUE(util::json::SaveToFile(tree, file)) << file;
  }
  ASSERT_TRUE(StartOnTheBus(kCellClosed)) << m_process->Log();
  const std::string alarm = "Code[50503]";  // a joint inside the margin of its position limit
  ASSERT_TRUE(Steps({"tool_2kg", "torque"})) << m_client_output << m_process->Log();
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(alarm) == 1; }, kPatience)) << m_process->Log();
  Torques t2;
  EXPECT_TRUE(TorquesChange(Zeros(), &t2)) << "the failing cycles write no command";
  // Later cycles fail too (they take the saturation factor 0 in) and raise nothing.
  ASSERT_TRUE(Steps({"no_saturation"})) << m_client_output;
  EXPECT_TRUE(WaitUntil([&] { return SteadyTorques() == Zeros(); }, kPatience));
  EXPECT_EQ(m_process->LogCount(alarm), 1) << m_process->Log();

  // Cleared once the alarm is older than the alarm manager's repeat window (250 ms, on
  // the clock this process shares), which would drop the next report as a repeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Steps({"clear_alarms"})) << m_client_output;
  EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(alarm) == 2; }, kPatience)) << m_process->Log();
  ASSERT_TRUE(Steps({"defaults"})) << m_client_output;
  EXPECT_TRUE(WaitUntil([&] { return SteadyTorques() == t2; }, kPatience));
  ASSERT_TRUE(Steps({"position"})) << m_client_output;
  EXPECT_TRUE(AllModes(kPositionMode));
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_EQ(m_process->LogCount(alarm), 2) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Code[505"), 2) << "another torque law alarm";
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// The four-axis robot has no zero-force controller: torque control is answered as the
// pendant expects but not entered, position control cannot be recovered, and the
// lead-through limits are consumed without a reply.
TEST_F(ZeroForceTest, WithoutHandGuidingTheDrivesStayInPositionControl) {
  if (varnos::test::kSixAxisBuild) return;  // the six-axis robot guides (above)
  ASSERT_TRUE(StartOnTheBus(kCellClosed)) << m_process->Log();
  EXPECT_TRUE(Steps({"torque", "position_refused", "limits_ignored"})) << m_client_output << m_process->Log();
  EXPECT_EQ(SteadyTorques(), Zeros());
  EXPECT_EQ(m_process->LogCount("switch to torque_control"), 1);
  EXPECT_EQ(m_process->LogCount("RobotServer-Recover position ctrl mode failed"), 1);
  EXPECT_EQ(m_process->LogCount("m_set_motor_control_mode"), 0) << "a drive mode switch";
  EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
