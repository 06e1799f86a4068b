#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include <glog/logging.h>
#include <json/json.h>

#include "compiler/symbol_record_struct.h"
#include "database/logic/frame_record.h"
#include "database/logic/pose_records.h"
#include "model/conf_data.h"
#include "model/rob_dimensions.h"
#include "planning/slip_data.h"

// JSON forms of the stored records and values: the value column of the named-variable
// tables, the pose columns of the pallet tables and the status answer of the user
// socket protocol. Writers never fail; readers return false on a missing or mistyped
// member (see the reader of each type for what it has written by then).

#pragma pack(push, 4)
// Plain records that exist only in their JSON form.
struct SystemConfig {
  char last_prj[80] = {0};
  char log_path[80] = {0};
  char trace_path[80] = {0};
  bool simu_mode = false;
};
struct SpeedData {
  double per = 0.0;
  double tcp = 0.0;
  double ori = 0.0;
  double exj_r = 0.0;
  double exj_l = 0.0;
};
struct JointInt {
  int32_t data[6] = {0, 0, 0, 0, 0, 0};
};
struct JointData {
  double data[6] = {0, 0, 0, 0, 0, 0};
};
// Robot joints and external joints.
struct ERobJoint {
  double rob_joint[6] = {0, 0, 0, 0, 0, 0};
  double ext_joint[6] = {0, 0, 0, 0, 0, 0};
};
// Robot pose with external joints.
struct ERobPose {
  RobPose rob_pose;
  double ext_joint[6] = {0, 0, 0, 0, 0, 0};
};
// Joint position and the matching robot pose.
struct Position {
  ERobJoint joint_pos;
  RobPose rob_pose;
};
#pragma pack(pop)

// Status answer of the user socket protocol (written only).
struct SocketRequestInfo {
  std::string motor_state;
  std::string control_mode;
  std::string program_state;
  std::string jnt_pos;
  std::string jnt_vel;
  std::string robot_running_state;
  std::string alarm_info;
};

namespace rc {
namespace formatter {

typedef double Double6[6];

class JsonSerialization {
 public:
  JsonSerialization() {}
  virtual ~JsonSerialization() {}

  template <typename T>
  static Json::Value GenerateJson(const T& record);

  // A JSON array of GenerateJson of each item, in jsoncpp's styled form (ends with a
  // line break); the empty text for no items.
  template <typename T>
  static std::string Serialize(const T* items, unsigned int count) {
    if (items == nullptr || count == 0) return std::string();
    Json::Value array(Json::arrayValue);
    for (unsigned int i = 0; i < count; ++i) array.append(GenerateJson<T>(items[i]));
    return StyledText(array);
  }

  // One record in jsoncpp's styled form.
  template <typename T>
  static std::string Serialize(const T& item) {
    return StyledText(GenerateJson<T>(item));
  }

  static std::string StyledText(const Json::Value& value);
};

class JsonDeserialization {
 public:
  JsonDeserialization() {}
  virtual ~JsonDeserialization() {}

  template <typename T>
  static bool ParseJsonData(const Json::Value& value, T& record);

  // Parses `text` (comments allowed): an array of exactly `count` elements, each read
  // into `out` in order. The first failing element is logged and ends the read; the
  // earlier elements stay written.
  template <typename T>
  static bool Deserialize(const std::string& text, T* out, unsigned int count) {
    if (out == nullptr) return false;
    Json::Value root;
    if (!Parse(text, root)) return false;
    if (!root.isArray() || root.size() != count) return false;
    for (unsigned int i = 0; i < count; ++i) {
      if (!ParseJsonData<T>(root[i], out[i])) {
        LOG(ERROR) << "Invalid [" << typeid(T).name() << "]data:" << CompactText(root[i]);
        return false;
      }
    }
    return true;
  }

  // One record from its own text.
  template <typename T>
  static bool Deserialize(const std::string& text, T& out) {
    Json::Value root;
    if (!Parse(text, root)) return false;
    if (!ParseJsonData<T>(root, out)) {
      LOG(ERROR) << "Invalid [" << typeid(T).name() << "]data:" << text;
      return false;
    }
    return true;
  }

  // jsoncpp's reader with comments allowed; a parse error is logged.
  static bool Parse(const std::string& text, Json::Value& root);
  static std::string CompactText(const Json::Value& value);
};

// Copies a text into a fixed field of `size` bytes: at most size - 1 characters, always
// NUL-terminated.
void CopyText(const std::string& text, char* field, size_t size);

// Writers and readers of each type.
#define RC_FORMATTER_TYPE(T)                                             \
  template <>                                                            \
  Json::Value JsonSerialization::GenerateJson<T>(const T& record);       \
  template <>                                                            \
  bool JsonDeserialization::ParseJsonData<T>(const Json::Value& value, T& record);

RC_FORMATTER_TYPE(int)
RC_FORMATTER_TYPE(bool)
RC_FORMATTER_TYPE(double)
RC_FORMATTER_TYPE(std::string)
RC_FORMATTER_TYPE(Pos)
RC_FORMATTER_TYPE(Orient)
RC_FORMATTER_TYPE(CFrame)
RC_FORMATTER_TYPE(Load)
RC_FORMATTER_TYPE(Tool)
RC_FORMATTER_TYPE(Wobj)
RC_FORMATTER_TYPE(UserFrame)
RC_FORMATTER_TYPE(Model::ConfData)
RC_FORMATTER_TYPE(RobPose)
RC_FORMATTER_TYPE(Rob_Pos_Struct)
RC_FORMATTER_TYPE(Velocity_Struct)
RC_FORMATTER_TYPE(Joint_Pos_Struct)
RC_FORMATTER_TYPE(Slip_Struct)
RC_FORMATTER_TYPE(Pose)
RC_FORMATTER_TYPE(SystemConfig)
RC_FORMATTER_TYPE(SpeedData)
RC_FORMATTER_TYPE(JointInt)
RC_FORMATTER_TYPE(JointData)
RC_FORMATTER_TYPE(Double6)
RC_FORMATTER_TYPE(ERobJoint)
RC_FORMATTER_TYPE(ERobPose)
RC_FORMATTER_TYPE(Position)
RC_FORMATTER_TYPE(Model::RobDimensions)
RC_FORMATTER_TYPE(Planning::SlipData)
#undef RC_FORMATTER_TYPE

template <>
Json::Value JsonSerialization::GenerateJson<SocketRequestInfo>(const SocketRequestInfo& record);

}  // namespace formatter
}  // namespace rc
