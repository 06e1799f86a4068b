#pragma once

#include <atomic>
#include <memory>

#include "rtt/os/Time.hpp"

namespace RTT {

class ExecutionEngine;

namespace base {

// The life cycle of a component.
//
//   PreOperational --configure()--> Stopped --start()--> Running --error()--> RunTimeError
//        ^                 |  ^                              |  ^                 |
//        +---cleanup()-----+  +-----------stop()-------------+  +---recover()-----+
//
// configure() (from PreOperational or Stopped) runs configureHook: true -> Stopped,
// false -> PreOperational. start() (from Stopped) runs startHook: true -> Running and one
// trigger of the activity, false -> stays Stopped. stop() (from Running or RunTimeError)
// waits until the step being executed has ended, then runs stopHook -> Stopped; it can be
// called from the component's own updateHook or errorHook (the step then ends normally
// and no further updateHook runs). Each step of the activity runs updateHook while
// Running and errorHook instead while in RunTimeError; isRunning() is true in both.
// A hook that throws puts the component in Exception (stopHook, cleanupHook for
// components that start PreOperational, then exceptionHook are run); recover() leaves
// RunTimeError for Running and Exception for the initial state. A throwing exceptionHook
// or fatal() gives FatalError, which nothing leaves.
// The transitions and the steps go by the state itself; getTaskState() and the queries
// built on it (isRunning(), inRunTimeError(), ...) are what others read, which a component
// may override (one whose stop is under way may read as stopped before it is carried out).
class TaskCore {
 public:
  enum TaskState { Init, PreOperational, FatalError, Exception, Stopped, Running, RunTimeError };

  explicit TaskCore(TaskState initial_state = Stopped);
  virtual ~TaskCore();

  virtual TaskState getTaskState() const { return m_state.load(std::memory_order_acquire); }
  TaskState getInitialState() const { return m_init_state; }

  virtual bool configure();
  virtual bool start();
  virtual bool stop();
  virtual bool cleanup();
  virtual bool recover();
  virtual void error();
  virtual void exception();
  virtual void fatal();

  // Runs one step now where the activity allows it (slave, sequential).
  virtual bool update();
  // Asks the activity for a step.
  virtual bool trigger();

  virtual bool isRunning() const { return getTaskState() >= Running; }
  virtual bool isConfigured() const { return getTaskState() >= Stopped; }
  virtual bool isActive() const;
  virtual bool inFatalError() const { return getTaskState() == FatalError; }
  virtual bool inException() const { return getTaskState() == Exception; }
  virtual bool inRunTimeError() const { return getTaskState() == RunTimeError; }

  // Period of the activity [s]; 0 for non-periodic activities.
  virtual Seconds getPeriod() const;

  ExecutionEngine* engine() const { return m_engine.get(); }

 protected:
  virtual bool configureHook();
  virtual bool startHook();
  virtual void updateHook();
  virtual void errorHook();
  virtual void stopHook();
  virtual void cleanupHook();
  virtual void exceptionHook();

  // Name used in log lines.
  virtual const char* logName() const { return "TaskCore"; }

 private:
  friend class RTT::ExecutionEngine;
  // One cycle of the component; called by the engine inside its step.
  void runCycle();
  void runStopHook();

  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  const TaskState m_init_state;
  std::atomic<TaskState> m_state;
  std::unique_ptr<ExecutionEngine> m_engine;
};

}  // namespace base
}  // namespace RTT
