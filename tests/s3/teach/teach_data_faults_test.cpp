// Teach data that cannot be used is named, never dropped in silence: a tool, work object,
// user frame or conveyor whose frame or load row is missing, or whose frame or load holds
// a value that is not a finite number, is not loaded, and the load reports a fault naming
// the table, the row and why (the start raises its alarm). Such a value is refused by
// every setter, and nothing is written.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/dao/row_load.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/frame_manager.h"
#include "database/logic/load_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::string> FaultTexts() {
  std::vector<std::string> texts;
  for (const rc::db::LoadFault& fault : rc::db::TakeLoadFaults()) texts.push_back(fault.Text());
  return texts;
}

// A conveyor row (id 1, "belt") on the frame rows 11 and 12.
const char kConveyor[] =
    "INSERT INTO frame_t(id) VALUES(11), (12);"
    "INSERT INTO conveyors_params_t(id, name, conveyor_base_frame_id, conveyor_user_frame_id) "
    "VALUES(1, 'belt', 11, 12);";

struct Unusable {
  const char* name;
  std::string sql;     // what the damage does to the default teach data
  const char* fault;   // the one fault the load reports
  std::function<bool()> load;       // the manager's load, true when it reports success
  std::function<bool()> loaded;     // whether the damaged record is in memory after it
};

void PrintTo(const Unusable& c, std::ostream* out) { *out << c.name; }

bool ToolsLoad() { return ToolManager::GetInstance()->InitToolTable() == rc::db::kDBOk; }
bool Tool0() { return ToolManager::GetTool(1) != nullptr; }
bool WobjsLoad() { return WobjManager::GetInstance()->InitWobjTable() == rc::db::kDBOk; }
bool Wobj0() { return WobjManager::GetWobj(1) != nullptr; }
bool ConveyorsLoad() { return ConveyorParaManager::Instance()->Init(); }
bool Belt() { return static_cast<bool>(ConveyorParaManager::Instance()->QueryConveyor(1)); }

const Unusable kUnusable[] = {
    {"ToolFrameRowMissing", "DELETE FROM frame_t WHERE id = 1;",
     "tool_t row 1 (tool0): frame_id 1 names no row of frame_t", ToolsLoad, Tool0},
    {"ToolLoadRowMissing", "DELETE FROM load_t WHERE id = 1;", "tool_t row 1 (tool0): load_id 1 names no row of load_t",
     ToolsLoad, Tool0},
    {"ToolFrameIdNamesNoRow", "UPDATE tool_t SET frame_id = 77 WHERE id = 1;",
     "tool_t row 1 (tool0): frame_id 77 names no row of frame_t", ToolsLoad, Tool0},
    {"ToolFrameNaN", "UPDATE frame_t SET x = 'nan' WHERE id = 1;",
     "tool_t row 1 (tool0): frame_t row 1 column x holds 'nan', not a finite number", ToolsLoad, Tool0},
    {"ToolLoadInfinite", "UPDATE load_t SET mass = 'inf' WHERE id = 1;",
     "tool_t row 1 (tool0): load_t row 1 column mass holds 'inf', not a finite number", ToolsLoad, Tool0},
    {"ToolFrameNoNumber", "UPDATE frame_t SET q4 = '1,5' WHERE id = 1;",
     "tool_t row 1 (tool0): frame_t row 1 column q4 holds '1,5', not a number", ToolsLoad, Tool0},
    {"WobjFrameRowMissing", "DELETE FROM frame_t WHERE id = 2;",
     "wobj_t row 1 (wobj0): oframe_id 2 names no row of frame_t", WobjsLoad, Wobj0},
    {"WobjFrameInfinite", "UPDATE frame_t SET q1 = '-inf' WHERE id = 2;",
     "wobj_t row 1 (wobj0): frame_t row 2 column q1 holds '-inf', not a finite number", WobjsLoad, Wobj0},
    {"UserFrameRowMissing", "DELETE FROM frame_t WHERE id = 3;",
     "workbench_t row 1 (workbench0): frame_id 3 names no row of frame_t",
     [] { return UserFrameManager::GetInstance()->InitUserFrameTable() == rc::db::kDBOk; },
     [] { return UserFrameManager::GetInstance()->GetUserFrame(1) != nullptr; }},
    {"ConveyorFrameRowMissing", std::string(kConveyor) + "DELETE FROM frame_t WHERE id = 12;",
     "conveyors_params_t row 1 (belt): conveyor_user_frame_id 12 names no row of frame_t", ConveyorsLoad, Belt},
    {"ConveyorFrameNaN", std::string(kConveyor) + "UPDATE frame_t SET y = 'nan' WHERE id = 11;",
     "conveyors_params_t row 1 (belt): frame_t row 11 column y holds 'nan', not a finite number", ConveyorsLoad,
     Belt},
};

class UnusableTeachDataTest : public TeachDbTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableTeachDataTest, IsNotLoadedAndTheLoadNamesIt) {
  const Unusable& c = GetParam();
  Exec(c.sql);
  rc::db::TakeLoadFaults();
  EXPECT_FALSE(c.load()) << "the load reports the failure";
  EXPECT_FALSE(c.loaded());
  EXPECT_EQ(FaultTexts(), std::vector<std::string>{c.fault});
}

INSTANTIATE_TEST_SUITE_P(Damages, UnusableTeachDataTest, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// Every setter of a frame or a load refuses a value that is not a finite number, and the
// tables and the records in memory stay as they were.
class NonFiniteSetterTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    ASSERT_EQ(rc::db::kDBOk, ToolManager::GetInstance()->InitToolTable());
    ASSERT_EQ(rc::db::kDBOk, WobjManager::GetInstance()->InitWobjTable());
    ASSERT_EQ(rc::db::kDBOk, UserFrameManager::GetInstance()->InitUserFrameTable());
    Exec(kConveyor);
    ASSERT_TRUE(ConveyorParaManager::Instance()->Init());
    for (const char* table : kTables) m_before.push_back(Rows(table));
  }
  void ExpectTablesUnchanged() {
    for (size_t i = 0; i < kTables.size(); ++i) EXPECT_EQ(Rows(kTables[i]), m_before[i]) << kTables[i];
  }

  const std::vector<const char*> kTables = {"frame_t", "load_t", "tool_t", "wobj_t", "workbench_t",
                                            "conveyors_params_t"};
  std::vector<std::vector<std::string>> m_before;
};

// A copy of the stored tool, work object, user frame or conveyor 1 changed by `edit` and
// handed to its manager's setter; true when the setter took it.
bool SetTool(const std::function<void(Tool&)>& edit, bool add = false) {
  Tool t = *ToolManager::GetTool(1);
  edit(t);
  return (add ? ToolManager::GetInstance()->AddTool(t) : ToolManager::GetInstance()->UpdateTool(t)) == rc::db::kDBOk;
}
bool SetWobj(const std::function<void(Wobj&)>& edit, bool add = false) {
  Wobj w = *WobjManager::GetWobj(1);
  edit(w);
  return (add ? WobjManager::GetInstance()->AddWobj(w) : WobjManager::GetInstance()->UpdateWobj(w)) == rc::db::kDBOk;
}
bool SetUserFrame(const std::function<void(UserFrame&)>& edit) {
  UserFrame* u = new UserFrame(*UserFrameManager::GetInstance()->GetUserFrame(1));  // the manager takes it
  edit(*u);
  return UserFrameManager::GetInstance()->UpdateUserFrame(u) == rc::db::kDBOk;
}
bool SetConveyor(const std::function<void(ConveyorPara&)>& edit) {
  ConveyorPara c = *ConveyorParaManager::Instance()->QueryConveyor(1);
  edit(c);
  return ConveyorParaManager::Instance()->UpdateConveyor(1, c);
}

TEST_F(NonFiniteSetterTest, IsRefusedForEveryFrameAndLoadField) {
  const struct {
    const char* name;
    std::function<bool(double)> set;  // true when the setter took the value
  } setters[] = {
      {"tool frame x", [](double v) { return SetTool([v](Tool& t) { t.frame.x = v; }); }},
      {"tool frame q4", [](double v) { return SetTool([v](Tool& t) { t.frame.q4 = v; }); }},
      {"tool load iz", [](double v) { return SetTool([v](Tool& t) { t.load.iz = v; }); }},
      {"new tool's load mass", [](double v) { return SetTool([v](Tool& t) { t.load.mass = v; }, true); }},
      {"tool under a new id", [](double v) { return SetTool([v](Tool& t) { t.id = 9, t.frame.c = v; }); }},
      {"work object frame y", [](double v) { return SetWobj([v](Wobj& w) { w.frame.y = v; }); }},
      {"new work object", [](double v) { return SetWobj([v](Wobj& w) { w.frame.q1 = v; }, true); }},
      {"user frame z", [](double v) { return SetUserFrame([v](UserFrame& u) { u.frame.z = v; }); }},
      {"conveyor base frame", [](double v) { return SetConveyor([v](ConveyorPara& c) { c.base_frame.b = v; }); }},
      {"frame row",
       [](double v) {
         CFrame f;
         f.id = 3, f.a = v;
         return FrameManager::GetInstance()->UpdateFrame(f, true) == rc::db::kDBOk;
       }},
      {"load row",
       [](double v) {
         Load l;
         l.id = 1, l.cog.y = v;
         return LoadManager::GetInstance()->UpdateLoad(l, true) == rc::db::kDBOk;
       }},
  };
  const Tool tool = *ToolManager::GetTool(1);
  const Wobj wobj = *WobjManager::GetWobj(1);
  const UserFrame user = *UserFrameManager::GetInstance()->GetUserFrame(1);
  for (const auto& setter : setters) {
    for (double v : {kNaN, -kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::string(setter.name) + " " + std::to_string(v));
      EXPECT_FALSE(setter.set(v));
      ExpectTablesUnchanged();
    }
  }
  EXPECT_EQ(0, std::memcmp(&tool, ToolManager::GetTool(1), sizeof(Tool))) << "the cached tool changed";
  EXPECT_EQ(0, std::memcmp(&wobj, WobjManager::GetWobj(1), sizeof(Wobj))) << "the cached work object changed";
  EXPECT_EQ(0, std::memcmp(&user, UserFrameManager::GetInstance()->GetUserFrame(1), sizeof(UserFrame)));
  // The largest finite values are numbers, and stored.
  EXPECT_TRUE(setters[0].set(std::numeric_limits<double>::max()));
  EXPECT_EQ(std::numeric_limits<double>::max(), ToolManager::GetTool(1)->frame.x);
}

// A fault of a load names what it found; a variable's fault that its row's fault already
// names is not kept twice, and what is kept is bounded.
TEST(LoadFaultTest, TextsNamesAndBound) {
  rc::db::TakeLoadFaults();
  rc::db::ReportLoadFault({"tool_t", "2", "tool2", "frame_id 12 names no row of frame_t"});
  rc::db::ReportLoadFault({"track_params_t", "", "TRACK_MAX_SPEED", "is missing"});
  rc::db::ReportLoadFault({"serial_para_t", "", "", "cannot be read (database result 7)"});
  rc::db::ReportLoadFault({"track_params_t", "7", "TRACK_MAX_ACC", "value '[ 1, ' does not parse"});
  rc::db::ReportLoadFault({"track_params_t", "", "TRACK_MAX_ACC", "is missing"});
  EXPECT_EQ(FaultTexts(), (std::vector<std::string>{
                              "tool_t row 2 (tool2): frame_id 12 names no row of frame_t",
                              "track_params_t variable TRACK_MAX_SPEED: is missing",
                              "serial_para_t: cannot be read (database result 7)",
                              "track_params_t row 7 (TRACK_MAX_ACC): value '[ 1, ' does not parse"}));
  for (int i = 0; i < rc::db::kKeptLoadFaults + 5; ++i) {
    rc::db::ReportLoadFault({"frame_t", std::to_string(i), "", "x"});
  }
  int dropped = 0;
  EXPECT_EQ(rc::db::TakeLoadFaults(&dropped).size(), static_cast<size_t>(rc::db::kKeptLoadFaults));
  EXPECT_EQ(dropped, 5);
  EXPECT_TRUE(rc::db::TakeLoadFaults(&dropped).empty());
  EXPECT_EQ(dropped, 0);
}

}  // namespace
