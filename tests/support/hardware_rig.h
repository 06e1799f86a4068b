#pragma once

// "HardwareComponent" on the simulated bus with fake peers, cycled by a thread of the
// test (a slave activity stepped every 250 us) that can be paused to step by hand.

#include <atomic>
#include <memory>
#include <mutex>
#include <rtt/InputPort.hpp>
#include <string>
#include <thread>
#include <vector>

#include "compiler/symbol_table.h"
#include "dev/hardware_component.h"
#include "support/fake_hardware_peers.h"
#include "support/wait.h"
#include "util/helper/robot_model_helper.h"

namespace varnos {
namespace test {

// System variables the hardware component reads (counts per axis, ratios, offsets).
void AddIntArray(SymbolTable& table, const std::string& name, const std::vector<int>& values);
void AddDoubleArray(SymbolTable& table, const std::string& name, const std::vector<double>& values);
void AddScalar(SymbolTable& table, const std::string& name, int type, double value);
void AddText(SymbolTable& table, const std::string& name, const std::string& text);

struct RigOptions {
  int mech_type = 12;
  bool track = false;
  std::string eni;  // copied to "dev_eni.xml"; empty: the default of the build's robot
  int io_boards = 1;
  int safe_plc_type = 0;
  bool safe_plc_enable = false;
  double ratio = 100.0;
  // A counting stand-in for "ZeroForceController"; without it the test adds the real one
  // as a peer of the hardware component (configured before Start()).
  bool zero_force_fake = true;
};

class HardwareRig {
 public:
  explicit HardwareRig(const RigOptions& options = RigOptions());
  ~HardwareRig();

  // Configures the peers and the component and starts them (the bus is opened); false
  // when a step fails.
  bool Start();
  // Start(), then InitHardware with the cycle running; its result.
  int StartAndInit();
  void Pause();
  void Resume();
  // Full cycles by hand (paused).
  void Step(int cycles);
  // Waits until `cycles` cycles that began after the call have ended (running); a
  // time-out of seconds fails the test.
  void WaitCycles(int cycles);
  int Cycles() const { return m_count.Ended(); }
  // The control records written since the last call.
  std::vector<JntPosControlInfo> DrainRecords();

  SymbolTable variables;
  util::helper::RobotModelConfiguration model;
  HwController controller;
  HwRobot robot;
  HwDragDemo drag;
  std::unique_ptr<HardwareComponent> hw;
  std::unique_ptr<HwPlanner> planner;
  std::unique_ptr<HwSlave> load_identify;
  std::unique_ptr<HwSlave> dynamic_identify;
  std::unique_ptr<HwSlave> zero_force;
  RTT::InputPort<JntPosControlInfo> records;  // every cycle's control record (buffered)
  int n = 0;

 private:
  void CycleLoop();

  std::thread m_thread;
  std::atomic<bool> m_run{true};
  std::atomic<bool> m_paused{true};
  CycleCount m_count;
  std::mutex m_step;
};

}  // namespace test
}  // namespace varnos
