#pragma once

#include <cstdint>
#include <string>

namespace Model {

// Kinematic limits of one joint [rad, rad/s, ...; m, m/s, ... for a prismatic joint].
struct JointKinematicLimits {
  double pos_min = 0.0;
  double pos_max = 0.0;
  double vel_max = 0.0;   // magnitude
  double acc_max = 0.0;   // magnitude
  double jerk_max = 0.0;  // magnitude
};

// Motor torque-speed data (torques already times the motor's overload factor).
struct MotorEffort {
  double peak_torque = 0.0;   // [N m] constant up to the turn point
  double rated_torque = 0.0;  // [N m] continuous at rated speed
  double stall_torque = 0.0;  // [N m] continuous at standstill
  int32_t rated_speed = 0;    // [rpm]
  int32_t max_speed = 0;      // [rpm]
  double rated_torque_at_max_speed = 0.0;      // [N m]
  double peak_torque_at_max_speed = 0.0;       // [N m]
  int32_t speed_at_peak_torque_turn_point = 0;  // [rpm]
  int32_t max_speed_customize = 0;              // [rpm]
};

// Transmission data.
struct TransEffort {
  double reduction_ratio = 0.0;                // motor turns per output turn; sign = direction
  double max_torque_for_start_and_stop = 0.0;  // output torque cap [N m]; <= 0: no cap
  double max_average_torque = 0.0;             // carried only
  double max_input_speed = 0.0;                // [rpm]
  double max_peak_torque = 0.0;                // carried only
  double helical_pitch = -1.0;                 // ball-screw lead per turn (> 0), -1 for a gear
  double ballscrew_max_speed = -1.0;           // [rpm], -1 for a gear
};

// Torque (ball screw: force) and speed limits at the joint output, derived from the motor
// and transmission data: a continuous (thermal) and an intermittent (peak) curve, both
// piecewise linear over the output speed [rad/s or m/s].
class JointEffort {
 public:
  JointEffort() = default;
  // Derives every output value. Data the derivation cannot use (reduction ratio 0 or not
  // finite, negative or non-finite values, rated speed 0 with stall != rated torque) leaves
  // IsValid() false and every derived limit 0: no torque and no speed are allowed.
  JointEffort(const MotorEffort& motor, const TransEffort& trans);
#ifdef VARNOS_SIX_AXIS
  // A linear axis with `lead` [length per motor revolution] whatever the transmission record
  // says: speeds divided by 60 exactly throughout, and the maximum speed only from the
  // transmission's input speed when its torque limit is positive (else 0).
  JointEffort(const MotorEffort& motor, const TransEffort& trans, double lead);
#endif
  virtual ~JointEffort() = default;

  // Why the data cannot be used, or nullptr when they can.
  static const char* CheckData(const MotorEffort& motor, const TransEffort& trans);
  bool IsValid() const { return m_valid; }

  MotorEffort motor;
  TransEffort trans;
  double out_stall_torque = 0.0;
  double out_rated_torque = 0.0;
  double out_peak_torque = 0.0;   // after the transmission cap
  double cont_slope_low = 0.0;    // continuous limit fall per output speed, 0..rated
  double cont_slope_high = 0.0;   // continuous limit fall per output speed, rated..max
  double peak_slope = 0.0;        // peak limit fall per output speed above the turn point
  double out_rated_speed = 0.0;   // whole motor revolutions per second, converted
  double out_turn_speed = 0.0;    // speed above which the peak limit falls
  double direction = -1.0;        // +1 when the reduction ratio is > 0
  double ratio = 0.0;
  double out_cross_speed = 0.0;   // falling peak line meets 1.5 x the continuous line
  double out_custom_max_speed = 0.0;
  double out_max_speed = 0.0;     // highest usable output speed
#ifdef VARNOS_SIX_AXIS
  double lead = 0.0;              // travel per motor revolution of a linear axis; 0: gear rules
#endif

 private:
  // lead > 0 with lead_rules: the linear-axis rules of the lead constructor.
  void Derive(double pitch, bool lead_rules);
  bool m_valid = false;
};

// One joint: kinematic limits, effort limits and name.
class JointModel {
 public:
  JointModel() = default;
  // With effort data: vel_max is lowered to the effort's out_max_speed.
  JointModel(const JointKinematicLimits& limits, const JointEffort& effort, const std::string& name);
  // Without effort data (has_effort false); the kinematic limits stay as given.
  JointModel(const JointKinematicLimits& limits, const std::string& name);
  virtual ~JointModel() = default;

  // |torque| strictly below the continuous limit at `speed` minus `margin`.
  bool IsTrqWithinLimitsCont(double speed, double torque, double margin) const;
  // |torque| strictly below the intermittent limit at `speed` minus `margin`.
  bool IsTrqWithinLimitsInt(double speed, double torque, double margin) const;

  JointKinematicLimits limits;
  JointEffort effort;
  std::string name;
  bool has_effort = false;
};

}  // namespace Model
