// The top-level controller's own operations.
#include <gtest/gtest.h>
#include <json/json.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <rtt/OperationCaller.hpp>
#include <string>

#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "controller_fixture.h"
#include "support/build_variant.h"
#include "support/log_capture.h"
#include "util/json/json_util.h"
#include "util/path/fixed_path.h"

namespace {

using varnos::test::LogCapture;

// Stops after InitSystemVariables: the system variable table is filled, but ConfigureRobotParams
// has not built a robot. The base SetUp has to come first, since it makes the database and the
// alarm manager that the controller is given.
class ControllerOperationsTest : public varnos::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    m_rc.reset(new RobotController("RobotController", m_alarms.get()));
    m_rc->InitSystemVariables();
  }
  // Destroyed before the base class's m_alarms, to which the controller was given a raw pointer.
  std::unique_ptr<RobotController> m_rc;
};

TEST_F(ControllerOperationsTest, SaveSymbolValueStoresOrAppends) {
  // The operation is looked up by its name at run time, so a wrong name or signature shows up in
  // ready() and not when compiling.
  RTT::OperationCaller<int(SymbolRecord*)> save(m_rc->getOperation("SaveSymbolValue"));
  ASSERT_TRUE(save.ready());
  SymbolRecord* period = g_system_variable_table->GetMemberPtr("INTERP_PERIOD");
  *static_cast<double*>(period->GetValue()) = 0.004;
  EXPECT_EQ(save(period), 0);
  const int sizes[1] = {3};
  // This record is in neither the symbol table nor the database, so saving it has to add a row:
  // the count goes from 0 to 1.
  SymbolRecord fresh("NEW_CONTROLLER_VARIABLE", kTypeArray, 1, sizes, kTypeInt);
  EXPECT_EQ(StoredCount("NEW_CONTROLLER_VARIABLE"), 0);
  EXPECT_EQ(save(&fresh), 0);
  EXPECT_EQ(StoredCount("NEW_CONTROLLER_VARIABLE"), 1);
  EXPECT_EQ(save(nullptr), 1);
}

TEST_F(ControllerOperationsTest, ToolAndWorkObjectDumps) {
  LogCapture log;
  m_rc->OutputToolDetails("no such tool");
  m_rc->OutputWobjDeatials("no such wobj");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Not found given tool"), 1);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Not found given wobj"), 1);
  m_rc->OutputToolDetails("tool0");
  m_rc->OutputWobjDeatials("wobj0");
  EXPECT_EQ(log.Count(google::GLOG_INFO, "name[tool0]"), 1);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "name[wobj0]"), 1);
  // The capture spans all four calls, so this heading, matched exactly as it is logged, comes from
  // just one of them.
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Loda Data-------------------------->"), 1);
}

TEST_F(ControllerOperationsTest, LogLevelLegendForALevelThatDoesNotExist) {
  for (int level : {7, -1}) {
    testing::internal::CaptureStdout();
    m_rc->SetLogLevel(level);
    // Fetching the text also ends the capture, which must happen before the next one starts
    // because gtest allows one stdout capture at a time.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Log level option meaning and color define as following:"), std::string::npos);
    EXPECT_NE(printed.find("3: FATAL"), std::string::npos);
  }
  testing::internal::CaptureStdout();
  m_rc->SetLogLevel(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Log level option"), std::string::npos);
  m_rc->SetLogLevel(0);
}

TEST_F(ControllerOperationsTest, TestParameterFileCycleWritesOnlyItsSaveFile) {
  const std::string test_file = m_temp_root.Path("/home/tovik/robotcfg/varnos_module_final.cfg");
  const std::string save_file = m_temp_root.Path("/home/tovik/robotcfg/varnos_module_final_save.cfg");
  // Without the test file the defaults are not saved.
  EXPECT_EQ(m_rc->TestLoadJsonCfg(), 1);
  // The call returns 1 with and without the test file, so only the save file tells the two cases
  // apart.
  EXPECT_FALSE(boost::filesystem::exists(save_file));

  const std::string model = m_temp_root.Path(util::path::kRobotModelDir) + DefaultModel() + ".cfg";
  boost::filesystem::copy_file(model, test_file);
  EXPECT_EQ(m_rc->TestLoadJsonCfg(), 1);
  Json::Value saved;
  ASSERT_TRUE(util::json::LoadFromFile(saved, save_file));
  const Json::Value& directions = saved["KINEMATICS"]["AXIAL_DIRECTION"];
  // The size is checked first because a missing element of a const Json::Value reads as 0, which
  // would satisfy the check of element 4.
  ASSERT_EQ(directions.size(), 6u);
  // The expected array is 7, 8, 9, 10, 0, 11: elements 0 to 3 hold 7 + i, and element 5 continues
  // with 11 because element 4 is 0.
  for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(directions[i].asInt(), i == 5 ? 11 : 7 + i);
  EXPECT_EQ(directions[4].asInt(), 0);
  Json::Value working;
  // Loaded only after the cycle, so the saved directions would show up here had they been written
  // to this file as well.
  ASSERT_TRUE(util::json::LoadFromFile(working, model));
  EXPECT_NE(working["KINEMATICS"]["AXIAL_DIRECTION"], directions) << "the robot's own file is untouched";
}

}  // namespace
