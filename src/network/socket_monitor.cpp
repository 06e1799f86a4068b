// The monitor family of the socket command mode: positions, velocities, torques, states,
// alarms, collision and home state, force data and I/O values. It changes nothing and
// takes no lock.

#include <cmath>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <glog/logging.h>

#include "channel/force/force_control_component.h"  // ForceSensorMonitorData
#include "channel/robot/mechanical_unit.h"
#include "channel/robot/robot_state.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/collision_detection_para_manager.h"
#include "network/socket_common.h"
#include "network/socket_environment.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kMToMm = 1000.0;
constexpr int kRobotTypeLinearThirdJoint = 10;
constexpr int kRobotTypeFourJoints = 12;
constexpr int kCollisionReacting = 2;
constexpr unsigned kHomeJoints = 7;
constexpr double kHomeTolerance = 0.001;  // added to each joint's allowed deviation
const char* const kUnknownSignal = "-9999";

enum JointKind { kPositions, kVelocities, kTorques };


}  // namespace

// Joint values of one request kind as the answer writes them: robot joints (index below
// the axis count) in degrees, or millimetres for the linear third joint of type 10; the
// axes beyond in millimetres (positions) or unchanged; inside all_info the positions of
// those axes stay unchanged.
std::string SocketCommon::JointList(const std::vector<double>& values, int kind, bool all_info) {
  const size_t n = static_cast<size_t>(std::max(0, m_axis_num.load()));
  const int mech_type = m_mech_type.get();
  std::vector<double> converted(values);
  for (size_t i = 0; i < converted.size(); ++i) {
    if (kind == kTorques) break;
    if (i < n) {
      const bool linear = kind == kPositions && !all_info && i == 2 && mech_type == kRobotTypeLinearThirdJoint;
      converted[i] *= linear ? kMToMm : kRadToDeg;
    } else if (kind == kPositions && !all_info) {
      converted[i] *= kMToMm;
    }
  }
  return FixedList(converted, kind == kVelocities ? 2 : 4);
}

bool SocketCommon::AnswerJoints(const std::string& prefix, int kind) {
  MechanicalUnit* unit = m_env.ActiveUnit();
  if (unit == nullptr) return true;  // nothing to read without an active unit
  unit->updateJointData();
  const RTT::Attribute<std::vector<double>>& source =
      kind == kPositions ? m_joint_pos_vec : kind == kVelocities ? m_joint_vel_vec : m_joint_trq_vec;
  SendStrMsg(prefix + JointList(source.get(), kind, false));
  return true;
}

bool SocketCommon::AnswerCartesian(const std::string& prefix) {
  MechanicalUnit* unit = m_env.ActiveUnit();
  if (unit == nullptr) return true;
  Position position;  // zero position and angles, unit quaternion
  unit->GetMonitorPosition(position);
  const CFrame& f = position.rob_pose.frame;
  const std::vector<double> values = {f.x, f.y, f.z, f.a * kRadToDeg, f.b * kRadToDeg, f.c * kRadToDeg,
                                      f.q1, f.q2, f.q3, f.q4};
  SendStrMsg(prefix + FixedList(values, 2));
  return true;
}

std::string SocketCommon::RobotStateText() {
  MechanicalUnit* unit = m_env.ActiveUnit();
  return unit != nullptr ? unit->GetRobStateStringify() : std::string();
}

std::string SocketCommon::ControlModeText() {
  switch (m_control_mode.get()) {
    case 0: return "MANUAL_MODE";
    case 2: return "WAIT_MODE";
    default: return "AUTO_MODE";
  }
}

std::string SocketCommon::ProgramStateText() {
  switch (m_get_prog_state_caller()) {
    case 0: return "unload";
    case 1: return "running";
    default: return "stopped";
  }
}

std::string SocketCommon::AlarmCode() {
  AlarmRecord alarm;
  m_get_alarm_caller(&alarm);
  return alarm.code;
}

std::string SocketCommon::AllInfo() {
  MechanicalUnit* unit = m_env.ActiveUnit();
  if (unit != nullptr) unit->updateJointData();
  SocketRequestInfo info;
  info.motor_state = RobotStateText();
  info.control_mode = ControlModeText();
  info.program_state = ProgramStateText();
  info.jnt_pos = JointList(m_joint_pos_vec.get(), kPositions, true);
  info.jnt_vel = JointList(m_joint_vel_vec.get(), kVelocities, true);
  info.robot_running_state = Answer(m_mu_busy_judger());
  info.alarm_info = AlarmCode();
  return rc::formatter::JsonSerialization::Serialize(info);
}

bool SocketCommon::AnswerHomeState() {
  MechanicalUnit* robot = m_env.RobotUnit();
  // Joint counts of the robot unit's mechanisms, the robot's own last.
  const std::vector<unsigned int> units = robot != nullptr ? robot->GetMuJointNum() : std::vector<unsigned int>();
  if (units.empty()) return true;  // no robot unit: nothing to compare
  const int type = m_mech_type.get();
  unsigned joints = units.back() + (m_track_enable_signal.get() ? 1 : 0);
  if (type == kRobotTypeFourJoints) joints = 4;
  KDL::JntArray current(joints);
  m_get_position_caller(current);
  const HomeRecordData home = m_env.HomeRecord();
  if (!home.m_homeEnable) {
    SendStrMsg(Answer(false));
    return true;
  }
  bool at_home = true;
  for (unsigned i = 0; i < joints && i < kHomeJoints; ++i) {
    const bool linear = type == kRobotTypeLinearThirdJoint && i == 2;
    const double value = current(i) * (linear ? kMToMm : kRadToDeg);
    if (std::fabs(value - home.m_homeData[i]) > home.m_homeOffset[i] + kHomeTolerance) at_home = false;
  }
  LOG(WARNING) << "SOCKET SET within_home_offset = FALSE ,within_home_offset = " << (at_home ? 1 : 0);
  SendStrMsg(Answer(at_home));
  return true;
}

bool SocketCommon::AnswerForceTorque() {
  RTT::TaskContext* controller = m_env.Controller();
  RTT::TaskContext* force = controller != nullptr ? controller->getPeer("ForceControlComponent") : nullptr;
  RTT::OperationCaller<bool(ForceSensorMonitorData&)> read_sensor;
  if (force != nullptr && force->getOperation("GetForceSensorMonitorData") != nullptr) {
    read_sensor = force->getOperation("GetForceSensorMonitorData");
  }
  if (!read_sensor.ready()) {
    LOG(ERROR) << "m_get_force_sensor_monitor_data is not ready";
    return true;
  }
  RTT::Attribute<bool> enabled;
  if (controller->getAttribute("force_control_enable") != nullptr) enabled = controller->getAttribute("force_control_enable");
  if (!enabled.ready()) {
    LOG(ERROR) << "m_force_control_enable is not ready";
    return true;
  }
  if (!enabled.get()) {
    LOG(ERROR) << "FC is not open";
    return true;
  }
  ForceSensorMonitorData data;
  if (!read_sensor(data)) {
    // No new sample: an answer would carry values that were never read.
    LOG(WARNING) << "fc_force_torque: no new force sensor sample";
    return true;
  }
  SendStrMsg(FixedList({data.fx, data.fy, data.fz, data.tx, data.ty, data.tz}, 2));
  return true;
}

bool SocketCommon::DisposeMonitorRequest(const std::string& text) {
  using namespace socket_cmd::monitor;
  if (text == CMD_QUERY_CART_POS) return AnswerCartesian("");
  if (text == CMD_QUERY_JNT_POS) return AnswerJoints("", kPositions);
  if (text == CMD_QUERY_JNT_VEL) return AnswerJoints("", kVelocities);
  if (text == CMD_QUERY_JNT_TRQ) return AnswerJoints("", kTorques);
  if (text == CMD_QUERY_RC_STATE) {
    SendStrMsg(RobotStateText());
  } else if (text == CMD_QUERY_ERROR_CODE) {
    SendStrMsg(AlarmCode());
  } else if (text == CMD_QUERY_ROB_RUNNING_STATE) {
    SendStrMsg(Answer(m_mu_busy_judger()));
  } else if (text == CMD_QUERY_RC_MODE) {
    SendStrMsg("control_mode : " + ControlModeText());
  } else if (text == CMD_QUERY_MOTOR_STATE) {
    SendStrMsg(std::string("motor_state : ") + Answer(RobotStateText() == "MOTOR_ON"));
  } else if (text == CMD_QUERY_PROGRAM_STATE) {
    SendStrMsg("program_state : " + ProgramStateText());
  } else if (text == CMD_QUERY_ALL_INFO) {
    if (m_env.ActiveUnit() != nullptr) SendStrMsg("all_info : " + AllInfo());
  } else if (text == CMD_QUERY_ESTOP_STATE) {
    SendStrMsg(Answer(m_rob_state.get() == ROBOT_ESTOP));
  } else if (text == CMD_QUERY_FAULT_STATE) {
    SendStrMsg(Answer(m_rob_state.get() == ROBOT_ERROR));
  } else if (text == CMD_QUERY_OPERATING_MODE) {
    SendStrMsg(Answer(m_control_mode.get() == 1));
  } else if (text == CMD_QUERY_CART_POS_NAME) {
    return AnswerCartesian("cart_pos : ");
  } else if (text == CMD_QUERY_JNT_POS_NAME) {
    return AnswerJoints("jnt_pos : ", kPositions);
  } else if (text == CMD_QUERY_JNT_VEL_NAME) {
    return AnswerJoints("jnt_vel : ", kVelocities);
  } else if (text == CMD_QUERY_JNT_TRQ_NAME) {
    return AnswerJoints("jnt_trq : ", kTorques);
  } else if (text == CMD_QUERY_PATH_COLLISION_STATE || text == CMD_QUERY_JOG_COLLISION_STATE) {
    const boost::shared_ptr<CollisionDetectionPara> params = m_env.CollisionParams();
    if (params) SendStrMsg(Answer(text == CMD_QUERY_PATH_COLLISION_STATE ? params->state_path : params->state_jog));
  } else if (text == CMD_QUERY_HOME_STATE) {
    return AnswerHomeState();
  } else if (text == CMD_QUERY_COLLISION_STATE) {
    SendStrMsg(Answer(m_collision_state.get() == kCollisionReacting));
  } else if (text == CMD_QUERY_FC) {
    return AnswerForceTorque();
  } else if (boost::starts_with(text, CMD_QUERY_IO_VALUE + ":")) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(":"), boost::token_compress_on);
    std::string name = pieces.size() > 1 ? pieces[1] : std::string();
    const double value = m_get_io_signal_double(name);
    SendStrMsg(value == -1 ? std::string(kUnknownSignal) : doubleToString(value));
  } else if (text == CMD_QUERY_ALL_IO) {
    const std::map<std::string, double> all = m_get_all_io_signal();
    std::string answer;
    bool first = true;
    for (const auto& entry : all) {
      answer += (first ? "" : ",") + entry.first + ":" + doubleToString(entry.second);
      first = false;
    }
    SendStrMsg(all.empty() ? std::string(kUnknownSignal) : answer);
  } else {
    return false;
  }
  return true;
}
