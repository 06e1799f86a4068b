#pragma once

// The path look-ahead "PathLookahead": takes the trajectories written on "traj_cmd" into a
// queue and, every 0.5 ms on its own real-time thread, samples the front one into one
// group path point, which it writes on "sampled_points" (connected to the planner's
// "sampled_point_port"). It stays at most trunc(MAX_LOOKAHEAD_NUM / period in ms) points
// ahead of the planner, and tells program execution through "need_compile" when it may
// compile further motion lines. It raises no alarm itself: an error puts its code into
// "error_code" and the component into the run-time error state, and the planner reports it.
//
// Threads. The cycle, the error hook and the box-limit operations run on the look-ahead's
// thread. The operations that empty or refill the queue from other threads
// (ClearTrajectory, UpdateStateVariables, ResetLookahead), the sampler settings and the
// start and stop hooks take a lock that the cycle only tries (a busy lock skips one cycle),
// so the cycle never sees a half-emptied queue.
//
// Stop and start from a real-time step (the planner's, inside the hardware cycle), which
// must wait for nothing: RequestStop asks for the stop, and from then on the look-ahead
// reads as stopped to every reader (getTaskState and the queries on it) and samples no more;
// its own next step carries the stop out (the stop hook, which lets go of the queued
// trajectories and of those waiting in "traj_cmd" that were made before the request; one
// made after it is the next motion's, as it would have come after a stop carried out at
// once, and is kept for the next start). A point that its step under way at the
// request still writes belongs to the stopped motion: every point carries the count of
// stops begun when it was sampled (Planning::MgPathPoint::epoch, GetStopCount), and the
// planner drops one that comes after it cleared its input behind the stop. TryStart starts
// at once or tells the caller to ask again in its next cycle (the stop not yet carried out,
// or the hooks' locks held by another thread). The framework's start() from another thread
// comes after such a stop: it carries the stop out itself when the look-ahead's step has not
// taken it up yet, and waits (bounded) for one under way. stop() keeps its meaning (it waits
// for the step under way and runs the stop hook, or carries it out in the look-ahead's own
// step). The step logs nothing and sends nothing itself: its lines and the simple-message
// client's error message go, in order, to the look-ahead's log thread ("LookaheadLog").

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

#include "alarm/cycle_line.h"
#include "channel/motion/update_time_nodes.h"
#include "planning/path_point.h"
#include "planning/path_sampler.h"
#include "planning/recycling_deque.h"
#include "planning/trajectory_new.h"

class PathLookahead : public RTT::TaskContext {
 public:
  static constexpr double kCyclePeriod = 0.0005;  // [s] whatever the control period
  // [s] The cycles fall this long after each of program execution's, which lie on the
  // multiples of the control period of the same clock grid (both activities are on it).
  static constexpr double kCyclePhase = 0.00035;
  // [s] A trajectory taken into the empty queue by a cycle that begins less than this after
  // the start of program execution's cycle is first sampled in the next one. Program
  // execution compiles a line in 0.1 to 0.7 ms: the sampling of its trajectories begins
  // in the cycle kCyclePhase + kCyclePeriod into program execution's whatever the time
  // the line took, and not in the one before where the line was quick. A dense chain's pace
  // (a line each time the queue has run empty, at program execution's next cycle) so stays
  // one whole number of program execution's cycles, the same while the robot stands and
  // while it moves, instead of one or the next by how long each line took. The queue then
  // runs empty kCyclePhase past a half millisecond: which of its cycles sees it does not
  // hang on program execution's thread waking a little late. The trajectory is taken at
  // once all the same, so that program execution sees the look-ahead has it.
  static constexpr double kFirstSampleAfter = 0.0006;
  static constexpr int kIdleStopCycles = 40;      // empty-queue cycles before stopping itself
  static constexpr int kIdleStopCyclesAfterEnd = 80;
  static constexpr int kContinuityPeriods = 30;       // a step may cover this many periods of motion
  static constexpr double kTcpSpeedUncapped = 100.0;  // [m/s]
  static constexpr double kBoxZero = 1e-10;
  static constexpr std::size_t kTextCapacity = 512;
  static constexpr std::size_t kLogReports = 64;  // lines waiting for the log thread at most
  // Trajectories the queue holds without allocating, reserved when the look-ahead is made:
  // more than its writers keep ahead of it together. Program execution writes while the
  // queue is empty, at most its buffer of 50 into "traj_cmd"; the drag replay keeps at most
  // 30 moves queued and 20 in its buffer; the robot unit, collision detection and the
  // simple-message server write single moves (buffers of 20, 20 and 5). A power of two, as
  // the queue's ring.
  static constexpr std::size_t kQueuedTrajectories = 256;

  // Codes of "error_code".
  static constexpr const char* kCodeInitial = "50027";
  static constexpr const char* kCodeNotContinuous = "50033";  // also a trajectory ending before its start

  // sampler: the group's path sampler (not owned); period: the control period [s] (clamped as
  // ClampedControlPeriod says); joint_num: the joints of jnt_actual_pos used (arm, then
  // track); mu_joint_nums: joints per unit of the group.
  PathLookahead(const std::string& name, Planning::PathSamplerNew* sampler, double period, unsigned joint_num,
                std::vector<unsigned> mu_joint_nums);
  ~PathLookahead() override;

  // What TryStart tells its caller.
  enum StartResult : int { kStartRefused = -1, kStarted = 0, kStartLater = 1 };
  // [s] How long start() from another thread waits for a stop asked for to be carried out.
  static constexpr double kStopCarryTimeout = 1.0;

  // The state as others read it: stopped from the moment a stop is asked for or begun.
  TaskState getTaskState() const override;
  // From another thread: after a stop asked for is carried out (in this thread when the
  // look-ahead's step has not taken it up yet). False, starting nothing, where that has not
  // happened within kStopCarryTimeout (or the stop's own time-out, where longer): the stop
  // then stays asked for, and the look-ahead reads as stopped until its step carries it out.
  bool start() override;
  bool stop() override;
  // Any thread, real-time steps among them; waits for nothing and allocates nothing. False,
  // asking nothing, when the look-ahead does not run.
  bool RequestStop();
  // Real-time steps: a StartResult; never waits.
  int TryStart();
  // Stops begun or asked for since construction (the epoch of the points sampled now).
  unsigned long long GetStopCount() const { return m_stops.load(std::memory_order_acquire) >> 1; }
  // A stop asked for or begun and not yet carried out.
  bool StopUnderWay() const;
  // Until no stop is under way; false after `timeout_s`. Not from the look-ahead's thread.
  // The step that carries the stop out only tries the wait's lock: a wake-up it cannot give
  // is taken within kStopWaitSlice.
  bool WaitStopCarriedOut(double timeout_s);
  static constexpr double kStopWaitSlice = 0.005;  // [s]
  // Test seam: runs in WaitStopCarriedOut with the wait's lock held, before it waits.
  void SetStopWaitSeam(std::function<void()> seam) { m_stop_wait_seam = std::move(seam); }

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void errorHook() override;
  void stopHook() override;
  void cleanupHook() override {}
  void exceptionHook() override {}

  // Caller-thread operations.
  int GetLeftTrajNum() const { return static_cast<int>(m_traj_count.load(std::memory_order_acquire)); }
  // Trajectories taken from "traj_cmd" since construction, dropped ones included: a writer
  // compares it with what it wrote to know whether one still waits in the port.
  unsigned long long GetTakenTrajNum() const { return m_traj_taken.load(std::memory_order_acquire); }
  virtual void ResetLookahead();
  void SetDynamicsEnable(bool enable);
  // Whether the look-ahead's last sample came near a singularity; waits for no lock.
  bool IsJogNearSingularity() const { return m_near_singular.load(std::memory_order_acquire); }
  void ClearTrajectory();
  bool UpdateStateVariables();
  bool GetSafeMoveState() const { return m_safemove_state.load(std::memory_order_acquire); }
  bool IsBoxLimitEnable() const { return m_box_limit_enable.load(std::memory_order_acquire); }
  // Logs the timings of the hardware's, the planner's and its own last cycles; not from a
  // real-time step (it logs some hundred lines). LogUpdateTimes takes the hardware's and the
  // planner's as the caller kept them, from the thread that writes them.
  bool LogUpdateTimeInfor();
  bool LogUpdateTimes(const HardwareTimeRing& hardware, const MpUpdateTimeRing& planner);
  // Own-thread operations (the Cartesian box limit).
  void SetLimitBox(std::vector<double> box);
  void ResetSafeRegion();
  void StashBoxLimit();
  void RecoverBoxLimit();

  bool CheckTrajSanity(const boost::shared_ptr<Planning::TrajectoryNew>& traj) const;
  bool IsPathContinuous(const std::vector<KDL::JntArray>& angles, const Planning::MgPathPoint& point) const;
  static bool JntArraysToMgPathPoint(const std::vector<KDL::JntArray>& arrays, Planning::MgPathPoint& point);
  static bool MgPathPointToJntArrays(const Planning::MgPathPoint& point, std::vector<KDL::JntArray>& arrays);
  // The sampling state around the last two points, to the log thread (the step's thread).
  void PrintDebugInfo();
  // Until every line and message the step posted before the call has been passed on; false
  // after `timeout`. Not from the look-ahead's thread.
  bool WaitReported(std::chrono::milliseconds timeout) const { return m_log && m_log->WaitHandled(timeout); }

  int MaxLookaheadNum() const { return m_max_lookahead_num; }
  const std::vector<double>& LimitBox() const { return m_limit_box; }

 protected:
  // What the four-axis look-ahead does differently.
  struct Rules {
    bool time_cycles = true;
    bool log_sample_position = true;  // the info lines of a failed sample
    bool dump_on_over_range = false;  // PrintDebugInfo for error value 1 too
    bool ext_axis_only_is_continuous = false;
    const char* discontinuity_text = "Error in PathLookahead, traj commands are not continuous ! traj line num = ";
    bool discontinuity_names_line = true;
  };

  void Cycle();
  // The pieces of the cycle: intake, sampling of the front trajectory.
  void TakeTrajectory();
  bool FirstSampleHeldBack() const;
  // Lets go of the trajectories waiting in "traj_cmd" (and of one kept), up to the first
  // made at or after `made_before`, which is kept for the next intake with those behind it.
  static constexpr std::int64_t kDropAll = INT64_MAX;
  void DropWaitingTrajectories(std::int64_t made_before = kDropAll);
  void SampleFront();
  void AfterSamplingError(const Planning::TrajectoryNew& t, int err);
  void OnQueueEmpty(int idle_limit);
  void EmptyQueue();
  void ApplySpeedLimits(Planning::TrajectoryNew& t);
  void WritePoint(const Planning::TrajectoryNew& t);
  void WriteSampledPoint();
  // The joint positions of "jnt_actual_pos" as the angles of the last point, per unit;
  // false, changing nothing, without a sample of them.
  bool TakeActualAngles();
  // The planner rests and has taken (or dropped) every point written: nothing it was
  // given is still to be run.
  bool PlannerRanEveryPoint();
  bool PetRunning();
  void PushTiming();
  // What the step hands to the log thread: a line, or the simple-message client's error
  // message (a call into the server, which the step does not wait for either).
  struct LogReport {
    enum Kind : int { kLine, kClientError } kind = kLine;
    CycleLine text;
    int client_type = 0;
    int client_info = 0;
  };
  using ReportWriter = CycleLineWriter<LogReport>;
  // A line for the log thread (the step's thread; see CycleLineWriter).
  ReportWriter Log(CycleLine::Sink sink);
  void TellClient(int type, int info);
  void HandleLogReport(const LogReport& report);
  // On the look-ahead's own step (its thread or the one stepping it by hand).
  bool InStep() const;
  // At the beginning of a step: true when a stop was asked for, which the step carries out
  // (or a later one, while another thread holds the hooks' lock); the step then samples
  // nothing. Otherwise the epoch of the step's points is read.
  bool TakeAskedStop();
  void NotifyStopCarriedOut();

  Rules m_rules;

  // Attributes.
  bool m_need_compile = true;
  std::string m_error_code;
  double m_speed_override = 1.0;
  bool m_received_traj_cmd = false;
  int m_wait_count = 0;
  int m_traj_num = 0;
  bool m_stop_move_flag = false;
  int m_last_sample_line_num = 0;
  std::string m_last_sample_file_name;
  PlUpdateTimeRing m_update_time_nodes;

  // Peer values.
  RTT::Attribute<int> m_pragrom_speed_override;
  RTT::Attribute<int> m_jogging_speed_override;
  RTT::Attribute<bool> m_soft_limit_on;
  RTT::Attribute<bool> m_stop_adv_run_flag;
  RTT::Attribute<int> m_left_traj_in_trap;
  RTT::Attribute<int> m_step_mode;
  RTT::Attribute<bool> m_safemove_is_triggered;
  RTT::Attribute<double> m_safemove_speed;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_dovra_connect_state;
  RTT::Attribute<int> m_planner_sampled_point_num;
  RTT::Attribute<HardwareTimeRing> m_hardware_update_time;
  RTT::Attribute<MpUpdateTimeRing> m_motion_planner_update_time;
  RTT::OperationCaller<bool()> m_planner_state;
  RTT::OperationCaller<long long()> m_planner_points_taken_at_rest;
  RTT::OperationCaller<void(int, int)> m_send_error_info_to_client;
  RTT::OperationCaller<bool()> m_pet_running_caller;

  // Ports.
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd_port;
  RTT::OutputPort<Planning::MgPathPoint> m_sampled_points_port;

  Planning::PathSamplerNew* m_path_sampler;
  double m_period;
  bool m_on_own_thread = false;  // on its own periodic thread: first samples held back as kFirstSampleAfter says
  bool m_taken_now = false;      // this cycle took a trajectory
  unsigned m_joint_num;
  int m_max_lookahead_num;
  Planning::RecyclingDeque<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_queue;
  std::atomic<std::size_t> m_traj_count{0};  // the queue's length for other threads
  std::atomic<unsigned long long> m_traj_taken{0};  // see GetTakenTrajNum
  int m_looking_step = 0;
  double m_looking_s = 0.0;
  int m_step_retreats = 0;  // of the step to the point being sampled
  std::vector<KDL::JntArray> m_last_sample_angles;
  Planning::MgPathPoint m_this_sample_point;
  // The planner's input was full when m_this_sample_point was written: it is written again
  // before anything new is sampled, so that a planner cycle that comes late loses no point.
  bool m_point_pending = false;
  long long m_points_written = 0;  // on "sampled_points" since construction
  Planning::MgPathPoint m_last_sample_point;
  // Start, stop and error hooks. Recursive: TryStart holds it (tried, not waited for) around
  // the start, whose hook takes it again.
  std::recursive_mutex m_mutex;
  std::recursive_mutex m_queue_mutex;  // queue and sampler between the cycle and other threads
  std::mutex m_timing_mutex;           // the timing ring between the cycle and LogUpdateTimeInfor
  int m_robot_unit_index;
  std::vector<unsigned> m_mu_joint_nums;
  std::atomic<bool> m_safemove_state{false};
  std::atomic<bool> m_near_singular{false};  // the sampler's, after the look-ahead's last sample
  std::atomic<bool> m_box_limit_enable{false};
  std::vector<double> m_limit_box;
  pl_update_time_nodes m_update_time_node;
  boost::shared_ptr<Planning::TrajectoryNew> m_read_traj;  // read buffer of traj_cmd
  std::vector<double> m_actual_pos;
  Planning::SampledPointTagger m_tagger;  // numbers the points written, per trajectory
  int64_t m_named_stamp = 0;  // trajectory that "last_sample_file_name" names
  // Stops begun or asked for (times two), plus one while a stop is asked for and not yet
  // begun: one word, so that a step reads the request and the epoch of its points together.
  std::atomic<unsigned long long> m_stops{0};
  std::atomic<int> m_stops_under_way{0};  // stop() calls in progress
  unsigned long long m_epoch = 0;         // of the points this step samples
  // When the last stop was asked for (steady clock, ns, as Planning::TrajectoryNew stamps
  // m_create_time), and what the stop hook under way lets go of.
  std::atomic<std::int64_t> m_stop_asked_at{0};
  std::atomic<std::int64_t> m_drop_made_before{kDropAll};
  // Made after a stop asked for and read while it was carried out: the next intake's.
  boost::shared_ptr<Planning::TrajectoryNew> m_kept_traj;
  std::atomic<int> m_stop_waiters{0};
  std::mutex m_stop_wait_mutex;
  std::condition_variable m_stop_carried;
  std::function<void()> m_stop_wait_seam;
  // The step's: the report being written and the stream it is written with.
  LogReport m_staged;
  CycleLineStream m_line_stream;
  // Last, so that it goes first: its handler uses the members above.
  std::unique_ptr<CycleReporter<LogReport>> m_log;

 private:
  void RegisterInterface();
};
