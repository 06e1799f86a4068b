#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace configuration {
namespace param_mgr {
class RobotParamManager;
}  // namespace param_mgr
}  // namespace configuration

namespace util {
namespace helper {

// Per configuration type: the robot type and the sizes that do not follow from the
// axis count.
struct FixedRobotAttribute {
  const char* configuration_type;
  int32_t robot_type;
  int32_t axes_cnt;
  int32_t dh_param_cnt;
  int32_t ident_param_cnt;
  int32_t reserved_cnt;
  int32_t load_param_cnt;
  int32_t trajectory_param_cnt;
  int32_t dimension_cnt;
  int32_t axial_direction_cnt;
};

// The flat model record of one robot parameter file. N below is axes_cnt; "appended"
// fields are not sized by Init and get one value per load.
struct RobotModelConfiguration {
  std::string robot_model;  // the configuration type name
  int32_t robot_type = 0;
  uint32_t axes_cnt = 0;
  std::vector<double> dimensions;               // dimension_cnt
  std::vector<int> axial_direction;             // axial_direction_cnt
  std::vector<double> joint_max_stroke_soft;    // N
  std::vector<double> joint_min_stroke_soft;    // N
  std::vector<double> joint_max_stroke;         // N
  std::vector<double> joint_min_stroke;         // N
  std::vector<double> transport_posture;        // N
  std::vector<double> joint_calibrate_angle;    // N
  std::vector<double> link_mass;                // N
  std::vector<double> link_centroid;            // 3 N
  std::vector<double> link_inertia;             // 6 N
  std::vector<double> trajectory_params;        // trajectory_param_cnt
  std::vector<double> dyn_dh_params;            // dh_param_cnt
  std::vector<double> nominal_dyn_params;       // ident_param_cnt
  std::vector<double> dyn_load_params;          // load_param_cnt
  std::vector<int> joint_encoder_resolution;    // N
  std::vector<double> motor_rated_torque;       // N
  std::vector<double> motor_peak_torque;        // N
  std::vector<double> motor_rated_speed;        // N
  std::vector<double> motor_max_speed;          // N
  std::vector<double> joint_max_acc;            // N
  std::vector<double> joint_max_jerk;           // N
  std::vector<double> tcp_max_speed;            // appended
  std::vector<double> tcp_max_acc;              // appended
  std::vector<double> tcp_max_jerk;             // appended
  std::vector<double> tcp_rotate_max_speed;     // appended
  std::vector<double> max_payload;              // appended
  std::vector<double> motor_torque_slope;       // N
  std::vector<double> motor_max_vel_rated_trq;  // N
  std::vector<double> motor_max_vel_peak_trq;   // N
  std::vector<int> motor_peak_trq_turn_vel;     // N
  std::vector<int> motor_max_vel_user;          // N
  std::vector<double> trans_start_peak_trq;     // N
  std::vector<double> default_acc_para;         // 2
  std::vector<double> trq_overload_factor;      // N
  std::vector<double> jerk_limit_params;        // appended: Cartesian, rotation, joint
  std::vector<double> motor_stall_torque;       // N
  std::vector<double> couple_factor;            // 3
  std::vector<double> joint_reduce_ratio;       // N
  std::vector<double> trans_overload_factor;    // N
  std::vector<double> trans_max_average_trq;    // N
  std::vector<int> trans_max_input_speed;       // N
  std::vector<int> trans_max_impact_trq;        // N
  std::vector<double> ballscrew_helical_pitch;  // N (robot type 10 only)
  std::vector<double> ballscrew_max_speed;      // N (robot type 10 only)
  std::vector<double> default_acc_params;       // appended, 2 per load
  std::vector<double> joint_max_speed;          // N
  std::vector<double> tcp_rotate_max_acc;       // appended
  std::vector<double> tcp_rotate_max_jerk;      // appended
  std::vector<double> sup_vel_lower;            // N
  std::vector<double> sup_vel_upper;            // N
  std::vector<double> jog_lower_vel;            // N
  std::vector<double> jog_upper_vel;            // N
  std::vector<double> load_velocity_limit_cartesian;    // appended
  std::vector<double> load_velocity_limit_joint;        // appended
  std::vector<double> load_saturation_factor_torque;    // appended
  std::vector<double> load_correction_factor_friction;  // N
  std::vector<double> inertial_factor;                  // appended
};

// The row of a configuration type name (exact, case-sensitive), or null.
const FixedRobotAttribute* RobotTypeByName(const std::string& name);

// Reads one robot parameter file into a RobotModelConfiguration. Made once at start-up;
// the record is read afterwards from any thread without a lock.
class RobotModelHelper {
 public:
  RobotModelHelper(const std::string& model_name, std::string param_file);
  virtual ~RobotModelHelper();

  bool Init();
  bool LoadRobotParam();
  bool LoadRobotKinematicsParam();
  bool LoadRobotDynamicsParam();
  bool LoadRobotMotorParam();
  bool LoadRobotTransmissionParam();
  bool LoadRobotMotionParam();
  bool LoadRobotTeachingParam();
  bool LoadRobotCollisionParam();

  RobotModelConfiguration& GetRobotModelCfgParam() { return m_model; }
  boost::shared_ptr<configuration::param_mgr::RobotParamManager>& SaveRobotModelCfgParam() { return m_param_mgr; }
  const FixedRobotAttribute* QueryFixedRobotAttribute(const std::string& name);
  void InitRobotModelStruct(std::string name, RobotModelConfiguration& record);
  bool CheckJsonFile(std::string path);
  void PrintModel();

 private:
  std::string m_model_name;
  std::string m_param_file;
  RobotModelConfiguration m_model;
  boost::shared_ptr<configuration::param_mgr::RobotParamManager> m_param_mgr;
};

}  // namespace helper
}  // namespace util
