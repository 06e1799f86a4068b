#pragma once

// States of a robot unit ("robot_state" of the unit): the hardware layer stops its cycle
// in ROBOT_ERROR, jogging and the generated moves need ROBOT_MOTOR_ON. A unit starts in
// ROBOT_MOTOR_OFF; other components change the state through the attribute.
enum RobotState : int {
  ROBOT_INIT = 0,
  ROBOT_MOTOR_OFF = 1,
  ROBOT_MOTOR_ON = 2,
  ROBOT_GSTOP = 3,
  ROBOT_ESTOP = 4,
  ROBOT_ERROR = 5,
};

// The state's name as the socket commands and the status file give it ("MOTOR_ON"); empty
// for a number that is no state.
const char* RobotStateName(int state);

// What a hardware layer's MotorOn answers in the fault state: motor power is refused
// there, whichever path asks for it.
constexpr int kMotorOnRefusedInFault = -100;
// True, with a log line, when `robot_state` is the fault state and motor power must be
// refused.
bool RefuseMotorOnInFault(int robot_state);
