#pragma once

// What other programs' real-time threads take of given CPUs: a claim of a test that holds
// only while the controller has those CPUs' time tells from it whether the run had them, and
// a failure caused by such a program can name it.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace varnos {
namespace test {

// CPU time that real-time (FIFO, RR) threads of other programs ran on `cpus` from
// construction on: those of processes outside this test and the processes it started (at
// any depth), kernel threads left out. A thread's run time is counted where it ran: all of
// it for a thread allowed only on those CPUs, none for one allowed only elsewhere, and for
// one allowed on both, what it ran between two looks of a thread of the measure's own
// (every `look`) when the later look finds it on one of them: the CPU it ran on last. The
// threads are found anew every half second; one that began since construction counts from
// its start.
class ForeignRealTimeLoad {
 public:
  explicit ForeignRealTimeLoad(std::vector<int> cpus,
                               std::chrono::milliseconds look = std::chrono::milliseconds(5));
  ~ForeignRealTimeLoad();
  ForeignRealTimeLoad(const ForeignRealTimeLoad&) = delete;
  ForeignRealTimeLoad& operator=(const ForeignRealTimeLoad&) = delete;

  struct Process {
    pid_t pid;
    std::string name;  // the command name
    double seconds;
  };
  // Seconds of CPU time taken since construction, all together and by process (the most
  // first; processes that took none left out).
  double Seconds() const;
  std::vector<Process> ByProcess() const;
  // The `n` processes that took the most, for a message: "name (pid) s s, ...".
  std::string Top(std::size_t n = 3) const;
  const std::vector<int>& Cpus() const { return m_cpus; }

 private:
  // A thread by process, thread and start time (a number given out again is another thread).
  using Key = std::tuple<pid_t, pid_t, unsigned long long>;
  struct Thread {
    std::string name;           // its process's command name, as it was last seen
    bool only_here = false;     // allowed on the measured CPUs alone
    unsigned long long ran = 0;  // [ns] its run time at the last look
    unsigned long long counted = 0;  // [ns] counted so far
  };

  void Loop();
  // Finds the threads to watch (and forgets those that ended); under m_mutex.
  void Find() const;
  // Counts what each watched thread ran since the last look; under m_mutex. `all`: also
  // those allowed on the measured CPUs alone (otherwise counted at the next Find).
  void Look(bool all) const;

  std::vector<int> m_cpus;
  std::chrono::milliseconds m_look;
  unsigned long long m_began = 0;  // clock ticks since boot, as /proc gives start times
  mutable std::mutex m_mutex;
  // Looked at by the queries too, for what ran up to them.
  mutable std::map<Key, Thread> m_threads;
  mutable std::map<pid_t, std::pair<std::string, unsigned long long>> m_ended;  // counted of those that ended
  std::condition_variable m_wake;
  bool m_quit = false;
  std::thread m_thread;
};

// The `n` CPUs this process may use, outside `avoid`, that were the least busy during
// `probe` by the kernel's counts of each CPU (/proc/stat), the least busy first: CPUs a test
// gives its controller (VARNOS_TEST_CPUS) where it needs their time for itself. Fewer where
// the machine has fewer. Each is claimed for the life of this process (a lock on a file in
// /tmp), so that test processes looking at the same moment get different ones while there
// are enough; where others hold every quiet CPU, the quietest of theirs are shared.
std::vector<int> QuietCpus(std::size_t n, const std::vector<int>& avoid,
                           std::chrono::milliseconds probe = std::chrono::milliseconds(500));
// "a,b,...": the form of VARNOS_TEST_CPUS.
std::string CpuListText(const std::vector<int>& cpus);

}  // namespace test
}  // namespace varnos
