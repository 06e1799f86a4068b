// Recursive per-cycle profiles: each cycle the owner hands over the present state and
// the target and gets the state one cycle later, phase changes inside the cycle
// integrated exactly. Owners re-plan every cycle. Allocation-free; one owner each.
#ifndef VARNOS_PLANNING_PROFILE_RECURSIVE_H
#define VARNOS_PLANNING_PROFILE_RECURSIVE_H

namespace Planning {

// Update results.
enum RecursiveResult : int {
  kRecMoving = 0,       // moving (or reached the target inside the cycle)
  kRecTargetPassed = 1, // the target already lies behind
  kRecBraking = 2,      // braking to stop at the target
  kRecAtTarget = 3,     // at the target
};

// Trapezoidal profile of x with bounded rate (V+, |V-|) and rate of rate (A, |D|).
class ProfileTRecursive {
 public:
  virtual ~ProfileTRecursive() = default;

  // Stores all values, then returns -1 when |D| or |A| is below 1e-10 (0 otherwise).
  // Until a successful Init, Update holds the value (rate 0) instead of dividing by 0.
  int Init(double v_up, double rise, double v_low, double fall, double dt);
  int Update(double x, double v, double x_target, double hold, double& x_out, double& v_out);

  double GetRateOfRate() const { return m_rate_of_rate_end; }
  double GetIntegral() const { return m_integral; }  // integral of x over the cycle
  double GetDt() const { return m_dt; }

 private:
  void RunRest(double r, double& x_out, double& v_out);
  void ClosePhase(double tau, double r);
  int UpdateForward(double x_target, double& x_out, double& v_out);
  int UpdateBackward(double x_target, double hold, double& x_out, double& v_out);

  double m_v_up = 0.0;    // V+
  double m_v_low = 0.0;   // V- (its magnitude is used)
  double m_rise = 0.0;    // A
  double m_fall = 0.0;    // D (its magnitude is used)
  double m_dt = 0.002;
  double m_rate_of_rate_end = 0.0;
  double m_phase_time = 0.0, m_phase_x = 0.0, m_phase_v = 0.0, m_phase_r = 0.0;
  double m_integral = 0.0;
  bool m_valid = false;
};

// Jerk-limited profile of a position: a ProfileTRecursive on the velocity level, with
// the stopping distance of DecelDisp/AccelDisp deciding each cycle whether to brake.
class ProfileSRecursive {
 public:
  virtual ~ProfileSRecursive() = default;

  int Init(const double& vmax, const double& amax, const double& jmax, const double& vmin,
           const double& amin, const double& jmin, const double& dt);
  int Update(double p, double v, double a, double pt, double unused_v, double unused_a,
             double& p_out, double& v_out, double& a_out, double& integral);
  int UpdateAllowOvershoot(double p, double v, double a, double pt, double vt, double at,
                           double& p_out, double& v_out, double& a_out, double& integral,
                           bool print);
  int UpdateUseIteration(double p, double v, double a, double pt, double vt, double at,
                         double& p_out, double& v_out, double& a_out, double& integral,
                         bool print);

  bool ConstAccBraking() const { return m_const_acc_braking; }
  bool JerkBisectionUsed() const { return m_jerk_bisection; }

 private:
  int Overshoot(double p, double v, double a, double pt, double vt, double& p_out,
                double& v_out, double& a_out, double& integral, bool print, bool iterate);
  double Integral(double p, double v, double a, double a_next) const;

  ProfileTRecursive m_inner;
  double m_vmax = 1.0, m_vmin = -1.0, m_amax = 1.0, m_amin = -1.0, m_jmax = 1.0, m_jmin = -1.0;
  double m_dt = 0.002;
  double m_start[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // p, v, a of the last update, two spare
  bool m_const_acc_braking = false;
  bool m_jerk_bisection = false;
  double m_pos_tol = 1e-10;
  double m_vel_tol = 1e-7;
  double m_jerk_tol = 1e-4;
  double m_jerk_tol_fine = 1e-5;  // kept for layout; not used
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_PROFILE_RECURSIVE_H
