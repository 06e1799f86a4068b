/*
 * Turns a component's life-cycle hooks into something a test can observe: plain fields steer what
 * a hook returns or throws, and atomics count the calls. Hooks may run on the activity's thread
 * while a test reads from its own, hence the atomics and the mutex around the event list. The
 * switches have no such protection.
 */
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <rtt/TaskContext.hpp>

namespace rtt_test {

// A component that records its hooks. Behaviour switches are set before it runs.
class Probe : public RTT::TaskContext {
 public:
  explicit Probe(const std::string& name, TaskState initial = Stopped) : RTT::TaskContext(name, initial) {}
  ~Probe() override {
    // Both stops belong in this destructor: once it ends, the counters, the event list and these
    // overrides are gone, and a step still running would use them.
    stop();
    getActivity()->stop();
  }

  bool m_configure_result = true;
  bool m_start_result = true;
  bool m_throw_in_configure = false;
  bool m_throw_in_start = false;
  bool m_throw_in_update = false;
  std::function<void(Probe&)> m_on_update;
  std::function<void(Probe&)> m_on_error;

  std::atomic<int> m_configures{0};
  std::atomic<int> m_starts{0};
  std::atomic<int> m_updates{0};
  std::atomic<int> m_errors{0};
  std::atomic<int> m_stops{0};
  std::atomic<int> m_cleanups{0};
  std::atomic<int> m_exceptions{0};
  std::atomic<std::thread::id> m_update_thread{};
  // "update-begin", "update-end", "stop", ... in the order they happened.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    return m_events;
  }

 protected:
  bool configureHook() override {
    ++m_configures;
    if (m_throw_in_configure) throw std::runtime_error("configure failure");
    return m_configure_result;
  }
  bool startHook() override {
    ++m_starts;
    if (m_throw_in_start) throw std::runtime_error("start failure");
    return m_start_result;
  }
  void updateHook() override {
    Record("update-begin");
    // Stored ahead of the counter, so a test that has seen m_updates reach 1 finds the id of that
    // step here.
    m_update_thread = std::this_thread::get_id();
    ++m_updates;
    // The step is already counted, but its "update-begin" gets no "update-end".
    if (m_throw_in_update) throw std::runtime_error("update failure");
    if (m_on_update) m_on_update(*this);
    Record("update-end");
  }
  void errorHook() override {
    ++m_errors;
    if (m_on_error) m_on_error(*this);
  }
  void stopHook() override {
    Record("stop");
    ++m_stops;
  }
  void cleanupHook() override { ++m_cleanups; }
  void exceptionHook() override { ++m_exceptions; }

 private:
  void Record(const char* event) {
    std::lock_guard<std::mutex> lock(m_events_mutex);
    m_events.push_back(event);
  }
  std::mutex m_events_mutex;
  std::vector<std::string> m_events;
};

}  // namespace rtt_test
