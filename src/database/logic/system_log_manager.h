#pragma once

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
  // the new row id. False when the insert fails (*id unchanged; *busy, when given, set
  // when another connection held the database beyond the busy wait) or the id cannot be
  // read (*id = -1).
  bool InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool* busy = nullptr);

 private:
  SystemLogManager();
  boost::shared_ptr<rc::db::DBInterface> m_db;
};
