#pragma once

// Peers of the "IOSignalMonitor" component with the operations, attributes and ports it
// binds, driven by the test through their public fields. The bus managers keep the
// contract the signal registry relies on: a read of bits start..end packs them with bit
// start in bit 0 and gives -1 for a range outside the image; edge tests consume one
// latched event, latched as the real managers latch them (each input change is one bus
// sample). Counters are atomic: sent operations run on the framework's engine thread and
// system-input sequences on threads of their own.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "modbus/modbus_io_access.h"
#include "safety/operator_stops.h"
#include "util/bit_range.h"

namespace varnos {
namespace test {
namespace io {

// A fake whose steps a test may hold: `on_step` runs in each step of its activity (once the
// test gives it one and starts it).
class HeldStepComponent : public RTT::TaskContext {
 public:
  explicit HeldStepComponent(const std::string& name) : RTT::TaskContext(name) {}
  std::function<void()> on_step;

 protected:
  void updateHook() override {
    if (on_step) on_step();
  }
};

// A bit image of inputs and outputs with edge latches: "DigitalIOManager" (GetDIValue,
// SetDOValue, GetDOValue, IsDigitalInputTrigged, IsDigitalInputChanged), and the
// Profinet and EtherNet/IP managers under their own operation names.
class FakeBitBus : public HeldStepComponent {
 public:
  struct Names {
    const char* component;
    const char* get_inputs;
    const char* set_outputs;
    const char* get_outputs;
    const char* triggered;
  };
  static Names Digital() {
    return {"DigitalIOManager", "GetDIValue", "SetDOValue", "GetDOValue", "IsDigitalInputTrigged"};
  }
  static Names Profinet() { return {"ProfinetIOManager", "GetPIValue", "SetPOValue", "GetPOValue", "IsPITrigged"}; }
  static Names EthernetIp() { return {"EthernetIpManager", "GetEIValue", "SetEOValue", "GetEOValue", "IsEITrigged"}; }

  explicit FakeBitBus(const Names& names, int bits = 256)
      : HeldStepComponent(names.component), inputs(bits, false), outputs(bits, false), rising(bits, false),
        falling(bits, false) {
    addOperation(names.get_inputs, &FakeBitBus::GetInputs, this);
    addOperation(names.set_outputs, &FakeBitBus::SetOutputs, this);
    addOperation(names.get_outputs, &FakeBitBus::GetOutputs, this);
    addOperation(names.triggered, &FakeBitBus::Triggered, this);
    addOperation("IsDigitalInputChanged", &FakeBitBus::Changed, this);
  }

  int GetInputs(int start, int end) {
    ++reads;
    return down ? -1 : Pack(inputs, start, end);
  }
  int GetOutputs(int start, int end) { return Pack(outputs, start, end); }
  bool SetOutputs(int value, int start, int end) {
    ++writes;
    if (refuse_writes || !InRange(start, end)) return false;
    for (int i = start; i <= end; ++i) outputs[i] = (value >> (i - start)) & 1;
    return true;
  }
  bool Triggered(int bit) { return InImage(bit) && util::bits::TakeFlag(rising, bit); }
  bool Changed(int bit) { return InImage(bit) && util::bits::TakeChange(rising, falling, bit); }

  // The test side: a new input level, as one bus sample, latches its edge.
  void SetInput(int bit, bool level) {
    util::bits::LatchEdges(inputs[bit], level, rising, falling, bit);
    inputs[bit] = level;
  }
  void SetInputs(int start, int end, int value) {
    for (int i = start; i <= end; ++i) SetInput(i, (value >> (i - start)) & 1);
  }
  int Outputs(int start, int end) { return Pack(outputs, start, end); }

  std::vector<bool> inputs, outputs, rising, falling;
  bool down = false;
  bool refuse_writes = false;
  std::atomic<int> reads{0}, writes{0};

 private:
  bool InRange(int start, int end) const {
    return start >= 0 && end >= start && end < static_cast<int>(inputs.size()) && end - start < 32;
  }
  int Pack(const std::vector<bool>& image, int start, int end) const {
    if (!InRange(start, end)) return -1;
    int v = 0;
    for (int i = start; i <= end; ++i) v |= (image[i] ? 1 : 0) << (i - start);
    return v;
  }
  bool InImage(int bit) const { return bit >= 0 && bit < static_cast<int>(inputs.size()); }
};

// One Modbus side: four tables with the registers as one bit space, coil and discrete
// input rising-edge latches.
class FakeModbus : public ModbusIOAccess {
 public:
  explicit FakeModbus(int points = 64)
      : coils(points), discrete(points), holding(128), input_regs(128), coil_edges(points), discrete_edges(points) {}
  int ReadCoil(int f, int l) override { return ++reads, Pack(coils, f, l); }
  int ReadDiscreteInput(int f, int l) override { return ++reads, Pack(discrete, f, l); }
  int ReadHoldingRegister(int f, int l) override { return ++reads, Pack(holding, f, l); }
  int ReadInputRegister(int f, int l) override { return ++reads, Pack(input_regs, f, l); }
  bool WriteCoil(int v, int f, int l) override {
    ++writes;
    if (Pack(coils, f, l) == -1) return false;
    coils[f] = v != 0;
    return true;
  }
  bool WriteHoldingRegister(int v, int f, int l) override {
    ++writes;
    if (Pack(holding, f, l) == -1) return false;
    for (int i = f; i <= l; ++i) holding[i] = (v >> (i - f)) & 1;
    return true;
  }
  bool CoilTrigger(int i) override { return Take(coil_edges, i); }
  bool DiscreteInputTrigger(int i) override { return Take(discrete_edges, i); }

  std::vector<int> coils, discrete, holding, input_regs, coil_edges, discrete_edges;
  bool down = false;
  std::atomic<int> reads{0}, writes{0};

 private:
  int Pack(const std::vector<int>& t, int f, int l) const {
    if (down || f < 0 || l < f || l >= static_cast<int>(t.size()) || l - f >= 32) return -1;
    int v = 0;
    for (int i = f; i <= l; ++i) v |= (t[i] ? 1 : 0) << (i - f);
    return v;
  }
  static bool Take(std::vector<int>& latch, int i) {
    if (i < 0 || i >= static_cast<int>(latch.size()) || !latch[i]) return false;
    latch[i] = 0;
    return true;
  }
};

class FakeHardware : public HeldStepComponent {
 public:
  FakeHardware() : HeldStepComponent("HardwareComponent"), ai_out("AI_port"), ao_in("AO_port") {
    addOperation("MotorOn", &FakeHardware::MotorOn, this);
    addOperation("WaitForMotorOn", &FakeHardware::WaitForMotorOn, this);
    addOperation("MotorOff", &FakeHardware::MotorOff, this);
    addOperation("IsMotorOn", &FakeHardware::IsMotorOn, this);
    addOperation("ClearAlarm", &FakeHardware::ClearAlarm, this);
    addOperation("GetMiniIOList", &FakeHardware::GetMiniIOList, this);
    addPort("AI_port", ai_out);
    addPort("AO_port", ao_in);
  }
  int MotorOn() { return ++motor_ons, 0; }
  bool WaitForMotorOn() { return true; }
  // A stop of the operator's, as the real one counts it.
  int MotorOff() {
    const safety::OperatorStops::Stopping stopping;
    if (on_motor_off) on_motor_off();
    return ++motor_offs, 0;
  }
  bool IsMotorOn() { return false; }
  int ClearAlarm() { return 0; }
  std::vector<int> GetMiniIOList() { return mini_boards; }

  // The last analog output vector the monitor wrote (empty before one).
  std::vector<double> LastAO() {
    std::vector<double> v;
    ao_in.read(v);
    return v;
  }

  RTT::OutputPort<std::vector<double>> ai_out;
  RTT::InputPort<std::vector<double>> ao_in;
  std::vector<int> mini_boards;
  std::atomic<int> motor_ons{0}, motor_offs{0};
  // What switching the motors off does besides counting (the caller's thread).
  std::function<void()> on_motor_off;
};

class FakeSafetyPlc : public RTT::TaskContext {
 public:
  // Without attributes: a manager of a controller without a safety PLC.
  explicit FakeSafetyPlc(bool attributes = true) : RTT::TaskContext("SafetyPLCManager") {
    addOperation("MotorOnInstructResponse", &FakeSafetyPlc::MotorOnInstructResponse, this);
    addOperation("SequenceMotorOnResponse", &FakeSafetyPlc::SequenceMotorOnResponse, this);
    addOperation("GetSTOConnetcState", &FakeSafetyPlc::GetSTOConnetcState, this);
    if (!attributes) return;
    addAttribute("estop_reset_request", estop_reset_request);
    addAttribute("servo_conn_request", servo_conn_request);
    addAttribute("sto_state", sto_state);
  }
  bool MotorOnInstructResponse() {
    ++motor_on_requests;
    if (on_motor_on) on_motor_on();
    return true;
  }
  // Nothing once a stop has been counted since the ticket, as the real one.
  bool SequenceMotorOnResponse(uint64_t ticket) {
    return !safety::OperatorStops::Since(ticket) && MotorOnInstructResponse();
  }
  int GetSTOConnetcState() { return 0; }
  // What switching the motors on does besides counting (the caller's thread).
  std::function<void()> on_motor_on;
  bool estop_reset_request = false;
  bool servo_conn_request = false;
  bool sto_state = false;
  std::atomic<int> motor_on_requests{0};
};

class FakeTaskManager : public RTT::TaskContext {
 public:
  FakeTaskManager() : RTT::TaskContext("TaskManager") {
    addOperation("ProgramStartRespond", &FakeTaskManager::ProgramStartRespond, this);
    addOperation("ProgramStop", &FakeTaskManager::ProgramStop, this);
    addOperation("PPToMainRespond", &FakeTaskManager::PPToMainRespond, this);
    addOperation("IsPPtoMain", &FakeTaskManager::IsPPtoMain, this);
    addOperation("GetProgState", &FakeTaskManager::GetProgState, this);
    addOperation("SetRunPara", &FakeTaskManager::SetRunPara, this);
    addAttribute("control_mode", control_mode);
  }
  bool ProgramStartRespond() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("start");
    }
    if (on_start) on_start();
    return true;
  }
  void ProgramStop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back("stop");
    }
    if (on_stop) on_stop();
  }
  int PPToMainRespond() {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("pp");
    return 0;
  }
  bool IsPPtoMain() { return pp_at_main; }
  int GetProgState() { return prog_state; }
  bool SetRunPara(int kind, int value) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("para " + std::to_string(kind) + " " + std::to_string(value));
    return true;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  int control_mode = 1;
  std::atomic<int> prog_state{0};
  bool pp_at_main = false;
  // What a program start or stop does besides recording it (the caller's thread).
  std::function<void()> on_start;
  std::function<void()> on_stop;
  std::mutex mutex;
  std::vector<std::string> events;
};

class FakeCollisionDetection : public RTT::TaskContext {
 public:
  FakeCollisionDetection() : RTT::TaskContext("CollisionDetectionComponent") {
    addOperation("StopCollision", &FakeCollisionDetection::StopCollision, this);
  }
  void StopCollision() { ++stops; }
  std::atomic<int> stops{0};
};

class FakeMotionTask : public RTT::TaskContext {
 public:
  FakeMotionTask() : RTT::TaskContext("MotionTask") {
    addOperation("IsRobotBusy", &FakeMotionTask::IsRobotBusy, this);
    addOperation("IsTaskRunning", &FakeMotionTask::IsTaskRunning, this);
    addOperation("SetInputSignalRegPattern", &FakeMotionTask::SetInputSignalRegPattern, this);
  }
  bool IsRobotBusy() { return busy; }
  bool IsTaskRunning() { return task_running; }
  bool SetInputSignalRegPattern(const boost::regex& p) {
    pattern = p;
    ++patterns;
    return true;
  }
  std::atomic<bool> busy{false};
  bool task_running = false;
  boost::regex pattern;
  int patterns = 0;
};

class FakeRobot : public RTT::TaskContext {
 public:
  FakeRobot() : RTT::TaskContext("Robot"), joints(0) {
    addOperation("GetRobotTcpV", &FakeRobot::GetRobotTcpV, this);
    addOperation("SetRobotTcpV", &FakeRobot::SetRobotTcpV, this);
    addOperation("GetJntPosition", &FakeRobot::GetJntPosition, this);
    addAttribute("robot_state", robot_state);
  }
  double GetRobotTcpV() {
    ++tcp_v_reads;
    return tcp_v;
  }
  void SetRobotTcpV(double v) { tcp_v = v; }
  // Fills the caller's array in place (its size is the caller's).
  bool GetJntPosition(KDL::JntArray& q) {
    asked_rows = q.rows();
    for (unsigned i = 0; i < q.rows(); ++i) q(i) = i < joints.rows() ? joints(i) : 0.0;
    return true;
  }
  int robot_state = 1;
  double tcp_v = 0.0;
  int tcp_v_reads = 0;
  KDL::JntArray joints;          // [rad], [m] for linear joints
  unsigned asked_rows = 0;       // the size of the last array asked for
};

class FakePlanner : public RTT::TaskContext {
 public:
  FakePlanner() : RTT::TaskContext("MotionPlanner") { addAttribute("detect_collision_flag", detect_collision_flag); }
  bool detect_collision_flag = false;
};

class FakeSystemMonitor : public RTT::TaskContext {
 public:
  FakeSystemMonitor() : RTT::TaskContext("SystemMonitor") {
    addOperation("HasErrorLevelAlarm", &FakeSystemMonitor::HasErrorLevelAlarm, this);
  }
  bool HasErrorLevelAlarm(bool notify) { return notified = notify, error; }
  bool error = false;
  bool notified = false;
};

class FakeForceControl : public RTT::TaskContext {
 public:
  FakeForceControl() : RTT::TaskContext("ForceControlComponent") {
    addOperation("GetFCSupvErrorCode", &FakeForceControl::GetFCSupvErrorCode, this);
  }
  std::string GetFCSupvErrorCode() { return code; }
  std::string code;
};

class FakeController : public RTT::TaskContext {
 public:
  FakeController() : RTT::TaskContext("RobotController") {
    addAttribute("active_robot_name", active_robot_name);
    addAttribute("is_track_enable", is_track_enable);
  }
  std::string active_robot_name = "Robot";
  bool is_track_enable = false;
};

// Every peer, wired as the deployment wires them: the monitor's direct peers, the task
// manager behind the motion task and the controller, the collision component behind the
// controller's motion task, the robot and the system monitor behind the controller.
struct IoPeers {
  FakeHardware hardware;
  FakeSafetyPlc safety;
  FakeTaskManager tasks;
  FakeMotionTask motion_task;
  FakeCollisionDetection collision;
  FakeBitBus digital{FakeBitBus::Digital()};
  FakeBitBus profinet{FakeBitBus::Profinet()};
  FakeBitBus ethernet_ip{FakeBitBus::EthernetIp()};
  FakeRobot robot;
  FakePlanner planner;
  FakeSystemMonitor system_monitor;
  FakeController controller;
  FakeForceControl force_control;

  IoPeers() {
    motion_task.addPeer(&tasks);
    motion_task.addPeer(&collision);
    controller.addPeer(&tasks);
    controller.addPeer(&motion_task);
    controller.addPeer(&robot);
    controller.addPeer(&system_monitor);
  }

  // Makes every component but `missing` a peer of `monitor`.
  void Wire(RTT::TaskContext& monitor, const std::string& missing = "") {
    for (RTT::TaskContext* peer : std::vector<RTT::TaskContext*>{&hardware, &safety, &tasks, &motion_task, &digital,
                                                                 &profinet, &ethernet_ip, &robot, &planner,
                                                                 &controller}) {
      if (peer->getName() != missing) monitor.addPeer(peer);
    }
  }
};

}  // namespace io
}  // namespace test
}  // namespace varnos
