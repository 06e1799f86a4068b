#include "robot_param_mgr/robot_param_manager.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <glog/logging.h>

#include "util/file/file_replace.h"
#include "util/json/json_util.h"

namespace util {
namespace json {

// Copies the first `count` elements of an array node (past its end: 0). A number that
// does not fit the element type (an int beyond the int range) throws the JSON library's
// conversion error rather than wrapping around.
template <typename T>
bool GetArray(const Json::Value& node, T* values, const uint32_t& count) {
  if (!node.isArray()) throw std::runtime_error("The request json value is not an array!");
  for (uint32_t i = 0; i < count; ++i) {
    const Json::Value& element = node[i];
    if (element.isNull()) {
      values[i] = T();
    } else if (std::is_same<T, int>::value) {
      values[i] = static_cast<T>(element.asInt());  // cuts toward zero; throws out of range
    } else {
      values[i] = static_cast<T>(element.asDouble());
    }
  }
  return true;
}

template bool GetArray<double>(const Json::Value&, double*, const uint32_t&);
template bool GetArray<int>(const Json::Value&, int*, const uint32_t&);

}  // namespace json
}  // namespace util

namespace configuration {
namespace param_mgr {

namespace {

// A robot parameter file is a few tens of kilobytes; anything much larger is not one.
constexpr size_t kMaxParamFileSize = 4u << 20;

// The tree of a parameter text, when it parses and its root is an object.
bool ParseTree(const std::string& text, Json::Value& tree) {
  Json::Value parsed;
  if (text.empty() || !util::json::LoadFromString(parsed, text)) return false;
  if (!parsed.isObject()) {
    LOG(WARNING) << "Robot cfg root is not an object";
    return false;
  }
  tree.swap(parsed);
  return true;
}

// The member `key` of an object node; null for anything else.
const Json::Value* Member(const Json::Value* node, const char* key) {
  return node != nullptr && node->isObject() ? node->find(key, key + std::strlen(key)) : nullptr;
}

}  // namespace

RobotParamManager::RobotParamManager(const std::string& path)
    : m_cipher(new util::encrypt::EncryptAES(util::encrypt::ParamFilePassphrase())) {
  std::string raw, error;
  if (!util::file::ReadRegularFile(path, raw, kMaxParamFileSize, &error)) {
    LOG(WARNING) << "Robot cfg file[" << path << "] not read: " << error;
  }
  if (ParseTree(m_cipher->DecryptStrToStr(raw), m_tree)) return;
  // A file written before the passphrase setting was made reads under the built-in
  // passphrase; it is written again under the setting's.
  const std::string built_in = util::encrypt::BuiltInParamFilePassphrase();
  if (built_in != util::encrypt::ParamFilePassphrase()) {
    util::encrypt::EncryptAES old_cipher(built_in);
    if (ParseTree(old_cipher.DecryptStrToStr(raw), m_tree)) {
      const std::string text = m_cipher->EncryptStrToStr(util::json::SaveToString(m_tree));
      if (!text.empty() && util::file::ReplaceFile(path, text)) {
        LOG(WARNING) << "Robot cfg file[" << path << "] was enciphered with the built-in passphrase, "
                     << "enciphered again with the configured one";
      } else {
        LOG(ERROR) << "Robot cfg file[" << path << "] is enciphered with the built-in passphrase, "
                   << "enciphering it again failed";
      }
      return;
    }
  }
  LOG(WARNING) << "Decrypt robot cfg file failed, try to load without decryption";
  m_tree = Json::Value();
  if (ParseTree(raw, m_tree)) return;
  LOG(WARNING) << "LoadFromFile failed, will load default params";
  m_tree = Json::Value();
}

std::string RobotParamManager::GetConfigurationType() {
  // Read without adding: a section of another type must not throw here.
  const Json::Value* type = Member(Member(&m_tree, "CONFIGURATION"), "TYPE");
  return type != nullptr && type->isString() ? type->asString() : std::string();
}

#define VARNOS_PARAM_ARRAY(Getter, T, Section, Member)                \
  bool RobotParamManager::Getter(T* values, const uint32_t& count) {  \
    return util::json::GetArray<T>(m_tree[Section][Member], values, count); \
  }
#define VARNOS_PARAM_SCALAR(Getter, Section, Member)   \
  double RobotParamManager::Getter() {                 \
    const Json::Value& node = m_tree[Section][Member]; \
    return node.isNull() ? 0.0 : node.asDouble();      \
  }

VARNOS_PARAM_SCALAR(GetPayload, "CONFIGURATION", "PAYLOAD")
VARNOS_PARAM_ARRAY(GetCollisionJogSpeedMax, double, "COLLISION", "JOG_SPEED_MAX")
VARNOS_PARAM_ARRAY(GetCollisionJogSpeedMin, double, "COLLISION", "JOG_SPEED_MIN")
VARNOS_PARAM_ARRAY(GetCollisionPathSpeedMax, double, "COLLISION", "PATH_SPEED_MAX")
VARNOS_PARAM_ARRAY(GetCollisionPathSpeedMin, double, "COLLISION", "PATH_SPEED_MIN")
VARNOS_PARAM_ARRAY(GetDyncIdentParamsWithFriction, double, "DYNAMICS", "IDENT_PARAMS_WF")
VARNOS_PARAM_ARRAY(GetDyncLinkCentroid, double, "DYNAMICS", "LINK_CENTROID")
VARNOS_PARAM_ARRAY(GetDyncLinkMass, double, "DYNAMICS", "LINK_MASS")
VARNOS_PARAM_ARRAY(GetDyncLinkMomentOfInertia, double, "DYNAMICS", "LINK_MOMENT_OF_INERTIA")
VARNOS_PARAM_ARRAY(GetDyncLoadParams, double, "DYNAMICS", "PAYLOAD_PARAMS")
VARNOS_PARAM_ARRAY(GetDyncTrajectoryParams, double, "DYNAMICS", "TRAJECTORY_PARAMS")
VARNOS_PARAM_ARRAY(GetJointCalibrateAngle, double, "KINEMATICS", "JOINT_CALIBRATE_ANGLE")
VARNOS_PARAM_ARRAY(GetKincDHParams, double, "KINEMATICS", "DH_PARAMS")
VARNOS_PARAM_ARRAY(GetKincJointRangeMax, double, "KINEMATICS", "JOINT_RANGE_MAX")
VARNOS_PARAM_ARRAY(GetKincJointRangeMaxCustomize, double, "KINEMATICS", "JOINT_RANGE_MAX_CUSTOMIZE")
VARNOS_PARAM_ARRAY(GetKincJointRangeMin, double, "KINEMATICS", "JOINT_RANGE_MIN")
VARNOS_PARAM_ARRAY(GetKincJointRangeMinCustomize, double, "KINEMATICS", "JOINT_RANGE_MIN_CUSTOMIZE")
VARNOS_PARAM_ARRAY(GetKincRobotAxialDirection, int, "KINEMATICS", "AXIAL_DIRECTION")
VARNOS_PARAM_ARRAY(GetKincRobotDimensions, double, "KINEMATICS", "ROBOT_DIMENSIONS")
VARNOS_PARAM_SCALAR(GetMotionCartJerkLimit, "MOTION", "JERK_LIMIT_CART")
VARNOS_PARAM_ARRAY(GetMotionDefaultAccParams, double, "MOTION", "DEFAULT_ACC_PARAMS")
VARNOS_PARAM_SCALAR(GetMotionJointJerkLimit, "MOTION", "JERK_LIMIT_JOINT")
VARNOS_PARAM_ARRAY(GetMotionJointMaxAcc, double, "MOTION", "JOINT_MAX_ACC")
VARNOS_PARAM_ARRAY(GetMotionJointMaxJerk, double, "MOTION", "JOINT_MAX_JERK")
VARNOS_PARAM_ARRAY(GetMotionJointMaxSpeed, double, "MOTION", "JOINT_MAX_SPEED")
VARNOS_PARAM_ARRAY(GetMotionMaxAccParams, double, "MOTION", "MAX_ACC_PARAMS")
VARNOS_PARAM_ARRAY(GetMotionMinAccParams, double, "MOTION", "MIN_ACC_PARAMS")
VARNOS_PARAM_SCALAR(GetMotionRotateMaxAcc, "MOTION", "TCP_ROTATE_MAX_ACC")
VARNOS_PARAM_SCALAR(GetMotionRotateMaxJerk, "MOTION", "TCP_ROTATE_MAX_JERK")
VARNOS_PARAM_SCALAR(GetMotionRotateMaxSpeed, "MOTION", "TCP_ROTATE_MAX_SPEED")
VARNOS_PARAM_SCALAR(GetMotionRotJerkLimit, "MOTION", "JERK_LIMIT_ROT")
VARNOS_PARAM_SCALAR(GetMotionTcpMaxAcc, "MOTION", "TCP_MAX_ACC")
VARNOS_PARAM_SCALAR(GetMotionTcpMaxJerk, "MOTION", "TCP_MAX_JERK")
VARNOS_PARAM_SCALAR(GetMotionTcpMaxSpeed, "MOTION", "TCP_MAX_SPEED")
VARNOS_PARAM_ARRAY(GetMotorEncoderResolution, int, "MOTOR", "ENCODER_RESOLUTION")
VARNOS_PARAM_ARRAY(GetMotorMaxSpeed, double, "MOTOR", "MAX_SPEED")
VARNOS_PARAM_ARRAY(GetMotorMaxSpeedCustomize, int, "MOTOR", "MAX_SPEED_CUSTOMIZE")
VARNOS_PARAM_ARRAY(GetMotorPeakTorque, double, "MOTOR", "PEAK_TORQUE")
VARNOS_PARAM_ARRAY(GetMotorPeakTorqueAtMaxSpeed, double, "MOTOR", "PEAK_TORQUE_AT_MAX_SPEED")
VARNOS_PARAM_ARRAY(GetMotorRatedSpeed, double, "MOTOR", "RATED_SPEED")
VARNOS_PARAM_ARRAY(GetMotorRatedTorque, double, "MOTOR", "RATED_TORQUE")
VARNOS_PARAM_ARRAY(GetMotorRatedTorqueAtMaxSpeed, double, "MOTOR", "RATED_TORQUE_AT_MAX_SPEED")
VARNOS_PARAM_ARRAY(GetMotorSpeedAtPeakTorqueTurnPoint, int, "MOTOR", "SPEED_AT_PEAK_TORQUE_TURN_POINT")
VARNOS_PARAM_ARRAY(GetMotorStallTorque, double, "MOTOR", "STALL_TORQUE")
VARNOS_PARAM_ARRAY(GetMotorTorqueGradient, double, "MOTOR", "TORQUE_GRADIENT")
VARNOS_PARAM_ARRAY(GetMotorTorqueOverloadFactor, double, "MOTOR", "TORQUE_OVERLOAD_FACTOR")
VARNOS_PARAM_ARRAY(GetTeachingFrictionFactor, double, "TEACHING", "FRICTION_FACTOR")
VARNOS_PARAM_SCALAR(GetTeachingInertialFactor, "TEACHING", "INERTIAL_FACTOR")
VARNOS_PARAM_SCALAR(GetTeachingMaxCartesianSpeed, "TEACHING", "MAX_CARTESIAN_SPEED")
VARNOS_PARAM_SCALAR(GetTeachingMaxJointSpeed, "TEACHING", "MAX_JOINT_SPEED")
VARNOS_PARAM_SCALAR(GetTeachingTorqueFactor, "TEACHING", "TORQUE_FACTOR")
VARNOS_PARAM_ARRAY(GetTransCouplingFactor, double, "TRANSMISSION", "COUPLING_FACTOR")
VARNOS_PARAM_ARRAY(GetTransMaxAverageTorque, double, "TRANSMISSION", "MAX_AVERAGE_TORQUE")
VARNOS_PARAM_ARRAY(GetTransMaxInputSpeed, int, "TRANSMISSION", "MAX_INPUT_SPEED")
VARNOS_PARAM_ARRAY(GetTransMaxPeakTorque, int, "TRANSMISSION", "MAX_PEAK_TORQUE")
VARNOS_PARAM_ARRAY(GetTransMaxTorqueForStartAndStop, double, "TRANSMISSION", "MAX_TORQUE_FOR_START_AND_STOP")
VARNOS_PARAM_ARRAY(GetTransOverloadFactor, double, "TRANSMISSION", "OVERLOAD_FACTOR")
VARNOS_PARAM_ARRAY(GetTransportPosture, double, "KINEMATICS", "TRANSPORT_POSTURE")
VARNOS_PARAM_ARRAY(GetTransReductionRatioNumerator, double, "TRANSMISSION", "REDUCTION_RATIO_NUMERATOR")

bool RobotParamManager::GetTransBallscrewHelicalPitch(double* values, const uint32_t& count) {
  return util::json::GetArray<double>(m_tree["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_HELICAL_PITCH"], values, count);
}

bool RobotParamManager::GetTransBallscrewMaxSpeed(double* values, const uint32_t& count) {
  return util::json::GetArray<double>(m_tree["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_MAX_SPEED"], values, count);
}

#undef VARNOS_PARAM_ARRAY
#undef VARNOS_PARAM_SCALAR

}  // namespace param_mgr
}  // namespace configuration
