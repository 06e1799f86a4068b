#include "IO/io_signal_monitor/sequence_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <glog/logging.h>
#include <rtt/os/Scheduling.hpp>

namespace {

constexpr std::chrono::milliseconds kEndsPoll{5};
// Jobs handed over at once that the lists hold without growing (a few system inputs fire
// in one cycle at most).
constexpr std::size_t kHandedReserve = 16;

}  // namespace

SequenceRunner::SequenceRunner() {
  m_handed.reserve(kHandedReserve);
  sem_init(&m_dispatch_wake, 0, 0);
  m_dispatcher = std::thread(&SequenceRunner::Dispatch, this);
}

SequenceRunner::~SequenceRunner() {
  Shutdown();
  sem_destroy(&m_dispatch_wake);
}

void SequenceRunner::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  {
    std::lock_guard<RTT::os::Mutex> lock(m_handed_mutex);
    m_closed = true;
  }
  sem_post(&m_dispatch_wake);
  if (m_dispatcher.joinable()) m_dispatcher.join();
  Join();
}

void SequenceRunner::Hand(const Job& job) {
  bool handed = false;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_handed_mutex);
    if (!m_closed) {
      m_handed.push_back(job);
      ++m_handed_count;
      handed = true;
    }
  }
  // Shut down, nothing starts: `job` is never run (its owner is going away).
  if (handed) sem_post(&m_dispatch_wake);
}

void SequenceRunner::Dispatch() {
  // Constructed by a real-time thread, the dispatcher, and every job it starts, would be one
  // on that thread's CPU.
  RTT::os::BecomeOrdinaryThread();
  RTT::os::SetThreadName(pthread_self(), "sequences");
  std::vector<Job> taken;  // swapped with m_handed: both keep their capacity
  taken.reserve(kHandedReserve);
  for (;;) {
    while (sem_wait(&m_dispatch_wake) != 0 && errno == EINTR) {
    }
    bool closed = false;
    {
      std::lock_guard<RTT::os::Mutex> lock(m_handed_mutex);
      taken.swap(m_handed);
      closed = m_closed;
    }
    ReapEnded();
    if (!closed) {
      for (const Job& job : taken) Start(job);
    }
    const std::size_t count = taken.size();
    taken.clear();  // those started, copied; shut down, those dropped, never begun
    if (count != 0) {
      {
        std::lock_guard<RTT::os::Mutex> lock(m_handed_mutex);
        m_taken_count += count;
      }
      m_taken_cond.notify_all();
    }
    if (closed) return;
  }
}

void SequenceRunner::ReapEnded() {
  std::lock_guard<std::mutex> lock(m_jobs_mutex);
  for (auto it = m_jobs.begin(); it != m_jobs.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_jobs.erase(it);
    } else {
      ++it;
    }
  }
}

void SequenceRunner::Start(Job job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(m_jobs_mutex);
  m_jobs.push_back(Started{std::thread([this, job, done]() mutable {
                         // Any CPU of the process, as it is when the job begins.
                         RTT::os::BecomeOrdinaryThread();
                         // On the job's own thread: the cycle that hands it over logs nothing.
                         LOG(INFO) << SequenceRunner::kBegins;
                         job();
                         LOG(INFO) << SequenceRunner::kEnds;
                         done->store(true);
                         sem_post(&m_dispatch_wake);  // to be joined
                       }),
                       done});
}

bool SequenceRunner::Sleep(double seconds) {
  const auto span = std::chrono::duration<double>(seconds * m_scale.load());
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, span, [this] { return m_stopping; });
}

bool SequenceRunner::Sleep(double seconds, const std::function<bool()>& ends) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds * m_scale.load()));
  for (;;) {
    if (ends()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now, kEndsPoll),
                        [this] { return m_stopping; })) {
      return false;
    }
  }
}

void SequenceRunner::Join() {
  {
    std::unique_lock<RTT::os::Mutex> lock(m_handed_mutex);
    const unsigned long long handed = m_handed_count;
    m_taken_cond.wait(lock, [this, handed] { return m_taken_count >= handed; });
  }
  std::list<Started> jobs;
  {
    std::lock_guard<std::mutex> lock(m_jobs_mutex);
    jobs.swap(m_jobs);
  }
  for (Started& j : jobs) j.thread.join();
}
