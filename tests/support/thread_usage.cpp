/*
 * Samples the kernel's per-thread counters under /proc, turns two samples into what each thread
 * used in between, and works out CPU masks for pinning tests. ThreadUsages takes one sample,
 * UsageBetween subtracts an earlier from a later one, and ThreadRunsOver chains them around a
 * sleep. Nothing is kept between calls, so the caller holds the samples. A thread that cannot be
 * read in full is left out, so an absent id does not mean zero usage.
 */
#include "support/thread_usage.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <rtt/os/Scheduling.hpp>

#include "support/process.h"

namespace varnos {
namespace test {
namespace {

// Fields of /proc/<pid>/task/<tid>/stat counted from the state (field 3).
constexpr std::size_t kPriorityField = 40 - 3;
// The higher of the two indexes (38 against 37), so the size check against it in ThreadUsages
// covers both.
constexpr std::size_t kPolicyField = 41 - 3;

// The times the thread gave up its CPU itself (slept or waited): its wake-ups. A thread
// preempted by another program's threads gets its CPU back more often than it woke, so
// the scheduler's count of timeslices is not taken.
bool ReadWakeUps(const std::string& status, long long* wakeups) {
  std::ifstream in(status);
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);) {
    // Matched from the start of the line, so the nonvoluntary_ctxt_switches line, which holds the
    // key further in, is not taken.
    if (line.compare(0, key.size(), key) == 0) {
      *wakeups = std::atoll(line.c_str() + key.size());
      return true;
    }
  }
  return false;
}

}  // namespace

bool RealTimePermitted() {
  bool permitted = false;
  // Tried on a thread made for it: id 0 means the calling thread, so the caller's own scheduling
  // stays as it was. The join comes before the result is read.
  std::thread([&] {
    sched_param param{};
    param.sched_priority = 1;
    permitted = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  }).join();
  return permitted;
}

std::vector<unsigned> ProcessCpuBits() {
  std::vector<unsigned> bits;
  cpu_set_t process;
  CPU_ZERO(&process);
  if (sched_getaffinity(getpid(), sizeof process, &process) != 0) return bits;
  // The masks are handled as 32 bits, and MappedCpu turns each bit into the CPU number looked up
  // in the kernel's set.
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (CPU_ISSET(RTT::os::MappedCpu(bit), &process)) bits.push_back(bit);
  }
  return bits;
}

std::vector<PinnedCycles> PinnedCycleCases() {
  std::vector<PinnedCycles> cases;
  cpu_set_t process;
  if (sched_getaffinity(getpid(), sizeof process, &process) != 0) return cases;
  const std::vector<unsigned> bits = ProcessCpuBits();
  if (bits.size() < 2) return cases;
  // With bits 0, 2 and 3 the three masks are 1, 5 and 13; with just two bits the last two cases
  // pin the same mask.
  unsigned every = 0;
  for (unsigned bit : bits) every |= 1u << bit;
  for (const auto& c : {std::make_pair("a cycle on the first CPU of the process", 1u << bits[0]),
                        std::make_pair("a cycle on the first two", (1u << bits[0]) | (1u << bits[1])),
                        std::make_pair("cycles on every CPU of the process", every)}) {
    PinnedCycles p{c.first, c.second, process};
    for (unsigned bit : bits) {
      if (c.second & (1u << bit)) CPU_CLR(RTT::os::MappedCpu(bit), &p.spare);
    }
    cases.push_back(p);
  }
  return cases;
}

bool ThreadUsage::RealTime() const { return policy == SCHED_FIFO || policy == SCHED_RR; }

std::map<pid_t, ThreadUsage> ThreadUsages(pid_t pid) {
  std::map<pid_t, ThreadUsage> usages;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task/";
  for (pid_t tid : ProcEntries(folder)) {
    const std::string thread = folder + std::to_string(tid);
    const std::vector<std::string> stat = StatFields(thread + "/stat");
    std::ifstream schedstat(thread + "/schedstat");
    std::ifstream comm(thread + "/comm");
    ThreadUsage usage;
    long long timeslices = 0;
    // A thread can end between any two of these reads, so one failure drops it whole rather than
    // leaving zeros that would spoil a difference.
    if (stat.size() <= kPolicyField || !(schedstat >> usage.cpu_ns >> usage.waited_ns >> timeslices) ||
        !std::getline(comm, usage.name) || !ReadWakeUps(thread + "/status", &usage.runs)) {
      continue;  // it ended meanwhile
    }
    usage.priority = std::atoi(stat[kPriorityField].c_str());
    usage.policy = std::atoi(stat[kPolicyField].c_str());
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(tid, sizeof cpus, &cpus) != 0) continue;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &cpus)) usage.cpus.insert(cpu);
    }
    usages[tid] = usage;
  }
  return usages;
}

std::map<pid_t, ThreadUsage> UsageBetween(const std::map<pid_t, ThreadUsage>& earlier,
                                          const std::map<pid_t, ThreadUsage>& later) {
  std::map<pid_t, ThreadUsage> between;
  for (const auto& entry : later) {
    const auto before = earlier.find(entry.first);
    // A thread that ended and left its number to another is neither.
    if (before == earlier.end() || before->second.name != entry.second.name) continue;
    // Counters become differences: 120 runs before and 150 after leave 30.
    ThreadUsage usage = entry.second;
    usage.cpu_ns -= before->second.cpu_ns;
    usage.waited_ns -= before->second.waited_ns;
    usage.runs -= before->second.runs;
    between[entry.first] = usage;
  }
  return between;
}

// The clock is read after the second sample, so `seconds` comes out a little above `span` and is
// the value to divide by for a rate. Where threads share the name, the one with the lowest id
// counts.
long long ThreadRunsOver(pid_t pid, const std::string& name, std::chrono::milliseconds span, double* seconds) {
  const std::map<pid_t, ThreadUsage> before = ThreadUsages(pid);
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const std::map<pid_t, ThreadUsage> after = ThreadUsages(pid);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  for (const auto& entry : UsageBetween(before, after)) {
    if (entry.second.name == name) return entry.second.runs;
  }
  return -1;
}

}  // namespace test
}  // namespace varnos
