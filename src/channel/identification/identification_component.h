#pragma once

// What the two identification components (dynamic parameters, payload) share: no thread of
// their own (a slave activity that the hardware cycle steps while a run is active), the
// three ports to the hardware component, the peers bound at configuration, the joint
// set-point they write each cycle and their reports to the pendant.
//
// Threads: the update and stop hooks (when the run ends itself) and "DecelerateStopping"
// run in the hardware cycle; the start operation, with the hooks it causes, in its caller's
// thread (the pendant server's). What the cycle reports (the pendant's notifications, its
// alarms and log lines) and the calculation's start are handed on to the cycles' hand-off
// (safety::HandOff), so that the hardware cycle neither sends, logs, allocates nor starts a
// thread; a new run is set up only once what the last one handed on has been carried out.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_record.h"
#include "dev/hardware_records.h"

class AlarmManager;

class IdentificationComponent : public RTT::TaskContext {
 public:
  static constexpr int kAutomatic = 1;  // "control_mode" of the task manager
  static constexpr int kMotorOn = 2;    // "robot_state" of the arm
  static constexpr int kSampleTriggers = 5;  // empty trigger entries of the port's data sample

  // `joint_num`: the robot's joints; `move_doc`, `torque_doc`: descriptions of the
  // set-point and torque ports.
  IdentificationComponent(const std::string& name, int joint_num, double period, const char* move_doc,
                          const char* torque_doc, AlarmManager* alarms);
  ~IdentificationComponent() override;

  // Queued for the hardware cycle: the run stops at its next step.
  void DecelerateStopping();

 protected:
  // Binds "active_robot_name", the arm's "robot_state", the task manager's "control_mode"
  // and "MUBusy" of the motion task (in that order, the first missing one logged), then
  // makes the activity a slave of the hardware cycle.
  bool BindCommonPeers();
  bool MakeSlaveActivity();
  // The arm named by "active_robot_name": a peer of this component, else of the controller.
  RTT::TaskContext* ActiveRobot();
  // Stops a running run silently (state already idle) and brings a failed one back.
  void StopQuietly();
  // Writes the n joint `positions` with n zero feed-forward torques and no triggers (the
  // hardware reads both halves). The caller's vector starts from the measured joints, so
  // joints the identification does not move hold where they stand.
  void WriteSetPoint(const std::vector<double>& positions);
  bool AutomaticWithMotorsOn() { return m_control_mode.get() == kAutomatic && m_rob_state.get() == kMotorOn; }
  void Notify(unsigned short id, unsigned short argument, const void* payload, int length);
  // Runs `job` (which captures at most two words) off the cycle: handed on from within the
  // update hook, at once from any other thread (and where the hand-off is full).
  void OffCycle(std::function<void()> job);
  // Logs `line` (a literal) at error level, off the cycle.
  void LogOffCycle(const char* line);
  // Marks the update hook's run: what it (and a stop it causes) reports goes off the cycle.
  class InCycle {
   public:
    explicit InCycle(IdentificationComponent& c) : m_c(c) { m_c.m_in_cycle = true; }
    ~InCycle() { m_c.m_in_cycle = false; }
    InCycle(const InCycle&) = delete;
    InCycle& operator=(const InCycle&) = delete;

   private:
    IdentificationComponent& m_c;
  };
  // Waits (bounded) until what the cycle handed on so far has been carried out.
  bool WaitHandedOn();
  void RaiseAlarm(const char* code, const std::string& argument);

  const unsigned m_joint_num;
  const double m_period;
  AlarmManager* m_alarms;
  RTT::OutputPort<JntPosCmd> m_jnt_pos_cmd_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_trq_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_control_mode;
  std::atomic<bool> m_decel_stop_requested{false};
  std::atomic<bool> m_in_cycle{false};

 private:
  JntPosCmd m_set_point;
};
