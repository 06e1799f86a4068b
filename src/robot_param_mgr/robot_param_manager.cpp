/*
 * Keeps a robot's parameters as one JSON tree, m_params, and moves it between memory and an
 * enciphered or plain file. Each constructor loads the tree through LoadParameters, which tries
 * both forms. A tree that parses goes to CheckLoaded, which compares its type and per-joint arrays
 * with the build; if parsing or that check fails, LoadDefaultParams fills in the built-in set. The
 * accessors made by the macros work on memory only, without a lock, and SaveToFile writes the
 * disk. A Change holds the mutex over a group of edits and drops those not saved.
 */
#include "robot_param_mgr/robot_param_manager.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "alarm/alarm_manager.h"
#include "robot_param_mgr/robot_default_params.h"
#include "util/file/file_replace.h"
#include "util/json/json_util.h"

namespace configuration {
namespace param_mgr {

namespace {

// A robot parameter file is a few tens of kilobytes; anything much larger is not one.
constexpr size_t kMaxParamFileSize = 4u << 20;

// "70002": the parameter file does not fit this build (module 2, error level).
constexpr const char* kMismatchAlarm = "70002";
constexpr ALARM_SOURCE kMismatchSource = ALARM_SOURCE_PLANNER;

// Shared by all managers in the process and not owned: whoever sets it keeps the object alive.
// While it is null, alarms go to AlarmManager::Instance().
AlarmManager* g_alarm_intake = nullptr;

// The tree of a parameter text, when it parses and its root is an object. With `errors`
// what the reader found wrong goes there, not to the log.
bool ParseTree(const std::string& text, Json::Value& tree, std::string* errors = nullptr) {
  // Parsing goes into a local value, so `tree` keeps its content when the text turns out to be
  // unusable. That lets the caller try one form after another on the same m_params.
  Json::Value parsed;
  // An empty text is turned down without a message. It is what LoadParameters passes on for a file
  // it could not read, and that has been logged already.
  if (text.empty()) return false;
  if (errors != nullptr ? !util::json::LoadFromString(parsed, text, *errors)
                        : !util::json::LoadFromString(parsed, text)) {
    return false;
  }
  if (!parsed.isObject()) {
    LOG(WARNING) << "Robot cfg root is not an object";
    return false;
  }
  tree.swap(parsed);
  return true;
}

// The member `key` of an object node; null for anything else. Never adds.
const Json::Value* Member(const Json::Value* node, const char* key) {
  // A null node is accepted and gives null again, so calls can be nested for a section and its key
  // without a check in between. JsonCpp's find takes the key as a begin and end pointer, hence the
  // strlen.
  return node != nullptr && node->isObject() ? node->find(key, key + std::strlen(key)) : nullptr;
}

// The per-joint arrays whose length must equal the joint count, in the order checked,
// with the element type they are read as.
struct CheckedArray {
  const char* section;
  const char* key;
  // Selects GetArray<int> or GetArray<double> for the check. Only the number of elements is used
  // afterwards, never the converted values.
  bool as_int;
};
// The check stops at the first array that does not fit, so this order decides which one the log
// names. An array belongs here only if it has one value for each joint: COUPLING_FACTOR, with 3
// values in both built-in sets, or DH_PARAMS, with 12, would make every file fail.
const CheckedArray kCheckedArrays[] = {
    {"COLLISION", "JOG_SPEED_MAX", true},
    {"COLLISION", "JOG_SPEED_MIN", true},
    {"COLLISION", "PATH_SPEED_MAX", true},
    {"COLLISION", "PATH_SPEED_MIN", true},
    {"DYNAMICS", "LINK_MASS", false},
    {"KINEMATICS", "AXIAL_DIRECTION", true},
    {"KINEMATICS", "DRAG_POSTURE", false},
    {"KINEMATICS", "JOINT_CALIBRATE_ANGLE", true},
    {"KINEMATICS", "JOINT_RANGE_MAX", true},
    {"KINEMATICS", "JOINT_RANGE_MAX_CUSTOMIZE", true},
    {"KINEMATICS", "JOINT_RANGE_MIN", true},
    {"KINEMATICS", "JOINT_RANGE_MIN_CUSTOMIZE", true},
    {"KINEMATICS", "TRANSPORT_POSTURE", true},
    {"MOTION", "JOINT_MAX_ACC", true},
    {"MOTION", "JOINT_MAX_JERK", true},
    {"MOTION", "JOINT_MAX_SPEED", false},
    {"MOTOR", "ENCODER_RESOLUTION", true},
    {"MOTOR", "MAX_SPEED", true},
    {"MOTOR", "MAX_SPEED_CUSTOMIZE", true},
    {"MOTOR", "PEAK_TORQUE", false},
    {"MOTOR", "PEAK_TORQUE_AT_MAX_SPEED", false},
    {"MOTOR", "RATED_SPEED", true},
    {"MOTOR", "RATED_TORQUE", false},
    {"MOTOR", "RATED_TORQUE_AT_MAX_SPEED", false},
    {"MOTOR", "SPEED_AT_PEAK_TORQUE_TURN_POINT", true},
    {"MOTOR", "STALL_TORQUE", false},
    {"MOTOR", "TORQUE_GRADIENT", false},
    {"TEACHING", "FRICTION_FACTOR", true},
    {"TRANSMISSION", "MAX_AVERAGE_TORQUE", true},
    {"TRANSMISSION", "MAX_INPUT_SPEED", true},
    {"TRANSMISSION", "MAX_PEAK_TORQUE", true},
    {"TRANSMISSION", "MAX_TORQUE_FOR_START_AND_STOP", true},
    {"TRANSMISSION", "OVERLOAD_FACTOR", false},
    {"TRANSMISSION", "REDUCTION_RATIO_NUMERATOR", true},
};
// Adding or removing a row stops the build until the number here is changed too, so a row cannot
// get lost unnoticed.
static_assert(sizeof(kCheckedArrays) / sizeof(kCheckedArrays[0]) == 34, "34 per-joint arrays are checked");

// The configuration types this build accepts, with their joint counts.
struct AcceptedType {
  // Compared as a whole and with case, so the file must spell the type exactly like this.
  const char* type;
  int joints;
};
#ifdef VARNOS_SIX_AXIS
// This build accepts two types but has one fallback: a three-axis file that fails its check is
// replaced by the six-axis set.
const AcceptedType kAcceptedTypes[] = {{"QLB_3_axes", 3}, {"Standard_6_axes", 6}};
#else
const AcceptedType kAcceptedTypes[] = {{"QLB_4_axes", 4}};
#endif

}  // namespace

// The same path serves for loading and for later saves. The cipher has to exist before the body
// runs, since LoadParameters deciphers with it.
RobotParamManager::RobotParamManager(const std::string& path)
    : m_cfg_file(path), m_aes(new util::encrypt::EncryptAES(util::encrypt::ParamFilePassphrase())) {
  LoadParameters(path, CFG_FILE_ENCRYPTED);
}

// Later saves go to `save_path`. One write can still reach `load_path`: a file enciphered with the
// built-in passphrase is enciphered again in the place it was read from.
RobotParamManager::RobotParamManager(const std::string& load_path, const std::string& save_path)
    : m_cfg_file(save_path), m_aes(new util::encrypt::EncryptAES(util::encrypt::ParamFilePassphrase())) {
  LoadParameters(load_path, CFG_FILE_ENCRYPTED);
}

// Takes the content itself, not a path, and is given no file to save to; SaveToFile with an
// explicit path is the way to write such a manager out. `length` is the number of enciphered bytes
// in `text`.
RobotParamManager::RobotParamManager(const std::string& text, int length)
    : m_aes(new util::encrypt::EncryptAES(util::encrypt::ParamFilePassphrase())) {
  LoadParameters(text, length, CFG_FILE_PLAIN);
}

// Only the trailing length tells this overload from the one with two paths. Without it the content
// in `text` would be taken for a file name.
RobotParamManager::RobotParamManager(const std::string& text, const std::string& save_path, int length)
    : m_cfg_file(save_path), m_aes(new util::encrypt::EncryptAES(util::encrypt::ParamFilePassphrase())) {
  LoadParameters(text, length, CFG_FILE_PLAIN);
}

RobotParamManager::~RobotParamManager() = default;

// Has to be called before a manager is constructed to have an effect on its load, because the
// check that raises the alarm runs inside the constructor. Passing null goes back to the common
// instance.
void RobotParamManager::SetAlarmIntake(AlarmManager* alarms) { g_alarm_intake = alarms; }

// No error string is passed, so what the parser objects to is logged at once; deciphering, in
// contrast, collects its errors for later.
bool RobotParamManager::TakeText(const std::string& text) { return ParseTree(text, m_params); }

// Tries the configured passphrase and then the built-in one. `errors` receives only what the first
// attempt found. m_params is replaced on success alone, and the result says nothing about whether
// the tree fits the build.
bool RobotParamManager::TakeEnciphered(const std::string& bytes, const std::string& file, std::string& errors) {
  if (bytes.empty()) return false;
  // A plain file deciphers to no JSON: that is how it is told from an enciphered one, and
  // says nothing wrong yet (the caller logs it when the plain form fails too).
  if (ParseTree(m_aes->DecryptStrToStr(bytes), m_params, &errors)) return true;
  // A file written before the passphrase setting was made reads under the built-in
  // passphrase; it is written again under the setting's.
  const std::string built_in = util::encrypt::BuiltInParamFilePassphrase();
  // With equal passphrases a second attempt would only repeat the first.
  if (built_in == util::encrypt::ParamFilePassphrase()) return false;
  util::encrypt::EncryptAES old_cipher(built_in);
  std::string ignored;
  if (!ParseTree(old_cipher.DecryptStrToStr(bytes), m_params, &ignored)) return false;
  // The name is empty when the bytes came from memory, and then there is no file to write again.
  if (!file.empty()) {
    // This runs before CheckLoaded, while m_params still holds exactly what the file said. After
    // the check it might hold the built-in defaults, and those would then replace the user's file.
    const std::string text = m_aes->EncryptStrToStr(util::json::SaveToString(m_params));
    // A failed rewrite is logged but does not fail the load, since the tree has been read. The
    // file then still has the old passphrase, and the next load comes through here again.
    if (!text.empty() && util::file::ReplaceFile(file, text)) {
      LOG(WARNING) << "Robot cfg file[" << file << "] was enciphered with the built-in passphrase, "
                   << "enciphered again with the configured one";
    } else {
      LOG(ERROR) << "Robot cfg file[" << file << "] is enciphered with the built-in passphrase, "
                 << "enciphering it again failed";
    }
  }
  return true;
}

// Decides whether a parsed tree may stay. `matched` starts as false and an exception leaves it so,
// which means a wrong length, an unknown type and an unreadable array all end the same way: alarm,
// then defaults. Catching here also keeps the exception from leaving the constructor.
void RobotParamManager::CheckLoaded() {
  bool matched = false;
  try {
    matched = RCisMatchedWithCfgAxis(m_params);
  } catch (const std::exception& e) {
    // A per-joint array that is missing or not an array: the file does not fit either.
    LOG(ERROR) << "Robot cfg check failed: " << e.what();
  }
  if (matched) return;
  LOG(ERROR) << "configuriton file can not match with RC, please check out your configuration file and database file!";
  AlarmManager* alarms = g_alarm_intake != nullptr ? g_alarm_intake : AlarmManager::Instance();
  alarms->ReportLogInfo(kMismatchAlarm, kMismatchSource, "", ALARM_LEVEL_ERROR, false);
  LoadDefaultParams();
}

// Each run ends in exactly one of two ways, CheckLoaded or LoadDefaultParams. `state` only chooses
// which form is tried first. A text that parses but does not fit the build does not lead to the
// other form being tried.
void RobotParamManager::LoadParameters(const std::string& path, CFG_FILE_STATE state) {
  std::string raw, error;
  // A missing, oversized or otherwise unreadable file is treated as an empty one: both attempts
  // below turn it down and the defaults are loaded.
  if (!util::file::ReadRegularFile(path, raw, kMaxParamFileSize, &error)) {
    LOG(WARNING) << "Robot cfg file[" << path << "] not read: " << error;
    raw.clear();
  }
  // Both forms are checked: an enciphered file is no more likely to fit than a plain one.
  std::string cipher_errors;
  if (state == CFG_FILE_ENCRYPTED) {
    if (TakeEnciphered(raw, path, cipher_errors)) return CheckLoaded();
    LOG(WARNING) << "Decrypt robot cfg file failed, try to load without decryption";
    if (TakeText(raw)) return CheckLoaded();
  } else {
    if (TakeText(raw)) return CheckLoaded();
    LOG(WARNING) << "Directly load robot cfg failed, try to load with decrytion";
    if (TakeEnciphered(raw, path, cipher_errors)) return CheckLoaded();
  }
  LogDecipheredErrors(cipher_errors);
  LOG(WARNING) << "LoadFromFile failed, will load default params";
  // No alarm is raised on this way to the defaults, only log entries; the alarm belongs to a file
  // that parses and does not fit.
  LoadDefaultParams();
}

void RobotParamManager::LogDecipheredErrors(const std::string& errors) {
  if (!errors.empty()) LOG(WARNING) << errors << " during parsing the deciphered file";
}

void RobotParamManager::LoadParameters(const std::string& text, int length, CFG_FILE_STATE state) {
  // An empty text ends construction with an exception, unlike an unreadable file, which leads to
  // the defaults.
  if (text.empty()) throw std::runtime_error("robot config file: " + text + " is unavailable!");
  // The negative case is removed before the cast, because -1 as size_t would be huge and min would
  // then choose the whole text. For a text of 100 bytes a length of 120 gives 100, and -1 gives 0,
  // which leaves only the plain form to try.
  const size_t cipher_size = std::min(text.size(), static_cast<size_t>(std::max(length, 0)));
  const std::string enciphered = text.substr(0, cipher_size);
  // Enciphered bytes may contain a zero byte anywhere and are cut by length, while plain JSON ends
  // at the first one. A buffer holding "{}" and zero padding gives "{}"; without a zero byte find
  // returns npos and the whole text is taken.
  const std::string plain = text.substr(0, text.find('\0'));
  // Whatever form the caller names, both are tried alike: a decrypted file is checked as
  // a plain one is.
  (void)state;
  std::string cipher_errors;
  if (TakeEnciphered(enciphered, std::string(), cipher_errors)) return CheckLoaded();
  LOG(WARNING) << "Decrypt robot cfg file failed, try to load without decryption";
  if (TakeText(plain)) return CheckLoaded();
  LogDecipheredErrors(cipher_errors);
  LOG(WARNING) << "LoadFromString failed, will load default params";
  LoadDefaultParams();
}

void RobotParamManager::LoadDefaultParams() {
  // From here on SaveToFile(state) refuses, so that the built-in values cannot replace a file that
  // merely failed to load or to fit.
  m_defaults_loaded = true;
#ifdef VARNOS_SIX_AXIS
  LoadStandard6AxesParams(m_params);
#else
  LoadFourAxesParams(m_params);
#endif
}

// Reads m_params and returns false at the first array of another length. In a four-axis build a
// JOG_SPEED_MAX with six values is logged as 6 found, 4 expected. What GetArray throws is passed
// on to CheckLoaded.
bool RobotParamManager::CheckModelCfgParam(int joint_count) {
  const Json::Value null_value;
  for (const CheckedArray& a : kCheckedArrays) {
    const Json::Value* node = Member(Member(&m_params, a.section), a.key);
    // A missing section or key is handled as if the file had null there. null_value lives outside
    // the loop because `value` is a reference that may be bound to it.
    const Json::Value& value = node != nullptr ? *node : null_value;
    const size_t count =
        a.as_int ? util::json::GetArray<int>(value).size() : util::json::GetArray<double>(value).size();
    if (count != static_cast<size_t>(joint_count)) {
      LOG(ERROR) << "Robot cfg " << a.section << "." << a.key << " holds " << count << " values, " << joint_count
                 << " expected";
      return false;
    }
  }
  return true;
}

// The type name is taken from the copy passed in, but the lengths are counted in m_params.
// CheckLoaded passes m_params itself, so both describe the same tree.
bool RobotParamManager::RCisMatchedWithCfgAxis(Json::Value tree) {
  const Json::Value* type = Member(Member(&tree, "CONFIGURATION"), "TYPE");
  // A type that is absent or not a string becomes an empty name, which equals no accepted type and
  // is reported below.
  const std::string name = type != nullptr && type->isString() ? type->asString() : std::string();
  for (const AcceptedType& accepted : kAcceptedTypes) {
    if (name == accepted.type) return CheckModelCfgParam(accepted.joints);
  }
  LOG(ERROR) << "Robot cfg type [" << name << "] is not one this controller runs";
  return false;
}

// Writes to whatever path it is given and does not look at m_defaults_loaded; that test sits in
// the overload without a path.
bool RobotParamManager::SaveToFile(const std::string& path, CFG_FILE_STATE state) {
  LOG(INFO) << "Save robot param to disk, File mode:" << static_cast<int>(state);
  if (state == CFG_FILE_ENCRYPTED) {
    const std::string text = m_aes->EncryptStrToStr(util::json::SaveToString(m_params));
    std::string error;
    // An empty cipher text counts as a failure and is tested first, so the file on disk is not
    // replaced by an empty one. In that case `error` is empty in the log as well.
    if (text.empty() || !util::file::ReplaceFile(path, text, util::file::kDefaultFileMode, &error)) {
      LOG(ERROR) << "Encrypt save of robot param file[" << path << "] failed " << error;
      return false;
    }
    LOG(INFO) << "Encrypt save success...";
    return true;
  }
  if (!util::json::SaveToFile(m_params, path)) return false;
  LOG(INFO) << "Save robot param success...";
  return true;
}

bool RobotParamManager::SaveToFile(CFG_FILE_STATE state) {
  if (m_defaults_loaded) {
    LOG(ERROR) << "Can't save default params !";
    return false;
  }
  return SaveToFile(m_cfg_file, state);
}

// Copies the whole tree as the state to return to. A second Change on the same manager has to wait
// until this one ends, so a Change should be short-lived.
RobotParamManager::Change::Change(RobotParamManager& manager)
    : m_manager(manager), m_lock(manager.m_mutex), m_saved_tree(manager.m_params) {}

// What was not written goes: the tree is left as the file holds it, so that no value
// applies until a restart and then silently reverts.
RobotParamManager::Change::~Change() { m_manager.m_params.swap(m_saved_tree); }

// On failure the edits stay in the tree until the Change ends, so the caller can try again. While
// the built-in defaults are in use saving always fails, and every edit made through a Change is
// undone.
bool RobotParamManager::Change::Save(CFG_FILE_STATE state) {
  if (!m_manager.SaveToFile(state)) return false;
  // Moves the point of return forward: later edits in the same Change fall back to this state, not
  // to the one at its start.
  m_saved_tree = m_manager.m_params;
  return true;
}

std::string RobotParamManager::GetRobotModelName() const {
  const Json::Value* name = Member(&m_params, "ROBOT_NAME");
  return name != nullptr && name->isString() ? name->asString() : std::string();
}

std::string RobotParamManager::GetConfigurationType() {
  // Read without adding: a section of another type must not throw here.
  const Json::Value* type = Member(Member(&m_params, "CONFIGURATION"), "TYPE");
  return type != nullptr && type->isString() ? type->asString() : std::string();
}

void RobotParamManager::SetConfigurationType(int type) { m_params["CONFIGURATION"]["TYPE"] = type; }

// Written by hand because it reports an absent or null entry as false before any conversion, and
// because Member adds nothing to the tree. The built-in sets hold an array of two nulls here,
// which is not itself null and goes on to GetArray.
bool RobotParamManager::GetDyncIdentParamsWithoutFriction(double* values, const uint32_t& count) {
  const Json::Value* node = Member(Member(&m_params, "DYNAMICS"), "IDENT_PARAMS_NF");
  if (node == nullptr || node->isNull()) return false;
  return util::json::GetArray<double>(*node, values, count);
}

// Accessors of the value at `Path` (a sequence of ["member"] lookups below the root).
#define VARNOS_PARAM_ARRAY(Name, T, Path)                                \
  bool RobotParamManager::Get##Name(T* values, const uint32_t& count) {  \
    return util::json::GetArray<T>(m_params Path, values, count);        \
  }
// Reading and writing may use different element types: MotorMaxSpeed and MotorRatedSpeed are read
// as double and set from int. The path argument may hold several brackets, since it contains no
// comma and so counts as one macro argument.
#define VARNOS_PARAM_ARRAY_RW(Name, GetT, SetT, Path)                            \
  VARNOS_PARAM_ARRAY(Name, GetT, Path)                                           \
  void RobotParamManager::Set##Name(const SetT* values, const uint32_t& count) { \
    util::json::SetArray<SetT>(m_params Path, values, count);                    \
  }
// A missing or null value reads as 0.0, which a caller cannot tell from a stored zero. The lookup
// uses the non-const operator[], so even a getter adds an absent key as null, and a later save
// writes it out.
#define VARNOS_PARAM_SCALAR(Name, Path)               \
  double RobotParamManager::Get##Name() {             \
    const Json::Value& node = m_params Path;          \
    return node.isNull() ? 0.0 : node.asDouble();     \
  }                                                   \
  void RobotParamManager::Set##Name(double value) { m_params Path = value; }

// The path decides where a value lives, not the accessor's name. AxialDirection and
// KincRobotAxialDirection read the same array, and TransportPosture lies under KINEMATICS, not
// TRANSMISSION. MotionRotJerkLimit and MotionRotateMaxJerk, on the other hand, are two separate
// keys.
VARNOS_PARAM_SCALAR(Payload, ["CONFIGURATION"]["PAYLOAD"])
VARNOS_PARAM_ARRAY_RW(AxialDirection, int, int, ["KINEMATICS"]["AXIAL_DIRECTION"])
VARNOS_PARAM_ARRAY(KincRobotAxialDirection, int, ["KINEMATICS"]["AXIAL_DIRECTION"])
VARNOS_PARAM_ARRAY_RW(CollisionJogSpeedMax, double, double, ["COLLISION"]["JOG_SPEED_MAX"])
VARNOS_PARAM_ARRAY_RW(CollisionJogSpeedMin, double, double, ["COLLISION"]["JOG_SPEED_MIN"])
VARNOS_PARAM_ARRAY_RW(CollisionPathSpeedMax, double, double, ["COLLISION"]["PATH_SPEED_MAX"])
VARNOS_PARAM_ARRAY_RW(CollisionPathSpeedMin, double, double, ["COLLISION"]["PATH_SPEED_MIN"])
VARNOS_PARAM_ARRAY_RW(DragPosture, double, double, ["KINEMATICS"]["DRAG_POSTURE"])
VARNOS_PARAM_ARRAY_RW(DyncIdentParamsWithFriction, double, double, ["DYNAMICS"]["IDENT_PARAMS_WF"])
VARNOS_PARAM_ARRAY_RW(DyncLinkCentroid, double, double, ["DYNAMICS"]["LINK_CENTROID"])
VARNOS_PARAM_ARRAY_RW(DyncLinkMass, double, double, ["DYNAMICS"]["LINK_MASS"])
VARNOS_PARAM_ARRAY_RW(DyncLinkMomentOfInertia, double, double, ["DYNAMICS"]["LINK_MOMENT_OF_INERTIA"])
VARNOS_PARAM_ARRAY_RW(DyncLoadParams, double, double, ["DYNAMICS"]["PAYLOAD_PARAMS"])
VARNOS_PARAM_ARRAY_RW(DyncTrajectoryParams, double, double, ["DYNAMICS"]["TRAJECTORY_PARAMS"])
VARNOS_PARAM_ARRAY_RW(JointCalibrateAngle, double, double, ["KINEMATICS"]["JOINT_CALIBRATE_ANGLE"])
VARNOS_PARAM_ARRAY_RW(KincDHParams, double, double, ["KINEMATICS"]["DH_PARAMS"])
VARNOS_PARAM_ARRAY_RW(KincJointRangeMax, double, double, ["KINEMATICS"]["JOINT_RANGE_MAX"])
VARNOS_PARAM_ARRAY_RW(KincJointRangeMaxCustomize, double, double, ["KINEMATICS"]["JOINT_RANGE_MAX_CUSTOMIZE"])
VARNOS_PARAM_ARRAY_RW(KincJointRangeMin, double, double, ["KINEMATICS"]["JOINT_RANGE_MIN"])
VARNOS_PARAM_ARRAY_RW(KincJointRangeMinCustomize, double, double, ["KINEMATICS"]["JOINT_RANGE_MIN_CUSTOMIZE"])
VARNOS_PARAM_ARRAY_RW(KincRobotDimensions, double, double, ["KINEMATICS"]["ROBOT_DIMENSIONS"])
VARNOS_PARAM_SCALAR(MotionCartJerkLimit, ["MOTION"]["JERK_LIMIT_CART"])
VARNOS_PARAM_ARRAY_RW(MotionDefaultAccParams, double, double, ["MOTION"]["DEFAULT_ACC_PARAMS"])
VARNOS_PARAM_SCALAR(MotionJointJerkLimit, ["MOTION"]["JERK_LIMIT_JOINT"])
VARNOS_PARAM_ARRAY_RW(MotionJointMaxAcc, double, double, ["MOTION"]["JOINT_MAX_ACC"])
VARNOS_PARAM_ARRAY_RW(MotionJointMaxJerk, double, double, ["MOTION"]["JOINT_MAX_JERK"])
VARNOS_PARAM_ARRAY_RW(MotionJointMaxSpeed, double, double, ["MOTION"]["JOINT_MAX_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotionMaxAccParams, double, double, ["MOTION"]["MAX_ACC_PARAMS"])
VARNOS_PARAM_ARRAY_RW(MotionMinAccParams, double, double, ["MOTION"]["MIN_ACC_PARAMS"])
VARNOS_PARAM_SCALAR(MotionRotateMaxAcc, ["MOTION"]["TCP_ROTATE_MAX_ACC"])
VARNOS_PARAM_SCALAR(MotionRotateMaxJerk, ["MOTION"]["TCP_ROTATE_MAX_JERK"])
VARNOS_PARAM_SCALAR(MotionRotateMaxSpeed, ["MOTION"]["TCP_ROTATE_MAX_SPEED"])
VARNOS_PARAM_SCALAR(MotionRotJerkLimit, ["MOTION"]["JERK_LIMIT_ROT"])
VARNOS_PARAM_SCALAR(MotionTcpMaxAcc, ["MOTION"]["TCP_MAX_ACC"])
VARNOS_PARAM_SCALAR(MotionTcpMaxJerk, ["MOTION"]["TCP_MAX_JERK"])
VARNOS_PARAM_SCALAR(MotionTcpMaxSpeed, ["MOTION"]["TCP_MAX_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotorEncoderResolution, int, int, ["MOTOR"]["ENCODER_RESOLUTION"])
VARNOS_PARAM_ARRAY_RW(MotorMaxSpeed, double, int, ["MOTOR"]["MAX_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotorMaxSpeedCustomize, int, int, ["MOTOR"]["MAX_SPEED_CUSTOMIZE"])
VARNOS_PARAM_ARRAY_RW(MotorPeakTorque, double, double, ["MOTOR"]["PEAK_TORQUE"])
VARNOS_PARAM_ARRAY_RW(MotorPeakTorqueAtMaxSpeed, double, double, ["MOTOR"]["PEAK_TORQUE_AT_MAX_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotorRatedSpeed, double, int, ["MOTOR"]["RATED_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotorRatedTorque, double, double, ["MOTOR"]["RATED_TORQUE"])
VARNOS_PARAM_ARRAY_RW(MotorRatedTorqueAtMaxSpeed, double, double, ["MOTOR"]["RATED_TORQUE_AT_MAX_SPEED"])
VARNOS_PARAM_ARRAY_RW(MotorSpeedAtPeakTorqueTurnPoint, int, int, ["MOTOR"]["SPEED_AT_PEAK_TORQUE_TURN_POINT"])
VARNOS_PARAM_ARRAY_RW(MotorStallTorque, double, double, ["MOTOR"]["STALL_TORQUE"])
VARNOS_PARAM_ARRAY_RW(MotorTorqueGradient, double, double, ["MOTOR"]["TORQUE_GRADIENT"])
VARNOS_PARAM_ARRAY_RW(MotorTorqueOverloadFactor, double, double, ["MOTOR"]["TORQUE_OVERLOAD_FACTOR"])
VARNOS_PARAM_ARRAY_RW(TeachingFrictionFactor, double, double, ["TEACHING"]["FRICTION_FACTOR"])
VARNOS_PARAM_SCALAR(TeachingInertialFactor, ["TEACHING"]["INERTIAL_FACTOR"])
VARNOS_PARAM_SCALAR(TeachingMaxCartesianSpeed, ["TEACHING"]["MAX_CARTESIAN_SPEED"])
VARNOS_PARAM_SCALAR(TeachingMaxJointSpeed, ["TEACHING"]["MAX_JOINT_SPEED"])
VARNOS_PARAM_SCALAR(TeachingTorqueFactor, ["TEACHING"]["TORQUE_FACTOR"])
VARNOS_PARAM_ARRAY_RW(TransCouplingFactor, double, double, ["TRANSMISSION"]["COUPLING_FACTOR"])
VARNOS_PARAM_ARRAY_RW(TransMaxAverageTorque, double, double, ["TRANSMISSION"]["MAX_AVERAGE_TORQUE"])
VARNOS_PARAM_ARRAY_RW(TransMaxInputSpeed, int, int, ["TRANSMISSION"]["MAX_INPUT_SPEED"])
VARNOS_PARAM_ARRAY_RW(TransMaxPeakTorque, int, int, ["TRANSMISSION"]["MAX_PEAK_TORQUE"])
VARNOS_PARAM_ARRAY_RW(TransMaxTorqueForStartAndStop, double, double, ["TRANSMISSION"]["MAX_TORQUE_FOR_START_AND_STOP"])
VARNOS_PARAM_ARRAY_RW(TransOverloadFactor, double, double, ["TRANSMISSION"]["OVERLOAD_FACTOR"])
VARNOS_PARAM_ARRAY_RW(TransportPosture, double, double, ["KINEMATICS"]["TRANSPORT_POSTURE"])
VARNOS_PARAM_ARRAY_RW(TransReductionRatioDenominator, double, double, ["TRANSMISSION"]["REDUCTION_RATIO_DENOMINATOR"])
VARNOS_PARAM_ARRAY_RW(TransReductionRatioNumerator, double, double, ["TRANSMISSION"]["REDUCTION_RATIO_NUMERATOR"])
VARNOS_PARAM_ARRAY_RW(TransBallscrewHelicalPitch, double, double, ["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_HELICAL_PITCH"])
VARNOS_PARAM_ARRAY_RW(TransBallscrewMaxSpeed, double, double, ["TRANSMISSION"]["TQ"]["TRANS_BALLSCREW_MAX_SPEED"])

#undef VARNOS_PARAM_ARRAY
#undef VARNOS_PARAM_ARRAY_RW
#undef VARNOS_PARAM_SCALAR

void RobotParamManager::SetDyncIdentParamsWithoutFriction(const double* values, const uint32_t& count) {
  // Goes through operator[], so the section and the key are created if the file lacked them, where
  // the getter only looks. Like the other setters it changes memory alone; a save has to follow
  // for the value to last.
  util::json::SetArray<double>(m_params["DYNAMICS"]["IDENT_PARAMS_NF"], values, count);
}

}  // namespace param_mgr
}  // namespace configuration
