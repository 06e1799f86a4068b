#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "rtt/base/RunnableInterface.hpp"
#include "rtt/internal/Message.hpp"
#include "rtt/internal/StepTracker.hpp"
#include "rtt/os/Time.hpp"

namespace RTT {
namespace base {
class TaskCore;
}

// Runs one component: each step first executes the queued own-thread operation calls and
// sends (those queued before the step began), then the component's updateHook (state
// Running) or errorHook (state RunTimeError). Whatever activity runs the engine decides
// in which thread and when steps happen.
class ExecutionEngine : public base::RunnableInterface {
 public:
  explicit ExecutionEngine(base::TaskCore* owner = 0);
  ~ExecutionEngine() override;

  base::TaskCore* getParent() const { return m_owner; }

  void step() override;
  // A step has work while the component runs (or is in its run-time error state) or
  // messages are queued: a stopped component's periodic thread sleeps until one is
  // sent or the component starts (both trigger the activity).
  bool hasWork() const override;

  // Queues a sent message; the engine owns it from here. Any thread.
  bool process(internal::Message* message);
  // Queues `message`, asks the activity for a step and waits until the message was
  // executed. When no step picks it up within the message time-out the message is taken
  // back, an error naming `operation` of `owner` is logged and the result is false.
  // Any thread but this engine's own; allocates nothing unless it logs.
  bool callAndWait(internal::CallMessage& message, const std::string& operation, const std::string& owner);

  // True when the calling thread is the one that steps this engine (inside a step, or the
  // thread of its activity): own-thread operations then run directly.
  bool isSelf() const;
  // True while the calling thread is inside a step of this engine.
  bool isSteppedByThisThread() const;
  // Asks the activity for a step (periodic activities: only wakes one that sleeps for
  // want of work).
  bool trigger();

  // How long callAndWait waits for a step to pick a message up [s].
  void setMessageTimeout(Seconds timeout) { m_message_timeout = timeout; }
  Seconds getMessageTimeout() const { return m_message_timeout; }
  static void setDefaultMessageTimeout(Seconds timeout);
  static Seconds getDefaultMessageTimeout();

  // Waits until the step in progress (if any) has ended; false after `timeout` [s].
  // Steps that begin after a state change read the new state (see StepTracker).
  bool waitForStepEnd(Seconds timeout) { return m_steps.WaitUntilIdle(timeout); }

 private:
  void processMessages();
  void finishMessage(internal::Message* message);
  internal::Message* takeGarbage();
  static void deleteList(internal::Message* list);
  bool unlink(internal::Message* message);

  base::TaskCore* const m_owner;
  std::mutex m_step_mutex;  // one step at a time
  internal::StepTracker m_steps;

  // Queue of messages (FIFO) and finished sent messages awaiting deletion by a non-
  // real-time thread; guarded by m_queue_mutex, held only for a few pointer moves.
  mutable std::mutex m_queue_mutex;
  internal::Message* m_head = nullptr;
  internal::Message* m_tail = nullptr;
  // Written under m_queue_mutex; read without it by hasWork, which a real-time periodic
  // thread asks and which must not wait for a caller that holds the lock.
  std::atomic<std::size_t> m_queued{0};
  internal::Message* m_garbage = nullptr;
  // Finished sent messages of the stepping thread (guarded by m_step_mutex).
  internal::Message* m_step_garbage = nullptr;

  Seconds m_message_timeout;
};

namespace internal {

// The engines being stepped by the calling thread, innermost last (a master's step runs
// its slaves' steps nested). Fixed depth; no allocation.
class EngineScope {
 public:
  explicit EngineScope(const ExecutionEngine* engine);
  ~EngineScope();
  static bool Contains(const ExecutionEngine* engine);

 private:
  bool m_pushed;
};

}  // namespace internal
}  // namespace RTT
