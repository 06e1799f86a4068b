#pragma once

// One order for every motors-on, motors-off, program start and program stop, whatever its
// source: the pendant, a socket, the SDK, a system input (on a bus or a Modbus coil), the
// safety circuits, the drives' own motor-off, and every task.
//
// Every motors-off, program stop and emergency stop is counted when it is taken (Count, or
// a Stopping scope around what it does); counting is one atomic increment, so the
// real-time cycles count too. A motors-on or start takes a ticket when it is taken and
// carries out its steps through Run:
// - a motors-on begins only once the stops taken before its ticket have done what they do
//   (one taken while a motors-off still switches the motors off comes after it); a start
//   taken while a stop still acts is refused as busy, as while its program still stops
//   (RunNow, Acting);
// - no step begins once a stop has been counted since the ticket;
// - the steps of all requests run one at a time;
// - a stop counted while a step ran has the step undone (motors off again, the programs
//   stopped again) before any other request's step begins, and the request answers that
//   it was not done.
// So a later stop always wins over an earlier motors-on or start still under way, the
// final state is what the last command taken asks for, and no request answers done for
// what a stop overtook. A request's own stops (a search that stops its program to start it
// again, the undo of an overtaken step, the delayed motors-off of "pause and motors off")
// are not counted; while one acts (a Stopping scope within Own) every thread sees it
// acting, so that what it does (drives switched off) is taken for part of a stop there
// too, not for a fault.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace safety {

class OperatorStops {
 public:
  typedef uint64_t Ticket;

  // Counts a stop, unless the thread is within an own stop or within a stop counted
  // already (what a stop calls is part of it). Any thread; never blocks, never allocates.
  static void Count() {
    if (t_own == 0 && t_stopping == 0) Counted(s_count.fetch_add(1) + 1);
  }

  // A stop taken where the scope begins, counted there (as Count), that acts until the
  // scope ends: a motors-on or start taken meanwhile begins after it. Within Own it is not
  // counted but acts all the same. Any thread; never blocks.
  class Stopping {
   public:
    Stopping() : m_outermost(t_stopping == 0) {
      ++t_stopping;
      if (!m_outermost) return;
      s_acting.fetch_add(1);
      if (t_own == 0) Counted(s_count.fetch_add(1) + 1);
    }
    ~Stopping() {
      --t_stopping;
      if (m_outermost) s_acting.fetch_sub(1);
    }
    Stopping(const Stopping&) = delete;
    Stopping& operator=(const Stopping&) = delete;

   private:
    const bool m_outermost;  // what a stop calls is part of it
  };

  // A stop taken on a thread that must not wait for what it does (a real-time cycle) and
  // carried out on another (safety::HandOff): Hand counts it where it is taken, as Count
  // does, and it acts (Acting) until Carry has run what it does on the other thread, as
  // part of it (what that calls counts no stop of its own). Hand never blocks.
  struct Handed {
    bool counted = false;  // it acts until carried out
    bool own = false;      // handed within an own stop: carried out as one
  };
  static Handed Hand() {
    Handed handed;
    handed.own = t_own != 0;
    handed.counted = t_own == 0 && t_stopping == 0;
    if (handed.counted) {
      s_acting.fetch_add(1);
      Counted(s_count.fetch_add(1) + 1);
    }
    return handed;
  }
  template <class Stop>
  static void Carry(const Handed& handed, Stop&& stop) {
    const Carrying carrying(handed);
    stop();
  }

  // The ticket of a request taken now; within a request's step the ticket of that request
  // (what the step asks for is part of it).
  static Ticket Take() { return t_steps > 0 ? t_ticket : s_count.load(); }
  // Whether a stop has been counted since `ticket` was taken.
  static bool Since(Ticket ticket) { return s_count.load() != ticket; }
  // Whether a stop still does what it does (a Stopping scope is open).
  static bool Acting() { return s_acting.load() != 0; }
  // Within a request's step: whether a stop has been counted since its ticket, so that a
  // long step (the drives' enabling loop) ends early. False outside a step.
  static bool Overtaken() { return t_steps > 0 && Since(t_ticket); }

  // Runs `step` (returning bool) for the request of `ticket`, in the order above: true
  // when it ran, answered true and no stop came; a stop counted while it ran has `undo`
  // run after it, as an own stop. Not from a real-time cycle that must not wait: it waits
  // for the stops taken before the ticket (at most kEarlierStopsLimitMs, after which the
  // request is not carried out) and for another request's step.
  template <class Step, class Undo>
  static bool Run(Ticket ticket, Step&& step, Undo&& undo) {
    if (!AfterEarlierStops(ticket)) return false;
    return RunNow(ticket, step, undo);
  }
  // The same without waiting for the stops taken before the ticket: the step sees them
  // acting (Acting) and decides.
  template <class Step, class Undo>
  static bool RunNow(Ticket ticket, Step&& step, Undo&& undo) {
    if (t_steps == 0 && s_log_order.load(std::memory_order_relaxed)) LogOrder("request", ticket);
    std::lock_guard<std::recursive_mutex> one_at_a_time(StepLock());
    return RunLocked(ticket, step, undo);
  }
  // The same for a real-time cycle, which never waits: where a stop taken before the
  // ticket still acts or another request's step runs, nothing is done and `tried` is false
  // (the cycle tries again later).
  template <class Step, class Undo>
  static bool TryRun(Ticket ticket, Step&& step, Undo&& undo, bool& tried) {
    tried = false;
    if (t_steps == 0 && Acting() && !Since(ticket)) return false;
    std::unique_lock<std::recursive_mutex> one_at_a_time(StepLock(), std::try_to_lock);
    if (!one_at_a_time.owns_lock()) return false;
    tried = true;
    if (t_steps == 0 && s_log_order.load(std::memory_order_relaxed)) LogOrder("request", ticket);
    return RunLocked(ticket, step, undo);
  }

  // While one lives, the stops this thread gives are its own and are not counted (the
  // stop operations it calls run on the calling thread); other threads count as ever. An
  // own stop that other threads may see done (drives switched off) is a Stopping scope
  // within it, which they see acting.
  class Own {
   public:
    Own() { ++t_own; }
    ~Own() { --t_own; }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
  };

  // Test seam: with VARNOS_TEST_HOLD_MID_WAY set when the process starts ("kind:ms" items
  // separated by commas, the kinds "motors-on", "motors-off", "start" and "stop"), every
  // request of a listed kind stops here for its time, mid-way (logged when it stops and
  // when it goes on), so that a test can give a second command inside the first. The item
  // "order" logs every stop counted ("Test seam: stop N", N its count) and every request's
  // ticket when its steps begin ("Test seam: request T"): a stop came before a request
  // where N <= T. Unset, it costs one test of a flag.
  static void HoldMidWay(const char* kind);
  // The same holds for a test in this process ("" or nullptr: none), set while no request
  // runs.
  static void SetHoldsForTest(const char* holds);
  // Instead, `hook` is called with the kind at every hold (empty: none).
  static void SetMidWayForTest(std::function<void(const char* kind)> hook);

  // How long a motors-on or start waits for stops taken before it that still act.
  static constexpr int kEarlierStopsLimitMs = 5000;

 private:
  // The step and its undo, the step lock held.
  template <class Step, class Undo>
  static bool RunLocked(Ticket ticket, Step& step, Undo& undo) {
    if (Since(ticket)) return false;
    bool done = false;
    {
      const InStep in_step(ticket);
      done = step();
    }
    if (!Since(ticket)) return done;
    // The undo is this request's own stop: not counted, acting until it is done.
    const Own own;
    const Stopping undoing;
    undo();
    return false;
  }

  // The scope of a handed stop on the thread that carries it out (see Hand).
  class Carrying {
   public:
    explicit Carrying(const Handed& handed) : m_handed(handed) {
      if (m_handed.own) {
        ++t_own;
      } else {
        ++t_stopping;
      }
    }
    ~Carrying() {
      if (m_handed.own) {
        --t_own;
      } else {
        --t_stopping;
      }
      if (m_handed.counted) s_acting.fetch_sub(1);
    }
    Carrying(const Carrying&) = delete;
    Carrying& operator=(const Carrying&) = delete;

   private:
    const Handed m_handed;
  };

  class InStep {
   public:
    explicit InStep(Ticket ticket) : m_outer(t_ticket) {
      if (t_steps++ == 0) t_ticket = ticket;
    }
    ~InStep() {
      if (--t_steps == 0) t_ticket = m_outer;
    }

   private:
    const Ticket m_outer;
  };

  // False when a stop has been counted since `ticket` or one taken before it still acts
  // after the limit.
  static bool AfterEarlierStops(Ticket ticket);
  static void Counted(Ticket count) {
    if (s_log_order.load(std::memory_order_relaxed)) LogOrder("stop", count);
  }
  static void LogOrder(const char* what, Ticket value);
  static std::recursive_mutex& StepLock();

  static inline std::atomic<Ticket> s_count{0};
  static inline std::atomic<int> s_acting{0};
  static std::atomic<bool> s_log_order;  // "order" of the test seam
  static inline thread_local int t_own = 0;
  static inline thread_local int t_stopping = 0;  // open Stopping scopes of this thread
  static inline thread_local int t_steps = 0;
  static inline thread_local Ticket t_ticket = 0;
};

}  // namespace safety
