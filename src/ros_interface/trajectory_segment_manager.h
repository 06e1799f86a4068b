#pragma once

// "TrajectorySegmentManager": turns the joint-trajectory points of a ROS-Industrial client
// into segments and hands them one at a time to the interpolator when it asks for more.
//
// Points arrive streamed on "traj_pt_in" (each point the simple-message server receives)
// or as a whole trajectory through "SetJointTraj". Each new point closes a segment from
// the last accepted point. While nothing is queued and the drives take no streamed
// set-points, the start point is re-anchored at the measured joints, so that a trajectory
// starts where the robot stands. Streamed segments are first handed out 0.1 s after the
// first point (a hold that absorbs the client's jitter); a whole trajectory's at once. Two
// points are taken and two segments handed out per cycle at most.
//
// Threads: the cycle runs every 2 ms on "TRAJSEGMAN" and neither allocates nor blocks, in
// steady state or on its error paths: what it logs and tells the client goes out through
// the thread "trajseg_reports". "SetJointTraj" and "ClearTrajectory" (server thread) change
// the queues under a short lock that the cycle only tries (a cycle that finds it taken does
// nothing and the next one catches up). The interpolator's cycle never waits for that lock:
// it asks for a clear ("RequestClear") and goes on; the next holder of the lock carries the
// clear out before it touches the queues, and every segment carries the clear epoch it was
// made in, so that the interpolator drops one made before its clear whenever it comes.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/circular_buffer.hpp>
#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/cycle_reporter.h"
#include "ros_interface/trajectory_segment.h"
#include "simple_message/standard_records.h"

namespace Model {
class MechUnitModel;
}  // namespace Model

class TrajectorySegmentManager : public RTT::TaskContext {
 public:
  static constexpr double kPeriod = 0.002;         // [s]
  static constexpr double kHoldTime = 0.1;         // [s] streamed points wait this long
  static constexpr double kHoldReached = 0.09999;  // [s] hold counted as complete
  // Segments this short or shorter are not queued (their start point stays).
  static constexpr double kMinSegmentDuration = 0.00999;  // [s]
  static constexpr int kMaxSegments = 200;
  // Points taken and segments handed out per cycle: the interpolator shapes each segment
  // by the one after it, so the first two of a trajectory reach it together.
  static constexpr int kSegmentsPerCycle = 2;
  // Streamed points waiting on "traj_pt_in" (a buffer: none is lost when a cycle is late).
  static constexpr int kBufferedPoints = 32;
  // Segments kept for reuse: the queue, the interpolator's few and the ports' samples.
  static constexpr int kPooledSegments = 256;
  // Error info sent to the client when the queue overflowed and was discarded, and when a
  // segment would last longer than a segment may (its point is not taken).
  static constexpr int kErrorTypeMotion = 2;
  static constexpr int kErrorInfoQueueOverflow = 6;
  static constexpr int kErrorInfoMalformed = 8;
  // Reports that may wait for the reporting thread.
  static constexpr int kQueuedReports = 16;

  // `model`: the arm's model (its joint count and velocity limits).
  TrajectorySegmentManager(const std::string& name, Model::MechUnitModel* model);
  ~TrajectorySegmentManager() override;

  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override;
  void stopHook() override {}
  void cleanupHook() override {}

  // Operation "SetJointTraj" (caller's thread): replaces the points of a whole trajectory.
  // A point that ends less than 0.01 s after the last kept one is merged into the next
  // kept point, which then takes the sum of their durations; the trajectory's last point
  // is always kept, with whatever time remains. The caller switches the whole-trajectory
  // mode on afterwards.
  void SetJointTraj(industrial::joint_traj::JointTraj& traj);
  // Operation "ClearTrajectory" (caller's thread): drops the queued points and segments,
  // and every point written on "traj_pt_in" before the next cycle.
  void ClearTrajectory();
  // Operation "RequestClear" (any thread; takes no lock, never waits): the same clear,
  // carried out by the next cycle that gets the queue lock (or by SetJointTraj or
  // ClearTrajectory, whichever takes it first). Returns the clear's epoch: the segments of
  // what is queued after the clear carry it, those made before it an earlier one.
  unsigned RequestClear();
  // Re-anchors the start point at the measured joints; false (start point kept) when
  // there is no measurement or it has fewer entries than the arm has joints.
  bool UpdateLastTrajectoryPoint();

  // Test access to the queue.
  // Holds the queue lock, as SetJointTraj does while it takes a trajectory in, until the
  // returned lock is let go.
  std::unique_lock<std::mutex> HoldQueue() { return std::unique_lock<std::mutex>(m_queue_mutex); }
  std::size_t QueuedSegments() const { return m_traj_segments.size(); }
  std::size_t QueuedPoints() const { return m_traj_points.size(); }
  // The epoch of the last clear asked for: what is made from now on carries it.
  unsigned ClearEpoch() const { return m_clear_requested.load(); }
  const TrajectoryPoint& LastTrajectoryPoint() const { return m_last_traj_point; }
  double HoldTime() const { return m_hold_time; }
  unsigned long long Overflows() const { return m_overflows; }
  unsigned long long RefusedPoints() const { return m_refused_points; }
  // Waits until what the cycles so far reported has gone out; false after `timeout`.
  // Not from the cycle.
  bool WaitReportsHandled(std::chrono::milliseconds timeout) const { return m_reporter->WaitHandled(timeout); }

  RTT::InputPort<TrajectoryPoint> m_traj_pt_input_port;
  RTT::OutputPort<boost::shared_ptr<TrajectorySegment>> m_traj_seg_output_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_input_port;

 private:
  // What the cycle hands to the reporting thread.
  enum class Report : int {
    kQueueOverflow,       // the queue was discarded: logged, and the client told
    kTooLong,             // a point whose segment would last too long was refused: logged, and the client told
    kNoMeasuredJoints,    // the start point could not be re-anchored: logged
  };

  // The next point into m_cur_traj_point: of the whole trajectory, or streamed; false when
  // there is none.
  bool TakePoint();
  // Queues a segment from the last accepted point to `point`.
  void MakeSegment(TrajectoryPoint& point);
  void HandOut();
  void DiscardOnOverflow();
  // Carries out the clears asked for since the last one; the caller holds m_queue_mutex.
  void CarryOutClear();
  // Drops the queued points and segments and, in the next cycle, the unread points.
  void DropQueued();
  // The reporting thread.
  void HandleReport(Report report);

  RTT::Attribute<bool> m_need_new_traj_seg;
  RTT::Attribute<bool> m_rcv_pos_cmd_flag;
  RTT::OperationCaller<void(int, int)> m_send_error_info_to_client;  // optional

  Model::MechUnitModel* m_model;
  unsigned m_joint_num;
  TrajectorySegmentPool m_pool;
  boost::circular_buffer<boost::shared_ptr<TrajectorySegment>> m_traj_segments;
  boost::circular_buffer<TrajectoryPoint> m_traj_points;
  TrajectoryPoint m_last_traj_point;
  TrajectoryPoint m_cur_traj_point;
  bool m_multi_point_traj_flag = false;
  bool m_traj_pt_received = false;
  double m_hold_time = 0.0;
  // Duration of streamed points whose segments were too short, carried into the next one.
  double m_carried_duration = 0.0;

  std::mutex m_queue_mutex;
  std::atomic<bool> m_clear_port_request{false};
  std::atomic<unsigned> m_clear_requested{0};  // the epoch of the last clear asked for
  unsigned m_clear_done = 0;                   // ... and carried out (m_queue_mutex); new segments carry it
  std::vector<double> m_measured;
  KDL::JntArray m_measured_q;
  bool m_measure_failure_logged = false;
  unsigned long long m_overflows = 0;
  unsigned long long m_refused_points = 0;

  // Last, so that it ends first: its thread uses the members above.
  std::unique_ptr<CycleReporter<Report>> m_reporter;
};
