// ForceControlComponent: construction, configuration, the cycle, deactivation, reset and
// stop handling, the user configuration, diagnostic output and the supervision alarms.
#include "channel/force/force_control_component.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <thread>

#include <glog/logging.h>
#include <kdl/frames_io.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "alarm/alarm_manager.h"
#include "model/quaternion.h"
#include "model/robot_model.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttributeOrLog;
using util::helper::BindOperation;

const std::array<std::string, 10> g_fc_supv_alarm_codes = {
    "", "41410", "41411", "41412", "41413", "41414", "41415", "41416", "41417", "41409"};

// Casting to unsigned folds both kinds of unknown code into one comparison: -1 becomes 4294967295,
// which is above 8 and so picks index 9, "41409", just as 12 does. The returned reference points
// into the static table, so it outlives any lock held while the code was read.
const std::string& FcSupvAlarmCode(int code) {
  const unsigned index = static_cast<unsigned>(code);
  return g_fc_supv_alarm_codes[index <= 8u ? index : 9u];
}

ForceSensorConf MakeForceSensorConf(int32_t opto_sample_para, int32_t ati_sample_para1, int32_t ati_sample_para2) {
  ForceSensorConf conf;
  // The sign is dropped in 64 bits because negating the smallest int32_t would overflow. Only the
  // low 16 bits survive the mask below: -70000 becomes 70000 and is sent as 4464.
  const int64_t opto = opto_sample_para < 0 ? -static_cast<int64_t>(opto_sample_para) : opto_sample_para;
  conf.words[1] = static_cast<uint32_t>(opto) & 0xFFFFu;
  conf.words[2] = static_cast<uint32_t>(ati_sample_para1);
  conf.words[3] = static_cast<uint32_t>(ati_sample_para2);
  return conf;
}

void CFrameToKDLFrame(const CFrame& in, KDL::Frame& out) {
  // Only the position is scaled, so a stored x of 250 becomes 0.25; the quaternion has no unit.
  out.p = KDL::Vector(in.x * 0.001, in.y * 0.001, in.z * 0.001);
  out.M = Model::Quaternion(in.q1, in.q2, in.q3, in.q4).ToRotation();
}

namespace {

constexpr std::size_t kMaxSetPointValues = 14;  // 7 positions and 7 feed-forward torques
constexpr std::size_t kTriggerRoom = 8;

// Six stored values (the records are packed: read through a pointer, not bound by reference).
std::vector<double> Six(const double* values) { return std::vector<double>(values, values + 6); }

// A stored count as an int: non-numbers count 0, values beyond the range are cut to it.
int TruncatedCount(double value) {
  // NaN is the one value that differs from itself. It has to be caught first, since it would pass
  // both range checks and its conversion to int is undefined. Other values lose their fraction
  // towards zero: 2.9 gives 2, 1e12 gives 2147483647.
  if (!(value == value)) return 0;
  if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

Control::SensorConfig AlgoSensorConfig(const FCSensorConfiguration& stored, double period) {
  Control::SensorConfig config;  // zeros, identity mounting
  ForceControlParaManager::SensorConf2AlgoData(stored, config);
  // Set after the conversion so that the rate follows the control period: 0.004 s gives 250 Hz.
  // The period must not be zero, which the constructor checks before it calls this.
  config.m_sampleFreq = 1.0 / period;
  return config;
}

}  // namespace

// A null model gives a joint count of 0 in the initializers, so that the body is reached and can
// throw. The buffers come first, then the ports and operations, then the algorithm, which needs
// the stored sensor parameters. The initial state Stopped lets RTT accept start() without a
// configure() before it.
ForceControlComponent::ForceControlComponent(Model::MechUnitModel* model, double period, AlarmManager* alarms)
    : RTT::TaskContext("ForceControlComponent", Stopped),
      m_model(model),
      m_period(period),
      m_joint_num(model != nullptr ? model->GetJointNum() : 0),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()) {
  // Written as a negated comparison so that a NaN period is refused along with zero and negative
  // ones; an infinite period needs the separate test.
  if (model == nullptr || !(period > 0.0) || !std::isfinite(period)) {
    throw std::logic_error("Force control needs a unit model and a positive period");
  }
  // At least six entries even for an arm with fewer joints; a seven-joint arm gets seven. The
  // reserves below let a longer set-point or a few triggers be copied in the cycle without
  // allocating.
  const std::size_t n = std::max<std::size_t>(6, m_joint_num);
  m_planned_cmd.first.assign(n, 0.0);
  m_planned_cmd.first.reserve(kMaxSetPointValues);
  m_planned_cmd.second.reserve(kTriggerRoom);
  m_fc_planned_cmd.first.assign(n, 0.0);
  m_fc_planned_cmd.second.reserve(kTriggerRoom);
  m_jnt_actual_pos.assign(n, 0.0);
  m_jnt_actual_vel.assign(n, 0.0);
  m_idle_fc_cmd.assign(n, 0.0);
  m_ft_raw.assign(6, 0.0);
  m_ft_sensor_info.ft.assign(6, 0.0);
  m_sensor_resolution.assign(6, 0.0);
  m_reporter.reset(new CycleReporter<CycleReport>("fc_reports", kQueuedReports,
                                                  [this](const CycleReport& r) { HandleReport(r); }));

  addPort("jnt_actual_pos", m_actual_pos_port).doc("joint actual pos, input port");
  addPort("jnt_actual_vel", m_actual_vel_port).doc("joint velocity, input port");
  addPort("jnt_actual_ft_raw", m_ft_raw_port).doc("joint force torque raw data, input port");
  addPort("jnt_planned_pos", m_planned_port).doc("joint planned pos, input port");
  addPort("jnt_ft_planned_pos", m_ft_planned_port).doc("force control joint planned pos, output port");
  addPort("fc_test_data", m_test_data_port).doc("force control test data, output port");
  addPort("force_sensor_config_port", m_sensor_config_port).doc("force sensor config data, output port");
  // Connections keep room for a whole set-point and a few triggers: forwarding allocates nothing.
  m_ft_planned_port.setDataSample(
      JntPosCmd(std::vector<double>(kMaxSetPointValues, 0.0),
                std::vector<boost::shared_ptr<Planning::Trigger>>(kTriggerRoom)));

  addAttribute(util::helper::AtomicAttribute("force_control_act", m_force_control_act));

  using C = ForceControlComponent;
  // No execution thread is given, so RTT's default applies and an operation runs in its caller's
  // thread, alongside the cycle. A body that touches the algorithm therefore has to take
  // m_fc_mutex or go through the command queue.
  addOperation("UpdateFCUserConf", &C::UpdateFCUserConfiguration, this);
  addOperation("UpdateSensorConf", &C::UpdateFCSensorConfiguration, this);
  addOperation("ResetForceControl", &C::ResetForceControl, this);
  addOperation("OutputCurrentPos", &C::OutputCurrentPos, this);
  addOperation("OutputCurrentPose", &C::OutputCurrentPose, this);
  addOperation("OutputFCState", &C::OutputFCState, this);
  addOperation("SetRefMoveRamp", &C::SetRefMoveRamp, this);
  addOperation("SetRefFTRamp", &C::SetRefFTRamp, this);
  addOperation("FCPETStopHandler", &C::PETStopProgHandler, this);
  addOperation("OutputForceSensorData", &C::OutputForceSensorData, this);
  addOperation("GetForceSensorMonitorData", &C::GetForceSensorMonitorData, this);
  addOperation("SetFCLoadIDDataLog", &C::SetFCLoadIDDataLog, this);
  addOperation("GetFCSupvErrorCode", &C::GetFCSupvErrorCode, this);

  ForceControlParaManager* params = ForceControlParaManager::Instance();
  const boost::shared_ptr<FCSensorConfiguration> stored = params->GetSensorConfiguration();
  if (!params->Init() || !stored) throw std::logic_error("Force control para invalid");
  const Control::SensorConfig config = AlgoSensorConfig(*stored, period);
  m_fc.reset(new Control::ForceControl(model, period, config));
  for (int i = 0; i < 6; ++i) {
    m_sensor_bias(i) = config.m_bias[i];
    m_sensor_resolution[i] = config.m_resolution[i];
  }
  m_sensor_conf = MakeForceSensorConf(stored->optoforce_sample_para, stored->ati_sample_para1,
                                      stored->ati_sample_para2);
  m_fc->FcSetFrameWorldToBase(KDL::Frame::Identity());
  // Must stay after m_fc is created, because the update dereferences it. Unlike the sensor
  // parameters above, a missing user configuration is no error and leaves the algorithm's own
  // settings.
  const boost::shared_ptr<FCUserConfiguration> user = params->GetFCUserConfiguration();
  if (user) UpdateFCUserConfiguration(*user);
}

ForceControlComponent::~ForceControlComponent() {
  stop();
  // The hardware cycle must not step a half-destroyed component.
  if (getActivity() != nullptr) getActivity()->stop();
}

// --- Configuration ----------------------------------------------------------------------------------

bool ForceControlComponent::configureHook() {
  RTT::TaskContext* task = getPeer("MotionTask");
  RTT::TaskContext* hardware = util::helper::PeerAt(task, "HardwareComponent");
  if (hardware == nullptr || hardware->getActivity() == nullptr) {
    LOG(ERROR) << "Force control: no HardwareComponent activity to run on (peer of MotionTask)";
    return false;
  }
  // The slave activity has no thread: it runs when the hardware component executes it, in that
  // component's thread. OnCycleThread depends on this. The task context takes ownership of the
  // activity.
  if (!setActivity(new RTT::extras::SlaveActivity(hardware->getActivity()))) return false;

  RTT::TaskContext* pet = getPeer("ProgramExecute");
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::TaskContext* task_manager = task->getPeer("TaskManager");
  // The first name that cannot be bound fails the whole configuration. The cycle calls
  // m_is_motion_moving_caller without asking whether it is ready, so it must not start with that
  // one unbound.
  if (!BindOperation(m_update_pet_pos, pet, "UpdateCurPosition", "m_update_pet_pos") ||
      !BindOperation(m_setup_fcref_trigg_caller, pet, "SetupStartPointTrigger", "m_setup_fcref_trigg_caller") ||
      !BindOperation(m_reset_planner, planner, "ResetMove", "m_reset_planner") ||
      !BindOperation(m_is_motion_moving_caller, planner, "IsMoving", "m_is_motion_moving_caller")) {
    return false;
  }
  if (!BindAttributeOrLog(m_prog_override, task_manager, "prog_percent",
                          "Can't find attribute: m_prog_override in ForceControlComponent") ||
      !BindAttributeOrLog(m_control_mode, task_manager, "control_mode",
                          "can't find attribute: m_control_mode in ForceControlComponent") ||
      !BindAttributeOrLog(m_is_pet_paused_in_fc_act_mode, pet, "paused_in_fc_act_mode",
                          "can't find attribute: m_is_pet_paused_in_fc_act_mode in ForceControlComponent")) {
    return false;
  }

  const boost::shared_ptr<FCSensorConfiguration> stored = ForceControlParaManager::Instance()->GetSensorConfiguration();
  if (!stored) {
    LOG(ERROR) << "Get sensor conf failed";
    return false;
  }
  std::lock_guard<RTT::os::Mutex> fc(m_fc_mutex);
  // Replaces the values the constructor took from the converted configuration with those of the
  // stored record. The lock covers only this copy; the record is fetched before it is taken.
  m_sensor_resolution.assign(stored->resolution, stored->resolution + 6);
  return true;
}

bool ForceControlComponent::startHook() {
  // Takes a sample left over from before the start, so that the first cycle does not see it as new
  // data and forward an outdated set-point. Without any sample m_planned_cmd stays as it was.
  m_planned_port.read(m_planned_cmd, true);
  return true;
}

void ForceControlComponent::stopHook() {}

// --- The cycle ---------------------------------------------------------------------------------------

void ForceControlComponent::updateHook() {
  // No exception may reach the hardware component's thread. Code -1 maps to "41409", and the
  // output is switched off. error() then puts the component into RTT's run-time error state, where
  // errorHook replaces updateHook, so no further cycle runs until the component is recovered.
  try {
    Cycle();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Force control cycle failed: " << e.what();
    RaiseSupervisionAlarm(-1);
    error();
  } catch (...) {
    LOG(ERROR) << "Force control cycle failed";
    RaiseSupervisionAlarm(-1);
    error();
  }
}

void ForceControlComponent::Cycle() {
  // Held for the whole cycle, so an operation that takes the same mutex sees the algorithm between
  // two cycles, never in the middle of one.
  std::lock_guard<RTT::os::Mutex> fc(m_fc_mutex);
  bool ran_all = false;
  // Commands run before the inputs are read and the mode is tested, so what they change already
  // counts in this cycle.
  m_cmd_list.Apply(*this, ran_all);
  // Fired settings follow the requests posted before them: while the queue is busy they wait too.
  if (ran_all) RunHandedOver();
  if (!ReadInputs()) {
    LOG(ERROR) << "Force control: mining robot data failed";
    error();
    return;
  }
  if (m_work_mode.load() != kNormalMode) {
    LoadIdStep();
  } else {
    NormalStep();
  }
  m_test_data = m_fc->GetTestData();
  m_test_data_port.write(m_test_data);
}

// With the copy-old flag set, a port reports NoData only while it has never delivered a sample; an
// old sample is taken again and passes. One missing input ends the cycle before the algorithm is
// stepped.
bool ForceControlComponent::ReadInputs() {
  if (m_actual_pos_port.read(m_jnt_actual_pos, true) == RTT::NoData) {
    LOG(ERROR) << "Actual pos read failed";
    return false;
  }
  if (m_actual_vel_port.read(m_jnt_actual_vel, true) == RTT::NoData) {
    LOG(ERROR) << "Actual vel read failed";
    return false;
  }
  if (m_ft_raw_port.read(m_ft_sensor_info, true) == RTT::NoData) {
    LOG(ERROR) << "Actual ft raw data read failed";
    return false;
  }
  // m_ft_raw keeps its six entries whatever the sensor sends: extra values are ignored, and a
  // shorter sample leaves the previous values in the remaining entries.
  const std::size_t n = std::min<std::size_t>(6, m_ft_sensor_info.ft.size());
  for (std::size_t i = 0; i < n; ++i) m_ft_raw[i] = m_ft_sensor_info.ft[i];
  m_have_actual = true;
  return true;
}

void ForceControlComponent::NormalStep() {
  // Either condition alone is enough. On deactivation the active flag falls at once in the
  // requesting thread, while the frame type follows only when the queued step runs, so
  // pass-through begins without waiting for the queue.
  if (!m_force_control_act.load() || m_fc_frame_type.load() == kNoFrame) {
    // Pass-through: each new planner sample goes on unchanged, triggers included.
    if (m_planned_port.read(m_planned_cmd, true) == RTT::NewData) {
      m_ft_planned_port.write(m_planned_cmd);
      // Keeps the corrected set-point equal to the one last forwarded. The smaller size limits the
      // copy: with 14 values for a seven-joint arm, the seven positions are copied and the torques
      // are left out.
      const std::size_t n = std::min(m_planned_cmd.first.size(), m_fc_planned_cmd.first.size());
      for (std::size_t i = 0; i < n; ++i) m_fc_planned_cmd.first[i] = m_planned_cmd.first[i];
    }
    // The algorithm is fed the measurements in pass-through as well. Its output goes to a separate
    // buffer, so it cannot overwrite the set-point just kept.
    m_fc->FcUpdate(m_jnt_actual_pos, m_jnt_actual_vel, m_planned_cmd.first, m_ft_raw, m_idle_fc_cmd);
    return;
  }

  if (m_stop_requested.load() && !m_is_motion_moving_caller()) {
    // The program stopped and the robot stands: switch off from the next cycle on. A
    // statement holding the queue lock just defers this by a cycle.
    std::unique_lock<RTT::os::Mutex> lock(m_cmd_mutex, std::try_to_lock);
    // Waiting for the lock would let a program thread hold up the hardware cycle. The active flag
    // is tested again under the lock because another thread may have queued the deactivation since
    // the test at the top.
    if (lock.owns_lock()) {
      m_stop_requested = false;
      if (m_force_control_act.load()) QueueDeactivation();
    }
  }
  // Without the copy-old flag, m_planned_cmd keeps the last set-point when nothing new has come,
  // and the algorithm goes on correcting that one. The read stands before the output check so that
  // samples are still consumed while the output is off.
  const bool new_sample = m_planned_port.read(m_planned_cmd, false) == RTT::NewData;
  if (!m_fc_output_enabled.load()) return;
  const int result =
      m_fc->FcUpdate(m_jnt_actual_pos, m_jnt_actual_vel, m_planned_cmd.first, m_ft_raw, m_fc_planned_cmd.first);
  if (result == Control::kFcUpdateBadInput) {
    // A set-point or measurement shorter than the arm: nothing sound can be written.
    RaiseSupervisionAlarm(-1, CycleNote::kShortJointData);
    return;
  }
  // The alarm goes out once per fault: raising it clears m_fc_output_enabled, and later cycles
  // return before they get here.
  if (!m_fc->GetSupvState()) {
    RaiseSupervisionAlarm(m_fc->GetFcSupvErrorCode());
    return;
  }
  // Triggers travel only with the planner sample that brought them. The corrected set-point is
  // written every cycle, so keeping them would send the same triggers again in each cycle between
  // two samples.
  if (new_sample) {
    m_fc_planned_cmd.second = m_planned_cmd.second;
  } else {
    m_fc_planned_cmd.second.clear();
  }
  m_ft_planned_port.write(m_fc_planned_cmd);
}

void ForceControlComponent::RaiseSupervisionAlarm(int code, CycleNote note) {
  m_fc_output_enabled = false;
  m_reporter->Post(CycleReport{code, note});
}

void ForceControlComponent::HandleReport(const CycleReport& report) {
  switch (report.note) {
    case CycleNote::kShortJointData:
      LOG(ERROR) << "Force control: joint data shorter than the " << m_joint_num << " joints of the arm";
      break;
    case CycleNote::kFilterNotReady:
      LOG(ERROR) << "Force control not started: the force/torque sensor filter is not ready";
      break;
    case CycleNote::kHandOverFull:
      LOG(ERROR) << "Force control: command queue full, request dropped";
      // Returns instead of breaking, because a dropped setting is no supervision fault and its
      // code 0 has no alarm text.
      return;
    case CycleNote::kNone:
      break;
  }
  m_alarms->ReportLogInfo(FcSupvAlarmCode(report.supervision_code), ALARM_SOURCE_FORCE_CONTROL_SUPV, "",
                          ALARM_LEVEL_ERROR, false);
}

// --- Command queue -----------------------------------------------------------------------------------

bool ForceControlComponent::Append(Command step) {
  if (m_cmd_list.Post(std::move(step))) return true;
  LOG(ERROR) << "Force control: command queue full, request dropped";
  return false;
}

bool ForceControlComponent::Queue(Command step) {
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  return Append(std::move(step));
}

bool ForceControlComponent::DealFCRefSettingAction(Command step) {
  {
    std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
    // This is where the closures the cycle has run are destroyed, on the calling program thread.
    // It comes before the test below, so that settings appended directly make room as well.
    ReleaseHandedOver();
    // Test and append share one lock, so a deactivation, which clears this flag under the same
    // mutex, cannot slip in between.
    if (!m_fc_ref_started.load()) return Append(std::move(step));
  }
  // Deferred to the start of the next motion line; program execution runs it then.
  if (!m_setup_fcref_trigg_caller.ready()) {
    LOG(WARNING) << "Force control: reference setting dropped, no start-point trigger bound";
    return true;
  }
  // Program execution fires it once, from the hardware cycle that starts the motion (or,
  // where it runs the trigger at once, from its own thread).
  std::function<bool()> deferred = [this, step]() mutable {
    // Queue waits for m_cmd_mutex, which the hardware cycle must not do, hence the lock-free way
    // for that thread. The step is moved out in both cases, which is why the lambda is mutable.
    if (OnCycleThread()) {
      HandOver(step);
    } else {
      Queue(std::move(step));
    }
    return true;
  };
  // Called with m_cmd_mutex released: if the trigger runs at once in this thread, it ends in
  // Queue, which locks that non-recursive mutex itself.
  m_setup_fcref_trigg_caller(deferred);
  return true;
}

bool ForceControlComponent::OnCycleThread() {
  RTT::base::ActivityInterface* activity = getActivity();
  // A slave activity answers with its master's thread, so this compares against the hardware
  // cycle. Without a thread the answer is false and the setting takes the queue.
  RTT::os::ThreadInterface* thread = activity != nullptr ? activity->thread() : nullptr;
  return thread != nullptr && thread->isSelf();
}

void ForceControlComponent::HandOver(Command& step) {
  if (!step) return;  // a copy of a trigger that has fired already
  const std::size_t tail = m_handed_tail.load(std::memory_order_relaxed);
  // The counters only grow, and the modulo picks the slot. Settings that have run but are not yet
  // released still occupy room: with tail 19 and free 3 the difference is 16, which is full even
  // if head is already 19. The acquire makes sure a slot counted as free is seen emptied.
  if (tail - m_handed_free.load(std::memory_order_acquire) >= kHandOverCapacity) {
    m_handed_dropped.fetch_add(1, std::memory_order_relaxed);
    m_reporter->Post(CycleReport{0, CycleNote::kHandOverFull});
    return;
  }
  // The slot was released (emptied) on a program thread: moving in frees nothing.
  m_handed[tail % kHandOverCapacity] = std::move(step);
  m_handed_tail.store(tail + 1, std::memory_order_release);
}

void ForceControlComponent::RunHandedOver() {
  const std::size_t tail = m_handed_tail.load(std::memory_order_acquire);
  for (std::size_t head = m_handed_head.load(std::memory_order_relaxed); head != tail; ++head) {
    // Marked as run once it has run (a releaser must not free it meanwhile), or thrown.
    try {
      m_handed[head % kHandOverCapacity](*this);
    } catch (...) {
      // Counts the failed setting as run, so that it is not run a second time; those behind it
      // stay in the hand-over. The exception goes on to updateHook.
      m_handed_head.store(head + 1, std::memory_order_release);
      throw;
    }
    m_handed_head.store(head + 1, std::memory_order_release);
  }
}

void ForceControlComponent::ReleaseHandedOver() {
  // The acquire pairs with the release store made after each setting has run, so a closure is
  // destroyed only once the cycle has finished with it.
  const std::size_t head = m_handed_head.load(std::memory_order_acquire);
  std::size_t free = m_handed_free.load(std::memory_order_relaxed);
  for (; free != head; ++free) m_handed[free % kHandOverCapacity] = nullptr;
  m_handed_free.store(free, std::memory_order_release);
}

// --- Deactivation, reset, program stop -----------------------------------------------------------------

bool ForceControlComponent::DeactForceControlMode() {
  if (!m_force_control_act.load()) return false;
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  // The first test avoids the lock when there is nothing to do. This one decides: of two threads
  // switching off together, only one queues the deactivation and gets true.
  if (!m_force_control_act.load()) return false;
  QueueDeactivation();
  return true;
}

void ForceControlComponent::QueueDeactivation() {
  // Both flags change at once, so the cycle falls back to pass-through and new reference settings
  // are no longer deferred. What belongs to the algorithm is left to the queued step, which runs
  // in the cycle under m_fc_mutex.
  m_force_control_act = false;
  m_fc_ref_started = false;
  Append([](ForceControlComponent& c) {
    c.m_fc->FcDeact();
    c.m_fc->m_framesSwapped = false;
    c.m_load_id_finished = false;
    c.m_fc_frame_type = kNoFrame;
  });
}

int ForceControlComponent::PeriodMs() const {
  const double period = getPeriod() > 0.0 ? getPeriod() : m_period;
  // Cut to whole milliseconds: 0.0025 s gives 2, and a period below 1 ms gives 0.
  return static_cast<int>(period * 1000.0);
}

void ForceControlComponent::ResetMotion() {
  // Sent without waiting for the answer; the sleep gives the planner one control period to carry
  // out the reset before program execution takes over the current position. Call it without
  // holding either mutex, since it blocks.
  if (m_reset_planner.ready()) m_reset_planner.send();
  std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs()));
  if (m_update_pet_pos.ready()) m_update_pet_pos();
}

void ForceControlComponent::ResetForceControl() {
  m_sensor_calibrated = false;
  // The motion is reset only if this call really switched force control off; the supervision state
  // is reset in any case.
  if (DeactForceControlMode()) ResetMotion();
  ResetSupvState();
}

void ForceControlComponent::PETStopProgHandler() {
  if (m_work_mode.load() == kNormalMode) {
    // Only a request is left here: the arm may still be moving, and the cycle switches off once
    // the planner reports standstill. A second stop while one is pending changes nothing.
    if (m_force_control_act.load() && !m_stop_requested.load()) {
      m_is_pet_paused_in_fc_act_mode.set(true);
      m_stop_requested = true;
    }
  } else if (!m_load_id_finished.load()) {
    // An identification still under way is broken off; a finished one is left in its mode.
    SwitchToNormalMode();
  }
}

// --- Configuration of the algorithm and diagnostics ---------------------------------------------------

bool ForceControlComponent::UpdateFCUserConfiguration(const FCUserConfiguration& c) {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  Control::ForceControl& fc = *m_fc;
  fc.SetFcMode(c.ctrl_mode);
  fc.FcSetAdmittance(Six(c.admittance), Six(c.admittance_selector));
  fc.FcSetRampCartVelForceTrack(c.ft_vel_ramp_ratio);
  fc.FcSetRampCartPosForceTrack(c.ft_pos_ramp_ratio);
  fc.FcSetCondTransCountMax(TruncatedCount(c.count_max_cond_trans));
  fc.FcSetAdmittanceCartVelRamp(c.cartvel_ramp_ratio);
  fc.FcSetAdmittanceJntVelRamp(c.jnttvel_ramp_ratio);
  // The last three setters can refuse their values, and the first refusal ends the update. What
  // was set before it stays in force: a refused ft_min leaves the new admittance active and the
  // joint velocity limit unchanged.
  if (!fc.FcSetVelFbIntegLimitForceTrack(Six(c.vel_fb_integ_limit))) return false;
  if (!fc.FcSetAdmittanceFtMin(Six(c.ft_min))) return false;
  return fc.FcSetAdmittanceJntVelLimit(Six(c.jnt_vel_limit));
}

// The diagnostic outputs copy under the lock and write out after it: a write to a stdout
// that does not drain must not hold the cycle.
void ForceControlComponent::OutputCurrentPos() {
  // A fixed array, so nothing is allocated while the cycle is locked out. Joints beyond
  // kPrintedJoints are left out: an arm with ten would show eight.
  std::array<double, kPrintedJoints> q{};
  unsigned count = 0;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
    const KDL::JntArray& joints = m_fc->GetJointPositions();
    count = std::min<unsigned>(joints.rows(), kPrintedJoints);
    for (unsigned i = 0; i < count; ++i) q[i] = joints(i);
  }
  Control::ForceControl::WriteJointPositions(q.data(), count);
}

void ForceControlComponent::OutputCurrentPose() { Control::ForceControl::WritePose(CurrentStates().pose); }

Control::FcStates ForceControlComponent::CurrentStates() {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  // The returned copy is made before the lock is released, so callers can print it at leisure.
  return m_fc->GetStates();
}

void ForceControlComponent::OutputFCState() {
  // One snapshot for all four lines, so force, pose, velocity and time belong to the same cycle.
  const Control::FcStates s = CurrentStates();
  std::cout << "Force/Torque:" << s.ft << std::endl;
  std::cout << "Pose:" << s.pose << std::endl;
  std::cout << "Vel:" << s.twist << std::endl;
  std::cout << "Time:" << s.time << std::endl;
}

void ForceControlComponent::OutputForceSensorData() {
  ForceSensorMonitorData d;
  if (!GetForceSensorMonitorData(d)) {
    LOG(INFO) << "Force sensor: no sample yet";
    return;
  }
  LOG(INFO) << "Force:" << d.fx << "," << d.fy << "," << d.fz;
  LOG(INFO) << "Torque:" << d.tx << "," << d.ty << "," << d.tz;
}

const std::string& ForceControlComponent::GetFCSupvErrorCode() {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  return FcSupvAlarmCode(m_fc->GetFcSupvErrorCode());
}
