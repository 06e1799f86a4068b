// The test seam that makes an activity's cycles late: its entry is read from the variable's
// text by the activity's name, and a text that does not read as an entry turns nothing on.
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
