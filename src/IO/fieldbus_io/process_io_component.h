#pragma once

// What the field-bus gateway managers share: the process bit image with its five
// operations, the running state, the periodic activity and the reaction to a lost
// exchange (running programs stopped, the component's alarm, the component stopped).
// The cycle's lines and alarms go out on a thread of their own (CycleLog): the cycle waits
// for no log and allocates nothing for them.

#include <chrono>
#include <string>

#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>

#include "IO/fieldbus_io/process_bit_image.h"
#include "alarm/alarm_manager.h"
#include "alarm/cycle_log.h"

class ProcessIOComponent : public RTT::TaskContext {
 public:
  // --- callers' threads (the operations of the image) ---------------------------------
  int GetInputState(int start, int end) { return m_image.GetInputState(start, end); }
  int GetOutputState(int start, int end) { return m_image.GetOutputState(start, end); }
  bool SetOutputState(int value, int start, int end) { return m_image.SetOutputState(value, start, end); }
  bool StealingInputTrigger(int bit) { return m_image.StealingInputTrigger(bit); }
  bool isDigitInputChanged(int bit) { return m_image.isDigitInputChanged(bit); }
  // 0 disabled; 1 enabled, running and not in run-time error; 2 enabled otherwise.
  int GetRunningState() const;
  double SwapPeriod() const { return m_period; }
  // Until the lines and alarms the cycle posted so far are out; false after `timeout`.
  bool WaitCycleReported(std::chrono::milliseconds timeout) const { return m_cycle_log.WaitHandled(timeout); }

 protected:
  // `alarms`: the alarm intake (the process-wide one when null); the cycle's lines and
  // alarms go out on the thread `log_thread`. The component starts Stopped.
  ProcessIOComponent(const std::string& name, int recv_bytes, int send_bytes, double swap_period, bool enable,
                     AlarmManager* alarms, const char* log_thread);
  ~ProcessIOComponent() override;

  // Binds "ProgramStop" of the task manager behind the peer "MotionTask"; false when it
  // is not there (the caller then stays unbound).
  bool BindProgramStop();
  // Real-time activity, highest priority - 6, the swap period, first CPU.
  void SetGatewayActivity(const char* thread_name);
  // After a lost exchange: stops the running programs (when bound; handed on, as it waits
  // for program execution), raises `code` (level 1; posted) and stops the component (from
  // its own step a stop waits for nothing).
  void StopAfterFailure(const char* code, ALARM_SOURCE source);

  ProcessBitImage m_image;
  const double m_period;  // [s]
  const bool m_enable;
  AlarmManager* m_alarms;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  CycleLog m_cycle_log;  // the cycle's lines and alarms
};
