// Scalar system variables read by name: the one reader every component uses.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "channel/channel_settings.h"
#include "channel/system_variables.h"
#include "compiler/symbol_table.h"
#include "support/log_capture.h"

namespace {

using channel::ReadSystemVariable;
using channel::SystemVariableOr;

// Checks that a system variable is read only when it exists as a scalar of exactly the asked type.
// The fixture puts its own small table behind the global pointer that the readers use and restores
// the previous one at the end, so tests may change the pointer freely. ReadSystemVariable reports
// failure and leaves the output alone, SystemVariableOr turns a failure into a fallback with a
// warning, and EnglishMessages depends on one such variable.
class SystemVariables : public ::testing::Test {
 protected:
  SystemVariables() : m_previous(g_system_variable_table) {
    g_system_variable_table = &m_table;
    Value<int32_t>(Add("I", kTypeInt)) = 7;
    Value<double>(Add("D", kTypeDouble)) = 2.5;
    Value<bool>(Add("B", kTypeBool)) = true;
    Value<std::string>(Add("S", kTypeString)) = "abc";
    const int three = 3;
    // An array of ints, used to show that a matching element type is not enough for a scalar read.
    m_table.AddMember(new SymbolRecord("A", kTypeArray, 1, &three, kTypeInt));
  }
  ~SystemVariables() override { g_system_variable_table = m_previous; }

  SymbolRecord* Add(const char* name, int type) {
    auto* r = new SymbolRecord(name, type, 0, nullptr, 0);
    EXPECT_TRUE(m_table.AddMember(r));
    return r;
  }
  template <class T>
  static T& Value(SymbolRecord* r) {
    return *static_cast<T*>(r->GetValue());
  }

  SymbolTable m_table;
  SymbolTable* m_previous;
};

TEST_F(SystemVariables, OnlyAScalarOfTheAskedTypeIsRead) {
  int i = 0;
  double d = 0;
  bool b = false;
  std::string s;
  EXPECT_TRUE(ReadSystemVariable("I", i));
  EXPECT_TRUE(ReadSystemVariable("D", d));
  EXPECT_TRUE(ReadSystemVariable("B", b));
  EXPECT_TRUE(ReadSystemVariable("S", s));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "abc");

  int untouched = -1;
  for (const char* name : {"D", "B", "S", "A", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadSystemVariable(name, untouched));
    EXPECT_EQ(untouched, -1);
  }
  double other = -1;
  EXPECT_FALSE(ReadSystemVariable("I", other)) << "an int is not read as a double";
  // Without a table the read fails like one for an unknown name.
  g_system_variable_table = nullptr;
  EXPECT_FALSE(ReadSystemVariable("I", untouched));
}

TEST_F(SystemVariables, AMissingVariableGivesTheFallbackWithAWarning) {
  varnos::test::LogCapture log;
  EXPECT_EQ(SystemVariableOr("I", 3), 7);
  // The type of the fallback decides which type is asked for, so the text has to be a std::string
  // and not a bare literal.
  EXPECT_EQ(SystemVariableOr("S", std::string("x")), "abc");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "system variable"), 0);
  // A does exist, but as an array; the warning calls it missing all the same.
  EXPECT_EQ(SystemVariableOr("A", 3), 3);
  EXPECT_EQ(SystemVariableOr("missing", std::string("x")), "x");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "system variable A is missing: 3 is used"), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "system variable missing is missing: x is used"), 1);
}

// The language setting is an int: 2 selects English texts everywhere, a variable of
// another type leaves the default texts.
TEST_F(SystemVariables, TheLanguageIsEnglishOnlyForTheInt2) {
  SymbolRecord* language = Add("LANGUAGE_INFO", kTypeInt);
  Value<int32_t>(language) = 2;
  EXPECT_TRUE(EnglishMessages());
  // Changing the stored value is enough: the setting is looked up again on each call, not
  // remembered from the first.
  Value<int32_t>(language) = 1;
  EXPECT_FALSE(EnglishMessages());
  // A second table lets the same name exist with another type, without touching the int stored
  // above.
  SymbolTable as_double;
  auto* stored = new SymbolRecord("LANGUAGE_INFO", kTypeDouble, 0, nullptr, 0);
  ASSERT_TRUE(as_double.AddMember(stored));
  Value<double>(stored) = 2.0;
  g_system_variable_table = &as_double;
  EXPECT_FALSE(EnglishMessages());
  // as_double ends with this test, so the global must stop pointing to it first.
  g_system_variable_table = &m_table;
}

}  // namespace
