// The safety PLC manager on the hardware component and the simulated bus's safety PLC
// board (the build's default bus): the board's input word reaches the manager, its
// output word reaches the board, and the enabling switch powers the simulated drives (beside
// the cycle, which hands that motors-on on).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <rtt/Attribute.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "compiler/symbol_table.h"
#include "ec_sim.h"
#include "safety/hand_off.h"
#include "safety/safety_plc_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/hardware_rig.h"
#include "support/teach_db_fixture.h"

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }
constexpr uint32_t kClosed = Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5);
constexpr uint16_t kSafetyPlc = 3001;        // the ReeR board of the default bus
constexpr uint32_t kSafetyInputOffset = 32;  // its 16-bit safety input word [bits]

class SafetyPlcBusTest : public varnos::test::TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    varnos::test::RigOptions options;
    options.safe_plc_enable = true;
    options.safe_plc_type = 0;
    m_rig.reset(new varnos::test::HardwareRig(options));
    varnos::test::AddScalar(m_rig->variables, "ISMURO2", kTypeBool, 0);
    g_system_variable_table = &m_rig->variables;
    m_world.levels = {{"13013", ALARM_LEVEL_ERROR}};
    m_world.client_valid = true;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    ASSERT_EQ(m_rig->StartAndInit(), 0);
    ASSERT_TRUE(ecatSimWriteInput(kSafetyPlc, 1, kSafetyInputOffset, 16, kClosed));

    m_manager.reset(new SafetyPLCManager("SafetyPLCManager", true, 0.004, m_alarms.get()));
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
  // Jogging is stopped; a cycle that still finds the drives powered (their switch-off takes
  // bus cycles, more on a loaded machine) takes the robot state back and stops again.
  EXPECT_GE(m_peers.robot.jog_stops, 1);
}

}  // namespace
