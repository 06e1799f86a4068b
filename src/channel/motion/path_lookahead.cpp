// The path look-ahead's shell: construction, interface, configuration, hooks and the
// operations that run in other threads.
#include "channel/motion/path_lookahead.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/TimeService.hpp>
#include <rtt/os/threads.hpp>

#include "channel/channel_settings.h"
#include "channel/motion/joint_text.h"
#include "util/helper/peer_binding.h"

// Wires a periodic real-time component to its peers and carries out the stops, starts and resets
// that other threads ask of it, while its own step should not wait for them. Stops go through one
// atomic word, m_stops: the lowest bit says that a stop is asked for, the bits above count the
// stops and give the epoch. RequestStop() sets the bit, TakeAskedStop() carries it out, and
// start() and TryStart() hold a new run back until then. Hooks run under m_mutex, queue and
// sampling state change under m_queue_mutex; where both are taken, m_mutex comes first. Log text
// and client errors leave as reports through m_log.
PathLookahead::PathLookahead(const std::string& name, Planning::PathSamplerNew* sampler, double period,
                             unsigned joint_num, std::vector<unsigned> mu_joint_nums)
    : RTT::TaskContext(name, Stopped),
      m_error_code(kCodeInitial),
      m_update_time_nodes(kUpdateTimeRingSize),
      m_jnt_actual_pos_port("jnt_actual_pos"),
      m_traj_cmd_port("traj_cmd"),
      m_sampled_points_port("sampled_points"),
      m_path_sampler(sampler),
      m_period(ClampedControlPeriod(period)),
      m_joint_num(joint_num),
      m_max_lookahead_num(PointsInHorizon(LookAheadHorizonMs(), m_period, false)),
      m_this_sample_point(std::vector<unsigned int>(mu_joint_nums.begin(), mu_joint_nums.end())),
      m_last_sample_point(std::vector<unsigned int>(mu_joint_nums.begin(), mu_joint_nums.end())),
      m_robot_unit_index(mu_joint_nums.size() >= 2 ? 1 : 0),
      m_mu_joint_nums(std::move(mu_joint_nums)),
      m_limit_box(6, 0.0) {
  if (m_path_sampler != nullptr) m_path_sampler->SetControlPeriod(m_period);
  // One angle set per mechanical unit, sized by its joints and zeroed; the zeros stand until
  // TakeActualAngles() reads the real joints.
  for (unsigned n : m_mu_joint_nums) {
    m_last_sample_angles.emplace_back(n);
    m_last_sample_angles.back().data.setZero();
  }
  // Text, joint and queue room is set aside here, so that filling them later within that size
  // needs no allocation in the cycle.
  m_last_sample_file_name.reserve(kTextCapacity);
  m_actual_pos.reserve(m_joint_num + 8);
  m_traj_queue.Reserve(kQueuedTrajectories, boost::shared_ptr<Planning::TrajectoryNew>());
  RegisterInterface();
  m_log.reset(new CycleReporter<LogReport>("LookaheadLog", kLogReports,
                                           [this](const LogReport& report) { HandleLogReport(report); }));
  // The 1u is a CPU mask, not a CPU number: it pins the thread to the first CPU. The activity is
  // handed over last, since from then on its thread may call into this object, whose ports,
  // operations and reporter have to exist by then.
  RTT::Activity* activity =
      new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, kCyclePeriod, 1u, 0, "path lookahead");
  activity->setPhase(kCyclePhase);
  setActivity(activity);
}

PathLookahead::~PathLookahead() {
  // The order matters: stop() ends the component's run, but its thread goes on until the activity
  // is stopped too, and a step may write through m_log up to that moment. The reporter's callback
  // uses this object, so it goes while the members are still there.
  stop();
  if (getActivity()) getActivity()->stop();
  m_log.reset();
}

bool PathLookahead::InStep() const { return engine()->isSteppedByThisThread(); }

// The writer works on m_staged and m_line_stream, which all lines share, so two threads must not
// write through it at once. Code that may run outside the step asks InStep() first and otherwise
// logs directly, as TakeActualAngles() does.
PathLookahead::ReportWriter PathLookahead::Log(CycleLine::Sink sink) {
  m_staged.kind = LogReport::kLine;
  m_staged.text.sink = sink;
  return ReportWriter(m_log.get(), m_staged, m_line_stream);
}

// Builds its own report instead of using m_staged, so a line being staged is not disturbed. The
// client itself is called later, from HandleLogReport().
void PathLookahead::TellClient(int type, int info) {
  LogReport report;
  report.kind = LogReport::kClientError;
  report.client_type = type;
  report.client_info = info;
  if (m_log) m_log->Post(report);
}

void PathLookahead::HandleLogReport(const LogReport& r) {
  if (r.kind == LogReport::kLine) {
    // A report is either a line of text or a client error. An error that comes before
    // configureHook() has bound the client operation is dropped here.
    r.text.Emit(getName().c_str());
  } else if (m_send_error_info_to_client.ready()) {
    m_send_error_info_to_client(r.client_type, r.client_info);
  }
}

void PathLookahead::RegisterInterface() {
  addPort("sampled_points", m_sampled_points_port).doc("sampled point");
  addPort("traj_cmd", m_traj_cmd_port).doc("trajectory command");
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("joint actual pos");
  // Shows the port a point with its full joint vectors, so that connections can size their buffers
  // before the first write in the cycle.
  m_sampled_points_port.setDataSample(m_this_sample_point);

  // ClientThread operations run in the caller's thread, at the same time as a step, so they have
  // to bring their own locks or atomics.
  addOperation("GetLeftTrajNum", &PathLookahead::GetLeftTrajNum, this, RTT::ClientThread).doc("Get left own thread!");
  addOperation("GetTakenTrajNum", &PathLookahead::GetTakenTrajNum, this, RTT::ClientThread);
  addOperation("ResetLookahead", &PathLookahead::ResetLookahead, this, RTT::ClientThread)
      .doc("Reset state variables and call recover");
  addOperation("SetDynamicsEnable", &PathLookahead::SetDynamicsEnable, this, RTT::ClientThread)
      .doc("Set dynamics contraints enable or not");
  addOperation("IsJogNearSingularity", &PathLookahead::IsJogNearSingularity, this, RTT::ClientThread)
      .doc("Is Jog Near singularity");
  addOperation("RequestStop", &PathLookahead::RequestStop, this, RTT::ClientThread)
      .doc("Stop without waiting: carried out by the look-ahead's next step");
  addOperation("TryStart", &PathLookahead::TryStart, this, RTT::ClientThread)
      .doc("Start without waiting: 0 started, 1 ask again later, -1 refused");
  addOperation("GetStopCount", &PathLookahead::GetStopCount, this, RTT::ClientThread)
      .doc("Stops begun or asked for: the epoch of the points sampled now");
  addOperation("ClearTrajectory", &PathLookahead::ClearTrajectory, this, RTT::ClientThread);
  addOperation("UpdateStateVariables", &PathLookahead::UpdateStateVariables, this, RTT::ClientThread);
  addOperation("GetSafeMoveState", &PathLookahead::GetSafeMoveState, this, RTT::ClientThread).doc("Get safemove state");
  addOperation("IsBoxLimitEnable", &PathLookahead::IsBoxLimitEnable, this, RTT::ClientThread);
  // These four run in the look-ahead's own thread, between its steps, which is why they change
  // m_limit_box and the sampler's box without taking a lock.
  addOperation("SetLimitBox", &PathLookahead::SetLimitBox, this, RTT::OwnThread);
  addOperation("ResetSafeRegion", &PathLookahead::ResetSafeRegion, this, RTT::OwnThread);
  addOperation("StashBoxLimit", &PathLookahead::StashBoxLimit, this, RTT::OwnThread);
  addOperation("RecoverBoxLimit", &PathLookahead::RecoverBoxLimit, this, RTT::OwnThread);
  addOperation("LogUpdateTimeInfor", &PathLookahead::LogUpdateTimeInfor, this, RTT::ClientThread);
  addOperation("LogUpdateTimes", &PathLookahead::LogUpdateTimes, this, RTT::ClientThread)
      .doc("LogUpdateTimeInfor with the hardware's and the planner's timings as given");

  // Attributes are aliases of the members, not copies: other components find them by these names
  // and see each change, so a name is part of the interface and the member has to live as long as
  // the component.
  addAttribute("need_compile", m_need_compile);
  addAttribute("error_code", m_error_code);
  addAttribute("speed_override", m_speed_override);
  addAttribute("received_traj_cmd", m_received_traj_cmd);
  addAttribute("wait_count", m_wait_count);
  addAttribute("traj_num", m_traj_num);
  addAttribute("stop_move_flag", m_stop_move_flag);
  addAttribute("last_sample_line_num", m_last_sample_line_num);
  addAttribute("last_sample_file_name", m_last_sample_file_name);
  addAttribute("path_lookahead_update_time", m_update_time_nodes);
}

bool PathLookahead::configureHook() {
  using util::helper::BindAttribute;
  using util::helper::BindAttributeOrLog;
  using util::helper::BindOperation;
  using util::helper::BindOperationOrLog;
  using util::helper::PeerOfPeer;
  RTT::TaskContext* mp = getPeer("MotionPlanner");
  RTT::TaskContext* pet = getPeer("ProgramExecute");
  RTT::TaskContext* tm = PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::TaskContext* ssl = getPeer("SafeSpeedLimitation");
  // The chain ends at the first binding that fails: the hook then returns false, the component
  // stays unconfigured and the bindings after it are not tried.
  return BindAttributeOrLog(m_hardware_update_time, getPeer("HardwareComponent"), "hardware_update_time",
                            "hardware_update_time is not ready") &&
         BindAttribute(m_motion_planner_update_time, mp, "motion_planner_update_time",
                       "m_motion_planner_update_time") &&
         BindAttributeOrLog(m_jogging_speed_override, getPeer("MotionTask"), "jog_percent",
                            "can't find attribute: m_jogging_speed_override in MotionTask") &&
         BindAttributeOrLog(m_pragrom_speed_override, tm, "prog_percent",
                            "can't find attribute: m_pragrom_speed_override in MotionTask") &&
         BindAttributeOrLog(m_soft_limit_on, tm, "soft_limit_on",
                            "can't find attribute: m_soft_limit_on in PathLookahead") &&
         BindOperation(m_pet_running_caller, pet, "IsPETRunning", "m_pet_running_caller") &&
         BindAttributeOrLog(m_stop_adv_run_flag, pet, "stop_adv_run_flag",
                            "can't find attribute: m_stop_adv_run_flag in ProgramExecuteTask") &&
         BindAttributeOrLog(m_left_traj_in_trap, pet, "left_traj_in_trap",
                            "can't find attribute: m_left_traj_in_trap in ProgramExecuteTask") &&
         BindAttributeOrLog(m_step_mode, tm, "step_mode", "can't find attribute: m_step_mode in ProgramExecuteTask") &&
         BindAttributeOrLog(m_safemove_is_triggered, ssl, "safemove_is_triggered",
                            "can't find attribute: m_safemove_is_triggered in SafeSpeedLimitation") &&
         BindAttributeOrLog(m_safemove_speed, ssl, "safemove_speed",
                            "can't find attribute: m_safemove_speed in SafeSpeedLimitation") &&
         BindAttribute(m_control_mode, tm, "control_mode", "m_control_mode") &&
         BindAttribute(m_dovra_connect_state, pet, "dovra_connect_state", "m_dovra_connect_state") &&
         BindOperation(m_planner_state, mp, "PlannerInInitState", "m_planner_state") &&
         BindOperation(m_planner_points_taken_at_rest, mp, "PointsTakenAtRest", "m_planner_points_taken_at_rest") &&
         BindOperationOrLog(m_send_error_info_to_client, PeerOfPeer(this, "MotionTask", "SimpleMessageServer"),
                            "SendErrorInfoToClient", "m_send_error_info_to_client is not ready") &&
         // Bound once here rather than looked up by name in every cycle.
         BindAttributeOrLog(m_planner_sampled_point_num, mp, "sampled_point_num", "sampled_point_num is not ready");
}

bool PathLookahead::startHook() {
  std::lock_guard<std::recursive_mutex> hooks(m_mutex);
  // A stop asked for before this start ended with the run it was asked of.
  unsigned long long stops = m_stops.load(std::memory_order_acquire);
  // Clears the request bit but keeps the count: 7 (count 3, asked) becomes 6 (count 3, not asked).
  // The epoch therefore does not go back, and the first step of the new run does not stop it
  // again.
  while ((stops & 1u) != 0 && !m_stops.compare_exchange_weak(stops, stops - 1, std::memory_order_acq_rel)) {
  }
  m_safemove_state = false;
  // Stepped by hand (a slave activity), it samples what comes whenever it is stepped.
  m_on_own_thread = dynamic_cast<RTT::Activity*>(getActivity()) != nullptr;
  // Without a reading of the joints there is no pose to sample from, so the start is refused.
  if (!UpdateStateVariables()) {
    LOG(ERROR) << "Could not read joint states in PathLookahead::startHook";
    return false;
  }
  return true;
}

// Runs inside TaskContext::stop(), in whichever thread carries the stop out. Both mutexes are
// recursive, as that thread may already hold them, for instance when TakeAskedStop() called
// stop().
void PathLookahead::stopHook() {
  std::lock_guard<std::recursive_mutex> hooks(m_mutex);
  std::lock_guard<std::recursive_mutex> queue(m_queue_mutex);
  EmptyQueue();
  // stop() has set this mark just before: kDropAll for an ordinary stop, or the time of the
  // request, so that trajectories made for the next run survive a stop that was carried out late.
  DropWaitingTrajectories(m_drop_made_before.load(std::memory_order_acquire));
  m_wait_count = 0;
  m_safemove_state = false;
  m_tagger = Planning::SampledPointTagger();
}

void PathLookahead::errorHook() {
  // On the look-ahead's thread every 0.5 ms while in error: never wait for a lock here.
  std::unique_lock<std::recursive_mutex> hooks(m_mutex, std::try_to_lock);
  std::unique_lock<std::recursive_mutex> queue(m_queue_mutex, std::try_to_lock);
  // A lock held elsewhere means that nothing is done this time; the next call tries again.
  if (!hooks.owns_lock() || !queue.owns_lock()) return;
  // A stop asked for goes first. Once it is carried out, stopHook() has emptied the queue already,
  // so there is nothing left to do here.
  if (TakeAskedStop()) return;
  m_safemove_state = false;
  EmptyQueue();
}

// ------------------------------------------------------------- stop and start

RTT::base::TaskCore::TaskState PathLookahead::getTaskState() const {
  // Others see Stopped from the moment a stop is asked for, though the step may still be running.
  // Code here that needs the real state calls TaskContext::getTaskState() by name.
  const TaskState state = TaskContext::getTaskState();
  if ((state == Running || state == RunTimeError) && StopUnderWay()) return Stopped;
  return state;
}

// A stop is under way while some thread is inside stop(), or while the request bit is set on a
// running component. The state has to come from TaskContext: the override above calls this method,
// and the two would call each other without end.
bool PathLookahead::StopUnderWay() const {
  if (m_stops_under_way.load(std::memory_order_acquire) > 0) return true;
  // A request that came as the look-ahead stopped by itself asks nothing of a stopped one.
  const TaskState state = TaskContext::getTaskState();
  return (m_stops.load(std::memory_order_acquire) & 1u) != 0 && (state == Running || state == RunTimeError);
}

// Returns false where nothing runs that could be stopped, and true where a stop is asked for, by
// this call or an earlier one. It takes no lock, so a real-time caller can use it.
bool PathLookahead::RequestStop() {
  const TaskState state = TaskContext::getTaskState();
  if (state != Running && state != RunTimeError) return false;
  // One more stop, asked for: the points sampled from now on carry the new count.
  unsigned long long stops = m_stops.load(std::memory_order_acquire);
  if ((stops & 1u) != 0) return true;
  // The time is stored before the bit is set: a stop() that sees the bit reads this time to decide
  // which trajectories to keep.
  m_stop_asked_at.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count(),
                        std::memory_order_release);
  // Adding 3 raises the count by one and sets the bit in a single exchange: 4 (count 2) becomes 7
  // (count 3, asked). If another thread sets the bit first, the loop ends without adding, so two
  // requests at once count as one stop.
  while ((stops & 1u) == 0 && !m_stops.compare_exchange_weak(stops, stops + 3, std::memory_order_acq_rel)) {
  }
  return true;
}

// Takes the epoch and the request from one load, so that they belong together: 7 gives epoch 3 and
// a stop to carry out.
bool PathLookahead::TakeAskedStop() {
  const unsigned long long stops = m_stops.load(std::memory_order_acquire);
  m_epoch = stops >> 1;
  if ((stops & 1u) == 0) return false;
  // With the lock held elsewhere the stop is left for a later step, but true is still returned:
  // the caller must do no work on the stopped motion's queue in the meantime.
  std::unique_lock<std::recursive_mutex> hooks(m_mutex, std::try_to_lock);
  if (hooks.owns_lock()) stop();
  return true;
}

bool PathLookahead::stop() {
  // A count rather than a flag, since several threads may be in stop() at once; StopUnderWay()
  // holds until the last one has left.
  m_stops_under_way.fetch_add(1, std::memory_order_acq_rel);
  // The stop begins: one asked for is taken up, any other is one more.
  unsigned long long stops = m_stops.load(std::memory_order_acquire);
  // Either way a stop adds one to the count in total. One asked for was counted by RequestStop(),
  // so 7 becomes 6; any other goes from 4 to 6. Both end at count 3 with the bit clear. The count
  // also rises where the component turns out not to be running.
  while (!m_stops.compare_exchange_weak(stops, (stops & 1u) != 0 ? stops - 1 : stops + 2,
                                        std::memory_order_acq_rel)) {
  }
  // A successful exchange leaves `stops` at the value from before it, so the bit still tells
  // whether this stop had been asked for.
  const bool asked = (stops & 1u) != 0;
  // A stop carried out for a request keeps what was made after the request.
  m_drop_made_before.store(asked ? m_stop_asked_at.load(std::memory_order_acquire) : kDropAll,
                           std::memory_order_release);
  // Runs stopHook() in this call, so the mark for what to drop has to be stored before this line.
  const bool stopped = TaskContext::stop();
  // One that could not be carried out (the step under way did not end within the stop's
  // time-out) leaves a stop asked for as it found it, for the look-ahead's next step to carry
  // out: it runs on, and no step may sample the stopped motion's queue meanwhile.
  if (!stopped && asked) {
    const TaskState state = TaskContext::getTaskState();
    if (state == Running || state == RunTimeError) {
      unsigned long long now = m_stops.load(std::memory_order_acquire);
      // Puts back the bit that was cleared above without counting again: 6 becomes 7, still count
      // 3. If a new request has set it meanwhile, the loop has nothing to do.
      while ((now & 1u) == 0 && !m_stops.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel)) {
      }
    }
  }
  // Whoever brings the count from 1 to 0 wakes the waiters. While another stop() is still inside,
  // StopUnderWay() would send them back to waiting anyway.
  if (m_stops_under_way.fetch_sub(1, std::memory_order_acq_rel) == 1) NotifyStopCarriedOut();
  return stopped;
}

void PathLookahead::NotifyStopCarriedOut() {
  // Without waiters, the usual case, a stop costs the step one load and no system call.
  if (m_stop_waiters.load(std::memory_order_acquire) == 0) return;
  // Only tried: the look-ahead's own step may carry the stop out, and a waiter holding the
  // lock (an ordinary thread, which may be held off its CPU there) either looks at the stop
  // before it waits or wakes within a slice of its wait.
  { std::unique_lock<std::mutex> lock(m_stop_wait_mutex, std::try_to_lock); }
  m_stop_carried.notify_all();
}

// Returns whether the stop was carried out in time. A time-out of 0 does not wait at all: it looks
// once more and returns.
bool PathLookahead::WaitStopCarriedOut(double timeout_s) {
  if (!StopUnderWay()) return true;
  // Registered before the stop is looked at again: a stop that ends after this line sees a waiter
  // and notifies, one that ended before it is found by the check below.
  m_stop_waiters.fetch_add(1, std::memory_order_acq_rel);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  const Clock::duration slice =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kStopWaitSlice));
  std::unique_lock<std::mutex> lock(m_stop_wait_mutex);
  if (m_stop_wait_seam) m_stop_wait_seam();
  bool carried = !StopUnderWay();
  for (Clock::time_point now = Clock::now(); !carried && now < deadline; now = Clock::now()) {
    // Waits in slices because a notification can be missed, its sender having only tried the lock.
    // A missed one then costs at most one slice, and the last slice is cut off at the deadline.
    m_stop_carried.wait_for(lock, std::min<Clock::duration>(slice, deadline - now));
    carried = !StopUnderWay();
  }
  m_stop_waiters.fetch_sub(1, std::memory_order_acq_rel);
  return carried;
}

bool PathLookahead::start() {
  // On the look-ahead's own thread there is no waiting: a step that waited for itself to end would
  // use up the whole time-out.
  if (!engine()->isSelf()) {
    // A stop asked for and not yet taken up by the look-ahead's step is carried out here, as
    // this caller's own stop would be; one that its step carries out is waited for, both
    // within one bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStopCarryTimeout);
    if (StopUnderWay()) stop();
    // The time spent in stop() counts against the same deadline. It may have used all of it, so
    // the rest is cut off at 0, which leaves one last look.
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    if (!WaitStopCarriedOut(std::max(0.0, left.count()))) {
      LOG(ERROR) << getName() << ": not started, its stop was not carried out within " << kStopCarryTimeout << " s";
      return false;
    }
  }
  return TaskContext::start();
}

// The start for callers that must not wait. Whatever start() would wait for, a stop under way or a
// lock, gives kStartLater here, and the caller asks again.
int PathLookahead::TryStart() {
  if (StopUnderWay()) return kStartLater;
  std::unique_lock<std::recursive_mutex> hooks(m_mutex, std::try_to_lock);
  if (!hooks.owns_lock()) return kStartLater;
  std::unique_lock<std::recursive_mutex> queue(m_queue_mutex, std::try_to_lock);
  // Looked at a second time because a stop may have been asked for between the first look and the
  // taking of the locks.
  if (!queue.owns_lock() || StopUnderWay()) return kStartLater;
  const TaskState state = TaskContext::getTaskState();
  // Already running counts as started; the start hook is not run again, so the queue and the
  // sampling state stay as they are.
  if (state == Running || state == RunTimeError) return kStarted;
  // With both locks held no hook runs elsewhere and no other start comes between: the start
  // hook takes them again, as the same thread, without waiting.
  return TaskContext::start() ? kStarted : kStartRefused;
}

// The callers hold m_queue_mutex. The pending point and the atomic count belong to the queue's
// contents and have to be cleared with it, or a point of a dropped trajectory would still count as
// waiting.
void PathLookahead::EmptyQueue() {
  m_traj_queue.clear();
  m_point_pending = false;
  m_traj_count.store(0, std::memory_order_release);
}

// Puts sampling back to the start of a path at the robot's present joints. The state is reset even
// when the joints can't be read; the result tells just about that reading.
bool PathLookahead::UpdateStateVariables() {
  std::lock_guard<std::recursive_mutex> queue(m_queue_mutex);
  m_looking_s = 0.0;
  m_received_traj_cmd = false;
  m_looking_step = 0;
  m_step_retreats = 0;
  m_need_compile = true;
  EmptyQueue();
  return TakeActualAngles();
}

bool PathLookahead::TakeActualAngles() {
  m_actual_pos.assign(m_joint_num, 0.0);
  // Only a port that has never received a value fails here. An old reading, already read before,
  // is accepted.
  if (m_jnt_actual_pos_port.read(m_actual_pos) == RTT::NoData) return false;
  // The arm's joints come first in the sample, then the track's.
  const std::size_t arm = m_mu_joint_nums.size() >= 2 ? 1 : 0;
  std::size_t needed = 0;
  for (unsigned n : m_mu_joint_nums) needed += n;
  // Checked before anything is copied, so a sample that is too short leaves the angles from before
  // untouched. Values beyond those needed are ignored.
  if (m_actual_pos.size() < needed) {
    auto line = [&](auto&& out) {
      out << getName() << ": jnt_actual_pos holds " << m_actual_pos.size() << " values, " << needed << " expected";
    };
    if (InStep()) {
      line(Log(CycleLine::kError));
    } else {
      line(LOG(ERROR));
    }
    return false;
  }
  std::size_t k = 0;
  // The sample's order differs from the order of the units. With joint counts {1, 6}, 7 values are
  // needed: the first 6 go to unit 1, the arm, and the seventh to unit 0. With a single unit, the
  // arm is unit 0 and takes them in order.
  for (unsigned j = 0; j < m_mu_joint_nums[arm]; ++j) m_last_sample_angles[arm](j) = m_actual_pos[k++];
  for (std::size_t u = 0; u < m_mu_joint_nums.size(); ++u) {
    if (u == arm) continue;
    for (unsigned j = 0; j < m_mu_joint_nums[u]; ++j) m_last_sample_angles[u](j) = m_actual_pos[k++];
  }
  return true;
}

void PathLookahead::ClearTrajectory() {
  std::lock_guard<std::recursive_mutex> queue(m_queue_mutex);
  // Takes m_queue_mutex again, which is recursive. Holding it over the whole method keeps a step
  // from sampling between the reset and the dropping of the waiting trajectories.
  UpdateStateVariables();
  DropWaitingTrajectories();
  m_wait_count = 0;
  m_safemove_state = false;
}

void PathLookahead::ResetLookahead() {
  {
    std::lock_guard<std::recursive_mutex> queue(m_queue_mutex);
    DropWaitingTrajectories();
    UpdateStateVariables();
    m_safemove_state = false;
  }
  // Called once the queue lock is released, so that no other thread waits for the queue while
  // recover() runs.
  recover();
}

void PathLookahead::SetDynamicsEnable(bool enable) {
  std::lock_guard<std::recursive_mutex> queue(m_queue_mutex);
  m_path_sampler->SetDynamicsEnable(enable);
}

// ------------------------------------------------------------- Cartesian box limit

void PathLookahead::SetLimitBox(std::vector<double> box) {
  // A list of another length is ignored, and the box set before stays in force.
  if (box.size() != 6) return;
  bool any = false;
  // One value further from zero than kBoxZero turns the limit on. A box of zeros turns it off, but
  // is still passed on and remembered.
  for (double v : box) any = any || std::fabs(v) > kBoxZero;
  m_box_limit_enable = any;
  m_path_sampler->SetLimitBox(box[0], box[1], box[2], box[3], box[4], box[5]);
  m_limit_box = box;
}

void PathLookahead::ResetSafeRegion() {
  m_box_limit_enable = false;
  m_path_sampler->ResetSafeRegion();
  m_limit_box.assign(6, 0.0);
}

void PathLookahead::StashBoxLimit() {
  // Lifts the limit in the sampler alone. The flag and m_limit_box stay, so that RecoverBoxLimit()
  // can set the same box again; ResetSafeRegion() clears both, after which there is nothing to
  // recover.
  if (m_box_limit_enable) m_path_sampler->ResetSafeRegion();
}

void PathLookahead::RecoverBoxLimit() {
  if (m_box_limit_enable && m_limit_box.size() == 6) SetLimitBox(m_limit_box);
}

// ------------------------------------------------------------- diagnostics

void PathLookahead::PrintDebugInfo() {
  // The index is compared with the size of each list before use, so a point without data for this
  // unit leaves out its lines instead of reading past the end.
  const std::size_t u = static_cast<std::size_t>(m_robot_unit_index);
  const Planning::MgPathPoint& now = m_this_sample_point;
  const Planning::MgPathPoint& last = m_last_sample_point;
  const CycleLine::Sink e = CycleLine::kError;
  Log(e) << "-------------------------------------------------";
  Log(e) << "this_s:" << now.s;
  if (u < m_last_sample_angles.size()) Log(e) << "m_last_sample_angle = " << JointsText(m_last_sample_angles[u]);
  if (u < now.mu_points.size()) Log(e) << "m_this_sample_point.q = " << JointsText(now.mu_points[u].jnt_angle);
  Log(e) << "Last trajectory line number is " << m_last_sample_line_num;
  Log(e) << "Looking step = " << m_looking_step;
  if (u < last.mu_points.size()) Log(e) << "m_last_sample_point.pos = " << PositionText(last.mu_points[u].frame);
  if (u < now.mu_points.size()) Log(e) << "m_this_sample_point.pos = " << PositionText(now.mu_points[u].frame);
  Log(e) << "m_last_sample_point.sdmax = " << last.path_constraints.sdmax;
  Log(e) << "m_this_sample_point.sdmax = " << now.path_constraints.sdmax;
  // Everything below reads through both trajectory pointers, so the report ends here when either
  // is null, for instance before a first point was sampled.
  if (!last.traj_ptr) {
    Log(e) << "m_last_sample_point.traj_ptr is Null pointer";
    return;
  }
  if (!now.traj_ptr) {
    Log(e) << "m_this_sample_point.traj_ptr is Null pointer";
    return;
  }
  const Planning::TrajectoryNew& a = *last.traj_ptr;
  const Planning::TrajectoryNew& b = *now.traj_ptr;
  Log(e) << "m_last_sample_point.traj_ptr->GetLineNum() = " << a.GetLineNum() << ", type = " << a.m_desc.traj_type;
  Log(e) << "m_this_sample_point.traj_ptr->GetLineNum() = " << b.GetLineNum() << ", type = " << b.m_desc.traj_type;
  Log(e) << "m_last_sample_point.traj_ptr->GetStartS() = " << a.GetStartS();
  Log(e) << "m_last_sample_point.traj_ptr->GetEndS() = " << a.GetEndS();
  Log(e) << "m_this_sample_point.traj_ptr->GetStartS() = " << b.GetStartS();
  Log(e) << "m_this_sample_point.traj_ptr->GetEndS() = " << b.GetEndS();
  Log(e) << "m_last_sample_point.traj_ptr->GetPathLength() = " << a.GetPathLength()
           << ", is too short = " << (a.m_zero_length ? 1 : 0);
  Log(e) << "m_this_sample_point.traj_ptr->GetPathLength() = " << b.GetPathLength()
           << ", is too short = " << (b.m_zero_length ? 1 : 0);
  Log(e) << "-------------------------------------------------";
}

bool PathLookahead::LogUpdateTimeInfor() {
  // Uses the timings bound from the peers; a caller that holds its own copies passes them to
  // LogUpdateTimes() directly.
  return LogUpdateTimes(m_hardware_update_time.get(), m_motion_planner_update_time.get());
}

bool PathLookahead::LogUpdateTimes(const HardwareTimeRing& hardware, const MpUpdateTimeRing& planner) {
  LOG(ERROR) << "采样点数据丢失  m_sampled_point_port.clear()";
  PlUpdateTimeRing own;
  {
    // The ring is copied under the lock and printed from the copy, so the step that fills it is
    // not held up by the slow logging.
    std::lock_guard<std::mutex> timing(m_timing_mutex);
    own = m_update_time_nodes;
  }
  const int64_t now = RTT::os::TimeService::Instance()->getNSecs();
  // Stamps are in nanoseconds: a difference of 500000 prints as 0.5 ms.
  auto ms = [](int64_t dt) { return dt * 1e-6; };
  LOG(ERROR) << "MOTION_PREPARING,motion_planner,update time:";
  // There is no cycle before the first entry, so its ds is its whole start stamp in ms, not a
  // period. The same holds for the two lists below.
  int64_t previous = 0;
  int i = 0;
  for (const mp_update_time_nodes& r : planner) {
    LOG(ERROR) << std::fixed << "i=" << i++ << " start=" << r.start << " t1=" << r.t1 << " t2=" << r.t2
               << " end=" << r.end << " dt12=" << ms(r.t2 - r.t1) << " dt=" << ms(r.end - r.start)
               << " ds=" << ms(r.start - previous);
    previous = r.start;
  }
  // An empty ring has no last entry to measure from; dt is then the present time itself.
  LOG(ERROR) << std::fixed << "log_time = " << now
             << " dt=" << (planner.empty() ? ms(now) : ms(now - planner.back().start));
  LOG(ERROR) << "hardware,update time:";
  previous = 0;
  i = 0;
  for (const hw_update_time_nodes& r : hardware) {
    // The cycle's start, then its 13 stamps in the order the cycle takes them.
    const int64_t start = r.cycle_start;
    const int64_t t[13] = {r.exchange_done,      r.planner_start,      r.planner_done,       r.feedback_done,
                           r.safety_input_done,  r.safety_output_done, r.digital_input_done, r.digital_output_done,
                           r.analog_output_done, r.analog_input_done,  r.profinet_done,      r.ethernet_ip_done,
                           r.cycle_end};
    // Each step is measured from the stamp before it, dt1 from the cycle's start. The last is
    // different: d13 is the length of the whole cycle, from start to t13, not the time since t12.
    LOG(ERROR) << std::fixed << "i=" << i++ << " "
               << " start = " << start << " t1=" << t[0] << " dt1=" << ms(t[0] - start) << " t2 = " << t[1]
               << " d2=" << ms(t[1] - t[0]) << "   t3=" << t[2] << " d3=" << ms(t[2] - t[1]) << "\n t4=" << t[3]
               << " d4=" << ms(t[3] - t[2]) << " t5=" << t[4] << " d5=" << ms(t[4] - t[3]) << " t6=" << t[5]
               << " d6=" << ms(t[5] - t[4]) << "   t7=" << t[6] << " d7=" << ms(t[6] - t[5]) << "\n t8=" << t[7]
               << " d8=" << ms(t[7] - t[6]) << " t9=" << t[8] << " d9=" << ms(t[8] - t[7]) << " t10=" << t[9]
               << " d10=" << ms(t[9] - t[8]) << "   t11=" << t[10] << " d11=" << ms(t[10] - t[9]) << "\n t12=" << t[11]
               << " d12=" << ms(t[11] - t[10]) << " t13=" << t[12] << " d13=" << ms(t[12] - start)
               << " ds=" << ms(start - previous);
    previous = start;
  }
  LOG(ERROR) << "path_lookahead,update time:";
  previous = 0;
  i = 0;
  // Here d_time is the length of a step and ds the time from one start to the next: a ds well
  // above the period shows a step that came late, a long d_time one that took long itself.
  for (const pl_update_time_nodes& r : own) {
    LOG(ERROR) << std::fixed << "i=" << i++ << " start = " << r.start << " end = " << r.end
               << " d_time = " << ms(r.end - r.start) << " ds=" << ms(r.start - previous);
    previous = r.start;
  }
  return true;
}
