/*
 * Fills one robot model record, m_model, from a robot parameter file and can print it to the log.
 * Init opens the file through a RobotParamManager, looks up its configuration type in a fixed
 * table and sizes the record's vectors from the matching row. The section loaders then ask the
 * manager for as many values as each vector holds, so Init has to come before them. LoadRobotParam
 * runs the whole sequence and stops at the first section that fails. Each loader goes through
 * RunLoader, which turns a missing manager or a thrown standard exception into false and logs one
 * line for the outcome.
 */
#include "util/helper/robot_model_helper.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <glog/logging.h>
#include <json/json.h>

#include "robot_param_mgr/robot_param_manager.h"

namespace util {
namespace helper {
namespace {

using configuration::param_mgr::RobotParamManager;

// Robot type of the TQ ball-screw arm, the only one with ball-screw parameters.
constexpr int32_t kBallscrewRobotType = 10;
// Lengths that are the same for every robot type, so they are constants here and not columns of
// the table below.
constexpr size_t kDefaultAccParaCount = 2;
constexpr size_t kCoupleFactorCount = 3;

// The robot types that can be sized, searched by name from the top, so the first match would win
// over a later duplicate. The values of a row must follow the member order of FixedRobotAttribute.
// SizeRecord takes the type, the axis count and the table-driven lengths from the row, so a wrong
// count here changes how many values the getters are asked for.
const FixedRobotAttribute kFixedRobotAttributes[] = {
    {"", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Standard_6_axes", 1, 6, 12, 54, 0, 20, 68, 18, 6},
    {"QLB_3_axes", 11, 3, 12, 54, 0, 20, 68, 12, 3},
    {"QLB_4_axes", 12, 4, 12, 54, 0, 20, 68, 12, 4},
};

// Calls one getter of the manager to write straight into the vector's storage. T is deduced from
// both the getter and the field, so an int getter paired with a vector of doubles does not
// compile.
template <typename T>
bool Fill(RobotParamManager& m, bool (RobotParamManager::*getter)(T*, const uint32_t&), std::vector<T>& field) {
  // The vector's present size is the request: a vector sized to 6 asks for 6 values, and one that
  // was never sized asks for 0. The vector is not grown here, so it has to be sized beforehand.
  const uint32_t count = static_cast<uint32_t>(field.size());
  return (m.*getter)(field.data(), count);
}

// Runs a section loader; a getter that throws counts as a failing getter.
template <typename Body>
bool RunLoader(RobotParamManager* manager, Body body, const char* fail_line, const char* success_line) {
  // Stays false when there is no manager, as before Init, so the loader reports a failure without
  // running its body.
  bool ok = false;
  if (manager != nullptr) {
    try {
      // Values the body stored before it failed or threw stay in the record; nothing is rolled
      // back, so a false result can leave a section partly loaded.
      ok = body(*manager);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  // Success is logged at warning level too, so both outcomes show up where info messages are
  // filtered out.
  LOG(WARNING) << (ok ? success_line : fail_line);
  return ok;
}

// Gives the record its type, axis count and model name and sets the length of the vectors the
// getters write into. Resizing keeps the values already there and adds zeros, so sizing a record
// again with the same row does not clear it. Vectors that the loaders extend with push_back are
// not touched here.
void SizeRecord(const FixedRobotAttribute& row, RobotModelConfiguration& r) {
  const size_t n = static_cast<size_t>(row.axes_cnt);
  r.robot_type = row.robot_type;
  r.axes_cnt = static_cast<uint32_t>(row.axes_cnt);
  r.robot_model = row.configuration_type;
  r.dimensions.resize(row.dimension_cnt);
  r.axial_direction.resize(row.axial_direction_cnt);
  // One value per axis. A new per-axis field that is read with Fill has to be added to this list
  // or to the int list below, or its getter is asked for 0 values.
  for (std::vector<double>* v :
       {&r.joint_max_stroke_soft, &r.joint_min_stroke_soft, &r.joint_max_stroke, &r.joint_min_stroke,
        &r.transport_posture, &r.joint_calibrate_angle, &r.link_mass, &r.motor_rated_torque, &r.motor_peak_torque,
        &r.motor_rated_speed, &r.motor_max_speed, &r.joint_max_acc, &r.joint_max_jerk, &r.motor_torque_slope,
        &r.motor_max_vel_rated_trq, &r.motor_max_vel_peak_trq, &r.trans_start_peak_trq, &r.trq_overload_factor,
        &r.motor_stall_torque, &r.joint_reduce_ratio, &r.trans_overload_factor, &r.trans_max_average_trq,
        &r.ballscrew_helical_pitch, &r.ballscrew_max_speed, &r.joint_max_speed, &r.sup_vel_lower, &r.sup_vel_upper,
        &r.jog_lower_vel, &r.jog_upper_vel, &r.load_correction_factor_friction}) {
    v->resize(n);
  }
  for (std::vector<int>* v : {&r.joint_encoder_resolution, &r.motor_peak_trq_turn_vel, &r.motor_max_vel_user,
                              &r.trans_max_input_speed, &r.trans_max_impact_trq}) {
    v->resize(n);
  }
  // Three values per axis for the centroid and six for the inertia: with 6 axes that makes 18 and
  // 36, with 3 axes 9 and 18.
  r.link_centroid.resize(3 * n);
  r.link_inertia.resize(6 * n);
  r.trajectory_params.resize(row.trajectory_param_cnt);
  r.dyn_dh_params.resize(row.dh_param_cnt);
  r.nominal_dyn_params.resize(row.ident_param_cnt);
  r.dyn_load_params.resize(row.load_param_cnt);
  r.default_acc_para.resize(kDefaultAccParaCount);
  r.couple_factor.resize(kCoupleFactorCount);
}

// Logs a vector as one line, each value followed by a comma and a space: 1.5 and 2 with "%f" give
// "1.500000, 2.000000, " after the label. The format must suit T, "%f" for double and "%d" for
// int, because it reaches snprintf as a runtime string and a mismatch is undefined behaviour. An
// empty vector prints the label alone.
template <typename T>
void PrintArray(const char* label, const std::vector<T>& values, const char* format) {
  std::string line = label;
  // snprintf cuts a longer number to 63 characters. "%f" spends 7 of them on the point and
  // decimals, so only values with more than 56 digits or signs before the point are shortened.
  char number[64];
  for (const T& v : values) {
    std::snprintf(number, sizeof(number), format, v);
    line += number;
    line += ", ";
  }
  LOG(INFO) << line;
}

}  // namespace

// Exact, case-sensitive search of the table. The pointer refers to a static row, so it stays valid
// and the caller must not free it. Null means an unknown name; nothing is logged here, that is
// left to the callers.
const FixedRobotAttribute* RobotTypeByName(const std::string& name) {
  for (const FixedRobotAttribute& row : kFixedRobotAttributes) {
    if (name == row.configuration_type) return &row;
  }
  return nullptr;
}

// Only stores its arguments; the parameter file is not opened before Init. The table row is later
// chosen by the configuration type the file reports, not by model_name.
RobotModelHelper::RobotModelHelper(const std::string& model_name, std::string param_file)
    : m_model_name(model_name), m_param_file(std::move(param_file)) {}

RobotModelHelper::~RobotModelHelper() {}

// Creates the manager and sizes m_model. Calling it again replaces the manager with a new one for
// the same file.
bool RobotModelHelper::Init() {
  m_param_mgr.reset(new RobotParamManager(m_param_file));
  if (!m_param_mgr) {
    LOG(ERROR) << "RobotModelHelper Init failed! Load robot params failed!";
    return false;
  }
  const std::string type = m_param_mgr->GetConfigurationType();
  const FixedRobotAttribute* row = RobotTypeByName(type);
  // An unknown type is only a warning and Init still returns true. The record then keeps the sizes
  // it had, so true means that the manager exists, not that the vectors were sized.
  if (row == nullptr) {
    LOG(WARNING) << "Query robot attribute failed, RobotType[" << type << "] invalid";
    return true;
  }
  SizeRecord(*row, m_model);
  return true;
}

// The table search with a warning for an unknown name; the result may be null.
const FixedRobotAttribute* RobotModelHelper::QueryFixedRobotAttribute(const std::string& name) {
  const FixedRobotAttribute* row = RobotTypeByName(name);
  if (row == nullptr) LOG(WARNING) << "Query robot attribute failed, RobotType[" << name << "] invalid";
  return row;
}

// Sizes a record owned by the caller and leaves m_model alone. It sets lengths but reads no
// parameter values, and for an unknown name the record stays unchanged.
void RobotModelHelper::InitRobotModelStruct(std::string name, RobotModelConfiguration& record) {
  const FixedRobotAttribute* row = QueryFixedRobotAttribute(name);
  if (row != nullptr) SizeRecord(*row, record);
}

// The order matters at the start: Init supplies the manager, the vector sizes and the robot type
// that the transmission section tests. A section that fails keeps the later ones from running, and
// what the earlier ones loaded remains in m_model.
bool RobotModelHelper::LoadRobotParam() {
  return Init() && LoadRobotKinematicsParam() && LoadRobotDynamicsParam() && LoadRobotMotorParam() &&
         LoadRobotTransmissionParam() && LoadRobotMotionParam() && LoadRobotTeachingParam() &&
         LoadRobotCollisionParam();
}

bool RobotModelHelper::LoadRobotKinematicsParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        // The getters run in this order and the first that returns false ends the chain, leaving
        // the fields after it as they were. The other sections chain their getters the same way.
        return Fill(m, &RobotParamManager::GetKincRobotDimensions, r.dimensions) &&
               Fill(m, &RobotParamManager::GetKincRobotAxialDirection, r.axial_direction) &&
               Fill(m, &RobotParamManager::GetKincJointRangeMax, r.joint_max_stroke) &&
               Fill(m, &RobotParamManager::GetKincJointRangeMin, r.joint_min_stroke) &&
               Fill(m, &RobotParamManager::GetKincJointRangeMaxCustomize, r.joint_max_stroke_soft) &&
               Fill(m, &RobotParamManager::GetKincJointRangeMinCustomize, r.joint_min_stroke_soft) &&
               Fill(m, &RobotParamManager::GetTransportPosture, r.transport_posture) &&
               Fill(m, &RobotParamManager::GetJointCalibrateAngle, r.joint_calibrate_angle);
      },
      "Load Robot Kinematics Param FAIL", "Load Robot Kinematics Param SUCCESS");
}

bool RobotModelHelper::LoadRobotDynamicsParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        return Fill(m, &RobotParamManager::GetDyncLinkMass, r.link_mass) &&
               Fill(m, &RobotParamManager::GetDyncLinkCentroid, r.link_centroid) &&
               Fill(m, &RobotParamManager::GetDyncLinkMomentOfInertia, r.link_inertia) &&
               Fill(m, &RobotParamManager::GetDyncTrajectoryParams, r.trajectory_params) &&
               Fill(m, &RobotParamManager::GetKincDHParams, r.dyn_dh_params) &&
               Fill(m, &RobotParamManager::GetDyncIdentParamsWithFriction, r.nominal_dyn_params) &&
               Fill(m, &RobotParamManager::GetDyncLoadParams, r.dyn_load_params);
      },
      "Load Robot Dynamics Param FAIL", "Load Robot Dynamics Param SUCCESS");
}

// Covers more than the motor: joint and TCP motion limits and the payload are loaded here as well.
// The link mass is read again into the field the dynamics section fills, so this section does not
// depend on that one having run.
bool RobotModelHelper::LoadRobotMotorParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        const bool ok = Fill(m, &RobotParamManager::GetDyncLinkMass, r.link_mass) &&
                        Fill(m, &RobotParamManager::GetMotorRatedTorque, r.motor_rated_torque) &&
                        Fill(m, &RobotParamManager::GetMotorPeakTorque, r.motor_peak_torque) &&
                        Fill(m, &RobotParamManager::GetMotorMaxSpeed, r.motor_max_speed) &&
                        Fill(m, &RobotParamManager::GetMotionJointMaxJerk, r.joint_max_jerk) &&
                        Fill(m, &RobotParamManager::GetMotorEncoderResolution, r.joint_encoder_resolution) &&
                        Fill(m, &RobotParamManager::GetMotionJointMaxAcc, r.joint_max_acc) &&
                        Fill(m, &RobotParamManager::GetMotorRatedSpeed, r.motor_rated_speed) &&
                        Fill(m, &RobotParamManager::GetMotorTorqueGradient, r.motor_torque_slope) &&
                        Fill(m, &RobotParamManager::GetMotorPeakTorqueAtMaxSpeed, r.motor_max_vel_peak_trq) &&
                        Fill(m, &RobotParamManager::GetMotorRatedTorqueAtMaxSpeed, r.motor_max_vel_rated_trq) &&
                        Fill(m, &RobotParamManager::GetMotorTorqueOverloadFactor, r.trq_overload_factor) &&
                        Fill(m, &RobotParamManager::GetTransMaxTorqueForStartAndStop, r.trans_start_peak_trq) &&
                        Fill(m, &RobotParamManager::GetMotorSpeedAtPeakTorqueTurnPoint, r.motor_peak_trq_turn_vel) &&
                        Fill(m, &RobotParamManager::GetMotorMaxSpeedCustomize, r.motor_max_vel_user) &&
                        Fill(m, &RobotParamManager::GetMotorStallTorque, r.motor_stall_torque);
        // The single values below are appended only once all required arrays have been read, so a
        // getter returning false in the chain adds nothing to them.
        if (!ok) return false;
        // The result is ignored on purpose of the flow: a false return here does not fail the
        // section, though an exception still does through RunLoader.
        Fill(m, &RobotParamManager::GetMotionDefaultAccParams, r.default_acc_para);
        // The order of these three calls fixes the positions: starting from an empty vector, the
        // Cartesian limit is at index 0, the rotation limit at 1 and the joint limit at 2.
        r.jerk_limit_params.push_back(m.GetMotionCartJerkLimit());
        r.jerk_limit_params.push_back(m.GetMotionRotJerkLimit());
        r.jerk_limit_params.push_back(m.GetMotionJointJerkLimit());
        r.tcp_rotate_max_speed.push_back(m.GetMotionRotateMaxSpeed());
        r.tcp_max_speed.push_back(m.GetMotionTcpMaxSpeed());
        r.tcp_max_acc.push_back(m.GetMotionTcpMaxAcc());
        r.tcp_max_jerk.push_back(m.GetMotionTcpMaxJerk());
        r.max_payload.push_back(m.GetPayload());
        return true;
      },
      "Load Robot motor_para Param fail", "Load Robot motor_para Param success");
}

bool RobotModelHelper::LoadRobotTransmissionParam() {
  RobotModelConfiguration& r = m_model;
  // Kept outside the body so that, after RunLoader has logged the section's result, the extra
  // warning can tell a ball-screw failure from a failure of the common parameters.
  bool ballscrew_failed = false;
  const bool ok = RunLoader(
      m_param_mgr.get(),
      [&r, &ballscrew_failed](RobotParamManager& m) {
        const bool ok = Fill(m, &RobotParamManager::GetTransReductionRatioNumerator, r.joint_reduce_ratio) &&
                        Fill(m, &RobotParamManager::GetTransCouplingFactor, r.couple_factor) &&
                        Fill(m, &RobotParamManager::GetTransOverloadFactor, r.trans_overload_factor) &&
                        Fill(m, &RobotParamManager::GetTransMaxAverageTorque, r.trans_max_average_trq) &&
                        Fill(m, &RobotParamManager::GetTransMaxPeakTorque, r.trans_max_impact_trq) &&
                        Fill(m, &RobotParamManager::GetTransMaxInputSpeed, r.trans_max_input_speed);
        // Other robot types finish here with the common result. The ball-screw getters are reached
        // only when the common parameters loaded, so ballscrew_failed stays false if those were
        // the cause.
        if (!ok || r.robot_type != kBallscrewRobotType) return ok;
        // Caught here and not left to RunLoader, whose handler would fail the section without
        // setting ballscrew_failed, and the specific warning would be lost.
        try {
          ballscrew_failed = !(Fill(m, &RobotParamManager::GetTransBallscrewMaxSpeed, r.ballscrew_max_speed) &&
                               Fill(m, &RobotParamManager::GetTransBallscrewHelicalPitch, r.ballscrew_helical_pitch));
        } catch (const std::exception&) {
          ballscrew_failed = true;
        }
        return !ballscrew_failed;
      },
      "Load Robot transmission_para Param fail", "Load Robot transmission_para Param success");
  if (ballscrew_failed) LOG(WARNING) << "Load TQ Robot BallscrewMaxSpeed or BallscrewHelicalPitch Param fail";
  return ok;
}

bool RobotModelHelper::LoadRobotMotionParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        if (!Fill(m, &RobotParamManager::GetMotionJointMaxSpeed, r.joint_max_speed)) return false;
        // The arrays start at zero and the results of the two getters are not checked, so a getter
        // that returns without writing leaves 0.0 as the value.
        double min_acc[2] = {0.0, 0.0};
        double max_acc[2] = {0.0, 0.0};
        const uint32_t pair = 2;
        m.GetMotionMinAccParams(min_acc, pair);
        m.GetMotionMaxAccParams(max_acc, pair);
        // Goes to default_acc_params, a different field from default_acc_para, which the motor
        // section fills.
        r.default_acc_params.push_back(max_acc[0]);
        r.default_acc_params.push_back(max_acc[1]);
        r.tcp_rotate_max_acc.push_back(m.GetMotionRotateMaxAcc());
        r.tcp_rotate_max_jerk.push_back(m.GetMotionRotateMaxJerk());
        return true;
      },
      "Load Robot motion_para Param fail", "Load Robot motion_para Param success");
}

bool RobotModelHelper::LoadRobotTeachingParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        // The per-axis friction factors come first; if they cannot be read, none of the single
        // values below is appended.
        if (!Fill(m, &RobotParamManager::GetTeachingFrictionFactor, r.load_correction_factor_friction)) return false;
        r.load_velocity_limit_joint.push_back(m.GetTeachingMaxJointSpeed());
        r.load_saturation_factor_torque.push_back(m.GetTeachingTorqueFactor());
        r.load_velocity_limit_cartesian.push_back(m.GetTeachingMaxCartesianSpeed());
        r.inertial_factor.push_back(m.GetTeachingInertialFactor());
        return true;
      },
      "Load Robot teaching_para Param fail", "Load Robot teaching_para Param success");
}

bool RobotModelHelper::LoadRobotCollisionParam() {
  RobotModelConfiguration& r = m_model;
  return RunLoader(
      m_param_mgr.get(),
      [&r](RobotParamManager& m) {
        return Fill(m, &RobotParamManager::GetCollisionPathSpeedMin, r.sup_vel_lower) &&
               Fill(m, &RobotParamManager::GetCollisionPathSpeedMax, r.sup_vel_upper) &&
               Fill(m, &RobotParamManager::GetCollisionJogSpeedMin, r.jog_lower_vel) &&
               Fill(m, &RobotParamManager::GetCollisionJogSpeedMax, r.jog_upper_vel);
      },
      "Load Robot collision_para Param fail", "Load Robot collision_para Param success");
}

// Tells whether the file parses as JSON. The parsed value is dropped, so neither the keys nor
// their types are checked, and m_model is not involved. An empty path and a parse error return
// false without a log line; only a file that cannot be opened is logged.
bool RobotModelHelper::CheckJsonFile(std::string path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LOG(ERROR) << "can not open json file\n";
    return false;
  }
  Json::Reader reader;
  Json::Value scratch;
  return reader.parse(in, scratch, true);
}

// Logs the record as it stands, loaded or not; a field that was sized but not filled shows zeros.
// Several labels differ from the field names, such as linkCOS for link_centroid and linkAOM for
// link_inertia, so search the log by the label.
void RobotModelHelper::PrintModel() {
  const RobotModelConfiguration& r = m_model;
  LOG(INFO) << "============ PrintModel ============";
  LOG(INFO) << "robot_type: " << r.robot_type;
  LOG(INFO) << "robot_model: " << r.robot_model;
  LOG(INFO) << "axes_cnt: " << r.axes_cnt;
  // Each call below has to pass the format that fits the element type of its vector, so changing a
  // field between int and double means changing its format here too.
  const char* kReal = "%f";
  const char* kInt = "%d";
  PrintArray("dimensions: ", r.dimensions, kReal);
  PrintArray("axial_direction: ", r.axial_direction, kInt);
  PrintArray("JointMaxStrokeSoft: ", r.joint_max_stroke_soft, kReal);
  PrintArray("JointMinStrokeSoft: ", r.joint_min_stroke_soft, kReal);
  PrintArray("JointMaxStroke: ", r.joint_max_stroke, kReal);
  PrintArray("JointMinStroke: ", r.joint_min_stroke, kReal);
  PrintArray("transport_posture: ", r.transport_posture, kReal);
  PrintArray("JointCalibrateAnle: ", r.joint_calibrate_angle, kReal);
  PrintArray("linkMass: ", r.link_mass, kReal);
  PrintArray("linkCOS: ", r.link_centroid, kReal);
  PrintArray("linkAOM: ", r.link_inertia, kReal);
  PrintArray("trajectory_params: ", r.trajectory_params, kReal);
  PrintArray("dynDHParas: ", r.dyn_dh_params, kReal);
  PrintArray("nominal_dync_para_srp: ", r.nominal_dyn_params, kReal);
  PrintArray("dynLoadParas: ", r.dyn_load_params, kReal);
  PrintArray("JointEncoReso: ", r.joint_encoder_resolution, kInt);
  PrintArray("motorRatedTRQ: ", r.motor_rated_torque, kReal);
  PrintArray("motorPeakTRQ: ", r.motor_peak_torque, kReal);
  PrintArray("motorRatedVEL: ", r.motor_rated_speed, kReal);
  PrintArray("motorMaxVEL: ", r.motor_max_speed, kReal);
  PrintArray("JointMaxAcc: ", r.joint_max_acc, kReal);
  PrintArray("JointMaxJerk: ", r.joint_max_jerk, kReal);
  PrintArray("tcpMaxSpeed: ", r.tcp_max_speed, kReal);
  PrintArray("tcpMaxAcc: ", r.tcp_max_acc, kReal);
  PrintArray("tcpMaxJerk: ", r.tcp_max_jerk, kReal);
  PrintArray("tcpRotateMaxSpeed: ", r.tcp_rotate_max_speed, kReal);
  PrintArray("maxLoad: ", r.max_payload, kReal);
  PrintArray("motorTRQSlope: ", r.motor_torque_slope, kReal);
  PrintArray("motor_max_vel_rated_trq: ", r.motor_max_vel_rated_trq, kReal);
  PrintArray("motor_max_vel_peak_trq: ", r.motor_max_vel_peak_trq, kReal);
  PrintArray("motor_peak_trq_turn_vel: ", r.motor_peak_trq_turn_vel, kInt);
  PrintArray("motor_max_vel_user: ", r.motor_max_vel_user, kInt);
  PrintArray("trans_start_peak_trq: ", r.trans_start_peak_trq, kReal);
  PrintArray("defaultAccPara: ", r.default_acc_para, kReal);
  PrintArray("trqOverloadFactor: ", r.trq_overload_factor, kReal);
  PrintArray("jerkLimitParams: ", r.jerk_limit_params, kReal);
  PrintArray("motorStallTRQ: ", r.motor_stall_torque, kReal);
  PrintArray("coupleFactor: ", r.couple_factor, kReal);
  PrintArray("JointReduceRatio: ", r.joint_reduce_ratio, kReal);
  PrintArray("trans_overload_factor: ", r.trans_overload_factor, kReal);
  PrintArray("trans_max_average_trq: ", r.trans_max_average_trq, kReal);
  PrintArray("trans_max_input_speed: ", r.trans_max_input_speed, kInt);
  PrintArray("trans_max_impact_trq: ", r.trans_max_impact_trq, kInt);
  PrintArray("default_acc_params: ", r.default_acc_params, kReal);
  PrintArray("JointMaxSpeed: ", r.joint_max_speed, kReal);
  PrintArray("tcprotatemaxacc: ", r.tcp_rotate_max_acc, kReal);
  PrintArray("tcprotatemaxjerk: ", r.tcp_rotate_max_jerk, kReal);
  PrintArray("sup_vel_lower: ", r.sup_vel_lower, kReal);
  PrintArray("sup_vel_upper: ", r.sup_vel_upper, kReal);
  PrintArray("jog_lower_vel: ", r.jog_lower_vel, kReal);
  PrintArray("jog_upper_vel: ", r.jog_upper_vel, kReal);
  PrintArray("load_velocity_limit_cartesian: ", r.load_velocity_limit_cartesian, kReal);
  PrintArray("load_velocity_limit_joint: ", r.load_velocity_limit_joint, kReal);
  PrintArray("load_staturation_factor_toque: ", r.load_saturation_factor_torque, kReal);
  PrintArray("load_correction_factor_froction: ", r.load_correction_factor_friction, kReal);
  PrintArray("inertial_factor: ", r.inertial_factor, kReal);
}

}  // namespace helper
}  // namespace util
