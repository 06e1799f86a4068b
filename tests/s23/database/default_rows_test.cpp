// The default database holds every alarm code the streaming components and the simulator
// view raise, with its level, and the two publishing variables of the simple-message server.
#include <string>

#include <gtest/gtest.h>

#include "database/dao/sqlite3_interface.h"
#include "database/manager/default_database.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"

namespace {

// Each test runs on the temporary root its base class sets up, so the database is created and
// opened at the path FixedPath gives.
class StreamingDefaultsTest : public varnos::test::TempRootTest {};

TEST_F(StreamingDefaultsTest, AlarmCodesAndPublishingVariables) {
  // Creation comes before the open, and both are ASSERTs because every query below needs an open
  // database.
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(util::path::FixedPath(util::path::kDatabase)));
  struct Code {
    const char* code;
    int level;
  };
  const Code codes[] = {{"13041", 3}, {"13042", 2}, {"13043", 3}, {"13044", 2}, {"13057", 2},
                        {"50027", 1}, {"50029", 1}, {"50030", 1}, {"13029", 3}, {"13030", 1}, {"13031", 1}};
  for (const Code& c : codes) {
    SCOPED_TRACE(c.code);
    // Starting from 0, which is no expected level, makes a row that is absent or leaves the
    // variable untouched fail the comparison.
    int level = 0;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select level from log_content_t where id=?;", {c.code}, level));
    EXPECT_EQ(c.level, level);
  }
  struct Variable {
    const char* name;
    int type;
    const char* value;
  };
  const Variable variables[] = {{"DOVRA_CONNECT_PUBLISH_STATE", 3, "[ true ]\n"},
                                {"DOVRA_CONNECT_PUBLISH_PERIOD", 1, "[ 100 ]\n"}};
  for (const Variable& v : variables) {
    SCOPED_TRACE(v.name);
    int type = 0;
    std::string value;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select type from global_variables_t where name=?;", {v.name}, type));
    // The value is compared as stored text, so spaces and the closing newline count: "[ 100 ]"
    // without its newline would fail.
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select value from global_variables_t where name=?;", {v.name}, value));
    EXPECT_EQ(v.type, type);
    EXPECT_EQ(v.value, value);
  }
}

}  // namespace
