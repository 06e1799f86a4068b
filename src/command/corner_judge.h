#pragma once

// Decides corners (Planning::CornerTrial::KeepBlend: the probe of the corner and, where the
// blend slows the robot, the trial) on a thread of its own, so that the sampling and the
// generator's cycles take that thread's CPU time, not the caller's: program execution, which
// shares its CPU with the look-ahead and whatever else runs there, waits for a corner's
// verdict only as long as the decision takes on a CPU that is free, whatever share of its own
// CPU it gets. The probe too: sampling the blend costs the six-axis arm about a millisecond,
// which with program execution's CPU nearly taken held its lines for a second at a time. The
// thread has the lowest real-time priority (an ordinary one without the privilege) and may
// run on every CPU the process may use; it sleeps between corners. One corner at a time; the
// caller waits for its verdict.

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "planning/corner_trial.h"

class CornerJudge {
 public:
  // Takes the trial and starts the thread.
  explicit CornerJudge(std::unique_ptr<Planning::CornerTrial> trial);
  // Ends the thread (after the corner under way, if any).
  ~CornerJudge();
  CornerJudge(const CornerJudge&) = delete;
  CornerJudge& operator=(const CornerJudge&) = delete;

  // Planning::CornerTrial::KeepBlend, run on the judge's thread; returns when it has run (and
  // throws what it threw). Any thread; callers take turns.
  bool KeepBlend(const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                 const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                 const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result = nullptr);

  // The thread's name as the system shows it.
  static constexpr const char* kThreadName = "corner judge";

 private:
  struct Corner {
    const boost::shared_ptr<Planning::TrajectoryBlendingNew>* blend = nullptr;
    const Planning::TrajectoryPointAcc* entry = nullptr;
    const std::vector<KDL::JntArray>* start = nullptr;
    const Planning::CornerTrial::Settings* settings = nullptr;
    Planning::CornerTrial::Result* result = nullptr;
    bool keep = true;
    std::exception_ptr error;
    bool done = false;
  };
  void Judge();

  std::unique_ptr<Planning::CornerTrial> m_trial;
  std::mutex m_callers;  // one corner at a time
  std::mutex m_mutex;    // m_corner, its `done`, m_quit
  std::condition_variable m_wake;
  Corner* m_corner = nullptr;
  bool m_quit = false;
  std::thread m_thread;
};
