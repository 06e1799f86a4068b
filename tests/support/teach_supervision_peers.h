#pragma once

// Fake peers of the drag-teach, lead-through, identification and supervision components:
// each offers the operations, attributes and ports the real component has, by the same
// names; the test sets the public values and reads what was called. Operations that the
// components send (not wait for) run on the framework's global engine thread, so their
// counters are atomic and tests wait for them with WaitUntil.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/robot/channel_control.h"
#include "dev/hardware_records.h"
#include "planning/trajectory_new.h"
#include "safety/operator_stops.h"
#include "support/plain_unit.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace peers {

typedef std::pair<std::pair<std::vector<double>, long long>, double> JntPosTimestamp;

// True once `condition` holds, polled for up to `seconds` (generous: tests run under load).
inline bool WaitUntil(const std::function<bool()>& condition, double seconds = 10.0) {
  return test::WaitUntil(condition, seconds);
}

// "IOSignalMonitor": signals by name (unknown: -1) and digital inputs by id; writes recorded.
class SignalMonitor : public RTT::TaskContext {
 public:
  SignalMonitor() : RTT::TaskContext("IOSignalMonitor") {
    addOperation("GetIOSignalValueByName", &SignalMonitor::Get, this);
    addOperation("SetIOSignalValueByName", &SignalMonitor::Set, this);
    addOperation("GetDISignalValueById", &SignalMonitor::GetById, this);
  }
  int Get(std::string& name) {
    if (on_get) on_get();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = values.find(name);
    return it == values.end() ? -1 : it->second;
  }
  bool Set(std::string& name, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (keep_writes) writes.push_back(name + "=" + std::to_string(value));
    if (values.count(name) == 0) return false;
    values[name] = value;
    return true;
  }
  int GetById(const int& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = inputs.find(id);
    return it == inputs.end() ? -1 : it->second;
  }
  void Put(const std::string& name, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    values[name] = value;
  }
  void PutInput(int id, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    inputs[id] = value;
  }
  int Value(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return values.count(name) ? values[name] : -1;
  }
  // What a read by name does first, on the caller's thread (a monitor that keeps its caller);
  // set while no other thread reads.
  std::function<void()> on_get;
  // Writes since the last call, "name=value".
  // Off: writes are not kept (a test that counts a caller's allocations).
  std::atomic<bool> keep_writes{true};
  std::vector<std::string> TakeWrites() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    out.swap(writes);
    return out;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, int> values;
  std::map<int, int> inputs;
  std::vector<std::string> writes;
};

// "MotionPlanner": the attributes and operations the components bind.
class Planner : public RTT::TaskContext {
 public:
  Planner() : RTT::TaskContext("MotionPlanner") {
    addOperation("StartMove", &Planner::StartMove, this);
    addOperation("StopMove", &Planner::StopMove, this);
    addOperation("EStopMove", &Planner::EStopMove, this);
    addOperation("IsMoving", &Planner::IsMoving, this);
    addOperation("IsMotionPreparing", &Planner::IsMotionPreparing, this);
    addOperation("ResetCollision", &Planner::ResetCollision, this);
    addOperation("SetJntAngleWhilePause", &Planner::SetJntAngleWhilePause, this);
    addAttribute("state", state);
    addAttribute("detect_collision", detect_collision);
    addAttribute("detect_collision_flag", detect_collision_flag);
    addAttribute("move_line_num", move_line_num);
    addAttribute("pause_angle_valid", pause_angle_valid);
    addAttribute("finish_rollback", finish_rollback);
    addAttribute("current_timestamp", current_timestamp);
    addAttribute("enable_path_collision", enable_path_collision);
    addAttribute("path_detection_level", path_detection_level);
    addAttribute("is_regain_path", is_regain_path);
    addPort("jnt_pos_timestamp", jnt_pos_timestamp);
  }
  bool StartMove() { return ++start_moves, true; }
  void StopMove() { ++stop_moves; }
  void EStopMove() { ++estop_moves; }
  bool IsMoving() { return moving.load(); }
  bool IsMotionPreparing() { return false; }
  void ResetCollision() { ++reset_collisions; }
  void SetJntAngleWhilePause(const KDL::JntArray& q) {
    std::lock_guard<std::mutex> lock(mutex);
    pause_angle = q;
  }

  int state = 0;
  bool detect_collision = false;
  bool detect_collision_flag = false;
  int move_line_num = 0;
  bool pause_angle_valid = false;
  bool finish_rollback = false;
  long long current_timestamp = 0;
  bool enable_path_collision = false;
  double path_detection_level = 0.0;
  bool is_regain_path = false;
  std::atomic<bool> moving{false};
  std::atomic<int> start_moves{0}, stop_moves{0}, estop_moves{0}, reset_collisions{0};
  std::mutex mutex;
  KDL::JntArray pause_angle;
  RTT::OutputPort<JntPosTimestamp> jnt_pos_timestamp;
};

// "PathLookahead": the queue length, the safe-move state and the trajectory input.
class Lookahead : public RTT::TaskContext {
 public:
  Lookahead() : RTT::TaskContext("PathLookahead") {
    addAttribute("traj_num", traj_num);
    addOperation("GetSafeMoveState", &Lookahead::GetSafeMoveState, this);
    addPort("traj_cmd", traj_cmd);
  }
  bool GetSafeMoveState() { return safe_move.load(); }
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Take() {
    std::vector<boost::shared_ptr<Planning::TrajectoryNew>> out;
    boost::shared_ptr<Planning::TrajectoryNew> t;
    while (traj_cmd.read(t, false) == RTT::NewData) out.push_back(t);
    return out;
  }
  int traj_num = 0;
  std::atomic<bool> safe_move{false};
  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd;
};

// "HardwareComponent": drive mode, the operations the components bind, the measured joints
// out and the set-points in; a slave activity serves as the master of slave components.
class Hardware : public RTT::TaskContext {
 public:
  explicit Hardware(double period = 0.004) : RTT::TaskContext("HardwareComponent") {
    setActivity(new RTT::extras::SlaveActivity(period));
    addAttribute("motor_control_mode", motor_control_mode);
    addOperation("MotorOff", &Hardware::MotorOff, this);
    addOperation("SetOperationMode", &Hardware::SetOperationMode, this);
    addOperation("CheckPosWhenMotorOn", &Hardware::CheckPosWhenMotorOn, this);
    addPort("jnt_actual_pos", jnt_actual_pos);
    addPort("jnt_actual_vel", jnt_actual_vel);
    addPort("jnt_actual_trq", jnt_actual_trq);
    addPort("jnt_pos_cmd", jnt_pos_cmd);
  }
  int MotorOff() { return ++motor_offs, 0; }
  int SetOperationMode(uint8_t) { return 0; }
  void CheckPosWhenMotorOn() {}
  // Every set-point received since the last call.
  std::vector<JntPosCmd> Take() {
    std::vector<JntPosCmd> out;
    JntPosCmd c;
    while (jnt_pos_cmd.read(c, false) == RTT::NewData) out.push_back(c);
    return out;
  }
  MotorControlMode motor_control_mode = MOTOR_CONTROL_POSITION;
  std::atomic<int> motor_offs{0};
  RTT::OutputPort<std::vector<double>> jnt_actual_pos, jnt_actual_vel, jnt_actual_trq;
  RTT::InputPort<JntPosCmd> jnt_pos_cmd;
};

// "TaskManager": operating mode, program start and stop, status cause.
class TaskManager : public RTT::TaskContext {
 public:
  TaskManager() : RTT::TaskContext("TaskManager") {
    addAttribute("control_mode", control_mode);
    addOperation("ProgramStart", &TaskManager::ProgramStart, this);
    addOperation("ProgramStop", &TaskManager::ProgramStop, this);
    addOperation("GetProgStatusCause", &TaskManager::GetProgStatusCause, this);
  }
  int ProgramStart(char*) { return ++starts, start_result.load(); }
  // Counted as an operator's stop, as the task manager's own.
  void ProgramStop() {
    safety::OperatorStops::Count();
    ++stops;
  }
  int GetProgStatusCause() { return status_cause.load(); }
  int control_mode = 1;
  std::atomic<int> start_result{0}, starts{0}, stops{0}, status_cause{0};
};

class SystemMonitor : public RTT::TaskContext {
 public:
  SystemMonitor() : RTT::TaskContext("SystemMonitor") { addAttribute("robot_running_state", robot_running_state); }
  int robot_running_state = 0;
};

// "MotionTask": "MUBusy", and through it the task manager, the system monitor, the
// controller and the hardware.
class MotionTask : public RTT::TaskContext {
 public:
  MotionTask() : RTT::TaskContext("MotionTask") { addOperation("MUBusy", &MotionTask::MUBusy, this); }
  bool MUBusy() { return ++busy_asks, busy.load(); }
  std::atomic<bool> busy{false};
  std::atomic<int> busy_asks{0};
};

class Controller : public RTT::TaskContext {
 public:
  Controller() : RTT::TaskContext("RobotController") {
    addAttribute("active_robot_name", active_robot_name);
    addAttribute("mechType", mechType);
  }
  std::string active_robot_name = "Robot";
  int mechType = 1;
};

// The arm component named by "active_robot_name".
class Robot : public RTT::TaskContext {
 public:
  Robot() : RTT::TaskContext("Robot") {
    addAttribute("robot_state", robot_state);
    addOperation("RobBodyReturnToZero", &Robot::RobBodyReturnToZero, this);
  }
  bool RobBodyReturnToZero() { return ++returns_to_zero, return_to_zero_result; }
  int robot_state = 2;
  bool return_to_zero_result = true;
  std::atomic<int> returns_to_zero{0};
};

class ProgramExecute : public RTT::TaskContext {
 public:
  ProgramExecute() : RTT::TaskContext("ProgramExecute") { addAttribute("pause_type", pause_type); }
  int pause_type = 0;
};

class ZeroForce : public RTT::TaskContext {
 public:
  ZeroForce() : RTT::TaskContext("ZeroForceController") {
    addOperation("RecoverPositionControlMode", &ZeroForce::Recover, this);
    addOperation("ChangeToTorqueControl", &ZeroForce::Change, this);
  }
  bool Recover() { return true; }
  bool Change() { return true; }
};

// All of them, wired the way the deployment wires them: every fake a peer of the motion
// task and of the controller, the task manager and system monitor reached through the
// motion task. `Add(c)` makes them peers of a component under test.
struct World {
  SignalMonitor monitor;
  Planner planner;
  Lookahead lookahead;
  Hardware hardware;
  TaskManager tasks;
  SystemMonitor system_monitor;
  MotionTask motion_task;
  Controller controller;
  Robot robot;
  ProgramExecute program;
  ZeroForce zero_force;

  // The component under test has gone by now; a StartMove or StopMove it sent may still
  // wait for the global engine, and runs on these peers.
  ~World() { FlushSends(); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  explicit World(double period = 0.004) : hardware(period) {
    for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{&tasks, &system_monitor, &controller, &hardware,
                                                                &planner}) {
      motion_task.addPeer(p);
    }
    controller.addPeer(&robot);
  }
  void Add(RTT::TaskContext& c) {
    for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{&monitor, &planner, &lookahead, &hardware, &tasks,
                                                                &motion_task, &controller, &robot, &program,
                                                                &zero_force}) {
      c.addPeer(p);
    }
  }
};

// Mechanical unit 0 of the process, with the model, group and placement a test gives it
// (registered once per test program, made active).
class SettableUnit : public PlainUnit {
 public:
  SettableUnit() : PlainUnit("Robot") {}
  Model::MechUnitModel* GetRobotModel() override { return model; }
  Model::MechGroupModel* GetMechGroupModel() override { return group; }
  MechGroupCoord* GetMechGroupCoord() override { return coord; }
  Model::MechUnitModel* model = nullptr;
  Model::MechGroupModel* group = nullptr;
  MechGroupCoord* coord = nullptr;
};

inline SettableUnit* UnitZero() {
  static SettableUnit* unit = [] {
    SettableUnit* u = new SettableUnit();
    ChannelControl::Instance()->AddMU(u);
    ChannelControl::Instance()->SetActiveMU(0);
    return u;
  }();
  return unit;
}

}  // namespace peers
}  // namespace test
}  // namespace varnos
