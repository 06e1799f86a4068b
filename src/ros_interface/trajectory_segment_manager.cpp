/*
 * Runs a periodic cycle that turns target points into timed segments, each starting at the last
 * accepted point, and queues them until the consumer's flag asks for more. A cycle carries out
 * pending clears first, then takes points, re-anchors the start at the measured joints when idle,
 * hands segments out and last checks the queue's length. Other threads change the same queues
 * under m_queue_mutex, or only raise a counter in RequestClear. configureHook has to succeed
 * first, since the cycle reads two attributes that it binds from peers.
 */
#include "ros_interface/trajectory_segment_manager.h"

#include <cmath>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "model/robot_model.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindAttributeOrLog;
using util::helper::PeerOfPeer;

namespace {

// A client's duration as time to add up: negative or not a number counts as none.
double UsableDuration(double duration) { return std::isfinite(duration) && duration > 0.0 ? duration : 0.0; }

}  // namespace

// The segment ring has 201 slots for a limit of 200: a full circular buffer overwrites its oldest
// entry, so with 200 slots the size could never pass the limit and DiscardOnOverflow would never
// act.
TrajectorySegmentManager::TrajectorySegmentManager(const std::string& name, Model::MechUnitModel* model)
    : RTT::TaskContext(name, PreOperational),
      m_traj_pt_input_port("traj_pt_in", RTT::ConnPolicy::buffer(kBufferedPoints)),
      m_traj_seg_output_port("traj_seg_out"),
      m_jnt_actual_pos_input_port("jnt_pos_in"),
      m_model(model),
      m_joint_num(model != nullptr ? model->GetJointNum() : 0),
      m_pool(kPooledSegments),
      m_traj_segments(kMaxSegments + 1),
      m_traj_points(industrial::joint_traj::JointTraj::kMaxNumPoints),
      m_measured(TrajectoryPoint::kMaxJoints, 0.0),
      m_measured_q(TrajectoryPoint::kMaxJoints) {
  addPort("traj_pt_in", m_traj_pt_input_port).doc("traj_pt input port");
  addPort("traj_seg_out", m_traj_seg_output_port).doc("traj_seg output port");
  addPort("jnt_pos_in", m_jnt_actual_pos_input_port).doc("joint_pos input port");
  addOperation("SetJointTraj", &TrajectorySegmentManager::SetJointTraj, this, RTT::ClientThread);
  addOperation("ClearTrajectory", &TrajectorySegmentManager::ClearTrajectory, this, RTT::ClientThread);
  addOperation("RequestClear", &TrajectorySegmentManager::RequestClear, this, RTT::ClientThread);
  addAttribute("multi_point_traj_flag", m_multi_point_traj_flag);
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 2, kPeriod, 1u, 0, "TRAJSEGMAN"));
  m_reporter.reset(
      new CycleReporter<Report>("trajseg_reports", kQueuedReports, [this](Report r) { HandleReport(r); }));
}

TrajectorySegmentManager::~TrajectorySegmentManager() {
  stop();
  // stop() ends only the component's updates; the activity's thread is stopped here as well, while
  // the members that its cycle uses still exist.
  if (getActivity() != nullptr) getActivity()->stop();
}

bool TrajectorySegmentManager::configureHook() {
  if (!m_traj_pt_input_port.connected()) {
    LOG(ERROR) << "m_traj_pt_input_port not connected";
    return false;
  }
  if (!m_traj_seg_output_port.connected()) {
    LOG(ERROR) << "m_traj_seg_output_port not connected";
    return false;
  }
  if (!m_jnt_actual_pos_input_port.connected()) {
    LOG(ERROR) << "m_jnt_actual_pos_input_port not connected";
    return false;
  }
  if (!BindAttributeOrLog(m_need_new_traj_seg, getPeer("Interpolator"), "need_new_traj_seg",
                          "can't find attribute: m_need_new_traj_seg") ||
      !BindAttribute(m_rcv_pos_cmd_flag, PeerOfPeer(this, "SimpleMessageServer", "HardwareComponent"),
                     "rcv_pos_cmd_flag", "m_rcv_pos_cmd_flag")) {
    return false;
  }
  // Optional: where a queue overflow is reported to the client.
  if (RTT::TaskContext* server = getPeer("SimpleMessageServer")) {
    if (RTT::OperationInterfacePart* op = server->getOperation("SendErrorInfoToClient")) {
      m_send_error_info_to_client = op;
    }
  }
  // The sample lets the connections set up their storage before the first write from the cycle; a
  // null pointer is enough, since a write passes only the shared pointer.
  m_traj_seg_output_port.setDataSample(boost::shared_ptr<TrajectorySegment>());
  return true;
}

void TrajectorySegmentManager::updateHook() {
  std::unique_lock<std::mutex> lock(m_queue_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  CarryOutClear();
  if (m_clear_port_request.exchange(false)) m_traj_pt_input_port.clear();

  // Counting starts in the cycle after the first point was read, as TakePoint sets the flag
  // further down. Fifty steps of 0.002 s make 0.1 s; rounding may leave the sum just under it,
  // which is why HandOut compares with 0.09999.
  if (!m_multi_point_traj_flag && m_traj_pt_received && m_hold_time < kHoldTime) m_hold_time += kPeriod;
  int made = 0;
  while (made < kSegmentsPerCycle && TakePoint()) {
    MakeSegment(m_cur_traj_point);
    ++made;
  }
  // Here made counts points taken, even those that gave no segment. With segments still queued,
  // moving the start would break the join between the last of them and the next point's segment.
  if (made == 0 && m_traj_segments.empty() && !m_rcv_pos_cmd_flag.get()) UpdateLastTrajectoryPoint();
  HandOut();
  DiscardOnOverflow();
}

bool TrajectorySegmentManager::TakePoint() {
  if (m_multi_point_traj_flag) {
    if (m_traj_points.empty()) return false;
    m_cur_traj_point = m_traj_points.front();
    m_traj_points.pop_front();
    return true;
  }
  if (m_traj_pt_input_port.read(m_cur_traj_point, false) != RTT::NewData) return false;
  m_traj_pt_received = true;
  return true;
}

void TrajectorySegmentManager::MakeSegment(TrajectoryPoint& point) {
  const bool streamed_by_duration = !m_multi_point_traj_flag && point.point_type == TrajectoryPoint::kDurationBased;
  // Three streamed points of 0.004 s each give 0.004, 0.008 and 0.012 s here: the first two are
  // only carried on, and the third is queued with 0.012 s from the unchanged start.
  if (streamed_by_duration) point.duration += m_carried_duration;
  boost::shared_ptr<TrajectorySegment> segment = m_pool.Acquire(m_last_traj_point, point, m_model);
  segment->epoch = m_clear_done;
  if (segment->duration > TrajectorySegment::kMaxDuration) {
    // A time-based point far beyond the one before (the server refuses such durations of
    // the other points at once): the stream goes on from the last point taken.
    ++m_refused_points;
    m_carried_duration = 0.0;
    m_reporter->Post(Report::kTooLong);
  } else if (segment->duration > kMinSegmentDuration) {
    m_traj_segments.push_back(segment);
    m_last_traj_point = point;
    m_carried_duration = 0.0;
  } else if (streamed_by_duration) {
    // Too short to move on its own: its time goes to the next point, from the same start.
    m_carried_duration = UsableDuration(point.duration);
  }
}

void TrajectorySegmentManager::HandOut() {
  if (!m_multi_point_traj_flag && m_hold_time < kHoldReached) return;
  if (!m_need_new_traj_seg.get()) return;
  for (int k = 0; k < kSegmentsPerCycle && !m_traj_segments.empty(); ++k) {
    m_traj_seg_output_port.write(m_traj_segments.front());
    m_traj_segments.pop_front();
  }
}

void TrajectorySegmentManager::DiscardOnOverflow() {
  if (m_traj_segments.size() <= static_cast<std::size_t>(kMaxSegments)) return;
  m_traj_segments.clear();
  ++m_overflows;
  m_reporter->Post(Report::kQueueOverflow);
}

void TrajectorySegmentManager::HandleReport(Report report) {
  switch (report) {
    case Report::kQueueOverflow:
      LOG(WARNING) << "Trajectory segment queue over " << kMaxSegments << " segments: queued motion discarded";
      if (m_send_error_info_to_client.ready()) m_send_error_info_to_client(kErrorTypeMotion, kErrorInfoQueueOverflow);
      break;
    case Report::kTooLong:
      LOG(WARNING) << "Trajectory point refused: its segment would last more than " << TrajectorySegment::kMaxDuration
                   << " s";
      if (m_send_error_info_to_client.ready()) m_send_error_info_to_client(kErrorTypeMotion, kErrorInfoMalformed);
      break;
    case Report::kNoMeasuredJoints:
      LOG(ERROR) << "traj_seg_manager get init pos failed";
      break;
  }
}

bool TrajectorySegmentManager::UpdateLastTrajectoryPoint() {
  // Passing true also copies a sample that was read before, so an idle cycle without a new
  // measurement still has one to anchor at.
  const RTT::FlowStatus status = m_jnt_actual_pos_input_port.read(m_measured, true);
  if (status == RTT::NoData || m_measured.size() < m_joint_num) {
    if (!m_measure_failure_logged) {
      m_reporter->Post(Report::kNoMeasuredJoints);
      m_measure_failure_logged = true;
    }
    return false;
  }
  m_measure_failure_logged = false;
  for (unsigned i = 0; i < m_measured_q.rows(); ++i) m_measured_q(i) = i < m_measured.size() ? m_measured[i] : 0.0;
  m_last_traj_point = TrajectoryPoint(m_measured_q);
  m_hold_time = 0.0;
  m_traj_pt_received = false;
  m_carried_duration = 0.0;
  return true;
}

void TrajectorySegmentManager::SetJointTraj(industrial::joint_traj::JointTraj& traj) {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  // A clear asked for before this trajectory came drops what was queued before it, not it.
  CarryOutClear();
  m_traj_points.clear();
  double skipped = 0.0;
  for (int i = 0; i < traj.size(); ++i) {
    TrajectoryPoint point(traj.point(i), m_model);
    skipped += UsableDuration(point.duration);
    // Durations of 0.004, 0.004 and 0.012 s add up to 0.004, 0.008 and 0.020 s: the first two
    // points are dropped and the third is kept with 0.020 s.
    if (skipped > kMinSegmentDuration) {
      point.duration = skipped;
      m_traj_points.push_back(point);
      skipped = 0.0;
    } else if (i + 1 == traj.size() && !m_traj_points.empty()) {
      // The last point ends the motion: it replaces the last kept one and takes the rest.
      point.duration = m_traj_points.back().duration + skipped;
      // With 0.020 s on the last kept point and 0.003 s left over, the final point takes its place
      // with 0.023 s.
      m_traj_points.back() = point;
    }
  }
}

void TrajectorySegmentManager::ClearTrajectory() {
  std::lock_guard<std::mutex> lock(m_queue_mutex);
  CarryOutClear();
  DropQueued();
}

unsigned TrajectorySegmentManager::RequestClear() { return m_clear_requested.fetch_add(1) + 1; }

void TrajectorySegmentManager::CarryOutClear() {
  // Read once: a request that arrives after this load still differs from m_clear_done and is
  // carried out next time. Requests 6 and 7 waiting together are settled by one drop, and new
  // segments then carry 7.
  const unsigned requested = m_clear_requested.load();
  if (requested == m_clear_done) return;
  m_clear_done = requested;
  DropQueued();
}

void TrajectorySegmentManager::DropQueued() {
  m_traj_points.clear();
  m_traj_segments.clear();
  m_carried_duration = 0.0;
  // This may run in a caller's thread while the cycle reads the port, so the port is only marked
  // here and emptied in updateHook.
  m_clear_port_request.store(true);
}
