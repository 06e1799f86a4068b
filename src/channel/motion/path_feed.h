#pragma once

// How fast the path comes into the planner, against how fast the robot would run through
// it. Moves shorter than the robot covers while program execution and the look-ahead bring
// the next one come slower than the robot would run: a robot that ran at its velocity bound
// would run through the queued path, brake for its end, and run on when the next moves come,
// a lurch each time. Over samples of kSampleTime the motion time of the points that came
// (their path length at the velocity they would be run at) is set against the time; the
// share it gives lowers the velocity bound of the points that come once the robot moves
// (those queued before it moved at its start): the robot then runs through the path as fast
// as it comes, with the queue it started with ahead.
//
// Program execution compiles a line only when the look-ahead has sampled all it was given,
// at its next cycle after that: a line takes a whole number of its cycles, and whether the
// look-ahead's sampling of a move ends before program execution's next cycle or just after
// it depends on how long program execution takes for the line and on the phase of the two
// threads. The pace so jumps between two steps (a line every two cycles or every three at
// 2 ms, every one or two at 4 ms), stays at one for stretches of a tenth of a second and
// more, and the robot's own cycles, which share the first CPU with program execution, make
// the slower one the more likely once it moves. A sample ends before the first trajectory
// that begins once kSampleTime has passed (or after kMaxSampleShare times that), so that
// each holds whole trajectories and no share of a part of a move; the first one after a
// reset, which holds the start of the feed, is let go. The feed is the slowest stretch of
// kWindow samples in a row among the last kSamples near their median (a pause of the
// program between two moves, or the burst of a long move, is not the rate): the pace that
// program execution keeps in its slower step. The mean of the samples, taken before, ran
// the robot at a pace between the two steps and, once it moved, above the slower one until
// its queue ran out. Only samples in which the look-ahead was free throughout, the queue
// short of kFreeFill of what it brings, measure the feed: where the planner holds the
// look-ahead back (its queue full) the points come at the robot's pace, and in the cycles
// after, the look-ahead brings what it held back.
//
// The share applied is the feed the robot starts with. Program execution's pace while the
// robot stands need not be the one it keeps once it moves (the faster step before, the
// slower after): the samples taken before are let go when it starts, and until
// kSettleSamples were taken since, the share stays; then, until a whole pool was taken, it
// is the feed they show where that is kSettleDrop below the share it started with (a robot
// that ran on at the pace it stood with surged above the feed and braked below it). After
// that the share follows a higher feed by kFollow of the difference a sample (within about
// a second), and a lower one by as much with the queue kFullFill full, at once with it
// kLowFill full and by as much more in between as the queue is emptier: the queue takes up
// what the feed's pace varies by (program execution's pace varies with the load of the
// machine) instead of the robot's speed, the bound of the points that come changes gently,
// and a feed that stays lower is followed before the queue runs out. A sample held back
// throughout raises the share applied by kHeldRise, so that a robot slower than the feed
// finds it. Trajectories of conveyor tracking are left as they are.
//
// A move that ends at rest (a long joint move to a chain's start, the first after a start
// of the controller) fills the queue with its own points while those of the moves after
// it come; soon the look-ahead is held back, and the feed of what follows is seen only
// once the robot runs through it faster than it comes, too late: the robot ran up above
// the feed and braked below it. So the samples before the first trajectory that begins
// after a point of rest are let go (they measured the moves before it), and until the
// share is applied the samples behind the rest measure the feed also with the queue near
// full, as long as the look-ahead was not held back in them or in the sample before (its
// points came as program execution brought them). They are few, of a few lines each, and
// the feed is taken from shorter stretches of them (kRestWindow): a share above the feed
// would have the robot brake once it is known. Where the queue held the look-ahead back
// before there were kMinSamples of them, and the robot leaves the rest with the feed
// unknown, the first sample free of a hold once it runs behind the rest shows it taking
// the points as fast as they come: where the sample's share is near the robot's speed (as
// a share of its point's, within kRunningAgree either way), the share is that speed, so
// that it runs on at the feed's pace without braking. Only a sample that shows the feed's
// pace counts for it: one that a trajectory ended (not one in which no line came for a
// while), whose points came slower than the robot may run through them (a share below
// kSlowerFeed: one near 1 is the pace the robot may run at, not a feed that holds it back,
// whatever speed it has at the moment; in a zigzag of longer zoned moves, where the queue
// stays full, a robot braking into a corner while such a sample ended was held to its
// speed there for the rest of the chain and took longer than with fine points). That
// first sample alone is tried: the later ones free of a hold follow a hold, and their
// points came as the robot took them, the look-ahead refilling the queue it emptied, so
// that they show the robot's own speed (in the zigzag, one of them held it to 0.55 of its
// bound from its third move on). A robot far slower than such a sample is still getting
// under way (out of a stop corner inside a zoned chain, say), not at the feed's pace: held
// to its speed, it kept the queue full, and with it the share, for the rest of the chain.
// Where the robot leaves the rest with kRestWindow or more samples but fewer than
// kMinSamples (program execution's pace changing between its two steps while the queue
// filled), it is held to the slowest of them, the slower step's pace: unbounded, it ran up
// through the points queued to the faster step's pace (150 to 180 % of the feed) and braked
// once the share was known. The share is applied to the points behind the rest only: the
// moves before it run as they were.
//
// Used in the planner's cycle only; allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>

#include "planning/otgc_util.h"

class PathFeed {
 public:
  explicit PathFeed(double period);

  // Forgets what was measured (a new start of the motion).
  void Reset();
  // Takes a point before it is queued at the back of `seg`, its segment: its motion time from
  // the point before it counts, and once capping its velocity bound is lowered by Share().
  void Take(const Planning::PathSegmentNew& seg, Planning::MgPathPoint& point);
  // The trajectory whose first point comes next (its creation stamp) begins on a point the
  // robot rests on.
  void FollowsRest(int64_t stamp);
  // The robot starts to move: the bounds of the points queued are lowered by Share(), and
  // those of the points that come from now on. True when a bound was lowered.
  bool StartCapping(Planning::SegmentQueue& queue);
  // Ends a cycle of the planner; `held`: the look-ahead was held back before it (the queue
  // held as many points as the look-ahead brings when it last looked); `fill`: the points
  // queued as a share of those.
  // `running`: the robot's path velocity as a share of the velocity its point would be run
  // at (0 at rest).
  void EndCycle(bool held, double fill, const Planning::SegmentQueue& queue, double running);
  // The share of the velocity the feed keeps up with, at most 1 (1 until enough samples
  // were taken).
  double Share() const { return m_share; }

  static constexpr std::size_t kSamples = 16;    // samples pooled (a quarter second)
  static constexpr std::size_t kMinSamples = 3;  // fewer: no share is taken
  static constexpr double kSampleTime = 0.016;   // [s] of a sample (at least kMinSampleCycles)
  static constexpr int kMinSampleCycles = 4;
  static constexpr int kMaxSampleShare = 4;      // times kSampleTime: a sample ends where no trajectory began
  static constexpr double kMinShare = 0.01;      // the velocity bound is never lowered further
  // Samples pooled lie within this factor of the median, either way.
  static constexpr double kNearMedian = 2.0;
  static constexpr std::size_t kWindow = 3;      // samples in a row pooled: the slowest such stretch is the feed
  static constexpr std::size_t kRestWindow = 2;  // the same behind a rest
  // Behind a rest left with the feed unknown: the robot's speed is taken for the feed where
  // the sample's share is at least this share of it, and it at least this share of the
  // sample's.
  static constexpr double kRunningAgree = 0.75;
  // Behind a rest left with the feed unknown: a sample's share below this shows points that
  // came slower than the robot may run through them.
  static constexpr double kSlowerFeed = 0.95;
  static constexpr double kFollow = 0.016;       // of the difference to a higher feed, a sample
  static constexpr double kFullFill = 0.8;       // of the queue: a lower feed followed by kFollow ...
  static constexpr double kLowFill = 0.4;        // ... and at once
  static constexpr double kFreeFill = 0.9;       // of the queue: samples measure the feed below it
  static constexpr std::size_t kSettleSamples = 8;  // taken since the robot started: the share may fall
  static constexpr double kSettleDrop = 0.95;       // to a feed below this share of the one it started with
  static constexpr double kHeldRise = 1.0003;    // a sample held back throughout: the share times this

 private:
  struct Sample {
    double motion = 0.0;  // [s]
    double time = 0.0;    // [s]
  };
  // The robot runs on the moves behind the rest (the front one ends there no more).
  bool PastRest(const Planning::SegmentQueue& queue) const;
  // The share of the slowest `in_a_row` samples in a row near their median.
  double Pooled(std::size_t in_a_row) const;

  double m_period;
  int m_sample_cycles;
  std::array<Sample, kSamples> m_samples{};
  std::size_t m_next = 0;
  std::size_t m_count = 0;
  double m_share = 1.0;
  bool m_capping = false;
  // Since a trajectory began after a point of rest, while not capping.
  bool m_behind_rest = false;
  bool m_was_held = false;  // the look-ahead was held back in the sample before
  int64_t m_rest_stamp = 0;    // of the first trajectory behind the rest
  bool m_running_start = false;  // the share is the robot's speed, to be applied
  bool m_running_tried = false;  // behind the rest, the robot's speed was tried for the feed
  // Once capping: the share it started with, and whether samples of a whole pool were
  // taken since.
  double m_start_share = 1.0;
  bool m_settled = false;
  // The sample being taken: motion time [s] of the points that came, its cycles, those in
  // which the look-ahead was held back, and those in which it was or the queue was near full.
  double m_motion = 0.0;
  int m_cycles = 0;
  int m_held_cycles = 0;
  int m_near_full_cycles = 0;
  // A trajectory came since the reset; the sample ends before one that began in this cycle,
  // and the motion before it.
  bool m_begun = false;
  bool m_opening = false;  // the first sample since the reset is under way
  bool m_cut = false;
  double m_cut_motion = 0.0;
};
