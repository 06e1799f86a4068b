/*
 * Holds what the process I/O components share: the bit image, the running state, the cycle's
 * activity and the reaction to a failure. BindProgramStop has to run before a failure for
 * StopAfterFailure to stop programs; unbound, the alarm and the component's own stop still follow.
 */
#include "IO/fieldbus_io/process_io_component.h"

#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "safety/hand_off.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kPriorityBelowHighest = 6;
constexpr unsigned kFirstCpu = 1;

}  // namespace

ProcessIOComponent::ProcessIOComponent(const std::string& name, int recv_bytes, int send_bytes, double swap_period,
                                       bool enable, AlarmManager* alarms, const char* log_thread)
    : RTT::TaskContext(name),
      m_image(recv_bytes, send_bytes),
      m_period(swap_period),
      m_enable(enable),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_cycle_log(log_thread, name, m_alarms) {}

// Disabled takes precedence and gives 0; an enabled component gives 1 while running without error,
// else 2.
int ProcessIOComponent::GetRunningState() const {
  if (!m_enable) return 0;
  return isRunning() && !inRunTimeError() ? 1 : 2;
}

bool ProcessIOComponent::BindProgramStop() {
  RTT::TaskContext* tasks = util::helper::PeerOfPeer(this, "MotionTask", "TaskManager");
  RTT::OperationInterfacePart* part = tasks != nullptr ? tasks->getOperation("ProgramStop") : nullptr;
  if (part == nullptr) {
    // Drops a binding from an earlier configuration, so that ready() does not report an operation
    // that can no longer be found.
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

void ProcessIOComponent::StopAfterFailure(const char* code, ALARM_SOURCE source) {
  // The program stop waits until program execution has stopped: handed on.
  if (m_prog_stop_caller.ready()) safety::HandOff::Instance().HandStop([this] { m_prog_stop_caller(); });
  m_cycle_log.Alarm(code, source, ALARM_LEVEL_ERROR);
  stop();
}
