/*
 * Keeps a worker thread off the CPUs that activities are pinned to. Place subtracts the pinned
 * CPUs from those of the process, picks CPUs and scheduling from what is left, and remembers the
 * outcome so that a repeated call with nothing changed does no rescheduling.
 */
#include "util/spare_cpus.h"

#include <pthread.h>
#include <unistd.h>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

namespace util {

void SpareCpus(const cpu_set_t& process, cpu_set_t& spare) {
  unsigned pinned = 0;
  RTT::Activity::VisitActivities([&](const RTT::Activity& a) { pinned |= a.getCpuAffinity(); });
  spare = process;
  // With process CPUs 0 to 3, a pinned mask of 0b0011 and MappedCpu returning its argument, CPUs 2
  // and 3 stay in `spare`.
  for (unsigned cpu = 0; cpu < sizeof(pinned) * 8; ++cpu) {
    if (pinned & (1u << cpu)) CPU_CLR(RTT::os::MappedCpu(cpu), &spare);
  }
}

std::string CpuList(const cpu_set_t& set) {
  std::string text;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  }
  return text;
}

void SpareCpuPlacement::Place() {
  cpu_set_t process, spare;
  CPU_ZERO(&process);
  // The process id names the first thread. Asking about the calling thread would return the set
  // that an earlier call narrowed.
  if (sched_getaffinity(getpid(), sizeof process, &process) != 0) return;
  SpareCpus(process, spare);
  const bool on_spare = CPU_COUNT(&spare) > 0;
  const cpu_set_t& cpus = on_spare ? spare : process;
  // The flag is compared too: with nothing pinned and with everything pinned the CPU set is the
  // same, but the scheduling differs.
  if (m_placed && on_spare == m_on_spare_cpus && CPU_EQUAL(&cpus, &m_cpus)) return;
  const pthread_t self = pthread_self();
  RTT::os::ApplyScheduling(self, on_spare ? ORO_SCHED_RT : ORO_SCHED_OTHER, on_spare ? m_priority : 0, 0);
  if (pthread_setaffinity_np(self, sizeof cpus, &cpus) != 0) {
    LOG(WARNING) << m_name << ": CPUs " << CpuList(cpus) << " refused";
  }
  if (on_spare) {
    LOG(INFO) << m_name << ": on CPUs " << CpuList(cpus) << ", which no cycle is pinned to";
  } else {
    LOG(WARNING) << m_name << ": every CPU of the process (" << CpuList(cpus)
                 << ") has a cycle pinned to it: the thread runs as an ordinary one";
  }
  m_placed = true;
  m_on_spare_cpus = on_spare;
  m_cpus = cpus;
}

}  // namespace util
