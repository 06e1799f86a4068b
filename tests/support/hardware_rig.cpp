/*
 * Sets up the hardware component on the simulated EtherCAT bus with the peers it needs, and runs
 * its cycles. The constructor writes the parameters, variables and robot model first, then creates
 * and wires the component, and starts the cycle thread last. Set-points go from the planner's port
 * into the component, and its control records collect in a buffer until a test drains them. Cycles
 * come either from that thread or from Step(); both hold the same mutex for a cycle and feed the
 * same counter, so WaitCycles() sees either kind.
 */
#include "support/hardware_rig.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "support/ethercat_rig.h"

namespace varnos {
namespace test {

namespace {

SymbolRecord* NewArray(const std::string& name, int element_type, int size) {
  return new SymbolRecord(name, kTypeArray, 1, &size, element_type);
}

}  // namespace

void AddIntArray(SymbolTable& table, const std::string& name, const std::vector<int>& values) {
  SymbolRecord* var = NewArray(name, kTypeInt, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) rc::params::SetInt(*var, values[i], static_cast<int>(i));
  table.AddMember(var);
}

void AddDoubleArray(SymbolTable& table, const std::string& name, const std::vector<double>& values) {
  SymbolRecord* var = NewArray(name, kTypeDouble, static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) rc::params::SetDouble(*var, values[i], static_cast<int>(i));
  table.AddMember(var);
}

// The value comes as a double for each type: nonzero is true for a bool, and an int drops the
// fraction (2.9 becomes 2). For another type the record is added with no value set.
void AddScalar(SymbolTable& table, const std::string& name, int type, double value) {
  SymbolRecord* var = new SymbolRecord(name, type, 0, nullptr, 0);
  if (type == kTypeBool) rc::params::SetBool(*var, value != 0.0);
  if (type == kTypeInt) rc::params::SetInt(*var, static_cast<int32_t>(value));
  if (type == kTypeDouble) rc::params::SetDouble(*var, value);
  table.AddMember(var);
}

void AddText(SymbolTable& table, const std::string& name, const std::string& text) {
  SymbolRecord* var = new SymbolRecord(name, kTypeString, 0, nullptr, 0);
  rc::params::SetString(*var, text);
  table.AddMember(var);
}

HardwareRig::HardwareRig(const RigOptions& options) {
  ecatSimReset();
  const ETHERNET_ADDRESS mac{{0x00, 0x1b, 0xa9, 0x29, 0x29, 0x29}};
  ecatSimSetSrcMacAddress(&mac);

  // These objects belong to the managers' shared instances and not to the rig, so each rig writes
  // the values it relies on again.
  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  io->digital_io_board_num = options.io_boards;
  io->di_board_num = options.io_boards;
  io->do_board_num = options.io_boards;
  io->di_num_per_board = 16;
  io->do_num_per_board = 16;
  io->safe_plc_type = options.safe_plc_type;
  io->safe_plc_enable = options.safe_plc_enable ? 1 : 0;
  ProfinetParaManager::Instance()->GetProfinetIOParams()->enable = 0;
  ProfinetParaManager::Instance()->GetProfinetIOParams()->work_mode = 0;
  EthernetIpParaManager::Instance()->GetEthernetIpIOParams()->enable = 0;

  controller.mechType = options.mech_type;
  controller.is_track_enable = options.track;
  // Sizes the model's per-axis vectors and the planner below, so it has to be known first; the
  // variable arrays have 7 entries whatever the axis count.
  n = GetRobotTotalAxis(options.mech_type, options.track);
  AddIntArray(variables, "SYSTEM_MOTOR_ENCODER_RESOLUTION", std::vector<int>(7, 131072));
  AddDoubleArray(variables, "SYSTEM_AXIS_REDUCE_RETIO", std::vector<double>(7, options.ratio));
  AddIntArray(variables, "SYSTEM_MOTOR_ENCODER_OFFSET", std::vector<int>(7, 0));
  AddText(variables, "SERVO_COM_TYPE", "EtherCAT");
  model.joint_calibrate_angle.assign(n, 0.0);
  model.joint_encoder_resolution.assign(n, 131072);
  model.motor_rated_torque.assign(n, 1.27);
  model.motor_max_speed.assign(n, 3000.0);
  model.couple_factor = {0.0, 0.0, 0.0};
  model.ballscrew_helical_pitch.assign(n, 0.02);
  model.ballscrew_max_speed.assign(n, 1.0);

  // An ENI file given in the options wins over the default for the mechanism type. Its content
  // goes to a fixed name in the working directory, replacing what an earlier rig left there.
  const std::string eni =
      options.eni.empty() ? DefaultEni(options.mech_type == 1 || options.mech_type == 2) : options.eni;
  {
    std::ifstream in(eni);
    std::ofstream out("dev_eni.xml");
    out << in.rdbuf();
  }

  hw.reset(new HardwareComponent("HardwareComponent", &variables, nullptr, 0.002));
  // A slave activity has no thread of its own: the component advances when update() is called, and
  // 0.002 s is only its nominal period.
  hw->setActivity(new RTT::extras::SlaveActivity(0.002));
  HardwareStartPauses pauses;
  pauses.start_wait_ms = 0;
  pauses.bus = {0, 0};
  hw->SetStartPauses(pauses);
  hw->SetRobotModelConfig(&model);
  planner.reset(new HwPlanner(hw.get(), n));
  load_identify.reset(new HwSlave("LoadIdentifyComponent", hw.get()));
  dynamic_identify.reset(new HwSlave("DynamicIdentifyComponent", hw.get()));
  // Stays null without the option, which is why the loops over the peers check for null.
  if (options.zero_force_fake) zero_force.reset(new HwSlave("ZeroForceController", hw.get()));
  for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{
           &controller, &robot, &drag, planner.get(), load_identify.get(), dynamic_identify.get(), zero_force.get()}) {
    if (peer != nullptr) hw->addPeer(peer);
  }
  planner->out.connectTo(hw->getPort("jnt_pos_cmd"), RTT::ConnPolicy::buffer(50));
  // A full buffer of this kind drops new samples, so a long run has to drain the records before
  // 4096 have piled up.
  hw->getPort("jntpos_control_info")->connectTo(&records, RTT::ConnPolicy::buffer(4096));
  // Last, because the loop uses the component as soon as it is not paused.
  m_thread = std::thread(&HardwareRig::CycleLoop, this);
}

// The thread is joined before anything is destroyed, since it calls update() on the component. The
// planner and the slaves were given a pointer to the component, so they go before it.
HardwareRig::~HardwareRig() {
  m_run = false;
  m_thread.join();
  hw->stop();
  planner.reset();
  load_identify.reset();
  dynamic_identify.reset();
  zero_force.reset();
  hw.reset();
  ecatSimReset();
  ecatSimUseHostAdapter();
}

// Stops at the first failure; peers already started stay running until the rig is destroyed.
bool HardwareRig::Start() {
  for (RTT::TaskContext* slave :
       std::vector<RTT::TaskContext*>{planner.get(), load_identify.get(), dynamic_identify.get(), zero_force.get()}) {
    if (slave != nullptr && (!slave->configure() || !slave->start())) return false;
  }
  return hw->configure() && hw->start();
}

// Cycles are released before InitHardware(), so that they run on the cycle thread while it works.
// Gives -1 when the start fails, otherwise what InitHardware() returns.
int HardwareRig::StartAndInit() {
  if (!Start()) return -1;
  Resume();
  return hw->InitHardware();
}

// The flag is set before the lock is taken: once this returns, the thread starts no cycle until
// Resume().
void HardwareRig::Pause() {
  m_paused = true;
  std::lock_guard<std::mutex> hold(m_step);  // a cycle in progress ends first
}

void HardwareRig::Resume() { m_paused = false; }

// Runs the cycles on the caller's thread. The lock is taken anew for each one, so without a
// Pause() before, cycles of the thread can fall in between.
void HardwareRig::Step(int cycles) {
  for (int i = 0; i < cycles; ++i) {
    std::lock_guard<std::mutex> hold(m_step);
    m_count.Begin();
    hw->update();
    m_count.End();
  }
}

// A timeout marks the test as failed but does not end it; the caller goes on.
void HardwareRig::WaitCycles(int cycles) {
  if (!m_count.Wait(cycles)) {
    ADD_FAILURE() << "the hardware did not run " << cycles << " cycles within 10 s";
  }
}

std::vector<JntPosControlInfo> HardwareRig::DrainRecords() {
  std::vector<JntPosControlInfo> all;
  JntPosControlInfo record;
  while (records.read(record, false) == RTT::NewData) all.push_back(record);
  return all;
}

void HardwareRig::CycleLoop() {
  while (m_run) {
    if (!m_paused) {
      std::lock_guard<std::mutex> hold(m_step);
      // Checked again under the lock, because Pause() may have come between the first check and
      // the lock.
      if (!m_paused) {
        m_count.Begin();
        hw->update();
        m_count.End();
      }
    }
    // Slept without the lock, so that Pause() and Step() can take it. Cycles can therefore follow
    // each other faster than the nominal 2 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

}  // namespace test
}  // namespace varnos
