#include "rtt/Activity.hpp"

#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <vector>

#include "rtt/Logger.hpp"
#include "rtt/os/Scheduling.hpp"

namespace RTT {
namespace {

constexpr long long kNsPerSecond = 1000000000LL;
constexpr Seconds kMinStopTimeout = 1.0;   // [s]
constexpr double kStopTimeoutPeriods = 10.0;

long long MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

timespec ToTimespec(long long ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return ts;
}

// Overruns are reported at 1, 10, 100, ... so that a thread that overruns every period
// does not flood the log.
bool IsReportedCount(unsigned long long count) {
  while (count >= 10 && count % 10 == 0) count /= 10;
  return count == 1;
}

// Every activity of the process, for VisitActivities; never destroyed, so that an activity
// that outlives the static objects still leaves it.
struct Registry {
  std::mutex mutex;
  std::vector<Activity*> activities;
  // What VisitPublishedActivities reads: written under the mutex, read without it.
  std::array<std::atomic<Activity*>, Activity::kPublished> published{};
  std::atomic<unsigned> visits{0};       // VisitPublishedActivities under way
  std::atomic<std::size_t> unpublished{0};  // activities beyond the table
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}
std::atomic<unsigned long long> g_next_serial{1};

// The origin of the process's grid: where its first periodic activity started (or where the
// grid was first asked for). Other processes on the machine have grids of their own, so
// that their cycles spread.
long long GridOrigin() {
  static const long long origin = MonotonicNs();
  return origin;
}

void RaiseTo(std::atomic<long long>& most, long long value) {
  long long now = most.load(std::memory_order_relaxed);
  while (value > now && !most.compare_exchange_weak(now, value, std::memory_order_relaxed)) {
  }
}
}  // namespace

long long Activity::MonotonicNs() { return RTT::MonotonicNs(); }

void Activity::VisitActivities(const std::function<void(const Activity&)>& visit) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const Activity* activity : registry.activities) visit(*activity);
}

bool Activity::VisitPublishedActivities(const std::function<void(const Activity&)>& visit) {
  Registry& registry = TheRegistry();
  // Counted before the table is read: an activity that ends clears its entry before it
  // reads the count (both sequentially consistent), so either this visit does not see it or
  // it waits for this visit to end.
  registry.visits.fetch_add(1, std::memory_order_seq_cst);
  for (const std::atomic<Activity*>& entry : registry.published) {
    const Activity* activity = entry.load(std::memory_order_seq_cst);
    if (activity != nullptr) visit(*activity);
  }
  const bool whole = registry.unpublished.load(std::memory_order_relaxed) == 0;
  registry.visits.fetch_sub(1, std::memory_order_release);
  return whole;
}

long long GridTimeNs() {
  const long long origin = GridOrigin();
  return MonotonicNs() - origin;
}

long long NextGridPoint(long long ns, long long period_ns, long long phase_ns) {
  const long long from = ns - phase_ns;
  // Floor division, so that times before the phase's first point land on the grid too.
  const long long k = from >= 0 ? from / period_ns : -((-from + period_ns - 1) / period_ns);
  return (k + 1) * period_ns + phase_ns;
}

Activity::Activity(base::RunnableInterface* r, const std::string& name)
    : Activity(ORO_SCHED_OTHER, 0, 0.0, 0, r, name) {}

Activity::Activity(int priority, base::RunnableInterface* r, const std::string& name)
    : Activity(ORO_SCHED_RT, priority, 0.0, 0, r, name) {}

Activity::Activity(int priority, Seconds period, base::RunnableInterface* r, const std::string& name)
    : Activity(ORO_SCHED_RT, priority, period, 0, r, name) {}

Activity::Activity(int scheduler, int priority, Seconds period, base::RunnableInterface* r, const std::string& name)
    : Activity(scheduler, priority, period, 0, r, name) {}

Activity::Activity(int scheduler, int priority, Seconds period, unsigned cpu_affinity, base::RunnableInterface* r,
                   const std::string& name)
    : base::ActivityInterface(r),
      m_scheduler(scheduler == ORO_SCHED_RT ? ORO_SCHED_RT : ORO_SCHED_OTHER),
      m_priority(os::CheckPriority(m_scheduler, priority)),
      m_period(period > 0.0 ? period : 0.0),
      m_cpu_affinity(cpu_affinity),
      m_name(name),
      m_granted_scheduler(m_scheduler),
      m_granted_priority(m_priority),
      m_serial(g_next_serial.fetch_add(1)) {
  sem_init(&m_wake, 0, 0);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.activities.push_back(this);
  for (std::size_t i = 0; i < registry.published.size(); ++i) {
    if (registry.published[i].load(std::memory_order_relaxed) != nullptr) continue;
    m_published = static_cast<int>(i);
    registry.published[i].store(this, std::memory_order_seq_cst);
    return;
  }
  registry.unpublished.fetch_add(1, std::memory_order_relaxed);
}

Activity::~Activity() {
  {
    Registry& registry = TheRegistry();
    {
      std::lock_guard<std::mutex> lock(registry.mutex);
      registry.activities.erase(std::remove(registry.activities.begin(), registry.activities.end(), this),
                                registry.activities.end());
      if (m_published < 0) {
        registry.unpublished.fetch_sub(1, std::memory_order_relaxed);
      } else {
        registry.published[m_published].store(nullptr, std::memory_order_seq_cst);
        // The entry goes to an activity left out while the table was full, if there is one.
        for (Activity* other : registry.activities) {
          if (registry.unpublished.load(std::memory_order_relaxed) == 0) break;
          if (other->m_published >= 0) continue;
          other->m_published = m_published;
          registry.published[m_published].store(other, std::memory_order_seq_cst);
          registry.unpublished.fetch_sub(1, std::memory_order_relaxed);
          break;
        }
      }
    }
    // A visit that may have read this activity before its entry was cleared ends soon (a
    // real-time watcher's look takes microseconds); a sleep, not a yield, so that a visitor
    // of any priority gets on.
    const timespec pause{0, 20000};
    while (registry.visits.load(std::memory_order_seq_cst) != 0) nanosleep(&pause, nullptr);
  }
  stop();
  if (m_thread_exists) {
    if (pthread_equal(pthread_self(), m_thread)) {
      pthread_detach(m_thread);
    } else {
      pthread_join(m_thread, nullptr);
    }
    m_thread_exists = false;
  }
  sem_destroy(&m_wake);
}

Seconds Activity::getStopTimeout() const {
  if (m_stop_timeout > 0.0) return m_stop_timeout;
  return std::max(kMinStopTimeout, kStopTimeoutPeriods * getPeriod());
}

bool Activity::setPeriod(Seconds period) {
  std::lock_guard<std::mutex> lock(m_control_mutex);
  if (m_running.load() || period < 0.0) return false;
  m_period = period;
  return true;
}

bool Activity::setPhase(Seconds phase) {
  std::lock_guard<std::mutex> lock(m_control_mutex);
  const Seconds period = getPeriod();
  if (m_running.load() || phase < 0.0 || (period > 0.0 && phase >= period)) return false;
  m_phase = phase;
  m_on_grid = true;
  return true;
}

bool Activity::setCpuAffinity(unsigned cpu_mask) {
  std::lock_guard<std::mutex> lock(m_control_mutex);
  if (m_running.load()) return false;
  m_cpu_affinity = cpu_mask;
  return true;
}

bool Activity::isSelf() const {
  return m_thread_id.load(std::memory_order_acquire) == static_cast<unsigned long>(pthread_self());
}

bool Activity::start() {
  std::lock_guard<std::mutex> lock(m_control_mutex);
  if (m_running.load()) return false;
  if (m_thread_exists) JoinThread();  // the thread of an earlier self-stop, ending
  if (m_runner && !m_runner->initialize()) return false;
  m_stop_requested.store(false);
  m_trigger_pending.store(false);
  m_loop_done.store(false);
  while (sem_trywait(&m_wake) == 0) {
  }
  m_running.store(true, std::memory_order_release);
  const int rc = pthread_create(&m_thread, nullptr, &Activity::ThreadEntry, this);
  if (rc != 0) {
    m_running.store(false);
    log(Logger::Error) << "Activity '" << m_name << "' could not create its thread: " << strerror(rc) << endlog();
    if (m_runner) m_runner->finalize();
    return false;
  }
  m_thread_exists = true;
  return true;
}

bool Activity::stop() {
  if (isSelf()) {
    // Stop from the activity's own step: the thread leaves its loop after this step.
    if (!m_running.exchange(false)) return false;
    m_stop_requested.store(true);
    sem_post(&m_wake);
    return true;
  }
  std::lock_guard<std::mutex> lock(m_control_mutex);
  if (!m_thread_exists) return false;
  if (!m_running.load() && m_loop_done.load()) {
    JoinThread();
    return false;
  }
  m_stop_requested.store(true);
  sem_post(&m_wake);
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  const long long timeout_ns = static_cast<long long>(getStopTimeout() * kNsPerSecond);
  const long long end_ns = static_cast<long long>(deadline.tv_sec) * kNsPerSecond + deadline.tv_nsec + timeout_ns;
  deadline = ToTimespec(end_ns);
  const int rc = pthread_timedjoin_np(m_thread, nullptr, &deadline);
  if (rc != 0) {
    log(Logger::Error) << "Activity '" << m_name << "': the running step did not end within the stop time-out of "
                       << getStopTimeout() << " s" << endlog();
    return false;
  }
  m_thread_exists = false;
  m_thread_id.store(0, std::memory_order_release);
  m_tid.store(0, std::memory_order_release);
  m_running.store(false, std::memory_order_release);
  return true;
}

void Activity::JoinThread() {
  pthread_join(m_thread, nullptr);
  m_thread_exists = false;
  m_thread_id.store(0, std::memory_order_release);
  m_tid.store(0, std::memory_order_release);
}

void* Activity::ThreadEntry(void* self) {
  static_cast<Activity*>(self)->Loop();
  return nullptr;
}

void Activity::Loop() {
  m_thread_id.store(static_cast<unsigned long>(pthread_self()), std::memory_order_release);
  m_tid.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_release);
  os::SetThreadName(pthread_self(), m_name);
  const os::SchedulingGranted granted = os::ApplyScheduling(pthread_self(), m_scheduler, m_priority, m_cpu_affinity);
  m_granted_scheduler = granted.scheduler;
  m_granted_priority = granted.priority;
  // The runner as it was at start: run() may detach it while a self-stopped thread ends.
  base::RunnableInterface* const runner = m_runner;
  if (isPeriodic()) {
    PeriodicLoop(runner);
  } else {
    NonPeriodicLoop(runner);
  }
  if (runner) runner->finalize();
  m_running.store(false, std::memory_order_release);
  m_loop_done.store(true, std::memory_order_release);
}

void Activity::RunStep(base::RunnableInterface* runner) {
  if (!runner) return;
  m_steps.fetch_add(1, std::memory_order_relaxed);
  // A component's hooks never throw out of its step; other runners might. The thread
  // goes on either way.
  try {
    runner->step();
  } catch (const std::exception& e) {
    log(Logger::Error) << "Activity '" << m_name << "': a step threw: " << e.what() << endlog();
  } catch (...) {
    log(Logger::Error) << "Activity '" << m_name << "': a step threw an unknown exception" << endlog();
  }
}

bool Activity::WaitForWork(base::RunnableInterface* runner) {
  // The flag is raised before the runner is asked, so that a trigger() after the answer
  // finds it and posts; a trigger() that took the flag meanwhile has posted (or is about
  // to), and that post is taken here.
  m_idle.store(true);
  const bool work = runner == nullptr || runner->hasWork();
  if (work && m_idle.exchange(false)) return true;
  while (sem_wait(&m_wake) != 0 && errno == EINTR) {
  }
  m_idle.store(false);
  return !m_stop_requested.load(std::memory_order_acquire);
}

void Activity::NoteMiss(long long miss_ns) { RaiseTo(m_worst_miss_ns, miss_ns); }

void Activity::PeriodicLoop(base::RunnableInterface* runner) {
  const Seconds period = getPeriod();
  const long long period_ns = static_cast<long long>(period * kNsPerSecond);
  const long long phase_ns = std::llround(m_phase * kNsPerSecond);
  const bool on_grid = m_on_grid;
  const long long origin_ns = GridOrigin();
  auto next_after = [&](long long ns) { return origin_ns + NextGridPoint(ns - origin_ns, period_ns, phase_ns); };
  long long due_ns = MonotonicNs();  // the step about to run was due then
  m_deadline_ns.store(due_ns, std::memory_order_release);
  while (!m_stop_requested.load(std::memory_order_acquire)) {
    if (runner && !runner->hasWork()) {
      m_deadline_ns.store(0, std::memory_order_release);  // nothing is due while it waits for work
      if (!WaitForWork(runner)) break;
      due_ns = MonotonicNs();
    }
    m_step_due_ns.store(due_ns - origin_ns, std::memory_order_relaxed);
    // A step that begins late and one that ends after the next was due both miss.
    const long long nominal_ns = on_grid ? next_after(due_ns) : due_ns + period_ns;
    const long long late_ns = MonotonicNs() - due_ns;
    NoteMiss(late_ns);
    RaiseTo(m_late_begin_ns, late_ns);
    m_deadline_ns.store(nominal_ns, std::memory_order_release);
    m_in_step.store(true, std::memory_order_release);
    RunStep(runner);
    m_in_step.store(false, std::memory_order_release);
    if (m_stop_requested.load(std::memory_order_acquire)) break;
    long long next_ns = nominal_ns;
    const long long now_ns = MonotonicNs();
    if (now_ns > next_ns) {
      NoteMiss(now_ns - next_ns);
      const unsigned long long count = m_overruns.fetch_add(1, std::memory_order_relaxed) + 1;
      // A real-time thread does not log: the logger's lock may be held by a thread that
      // waits for the CPU, and this thread would wait with it. Its watcher tells them.
      if (getScheduler() != ORO_SCHED_RT && IsReportedCount(count)) {
        log(Logger::Warning) << "Activity '" << m_name << "' overran its period of " << period << " s ("
                             << count << " overruns so far)" << endlog();
      }
      next_ns = now_ns;  // the next step runs at once, those after it follow on from it
    }
    due_ns = next_ns;
    m_deadline_ns.store(next_ns, std::memory_order_release);
    const timespec wake_at = ToTimespec(next_ns);
    for (;;) {
      const int rc = sem_clockwait(&m_wake, CLOCK_MONOTONIC, &wake_at);
      if (rc == 0 || errno != EINTR) break;
    }
  }
  m_deadline_ns.store(0, std::memory_order_release);
}

void Activity::NonPeriodicLoop(base::RunnableInterface* runner) {
  for (;;) {
    while (sem_wait(&m_wake) != 0 && errno == EINTR) {
    }
    if (m_stop_requested.load(std::memory_order_acquire)) break;
    while (m_trigger_pending.exchange(false, std::memory_order_acq_rel)) {
      RunStep(runner);
      if (m_stop_requested.load(std::memory_order_acquire)) return;
    }
  }
}

bool Activity::trigger() {
  if (!m_running.load(std::memory_order_acquire)) return false;
  if (isPeriodic()) {
    // Steps follow the period; only a thread asleep for want of work is woken.
    if (m_idle.exchange(false)) sem_post(&m_wake);
    return false;
  }
  if (!m_trigger_pending.exchange(true, std::memory_order_acq_rel)) sem_post(&m_wake);
  return true;
}

}  // namespace RTT
