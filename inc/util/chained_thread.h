// Jobs run one after another, each on a thread of its own that first waits for the one
// before it: a caller that must not block (a pendant command) hands work on in the order
// it was asked for, and nothing is left detached. The destructor waits for the last job,
// so work still under way when the process ends (storing a flag in the database) is not
// met by the libraries' teardown at exit.
#ifndef VARNOS_UTIL_CHAINED_THREAD_H
#define VARNOS_UTIL_CHAINED_THREAD_H

#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace util {

class ChainedThread {
 public:
  ChainedThread() = default;
  ChainedThread(const ChainedThread&) = delete;
  ChainedThread& operator=(const ChainedThread&) = delete;
  ~ChainedThread() { Wait(); }

  void Run(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::thread before = std::move(m_last);
    m_last = std::thread([before = std::move(before), job = std::move(job)]() mutable {
      if (before.joinable()) before.join();
      job();
    });
  }

  // Waits for every job handed on so far.
  void Wait() {
    std::thread last;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      last = std::move(m_last);
    }
    if (last.joinable()) last.join();
  }

 private:
  std::mutex m_mutex;
  std::thread m_last;
};

}  // namespace util

#endif  // VARNOS_UTIL_CHAINED_THREAD_H
