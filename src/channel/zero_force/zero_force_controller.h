#pragma once

// "ZeroForceController": hand guiding (lead-through) with the drives in cyclic synchronous
// torque mode. Every servo cycle it reads the measured joints, builds the payload of the
// current tool and hands the torque law (Control::ModelBasedTrqControlLT) one command per
// joint on "jnt_trq_cmd". It has no thread of its own: the hardware cycle steps its slave
// activity while the robot's type is 1 or 2.
//
// Threads:
//   - the hardware cycle runs updateHook, errorHook and the alarm report;
//   - the pendant, safety and I/O threads start it, call "RecoverPositionControlMode",
//     "ChangeToTorqueControl" and the setters. Start and recovery exclude each other with
//     a try-lock (neither waits); the setters leave their values for the next cycle, which
//     takes them over if their lock is free (else one cycle later).
// The payload is read from the tool table only when the tool id or the table's change count
// moved, and then with a try-lock: the cycle never waits for the table's lock, which
// ordinary threads hold; while it is taken the cycle keeps the payload it has.
// Drive modes: a start sets the CiA 402 mode 10 (torque) and then "motor_control_mode" 3;
// the recovery sets mode 8 (position) and then "motor_control_mode" 1, and the next cycle,
// finding the mode no longer 3, stops the component.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "control/model_based_trq_control_lt.h"
#include "database/logic/frame_record.h"
#include "database/logic/ontology_para_manager.h"
#include "dev/hardware_records.h"
#include "model/load_inertia.h"

class AlarmManager;

namespace Model {
class MechUnitModel;
}

class ZeroForceController : public RTT::TaskContext {
 public:
  // CiA 402 modes of operation.
  static constexpr uint8_t kCyclicSyncPosition = 8;
  static constexpr uint8_t kCyclicSyncTorque = 10;
  // Setter results: 0 taken; kRefused: not a usable value, nothing changed (logged).
  static constexpr int kRefused = -1;

  // `joint_num`: the robot's axis count (the arm's joints first); `params`: the stored
  // lead-through parameters, applied to the torque law. The law is built on the model of
  // mechanical unit 0; without one the component cannot be configured. `alarms`: where the
  // torque law's warnings go (the process-wide intake when null).
  ZeroForceController(const std::string& name, int joint_num, double period,
                      boost::shared_ptr<LeadThroughProgPara> params, AlarmManager* alarms = nullptr);
  ~ZeroForceController() override;

  int SetCartVelLimit(double limit);             // [m/s], > 0
  int SetJntVelLimitFactor(double factor);       // > 0
  int SetCorrectionFactor(const std::vector<double>& factors);  // one per arm joint, each to 0..2
  int SetInertialFactor(double factor);          // >= 0
  int SetFilterRatio(double ratio);              // 0..1
  int SetFrictionFactorOverVel(double factor);   // > 0
  int SetCoulombCompensationVelRange(double lower, double upper);  // [rad/s], 0 <= lower < upper
  int SetSaturationFactor(double factor);        // >= 0
  bool RecoverPositionControlMode();
  bool ChangeToTorqueControl();

  // The torque law's payload for a stored load: mass [kg], mass times the centre of
  // gravity [kg*m] (stored in mm), the moments of inertia as stored, no products.
  static Model::LoadInertia PayloadOf(const Load& load);

  // The law (tests and diagnostics; its state is the cycle's).
  const Control::ModelBasedTrqControlLT* TorqueLaw() const { return m_trq_controller.get(); }
  bool ReportAlarmFlag() const { return m_report_alarm_flag.load(); }

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void errorHook() override;

 private:
  // What the setters change, handed to the cycle as a whole.
  struct LawSettings {
    Control::ModelBasedTrqControlLT::Tuning tuning;
    double saturation = 1.0;
    std::vector<double> correction;
  };

  void Cycle();
  // Cycle: the current tool's payload into m_payload, read again when it may have changed.
  void UpdatePayload();
  void ReportAlarmInfo();
  // Cycle: takes over changed settings when their lock is free.
  void ApplyPendingSettings();
  void ApplySettings(const LawSettings& settings);
  // Runs `change` on the pending settings when `valid`, else logs the refusal.
  template <class Change>
  int ChangeSettings(bool valid, const char* what, Change change);

  RTT::OutputPort<std::vector<double>> m_trq_cmd_port;
  RTT::InputPort<std::vector<double>> m_jnt_pos_port;
  RTT::InputPort<std::vector<double>> m_jnt_vel_port;
  RTT::OperationCaller<int(uint8_t)> m_set_motor_control_mode;
  RTT::OperationCaller<int()> m_restart_bus_caller;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<int> m_tool_id;

  Model::MechUnitModel* m_model;
  const unsigned m_joint_num;  // axes of the robot
  const unsigned m_arm_num;    // joints of the arm's model (the law's joints)
  AlarmManager* m_alarms;

  std::vector<double> m_jnt_pos, m_jnt_vel, m_trq_cmd;
  KDL::JntArray m_q, m_qd, m_trq;
  boost::shared_ptr<Control::ModelBasedTrqControlLT> m_trq_controller;

  // The cycle's: the payload and the tool id and table change count it was read for.
  Model::LoadInertia m_payload;
  int m_payload_tool_id = 0;
  std::uint64_t m_payload_count = 0;
  bool m_payload_read = false;

  std::atomic<bool> m_report_alarm_flag{false};
  std::atomic<bool> m_started_by_operation{false};
  std::mutex m_mutex;  // start against recovery, try-lock only

  std::mutex m_settings_mutex;
  LawSettings m_settings;
  bool m_settings_changed = false;
};
