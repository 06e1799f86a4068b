// Pendant commands of tools, work objects, user frames and the base frame, of frame
// measurement and axis calibration, of the motor encoder offsets and the joint
// calibration angles.

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <kdl/frames.hpp>

#include "channel/robot/channel_control.h"
#include "channel/force/force_control_component.h"
#include "channel/controller/robot_controller.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/symbol_record.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/userframe_manager.h"
#include "database/logic/wobj_manager.h"
#include "network/hmi_handler_util.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "util/helper/robot_model_helper.h"

namespace hmi {

namespace {

constexpr double kMmPerM = 1000.0;
constexpr int kEncoderOffsets = 7;
constexpr int kCalibrateAngles = 6;
constexpr const char* kEncoderOffsetName = "SYSTEM_MOTOR_ENCODER_OFFSET";

void Flush() {
  if (Host().sync) Host().sync();
}

// `count` members of type `member_type` of a system variable: an array of at least that
// many, or a plain value when one is asked for. Null when the variable is missing or
// holds something else.
template <class T>
T* Members(SymbolRecord* r, int member_type, int count) {
  if (!r || !r->GetValue()) return nullptr;
  if (r->GetType() == kTypeArray) {
    if (r->GetMemberType() != member_type || r->GetArrayMemberNum() < count) return nullptr;
  } else if (r->GetType() != member_type || count != 1) {
    return nullptr;
  }
  if (r->GetDataSize(0) != static_cast<int>(sizeof(T))) return nullptr;
  return static_cast<T*>(r->GetValue());
}

// Joint counts of the robot types that have fewer than six.
int EncoderJoints(int robot_type) {
  switch (robot_type) {
    case 10:
    case 12:
      return 4;
    case 11:
      return 3;
    default:
      return 6;
  }
}

// The parameter set of mechanical unit `index`, or null.
util::helper::RobotModelHelper* ModelHelper(int index) {
  if (index < 0 || index >= RobotController::kMaxChannels) return nullptr;
  return RobotController::m_mech_robot_model_helper_ptr[index].get();
}

bool UnitBusy(RobotServerSocket& s) {
  // An unknown state counts as busy: nothing is measured or changed then.
  return !s.Peers().m_mu_busy_caller.ready() || s.Peers().m_mu_busy_caller();
}

bool AlwaysErr(RobotServerSocket& s, const HMICmd& cmd, int) { return s.Err(cmd), false; }

bool SetWorkbench(RobotServerSocket& s, const HMICmd& cmd, int) {
  UserFrame* record = new UserFrame(Field<UserFrame>(cmd, 0));
  record->name[sizeof(record->name) - 1] = '\0';
  // The manager takes the record over (it keeps it, or frees it when it has its own).
  if (UserFrameManager::GetInstance()->UpdateUserFrame(record) != rc::db::kDBOk) return s.Err(cmd), false;
  Flush();
  return s.Ack(cmd), true;
}

// Flags of the records are single bytes on the wire; any non-zero byte means true.
bool WireFlag(const HMICmd& cmd, int offset) { return cmd.data[offset] != 0; }

bool SetToolCoord(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "receive HMI_SET_TOOL_COORD command";
  Tool tool;
  std::memcpy(&tool.id, cmd.data, sizeof(tool.id));
  std::memcpy(tool.name, cmd.data + offsetof(Tool, name), sizeof(tool.name));
  tool.name[sizeof(tool.name) - 1] = '\0';
  tool.rob_hold = WireFlag(cmd, offsetof(Tool, rob_hold));
  std::memcpy(&tool.frame, cmd.data + offsetof(Tool, frame), sizeof(tool.frame));
  std::memcpy(&tool.load, cmd.data + offsetof(Tool, load), sizeof(tool.load));
  tool.load.name[sizeof(tool.load.name) - 1] = '\0';
  if (ToolManager::GetInstance()->UpdateTool(tool) != 0) return s.Err(cmd), false;
  Flush();
  HmiPeers& p = s.Peers();
  if (p.m_tool_id.ready() && p.m_tool_id.get() == tool.id && p.m_set_tool_caller.ready()) p.m_set_tool_caller(tool.id);
  return s.Ack(cmd), true;
}

bool SetWobjCoord(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "receive HMI_SET_WOBJ_COORD command";
  Wobj wobj;
  std::memcpy(&wobj.id, cmd.data, sizeof(wobj.id));
  std::memcpy(wobj.name, cmd.data + offsetof(Wobj, name), sizeof(wobj.name));
  wobj.name[sizeof(wobj.name) - 1] = '\0';
  wobj.rob_hold = WireFlag(cmd, offsetof(Wobj, rob_hold));
  wobj.movable = WireFlag(cmd, offsetof(Wobj, movable));
  std::memcpy(wobj.mec_unit, cmd.data + offsetof(Wobj, mec_unit), sizeof(wobj.mec_unit));
  wobj.mec_unit[sizeof(wobj.mec_unit) - 1] = '\0';
  std::memcpy(&wobj.frame, cmd.data + offsetof(Wobj, frame), sizeof(wobj.frame));
  std::memcpy(&wobj.wb_id, cmd.data + offsetof(Wobj, wb_id), sizeof(wobj.wb_id));
  if (WobjManager::GetInstance()->UpdateWobj(wobj) != 0) return s.Err(cmd), false;
  Flush();
  HmiPeers& p = s.Peers();
  if (p.m_wobj_id.ready() && p.m_wobj_id.get() == wobj.id && p.m_set_wobj_caller.ready()) p.m_set_wobj_caller(wobj.id);
  return s.Ack(cmd), true;
}

bool GetBaseFrame(RobotServerSocket& s, const HMICmd& cmd, int) {
  const Pose* pose = Members<Pose>(Variable("ROB_BASE_FRAME"), kTypePose, 1);
  if (!pose) {
    LOG(ERROR) << "Get base frame failed, not exist valid sym record";
    return s.Err(cmd), false;
  }
  CFrame frame;
  frame.x = pose->X;
  frame.y = pose->Y;
  frame.z = pose->Z;
  frame.q1 = pose->Q1;
  frame.q2 = pose->Q2;
  frame.q3 = pose->Q3;
  frame.q4 = pose->Q4;
  return ReplyValue(s, cmd, 243, 0, frame);
}

bool SetBaseFrame(RobotServerSocket& s, const HMICmd& cmd, int) {
  const CFrame in = Field<CFrame>(cmd, 0);
  LOG(INFO) << "Recv HMI Set base frame command";
  LOG(INFO) << "P:[" << in.x << "," << in.y << "," << in.z << "], Q:[" << in.q1 << "," << in.q2 << "," << in.q3 << ","
            << in.q4 << "]";
  SymbolRecord* frame = Variable("ROB_BASE_FRAME");
  if (!Members<Pose>(frame, kTypePose, 1) || NonFiniteField(in) != nullptr) {
    LOG(ERROR) << "HMI_SET_BASE_FRAME failed1";
    return s.Err(cmd), false;
  }
  VariableChange change;
  Pose* pose = Members<Pose>(&change.Edit(*frame), kTypePose, 1);
  pose->X = in.x;
  pose->Y = in.y;
  pose->Z = in.z;
  pose->Q1 = in.q1;
  pose->Q2 = in.q2;
  pose->Q3 = in.q3;
  pose->Q4 = in.q4;
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "HMI_SET_BASE_FRAME failed2";
    return s.Err(cmd), false;
  }
  Flush();
  return s.Ack(cmd), true;
}

bool SaveCurrentJoint(RobotServerSocket& s, const HMICmd& cmd, int) {
  MechanicalUnit* mu = ChannelControl::Instance()->GetActiveMU();
  if (!mu || !mu->SaveKinematicData(Field<int32_t>(cmd, 0))) {
    LOG(ERROR) << "save current joints position failed!";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

int32_t* EncoderOffsets(SymbolRecord* r = Variable(kEncoderOffsetName)) {
  int32_t* offsets = Members<int32_t>(r, kTypeInt, kEncoderOffsets);
  if (!offsets) LOG(ERROR) << "system variable " << kEncoderOffsetName << " not found";
  return offsets;
}

bool GetEncoderData(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  const int32_t* offsets = EncoderOffsets();
  if (!offsets) return s.Err(cmd), false;
  // All seven for a six-joint arm (the seventh is the track's); the joints a smaller arm
  // lacks are sent as 0.
  int32_t out[kEncoderOffsets] = {};
  const int joints = EncoderJoints(robot_type) == 6 ? kEncoderOffsets : EncoderJoints(robot_type);
  std::copy(offsets, offsets + joints, out);
  s.SendResponse(cmd.tag, 83, cmd.arg, out, sizeof(out));
  return true;
}

bool SetEncoderData(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* stored = Variable(kEncoderOffsetName);
  if (!EncoderOffsets(stored)) return s.Err(cmd), false;
  VariableChange change;
  std::memcpy(EncoderOffsets(&change.Edit(*stored)), cmd.data, kEncoderOffsets * sizeof(int32_t));
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "write mechanical variable SYSTEM_MOTOR_ENCODER_OFFSET failed!";
    return s.Err(cmd), false;
  }
  Flush();
  return s.Ack(cmd), true;
}

// The offset within one motor turn: the remainder with the sign of the offset. Without a
// resolution there is no turn to reduce to, and 0 is sent.
int32_t PulseValue(int32_t offset, int32_t resolution) {
  if (resolution == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(offset) % static_cast<int64_t>(resolution));
}

bool GetEncoderPulseValue(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  const int32_t* offsets = EncoderOffsets();
  if (!offsets) return s.Err(cmd), false;
  const int joints = EncoderJoints(robot_type);
  util::helper::RobotModelHelper* helper = ModelHelper(0);
  const std::vector<int> no_resolutions;
  const std::vector<int>& resolutions =
      helper ? helper->GetRobotModelCfgParam().joint_encoder_resolution : no_resolutions;
  int32_t out[6] = {};
  for (int i = 0; i < joints; ++i) {
    const int32_t resolution = i < static_cast<int>(resolutions.size()) ? resolutions[i] : 0;
    if (resolution == 0) LOG(ERROR) << "No encoder resolution of joint " << i + 1;
    out[i] = PulseValue(offsets[i], resolution);
  }
  LOG(INFO) << "Encoder offsets: " << offsets[0] << ", " << offsets[1] << ", " << offsets[2] << ", " << offsets[3];
  s.SendResponse(cmd.tag, 275, cmd.arg, out, static_cast<int>(joints * sizeof(int32_t)));
  return true;
}

bool GetCalibrateAngle(RobotServerSocket& s, const HMICmd& cmd, int) {
  util::helper::RobotModelHelper* helper = ModelHelper(0);
  if (!helper) return s.Err(cmd), false;
  configuration::param_mgr::RobotParamManager* file = helper->SaveRobotModelCfgParam().get();
  // The angles are read under the parameter file's lock, which their change holds.
  const std::unique_lock<std::mutex> lock =
      file ? std::unique_lock<std::mutex>(file->Mutex()) : std::unique_lock<std::mutex>();
  const std::vector<double>& angles = helper->GetRobotModelCfgParam().joint_calibrate_angle;
  double out[kCalibrateAngles] = {};
  std::copy(angles.begin(), angles.begin() + std::min<size_t>(angles.size(), kCalibrateAngles), out);
  s.SendResponse(cmd.tag, 276, cmd.arg, out, sizeof(out));
  return true;
}

// The first n payload values (n: the robot's axis count) replace the stored angles. The
// stored list keeps its length: the parameter file is checked against the robot's joint
// count at start, and a list of another length would make it unusable.
bool SetCalibrateAngle(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI Set calibrate angle command";
  if (UnitBusy(s)) return s.Err(cmd, 1), false;
  util::helper::RobotModelHelper* helper = ModelHelper(cmd.arg);
  const int n = s.AxisNum();
  if (!helper || !helper->SaveRobotModelCfgParam() || n <= 0 || cmd.len < n * static_cast<int>(sizeof(double)) ||
      helper->GetRobotModelCfgParam().joint_calibrate_angle.empty()) {
    LOG(ERROR) << "Set calibrate angle failed, mechanical unit " << cmd.arg;
    return s.Err(cmd), false;
  }
  // The model takes the angles once the parameter file holds them: a save that fails
  // answers the error and changes nothing.
  configuration::param_mgr::RobotParamManager::Change change(*helper->SaveRobotModelCfgParam());
  std::vector<double>& angles = helper->GetRobotModelCfgParam().joint_calibrate_angle;
  std::vector<double> values = angles;
  std::memcpy(values.data(), cmd.data, std::min(values.size(), static_cast<size_t>(n)) * sizeof(double));
  change->SetJointCalibrateAngle(values.data(), static_cast<uint32_t>(values.size()));
  if (!change.Save(configuration::param_mgr::CFG_FILE_ENCRYPTED)) return s.Err(cmd), false;
  std::copy(values.begin(), values.end(), angles.begin());
  Flush();
  return s.Ack(cmd), true;
}

// --- frame measurement and axis calibration -------------------------------------------

// Taught joint points as the robot unit reads them: `count` points of 6 values, or 7 with
// the track, copied from the payload at `offset`. Empty when the payload is too short.
std::vector<double> TaughtPoints(const HMICmd& cmd, int offset, int count, bool track) {
  const size_t values = static_cast<size_t>(count) * (track ? 7 : 6);
  if (cmd.len < offset + static_cast<int>(values * sizeof(double))) return {};
  std::vector<double> points(values);
  std::memcpy(points.data(), cmd.data + offset, values * sizeof(double));
  return points;
}

// `count` ERobJoint records from the payload at `offset` (empty when too short).
std::vector<ERobJoint> JointRecords(const HMICmd& cmd, int offset, int count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(ERobJoint);
  if (cmd.len < offset + static_cast<int>(bytes)) return {};
  std::vector<ERobJoint> points(static_cast<size_t>(count));
  std::memcpy(static_cast<void*>(points.data()), cmd.data + offset, bytes);
  return points;
}

int ToolPointCount(int method) {
  switch (method) {
    case 5:
      return 3;
    case 6:
      return 4;
    case 7:
      return 6;
    default:  // 12
      return 2;
  }
}

#pragma pack(push, 4)
struct ToolResult {
  CFrame frame;
  double errors[3];
};
static_assert(sizeof(ToolResult) == 108, "tool measurement reply is 108 bytes");
struct BaseResult {
  CFrame frame;
  Pos errors;
  GravityVector gravity;
};
static_assert(sizeof(BaseResult) == 132, "base frame measurement reply is 132 bytes");
struct ConveyorFrames {
  CFrame base;
  CFrame user;
};
static_assert(sizeof(ConveyorFrames) == 168, "conveyor frames reply is 168 bytes");
#pragma pack(pop)

constexpr int kCameraPoints = 9;

// Carries out method `method` of id 31 once the unit, the mode and the method are known
// to allow it. False with the HMI_ERR already sent.
bool Measure(RobotServerSocket& s, const HMICmd& cmd, int method) {
  HmiPeers& p = s.Peers();
  const bool track = p.m_track_enable_signal.ready() && p.m_track_enable_signal.get();
  const auto failed = [&](const char* log) {
    if (log) LOG(ERROR) << log;
    return s.Err(cmd, 1), false;
  };
  const auto short_payload = [&]() {
    LOG(ERROR) << "Calibration method " << method << ": payload of " << cmd.len << " bytes is too short";
    return s.Err(cmd), false;
  };
  switch (method) {
    case 0:
    case 11: {
      if (cmd.len < 4) return short_payload();
      // The new offset is in use only once stored: a calibration that is not (a full disk,
      // an axis the robot lacks) answers the error.
      auto& caller = method == 0 ? p.m_soft_calib_axis_caller : p.m_calib_axis_caller;
      if (!caller.ready() || !caller(Field<int32_t>(cmd, 0))) return s.Err(cmd), false;
      s.Ack(cmd);
      Flush();
      return true;
    }
    case 1: {
      LOG(INFO) << "receive THREE_POINT_CALIBRAT_USER_COOR command";
      std::vector<double> points = TaughtPoints(cmd, 1, 3, track);
      if (points.empty()) return short_payload();
      CFrame result;
      if (!p.m_measure_userframe_caller.ready() ||
          p.m_measure_userframe_caller(points.data(), 1, result, nullptr) != 0) {
        return failed(nullptr);
      }
      return ReplyValue(s, cmd, 31, 1, result);
    }
    case 3:
    case 13: {
      LOG(INFO) << (method == 3 ? "receive THREE_POINT_CALIBRAT_WOBJ_COOR command"
                                : "receive ONE_POINT_CALIBRAT_WOBJ_COOR command");
      std::vector<double> points = TaughtPoints(cmd, 1, 3, track);
      const int reference_at = 1 + static_cast<int>(points.size() * sizeof(double));
      if (points.empty() || cmd.len < reference_at + static_cast<int>(sizeof(CFrame))) return short_payload();
      const CFrame reference = Field<CFrame>(cmd, reference_at);
      auto& caller = WireFlag(cmd, 0) ? p.m_measure_held_wobj_caller : p.m_measure_wobj_caller;
      CFrame result;
      if (!caller.ready() || caller(points.data(), method, reference, result, nullptr) != 0) return failed(nullptr);
      return ReplyValue(s, cmd, 31, static_cast<uint16_t>(method), result);
    }
    case 5:
    case 6:
    case 7:
    case 12: {
      std::vector<double> points = TaughtPoints(cmd, 1, ToolPointCount(method), track);
      if (points.empty()) return short_payload();
      auto& caller = WireFlag(cmd, 0) ? p.m_measure_tool_caller : p.m_measure_stationary_tool_caller;
      ToolResult result{CFrame(), {0.0, 0.0, 0.0}};
      if (!caller.ready() || caller(points.data(), method, result.frame, result.errors) != 0) return failed(nullptr);
      return ReplyValue(s, cmd, 31, static_cast<uint16_t>(method), result);
    }
    case 8: {
      const std::vector<ERobJoint> points = JointRecords(cmd, sizeof(Pos), 6);
      if (points.empty()) return short_payload();
      Pos known = Field<Pos>(cmd, 0);
      known.x /= kMmPerM;
      known.y /= kMmPerM;
      known.z /= kMmPerM;
      BaseResult result;
      if (!p.m_measure_base_frame_caller.ready() ||
          p.m_measure_base_frame_caller(points.data(), known, result.frame, result.errors, result.gravity) != 0) {
        return failed("Base frame calib failed");
      }
      result.frame.x *= kMmPerM;
      result.frame.y *= kMmPerM;
      result.frame.z *= kMmPerM;
      return ReplyValue(s, cmd, 31, 8, result);
    }
    case 9: {
      const std::vector<ERobJoint> taught = JointRecords(cmd, sizeof(int32_t), 4);
      if (taught.empty()) return short_payload();
      const ERobJoint base_points[3] = {taught[0], taught[1], taught[3]};
      const ERobJoint user_points[3] = {taught[1], taught[2], taught[3]};
      ConveyorFrames result;
      if (!p.m_measure_conveyor_frame_caller.ready() ||
          p.m_measure_conveyor_frame_caller(base_points, user_points, result.base, result.user) != 0) {
        return failed("Calib conveyor frame failed");
      }
      return ReplyValue(s, cmd, 31, 9, result);
    }
    case 10: {
      const std::vector<ERobJoint> points = JointRecords(cmd, sizeof(int32_t), kCameraPoints);
      const int travel_at = static_cast<int>(sizeof(int32_t) + kCameraPoints * sizeof(ERobJoint));
      if (points.empty() || cmd.len < travel_at + static_cast<int>(sizeof(double))) return short_payload();
      ConveyorPara conveyor;
      if (!ConveyorParaManager::ReadConveyor(Field<int32_t>(cmd, 0), conveyor)) {
        return failed("Calib conveyor camera pixel failed, invalid conveyor");
      }
      KDL::Frame frame;
      CFrameToKDLFrame(conveyor.base_frame, frame);
      KDL::Vector found[kCameraPoints];
      if (!p.m_conveyor_pixel_pos_caller.ready() ||
          p.m_conveyor_pixel_pos_caller(points.data(), frame, Field<double>(cmd, travel_at), found) != 0) {
        return failed("Calib conveyor camera pixel failed");
      }
      double out[2 * kCameraPoints];
      for (int i = 0; i < kCameraPoints; ++i) {
        out[2 * i] = found[i].x() * kMmPerM;
        out[2 * i + 1] = found[i].y() * kMmPerM;
      }
      s.SendResponse(cmd.tag, 31, 10, out, sizeof(out));
      return true;
    }
    default:
      return s.Err(cmd, 2), false;
  }
}

bool Calibrate(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "receive HMI_CALIBRATE command";
  if (UnitBusy(s)) return s.Err(cmd, 1), false;
  if (ControlMode() != 0) return s.Err(cmd, 2), false;
  if (s.Peers().m_prog_reset_caller.ready()) s.Peers().m_prog_reset_caller();
  LOG(INFO) << "ext[" << cmd.arg << "]";
  return Measure(s, cmd, cmd.arg);
}

}  // namespace

void RegisterFrameHandlers() {
  RegisterHandler(13, AlwaysErr);
  RegisterHandler(14, AlwaysErr);
  RegisterHandler(31, Calibrate);
  RegisterHandler(52, AlwaysErr);
  RegisterHandler(53, SetWorkbench, sizeof(UserFrame));
  RegisterHandler(54, SetToolCoord, sizeof(Tool));
  RegisterHandler(55, SetWobjCoord, sizeof(Wobj));
  RegisterHandler(70, SaveCurrentJoint, 4);
  RegisterHandler(83, GetEncoderData);
  RegisterHandler(84, SetEncoderData, kEncoderOffsets * sizeof(int32_t));
  RegisterHandler(243, GetBaseFrame);
  RegisterHandler(244, SetBaseFrame, sizeof(CFrame));
  RegisterHandler(275, GetEncoderPulseValue);
  RegisterHandler(276, GetCalibrateAngle);
  RegisterHandler(277, SetCalibrateAngle);
}

}  // namespace hmi
