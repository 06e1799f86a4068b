#pragma once

// The motion planner "MotionPlanner": turns the sampled path points of the look-ahead into
// one joint set-point per servo cycle. It has no thread of its own: its configuration makes
// it a slave of the activity of "HardwareComponent", which steps it once per cycle. A step
// first runs the queued move commands (StartMove, StopMove, QuickStopMove, EStopMove,
// StopMoveTemporary, ResetMove), then the cycle (updateHook): take the points into the
// segment queue, run the online trajectory generator once, interpolate the joint set-point,
// add feed-forward torques and the triggers due, supervise joint speeds and collisions and
// write the set-point on "jnt_pos_cmd".
//
// Threads. The cycle and the move commands run in the hardware thread, which logs nothing
// and raises no alarm itself: what they have to log (an error's lines, a lost point, the
// timings behind an intake reset), the alarms they raise and the error message to the
// simple-message client go, in the order posted, to the planner's log thread ("PlannerLog").
// The other
// operations run in their callers' threads; those that change what the cycle uses (AccSet,
// SetJerkRampTime, SetDynamicsEnable, FeedForwardOn/Off, ResetCollision, SetFilterParams)
// queue a command that the next cycle applies, CheckInBlending reads a value the cycle
// publishes, and the pause pose is guarded by a lock the cycle only tries.
//
// Set-point layout ("jnt_pos_cmd", 2n values, n = GetRobotTotalAxis): the arm's joints,
// then (four-axis arm of type 12) its external fourth joint, then the track's joint; the
// torque commands in per mille of each joint's rated torque follow in the same order.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/cycle_line.h"
#include "alarm/generator_lines.h"
#include "channel/motion/motion_alarm.h"
#include "channel/motion/path_feed.h"
#include "channel/motion/update_time_nodes.h"
#include "control/collision_detection.h"
#include "control/fc_command_queue.h"
#include "control/set_point_analysis.h"
#include "dev/hardware_records.h"  // JntPosCmd
#include "dev/reference_keep.h"
#include "model/mech_group_model.h"
#include "planning/constraint_solver.h"
#include "planning/corner_trial.h"
#include "planning/online_planner_otgc.h"
#include "planning/otgc_records.h"
#include "planning/path_point.h"
#include "planning/path_segment.h"
#include "planning/trajectory_new.h"
#include "planning/trigger.h"

// The set-point values with the trajectory's time stamp, and the planned path length.
typedef std::pair<std::pair<std::vector<double>, long long>, double> JntPosTimestamp;

class MotionPlanner : public RTT::TaskContext {
 public:
  enum State : int { kInit = 0, kPreparing = 1, kMoving = 2, kStopping = 3, kError = 4 };

  static constexpr int kReadAttempts = 30;  // sampled points read per cycle
  static constexpr int kStallCycles = 10;   // idle preparing cycles before stopping
  static constexpr double kQuickStopArcLimit = 0.002;
  static constexpr double kSpeedMargin = -1.0;  // widens every joint speed band by 1
  static constexpr int kStartReadAttempts = 5;
  static constexpr int kInterpFailureLogEvery = 20000;
  static constexpr std::size_t kTriggerCapacity = 64;
  static constexpr std::size_t kTextCapacity = 512;               // program-position texts
  static constexpr std::size_t kLogReports = 128;                 // log entries waiting at most

  // Alarm codes the planner raises itself (the generator's and the look-ahead's come as
  // texts from them).
  static constexpr const char* kAlarmJointSpeed = "50021";
  static constexpr const char* kAlarmCollisionRestart = "10023";
  static constexpr const char* kAlarmCollision = "10024";
  static constexpr const char* kAlarmPointLost = "50031";       // six-axis
  static constexpr const char* kAlarmDecelExhausted = "50024";  // six-axis
  // Sources of the collision alarms: with automatic restart, and otherwise.
  static constexpr ALARM_SOURCE kSourceCollisionRestart = ALARM_SOURCE(14);
  static constexpr ALARM_SOURCE kSourceCollision = ALARM_SOURCE(13);
  static constexpr int kBlendTrajectory = 2;  // TrajectoryDescription::traj_type of a blend

  // group_model, group_coord: the motion group (not owned); period: the control period [s]
  // (clamped as ClampedControlPeriod says); unit_index: the unit whose acceleration settings
  // are used (the track flag: 1 puts the arm at index 1); joint_counts: joints per unit of
  // the group.
  MotionPlanner(const std::string& name, Model::MechGroupModel* group_model, double period, int unit_index,
                std::vector<unsigned int> joint_counts, MechGroupCoord* group_coord);
  ~MotionPlanner() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;

  // Own-thread operations (hardware thread, before the cycle of the step).
  virtual bool StartMove();
  virtual void StopMove();
  virtual void EStopMove();
  virtual void ResetMove();
  // Takes up to 30 sampled points into the segment queue; 0, or (six-axis) -1 when a point
  // of a trajectory is missing.
  virtual int ReadSampledPoints();
  void QuickStopMove();
  void StopMoveTemporary();

  // Caller-thread operations.
  KDL::JntArray GetJntAngleWhilePause();
  void SetJntAngleWhilePause(const KDL::JntArray& q);
  bool IsMoving() const { return m_state == kMoving; }
  bool IsMotionPreparing() const { return m_state == kPreparing; }
  bool InInitState() const { return m_state == kInit; }
  // The sampled points taken from "sampled_point_port" or dropped from it so far, as the
  // planner's last cycle ended at rest with none queued (initial or preparing state,
  // no segment); -1 when it ended otherwise. A writer of points that has written as many
  // knows that none of them is still to be run: the robot stands wherever the last
  // set-point put it, also one of another path than the planner.
  long long PointsTakenAtRest() const { return m_points_taken_at_rest.load(std::memory_order_acquire); }
  bool SetDynamicsEnable(bool enable);
  // Acceleration and ramp in percent, interpolated between the unit's minimum (20 % or
  // less) and default (above 100 %) settings.
  void AccSet(int acc_percent, int ramp_percent);
  void ResetCollision();
  bool CheckInBlending() const { return m_front_is_blend.load(std::memory_order_acquire); }
  // The generator's settings as the cycle last applied them, for a trial of the generator on
  // another thread (Planning::CornerTrial; its speed override left at 1).
  Planning::CornerTrial::Settings GeneratorSettings() const;
  void SetAccRampTime(double seconds) { m_acc_ramp_time = seconds; }
  void FeedForwardOff();
  void FeedForwardOn();
  void SetFilterParams(double low, double high);
  void SetJerkRampTime(double seconds);
  void SetMaxAccScaleLimit(double) {}
  void SetLimitMaxAccByVel(bool) {}

  // Points held in the segment queue (the cycle's thread).
  int GetSampledPointNum() const;

  // Where alarms go (the alarm intake by default); not owned. Configuration time.
  void SetAlarmSink(MotionAlarmSink* sink) { m_alarms = sink; }
  // Until every alarm and log line the cycle posted before the call has been passed on;
  // false after `timeout`. Not from the cycle's thread.
  bool WaitReported(std::chrono::milliseconds timeout) const { return m_log && m_log->WaitHandled(timeout); }

  int State() const { return m_state; }
  // Positions of the external joint in this and the last set-point (four-axis arm of type
  // 12; 0 otherwise).
  virtual double ExternalThisPos() const { return 0.0; }
  virtual double ExternalLastPos() const { return 0.0; }
  const Planning::SegmentQueue& Segments() const { return m_path_segments; }
  Planning::OnlinePlannerOTGCNew& Generator() { return *m_otgc; }
  int StartPointNum() const { return m_start_point_num; }
  int StartPointNumShort() const { return m_start_point_num_short; }
  const std::vector<double>& FeedForwardParams() const { return m_ffw_param; }

 protected:
  // What the four-axis planner does differently in the shared cycle.
  struct Rules {
    bool time_cycles = true;             // fill the timing ring
    bool intake_can_fail = true;         // a non-zero intake result is an error
    bool singular_end_is_normal = true;  // "50436" ends a preparation like "50027"
    bool scale_ffw_at_switch = true;     // divide the feed-forward by the junction ratio
    bool estop_keeps_init = true;        // an emergency stop never returns to preparing
    bool stationary_tool_transposed = true;
    bool short_speed_log = false;   // the four-axis form of the speed-failure log
    bool simu_start_joint5 = true;  // simulation starts joint 5 at pi / 2.5
    bool reset_move_resets_generator = true;
  };

  enum class ResetKind { kIntakePreparing, kIntakeMoving, kSetPoint };

  // What the cycle hands to the log thread: a log entry, an alarm, or the simple-message
  // client's error message (a socket send, which the cycle does not wait for either).
  struct LogReport {
    enum Kind : int { kPointLost, kIntakeTimes, kClientError, kLine, kAlarm } kind = kPointLost;
    // kLine: the line; kAlarm: the alarm's code, source and level, its text in `text`.
    CycleLine text;
    char code[16] = {};
    int source = 0;
    int level = 0;
    int client_type = 0;  // kClientError
    int client_info = 0;
    // kPointLost: the trajectory's line, the tags and stamps of the point queued last (if
    // any) and of the one read.
    int line = 0;
    int last_tag = 0;
    int this_tag = 0;
    bool has_last = false;
    int64_t last_write = 0;
    int64_t last_read = 0;
    int64_t write = 0;
    int64_t read = 0;
  };
  // Hands the hardware's and the planner's timings as they stand to the log thread, with the
  // look-ahead's (an intake reset). One set at a time: while one waits, another is counted.
  void PostIntakeTimes();
  void HandleLogReport(const LogReport& report);
  // One line or alarm for the log thread (see CycleLineWriter). The cycle's thread only: the
  // log thread's ring takes reports from one thread.
  using ReportWriter = CycleLineWriter<LogReport>;
  ReportWriter Log(CycleLine::Sink sink);
  // The alarm's text is what is written into the writer.
  ReportWriter Alarm(const std::string& code, ALARM_SOURCE source, ALARM_LEVEL level);
  // Where in the program a trajectory of `module_file` at `line` is, as alarm texts begin
  // ("<file> line <n>: ", the workspace's prefix cut off; nothing for a line below 1).
  struct FileLine {
    const std::string& workspace;
    const std::string& file;
    int line;
  };
  FileLine PlaceOf(const std::string& module_file, int line) const { return FileLine{m_workspace, module_file, line}; }
  // The place of `t` (nothing without one).
  FileLine PlaceOf(const Planning::TrajectoryNew* t, int line) const;
  friend std::ostream& operator<<(std::ostream& out, const FileLine& place);
  // The simple-message client is told of a motion error, where one is connected.
  void TellClientOfError();

  // Configuration rules that differ by class and robot type.
  virtual bool BindsDragAndForceControl(int mech_type) const { return mech_type == 1 || mech_type == 2; }
  virtual bool DragReplayResetApplies(int mech_type) const { return mech_type == 1 || mech_type == 2; }
  virtual bool CollisionGateChecksDrag(int mech_type) const { return mech_type == 1 || mech_type == 2; }

  // The external (fourth) joint of a four-axis arm of type 12, when the class drives one.
  virtual bool HasExternalAxis() const { return false; }
  // Joint interpolation at s; the four-axis planner adds the external joint.
  virtual void InterpolateJoints(Planning::TrajectoryNew& t, double s);
  // Torque command of the external joint [per mille].
  virtual double ExternalAxisTorque() { return 0.0; }
  // Speed check of the external joint; true when it passes.
  virtual bool ExternalAxisSpeedOk() { return true; }
  // The measured external joint position from a jnt_actual_pos sample (start, StartMove:
  // `at_start`, with the small-value rule; ResetMove: as measured).
  virtual void TakeExternalActual(double, bool) {}
  // After a set-point was sent: the external joint's position becomes the last one.
  virtual void AdvanceExternalAxis() {}

  // Shared pieces of the cycle and the commands.
  void RunCycle();
  void CycleStates();
  bool PrepareStep();
  bool MoveStep();
  void StopStep();
  void CollisionSupervision();
  bool ComputeSetPoint();
  void CollectTriggers();
  void PathPointAndTcpSpeed(Planning::PathSegmentNew& front, Planning::TrajectoryNew& t);
  void FeedForward(Planning::TrajectoryNew& t, double sd_ff, double sdd_ff);
  bool JointSpeedsOk();
  void ReportSpeedFailure(const Planning::TrajectoryNew* t);
  // m_jnt_pos_cmd_value from the arm (and track) positions, the external joint and the
  // torque commands in m_trq_cmd.
  void FillSetPointValues(const KDL::JntArray& arm_track, double ext_pos, double ext_trq);
  void WriteSetPoint();
  void WriteOutputs();
  void ErrorReset(ResetKind kind);
#ifdef VARNOS_SIX_AXIS
  void EmptyDecelerationCurveStop();
  void ReportPointLost();
#endif
  void ZeroPathStates();
  void ClearRequests();
  // Drops what waits on "sampled_point_port", counting it as taken.
  void DropSampledPoints();
  void PublishRest();
  void PopFrontSegment();
  void ClearSegments();
  void PublishProgramPosition(const Planning::TrajectoryNew& t);
  // Distributes the jnt_actual_pos sample in m_actual_pos over the last set-point (start,
  // StartMove, ResetMove); false, changing nothing, when it holds too few values.
  bool TakeActualPositions(bool at_start);
  void PublishBlendState();
  void ApplyAccSet(int acc_percent, int ramp_percent);
  void ApplyJerkRampTime(double seconds);
  // Copies the generator's settings where GeneratorSettings reads them.
  void PublishGeneratorSettings();
  // Runs `cmd` now in the cycle's thread or when no cycle runs, otherwise queues it for the
  // next cycle.
  void RunOrQueue(const std::function<void(MotionPlanner&)>& cmd);
  bool InOwnThread() const;

  // The program has ended (stopped or at its end) and every trajectory it wrote is sampled.
  bool ProgramSampledToItsEnd();
  // More points may come behind the queued ones: the look-ahead runs and the program has not
  // reached its end.
  bool PathMayGrow();
  // Program execution has stopped short of the program's end (a stop, a program error) and
  // the look-ahead with it, and the queued path ends where the robot may not rest.
  bool FeedStoppedShortOfItsEnd();
  // The generator rests before the end of the queued points because the next ones are late.
  bool WaitsForPoints() const;
  bool LookaheadRunning() const;
  bool LookaheadInError() const;
  bool LookaheadStopped() const;
  // The look-ahead stopped without waiting: it reads as stopped at once and carries the
  // stop out in its next step. A start asked for before is given up.
  void StopLookahead();
  // Starts the look-ahead, or, while its last stop is being carried out, in a later cycle.
  void StartLookahead();
  // Empties "sampled_point_port"; a point of a motion stopped before now that comes later
  // (the look-ahead's step under way at the stop) is dropped when it comes.
  void ClearSampledPoints();
  bool PetRunning();
  int LeftTrajNum();

  Rules m_rules;

  // State of the cycle (published as attributes, see the constructor).
  int m_state = kInit;
  Model::MechGroupModel* m_mech_group_model;
  MechGroupCoord* m_mech_group_coord;
  int m_move_line_num = 0;
  std::string m_move_routine_name;
  int m_prog_execute_line_num = 0;
  std::string m_prog_execute_file;
  int m_sampled_point_num = 0;
  int m_published_point_num = 0;  // m_sampled_point_num of the cycle before (the look-ahead's last view)
  bool m_start_flag = false;
  bool m_stop_flag = false;
  bool m_quick_stop_flag = false;
  double m_quick_stop_arc_limit = kQuickStopArcLimit;
  KDL::JntArray m_last_setpoint;  // arm joints, then the track's
  std::vector<KDL::JntArray> m_last_unit_setpoints;
  KDL::JntArray m_this_setpoint;
  std::vector<KDL::JntArray> m_this_unit_setpoints;
  KDL::JntArray m_ffw_trq;
  KDL::JntArray m_last_ffw_trq;
  KDL::JntArray m_ffw_trq_raw;
  KDL::JntArray m_ffw_trq_filtered;
  std::vector<double> m_ffw_param;
  double m_fc_ramp_vel = 0.1;
  double m_filter_alpha = 0.5;
  std::vector<KDL::JntArray> m_unit_jnt_vel;
  std::vector<double> m_jnt_pos_cmd_value;
  int64_t m_last_traj_stamp = 0;
  long long m_current_timestamp = 0;
  Planning::MgPathPoint m_read_point;
  Planning::SegmentQueue m_path_segments;
  // The trajectories of finished segments, let go outside the cycle.
  dev::ReferenceKeep<Planning::TrajectoryNew> m_trajectory_keep;
  // The points of every segment, sized at construction for the points the look-ahead keeps
  // ahead, so that points flow through the segments without allocating.
  std::shared_ptr<Planning::ElementPool<Planning::MgPathPoint>> m_point_pool;
  Planning::TrajectoryPointAcc m_this_state;
  Planning::TrajectoryPointAcc m_next_state;
  double m_period;
  int m_start_point_num = 0;
  int m_start_point_num_short = 0;
  int m_lookahead_points = 0;  // the look-ahead brings points while the queue holds fewer
  PathFeed m_feed;
  bool m_pause_angle_valid = false;
  KDL::JntArray m_jntangle_while_pause;
  std::unique_ptr<Planning::ConstraintSolverNew> m_constraint_solver;
  std::unique_ptr<Planning::OnlinePlannerOTGCNew> m_otgc;
  Planning::MgPathPoint m_this_path_point;
  Planning::MgPathPoint m_last_path_point;
  double m_acc_ramp_time = 0.0;
  const std::array<double, 6>* m_acc_set_param = nullptr;
  std::unique_ptr<Control::SetPointAnalysis> m_setpoint_analysis;
  Control::SetPointInfo m_setpoint_info;
  bool m_detect_collision = false;
  bool m_detect_collision_flag = false;
  std::unique_ptr<Control::CollisionDetection> m_collision_detection;
  Control::DetectionEnable m_detection_enable;
  Control::SupLevel m_sup_level;
  bool m_enable_path_collision = false;
  double m_path_detection_level = 0.0;
  bool m_finish_rollback = false;
  bool m_is_regain_path = false;
  std::vector<double> m_jnt_vel_actual;
  std::vector<double> m_jnt_trq_actual;
  Control::CollisionTestData m_collision_test_data;
  int m_last_moving_wobj_index = 0;
  bool m_regain_traj_flag = false;
  bool m_has_track;
  unsigned m_robot_index;
  unsigned m_track_index;
  int m_joint_num;             // m, the arm's joints
  unsigned m_total_joint_num;  // n, the commanded joints
  std::vector<unsigned> m_unit_joint_nums;
  double m_robot_tcp_v = 0.0;
  bool m_estop_flag = false;
  MpUpdateTimeRing m_update_time_nodes;
  mp_update_time_nodes m_update_time_node;
  // The timings kept for the log thread: written by the cycle while m_times_kept is false,
  // read by the log thread while it is true.
  HardwareTimeRing m_kept_hardware_times;
  MpUpdateTimeRing m_kept_planner_times;
  std::atomic<bool> m_times_kept{false};
  std::atomic<unsigned long long> m_times_not_kept{0};  // intake resets while a set waited
  int m_last_sample_tag = 0;  // six-axis: tag of the point queued last
  unsigned long long m_stale_epoch = 0;  // points of a lower epoch are of a motion stopped before
  bool m_lookahead_start_wanted = false;  // StartMove came while the look-ahead's stop was under way
  long long m_points_taken = 0;  // read from "sampled_point_port" or dropped from it
  std::atomic<long long> m_points_taken_at_rest{-1};

  // Working values of the cycle, sized at construction.
  Model::MechUnitModel* m_arm = nullptr;
  Model::MechUnitModel* m_track = nullptr;
  KDL::ChainFkSolverPos_recursive m_arm_fk;
  std::vector<boost::shared_ptr<Planning::Trigger>> m_triggers;
  JntPosCmd m_jnt_pos_cmd;
  JntPosTimestamp m_jnt_pos_timestamp;
  Planning::OtgcPlanState m_otgc_state_out;
  std::vector<double> m_trq_cmd;  // n + 1 values: the torque commands of this cycle
  std::vector<double> m_actual_pos;
  double m_tracking_time = 0.0;
  int m_stall_count = 0;
  long m_interp_failures = 0;
  int64_t m_published_stamp = 0;  // trajectory whose program position the texts hold
  int m_speed_failure_joint = -1;
  double m_ext_trq = 0.0;  // torque command of the external joint this cycle
  std::atomic<bool> m_front_is_blend{false};
  std::atomic<double> m_published_jerk_ramp_time{Planning::JERK_RAMP_TIME};
  std::atomic<double> m_published_acc_scale{1.0};
  std::atomic<int> m_published_max_decel_num{static_cast<int>(Planning::MAX_DECEL_NUM)};
  std::mutex m_pause_mutex;  // m_jntangle_while_pause between the cycle and the callers
  Control::CycleCommandQueue<MotionPlanner> m_commands{32};
  MotionAlarmSink* m_alarms;
  std::string m_workspace;  // the program workspace folder (alarm texts)

  // Ports.
  RTT::OutputPort<JntPosCmd> m_jnt_pos_cmd_port;
  RTT::OutputPort<JntPosTimestamp> m_jnt_pos_timestamp_port;
  RTT::InputPort<Planning::MgPathPoint> m_sampled_point_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_current_traj_port;
  RTT::InputPort<std::vector<double>> m_jnt_vel_in_port;
  RTT::InputPort<std::vector<double>> m_jnt_trq_in_port;
  RTT::OutputPort<Control::CollisionTestData> m_collision_testdata_port;
  RTT::OutputPort<Planning::OtgcPlanState> m_otgc_state_port;
  RTT::OutputPort<Planning::otgc::OtgcInternalInfo> m_otgc_internal_info_port;
  RTT::OutputPort<Planning::MgPathPoint> m_current_path_point_port;
  RTT::OutputPort<Control::SetPointInfo> m_current_setpoint_info_port;

  // Peer operations.
  RTT::OperationCaller<bool(const HardwareTimeRing&, const MpUpdateTimeRing&)> m_log_update_times;
  // The look-ahead's start and stop that wait for nothing (TryStart, RequestStop): the
  // cycle and the move commands run in the hardware cycle.
  RTT::OperationCaller<int()> m_lookahead_start_caller;
  RTT::OperationCaller<bool()> m_lookahead_stop_caller;
  RTT::OperationCaller<unsigned long long()> m_lookahead_stop_count_caller;
  RTT::OperationCaller<void()> m_lookahead_reset_caller;
  RTT::OperationCaller<void(bool)> m_lookahead_dynamics_caller;
  RTT::OperationCaller<int()> m_lookahead_traj_num_caller;
  RTT::OperationCaller<bool()> m_jog_near_singularity_caller;
  RTT::OperationCaller<bool()> m_is_running_drag_replay_time_based;
  RTT::OperationCaller<bool()> m_pet_running_caller;
  RTT::OperationCaller<void(int, int)> m_send_error_info_to_client;
  // Peer attributes.
  RTT::Attribute<std::string> m_error_code;
  RTT::Attribute<int> m_mech_type;
  RTT::Attribute<int> m_last_sample_line_num;
  RTT::Attribute<std::string> m_last_sample_file_name;
  RTT::Attribute<bool> m_lookahead_received_traj_cmd;
  RTT::Attribute<bool> m_stop_adv_run_flag;
  RTT::Attribute<bool> m_normal_end_flag;
  RTT::Attribute<bool> m_need_compilation;
  RTT::Attribute<bool> m_prog_flag;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_start_rollback;
  RTT::Attribute<std::vector<Control::SupValue>> m_sup_value;
  RTT::Attribute<bool> m_simu_mode;
  RTT::Attribute<bool> m_drag_replay_traj_flag;
  RTT::Attribute<bool> m_drag_replay_flag;
  RTT::Attribute<bool> m_is_running_regain_path;
  RTT::Attribute<bool> m_is_fc_actived;
  RTT::Attribute<bool> m_dovra_connect_state;
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<bool> m_jog_flag;
  RTT::Attribute<HardwareTimeRing> m_hardware_update_time;  // read by reference in the cycle
  RTT::TaskContext* m_lookahead = nullptr;  // the peer "PathLookahead", found at configuration
  // The cycle's: the report being written and the stream it is written with.
  LogReport m_staged;
  CycleLineStream m_line_stream;
  // The generator's report lines go to the log thread as the cycle's own do, at the levels
  // the generator writes them at.
  class GeneratorLines : public Planning::otgc::LineSink {
   public:
    explicit GeneratorLines(MotionPlanner& planner) : m_planner(planner) {}
    void Line(Level level, const char* text) override;

   private:
    MotionPlanner& m_planner;
  };
  GeneratorLines m_generator_lines{*this};
  // Last, so that it goes first: its handler uses the members above.
  std::unique_ptr<CycleReporter<LogReport>> m_log;

 private:
  void RegisterInterface();
  bool BindPeers();
  int MechType() const { return m_mech_type.get(); }
};
