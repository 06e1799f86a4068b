/*
 * Seeds a temporary root with the robot's parameter files and the controller database, then hooks
 * an alarm manager and a throwing fatal handler into static entry points, which TearDown clears.
 * The stored-variable helpers work directly on the database, so tests call them before the
 * controller loads its variables. TakeAlarms drains the same manager the controller under test is
 * given.
 */
#include "controller_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <boost/filesystem.hpp>

#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "support/build_variant.h"
#include "support/test_paths.h"
#include "util/json/json_util.h"
#include "util/path/fixed_path.h"
#include "vos_entry/cmd_line.h"

namespace varnos {
namespace test {

namespace {

std::string DefaultParameterFile() {
  return std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" + PerBuild<std::string>("four", "six") +
         ".cfg";
}

}  // namespace

// Reads the source tree's file, not the seeded copy, so the name is still available after
// RemoveParameterFiles has deleted the copies named after it.
std::string ControllerTest::DefaultModel() {
  Json::Value tree;
  util::json::LoadFromFile(tree, DefaultParameterFile());
  return tree["ROBOT_NAME"].asString();
}

void ControllerTest::SetUp() {
  const std::string folder = m_temp_root.Path(util::path::kRobotModelDir);
  boost::filesystem::create_directories(folder);
  for (const char* suffix : {".cfg", "_default.cfg"}) {
    boost::filesystem::copy_file(DefaultParameterFile(), folder + DefaultModel() + suffix);
  }
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  for (const char* code : {"70001", "70002", "38001", "38010"}) m_world.levels[code] = ALARM_LEVEL_ERROR;
  m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
  configuration::param_mgr::RobotParamManager::SetAlarmIntake(m_alarms.get());
  // Throwing lets a test catch the fatal end and check its message and status while the process
  // goes on.
  RobotController::SetFatalHandler(
      [](const std::string& message, int status) { throw ControllerExit(message, status); });
  CmdLine::GetInstance()->Reset();
}

void ControllerTest::TearDown() {
  RobotController::SetFatalHandler(nullptr);
  // The setter was given a raw pointer, so it is cleared while m_alarms still exists.
  configuration::param_mgr::RobotParamManager::SetAlarmIntake(nullptr);
}

void ControllerTest::SetStored(const std::string& name, const std::string& elements) {
  auto& db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  ASSERT_EQ(
      db->ExecSQLCommand("UPDATE global_variables_t SET value = '[ " + elements + " ]\n' WHERE name = '" + name + "';"),
      0);
  // An UPDATE that matches no row also succeeds, so the row count is what catches a misspelled
  // variable name.
  ASSERT_EQ(StoredCount(name), 1) << name;
}

void ControllerTest::RemoveStored(const std::string& name) {
  auto& db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  // Success does not show that a row existed: a DELETE that matches nothing returns 0 too.
  ASSERT_EQ(db->ExecSQLCommand("DELETE FROM global_variables_t WHERE name = '" + name + "';"), 0);
}

int ControllerTest::StoredCount(const std::string& name) {
  auto& db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  return db->GetRecordCount("global_variables_t", "name", name);
}

void ControllerTest::RemoveParameterFiles() {
  const std::string folder = m_temp_root.Path(util::path::kRobotModelDir);
  for (const char* suffix : {".cfg", "_default.cfg"})
    boost::filesystem::remove(folder + DefaultModel() + suffix);
}

std::vector<std::string> ControllerTest::TakeAlarms() {
  {
    // The lock covers only the clock step and is released before the manager is called.
    std::lock_guard<std::mutex> hold(m_world.mutex);
    m_world.now_ns += 1000000000;  // past the intake's repeat window
  }
  std::vector<std::string> codes;
  while (boost::shared_ptr<AlarmRecord> r = m_alarms->GetFirstUnhandleAlarm()) {
    codes.push_back(r->code + "/" + std::to_string(r->source) + "/" + std::to_string(r->level) + "/" + r->arg);
    // Marking moves the manager on to the next record; without it the loop would keep getting the
    // same one.
    m_alarms->MarkFirstAlarmAsHandled();
  }
  return codes;
}

}  // namespace test
}  // namespace varnos
