#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "alarm/alarm_record.h"

// The alarms that wait for the database (held by another program, or taking no writes)
// are also kept in a file beside it, so that a stop that cannot store them, or a power
// loss, leaves them to the next start. The file is only ever replaced whole (written
// beside it, synced, renamed) and removed once nothing waits.
//
// Its first line is "after", a tab and the history's last row id when it was written: the
// rows after it that match a record of the file (code, time and argument) were stored
// before the file could say so, and are not stored again. Then one record a line: time,
// code, source and argument, separated by tabs (the argument's control characters and
// backslashes escaped, util/text/line_text.h).
namespace alarm_file {

struct WaitingAlarms {
  int after = 0;
  std::vector<boost::shared_ptr<AlarmRecord>> records;
  size_t dropped_lines = 0;  // lines that were no record
};

std::string WaitingAlarmsText(int after, const std::vector<boost::shared_ptr<AlarmRecord>>& records);
// The records of `text`, oldest first; lines that are no record are counted and left out.
WaitingAlarms ParseWaitingAlarms(const std::string& text);

// Replaces the file at `path` with `records`, or removes it when there are none. False,
// with `error`, when it cannot.
bool WriteWaitingAlarms(const std::string& path, int after,
                        const std::vector<boost::shared_ptr<AlarmRecord>>& records, std::string* error);
// The file at `path`: false with `error` empty when there is none, with `error` set when
// it cannot be read.
bool ReadWaitingAlarms(const std::string& path, WaitingAlarms* alarms, std::string* error);

}  // namespace alarm_file
