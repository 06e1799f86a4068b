/*
 * Checks creation of the default controller database by running it on a path inside a temporary
 * root and then looking at the resulting file from three sides. The project's own SQLite interface
 * reads back table layouts and alarm levels, the raw bytes show that the file is not plain SQLite,
 * and the external sqlcipher shell opens it with the key and is refused without it. Creation has
 * to run first in a test, since the later steps read the file it leaves. One test instead puts a
 * foreign file in place beforehand and expects it to survive.
 */
#include "database/manager/default_database.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_tables.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/symbol_manager.h"
#include "control/model_based_trq_control_lt.h"
#include "planning/online_planner_otgc.h"
#include "planning/path_point.h"
#include "support/temp_root.h"
#include "util/path/fixed_path.h"

namespace {

class DefaultDatabaseTest : public varnos::test::TempRootTest {
 protected:
  std::string DbPath() { return util::path::FixedPath(util::path::kDatabase); }
};

int CollectColumnNames(void* data, int columns, char** values, char** names) {
  for (int i = 0; i < columns; ++i) {
    if (std::string(names[i]) == "name") static_cast<std::vector<std::string>*>(data)->push_back(values[i]);
  }
  return 0;
}

std::vector<std::string> ColumnsOf(rc::db::DBInterface& db, const std::string& table) {
  std::vector<std::string> columns;
  EXPECT_EQ(rc::db::kDBOk, db.ExecSQLCommand("PRAGMA table_info(" + table + ");", CollectColumnNames, &columns));
  return columns;
}

TEST_F(DefaultDatabaseTest, MissingDatabaseIsCreatedKeyedWithEveryTable) {
  ASSERT_FALSE(boost::filesystem::exists(DbPath()));
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ASSERT_TRUE(boost::filesystem::exists(DbPath()));
  // No working file with this suffix may remain beside the finished database.
  EXPECT_FALSE(boost::filesystem::exists(DbPath() + ".creating"));
  {
    std::ifstream in(DbPath(), std::ios::binary);
    char header[16] = {0};
    in.read(header, sizeof(header));
    // A plain SQLite file begins with these 15 characters and a zero byte. The explicit length 16
    // keeps that zero byte in the string, which would otherwise end before it.
    EXPECT_NE(std::string("SQLite format 3\0", 16), std::string(header, sizeof(header)));
  }
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(DbPath()));
  EXPECT_FALSE(db.IsDBCorrupt());

  for (const std::string& table : SymbolManagerFactory::PARAMS_TABLE_NAMES) {
    SCOPED_TRACE(table);
    // table_info lists columns in the order of their definition, so this checks the order as well
    // as the names.
    EXPECT_EQ(SYMBOL_TABLE_COLUMNS, ColumnsOf(db, table));
  }
  EXPECT_EQ((std::vector<std::string>{"id", "log_content_id", "time", "arg", "confirm_flag"}),
            ColumnsOf(db, rc::db::table::kSystemLog));
  EXPECT_EQ(rc::db::table::LogContentColumns(), ColumnsOf(db, rc::db::table::kLogContent));

  struct Code {
    const char* code;
    int level;
  };
  for (const Code& c : {Code{"10071", 2}, Code{"10074", 2}, Code{"10075", 2}, Code{"38016", 1}, Code{"70002", 1},
                        Code{"60054", 1}}) {
    SCOPED_TRACE(c.code);
    // Starts at 0, which is none of the expected levels, so a code without a row cannot pass by
    // accident.
    int level = 0;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select level from log_content_t where id=?;", {c.code}, level));
    EXPECT_EQ(c.level, level);
  }
  EXPECT_GT(db.GetRecordCount("global_variables_t", "name", "INTERP_PERIOD"), 0);
}

// The alarm intake drops a code the table lacks: every code the motion library hands to
// its owner must have a row.
TEST_F(DefaultDatabaseTest, EveryCodeTheMotionLibraryRaisesHasALevel) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  rc::db::SQLite3Interface db;
  ASSERT_EQ(rc::db::kDBOk, db.OpenDB(DbPath()));
  std::vector<std::string> codes = {Planning::kAlarmTooShortNext, Planning::kAlarmNotEnoughPath,
                                    Planning::kAlarmOutsideSegment, Planning::kAlarmStoppedOffEnd};
  for (int error : {Planning::PP_IS_OVER_RANGE, Planning::PP_IS_SINGULAR, Planning::PP_IS_CONFDATA_ERROR,
                    Planning::PP_JNT_TRQ_OVERLOAD, Planning::PP_OVER_LIMIT}) {
    // Path point errors are numbers that have to be mapped to an alarm code first, whereas the
    // warnings below are used as codes by their plain decimal text.
    codes.push_back(Planning::PathPointErrorAlarm(error));
  }
  for (int warning : {Control::LT_WARNING_CART_SPEED, Control::LT_WARNING_JNT_SPEED,
                      Control::LT_WARNING_JNT_POS, Control::LT_WARNING_DYNAMICS}) {
    codes.push_back(std::to_string(warning));
  }
  for (const std::string& code : codes) {
    SCOPED_TRACE(code);
    int level = 0;
    EXPECT_EQ(rc::db::kDBOk, db.GetResultData("select level from log_content_t where id=?;", {code}, level));
    EXPECT_EQ(1, level);
  }
}

TEST_F(DefaultDatabaseTest, ExistingDatabaseIsLeftAlone) {
  boost::filesystem::create_directories(boost::filesystem::path(DbPath()).parent_path());
  { std::ofstream out(DbPath()); out << "not touched"; }
  // An existing file counts as success here, even if it is no database at all, while the direct
  // creation below reports false for the same file.
  EXPECT_TRUE(rc::db::CreateControllerDBIfMissing());
  EXPECT_FALSE(rc::db::CreateDefaultDatabase(DbPath()));
  std::ifstream in(DbPath());
  std::string text;
  std::getline(in, text);
  EXPECT_EQ("not touched", text);
}

TEST_F(DefaultDatabaseTest, SqlcipherShellOpensItWithTheKeyAndFindsItWhole) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  const std::string output = m_temp_root.Root() + "/shell.out";
  // The key reaches the shell on its standard input only.
  const std::string command = "sqlcipher '" + DbPath() + "' > '" + output + "' 2>&1";
  FILE* shell = ::popen(command.c_str(), "w");
  ASSERT_NE(nullptr, shell);
  std::string key = rc::db::EncryptDataBaseKey();
  // The key has to be set before the first statement that reads the file.
  const std::string input = "PRAGMA key = '" + key + "';\nPRAGMA integrity_check;\n"
                            "select level from log_content_t where id='10071';\n.quit\n";
  ASSERT_EQ(input.size(), std::fwrite(input.data(), 1, input.size(), shell));
  // pclose waits for the shell to exit, so the output file is complete before it is read.
  ASSERT_EQ(0, ::pclose(shell));
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  // "ok" is the answer of integrity_check and "2" the level of code 10071.
  EXPECT_EQ("ok\n2\n", text.str());

  // Without the key the shell cannot read it.
  const std::string command_no_key = "sqlcipher '" + DbPath() + "' > '" + output + "' 2>&1";
  shell = ::popen(command_no_key.c_str(), "w");
  ASSERT_NE(nullptr, shell);
  const std::string probe = "select count(*) from log_content_t;\n";
  // The results of writing and closing are not checked, because this shell is expected to fail.
  std::fwrite(probe.data(), 1, probe.size(), shell);
  ::pclose(shell);
  std::ifstream again(output);
  std::stringstream refused;
  refused << again.rdbuf();
  EXPECT_NE(std::string::npos, refused.str().find("not a database")) << refused.str();
}

}  // namespace
