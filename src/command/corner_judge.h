#pragma once

// Runs the trials of corners (Planning::CornerTrial) on a thread of its own, so that the
// generator's cycles a trial runs take that thread's CPU time, not the caller's: program
// execution, which shares its CPU with the look-ahead and whatever else runs there, waits
// for a corner's verdict only as long as the trial takes on a CPU that is free, whatever share
// of its own CPU it gets. The probe of the corner (a few points) runs on the caller's thread:
// a blend that hardly slows the robot (a dense chain of collinear moves) is kept without
// handing anything over. The thread has the lowest real-time priority (an ordinary one
// without the privilege) and may run on every CPU the process may use; it sleeps between
// corners. One corner at a time; the caller waits for its verdict.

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

  // Planning::CornerTrial::KeepBlend, its runs on the judge's thread; returns when they have
  // run (and throws what they threw). Any thread; callers take turns.
  bool KeepBlend(const boost::shared_ptr<Planning::TrajectoryBlendingNew>& blend,
                 const Planning::TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                 const Planning::CornerTrial::Settings& settings, Planning::CornerTrial::Result* result = nullptr);

  // The thread's name as the system shows it.
  static constexpr const char* kThreadName = "corner judge";

 private:
  struct Corner {
    const Planning::CornerTrial::Probe* probe = nullptr;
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
