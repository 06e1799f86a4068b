/*
 * Checks how AIOParaManager::Init turns the analog system variables into the record that
 * GetAIOParams returns. SetUp loads the variables from the test database into the global table
 * that Init reads. A test then changes them there, or edits the rows and loads them again, before
 * it calls Init. What Init corrected or could not use is read from the captured log.
 */
#include <string>

#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "database/logic/series_io_para_manager.h"
#include "s4/params/params_fixture.h"

namespace s4 {
namespace {

class AnalogIoTest : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    LoadSystemVariables();
  }
  // The table pointer is global and outlives the fixture, so it is reset here; otherwise a later
  // test could meet the table of this one.
  void TearDown() override { g_system_variable_table = nullptr; }
  // Changes a system variable as the teach-pendant server does (in memory).
  void SetCount(const char* name, int value) {
    SymbolRecord* var = g_system_variable_table->GetMemberPtr(name);
    ASSERT_NE(nullptr, var);
    rc::params::SetInt(*var, value);
  }
};

TEST_F(AnalogIoTest, LoadsTheDefaults) {
  AIOParaManager m;
  m.Init();
  const AIOPara& p = *m.GetAIOParams();
  EXPECT_EQ(0, p.enable);
  EXPECT_EQ(4, p.ai_channel_num);
  EXPECT_EQ(4, p.ao_channel_num);
  EXPECT_EQ(0, p.board_type);
  EXPECT_EQ(1, m_log.Count(google::GLOG_INFO, "AI Channel num:4"));
}

// One count above 16 sets both to 16, so {20, 8} gives 16 and 16. A negative count becomes 0 on
// its own: {-1, 4} gives 0 and 4. The upper limit goes first, so {-1, 20} ends as 16 and 16 and
// its -1 is not reported as negative.
TEST_F(AnalogIoTest, ChannelCountsOutsideZeroToSixteenAreCorrectedAndLogged) {
  struct Case {
    int ai, ao, want_ai, want_ao;
    bool logged;
  } cases[] = {
      {20, 8, 16, 16, true}, {8, 17, 16, 16, true}, {16, 16, 16, 16, false}, {0, 0, 0, 0, false},
      {-1, 4, 0, 4, true},   {4, -3, 4, 0, true},   {-1, 20, 16, 16, true},
  };
  AIOParaManager m;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ai) + ", " + std::to_string(c.ao));
    SetCount("ANALOG_INPUT_CHANNEL_NUM", c.ai);
    SetCount("ANALOG_OUTPUT_CHANNEL_NUM", c.ao);
    // One manager serves all cases, so the log is emptied to count only the lines of the next
    // Init.
    m_log.Clear();
    m.Init();
    EXPECT_EQ(c.want_ai, m.GetAIOParams()->ai_channel_num);
    EXPECT_EQ(c.want_ao, m.GetAIOParams()->ao_channel_num);
    EXPECT_EQ(c.logged, m_log.Count(google::GLOG_INFO, "out of limit") > 0);
    // A negative count left after the limit of 16 is named with its stored value.
    EXPECT_EQ(c.ai < 0 && c.want_ai == 0 ? 1 : 0,
              m_log.Count(google::GLOG_INFO, "to ANALOG_INPUT_CHANNEL_NUM (stored " + std::to_string(c.ai) + ","));
    EXPECT_EQ(c.ao < 0 && c.want_ao == 0 ? 1 : 0,
              m_log.Count(google::GLOG_INFO, "to ANALOG_OUTPUT_CHANNEL_NUM (stored " + std::to_string(c.ao) + ","));
    EXPECT_EQ(c.ai, rc::params::IntOf(*g_system_variable_table->GetMemberPtr("ANALOG_INPUT_CHANNEL_NUM")))
        << "the variable keeps its value";
  }
}

TEST_F(AnalogIoTest, AMissingOrMistypedVariableIsNamedAndNotUsed) {
  // A text where a count belongs must not be read as one.
  Exec("update global_variables_t set type = 4, value = '[ \"12\" ]' where name = 'ANALOG_OUTPUT_CHANNEL_NUM';");
  Remove("global_variables_t", "ANALOG_BOARD_TYPE");
  // SetUp has already loaded table 0, so the edited rows are seen only after it is forgotten and
  // loaded again. SetCount has to follow, since its change lives in the loaded table alone.
  Forget(0);
  LoadSystemVariables();
  SetCount("ANALOG_INPUT_CHANNEL_NUM", 7);
  AIOParaManager m;
  m.Init();
  EXPECT_EQ(7, m.GetAIOParams()->ai_channel_num);
  EXPECT_EQ(0, m.GetAIOParams()->ao_channel_num);
  EXPECT_EQ(0, m.GetAIOParams()->board_type);
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "ANALOG_BOARD_TYPE"));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "ANALOG_OUTPUT_CHANNEL_NUM"));
}

TEST_F(AnalogIoTest, WithoutTheSystemVariableTableNothingIsRead) {
  g_system_variable_table = nullptr;
  AIOParaManager m;
  m.Init();
  EXPECT_EQ(0, m.GetAIOParams()->ai_channel_num);
  // One error for each of the four variables, so a failed lookup does not end the reading.
  EXPECT_EQ(4, m_log.Count(google::GLOG_ERROR, "is missing"));
}

}  // namespace
}  // namespace s4
