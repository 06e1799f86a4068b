#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/json.h>

#include "util/encrypt/encrypt_aes.h"

namespace configuration {
namespace param_mgr {

// The robot parameter file of one mechanical model: one JSON tree with the sections
// "KINEMATICS", "DYNAMICS", "MOTOR", "TRANSMISSION", "MOTION", "TEACHING", "COLLISION"
// and "CONFIGURATION", stored whole-file enciphered (util::encrypt::EncryptAES under the
// parameter passphrase) or as plain JSON.
//
// Getters reach members through the modifiable tree (an absent member is added as
// null). Array getters copy the first `count` elements (missing ones read 0) and throw
// std::runtime_error("The request json value is not an array!") when the node is not an
// array; they never return false. An element that does not convert (a text, an int
// beyond the int range) throws the JSON library's error, as does a section that is not
// an object. Scalar getters read 0 for an absent or null node. GetConfigurationType
// never throws. Not thread-safe.
class RobotParamManager {
 public:
  // Loads the file: enciphered JSON (under the passphrase setting, then under the
  // built-in passphrase, after which the file is enciphered again under the setting's),
  // else plain JSON. The root must be an object. A file that is not a regular file of a
  // parameter file's size (4 MiB), or that parses no way, leaves the tree null
  // ("LoadFromFile failed, will load default params"); nothing of the text ever throws.
  explicit RobotParamManager(const std::string& path);

  const Json::Value& Tree() const { return m_tree; }

  std::string GetConfigurationType();
  double GetPayload();

  bool GetCollisionJogSpeedMax(double* values, const uint32_t& count);
  bool GetCollisionJogSpeedMin(double* values, const uint32_t& count);
  bool GetCollisionPathSpeedMax(double* values, const uint32_t& count);
  bool GetCollisionPathSpeedMin(double* values, const uint32_t& count);
  bool GetDyncIdentParamsWithFriction(double* values, const uint32_t& count);
  bool GetDyncLinkCentroid(double* values, const uint32_t& count);
  bool GetDyncLinkMass(double* values, const uint32_t& count);
  bool GetDyncLinkMomentOfInertia(double* values, const uint32_t& count);
  bool GetDyncLoadParams(double* values, const uint32_t& count);
  bool GetDyncTrajectoryParams(double* values, const uint32_t& count);
  bool GetJointCalibrateAngle(double* values, const uint32_t& count);
  bool GetKincDHParams(double* values, const uint32_t& count);
  bool GetKincJointRangeMax(double* values, const uint32_t& count);
  bool GetKincJointRangeMaxCustomize(double* values, const uint32_t& count);
  bool GetKincJointRangeMin(double* values, const uint32_t& count);
  bool GetKincJointRangeMinCustomize(double* values, const uint32_t& count);
  bool GetKincRobotAxialDirection(int* values, const uint32_t& count);
  bool GetKincRobotDimensions(double* values, const uint32_t& count);
  double GetMotionCartJerkLimit();
  bool GetMotionDefaultAccParams(double* values, const uint32_t& count);
  double GetMotionJointJerkLimit();
  bool GetMotionJointMaxAcc(double* values, const uint32_t& count);
  bool GetMotionJointMaxJerk(double* values, const uint32_t& count);
  bool GetMotionJointMaxSpeed(double* values, const uint32_t& count);
  bool GetMotionMaxAccParams(double* values, const uint32_t& count);
  bool GetMotionMinAccParams(double* values, const uint32_t& count);
  double GetMotionRotateMaxAcc();
  double GetMotionRotateMaxJerk();
  double GetMotionRotateMaxSpeed();
  double GetMotionRotJerkLimit();
  double GetMotionTcpMaxAcc();
  double GetMotionTcpMaxJerk();
  double GetMotionTcpMaxSpeed();
  bool GetMotorEncoderResolution(int* values, const uint32_t& count);
  bool GetMotorMaxSpeed(double* values, const uint32_t& count);
  bool GetMotorMaxSpeedCustomize(int* values, const uint32_t& count);
  bool GetMotorPeakTorque(double* values, const uint32_t& count);
  bool GetMotorPeakTorqueAtMaxSpeed(double* values, const uint32_t& count);
  bool GetMotorRatedSpeed(double* values, const uint32_t& count);
  bool GetMotorRatedTorque(double* values, const uint32_t& count);
  bool GetMotorRatedTorqueAtMaxSpeed(double* values, const uint32_t& count);
  bool GetMotorSpeedAtPeakTorqueTurnPoint(int* values, const uint32_t& count);
  bool GetMotorStallTorque(double* values, const uint32_t& count);
  bool GetMotorTorqueGradient(double* values, const uint32_t& count);
  bool GetMotorTorqueOverloadFactor(double* values, const uint32_t& count);
  bool GetTeachingFrictionFactor(double* values, const uint32_t& count);
  double GetTeachingInertialFactor();
  double GetTeachingMaxCartesianSpeed();
  double GetTeachingMaxJointSpeed();
  double GetTeachingTorqueFactor();
  bool GetTransBallscrewHelicalPitch(double* values, const uint32_t& count);
  bool GetTransBallscrewMaxSpeed(double* values, const uint32_t& count);
  bool GetTransCouplingFactor(double* values, const uint32_t& count);
  bool GetTransMaxAverageTorque(double* values, const uint32_t& count);
  bool GetTransMaxInputSpeed(int* values, const uint32_t& count);
  bool GetTransMaxPeakTorque(int* values, const uint32_t& count);
  bool GetTransMaxTorqueForStartAndStop(double* values, const uint32_t& count);
  bool GetTransOverloadFactor(double* values, const uint32_t& count);
  bool GetTransportPosture(double* values, const uint32_t& count);
  bool GetTransReductionRatioNumerator(double* values, const uint32_t& count);

 private:
  Json::Value m_tree;
  std::unique_ptr<util::encrypt::EncryptAES> m_cipher;
};

}  // namespace param_mgr
}  // namespace configuration
