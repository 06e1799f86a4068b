/*
 * Runs one alarm through the real managers and the default database, then checks how the history
 * table is trimmed. The steps share one table and depend on their order: the level table is
 * queried before and after its load, one alarm is reported and awaited as the only row, and the
 * bulk insert, the trim and the last insert then build on the row ids this leaves.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "alarm/alarm_manager.h"
#include "database/dao/db_manager.h"
#include "database/logic/log_content_manager.h"
#include "database/logic/servo_error_code_manager.h"
#include "database/logic/system_log_manager.h"
#include "database/manager/default_database.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {

class AlarmHistoryTest : public varnos::test::TempRootTest {};

// One test: the managers are process-wide and bind the database of the first root.
TEST_F(AlarmHistoryTest, AlarmsReachTheDefaultDatabaseAndTheHistoryIsTrimmed) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();

  LogContentManager* levels = LogContentManager::GetInstance();
  EXPECT_EQ(levels->QueryLogLevel("38016"), ALARM_LEVEL_NONE);  // nothing before the load
  ASSERT_TRUE(levels->Inited());
  EXPECT_TRUE(levels->Inited());
  EXPECT_EQ(levels->QueryLogLevel("38016"), ALARM_LEVEL_ERROR);
  EXPECT_EQ(levels->QueryLogLevel("10071"), ALARM_LEVEL_MINOR);
  // The trailing space makes this a different code: the lookup matches the whole string and trims
  // nothing.
  EXPECT_EQ(levels->QueryLogLevel("38016 "), ALARM_LEVEL_NONE);
  EXPECT_EQ(levels->QueryLogLevel("99999"), ALARM_LEVEL_NONE);

  // Every battery code of the drives is an error-level alarm of the table.
  for (const char* code : {"60054", "64053", "62038", "63022"}) {
    EXPECT_TRUE(ServoErrorCodeManager::GetInstance()->IsBatteryLowVoltage(code));
    EXPECT_EQ(levels->QueryLogLevel(code), ALARM_LEVEL_ERROR);
  }
  EXPECT_FALSE(ServoErrorCodeManager::GetInstance()->IsBatteryLowVoltage("60055"));

  // The quote and the SQL text in the argument must come back unchanged from the row; if they
  // ended the statement early, the row or the table would be missing below.
  AlarmManager::Instance()->ReportLogInfo("38016", ALARM_SOURCE_ETHERCAT, "O'Brien'); DROP TABLE system_log_t;--",
                                          ALARM_LEVEL_ERROR, false);
  int rows = 0;
  // The row is stored on another thread after the report returns, so the count is polled, for at
  // most five seconds.
  ASSERT_TRUE(varnos::test::WaitFor(
      [&] { return db->GetResultData("select count(*) from system_log_t;", rows) == rc::db::kDBOk && rows == 1; },
      std::chrono::seconds(5)));
  std::string arg, flag, code;
  EXPECT_EQ(db->GetResultData("select arg from system_log_t;", arg), rc::db::kDBOk);
  EXPECT_EQ(arg, "O'Brien'); DROP TABLE system_log_t;--");
  EXPECT_EQ(db->GetResultData("select confirm_flag from system_log_t;", flag), rc::db::kDBOk);
  EXPECT_EQ(flag, "true");
  EXPECT_EQ(db->GetResultData("select log_content_id from system_log_t;", code), rc::db::kDBOk);
  EXPECT_EQ(code, "38016");
  // Polled separately from the row, because the record's text gains its leading row id only after
  // the insert. Here 1 is the row id, 38016 the code and 9 the source.
  ASSERT_TRUE(varnos::test::WaitFor(
      [] {
        const boost::shared_ptr<AlarmRecord> r = AlarmManager::Instance()->GetFirstUnhandleAlarm();
        return r && r->info == "1$38016$9$O'Brien'); DROP TABLE system_log_t;--";
      },
      std::chrono::seconds(5)));

  // The history keeps its newest 10000 rows.
  ASSERT_EQ(db->ExecSQLCommand("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10004) "
                               "INSERT INTO system_log_t (log_content_id, time, arg, confirm_flag) "
                               "SELECT '10071', '2026-01-01 00:00:00', '', 'true' FROM n;"),
            rc::db::kDBOk);
  SystemLogManager* history = SystemLogManager::Instance();
  EXPECT_TRUE(history->RemoveRedundantRecord());
  EXPECT_EQ(db->GetResultData("select count(*) from system_log_t;", rows), rc::db::kDBOk);
  EXPECT_EQ(rows, 10000);
  int oldest = 0;
  EXPECT_EQ(db->GetResultData("select min(id) from system_log_t;", oldest), rc::db::kDBOk);
  // The reported alarm has id 1 and the bulk insert adds ids 2 to 10005. Trimming 10005 rows to
  // 10000 removes ids 1 to 5.
  EXPECT_EQ(oldest, 6);
  // With exactly 10000 rows left there is nothing to remove, which the call reports as false.
  EXPECT_FALSE(history->RemoveRedundantRecord());

  boost::shared_ptr<AlarmRecord> record(new AlarmRecord("10071", ALARM_SOURCE_SAFETY, ALARM_LEVEL_MINOR, "a"));
  int id = -1;
  EXPECT_TRUE(history->InsertSystemLogRecord(record, &id));
  // Trimming took only the oldest ids, so the new row follows 10005.
  EXPECT_EQ(id, 10006);
}

}  // namespace
