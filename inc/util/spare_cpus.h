// Where a thread that works beside the controller's cycles runs, at a real-time priority:
// on the CPUs of the process to which no activity of the process is pinned. The cycles have
// theirs (the look-ahead, program execution and the I/O cycles the first CPU, the hardware
// cycle the second); program execution is an ordinary thread, which a real-time one on its
// CPU would hold off that CPU for as long as it works (a project load, a compile, a solve).
// Where every CPU of the process has a cycle pinned to it, the thread runs as an ordinary
// thread on all of them, sharing its CPU with program execution rather than taking it.
#ifndef VARNOS_UTIL_SPARE_CPUS_H
#define VARNOS_UTIL_SPARE_CPUS_H

#include <sched.h>

#include <string>
#include <utility>

namespace util {

// The CPUs of `process` to which no activity of the process is pinned (a mask names the
// CPUs as the activities' own scheduling does, renumbered for tests). A mask bit of a CPU
// the process may not use takes nothing away.
void SpareCpus(const cpu_set_t& process, cpu_set_t& spare);

// "a,b,c": the CPUs of `set`.
std::string CpuList(const cpu_set_t& set);

class SpareCpuPlacement {
 public:
  // `name`: the thread's name in the log; `priority`: its real-time priority on spare CPUs.
  SpareCpuPlacement(std::string name, int priority) : m_name(std::move(name)), m_priority(priority) {}

  // Gives the calling thread its CPUs and scheduling where they changed since the last call
  // (the cycles' activities may come after the thread): on the spare CPUs of the process
  // (those of its first thread, which no activity pins) at the real-time priority, else an
  // ordinary thread on all of them. Logs where it put the thread, once for each change.
  void Place();

 private:
  const std::string m_name;
  const int m_priority;
  bool m_placed = false;
  bool m_on_spare_cpus = false;
  cpu_set_t m_cpus;
};

}  // namespace util

#endif  // VARNOS_UTIL_SPARE_CPUS_H
