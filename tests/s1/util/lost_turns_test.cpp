// The turns of a periodic activity's schedule that each of its steps stands for: every point
// of the schedule is counted once, by the first step that begins at or after it; a step that
// the activity runs at once after a late one stands for none of its own. Steps are played as
// the activity runs them (rtt/Activity.cpp): a step's next due is its period's end, or, when
// it ended after that, at once; on the process's grid or on the activity's own schedule.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/lost_turns.h"

namespace {

constexpr long long kP = 2000000;  // [ns] a 2 ms period
constexpr long long kMs = 1000000;

// What an activity does with the steps it is given: their begins and run times [ns].
class Schedule {
 public:
  Schedule(bool on_grid, long long start_ns) : m_on_grid(on_grid), m_due(start_ns) {}
  // Runs a step `late_ns` after it was due, for `run_ns`; the counter's turns of it.
  int Step(util::CycleTurns& turns, long long late_ns, long long run_ns) {
    const long long nominal = m_on_grid ? (m_due / kP + 1) * kP : m_due + kP;
    begin = m_due + late_ns;
    on_schedule = !m_ran_at_once;
    turns.Begin(nominal, kP, begin);
    const long long end = begin + run_ns;
    m_ran_at_once = end > nominal;  // an overrun: the next runs at once
    m_due = m_ran_at_once ? end : nominal;
    return turns.Lines();
  }
  long long begin = 0;
  bool on_schedule = true;  // the step was due on the schedule, not run at once after an overrun

 private:
  bool m_on_grid;
  long long m_due;
  bool m_ran_at_once = false;
};

struct Step {
  long long late_ms10;  // [0.1 ms]
  long long run_ms10;
  int lines;
};

// Late steps, long steps, and real-time programs that take the CPU 3 ms of every 5 (where a
// 2 ms cycle counted 1.4 turns a period when each step counted the whole periods since the
// step before, at least one): steps due while the CPU is taken begin where it is given back,
// end after their next was due and are followed by one at once.
TEST(CycleTurnsTest, EachTurnOfTheScheduleCountsOnce) {
  struct Case {
    const char* name;
    bool on_grid;
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"on time", true, {{1, 1, 1}, {1, 1, 1}, {3, 1, 1}, {19, 1, 1}}},
      // Due 2 ms, begun at 9.5 ms: its own turn and those of 4, 6 and 8 ms; the step run at
      // once after it none; the next at 10 ms one.
      {"late", true, {{1, 1, 1}, {75, 1, 4}, {0, 1, 0}, {1, 1, 1}}},
      // Due 2 ms, begun at once but run until 7.5 ms: the step run at once then stands for
      // the turns of 4 and 6 ms that passed while it ran.
      {"long step", true, {{1, 1, 1}, {1, 55, 1}, {0, 1, 2}, {1, 1, 1}}},
      {"off the grid", false, {{1, 1, 1}, {75, 1, 4}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}}},
      // The CPU taken [2, 5), [7, 10), [12, 15) ms, steps of 0.1 ms: 0 one, due 2 begun at 5
      // two (2 and 4), the one at once after it none, 6 one, due 8 begun at 10 two (8 and 10),
      // at once none, due 12 begun at 15 two (12 and 14), at once none, 16 one: nine turns
      // by 16 ms (whole periods between the begins, at least one, counted eleven).
      {"burners 3/5 ms",
       true,
       {{1, 1, 1}, {30, 1, 2}, {0, 1, 0}, {1, 1, 1}, {20, 1, 2}, {0, 1, 0}, {30, 1, 2}, {0, 1, 0}, {1, 1, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    util::CycleTurns turns;
    Schedule schedule(c.on_grid, 0);
    long long last_turn = -1;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      EXPECT_EQ(schedule.Step(turns, s.late_ms10 * kMs / 10, s.run_ms10 * kMs / 10), s.lines);
      for (int t = 0; t < turns.Lines(); ++t) {
        EXPECT_GT(turns.TurnNs(t), last_turn) << "a turn counted twice";
        EXPECT_LE(turns.TurnNs(t), schedule.begin) << "a turn that had not come";
        last_turn = turns.TurnNs(t);
      }
    }
  }
}

// A step stopped much longer than ten periods stands for the latest ten turns; the first
// step of a run for one, however late; a restart forgets the steps before.
TEST(CycleTurnsTest, TheLatestTenTurnsOfALongStopAndOneToBeginWith) {
  util::CycleTurns turns;
  Schedule schedule(true, 0);
  EXPECT_EQ(schedule.Step(turns, 7 * kMs, 0), 1);
  EXPECT_EQ(schedule.Step(turns, 0, 0), 0);
  EXPECT_EQ(schedule.Step(turns, 0, 0), 1);
  const long long before = schedule.begin;
  EXPECT_EQ(schedule.Step(turns, 100 * kMs, 0), util::kMostTurnsOfACycle);
  const long long latest = (schedule.begin / kP) * kP;
  EXPECT_EQ(turns.TurnNs(util::kMostTurnsOfACycle - 1), latest);
  EXPECT_EQ(turns.TurnNs(0), latest - (util::kMostTurnsOfACycle - 1) * kP);
  EXPECT_GT(turns.TurnNs(0), before);
  EXPECT_EQ(turns.TurnsAfter(latest - kP), 1);
  EXPECT_EQ(turns.TurnsAfter(before), util::kMostTurnsOfACycle);
  turns.Restart();
  EXPECT_EQ(schedule.Step(turns, 50 * kMs, 0), 1);
  // Without a periodic schedule (a slave or sequential activity), one a step.
  util::CycleTurns stepped;
  stepped.Begin(0, 0, 123);
  EXPECT_EQ(stepped.Lines(), 1);
  EXPECT_EQ(stepped.TurnNs(0), 123);
}

// Random lateness and run times (never more than ten periods in one step): on the grid, the
// turns counted by every step's begin are exactly the grid's points since the first; off it,
// never more than the whole periods since the first turn, and fewer by at most one for each
// time the schedule began anew after an overrun. A step due on the schedule stands for its
// own turn at least; no turn is counted twice, none before it has come.
TEST(CycleTurnsTest, RandomStepsNeverCountMoreTurnsThanHavePassed) {
  const char* text = std::getenv("VARNOS_TEST_RUNS");
  const int runs = text ? std::max(1, std::atoi(text)) : 200;
  int failed = 0;
  for (int seed = 1; seed <= runs; ++seed) {
    for (const bool on_grid : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (on_grid ? " on the grid" : " off it"));
      std::mt19937 random(static_cast<unsigned>(seed));
      std::uniform_real_distribution<double> u(0.0, 1.0);
      util::CycleTurns turns;
      Schedule schedule(on_grid, static_cast<long long>(u(random) * kP));
      long long counted = 0, restarts = 0, first = 0, last_turn = -1;
      bool bad = false;
      for (int i = 0; i < 500 && !bad; ++i) {
        // The first step of a run stands for its own turn only: it begins on time here.
        const long long late = i > 0 && u(random) < 0.3 ? static_cast<long long>(u(random) * 3.5 * kP) : 0;
        const long long run = u(random) < 0.1 ? static_cast<long long>(u(random) * 2.5 * kP)
                                              : static_cast<long long>(u(random) * 0.2 * kP);
        const int lines = schedule.Step(turns, late, run);
        if (i == 0) first = turns.TurnNs(0);
        if (!schedule.on_schedule) ++restarts;
        counted += lines;
        const long long passed = (schedule.begin - first) / kP + 1;
        bad = counted > passed || (on_grid && counted != passed) || (!on_grid && counted < passed - restarts) ||
              (schedule.on_schedule && lines < 1) || lines > util::kMostTurnsOfACycle;
        for (int t = 0; t < lines && !bad; ++t) {
          bad = turns.TurnNs(t) <= last_turn || turns.TurnNs(t) > schedule.begin ||
                (on_grid && turns.TurnNs(t) % kP != 0);
          last_turn = turns.TurnNs(t);
        }
        if (bad) ADD_FAILURE() << "step " << i << ": " << lines << " lines, " << counted << " counted of " << passed;
      }
      failed += bad ? 1 : 0;
    }
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
