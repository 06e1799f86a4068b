#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "rtt/base/ActivityInterface.hpp"
#include "rtt/os/ThreadInterface.hpp"
#include "rtt/os/threads.hpp"

namespace RTT {

// The first point of the grid of `period_ns` moved by `phase_ns` that lies after `ns`
// (times from the grid's origin).
long long NextGridPoint(long long ns, long long period_ns, long long phase_ns);
// Now on the process's grid [ns from its origin]: the steps of a periodic activity on its
// grid begin where GridTimeNs() % period is its phase, or as much later as their thread
// woke late.
long long GridTimeNs();

// An activity with a thread of its own. Periodic (period > 0): one step every period, on a
// monotonic schedule from where it started. One given a phase (setPhase) steps instead on a
// grid of the clock common to the process: on the multiples of the period from the grid's
// origin (where the process's first periodic activity started), moved by its phase, so
// that activities on the grid whose periods divide one another keep the same timing to each
// other from one start to the next; the others keep the phases their starts gave them, so
// that their cycles spread. The first step after start() runs at once, the next ones on the
// schedule; a step that ends after the next step was due counts as an overrun: the next
// step runs at once, and those after it follow on from it (on the grid again for an
// activity on it; missed periods are skipped, never caught up).
// Overruns are logged at the 1st, 10th, 100th, ... one (the only log lines, and so the
// only allocations, of the thread itself) by an ordinary thread; a real-time thread only
// counts them (the logger's lock may be held by a thread that waits for the CPU), and its
// watcher tells them. A thread never stops for them.
// A periodic activity also tells how late its cycle is: the time by which its next step
// should have begun (getDeadlineNs), and the longest it went past it (getWorstMissNs), so
// that a watcher on another thread sees an activity that gets no step (its thread starved
// of the CPU, or held in a step); VisitActivities walks every activity of the process.
// A periodic activity whose runner has no work (RunnableInterface::hasWork: a stopped
// component with no queued message) does not step: its thread sleeps until trigger() or
// stop(), steps at once when it wakes and goes on from there.
// Non-periodic (period 0): one step per trigger(); triggers that arrive during a step
// give one more step after it.
//
// The thread is created by start() and joined by stop(). stop() from another thread waits
// for the running step to end, at most the stop time-out; stop() from the activity's own
// step returns at once and the thread ends after that step.
class Activity : public base::ActivityInterface, public os::ThreadInterface {
 public:
  explicit Activity(base::RunnableInterface* r = 0, const std::string& name = "Activity");
  Activity(int priority, base::RunnableInterface* r = 0, const std::string& name = "Activity");
  Activity(int priority, Seconds period, base::RunnableInterface* r = 0, const std::string& name = "Activity");
  Activity(int scheduler, int priority, Seconds period, base::RunnableInterface* r = 0,
           const std::string& name = "Activity");
  Activity(int scheduler, int priority, Seconds period, unsigned cpu_affinity, base::RunnableInterface* r = 0,
           const std::string& name = "Activity");
  ~Activity() override;

  bool start() override;
  bool stop() override;
  bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
  bool isActive() const override { return m_running.load(std::memory_order_acquire); }
  bool isPeriodic() const override { return getPeriod() > 0.0; }
  Seconds getPeriod() const override { return m_period.load(std::memory_order_relaxed); }
  // Changes the period of a stopped activity.
  bool setPeriod(Seconds period) override;
  // Puts the activity on the process's grid, its steps this far past the grid's points
  // (within [0, period)); refused while running.
  bool setPhase(Seconds phase);
  Seconds getPhase() const { return m_phase; }
  unsigned getCpuAffinity() const override { return m_cpu_affinity; }
  bool setCpuAffinity(unsigned cpu_mask) override;
  bool trigger() override;
  bool execute() override { return false; }
  os::ThreadInterface* thread() override { return this; }
  bool isSelf() const override;

  // os::ThreadInterface
  const char* getName() const override { return m_name.c_str(); }
  int getScheduler() const override { return m_granted_scheduler.load(std::memory_order_relaxed); }
  int getPriority() const override { return m_granted_priority.load(std::memory_order_relaxed); }
  void setStopTimeout(Seconds timeout) override { m_stop_timeout = timeout; }
  Seconds getStopTimeout() const override;
  unsigned long long getOverrunCount() const override { return m_overruns.load(std::memory_order_relaxed); }
  // Steps run so far.
  unsigned long long getStepCount() const { return m_steps.load(std::memory_order_relaxed); }
  // When the running (or last) step of a periodic activity was due [ns on the process's
  // grid, as GridTimeNs]: however late its thread woke, a step after the first is due on
  // the schedule, unless the step before it overran or the thread slept for want of work.
  long long getStepDueNs() const { return m_step_due_ns.load(std::memory_order_relaxed); }
  // Of a running periodic activity: when its next step should have begun at the latest
  // [ns of the monotonic clock], the end of the present period while a step runs; 0 while
  // it waits for work, is stopped or is not periodic.
  long long getDeadlineNs() const { return m_deadline_ns.load(std::memory_order_acquire); }
  // How far past its deadline a step began or the step before it ended, at most so far [ns].
  long long getWorstMissNs() const { return m_worst_miss_ns.load(std::memory_order_relaxed); }
  // How far past its deadline the latest step to begin since the call before began, at
  // most [ns]; the call clears it. For one watcher: a step that began late and ran between
  // two of its looks still shows.
  long long takeLateBeginNs() const { return m_late_begin_ns.exchange(0, std::memory_order_relaxed); }
  // True while a step runs.
  bool inStep() const { return m_in_step.load(std::memory_order_acquire); }
  // The kernel's id of the running thread (0 while there is none): a watcher reads what the
  // kernel counts of it, such as how long it waited for a CPU.
  int getThreadTid() const { return m_tid.load(std::memory_order_acquire); }
  // Unique in the process, never reused (a watcher keys what it keeps of an activity by it).
  unsigned long long getSerial() const { return m_serial; }

  // The monotonic clock the deadlines are on [ns].
  static long long MonotonicNs();
  // Calls `visit` for every activity of the process, under a lock that construction and
  // destruction of activities take: an activity visited stays alive until `visit` returns.
  // `visit` must not create or destroy an activity.
  static void VisitActivities(const std::function<void(const Activity&)>& visit);
  // The same for a real-time watcher, without that lock, which ordinary threads hold while
  // they make or end an activity: the activities are published in a table of their own
  // (kPublished of them at most), read without waiting, and one that ends leaves it first
  // and then waits until no visit that may have seen it is under way. An activity made
  // before the call is visited, one whose end began before it is not. False where
  // activities beyond the table were left out. `visit` must not create or destroy an
  // activity, nor wait for one that is made or ends.
  static constexpr std::size_t kPublished = 512;
  static bool VisitPublishedActivities(const std::function<void(const Activity&)>& visit);

  // What was asked for at construction (the granted values may differ after a fall-back).
  int getRequestedScheduler() const { return m_scheduler; }
  int getRequestedPriority() const { return m_priority; }

 private:
  static void* ThreadEntry(void* self);
  void Loop();
  void PeriodicLoop(base::RunnableInterface* runner);
  void NonPeriodicLoop(base::RunnableInterface* runner);
  void RunStep(base::RunnableInterface* runner);
  // A step, or the wait for one, ran `miss_ns` past its deadline.
  void NoteMiss(long long miss_ns);
  // Sleeps while `runner` has no work; false when the sleep was ended by a stop.
  bool WaitForWork(base::RunnableInterface* runner);
  void JoinThread();

  const int m_scheduler;
  const int m_priority;
  // Read by a watcher on another thread (as the granted scheduling, which the activity's
  // thread sets when it begins).
  std::atomic<Seconds> m_period;
  Seconds m_phase = 0.0;
  bool m_on_grid = false;
  unsigned m_cpu_affinity;
  const std::string m_name;
  Seconds m_stop_timeout = 0.0;

  std::atomic<int> m_granted_scheduler;
  std::atomic<int> m_granted_priority;

  std::mutex m_control_mutex;  // start/stop
  pthread_t m_thread{};
  bool m_thread_exists = false;
  std::atomic<unsigned long> m_thread_id{0};  // pthread_self() of the running thread
  std::atomic<int> m_tid{0};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop_requested{false};
  std::atomic<bool> m_trigger_pending{false};
  std::atomic<bool> m_loop_done{false};
  std::atomic<unsigned long long> m_overruns{0};
  std::atomic<unsigned long long> m_steps{0};
  std::atomic<long long> m_step_due_ns{0};
  std::atomic<long long> m_deadline_ns{0};
  std::atomic<long long> m_worst_miss_ns{0};
  mutable std::atomic<long long> m_late_begin_ns{0};  // a watcher takes it
  std::atomic<bool> m_in_step{false};
  const unsigned long long m_serial;
  int m_published = -1;  // the entry in the table VisitPublishedActivities reads, -1 none
  // A periodic thread sleeps for want of work; trigger() clears it and wakes the thread.
  std::atomic<bool> m_idle{false};
  sem_t m_wake;
};

}  // namespace RTT
