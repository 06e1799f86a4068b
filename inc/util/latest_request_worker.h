// Requests carried out one at a time, in the order they came, on one thread of its own,
// where only the latest request matters (a link to bring up or down): a request that has
// not begun when a newer one comes is dropped for it. A caller that must not block (a
// pendant command) hands work on without waiting, repeated requests neither pile up nor
// start threads, and Finish, called by an orderly stop before what the work touches goes
// (the database), waits for the request under way and takes no more.
#ifndef VARNOS_UTIL_LATEST_REQUEST_WORKER_H
#define VARNOS_UTIL_LATEST_REQUEST_WORKER_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace util {

class LatestRequestWorker {
 public:
  LatestRequestWorker() = default;
  LatestRequestWorker(const LatestRequestWorker&) = delete;
  LatestRequestWorker& operator=(const LatestRequestWorker&) = delete;
  ~LatestRequestWorker() { Finish(); }

  // Hands `request` on, in place of one not yet begun; false (nothing handed on) once
  // finished. The thread starts with the first request.
  bool Post(std::function<void()> request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished) return false;
    m_pending = std::move(request);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
    m_wake.notify_all();
    return true;
  }

  // Waits until every request handed on so far has been carried out or dropped.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
  }

  // Drops a request not yet begun, waits for the one under way and ends the thread; later
  // requests are refused.
  void Finish() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
      m_pending = nullptr;
      thread = std::move(m_thread);
      m_wake.notify_all();
    }
    if (thread.joinable()) thread.join();
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_finished || m_pending; });
      if (m_finished) break;
      std::function<void()> request = std::move(m_pending);
      m_pending = nullptr;
      m_busy = true;
      lock.unlock();
      request();
      lock.lock();
      m_busy = false;
      m_idle.notify_all();
    }
    m_idle.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::function<void()> m_pending;
  bool m_busy = false;
  bool m_finished = false;
  std::thread m_thread;
};

}  // namespace util

#endif  // VARNOS_UTIL_LATEST_REQUEST_WORKER_H
