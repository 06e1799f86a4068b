#pragma once

// "DragDemoRecur": teaching by demonstration. While the operator guides the arm by hand in
// torque mode it records the path (joint points a minimum step apart) and the operator's
// speed through a ReplayPathCalculator; afterwards it replays the path in position control
// as a chain of joint moves on "traj_port" (to the look-ahead's "traj_cmd"), blended where
// their geometry allows, lap after lap until it is stopped, at one of 19 predefined speeds.
// The pendant fetches the recorded points thirty at a time.
//
// Threads: the cycle runs on its own periodic activity ("DragDemoRecurThread") and allocates
// nothing while it records; every operation runs in its caller's thread (the pendant
// server's). The start operations stop the cycle before they change its state and start it
// afterwards; the stop operations stop it before they return. A recording that the cycle
// ends (hand guiding over, or the recording full) gets its replay path from the path
// builder, a thread of its own ("DragPathBuilder"), or from the first operation that reads
// the path, whichever comes first. The replay points, and the calculator outside the
// cycle, are guarded by a lock that the cycle never takes.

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

#include "alarm/cycle_reporter.h"
#include "channel/drag_teach/replay_path_calculator.h"
#include "database/formatter/json_formatter.h"
#include "dev/hardware_records.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_new.h"

class DragDemoRecur : public RTT::TaskContext {
 public:
  // Modes.
  static constexpr int kIdle = 0;
  static constexpr int kRecording = 1;
  static constexpr int kReplaying = 2;
  // StartReplay results.
  static constexpr int kReplayStarted = 0;
  static constexpr int kNoPoints = 1;
  static constexpr int kPlannerNotReady = 3;
  static constexpr int kNotPositionControl = 4;
  static constexpr int kRobotBusy = 5;
  static constexpr int kSpeedLevels = 19;
  static constexpr unsigned kPointsPerFetch = 30;
  static constexpr int kMaxQueuedMoves = 30;  // moves waiting in the look-ahead at most
  static constexpr int kPlannerReads = 22;     // reads of the planner's state (start, stop)
  static constexpr double kBlendZone = 0.8;    // share of each move's length
  static constexpr double kMaxBlendCurvature = 1000.0;
  static constexpr double kReversalCos = 0.9961946980917455;  // cos 5 degrees
  static constexpr double kMinBlendLength = 0.002;
  static constexpr double kReplayTcpSpeed = 0.25;   // [m/s]
  static constexpr double kInitialJointRatio = 0.1;
  static constexpr double kDefaultResolution = 0.06;  // [rad]
  static constexpr int kDefaultCapacity = 10000;

  static const char* const kSpeedNames[kSpeedLevels];
  static const double kJointSpeedRatios[kSpeedLevels];

  // `period` [s]: the control period. Records and replays the arm of mechanical unit 0.
  DragDemoRecur(const std::string& name, double period);
  ~DragDemoRecur() override;

  // Settings of the next recording; a capacity below 1 or above the recorder's bound
  // (ReplayPathCalculator::kMaxCapacity) or a resolution that is not a positive number is
  // refused (logged, the settings kept). The pendant refuses such settings before.
  void SetParam(double resolution, int capacity);
  double GetBufferLeft() const { return m_buffer_left.load(); }
  unsigned GetReplayPathNum();
  std::string GetPredefinedSpeed();
  void StartSamplingRecord();
  void StopSamplingRecord();
  int StartReplay();
  void StopReplay();
  std::vector<ERobJoint> GetJointPosValues();

  // Whether the moves `held` and `next` may be joined by a blend.
  static bool AllowBlending(const boost::shared_ptr<Planning::TrajectoryNew>& held,
                            const boost::shared_ptr<Planning::TrajectoryNew>& next);

  int Mode() const { return m_mode.load(); }
  unsigned ReplayCount();
  double ReplaySpeed();
  const RecPathSetting& RecordSetting() const { return m_rec_setting; }
  ReplayPathCalculator& Calculator() { return *m_calculator; }

 protected:
  bool configureHook() override;
  bool startHook() override { return true; }
  void stopHook() override {}
  void updateHook() override;
  void errorHook() override { stop(); }

 private:
  // What the cycle hands the path builder: a recording it ended.
  struct RecordingEnded {};
  // Ends waiting for the builder at most (a recording ends once; one dropped costs nothing,
  // the first reader of the path builds it).
  static constexpr std::size_t kQueuedEnds = 8;

  void ReadSystemVariables();
  void RecordCycle();
  // The cycle's end of a recording: the path is built beside the cycle.
  void EndRecording();
  // The replay path of a recording that the cycle ended, unless built already
  // (m_points_mutex held).
  void BuildPendingPath();
  // m_points_mutex held.
  void GenerateReplayPath();
  void ReplayCycle();
  boost::shared_ptr<Planning::TrajectoryNew> BuildMove();
  // Stops the cycle (a running replay with its motion) so that an operation can change
  // what the cycle uses.
  void Halt();
  void SleepOnePeriod() const;

  RecPathSetting m_rec_setting;
  std::atomic<double> m_buffer_left{1.0};
  boost::shared_ptr<ReplayPathCalculator> m_calculator;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_port;
  RTT::InputPort<std::vector<double>> m_jnt_pos_port, m_jnt_vel_port;
  Model::MechGroupModel* m_group_model = nullptr;
  unsigned m_arm_joints = ReplayPathCalculator::kJointNum;  // measured values a start needs
  MechGroupCoord* m_group_coord = nullptr;
  std::vector<double> m_jnt_pos, m_jnt_vel;
  KDL::JntArray m_q, m_qd;
  std::vector<double> m_prev_point, m_next_point;
  KDL::JntArray m_prev_q, m_next_q;
  boost::shared_ptr<Planning::TrajectoryNew> m_held_traj, m_new_traj, m_blend_traj;
  Planning::SlipData m_blend_zone;
  Planning::TrajectoryDescription m_description;

  std::mutex m_points_mutex;  // the replay points and counts, the calculator outside the cycle
  std::atomic<bool> m_path_pending{false};  // a recording the cycle ended has no path yet
  std::vector<ReplayPathInfo> m_replay_points;
  double m_replay_speed = 0.0;
  std::string m_predefined_speed;
  unsigned m_replay_count = 0;
  unsigned m_unfetched_count = 0;

  std::atomic<int> m_mode{kIdle};
  unsigned m_replay_index = 0;
  std::atomic<bool> m_hardware_receive_torque_cmd{false};
  std::atomic<bool> m_drag_replay_flag{false};
  double m_period;

  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<int> m_traj_num;
  RTT::Attribute<int> m_mech_type;
  RTT::OperationCaller<void()> stop_move_caller;
  RTT::OperationCaller<bool()> start_move_caller;
  RTT::OperationCaller<bool()> m_recover_position_control_mode;
  RTT::OperationCaller<bool()> m_is_motion_planner_preparing;
  RTT::OperationCaller<bool()> m_is_motion_planner_moving;
  RTT::OperationCaller<bool()> m_is_path_look_ahead_running;
  RTT::OperationCaller<bool()> m_lookahead_stop_caller;
  RTT::OperationCaller<void()> m_check_pos_when_motor_on;
  RTT::OperationCaller<bool()> m_change_to_torque_control;
  RTT::OperationCaller<bool()> m_zero_force_controller_is_running;
  RTT::OperationCaller<int(uint8_t)> m_set_motor_control_mode;
  RTT::OperationCaller<bool()> m_mu_busy_caller;

  // Last: its thread stops before anything it uses goes.
  CycleReporter<RecordingEnded> m_path_builder;
};
