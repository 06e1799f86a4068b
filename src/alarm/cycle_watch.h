#pragma once

// Watches the cycles of the process's real-time activities from a thread of its own. An
// activity whose next step has not begun, or whose step has not ended, for longer than its
// bound past its deadline (kBoundPeriods of its periods, at least kMinBound) is starved:
// its thread got no CPU, or its step ran that long, and what it reads or writes each cycle
// (board inputs, system-input stops, set-points) is not seen for that long. A real-time
// step never waits for another component (what would wait is handed on,
// safety::HandOff), so a step that long is a fault of the cycle whatever held it. Each
// spell beyond the bound is reported once when it begins and once
// when the activity steps again; one that began and ended between two looks (a step that
// began less than a look's period past the bound) is reported both ways at the next look.
// One late cycle is an overrun, which the activity counts; the watch reports the 1st, 10th,
// 100th, ... of them (a real-time thread does not log).
//
// The watching thread runs at the highest real-time priority on any CPU, so that what
// starves the activities pinned to the controller's CPUs does not starve it; a look takes
// a few microseconds every kWatchPeriod. Reports are handled on a reporting thread of
// their own (not real-time), in the order they came: the handler may raise alarms, log
// and stop the robot. Where the watch itself got no look for longer than kHeldLooks of its
// periods while it did not wait for a CPU either (the kernel counts the watching thread's
// run-queue wait), nothing of the process ran: the machine held it, as a host holds its
// virtual machine, and lateness up to then is no starvation; Counts tells such holds, and
// a hold longer than an activity's bound is reported. Where the watch waited for a CPU
// through the gap, it was starved with what it watches (all the process's CPUs taken at its
// priority): that lateness is starvation like any other, seen at the watch's next look.
//
// A look reads the activities as the registry publishes them for a real-time reader
// (RTT::Activity::VisitPublishedActivities): it waits for no ordinary thread that makes or
// ends an activity meanwhile, and judges every activity it knows of at every look.
//
// Threads: Start, Stop, StarvedCount and Counts from any thread but the two of the watch;
// Look from the watching thread (or a test's, while the watch is not started).

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>

#include "alarm/cycle_reporter.h"

class CycleWatch : private RTT::base::RunnableInterface {
 public:
  // An input unread for 0.2 s is more than twice the reaction time the controller's own
  // emergency-stop debounce allows (20 cycles); brief hiccups of a busy machine stay below.
  static constexpr int kBoundPeriods = 10;
  static constexpr double kMinBound = 0.2;       // [s]
  static constexpr double kWatchPeriod = 0.005;  // [s]
  // A look this many watch periods after the one before: the process was held.
  static constexpr int kHeldLooks = 10;
  static constexpr std::size_t kMaxWatched = 64;
  static constexpr std::size_t kNameSize = 32;

  enum class Kind {
    kStarved,     // the activity went beyond its bound
    kStepsAgain,  // and steps again
    kOverran,     // its overruns reached 1, 10, 100, ...
    kHeld,        // the whole process was held (name empty, missed: how long, bound: the
                  // smallest bound of the activities watched)
  };
  struct Event {
    Kind kind;
    char name[kNameSize];
    double period;   // [s]
    double missed;   // [s] without a step: so far (starved), at most in the spell (steps again)
    double bound;    // [s]
    unsigned long long steps;
    unsigned long long overruns;
    unsigned spells;  // spells beyond the bound so far, this one included
  };
  using Handler = std::function<void(const Event&)>;
  // Which activities are watched; by default the running periodic ones that got real-time
  // scheduling (an activity that fell back to an ordinary thread promises no cycle).
  using Filter = std::function<bool(const RTT::Activity&)>;

  explicit CycleWatch(Handler handler, Filter filter = Filter());
  ~CycleWatch() override;
  CycleWatch(const CycleWatch&) = delete;
  CycleWatch& operator=(const CycleWatch&) = delete;

  bool Start();
  void Stop();
  bool IsWatching() const { return m_activity.isRunning(); }

  // One look at every activity watched, at `now_ns` on the activities' clock
  // (RTT::Activity::MonotonicNs), the watching thread having waited `own_wait_ns` for a CPU
  // so far (negative: unknown; then no gap between looks counts as a hold). The first form
  // reads that wait of the watching thread from the kernel.
  void Look(long long now_ns);
  void Look(long long now_ns, long long own_wait_ns);
  // Activities beyond their bound now (counted before their report is posted).
  int StarvedCount() const { return m_starved.load(std::memory_order_acquire); }
  // One line per activity watched that has stepped: its name, period, steps, overruns, the
  // longest it went without a step, and its spells beyond the bound.
  std::string Counts() const;
  // Waits until every report so far has been handled; false after `limit`.
  bool WaitHandled(std::chrono::milliseconds limit) const { return m_reporter.WaitHandled(limit); }

  static double Bound(double period);

 private:
  struct Entry {
    unsigned long long serial = 0;  // 0: free
    bool seen = false;
    bool starved = false;
    long long spell_ns = 0;  // the longest without a step in the present spell
    unsigned spells = 0;
    unsigned long long overruns_told = 0;
    bool looked = false;
  };

  void step() override { Look(RTT::Activity::MonotonicNs()); }
  // Of the gap since the look before, the time the process was held [ns]: what the watching
  // thread spent neither running nor waiting for a CPU; 0 for a gap of no more than
  // kHeldLooks periods, or one whose wait is unknown.
  long long HeldIn(long long gap_ns, long long own_wait_ns) const;
  void LookAt(const RTT::Activity& activity, long long now_ns);
  Entry* EntryOf(unsigned long long serial);
  void Post(const RTT::Activity& activity, const Entry& entry, Kind kind, long long missed_ns);

  Filter m_filter;
  mutable std::mutex m_entries_mutex;  // a look holds it; Counts reads under it
  std::array<Entry, kMaxWatched> m_entries;
  std::atomic<bool> m_table_full{false};
  std::atomic<bool> m_registry_full{false};  // at the last look, activities left out of the published table
  std::atomic<int> m_starved{0};
  long long m_last_look_ns = 0;  // the watching thread's own
  long long m_last_wait_ns = -1;   // its wait for a CPU at that look [ns], -1 unknown
  long long m_look_before_ns = 0;  // the look before the last
  double m_smallest_bound = 0.0;   // [s] of the activities seen at the last look, 0 none
  long long m_resumed_ns = 0;    // the end of the last hold of the process
  std::atomic<unsigned long long> m_holds{0};
  std::atomic<long long> m_longest_hold_ns{0};
  CycleReporter<Event> m_reporter;
  RTT::Activity m_activity;
};
