#pragma once

// "Interpolator": samples the segments of the trajectory segment manager once per cycle
// and writes one joint set-point per cycle to the hardware's "jnt_pos_cmd", so that a
// ROS-Industrial client's trajectory drives the robot. In the controller the hardware's
// cycle steps it (a slave activity of the control period), just before the hardware takes
// its set-point: every set-point is taken once, one period of the trajectory apart. Its
// own activity (2 ms) would run beside the hardware's, out of step with it, so that the
// drives took a step, none, then a double one.
//
// Each segment is sampled as the way from the state the robot is in to the segment's end
// point, every joint between the two: the velocities the client gave a point shape the
// way only where the segment queued after it carries the joint on, and never so far that
// the robot passes a point; a segment with none queued after it ends at rest on its end
// point, so that a stream ends on its last point. Within the joint range the points keep
// every set-point within it.
//
// Every point is checked before it leaves (joint positions and velocities against the
// model's limits, the velocities sampled and those of the step from the point written
// before, the tool centre point's speed against 0.25 m/s in manual mode or the model's
// motion limit otherwise). A point over a limit is never written: the alarm is
// raised, the client told, and the robot brought to rest by a joint-space stop planned
// from the last written state; the component then stays in its error state until
// "ClearMotionError". A planned stop halts each joint at the latest on its range's limit.
//
// A set-point is the pair (positions, triggers): n positions (the arm's sampled joints,
// the type-12 fourth axis, then the track's measured position) followed by n zero
// feed-forward torques, and an empty trigger list.
//
// Threads: the cycle runs in the hardware's cycle (or on "interpolator") and neither
// allocates nor blocks, in steady state or when a limit is hit: its alarms, the client's
// error info and the lines of a stop's failed self-check go out through the thread
// "interp_reports", which raises, sends and logs them in the order the cycle posted them.
// The tool's frame comes from the robot unit's "end_point_in_flan" whenever the tool or
// work object changes. "PlanningStop" (server
// thread) and "ClearMotionError" (program execution) are requests that the next cycle
// carries out; the queues are touched by the cycle only. A clear of the segment manager's
// queues is asked for, never waited for ("RequestClear"): a segment made before the clear
// (an earlier epoch) is dropped when it is read.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/circular_buffer.hpp>
#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/cycle_reporter.h"
#include "alarm/generator_lines.h"
#include "dev/hardware_records.h"
#include "planning/otgc_message.h"
#include "ros_interface/trajectory_segment.h"

class AlarmManager;
class Robot;
namespace Model {
class MechUnitModel;
}  // namespace Model
namespace Planning {
class StopMovePlan;
}  // namespace Planning

class Interpolator : public RTT::TaskContext {
 public:
  typedef JntPosCmd JointCommand;  // the hardware's "jnt_pos_cmd"

  // The period of its own activity; the cycle samples by the period of the activity it
  // runs on (configureHook).
  static constexpr double kPeriod = 0.002;               // [s]
  static constexpr double kSegmentEndReached = 0.00001;  // [s] left of a segment: its end was sampled
  static constexpr int kRefillCycles = 10;                   // more segments wanted at or below this
  static constexpr std::size_t kSegmentsAhead = 2;           // ... and while fewer wait
  static constexpr int kMaxBufferedPoints = 100;
  static constexpr int kMaxAxes = 8;  // six sampled joints, the track, spare
  static constexpr int kQueuedSegments = 32;
  static constexpr double kManualTcpSpeed = 0.25;  // [m/s] tool centre point limit in manual mode
  // A planned stop halts a joint at most this close to its limit [rad or m].
  static constexpr double kStopLimitMargin = 1e-9;
  static constexpr int kManualMode = 0;
  // Error info sent to the client with each alarm.
  static constexpr int kErrorTypeMotion = 2;
  // Reports that may wait for the reporting thread (an error cycle posts at most ten).
  static constexpr int kQueuedReports = 32;
  enum LimitError : int { kJointPosition = 2, kJointVelocity = 3, kTcpSpeed = 4 };

  // `robot`: the arm (mechanical unit 0); its model, tool and axis counts are read here.
  Interpolator(const std::string& name, Robot* robot, AlarmManager* alarms = nullptr);
  ~Interpolator() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override {}
  void cleanupHook() override {}

  // Operation "PlanningStop" (caller's thread): stops a running output with a planned
  // stop, in the next cycle; motion queued but not yet begun is dropped; nothing while
  // idle.
  void PlanningStop();
  // Operation "ClearMotionError" (caller's thread): drops every queued motion and leaves
  // the error state, in the next cycle (waited for, at most 0.1 s, while running).
  void ClearMotionError();
  // Marks the error state.
  void TrajectoryMotionError() { m_interpolator_error_flag = true; }

  int JointNum() const { return m_joint_num; }
  double Period() const { return m_period; }
  int AvailCycles() const { return m_avail_cycles; }
  bool IsSampling() const { return m_sampling; }
  bool OutputActive() const { return m_output_active; }
  // Waits until the alarms and error infos of the cycles so far have gone out; false
  // after `timeout`. Not from the cycle.
  bool WaitReportsHandled(std::chrono::milliseconds timeout) const { return m_reporter->WaitHandled(timeout); }

  RTT::InputPort<boost::shared_ptr<TrajectorySegment>> m_traj_seg_input_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_input_port;
  RTT::OutputPort<JointCommand> m_joint_cmd_output;
  // The tool's frame in the flange, from the robot unit (connected by configureHook).
  RTT::InputPort<KDL::Frame> m_end_point_input_port;

 private:
  // What the cycle hands to the reporting thread: an alarm, the client's error info, or a
  // line for the log.
  struct ErrorReport {
    enum Kind : int { kAlarm, kErrorInfo, kLine };
    Kind kind = kAlarm;
    const char* alarm_code = nullptr;  // kAlarm: a literal
    int joint = 0;                     // kAlarm: its argument, the joint's number from 1; 0: none
    int error_info = 0;                // kErrorInfo: what goes to the client
    CycleLine line;                    // kLine
  };
  // The planned stop's report lines (a failed self-check of a joint's ramp), posted as the
  // cycle's other reports are.
  class StopLines : public Planning::otgc::LineSink {
   public:
    explicit StopLines(Interpolator& owner) : m_owner(owner) {}
    void Line(Level level, const char* text) override;

   private:
    Interpolator& m_owner;
  };

  // One sampled point: positions, velocities, accelerations of the n joints.
  struct JointSample {
    std::array<double, kMaxAxes> pos;
    std::array<double, kMaxAxes> vel;
    std::array<double, kMaxAxes> acc;
  };

  void TakeRequests();
  // Clears every queue and asks the manager to clear its own; the cycle's own thread only.
  void ClearTraj();
  void RunPlannedStop();
  void StartPlannedStop();
  void ReadSegments();
  // Takes the next queued segment, shaped into the way sampled from now on.
  void TakeNextSegment();
  void SampleNext();
  void WriteOutput();
  // True when `p` is within every limit; raises the alarms of those it is not.
  bool CheckPoint(const JointSample& p);
  // Whether the positions (or velocities) `values` of the arm's joints (into m_check_q or
  // m_check_qd) and of a four-axis arm's fourth axis lie within their limits; raises the
  // alarms of those that do not.
  bool JointsWithinLimits(const std::array<double, kMaxAxes>& values, bool positions);
  // Posts the alarm now; the client's error info follows once the stop is under way.
  void RaiseLimitAlarm(const char* code, int joint, int error_info);
  void SendErrorInfos();
  // The reporting thread: raises the alarm or sends the error info.
  void HandleReport(const ErrorReport& report);
  void WriteState();

  Robot* m_robot;
  Model::MechUnitModel* m_model;
  double m_period = kPeriod;  // [s] between two set-points
  AlarmManager* m_alarms;
  int m_joint_num;   // n
  int m_arm_joints;  // joints of the arm model
  bool m_has_track;
  bool m_has_external_axis;  // type-12 fourth axis, after the arm's joints
  bool m_thread_ready = false;

  RTT::Attribute<int> m_control_mode;
  RTT::OperationCaller<unsigned()> m_request_clear;
  RTT::OperationCaller<void(int, int)> m_send_error_info_to_client;

  bool m_need_new_seg = true;
  boost::circular_buffer<boost::shared_ptr<TrajectorySegment>> m_segment_queue;
  // The way being sampled: the current segment as shaped by its start state and the one
  // queued after it (TrajectorySegment::AssignWithin).
  TrajectorySegment m_way{TrajectoryPoint(), TrajectoryPoint(), nullptr};
  boost::shared_ptr<TrajectorySegment> m_read_segment;
  unsigned m_epoch = 0;  // the manager's epoch of the last clear: segments of another one are dropped
  double m_seg_time = 0.0;
  int m_avail_cycles = 0;
  bool m_at_segment_start = true;
  bool m_sampling = false;
  bool m_take_next_segment = true;
  int m_max_buffered_points = kMaxBufferedPoints;
  boost::circular_buffer<JointSample> m_point_buffer;
  bool m_planning_stop_flag = false;
  bool m_interpolator_error_flag = false;
  bool m_output_active = false;
  std::vector<double> m_cur_pos;
  std::vector<double> m_cur_vel;
  std::vector<double> m_cur_acc;
  boost::shared_ptr<Planning::StopMovePlan> m_stop_move_plan;

  int m_error_infos[3];  // error info for the client, per failed check of this cycle
  int m_error_info_count = 0;
  std::atomic<bool> m_stop_request{false};
  std::atomic<bool> m_clear_request{false};

  // Work storage of the cycle, sized at construction.
  JointCommand m_command;
  std::vector<double> m_measured;
  JointSample m_sample;
  KDL::JntArray m_stop_q, m_stop_qd, m_stop_qdd, m_stop_q_out, m_stop_qd_out, m_stop_qdd_out;
  KDL::JntArray m_check_q, m_check_qd;
  std::array<double, kMaxAxes> m_step_vel;  // of the step from the point written last
  KDL::Frame m_tool = KDL::Frame::Identity();  // the last one read from the robot unit
  KDL::FrameVel m_tcp, m_flange, m_elbow;
  ErrorReport m_staged_line;  // the cycle's: the line being handed on
  StopLines m_stop_line_sink{*this};
  Planning::otgc::LineLog m_stop_lines;

  // Last, so that it ends first: its thread uses the members above.
  std::unique_ptr<CycleReporter<ErrorReport>> m_reporter;
};
