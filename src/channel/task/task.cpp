// A program task: record, run state, background tasks, program operations of a task
// without motion, the interrupt queue and synchronisation points.

#include "channel/task/task.h"

#include <algorithm>

#include <functional>

#include <glog/logging.h>
#include <rtt/ExecutionEngine.hpp>
#include <rtt/extras/SequentialActivity.hpp>
#include <rtt/internal/GlobalEngine.hpp>

#include "channel/robot/channel_control.h"
#include "channel/peer_binding.h"
#include "channel/program/program_execute_task.h"
#include "channel/program/program_execute_without_motion.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "model/robot_model.h"
#include "util/helper/atomic_attribute.h"

namespace {

constexpr const char* kComponent = "Task";
// Waits of the release for the requests sent to the task's program execution (each
// bounded by the engine's message time-out).
constexpr int kReleaseWaitRounds = 5;
// Stop attempts, each bounded by the stop time-out of program execution's activity.
constexpr int kStopAttempts = 30;

// Tasks without motion made so far in this process (their threads' priorities).
std::atomic<int> s_tasks_without_motion{0};

double InterpPeriod() {
  SymbolRecord* r = g_system_variable_table ? g_system_variable_table->GetMemberPtr("INTERP_PERIOD") : nullptr;
  if (r && r->GetValue() && r->GetType() == kTypeDouble) return *static_cast<const double*>(r->GetValue());
  return 0.004;
}

}  // namespace

Compiler* TaskCompiler(Task& task) { return task.GetCompiler(); }

Task::Task(const std::string& name, bool is_motion_task, MechanicalUnit* unit, AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_is_motion_task(is_motion_task),
      m_unit(unit ? unit : ChannelControl::Instance()->GetMU(0)),
      m_period(InterpPeriod()) {
  m_compiler.reset(new Compiler(m_unit, m_period));
  m_compiler->SetAlarmIntake(alarms);
  m_interrupt_queue.reserve(kInterruptQueueRoom);
  // Speeds in programs are checked against the model's Cartesian limits (TCP speed,
  // acceleration, jerk, rotation speed), which the robot configuration fills.
  if (m_unit && m_unit->GetRobotModel()) {
    Planning::CartKineConstraint cart;
    const auto& limits = m_unit->GetRobotModel()->m_cart_limits;
    std::copy(limits.begin(), limits.begin() + cart.values.size(), cart.values.begin());
    m_compiler->SetMaxDyn(m_unit->GetRobotModel()->m_upper_limits, cart);
  }
  if (!is_motion_task) {
    const int k = s_tasks_without_motion.fetch_add(1);
    m_pet.reset(new ProgramExecuteWithoutMotion(name + "ProgramExecuteWithoutMotion", m_period, m_compiler.get(), name,
                                                k, alarms));
  }
  addOperation("SetTaskRunningState", &Task::SetTaskRunningState, this);
  addOperation("RunBackgroundTasks", &Task::RunBackgroundTasks, this);
  addOperation("PauseBackgroundTasks", &Task::PauseBackgroundTasks, this);
  addOperation("FetchTrapToProcess", &Task::FetchTrapToProcess, this);
  addOperation("ClearAllExceptSafeInterrupt", &Task::ClearAllExceptSafeInterrupt, this);
  addOperation("ClearAllInterrupt", &Task::ClearAllInterrupt, this);
  addOperation("GetTaskName", &Task::TaskNameRef, this);
  addOperation("GetBackgroundTasks", &Task::GetBackgroundTasks, this);
  addAttribute(util::helper::AtomicAttribute("task_running_state", m_task_running_state));
  addAttribute(util::helper::AtomicAttribute("task_running_mode", m_task_running_mode));
  addAttribute(util::helper::AtomicAttribute("task_running_direction", m_task_running_direction));
  addAttribute("loaded_project_path", m_loaded_project_path);
  addAttribute(util::helper::AtomicAttribute("task_type", m_task_type));
  addAttribute(util::helper::AtomicAttribute("trust_level", m_trust_level));
  addAttribute(util::helper::AtomicAttribute("task_is_running_enabled", m_is_running_enabled));
  addAttribute(util::helper::AtomicAttribute("task_in_error_state", m_in_error_state));
  setActivity(new RTT::extras::SequentialActivity());
}

void Task::FinishSentRequests() {
  RTT::ExecutionEngine* engine = RTT::internal::GlobalEngine::Instance();
  if (engine->isSelf()) return;
  auto nothing = [] {};
  RTT::internal::FunctionCallMessage<decltype(nothing)> marker(nothing);
  engine->callAndWait(marker, "FinishSentRequests", "Task");
}

Task::~Task() {
  FinishSentRequests();
  if (m_pet) {
    m_pet->stop();
    if (m_pet->getActivity()) m_pet->getActivity()->stop();
    disconnectPeers(m_pet->getName());
  }
  m_pet.reset();
}

bool Task::configureHook() {
  if (m_is_motion_task) return true;
  connectPeers(m_pet.get());
  m_pet->configure();
  using channel::BindAttribute;
  using channel::BindOperation;
  RTT::TaskContext* pet = m_pet.get();
  RTT::TaskContext* tm = getPeer("TaskManager");
  const char* c = kComponent;
  return BindOperation(c, pet, "start", m_pet_without_motion_start_caller,
                       "m_pet_without_motion_start_caller is not ready") &&
         BindOperation(c, pet, "stop", m_pet_without_motion_stop_caller, "m_pet_without_motion_stop_caller is not ready") &&
         BindOperation(c, pet, "GetAdvancePointer", m_get_adv_pointer, "m_get_adv_pointer is not ready") &&
         BindOperation(c, tm, "GetTaskRunningState", m_get_task_running_state, "m_get_task_running_state is not ready") &&
         BindOperation(c, tm, "GetTaskRunningEnabled", m_get_task_running_enabled,
                       "m_get_task_running_enabled is not ready") &&
         BindOperation(c, tm, "GetTaskConfigPara", m_get_task_config_para_caller,
                       "m_get_task_config_para_caller is not ready") &&
         BindAttribute(c, pet, "pause_type", m_pause_type, "m_pause_type is not ready") &&
         BindAttribute(c, tm, "control_mode", m_control_mode, "m_control_mode is not ready") &&
         BindAttribute(c, tm, "dir_mode", m_dir_mode, "m_dir_mode is not ready") &&
         BindAttribute(c, tm, "step_mode", m_step_mode, "m_step_mode is not ready") &&
         BindAttribute(c, tm, "loop_mode", m_loop_mode, "m_loop_mode is not ready");
}

namespace {

// A sent request of its own: runs once the requests sent before it have run.
class AfterSentRequests : public RTT::internal::Message {
 public:
  explicit AfterSentRequests(std::function<void()> action) : Message(true), m_action(std::move(action)) {}
  void execute() override { m_action(); }

 private:
  std::function<void()> m_action;
};

}  // namespace

bool Task::SendStart() {
  if (!m_pet_without_motion_start_caller.ready()) return false;
  std::lock_guard<std::mutex> lock(m_release_mutex);
  if (m_released) {
    // As for a task without a project: nothing runs.
    LOG(WARNING) << "Task " << GetTaskName() << ": the task is released, its program is not started";
    return false;
  }
  // Until the start has been carried out the task counts as running, so that a stop that
  // follows at once is sent too (and runs after it) instead of being skipped.
  ++m_sent_starts;
  m_pet_without_motion_start_caller.send();
  AfterSentRequest([this] { --m_sent_starts; });
  return true;
}

bool Task::SendStop(int state_after) {
  if (!m_pet_without_motion_stop_caller.ready()) return false;
  std::lock_guard<std::mutex> lock(m_release_mutex);
  // The release stops the program itself; a stop run after it would leave its running
  // state behind for the task's next record.
  if (m_released) return false;
  // The stop marks the program execution stopped before the cycle it interrupts has
  // ended: until the stop has returned, that cycle may still be in the interpreter, so
  // the task counts as running (no pointer move, reset or load meanwhile).
  ++m_sent_stops;
  // A start sent just before runs first and marks the task running again: once the stop
  // has run, the state is the stop's.
  AfterSentRequest([this, state_after] {
    StopUntilCarriedOut(*m_pet, GetTaskName());
    if (!m_pet->IsProgramRunning()) m_task_running_state = state_after;
    --m_sent_stops;
  });
  return true;
}

bool Task::StopUntilCarriedOut(RTT::base::TaskCore& component, const std::string& task_name) {
  RTT::ExecutionEngine* engine = component.engine();
  // A program execution that stopped itself (an error stops it from inside its step) reads
  // as stopped while the rest of that step still runs, calling into the manager and the
  // other tasks: the stop is carried out once that step has ended too.
  const auto step_ended = [engine] { return engine->isSteppedByThisThread() || engine->waitForStepEnd(1.0); };
  for (int attempt = 1; attempt <= kStopAttempts; ++attempt) {
    if (component.stop() || (!component.isRunning() && step_ended())) return true;
    LOG(WARNING) << "Task " << task_name << ": its program execution's step outlasted the stop's time-out, stop "
                 << "attempt " << attempt << " of " << kStopAttempts;
  }
  LOG(ERROR) << "Task " << task_name << ": its program execution did not stop";
  return false;
}

void Task::AfterSentRequest(std::function<void()> action) {
  RTT::ExecutionEngine* engine = RTT::internal::GlobalEngine::Instance();
  engine->process(new AfterSentRequests(std::move(action)));
  engine->trigger();
}

// ------------------------------------------------------------------------- record

std::string Task::GetTaskName() const {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  return m_task_name;
}

std::string Task::GetLoadedProjectPath() const {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  return m_loaded_project_path;
}

std::string Task::GetProjectPath() const {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  return m_project_path;
}

void Task::SetTaskSelectedState(bool selected) {
  if (m_is_selected.exchange(selected) == selected) return;
  TaskParaManager::GetInstance()->UpdateTaskSelectState(m_id, selected);
}

TaskParam Task::GetTaskParam() const {
  TaskParam p;
  p.id = m_id;
  p.task_in_foreground_id = m_task_in_foreground_id;
  p.task_type = m_task_type;
  p.is_motion_task = m_is_motion_task;
  p.trust_level = m_trust_level;
  std::lock_guard<std::mutex> lock(m_record_mutex);
  program_records::FitField(p.task_name, sizeof(p.task_name), m_task_name);
  program_records::FitField(p.main_entry, sizeof(p.main_entry), m_main_entry);
  program_records::FitField(p.project_path, sizeof(p.project_path), m_project_path);
  return p;
}

bool Task::RecordFits(const TaskParam& record) {
  return program_records::FieldText(record.task_name, sizeof(record.task_name)).size() < sizeof(record.task_name) &&
         program_records::FieldText(record.main_entry, sizeof(record.main_entry)).size() < sizeof(record.main_entry) &&
         program_records::FieldText(record.project_path, sizeof(record.project_path)).size() <
             sizeof(record.project_path);
}

bool Task::UpdateTaskAttribute(const TaskParam& record) {
  return UpdateTaskAttribute(record, program_records::FieldText(record.project_path, sizeof(record.project_path)));
}

bool Task::UpdateTaskAttribute(const TaskParam& record, const std::string& path) {
  if (!RecordFits(record)) return false;
  const std::string name = program_records::FieldText(record.task_name, sizeof(record.task_name));
  const std::string entry = program_records::FieldText(record.main_entry, sizeof(record.main_entry));
  m_id = record.id;
  m_task_in_foreground_id = record.task_in_foreground_id;
  m_task_type = record.task_type;
  m_trust_level = record.trust_level;
  {
    std::lock_guard<std::mutex> lock(m_record_mutex);
    m_task_name = name;
    m_project_path = path;
    m_main_entry = entry;
    m_compiler->SetTaskName(name);
  }
  std::lock_guard<std::mutex> lock(m_release_mutex);
  m_released = false;
  return true;
}

void Task::ResetTaskAttribute() {
  m_id = -1;
  m_task_in_foreground_id = -1;
  m_task_type = 0;
  m_trust_level = 1;
  m_is_selected = true;
  m_is_running_enabled = false;
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_task_name.clear();
  m_project_path.clear();
  m_main_entry.clear();
  m_loaded_project_path.clear();
  m_project_loaded = false;
  m_compiler->SetTaskName("");
}

void Task::ResetProjectPath() {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_project_path.clear();
  m_loaded_project_path.clear();
  m_project_loaded = false;
}

void Task::InitCompiler() { m_compiler->InitCompiler(); }

// ---------------------------------------------------------------- background tasks

Task::TaskMap Task::BackgroundTasks() const {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  return m_background_tasks;
}

Task::TaskMap& Task::GetBackgroundTasks() {
  return m_background_snapshot.Refresh(m_background_tasks, m_background_mutex);
}

void Task::AddBackgroundTask(boost::shared_ptr<Task> task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_tasks.insert(std::make_pair(task->GetTaskId(), task));
}

void Task::RemoveBackgroundTask(int id) {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_tasks.erase(id);
}

void Task::RemoveAllBackgroundTasks() {
  std::lock_guard<std::mutex> lock(m_background_mutex);
  m_background_tasks.clear();
}

void Task::ClearAllBackgroundTasks() {
  TaskMap tasks;
  {
    std::lock_guard<std::mutex> lock(m_background_mutex);
    tasks.swap(m_background_tasks);
  }
  for (auto& entry : tasks) entry.second->ResetTaskInForegroundId();
}

void Task::RunBackgroundTasks() {
  ForEachBackground([](Task& t) { t.ProgramStartByForegroundTask(); });
}

void Task::PauseBackgroundTasks() {
  ForEachBackground([](Task& t) { t.ProgramStopByForegroundTask(); });
}

// ---------------------------------------------------------------- program operations

bool Task::EntryRoutineReady() { return m_pet && m_pet->EntryRoutineReady(); }

bool Task::IsPPtoMain() { return m_pet && m_pet->IsPPtoMain(); }

bool Task::CheckTaskRunningCondition() {
  if (m_control_mode.get() == 1 && (m_task_type == 1 || m_task_type == 2)) {
    m_task_running_mode = 1;
    m_task_running_direction = 0;
    return true;
  }
  if (!m_is_selected) return false;
  m_task_running_mode = m_step_mode.get() != 0 ? 1 : 0;
  m_task_running_direction = m_dir_mode.get() != 0 ? 1 : 0;
  return true;
}

void Task::ProgramStartByCommand() {
  if (m_is_motion_task) return;
  if (!IsTaskRunning()) {
    m_is_running_enabled = CheckTaskRunningCondition();
    if (m_is_running_enabled) {
      const int fg = m_task_in_foreground_id;
      if (fg >= 0 && m_get_task_running_enabled.ready() && m_get_task_running_enabled(fg) && m_step_mode.get() != 0) {
        m_task_running_state = 1;
      } else {
        SendStart();
      }
    }
  }
  ForEachBackground([](Task& t) { t.ProgramStartByCommand(); });
}

void Task::ProgramStartByForegroundTask() {
  if (m_is_motion_task || !m_is_running_enabled || m_task_running_mode != 1) return;
  SendStart();
}

void Task::ProgramStopByCommand() {
  if (m_is_motion_task || !IsTaskRunning()) return;
  if (m_control_mode.get() != 0 && m_task_type != 0) return;
  if (!m_is_selected) return;
  m_is_running_enabled = false;
  SendStop(0);
  m_pause_type.set(1);
  m_task_running_state = 0;
  ForEachBackground([](Task& t) {
    if (!t.IsTaskSelected()) t.ProgramStartByForegroundTask();
  });
}

void Task::ProgramQuickStopByCommand() { ProgramStopByCommand(); }

void Task::ProgramStopByForegroundTask() {
  if (m_is_motion_task || !m_is_running_enabled || m_task_running_mode != 1) return;
  SendStop(1);
  m_pause_type.set(0);
  m_task_running_state = 1;
  ForEachBackground([](Task& t) { t.ProgramStopByForegroundTask(); });
}

void Task::ProgramEStop() {
  if (m_is_motion_task || m_task_type != 0) return;
  ProgramStopAnyWay();
}

void Task::ProgramStopAnyWay() {
  if (m_is_motion_task || m_trust_level == 1 || m_trust_level == 2) return;
  if (IsTaskRunning()) {
    SendStop(0);
    m_pause_type.set(1);
    m_task_running_state = 0;
    m_is_running_enabled = false;
  }
  ForEachBackground([](Task& t) {
    if (t.GetTaskType() != 0) t.ProgramStartByForegroundTask();
  });
}

bool Task::ProgramExecutionBusy() {
  return m_pet && (m_sent_starts.load() > 0 || m_sent_stops.load() > 0 || m_pet->IsProgramBusy());
}

// A stop is sent: until program execution has carried it out, the program still runs
// (and no pointer move, reset or load may touch its interpreter).
bool Task::IsTaskRunning() { return m_task_running_state != 0 || ProgramExecutionBusy(); }

bool Task::IsTaskConstantRunning() { return IsTaskRunning() && m_task_running_mode == 1; }

void Task::SetProjectPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_project_path = path;
}

void Task::SetLoadedProjectPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_record_mutex);
  m_loaded_project_path = path;
  m_project_loaded = !path.empty();
}

int Task::LoadProject(const std::string& path) {
  SetProjectPath(path);
  return LoadBoundProject();
}

int Task::LoadBoundProject() {
  if (m_is_motion_task) return 0;
  if (ProgramExecutionBusy()) {
    LOG(ERROR) << "Task " << GetTaskName() << ": its program still runs, no project is loaded";
    return kLoadWhileRunning;
  }
  const std::string path = GetProjectPath();
  const int r = m_pet->LoadProgProject(path);
  SetLoadedProjectPath(r == 0 ? path : std::string());
  return r;
}

void Task::StopProgramExecution() {
  if (!m_pet) return;
  {
    // A start decided before this point has been sent and counted; any later one is
    // refused. So a start either runs wholly before the stop below or not at all.
    std::lock_guard<std::mutex> lock(m_release_mutex);
    m_released = true;
    m_is_running_enabled = false;
  }
  // A start still on its way would run the program again after the stop below, in a
  // task that is reset or already serves another record: let what was sent run first.
  // Each wait is bounded by the engine's message time-out; a start queued behind slow
  // requests is waited for again.
  FinishSentRequests();
  for (int round = 1; (m_sent_starts > 0 || m_sent_stops > 0) && round < kReleaseWaitRounds; ++round) {
    FinishSentRequests();
  }
  if (m_sent_starts > 0 || m_sent_stops > 0) {
    LOG(ERROR) << "Task " << GetTaskName() << ": requests sent to its program execution did not run before the stop";
  }
  // Called directly (not sent): the stop waits for the running cycle and writes the PERS
  // values back.
  StopUntilCarriedOut(*m_pet, GetTaskName());
}

void Task::StopBeforeRelease() {
  if (!m_pet) return;
  StopProgramExecution();
  // The reset leaves no error state behind for the task's next record.
  m_task_running_state = 0;
  m_is_running_enabled = false;
  m_pet->ProgramReset();
}

int Task::ProgramReset() {
  if (m_is_motion_task) return kResetDone;
  if ((IsTaskRunning() && m_task_type != 0) || ProgramExecutionBusy()) return kResetBusy;
  if (GetLoadedProjectPath().empty()) return kResetNoProject;
  m_pause_type.set(0);
  m_step_mode.set(0);
  m_task_running_mode = 0;
  RTT::OperationCaller<void()> reset = m_pet->getOperation("ProgramReset");
  if (reset.ready()) reset.send();
  return kResetDone;
}

int Task::ProgramPointerToMain() {
  if (m_is_motion_task) return 0;
  if (IsTaskRunning()) return kPPRunning;
  m_pause_type.set(0);
  m_task_running_mode = 0;
  return m_pet->PPToMain();
}

int Task::ProgramPointerToRoutine(const RoutineInfo& info) {
  if (m_is_motion_task) return 0;
  if (IsTaskRunning()) return kPPRunning;
  m_pause_type.set(0);
  m_task_running_mode = 0;
  return m_pet->PPToRoutine(info);
}

int Task::PPToLine(const std::string& file, int line) {
  if (m_is_motion_task) return 0;
  if (IsTaskRunning()) return kLineRunning;
  if (!m_pet->PPToLine(file, line)) {
    LOG(ERROR) << "ProgramExecuteWithoutMotion PPToLine false!";
    return kLineRefused;
  }
  return 0;
}

bool Task::GetProgramPointer(ProgramPointer& pointer) {
  if (m_is_motion_task || GetLoadedProjectPath().empty()) return false;
  std::string file;
  unsigned int line = 0;
  if (m_get_adv_pointer.ready()) m_get_adv_pointer(file, line);
  if (file.size() > 120) {
    LOG(ERROR) << "GetProgramPointer failed, file size invalid";
    return false;
  }
  program_records::FitField(pointer.adv_pointer_file, sizeof(pointer.adv_pointer_file), file);
  pointer.adv_pointer_line = static_cast<int32_t>(line);
  return true;
}

bool Task::GrammarCheck() { return m_pet && m_pet->VKModGrammarCheck(); }

void Task::StaticOrSemistaticTaskStartUp() {
  if (m_is_motion_task || (m_task_type != 1 && m_task_type != 2)) return;
  const int pointer = m_pet->PPToMain();
  if (pointer != 0) {
    LOG(WARNING) << "Prog start fail, static task " << GetTaskName() << " not started: the pointer to main failed ("
                 << pointer << ")";
    return;
  }
  // A static task runs continuously and forwards, whatever pointer move or step left.
  m_task_running_mode = 1;
  m_task_running_direction = 0;
  m_is_running_enabled = true;
  TaskParam fg;
  fg.id = -1;
  const int foreground = m_task_in_foreground_id;
  if (foreground > 0 && m_get_task_config_para_caller.ready()) fg = m_get_task_config_para_caller(foreground);
  if (fg.id >= 0 && fg.task_type != 0) {
    m_task_running_state = 1;
    return;
  }
  if (SendStart()) {
    m_task_running_state = 2;
  } else {
    LOG(WARNING) << "Prog start fail, static task " << GetTaskName() << " not started: its program execution cannot be started";
  }
}

// -------------------------------------------------------------------------- interrupts

boost::shared_ptr<Task::SourceTable> Task::GetInterruptSourceTable() { return m_compiler->m_interruptSourceTable; }

void Task::AddInterruptToQueue(unsigned long number) {
  std::lock_guard<RTT::os::Mutex> lock(m_interrupt_mutex);
  std::lock_guard<RTT::os::Mutex> tables(*m_compiler->InterruptTableMutex());
  QueueWhileLocked(number);
}

Task::Queueing Task::TryAddInterruptToQueue(unsigned long number) {
  std::unique_lock<RTT::os::Mutex> lock(m_interrupt_mutex, std::try_to_lock);
  if (!lock) return Queueing::kBusy;
  std::unique_lock<RTT::os::Mutex> tables(*m_compiler->InterruptTableMutex(), std::try_to_lock);
  if (!tables) return Queueing::kBusy;
  return QueueWhileLocked(number) ? Queueing::kQueued : Queueing::kDropped;
}

bool Task::QueueWhileLocked(unsigned long number) {
  if (!m_compiler->m_trapTable || !m_compiler->m_interruptSourceTable) return false;
  const auto trap = m_compiler->m_trapTable->find(number);
  if (trap == m_compiler->m_trapTable->end()) return false;
  const auto source = m_compiler->m_interruptSourceTable->find(number);
  if (source == m_compiler->m_interruptSourceTable->end()) return false;
  QueuedInterrupt entry;
  entry.trap = trap->second;
  entry.source = source->second;
  entry.number = number;
  m_interrupt_queue.push_back(entry);
  return true;
}

std::string Task::FetchTrapToProcess() {
  std::lock_guard<RTT::os::Mutex> lock(m_interrupt_mutex);
  if (m_interrupt_queue.empty()) return std::string();
  QueuedInterrupt first = m_interrupt_queue.front();
  m_interrupt_queue.erase(m_interrupt_queue.begin());
  SymbolTable* globals = m_compiler->GlobalSymbolTab();
  if (globals) {
    SymbolRecord* intno = globals->GetMemberPtr("INTNO");
    if (!intno) {
      globals->AddMember(new SymbolRecord("INTNO", kTypeIntNum, 0, nullptr, 0));
      intno = globals->GetMemberPtr("INTNO");
    }
    if (intno && intno->GetValue()) *static_cast<int32_t*>(intno->GetValue()) = static_cast<int32_t>(first.number);
  }
  return *first.trap;
}

void Task::ClearAllInterrupt() {
  std::lock_guard<RTT::os::Mutex> lock(m_interrupt_mutex);
  m_interrupt_queue.clear();
}

void Task::ClearAllExceptSafeInterrupt() {
  // In place: the queue keeps its room, and the lock is not held while anything allocates.
  std::lock_guard<RTT::os::Mutex> lock(m_interrupt_mutex);
  m_interrupt_queue.erase(std::remove_if(m_interrupt_queue.begin(), m_interrupt_queue.end(),
                                         [](const QueuedInterrupt& q) { return !(q.source && q.source->m_safe); }),
                          m_interrupt_queue.end());
}

size_t Task::QueuedInterruptCount() {
  std::lock_guard<RTT::os::Mutex> lock(m_interrupt_mutex);
  return m_interrupt_queue.size();
}

bool Task::CheckReachSyncPoint(const std::string& name) {
  return m_compiler->m_syncWaiting && m_compiler->m_syncIdent == name;
}

bool Task::HasSameSyncTaskList(const std::string& name) {
  return m_compiler->m_syncWaiting && m_compiler->m_syncTasksVar == name;
}

void Task::SyncFinish() {
  if (!m_compiler->m_syncWaiting) return;
  m_compiler->m_syncDone = true;
  m_compiler->m_syncWaiting = false;
}
