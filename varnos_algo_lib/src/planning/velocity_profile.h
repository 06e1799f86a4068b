// Jerk-limited velocity profile of one scalar (path length, angle or joint value).
// Units are the caller's: position [u], velocity [u/s], acceleration [u/s^2],
// jerk [u/s^3], times [s]. Planned once, then evaluated by time; not thread-safe.
#ifndef VARNOS_PLANNING_VELOCITY_PROFILE_H
#define VARNOS_PLANNING_VELOCITY_PROFILE_H

namespace Planning {

// Results of the planning operations.
enum ProfileResult : int { kProfileOk = 0, kProfileFailed = -1 };

// One state of the motion at the end of a phase.
struct MotionStatus_S {
  double position = 0.0;
  double velocity = 0.0;
  double acceleration = 0.0;
  double jerk = 0.0;          // constant jerk of the phase that ends here
  double phase_time = 0.0;    // duration of that phase
  double profile_time = 0.0;  // profile clock at the end of the phase
};

// Abstract velocity profile; slot order is part of the contract.
class VelocityProfile {
 public:
  virtual int SetProfileByVelocity(double start_pos, double start_vel, double end_pos,
                                   double end_vel, double cruise_vel, bool allow_const_acc) = 0;
  virtual int SetProfileByDuration(double start_pos, double start_vel, double end_pos,
                                   double end_vel, double duration) = 0;
  virtual int SetDuration(double duration) = 0;
  virtual double GetDuration() const = 0;
  virtual double GetPos(double t) = 0;
  virtual double GetTime(double pos) const = 0;
  virtual double GetVel(double t) = 0;
  virtual double GetAcc(double t) = 0;
  virtual double GetJerk(double t) const = 0;
  virtual double GetMaxVel() = 0;
  virtual void SetMaxVel(double max_vel) = 0;
  virtual double GetMaxAcc() = 0;
  virtual double GetMaxJerk() = 0;
  virtual double GetPlannedMaxVel() = 0;
  virtual double GetExpectedVel() = 0;
  virtual double Stop(double t) = 0;
  virtual double EmergencyStop(double t, double decel) = 0;
  virtual void Output() = 0;
  virtual VelocityProfile* Clone() const = 0;
  virtual void ClearAllStatus() {}
  virtual ~VelocityProfile() = default;
};

// Free helpers of the profile: velocity change in three phases (jerk, constant
// acceleration, jerk back) with zero final acceleration, and the time a constant
// acceleration needs to reach a velocity. Both return 0 or -1.
int PlanVelocityChange(const MotionStatus_S& from, double target_vel, double max_acc,
                       double max_jerk, MotionStatus_S& r1, MotionStatus_S& r2,
                       MotionStatus_S& r3);
int TimeToReachVelocity(const MotionStatus_S& state, double v_target, double& t);

// Seven-phase S-curve: 1 jerk up, 2 constant acceleration, 3 jerk down, 4 cruise,
// 5..7 the same towards the end velocity. Record 0 is the start state.
class VelocityProfile_S : public VelocityProfile {
 public:
  static constexpr int kRecordNum = 8;

  VelocityProfile_S();
  VelocityProfile_S(double max_vel, double max_acc, double max_jerk);
  VelocityProfile_S(const VelocityProfile_S&) = default;
  VelocityProfile_S& operator=(const VelocityProfile_S&) = default;

  void SetLimits(double max_vel, double max_acc, double max_jerk);

  int SetProfileByVelocity(double start_pos, double start_vel, double end_pos, double end_vel,
                           double cruise_vel, bool allow_const_acc) override;
  int SetProfileByDuration(double start_pos, double start_vel, double end_pos, double end_vel,
                           double duration) override;
  int SetDuration(double duration) override;
  double GetDuration() const override;
  double GetPos(double t) override;
  double GetTime(double pos) const override;
  double GetVel(double t) override;
  double GetAcc(double t) override;
  double GetJerk(double t) const override;
  double GetMaxVel() override { return m_max_vel; }
  void SetMaxVel(double max_vel) override { m_max_vel = max_vel; }
  double GetMaxAcc() override { return m_max_acc; }
  double GetMaxJerk() override { return m_max_jerk; }
  double GetPlannedMaxVel() override;
  double GetExpectedVel() override { return m_expected_vel; }
  double Stop(double t) override;
  double EmergencyStop(double t, double decel) override;
  void Output() override;
  VelocityProfile* Clone() const override;
  void ClearAllStatus() override;
  ~VelocityProfile_S() override = default;

  virtual int TimeScaling(double duration);
  virtual double GetProfileTime(double t);
  virtual double GetVelScale(double t);
  virtual double GetRealTime(double tau);

  const MotionStatus_S& GetStatus(int k) const { return m_status[k]; }

 protected:
  double DeriveAcc(const MotionStatus_S& from, double jerk, double dt) const;
  double DeriveVelocity(const MotionStatus_S& from, double jerk, double dt) const;
  double DerivePosition(const MotionStatus_S& from, double jerk, double dt) const;
  void DeriveMotion(const MotionStatus_S& from, double jerk, double dt, MotionStatus_S& to) const;
  int CheckForBoundaryCondition(MotionStatus_S start, double end_pos, double end_vel,
                                bool allow_const_acc);
  int PlanWithoutUniSpeedPhase(double cruise_vel, double max_acc, double end_vel);
  int CalculateMaxExpectedVelocity(double end_pos, double end_vel, double max_acc);
  int PlanNextPhaseTypeT(double acc, double target_vel, MotionStatus_S& from, MotionStatus_S& to);
  int Plan3Phases(const MotionStatus_S& from, double target_vel, double end_acc, double max_acc,
                  MotionStatus_S& r1, MotionStatus_S& r2, MotionStatus_S& r3);
  int PlanTriangleAccByVelocity(double j, double a0, double ae, double dv, double& t1,
                                double& t3, double& peak);
  int PlanTriangleAccByAcc(double j, double a0, double ae, double max_acc, double& t1,
                           double& t3, double& dv13);
  int GetTimeByPosition(const MotionStatus_S& state, double jerk, double pos,
                        double phase_end_time, double& t) const;
  int GetTimeByVelocity(const MotionStatus_S& state, double jerk, double vel, double& t) const;
  int GetTimeByAcc(const MotionStatus_S& state, double jerk, double acc, double& t) const;

 private:
  // Largest cruise velocity, at most `top` (signed), whose plan without cruise does not
  // pass the end; the plan stays in the records. Fails only when even the direct change of
  // velocity passes it.
  int SearchCruiseVelocity(double top, double end_pos, double end_vel, double max_acc);
  // The state at profile time tau (record 0 before the start, record 7 after the end).
  void StateAt(double tau, MotionStatus_S& out) const;

  double m_unscaled_duration = 0.0;
  double m_max_vel = 0.0;
  double m_max_acc = 0.0;
  double m_max_jerk = 0.0;
  double m_expected_vel = 0.0;
  MotionStatus_S m_status[kRecordNum];
  bool m_time_scaled = false;
  double m_scale_slope = 0.0;
  double m_scale_peak = 1.0;
  double m_scale_half_time = 0.0;
  double m_time_scale = 1.0;
  double m_end_pos = 0.0;  // end of the last plan; 0 before the first one
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_VELOCITY_PROFILE_H
