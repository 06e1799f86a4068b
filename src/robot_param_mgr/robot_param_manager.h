#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "util/encrypt/encrypt_aes.h"

class AlarmManager;

namespace configuration {
namespace param_mgr {

// The form of a parameter file. Only CFG_FILE_ENCRYPTED is tested for; every other
// value behaves as CFG_FILE_PLAIN.
enum CFG_FILE_STATE { CFG_FILE_PLAIN = 0, CFG_FILE_ENCRYPTED = 1 };

// The robot parameter file of one mechanical model: one JSON tree with the sections
// "CONFIGURATION", "KINEMATICS", "DYNAMICS", "MOTOR", "TRANSMISSION", "MOTION",
// "TEACHING", "COLLISION", "FORCE_CONTROL" and "JOINT_SENSOR", stored whole-file
// enciphered (util::encrypt::EncryptAES under the parameter passphrase setting) or as
// plain JSON.
//
// Loading tries the file's two forms in the order its state names. Whatever form was
// read, the tree must fit this build (RCisMatchedWithCfgAxis): a tree that does not, or
// whose check throws, is reported (alarm "70002") and the build's default set is
// written over it. A file that reads in no form gives the default set without an
// alarm. Once the defaults were written, SaveToFile(state) never writes the manager's
// own path.
//
// Getters reach members through the adding lookup (an absent member is added as null).
// Array getters copy the first `count` elements (missing ones read 0) and throw
// std::runtime_error("The request json value is not an array!") when the node is not an
// array. An element that does not convert (a text, an int beyond the int range) throws
// the JSON library's error, as does a section that is not an object. Scalar getters read
// 0 for an absent or null node.
//
// One manager is shared by the pendant's and the sockets' settings: every thread that
// changes it does so through a Change, which holds the manager's lock and puts the tree
// back when the change was not saved. Readers of what such changes write (the tree, the
// model values of its owner) hold Mutex().
class RobotParamManager {
 public:
  // A change of the tree, saved whole or not at all: holds the manager's lock from
  // construction to destruction, and at destruction puts the tree back as the last
  // successful Save wrote it (without one, as it was at construction). What the caller
  // changes besides (the model in memory) it changes after a successful Save, while the
  // Change still holds the lock.
  class Change {
   public:
    explicit Change(RobotParamManager& manager);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    RobotParamManager& operator*() { return m_manager; }
    RobotParamManager* operator->() { return &m_manager; }
    // Saves the tree to the manager's save path; false (logged) when it was not written.
    bool Save(CFG_FILE_STATE state);

   private:
    RobotParamManager& m_manager;
    std::lock_guard<std::mutex> m_lock;
    Json::Value m_saved_tree;
  };

  // Loads the file, enciphered first; saves go to `path`.
  explicit RobotParamManager(const std::string& path);
  // Loads `load_path`, enciphered first; saves go to `save_path`.
  RobotParamManager(const std::string& load_path, const std::string& save_path);
  // Loads the bytes of a file held in memory (see LoadParameters), deciphered first.
  RobotParamManager(const std::string& text, int length);
  RobotParamManager(const std::string& text, const std::string& save_path, int length);
  RobotParamManager(const RobotParamManager&) = delete;
  RobotParamManager& operator=(const RobotParamManager&) = delete;
  ~RobotParamManager();

  // Where the managers report "70002" (the process-wide intake when null). Tests only.
  static void SetAlarmIntake(AlarmManager* alarms);

  // A file is read whole (a regular file up to 4 MiB; anything else reads nothing).
  void LoadParameters(const std::string& path, CFG_FILE_STATE state);
  // `length` bytes of `text` are deciphered (at most its size); its plain form is the text
  // up to its first NUL. An empty text throws std::runtime_error and loads nothing.
  void LoadParameters(const std::string& text, int length, CFG_FILE_STATE state);
  // Marks the manager as running on defaults and writes the build's default set into
  // the tree (keys the set does not name keep their values).
  void LoadDefaultParams();
  // Whether each of the 34 per-joint arrays holds `joint_count` elements; throws the
  // array reader's error for a key that is missing or not an array.
  bool CheckModelCfgParam(int joint_count);
  // The configuration check: `tree`'s CONFIGURATION.TYPE is one this build accepts and
  // the manager's own tree has that type's joint count in every per-joint array.
  bool RCisMatchedWithCfgAxis(Json::Value tree);
  bool IsDefaultsLoaded() const { return m_defaults_loaded; }

  // Writes the tree to `path`, enciphered or plain; false (logged) when it could not be
  // written, the file then being as it was.
  bool SaveToFile(const std::string& path, CFG_FILE_STATE state);
  // Writes the tree to the manager's save path; false when it runs on defaults (nothing
  // is written) or the write failed.
  bool SaveToFile(CFG_FILE_STATE state);
  // The lock a Change holds.
  std::mutex& Mutex() { return m_mutex; }

  std::string GetRobotModelName() const;
  std::string GetConfigurationType();
  void SetConfigurationType(int type);
  Json::Value GetRobotParamsJsonValue() const { return m_params; }
  const Json::Value& Tree() const { return m_params; }

  double GetPayload();
  bool GetAxialDirection(int* values, const uint32_t& count);
  bool GetCollisionJogSpeedMax(double* values, const uint32_t& count);
  bool GetCollisionJogSpeedMin(double* values, const uint32_t& count);
  bool GetCollisionPathSpeedMax(double* values, const uint32_t& count);
  bool GetCollisionPathSpeedMin(double* values, const uint32_t& count);
  bool GetDragPosture(double* values, const uint32_t& count);
  // False, `values` untouched, when DYNAMICS.IDENT_PARAMS_NF is missing or null.
  bool GetDyncIdentParamsWithoutFriction(double* values, const uint32_t& count);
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
  bool GetTransReductionRatioDenominator(double* values, const uint32_t& count);
  bool GetTransReductionRatioNumerator(double* values, const uint32_t& count);

  // Setters of single values store a JSON real, adding the section and key when missing;
  // array setters write the first `count` elements (util::json::SetArray).
  void SetPayload(double value);
  void SetAxialDirection(const int* values, const uint32_t& count);
  void SetCollisionJogSpeedMax(const double* values, const uint32_t& count);
  void SetCollisionJogSpeedMin(const double* values, const uint32_t& count);
  void SetCollisionPathSpeedMax(const double* values, const uint32_t& count);
  void SetCollisionPathSpeedMin(const double* values, const uint32_t& count);
  void SetDragPosture(const double* values, const uint32_t& count);
  void SetDyncIdentParamsWithoutFriction(const double* values, const uint32_t& count);
  void SetDyncIdentParamsWithFriction(const double* values, const uint32_t& count);
  void SetDyncLinkCentroid(const double* values, const uint32_t& count);
  void SetDyncLinkMass(const double* values, const uint32_t& count);
  void SetDyncLinkMomentOfInertia(const double* values, const uint32_t& count);
  void SetDyncLoadParams(const double* values, const uint32_t& count);
  void SetDyncTrajectoryParams(const double* values, const uint32_t& count);
  void SetJointCalibrateAngle(const double* values, const uint32_t& count);
  void SetKincDHParams(const double* values, const uint32_t& count);
  void SetKincJointRangeMax(const double* values, const uint32_t& count);
  void SetKincJointRangeMaxCustomize(const double* values, const uint32_t& count);
  void SetKincJointRangeMin(const double* values, const uint32_t& count);
  void SetKincJointRangeMinCustomize(const double* values, const uint32_t& count);
  void SetKincRobotDimensions(const double* values, const uint32_t& count);
  void SetMotionCartJerkLimit(double value);
  void SetMotionDefaultAccParams(const double* values, const uint32_t& count);
  void SetMotionJointJerkLimit(double value);
  void SetMotionJointMaxAcc(const double* values, const uint32_t& count);
  void SetMotionJointMaxJerk(const double* values, const uint32_t& count);
  void SetMotionJointMaxSpeed(const double* values, const uint32_t& count);
  void SetMotionMaxAccParams(const double* values, const uint32_t& count);
  void SetMotionMinAccParams(const double* values, const uint32_t& count);
  void SetMotionRotateMaxAcc(double value);
  void SetMotionRotateMaxJerk(double value);
  void SetMotionRotateMaxSpeed(double value);
  void SetMotionRotJerkLimit(double value);
  void SetMotionTcpMaxAcc(double value);
  void SetMotionTcpMaxJerk(double value);
  void SetMotionTcpMaxSpeed(double value);
  void SetMotorEncoderResolution(const int* values, const uint32_t& count);
  void SetMotorMaxSpeed(const int* values, const uint32_t& count);
  void SetMotorMaxSpeedCustomize(const int* values, const uint32_t& count);
  void SetMotorPeakTorque(const double* values, const uint32_t& count);
  void SetMotorPeakTorqueAtMaxSpeed(const double* values, const uint32_t& count);
  void SetMotorRatedSpeed(const int* values, const uint32_t& count);
  void SetMotorRatedTorque(const double* values, const uint32_t& count);
  void SetMotorRatedTorqueAtMaxSpeed(const double* values, const uint32_t& count);
  void SetMotorSpeedAtPeakTorqueTurnPoint(const int* values, const uint32_t& count);
  void SetMotorStallTorque(const double* values, const uint32_t& count);
  void SetMotorTorqueGradient(const double* values, const uint32_t& count);
  void SetMotorTorqueOverloadFactor(const double* values, const uint32_t& count);
  void SetTeachingFrictionFactor(const double* values, const uint32_t& count);
  void SetTeachingInertialFactor(double value);
  void SetTeachingMaxCartesianSpeed(double value);
  void SetTeachingMaxJointSpeed(double value);
  void SetTeachingTorqueFactor(double value);
  void SetTransBallscrewHelicalPitch(const double* values, const uint32_t& count);
  void SetTransBallscrewMaxSpeed(const double* values, const uint32_t& count);
  void SetTransCouplingFactor(const double* values, const uint32_t& count);
  void SetTransMaxAverageTorque(const double* values, const uint32_t& count);
  void SetTransMaxInputSpeed(const int* values, const uint32_t& count);
  void SetTransMaxPeakTorque(const int* values, const uint32_t& count);
  void SetTransMaxTorqueForStartAndStop(const double* values, const uint32_t& count);
  void SetTransOverloadFactor(const double* values, const uint32_t& count);
  void SetTransportPosture(const double* values, const uint32_t& count);
  void SetTransReductionRatioDenominator(const double* values, const uint32_t& count);
  void SetTransReductionRatioNumerator(const double* values, const uint32_t& count);

 private:
  // One load attempt: the tree of `text` when it parses to an object (m_params then
  // holds it); false leaves m_params as it was.
  bool TakeText(const std::string& text);
  // Deciphers under the passphrase setting, then under the built-in passphrase; a file
  // (non-empty `file`) that reads only under the latter is enciphered again under the
  // setting's. What the JSON reader found wrong with the deciphered text goes to `errors`.
  bool TakeEnciphered(const std::string& bytes, const std::string& file, std::string& errors);
  // Neither form read: the deciphered text's errors are logged too.
  static void LogDecipheredErrors(const std::string& errors);
  // The configuration check after a successful attempt; a mismatch, or a check that
  // throws, reports "70002" and writes the defaults.
  void CheckLoaded();

  std::mutex m_mutex;
  bool m_defaults_loaded = false;
  std::string m_cfg_file;
  Json::Value m_params;
  std::unique_ptr<util::encrypt::EncryptAES> m_aes;
};

}  // namespace param_mgr
}  // namespace configuration
