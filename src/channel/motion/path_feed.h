#pragma once

// How fast the path comes into the planner, against how fast the robot would run through
// it. Moves shorter than the robot covers while program execution and the look-ahead bring
// the next one come slower than the robot would run: a robot that ran at its velocity bound
// would run through the queued path, brake for its end, and run on when the next moves come,
// a lurch each time. Over samples of kSampleTime the motion time of the points that
// came (their path length at the velocity they would be run at) is set against the time;
// the median share of the last samples (a pause of the program between two moves is one of
// them, not the rate) lowers the velocity bound of the points that come once the robot moves
// (those queued before it moved at its start): the robot then runs through the path as fast
// as it comes, with the queue it started with ahead. Cycles in which the look-ahead was held
// back by the planner (the queue full) are left out of a sample; a sample held back
// throughout raises the share a little. Trajectories
// of conveyor tracking are left as they are.
//
// Used in the planner's cycle only; allocates nothing.

#include <array>
#include <cstddef>

#include "planning/otgc_util.h"

class PathFeed {
 public:
  explicit PathFeed(double period);

  // Forgets what was measured (a new start of the motion).
  void Reset();
  // Takes a point before it is queued at the back of `seg`, its segment: its motion time from
  // the point before it counts, and once capping its velocity bound is lowered by Share().
  void Take(const Planning::PathSegmentNew& seg, Planning::MgPathPoint& point);
  // The robot starts to move: the bounds of the points queued are lowered by Share(), and
  // those of the points that come from now on. True when a bound was lowered.
  bool StartCapping(Planning::SegmentQueue& queue);
  // Ends a cycle of the planner; `held`: the look-ahead was held back before it (the queue
  // held as many points as the look-ahead brings when it last looked).
  void EndCycle(bool held);
  // The share of the velocity the feed keeps up with, at most 1 (1 until enough samples
  // were taken).
  double Share() const { return m_share; }

  static constexpr std::size_t kSamples = 8;     // samples the median is taken over
  static constexpr std::size_t kMinSamples = 3;  // fewer: no share is taken
  static constexpr double kSampleTime = 0.016;   // [s] of a sample (at least kMinSampleCycles)
  static constexpr int kMinSampleCycles = 4;
  static constexpr double kMinShare = 0.01;      // the velocity bound is never lowered further
  static constexpr double kHeldRise = 1.02;      // a sample held back throughout: the share times this

 private:
  double m_period;
  int m_sample_cycles;
  std::array<double, kSamples> m_shares{};
  std::size_t m_next = 0;
  std::size_t m_count = 0;
  double m_share = 1.0;
  bool m_capping = false;
  // The sample being taken: motion time [s] of the cycles the look-ahead was free in.
  double m_cycle_motion = 0.0;
  double m_motion = 0.0;
  int m_cycles = 0;
  int m_free_cycles = 0;
};
