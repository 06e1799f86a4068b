/*
 * Polls the interrupt sources of the tasks and hands the numbers that fire to their tasks in two
 * phases. DisposeInterruptTask picks the tasks, DisposeInterruptSignal collects numbers in m_fired
 * under the interpreter's table lock, and QueueFired, once that lock is free again, offers the
 * task first its held numbers and then the new ones. A number refused as busy goes to m_held and
 * is offered again in a later cycle. m_fired is reused from task to task, so its content belongs
 * only to the task being polled.
 */
#include "channel/program/interrupt_component.h"

#include <algorithm>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "channel/task/motion_task.h"
#include "compiler/compiler.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kPriorityBelowHighest = 7;
constexpr std::size_t kQueuedReports = 16;

}  // namespace

InterruptComponent::InterruptComponent(const std::string& name, double period)
    : RTT::TaskContext(name), m_period(period) {
  // Both vectors get their full capacity here, and each push_back in the cycle is preceded by a
  // size check against the same constant, so the cycle never reallocates them.
  m_fired.reserve(kFiredPerPoll);
  m_held.reserve(kHeldCapacity);
  m_reporter.reset(new CycleReporter<LostReport>("interrupt_lost", kQueuedReports, [](const LostReport& r) {
    if (r.held) {
      LOG(ERROR) << "Interrupt " << r.number << " lost: " << kHeldCapacity
                 << " interrupts already wait for their task's locks";
    } else {
      LOG(ERROR) << "Interrupt " << r.number << " lost: more than " << kFiredPerPoll
                 << " interrupts of one task fired in one poll";
    }
  }));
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
         BindOperation(m_get_io_signal, signals, "TryGetIOSignalValueByName", "m_get_io_signal");
}

bool InterruptComponent::startHook() { return true; }

void InterruptComponent::updateHook() { DisposeInterruptTask(); }

void InterruptComponent::stopHook() {}

void InterruptComponent::DisposeInterruptTask() {
  // Numbers held for a task that is gone go with it.
  m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [](const Held& h) { return h.task.expired(); }),
               m_held.end());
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
    // Where the interpreter changes the table now, it is looked at in the next cycle.
    std::unique_lock<RTT::os::Mutex> guard(*lock, std::try_to_lock);
    for (auto entry = guard ? table->begin() : table->end(); entry != table->end(); ++entry) {
      InterruptSource* source = entry->second.get();
      // A single-shot source that has fired is passed over before its signal is read.
      if (!source || (source->m_single && source->m_fired)) continue;
      if (!running && !source->m_safe) continue;
      if (source->m_type != INTERRUPT_SIGNAL) continue;
      int value = 0;
      // A registry held by a load of the signals: this source's edge is seen next cycle.
      if (!m_get_io_signal(source->m_signalName, value)) continue;
      // Reached only with a value really read, so a failed read cannot pass for a change of the
      // signal.
      if (!source->IsConditionSatisfied(value)) continue;
      if (m_fired.size() < kFiredPerPoll) {
        m_fired.push_back(entry->first);
      } else {
        Lose(entry->first, false);
      }
    }
  }
  // Queueing takes the task's lock and the interpreter's again, which is free here.
  QueueFired(task);
}

// Compacts m_held in place and keeps the order per task. With A5, B2, A7 held and A3 just fired, a
// poll of A that queues 5 and finds the task busy at 7 leaves B2, A7, A3: 3 is not even tried,
// since it would overtake 7.
void InterruptComponent::QueueFired(const boost::shared_ptr<Task>& task) {
  bool busy = false;  // once one is kept out, every later one waits behind it
  auto kept = m_held.begin();
  for (auto it = m_held.begin(); it != m_held.end(); ++it) {
    if (it->task.lock() == task) {
      // Any result other than kBusy settles the number, which then leaves the held list.
      if (!busy) busy = task->TryAddInterruptToQueue(it->number) == Task::Queueing::kBusy;
      if (!busy) continue;
    }
    *kept++ = *it;
  }
  m_held.erase(kept, m_held.end());
  for (unsigned long number : m_fired) {
    if (!busy) busy = task->TryAddInterruptToQueue(number) == Task::Queueing::kBusy;
    if (!busy) continue;
    if (m_held.size() < kHeldCapacity) {
      m_held.push_back(Held{task, number});
    } else {
      Lose(number, true);
    }
  }
}

void InterruptComponent::Lose(unsigned long number, bool held) {
  // Relaxed order is enough, since the counter guards no other data.
  m_lost.fetch_add(1, std::memory_order_relaxed);
  m_reporter->Post(LostReport{number, held});
}
