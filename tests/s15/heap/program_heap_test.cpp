// Heap in use of program execution over long runs, as the controller's allocator counts it
// (this program links tcmalloc, as the controller does, and reads its statistics). A
// looping program holds no more heap after 10^5 executed lines than over its first 10^3,
// with blended moves as with plain statements; and loading, starting and stopping a
// program again and again holds no more heap either.
//
// The heap in use goes up and down within a pass of a loop, and from pass to pass with
// what the fixed-size stores hold at that moment: the command history keeps the last 250
// commands and blends, and each of the 50 cells of the buffer to the look-ahead keeps a
// trajectory already read (a read swaps the new one out of its cell and leaves the
// reader's previous one there, so that it allocates nothing). Which moves these are
// depends on where the loop stands against the 250 and the 50 places, so every line is
// compared with the highest heap in use of a window of lines long enough to pass through
// each of those states (a pass of the moves loop writes 8 trajectories: the states repeat
// every 25 passes, 175 lines).

#include <algorithm>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gperftools/malloc_extension.h>
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "support/program_rig.h"

namespace {

// The baseline window: lines 500 to 1000 after the start. The history is full from some
// 220 lines on (250 commands and blends of the moves loop).
constexpr int kWindowStart = 500;
constexpr int kWarmUpLines = 1000;
constexpr int kLines = 100000;
// What the heap in use may stand above the baseline. The allocator counts whole size
// classes, so a text or table that grows once to a longer value than any seen in the
// window (a number with one more digit) moves its block up a class: a few such steps,
// bounded, and far below one command kept per line (some 5 KB).
constexpr long kSlackBytes = 1024;

long HeapInUse() {
  size_t bytes = 0;
  MallocExtension::instance()->GetNumericProperty("generic.current_allocated_bytes", &bytes);
  return static_cast<long>(bytes);
}

// Declarations the programs share: four corners of a 20 mm square around where the
// program starts, a speed and a zone within the rig's limits.
const std::vector<std::string> kDeclarations = {
    "  robtarget p0",      "  robtarget p1",  "  robtarget p2",  "  robtarget p3", "  int n = 0", "  double x = 0",
    "  string text = \"\"", "  speed vfast = v:{100,1000,100,10,20}", "  zone z5 = s:{5,5}"};

struct Case {
  const char* name;
  std::vector<std::string> lines;  // of main, then further routines
  unsigned moves;                  // motion lines of a pass
};

const Case kCases[] = {
    {"blended moves",
     {"  p0 = CRobT()", "  p1 = Offs(p0, 20, 0, 0)", "  p2 = Offs(p0, 20, 0, 20)", "  p3 = Offs(p0, 0, 0, 20)",
      "  WHILE (TRUE)", "    MoveL p1, vfast, z5, tool0", "    MoveC Offs(p0, 30, 0, 10), p2, vfast, z5, tool0",
      "    MoveL p3, vfast, z5, tool0", "    MoveL p0, vfast, z5, tool0", "    n = n + 1", "  ENDWHILE"},
     4},
    {"plain statements",
     {"  WHILE (TRUE)", "    n = n + 1", "    x = x * 0.5 + n", "    text = text + \"ab\"", "    IF (n % 8 == 0)",
      "      text = \"\"", "    ELSE", "      x = x - 1", "    ENDIF", "    Step()", "  ENDWHILE", "EndProc",
      "PROC Step()", "  int k = 0", "  robtarget here", "  k = n * 2", "  here = CRobT()",
      "  here = Offs(here, k, 0, 0)"},
     0},
};

class ProgramHeap : public varnos::test::ProgramRigTest {
 protected:
  void SetUp() override {
    // Quiet: a move logs several lines, and 10^5 lines of them are many.
    m_log_level = FLAGS_minloglevel;
    FLAGS_minloglevel = google::GLOG_WARNING;
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    rig.ReadyForMoves();
  }
  void TearDown() override { FLAGS_minloglevel = m_log_level; }

  // One cycle of program execution (one line), the look-ahead taking what it wrote.
  void Line() {
    rig.Step();
    rig.lookahead.Take();
  }
  int Passes() {
    SymbolRecord* n = rig.motion_task->GetCompiler()->GlobalSymbolTab()->GetMemberPtr("n");
    return n ? *static_cast<const int32_t*>(n->GetValue()) : -1;
  }

  int m_log_level = 0;
};

}  // namespace

TEST_F(ProgramHeap, ALoopingProgramHoldsTheHeapOfItsFirstThousandLines) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(rig.LoadProject("looping", c.lines, kDeclarations).empty());
    ASSERT_TRUE(rig.pe->start());
    const unsigned long long taken_before = rig.lookahead.taken;
    long baseline = 0;
    for (int line = 1; line <= kWarmUpLines; ++line) {
      Line();
      if (line >= kWindowStart) baseline = std::max(baseline, HeapInUse());
    }
    long highest = baseline;
    int over = 0;
    for (int line = kWarmUpLines + 1; line <= kLines; ++line) {
      Line();
      const long now = HeapInUse();
      highest = std::max(highest, now);
      if (now > baseline + kSlackBytes && over++ == 0) ADD_FAILURE() << "line " << line << ": " << now - baseline << " B more";
    }
    EXPECT_EQ(over, 0) << "lines over the baseline";
    RecordProperty(std::string(c.name) + " growth [B]", std::to_string(highest - baseline));
    ASSERT_TRUE(rig.pe->isRunning());
    // The lines ran: passes of the loop, and their moves (and blends) reached the look-ahead.
    EXPECT_GT(Passes(), 1000);
    EXPECT_GE(rig.lookahead.taken - taken_before, c.moves * static_cast<unsigned long long>(Passes()));
    EXPECT_TRUE(rig.Alarms().empty()) << rig.Alarms().front();
    ASSERT_TRUE(rig.pe->stop());
  }
}

TEST_F(ProgramHeap, LoadingStartingAndEndingAProgramAgainHoldsNoMoreHeap) {
  // Each round loads the project anew, starts it and runs it to its end (no loop mode):
  // ten passes of blended moves back to where it began, so that every round is the same.
  std::vector<std::string> lines = kCases[0].lines;
  lines[4] = "  WHILE (n < 10)";
  constexpr int kRounds = 60;
  constexpr int kBaselineRounds = 10;
  long baseline = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    rig.planner.acc_sets.clear();  // the fake's record of the settings each load makes
    ASSERT_FALSE(rig.LoadProject("rounds", lines, kDeclarations).empty());
    ASSERT_TRUE(rig.pe->start());
    int cycles = 0;
    while (rig.pe->isRunning() && cycles++ < 1000) Line();
    ASSERT_FALSE(rig.pe->isRunning());
    ASSERT_EQ(Passes(), 10);
    const long now = HeapInUse();
    if (round <= kBaselineRounds) {
      baseline = std::max(baseline, now);
    } else {
      EXPECT_LE(now, baseline + kSlackBytes);
    }
  }
  EXPECT_TRUE(rig.Alarms().empty()) << rig.Alarms().front();
}
