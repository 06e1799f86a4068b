#pragma once

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include <rtt/os/Mutex.hpp>

// Runs the timed sequences that system inputs start (servo waits, motor on, program
// start) on threads of their own, so that the I/O cycle never waits for them. They are
// ordinary threads on any CPU of the process, whichever thread hands them over. Each job
// sleeps through Sleep(), which ends at once when the runner is shut down; Shutdown (and
// the destructor) joins every job, so a job may use its owner until then. Each job logs
// kBegins before it runs and kEnds after, so that the log tells whether any is still under
// way.
//
// Run is called in the real-time cycle, which must neither create nor join a thread, nor
// allocate: it only hands the job over (its bytes copied into a list reserved at
// construction, under a short lock that inherits priority, and a semaphore post). A job is
// therefore a callable of at most kJobBytes that copies as plain bytes, a lambda capturing
// a few words by value. A dispatching thread of the runner's own, an ordinary one started
// with the runner, starts each job on its thread and joins the jobs that ended.
class SequenceRunner {
 public:
  static constexpr const char* kBegins = "System input sequence begins";
  static constexpr const char* kEnds = "System input sequence ends";

  static constexpr std::size_t kJobBytes = 64;

  SequenceRunner();
  ~SequenceRunner();
  SequenceRunner(const SequenceRunner&) = delete;
  SequenceRunner& operator=(const SequenceRunner&) = delete;

  // Hands `job` over to be started on an ordinary thread of its own. After Shutdown the
  // job is dropped (never run).
  template <class F>
  void Run(const F& job) {
    static_assert(std::is_trivially_copyable<F>::value && sizeof(F) <= kJobBytes &&
                      alignof(F) <= alignof(std::max_align_t),
                  "a job is copied in the cycle as plain bytes: no allocation");
    Job handed;
    new (handed.bytes) F(job);
    handed.call = [](void* bytes) { (*static_cast<F*>(bytes))(); };
    Hand(handed);
  }
  // Sleeps `seconds` times the time scale; false when the runner is shutting down.
  bool Sleep(double seconds);
  // The same, ended early (false) once `ends` answers true; it is asked every few
  // milliseconds.
  bool Sleep(double seconds, const std::function<bool()>& ends);
  // Waits until every job handed over so far has ended, also one not started yet.
  void Join();
  // Ends every sleep at once (jobs return early), drops the jobs not started yet and joins
  // the others and the dispatching thread; later Sleep calls return false at once.
  void Shutdown();
  // Shortens or lengthens every sleep (tests run the sequences faster).
  void SetTimeScale(double scale) { m_scale = scale; }

 private:
  // A job handed over: the callable's bytes and how to call it.
  struct Job {
    alignas(std::max_align_t) unsigned char bytes[kJobBytes];
    void (*call)(void*) = nullptr;
    void operator()() { call(bytes); }
  };
  struct Started {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Hand(const Job& job);
  void Dispatch();
  void Start(Job job);
  void ReapEnded();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::atomic<double> m_scale{1.0};
  // Handed over, not yet taken by the dispatcher; the counts tell Join what it waits for.
  RTT::os::Mutex m_handed_mutex;
  std::condition_variable_any m_taken_cond;
  std::vector<Job> m_handed;
  unsigned long long m_handed_count = 0;
  unsigned long long m_taken_count = 0;  // started or dropped
  bool m_closed = false;                 // by Shutdown: Run hands nothing over any more
  sem_t m_dispatch_wake;                 // posted for each job handed over or ended, and by Shutdown
  std::mutex m_jobs_mutex;
  std::list<Started> m_jobs;
  std::thread m_dispatcher;
};
