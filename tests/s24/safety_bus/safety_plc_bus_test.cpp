// The safety PLC manager on the hardware component and the simulated bus's safety PLC
// board (the build's default bus): the board's input word reaches the manager, its
// output word reaches the board, the enabling switch powers the simulated drives (beside
// the cycle, which hands that motors-on on), and a stop commands every drive off within
// its cycle, waiting for none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rtt/Attribute.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "compiler/symbol_table.h"
#include "ec_sim.h"
#include "safety/hand_off.h"
#include "safety/safety_plc_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/hardware_rig.h"
#include "support/held_log.h"
#include "support/teach_db_fixture.h"

namespace {

#ifdef VARNOS_SIX_AXIS
constexpr int kDefaultMechType = 1;  // the build's robot: six drives
#else
constexpr int kDefaultMechType = 12;  // four drives
#endif

constexpr uint32_t Bit(int n) { return 1u << n; }
constexpr uint32_t kClosed = Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5);
constexpr uint16_t kSafetyPlc = 3001;        // the ReeR board of the default bus
constexpr uint32_t kSafetyInputOffset = 32;  // its 16-bit safety input word [bits]
constexpr double kPeriod = 0.004;            // the manager's control period [s]
constexpr uint32_t kHeld = kClosed | Bit(8);  // manual mode: the enabling switch held, as the motors are on
constexpr uint32_t kControlCommandBits = 0x008F;  // the command bits of a drive's control word
constexpr uint32_t kShutdown = 0x0006;

class SafetyPlcBusTest : public varnos::test::TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    varnos::test::RigOptions options;
    options.mech_type = kDefaultMechType;
    options.safe_plc_enable = true;
    options.safe_plc_type = 0;
    m_rig.reset(new varnos::test::HardwareRig(options));
    varnos::test::AddScalar(m_rig->variables, "ISMURO2", kTypeBool, 0);
    g_system_variable_table = &m_rig->variables;
    m_world.levels = {{"13013", ALARM_LEVEL_ERROR}, {"10091", ALARM_LEVEL_MINOR}};
    m_world.client_valid = true;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    ASSERT_EQ(m_rig->StartAndInit(), 0);
    ASSERT_TRUE(ecatSimWriteInput(kSafetyPlc, 1, kSafetyInputOffset, 16, kClosed));

    m_manager.reset(new SafetyPLCManager("SafetyPLCManager", true, kPeriod, m_alarms.get()));
    m_peers.Wire(*m_manager, m_rig->hw.get());
    ASSERT_TRUE(m_manager->configure());
    ASSERT_TRUE(m_manager->setActivity(new RTT::extras::SlaveActivity()));
    m_rig->WaitCycles(5);
    ASSERT_TRUE(m_manager->start());
  }
  void TearDown() override {
    m_manager.reset();
    m_rig.reset();
    m_alarms.reset();
    g_system_variable_table = nullptr;
  }

  // The board sends `word` from now on.
  void Board(uint32_t word) { ASSERT_TRUE(ecatSimWriteInput(kSafetyPlc, 1, kSafetyInputOffset, 16, word)); }
  // `n` manager cycles, each after two bus cycles (the input reaches the manager and the
  // output the board).
  void Cycle(int n) {
    for (int i = 0; i < n; ++i) {
      m_rig->WaitCycles(2);
      ASSERT_TRUE(m_manager->update());
    }
  }
  uint32_t BoardOutput() {
    m_rig->WaitCycles(3);
    uint32_t value = 0;
    EXPECT_TRUE(ecatSimReadOutput(kSafetyPlc, 1, 0, 8, &value));
    return value;
  }

  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  std::unique_ptr<varnos::test::HardwareRig> m_rig;
  varnos::test::safety::Peers m_peers;
  std::unique_ptr<SafetyPLCManager> m_manager;
};

TEST_F(SafetyPlcBusTest, EmergencyStopFromTheBoardAndTheResetPulseBackToIt) {
  Cycle(3);
  EXPECT_EQ(m_peers.robot.robot_state, 1);
  EXPECT_EQ(BoardOutput(), Bit(7)) << "the fixed bit of the board's byte";

  Board(kClosed & ~Bit(2));
  Cycle(25);
  EXPECT_EQ(m_peers.robot.robot_state, 4);
  EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{"13013:4:"});

  RTT::Attribute<bool> reset;
  reset = m_manager->getAttribute("estop_reset_request");
  reset.set(true);
  Cycle(1);
  EXPECT_EQ(BoardOutput(), Bit(2) | Bit(7)) << "the reset pulse on the board";
  Board(kClosed);
  Cycle(3);
  EXPECT_EQ(m_peers.robot.robot_state, 1);
  EXPECT_FALSE(reset.get());
  EXPECT_EQ(BoardOutput(), Bit(7));
}

TEST_F(SafetyPlcBusTest, EnablingSwitchPowersTheDrives) {
  ASSERT_FALSE(m_rig->hw->IsMotorOn());
  Board(kClosed | Bit(8));
  Cycle(m_manager->EnableHoldCycles() + 1);
  // The drives come on beside the cycle, which goes on reading the board meanwhile.
  ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  EXPECT_EQ(m_peers.robot.robot_state, 2);
  EXPECT_TRUE(m_rig->hw->IsMotorOn());
  Board(kClosed);
  Cycle(2);
  EXPECT_EQ(m_peers.robot.robot_state, 1);
  EXPECT_FALSE(m_rig->hw->IsMotorOn());
  // Jogging is stopped (handed on); a cycle that still finds the drives powered (their
  // switch-off takes bus cycles, more on a loaded machine) takes the robot state back and
  // stops again.
  ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  EXPECT_GE(m_peers.robot.jog_stops, 1);
}

// Every way the cycle cuts the power with all drives on: the cycle that takes the stop
// commands every drive off for the same bus exchange and waits for no drive's answer (the
// bus is held meanwhile); the drives are off a few bus cycles later, with the robot state
// and the alarms the stop has always given.
TEST_F(SafetyPlcBusTest, AStopCommandsEveryDriveOffInItsOwnCycleAndWaitsForNone) {
  const uint16_t first_drive = m_rig->hw->Axes().At(0).Servo().StationAddress();
  struct Case {
    const char* name;
    uint32_t word;
    bool power_lost;  // the first drive loses its main voltage, the robot state motors-on
    const char* alarm;
  };
  const Case cases[] = {
      {"stop 0 circuit open", kHeld & ~Bit(4), false, "10091:4:stop 0 circuit open"},
      {"stop 1 circuit open without motion lines", kHeld & ~Bit(5), false, "10091:4:stop 1 circuit open"},
      {"enabling switch released", kClosed, false, nullptr},
      {"drives not powered", kHeld, true, "10091:7:drives not powered"},
  };
  double longest_ms = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board(kHeld);
    ASSERT_EQ(m_rig->hw->MotorOn(), 0);
    ASSERT_TRUE(m_rig->hw->WaitForMotorOn());
    Cycle(2);
    ASSERT_EQ(m_peers.robot.robot_state, 2);
    varnos::test::TakeAlarms(*m_alarms);

    Board(c.word);
    if (c.power_lost) ecatSimDriveMainVoltage(first_drive, false);
    m_rig->WaitCycles(2);  // the manager's input port has the word
    // Held bus: no drive can answer while the step runs.
    m_rig->Pause();
    const unsigned long waits = ServoInstance::WaitsOfThisThread();
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_manager->update());
    const double step_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    longest_ms = std::max(longest_ms, step_ms);
    EXPECT_EQ(ServoInstance::WaitsOfThisThread() - waits, 0u) << "the step that cut the power waited for the drives";
    EXPECT_FALSE(m_rig->hw->IsMotorOn()) << "the drives read as off at once";
    m_rig->Step(1);
    for (std::size_t i = 0; i < m_rig->hw->Axes().Size(); ++i) {
      uint32_t control = 0;
      ASSERT_TRUE(ecatSimReadOutput(m_rig->hw->Axes().At(i).Servo().StationAddress(), 1, 0, 16, &control));
      EXPECT_EQ(control & kControlCommandBits, kShutdown) << "drive " << i + 1 << " in the first exchange";
    }
    m_rig->Resume();
    Cycle(3);
    EXPECT_EQ(m_peers.robot.robot_state, 1);
    for (std::size_t i = 0; i < m_rig->hw->Axes().Size(); ++i) {
      uint16_t status = 0;
      ASSERT_EQ(m_rig->hw->Axes().At(i).Servo().GetServoStatus(status), 0);
      EXPECT_NE(status, kServoOperationEnabled) << "drive " << i + 1;
      EXPECT_NE(status, kServoSwitchedOn) << "drive " << i + 1;
    }
    const std::vector<std::string> alarms = varnos::test::TakeAlarms(*m_alarms);
    EXPECT_EQ(alarms, c.alarm != nullptr ? std::vector<std::string>{c.alarm} : std::vector<std::string>{});
    if (c.power_lost) ecatSimDriveMainVoltage(first_drive, true);
  }
  std::printf("longest step that cut the power of %zu drives: %.3f ms\n", m_rig->hw->Axes().Size(), longest_ms);
}

// A set-point the drives refused is found by the servo check of the step, which stops the
// motion for it: the check writes nothing to the process log, so a log that is held (as a
// stalled disk would hold it) holds no step, and the drive's line comes afterwards, from
// another thread.
TEST_F(SafetyPlcBusTest, TheServoCheckOfARefusedSetPointWaitsForNoLog) {
  Board(kHeld);
  ASSERT_EQ(m_rig->hw->MotorOn(), 0);
  ASSERT_TRUE(m_rig->hw->WaitForMotorOn());
  Cycle(2);
  ASSERT_EQ(m_peers.robot.robot_state, 2);
  m_rig->Pause();
  m_rig->planner->script = [](int, int) { return 1.0; };  // a radian within one period
  m_rig->planner->active = true;
  m_rig->Step(1);  // refuses it

  varnos::test::HeldLog log;
  bool stepped = false;
  const varnos::test::StepBesideHeldLog step(log, [&] { stepped = m_manager->update(); });
  EXPECT_TRUE(step.Returned()) << "the step waited for the log";
  ASSERT_TRUE(log.WaitFor("], receive command is not ok", std::chrono::seconds(5)));
  for (const varnos::test::HeldLog::Line& l : log.Lines()) {
    EXPECT_NE(step.Id(), l.thread) << "logged in the step: " << l.text;
  }
  if (step.Returned()) {
    EXPECT_TRUE(stepped);
  }
  EXPECT_FALSE(m_rig->hw->IsMotorOn()) << "the refusal stopped the drives";
  m_rig->planner->active = false;
  m_rig->Resume();
}

}  // namespace
