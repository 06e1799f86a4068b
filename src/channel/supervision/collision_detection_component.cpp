/*
 * Runs the sequence that follows a detected path collision as a state machine advanced by one step
 * per cycle. Supervise fills a ring of recent set-points and, when the planner raises
 * detect_collision, stops the motion; PrepareRollBack picks an old point from the ring, RollBack
 * waits for the planner, and Finish chooses between re-arming, motors off and a delayed restart.
 * Operations called from other threads do not change m_state: they leave atomics, planner
 * attributes or a changed ring, and the cycle acts on a stop request at its next pass. The ring,
 * m_head and m_count are used only under m_history_mutex once the constructor is done.
 */
#include "channel/supervision/collision_detection_component.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/joint_space_move.h"
#include "database/logic/collision_detection_para_manager.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;

// Sizes the buffers and publishes the ports, attributes and operations. The component begins in
// PreOperational, so configure() has to succeed and bind the peers before start() is accepted.
CollisionDetectionComponent::CollisionDetectionComponent(const std::string& name, Model::MechGroupModel* group,
                                                         MechGroupCoord* coord, double period, AlarmManager* alarms)
    : RTT::TaskContext(name, PreOperational),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_group(group),
      m_coord(coord),
      m_period(period) {
  // Without a group the joint count stays 0, and the roll-back point is then an empty array.
  if (group != nullptr) m_jnt_num = static_cast<int>(group->GetMechUnitModelJntNum(group->m_robot_index));
  m_rollback_jnt_pos.resize(static_cast<unsigned>(m_jnt_num));
  KDL::SetToZero(m_rollback_jnt_pos);
  const double memory = Params().memory_time;
  // A zero period or a negative or non-finite memory time gives 0 points here, and so a history of
  // one.
  const double points = period > 0.0 && std::isfinite(memory) && memory >= 0.0 ? std::trunc(memory / period) : 0.0;
  // The added point closes the interval: 0.5 s at a period of 0.01 s is 50 steps, so 51 points.
  // The bound is applied before the addition, which keeps the total within kMaxBufferSize.
  m_buffer_size = static_cast<unsigned>(std::min<double>(points, kMaxBufferSize - 1)) + 1;
  // One slot more than the history length, because Append stores the new point before it drops the
  // oldest.
  m_slots.resize(m_buffer_size + 1);
  // Reserved now so that Append can copy up to kReservedValues values without allocating in the
  // cycle.
  for (Slot& s : m_slots) s.point.first.first.reserve(kReservedValues);
  m_sample.first.first.reserve(kReservedValues);
#ifdef VARNOS_SIX_AXIS
  m_actual_pos.reserve(kReservedValues);
#endif

  addPort("jnt_pos_timestamp", m_jnt_pos_timestamp_port).doc("joint position timestamp input port");
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("joint actual position input port");
  addPort("traj_cmd", m_traj_cmd_port).doc("trajectory command output port");
  addAttribute(util::helper::AtomicAttribute("state", m_state));
  addAttribute(util::helper::AtomicAttribute("restart_program", m_restart_program));
  addAttribute(util::helper::AtomicAttribute("start_rollback", m_start_rollback));
  addAttribute(util::helper::AtomicAttribute("rollback_stop_s", m_rollback_stop_s));
  addAttribute(util::helper::AtomicAttribute("buffer_size", m_buffer_size));
  using C = CollisionDetectionComponent;
  addOperation("setPathDetectLevel", &C::setPathDetectLevel, this).doc("set path detect level");
  addOperation("setPathDetectEnable", &C::setPathDetectEnable, this).doc("set path detect enable");
  addOperation("setPathDetectLevelByHMI", &C::setPathDetectLevelByHMI, this).doc("set path detect level");
  addOperation("setPathDetectEnableByHMI", &C::setPathDetectEnableByHMI, this).doc("set path detect enable");
  addOperation("clearTrajectoryBuffer", &C::clearTrajectoryBuffer, this).doc("clear trajectory point buffer");
  addOperation("StopCollision", &C::StopCollision, this).doc("StopCollision");
  addOperation("SetBufferSize", &C::SetBufferSize, this).doc("SetBufferSize");
  setActivity(new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority - 8, period, 0, nullptr,
                                "CollisionDetectionThread"));
}

// The thread must have ended before the members are destroyed, since updateHook uses them; the
// base class destructor would run too late for that.
CollisionDetectionComponent::~CollisionDetectionComponent() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

// Returns a copy read anew at each call, so a caller works on one set of values, and default
// values when the manager holds none.
CollisionDetectionPara CollisionDetectionComponent::Params() const {
  boost::shared_ptr<CollisionDetectionPara> p = CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  return p ? *p : CollisionDetectionPara();
}

// Binds the planner, task, controller and hardware members the cycle uses. The chain ends at the
// first binding that fails, and configuration then fails with it.
bool CollisionDetectionComponent::configureHook() {
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::TaskContext* tasks = util::helper::OwnOrPeerOf(this, "TaskManager", "MotionTask");
  RTT::TaskContext* controller = util::helper::OwnOrPeerOf(this, "RobotController", "MotionTask");
  if (!(BindAttribute(m_control_mode, tasks, "control_mode", "m_control_mode") &&
        BindAttribute(m_motion_state, planner, "state", "m_motion_state") &&
        BindAttribute(m_detect_collision, planner, "detect_collision", "m_detect_collision") &&
        BindAttribute(m_detect_collision_flag, planner, "detect_collision_flag", "m_detect_collision_flag") &&
        BindAttribute(m_line_num, planner, "move_line_num", "m_line_num") &&
        BindAttribute(m_pause_angle_valid, planner, "pause_angle_valid", "m_pause_angle_valid") &&
        BindAttribute(m_finish_rollback, planner, "finish_rollback", "m_finish_rollback") &&
        BindAttribute(m_pause_type, getPeer("ProgramExecute"), "pause_type", "m_pause_type") &&
        BindAttribute(m_current_timestamp, planner, "current_timestamp", "m_current_timestamp") &&
        BindOperation(stop_move_caller, planner, "StopMove", "stop_move_caller") &&
        BindOperation(start_move_caller, planner, "StartMove", "start_move_caller") &&
        BindOperation(start_program_caller, tasks, "ProgramStart", "start_program_caller") &&
        BindOperation(stop_program_caller, tasks, "ProgramStop", "stop_program_caller") &&
        BindOperation(reset_collision_caller, planner, "ResetCollision", "reset_collision_caller") &&
        BindOperation(set_jnt_angle_caller, planner, "SetJntAngleWhilePause", "set_jnt_angle_caller") &&
        BindOperation(m_mu_busy_caller, getPeer("MotionTask"), "MUBusy", "m_mu_busy_caller") &&
        BindOperation(m_motor_off_caller, getPeer("HardwareComponent"), "MotorOff", "m_motor_off_caller") &&
        BindAttribute(m_active_robot_name, controller, "active_robot_name", "m_active_robot_name"))) {
    return false;
  }
  // The robot can be looked up only now, because its name comes from an attribute bound above. If
  // it is not a direct peer, it is sought among the controller's peers.
  RTT::TaskContext* robot = getPeer(m_active_robot_name.get());
  if (robot == nullptr) robot = util::helper::PeerAt(controller, m_active_robot_name.get());
  return BindAttribute(m_rob_state, robot, "robot_state", "m_rob_state") &&
         BindAttribute(m_enable_path_collision, planner, "enable_path_collision", "m_enable_path_collision") &&
         BindAttribute(m_path_collision_level, planner, "path_detection_level", "m_path_collision_level") &&
         BindAttribute(m_is_regain_path, planner, "is_regain_path", "m_is_regain_path") &&
         BindAttribute(m_mech_type, controller, "mechType", "m_mech_type");
}

// --- Settings ----------------------------------------------------------------------------------------

void CollisionDetectionComponent::SetLevel(long long product, const CollisionDetectionPara& params) {
  // Two percentages multiplied: 100 % x 100 % is the factor 1.0, bounded by the maximum.
  if (product > static_cast<long long>(params.supervision_max_level) * 100) {
    m_alarms->ReportLogInfo("10028", ALARM_SOURCE_COLLISION, "", ALARM_LEVEL_ERROR, false);
    // The maximum is a single percentage, so it is divided by 100 and not by 10000: a maximum of
    // 150 becomes the factor 1.5.
    m_path_collision_level.set(params.supervision_max_level / 100.0);
  } else {
    m_path_collision_level.set(static_cast<double>(product) / 10000.0);
  }
}

// Keeps the program's level before scaling it, because a later pendant level is multiplied by this
// value. Level 80 with a stored level_path of 50 gives 4000, which SetLevel turns into 0.4.
void CollisionDetectionComponent::setPathDetectLevel(int level) {
  m_program_detect_level = level;
  const CollisionDetectionPara params = Params();
  SetLevel(static_cast<long long>(level) * params.level_path, params);
}

void CollisionDetectionComponent::setPathDetectLevelByHMI(int level) {
  // Widened before multiplying, so that two large int levels cannot overflow; SetLevel compares in
  // the same width.
  SetLevel(static_cast<long long>(level) * m_program_detect_level.load(), Params());
}

// The request is remembered even when the stored state_path masks it, so the pendant's enable can
// refer to it later.
void CollisionDetectionComponent::setPathDetectEnable(bool enable) {
  m_program_detect_enable = enable;
  m_enable_path_collision.set(Params().state_path ? enable : false);
}

// The pendant can switch detection off at once, but switching on only restores what the program
// last asked for.
void CollisionDetectionComponent::setPathDetectEnableByHMI(bool enable) {
  m_enable_path_collision.set(enable ? m_program_detect_enable.load() : false);
}

// Only leaves a request for the cycle. In kReArm and kSupervising it is dropped, so that it does
// not linger and end a later sequence.
void CollisionDetectionComponent::StopCollision() {
  if (m_state.load() > kSupervising) m_stop_requested = true;
}

void CollisionDetectionComponent::SetBufferSize(double seconds) {
  RTT::base::ActivityInterface* activity = getActivity();
  // The activity's own period wins over the constructed one, because it is the rate at which
  // points are really stored.
  const double period = activity != nullptr && activity->getPeriod() > 0.0 ? activity->getPeriod() : m_period;
  // Written as a negated comparison so that a period that is not a number is refused too.
  if (!std::isfinite(seconds) || seconds < 0.0 || !(period > 0.0)) {
    LOG(ERROR) << "SetBufferSize: " << seconds << " s refused, the history keeps " << m_buffer_size.load()
               << " points";
    return;
  }
  double points = std::trunc(seconds / period) + 1.0;
  if (points > kMaxBufferSize) {
    LOG(WARNING) << "SetBufferSize: " << seconds << " s limited to " << kMaxBufferSize << " points";
    points = kMaxBufferSize;
  }
  const unsigned size = static_cast<unsigned>(points);
  // Held across the growth and the new size, so the cycle never sees a ring that is too small for
  // m_buffer_size.
  std::lock_guard<std::mutex> lock(m_history_mutex);
  // The ring only grows. A smaller size leaves the slots in place and changes just the limit that
  // Append tests.
  if (size + 1 > m_slots.size()) {
    // The ring grows here, in the caller's thread, keeping its points in order.
    std::vector<Slot> grown(size + 1);
    // Copies from the oldest point on, so the order survives a wrapped ring and the oldest lands
    // at index 0, where m_head is set below.
    for (unsigned i = 0; i < m_count; ++i) grown[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
    for (Slot& s : grown) s.point.first.first.reserve(kReservedValues);
    m_slots.swap(grown);
    m_head = 0;
  }
  m_buffer_size = size;
}

// --- History -----------------------------------------------------------------------------------------

void CollisionDetectionComponent::Append(const JntPosTimestamp& point) {
  std::lock_guard<std::mutex> lock(m_history_mutex);
  const unsigned capacity = static_cast<unsigned>(m_slots.size());
  if (m_count == capacity) {  // cannot happen while the ring is one larger than the size; kept safe
    m_head = (m_head + 1) % capacity;
    --m_count;
  }
  // The first free slot lies m_count places after the oldest, wrapping at the end: head 3 and
  // count 2 in a ring of 4 give index 1.
  Slot& slot = m_slots[(m_head + m_count) % capacity];
  // assign reuses the slot's existing capacity, whereas a fresh vector would allocate in each
  // cycle.
  slot.point.first.first.assign(point.first.first.begin(), point.first.first.end());
  slot.point.first.second = point.first.second;
  slot.point.second = point.second;
  ++m_count;
  // A history longer than its size (the size was lowered) keeps its length: one in, one out.
  if (m_count > m_buffer_size.load()) {
    // Drops one point per call. With the size lowered to 4 while 10 points are held, the count
    // goes to 11 and back to 10, so the slot kept spare stays free.
    m_head = (m_head + 1) % capacity;
    --m_count;
  }
}

// Resets the indexes only; the slots keep their vectors and capacity for reuse. The caller must
// not hold m_history_mutex, which is not recursive.
void CollisionDetectionComponent::ClearHistory() {
  std::lock_guard<std::mutex> lock(m_history_mutex);
  m_head = 0;
  m_count = 0;
}

void CollisionDetectionComponent::clearTrajectoryBuffer() { ClearHistory(); }

unsigned CollisionDetectionComponent::HistoryCount() {
  std::lock_guard<std::mutex> lock(m_history_mutex);
  return m_count;
}

// --- The cycle ---------------------------------------------------------------------------------------

void CollisionDetectionComponent::updateHook() {
  // An operator's stop from any source since the collision ends the sequence as a stop
  // request does: the program is not started again.
  if (m_state.load() > kSupervising && safety::OperatorStops::Since(m_ticket)) m_stop_requested = true;
  // Handled before the state step, so an accepted request reaches kReArm and is re-armed in this
  // same cycle. One that must still wait for the planner leaves the current state running.
  if (m_stop_requested.load()) HandleStopRequest();
  switch (m_state.load()) {
    case kReArm:
      m_detect_collision_flag.set(false);
      m_state = kSupervising;
      break;
    case kSupervising:
      Supervise();
      break;
    case kPrepareRollBack:
      PrepareRollBack();
      break;
    case kRollingBack:
      RollBack();
      break;
    case kFinishing:
      Finish();
      break;
    case kRecoveryWait:
      RecoveryWait();
      break;
    case kRestarting:
      Restart();
      break;
    default:
      break;
  }
}

// Abandons the sequence, but only once the planner is idle, stopping or halted. Until then the
// request stays set and is tested again in the next cycle.
void CollisionDetectionComponent::HandleStopRequest() {
  const int planner = m_motion_state.get();
  if (planner != kPlannerIdle && planner != kPlannerStopping && planner != kPlannerHalted) return;
  m_state = kReArm;
  m_stop_requested = false;
  m_start_rollback = false;
  reset_collision_caller();
  m_finish_rollback.set(false);
  m_detect_collision.set(false);
  m_detect_collision_flag.set(false);
  // A roll-back that had started still lets the next program start resume from its point.
  m_restart_program = m_rollback_started;
  m_rollback_started = false;
}

// Records set-points and starts the sequence on a collision. The clearing comes before the read,
// so the first point of a new run is kept.
void CollisionDetectionComponent::Supervise() {
  const int line = m_line_num.get();
  // The history holds points of one continuous run of program lines only.
  if (static_cast<long long>(m_last_line_num) * line <= 0) ClearHistory();
  // Only a new sample counts; storing an old one again would fill the ring with duplicates and
  // shorten the time it spans.
  if (m_jnt_pos_timestamp_port.read(m_sample, false) == RTT::NewData) Append(m_sample);
  m_last_line_num = line;
  if (!m_detect_collision.get()) return;
  // The stop of the program here is the sequence's own, not an operator's.
  m_ticket = safety::OperatorStops::Take();
  if (m_last_line_num > 0 || m_is_regain_path.get()) {
    // Must live until stop_program_caller returns, because it marks the stop as the sequence's
    // own; without it the stop could end the sequence it belongs to.
    const safety::OperatorStops::Own own;
    stop_program_caller();
  } else {
    // Sent without waiting for a result; PrepareRollBack does the waiting through the busy query.
    stop_move_caller.send();
  }
  m_state = kPrepareRollBack;
}

void CollisionDetectionComponent::PrepareRollBack() {
  m_rollback_started = false;
  // Stays in this state and asks again in the next cycle for as long as motion is reported busy.
  if (m_mu_busy_caller()) return;
  if (m_stop_requested.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_history_mutex);
    // The roll-back point is the second-oldest entry, so at least two are needed; otherwise Finish
    // runs without a roll-back.
    if (m_count < 2) {
      m_no_rollback_point = true;
      m_state = kFinishing;
      return;
    }
    // The second-oldest point: about one memory time before the newest.
    const JntPosTimestamp& point = m_slots[(m_head + 1) % m_slots.size()].point;
    const std::vector<double>& values = point.first.first;
    for (int i = 0; i < m_jnt_num; ++i) {
      m_rollback_jnt_pos(static_cast<unsigned>(i)) = static_cast<size_t>(i) < values.size() ? values[i] : 0.0;
    }
    // In a full history of 51 points at 0.01 s, the chosen entry is 49 periods, or 0.49 s, older
    // than the newest.
    m_rollback_timestamp = point.first.second;
    m_rollback_stop_s = point.second;
    // Emptied by hand because ClearHistory would lock the mutex already held here. The values
    // needed have been copied out by now.
    m_head = 0;
    m_count = 0;
  }
  // Pause angles and time stamp belong to a program run only. The valid flag is raised after the
  // call that hands over the angles has returned.
  if (m_last_line_num > 0) {
    m_current_timestamp.set(m_rollback_timestamp);
    set_jnt_angle_caller(m_rollback_jnt_pos);
    m_pause_angle_valid.set(true);
  }
  // No roll-back is commanded unless the robot reports its motors on; the sequence ends here
  // without going through Finish.
  if (m_rob_state.get() != kMotorOn) {
    m_state = kReArm;
    return;
  }
  // Points are appended only in kSupervising, so the ring emptied above stays empty while this
  // state repeats.
  const int type = m_mech_type.get();
  // Other types: the next cycle finds the history empty and finishes without a roll-back.
  if (type != 1 && type != 2) return;
#ifdef VARNOS_SIX_AXIS
  // Built before the planner is started, so a failure leaves no started motion waiting for a
  // trajectory.
  const boost::shared_ptr<Planning::TrajectoryNew> move = RollBackMove();
  if (!move) {
    // Nothing would move the arm back: finish as without a roll-back point.
    m_no_rollback_point = true;
    m_state = kFinishing;
    return;
  }
#endif
  start_move_caller.send();
#ifdef VARNOS_SIX_AXIS
  m_traj_cmd_port.write(move);
#endif
  m_state = kRollingBack;
  m_rollback_started = true;
}

#ifdef VARNOS_SIX_AXIS
boost::shared_ptr<Planning::TrajectoryNew> CollisionDetectionComponent::RollBackMove() {
  // Old data is accepted as well, since the arm may have been sampled before this cycle; only a
  // port that never carried a sample, or a sample too short for the arm, is refused.
  if (m_jnt_actual_pos_port.read(m_actual_pos, true) == RTT::NoData ||
      m_actual_pos.size() < static_cast<size_t>(m_jnt_num)) {
    LOG(ERROR) << "CollisionDetectionComponent: no measured joint position of the arm, no roll-back move";
    return {};
  }
  const unsigned n = static_cast<unsigned>(m_actual_pos.size());
  if (m_rollback_start.rows() != n) m_rollback_start.resize(n);
  for (unsigned i = 0; i < n; ++i) m_rollback_start(i) = m_actual_pos[i];
  // The target holds the arm's joints only: a track stays where it is.
  boost::shared_ptr<Planning::TrajectoryNew> move = joint_space_move::Build(
      m_rollback_start, m_rollback_jnt_pos, m_group, m_coord,
      joint_space_move::Description(joint_space_move::kLineRollBack, joint_space_move::RollBackSpeed()));
  if (!move) LOG(ERROR) << "CollisionDetectionComponent: the roll-back move cannot be made";
  return move;
}
#endif

// Signals the roll-back through m_start_rollback and waits for the planner to finish or halt. A
// pending stop request blocks the change to kFinishing, so that HandleStopRequest ends the
// sequence instead.
void CollisionDetectionComponent::RollBack() {
  m_start_rollback = true;
  if ((m_finish_rollback.get() || m_motion_state.get() == kPlannerHalted) && !m_stop_requested.load()) {
    m_state = kFinishing;
  }
}

// Cleans up after the roll-back and picks the way out. Manual mode is tested first, then the
// motors-off setting, which wins over an automatic restart, and last the restart itself.
void CollisionDetectionComponent::Finish() {
  if (m_no_rollback_point) {
    m_no_rollback_point = false;
    m_restart_program = false;
  } else {
    m_start_rollback = false;
    m_finish_rollback.set(false);
    // Only an interrupted program line has a point to resume from; other motion leaves
    // m_restart_program as it was.
    if (m_last_line_num > 0) {
      m_restart_program = true;
      m_current_timestamp.set(m_rollback_timestamp);
    }
  }
  reset_collision_caller();
  // Must be cleared before supervision resumes, or Supervise would take the same collision for a
  // new one.
  m_detect_collision.set(false);
  if (m_control_mode.get() != kAutomatic) {
    m_state = kReArm;  // the operator restarts the program
    return;
  }
  const CollisionDetectionPara params = Params();
  if (params.backspace_motor_state != 0) {
    m_motor_off_caller();
    m_rob_state.set(kMotorOff);
    m_state = kReArm;
    return;
  }
  if (!params.auto_restart_state) {
    m_state = kReArm;
    return;
  }
  const double cycles = m_period > 0.0 ? std::trunc(params.recovery_time / m_period) : 0.0;
  // 2 s at 0.01 s gives 200 cycles. The bound of 1e9 keeps the conversion within int, and a
  // negative or non-finite result means no waiting.
  m_recovery_cycles = std::isfinite(cycles) && cycles > 0.0 ? static_cast<int>(std::min(cycles, 1e9)) : 0;
  m_state = kRecoveryWait;
}

// Leaving automatic mode during the wait cancels the restart.
void CollisionDetectionComponent::RecoveryWait() {
  if (m_control_mode.get() != kAutomatic) {
    m_state = kReArm;
    return;
  }
  // Counts this call too: 200 cycles move on at the 200th call, while 0 or 1 moves on at the
  // first.
  if (--m_recovery_cycles > 0) return;
  m_state = kRestarting;
}

void CollisionDetectionComponent::Restart() {
  m_detect_collision_flag.set(false);
  // Tried again every cycle until the start is carried out (or a stop request ends it),
  // also where another motors-on or start runs; a start that a stop overtook is stopped
  // again.
  bool tried = false;
  // The start counts as carried out only when the operation returns 0. The ticket from the
  // collision ties the attempt to operator stops made since then.
  const bool started = safety::OperatorStops::TryRun(
      m_ticket, [this] { return start_program_caller(nullptr) == 0; }, [this] { stop_program_caller(); }, tried);
  // Without a successful start the state stays kRestarting, which is what brings about the next
  // attempt.
  if (started) m_state = kReArm;
}
