// What the start cannot use of the controller database is named by table, row or variable,
// and why, in the settings failures that become its alarms (10079): never by the manager
// alone. And the gravity the start puts in use is what was stored for it, in every
// installation mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "controller_fixture.h"
#include "database/dao/db_manager.h"
#include "database/logic/param_set.h"
#include "model/robot_model.h"
#include "support/table_damage.h"
#include "util/json/json_util.h"

namespace {

using rc::params::DoubleOf;

rc::db::DBInterface& Db() { return *rc::db::DBManager::GetInstance()->GetRobVarDBInterface(); }

void Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
  ASSERT_EQ(Db().ExecSql(sql, params, nullptr, nullptr, false), rc::db::kDBOk) << sql;
}

std::string Text(const std::string& sql) {
  std::string out;
  return Db().GetResultData(sql, out) == rc::db::kDBOk ? out : "<none>";
}

// The rows of `sql`, each a line of its columns separated by '|', as the shell prints them.
bool Rows(const std::string& sql, std::string& out) {
  out.clear();
  auto line = [](void* text, int columns, char** values, char**) {
    std::string& all = *static_cast<std::string*>(text);
    for (int i = 0; i < columns; ++i) all += std::string(i > 0 ? "|" : "") + (values[i] != nullptr ? values[i] : "");
    all += "\n";
    return 0;
  };
  return Db().ExecSQLCommand(sql, line, &out) == rc::db::kDBOk;
}

class SettingsFaultsTest : public varnos::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    m_rc.reset(new RobotController("RobotController", m_alarms.get()));
  }
  std::unique_ptr<RobotController> m_rc;
};

// One damage of each kind the start meets: each is named as the integrator finds it with
// the database shell ("#" stands for what `id_of` reads after the damage: the row's id).
struct Damage {
  const char* name;
  const char* sql;
  const char* id_of;  // a query for the damaged row's id, or null
  const char* failure;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class NamedDamageTest : public SettingsFaultsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(NamedDamageTest, TheSettingsFailureNamesTheTableAndTheRow) {
  const Damage& d = GetParam();
  Exec(d.sql);
  std::string want = d.failure;
  if (d.id_of != nullptr) want.replace(want.find('#'), 1, Text(d.id_of));
  m_rc->InitRC();
  const std::vector<std::string>& failures = m_rc->SettingsFailures();
  EXPECT_NE(std::find(failures.begin(), failures.end(), want), failures.end())
      << want << "\n" << ::testing::PrintToString(failures);
  for (const std::string& failure : failures) EXPECT_FALSE(varnos::test::NamesAManagerOnly(failure)) << failure;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, NamedDamageTest,
    ::testing::Values(
        Damage{"ToolFrameRowDeleted", "DELETE FROM frame_t WHERE id = 1;", nullptr,
               "tool_t row 1 (tool0): frame_id 1 names no row of frame_t"},
        Damage{"WorkObjectFrameInfinite", "UPDATE frame_t SET z = '1e999' WHERE id = 2;", nullptr,
               "wobj_t row 1 (wobj0): frame_t row 2 column z holds '1e999', not a number"},
        Damage{"VariableTheStartReads",
               "UPDATE global_variables_t SET value = '[ 0.0, ' WHERE name = 'GRAVITY_COEFFICIENT';",
               "SELECT id FROM global_variables_t WHERE name = 'GRAVITY_COEFFICIENT';",
               "System variable GRAVITY_COEFFICIENT stored in row # of global_variables_t, which does not load "
               "(value '[ 0.0, ' does not parse), the default used"},
        Damage{"VariableOthersRead", "UPDATE global_variables_t SET type = 'int' WHERE name = 'VREP_IP';",
               "SELECT id FROM global_variables_t WHERE name = 'VREP_IP';",
               "global_variables_t row # (VREP_IP): invalid integer text 'int'"},
        Damage{"ParameterSetVariableMissing", "DELETE FROM track_params_t WHERE name = 'TRACK_MAX_SPEED';", nullptr,
               "track_params_t variable TRACK_MAX_SPEED: is missing"},
        Damage{"ParameterSetRow",
               "UPDATE collision_detection_params_t SET dimension = '-2' WHERE id = "
               "(SELECT min(id) FROM collision_detection_params_t);",
               "SELECT min(id) || ' (' || name || ')' FROM collision_detection_params_t;",
               "collision_detection_params_t row #: a negative dimension count -2"},
        Damage{"ChoiceOutOfRange", "UPDATE io_params_t SET value = '[ 7 ]' WHERE name = 'SAFE_PLC_TYPE';", nullptr,
               "io_params_t variable SAFE_PLC_TYPE: holds 7, 0 to 2 expected"},
        Damage{"AlarmLevel", "INSERT INTO log_content_t(id, level) VALUES('99999', 'high');", nullptr,
               "log_content_t row 99999: column level holds 'high', not an integer"},
        Damage{"ServoErrorMap", "INSERT INTO tronix_error_map_t(error_code, alarm_code) VALUES('0x12', '1');",
               "SELECT max(id) FROM tronix_error_map_t;",
               "tronix_error_map_t row #: column error_code holds '0x12', not an integer"},
        Damage{"DuplicateSignal",
               "INSERT INTO signal_content_t VALUES(1, 'start', 0, 0, 0, 0), (2, 'start', 1, 0, 1, 1);", nullptr,
               "signal_content_t row 2 (start): a signal of the same name (its first 30 characters) loaded before"},
        Damage{"User", "UPDATE user_t SET type = '' WHERE name = 'admin';", "SELECT id FROM user_t;",
               "user_t row # (admin): column type holds '', not an integer"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// Random damages, four at a time, of the tables the start loads that hold rows in a new
// database (cells set to texts a hand edit or a half-repaired page leaves, rows deleted):
// whatever the start cannot use, each settings failure names a table, a row or a variable,
// never a manager alone. Every sample is checked; the seed of a failing one is in its name.
class RandomDamageTest : public SettingsFaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomDamageTest, EverySettingsFailureNamesWhatItFound) {
  std::mt19937 rng(static_cast<unsigned>(GetParam()));
  const std::vector<std::string> damages = varnos::test::DamageLoadedTables(rng, 4, Rows);
  ASSERT_FALSE(damages.empty());
  m_rc->InitRC();
  for (const std::string& failure : m_rc->SettingsFailures()) {
    EXPECT_FALSE(varnos::test::NamesAManagerOnly(failure)) << failure << "\n" << ::testing::PrintToString(damages);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomDamageTest, ::testing::Range(1, 31));

// Installation mode 0 (hanging downward): the stored gravity is an upright robot's, in use
// turned round once however often the start builds its channels; and a gravity stored from
// use is turned back, so that the next start puts in use what was set. In mode 1 it is
// stored as it is used.
TEST_F(SettingsFaultsTest, TheGravityStoredIsTheOneTheNextStartPutsInUse) {
  SetStored("INSTALLATION_MODE", "0");
  SetStored("GRAVITY_COEFFICIENT", "0.5, 0.0, -9.81");
  m_rc->InitRC();
  SymbolRecord& gravity = *g_system_variable_table->GetMemberPtr("GRAVITY_COEFFICIENT");
  EXPECT_EQ(DoubleOf(gravity, 0), -0.5);
  EXPECT_EQ(DoubleOf(gravity, 2), 9.81);
  m_rc->ConfigureRobotParams();  // the start builds its channels again (default channel settings)
  EXPECT_EQ(DoubleOf(gravity, 2), 9.81) << "turned round a second time";
  for (int unit = 0; unit < ChannelControl::Instance()->GetMUNum(); ++unit) {
    Model::MechUnitModel* arm = ChannelControl::Instance()->GetMU(unit)->GetRobotModel();
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->GetGravity(), KDL::Vector(-0.5, 0, 9.81)) << "unit " << unit;
  }

  const struct {
    int mode;
    double in_use[3];  // as the pendant sets it
    double stored[3];
  } cases[] = {{0, {1.5, 0, 9.81}, {-1.5, 0, -9.81}},
               {0, {0, -2, -9.81}, {0, 2, 9.81}},
               {1, {0, 0, 9.81}, {0, 0, 9.81}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    rc::params::SetInt(*g_system_variable_table->GetMemberPtr("INSTALLATION_MODE"), c.mode);
    SymbolRecord in_use(gravity, 0);
    for (int i = 0; i < 3; ++i) rc::params::SetDouble(in_use, c.in_use[i], i);
    ASSERT_TRUE(RobotController::StoreSystemVariable(in_use));
    Json::Value stored;
    ASSERT_TRUE(util::json::LoadFromString(
        stored, Text("SELECT value FROM global_variables_t WHERE name = 'GRAVITY_COEFFICIENT';")));
    ASSERT_EQ(stored.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stored[i].asDouble(), c.stored[i]) << i;
  }
}

}  // namespace
