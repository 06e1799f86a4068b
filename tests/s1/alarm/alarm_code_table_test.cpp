// Every alarm code the controller's sources raise is in the default alarm table, at the
// level it is raised with. The alarm intake drops a code the table lacks ("not exist in
// database file": the pendant shows nothing) and stores the table's level whatever the
// raising site says. The codes are collected from the sources themselves, so a code
// added anywhere is checked without touching this test.
//
// What counts as a raise, in the sources of src/, inc/ and varnos_algo_lib/ with their
// comments left out:
//  - every five-digit string literal ("38016") is an alarm code, but for the few listed
//    in kNotRaised;
//  - its level is read off the statement that holds it: an ALARM_LEVEL_ERROR, _MINOR or
//    _NOTICE there (one of them; a statement naming two tells nothing). A named constant
//    (`const char* kCode = "38016"`) takes the levels of the statements that use it;
//  - the language's errors (the compiler and the module checker) are raised by program
//    execution at level 1, warnings (Warn, kErrorWarning) at level 2; the program's end
//    (kErrorProgramEnd) raises nothing. These levels count only for codes that no other
//    site raises with an explicit level: a program statement may report a code of
//    another component (a socket's, the SDK's) at level 1 to stop the program, and the
//    code keeps that component's level.
//  - codes raised from numbers (the motion library's warnings, the drives' codes) are
//    checked by the tests of their owners.

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/sqlite3_interface.h"
#include "database/manager/default_database.h"
#include "support/temp_root.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"

namespace {

namespace fs = boost::filesystem;

// Five-digit literals that are not raised as alarms of their own.
const std::map<std::string, std::string> kNotRaised = {
    {"65301", "a drive's code that only an installation's servo error map can name"},
};

// Codes two sites raise at different explicit levels; the table keeps the level given.
struct TwoLevels {
  int stored;
  const char* why;
};
const std::map<std::string, TwoLevels> kRaisedAtTwoLevels = {
    {"50024", {2, "a refused blending (level 2, frequent) and the six-axis planner's stop on an empty deceleration "
                  "curve (level 1) share the code"}},
};

struct CodeUse {
  std::set<int> explicit_levels;
  std::set<int> program_levels;
  std::vector<std::string> places;  // "file:line" of each literal
  bool raised = false;
};

std::string Top() { return fs::path(VARNOS_TEST_SOURCE_DIR).parent_path().string(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with every comment blanked out (line ends kept, so that offsets and line
// numbers stay); string and character literals are kept whole.
std::string WithoutComments(const std::string& text) {
  std::string out = text;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < n && text[i] != '\n') out[i++] = ' ';
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      for (; i < stop; ++i) {
        if (out[i] != '\n') out[i] = ' ';
      }
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i++];
      while (i < n && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The statement around offset `at`: from after the last ';', '{' or '}' before it up to
// the next ';'.
std::string StatementAt(const std::string& text, size_t at) {
  const size_t before = text.find_last_of(";{}", at);
  const size_t begin = before == std::string::npos ? 0 : before + 1;
  const size_t end = std::min(text.find(';', at), text.size());
  return text.substr(begin, end - begin);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The explicit level of a statement: 0 when it names none or more than one.
int ExplicitLevel(const std::string& statement) {
  int level = 0;
  int count = 0;
  const std::pair<const char*, int> names[] = {
      {"ALARM_LEVEL_ERROR", 1}, {"ALARM_LEVEL_MINOR", 2}, {"ALARM_LEVEL_NOTICE", 3}};
  for (const auto& name : names) {
    if (Contains(statement, name.first)) {
      level = name.second;
      ++count;
    }
  }
  return count == 1 ? level : 0;
}

bool IsLanguageSource(const std::string& path) {
  return Contains(path, "/src/compiler/") || Contains(path, "/inc/program/");
}

// The constant a statement defines with `code`, e.g. "kRangeAlarm" of
// `constexpr const char* kRangeAlarm = "43210"`; empty for anything else.
std::string DefinedConstant(const std::string& statement, const std::string& code) {
  if (!Contains(statement, "const")) return std::string();
  const std::string literal = "\"" + code + "\"";
  size_t end = statement.rfind(literal);
  if (end == std::string::npos || statement.find_first_not_of(" \t\r\n", end + literal.size()) != std::string::npos) {
    return std::string();
  }
  size_t p = statement.find_last_not_of(" \t\r\n", end - 1);
  if (p == std::string::npos || statement[p] != '=') return std::string();
  p = statement.find_last_not_of(" \t\r\n", p - 1);
  if (p != std::string::npos && statement[p] == ']') {  // name[] = "..."
    p = statement.find_last_not_of(" \t\r\n", statement.rfind('[', p) - 1);
  }
  if (p == std::string::npos) return std::string();
  size_t first = p + 1;
  while (first > 0 && IsWordChar(statement[first - 1])) --first;
  return statement.substr(first, p + 1 - first);
}

class AlarmCodeScan {
 public:
  AlarmCodeScan() {
    for (const char* folder : {"src", "inc", "varnos_algo_lib"}) {
      const fs::path root = fs::path(Top()) / folder;
      for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string ext = it->path().extension().string();
        if (!fs::is_regular_file(it->status())) continue;
        if (ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc" || ext == ".yy" || ext == ".ll") {
          m_files.emplace_back(it->path().string(), WithoutComments(ReadFile(it->path().string())));
        }
      }
    }
    for (const auto& file : m_files) ScanLiterals(file.first, file.second);
    for (const auto& constant : m_constants) ScanUses(constant.first, constant.second);
  }

  size_t FileCount() const { return m_files.size(); }
  const std::map<std::string, CodeUse>& Codes() const { return m_codes; }

 private:
  void ScanLiterals(const std::string& path, const std::string& text) {
    for (size_t i = 0; i + 6 < text.size(); ++i) {
      if (text[i] != '"' || text[i + 6] != '"' || (i > 0 && (IsWordChar(text[i - 1]) || text[i - 1] == '\\'))) {
        continue;
      }
      if (!std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 6, IsDigit)) {
        continue;
      }
      const std::string code = text.substr(i + 1, 5);
      const std::string statement = StatementAt(text, i);
      CodeUse& use = m_codes[code];
      use.places.push_back(path.substr(Top().size() + 1) + ":" +
                           std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(i), '\n')));
      if (Contains(statement.c_str(), "kErrorProgramEnd")) continue;  // the program's end: no alarm
      use.raised = true;
      if (const int level = ExplicitLevel(statement)) use.explicit_levels.insert(level);
      if (IsLanguageSource(path)) {
        use.program_levels.insert(Contains(statement, "Warn(") || Contains(statement, "kErrorWarning") ? 2 : 1);
      }
      const std::string constant = DefinedConstant(statement, code);
      if (!constant.empty()) m_constants[constant] = code;
    }
  }

  // Every statement that names the constant as a whole word lends it its level.
  void ScanUses(const std::string& name, const std::string& code) {
    for (const auto& file : m_files) {
      const std::string& text = file.second;
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + name.size())) {
        const size_t after = at + name.size();
        if ((at > 0 && IsWordChar(text[at - 1])) || (after < text.size() && IsWordChar(text[after]))) continue;
        const std::string statement = StatementAt(text, at);
        if (Contains(statement, ("\"" + code + "\"").c_str())) continue;  // the definition
        if (const int level = ExplicitLevel(statement)) m_codes[code].explicit_levels.insert(level);
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> m_files;  // path, text without comments
  std::map<std::string, CodeUse> m_codes;
  std::map<std::string, std::string> m_constants;  // name, code
};

int CollectLevels(void* data, int columns, char** values, char**) {
  if (columns >= 2 && values[0] != nullptr && values[1] != nullptr) {
    (*static_cast<std::map<std::string, int>*>(data))[values[0]] = std::atoi(values[1]);
  }
  return 0;
}

class AlarmCodeTableTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    rc::db::SQLite3Interface db;
    ASSERT_EQ(rc::db::kDBOk, db.OpenDB(util::path::FixedPath(util::path::kDatabase)));
    ASSERT_EQ(rc::db::kDBOk, db.ExecSQLCommand("SELECT id, level FROM log_content_t;", CollectLevels, &m_table));
  }

  std::string Places(const CodeUse& use) const {
    std::string text;
    for (size_t i = 0; i < use.places.size() && i < 3; ++i) text += (i > 0 ? ", " : "") + use.places[i];
    return text;
  }

  std::map<std::string, int> m_table;
  AlarmCodeScan m_scan;
};

std::string Levels(const std::set<int>& levels) {
  std::string text;
  for (int level : levels) text += (text.empty() ? "" : " and ") + std::to_string(level);
  return text;
}

TEST_F(AlarmCodeTableTest, EveryRaisedCodeIsInTheDefaultTableAtItsLevel) {
  std::vector<std::string> missing, wrong_level, two_levels;
  for (const auto& entry : m_scan.Codes()) {
    const std::string& code = entry.first;
    const CodeUse& use = entry.second;
    if (!use.raised || kNotRaised.count(code) != 0) continue;
    const auto stored = m_table.find(code);
    if (stored == m_table.end()) {
      missing.push_back(code + " (" + Places(use) + ")");
      continue;
    }
    const std::set<int>& levels = use.explicit_levels.empty() ? use.program_levels : use.explicit_levels;
    if (levels.size() > 1) {
      const auto known = kRaisedAtTwoLevels.find(code);
      if (known == kRaisedAtTwoLevels.end() || known->second.stored != stored->second) {
        two_levels.push_back(code + " raised at levels " + Levels(levels) + ", stored at " +
                             std::to_string(stored->second) + " (" + Places(use) + ")");
      }
    } else if (levels.size() == 1 && *levels.begin() != stored->second) {
      wrong_level.push_back(code + " raised at level " + std::to_string(*levels.begin()) + ", stored at " +
                            std::to_string(stored->second) + " (" + Places(use) + ")");
    }
  }
  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "\n  " + item;
    return text;
  };
  EXPECT_TRUE(missing.empty()) << "codes raised but missing from log_content_t:" << list(missing);
  EXPECT_TRUE(wrong_level.empty()) << "codes stored at another level than raised:" << list(wrong_level);
  EXPECT_TRUE(two_levels.empty()) << "codes raised at two levels:" << list(two_levels);
}

// The lists of exceptions hold only what is still so.
TEST_F(AlarmCodeTableTest, ExceptionsAreStillExceptions) {
  for (const auto& entry : kRaisedAtTwoLevels) {
    SCOPED_TRACE(entry.first + ": " + entry.second.why);
    const auto use = m_scan.Codes().find(entry.first);
    ASSERT_NE(use, m_scan.Codes().end());
    EXPECT_GT(use->second.explicit_levels.size(), 1u);
  }
  for (const auto& entry : kNotRaised) {
    SCOPED_TRACE(entry.first + ": " + entry.second);
    EXPECT_EQ(m_scan.Codes().count(entry.first), 1u);
    EXPECT_EQ(m_table.count(entry.first), 0u);
  }
}

// The scan finds raises of every form it reads: a literal in the raising call, a named
// constant, a language error, a language warning, a program end, a comment.
TEST_F(AlarmCodeTableTest, TheScanSeesEveryFormOfRaise) {
  EXPECT_GT(m_scan.FileCount(), 300u);
  EXPECT_GT(m_scan.Codes().size(), 300u);
  const auto use = [this](const char* code) {
    const auto it = m_scan.Codes().find(code);
    return it == m_scan.Codes().end() ? CodeUse() : it->second;
  };
  EXPECT_EQ(use("10048").explicit_levels, (std::set<int>{1}));   // Report("10048", ..., ALARM_LEVEL_ERROR)
  EXPECT_EQ(use("38016").explicit_levels, (std::set<int>{1}));   // through kEtherCatDownCode
  EXPECT_EQ(use("43210").explicit_levels, (std::set<int>{2}));   // the SDK's range check, through kRangeAlarm
  EXPECT_EQ(use("43210").program_levels, (std::set<int>{1}));    // a conversion's error
  EXPECT_EQ(use("41314").program_levels, (std::set<int>{2}));    // a warning of WaitWobj
  EXPECT_EQ(use("43107").program_levels, (std::set<int>{1}));    // the module checker
  EXPECT_FALSE(use("41058").raised);                              // Exit ends the program
  EXPECT_TRUE(use("99999").places.empty());
}

}  // namespace
