#include "command/corner_judge.h"

#include <sched.h>
#include <unistd.h>

#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

namespace {

// Every CPU the process may use: those of its main thread, which no activity pins. The
// caller's may be one CPU alone (an activity's).
void UseTheProcessCpus(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(getpid(), sizeof set, &set) == 0) pthread_setaffinity_np(thread, sizeof set, &set);
}

}  // namespace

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

bool CornerJudge::KeepBlend(const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                            const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                            const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result) {
  std::lock_guard<std::mutex> turn(m_callers);
  Corner corner;
  corner.blend = &blend;
  corner.entry = entry;
  corner.start = &start;
  corner.settings = &settings;
  corner.result = result;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_corner = &corner;
  m_wake.notify_all();
  m_wake.wait(lock, [&] { return corner.done; });
  if (corner.error) std::rethrow_exception(corner.error);
  return corner.keep;
}

void CornerJudge::Judge() {
  const pthread_t self = pthread_self();
  RTT::os::SetThreadName(self, kThreadName);
  UseTheProcessCpus(self);
  RTT::os::ApplyScheduling(self, ORO_SCHED_RT, RTT::os::LowestPriority, 0);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_quit || m_corner != nullptr; });
    if (m_corner == nullptr) return;
    Corner& c = *m_corner;
    lock.unlock();
    try {
      c.keep = m_trial->KeepBlend(*c.blend, c.entry, *c.start, *c.settings, c.result);
    } catch (...) {
      c.error = std::current_exception();
    }
    lock.lock();
    c.done = true;
    m_corner = nullptr;
    m_wake.notify_all();
  }
}
