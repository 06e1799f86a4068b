#pragma once

// Hands what a real-time cycle has to report (alarms, error codes for a client, log lines)
// to a non-real-time thread of its own, which handles each report in the order posted.
// Raising an alarm or logging allocates; posting a report does not: the cycle copies a
// fixed-size record into a ring sized at construction and wakes the thread, without
// waiting on any lock. A ring that is full drops the report and counts it.
//
// Threads: Post from one thread at a time (the cycle's); the handler runs on the thread
// named at construction; WaitHandled and Dropped from any other thread. Reports still
// waiting when the reporter is destroyed are dropped (their peers may be gone already).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>
#include <rtt/os/threads.hpp>

template <class Report>
class CycleReporter : private RTT::base::RunnableInterface {
  static_assert(std::is_trivially_copyable<Report>::value, "a report is copied in the cycle: no allocation");

 public:
  using Handler = std::function<void(const Report&)>;

  // Up to `capacity` reports wait for the thread `name` (at most 15 characters show).
  CycleReporter(const std::string& name, std::size_t capacity, Handler handler)
      : m_slots(capacity + 1), m_handler(std::move(handler)),
        m_activity(ORO_SCHED_OTHER, RTT::os::LowestPriority, 0.0, this, name) {
    m_activity.start();
  }
  ~CycleReporter() override { m_activity.stop(); }
  CycleReporter(const CycleReporter&) = delete;
  CycleReporter& operator=(const CycleReporter&) = delete;

  // The cycle's thread: queues a copy of `report` and wakes the reporting thread. False
  // when the ring is full (the report is dropped and counted).
  bool Post(const Report& report) noexcept {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % m_slots.size();
    if (next == m_head.load(std::memory_order_acquire)) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    m_slots[tail] = report;
    m_tail.store(next, std::memory_order_release);
    m_posted.fetch_add(1, std::memory_order_release);
    m_activity.trigger();
    return true;
  }

  // Waits until every report posted before the call has been handled; false after
  // `timeout`. Not from the reporting thread.
  bool WaitHandled(std::chrono::milliseconds timeout) const {
    const unsigned long long posted = m_posted.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_handled.load(std::memory_order_acquire) < posted) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  unsigned long long Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
  // Reports posted (taken into the ring) and handled so far.
  unsigned long long Posted() const { return m_posted.load(std::memory_order_acquire); }
  unsigned long long Handled() const { return m_handled.load(std::memory_order_acquire); }

 private:
  // The reporting thread, once per wake-up: everything queued, oldest first. The slot is
  // freed before the handler runs, so the cycle can post again meanwhile.
  void step() override {
    for (;;) {
      const std::size_t head = m_head.load(std::memory_order_relaxed);
      if (head == m_tail.load(std::memory_order_acquire)) {
        ReportDrops();
        return;
      }
      const Report report = m_slots[head];
      m_head.store((head + 1) % m_slots.size(), std::memory_order_release);
      try {
        if (m_handler) m_handler(report);
      } catch (const std::exception& e) {
        LOG(ERROR) << "A cycle report could not be handled: " << e.what();
      }
      m_handled.fetch_add(1, std::memory_order_release);
    }
  }

  // Drops are told here, on the reporting thread, once per wake-up that finds new ones.
  void ReportDrops() {
    const unsigned long long dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped == m_dropped_told) return;
    LOG(WARNING) << m_activity.getName() << ": " << dropped - m_dropped_told
                 << " reports dropped, more than the reporter holds were waiting";
    m_dropped_told = dropped;
  }

  std::vector<Report> m_slots;  // one stays empty: head == tail means none waits
  std::atomic<std::size_t> m_head{0};
  std::atomic<std::size_t> m_tail{0};
  std::atomic<unsigned long long> m_posted{0};
  std::atomic<unsigned long long> m_handled{0};
  std::atomic<unsigned long long> m_dropped{0};
  unsigned long long m_dropped_told = 0;  // the reporting thread's
  Handler m_handler;
  RTT::Activity m_activity;
};
