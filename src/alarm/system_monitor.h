#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "alarm/cycle_watch.h"
#include "channel/robot/robot_state.h"  // states of the active robot unit ("robot_state")


// The component "SystemMonitor": once per control period it takes one alarm from the
// intake and keeps the most recent error-level one as the controller's current error
// (a force-control supervision alarm stops the program tasks and the motors), watches
// the EtherCAT devices and drives, and sends robot- and program-state changes to the
// pendant. The alarm that put the robot in its fault state stays the current error until
// the controller restarts: no later alarm replaces it and no clearing removes it.
// It also watches the cycles of the real-time activities (CycleWatch): one that gets no
// step beyond its bound raises "10090" naming it and the robot is stopped (programs,
// motion, motors); no alarm is cleared while one is still starved. A hold of the whole
// process (the machine gave it no CPU) longer than an activity's bound raises the warning
// "10092" and stops nothing. A program it stops
// because the robot left motors-on is logged with the robot state, and raises "10091"
// where no other alarm tells why (the motors went off).
//
// Operations (all run in the caller's thread): "ClearAlarm", "GetAlarmRecord",
// "HasErrorLevelAlarm", "ExistDupErrorAlarm", "HoldFaultAlarm". Attributes:
// "dev_sys_alarm", "robot_running_state".
class SystemMonitor : public RTT::TaskContext {
 public:
  // Hardware state that means the EtherCAT master is not operational.
  static constexpr unsigned int kDevStateMasterNotOperational = 1003;
  static constexpr int kProgRunning = 1;
  static constexpr unsigned int kClearDriveAlarms = 100;

  // `alarms`: the intake it takes alarms from and reports through (the process-wide one
  // when null); its peers also carry the pendant notifications.
  SystemMonitor(const std::string& name, double period, AlarmManager* alarms = nullptr);
  ~SystemMonitor() override;

  // Binds the peers' operations and attributes; false (with "<member> is not ready")
  // at the first one missing. Then runs the component at its period.
  bool configureHook() override;
  void updateHook() override;

  bool ClearAlarm(int kind);
  void GetAlarmRecord(AlarmRecord* record);
  bool HasErrorLevelAlarm(bool notify);
  bool ExistDupErrorAlarm(const std::string& code);
  void ClearCachedErrorInfo();
  // Makes the alarm `code` (raised by the caller) the current error for the rest of the
  // process's life, whatever its level: it is what put the robot in its fault state. The
  // first one held stays.
  void HoldFaultAlarm(const std::string& code, int source, const std::string& arg);

  void MonitorAlarmLog();
  void MonitorDeviceState();
  void MonitorSystemState();

  // Any thread: watches the real-time activities' cycles from now on (true), or no longer.
  // The controller turns the watch on once its start-up is through and off first at its
  // stop, so that neither one's long steps count. False when the watch could not start.
  bool WatchCycles(bool on);
  // The watch's reporting thread: a starved activity is logged, raises "10090" with its
  // name and stops the robot; one that steps again is logged with its counts; a hold of
  // the process is logged, and raises "10092" where it passed the bound.
  void CycleWatchEvent(const CycleWatch::Event& event);
  // The watch's counts, one line per activity (see CycleWatch::Counts).
  std::string CycleCounts() const;

 private:
  bool HasZeroForceController() const;
  // Every program and the motion stop at once, then the motors go off.
  void StopTheRobot();
  bool Send(unsigned short id, unsigned short argument, const std::string& payload);
  // The current error; under m_error_mutex.
  void SetError(const std::string& code, int source, int level, const std::string& arg);

  AlarmManager* m_alarms;

  RTT::OperationCaller<bool()> m_dev_operational_caller;
  RTT::OperationCaller<int()> m_restart_bus_caller;
  RTT::OperationCaller<int(unsigned int)> m_hardware_send_cmd_caller;
  RTT::OperationCaller<bool()> m_dev_sys_normal_caller;
  RTT::OperationCaller<int(std::map<std::string, std::string>&)> m_get_alarm_list_info_caller;
  RTT::OperationCaller<int(unsigned int&)> m_get_dev_sys_state_caller;
  RTT::OperationCaller<int()> m_motor_off_caller;
  // The task manager answers the last non-zero reset result; the monitor ignores it.
  RTT::OperationCaller<int()> m_pet_reset_caller;
  RTT::OperationCaller<void()> m_planner_reset_caller;
  RTT::OperationCaller<void()> m_stop_all_normal_task_caller;
  RTT::OperationCaller<void()> m_program_estop_caller;  // the task manager's "ProgramEStop"
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::OperationCaller<int()> m_get_prog_status_cause_caller;

  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<bool> m_zero_force_report_flag;
  RTT::Attribute<bool> m_detect_collision_flag;
  RTT::Attribute<bool> m_simu_mode;

  double m_period;
  std::mutex m_error_mutex;  // guards the cached error
  bool m_has_error_alarm = false;
  bool m_fault_held = false;  // the cached error is the fault state's alarm
  int32_t m_last_rob_state = 0;
  int32_t m_error_source = 0;
  int32_t m_error_level = ALARM_LEVEL_NONE;
  std::string m_error_arg;
  std::string m_error_code;
  bool m_dev_sys_alarm = false;
  int32_t m_last_prog_state = 0;
  int32_t m_prog_state = 0;
  // The record taken in the previous cycle, kept alive until the next is taken.
  boost::shared_ptr<AlarmRecord> m_last_record;
  // The programs are being stopped while the robot is not motors-on, and why has been told
  // (by the monitor's cycle, or by the stop for a starved activity on the watch's thread).
  std::atomic<bool> m_stop_told{false};
  std::unique_ptr<CycleWatch> m_cycle_watch;  // last: its threads use the members above
};
