#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "alarm/alarm_record.h"
#include "database/dao/db_interface.h"

// Writer of the alarm and event history "system_log_t", trimmed to its newest 10000 rows.
class SystemLogManager {
 public:
  static constexpr int kMaxRecords = 10000;

  static SystemLogManager* Instance();
  virtual ~SystemLogManager() {}

  // Trims the table to the newest kMaxRecords rows; true when rows were deleted.
  bool RemoveRedundantRecord();
  // Writes one row for the record (code, time, argument, "true"); on success *id is
  // the new row id. False when the insert fails (*id unchanged) or the id cannot be read
  // (*id = -1, the row written); `result`, when given, receives the insert's answer
  // (kDBBusy and kDBNotWritable are writes that may succeed later).
  bool InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, int* result = nullptr);
  // The alarm intake's store: the trim and the insert, with no other statement of the
  // connection between them. Returns kDBOk when the row is written (*id -1 when its id
  // cannot be read), else the insert's answer. With `at_once` it waits for nothing
  // (DBInterface::RunWithoutWaiting): kDBInUse while another thread uses the connection,
  // kDBBusy while another program holds the database.
  int StoreAlarmRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool at_once);
  // The rows after row `after`, oldest first; false when they cannot be read.
  struct Row {
    int id = 0;
    std::string code, time, arg;
  };
  bool RowsAfter(int after, std::vector<Row>* rows);

 private:
  SystemLogManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
};
