#pragma once

// The digital I/O manager against fake peers (a controller without a safety PLC), stepped
// by the test: one Cycle() is one control period.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <rtt/extras/SlaveActivity.hpp>

#include "IO/digital_io_manager/digital_io_manager.h"
#include "safety/hand_off.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"

namespace varnos {
namespace test {

class DigitalIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config.reset(new IOConfigPara{});
    m_config->di_board_num = m_config->do_board_num = 3;
    m_config->di_num_per_board = m_config->do_num_per_board = 16;
    m_world.levels = {{"13013", ALARM_LEVEL_ERROR}, {"10091", ALARM_LEVEL_MINOR}};
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
  }
  void TearDown() override { m_manager.reset(); }

  DigitalManager& Make() {
    m_manager.reset(new DigitalManager("DigitalIOManager", m_config, 0.004, m_alarms.get()));
    m_peers.Wire(*m_manager, &m_peers.hardware);
    return *m_manager;
  }
  void Start() {
    Make();
    ASSERT_TRUE(m_manager->configure());
    ASSERT_TRUE(m_manager->setActivity(new RTT::extras::SlaveActivity()));
    ASSERT_TRUE(m_manager->start());
  }
  // One cycle with the inputs `high` at 1 and all others at 0, and what it handed on (a
  // program stop, the enabling device's motors-on) carried out and its lines and alarms
  // out, unless `carried` is false.
  void Cycle(const std::vector<int>& high, int n = 1, bool carried = true) {
    for (int k = 0; k < n; ++k) {
      Step(high);
      if (carried) {
        ASSERT_TRUE(::safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
        ASSERT_TRUE(m_manager->WaitCycleReported(std::chrono::seconds(10)));
      }
      std::lock_guard<std::mutex> lock(m_world.mutex);
      m_world.now_ns += 1000000000;
    }
  }
  // The cycle alone, with the inputs `high` at 1.
  void Step(const std::vector<int>& high) {
    std::vector<bool> bits(m_manager->InputCount(), false);
    for (int i : high) bits[i] = true;
    m_peers.hardware.digital_in.write(bits);
    ASSERT_TRUE(m_manager->update());
  }
  std::vector<bool> Outputs() {
    std::vector<bool> bits;
    m_peers.hardware.digital_out.read(bits);
    return bits;
  }
  int State() { return m_peers.robot.robot_state; }

  // Emergency stop and both stop circuits closed.
  const std::vector<int> kSafe = {1, 4, 5};

  boost::shared_ptr<IOConfigPara> m_config;
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  safety::Peers m_peers;
  std::unique_ptr<DigitalManager> m_manager;
};

}  // namespace test
}  // namespace varnos
