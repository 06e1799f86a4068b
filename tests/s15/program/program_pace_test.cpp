// The pace of program execution whose thread gets its CPU late (the test seam takes it as
// real-time programs beside the controller do, or makes cycles late at random; a step that
// ends after the next was due is followed by one at once): a late step catches up the lines of the turns it lost, but over any
// stretch no more lines run than turns of the schedule have passed, and every timed wait
// lasts at least its time by the task's own clock.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "support/late_program.h"

namespace {

constexpr long long kPeriodNs = 4000000;

// Body lines of main start at file line 3 (after "MODULE main" and "PROC main()"), plus
// the declarations.
int BodyLine(int index, int declarations = 0) { return 3 + declarations + index; }

// The seam's entry: the CPU taken 6 ms of every 10 as a real-time program beside the thread
// takes it (steps due then begin when it is given back, end after their next was due and are
// followed by one at once), or half of the cycles made 5 to 7 ms late at random.
class LoadedProgramExecute : public varnos::test::LateProgramTest, public ::testing::WithParamInterface<const char*> {
 protected:
  LoadedProgramExecute() : LateProgramTest(GetParam()) {}

  // A real variable of the program as its interpreter holds it [s for a clock's reading].
  double Real(const std::string& name) {
    SymbolRecord* r = rig->motion_task->GetCompiler()->GlobalSymbolTab()->GetMemberPtr(name);
    return r ? *static_cast<const double*>(r->GetValue()) : -1.0;
  }
  // Fails where a run of lines got ahead of the schedule: by the time of every line, no
  // more lines ran than turns of the schedule passed since the first line's step was due,
  // and no step ran more than ten. The first step stands for one turn, the points after its
  // due time for one each, and one turn of slack for a first step that began off the grid.
  // The turns are counted from when the step was due, not from when its line ran: a thread
  // held after its step began (by the machine's other load) runs its first line late.
  void ExpectNoLineAhead() {
    ASSERT_FALSE(ran.empty());
    std::map<unsigned long long, int> per_step;
    for (std::size_t k = 0; k < ran.size(); ++k) {
      const long long turns = (ran[k].grid_ns - ran[0].due_ns) / kPeriodNs + 2;
      ASSERT_LE(static_cast<long long>(k) + 1, turns) << "line " << k << " ran ahead of the schedule";
      ASSERT_LE(++per_step[ran[k].step], 10) << "step " << ran[k].step;
    }
  }
};

// A long program of plain lines: the late steps catch up (some step runs more than one
// line), and no line runs before its turn.
TEST_P(LoadedProgramExecute, NoMoreLinesRunThanTurnsHavePassed) {
  constexpr int kLines = 400;
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) lines.push_back("  x = " + std::to_string(i));
  rig->LoadProject("paced", lines, {"  int x = 0"});
  ASSERT_TRUE(Run(kLines));
  ExpectNoLineAhead();
  std::map<unsigned long long, int> per_step;
  for (const Ran& r : ran) ++per_step[r.step];
  EXPECT_GT(std::max_element(per_step.begin(), per_step.end(),
                             [](const std::pair<const unsigned long long, int>& a,
                                const std::pair<const unsigned long long, int>& b) { return a.second < b.second; })
                ->second,
            1)
      << "no late step caught up";
}

// Waits between a clock's start and stop: each reads at least its time by the program's own
// clock, and the line after each wait runs at least that long after the wait's line.
TEST_P(LoadedProgramExecute, AWaitLastsAtLeastItsTime) {
  const double kWaits[] = {0.3, 0.1, 0.05, 0.011};
  std::vector<std::string> lines, declarations = {"  clock clk"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string t = "t" + std::to_string(i);
    declarations.push_back("  double " + t + " = 0");
    for (const std::string& l : {std::string("  ClkReset clk"), std::string("  ClkStart clk"),
                                 "  Wait " + std::to_string(kWaits[i]), std::string("  ClkStop clk"),
                                 "  " + t + " = ClkRead(clk)"}) {
      lines.push_back(l);
    }
  }
  lines.push_back("  x = 1");
  declarations.push_back("  int x = 0");
  const int decl = static_cast<int>(declarations.size());
  rig->LoadProject("waits", lines, declarations);
  ASSERT_TRUE(Run(lines.size()));
  ExpectNoLineAhead();
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kWaits[i]);
    const int wait_line = BodyLine(static_cast<int>(5 * i + 2), decl);
    const double waited = (RunOf(wait_line + 1).ns - RunOf(wait_line).ns) * 1e-9;
    EXPECT_GE(waited, kWaits[i]) << "the line after the wait ran early";
    EXPECT_GE(Real("t" + std::to_string(i)), kWaits[i]) << "the clock read less than the wait";
  }
}

// A read of a socket that waits 1 s for data that never comes counts every turn of the
// schedule after it began once, also those its late steps lost and those that passed while
// a step slept before running the line again: it gives up no sooner than on time (250 turns
// after it began) and not much later.
TEST_P(LoadedProgramExecute, AStatementsTimeOutIsNeverShorterThanOnTime) {
  varnos::test::SilentSocketPeer peer;
  rig->LoadProject("paced_read",
                   {"  SocketCreate(\"127.0.0.1\", " + std::to_string(peer.Port()) + ", c1)",
                    "  a = SocketReadInt(3, 1, c1, st)", "  x = 1"},
                   {"  int x = 0", "  int st = 0", "  int a[3]"});
  ASSERT_TRUE(Run(3));
  // The read's line is done when it gives up; it began in a step after the connection's line.
  const double read = (RunOf(BodyLine(1, 3)).ns - RunOf(BodyLine(0, 3)).ns) * 1e-9;
  EXPECT_GE(read, 1.0 - 2 * kPeriod) << "the time-out was cut short";
  // Every turn lost counts: the late steps do not stretch it (a quarter of a second of
  // margin for a loaded machine, whose lateness counts as well).
  EXPECT_LE(read, 1.25) << "the time-out missed turns its late steps lost";
  ExpectNoLineAhead();
}

INSTANTIATE_TEST_SUITE_P(Load, LoadedProgramExecute, ::testing::Values("PET:taken:6:10", "PET:0.5:5:7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("CpuTaken") : std::string("RandomLate");
                         });

}  // namespace
