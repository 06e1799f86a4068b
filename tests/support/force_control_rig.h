#pragma once

// "ForceControlComponent" on a six-axis arm with the peers it binds, wired as the motion
// task wires it, and stepped cycle by cycle like the hardware cycle does: the measured
// joints and the sensor sample are published first, then the component's slave activity
// runs. Everything the component writes is buffered here so that a test sees each write.
// Needs the default database (ForceControlParaManager); ForceControlFixture provides it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "channel/force/force_control_component.h"
#include "model/robot_model.h"
#include "support/fake_alarm_peers.h"

namespace varnos {
namespace test {

namespace fc_peers {

// "HardwareComponent": the master activity, the measured values and the set-point input.
class Hardware : public RTT::TaskContext {
 public:
  Hardware();
  RTT::OutputPort<std::vector<double>> pos, vel;
  RTT::OutputPort<ForceSensorInfo> ft;
  RTT::InputPort<JntPosCmd> set_points;         // "fc_jnt_pos_cmd"
  RTT::InputPort<ForceSensorConf> sensor_conf;  // "force_sensor_config_port"
};

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager();
  int prog_percent = 100;
  int control_mode = 0;
};

// "ProgramExecute": counts position refreshes, keeps the start-point triggers it is given.
class ProgramExecute : public RTT::TaskContext {
 public:
  ProgramExecute();
  // Runs the start-point triggers handed over so far (as the next motion start does).
  int FireStartPointTriggers();
  bool UpdateCurPosition();
  void SetupStartPointTrigger(const std::function<bool()>& trigger);
  std::atomic<int> position_updates{0};
  bool paused_in_fc_act_mode = false;
  std::vector<std::function<bool()>> triggers;
};

// "MotionPlanner": "ResetMove" (counted; it arrives on another thread), "IsMoving" and the
// set-point output "jnt_pos_cmd".
class Planner : public RTT::TaskContext {
 public:
  Planner();
  // Writes one set-point of positions `q` (and as many zero feed-forward torques) with the
  // given triggers.
  void Send(const std::vector<double>& q, std::vector<boost::shared_ptr<Planning::Trigger>> triggers = {});
  void ResetMove() { ++resets; }
  bool IsMoving() { return moving.load(); }
  std::atomic<int> resets{0};
  std::atomic<bool> moving{false};
  RTT::OutputPort<JntPosCmd> out;
};

}  // namespace fc_peers

class ForceControlRig {
 public:
  static constexpr double kPeriod = 0.002;

  explicit ForceControlRig(Model::MechUnitModel* model);
  ~ForceControlRig();

  // Configures and starts the component; false when either fails.
  bool Start();
  // Publishes the measured joints, velocities and raw sensor sample, then runs one cycle
  // and waits (bounded) until what it reported has gone out.
  void Cycle(const std::vector<double>& q, const std::vector<double>& qd, const std::vector<double>& raw);
  // Publishes only: the cycle is the test's (fc->update()).
  void Publish(const std::vector<double>& q, const std::vector<double>& qd, const std::vector<double>& raw);
  // Set-points written on "jnt_ft_planned_pos" since the last call, oldest first.
  std::vector<JntPosCmd> Written();
  // Sensor settings written on "force_sensor_config_port" since the last call.
  std::vector<ForceSensorConf> SensorSettings();
  // Alarms raised since the last call ("code:source:argument").
  std::vector<std::string> Alarms() { return TakeAlarms(*alarms); }
  // Waits (bounded) until the planner has received `count` resets.
  bool WaitPlannerResets(int count);

  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  fc_peers::Hardware hardware;
  fc_peers::TaskManager task_manager;
  RTT::TaskContext motion_task{"MotionTask"};
  fc_peers::ProgramExecute pet;
  fc_peers::Planner planner;
  std::unique_ptr<ForceControlComponent> fc;
};

}  // namespace test
}  // namespace varnos
