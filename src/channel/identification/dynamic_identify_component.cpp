/*
 * Drives the arm through an excitation run and then solves for its parameters in a separate task.
 * A start request fixes the mode and warm-up time; startHook then checks the robot, builds the
 * engine and, for a warm-up or identification run, creates the calculation task in advance. Each
 * updateHook gives the measurements to the engine and writes one set-point, until an end code, a
 * fault or a stop request leads to stop(). stopHook passes the report off the cycle, and that job
 * may start the calculation. m_ident_state and m_work_mode tell the report how and in which phase
 * the run ended.
 */
#include "channel/identification/dynamic_identify_component.h"

#include <chrono>
#include <ctime>
#include <sstream>

#include <glog/logging.h>
#include <rtt/os/threads.hpp>

#include "channel/robot/channel_control.h"
#include "util/helper/robot_model_helper.h"
#include "util/spare_cpus.h"

namespace {

using Ident = Model::DynamicIdentification;

// The motion library's identification on a unit model.
class LibraryEngine : public DynamicIdentEngine {
 public:
  LibraryEngine(Model::MechUnitModel* model, double period, const std::vector<double>& excitation,
                const std::vector<double>& reference)
      : m_ident(model, period, excitation, reference) {}
  int InitExcitationTraj(Ident::ModeFlag mode, double warm_up_time, const std::vector<double>& start,
                         double& duration) override {
    return m_ident.InitExcitationTraj(mode, warm_up_time, start, duration);
  }
  int GetExcitationTraj(const std::vector<double>& positions, const std::vector<double>& torques,
                        std::vector<double>& command) override {
    return m_ident.GetExcitationTraj(positions, torques, command);
  }
  int DynamicIdDataHandling(std::vector<double>& params, std::vector<double>& friction_errors,
                            std::vector<double>& frictions) override {
    return m_ident.DynamicIdDataHandling(params, friction_errors, frictions);
  }

 private:
  Ident m_ident;
};

// One line of the result print-out: "Range:[a,b]:" (when `first` > 0) and the values, each
// in square brackets, separated by commas.
std::string Bracketed(const double* values, int count, int first) {
  // With `first` 7 and six values the line starts "Range:[7,12]:", since 7 + 6 - 1 = 12. The
  // separator "],[" closes one value and opens the next, so 1 and 2 with `first` 0 give "[1],[2]".
  std::ostringstream os;
  if (first > 0) os << "Range:[" << first << "," << first + count - 1 << "]:";
  os << "[";
  for (int i = 0; i < count; ++i) os << (i > 0 ? "],[" : "") << values[i];
  os << "]";
  return os.str();
}

}  // namespace

DynamicIdentifyComponent::DynamicIdentifyComponent(const std::string& name, int joint_num, double period,
                                                   SymbolTable*, AlarmManager* alarms)
    : IdentificationComponent(name, joint_num, period, "Dynamic Ident Move Command",
                              "Dynamic Ident Used Torque Data", alarms) {
  m_jnt_pos_cmd.assign(m_joint_num, 0.0);
  m_jnt_actual_pos.assign(m_joint_num, 0.0);
  m_jnt_actual_trq.assign(m_joint_num, 0.0);
  m_ident_result = DynamicIdentifyData();
  m_calc_task = RT_TASK{0};
  using D = DynamicIdentifyComponent;
  // No thread is named for these operations, so RTT runs them in the caller's thread, not in the
  // hardware cycle.
  addOperation("StartDynamicIdent", &D::StartDynamicIdentify, this).doc("Start Dynamic Ident");
  addOperation("SaveDynamicIdentParams", &D::SaveDynamicIdentParams, this).doc("Save Dynamic Ident data");
  addOperation("GetModeDuration", &D::GetModeDuration, this);
  addOperation("OutPutDynamic", &D::OutputDynamic, this).doc("OutPut Dynamic data");
}

DynamicIdentifyComponent::~DynamicIdentifyComponent() {
  // Idle before stop(): stopHook then only deletes an unstarted task, and neither notifies nor
  // starts a new calculation on an object that is going away.
  m_ident_state = kIdle;
  // What the cycle handed on uses this object (and may start the calculation task).
  WaitHandedOn();
  stop();
  // The calculation task uses this object until it ends.
  while (!WaitForCalculation(1.0)) LOG(WARNING) << getName() << ": waiting for the calculation task to end";
  DeleteCaclTask();
}

void DynamicIdentifyComponent::SetRobotModelConfig(const util::helper::RobotModelConfiguration& config) {
  if (config.trajectory_params.size() != static_cast<size_t>(kExcitationValues) ||
      config.nominal_dyn_params.size() != static_cast<size_t>(kReferenceValues)) {
    LOG(ERROR) << getName() << ": the robot model holds " << config.trajectory_params.size()
               << " excitation and " << config.nominal_dyn_params.size() << " reference values, not "
               << kExcitationValues << " and " << kReferenceValues << "; no identification can run";
    // Both sets are emptied, also one taken earlier, so MakeIdentification returns null and
    // startHook refuses the run.
    m_excitation_params.clear();
    m_ident_params.clear();
    return;
  }
  m_excitation_params = config.trajectory_params;
  m_ident_params = config.nominal_dyn_params;
}

bool DynamicIdentifyComponent::configureHook() { return BindCommonPeers() && MakeSlaveActivity(); }

std::unique_ptr<DynamicIdentEngine> DynamicIdentifyComponent::MakeIdentification() {
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  Model::MechUnitModel* model = unit != nullptr ? unit->GetRobotModel() : nullptr;
  if (model == nullptr || m_excitation_params.empty() || m_ident_params.empty()) return nullptr;
  return std::unique_ptr<DynamicIdentEngine>(
      new LibraryEngine(model, m_period, m_excitation_params, m_ident_params));
}

// --- Start -------------------------------------------------------------------------------------------

bool DynamicIdentifyComponent::StartDynamicIdentify(int mode, int warmup_hours) {
  // Identification cannot be asked for directly: it follows a warm-up, or replaces one of zero
  // hours in startHook.
  if (mode != Ident::kTrialRun && mode != Ident::kWarmUp) {
    LOG(ERROR) << "Unknown dynamic work mode from HMI";
    return false;
  }
  if (!SetWorkMode(mode, warmup_hours)) return false;
  return start();
}

bool DynamicIdentifyComponent::SetWorkMode(int mode, int warmup_hours) {
  m_ident_state = kIdle;  // the stop below reports nothing
  StopQuietly();
  // Hours are limited before they are turned into seconds: 2 gives 7200, 720 or more gives
  // 2592000, and zero or less means no warm-up.
  if (warmup_hours <= 0) {
    m_warmup_time = 0;
  } else if (warmup_hours < kMaxWarmUpHours) {
    m_warmup_time = warmup_hours * kSecondsPerHour;
  } else {
    m_warmup_time = kMaxWarmUpHours * kSecondsPerHour;
  }
  if (mode == Ident::kTrialRun) {
    m_work_mode = Ident::kTrialRun;
  } else if (mode == Ident::kWarmUp) {
    RaiseAlarm("10320", "");
    m_work_mode = Ident::kWarmUp;
  } else {
    LOG(ERROR) << "Unknown dynamic HMI work mode";
    return false;
  }
  return true;
}

bool DynamicIdentifyComponent::startHook() {
  if (m_mu_busy_caller()) {
    LOG(ERROR) << "Robot is running, can't start Dynamic Ident";
    return false;
  }
  if (m_control_mode.get() != kAutomatic) {
    LOG(ERROR) << "Not Auto operate mode, can't start Dynamic Ident";
    return false;
  }
  if (m_rob_state.get() != kMotorOn) {
    LOG(ERROR) << "Motor not on, can't start Dynamic Ident";
    return false;
  }
  if (!m_jnt_pos_cmd_port.connected() || !m_jnt_actual_trq_port.connected() || !m_jnt_actual_pos_port.connected()) {
    LOG(ERROR) << "Data Ports are not connected";
    return false;
  }
  // A running calculation still works on m_identification, which this start would replace and
  // destroy further down.
  if (m_calc_task_running) {
    LOG(ERROR) << "Dynamic cacl task running, can't start Dynamic Ident";
    return false;
  }
  std::unique_ptr<DynamicIdentEngine> identification = MakeIdentification();
  if (!identification) {
    LOG(ERROR) << "No dynamic identification data for this robot, can't start Dynamic Ident";
    return false;
  }
  // Old data is accepted here; only a port that never received a sample gives NoData. The size
  // check also covers the copy of m_joint_num elements below.
  if (m_jnt_actual_pos_port.read(m_jnt_actual_pos, true) == RTT::NoData || m_jnt_actual_pos.size() < m_joint_num) {
    LOG(ERROR) << "No measured joint position, can't start Dynamic Ident";
    return false;
  }
  // The task is created before the mode can change on the next step. In the other order a warm-up
  // of zero hours would already be an identification, get no task, and end as kIdentFailed when
  // StartCaclTask finds none.
  if (m_work_mode == Ident::kWarmUp && !CreateCaclTask()) {
    LOG(ERROR) << "Create dynamic cacl task failed";
    return false;
  }
  if (m_work_mode == Ident::kWarmUp && m_warmup_time == 0) m_work_mode = Ident::kIdentification;
  m_identification = std::move(identification);
  // The command starts at the measured pose, so a stop requested before the first computed
  // set-point sends the arm to where it already is.
  m_jnt_pos_cmd.assign(m_jnt_actual_pos.begin(), m_jnt_actual_pos.begin() + m_joint_num);
  double duration = 0.0;
  if (m_identification->InitExcitationTraj(static_cast<Ident::ModeFlag>(m_work_mode),
                                           static_cast<double>(m_warmup_time), m_jnt_actual_pos,
                                           duration) != Ident::kOk) {
    LOG(ERROR) << "Dynamic Ident excitation could not be prepared";
    // stopHook does not run for a refused start, so the task created above has to be removed here.
    DeleteCaclTask();
    return false;
  }
  m_mode_duration = duration;
  m_decel_stop_requested = false;
  m_ident_state = kRunning;
  return true;
}

// --- The cycle ---------------------------------------------------------------------------------------

void DynamicIdentifyComponent::Fail() {
  // Set before stop(), because stop() calls stopHook, which reads the state to choose the report.
  m_ident_state = kFailed;
  stop();
}

void DynamicIdentifyComponent::updateHook() {
  const InCycle in_cycle(*this);
  if (!AutomaticWithMotorsOn()) {
    LogOffCycle("Operate is not auto mode or motor not on");
    Fail();
    return;
  }
  if (m_jnt_actual_pos_port.read(m_jnt_actual_pos, true) == RTT::NoData ||
      m_jnt_actual_trq_port.read(m_jnt_actual_trq, true) == RTT::NoData) {
    OffCycle([this] {
      LOG(ERROR) << "Robot ontology dynamic failed, Read Torque failed";
      RaiseAlarm("50505", "");
    });
    Fail();
    return;
  }
  // Checked before the engine is asked for a new point, so the excitation does not advance any
  // further.
  if (m_decel_stop_requested) {
    WriteSetPoint(m_jnt_pos_cmd);  // the last set-point once more; the state stays running
    stop();
    return;
  }
  // The engine fills m_jnt_pos_cmd, and the point is sent before the code is looked at, so the
  // cycle that ends a phase still gives the hardware a set-point.
  const int code = m_identification->GetExcitationTraj(m_jnt_actual_pos, m_jnt_actual_trq, m_jnt_pos_cmd);
  WriteSetPoint(m_jnt_pos_cmd);
  if (code == Ident::kOk) return;
  if (code == Ident::kWarmUpDone && m_work_mode == Ident::kWarmUp) {
    // The run goes on without a stop: the same engine is prepared again from the present pose, and
    // the task created at the start is kept for the end of this phase.
    m_work_mode = Ident::kIdentification;
    double duration = 0.0;
    m_identification->InitExcitationTraj(Ident::kIdentification, 0.0, m_jnt_actual_pos, duration);
    return;
  }
  if ((code == Ident::kTrialDone && m_work_mode == Ident::kTrialRun) ||
      (code == Ident::kIdentificationDone && m_work_mode == Ident::kIdentification)) {
    m_ident_state = kCompleted;
    stop();
    return;
  }
  // Any other code ends here, including an end code that does not belong to the current mode.
  // `code` is captured by value because the job may run after this cycle has returned.
  OffCycle([this, code] { RaiseAlarm("50506", std::to_string(code)); });
  Fail();
}

void DynamicIdentifyComponent::stopHook() {
  // State and mode are copied first: the state is reset below, while the job that reports them may
  // run later on another thread.
  const int state = m_ident_state.load();
  const int mode = m_work_mode;
  // A run that did not complete leaves nothing to save, not even the result of an earlier run.
  if (state != kCompleted) m_result_valid = false;
  if (state != kIdle) {
    OffCycle([this, state, mode] { NotifyIdentProcessRes(state, mode); });
  } else {
    DeleteCaclTask();  // a run stopped by a new start: its task will never run
  }
  m_ident_state = kIdle;
  m_decel_stop_requested = false;
}

void DynamicIdentifyComponent::NotifyIdentProcessRes(int state, int mode) {
  switch (mode) {
    case Ident::kTrialRun:
      // Only kFailed counts as a failure, so a trial ended by a stop request, still in kRunning,
      // reports kTrialDone.
      Notify(kNotifyResult, state == kFailed ? kTrialFailed : kTrialDone, nullptr, 0);
      break;
    case Ident::kWarmUp:
      // A warm-up ends only by failing or by a stop: either way no result will come.
      DeleteCaclTask();
      Notify(kNotifyResult, kIdentFailed, nullptr, 0);
      break;
    case Ident::kIdentification:
      // After a failure the calculation is not tried at all. When it does start, nothing is sent
      // here, as the task itself reports kIdentDone or kIdentFailed.
      if (state == kFailed || !StartCaclTask()) {
        DeleteCaclTask();
        Notify(kNotifyResult, kIdentFailed, nullptr, 0);
      }
      break;
    default:
      LOG(ERROR) << "Unkonw dynamic ident mode";
      break;
  }
}

// --- The calculation task ----------------------------------------------------------------------------

bool DynamicIdentifyComponent::CreateCaclTask() {
  // Removes a task that was created but never started, so its handle is not overwritten and its
  // name is free again.
  DeleteCaclTask();
  m_calc_task = RT_TASK{0};
  // Pinned to no CPU: the task places itself on those no cycle is pinned to (the first CPU
  // is program execution's and the look-ahead's).
  const int rc = rt_task_create(&m_calc_task, kCalcTaskName, 0, RTT::os::LowestPriority, T_FPU);
  if (rc != 0) {
    LOG(ERROR) << "create calc task faild, error code:" << rc;
    return false;
  }
  // The task exists but stays dormant until rt_task_start. The flag says that the handle is still
  // this component's to delete.
  m_calc_task_created = true;
  return true;
}

bool DynamicIdentifyComponent::StartCaclTask() {
  if (!m_calc_task_created) return false;
  std::lock_guard<std::mutex> lock(m_calc_mutex);
  // Raised before the task can run, so a start that comes at once is already refused. If
  // rt_task_start fails it is lowered again, and m_calc_task_created stays set so that the caller
  // can delete the task.
  m_calc_task_running = true;
  const int rc = rt_task_start(&m_calc_task, &DynamicIdentifyComponent::CaclTaskEntry, this);
  if (rc != 0) {
    m_calc_task_running = false;
    LOG(ERROR) << "start dynamic cacl task failed, error code:" << rc;
    return false;
  }
  m_calc_task_created = false;  // the task deletes itself
  return true;
}

void DynamicIdentifyComponent::DeleteCaclTask() {
  if (!m_calc_task_created) return;
  rt_task_delete(&m_calc_task);
  m_calc_task_created = false;
}

// The native API takes a plain function and one pointer, so the object travels as that pointer.
void DynamicIdentifyComponent::CaclTaskEntry(void* self) {
  static_cast<DynamicIdentifyComponent*>(self)->DynamicCaclTaskImpl();
}

bool DynamicIdentifyComponent::GetIdentDynamic(DynamicIdentifyData& data) {
  std::vector<double> params(54, 0.0), friction_errors(6, 0.0), frictions(12, 0.0);
  // The engine gets the vectors by reference and could resize them. Their sizes are checked before
  // the copies, which write into the result's arrays without a bound of their own.
  if (m_identification->DynamicIdDataHandling(params, friction_errors, frictions) != 0 || params.size() != 54 ||
      friction_errors.size() != 6 || frictions.size() != 12) {
    LOG(ERROR) << "Get Ident Dynamic params from ident task failed";
    return false;
  }
  std::copy(params.begin(), params.end(), data.paras);
  std::copy(friction_errors.begin(), friction_errors.end(), data.friction_error);
  std::copy(frictions.begin(), frictions.end(), data.friction);
  return true;
}

void DynamicIdentifyComponent::DynamicCaclTaskImpl() {
  // Seconds of solving at a real-time priority: never on a CPU a cycle or program execution
  // is pinned to.
  util::SpareCpuPlacement(kCalcTaskName, RTT::os::LowestPriority).Place();
  if (GetIdentDynamic(m_ident_result)) {
    // Set after the result is complete and before the notification, so a save sent in answer to
    // kIdentDone finds it valid.
    m_result_valid = true;
    Notify(kNotifyResult, kIdentDone, &m_ident_result, sizeof(m_ident_result));
  } else {
    LOG(ERROR) << "Get Ident Dynamic Parameters Failed";
    m_result_valid = false;
    Notify(kNotifyResult, kIdentFailed, nullptr, 0);
  }
  rt_task_delete(nullptr);
  {
    std::lock_guard<std::mutex> lock(m_calc_mutex);
    m_calc_task_running = false;
  }
  m_calc_done.notify_all();
}

bool DynamicIdentifyComponent::WaitForCalculation(double seconds) {
  std::unique_lock<std::mutex> lock(m_calc_mutex);
  // The condition is tested before waiting, so the call returns true at once when no calculation
  // runs, and a spurious wake-up does not end the wait.
  return m_calc_done.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !m_calc_task_running; });
}

// --- Result ------------------------------------------------------------------------------------------

bool DynamicIdentifyComponent::SaveDynamicIdentParams() {
  if (!m_result_valid) return false;
  OntologyParaManager* params = OntologyParaManager::Instance();
  // The steps run in order and stop at the first failure: the using state is switched on only once
  // the parameters are stored, and the time is written last.
  if (!params->SaveDyncIdentPara(m_ident_result)) return false;
  char stamp[40] = {0};
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  if (!params->SetupOntologyUsingState(true)) return false;
  return params->SaveDynamicidentifyLastTime(stamp);
}

void DynamicIdentifyComponent::OutputDynamic() {
  if (!m_result_valid) {
    LOG(INFO) << "No valid ident dynamic data";
    return;
  }
  const DynamicIdentifyData& r = m_ident_result;
  LOG(INFO) << "Start Output Ident data------------->";
  LOG(INFO) << "dynamic_parameter:";
  // Nine lines of six, numbered from 1: k = 0 prints Range:[1,6] and k = 48 prints Range:[49,54].
  for (int k = 0; k < 54; k += 6) LOG(INFO) << Bracketed(r.paras + k, 6, k + 1);
  LOG(INFO) << "friction_error:";
  LOG(INFO) << Bracketed(r.friction_error, 6, 0);
  LOG(INFO) << "friction:";
  LOG(INFO) << Bracketed(r.friction, 6, 1);
  LOG(INFO) << Bracketed(r.friction + 6, 6, 7);
  LOG(INFO) << "<-------------Finish Output Ident data";
}
