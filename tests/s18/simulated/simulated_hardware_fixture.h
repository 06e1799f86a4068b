/*
 * Builds a simulated cell for tests that step the hardware by calling update themselves. The
 * planner's set-points enter through a port, and feedback and records come back through ports the
 * fixture reads. The planner and force control are reached as peers of the motion task, itself a
 * peer of the hardware. Tests call Start before stepping.
 */
#pragma once

// "HardwareComponent" in simulation mode with fake peers, stepped by hand: a six-axis arm,
// one board of 16 digital inputs and outputs.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/ConnPolicy.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "database/logic/io_para_manager.h"
#include "dev/simulated_hardware.h"
#include "support/fake_hardware_peers.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {

class SimulatedHardwareTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
    // The board layout is set before the hardware is built and configured.
    io->di_board_num = 1;
    io->di_num_per_board = 16;
    io->do_board_num = 1;
    io->do_num_per_board = 16;
    m_sim.reset(new SimulatedHardware("HardwareComponent", nullptr, nullptr, 0.002));
    // A slave activity has no thread of its own, so cycles run only when a test asks.
    m_sim->setActivity(new RTT::extras::SlaveActivity(0.002));
    m_planner.reset(new HwPlanner(m_sim.get(), 6));
    m_fc.reset(new HwSlave("ForceControlComponent", m_sim.get()));
    m_task.reset(new RTT::TaskContext("MotionTask"));
    m_task->addPeer(m_planner.get());
    m_task->addPeer(m_fc.get());
    m_sim->addPeer(&m_controller);
    m_sim->addPeer(m_task.get());
    m_planner->out.connectTo(m_sim->getPort("jnt_pos_cmd"), RTT::ConnPolicy::buffer(50));
    // Buffered to keep the records of many cycles; the position and velocity ports hold just the
    // latest sample.
    m_sim->getPort("jntpos_control_info")->connectTo(&m_records, RTT::ConnPolicy::buffer(1000));
    m_sim->getPort("jnt_actual_pos")->connectTo(&m_pos);
    m_sim->getPort("jnt_actual_vel")->connectTo(&m_vel);
    m_controller.mechType = 1;
  }
  void TearDown() override {
    m_sim->stop();
    m_planner.reset();
    m_fc.reset();
    m_sim.reset();
  }
  bool Start() {
    // The first failure stops the chain, so the hardware starts last, with its peers already
    // running.
    return m_planner->configure() && m_fc->configure() && m_sim->configure() && m_planner->start() && m_fc->start() &&
           m_sim->start();
  }
  std::vector<double> Read(RTT::InputPort<std::vector<double>>& port) {
    std::vector<double> v;
    // Old data is copied too; the vector stays empty if nothing was ever written.
    port.read(v);
    return v;
  }

  HwController m_controller;
  std::unique_ptr<SimulatedHardware> m_sim;
  std::unique_ptr<HwPlanner> m_planner;
  std::unique_ptr<HwSlave> m_fc;
  std::unique_ptr<RTT::TaskContext> m_task;
  RTT::InputPort<JntPosControlInfo> m_records;
  RTT::InputPort<std::vector<double>> m_pos, m_vel;
};

}  // namespace test
}  // namespace varnos
