#pragma once

// Processes that take CPU time away from the controller on purpose: each keeps one CPU busy,
// at normal or at real-time (SCHED_FIFO) priority, all the time or for a share of every
// period, as other programs of a shared cell computer would. They end with their owner and at
// the latest after their time limit, so that a test that dies leaves none behind for long.
//
// Real-time scheduling on this kind of machine is not throttled by the kernel
// (sched_rt_runtime_us may equal the period): a FIFO burner busy all the time would hold its
// CPU for good, so a real-time burner must leave part of each period free.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace varnos {
namespace test {

struct BurnerSpec {
  std::vector<int> cpus;              // one set of burners pinned to each of these CPUs
  int per_cpu = 1;                    // burners on each CPU
  int fifo_priority = 0;              // 1-99: SCHED_FIFO at this priority; 0: normal scheduling
  std::chrono::microseconds busy{0};  // busy time in each period; 0: busy all the time
  std::chrono::microseconds period{10000};
  std::chrono::seconds limit{150};    // a burner left behind ends by itself after this
};

class CpuBurners {
 public:
  // Starts the burners; a real-time spec with no free share of its period is refused (no
  // burner starts). Each burner reports whether it got its scheduling before it burns.
  explicit CpuBurners(const BurnerSpec& spec);
  ~CpuBurners();
  CpuBurners(const CpuBurners&) = delete;
  CpuBurners& operator=(const CpuBurners&) = delete;

  void Stop();
  // Burners running with the scheduling asked for.
  std::size_t Count() const { return m_pids.size(); }
  const std::vector<pid_t>& Pids() const { return m_pids; }

 private:
  std::vector<pid_t> m_pids;
};

// The common real-time load of the tests: on each of `cpus`, one FIFO burner at `priority`
// busy `busy_ms` of every `period_ms`.
BurnerSpec RealTimeBurners(std::vector<int> cpus, int priority, int busy_ms, int period_ms);

}  // namespace test
}  // namespace varnos
