#include "channel/robot/robot_state_source.h"

#include <glog/logging.h>

namespace {

// The components that watch the cell's circuits write their state every cycle they see
// a change: the first refusal is logged, then one in so many.
constexpr unsigned kLogEvery = 1000;

}  // namespace

const int& RobotStateSource::rvalue() const {
  m_copy = get();
  return m_copy;
}

int& RobotStateSource::set() {
  m_copy = get();
  return m_copy;
}

void RobotStateSource::set(const int& state) {
  int now = m_state.load();
  while (now != ROBOT_ERROR || state == ROBOT_ERROR) {
    if (m_state.compare_exchange_weak(now, state)) return;
  }
  if (m_refused.fetch_add(1) % kLogEvery == 0) {
    LOG(WARNING) << "Robot state stays ERROR (fault state), change to [" << state
                 << "] refused: the fault state ends only with a restart that finds its cause removed";
  }
}

const char* RobotStateName(int state) {
  static const char* const kNames[] = {"INIT", "MOTOR_OFF", "MOTOR_ON", "GSTOP", "ESTOP", "ERROR"};
  return state >= ROBOT_INIT && state <= ROBOT_ERROR ? kNames[state] : "";
}

bool RefuseMotorOnInFault(int robot_state) {
  if (robot_state != ROBOT_ERROR) return false;
  LOG(WARNING) << "Motor on refused: the robot is in its fault state";
  return true;
}
