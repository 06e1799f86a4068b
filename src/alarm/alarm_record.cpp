/*
 * Stamps a record with its local creation time and builds its "$"-separated info text, which can
 * later gain a row id in front.
 */
#include "alarm/alarm_record.h"

#include <ctime>

namespace {

std::string LocalTimeNow() {
  const time_t now = ::time(nullptr);
  std::tm local;
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

AlarmRecord::AlarmRecord() : source(ALARM_SOURCE_NONE), level(ALARM_LEVEL_NOTICE), time(LocalTimeNow()) {}

AlarmRecord::AlarmRecord(std::string code_, ALARM_SOURCE source_, ALARM_LEVEL level_, std::string arg_)
    : code(std::move(code_)), source(source_), level(level_), arg(std::move(arg_)), time(LocalTimeNow()) {
  GenAlarmInfoStr();
}

void AlarmRecord::GenAlarmInfoStr() { info = code + "$" + std::to_string(static_cast<int>(source)) + "$" + arg; }

// With id 57, "13013$4$" becomes "57$13013$4$"; a second call would put another id before that.
void AlarmRecord::InsertLogID(int id) { info = std::to_string(id) + "$" + info; }
