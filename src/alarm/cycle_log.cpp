/*
 * Turns a cycle's lines and alarms into fixed-size reports on one ring; Handle, on the reporter's
 * thread, logs or raises them in the order posted.
 */
#include "alarm/cycle_log.h"

#include <cstring>

CycleLog::CycleLog(const std::string& thread, const std::string& component, AlarmManager* alarms,
                   std::size_t capacity)
    : m_component(component),
      m_alarms(alarms),
      m_reporter(thread, capacity, [this](const Report& report) { Handle(report); }) {}

CycleLineWriter<CycleLog::Report> CycleLog::Line(CycleLine::Sink sink) {
  m_staged.kind = Report::kLine;
  m_staged.text.sink = sink;
  return CycleLineWriter<Report>(&m_reporter, m_staged, m_stream);
}

unsigned long long CycleLog::Alarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const char* arg) {
  Report report;
  report.kind = Report::kAlarm;
  // The report starts zeroed and its last byte is left alone, so a code keeps at most 7 characters
  // and stays terminated.
  std::strncpy(report.code, code, sizeof report.code - 1);
  std::strncpy(report.text.text, arg, CycleLine::kLength);
  report.source = source;
  report.level = level;
  // With one posting thread, the count read after a successful post is this report's own number.
  return m_reporter.Post(report) ? m_reporter.Posted() : 0;
}

void CycleLog::Handle(const Report& r) const {
  if (r.kind == Report::kLine) {
    r.text.Emit(m_component.c_str());
    return;
  }
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->ReportLogInfo(r.code, r.source, r.text.text, r.level, false);
}
