#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Runs the timed sequences that system inputs start (servo waits, motor on, program
// start) on threads of their own, so that the I/O cycle never waits for them. They are
// ordinary threads on any CPU of the process, whichever thread starts them. Each job
// sleeps through Sleep(), which ends at once when the runner is destroyed; the destructor
// joins every job, so a job may use its owner until then. Each job logs kBegins before it
// runs and kEnds after, so that the log tells whether any is still under way.
class SequenceRunner {
 public:
  static constexpr const char* kBegins = "System input sequence begins";
  static constexpr const char* kEnds = "System input sequence ends";

  SequenceRunner() = default;
  ~SequenceRunner();
  SequenceRunner(const SequenceRunner&) = delete;
  SequenceRunner& operator=(const SequenceRunner&) = delete;

  // Starts `job` on an ordinary thread of its own (jobs that ended are joined first).
  void Run(std::function<void()> job);
  // Sleeps `seconds` times the time scale; false when the runner is shutting down.
  bool Sleep(double seconds);
  // The same, ended early (false) once `ends` answers true; it is asked every few
  // milliseconds.
  bool Sleep(double seconds, const std::function<bool()>& ends);
  // Waits until every job started so far has ended.
  void Join();
  // Ends every sleep at once (jobs return early) and joins the jobs; later Sleep calls
  // return false at once.
  void Shutdown();
  // Shortens or lengthens every sleep (tests run the sequences faster).
  void SetTimeScale(double scale) { m_scale = scale; }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapEnded();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::atomic<double> m_scale{1.0};
  std::mutex m_jobs_mutex;
  std::list<Job> m_jobs;
};
