#pragma once

// Command codes of SDK request frames and the status words of their replies, shared by the
// dispatcher (immediate and queued commands) and the control task (queued commands).

#include <cstdint>

namespace robot_api {

enum SdkCommandCode : uint32_t {
  MSG_EMERGENCY_STOP = 0,
  MSG_MOTOR_ON = 1,
  MSG_MOTOR_OFF = 2,
  MSG_CLEAR_ALARM = 3,
  MSG_PROGRAM_STOP = 4,
  MSG_STOP_MOTION = 5,
  MSG_PROGRAM_START = 6,
  MSG_PP_TO_MAIN = 7,
  MSG_UPDATETOOLMSG = 8,
  MSG_GET_ROBOT_STATE = 0x10000,
  MSG_GET_POSITION = 0x10001,
  MSG_MOVEHOME = 0x20000,
  MSG_MOVEL = 0x20001,
  MSG_MOVEJ = 0x20002,
  MSG_MOVEABSJ = 0x20003,
  MSG_MOVEL_OFF = 0x20004,
  MSG_MOVEJ_OFF = 0x20005,
  MSG_GET_SIGNAL = 0x30000,
  MSG_SET_SIGNAL = 0x30001,
  MSG_NOOP = 0x40000,
  MSG_RELEASE = 0x40001,
};

// Reply status words.
constexpr uint32_t kSdkStatusOk = 0xFFFF0000u;
constexpr uint32_t kSdkStatusFail = 0xFFFF0001u;
constexpr uint32_t kSdkStatusTimeOut = 0xFFFF0002u;

}  // namespace robot_api
