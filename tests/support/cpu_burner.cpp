#include "support/cpu_burner.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace varnos {
namespace test {
namespace {

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

timespec Timespec(std::int64_t ns) { return timespec{time_t(ns / 1000000000), long(ns % 1000000000)}; }

std::int64_t Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return Nanoseconds(t);
}

// The child's whole life: only system calls after the fork (the parent has threads).
[[noreturn]] void Burn(int cpu, const BurnerSpec& spec, int report) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  bool ok = ::sched_setaffinity(0, sizeof(set), &set) == 0;
  if (ok && spec.fifo_priority > 0) {
    sched_param param{};
    param.sched_priority = spec.fifo_priority;
    ok = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  }
  const char answer = ok ? 1 : 0;
  (void)!::write(report, &answer, 1);
  ::close(report);
  if (!ok) ::_exit(1);
  const std::int64_t period = std::chrono::nanoseconds(spec.period).count();
  const std::int64_t busy = spec.busy.count() > 0 ? std::chrono::nanoseconds(spec.busy).count() : period;
  const std::int64_t end = Now() + std::chrono::nanoseconds(spec.limit).count();
  std::int64_t begin = Now();
  volatile std::uint64_t spin = 0;
  while (begin < end) {
    while (Now() < begin + busy) {
      for (int i = 0; i < 1000; ++i) spin = spin + 1;
    }
    begin += period;
    if (busy < period) {
      const timespec wake = Timespec(begin);
      while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
      }
    }
  }
  ::_exit(0);
}

}  // namespace

BurnerSpec RealTimeBurners(std::vector<int> cpus, int priority, int busy_ms, int period_ms) {
  BurnerSpec spec;
  spec.cpus = std::move(cpus);
  spec.fifo_priority = priority;
  spec.busy = std::chrono::milliseconds(busy_ms);
  spec.period = std::chrono::milliseconds(period_ms);
  return spec;
}

CpuBurners::CpuBurners(const BurnerSpec& spec) {
  const bool real_time = spec.fifo_priority > 0;
  const bool leaves_time = spec.busy.count() > 0 && spec.busy < spec.period;
  if (spec.period.count() <= 0 || (real_time && !leaves_time)) return;
  for (int cpu : spec.cpus) {
    for (int k = 0; k < spec.per_cpu; ++k) {
      int pipe_ends[2];
      if (::pipe(pipe_ends) != 0) continue;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipe_ends[0]);
        Burn(cpu, spec, pipe_ends[1]);
      }
      ::close(pipe_ends[1]);
      if (pid < 0) {
        ::close(pipe_ends[0]);
        continue;
      }
      char answer = 0;
      const bool started = ::read(pipe_ends[0], &answer, 1) == 1 && answer == 1;
      ::close(pipe_ends[0]);
      if (started) {
        m_pids.push_back(pid);
      } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
}

CpuBurners::~CpuBurners() { Stop(); }

void CpuBurners::Stop() {
  for (pid_t pid : m_pids) ::kill(pid, SIGKILL);
  for (pid_t pid : m_pids) ::waitpid(pid, nullptr, 0);
  m_pids.clear();
}

}  // namespace test
}  // namespace varnos
