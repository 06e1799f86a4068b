// The test seam that makes an activity's cycles late: its entry is read from the variable's
// text by the activity's name, and a text that does not read as an entry turns nothing on.
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "util/late_cycles.h"

namespace {

struct Entry {
  const char* text;
  bool found;
  double share;
  int min_ms, max_ms;
};

TEST(LateCyclesTest, TheEntryOfTheActivityIsReadAndNoOther) {
  const Entry kEntries[] = {
      {"PET:0.02:5:200", true, 0.02, 5, 200},
      {"PathLookahead:0.5:1:2,PET:1:0:0", true, 1.0, 0, 0},
      {"PET:0.1:7:7,PET:0.2:1:2", true, 0.1, 7, 7},  // the first entry of the name
      {"PathLookahead:0.5:1:2", false, 0, 0, 0},
      {"PETS:0.5:1:2", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"PET", false, 0, 0, 0},
      {"PET:0.5:1", false, 0, 0, 0},
      {"PET:0.5:1:2:3", false, 0, 0, 0},
      {"PET:0:1:2", false, 0, 0, 0},      // no share
      {"PET:1.5:1:2", false, 0, 0, 0},    // more than every cycle
      {"PET:0.5:20:10", false, 0, 0, 0},  // min above max
      {"PET:0.5:-1:10", false, 0, 0, 0},
      {"PET:half:1:2", false, 0, 0, 0},
      {"PET:0.5:1ms:2", false, 0, 0, 0},
      {"PET:0.5:1:70000", false, 0, 0, 0},  // beyond a minute
  };
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.text);
    double share = -1.0;
    int min_ms = -1, max_ms = -1;
    ASSERT_EQ(e.found, util::LateCycles::Parse(e.text, "PET", share, min_ms, max_ms));
    if (!e.found) continue;
    EXPECT_DOUBLE_EQ(e.share, share);
    EXPECT_EQ(e.min_ms, min_ms);
    EXPECT_EQ(e.max_ms, max_ms);
  }
}

// The CPU taken as a real-time program beside the thread takes it: the busy part of a period.
TEST(LateCyclesTest, ACpuTakenIsReadAsItsBusyPartOfAPeriod) {
  struct Taken {
    const char* text;
    bool found;
    int busy_ms, period_ms;
  };
  const Taken kEntries[] = {
      {"PET:taken:6:10", true, 6, 10},
      {"PathLookahead:taken:1:2,PET:taken:3:5", true, 3, 5},
      {"PET:0.5:1:2", false, 0, 0},     // the random form
      {"PET:taken:0:10", false, 0, 0},  // nothing taken
      {"PET:taken:10:10", false, 0, 0},  // all of it
      {"PET:taken:6", false, 0, 0},
      {"PET:taken:6:10:1", false, 0, 0},
      {"PET:Taken:6:10", false, 0, 0},
      {"PET:taken:6:70000", false, 0, 0},
  };
  for (const Taken& e : kEntries) {
    SCOPED_TRACE(e.text);
    int busy = -1, period = -1;
    ASSERT_EQ(e.found, util::LateCycles::ParseTaken(e.text, "PET", busy, period));
    double share = 0.0;
    int min_ms = 0, max_ms = 0;
    EXPECT_FALSE(util::LateCycles::Parse(e.text, "PET", share, min_ms, max_ms) && e.found);
    if (!e.found) continue;
    EXPECT_EQ(e.busy_ms, busy);
    EXPECT_EQ(e.period_ms, period);
  }
  ::setenv(util::LateCycles::kVariable, "PET:taken:5:10", 1);
  util::LateCycles seam("PET");
  ::unsetenv(util::LateCycles::kVariable);
  ASSERT_TRUE(seam.On());
  auto into_period = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() %
           10000000LL;
  };
  // A cycle that begins in the busy part waits until it has passed.
  for (int i = 0; i < 3; ++i) {
    long long into = 0;
    while ((into = into_period()) > 1000000LL) {
    }
    const auto before = std::chrono::steady_clock::now();
    seam.Delay();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::nanoseconds(5000000LL - into));
  }
}

TEST(LateCyclesTest, ASeamIsOnOnlyWhereTheVariableNamesItsActivity) {
  ::unsetenv(util::LateCycles::kVariable);
  EXPECT_FALSE(util::LateCycles("PET").On());
  ::setenv(util::LateCycles::kVariable, "PathLookahead:0.5:1:2", 1);
  EXPECT_FALSE(util::LateCycles("PET").On());
  EXPECT_TRUE(util::LateCycles("PathLookahead").On());
  ::setenv(util::LateCycles::kVariable, "PET:2:1:2", 1);
  EXPECT_FALSE(util::LateCycles("PET").On());
  // A seam reads the variable once, when it is made.
  ::setenv(util::LateCycles::kVariable, "PET:1:0:0", 1);
  util::LateCycles seam("PET");
  ::unsetenv(util::LateCycles::kVariable);
  EXPECT_TRUE(seam.On());
  seam.Delay();  // every cycle, for no time
}

}  // namespace
