#pragma once

// "SafeSpeedLimitation": lowers the program speed while a person works near the robot. Two
// levels of cooperative work, each with an enable, a digital input (or none: then the level
// holds whenever the robot unit is moving) and a speed limit in percent. In automatic mode
// a level triggered by its input reading 0 publishes a speed percentage and a trigger flag,
// which the path look-ahead applies to the trajectories it takes from then on. Each change
// of the limitation in effect is reported as an event and a pendant notification.
//
// Threads: the cycle runs on its own periodic activity ("SafeSpeedLimitation", not real-time
// class). The pendant server writes the six settings attributes from its thread and the
// look-ahead reads the two published ones in its cycle: every attribute is an atomic value.

#include <atomic>
#include <cstdint>
#include <string>

#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

class AlarmManager;

// Payload of the cooperative work state notification.
struct CooperativeWorkState {
  uint8_t limit_active = 0;         // 1 while a cooperative speed limit is in effect
  uint8_t second_level_active = 0;  // 1 when that limit is level 2's
};
static_assert(sizeof(CooperativeWorkState) == 2, "CooperativeWorkState is 2 bytes");

class SafeSpeedLimitation : public RTT::TaskContext {
 public:
  static constexpr unsigned short kNotifyWorkState = 255;  // RC_NOTIFY_COOPERATIVE_WORK_STATE
  static constexpr int kAutomatic = 1;
  static constexpr int kBusyWithMotion = 1;  // program status cause

  // Settings from the COOP_ system variables; one that is absent leaves its level inert
  // (off, no input, 100 %).
  SafeSpeedLimitation(const std::string& name, double period, AlarmManager* alarms = nullptr);
  ~SafeSpeedLimitation() override;

  bool Triggered() const { return m_safemove_is_triggered.load(); }
  double Speed() const { return m_safemove_speed.load(); }

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override {}

 private:
  // A level holds: its input reads 0, or without an input the unit is busy with motion.
  bool LevelHolds(int di_id, int cause);
  void Report(const char* code, uint8_t active, uint8_t second);

  AlarmManager* m_alarms;
  std::atomic<bool> m_first_level_enabled{false};
  std::atomic<bool> m_second_level_enabled{false};
  std::atomic<double> m_first_speed_limit{100.0};
  std::atomic<double> m_second_speed_limit{100.0};
  std::atomic<int> m_first_di_id{-1};
  std::atomic<int> m_second_di_id{-1};
  std::atomic<bool> m_safemove_is_triggered{false};
  std::atomic<double> m_safemove_speed{100.0};
  bool m_last_safemove_state = false;
  CooperativeWorkState m_work_state;
  double m_period;

  RTT::OperationCaller<int(const int&)> m_get_di_value;
  RTT::OperationCaller<int()> m_get_prog_status_cause_caller;
  RTT::OperationCaller<bool()> m_get_safemove_state;
  RTT::Attribute<int> m_control_mode;
};
