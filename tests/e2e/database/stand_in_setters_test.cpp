// Every setter that stores into the controller database, tried on the running controller
// twice: on its intact database, where each request is taken and changes what is stored
// (so that each case is a change a save keeps), then on the stand-in of the same database
// after a page of it was damaged (the fault state after 10071), where each one is refused
// as a full disk refuses it and changes nothing the pendant can read, while every read
// goes on. The setters of the robot parameter file, which is stored, are taken on both:
// the pendant's and those of the text commands of a stored server socket. The SDK's only
// setter that stores, the tool update, is refused too. The damaged file is never written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "e2e/database/setter_table.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/process.h"
#include "support/test_paths.h"

namespace {

using namespace setter_table;

class StandInSetters : public SetterTable {};

TEST_F(StandInSetters, EverySetterThatStoresIsRefusedOnTheStandInAndChangesNothing) {
  const std::vector<Setter> setters = StoringSetters();
  ASSERT_NO_FATAL_FAILURE(Start());
  // Records for the stand-in's changes and removals.
  AddRecords(setters);
  ParameterFileSetters();
  Run(setters, false);
  ASSERT_NO_FATAL_FAILURE(Stop());

  ASSERT_TRUE(varnos::test::DamageTablePage(rc::db::DBManager::DatabasePath(), "tsinodynatron_error_map_t"));
  const std::string damaged = varnos::test::ReadText(rc::db::DBManager::DatabasePath());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(m_process->LogCount("runs on a copy held in memory"), 1) << m_process->Log();
  ParameterFileSetters();
  Run(setters, true);
  const varnos::test::RunResult sdk = varnos::test::RunProgram(
      varnos::test::kSystemPython,
      {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py", std::to_string(m_sdk_port), "refused:8"});
  EXPECT_EQ(sdk.status, 0) << sdk.output;
  ASSERT_NO_FATAL_FAILURE(Stop());
  EXPECT_TRUE(varnos::test::ReadText(rc::db::DBManager::DatabasePath()) == damaged) << "written into the damaged file";
}

}  // namespace
