#include "IO/fieldbus_io/process_io_component.h"

#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/cycle_log.h"
#include "safety/hand_off.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kPriorityBelowHighest = 6;
constexpr unsigned kFirstCpu = 1;

}  // namespace

ProcessIOComponent::ProcessIOComponent(const std::string& name, int recv_bytes, int send_bytes, double swap_period,
                                       bool enable, AlarmManager* alarms)
    : RTT::TaskContext(name),
      m_image(recv_bytes, send_bytes),
      m_period(swap_period),
      m_enable(enable),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()) {}

int ProcessIOComponent::GetRunningState() const {
  if (!m_enable) return 0;
  return isRunning() && !inRunTimeError() ? 1 : 2;
}

bool ProcessIOComponent::BindProgramStop() {
  RTT::TaskContext* tasks = util::helper::PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::OperationInterfacePart* part = tasks != nullptr ? tasks->getOperation("ProgramStop") : nullptr;
  if (part == nullptr) {
    m_prog_stop_caller.disconnect();
    return false;
  }
  m_prog_stop_caller = part;
  return m_prog_stop_caller.ready();
}

void ProcessIOComponent::SetGatewayActivity(const char* thread_name) {
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - kPriorityBelowHighest, m_period, kFirstCpu,
                                nullptr, thread_name));
}

ProcessIOComponent::~ProcessIOComponent() {
  // A program stop handed on uses this component's caller.
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);
}

void ProcessIOComponent::StopAfterFailure(const char* code, ALARM_SOURCE source, CycleLog* log) {
  // The program stop waits until program execution has stopped: handed on.
  if (m_prog_stop_caller.ready()) safety::HandOff::Instance().HandStop([this] { m_prog_stop_caller(); });
  if (log != nullptr) {
    log->Alarm(code, source, ALARM_LEVEL_ERROR);
  } else {
    m_alarms->ReportLogInfo(code, source, "", ALARM_LEVEL_ERROR, false);
  }
  stop();
}
