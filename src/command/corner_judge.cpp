/*
 * Runs posted work in order on one thread that uses the trial. Post queues a work, Judge runs it
 * with the lock released and marks it done, and Wait hands its exception, if any, to the waiting
 * thread. One condition variable announces new work, finished work, quitting and the end of the
 * callback, so each waiter tests its own condition.
 */
#include "command/corner_judge.h"

#include <algorithm>

#include <rtt/os/Scheduling.hpp>

// m_thread is declared last in the class, so the members Judge uses exist before the thread
// starts.
CornerJudge::CornerJudge(std::unique_ptr<Planning::CornerTrial> trial)
    : m_trial(std::move(trial)), m_thread([this] { Judge(); }) {}

CornerJudge::~CornerJudge() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void CornerJudge::Post(Work& work) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    work.m_posted = true;
    work.m_done = false;
    work.m_error = nullptr;
    m_queue.push_back(&work);
  }
  // Threads in Wait sleep on the same condition; waking just one could wake one of those and leave
  // the judge asleep.
  m_wake.notify_all();
}

void CornerJudge::Wait(Work& work) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!work.m_posted) return;
  m_wake.wait(lock, [&] { return work.m_done; });
  // Makes a second Wait return at once.
  work.m_posted = false;
  if (work.m_error) {
    std::exception_ptr error = work.m_error;
    work.m_error = nullptr;
    std::rethrow_exception(error);
  }
}

bool CornerJudge::Done(Work& work) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !work.m_posted || work.m_done;
}

bool CornerJudge::Withdraw(Work& work) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Running work stays at the front of the queue until it ends, so finding it there is not enough
  // to take it back.
  if (!work.m_posted || work.m_done || m_running == &work) return false;
  const auto at = std::find(m_queue.begin(), m_queue.end(), &work);
  if (at == m_queue.end()) return false;
  m_queue.erase(at);
  work.m_posted = false;
  return true;
}

bool CornerJudge::KeepBlend(const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                            const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                            const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
  bool keep = true;
  // Capturing locals by reference holds because this call does not return before the work has run.
  Work work([&](Planning::CornerTrial& trial) { keep = trial.KeepBlend(blend, entry, start, settings, result); });
  Post(work);
  Wait(work);
  return keep;
}

void CornerJudge::Judge() {
  RTT::os::SetThreadName(pthread_self(), kThreadName);
  m_placement.Place();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
    // An empty queue here means m_quit; with work left the loop goes on, so quitting still runs
    // what was posted.
    if (m_queue.empty()) return;
    Work& w = *m_queue.front();
    m_running = &w;
    lock.unlock();
    // The cycles' activities may have come since the last piece of work (the judge is made
    // before the hardware component is): its CPUs are looked at again before each.
    m_placement.Place();
    try {
      w.m_run(*m_trial);
    } catch (...) {
      // An exception leaving the thread would end the process. It is stored without the lock, as
      // Wait reads it only after m_done is set under the lock.
      w.m_error = std::current_exception();
    }
    lock.lock();
    m_running = nullptr;
    m_queue.pop_front();  // still `w`: the running work is never withdrawn
    w.m_done = true;
    m_wake.notify_all();
    if (m_decided) {
      const std::function<void()> decided = m_decided;  // `w` may be gone once it is done
      // Set before the lock is released, so SetDecided cannot slip in between the copy and the
      // call.
      m_calling = true;
      lock.unlock();
      decided();
      lock.lock();
      m_calling = false;
      m_wake.notify_all();
    }
  }
}

void CornerJudge::SetDecided(std::function<void()> decided) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait(lock, [this] { return !m_calling; });
  m_decided = std::move(decided);
}
