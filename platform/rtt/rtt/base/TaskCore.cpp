#include "rtt/base/TaskCore.hpp"

#include <exception>

#include "rtt/ExecutionEngine.hpp"
#include "rtt/Logger.hpp"
#include "rtt/base/ActivityInterface.hpp"

namespace RTT {
namespace base {
namespace {

void LogHookException(const char* component, const char* hook, const char* what) {
  log(Logger::Error) << "Component '" << component << "': " << hook << " threw"
                     << (what ? std::string(": ") + what : std::string(" an unknown exception"))
                     << "; the component enters the exception state" << endlog();
}

}  // namespace

// Runs `hook`; an exception from it is logged and puts the component in Exception.
#define RTT_GUARDED_HOOK(hook_call, hook_name, on_throw)            \
  try {                                                            \
    hook_call;                                                     \
  } catch (const std::exception& e) {                              \
    LogHookException(logName(), hook_name, e.what());              \
    exception();                                                   \
    on_throw;                                                      \
  } catch (...) {                                                  \
    LogHookException(logName(), hook_name, nullptr);               \
    exception();                                                   \
    on_throw;                                                      \
  }

TaskCore::TaskCore(TaskState initial_state)
    : m_init_state(initial_state == PreOperational ? PreOperational : Stopped),
      m_state(m_init_state),
      m_engine(new ExecutionEngine(this)) {}

TaskCore::~TaskCore() = default;

bool TaskCore::configure() {
  const TaskState state = m_state.load(std::memory_order_acquire);
  if (state != Stopped && state != PreOperational) return false;
  bool configured = false;
  RTT_GUARDED_HOOK(configured = configureHook(), "configureHook", return false);
  // A hook that ended in error() or fatal() keeps that state.
  TaskState expected = state;
  m_state.compare_exchange_strong(expected, configured ? Stopped : PreOperational);
  return configured && m_state.load(std::memory_order_acquire) == Stopped;
}

bool TaskCore::start() {
  if (m_state.load(std::memory_order_acquire) != Stopped) return false;
  bool started = false;
  RTT_GUARDED_HOOK(started = startHook(), "startHook", return false);
  if (!started) return false;
  TaskState expected = Stopped;
  if (!m_state.compare_exchange_strong(expected, Running)) return false;
  trigger();
  return true;
}

bool TaskCore::stop() {
  TaskState state = m_state.load(std::memory_order_acquire);
  if (state != Running && state != RunTimeError) return false;
  if (m_engine->isSteppedByThisThread()) {
    // Called from this component's own step: it ends normally, no further updateHook.
    if (!m_state.compare_exchange_strong(state, Stopped)) return false;
    runStopHook();
    return true;
  }
  ActivityInterface* activity = m_engine->getActivity();
  const Seconds timeout = activity ? activity->thread()->getStopTimeout() : 1.0;
  // Stopped first: a step that begins from now on runs no hook; then wait for the one
  // that may be running.
  if (!m_state.compare_exchange_strong(state, Stopped)) return false;
  if (!m_engine->waitForStepEnd(timeout)) {
    TaskState stopped = Stopped;
    m_state.compare_exchange_strong(stopped, state);
    log(Logger::Error) << "Component '" << logName() << "': stop() timed out after " << timeout
                       << " s waiting for the running step to end" << endlog();
    return false;
  }
  runStopHook();
  return true;
}

void TaskCore::runStopHook() { RTT_GUARDED_HOOK(stopHook(), "stopHook", return ); }

bool TaskCore::cleanup() {
  if (m_state.load(std::memory_order_acquire) != Stopped) return false;
  RTT_GUARDED_HOOK(cleanupHook(), "cleanupHook", return false);
  TaskState expected = Stopped;
  return m_state.compare_exchange_strong(expected, PreOperational);
}

bool TaskCore::recover() {
  TaskState state = m_state.load(std::memory_order_acquire);
  if (state == RunTimeError) return m_state.compare_exchange_strong(state, Running);
  if (state == Exception) return m_state.compare_exchange_strong(state, m_init_state);
  return false;
}

void TaskCore::error() {
  TaskState expected = Running;
  m_state.compare_exchange_strong(expected, RunTimeError);
}

void TaskCore::exception() {
  const TaskState previous = m_state.exchange(Exception);
  if (previous == Exception || previous == FatalError) {
    if (previous == FatalError) m_state.store(FatalError);
    return;
  }
  try {
    if (previous >= Running) stopHook();
    if (previous >= Stopped && m_init_state == PreOperational) cleanupHook();
    exceptionHook();
  } catch (...) {
    log(Logger::Error) << "Component '" << logName() << "': a hook threw while handling an exception; fatal error"
                       << endlog();
    m_state.store(FatalError);
  }
}

void TaskCore::fatal() { m_state.store(FatalError); }

bool TaskCore::update() {
  ActivityInterface* activity = m_engine->getActivity();
  return activity && activity->execute();
}

bool TaskCore::trigger() { return m_engine->trigger(); }

bool TaskCore::isActive() const {
  ActivityInterface* activity = m_engine->getActivity();
  return getTaskState() > FatalError && activity && activity->isActive();
}

Seconds TaskCore::getPeriod() const {
  ActivityInterface* activity = m_engine->getActivity();
  return activity ? activity->getPeriod() : -1.0;
}

void TaskCore::runCycle() {
  switch (m_state.load(std::memory_order_acquire)) {
    case Running:
      RTT_GUARDED_HOOK(updateHook(), "updateHook", return );
      break;
    case RunTimeError:
      RTT_GUARDED_HOOK(errorHook(), "errorHook", return );
      break;
    default:
      break;
  }
}

bool TaskCore::configureHook() { return true; }
bool TaskCore::startHook() { return true; }
void TaskCore::updateHook() {}
void TaskCore::errorHook() {}
void TaskCore::stopHook() {}
void TaskCore::cleanupHook() {}
void TaskCore::exceptionHook() {}

#undef RTT_GUARDED_HOOK

}  // namespace base
}  // namespace RTT
