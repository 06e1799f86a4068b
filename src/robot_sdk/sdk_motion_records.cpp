// Conversion of SDK target records into the task program's speed, zone and target lines.

#include "robot_sdk/sdk_motion_records.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <kdl/frames.hpp>

#include "alarm/alarm_manager.h"
#include "model/quaternion.h"

namespace robot_api {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr const char* kRangeAlarm = "43210";

void CheckRange(AlarmManager& alarms, double value, double low, double high, const char* name) {
  if (value > high || value < low) alarms.ReportLogInfo(kRangeAlarm, ALARM_SOURCE_NONE, name, ALARM_LEVEL_MINOR, false);
}

// Speed and zone of a record, checked against their ranges.
template <class Msg>
void CopySpeedAndZone(double per, double tcp, double zone, Msg& out, AlarmManager& alarms) {
  out.per = per;
  out.tcp = tcp;
  out.zone = zone;
  out.zone_ratio = zone * 0.5;
  CheckRange(alarms, per, 1, 100, "per");
  CheckRange(alarms, tcp, 1, 7000, "tcp");
  CheckRange(alarms, zone, 0, 200, "zone");
}

void CopyOrientation(const DovraRobtargetPos& in, MoveLMsg& out) {
  const double a1 = in.angle1 * kDegToRad, a2 = in.angle2 * kDegToRad, a3 = in.angle3 * kDegToRad;
  KDL::Rotation r;
  if (in.kind == 0) {
    r = KDL::Rotation::RPY(a1, a2, a3);
  } else if (in.kind == 1) {
    double m[9];
    YPR(a3, a2, a1, m);
    r = KDL::Rotation(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  } else {
    out.q1 = in.q1;
    out.q2 = in.q2;
    out.q3 = in.q3;
    out.q4 = in.q4;
    return;
  }
  const Model::Quaternion q(r);
  out.q1 = q.m_w;
  out.q2 = q.m_v.x();
  out.q3 = q.m_v.y();
  out.q4 = q.m_v.z();
}

void AppendNumber(std::string& line, double value) {
  char text[400];  // "%f" of the largest double is 316 characters
  std::snprintf(text, sizeof(text), "%f,", value);
  line += text;
}

void AppendNumber(std::string& line, int32_t value) {
  line += std::to_string(value);
  line += ',';
}

void AppendZeros(std::string& line, int count) {
  for (int i = 0; i < count; ++i) line += "0,";
}

void EndLine(std::string& line) {
  if (!line.empty()) line.back() = '\r';
}

// Appends the first `count` records, converted, then zero groups up to 50 targets.
template <class Record, class Msg, class Convert, class Append>
void BuildLines(const uint8_t* payload, int count, int target_numbers, Convert convert, Append append,
                std::string& speed, std::string& zone, std::string& target) {
  speed.clear();
  zone.clear();
  target.clear();
  Msg msg;
  for (int i = 0; i < count; ++i) {
    Record record;
    std::memcpy(&record, payload + static_cast<size_t>(i) * sizeof(Record), sizeof(Record));
    convert(record, msg);
    append(speed, zone, target, msg);
  }
  for (int i = count; i < kSdkLineTargets; ++i) {
    AppendZeros(speed, 5);
    AppendZeros(zone, 2);
    AppendZeros(target, target_numbers);
  }
  EndLine(speed);
  EndLine(zone);
  EndLine(target);
}

}  // namespace

void YPR(double alpha, double beta, double gamma, double out[9]) {
  const double sa = std::sin(alpha), ca = std::cos(alpha);
  const double sb = std::sin(beta), cb = std::cos(beta);
  const double sg = std::sin(gamma), cg = std::cos(gamma);
  out[0] = cb * cg;
  out[1] = -cb * sg;
  out[2] = sb;
  out[3] = sa * sb * cg + ca * sg;
  out[4] = ca * cg - sa * sb * sg;
  out[5] = -sa * cb;
  out[6] = -ca * sb * cg + sa * sg;
  out[7] = ca * sb * sg + sa * cg;
  out[8] = ca * cb;
}

void ParseJntPos2MoveL(const DovraRobtargetPos& in, MoveLMsg& out, AlarmManager& alarms) {
  CopySpeedAndZone(in.per, in.tcp, in.zone, out, alarms);
  CopyOrientation(in, out);
  out.x = in.x;
  out.y = in.y;
  out.z = in.z;
}

void ParseJntPos2MoveLOff(const DovraRobtargetPosOff& in, MoveLMsg& out, AlarmManager& alarms) {
  ParseJntPos2MoveL(in.target, out, alarms);
  out.x += in.dx;
  out.y += in.dy;
  out.z += in.dz;
}

void ParseJntPos2Moveabsj(const DovraJntTargetPos& in, MoveABSJMsg& out, AlarmManager& alarms) {
  CopySpeedAndZone(in.per, in.tcp, in.zone, out, alarms);
  for (int i = 0; i < 6; ++i) out.joints[i] = in.joints[i];
}

namespace {

template <class Msg>
void AppendSpeedAndZone(std::string& speed, std::string& zone, const Msg& msg) {
  for (double v : {msg.per, msg.tcp, msg.ori, msg.speed_extra[0], msg.speed_extra[1]}) AppendNumber(speed, v);
  AppendNumber(zone, msg.zone);
  AppendNumber(zone, msg.zone_ratio);
}

}  // namespace

void ParseRobMsg2String(std::string& speed, std::string& zone, std::string& target, const MoveLMsg& msg) {
  AppendSpeedAndZone(speed, zone, msg);
  for (double v : {msg.x, msg.y, msg.z, msg.q1, msg.q2, msg.q3, msg.q4}) AppendNumber(target, v);
  for (int32_t c : msg.config) AppendNumber(target, c);
  for (double v : msg.external) AppendNumber(target, v);
}

void ParseJntMsg2String(std::string& speed, std::string& zone, std::string& target, const MoveABSJMsg& msg) {
  AppendSpeedAndZone(speed, zone, msg);
  for (double v : msg.joints) AppendNumber(target, v);
  for (double v : msg.external) AppendNumber(target, v);
}

int TargetRecordSize(TargetRecordKind kind) {
  switch (kind) {
    case TargetRecordKind::Cartesian: return sizeof(DovraRobtargetPos);
    case TargetRecordKind::CartesianOffset: return sizeof(DovraRobtargetPosOff);
    case TargetRecordKind::Joint: return sizeof(DovraJntTargetPos);
  }
  return sizeof(DovraRobtargetPos);
}

int TargetCount(int payload_length, TargetRecordKind kind) {
  if (payload_length <= 0) return 0;
  const int count = payload_length / TargetRecordSize(kind);
  return count > kSdkLineTargets ? kSdkLineTargets : count;
}

bool RobSDKTargetDataAnalysis(const uint8_t* payload, int count, TargetRecordKind kind, AlarmManager& alarms,
                              std::string& speed, std::string& zone, std::string& target) {
  switch (kind) {
    case TargetRecordKind::Cartesian:
      BuildLines<DovraRobtargetPos, MoveLMsg>(
          payload, count, 17, [&](const DovraRobtargetPos& r, MoveLMsg& m) { ParseJntPos2MoveL(r, m, alarms); },
          ParseRobMsg2String, speed, zone, target);
      break;
    case TargetRecordKind::CartesianOffset:
      BuildLines<DovraRobtargetPosOff, MoveLMsg>(
          payload, count, 17, [&](const DovraRobtargetPosOff& r, MoveLMsg& m) { ParseJntPos2MoveLOff(r, m, alarms); },
          ParseRobMsg2String, speed, zone, target);
      break;
    case TargetRecordKind::Joint:
      BuildLines<DovraJntTargetPos, MoveABSJMsg>(
          payload, count, 12, [&](const DovraJntTargetPos& r, MoveABSJMsg& m) { ParseJntPos2Moveabsj(r, m, alarms); },
          ParseJntMsg2String, speed, zone, target);
      break;
  }
  return true;
}

}  // namespace robot_api
