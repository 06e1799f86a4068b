#pragma once

// Target records of the SDK motion payloads (little-endian, packed: doubles follow each
// other with no gap) and their conversion into the text lines of the SDK task program.

#include <cstdint>
#include <string>

class AlarmManager;

namespace robot_api {

#pragma pack(push, 4)
// One Cartesian target.
struct DovraRobtargetPos {
  int32_t kind;  // 0: angles are roll, pitch, yaw; 1: yaw-pitch-roll order; other: quaternion as given
  double per;    // speed percentage, 1 to 100
  double tcp;    // TCP speed, 1 to 7000
  double zone;   // zone size, 0 to 200
  double x, y, z;
  double q1, q2, q3, q4;  // scalar first
  double angle1, angle2, angle3;  // [deg]
};
// A Cartesian target with an offset added to its position.
struct DovraRobtargetPosOff {
  DovraRobtargetPos target;
  double dx, dy, dz;
};
// One joint target.
struct DovraJntTargetPos {
  double per;
  double tcp;
  double zone;
  double joints[6];
};
#pragma pack(pop)
static_assert(sizeof(DovraRobtargetPos) == 108, "SDK Cartesian target record");
static_assert(sizeof(DovraRobtargetPosOff) == 132, "SDK offset target record");
static_assert(sizeof(DovraJntTargetPos) == 72, "SDK joint target record");

// One Cartesian target as the task program receives it.
struct MoveLMsg {
  double per = 100, tcp = 1000, ori = 500;
  double speed_extra[2] = {0, 0};
  double zone = 50, zone_ratio = 25;
  double x = 0, y = 0, z = 0;
  double q1 = 1, q2 = 0, q3 = 0, q4 = 0;
  double external[6] = {0, 0, 0, 0, 0, 0};
  int32_t config[4] = {0, 0, 0, 0};
};

// One joint target as the task program receives it.
struct MoveABSJMsg {
  double per = 100, tcp = 1000, ori = 500;
  double speed_extra[2] = {0, 0};
  double zone = 50, zone_ratio = 25;
  double joints[6] = {0, 0, 0, 0, 0, 0};
  double external[6] = {0, 0, 0, 0, 0, 0};
};

enum class TargetRecordKind { Cartesian, CartesianOffset, Joint };

// Every text line holds this many targets; unused ones are zero groups.
constexpr int kSdkLineTargets = 50;

// Rx(alpha) * Ry(beta) * Rz(gamma), row-major [rad].
void YPR(double alpha, double beta, double gamma, double out[9]);

// Convert one record. per, tcp and zone outside their ranges raise "43210" on `alarms`
// with the value's name; the values are passed on as given.
void ParseJntPos2MoveL(const DovraRobtargetPos& in, MoveLMsg& out, AlarmManager& alarms);
void ParseJntPos2MoveLOff(const DovraRobtargetPosOff& in, MoveLMsg& out, AlarmManager& alarms);
void ParseJntPos2Moveabsj(const DovraJntTargetPos& in, MoveABSJMsg& out, AlarmManager& alarms);
// Append one converted target to the speed, zone and target lines.
void ParseRobMsg2String(std::string& speed, std::string& zone, std::string& target, const MoveLMsg& msg);
void ParseJntMsg2String(std::string& speed, std::string& zone, std::string& target, const MoveABSJMsg& msg);

// Size of one payload record of the kind.
int TargetRecordSize(TargetRecordKind kind);
// Number of whole records of the payload, at most 50.
int TargetCount(int payload_length, TargetRecordKind kind);
// Builds the speed, zone and target lines (each CR-terminated) of the first `count`
// records of the payload, padded to 50 targets with zero groups.
bool RobSDKTargetDataAnalysis(const uint8_t* payload, int count, TargetRecordKind kind, AlarmManager& alarms,
                              std::string& speed, std::string& zone, std::string& target);

}  // namespace robot_api
