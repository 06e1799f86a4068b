#include <string>

#include <gtest/gtest.h>

#include "util/text/line_text.h"

namespace {

using util::text::EscapedForLine;
using util::text::UnescapedFromLine;

// Every byte that could end a line, begin a forged one or move a terminal's cursor is
// written after a backslash; everything else as it is. What was written reads back whole.
TEST(LineText, ControlCharactersAreEscapedAndReadBack) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case kCases[] = {
      {"plain text, 13017 y", "plain text, 13017 y"},
      {"y\npid 1", "y\\npid 1"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x1b[2K\x7f\x1f\x0b\x0c", "\\x1b[2K\\x7f\\x1f\\x0b\\x0c"},
      {"\xe5\xae\x89\xe5\x85\xa8 \x80\xff", "\xe5\xae\x89\xe5\x85\xa8 \x80\xff"},  // UTF-8 and high bytes stay
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string line = EscapedForLine(c.text);
    EXPECT_EQ(line, c.line);
    for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
    std::string back;
    ASSERT_TRUE(UnescapedFromLine(line, &back));
    EXPECT_EQ(back, c.text);
  }
  // Every byte value, in one text.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string back;
  ASSERT_TRUE(UnescapedFromLine(EscapedForLine(all), &back));
  EXPECT_EQ(back, all);
}

TEST(LineText, ABackslashFollowedByWhatIsNeverWrittenIsRefused) {
  for (const char* line : {"ends in \\", "\\q", "\\x", "\\x4", "\\x4g", "\\xg4", "ok \\n then \\"}) {
    SCOPED_TRACE(line);
    std::string out;
    EXPECT_FALSE(UnescapedFromLine(line, &out));
  }
  std::string out;
  ASSERT_TRUE(UnescapedFromLine("\\x4A\\x4a", &out));
  EXPECT_EQ(out, "JJ");
}

}  // namespace
