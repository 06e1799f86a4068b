/*
 * Decides in each cycle whether one of two speed limit levels applies in automatic mode and
 * publishes the outcome as m_safemove_is_triggered and m_safemove_speed. The second level is
 * tested before the first. Alarm and work-state messages depend as well on the state read back
 * through GetSafeMoveState, and go out only when that state or the speed has changed.
 */
#include "channel/supervision/safe_speed_limitation.h"

#include <algorithm>
#include <cmath>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/system_variables.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::AtomicAttribute;

namespace {

// Passes the current value in and stores it back only after a successful read, so a failed read
// keeps the member's initial value.
template <class T>
void ReadInto(const char* name, std::atomic<T>& member) {
  T value = member.load();
  if (channel::ReadSystemVariable(name, value)) member = value;
}

}  // namespace

SafeSpeedLimitation::SafeSpeedLimitation(const std::string& name, double period, AlarmManager* alarms)
    : RTT::TaskContext(name, Stopped), m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()),
      m_period(period) {
  ReadInto("COOP_FIRST_LEVEL_ENABLED", m_first_level_enabled);
  ReadInto("COOP_SECOND_LEVEL_ENABLED", m_second_level_enabled);
  ReadInto("COOP_FIRST_SPEED_LIMIT", m_first_speed_limit);
  ReadInto("COOP_SECOND_SPEED_LIMIT", m_second_speed_limit);
  ReadInto("COOP_FIRST_DI_ID", m_first_di_id);
  ReadInto("COOP_SECOND_DI_ID", m_second_di_id);
  addAttribute(AtomicAttribute("first_level_enabled", m_first_level_enabled));
  addAttribute(AtomicAttribute("second_level_enabled", m_second_level_enabled));
  addAttribute(AtomicAttribute("first_speed_limit", m_first_speed_limit));
  addAttribute(AtomicAttribute("second_speed_limit", m_second_speed_limit));
  addAttribute(AtomicAttribute("first_di_id", m_first_di_id));
  addAttribute(AtomicAttribute("second_di_id", m_second_di_id));
  addAttribute(AtomicAttribute("safemove_is_triggered", m_safemove_is_triggered));
  addAttribute(AtomicAttribute("safemove_speed", m_safemove_speed));
  setActivity(new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority - 8, period, 0, nullptr, name));
}

// Ends the thread while the members it uses still exist.
SafeSpeedLimitation::~SafeSpeedLimitation() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

// Fails at the first missing binding, since updateHook calls these without testing them.
bool SafeSpeedLimitation::configureHook() {
  RTT::TaskContext* tasks = util::helper::PeerOfPeer(this, "MotionTask", "TaskManager");
  return util::helper::BindOperation(m_get_di_value, getPeer("IOSignalMonitor"), "GetDISignalValueById",
                                     "m_get_di_value") &&
         util::helper::BindOperation(m_get_prog_status_cause_caller, tasks, "GetProgStatusCause",
                                     "m_get_prog_status_cause_caller") &&
         util::helper::BindOperationOrLog(m_get_safemove_state, getPeer("PathLookahead"), "GetSafeMoveState",
                                          "m_get_safemove_state is not ready in PathLookahead") &&
         util::helper::BindAttribute(m_control_mode, tasks, "control_mode", "m_control_mode");
}

// Forgets the last state, so a limitation already active at the start is reported as a change.
bool SafeSpeedLimitation::startHook() {
  m_safemove_is_triggered = false;
  m_last_safemove_state = false;
  return true;
}

// With an input assigned, the level holds while that input reads 0. A negative id means no input,
// and the level then follows the program status.
bool SafeSpeedLimitation::LevelHolds(int di_id, int cause) {
  return di_id >= 0 ? m_get_di_value(di_id) == 0 : cause == kBusyWithMotion;
}

void SafeSpeedLimitation::Report(const char* code, uint8_t active, uint8_t second) {
  m_alarms->ReportLogInfo(code, ALARM_SOURCE_SAFE_SPEED, "", ALARM_LEVEL_NOTICE, false);
  m_work_state.limit_active = active;
  m_work_state.second_level_active = second;
  // The message carries the raw bytes of m_work_state, so its layout is part of what the receiver
  // reads.
  m_alarms->Peers().SendCommand(kNotifyWorkState, 0, reinterpret_cast<const char*>(&m_work_state),
                                sizeof(m_work_state));
}

void SafeSpeedLimitation::updateHook() {
  const bool first_enabled = m_first_level_enabled.load();
  const bool second_enabled = m_second_level_enabled.load();
  if (!first_enabled && !second_enabled) {
    // Nothing to supervise: the component stops; this cycle still reports the change.
    m_safemove_is_triggered = false;
    m_last_safemove_state = false;
    // Does not leave this function: the code below still runs once and can report the end of a
    // limitation.
    stop();
  }
  const double old_speed = m_safemove_speed.load();
  const double first_limit = m_first_speed_limit.load();
  const double second_limit = m_second_speed_limit.load();
  // Outside automatic mode only the trigger is dropped; the speed keeps its last value and so
  // causes no report by itself.
  if (m_control_mode.get() != kAutomatic) {
    m_safemove_is_triggered = false;
  } else {
    // Asked once, so both levels are judged by the same answer.
    const int cause = m_get_prog_status_cause_caller();
    // Tested first because it is the stricter level: limits of 250 and 100 give 100, while 250 and
    // 300 give 250.
    if (second_enabled && LevelHolds(m_second_di_id.load(), cause)) {
      // The lower of the two limits (the first when they cannot be compared).
      m_safemove_speed = second_limit < first_limit ? second_limit : first_limit;
      m_safemove_is_triggered = true;
    } else if (first_enabled && LevelHolds(m_first_di_id.load(), cause)) {
      m_safemove_speed = first_limit;
      m_safemove_is_triggered = true;
    } else {
      m_safemove_is_triggered = false;
    }
  }
  // The speed is compared too, so a limit changed during a limitation is reported again.
  if (m_get_safemove_state() == m_last_safemove_state && m_safemove_speed.load() == old_speed) return;
  if (m_safemove_is_triggered.load() && m_get_safemove_state()) {
    const int second_di = m_second_di_id.load();
    // Code 10051 needs a second limit that is really lower; equal limits are reported as 10050.
    if (second_enabled && first_limit > second_limit && (second_di < 0 || m_get_di_value(second_di) == 0)) {
      Report("10051", 1, 1);
    } else {
      Report("10050", 1, 0);
    }
  } else {
    Report("10052", 0, 0);
  }
  // The early return above needs no such update, because the state then equals the stored one.
  m_last_safemove_state = m_get_safemove_state();
}
