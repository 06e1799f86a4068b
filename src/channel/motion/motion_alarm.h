#pragma once

// Where the components of the motion chain raise their alarms: the process-wide alarm
// intake (AlarmManager), unless a test installs a sink of its own. Reporting only checks
// and queues; it may allocate and is called on error paths only.

#include <string>

#include "alarm/alarm_record.h"

class MotionAlarmSink {
 public:
  virtual ~MotionAlarmSink() = default;
  virtual void Report(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level) = 0;
};

// Forwards to AlarmManager::Instance()->ReportLogInfo(..., false).
MotionAlarmSink* ControllerAlarmSink();
