/*
 * Runs a real force control component and alarm manager against fake peers, without a robot. The
 * constructor wires peers and ports, Start() brings the component up, and each Cycle() publishes
 * the measurements, updates the component once and waits for its reports. What the component wrote
 * collects in buffered ports until Written() or SensorSettings() drains them.
 */
#include "support/force_control_rig.h"

#include <chrono>

#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "support/wait.h"

namespace varnos {
namespace test {

namespace fc_peers {

// The slave activity gives this component a period but no thread: it runs only when something
// executes it.
Hardware::Hardware() : RTT::TaskContext("HardwareComponent") {
  setActivity(new RTT::extras::SlaveActivity(ForceControlRig::kPeriod));
  addPort("jnt_actual_pos", pos);
  addPort("jnt_actual_vel", vel);
  addPort("force_sensor_info_port", ft);
  addPort("fc_jnt_pos_cmd", set_points);
  addPort("force_sensor_config_port", sensor_conf);
}

// The attributes are bound to the fields, so a value the test puts in a field is what a peer
// reads.
TaskManager::TaskManager() : RTT::TaskContext("TaskManager") {
  addAttribute("prog_percent", prog_percent);
  addAttribute("control_mode", control_mode);
}

ProgramExecute::ProgramExecute() : RTT::TaskContext("ProgramExecute") {
  addOperation("UpdateCurPosition", &ProgramExecute::UpdateCurPosition, this);
  addOperation("SetupStartPointTrigger", &ProgramExecute::SetupStartPointTrigger, this);
  addAttribute("paused_in_fc_act_mode", paused_in_fc_act_mode);
}

bool ProgramExecute::UpdateCurPosition() {
  ++position_updates;
  return true;
}

void ProgramExecute::SetupStartPointTrigger(const std::function<bool()>& trigger) { triggers.push_back(trigger); }

// Takes the list out before calling it, so a trigger that registers another one does not disturb
// the loop; the new one waits for the next call. Returns how many were called, whatever they
// answered.
int ProgramExecute::FireStartPointTriggers() {
  std::vector<std::function<bool()>> due;
  due.swap(triggers);
  for (auto& t : due) t();
  return static_cast<int>(due.size());
}

Planner::Planner() : RTT::TaskContext("MotionPlanner") {
  addOperation("ResetMove", &Planner::ResetMove, this);
  addOperation("IsMoving", &Planner::IsMoving, this);
  addPort("jnt_pos_cmd", out);
}

void Planner::Send(const std::vector<double>& q, std::vector<boost::shared_ptr<Planning::Trigger>> triggers) {
  JntPosCmd sample;
  sample.first = q;
  // Doubles the length with zeros after the positions: six joints give twelve entries, the last
  // six 0.
  sample.first.resize(2 * q.size(), 0.0);
  sample.second = std::move(triggers);
  out.write(sample);
}

}  // namespace fc_peers

ForceControlRig::ForceControlRig(Model::MechUnitModel* model) {
  // The nine codes 41409 to 41417 are given error level in the fake alarm world.
  for (int code = 41409; code <= 41417; ++code) alarm_world.levels[std::to_string(code)] = ALARM_LEVEL_ERROR;
  alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world))));
  // Created after the alarm manager, whose raw pointer it receives.
  fc.reset(new ForceControlComponent(model, kPeriod, alarms.get()));
  motion_task.addPeer(&hardware);
  motion_task.addPeer(&task_manager);
  fc->addPeer(&motion_task);
  fc->addPeer(&pet);
  fc->addPeer(&planner);
  // As the motion task connects them; the set-point and sensor-setting outputs are buffered
  // here so that every write is seen.
  hardware.pos.connectTo(fc->getPort("jnt_actual_pos"));
  hardware.vel.connectTo(fc->getPort("jnt_actual_vel"));
  hardware.ft.connectTo(fc->getPort("jnt_actual_ft_raw"));
  planner.out.connectTo(fc->getPort("jnt_planned_pos"), RTT::ConnPolicy::buffer(50));
  // A full buffer drops new samples, so a test that runs more than 1000 writes has to call
  // Written() in between.
  fc->getPort("jnt_ft_planned_pos")->connectTo(&hardware.set_points, RTT::ConnPolicy::buffer(1000));
  fc->getPort("force_sensor_config_port")->connectTo(&hardware.sensor_conf, RTT::ConnPolicy::buffer(100));
}

ForceControlRig::~ForceControlRig() {
  // The component sends the planner's reset: it runs before the component and the fakes go.
  FlushSendsBeforeRelease("ForceControlRig");
  // Destroyed here rather than with the other members, so that the second flush can run whatever
  // its teardown sent while the fakes still exist.
  fc.reset();
  FlushSendsBeforeRelease("ForceControlRig");
}

bool ForceControlRig::Start() { return fc->configure() && fc->start(); }

void ForceControlRig::Cycle(const std::vector<double>& q, const std::vector<double>& qd,
                            const std::vector<double>& raw) {
  // Inputs go out before the update, so that this cycle works on them and not on those of the
  // cycle before.
  Publish(q, qd, raw);
  fc->update();
  // What the cycle reported (alarms, log lines) has gone out when the test looks.
  fc->WaitReportsHandled(std::chrono::seconds(5));
}

void ForceControlRig::Publish(const std::vector<double>& q, const std::vector<double>& qd,
                              const std::vector<double>& raw) {
  {
    // Past the intake's repeat filter: a repeated alarm would show.
    std::lock_guard<std::mutex> lock(alarm_world.mutex);
    // The alarm clock moves one second per call, whatever kPeriod is: 100 cycles are 100 s of
    // alarm time.
    alarm_world.now_ns += 1000000000;
  }
  hardware.pos.write(q);
  hardware.vel.write(qd);
  ForceSensorInfo info;
  info.ft = raw;
  hardware.ft.write(info);
}

// Drains the set-points in the order written. A read returns NewData once per sample, so the loop
// ends when the buffer is empty and a second call returns nothing until the component writes
// again.
std::vector<JntPosCmd> ForceControlRig::Written() {
  std::vector<JntPosCmd> all;
  JntPosCmd sample;
  while (hardware.set_points.read(sample, false) == RTT::NewData) all.push_back(sample);
  return all;
}

std::vector<ForceSensorConf> ForceControlRig::SensorSettings() {
  std::vector<ForceSensorConf> all;
  ForceSensorConf conf;
  while (hardware.sensor_conf.read(conf, false) == RTT::NewData) all.push_back(conf);
  return all;
}

// Waits until the counter has reached `count` in total, not `count` further resets; false if that
// takes more than 5 seconds.
bool ForceControlRig::WaitPlannerResets(int count) {
  return WaitFor([&] { return planner.resets.load() >= count; }, std::chrono::seconds(5));
}

}  // namespace test
}  // namespace varnos
