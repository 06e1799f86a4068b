/*
 * Passes alarms from the motion chain on to the process-wide AlarmManager through one stateless
 * sink that callers share by pointer.
 */
#include "channel/motion/motion_alarm.h"

#include "alarm/alarm_manager.h"

namespace {

class ControllerSink : public MotionAlarmSink {
 public:
  void Report(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level) override {
    AlarmManager::Instance()->ReportLogInfo(code, source, arg, level, false);
  }
};

}  // namespace

// The function-local static is built at the first call and lives until process exit, so callers
// keep the pointer without owning it.
MotionAlarmSink* ControllerAlarmSink() {
  static ControllerSink sink;
  return &sink;
}
