#include "support/cpu_burner.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"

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

// A CPU list as /proc shows it ("0-3,8") holds one of `cpus`.
bool ListHoldsAny(const std::string& list, const std::vector<int>& cpus) {
  std::istringstream in(list);
  for (std::string range; std::getline(in, range, ',');) {
    int first = 0, last = 0;
    const int got = std::sscanf(range.c_str(), "%d-%d", &first, &last);
    if (got < 1) continue;
    if (got == 1) last = first;
    for (int cpu : cpus) {
      if (cpu >= first && cpu <= last) return true;
    }
  }
  return false;
}

std::string AllowedCpus(const std::string& status_path) {
  std::ifstream in(status_path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Cpus_allowed_list:", 0) == 0) return line.substr(line.find(':') + 1);
  }
  return "";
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

ForeignRealTimeLoad::ForeignRealTimeLoad(std::vector<int> cpus) : m_cpus(std::move(cpus)), m_start(Sample()) {}

double ForeignRealTimeLoad::Seconds() const {
  long long ticks = 0;
  for (const auto& thread : Sample()) {
    const auto before = m_start.find(thread.first);
    ticks += thread.second - (before == m_start.end() ? 0 : std::min(before->second, thread.second));
  }
  return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

std::map<std::pair<pid_t, pid_t>, long long> ForeignRealTimeLoad::Sample() const {
  constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
  constexpr std::size_t kPpid = 1, kFlags = 6, kUtime = 11, kStime = 12, kPolicy = 38;  // field - 3
  const std::vector<pid_t> pids = ProcEntries("/proc");
  std::map<pid_t, pid_t> parent;
  for (pid_t pid : pids) {
    const std::vector<std::string> f = StatFields("/proc/" + std::to_string(pid) + "/stat");
    if (f.size() > kFlags && (std::stoul(f[kFlags]) & kKernelThread) == 0) parent[pid] = std::stoi(f[kPpid]);
  }
  // This test and every process it started, at any depth.
  const pid_t self = ::getpid();
  auto ours = [&](pid_t pid) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      if (pid == self) return true;
      const auto up = parent.find(pid);
      if (up == parent.end()) return false;
      pid = up->second;
    }
    return false;
  };
  std::map<std::pair<pid_t, pid_t>, long long> taken;
  for (const auto& process : parent) {
    if (ours(process.first)) continue;
    const std::string folder = "/proc/" + std::to_string(process.first) + "/task/";
    for (pid_t tid : ProcEntries(folder)) {
      const std::string thread = folder + std::to_string(tid);
      const std::vector<std::string> f = StatFields(thread + "/stat");
      if (f.size() <= kPolicy) continue;
      const int policy = std::stoi(f[kPolicy]);
      if ((policy != SCHED_FIFO && policy != SCHED_RR) || !ListHoldsAny(AllowedCpus(thread + "/status"), m_cpus)) {
        continue;
      }
      taken[{process.first, tid}] = std::stoll(f[kUtime]) + std::stoll(f[kStime]);
    }
  }
  return taken;
}

}  // namespace test
}  // namespace varnos
