/*
 * Steps a component and carries operation messages from other threads to the thread that steps it.
 * process() appends to a linked queue under m_queue_mutex; step() takes messages off it one at a
 * time, runs them with the lock released, then runs the component's cycle. A synchronous caller
 * sleeps on its message's semaphore in callAndWait, and the message state, changed from Queued
 * only under that mutex, decides whether a step or the time-out gets it. Finished sends pass
 * through two garbage lists, so that a later sender frees them instead of the stepping thread.
 */
#include "rtt/ExecutionEngine.hpp"

#include <errno.h>
#include <time.h>

#include <atomic>

#include "rtt/Logger.hpp"
#include "rtt/base/ActivityInterface.hpp"
#include "rtt/base/TaskCore.hpp"

namespace RTT {
namespace internal {
namespace {

constexpr int kMaxNestedEngines = 32;
thread_local const ExecutionEngine* t_engines[kMaxNestedEngines];
thread_local int t_engine_depth = 0;

}  // namespace

// m_pushed records whether the engine found a place on the thread's stack, so that the destructor
// pops only what this scope pushed. Scopes must end in the reverse order of their construction.
EngineScope::EngineScope(const ExecutionEngine* engine) : m_pushed(t_engine_depth < kMaxNestedEngines) {
  if (m_pushed) t_engines[t_engine_depth++] = engine;
}

EngineScope::~EngineScope() {
  if (m_pushed) --t_engine_depth;
}

bool EngineScope::Contains(const ExecutionEngine* engine) {
  for (int i = t_engine_depth - 1; i >= 0; --i) {
    if (t_engines[i] == engine) return true;
  }
  return false;
}

}  // namespace internal

namespace {

constexpr long long kNsPerSecond = 1000000000LL;
constexpr Seconds kInitialMessageTimeout = 2.0;  // [s]
std::atomic<double> g_default_message_timeout{kInitialMessageTimeout};

}  // namespace

void ExecutionEngine::setDefaultMessageTimeout(Seconds timeout) { g_default_message_timeout.store(timeout); }
Seconds ExecutionEngine::getDefaultMessageTimeout() { return g_default_message_timeout.load(); }

// The default time-out is read once here; changing it later affects only engines constructed
// afterwards.
ExecutionEngine::ExecutionEngine(base::TaskCore* owner)
    : m_owner(owner), m_message_timeout(g_default_message_timeout.load()) {}

ExecutionEngine::~ExecutionEngine() {
  internal::Message* pending;
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    pending = m_head;
    m_head = m_tail = nullptr;
    m_queued = 0;
  }
  while (pending) {
    // Read the link first: after the delete or the post below, the message may be gone.
    internal::Message* next = pending->m_next;
    if (pending->m_owned) {
      delete pending;
    } else {
      // The state goes in before the post, so that the woken caller finds Discarded and not
      // Queued. A message that is not owned must be a CallMessage, as the cast relies on it.
      pending->m_state.store(internal::Message::Discarded, std::memory_order_release);
      sem_post(&static_cast<internal::CallMessage*>(pending)->m_done);
    }
    pending = next;
  }
  deleteList(takeGarbage());
  deleteList(m_step_garbage);
}

bool ExecutionEngine::isSteppedByThisThread() const { return internal::EngineScope::Contains(this); }

bool ExecutionEngine::isSelf() const {
  if (isSteppedByThisThread()) return true;
  base::ActivityInterface* activity = getActivity();
  return activity && activity->isSelf();
}

bool ExecutionEngine::trigger() {
  base::ActivityInterface* activity = getActivity();
  return activity && activity->trigger();
}

void ExecutionEngine::step() {
  // A step never nests inside itself (a slave asked to execute from its own update).
  if (isSteppedByThisThread()) return;
  // A second thread stepping this engine waits here. The check above has to come first: a nested
  // step on the same thread would block for good on a mutex it already holds.
  std::lock_guard<std::mutex> step_lock(m_step_mutex);
  internal::EngineScope scope(this);
  m_steps.Begin();
  processMessages();
  if (m_owner) m_owner->runCycle();
  m_steps.End();
}

bool ExecutionEngine::hasWork() const {
  if (m_owner) {
    const base::TaskCore::TaskState state = m_owner->m_state.load(std::memory_order_acquire);
    if (state == base::TaskCore::Running || state == base::TaskCore::RunTimeError) return true;
  }
  // A message queued after this read triggers the activity, which then steps.
  return m_queued.load() > 0;
}

void ExecutionEngine::processMessages() {
  // Real-time steps never wait for the queue lock: when a caller holds it, the messages
  // wait for the next period.
  base::ActivityInterface* activity = getActivity();
  // Without a periodic activity there may be no next period to pick up a message that was passed
  // over, so the step waits for the lock.
  const bool may_block = !(activity && activity->isPeriodic());
  std::size_t budget;
  {
    std::unique_lock<std::mutex> lock(m_queue_mutex, std::defer_lock);
    if (may_block) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;
    }
    // The count is fixed before the first message runs, which bounds the step: with 3 queued, and
    // the first of them sending another, 3 run now and the fourth waits for a later step.
    budget = m_queued;
    if (budget == 0) return;
  }
  while (budget-- > 0) {
    internal::Message* message;
    {
      std::unique_lock<std::mutex> lock(m_queue_mutex, std::defer_lock);
      if (may_block) {
        lock.lock();
      } else if (!lock.try_lock()) {
        return;
      }
      message = m_head;
      // The queue can be shorter than the budget, as a caller that timed out may have unlinked its
      // message in the meantime.
      if (!message) return;
      m_head = message->m_next;
      if (!m_head) m_tail = nullptr;
      --m_queued;
      message->m_next = nullptr;
      // Set while the lock is held, so that a caller whose wait times out sees either Queued, and
      // may take the message back, or Running, and must wait for the end.
      message->m_state.store(internal::Message::Running, std::memory_order_release);
      // Hand finished sends to the shared list, to be freed by a non-real-time thread.
      while (m_step_garbage) {
        internal::Message* next = m_step_garbage->m_next;
        m_step_garbage->m_next = m_garbage;
        m_garbage = m_step_garbage;
        m_step_garbage = next;
      }
    }
    if (message->m_owned) {
      try {
        message->execute();
      } catch (const std::exception& e) {
        log(Logger::Error) << "A sent operation threw: " << e.what() << endlog();
      } catch (...) {
        log(Logger::Error) << "A sent operation threw an unknown exception" << endlog();
      }
    } else {
      internal::CallMessage* call = static_cast<internal::CallMessage*>(message);
      try {
        call->execute();
      } catch (...) {
        // Kept in the message for the waiting caller instead of being logged; the step itself goes
        // on.
        call->m_error = std::current_exception();
      }
    }
    finishMessage(message);
  }
}

void ExecutionEngine::finishMessage(internal::Message* message) {
  if (message->m_owned) {
    message->m_state.store(internal::Message::Done, std::memory_order_release);
    // The link is free again once the message has left the queue, so it chains the garbage list
    // without allocating. The list is handed over when a later message is dequeued, or freed by
    // the destructor.
    message->m_next = m_step_garbage;
    m_step_garbage = message;
    return;
  }
  // After the post the caller may return and destroy the message: touch it no more.
  message->m_state.store(internal::Message::Done, std::memory_order_release);
  sem_post(&static_cast<internal::CallMessage*>(message)->m_done);
}

internal::Message* ExecutionEngine::takeGarbage() {
  internal::Message* garbage = m_garbage;
  m_garbage = nullptr;
  return garbage;
}

void ExecutionEngine::deleteList(internal::Message* list) {
  while (list) {
    internal::Message* next = list->m_next;
    delete list;
    list = next;
  }
}

bool ExecutionEngine::process(internal::Message* message) {
  if (!message) return false;
  internal::Message* garbage;
  {
    std::lock_guard<std::mutex> lock(m_queue_mutex);
    // The sender takes over the finished messages here and deletes them after releasing the lock,
    // so that destructors of any length do not hold up a step.
    garbage = takeGarbage();
    message->m_next = nullptr;
    message->m_state.store(internal::Message::Queued, std::memory_order_relaxed);
    if (m_tail) {
      m_tail->m_next = message;
    } else {
      m_head = message;
    }
    m_tail = message;
    ++m_queued;
  }
  deleteList(garbage);
  return true;
}

// The caller must hold m_queue_mutex. When the only message is removed, previous is null, so that
// head and tail both become null.
bool ExecutionEngine::unlink(internal::Message* message) {
  internal::Message* previous = nullptr;
  for (internal::Message* m = m_head; m; previous = m, m = m->m_next) {
    if (m != message) continue;
    if (previous) {
      previous->m_next = m->m_next;
    } else {
      m_head = m->m_next;
    }
    if (m_tail == m) m_tail = previous;
    --m_queued;
    m->m_next = nullptr;
    return true;
  }
  return false;
}

bool ExecutionEngine::callAndWait(internal::CallMessage& message, const std::string& operation,
                                  const std::string& owner) {
  // Queue first, then trigger: the other way round, the step could find an empty queue and leave
  // the message waiting.
  process(&message);
  trigger();
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // Going through whole nanoseconds keeps tv_nsec below one second, as sem_clockwait requires: 100
  // s + 700000000 ns with a time-out of 0.5 s gives 101200000000, so 101 s and 200000000 ns.
  const long long end_ns = static_cast<long long>(deadline.tv_sec) * kNsPerSecond + deadline.tv_nsec +
                           static_cast<long long>(m_message_timeout * kNsPerSecond);
  deadline.tv_sec = static_cast<time_t>(end_ns / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(end_ns % kNsPerSecond);
  for (;;) {
    if (sem_clockwait(&message.m_done, CLOCK_MONOTONIC, &deadline) == 0) break;
    // The deadline is absolute, so waiting again after a signal does not lengthen the time-out.
    if (errno == EINTR) continue;
    {
      std::lock_guard<std::mutex> lock(m_queue_mutex);
      // Checked under the lock that processMessages dequeues with, so the message cannot start
      // between this test and the unlinking. Once unlinked, no step can reach it and the caller
      // may destroy it.
      if (message.m_state.load(std::memory_order_acquire) == internal::Message::Queued) {
        unlink(&message);
        message.m_state.store(internal::Message::Cancelled, std::memory_order_release);
      }
    }
    if (message.m_state.load(std::memory_order_acquire) == internal::Message::Cancelled) {
      log(Logger::Error) << "Operation '" << operation << "' of '" << owner << "': not executed within "
                         << m_message_timeout
                         << " s (the component's activity is not stepping); the default value is returned"
                         << endlog();
      return false;
    }
    // Already being executed: it ends by itself.
    while (sem_wait(&message.m_done) != 0 && errno == EINTR) {
    }
    break;
  }
  // Done and Discarded both arrive through m_done; only the state tells them apart. An operation
  // that threw also counts as executed: the result is true and m_error holds the exception.
  if (message.m_state.load(std::memory_order_acquire) == internal::Message::Discarded) {
    log(Logger::Error) << "Operation '" << operation << "' of '" << owner
                       << "': the component was destroyed before executing it; the default value is returned"
                       << endlog();
    return false;
  }
  return true;
}

}  // namespace RTT
