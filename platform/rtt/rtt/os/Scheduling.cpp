/*
 * Sets the scheduling class, priority, CPU affinity and name of POSIX threads. ApplyScheduling
 * tries the real-time class when asked for it, falls back to the ordinary one, then pins the
 * thread, passing each mask bit through MappedCpu; its result reports the class granted and says
 * nothing of the affinity. BecomeOrdinaryThread resets class and affinity for the calling thread.
 * The two atomic flags are shared by all calling threads, so each kind of warning is logged at
 * most once per process.
 */
#include "rtt/os/Scheduling.hpp"

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "rtt/Logger.hpp"
#include "rtt/os/threads.hpp"

namespace RTT {
namespace os {
namespace {

// Linux allows 16 bytes including the terminator; pthread_setname_np refuses a longer name instead
// of cutting it.
constexpr std::size_t kMaxThreadNameLength = 15;
std::atomic<bool> g_rt_warning_given{false};
std::atomic<bool> g_cpu_warning_given{false};

// The CPUs "VARNOS_TEST_CPUS" lists; empty when it is unset or lists no CPU numbers.
std::vector<unsigned> TestCpus() {
  std::vector<unsigned> cpus;
  const char* text = std::getenv(kTestCpusVariable);
  if (text == nullptr) return cpus;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    char* end = nullptr;
    const unsigned long cpu = std::strtoul(item.c_str(), &end, 10);
    // One bad item discards the whole list, not just itself: "2,x" gives no renumbering at all.
    if (item.empty() || *end != '\0' || cpu >= CPU_SETSIZE) return {};
    cpus.push_back(static_cast<unsigned>(cpu));
  }
  return cpus;
}

}  // namespace

unsigned MappedCpu(unsigned cpu) {
  // With "4,6" listed, CPU 0 becomes 4, CPU 1 becomes 6 and CPU 2 stays 2.
  static const std::vector<unsigned> listed = TestCpus();
  return cpu < listed.size() ? listed[cpu] : cpu;
}

int CheckPriority(int scheduler, int priority) {
  if (scheduler != ORO_SCHED_RT) return 0;
  if (priority < LowestPriority) return LowestPriority;
  if (priority > HighestPriority) return HighestPriority;
  return priority;
}

SchedulingGranted ApplyScheduling(pthread_t thread, int scheduler, int priority, unsigned cpu_mask) {
  SchedulingGranted granted{ORO_SCHED_OTHER, 0};
  if (scheduler == ORO_SCHED_RT) {
    sched_param param{};
    param.sched_priority = CheckPriority(ORO_SCHED_RT, priority);
    // pthread calls return the error number and leave errno alone, so rc is what strerror gets.
    const int rc = pthread_setschedparam(thread, SCHED_FIFO, &param);
    if (rc == 0) {
      granted = {ORO_SCHED_RT, param.sched_priority};
    } else if (!g_rt_warning_given.exchange(true)) {
      log(Logger::Warning) << "Real-time scheduling not permitted (" << strerror(rc)
                           << "): real-time activities run as ordinary threads" << endlog();
    }
  }
  // Also runs after a refused real-time request, so a thread that inherited a real-time class
  // matches what is returned.
  if (granted.scheduler == ORO_SCHED_OTHER) {
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(thread, SCHED_OTHER, &param);
  }
  if (cpu_mask != 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0; cpu < sizeof(cpu_mask) * 8; ++cpu) {
      if (cpu_mask & (1u << cpu)) CPU_SET(MappedCpu(cpu), &set);
    }
    const int rc = pthread_setaffinity_np(thread, sizeof(set), &set);
    if (rc != 0 && !g_cpu_warning_given.exchange(true)) {
      log(Logger::Warning) << "CPU mask " << cpu_mask << " not usable (" << strerror(rc)
                           << "): thread left on any CPU" << endlog();
    }
  }
  return granted;
}

void BecomeOrdinaryThread() {
  const pthread_t self = pthread_self();
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(self, SCHED_OTHER, &param);
  cpu_set_t process;
  CPU_ZERO(&process);
  // On Linux the process id is also the id of the first thread, so this reads that thread's mask,
  // not the caller's.
  if (sched_getaffinity(getpid(), sizeof process, &process) == 0) pthread_setaffinity_np(self, sizeof process, &process);
}

void SetThreadName(pthread_t thread, const std::string& name) {
  const std::string shown = name.substr(0, kMaxThreadNameLength);
  pthread_setname_np(thread, shown.c_str());
}

}  // namespace os
}  // namespace RTT
