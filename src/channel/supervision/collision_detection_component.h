#pragma once

// "CollisionDetectionComponent": what follows a path collision that the motion planner
// detects. While a program runs it keeps a short history of the planner's time-stamped
// set-points; on a collision it stops the program (or the motion), takes the point the
// robot passed about one memory time earlier as the roll-back point, hands it to the
// planner (pause angles and time stamp) and to program execution (path length), lets the
// planner run the roll-back (the six-axis build sends the move itself: a joint-space move,
// line -4, from the measured joints to the roll-back point on "traj_cmd"), and then, in
// automatic mode, switches the motors off or, after the recovery time, starts the program
// again. It also sets the planner's path-collision enable and level from the program's
// settings, the pendant's and the stored collision parameters.
//
// Threads: the cycle runs on its own periodic activity ("CollisionDetectionThread", not
// real-time class); the operations run in their callers' threads. The history is shared
// between the cycle and "clearTrajectoryBuffer" under a short lock; the stop request and
// the history length are atomic; the planner attributes it writes are the planner's plain
// shared values. The cycle allocates nothing once the history has its size, but for the
// roll-back move (once per collision).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "model/mech_group_model.h"
#include "planning/trajectory_new.h"
#include "safety/operator_stops.h"

class AlarmManager;
struct CollisionDetectionPara;

// The planner's set-point of one cycle: ((set-point vector, time stamp), path length).
typedef std::pair<std::pair<std::vector<double>, long long>, double> JntPosTimestamp;

class CollisionDetectionComponent : public RTT::TaskContext {
 public:
  enum State : int {
    kReArm = 0,
    kSupervising = 1,
    kPrepareRollBack = 2,
    kRollingBack = 3,
    kFinishing = 4,
    kRecoveryWait = 5,
    kRestarting = 6,
  };
  // Planner states tested.
  static constexpr int kPlannerIdle = 0;
  static constexpr int kPlannerStopping = 3;
  static constexpr int kPlannerHalted = 4;
  static constexpr int kAutomatic = 1;
  static constexpr int kMotorOn = 2;
  static constexpr int kMotorOff = 1;
  static constexpr unsigned kMaxBufferSize = 10000;  // points a history may keep at most
  static constexpr unsigned kReservedValues = 32;    // set-point values a slot holds without allocating

  CollisionDetectionComponent(const std::string& name, Model::MechGroupModel* group, MechGroupCoord* coord,
                              double period, AlarmManager* alarms = nullptr);
  ~CollisionDetectionComponent() override;

  void setPathDetectLevel(int level);
  void setPathDetectEnable(bool enable);
  void setPathDetectLevelByHMI(int level);
  void setPathDetectEnableByHMI(bool enable);
  void clearTrajectoryBuffer();
  void StopCollision();
  // History length for `seconds` of the activity's period; a value that is not a number,
  // negative or beyond kMaxBufferSize points is refused or limited (logged).
  void SetBufferSize(double seconds);

  int StateValue() const { return m_state.load(); }
  unsigned BufferSize() const { return m_buffer_size.load(); }
  // Points in the history.
  unsigned HistoryCount();
  bool RestartProgram() const { return m_restart_program.load(); }
  bool StartRollback() const { return m_start_rollback.load(); }
  double RollbackStopS() const { return m_rollback_stop_s.load(); }
  long long RollbackTimestamp() const { return m_rollback_timestamp; }
  const KDL::JntArray& RollbackJntPos() const { return m_rollback_jnt_pos; }

 protected:
  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override;
  void stopHook() override {}
  void cleanupHook() override {}

 private:
  // One entry of the history; its vector keeps its capacity across reuse.
  struct Slot {
    JntPosTimestamp point;
  };

  void HandleStopRequest();
  void Supervise();
  void PrepareRollBack();
  void RollBack();
  void Finish();
  void RecoveryWait();
  void Restart();
  void Append(const JntPosTimestamp& point);
  void ClearHistory();
#ifdef VARNOS_SIX_AXIS
  // The roll-back move from the latest measured joints to the roll-back point; empty
  // (logged) without a measured sample of the arm or when the move cannot be made.
  boost::shared_ptr<Planning::TrajectoryNew> RollBackMove();
#endif
  void SetLevel(long long percent_product, const CollisionDetectionPara& params);
  CollisionDetectionPara Params() const;

  AlarmManager* m_alarms;
  Model::MechGroupModel* m_group;
  MechGroupCoord* m_coord;
  double m_period;
  int m_jnt_num = 0;

  std::atomic<int> m_state{kReArm};
  // Taken at the collision: an operator's stop counted since ends the sequence.
  safety::OperatorStops::Ticket m_ticket = 0;
  std::mutex m_history_mutex;
  std::vector<Slot> m_slots;  // ring: oldest at m_head
  unsigned m_head = 0;
  unsigned m_count = 0;
  JntPosTimestamp m_sample;
  std::atomic<unsigned> m_buffer_size{1};
  std::atomic<bool> m_restart_program{false};
  std::atomic<bool> m_start_rollback{false};
  std::atomic<double> m_rollback_stop_s{0.0};
  long long m_rollback_timestamp = 0;
  KDL::JntArray m_rollback_jnt_pos;
#ifdef VARNOS_SIX_AXIS
  std::vector<double> m_actual_pos;  // latest "jnt_actual_pos" sample (arm, then track)
  KDL::JntArray m_rollback_start;    // the roll-back move's start, of the sample's size
#endif
  std::atomic<bool> m_program_detect_enable{true};
  std::atomic<int> m_program_detect_level{100};
  int m_last_line_num = 0;
  std::atomic<bool> m_stop_requested{false};
  bool m_no_rollback_point = false;
  bool m_rollback_started = false;
  int m_recovery_cycles = 0;

  RTT::InputPort<JntPosTimestamp> m_jnt_pos_timestamp_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd_port;

  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<int> m_motion_state;
  RTT::Attribute<bool> m_detect_collision;
  RTT::Attribute<bool> m_detect_collision_flag;
  RTT::Attribute<int> m_line_num;
  RTT::Attribute<bool> m_pause_angle_valid;
  RTT::Attribute<bool> m_finish_rollback;
  RTT::Attribute<int> m_pause_type;
  RTT::Attribute<long long> m_current_timestamp;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<bool> m_enable_path_collision;
  RTT::Attribute<double> m_path_collision_level;
  RTT::Attribute<bool> m_is_regain_path;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::OperationCaller<void()> stop_move_caller;
  RTT::OperationCaller<bool()> start_move_caller;
  RTT::OperationCaller<int(char*)> start_program_caller;
  RTT::OperationCaller<void()> stop_program_caller;
  // Called, not sent: the planner's reset runs in the caller's thread and only queues the
  // reset for the planner's cycle, so it never blocks; a sent one ran later in the global
  // engine and could reach a planner already gone.
  RTT::OperationCaller<void()> reset_collision_caller;
  RTT::OperationCaller<void(const KDL::JntArray&)> set_jnt_angle_caller;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::OperationCaller<int()> m_motor_off_caller;
};
