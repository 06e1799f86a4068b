/*
 * Passes jobs from other threads to one worker through a fixed ring guarded by a mutex. Queue
 * fills a slot and triggers the activity, step empties the ring and runs each job unlocked, and
 * running totals of jobs handed and carried let WaitCarried tell when those it waits for are done.
 */
#include "safety/hand_off.h"

#include <exception>
#include <utility>

#include <glog/logging.h>
#include <rtt/os/threads.hpp>

namespace safety {

HandOff& HandOff::Instance() {
  static HandOff hand_off;
  return hand_off;
}

HandOff::HandOff() : m_activity(ORO_SCHED_RT, RTT::os::LowestPriority, 0.0, 0, this, "cycle hand-off") {
  m_activity.start();
}

HandOff::~HandOff() {
  WaitCarried(std::chrono::seconds(10));
  m_activity.stop();
}

bool HandOff::Queue(Job& job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == kWaiting) return false;
    // With m_first at 14 and three jobs waiting, the new one goes to slot 17 % 16 = 1.
    m_jobs[(m_first + m_count) % kWaiting] = std::move(job);
    ++m_count;
    ++m_handed;
  }
  m_activity.trigger();
  return true;
}

bool HandOff::Hand(std::function<void()> job) {
  Job queued;
  queued.run = std::move(job);
  return Queue(queued);
}

void HandOff::HandStop(std::function<void()> stop) {
  Job queued;
  queued.stop = true;
  queued.handed = OperatorStops::Hand();
  queued.run = std::move(stop);
  if (Queue(queued)) return;
  LOG(WARNING) << "Hand-off full: a stop is carried out in the thread that took it";
  // A Queue that returned false has moved nothing out of its argument, so the job is still there
  // to run.
  OperatorStops::Carry(queued.handed, queued.run);
}

bool HandOff::WaitCarried(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Jobs handed after this point do not lengthen the wait.
  const unsigned long long handed = m_handed;
  return m_carried_cond.wait_for(lock, limit, [this, handed] { return m_carried >= handed; });
}

void HandOff::step() {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_count == 0) return;
      job = std::move(m_jobs[m_first]);
      m_jobs[m_first] = Job();
      m_first = (m_first + 1) % kWaiting;
      --m_count;
    }
    // A job never throws out of here: the stops and requests after it still run.
    try {
      if (job.stop) {
        OperatorStops::Carry(job.handed, job.run);
      } else {
        job.run();
      }
    } catch (const std::exception& e) {
      LOG(ERROR) << "A job handed on by a cycle threw: " << e.what();
    } catch (...) {
      LOG(ERROR) << "A job handed on by a cycle threw an unknown exception";
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Counted after a throw too, or WaitCarried would wait in vain until its limit.
      ++m_carried;
    }
    m_carried_cond.notify_all();
  }
}

}  // namespace safety
