/*
 * Pins down how JSON is read and written, and which control periods are accepted. Reading is tried
 * from files and from strings, which must agree on what is refused; writing is checked on the text
 * itself, since comments, tabs and digits are lost once it is parsed. The last test needs no files
 * and covers the check of a period and its correction in place.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_root.h"
#include "util/json/json_util.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class JsonUtilTest : public varnos::test::TempRootTest {
 protected:
  bool LoadText(const std::string& text, Json::Value* value) {
    // The temporary stream closes at the end of the statement, so the text is complete before it
    // is loaded.
    std::ofstream("doc.json") << text;
    return util::json::LoadFromFile(*value, "doc.json");
  }
};

TEST_F(JsonUtilTest, ReaderRules) {
  const struct {
    const char* text;
    bool loads;
  } kCases[] = {
      {"3", false},                      // strict root
      {"\"text\"", false},               // strict root
      {"[3]", true},                     //
      {"{\"a\":1,\"a\":2}", false},      // duplicate key
      {"{\"a\":1} trailing words", true},  // text after the root is ignored
      {"// line\n{/* block */\"a\":1}", true},
      {"{'a':1}", false},                // single quotes
      {"{\"a\":NaN}", false},            // special floats
      {"[1,,2]", false},                 // dropped placeholders
      {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Json::Value value;
    EXPECT_EQ(LoadText(c.text, &value), c.loads);
    Json::Value from_string;
    // The same text must fare alike from a string, so both ways in keep one set of rules.
    EXPECT_EQ(util::json::LoadFromString(from_string, c.text), c.loads);
  }
  Json::Value value;
  EXPECT_FALSE(util::json::LoadFromFile(value, "missing.json"));
  // A folder can be opened by some file calls but not read as a document; it counts as a failed
  // load.
  EXPECT_FALSE(util::json::LoadFromFile(value, "."));
}

TEST_F(JsonUtilTest, WriterKeepsCommentsTabsAndSixteenDigits) {
  Json::Value tree;
  ASSERT_TRUE(LoadText("// robot\n{\n\t\"a\" : 1, // one\n\t\"b\" : [0.1]\n}\n", &tree));
  // One third needs a seventeenth digit to show as 0.33333333333333331; at sixteen it ends in a 3.
  tree["third"] = 1.0 / 3.0;
  tree["sum"] = 0.1 + 0.2;
  tree["tenth"] = 0.1;
  ASSERT_TRUE(util::json::SaveToFile(tree, "out.json"));
  const std::string text = ReadFile("out.json");
  EXPECT_NE(text.find("// robot"), std::string::npos) << text;
  EXPECT_NE(text.find("// one"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\t\"a\" : 1"), std::string::npos) << text;
  EXPECT_NE(text.find("0.3333333333333333"), std::string::npos);
  // The sixteen-digit text is also the beginning of the seventeen-digit one, so this second search
  // is what tells them apart.
  EXPECT_EQ(text.find("0.33333333333333331"), std::string::npos);
  // 0.1 + 0.2 is 0.30000000000000004 at seventeen digits; at sixteen the rest is zeros and 0.3
  // remains.
  EXPECT_NE(text.find("\"sum\" : 0.3"), std::string::npos);
  EXPECT_NE(text.find("\"tenth\" : 0.1"), std::string::npos);
  EXPECT_EQ(util::json::SaveToString(tree), text);

  Json::Value back;
  ASSERT_TRUE(util::json::LoadFromFile(back, "out.json"));
  EXPECT_EQ(back["a"].asInt(), 1);
  // EXPECT_DOUBLE_EQ allows four units in the last place, which leaves room for the rounding to
  // sixteen digits.
  EXPECT_DOUBLE_EQ(back["third"].asDouble(), 0.3333333333333333);
}

TEST_F(JsonUtilTest, SavingIntoAMissingFolderFailsAndAnEmptyFileIsAnObject) {
  EXPECT_FALSE(util::json::SaveToFile(Json::Value(1), "no/such/dir/out.json"));
  util::json::CreateEmptyJsonFile("empty.json");
  EXPECT_EQ(ReadFile("empty.json"), "{}");
  Json::Value value;
  // The two braces matter: a file with no text at all is refused, as the reader rules show.
  EXPECT_TRUE(util::json::LoadFromFile(value, "empty.json"));
  EXPECT_TRUE(value.isObject());
}

TEST_F(JsonUtilTest, SavingThroughALinkWritesTheFileItNamesAndDeepNestingIsAFailedParse) {
  std::ofstream("real.json") << "{}";
  ASSERT_EQ(::symlink("real.json", "link.json"), 0);
  ASSERT_TRUE(util::json::SaveToFile(Json::Value(7), "link.json"));
  struct stat st;
  ASSERT_EQ(::lstat("link.json", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A bare number can be saved although the strict reader would refuse it as a root, so the text
  // is compared instead of loaded.
  EXPECT_EQ(ReadFile("real.json"), "7");

  // The brackets balance, so depth is the one thing wrong; it must come back as false, not as an
  // exception or an exhausted stack.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::ofstream("deep.json") << deep;
  Json::Value value;
  EXPECT_FALSE(util::json::LoadFromFile(value, "deep.json"));
  EXPECT_FALSE(util::json::LoadFromString(value, deep));
}

// Half a microsecond off 2 ms is accepted, a whole one is not. Correction moves values outside 2
// to 4 ms to the nearer end, 0.001 to 0.002 and 0.01 to 0.004, but leaves 0.003 as it is: a
// corrected period can still be invalid.
TEST(ControlPeriod, OnlyTwoAndFourMillisecondsAreValid) {
  const struct {
    double period;
    bool valid;
    double revised;
  } kCases[] = {
      {0.002, true, 0.002},     {0.0020005, true, 0.0020005}, {0.0019995, true, 0.0019995},
      {0.002001, false, 0.002001}, {0.0025, false, 0.0025}, {0.003, false, 0.003},
      {0.004, true, 0.004},     {0.001, false, 0.002},   {0.01, false, 0.004},  {-1.0, false, 0.002},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(configuration::CheckControlPeriod(c.period), c.valid);
    double p = c.period;
    configuration::ReviseControlPeriod(p);
    // Exact comparison is right here, as the value is either untouched or set to one of the two
    // limits.
    EXPECT_EQ(p, c.revised);
  }
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(configuration::CheckControlPeriod(nan));
  configuration::ReviseControlPeriod(nan);
  // NaN compares false with everything, itself included, so it passes through the correction and
  // needs isnan to be recognised.
  EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
