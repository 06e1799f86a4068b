#pragma once

// Peers of the safety PLC manager and the digital I/O manager with the operations,
// attributes and ports they bind, driven by the test through their public fields:
// a hardware component with the safety and digital image ports and the motor power
// operations, the top-level controller, the robot unit, the motion task with the task
// manager and the planner behind it, the collision detection, the zero-force controller
// and the time-based drag replay. Counters are atomic: sent operations run on the
// framework's engine thread.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "compiler/symbol_record.h"
#include "dev/hardware_records.h"

namespace varnos {
namespace test {
namespace safety {

class Hardware : public RTT::TaskContext {
 public:
  Hardware() : RTT::TaskContext("HardwareComponent") {
    addPort("safety_DO_port", safety_do);
    addPort("safety_DI_port", safety_di);
    addPort("DO_port", digital_out);
    addPort("DI_port", digital_in);
    addAttribute("motor_control_mode", motor_control_mode);
    addAttribute("is_switching_mode", is_switching_mode);
    addOperation("MotorOn", &Hardware::MotorOn, this);
    addOperation("WaitForMotorOn", &Hardware::WaitForMotorOn, this);
    addOperation("MotorOff", &Hardware::MotorOff, this);
    addOperation("CommandMotorOff", &Hardware::CommandMotorOff, this);
    addOperation("IsMotorOn", &Hardware::IsMotorOn, this);
    addOperation("IsServoCtrlCmdOk", &Hardware::IsServoCtrlCmdOk, this);
    addOperation("IsReadyMotorOn", &Hardware::IsReadyMotorOn, this);
    addOperation("ClearAlarm", &Hardware::ClearAlarm, this);
  }
  // A successful MotorOn powers the drives unless `power_fails`; `on_motor_on` runs while
  // the drives come on.
  int MotorOn() {
    ++motor_ons;
    if (on_motor_on) on_motor_on();
    if (motor_on_result == 0 && !power_fails) motor_on = true;
    return motor_on_result;
  }
  bool WaitForMotorOn() { return ++waits, motor_on.load(); }
  int MotorOff() {
    ++motor_offs;
    if (motor_off_result == 0) motor_on = false;
    return motor_off_result;
  }
  // The motors-off that waits for no drive: a motors-off (motor_offs counts both) and
  // counted apart.
  int CommandMotorOff() {
    ++commanded_offs;
    return MotorOff();
  }
  bool IsMotorOn() { return motor_on; }
  bool IsServoCtrlCmdOk() { return servo_ok; }
  bool IsReadyMotorOn() { return true; }
  int ClearAlarm() { return ++clears, clear_result; }

  // The 32-bit safety input word (bit i = entry i), as the board sends it each cycle.
  void WriteSafetyWord(uint32_t word) {
    std::vector<bool> bits(32);
    for (int i = 0; i < 32; ++i) bits[i] = ((word >> i) & 1u) != 0;
    safety_di.write(bits);
  }
  // The last safety output word the manager wrote; false before one.
  bool LastSafetyWord(uint32_t* word) {
    std::vector<bool> bits;
    if (safety_do.read(bits) == RTT::NoData) return false;
    *word = 0;
    for (size_t i = 0; i < bits.size() && i < 32; ++i) *word |= bits[i] ? (1u << i) : 0u;
    return true;
  }

  RTT::InputPort<std::vector<bool>> safety_do;
  RTT::OutputPort<std::vector<bool>> safety_di;
  RTT::InputPort<std::vector<bool>> digital_out;
  RTT::OutputPort<std::vector<bool>> digital_in;
  MotorControlMode motor_control_mode = MOTOR_CONTROL_POSITION;
  bool is_switching_mode = false;
  std::atomic<bool> motor_on{false};
  std::atomic<bool> servo_ok{true};
  bool power_fails = false;
  int motor_on_result = 0;
  int motor_off_result = 0;
  int clear_result = 0;
  std::function<void()> on_motor_on;
  std::atomic<int> motor_ons{0}, motor_offs{0}, commanded_offs{0}, waits{0}, clears{0};
};

class Controller : public RTT::TaskContext {
 public:
  Controller() : RTT::TaskContext("RobotController") {
    addAttribute("active_robot_name", active_robot_name);
    addAttribute("simu_mode", simu_mode);
    addAttribute("mechType", mechType);
    addOperation("SaveSymbolValue", &Controller::SaveSymbolValue, this);
  }
  int SaveSymbolValue(SymbolRecord* record) {
    saved = record;
    ++saves;
    return save_result;
  }
  std::string active_robot_name = "Robot";
  bool simu_mode = false;
  int mechType = 12;
  int save_result = 0;
  SymbolRecord* saved = nullptr;
  std::atomic<int> saves{0};
};

class Robot : public RTT::TaskContext {
 public:
  Robot() : RTT::TaskContext("Robot") {
    addAttribute("robot_state", robot_state);
    addOperation("JogStop", &Robot::JogStop, this);
  }
  void JogStop() {
    if (on_jog_stop) on_jog_stop();
    ++jog_stops;
  }
  int robot_state = 1;
  std::atomic<int> jog_stops{0};
  std::function<void()> on_jog_stop;  // what a jog's stop does besides counting (the caller's thread)
};

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager() : RTT::TaskContext("TaskManager") {
    addAttribute("control_mode", control_mode);
    addOperation("ProgramStop", &TaskManager::ProgramStop, this);
    addOperation("ProgramEStop", &TaskManager::ProgramEStop, this);
    addOperation("GetProgState", &TaskManager::GetProgState, this);
  }
  void ProgramStop() {
    ++stops;
    if (on_stop) on_stop();
  }
  void ProgramEStop() {
    ++estops;
    if (on_estop) on_estop();
  }
  int GetProgState() { return prog_state; }
  int control_mode = 0;
  int prog_state = 0;
  std::atomic<int> stops{0}, estops{0};
  std::function<void()> on_stop;   // what a program stop does besides counting (the caller's thread)
  std::function<void()> on_estop;  // the same for an emergency stop
};

class Planner : public RTT::TaskContext {
 public:
  Planner() : RTT::TaskContext("MotionPlanner") { addAttribute("move_line_num", move_line_num); }
  int move_line_num = 0;
};

class MotionTask : public RTT::TaskContext {
 public:
  MotionTask() : RTT::TaskContext("MotionTask") { addOperation("MUBusy", &MotionTask::MUBusy, this); }
  bool MUBusy() { return busy; }
  std::atomic<bool> busy{false};
};

class Collision : public RTT::TaskContext {
 public:
  Collision() : RTT::TaskContext("CollisionDetectionComponent") {
    addOperation("StopCollision", &Collision::StopCollision, this);
  }
  void StopCollision() { ++stops; }
  std::atomic<int> stops{0};
};

class ZeroForce : public RTT::TaskContext {
 public:
  ZeroForce() : RTT::TaskContext("ZeroForceController") {
    addOperation("RecoverPositionControlMode", &ZeroForce::Recover, this);
  }
  bool Recover() { return ++recovers, true; }
  std::atomic<int> recovers{0};
};

// The real one's stop operations hold its lock for their whole body, which an ordinary
// thread may hold meanwhile: `on_operation` stands for that wait (the caller's thread). Its
// asked stops take no lock.
class DragReplay : public RTT::TaskContext {
 public:
  DragReplay() : RTT::TaskContext("DragReplayTimeBased") {
    addOperation("StopReplay", &DragReplay::StopReplay, this);
    addOperation("EStopReplay", &DragReplay::EStopReplay, this);
    addOperation("AskStopReplay", &DragReplay::AskStopReplay, this);
    addOperation("AskEStopReplay", &DragReplay::AskEStopReplay, this);
    addOperation("IsRunningDragReplayTimeBased", &DragReplay::IsRunning, this);
  }
  void StopReplay() {
    if (on_operation) on_operation();
    ++stops;
  }
  void EStopReplay() {
    if (on_operation) on_operation();
    ++estops;
  }
  void AskStopReplay() { ++stop_asks; }
  void AskEStopReplay() { ++estop_asks; }
  bool IsRunning() { return running; }
  bool running = false;
  std::function<void()> on_operation;
  std::atomic<int> stops{0}, estops{0}, stop_asks{0}, estop_asks{0};
};

// Every peer, wired as the deployment wires them: the task manager and the planner
// behind the motion task, the robot behind the controller.
struct Peers {
  Hardware hardware;
  Controller controller;
  Robot robot;
  TaskManager tasks;
  Planner planner;
  MotionTask motion_task;
  Collision collision;
  ZeroForce zero_force;
  DragReplay drag_replay;

  Peers() {
    motion_task.addPeer(&tasks);
    motion_task.addPeer(&planner);
    controller.addPeer(&robot);
  }
  // Makes every component but the hardware (when `hardware` is null) a peer of `owner`;
  // `hardware` replaces the fake one.
  void Wire(RTT::TaskContext& owner, RTT::TaskContext* hardware_component) {
    for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{hardware_component, &controller, &motion_task,
                                                                 &collision, &zero_force, &drag_replay}) {
      if (peer != nullptr) owner.addPeer(peer);
    }
  }
};

}  // namespace safety
}  // namespace test
}  // namespace varnos
