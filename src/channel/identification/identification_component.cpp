/*
 * Gives identification components their common frame: the ports, the peer bindings, an activity
 * slaved to the hardware's, and a way to keep slow work out of the cycle. Set-points leave through
 * WriteSetPoint, while logs, alarms and reports can go through OffCycle, which hands the job on
 * or, failing that, runs it in place. WaitHandedOn is the counterpart that waits for such jobs
 * before a new run is set up.
 */
#include "channel/identification/identification_component.h"

#include <chrono>

#include <glog/logging.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "alarm/alarm_manager.h"
#include "safety/hand_off.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;

IdentificationComponent::IdentificationComponent(const std::string& name, int joint_num, double period,
                                                 const char* move_doc, const char* torque_doc, AlarmManager* alarms)
    : RTT::TaskContext(name, Stopped),
      m_joint_num(joint_num > 0 ? static_cast<unsigned>(joint_num) : 0),
      m_period(period),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()) {
  // The hardware reads n positions followed by n feed-forward torques.
  m_set_point.first.assign(2 * m_joint_num, 0.0);
  addPort("jnt_pos_cmd", m_jnt_pos_cmd_port).doc(move_doc);
  addPort("jnt_actual_trq", m_jnt_actual_trq_port).doc(torque_doc);
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("Robot actual pos Data");
  JntPosCmd sample;
  sample.first.assign(2 * m_joint_num, 0.0);
  sample.second.resize(kSampleTriggers);
  // The sample shows the connection the full size of a message, so later writes of that size need
  // not allocate in the cycle.
  m_jnt_pos_cmd_port.setDataSample(sample);
  addOperation("DecelerateStopping", &IdentificationComponent::DecelerateStopping, this, RTT::OwnThread);
}

// Virtual calls no longer reach a derived class here, so a component whose stopHook matters has to
// stop in its own destructor.
IdentificationComponent::~IdentificationComponent() { stop(); }

void IdentificationComponent::DecelerateStopping() {
  // A request without a run is dropped and cannot end the next one.
  if (isRunning()) m_decel_stop_requested = true;
}

RTT::TaskContext* IdentificationComponent::ActiveRobot() {
  return util::helper::OwnOrControllerPeer(this, m_active_robot_name.get());
}

bool IdentificationComponent::BindCommonPeers() {
  // The order counts: ActiveRobot() reads the name bound first, and && keeps it from being called
  // when that binding failed.
  return BindAttribute(m_active_robot_name, getPeer("RobotController"), "active_robot_name",
                       "m_active_robot_name") &&
         BindAttribute(m_rob_state, ActiveRobot(), "robot_state", "m_rob_state") &&
         BindAttribute(m_control_mode, util::helper::PeerOfPeer(this, "MotionTask", "TaskManager"), "control_mode",
                       "m_control_mode") &&
         BindOperation(m_mu_busy_caller, getPeer("MotionTask"), "MUBusy", "m_mu_busy_caller");
}

bool IdentificationComponent::MakeSlaveActivity() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::base::ActivityInterface* master = hardware != nullptr ? hardware->getActivity() : nullptr;
  if (master == nullptr) {
    LOG(ERROR) << getName() << ": no HardwareComponent activity to run on";
    return false;
  }
  // The task context takes ownership of the activity, which has no thread of its own and follows
  // its master.
  return setActivity(new RTT::extras::SlaveActivity(master));
}

void IdentificationComponent::StopQuietly() {
  // The last run's end, handed on by the cycle, before anything of a new one is set up.
  if (!WaitHandedOn()) LOG(WARNING) << getName() << ": the last run's report is not yet out";
  if (inRunTimeError()) recover();
  if (isRunning()) stop();
}

void IdentificationComponent::WriteSetPoint(const std::vector<double>& positions) {
  // Only the position half changes: with 6 joints, entries 0 to 5 of 12. Joints missing from a
  // short vector keep their last value.
  for (unsigned i = 0; i < m_joint_num && i < positions.size(); ++i) m_set_point.first[i] = positions[i];
  m_jnt_pos_cmd_port.write(m_set_point);
}

void IdentificationComponent::Notify(unsigned short id, unsigned short argument, const void* payload, int length) {
  m_alarms->Peers().SendCommand(id, argument, static_cast<const char*>(payload), length);
}

void IdentificationComponent::OffCycle(std::function<void()> job) {
  if (m_in_cycle.load() && safety::HandOff::Instance().Hand(job)) return;
  job();
}

void IdentificationComponent::LogOffCycle(const char* line) {
  // Only the pointer is captured, so `line` must outlive the job, as a string literal does.
  OffCycle([line] { LOG(ERROR) << line; });
}

bool IdentificationComponent::WaitHandedOn() {
  return safety::HandOff::Instance().WaitCarried(
      std::chrono::duration_cast<std::chrono::milliseconds>(safety::HandOff::kCarryLimit));
}

void IdentificationComponent::RaiseAlarm(const char* code, const std::string& argument) {
  m_alarms->ReportLogInfo(code, ALARM_SOURCE_IDENTIFICATION, argument, ALARM_LEVEL_ERROR, false);
}
