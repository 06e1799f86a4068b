// Pendant commands of hand guiding and lead-through: the zero-force limits, sampled
// lead-through teaching ("DragDemoRecur") and recorded lead-through projects
// ("DragReplayTimeBased"). The components exist only for the arm types 1 and 2; on any
// other robot these commands are consumed without a reply (the project list and the
// error clearing excepted).

#include <glog/logging.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "channel/controller/robot_controller.h"
#include "channel/drag_teach/replay_path_calculator.h"
#include "database/logic/ontology_para_manager.h"
#include "network/hmi_handler_util.h"
#include "util/helper/robot_model_helper.h"

namespace hmi {
namespace {

constexpr int kRobotMotorOn = 2;
constexpr size_t kProjectNameField = 31;  // width of a name in the project list
constexpr int kFrictionFactors = 6;

// 12 bytes: path resolution, then the largest number of recorded points.
#pragma pack(push, 4)
struct TeachingPara {
  double path_resolution;
  int32_t max_points;
};
#pragma pack(pop)
static_assert(sizeof(TeachingPara) == 12, "TeachingPara image is 12 bytes");
static_assert(sizeof(ERobJoint) == 96, "ERobJoint image is 96 bytes");

// The pendant byte of payload 0 as a switch.
bool Switch(const HMICmd& cmd) { return Field<uint8_t>(cmd, 0) != 0; }

// Hands the zero-force limits to "ZeroForceController", in the order it takes them.
void ApplyZeroForce(HmiPeers& p, const LeadThroughProgPara& para) {
  p.m_set_lead_cart_vel_limit(para.cart_velocity_limit);
  p.m_set_lead_jnt_vel_limit_factor(para.joint_velocity_limit);
  p.m_set_lead_correction_factor(
      std::vector<double>(para.friction_correction, para.friction_correction + kFrictionFactors));
  p.m_set_lead_saturation_factor(para.torque_saturation_factor);
}

bool SetZeroForcePara(RobotServerSocket& s, const HMICmd& cmd, int) {
  LeadThroughProgPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  if (!OntologyParaManager::Instance()->UpdateZeroForcePara(para)) {
    LOG(ERROR) << "HMI set zero force para failed";
    return s.Err(cmd), false;
  }
  ApplyZeroForce(s.Peers(), para);
  if (Host().sync) Host().sync();
  return s.Ack(cmd), true;
}

// The lead-through defaults of the first unit's robot model; false when the model
// configuration holds none.
bool ModelZeroForceDefaults(LeadThroughProgPara& para) {
  util::helper::RobotModelHelper* helper = RobotController::m_mech_robot_model_helper_ptr[0].get();
  if (!helper) return false;
  const util::helper::RobotModelConfiguration& model = helper->GetRobotModelCfgParam();
  if (model.load_velocity_limit_cartesian.empty() || model.load_velocity_limit_joint.empty() ||
      model.load_saturation_factor_torque.empty() || model.load_correction_factor_friction.empty()) {
    return false;
  }
  std::memset(&para, 0, sizeof(para));
  para.cart_velocity_limit = model.load_velocity_limit_cartesian[0];
  para.joint_velocity_limit = model.load_velocity_limit_joint[0];
  para.torque_saturation_factor = model.load_saturation_factor_torque[0];
  for (size_t i = 0; i < model.load_correction_factor_friction.size() && i < kFrictionFactors; ++i)
    para.friction_correction[i] = model.load_correction_factor_friction[i];
  return true;
}

bool GetZeroForcePara(RobotServerSocket& s, const HMICmd& cmd, int) {
  OntologyParaManager& manager = *OntologyParaManager::Instance();
  if (cmd.arg == 1) return ReplyValue(s, cmd, 114, 1, *manager.GetZeroForcePara());
  if (cmd.arg != 0) {
    LOG(ERROR) << "Unknown zero force para request[" << cmd.arg << "]";
    return s.Err(cmd), false;
  }
  LeadThroughProgPara para;
  if (!ModelZeroForceDefaults(para)) {
    LOG(ERROR) << "No lead-through defaults in the robot model configuration";
    return s.Err(cmd), false;
  }
  if (!manager.UpdateZeroForcePara(para)) {
    LOG(ERROR) << "Update zero force para failed in default mode";
    return s.Err(cmd), false;
  }
  ApplyZeroForce(s.Peers(), para);
  if (Host().sync) Host().sync();
  return ReplyValue(s, cmd, 114, 0, para);
}

// Lead-through teaching.

bool GetTeachingPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* resolution = Variable("PATH_RESOLUTION");
  SymbolRecord* points = Variable("MAX_RECORD_PP_NUM");
  double path_resolution = 0.0;  // read aside: the record's double may lie at a 4-byte address
  int32_t max_points = 0;
  if (!resolution || !points || !GetScalar(*resolution, path_resolution) || !GetScalar(*points, max_points)) {
    LOG(ERROR) << "system variable PATH_RESOLUTION or MAX_RECORD_PP_NUM not found";
    return s.Err(cmd), false;
  }
  TeachingPara para{};
  para.path_resolution = path_resolution;
  para.max_points = max_points;
  return ReplyValue(s, cmd, 162, 0, para);
}

bool SetTeachingState(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(INFO) << "Setting change: Lead through teaching state[" << cmd.arg << "]";
  if (cmd.arg != 0) {
    if (cmd.len < static_cast<int>(sizeof(TeachingPara))) {
      LOG(ERROR) << "Lead through teaching parameters missing";
      return s.Err(cmd), false;
    }
    const double resolution = Field<double>(cmd, 0);
    const int32_t max_points = Field<int32_t>(cmd, 8);
    // The recorder's memory grows with the points recorded up to this capacity: one it
    // cannot hold is refused before a recording starts.
    if (!ReplayPathCalculator::ValidSetting(resolution, max_points)) {
      LOG(ERROR) << "Lead through teaching parameters refused: resolution " << resolution << ", " << max_points
                 << " points (1 to " << ReplayPathCalculator::kMaxCapacity << ")";
      return s.Err(cmd), false;
    }
    p.m_set_drag_demo_recur_param_caller(resolution, max_points);
    p.m_start_sampling_record_caller.send();
  } else {
    p.m_stop_sampling_record_caller.send();
  }
  s.SendResponse(cmd.tag, 163, 0, nullptr, 0);
  return true;
}

bool SetTeachingPlayback(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  if (!Switch(cmd)) {
    p.m_stop_replay_caller.send();
    s.SendResponse(cmd.tag, 164, 0, nullptr, 0);
    return true;
  }
  if (p.m_rob_state.get() != kRobotMotorOn) return ReplyValue(s, cmd, 164, 0, int32_t{2}), false;
  if (p.m_start_replay_caller() != 0) return ReplyValue(s, cmd, 164, 0, int32_t{1}), false;
  s.SendResponse(cmd.tag, 164, 0, nullptr, 0);
  return true;
}

bool GetBufferPercent(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t used = 100 - static_cast<int32_t>(s.Peers().m_get_buffer_left_caller() * 100);
  return ReplyValue(s, cmd, 165, 0, used);
}

bool GetSamplingAmount(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 166, 0, static_cast<uint32_t>(s.Peers().m_get_replay_path_num_caller()));
}

bool GetSamplingValues(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::vector<ERobJoint> points = s.Peers().m_get_replay_path_values_caller();
  s.SendResponse(cmd.tag, 167, 0, points.data(), static_cast<int>(points.size() * sizeof(ERobJoint)));
  return true;
}

bool GetPlaybackLine(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 168, 0, static_cast<int32_t>(s.Peers().m_move_line_num.get()));
}

bool GetTeachingSpeed(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string speed = s.Peers().m_get_predefined_speed_caller();
  s.SendResponse(cmd.tag, 169, 0, speed.c_str(), static_cast<int>(speed.size() + 1));
  return true;
}

// Lead-through projects.

bool GetProjects(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  std::string list;
  if (p.m_get_replay_projects.ready()) {
    const std::vector<std::string> names = p.m_get_replay_projects();
    list.reserve(names.size() * kProjectNameField);
    for (const std::string& name : names) {
      std::string field = name.substr(0, kProjectNameField);
      field.resize(kProjectNameField, '\0');
      list += field;
    }
  }
  s.SendResponse(cmd.tag, 182, 0, list.data(), static_cast<int>(list.size()));
  return true;
}

// The project name of a payload, checked before it reaches the component's files.
bool ProjectName(const HMICmd& cmd, int offset, int width, std::string& name) {
  name = PayloadText(cmd, offset, width);
  if (IsPlainName(name)) return true;  // a project names its files in the replay folder
  LOG(ERROR) << "Invalid lead through project name[" << name << "]";
  return false;
}

bool GetProjectSetting(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::string name;
  if (!ProjectName(cmd, 0, cmd.len, name)) return s.Err(cmd), false;
  s.Peers().m_get_replay_project_para.send(name);  // answers with notification 200
  return s.Ack(cmd), true;
}

bool OperateProject(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  switch (cmd.arg) {
    case 0: {
      std::string name;
      if (!ProjectName(cmd, 0, cmd.len, name)) return s.Err(cmd), false;
      p.m_delete_replay_project(name);
      break;
    }
    case 1:
      p.m_cancel_replay_project.send();
      break;
    case 2:
      p.m_save_replay_project.send();
      break;
    default:
      return true;  // no reply
  }
  return s.Ack(cmd), true;
}

bool SetProjectPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  LeadThroughProjPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  std::string name;
  if (!ProjectName(cmd, offsetof(LeadThroughProjPara, proj_name), sizeof(para.proj_name), name))
    return s.Err(cmd), false;
  // Text fields end inside their width whatever the pendant sent.
  para.do_source[sizeof(para.do_source) - 1] = '\0';
  para.do_name[sizeof(para.do_name) - 1] = '\0';
  para.record_signal[sizeof(para.record_signal) - 1] = '\0';
  para.proj_name[sizeof(para.proj_name) - 1] = '\0';
  s.Peers().m_create_replay_project.send(para);
  return s.Ack(cmd), true;
}

bool SetProjectRunPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  LeadThroughProjRunPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  para.start_signal[sizeof(para.start_signal) - 1] = '\0';
  para.continue_signal[sizeof(para.continue_signal) - 1] = '\0';
  para.finish_signal[sizeof(para.finish_signal) - 1] = '\0';
  s.Peers().m_set_replay_proj_run_para.send(para);
  return s.Ack(cmd), true;
}

bool GetTimePercent(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 187, 0, static_cast<int32_t>(s.Peers().m_get_record_time_percent()));
}

// Answers a start or stop of the component: its own id when it took it, else HMI_ERR
// with its code.
bool ControlAnswer(RobotServerSocket& s, const HMICmd& cmd, int code) {
  if (code != 0) return s.Err(cmd, static_cast<uint16_t>(code)), false;
  s.SendResponse(cmd.tag, cmd.id, 0, nullptr, 0);
  return true;
}

bool SetRecordState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ControlAnswer(s, cmd, s.Peers().m_control_record_state(Switch(cmd)));
}

bool ClearRecord(RobotServerSocket& s, const HMICmd& cmd, int) {
  s.Peers().m_clear_replay_record.send();
  return s.Ack(cmd), true;
}

bool SetReplayState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ControlAnswer(s, cmd, s.Peers().m_control_replay_state(Switch(cmd)));
}

bool GetPlaybackPercent(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 191, 0, static_cast<int32_t>(s.Peers().m_get_replay_path_percent() * 100));
}

bool SetProjectRunState(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  const bool start = Switch(cmd);
  const int code = p.m_control_run_project_state(start);
  if (code == 0 && start && !p.m_drag_replay_time_based_is_running()) p.m_start_drag_replay_time_based.send();
  return ControlAnswer(s, cmd, code);
}

bool GetRunMaxRatio(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 194, 0, static_cast<double>(s.Peers().m_get_replay_max_ratio()));
}

bool SetRunSignalListen(RobotServerSocket& s, const HMICmd& cmd, int) {
  s.Peers().m_control_run_proj_listen_state.send(Switch(cmd));
  return s.Ack(cmd), true;
}

bool ClearLeadThroughError(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  if (p.m_clear_drag_replay_error_state.ready()) p.m_clear_drag_replay_error_state.send();
  return s.Ack(cmd), true;
}

}  // namespace

void RegisterGuideHandlers() {
  const Types arm = Types::kArm12;  // consumed without a reply on other robots
  RegisterHandler(113, SetZeroForcePara, sizeof(LeadThroughProgPara), arm);
  RegisterHandler(114, GetZeroForcePara, 0, arm);
  RegisterHandler(162, GetTeachingPara, 0, arm);
  RegisterHandler(163, SetTeachingState, 0, arm);
  RegisterHandler(164, SetTeachingPlayback, 1, arm);
  RegisterHandler(165, GetBufferPercent, 0, arm);
  RegisterHandler(166, GetSamplingAmount, 0, arm);
  RegisterHandler(167, GetSamplingValues, 0, arm);
  RegisterHandler(168, GetPlaybackLine, 0, arm);
  RegisterHandler(169, GetTeachingSpeed, 0, arm);
  RegisterHandler(182, GetProjects);
  RegisterHandler(183, GetProjectSetting, 0, arm);
  RegisterHandler(184, OperateProject, 0, arm);
  RegisterHandler(185, SetProjectPara, sizeof(LeadThroughProjPara), arm);
  RegisterHandler(186, SetProjectRunPara, sizeof(LeadThroughProjRunPara), arm);
  RegisterHandler(187, GetTimePercent, 0, arm);
  RegisterHandler(188, SetRecordState, 1, arm);
  RegisterHandler(189, ClearRecord, 0, arm);
  RegisterHandler(190, SetReplayState, 1, arm);
  RegisterHandler(191, GetPlaybackPercent, 0, arm);
  RegisterHandler(193, SetProjectRunState, 1, arm);
  RegisterHandler(194, GetRunMaxRatio, 0, arm);
  RegisterHandler(196, SetRunSignalListen, 1, arm);
  RegisterHandler(198, ClearLeadThroughError);
}

}  // namespace hmi
