#include "IO/io_signal_monitor/sequence_runner.h"

#include <chrono>
#include <utility>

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
                         job();
                         done->store(true);
                       }),
                       done});
}

bool SequenceRunner::Sleep(double seconds) {
  const auto span = std::chrono::duration<double>(seconds * m_scale.load());
  std::unique_lock<std::mutex> lock(m_mutex);
  return !m_wake.wait_for(lock, span, [this] { return m_stopping; });
}

void SequenceRunner::Join() {
  std::list<Job> jobs;
  {
    std::lock_guard<std::mutex> lock(m_jobs_mutex);
    jobs.swap(m_jobs);
  }
  for (Job& j : jobs) j.thread.join();
}
