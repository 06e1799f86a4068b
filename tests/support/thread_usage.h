#pragma once

// What the kernel counts of each thread of a process (from /proc/<pid>/task): its name,
// scheduling and CPUs, CPU time and how often it woke, and the difference of two samples, so
// that a test tells how much CPU each thread took, and how often it woke, over a stretch.

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varnos {
namespace test {

struct ThreadUsage {
  std::string name;     // the first 15 characters, as the kernel keeps them
  int policy = 0;       // SCHED_OTHER, SCHED_FIFO, ...
  int priority = 0;     // the real-time priority (0 for an ordinary thread)
  long long cpu_ns = 0;  // time on a CPU
  long long waited_ns = 0;  // time it could have run but waited for a CPU
  long long runs = 0;    // times it woke from a sleep or wait of its own (preemptions not counted)
  std::set<int> cpus;    // the CPUs it may run on
  bool RealTime() const;
};

// A thread of this process may take a real-time class (the privilege or a limit allows it).
bool RealTimePermitted();

// The mask bits (bit k: CPU k, as the activities' scheduling numbers CPUs, renumbered for
// tests) that name CPUs this process may use, lowest first.
std::vector<unsigned> ProcessCpuBits();

// How a placement test pins cycles: the mask bits of the CPUs a cycle is pinned to, and the
// CPUs of the process that leaves to the other threads.
struct PinnedCycles {
  const char* name;
  unsigned pinned;
  cpu_set_t spare;
};
// A cycle on the first CPU of the process, on its first two, and cycles on every one of its
// CPUs; none where the process has fewer than two CPUs.
std::vector<PinnedCycles> PinnedCycleCases();

// Every thread of `pid` now, by thread id; threads that end while they are read are left out.
std::map<pid_t, ThreadUsage> ThreadUsages(pid_t pid);

// Of each thread in both samples (by id and name): `later` less `earlier` (the scheduling of
// `later`).
std::map<pid_t, ThreadUsage> UsageBetween(const std::map<pid_t, ThreadUsage>& earlier,
                                          const std::map<pid_t, ThreadUsage>& later);

// How often the thread named `name` of `pid` woke over `span` (it is slept through),
// and how long the span lasted [s]; -1 where no such thread ran through it.
long long ThreadRunsOver(pid_t pid, const std::string& name, std::chrono::milliseconds span, double* seconds);

}  // namespace test
}  // namespace varnos
