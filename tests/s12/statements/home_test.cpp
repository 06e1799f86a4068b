// Home position statements and functions on arms of each configuration: the record
// changes and is saved at once, within the joint limits, or the line fails with its code.

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "support/language_fixture.h"
#include "support/robot_rig.h"
#include "support/statement_world.h"
#include "util/preprocessor_utility.h"

namespace {

using varnos::test::RobotRig;
using varnos::test::StatementWorld;

// Fixture for arms of changing type. SetUp only fills in the joint limits; a test has to call
// UseArm before it runs a line, since that builds the unit and starts the scratch program with the
// variables used below.
class Home : public varnos::test::LanguageTest {
 protected:
  void SetUp() override {
    util::helper::RobotModelConfiguration& cfg = m_world.model.GetRobotModelCfgParam();
    // Six limits, one for each joint. A seventh value, the track's, has no entry here.
    cfg.joint_min_stroke_soft = std::vector<double>(6, -170.0);
    cfg.joint_max_stroke_soft = std::vector<double>(6, 170.0);
  }

  // The task's unit becomes an arm of that type; "is_track_enable" is read from its
  // top-level controller peer.
  void UseArm(int type, bool track) {
    // Emptying the pointer first destroys the old rig before the new one is constructed; the next
    // line alone would have both alive for a moment.
    m_rig.reset();
    m_rig.reset(new RobotRig(type, track));
    m_rig->Build();
    g_system_variable_table = &m_systemVariables;
    m_world.Install();
    LanguageServices services = GetLanguageServices();
    // With this hook empty, the track flag comes from the rig just built.
    // FailuresAreErrorsOfTheLine fills it again to make the reading fail.
    services.trackEnabled.clear();
    SetLanguageServices(services);
    // The unit is passed as a raw pointer, so the rig has to live as long as lines are run on it.
    UseUnit(m_rig->robot.get());
    StartScratch({"string txt", "double d", "int i", "bool b = TRUE"});
  }

  std::string Run(const std::string& line) { return LineCode(line); }
  // Hands out the record by value: a test must call it again after a line to see what that line
  // changed.
  static HomeRecordData Record() { return SystemSymbolManager::Instance()->GetHomeRecordData(); }

  StatementWorld m_world{m_systemVariables};
  // Declared after m_world and therefore destroyed before it.
  std::unique_ptr<RobotRig> m_rig;
};

}  // namespace

TEST_F(Home, FormsFitTheArmsConfiguration) {
  struct Case {
    int type;
    bool track;
    const char* line;
    const char* code;
  };
  // The number of values has to fit the arm: three for type 11, four for type 10, four or six for
  // type 12, six for type 1, and seven for types 1 and 12 with a track. A count that parses but
  // does not fit gives 41029, unlike the five values at the end, which already fail in the parser.
  const Case cases[] = {
      {12, false, "HomeSet 0, 0, 0, 0", ""},        {12, false, "HomeSet 0, 0, 0", "41029"},
      {12, false, "HomeSet 0, 0, 0, 0, 0, 0", ""}, {12, false, "Hordr 1, 2, 3, 4", ""},
      {11, false, "HomeSet 0, 0, 0", ""},           {11, false, "HomeSet 0, 0, 0, 0", "41029"},
      {10, false, "HomeSet 0, 0, 0, 0", ""},        {10, false, "HomeSet 0, 0, 0, 0, 0, 0", "41029"},
      {1, false, "HomeSet 0, 0, 0, 0, 0, 0", ""},   {1, false, "HomeSet 0, 0, 0, 0, 0, 0, 0", "41029"},
      {1, false, "Hordr 1, 1, 1, 1", "41029"},      {1, true, "HomeSet 0, 0, 0, 0, 0, 0, 0", ""},
      {1, true, "HomeSet 0, 0, 0, 0, 0, 0", "41029"}, {1, true, "Hordr 1, 1, 1, 1, 1, 1, 1", ""},
      {12, true, "HomeSet 0, 0, 0, 0, 0, 0, 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.track ? " with track" : ""));
    UseArm(c.type, c.track);
    EXPECT_EQ(Run(c.line), c.code) << c.line;
  }
  EXPECT_EQ(Line("HomeSet 1, 2, 3, 4, 5"), 1);  // five values: no form at all
}

TEST_F(Home, SetOrderAndClear) {
  UseArm(12, false);
  ASSERT_EQ(Run("HomeSet 10, 20.5, -30, 170"), "");  // the limit itself is accepted
  HomeRecordData h = Record();
  EXPECT_EQ(std::vector<double>(h.m_homeData, h.m_homeData + 4), (std::vector<double>{10, 20.5, -30, 170}));
  EXPECT_TRUE(h.m_homeDataState);
  // One save writes these five entries in this order, even when only the positions changed. The
  // count of 15 in MoreThanSevenValuesEndInTheSeventh rests on this.
  EXPECT_EQ(m_world.saved, (std::vector<std::string>{"OPERATIONAL_ORIGIN_ENABLE", "OPERATIONAL_ORIGIN_DATA_STATE",
                                                     "OPERATIONAL_ORIGIN_DATA", "OPERATIONAL_ORIGIN_ORDER",
                                                     "OPERATIONAL_ORIGIN_OFFSET"}));
  // Emptied so that the check after the loop sees only what the refused lines would have saved.
  m_world.saved.clear();
  // Position 170.001 lies just beyond the limit accepted above. For the order, 0 and 6 are out of
  // range on this arm, while 5 is accepted further down, as are equal numbers.
  const std::pair<const char*, const char*> refused[] = {
      {"HomeSet 1, 2, 3, 170.001", "48010"}, {"HomeSet 1, 2, \"3\", 4", "41030"}, {"HomeSet 1, 2, TRUE, 4", "41030"},
      {"Hordr 1, 2, 3, 6", "13500"},         {"Hordr 0, 1, 2, 3", "13500"},       {"Hordr 1.0, 2, 3, 4", "41030"},
  };
  for (const auto& r : refused) EXPECT_EQ(Run(r.first), r.second) << r.first;
  EXPECT_TRUE(m_world.saved.empty());  // nothing was saved
  EXPECT_EQ(Record().m_homeData[3], 170);

  ASSERT_EQ(Run("Hordr 2, 1, 1, 5"), "");
  h = Record();
  EXPECT_EQ(std::vector<int32_t>(h.m_homeOrder, h.m_homeOrder + 4), (std::vector<int32_t>{2, 1, 1, 5}));
  EXPECT_EQ(h.m_homeData[0], 10);

  EXPECT_EQ(Run("txt = HomeSet()"), "");
  EXPECT_EQ(Get<std::string>("txt"), "10.000000,20.500000,-30.000000,170.000000");
  EXPECT_EQ(Run("txt = Hordr()"), "");
  EXPECT_EQ(Get<std::string>("txt"), "2,1,1,5");
  // The index counts from 1, so 2 reads the second position. On this arm 0 and 5 fall outside.
  EXPECT_EQ(Run("d = HomeSetAt(2)"), "");
  EXPECT_EQ(Get<double>("d"), 20.5);
  EXPECT_EQ(Run("i = HordrAt(4)"), "");
  EXPECT_EQ(Get<int32_t>("i"), 5);
  const std::pair<const char*, const char*> functions[] = {
      {"d = HomeSetAt(0)", "41451"}, {"d = HomeSetAt(5)", "41451"}, {"d = HomeSetAt(1.0)", "41030"},
      {"i = HordrAt(2.5)", "13500"}, {"i = HordrAt(5)", "41451"},
  };
  for (const auto& f : functions) EXPECT_EQ(Run(f.first), f.second) << f.first;

  // The home position counts as set only with the function enabled.
  EXPECT_EQ(Run("b = HomeDef()"), "");
  EXPECT_FALSE(Get<bool>("b"));
  h = Record();
  h.m_homeEnable = true;
  // The enable flag is written through the symbol manager, with the rest of the record kept as
  // read; the statements run so far have left it off.
  ASSERT_TRUE(SystemSymbolManager::Instance()->UpDateHomeRecordData(h));
  EXPECT_EQ(Run("b = HomeDef()"), "");
  EXPECT_TRUE(Get<bool>("b"));

  // HomeClr ends its line: what follows is not read, an assignment assigns nothing.
  EXPECT_EQ(Run("i = 7"), "");
  EXPECT_EQ(Run("i = HomeClr + 1"), "");
  EXPECT_EQ(Get<int32_t>("i"), 7);
  // Clearing resets the positions and their state but keeps the order and the enable flag.
  h = Record();
  EXPECT_FALSE(h.m_homeDataState);
  EXPECT_EQ(h.m_homeData[0], 0);
  EXPECT_EQ(h.m_homeOrder[0], 2);
  EXPECT_TRUE(h.m_homeEnable);
  EXPECT_EQ(Run("b = HomeDef()"), "");
  EXPECT_FALSE(Get<bool>("b"));
}

TEST_F(Home, MoreThanSevenValuesEndInTheSeventh) {
  UseArm(1, true);
  // The first seven values are stored together, then 8 and 999 each overwrite the seventh. That
  // makes three saves of five entries, 15 in all.
  ASSERT_EQ(Run("HomeSet 1, 2, 3, 4, 5, 6, 7, 8, 999"), "");
  EXPECT_EQ(Record().m_homeData[6], 999);  // the track value has no limit here
  EXPECT_EQ(Record().m_homeData[5], 6);
  EXPECT_EQ(m_world.saved.size(), 15u);  // saved once for the seven, once per extra value
  EXPECT_EQ(Run("txt = HomeSet()"), "");
  const std::string text = Get<std::string>("txt");
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 6);
}

TEST_F(Home, FailuresAreErrorsOfTheLine) {
  UseArm(1, false);
  // The record that the failing lines below must leave in place.
  ASSERT_EQ(Run("HomeSet 1, 2, 3, 4, 5, 6"), "");
  // A failed save keeps the old record and stops the program.
  m_world.failSave = "OPERATIONAL_ORIGIN_DATA";
  EXPECT_EQ(Run("HomeSet 9, 9, 9, 9, 9, 9"), "43225");
  EXPECT_EQ(Run("Hordr 1, 1, 1, 1, 1, 1"), "43225");
  EXPECT_EQ(Run("HomeClr"), "43225");
  EXPECT_EQ(Record().m_homeData[0], 1);
  EXPECT_TRUE(Record().m_homeDataState);
  m_world.failSave.clear();
  // Without the save operation, HomeClr changes nothing.
  m_world.saveReady = false;
  m_world.Install();
  EXPECT_EQ(Run("HomeClr"), "43225");
  EXPECT_TRUE(Record().m_homeDataState);
  // Without the track flag the configuration is unknown.
  GetLanguageServices().trackEnabled = [](bool&) { return false; };
  EXPECT_EQ(Run("HomeSet 1, 2, 3, 4, 5, 6"), "43226");
  EXPECT_EQ(Run("txt = HomeSet()"), "43226");
  EXPECT_EQ(Run("d = HomeSetAt(1)"), "43226");
  // Without joint limits no home position is accepted.
  GetLanguageServices().robotModelHelper = nullptr;
  // The failing track hook has to go first, or the line would end with 43226 before the missing
  // limits could show.
  GetLanguageServices().trackEnabled.clear();
  EXPECT_EQ(Run("HomeSet 1, 2, 3, 4, 5, 6"), "48010");
}

TEST_F(Home, TwoTasksChangingTheRecordLoseNoChange) {
  UseArm(1, false);
  // A second interpreter on the same unit with the same project. Both change the one home record
  // kept by SystemSymbolManager.
  std::unique_ptr<Compiler> other(new Compiler(m_rig->robot.get(), 0.002));
  ASSERT_EQ(other->LoadProject(VELKL::WorkspaceDir() + "scratch"), kLoadOk);
  ASSERT_TRUE(other->PreprocessingProject());
  ASSERT_TRUE(other->RoutineCaller(other->GlobalRoutineDefInfo("main")));
  const int kTimes = 200;
  // Repeats the statement with a last value that cycles through 1 to 6. The last pass has i = 200,
  // and 200 % 6 + 1 gives 3, the value expected at the end.
  auto run = [kTimes](Compiler* c, const std::string& statement) {
    for (int i = 1; i <= kTimes; ++i) {
      c->ClearError();
      c->ReAssignParserInputStream(statement + std::to_string(i % 6 + 1));
      c->ParseCurrentLine();
    }
  };
  // One task writes only positions, the other only orders. If a task read the record and wrote it
  // back while the other did the same, the later write would bring back the other's old value.
  std::thread a(run, &C(), "HomeSet 1, 2, 3, 4, 5, ");
  std::thread b(run, other.get(), "Hordr 1, 1, 1, 1, 1, ");
  a.join();
  b.join();
  EXPECT_EQ(C().m_errorLevel, 0);
  EXPECT_EQ(other->m_errorLevel, 0);
  const HomeRecordData h = Record();
  EXPECT_EQ(h.m_homeData[5], kTimes % 6 + 1);  // each task's last change is there
  EXPECT_EQ(h.m_homeOrder[5], kTimes % 6 + 1);
}
