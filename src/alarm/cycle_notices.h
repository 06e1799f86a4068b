#pragma once

// The pendant notifications of a real-time cycle. Sending one to the pendant allocates and
// takes the server's locks, and waits while the pendant's send buffer is full: a stalled
// pendant would hold the cycle. The cycle posts a notice instead, copied into a ring sized at
// construction (no allocation, no wait but the posters' short lock); a thread of its own
// sends the notices in the order posted (through the alarm intake's peers, or a sender of
// the owner's). A notice whose ring is full is dropped and counted, as the pendant would
// have missed it.
//
// Threads: Post from any thread but the sending one: posters share a short lock that
// inherits priority (a cycle and the cycle hand-off's thread may both post), held only to
// copy the notice in. WaitSent and Dropped from any other thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <rtt/os/Mutex.hpp>

#include "alarm/cycle_reporter.h"

class AlarmManager;

class CycleNotices {
 public:
  static constexpr int kPayload = 16;  // bytes of a notice's payload at most

  // Sends one notice: id, argument, payload (null without one) and its length.
  using Sender = std::function<void(unsigned short, unsigned short, const char*, int)>;

  // The notices go out on the thread `name` through `alarms`' peers (the process-wide
  // intake when null, looked up when a notice is sent); up to `capacity` wait.
  CycleNotices(const std::string& name, AlarmManager* alarms, std::size_t capacity = 32);
  // ... or through `send`.
  CycleNotices(const std::string& name, Sender send, std::size_t capacity = 32);

  // Queues the notification `id` with `argument` and `length` bytes of `payload`; false
  // (nothing queued) where the ring is full or the payload longer than kPayload.
  bool Post(unsigned short id, unsigned short argument, const void* payload = nullptr, int length = 0) noexcept;
  // Waits until every notice posted before the call has been sent (or found no pendant);
  // false after `timeout`.
  bool WaitSent(std::chrono::milliseconds timeout) const { return m_reporter.WaitHandled(timeout); }
  unsigned long long Dropped() const { return m_reporter.Dropped(); }

 private:
  struct Notice {
    uint16_t id;
    uint16_t argument;
    int32_t length;
    unsigned char payload[kPayload];
  };
  void Send(const Notice& notice) const;

  Sender m_send;
  RTT::os::Mutex m_post_lock;
  CycleReporter<Notice> m_reporter;  // last: its thread uses the members above
};
