/*
 * Turns queued trajectory segments into checked joint set-points, cycle by cycle. updateHook first
 * takes the stop and clear requests left in two atomic flags, then steps a planned stop, idles in
 * the error state, or moves segments from the port to the queue, samples the current way into the
 * point buffer and writes the oldest point. The last written state (m_cur_pos, m_cur_vel,
 * m_cur_acc) links the paths: the step check measures from it and a stop ramps down from it.
 * Alarms, client error info and log lines leave through m_reporter.
 */
#include "ros_interface/interpolator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/robot.h"
#include "model/robot_model.h"
#include "planning/stop_move_plan.h"
#include "planning/trigger.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;
using util::helper::PeerOfPeer;

namespace {

// Alarm codes of the limit checks (source 2, level 1).
const char kAlarmJointPosition[] = "50027";
const char kAlarmJointVelocity[] = "50029";
const char kAlarmTcpSpeed[] = "50030";
// How long ClearMotionError waits for a running cycle to take it.
constexpr auto kRequestWait = std::chrono::milliseconds(100);

}  // namespace

// A null robot or model is accepted here and gives zero arm joints; configureHook then refuses to
// configure. The point buffer has room for 101 points because updateHook still samples at 100
// waiting ones, and a full circular buffer would overwrite its oldest entry.
Interpolator::Interpolator(const std::string& name, Robot* robot, AlarmManager* alarms)
    : RTT::TaskContext(name, PreOperational),
      // A buffer, not a latest-value connection: a segment written while this cycle was
      // late must not be lost (a lost segment would be a jump of the set-point).
      m_traj_seg_input_port("traj_seg_in", RTT::ConnPolicy::buffer(kQueuedSegments)),
      m_jnt_actual_pos_input_port("jnt_pos_in"),
      m_joint_cmd_output("joint_cmd_out"),
      m_end_point_input_port("end_point_in"),
      m_robot(robot),
      m_model(robot != nullptr ? robot->GetRobotModel() : nullptr),
      m_alarms(alarms),
      m_segment_queue(kQueuedSegments),
      m_point_buffer(kMaxBufferedPoints + 1) {
  m_arm_joints = m_model != nullptr ? static_cast<int>(m_model->GetJointNum()) : 0;
  m_has_track = robot != nullptr && robot->HasTrack();
  // Capped at the fixed size of the sample arrays, which are indexed up to this count.
  m_joint_num = std::min(robot != nullptr ? robot->GetTotalAxisNum() : m_arm_joints, static_cast<int>(kMaxAxes));
#ifdef VARNOS_SIX_AXIS
  m_has_external_axis = false;
#else
  // What remains after the track and the arm's joints is the extra axis: 4 axes, no track and 3
  // arm joints give 4 > 3, while 7 axes with a track and 6 arm joints give 6 > 6, so none.
  m_has_external_axis = m_joint_num - (m_has_track ? 1 : 0) > m_arm_joints;
#endif
  const std::size_t n = static_cast<std::size_t>(m_joint_num);
  m_cur_pos.assign(n, 0.0);
  m_cur_vel.assign(n, 0.0);
  m_cur_acc.assign(n, 0.0);
  m_measured.assign(n, 0.0);
  m_command.first.assign(2 * n, 0.0);
  m_sample = JointSample();

  std::vector<Model::JointModel> joints;
  if (m_model != nullptr) joints = m_model->GetMechUnitJoints();
  m_stop_move_plan.reset(new Planning::StopMovePlan(joints, kPeriod));
  m_stop_lines.SetSink(&m_stop_line_sink);
  m_stop_move_plan->SetLines(&m_stop_lines);
  m_staged_line.kind = ErrorReport::kLine;
  for (KDL::JntArray* a : {&m_stop_q, &m_stop_qd, &m_stop_qdd, &m_stop_q_out, &m_stop_qd_out, &m_stop_qdd_out}) {
    a->resize(static_cast<unsigned>(joints.size()));
  }
  m_step_vel.fill(0.0);
  m_check_q.resize(static_cast<unsigned>(m_arm_joints));
  m_check_qd.resize(static_cast<unsigned>(m_arm_joints));

  // ClientThread runs the bodies in the caller's thread, concurrently with the cycle, so they may
  // set the atomic flags but not touch the queues.
  addOperation("PlanningStop", &Interpolator::PlanningStop, this, RTT::ClientThread);
  addOperation("ClearMotionError", &Interpolator::ClearMotionError, this, RTT::ClientThread);
  addAttribute("need_new_traj_seg", m_need_new_seg);
  addAttribute("interpolator_error_flag", m_interpolator_error_flag);
  addAttribute("planning_stop_flag", m_planning_stop_flag);
  addPort("traj_seg_in", m_traj_seg_input_port).doc("traj_seg input port");
  addPort("joint_cmd_out", m_joint_cmd_output).doc("joint_cmd output port");
  addPort("jnt_pos_in", m_jnt_actual_pos_input_port).doc("joint_pos input port");
  addPort("end_point_in", m_end_point_input_port).doc("tool frame in the flange");
  // The sample shows the connections the size of a set-point, so that later writes of 2n values
  // need no allocation.
  m_joint_cmd_output.setDataSample(
      JointCommand(std::vector<double>(2 * n, 0.0), std::vector<boost::shared_ptr<Planning::Trigger>>(5)));
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 1, kPeriod, 1u, 0, "interpolator"));
  m_reporter.reset(new CycleReporter<ErrorReport>("interp_reports", kQueuedReports,
                                                  [this](const ErrorReport& r) { HandleReport(r); }));
}

// The component and its activity are stopped before the members are destroyed, since the cycle
// uses them.
Interpolator::~Interpolator() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

bool Interpolator::configureHook() {
  if (!m_traj_seg_input_port.connected()) {
    LOG(ERROR) << "m_traj_seg_input_port not connected";
    return false;
  }
  if (!m_jnt_actual_pos_input_port.connected()) {
    LOG(ERROR) << "m_jnt_actual_pos_input_port not connected";
    return false;
  }
  if (!m_joint_cmd_output.connected()) {
    LOG(ERROR) << "m_joint_cmd_output not connected";
    return false;
  }
  if (!BindAttribute(m_control_mode, PeerOfPeer(this, "MotionTask", "TaskManager"), "control_mode",
                     "m_control_mode") ||
      !BindOperation(m_request_clear, getPeer("TrajectorySegmentManager"), "RequestClear", "m_request_clear") ||
      !BindOperation(m_send_error_info_to_client, getPeer("SimpleMessageServer"), "SendErrorInfoToClient",
                     "m_send_error_info_to_client")) {
    return false;
  }
  // Also covers a null robot, whose model is null too; m_robot and m_model are dereferenced freely
  // from here on.
  if (m_model == nullptr) {
    LOG(ERROR) << "Interpolator: the robot has no arm model";
    return false;
  }
  // One set-point a cycle of the activity it runs on: the trajectory advances by its period.
  const double period = getActivity() != nullptr ? getActivity()->getPeriod() : 0.0;
  // A non-periodic activity reports a period of 0 and falls back to kPeriod. The stop planner from
  // the constructor assumed kPeriod, so it is built again for the real period, and the new object
  // needs its line log set again.
  m_period = period > 0.0 ? period : kPeriod;
  m_stop_move_plan.reset(new Planning::StopMovePlan(m_model->GetMechUnitJoints(), m_period));
  m_stop_move_plan->SetLines(&m_stop_lines);
  // The tool's frame reaches the cycle when it changes; the connection takes the current one.
  if (!m_end_point_input_port.connected() && !m_end_point_input_port.connectTo(&m_robot->m_end_point_in_flan_port)) {
    LOG(ERROR) << "m_end_point_input_port not connected";
    return false;
  }
  m_robot->PublishEndPointInFlan();
  // Negated so that a NaN limit counts as none, as in CheckPoint.
  if (!(m_model->m_tcp_max_speed > 0.0)) {
    LOG(WARNING) << "Interpolator: the model has no TCP speed limit, " << kManualTcpSpeed
                 << " m/s applies in every mode";
  }
  return true;
}

// Requests made while the component was stopped are carried out before the first cycle, so old
// motion is not resumed.
bool Interpolator::startHook() {
  TakeRequests();
  return true;
}

// Several calls before the next cycle merge into one stop.
void Interpolator::PlanningStop() { m_stop_request.store(true); }

void Interpolator::ClearMotionError() {
  m_clear_request.store(true);
  // Waited for only where a periodic cycle steps it (its own thread or the hardware's),
  // and not from within that cycle.
  const RTT::base::ActivityInterface* activity = getActivity();
  if (!isRunning() || activity == nullptr || !activity->isPeriodic() || activity->isSelf()) return;
  const auto deadline = std::chrono::steady_clock::now() + kRequestWait;
  while (m_clear_request.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // After a timeout the request stays set, and the next cycle to run still carries it out.
  if (m_clear_request.load()) LOG(WARNING) << "Interpolator: ClearMotionError not yet taken by the cycle";
}

// Exchange reads and resets a flag in one step, so a request arriving just afterwards is kept for
// the next cycle. A clear leaves m_planning_stop_flag alone: a ramp already under way runs on to
// its end.
void Interpolator::TakeRequests() {
  if (m_clear_request.exchange(false)) {
    ClearTraj();
    m_interpolator_error_flag = false;
  }
  // While a planned stop runs, neither branch below applies, so a second request does not restart
  // the ramp.
  if (m_stop_request.exchange(false)) {
    // Motion handed on but not yet begun (a segment queued, a point sampled and not yet
    // written) never begins once the stream is stopped.
    if (m_output_active) {
      StartPlannedStop();
    } else if (!m_planning_stop_flag) {
      ClearTraj();
    }
  }
}

// The new epoch is taken before the port is emptied. If it goes from 4 to 5, a segment of epoch 4
// that arrives after the emptying is still dropped by ReadSegments.
void Interpolator::ClearTraj() {
  if (m_request_clear.ready()) m_epoch = m_request_clear();
  m_traj_seg_input_port.clear();
  m_point_buffer.clear();
  m_segment_queue.clear();
  m_avail_cycles = 0;
  m_sampling = false;
  m_take_next_segment = true;
  m_at_segment_start = true;
}

// The queues are left as they are; updateHook does not read them during the ramp, and
// RunPlannedStop clears them when it is complete.
void Interpolator::StartPlannedStop() {
  m_output_active = false;
  m_sampling = false;
  m_planning_stop_flag = true;
}

void Interpolator::updateHook() {
  if (!m_thread_ready) {
    // The first cycle makes this thread's kinematic solvers (allocates once, before motion).
    m_model->GetThreadSolvers();
    m_thread_ready = true;
  }
  TakeRequests();
  // Tested before the error flag because a limit violation in motion sets both: the other order
  // would end the output with the robot still moving.
  if (m_planning_stop_flag) {
    RunPlannedStop();
    return;
  }
  if (m_interpolator_error_flag) return;
  ReadSegments();
  // A segment is shaped by the one after it: one more is wanted while fewer than two wait.
  m_need_new_seg = m_avail_cycles <= kRefillCycles || m_segment_queue.size() < kSegmentsAhead;
  // Taken before sampling, so a segment read in this cycle can already give this cycle's point.
  if (m_take_next_segment) TakeNextSegment();
  if (m_sampling && m_point_buffer.size() <= static_cast<std::size_t>(m_max_buffered_points)) SampleNext();
  WriteOutput();
}

// Advances the stop by one period per call. The state written last is the planner's input and its
// output becomes the next written state, so the ramp needs no time counter of its own.
void Interpolator::RunPlannedStop() {
  const unsigned joints = std::min(m_stop_q.rows(), static_cast<unsigned>(m_cur_pos.size()));
  for (unsigned i = 0; i < joints; ++i) {
    m_stop_q(i) = m_cur_pos[i];
    m_stop_qd(i) = m_cur_vel[i];
    m_stop_qdd(i) = m_cur_acc[i];
  }
  const bool complete =
      m_stop_move_plan->GetState(m_stop_q, m_stop_qd, m_stop_qdd, m_stop_q_out, m_stop_qd_out, m_stop_qdd_out);
  // The ramp's last state is still written below. An error flag outlasts the ramp and keeps the
  // cycle idle until ClearMotionError.
  if (complete) {
    ClearTraj();
    m_planning_stop_flag = false;
  }
  for (unsigned i = 0; i < joints; ++i) {
    m_cur_pos[i] = m_stop_q_out(i);
    m_cur_vel[i] = m_stop_qd_out(i);
    m_cur_acc[i] = m_stop_qdd_out(i);
    // A joint too fast to stop before its limit halts just inside it.
    const double lo = m_model->m_lower_limits.q(i) + kStopLimitMargin;
    const double hi = m_model->m_upper_limits.q(i) - kStopLimitMargin;
    // With an upper limit of 3.0, a ramp state of 3.02 is replaced by 2.999999999 with zero
    // velocity and acceleration, so the next call plans that joint from rest.
    if (!(m_cur_pos[i] >= lo && m_cur_pos[i] <= hi)) {
      m_cur_pos[i] = m_cur_pos[i] < lo ? lo : hi;
      m_cur_vel[i] = 0.0;
      m_cur_acc[i] = 0.0;
    }
  }
  // Axes the stop planner does not cover (type-12 fourth axis, track) hold.
  for (std::size_t i = joints; i < m_cur_pos.size(); ++i) {
    m_cur_vel[i] = 0.0;
    m_cur_acc[i] = 0.0;
  }
  WriteState();
}

// Tests for room before reading, so segments that do not fit stay in the port's buffer. Each
// accepted segment adds its whole cycles: 0.105 s at a period of 0.002 s is 52.5 and counts as 52.
void Interpolator::ReadSegments() {
  while (!m_segment_queue.full() && m_traj_seg_input_port.read(m_read_segment, false) == RTT::NewData) {
    // Handed out before the manager carried out the last clear: part of what was cleared.
    if (!m_read_segment || m_read_segment->epoch != m_epoch) continue;
    m_segment_queue.push_back(m_read_segment);
    // Whole cycles, bounded so that an absurd duration cannot overflow the count.
    m_avail_cycles += static_cast<int>(std::min(m_read_segment->duration / m_period, 1e6));
  }
  // Otherwise this member would keep the last segment read alive until another one arrives.
  m_read_segment.reset();
}

// With an empty queue m_take_next_segment stays set and the next cycle tries again. The joining
// time is computed before m_way is replaced: at a 2 ms period, a 10.5 ms way last sampled at 10 ms
// has 0.5 ms left, so the new way is first sampled at 1.5 ms.
void Interpolator::TakeNextSegment() {
  if (m_segment_queue.empty()) return;
  // Joining mid-cycle: the part of this cycle that reaches into the new segment.
  m_seg_time = m_at_segment_start ? 0.0 : m_period - (m_way.duration - m_seg_time);
  // Carried on from the way sampled up to now, or from where the robot stands at rest.
  const TrajectorySegment& client = *m_segment_queue.front();
  // A copy, because m_way, whose end point this may be, is reshaped below.
  TrajectoryPoint start = m_sampling ? m_way.end_point : client.start_point;
  if (!m_sampling) {
    start.velocities.fill(0.0);
    start.accelerations.fill(0.0);
  }
  m_way.AssignWithin(start, client, m_segment_queue.size() > 1 ? m_segment_queue[1].get() : nullptr);
  // Popped only now, as `client` refers to the segment held by the queue's front.
  m_segment_queue.pop_front();
  m_sampling = true;
  m_take_next_segment = false;
}

// Samples at m_seg_time, then decides where the next cycle samples: at the end of the way, within
// its last period, or one period further on.
void Interpolator::SampleNext() {
  m_way.SampleInto(m_seg_time, m_sample.pos, m_sample.vel, m_sample.acc);
  // The track is not driven by the segments: its measured position goes back out as its set-point,
  // or the last written one if nothing was ever received.
  if (m_has_track) {
    const std::size_t track = static_cast<std::size_t>(m_joint_num - 1);
    if (m_jnt_actual_pos_input_port.read(m_measured, true) != RTT::NoData && !m_measured.empty()) {
      m_sample.pos[track] = m_measured.back();
    } else {
      m_sample.pos[track] = m_cur_pos[track];
    }
    m_sample.vel[track] = 0.0;
    m_sample.acc[track] = 0.0;
  }
  m_point_buffer.push_back(m_sample);

  const bool queue_empty = m_segment_queue.empty();
  const double remaining = m_way.duration - m_seg_time;
  if (remaining < kSegmentEndReached) {
    if (queue_empty) {
      // The stream has run out: the next segment starts at rest from its own start point.
      m_sampling = false;
      m_avail_cycles = 0;
    } else {
      // Held at zero because each segment's count was rounded down: 10.5 ms at 2 ms counts as 5
      // cycles but gives six samples, 0 to 10 ms.
      m_avail_cycles = std::max(0, m_avail_cycles - 1);
    }
    m_at_segment_start = true;
    m_take_next_segment = true;
  } else if (remaining < m_period + kSegmentEndReached) {
    // Less than a full period is left. With a segment waiting, m_seg_time stays put for
    // TakeNextSegment to work out the overlap. With none, the end point comes next, unless a
    // segment arrives by then; that one starts at time 0 from the same end point.
    m_take_next_segment = true;
    if (queue_empty) {
      m_seg_time = m_way.duration;  // its end point next
      m_at_segment_start = true;
      m_avail_cycles = 1;
    } else {
      m_at_segment_start = false;
      m_avail_cycles = std::max(0, m_avail_cycles - 1);
    }
  } else {
    m_seg_time += m_period;
    m_at_segment_start = false;
    m_avail_cycles = std::max(0, m_avail_cycles - 1);
  }
}

void Interpolator::WriteOutput() {
  if (m_point_buffer.empty()) {
    m_output_active = false;
    return;
  }
  const JointSample& point = m_point_buffer.front();
  if (!CheckPoint(point)) {
    // Never written: the robot is brought to rest from the last written state.
    m_point_buffer.pop_front();
    // Set even when the robot is at rest, so no further point is sampled until the error is
    // cleared.
    m_interpolator_error_flag = true;
    if (m_output_active) {
      StartPlannedStop();
    } else {
      ClearTraj();
    }
    SendErrorInfos();
    return;
  }
  // Set after CheckPoint, which reads it as "a point was written before this one". For the first
  // point of a motion m_cur_pos may be stale, and a step measured from it would be meaningless.
  m_output_active = true;
  for (std::size_t i = 0; i < m_cur_pos.size(); ++i) {
    m_cur_pos[i] = point.pos[i];
    m_cur_vel[i] = point.vel[i];
    m_cur_acc[i] = point.acc[i];
  }
  // `point` refers into the buffer, so it is popped after the copy.
  m_point_buffer.pop_front();
  WriteState();
}

// With n = 7, entries 0 to 6 are positions and 7 to 13 torques. The command member is reused, so
// its storage is not allocated anew.
void Interpolator::WriteState() {
  const std::size_t n = m_cur_pos.size();
  for (std::size_t i = 0; i < n; ++i) {
    m_command.first[i] = m_cur_pos[i];
    m_command.first[n + i] = 0.0;  // no feed-forward torque
  }
  m_command.second.clear();
  m_joint_cmd_output.write(m_command);
}

// Leaves the arm's values in m_check_q or m_check_qd, which CheckPoint passes on to the speed
// monitor.
bool Interpolator::JointsWithinLimits(const std::array<double, kMaxAxes>& values, bool positions) {
  KDL::JntArray& arm = positions ? m_check_q : m_check_qd;
  for (int i = 0; i < m_arm_joints; ++i) arm(static_cast<unsigned>(i)) = values[static_cast<std::size_t>(i)];
  const char* code = positions ? kAlarmJointPosition : kAlarmJointVelocity;
  const int info = positions ? kJointPosition : kJointVelocity;
  unsigned index = 0;
  bool within = positions ? m_model->IsJntPosWithinLimits(arm, index, 0.0)
                          : m_model->IsJntVelWithinLimits(arm, index, 0.0);
  // One arm joint is named per check, counted from 1: index 2 is reported as joint 3.
  if (!within) RaiseLimitAlarm(code, static_cast<int>(index) + 1, info);
#ifndef VARNOS_SIX_AXIS
  if (m_has_external_axis) {
    const std::size_t ext = static_cast<std::size_t>(m_arm_joints);
    const Model::JointKinematicLimits& limits = m_model->GetExternalJoint().limits;
    const double v = values[ext];
    // Written as "not inside" so that NaN counts as outside.
    if (!(positions ? v > limits.pos_min && v < limits.pos_max : std::fabs(v) < limits.vel_max)) {
      RaiseLimitAlarm(code, static_cast<int>(ext) + 1, info);
      within = false;
    }
  }
#endif
  return within;
}

bool Interpolator::CheckPoint(const JointSample& p) {
  // Both checks run before their results are combined, so a point with a bad position and a bad
  // velocity raises both alarms.
  bool within = JointsWithinLimits(p.pos, true);
  const bool sampled_within = JointsWithinLimits(p.vel, false);
  within = within && sampled_within;
  m_end_point_input_port.read(m_tool, false);  // kept until the tool changes
  // Has to come before the step check, which overwrites m_check_qd with the step's velocities.
  if (m_model->SpeedMonitorTools(m_check_q, m_check_qd, m_tool, m_tcp, m_flange, m_elbow) == 0) {
    // Manual mode takes 0.25 m/s even if the model allows 2 m/s; other modes take the model's
    // limit if it has one.
    const double limit = m_control_mode.get() == kManualMode || !(m_model->m_tcp_max_speed > 0.0)
                             ? kManualTcpSpeed
                             : m_model->m_tcp_max_speed;
    // Negated so that a NaN speed counts as over the limit.
    if (!(m_tcp.p.v.Norm() <= limit)) {
      RaiseLimitAlarm(kAlarmTcpSpeed, 0, kTcpSpeed);
      within = false;
    }
  }
  // What the drives see: the step from the point written last, in one period. Between two
  // samples within their limits a joint may still run faster.
  if (m_output_active && sampled_within) {
    for (std::size_t i = 0; i < m_cur_pos.size(); ++i) m_step_vel[i] = (p.pos[i] - m_cur_pos[i]) / m_period;
    // The call stands first so that it runs, and raises its alarms, even if `within` is already
    // false.
    within = JointsWithinLimits(m_step_vel, false) && within;
  }
  return within;
}

void Interpolator::RaiseLimitAlarm(const char* code, int joint, int error_info) {
  ErrorReport alarm;
  alarm.alarm_code = code;
  alarm.joint = joint;
  m_reporter->Post(alarm);
  // The alarm is posted in any case, but the client gets at most the first three infos of a point.
  if (m_error_info_count < static_cast<int>(sizeof(m_error_infos) / sizeof(m_error_infos[0]))) {
    m_error_infos[m_error_info_count++] = error_info;
  }
}

void Interpolator::SendErrorInfos() {
  ErrorReport info;
  info.kind = ErrorReport::kErrorInfo;
  for (int k = 0; k < m_error_info_count; ++k) {
    info.error_info = m_error_infos[k];
    m_reporter->Post(info);
  }
  // Reset so that the next rejected point starts with an empty list.
  m_error_info_count = 0;
}

// Runs in the cycle, so it fills a preallocated report. strncpy adds no terminator to a text of
// kLength characters or more, hence the explicit one; longer lines are cut.
void Interpolator::StopLines::Line(Level level, const char* text) {
  CycleLine& line = m_owner.m_staged_line.line;
  line.sink = CycleSinkOf(level);
  std::strncpy(line.text, text, CycleLine::kLength);
  line.text[CycleLine::kLength] = '\0';
  m_owner.m_reporter->Post(m_owner.m_staged_line);
}

// Called on the reporting thread, where building strings and calling peers cannot delay the cycle.
// Joint 0 gives an alarm without an argument, and error info is dropped while the client operation
// is not ready.
void Interpolator::HandleReport(const ErrorReport& report) {
  if (report.kind == ErrorReport::kLine) {
    report.line.Emit("Interpolator");
  } else if (report.kind == ErrorReport::kAlarm) {
    AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
    alarms->ReportLogInfo(report.alarm_code, ALARM_SOURCE_PLANNER,
                          report.joint > 0 ? std::to_string(report.joint) : std::string(), ALARM_LEVEL_ERROR, false);
  } else if (m_send_error_info_to_client.ready()) {
    m_send_error_info_to_client(kErrorTypeMotion, report.error_info);
  }
}
