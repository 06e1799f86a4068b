#pragma once

// Peers of "ZeroForceController": the robot arm as mechanical unit 0 (its model builds the
// torque law; attributes "robot_state" and "tool_id"), a stand-in "HardwareComponent" with
// the drive-mode switch, and the tool table entries its cycle looks up.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/internal/DataSource.hpp>

#include "channel/robot/channel_control.h"
#include "support/plain_unit.h"
#include "compiler/symbol_record_struct.h"
#include "database/logic/ontology_para_manager.h"
#include "database/logic/tool_manager.h"
#include "dev/hardware_records.h"

namespace varnos {
namespace test {

// "tool_id" of the arm: an int that can be made to throw when read (a failing peer).
class ToolIdSource : public RTT::internal::AssignableDataSource<int> {
 public:
  int get() const override { return Checked(); }
  int value() const override { return Checked(); }
  const int& rvalue() const override { return m_id; }
  void set(const int& id) override { m_id = id; }
  int& set() override { return m_id; }
  std::atomic<bool> fail{false};

 private:
  int Checked() const {
    if (fail.load()) throw std::runtime_error("tool table unreadable");
    return m_id;
  }
  int m_id = 0;
};

// The robot arm, registered as mechanical unit 0 of the process.
class ArmUnit : public PlainUnit {
 public:
  explicit ArmUnit(Model::MechUnitModel* model) : PlainUnit("Robot"), m_model(model) {
    addAttribute("robot_state", robot_state);
    tool_id = new ToolIdSource();
    addAttribute(RTT::Attribute<int>("tool_id", tool_id));
  }
  Model::MechUnitModel* GetRobotModel() override { return m_model; }

  int robot_state = 1;
  ToolIdSource* tool_id;  // owned by the attribute

 private:
  Model::MechUnitModel* m_model;
};

// Registers the arm as unit 0 (the process's unit list owns it from now on).
inline ArmUnit* RegisterArm(Model::MechUnitModel* model) {
  ArmUnit* arm = new ArmUnit(model);
  ChannelControl::Instance()->AddMU(arm);
  return arm;
}

// Puts a tool with that load into the tool table's cache and makes it the arm's current one.
inline void UseTool(ArmUnit* arm, int id, const Load& load) {
  {
    std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
    Tool*& slot = ToolManager::m_tool_table[id];
    if (slot == nullptr) slot = new Tool();
    slot->id = id;
    slot->load = load;
    ToolManager::NoteChange();  // as the manager's own writers do
  }
  arm->tool_id->set(id);
}

// A load of `mass` kg with its centre of gravity `cog_z_mm` along the flange's z axis.
inline Load ToolLoad(double mass, double cog_z_mm, double inertia = 0.0) {
  Load l;
  l.mass = mass;
  l.cog.z = cog_z_mm;
  l.ix = l.iy = l.iz = inertia;
  return l;
}

// Stored lead-through parameters equal to the torque law's own initial values.
inline boost::shared_ptr<LeadThroughProgPara> LawDefaultParams() {
  auto params = boost::make_shared<LeadThroughProgPara>();
  *params = LeadThroughProgPara{1.0, 0.5, 1.0, {1, 1, 1, 1, 1, 1}};
  return params;
}

// Makes `hardware`, `controller` and `arm` peers of the component.
inline void AddZeroForcePeers(RTT::TaskContext& zfc, RTT::TaskContext* hardware, RTT::TaskContext* controller,
                              ArmUnit* arm) {
  zfc.addPeer(hardware);
  zfc.addPeer(controller);
  zfc.addPeer(arm);
}

namespace zf_peers {

// "HardwareComponent": the drives' mode switch, which can refuse (`switch_result`) or be held
// inside the call until released; the measured joints out, the torque command in.
class Hardware : public RTT::TaskContext {
 public:
  Hardware() : RTT::TaskContext("HardwareComponent") {
    setActivity(new RTT::extras::SlaveActivity(0.002));
    addAttribute("motor_control_mode", motor_control_mode);
    addOperation("SetOperationMode", &Hardware::SetOperationMode, this);
    addOperation("RestartEthercatBus", &Hardware::RestartEthercatBus, this);
    addPort("jnt_actual_pos", pos);
    addPort("jnt_actual_vel", vel);
    addPort("jnt_trq_cmd", trq);
  }

  int SetOperationMode(uint8_t mode) {
    std::unique_lock<std::mutex> lock(m_mutex);
    modes.push_back(mode);
    m_inside = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !hold; });
    m_inside = false;
    return switch_result;
  }
  int RestartEthercatBus() { return 0; }

  // Holding: SetOperationMode waits until Release(); WaitInside() returns once a call waits.
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    hold = true;
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_inside; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    hold = false;
    m_changed.notify_all();
  }
  std::vector<int> Modes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return modes;
  }

  MotorControlMode motor_control_mode = MOTOR_CONTROL_POSITION;
  int switch_result = 0;
  RTT::OutputPort<std::vector<double>> pos, vel;
  RTT::InputPort<std::vector<double>> trq;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool hold = false;
  bool m_inside = false;
  std::vector<int> modes;
};

class Controller : public RTT::TaskContext {
 public:
  Controller() : RTT::TaskContext("RobotController") { addAttribute("active_robot_name", active_robot_name); }
  std::string active_robot_name = "Robot";
};

}  // namespace zf_peers

}  // namespace test
}  // namespace varnos
