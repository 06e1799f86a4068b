// "HardwareComponent" in simulation mode: set-points echoed as feedback, inputs set by
// SimuDI and SimuAI, the conveyor count and the always-healthy device operations.
#include "dev/simulated_hardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <rtt/ConnPolicy.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <vector>

#include "database/logic/io_para_manager.h"
#include "s18/simulated/simulated_hardware_fixture.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"
#include "support/wait.h"

namespace {

using varnos::test::SimulatedHardwareTest;

TEST_F(SimulatedHardwareTest, SetPointsComeBackAsFeedback) {
  EXPECT_EQ(m_sim->getTaskState(), RTT::TaskContext::PreOperational);
  ASSERT_TRUE(Start());
  // Before the first set-point the arm stands in its start pose, the one the planner's
  // first set-point holds: a six-axis arm with its wrist bent, joint 5 at pi / 2.5.
  std::vector<double> start(6, 0.0);
#ifdef VARNOS_SIX_AXIS
  start[4] = M_PI / 2.5;
#endif
  for (int cycle = 0; cycle < 2; ++cycle) {
    m_sim->update();
    std::vector<double> pos = Read(m_pos);
    ASSERT_EQ(pos.size(), start.size());
    for (std::size_t j = 0; j < start.size(); ++j) EXPECT_DOUBLE_EQ(pos[j], start[j]) << "joint " << j + 1;
    EXPECT_EQ(Read(m_vel), std::vector<double>(6, 0.0)) << "the arm stands";
  }

  m_planner->script = [](int step, int joint) { return 0.01 * (step + 1) * (joint + 1); };
  m_planner->torque = 2.9;
  m_planner->active = true;
  m_sim->update();
  m_sim->update();
  std::vector<double> pos = Read(m_pos);
  std::vector<double> vel = Read(m_vel);
  EXPECT_DOUBLE_EQ(pos[2], 0.02 * 3);
  EXPECT_NEAR(vel[2], 0.01 * 3 / 0.002, 1e-9);
  JntPosControlInfo record;
  JntPosControlInfo last;
  while (m_records.read(record, false) == RTT::NewData) last = record;
  EXPECT_DOUBLE_EQ(last.jnt_pos_measured[2], 0.01 * 3) << "the previous cycle's position";
  EXPECT_EQ(last.servo_trq_feedforward[0], 2);

  // No new set-point: positions stay, velocities drop to zero, triggers do not fire again.
  int fired = 0;
  boost::shared_ptr<Planning::Trigger> trigger(new Planning::Trigger());
  trigger->action = [&fired] { return ++fired > 0; };
  m_planner->triggers = {trigger};
  m_planner->torque = -2.9;
  m_sim->update();
  m_planner->active = false;
  for (int i = 0; i < 3; ++i) m_sim->update();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(Read(m_vel), std::vector<double>(6, 0.0));
  EXPECT_DOUBLE_EQ(Read(m_pos)[0], 0.03);
  while (m_records.read(record, false) == RTT::NewData) last = record;
  EXPECT_EQ(last.servo_trq_measured[1], -2);
}

// A trigger's action reaches into other components and may take its time there. It runs
// outside the hardware's own lock: a caller of SimuDI meanwhile is not held by it. Before,
// the cycle ran the actions under the lock, so an action that waited for such a caller
// waited for the cycle itself.
TEST_F(SimulatedHardwareTest, TriggersRunOutsideTheLockOfTheInputs) {
  ASSERT_TRUE(Start());
  std::atomic<bool> set{false};
  bool set_during_trigger = false;
  std::thread caller;
  boost::shared_ptr<Planning::Trigger> trigger(new Planning::Trigger());
  trigger->action = [&] {
    caller = std::thread([&] {
      m_sim->SimuDI(0, true);
      set = true;
    });
    set_during_trigger = varnos::test::WaitUntil([&] { return set.load(); }, 2.0);
    return true;
  };
  m_planner->script = [](int step, int joint) { return 0.001 * (step + 1) * (joint + 1); };
  m_planner->triggers = {trigger};
  m_planner->active = true;
  m_sim->update();
  m_planner->active = false;
  ASSERT_TRUE(caller.joinable()) << "the trigger did not fire";
  caller.join();
  EXPECT_TRUE(set_during_trigger) << "SimuDI waited for the cycle's trigger";
}

TEST_F(SimulatedHardwareTest, InputsConveyorForceSensorAndDeviceOperations) {
  m_controller.conveyor_enable = true;
  m_controller.force_control_enable = true;
  ASSERT_TRUE(Start());
  RTT::InputPort<std::vector<int>> conveyor;
  RTT::InputPort<std::vector<bool>> di;
  RTT::InputPort<ForceSensorInfo> force;
  m_sim->getPort("outer_conveyor_pos_port")->connectTo(&conveyor, RTT::ConnPolicy::buffer(5000));
  m_sim->getPort("DI_port")->connectTo(&di);
  m_sim->getPort("force_sensor_info_port")->connectTo(&force);
  m_sim->SimuDI(3, true);
  m_sim->SimuDI(10000, true);
  m_sim->SimuDI(-1, true);
  m_sim->SimuAI(99, 1.0);
  std::vector<int> counts;
  for (int i = 0; i < 2049; ++i) m_sim->update();
  std::vector<int> seen;
  while (conveyor.read(counts, false) == RTT::NewData) seen.push_back(counts[0]);
  ASSERT_EQ(seen.size(), 2049u);
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[2046], 4094);
  EXPECT_EQ(seen[2047], 0);
  EXPECT_EQ(seen[2048], 2);
  std::vector<bool> inputs;
  ASSERT_EQ(di.read(inputs), RTT::NewData);
  ASSERT_EQ(inputs.size(), 16u);
  EXPECT_TRUE(inputs[3]);
  // No safety PLC: the control box's emergency-stop (1) and stop circuits (4, 5) read
  // closed, the enabling device (2) released.
  EXPECT_TRUE(inputs[1] && inputs[4] && inputs[5]);
  EXPECT_FALSE(inputs[0] || inputs[2] || inputs[6]);
  ForceSensorInfo info;
  ASSERT_EQ(force.read(info), RTT::NewData);
  EXPECT_EQ(info.ft, (std::vector<double>{1.2, 0, 0, 0, 0, 2.1}));
  EXPECT_EQ(m_fc->steps.load(), 2049);

  EXPECT_EQ(m_sim->GetActivatedIOBoard(), (std::vector<int>{0, 10, 2, 11}));
  EXPECT_EQ(m_sim->GetAlarmInfo(), "Simulating");
  m_sim->MotorOff();
  EXPECT_TRUE(m_sim->IsMotorOn());
  varnos::test::LogCapture log;
  EXPECT_EQ(m_sim->CalibrateAxis(6, true), -1);
  EXPECT_EQ(m_sim->CalibrateAxis(-1, true), -1);
  EXPECT_EQ(m_sim->CalibrateAxis(0, true), 0);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "hardware calibrate type : 1"), 3);
  RTT::Attribute<HardwareTimeRing> ring(m_sim->getAttribute("hardware_update_time"));
  EXPECT_EQ(ring.get().size(), 100u) << "the latest 100 cycles";
  EXPECT_EQ(m_sim->getAttribute("motor_num"), nullptr);
  EXPECT_EQ(m_sim->getOperation("testSetPos"), nullptr);
}

// Inputs named in VARNOS_SIMU_DI are held set from the start (an enabling device held in
// a simulation); entries that name no input are left out with a warning.
TEST_F(SimulatedHardwareTest, InputsNamedInTheEnvironmentAreHeldSet) {
  ::setenv("VARNOS_SIMU_DI", "2,3,,x,3y,-1,16,99999999999999999999", 1);
  varnos::test::LogCapture log;
  const bool started = Start();
  ::unsetenv("VARNOS_SIMU_DI");
  ASSERT_TRUE(started);
  RTT::InputPort<std::vector<bool>> di;
  m_sim->getPort("DI_port")->connectTo(&di);
  m_sim->update();
  std::vector<bool> inputs;
  ASSERT_EQ(di.read(inputs), RTT::NewData);
  ASSERT_EQ(inputs.size(), 16u);
  EXPECT_TRUE(inputs[2] && inputs[3]);
  EXPECT_TRUE(inputs[1] && inputs[4] && inputs[5]) << "the circuits stay closed";
  EXPECT_FALSE(inputs[0] || inputs[6] || inputs[15]);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "is no digital input of the simulated cell"), 6);
}

// A refused input is logged by its caller, never while the cycle's lock is held: a log
// slow to take the line (held here as a stalled disk would hold it) holds no cycle.
TEST_F(SimulatedHardwareTest, ARefusedInputLoggedSlowlyHoldsNoCycle) {
  ASSERT_TRUE(Start());
  struct Refusal {
    const char* name;
    std::function<void(SimulatedHardware&)> call;
    const char* line;
  };
  const Refusal refusals[] = {
      {"SimuDI", [](SimulatedHardware& sim) { sim.SimuDI(99, true); }, "SimuDI: index 99 outside the 16"},
      {"SimuAI", [](SimulatedHardware& sim) { sim.SimuAI(-1, 1.0); }, "SimuAI: index -1 outside the"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    varnos::test::HeldLog log;
    auto caller = std::async(std::launch::async, [&] { r.call(*m_sim); });
    ASSERT_TRUE(log.WaitFor(r.line, std::chrono::seconds(5)));
    auto cycle = std::async(std::launch::async, [&] { m_sim->update(); });
    EXPECT_EQ(std::future_status::ready, cycle.wait_for(std::chrono::seconds(2)))
        << "the cycle waited for a caller held in the log";
    log.Release();
    caller.get();
    cycle.get();
  }
  RTT::InputPort<std::vector<bool>> di;
  m_sim->getPort("DI_port")->connectTo(&di);
  m_sim->SimuDI(3, true);
  m_sim->update();
  std::vector<bool> inputs;
  ASSERT_EQ(di.read(inputs), RTT::NewData);
  EXPECT_TRUE(inputs.at(3)) << "an input in range is still taken";
}

TEST_F(SimulatedHardwareTest, MissingControllerAttributeKeepsItPreOperational) {
  m_controller.provides()->removeAttribute("mechType");
  varnos::test::LogCapture log;
  EXPECT_FALSE(m_sim->configure());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_mech_type is not ready"), 1);
  EXPECT_EQ(m_sim->getTaskState(), RTT::TaskContext::PreOperational);
  EXPECT_FALSE(m_sim->start());
}

}  // namespace
