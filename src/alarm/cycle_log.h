#pragma once

// A real-time cycle's log lines and alarms, passed on by a thread of their own in the order
// the cycle made them. Writing to the log takes the log's lock, which every thread of the
// process takes, and raising an alarm allocates and takes the intake's locks: the cycle does
// neither, it copies a fixed-size report into a ring (see CycleReporter) and goes on.
//
//   m_log.Line(CycleLine::kInfo) << "System input [" << index << "]: a stop";
//   m_log.Alarm("13013", ALARM_SOURCE_SAFETY_INPUTS, ALARM_LEVEL_ERROR);
//
// Threads: Line and Alarm from one thread at a time (the cycle's); WaitHandled from any other.

#include <chrono>
#include <cstddef>
#include <string>

#include "alarm/alarm_manager.h"
#include "alarm/cycle_line.h"
#include "alarm/cycle_reporter.h"

class CycleLog {
 public:
  struct Report {
    enum Kind : int { kLine, kAlarm } kind = kLine;
    CycleLine text;  // a line; an alarm's argument
    char code[8] = {};
    ALARM_SOURCE source = ALARM_SOURCE_CONTROLLER;
    ALARM_LEVEL level = ALARM_LEVEL_MINOR;
  };

  // The reports go out on the thread `thread`; lines for the framework's log under the
  // module of `component`, alarms through `alarms` (the process-wide intake when null).
  CycleLog(const std::string& thread, const std::string& component, AlarmManager* alarms,
           std::size_t capacity = 32);
  CycleLog(const CycleLog&) = delete;
  CycleLog& operator=(const CycleLog&) = delete;

  // A line, written with the stream operators, posted at the end of the statement.
  CycleLineWriter<Report> Line(CycleLine::Sink sink);
  // An alarm with `arg` (cut at the line's length). Its number among the reports posted, 0
  // where the ring was full.
  unsigned long long Alarm(const char* code, ALARM_SOURCE source, ALARM_LEVEL level, const char* arg = "");
  // Whether the report of number `posted` (see Alarm) is out.
  bool Out(unsigned long long posted) const { return m_reporter.Handled() >= posted; }
  // The number of the last report posted: a line's, read after its statement (an earlier
  // one's where the ring was full).
  unsigned long long Posted() const { return m_reporter.Posted(); }
  // Until every report posted before the call is out; false after `timeout`.
  bool WaitHandled(std::chrono::milliseconds timeout) const { return m_reporter.WaitHandled(timeout); }

 private:
  void Handle(const Report& report) const;

  const std::string m_component;
  AlarmManager* const m_alarms;
  Report m_staged;  // the line being written
  CycleLineStream m_stream;
  CycleReporter<Report> m_reporter;  // last: its thread uses the members above
};
