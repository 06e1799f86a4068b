#pragma once

// The safety PLC manager against fake peers, stepped by the test: one Cycle() is one
// control period with the board sending a scripted safety input word.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/Attribute.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "safety/hand_off.h"
#include "safety/safety_plc_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/hardware_rig.h"

namespace varnos {
namespace test {
namespace safety_plc {

constexpr uint32_t Bit(int n) { return 1u << n; }
// Safe-torque-off connected, e-stop, guard and both stop circuits closed.
constexpr uint32_t kClosed = Bit(1) | Bit(2) | Bit(3) | Bit(4) | Bit(5);
constexpr uint32_t kAuto = Bit(0);  // the mode key at automatic
constexpr uint32_t kFixedOutputs = Bit(7) | Bit(15) | Bit(23) | Bit(31);

}  // namespace safety_plc

class SafetyPlcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    varnos::test::AddScalar(m_variables, "ISMURO2", kTypeBool, 0);
    varnos::test::AddScalar(m_variables, "MURO2_CONTROL_MODE", kTypeInt, 0);
    g_system_variable_table = &m_variables;
    m_world.levels = {{"13013", ALARM_LEVEL_ERROR}, {"13014", ALARM_LEVEL_ERROR}, {"50051", ALARM_LEVEL_ERROR},
                      {"10084", ALARM_LEVEL_NOTICE}, {"13055", ALARM_LEVEL_ERROR}, {"13056", ALARM_LEVEL_ERROR},
                      {"10091", ALARM_LEVEL_MINOR}};
    m_world.client_valid = true;
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
  }
  void TearDown() override {
    m_manager.reset();
    m_alarms.reset();
    g_system_variable_table = nullptr;
  }

  void SetMuro2(bool muro2) {
    rc::params::SetBool(*m_variables.GetMemberPtr("ISMURO2"), muro2);
  }

  SafetyPLCManager& Make(bool tp_enable = true) {
    m_manager.reset(new SafetyPLCManager("SafetyPLCManager", tp_enable, 0.004, m_alarms.get()));
    m_manager->SetCommandRunner([this](const char* command) {
      std::lock_guard<std::mutex> lock(m_commands_mutex);
      m_commands.push_back(command);
      return 0;
    });
    m_peers.Wire(*m_manager, &m_peers.hardware);
    return *m_manager;
  }
  // Configures and starts the manager, stepped by the test (a slave activity); the board
  // sends `first_word` before the start.
  void Start(bool tp_enable = true, uint32_t first_word = safety_plc::kClosed) {
    Make(tp_enable);
    ASSERT_TRUE(m_manager->configure());
    m_peers.hardware.WriteSafetyWord(first_word);
    ASSERT_TRUE(m_manager->setActivity(new RTT::extras::SlaveActivity()));
    ASSERT_TRUE(m_manager->start());
  }
  // `n` cycles with the board sending `word`; the alarm clock moves a second a cycle,
  // so that no repeated alarm is filtered away.
  void Cycle(uint32_t word, int n = 1) {
    for (int i = 0; i < n; ++i) {
      m_peers.hardware.WriteSafetyWord(word);
      ASSERT_TRUE(m_manager->update());
      ASSERT_TRUE(m_manager->WaitCycleReported(std::chrono::seconds(10)));  // its lines and alarms
      std::lock_guard<std::mutex> lock(m_world.mutex);
      m_world.now_ns += 1000000000;
    }
  }
  uint32_t Output() {
    uint32_t word = 0;
    EXPECT_TRUE(m_peers.hardware.LastSafetyWord(&word));
    return word;
  }
  std::vector<std::string> Alarms() { return varnos::test::TakeAlarms(*m_alarms); }
  // Notifications of one id, as "argument" or "argument:payload int".
  std::vector<std::string> Sent(unsigned short id) {
    std::vector<std::string> sent;
    EXPECT_TRUE(m_manager->WaitNotificationsSent(std::chrono::seconds(5)));
    for (const SentNotification& n : m_world.Sent()) {
      if (n.id != id) continue;
      std::string text = std::to_string(n.argument);
      if (n.payload.size() == sizeof(int32_t)) {
        int32_t value;
        std::memcpy(&value, n.payload.data(), sizeof(value));
        text += ":" + std::to_string(value);
      }
      sent.push_back(text);
    }
    return sent;
  }
  template <typename T>
  RTT::Attribute<T> Attribute(const char* name) {
    RTT::Attribute<T> attribute;
    attribute = m_manager->getAttribute(name);
    return attribute;
  }
  int State() { return m_peers.robot.robot_state; }
  // What the cycles handed on (a program stop, the enabling switch's motors-on) has run.
  void Carried() { ASSERT_TRUE(::safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10))); }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(m_commands_mutex);
    return m_commands;
  }

  SymbolTable m_variables;
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  safety::Peers m_peers;
  std::unique_ptr<SafetyPLCManager> m_manager;
  std::mutex m_commands_mutex;
  std::vector<std::string> m_commands;
};

}  // namespace test
}  // namespace varnos
