#pragma once

// "DragDemoRecur": teaching by demonstration. While the operator guides the arm by hand in
// torque mode it records the path (joint points a minimum step apart) and the operator's
// speed through a ReplayPathCalculator; afterwards it replays the path in position control
// as a chain of joint moves on "traj_port" (to the look-ahead's "traj_cmd"), blended where
// their geometry allows, lap after lap until it is stopped, at one of 19 predefined speeds.
// The pendant fetches the recorded points thirty at a time.
//
// Threads: the cycle runs on its own periodic activity ("DragDemoRecurThread") and allocates,
// blocks and waits on nothing, recording or replaying; every operation runs in its caller's
// thread (the pendant server's). The start operations stop the cycle before they change its
// state and start it afterwards; the stop operations stop it before they return. Beside the
// cycle works the builder, a thread of its own ("DragPathBuilder"):
// - a recording that the cycle ends (hand guiding over, or the recording full) gets its
//   replay path there, or from the first operation that reads the path, whichever comes
//   first;
// - the replay's moves and blends are built there ahead of the cycle (the first ones by
//   StartReplay), into a ring of kPreparedSteps that the cycle takes from, one step per
//   cycle, as it took the move it built itself;
// - a replay that the cycle ends (position control or the motors lost, a move that cannot
//   be built) is stopped there, with the look-ahead and the planner.
// The replay points, and the calculator outside the cycle, are guarded by a lock that the
// cycle never takes; the replay's start and stop, and the builder's replay state, by
// another.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>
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
  // Replay steps built ahead of the cycle at most (a step: a move, and its blend into the
  // next one); StartReplay builds as many before the cycle starts.
  static constexpr std::size_t kPreparedSteps = 8;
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
  // Waits until what was handed to the builder so far has been done; false after
  // `timeout`. For callers that step the cycle themselves, faster than real time.
  bool WaitBuilder(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) const {
    return m_builder.WaitHandled(timeout);
  }

 protected:
  bool configureHook() override;
  bool startHook() override { return true; }
  void stopHook() override {}
  void updateHook() override;
  void errorHook() override { stop(); }

 private:
  // What the cycle hands the builder: a recording it ended, steps it took (build more), a
  // replay it ended; `replay` numbers the replay the cycle ran.
  struct BuilderTask {
    enum Kind : uint8_t { kRecordingEnded, kPrepareSteps, kReplayEnded } kind;
    unsigned replay;
  };
  // Tasks waiting for the builder at most. The cycle hands on a request for more steps only
  // while none waits, and a recording or a replay ends once; one dropped costs nothing (the
  // first reader of the path builds it, the next request for steps builds them all).
  static constexpr std::size_t kQueuedTasks = 8;
  // What the cycle writes in one cycle of a replay.
  struct ReplayStep {
    boost::shared_ptr<Planning::TrajectoryNew> move;
    boost::shared_ptr<Planning::TrajectoryNew> blend;  // into the next move; empty: none
    bool lap_end = false;  // the last point of the lap: the next cycle writes nothing
    bool stop = false;     // no move could be built: the replay ends here
  };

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
  // The cycle's end of a replay: the planner is stopped beside the cycle.
  void EndReplay();
  // The builder's thread.
  void HandleBuilderTask(const BuilderTask& task);
  // Builds steps until kPreparedSteps wait or the replay can build no more (m_replay_mutex
  // held).
  void PrepareSteps();
  // The step after the last one built, as the cycle once built it (m_replay_mutex held).
  ReplayStep NextStep();
  boost::shared_ptr<Planning::TrajectoryNew> BuildMove();
  // m_replay_mutex held.
  void StopReplayLocked();
  // Stops the cycle (a running replay with its motion) so that an operation can change
  // what the cycle uses (m_replay_mutex held).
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

  // The replay's start and stop, against each other and the builder; the builder's replay
  // state below.
  std::mutex m_replay_mutex;
  unsigned m_replay_number = 0;  // counts the replays started and stopped
  bool m_building = false;       // the builder builds the steps of the replay running
  unsigned m_replay_index = 0;   // the next replay point to move to
  std::vector<double> m_prev_point, m_next_point;
  KDL::JntArray m_prev_q, m_next_q;
  boost::shared_ptr<Planning::TrajectoryNew> m_held_traj, m_new_traj, m_blend_traj;
  Planning::SlipData m_blend_zone;
  Planning::TrajectoryDescription m_description;

  // Steps built, waiting for the cycle.
  boost::lockfree::spsc_queue<ReplayStep> m_prepared{kPreparedSteps};
  // The cycle's.
  ReplayStep m_step;
  bool m_lap_pause = false;  // this cycle ends a lap: it writes nothing
  std::atomic<unsigned> m_cycle_replay{0};  // the replay the cycle runs
  std::atomic<bool> m_steps_asked{false};    // a request for more steps waits for the builder

  std::mutex m_points_mutex;  // the replay points and counts, the calculator outside the cycle
  std::atomic<bool> m_path_pending{false};  // a recording the cycle ended has no path yet
  std::vector<ReplayPathInfo> m_replay_points;
  double m_replay_speed = 0.0;
  std::string m_predefined_speed;
  unsigned m_replay_count = 0;
  unsigned m_unfetched_count = 0;

  std::atomic<int> m_mode{kIdle};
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
  CycleReporter<BuilderTask> m_builder;
};
