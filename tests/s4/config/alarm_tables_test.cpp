// Alarm code levels, the history table and the servo error maps on the default database.

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "database/logic/log_content_manager.h"
#include "database/logic/servo_error_code_manager.h"
#include "database/logic/system_log_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

class AlarmTables : public TeachDbTest {
 protected:
  // Inserts the rows in one statement: the recursive query counts from 1 up to rows, and each step
  // yields one history row. The ids are left to the table. The first step has no condition, so
  // even rows = 0 would insert one row.
  void FillHistory(int rows) {
    Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<" + std::to_string(rows) +
         ") INSERT INTO system_log_t(log_content_id,time,arg,confirm_flag) SELECT '38016','t','','true' FROM c;");
  }
};

TEST_F(AlarmTables, DefaultDatabaseHoldsEveryTableOfTheConfigurationRecords) {
  // The tables in this first list must come with rows; those in the second list only have to
  // exist.
  for (const char* table : {"user_t", "panasonic_error_map_t", "adtech_error_map_t", "tronix_error_map_t",
                            "tsinodynatron_error_map_t", "log_content_t"}) {
    EXPECT_GT(Count(table), 0) << table;
  }
  for (const char* table : {"task_t", "signal_content_t", "serial_para_t", "pallet_conf_t", "material_pallet_conf_t",
                            "carving_machine_robtarget_t", "carving_machine_time_t", "system_log_t"}) {
    EXPECT_TRUE(m_db->TestTableExist(table)) << table;
  }
  // Every alarm code a servo map can yield is a known alarm.
  ASSERT_TRUE(LogContentManager::GetInstance()->Inited());
  std::vector<std::string> codes;
  for (const char* table : {"panasonic_error_map_t", "adtech_error_map_t", "tronix_error_map_t",
                            "tsinodynatron_error_map_t"}) {
    // The alarm code is the last column of a row, so the text after the last '|' is taken:
    // "52|61001" gives "61001".
    for (const std::string& row : Rows(table)) codes.push_back(row.substr(row.rfind('|') + 1));
  }
  for (const std::string& code : codes) {
    EXPECT_NE(ALARM_LEVEL_NONE, LogContentManager::GetInstance()->QueryLogLevel(code)) << code;
  }
}

TEST_F(AlarmTables, LevelsOfKnownAndUnknownCodes) {
  LogContentManager& m = *LogContentManager::GetInstance();
  EXPECT_EQ(ALARM_LEVEL_NONE, m.QueryLogLevel("38016"));  // before the load
  ASSERT_TRUE(m.Inited());
  EXPECT_EQ(ALARM_LEVEL_ERROR, m.QueryLogLevel("38016"));
  EXPECT_EQ(ALARM_LEVEL_MINOR, m.QueryLogLevel("10071"));
  EXPECT_EQ(ALARM_LEVEL_NONE, m.QueryLogLevel("99999"));
  EXPECT_EQ(ALARM_LEVEL_NONE, m.QueryLogLevel("38016 "));  // exact match only
  Exec("delete from log_content_t;");
  EXPECT_TRUE(m.Inited());  // loaded once: the table is not read again
  EXPECT_EQ(ALARM_LEVEL_ERROR, m.QueryLogLevel("38016"));
}

// A database of an older version lacks the codes added since: they get their default
// rows; the rows it has keep their levels.
TEST_F(AlarmTables, TheDefaultRowsADatabaseLacksAreAdded) {
  const int rows = Count("log_content_t");
  // Two different changes in one go: three codes are removed and must come back with their own
  // levels 2, 2 and 1, and one code is given a level that differs from its default and must keep
  // it.
  Exec("delete from log_content_t where id in ('10074', '10075', '70001'); "
       "update log_content_t set level = 3 where id = '38016';");
  LogContentManager& m = *LogContentManager::GetInstance();
  ASSERT_TRUE(m.Inited());
  EXPECT_EQ(rows, Count("log_content_t"));
  EXPECT_EQ("2", Text("select level from log_content_t where id = '10074';"));
  EXPECT_EQ("2", Text("select level from log_content_t where id = '10075';"));
  EXPECT_EQ("1", Text("select level from log_content_t where id = '70001';"));
  EXPECT_EQ("3", Text("select level from log_content_t where id = '38016';"));
  EXPECT_EQ(ALARM_LEVEL_MINOR, m.QueryLogLevel("10075"));
  EXPECT_EQ(ALARM_LEVEL_NOTICE, m.QueryLogLevel("38016"));
  // DefaultLogLevel does not follow the table: 38016 is still an error there, while the loaded
  // level is a notice.
  EXPECT_EQ(ALARM_LEVEL_ERROR, LogContentManager::DefaultLogLevel("38016"));
  EXPECT_EQ(ALARM_LEVEL_NONE, LogContentManager::DefaultLogLevel("99999"));
}

// A database that takes no writes keeps its table; the codes it lacks keep their default
// levels for the alarm intake.
TEST_F(AlarmTables, ADatabaseThatTakesNoWritesKeepsItsTable) {
  // The delete has to come first, because query_only makes SQLite refuse every later write on this
  // connection.
  Exec("delete from log_content_t where id = '10075'; pragma query_only = 1;");
  LogContentManager& m = *LogContentManager::GetInstance();
  EXPECT_TRUE(m.Inited());
  EXPECT_EQ("<none>", Text("select level from log_content_t where id = '10075';"));
  // The code that could not be added to the table is not added in memory either, so QueryLogLevel
  // knows nothing of it and only DefaultLogLevel gives its level.
  EXPECT_EQ(ALARM_LEVEL_NONE, m.QueryLogLevel("10075"));
  EXPECT_EQ(ALARM_LEVEL_MINOR, LogContentManager::DefaultLogLevel("10075"));
  EXPECT_EQ(ALARM_LEVEL_ERROR, m.QueryLogLevel("38016"));
}

TEST_F(AlarmTables, LevelTextsConvertStrictly) {
  struct Case {
    const char* level;
    bool loads;
  };
  // A leading sign is accepted. A trailing space, a fraction, an empty text and a number beyond 32
  // bits each stop the load instead of being cut to the digits that fit.
  const Case cases[] = {{"+2", true}, {"2 ", false}, {"2.0", false}, {"99999999999", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // The level column is made a text column so that the callback gets the text as written. SQLite
    // would turn '2.0' into 2 on its way into an integer column, and the case would test nothing.
    Exec("drop table log_content_t; create table log_content_t(id text, level text);");
    Exec(std::string("insert into log_content_t values('38016','") + c.level + "');");
    std::map<std::string, ALARM_LEVEL> levels;
    // The callback is run directly with a local map, so each case starts empty and does not depend
    // on what the manager has loaded before.
    const int res = m_db->ExecSql("select id,level from log_content_t", LogContentManager::CBForInitLogContentTable,
                                  &levels, false);
    EXPECT_EQ(c.loads, res == rc::db::kDBOk);
    if (c.loads) {
      EXPECT_EQ(2, levels["38016"]);
    }
  }
}

TEST_F(AlarmTables, DuplicateOrNullCodeStopsTheLoad) {
  Exec("drop table log_content_t; create table log_content_t(id text, level text);");
  Exec("insert into log_content_t values('38016','1'),(NULL,'1');");
  EXPECT_FALSE(LogContentManager::GetInstance()->Inited());
  EXPECT_EQ(ALARM_LEVEL_ERROR, LogContentManager::GetInstance()->QueryLogLevel("38016"));  // rows before stay
  // The same code with two levels is an error here, whereas the servo maps below let the later row
  // win.
  Exec("delete from log_content_t; insert into log_content_t values('1','1'),('1','2');");
  std::map<std::string, ALARM_LEVEL> levels;
  EXPECT_NE(rc::db::kDBOk, m_db->ExecSql("select id,level from log_content_t",
                                         LogContentManager::CBForInitLogContentTable, &levels, false));
}

TEST_F(AlarmTables, HistoryIsTrimmedToItsNewestRows) {
  // Fetched before the table is filled, because the instance trims when it is constructed and
  // would otherwise take part in the result.
  SystemLogManager& m = *SystemLogManager::Instance();
  FillHistory(SystemLogManager::kMaxRecords);
  // Exactly kMaxRecords rows are within the limit: nothing is removed and the result is false.
  EXPECT_FALSE(m.RemoveRedundantRecord());
  EXPECT_EQ(SystemLogManager::kMaxRecords, Count("system_log_t"));
  Exec("delete from system_log_t where id = 5000;");  // gaps do not matter
  FillHistory(2);
  // One row fewer and two more make kMaxRecords + 1 rows, so one is surplus. The ids now reach
  // kMaxRecords + 2; a trim that reckoned from the highest id would remove rows 1 and 2 and leave
  // 3 as the lowest.
  EXPECT_TRUE(m.RemoveRedundantRecord());
  EXPECT_EQ(SystemLogManager::kMaxRecords, Count("system_log_t"));
  EXPECT_EQ("2", Text("select min(id) from system_log_t;"));  // only the oldest row goes
}

TEST_F(AlarmTables, InstanceTrimsAndInsertReturnsTheNewId) {
  FillHistory(SystemLogManager::kMaxRecords + 1);
  SystemLogManager& m = *SystemLogManager::Instance();  // trims on construction
  EXPECT_EQ(SystemLogManager::kMaxRecords, Count("system_log_t"));
  // The argument text would end the statement early if it were pasted into the SQL; the row read
  // back below must hold it character for character.
  auto record = boost::make_shared<AlarmRecord>("38016", ALARM_SOURCE_SAFETY, ALARM_LEVEL_ERROR,
                                                "a'); DROP TABLE system_log_t;--");
  int id = -1;
  ASSERT_TRUE(m.InsertSystemLogRecord(record, &id));
  // Trimming removed id 1 but frees no number: ids up to kMaxRecords + 1 have been used, so the
  // new row gets the next one.
  EXPECT_EQ(SystemLogManager::kMaxRecords + 2, id);
  EXPECT_EQ("38016|" + record->time + "|a'); DROP TABLE system_log_t;--|true",
            Text("select log_content_id||'|'||time||'|'||arg||'|'||confirm_flag from system_log_t where id=" +
                 std::to_string(id) + ";"));
  // The id query failing: the row stays, the result is false and the id -1.
  m_db->FailAt(2);
  // Set to a value other than -1, so the check shows that the failing call itself writes the -1.
  id = 7;
  EXPECT_FALSE(m.InsertSystemLogRecord(record, &id));
  EXPECT_EQ(-1, id);
  // kMaxRecords rows after the trim plus two inserts: inserting does not trim.
  EXPECT_EQ(SystemLogManager::kMaxRecords + 2, Count("system_log_t"));
}

TEST_F(AlarmTables, ServoCodesTranslatePerVendor) {
  Exec("insert into adtech_error_map_t(error_code,alarm_code) values(52, 61001);");          // 0x34
  Exec("insert into tronix_error_map_t(error_code,alarm_code) values(4660, 60001),(4660, 60002);");  // 0x1234
  Exec("insert into panasonic_error_map_t(error_code,alarm_code) values(87, 63001);");       // 0x57
  Exec("insert into tsinodynatron_error_map_t(error_code,alarm_code) values(65309, 64001);");  // 0xFF1D
  ServoErrorCodeManager& m = *ServoErrorCodeManager::GetInstance();
  EXPECT_EQ(0, m.GetLogContentId(0x1234, 0x2E1));  // before the load
  ASSERT_EQ(0, m.Init());
  // The second argument selects the vendor's map. For 0x1EE only the low byte of the code counts:
  // 0x1234 gives 0x34, which is 52, the row added above.
  EXPECT_EQ(61001, m.GetLogContentId(0x1234, 0x1EE));
  // This value is negative as an int and still selects the adtech map.
  EXPECT_EQ(61001, m.GetLogContentId(0x1234, static_cast<int>(0xE0000055u)));
  EXPECT_EQ(60002, m.GetLogContentId(0x1234, 0x2E1));  // the later row wins
  // For 0x2E1 the whole code counts: 0x1234 is found, while its low byte 0x34 alone is not.
  EXPECT_EQ(0, m.GetLogContentId(0x34, 0x2E1));
  // The panasonic map goes by the low byte, 0x57 of 0xFF57. The tsinodynatron map on the next
  // lines needs the full 0xFF1D and does not know 0x1D.
  EXPECT_EQ(63001, m.GetLogContentId(0xFF57, 0x66F));
  EXPECT_EQ(64001, m.GetLogContentId(0xFF1D, 0x748));
  EXPECT_EQ(0, m.GetLogContentId(0x1D, 0x748));
  EXPECT_EQ(0, m.GetLogContentId(0x1234, 0));

  struct Sto {
    int code;
    int vendor;
    bool sto;
  };
  // The answer depends on code and vendor together: 0xFF57 is true for 0x66F and false for 0x2E1.
  // Code 0 is true for 0x66F and 0x748 but false for vendor 0, which matches none of the maps.
  const Sto cases[] = {{0, 0x66F, true},       {0xFF57, 0x2E1, false}, {0x3181, 0x2E1, true}, {0x1228, 0x1EE, true},
                       {0x36, 0x1EE, true},     {0x81, 0x1EE, true},    {0x82, 0x1EE, false},  {0xFF57, 0x66F, true},
                       {0xFF27, 0x748, true},   {0xFF1D, 0x748, true},  {0, 0x748, true},      {0, 0, false}};
  for (const Sto& c : cases) EXPECT_EQ(c.sto, m.IsSTOTrigged(c.code, c.vendor)) << c.code << " " << c.vendor;
  testing::internal::CaptureStdout();
  m.OutPutMap();
  const std::string listing = testing::internal::GetCapturedStdout();
  // The entry for 52 must follow the heading directly, so the text pins the layout of the listing
  // as well as its content.
  EXPECT_NE(std::string::npos, listing.find("*************adtech**************\n+++++++++++++++++++++++++++++\n"
                                            "error code:\t52\nlog code:\t61001\n"));
  EXPECT_NE(std::string::npos, listing.find("*************panasonic**************"));
  EXPECT_EQ(std::string::npos, listing.find("64001"));  // the tsinodynatron map is not listed
  EXPECT_TRUE(m.IsBatteryLowVoltage("60054"));
  EXPECT_FALSE(m.IsBatteryLowVoltage("60055"));
  EXPECT_FALSE(m.IsBatteryLowVoltage(""));
}

TEST_F(AlarmTables, ServoLoadSkipsARowThatDoesNotConvertAndReportsIt) {
  Exec("insert into adtech_error_map_t(error_code,alarm_code) values('x', 61001);");
  ServoErrorCodeManager& m = *ServoErrorCodeManager::GetInstance();
  // The bad row makes Init return an error, but it does not end the loading: the maps read before
  // and after the adtech map are both filled.
  EXPECT_EQ(rc::db::kDBSqlError, m.Init());
  EXPECT_EQ(60054, m.GetLogContentId(29445, 0x2E1));  // tronix, read before
  EXPECT_EQ(63022, m.GetLogContentId(161, 0x66F));    // panasonic, read after
}

}  // namespace
