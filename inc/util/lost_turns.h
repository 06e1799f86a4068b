// The turns of a periodic activity's schedule that each of its steps stands for, for what a
// cycle counts in turns (the lines a late cycle catches up, a wait's or a time-out's count).
//
// A thread that gets its CPU late loses turns: the activity then runs one step late and, as
// that step ends after the next was due, the next at once (an overrun), and goes on from
// there. Counting a turn for every step, or the whole turns between two steps' times, counts
// that step run at once as one more turn, and a cycle then runs ahead of its schedule (beside
// real-time programs that take the CPU 3 ms of every 5, a 2 ms cycle counted 1.4 turns for
// each that passed). Here every point of the schedule is counted once, by the first step that
// begins at or after it: a step on time stands for one, a late one for those it lost too, the
// one run at once after a late step for none (its turn was counted already) unless points
// passed while the step before ran. Over any stretch, the turns counted are never more than
// the points of the schedule that have passed.
#ifndef VARNOS_UTIL_LOST_TURNS_H
#define VARNOS_UTIL_LOST_TURNS_H

#include <rtt/base/ActivityInterface.hpp>

namespace util {

// A step counts ten turns at most: a thread stopped much longer (a debugger, a suspended
// machine) does not run out a whole wait in one step. The turns beyond are dropped.
constexpr int kMostTurnsOfACycle = 10;

class CycleTurns {
 public:
  // The next step begins a run: it stands for one turn, whatever came before (the time
  // stopped is no turn lost).
  void Restart() { m_counting = false; }

  // At the begin of a step, on the activity's thread. An activity that is no periodic thread
  // of its own (a slave or sequential activity runs when it is stepped) stands for one turn
  // a step. Allocates nothing.
  void Begin(const RTT::base::ActivityInterface* activity);
  // The same from the activity's figures: the first point of its schedule after this step's
  // due (`next_ns`, 0 for no periodic schedule), its period and the step's begin [ns of the
  // monotonic clock].
  void Begin(long long next_ns, long long period_ns, long long begin_ns);

  // The turns this step stands for: one on time, more where it came late, none for a step
  // run at once after one that began late (its turn was counted by that one). At most
  // kMostTurnsOfACycle.
  int Lines() const { return m_lines; }
  // The time of the schedule's point of turn `i` (0 <= i < Lines(), oldest first) [ns of the
  // monotonic clock]: never after the step's begin.
  long long TurnNs(int i) const;
  // Of this step's turns, those whose point lies after `ns`: what a wait that began then (or
  // counted the time of its own attempt up to then) counts off.
  int TurnsAfter(long long ns) const;

 private:
  // Points of a schedule of period `m_period_ns` from `first_ns` up to `last_ns`.
  long long PointsUpTo(long long first_ns, long long last_ns) const;

  bool m_counting = false;
  long long m_period_ns = 0;
  long long m_next_ns = 0;  // the first point of the schedule not yet counted
  long long m_begin_ns = 0;
  int m_lines = 1;
  // The turns of this step: those of the schedule up to the step's own point (from
  // m_old_first_ns), then those it lost after its due (from m_late_first_ns).
  // m_skip of them are dropped, the oldest.
  long long m_old_first_ns = 0, m_late_first_ns = 0;
  long long m_old_count = 0, m_skip = 0;
};

}  // namespace util

#endif  // VARNOS_UTIL_LOST_TURNS_H
