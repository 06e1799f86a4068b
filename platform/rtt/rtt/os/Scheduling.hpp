#pragma once

#include <pthread.h>

#include <string>

namespace RTT {
namespace os {

// Scheduling actually granted to a thread.
struct SchedulingGranted {
  int scheduler;  // ORO_SCHED_RT or ORO_SCHED_OTHER
  int priority;   // 0 for ORO_SCHED_OTHER
};

// Gives `thread` the scheduler class (ORO_SCHED_RT / ORO_SCHED_OTHER), priority and CPU mask
// (bit k = CPU k, 0 = any CPU). The real-time class falls back to the ordinary one when the
// process lacks the privilege: one warning per process, never an error. A mask naming no
// usable CPU leaves the thread unpinned (one warning per process). Call from any thread.
SchedulingGranted ApplyScheduling(pthread_t thread, int scheduler, int priority, unsigned cpu_mask);

// Makes the calling thread an ordinary one (the ordinary class, priority 0) on the CPUs of
// the process's first thread. A thread started from a real-time cycle inherits the cycle's
// class, priority and CPU: one that waits, polls or does long work calls this first.
void BecomeOrdinaryThread();

// Tests only: the environment variable "VARNOS_TEST_CPUS" ("a,b,..." CPU numbers) renumbers
// the CPUs that masks name: CPU k of a mask is the k-th CPU listed (CPUs past the list keep
// their numbers), so that a test can give a started controller CPUs of its own, where no
// other program's real-time threads run. Read once per process. Unset, or not a list of CPU
// numbers: every CPU keeps its number.
constexpr const char* kTestCpusVariable = "VARNOS_TEST_CPUS";
unsigned MappedCpu(unsigned cpu);

// Thread name as the system shows it (truncated to 15 characters).
void SetThreadName(pthread_t thread, const std::string& name);

// Clamps a priority into the range of the scheduler class.
int CheckPriority(int scheduler, int priority);

}  // namespace os
}  // namespace RTT
