#pragma once

// Records the hardware component publishes to the other components: the drives' control
// mode (attribute "motor_control_mode"), the joint set-point the planner writes on
// "jnt_pos_cmd", the per-cycle joint position control record (port
// "jntpos_control_info") and the 14 time stamps of one cycle kept in the attribute
// "hardware_update_time".

#include <boost/circular_buffer.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "planning/trigger.h"

// Control mode of the drives, held as a 32-bit integer.
enum MotorControlMode : int32_t {
  MOTOR_CONTROL_NONE = 0,
  MOTOR_CONTROL_POSITION = 1,  // position set-points from "jnt_pos_cmd" or "fc_jnt_pos_cmd"
  MOTOR_CONTROL_VELOCITY = 2,
  MOTOR_CONTROL_TORQUE = 3,    // torque commands from "jnt_trq_cmd"
};

// One joint set-point: n joint positions then n feed-forward torques, and the triggers
// due in this cycle.
typedef std::pair<std::vector<double>, std::vector<boost::shared_ptr<Planning::Trigger>>> JntPosCmd;

// The joint position control record of one hardware cycle. Sequences hold one entry per
// axis once the hardware is configured; a new record has six zero entries in each, except
// servo_vel_measured, which starts empty.
struct JntPosControlInfo {
  double s = 0.0;
  std::vector<double> jnt_pos_cmd = std::vector<double>(6, 0.0);
  std::vector<double> jnt_pos_measured = std::vector<double>(6, 0.0);
  std::vector<double> jnt_following_err = std::vector<double>(6, 0.0);
  std::vector<double> jnt_vel_measured = std::vector<double>(6, 0.0);
  std::vector<int32_t> servo_pos_cmd = std::vector<int32_t>(6, 0);
  std::vector<int32_t> servo_pos_measured = std::vector<int32_t>(6, 0);
  std::vector<int32_t> servo_following_err = std::vector<int32_t>(6, 0);
  std::vector<int32_t> servo_trq_feedforward = std::vector<int32_t>(6, 0);
  std::vector<int32_t> servo_trq_measured = std::vector<int32_t>(6, 0);
  std::vector<int32_t> servo_vel_measured;
  bool set_point_missed = false;

  // Sizes every sequence to n entries (new ones zero).
  void Resize(std::size_t n) {
    jnt_pos_cmd.resize(n, 0.0);
    jnt_pos_measured.resize(n, 0.0);
    jnt_following_err.resize(n, 0.0);
    jnt_vel_measured.resize(n, 0.0);
    servo_pos_cmd.resize(n, 0);
    servo_pos_measured.resize(n, 0);
    servo_following_err.resize(n, 0);
    servo_trq_feedforward.resize(n, 0);
    servo_trq_measured.resize(n, 0);
    servo_vel_measured.resize(n, 0);
  }
};

// Nanosecond stamps (RTT::os::TimeService::getNSecs) of one hardware cycle.
struct hw_update_time_nodes {
  int64_t cycle_start = 0;
  int64_t exchange_done = 0;
  int64_t planner_start = 0;
  int64_t planner_done = 0;
  int64_t feedback_done = 0;
  int64_t safety_input_done = 0;
  int64_t safety_output_done = 0;
  int64_t digital_input_done = 0;
  int64_t digital_output_done = 0;
  int64_t analog_output_done = 0;
  int64_t analog_input_done = 0;
  int64_t profinet_done = 0;
  int64_t ethernet_ip_done = 0;
  int64_t cycle_end = 0;
};
static_assert(sizeof(hw_update_time_nodes) == 14 * 8, "14 stamps of 8 bytes");

typedef boost::circular_buffer<hw_update_time_nodes> HardwareTimeRing;
constexpr std::size_t kHardwareTimeRingCapacity = 100;

// Axis count of a robot type (the controller's robot type codes) with or without a track:
// 7 for type 1 and 6 for the others with a track; without, 4 for types 9, 10 and 12, 3
// for type 11 and 6 otherwise.
int GetRobotTotalAxis(int mech_type, bool track_enabled);
