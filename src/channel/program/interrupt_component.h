#pragma once

// Turns changes of I/O signals into interrupts of the program tasks: once per control
// period it reads the signal of every interrupt source of every task to poll and, when
// a signal has just changed to its trigger value, queues the source's interrupt number
// on the task; the task's program execution then runs the trap routine.
//
// Peers: "TaskManager" (operations "GetTaskList", "GetMotionTask") and "IOSignalMonitor"
// (operation "TryGetIOSignalValueByName"). The
// task manager's multitasking state comes through the language services
// (LanguageServices::multiTaskingState).
//
// Threads: the hooks run on the component's own real-time activity, which waits for no
// program-side thread. A task's source table is walked under the lock its interpreter
// changes it under (Compiler::InterruptTableMutex), taken only where it is free: while
// program execution holds it, that task's sources are looked at in the next cycle. The
// numbers that fire are queued after the lock is released (queueing takes it again, with
// the task's queue lock); a number the task's locks keep out is held here, in order, and
// queued in a later cycle, before any that fires after it. The signal monitor's registry
// is read only where it is free: while a load of the signals holds it, the sources keep
// their last value and are looked at in the next cycle. The cycle allocates nothing:
// the numbers of one poll and those held are bounded; one that finds no room is lost,
// counted and logged on the thread "interrupt_lost".

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/cycle_reporter.h"
#include "channel/task/task.h"

class MotionTask;

class InterruptComponent : public RTT::TaskContext {
 public:
  InterruptComponent(const std::string& name, double period);
  ~InterruptComponent() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

  // One poll: every task in multitasking, else the motion task only.
  void DisposeInterruptTask();
  // Polls every source of one task, in ascending interrupt number.
  void DisposeInterruptSignal(boost::shared_ptr<Task> task);

  // Numbers that fired in one poll of a task, and numbers held for the tasks, at most.
  static constexpr std::size_t kFiredPerPoll = 64;
  static constexpr std::size_t kHeldCapacity = 64;
  // Numbers that fired and found no room (any thread).
  unsigned long long LostInterrupts() const { return m_lost.load(std::memory_order_relaxed); }

 private:
  RTT::OperationCaller<std::map<int, boost::shared_ptr<Task>>&()> m_get_task_list_caller;
  RTT::OperationCaller<boost::shared_ptr<MotionTask>&()> m_get_motion_task_caller;
  RTT::OperationCaller<bool(std::string&, int&)> m_get_io_signal;
  // Queues the numbers held back for `task`, then those that fired in its poll; what its
  // locks keep out is held for the next cycle.
  void QueueFired(const boost::shared_ptr<Task>& task);

  struct Held {
    boost::weak_ptr<Task> task;
    unsigned long number;
  };
  // What the cycle hands to the reporting thread.
  struct LostReport {
    unsigned long number;
    bool held;  // no room among the held numbers (else among one poll's)
  };
  // The cycle: counts a number that found no room and hands it to the reporting thread.
  void Lose(unsigned long number, bool held);

  double m_period;
  std::vector<unsigned long> m_fired;  // numbers that fired in the current task's poll
  std::vector<Held> m_held;            // fired, not yet queued (the task's locks were taken)
  std::atomic<unsigned long long> m_lost{0};
  std::unique_ptr<CycleReporter<LostReport>> m_reporter;
};
