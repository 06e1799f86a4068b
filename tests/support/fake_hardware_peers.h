#pragma once

// Peers of "HardwareComponent" (and of the simulated hardware) with the attributes and
// activities it binds: the top-level controller's settings, the robot unit's state, the
// drag-teach receipt flag, and components stepped by the hardware cycle.

#include <atomic>
#include <functional>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <string>
#include <vector>

#include "dev/hardware_records.h"

namespace varnos {
namespace test {

class HwController : public RTT::TaskContext {
 public:
  HwController() : RTT::TaskContext("RobotController") {
    addAttribute("is_track_enable", is_track_enable);
    addAttribute("mechType", mechType);
    addAttribute("force_control_enable", force_control_enable);
    addAttribute("conveyor_enable", conveyor_enable);
    addAttribute("active_robot_name", active_robot_name);
  }
  bool is_track_enable = false;
  int mechType = 12;
  bool force_control_enable = false;
  bool conveyor_enable = false;
  std::string active_robot_name = "Robot";
};

class HwRobot : public RTT::TaskContext {
 public:
  HwRobot() : RTT::TaskContext("Robot") { addAttribute("robot_state", robot_state); }
  int robot_state = 1;
};

class HwDragDemo : public RTT::TaskContext {
 public:
  HwDragDemo() : RTT::TaskContext("DragDemoRecur") {
    addAttribute("hardware_receive_torque_cmd", hardware_receive_torque_cmd);
  }
  bool hardware_receive_torque_cmd = false;
};

// A component without a thread of its own: its configuration installs a slave activity of
// the hardware component's activity, as the planner and the identification components do.
class HwSlave : public RTT::TaskContext {
 public:
  HwSlave(const std::string& name, RTT::TaskContext* hardware) : RTT::TaskContext(name), m_hardware(hardware) {}
  ~HwSlave() override { stop(); }
  std::atomic<int> steps{0};  // read by the test while the cycle runs

 protected:
  bool configureHook() override { return setActivity(new RTT::extras::SlaveActivity(m_hardware->getActivity())); }
  void updateHook() override { ++steps; }

 private:
  RTT::TaskContext* m_hardware;
};

// "MotionPlanner": while `active`, writes one set-point per step from `script` (joint
// positions of step k, n of them; feed-forward torques `torque`) with the triggers of
// `triggers`, which are handed on once.
class HwPlanner : public HwSlave {
 public:
  HwPlanner(RTT::TaskContext* hardware, int n) : HwSlave("MotionPlanner", hardware), m_n(n) {
    addPort("jnt_pos_cmd", out);
    m_set_point.first.assign(2 * n, 0.0);
    m_set_point.second.reserve(8);
    // Room for triggers in every sample of the connection, as the planner gives its port.
    out.setDataSample(JntPosCmd(m_set_point.first, std::vector<boost::shared_ptr<Planning::Trigger>>(8)));
  }
  RTT::OutputPort<JntPosCmd> out;
  std::atomic<bool> active{false};
  int written = 0;
  std::function<double(int step, int joint)> script = [](int step, int) { return 0.0001 * step; };
  double torque = 0.0;
  std::vector<boost::shared_ptr<Planning::Trigger>> triggers;

 protected:
  void updateHook() override {
    HwSlave::updateHook();
    if (!active) return;
    for (int j = 0; j < m_n; ++j) {
      m_set_point.first[j] = script(written, j);
      m_set_point.first[m_n + j] = torque;
    }
    m_set_point.second.clear();
    for (auto& t : triggers) m_set_point.second.push_back(t);
    triggers.clear();
    out.write(m_set_point);
    ++written;
  }

 private:
  int m_n;
  JntPosCmd m_set_point;
};

}  // namespace test
}  // namespace varnos
