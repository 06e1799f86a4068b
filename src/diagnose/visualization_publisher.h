#pragma once

// The simulator view "VisualizationPublisher": mirrors the measured joint positions into a
// running robot simulator through its remote API, so that the simulated robot model moves
// with the real one. Started and stopped from the teach pendant; each start connects to
// the address and port last set, looks one joint object up per robot joint (the robot name
// followed by "_joint" and 1..6, or 1..7 with a track), and each cycle then writes every
// joint position as one batch. A link failure stops the view; it never touches motion.
//
// Threads. The update runs in "VisPublisherThread" and does not lock; "start", "stop",
// "SetupRemoteAPI" and "IsRunning" run in the caller's thread and serialise on the
// component's mutex. The stop hook runs only after the update has finished (framework
// stop), so the connection is never closed under a running update.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <rtt/InputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "planning/trajectory_point_acc.h"

class VisualizationPublisher : public RTT::TaskContext {
 public:
  static constexpr const char* kAlarmStopped = "13029";
  static constexpr const char* kAlarmJointMissing = "13030";
  static constexpr const char* kAlarmUnreachable = "13031";
  static constexpr unsigned short kNotifyViewState = 206;  // payload: int32 1
  static constexpr int kConnectTimeoutMs = 1000;
  static constexpr int kCommCycleMs = 4;
  static constexpr int kUnsupervisedCycles = 20;  // write errors are ignored this long
  static constexpr int kMaxPingMs = 100;          // slower links skip the cycle's writes
  static constexpr int kArmJoints = 6;
  static constexpr int kTrackJoints = 7;

  VisualizationPublisher(const std::string& name, const std::string& robot_name, bool track_enabled,
                         const std::string& simulator_address, int simulator_port,
                         AlarmManager* alarms = AlarmManager::Instance());
  ~VisualizationPublisher() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

  // Operation "SetupRemoteAPI": the simulator address and port of the next start.
  void SetupRemoteAPI(const std::string& address, int port);
  // Operation "IsRunning": running and at least one update since the last start.
  bool IsRunning();

  // The simulator object name of joint k (1-based).
  std::string JointObjectName(int k) const;
  int CycleCount() const { return m_cycle_count.load(); }

 private:
  // Closes the connection if one is open (under the mutex).
  void CloseLink();

  RTT::InputPort<std::vector<double>> m_pos_port;
  RTT::InputPort<std::vector<double>> m_vel_port;
  RTT::InputPort<std::vector<double>> m_trq_port;
  RTT::InputPort<Planning::TrajectoryPointAcc> m_path_state_port;

  AlarmManager* m_alarms;
  std::mutex m_mutex;
  std::string m_address;
  int m_port;
  const std::string m_robot_name;
  const bool m_track_enabled;
  int m_client_id = -1;
  int m_joint_num = kArmJoints;
  std::vector<int> m_joint_handles;
  std::vector<double> m_positions;
  std::atomic<int> m_cycle_count{0};
  bool m_supervised = false;
};
