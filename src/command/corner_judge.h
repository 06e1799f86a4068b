#pragma once

// Decides corners (Planning::CornerTrial::KeepBlend: the probe of the corner and, where the
// blend slows the robot, the trial) on a thread of its own, so that the sampling and the
// generator's cycles take that thread's CPU time, not the caller's: program execution, which
// shares its CPU with the look-ahead and whatever else runs there, waits for a corner's
// verdict only as long as the decision takes on a CPU that is free, whatever share of its own
// CPU it gets. The probe too: sampling the blend costs the six-axis arm about a millisecond,
// which with program execution's CPU nearly taken held its lines for a second at a time. The
// thread runs on the CPUs of the process that no activity is pinned to (the cycles', program
// execution's among them), at the lowest real-time priority (an ordinary one without the
// privilege): there it takes no cycle's CPU, nor program execution's, whose ordinary thread a
// real-time one would hold off its CPU for whole trials. Where every CPU of the process has a
// cycle pinned to it, the judge runs as an ordinary thread on all of them, sharing its CPU
// with program execution rather than taking it. It sleeps between corners.
//
// Work is posted and waited for apart (Post, Wait), so that a caller whose thread gets its
// CPU seldom goes on while the judge decides: were it to wait at once, the verdict would
// cost it a second turn on its CPU, a turn that a line without a zone does not take. Posted
// work runs in order, one piece at a time; after each the judge tells (SetDecided), so that
// what it decided can go on at once rather than at the poster's next turn on its CPU.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include <rtt/os/threads.hpp>

#include "planning/corner_trial.h"
#include "util/spare_cpus.h"

class CornerJudge {
 public:
  // A piece of work for the judge's thread, run with its trial. The poster keeps it until
  // Wait has returned for it.
  class Work {
   public:
    explicit Work(std::function<void(Planning::CornerTrial&)> run) : m_run(std::move(run)) {}
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    friend class CornerJudge;
    std::function<void(Planning::CornerTrial&)> m_run;
    std::exception_ptr m_error;
    bool m_posted = false;
    bool m_done = false;
  };

  // Takes the trial and starts the thread.
  explicit CornerJudge(std::unique_ptr<Planning::CornerTrial> trial);
  // Ends the thread (after the work posted, if any).
  ~CornerJudge();
  CornerJudge(const CornerJudge&) = delete;
  CornerJudge& operator=(const CornerJudge&) = delete;

  // Queues the work (any thread); it runs after what was posted before it. Never waits.
  void Post(Work& work);
  // Returns once the posted work has run, and throws what it threw; at once for work never
  // posted or already waited for.
  void Wait(Work& work);
  // The work has run (a Wait would not wait).
  bool Done(Work& work);
  // Takes back posted work the judge has not begun: true where it will not run (and need not
  // be waited for); false where it runs or has run, or was never posted.
  bool Withdraw(Work& work);

  // Called on the judge's thread after each piece of work has run (Done tells so), outside
  // the judge's lock; null for none. It returns once a call under way has ended, so that
  // what the call reaches may go after it. Never from within the call.
  void SetDecided(std::function<void()> decided);

  // Planning::CornerTrial::KeepBlend, run on the judge's thread; returns when it has run (and
  // throws what it threw). Any thread.
  bool KeepBlend(const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                 const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                 const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result = nullptr);

  // The thread's name as the system shows it.
  static constexpr const char* kThreadName = "corner judge";

 private:
  void Judge();

  std::unique_ptr<Planning::CornerTrial> m_trial;
  std::mutex m_mutex;  // m_queue, m_running, the works' `m_done`, m_quit
  std::condition_variable m_wake;
  std::deque<Work*> m_queue;  // the front one runs once m_running points to it
  Work* m_running = nullptr;
  std::function<void()> m_decided;
  bool m_calling = false;  // m_decided runs
  bool m_quit = false;
  // Where the judge's thread runs (its own).
  util::SpareCpuPlacement m_placement{kThreadName, RTT::os::LowestPriority};
  std::thread m_thread;
};
