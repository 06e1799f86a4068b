#pragma once

#include <memory>
#include <vector>

#include "model/load_inertia.h"
#include "model/rob_dimensions.h"
#include "model/robot_model.h"
#include "planning/profile_stop.h"
#include "planning/trajectory_point_acc.h"
#include "planning/velocity_profile.h"

namespace Model {

// Payload identification: single-joint test motions (gravity sweeps, inertia sweeps, 90 degree
// rotations) run once without and once with the payload; the differences of the measured
// joint torques give the payload's mass, first moments and moments of inertia.
// Driven by the identification component once per control cycle on its own thread; no locks.
// Angles [rad], times [s], torques [N*m]; measured torques arrive in thousandths of each
// joint's rated torque.
class LoadIdentification {
 public:
  // Result of Identification when the run is refused (unit with fewer than six joints,
  // argument sizes, or a run with payload without a completed run without payload).
  static constexpr int kRefused = -2;
  static constexpr int kLastStepRunning = -1;

  LoadIdentification();
  virtual ~LoadIdentification() = default;

  virtual bool MotionInit(bool with_load) = 0;
  virtual int Identification(const std::vector<double>& torques, std::vector<double>& positions) = 0;
  virtual int SolveLoadDynParams(RobDimensions dims) = 0;
  virtual int MotionInitWithoutLoad() = 0;
  virtual int MotionInitWithLoad() = 0;

  int JointMoveForGravityID(double start);
  int JointMoveForInertialID(double start);
  int JointRotate90(bool positive, double start);
  void GetTimeOfConstSpeed();
  void GetPosCommandForSingleJoint(unsigned joint, double position, std::vector<double>& positions) const;
  void ClearMotionState();
  void SumGravityTrq(int joint, double sample);
  void SumInertialTrqAcc(int joint, double sample);
  bool GetLoadDynParams(LoadInertia& load) const;
  void GetJntMoveState(unsigned kind, double t, double& pos, double& vel, double& acc);
  int SolveStopParam(int kind, double& v, double& p, bool positive);
  void SetLoggingEnabled(bool enabled) { m_logging = enabled; }
  void DataLogUpdate(const std::vector<double>& positions, const std::vector<double>& torques);
  // Writes the four logs (each through a temporary file) and empties them; false, with the
  // rows of the failed file kept, when a file cannot be written.
  bool DataLog();

  double m_t = 0.0;  // step clock
  unsigned m_joint_num = 0;
  double m_dt = 0.0;
  RobDimensions m_dims;
  // Gravity sweep A, inertia sweep C, gravity half-sweep B, inertia half-sweep D, rotation E.
  Planning::VelocityProfile_S m_prof_gravity, m_prof_inertia, m_prof_gravity_half,
      m_prof_inertia_half, m_prof_rotate;
  double m_start_pos[3] = {}, m_start_vel[3] = {}, m_end_pos[3] = {}, m_end_vel[3] = {};
  std::vector<double> m_jnt_vel_limits, m_jnt_acc_limits, m_jnt_jerks;
  double m_vel_limit[3] = {}, m_acc_limit[3] = {}, m_jerk_limit[3] = {};
  double m_pos_cmd = 0.0;
  double m_p1 = 0.0, m_p2 = 0.0, m_p3 = 0.0;
  double m_pi1 = 0.0, m_pi2 = 0.0;
  double m_ts = 0.0, m_te = 0.0, m_tcs = 0.0;
  double m_t1 = 0.0, m_t2 = 0.0, m_t3 = 0.0, m_t4 = 0.0;
  double m_ti1 = 0.0, m_ti2 = 0.0, m_trot = 0.0, m_ti3 = 0.0;
  double m_gravity_sum = 0.0, m_inertia_sum = 0.0, m_acc_square_sum = 0.0;
  int m_moving_joint = 0;
  unsigned m_step_index = 0;
  LoadInertia m_load;
  bool m_identified = false;
  bool m_with_load = false;
  bool m_first_dir = true;
  bool m_second_dir = false;
  double m_gravity = 9.81;
  std::vector<double> m_rated_torques;
  double m_min_mass = 0.2;  // [kg]
  std::vector<double> m_directions;
  bool m_logging = false;
  std::vector<std::vector<double>> m_pos_log_with, m_trq_log_with, m_pos_log_without, m_trq_log_without;
  std::unique_ptr<Planning::ProfileTStop> m_stop;
  Planning::TrajectoryPointAcc m_stop_start, m_stop_state;
  double m_stop_dist_time = 0.05;
  double m_stop_clock = 0.0, m_stop_duration = 0.0;
  int m_stop_calls = 0;

 protected:
  double Torque(int joint, double sample) const;
  // Plans a profile from rest at 0 to rest at `travel` and records its limits in slot k.
  void Plan(Planning::VelocityProfile_S& p, int k, double travel, double vel, double acc, double jerk);
  // Segment times and offsets from the planned profiles.
  void SegmentTimes();
  void ResetStop();
};

// The step table of a variant: which joint moves how, which joints are held at +90 degrees,
// where its estimate goes.
struct LoadIdStep {
  enum Motion { kRotatePositive, kRotateNegative, kGravity, kInertia };
  int number;       // step number reported by Identification
  int joint;        // moving joint, from 1
  Motion motion;
  bool start_at_r;  // sweep or rotation starts at +90 degrees
  bool hold3, hold6;
  int slot;         // result slot, -1 for none
  bool with_load_only;
  unsigned next;    // index of the following step (itself for the last)
  bool last;
};

// Shared sequencing of the two variants.
class LoadIdentificationSequence : public LoadIdentification {
 public:
  int Identification(const std::vector<double>& torques, std::vector<double>& positions) override;
  int MotionInitWithoutLoad() override;
  int MotionInitWithLoad() override;
  bool MotionInit(bool with_load) override;
  // One cycle of a planned stop of the running step; true when it has ended.
  bool EmergencyStop(const std::vector<double>& current, std::vector<double>& positions);

  static constexpr int kSlots = 7;
  double m_without[kSlots] = {};
  double m_with[kSlots] = {};

 protected:
  LoadIdentificationSequence(double dt, MechUnitModel* model, const LoadIdStep* steps,
                             unsigned step_count, int final_number);
  virtual void PlanProfiles() = 0;
  double Delta(int slot) const { return m_with[slot] - m_without[slot]; }
  // Moving joint at the position command, held joints at r (+90 degrees), others at 0.
  void WriteCommand(const LoadIdStep& s, double r, std::vector<double>& positions) const;

  const LoadIdStep* m_steps;
  unsigned m_step_count;
  int m_final_number;
  bool m_usable = false;          // a unit with at least six joints
  bool m_without_load_done = false;
};

class LoadIdentification_UR : public LoadIdentificationSequence {
 public:
  enum Slot { kG3, kG4, kG4r, kG5r, kI5r, kI5, kI6 };
  LoadIdentification_UR(double dt, MechUnitModel* model);
  int SolveLoadDynParams(RobDimensions dims) override;

 protected:
  void PlanProfiles() override;
};

class LoadIdentification_6S : public LoadIdentificationSequence {
 public:
  enum Slot { kG3, kG5, kG6, kG6r, kI5r, kI5, kI6 };
  LoadIdentification_6S(double dt, MechUnitModel* model);
  int SolveLoadDynParams(RobDimensions dims) override;

 protected:
  void PlanProfiles() override;
};

}  // namespace Model
