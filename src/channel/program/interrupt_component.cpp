#include "channel/program/interrupt_component.h"

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "channel/task/motion_task.h"
#include "compiler/compiler.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kPriorityBelowHighest = 7;
constexpr std::size_t kFiredPerPoll = 64;  // grows only when more sources fire at once

}  // namespace

InterruptComponent::InterruptComponent(const std::string& name, double period)
    : RTT::TaskContext(name), m_period(period) {
  m_fired.reserve(kFiredPerPoll);
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, period, nullptr,
                                "InterruptComponent"));
}

InterruptComponent::~InterruptComponent() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

bool InterruptComponent::configureHook() {
  RTT::TaskContext* tasks = getPeer("TaskManager");
  RTT::TaskContext* signals = getPeer("IOSignalMonitor");
  using util::helper::BindOperation;
  return BindOperation(m_get_task_list_caller, tasks, "GetTaskList", "m_get_task_list_caller") &&
         BindOperation(m_get_motion_task_caller, tasks, "GetMotionTask", "m_get_motion_task_caller") &&
         BindOperation(m_get_io_signal, signals, "GetIOSignalValueByName", "m_get_io_signal");
}

bool InterruptComponent::startHook() { return true; }

void InterruptComponent::updateHook() { DisposeInterruptTask(); }

void InterruptComponent::stopHook() {}

void InterruptComponent::DisposeInterruptTask() {
  const LanguageServices& services = GetLanguageServices();
  if (services.multiTaskingState && services.multiTaskingState()) {
    for (auto& entry : m_get_task_list_caller()) DisposeInterruptSignal(entry.second);
  } else {
    boost::shared_ptr<MotionTask>& motion = m_get_motion_task_caller();
    if (motion) DisposeInterruptSignal(motion);
  }
}

void InterruptComponent::DisposeInterruptSignal(boost::shared_ptr<Task> task) {
  if (!task) return;
  Compiler* compiler = task->GetCompiler();
  boost::shared_ptr<Task::SourceTable> table = task->GetInterruptSourceTable();
  boost::shared_ptr<RTT::os::Mutex> lock = compiler ? compiler->InterruptTableMutex() : nullptr;
  if (!table || !lock) return;
  const bool running = task->IsTaskConstantRunning();
  m_fired.clear();
  {
    std::lock_guard<RTT::os::Mutex> guard(*lock);
    for (auto& entry : *table) {
      InterruptSource* source = entry.second.get();
      if (!source || (source->m_single && source->m_fired)) continue;
      if (!running && !source->m_safe) continue;
      if (source->m_type != INTERRUPT_SIGNAL) continue;
      if (source->IsConditionSatisfied(m_get_io_signal(source->m_signalName))) m_fired.push_back(entry.first);
    }
  }
  // Queueing takes the task's lock and reads the trap table under the interpreter's
  // lock, which is free again here.
  for (unsigned long number : m_fired) task->AddInterruptToQueue(number);
}
