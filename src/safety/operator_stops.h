#pragma once

// The operator's stops against the sequences that switch the motors on or start a
// program some time after their request, beside their callers (the system inputs' timed
// functions, the socket's "motor_on", the SDK's motors on). Every motors-off, program
// stop and emergency stop is counted here, whatever its source: the pendant, a socket, the
// SDK, a system input, the safety circuits, the drives' own motor-off. Counting is one
// atomic increment, so the real-time cycles count too. A sequence takes a ticket when its
// request is accepted and carries out a step only while no stop has been counted since;
// a stop counted while a step ran has the step undone. So a stop at any moment of a
// sequence cancels what is left of it: the motors stay or go off, no program starts.
// A sequence that stops its program itself to start it again (a search that found its
// signal) marks its own stops, so that only an operator's stop cancels the start.

#include <atomic>
#include <cstdint>

namespace safety {

class OperatorStops {
 public:
  typedef uint64_t Ticket;

  // Counts a stop, unless the thread is within a sequence's own stop. Any thread; never
  // blocks, never allocates.
  static void Count() {
    if (t_own == 0) s_count.fetch_add(1);
  }
  // The ticket of a request accepted now.
  static Ticket Take() { return s_count.load(); }
  // Whether a stop has been counted since `ticket` was taken.
  static bool Since(Ticket ticket) { return s_count.load() != ticket; }

  // Runs `step` (returning bool) unless a stop has been counted since `ticket`; a stop
  // counted while it ran has `undo` run after it. True when the step ran, answered true
  // and no stop came.
  template <class Step, class Undo>
  static bool Run(Ticket ticket, Step&& step, Undo&& undo) {
    if (Since(ticket)) return false;
    const bool done = step();
    if (!Since(ticket)) return done;
    undo();
    return false;
  }

  // While one lives, the stops this thread gives are a sequence's own and are not counted
  // (the stop operations it calls run on the calling thread); other threads count as ever.
  class Own {
   public:
    Own() { ++t_own; }
    ~Own() { --t_own; }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
  };

 private:
  static inline std::atomic<Ticket> s_count{0};
  static inline thread_local int t_own = 0;
};

}  // namespace safety
