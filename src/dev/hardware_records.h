#pragma once

// Records the hardware component publishes to the other components: the drives' control
// mode (attribute "motor_control_mode") and the per-cycle joint position control record
// (port "jntpos_control_info").

#include <cstdint>
#include <vector>

// Control mode of the drives, held as a 32-bit integer.
enum MotorControlMode : int32_t {
  MOTOR_CONTROL_NONE = 0,
  MOTOR_CONTROL_POSITION = 1,  // position set-points from "jnt_pos_cmd" or "fc_jnt_pos_cmd"
  MOTOR_CONTROL_VELOCITY = 2,
  MOTOR_CONTROL_TORQUE = 3,    // torque commands from "jnt_trq_cmd"
};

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
};
