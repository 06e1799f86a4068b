#include "IO/io_signal_monitor/sequence_runner.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <glog/logging.h>
#include <rtt/os/Scheduling.hpp>

namespace {

constexpr std::chrono::milliseconds kEndsPoll{5};

}  // namespace

SequenceRunner::~SequenceRunner() { Shutdown(); }

void SequenceRunner::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  Join();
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

void SequenceRunner::Run(std::function<void()> job) {
  ReapEnded();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(m_jobs_mutex);
  m_jobs.push_back(Job{std::thread([job = std::move(job), done] {
                         // Started from the signal cycle it would be a real-time thread
                         // on the cycle's CPU, polling and waiting for the drives there.
                         RTT::os::BecomeOrdinaryThread();
                         // On the job's own thread: the cycle that starts it logs nothing.
                         LOG(INFO) << SequenceRunner::kBegins;
                         job();
                         LOG(INFO) << SequenceRunner::kEnds;
                         done->store(true);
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
  std::list<Job> jobs;
  {
    std::lock_guard<std::mutex> lock(m_jobs_mutex);
    jobs.swap(m_jobs);
  }
  for (Job& j : jobs) j.thread.join();
}
