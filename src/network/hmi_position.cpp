#include "network/hmi_position.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace hmi {

KDL::Rotation EulerRotation(int euler_type, double a, double b, double c) {
  if (euler_type == 0) return KDL::Rotation::RPY(a, b, c);
  if (euler_type != 1) return KDL::Rotation::Identity();
  const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
               cc = std::cos(c);
  return KDL::Rotation(ca * cb, -sa * cb, sb,                                //
                       sa * cc + ca * sb * sc, ca * cc - sa * sb * sc, -cb * sc,  //
                       sa * sc - ca * sb * cc, ca * sc + sa * sb * cc, cb * cc);
}

void RotationAngles(int euler_type, const KDL::Rotation& r, double angles[3]) {
  angles[0] = angles[1] = angles[2] = 0.0;
  if (euler_type == 0) {
    r.GetRPY(angles[0], angles[1], angles[2]);
  } else if (euler_type == 1) {
    const double b = std::atan2(r(0, 2), std::sqrt(r(0, 0) * r(0, 0) + r(0, 1) * r(0, 1)));
    angles[1] = b;
    if (std::fabs(b) > 1.5707963267938965) {
      angles[2] = std::atan2(-r(1, 0), r(1, 1));
    } else {
      angles[0] = std::atan2(-r(1, 2), r(2, 2));
      angles[2] = std::atan2(-r(0, 1), r(0, 0));
    }
  }
}

void HomeToWire(const HomeRecordData& home, char* wire) {
  std::memcpy(wire, home.m_homeData, sizeof(home.m_homeData));
  std::memcpy(wire + 56, home.m_homeOrder, sizeof(home.m_homeOrder));
  std::memcpy(wire + 84, home.m_homeOffset, sizeof(home.m_homeOffset));
}

void HomeFromWire(const char* wire, HomeRecordData& home) {
  std::memcpy(home.m_homeData, wire, sizeof(home.m_homeData));
  std::memcpy(home.m_homeOrder, wire + 56, sizeof(home.m_homeOrder));
  std::memcpy(home.m_homeOffset, wire + 84, sizeof(home.m_homeOffset));
}

Position ZeroPosition() {
  static_assert(std::is_trivially_copyable<Position>::value, "Position is a byte image");
  Position position;
  std::memset(static_cast<void*>(&position), 0, sizeof(position));
  return position;
}

void AdjustMonitorPosition(Position& position, bool track, int robot_type) {
  if (track) position.joint_pos.ext_joint[0] *= 0.017453292519943295;
  if (robot_type == 10) {
    position.joint_pos.rob_joint[4] = position.joint_pos.rob_joint[5] = 0.0;
  } else if (robot_type == 11 || robot_type == 12) {
    position.joint_pos.rob_joint[3] = position.joint_pos.rob_joint[4] = position.joint_pos.rob_joint[5] = 0.0;
  }
}

JointTestSize JointTestSizeFor(bool track, int robot_type) {
  if (track) return {7, 6};
  switch (robot_type) {
    case 1:
    case 2:
      return {6, 6};
    case 10:
      return {4, 4};
    case 11:
      return {3, 3};
    case 12:
      return {4, 3};
    default:
      return {0, 0};
  }
}

uint16_t JogRefusal(int result) {
  switch (result) {
    case -1:
    case -2:
    case -3:
    case -4:
    case -5:
    case -7:
      return static_cast<uint16_t>(-result);
    default:
      return 0;
  }
}

}  // namespace hmi
