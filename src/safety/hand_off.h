#pragma once

// What the real-time cycles hand on rather than wait for: a program stop (it waits until
// program execution has ended its step, and that for the corner its judge has begun), a
// motors-on that waits for the drives, a setting another component takes under its lock.
// One thread of its own carries the jobs out one at a time, in the order handed, at the
// lowest real-time priority (an ordinary one without the privilege) on any CPU: above every
// ordinary thread, so that what follows a program's stop (the robot's stop) is not held up
// by ordinary load, and below every cycle, which it never delays. Handing on takes a short
// lock that the thread holds only to take the next job, never while one runs, and allocates
// nothing for a job that captures at most two words.
//
// A stop handed on is counted where it is handed (safety::OperatorStops::Hand) and acts
// until carried out: a motors-on or start taken meanwhile comes after it, as after a stop
// the cycle carried out itself, and what the stop's job calls is part of it.
//
// Threads: Hand and HandStop from any thread, real-time cycles among them; WaitCarried from
// any thread but the hand-off's own.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>

#include "safety/operator_stops.h"

namespace safety {

class HandOff : private RTT::base::RunnableInterface {
 public:
  static constexpr std::size_t kWaiting = 16;  // jobs handed and not yet begun, at most
  // How long a component that hands jobs on waits for them when it goes (each is bounded by
  // the time-outs of what it waits for).
  static constexpr std::chrono::seconds kCarryLimit{30};

  // The process-wide hand-off (its thread starts on first use: the cycles' components make
  // it when they are configured).
  static HandOff& Instance();

  HandOff();
  ~HandOff() override;
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // Queues `job`; false (nothing queued) where kWaiting jobs wait already.
  bool Hand(std::function<void()> job);
  // Counts a stop now and queues what it does, `stop`. Where kWaiting jobs wait already, it
  // is carried out at once in the caller's thread: a stop is never dropped.
  void HandStop(std::function<void()> stop);
  // Waits until every job handed so far has run; false after `limit`.
  bool WaitCarried(std::chrono::milliseconds limit);

 private:
  struct Job {
    std::function<void()> run;
    bool stop = false;
    OperatorStops::Handed handed;
  };
  bool Queue(Job& job);  // moves `job` in; false where full
  void step() override;

  std::mutex m_mutex;
  std::condition_variable m_carried_cond;
  std::array<Job, kWaiting> m_jobs;
  std::size_t m_first = 0;  // the next to run
  std::size_t m_count = 0;  // waiting
  unsigned long long m_handed = 0;
  unsigned long long m_carried = 0;
  RTT::Activity m_activity;
};

}  // namespace safety
