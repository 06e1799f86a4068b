/*
 * Steps a motion toward its target one cycle at a time, on two levels. ProfileTRecursive brings a
 * value x to rest at a target under a bounded rate and rate of rate. ProfileSRecursive reuses it
 * with velocity as x, acceleration as rate and jerk as rate of rate, so the inner integral is the
 * position change of the cycle. Update tries to speed up first and checks the stopping distance
 * afterwards; Overshoot checks it from the present state first. The phase fields and the integral
 * restart with each inner Update, so GetIntegral belongs to the latest call.
 */
#include "planning/profile_recursive.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "planning/profile_s_pieces.h"

namespace Planning {

namespace {
constexpr double kTargetTol = 1e-10;   // |target - x| below this is "at target"
constexpr double kRateTol = 1e-10;     // rate sign tests
constexpr double kLimitTol = 1e-10;    // a rise or fall rate below this is no limit
constexpr double kCreepRate = 1e-7;    // rate used to creep off a standstill
// Each pass halves the jerk interval, so five leave 1/32 of it: a span of 20 shrinks to 0.625.
constexpr int kJerkBisections = 5;
}  // namespace

int ProfileTRecursive::Init(double v_up, double rise, double v_low, double fall, double dt) {
  m_v_up = v_up;
  m_rise = rise;
  m_v_low = v_low;
  m_fall = fall;
  m_dt = dt;
  // dt must be positive as well, and the comparison also turns down a NaN dt.
  m_valid = !(std::fabs(fall) < kLimitTol || std::fabs(rise) < kLimitTol) && dt > 0.0;
  return m_valid ? 0 : -1;
}

// Ends the cycle with one constant rate of rate r over the time left. It reads the phase state
// without advancing it, so it has to be the last step of a cycle, after any ClosePhase calls. The
// integral term is x*tau + v*tau^2/2 + r*tau^3/6 in nested form.
void ProfileTRecursive::RunRest(double r, double& x_out, double& v_out) {
  const double tau = m_dt - m_phase_time;
  v_out = m_phase_v + r * tau;
  x_out = m_phase_x + tau * (m_phase_v + v_out) / 2.0;
  m_integral += tau * (m_phase_x + tau * (m_phase_v + r * tau / 3.0) / 2.0);
  m_rate_of_rate_end = r;
}

// Completes a phase that ends inside the cycle and makes its end state the start of the next. The
// order matters: the integral needs x and v from the phase start, and x needs the old v.
void ProfileTRecursive::ClosePhase(double tau, double r) {
  m_integral += tau * (m_phase_x + tau * (m_phase_v + r * tau / 3.0) / 2.0);
  m_phase_time += tau;
  m_phase_x += m_phase_v * tau + r * tau * tau / 2.0;
  m_phase_v += r * tau;
  m_phase_r = r;
}

int ProfileTRecursive::Update(double x, double v, double x_target, double hold, double& x_out,
                              double& v_out) {
  // The phase state starts from the inputs in each call; nothing of the previous cycle is carried
  // over.
  m_phase_time = 0.0;
  m_phase_x = x;
  m_phase_v = v;
  m_phase_r = 0.0;
  m_integral = 0.0;
  m_rate_of_rate_end = 0.0;
  const double delta = x_target - x;
  if (std::fabs(delta) < kTargetTol) {
    x_out = x_target;
    v_out = 0.0;
    m_integral = x_target * m_dt;
    return kRecAtTarget;
  }
  if (!m_valid) {
    // No usable rise or fall rate: the value cannot be steered, hold it.
    x_out = x;
    v_out = 0.0;
    m_integral = x * m_dt;
    return kRecMoving;
  }
  if (delta > 0.0) return UpdateForward(x_target, x_out, v_out);
  return UpdateBackward(x_target, hold, x_out, v_out);
}

// Plans toward a target above x: rate brought into range, then rise, constant rate and fall. Each
// phase is either closed, when it ends within the cycle, or run to the cycle end, which returns at
// once.
int ProfileTRecursive::UpdateForward(double x_target, double& x_out, double& v_out) {
  const double A = m_rise, D = std::fabs(m_fall), V = m_v_up;
  // Pre-phase: bring the rate into [0, V+].
  if (m_phase_v > V) {
    const double t = (m_phase_v - V) / D;
    if (t >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(t, -D);
  } else if (m_phase_v < 0.0) {
    const double t = std::fabs(m_phase_v) / A;
    if (t >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(t, A);
  }
  // The pre-phase has already moved x, so the distance left is taken again from the phase state.
  // If the target was overrun meanwhile, the rate falls at D and a later cycle turns back.
  const double R = x_target - m_phase_x;
  if (R <= 0.0) {
    RunRest(-D, x_out, v_out);
    return kRecTargetPassed;
  }
  // v^2/(2D) is the distance needed to bring the rate to zero: at rate 2 and D = 4 it is 0.5, so
  // with R = 0.4 the fall has to start now.
  if (R < m_phase_v * m_phase_v / (2.0 * D)) {
    RunRest(-D, x_out, v_out);
    return kRecBraking;
  }
  // C is the distance left for the constant rate once the rise to V and the fall from V to zero
  // are taken off. With R = 10, v = 0, V = 2, A = 1 and D = 2 it is 10 - 2 - 1 = 7, run in 3.5.
  const double C = R - (V * V - m_phase_v * m_phase_v) / (2.0 * A) - V * V / (2.0 * D);
  if (C > 0.0) {
    const double ta = (V - m_phase_v) / A;
    if (m_phase_time + ta >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(ta, A);
    const double tc = C / V;
    if (m_phase_time + tc > m_dt) {
      RunRest(0.0, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tc, 0.0);
    const double tb = V / D;
    if (m_phase_time + tb >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tb, -D);
  } else {
    // V is not reached, so rise and fall meet at a peak rate vp that uses up R exactly. With R =
    // 0.75, v = 0, A = 1 and D = 2, vp is 1: 0.5 going up and 0.25 coming down.
    const double vp =
        std::sqrt(2.0 * A * D * (R + m_phase_v * m_phase_v / (2.0 * A)) / (A + D));
    const double ta = std::fabs(vp - m_phase_v) / A;
    if (m_phase_time + ta >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(ta, A);
    const double tb = vp / D;
    if (m_phase_time + tb >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tb, -D);
  }
  // The target is reached inside the cycle.
  v_out = 0.0;
  // The exact target is written instead of the summed phase position, so rounding does not build
  // up. The remaining time counts as rest at the target in the integral.
  x_out = x_target;
  m_integral += (m_dt - m_phase_time) * x_out;
  m_rate_of_rate_end = -D;
  return kRecMoving;
}

// The counterpart of UpdateForward for a target below x. Rates are negative here, so D drives x
// toward the target and A does the braking.
int ProfileTRecursive::UpdateBackward(double x_target, double hold, double& x_out,
                                      double& v_out) {
  const double A = m_rise, D = std::fabs(m_fall), V = std::fabs(m_v_low);
  if (m_phase_v < -V) {
    const double t = (-V - m_phase_v) / A;
    if (t >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(t, A);
  } else if (m_phase_v > 0.0) {
    const double t = m_phase_v / D;
    if (t >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(t, -D);
  }
  const double R = x_target - m_phase_x;
  if (R > 0.0) {
    RunRest(A, x_out, v_out);
    return kRecTargetPassed;
  }
  if (std::fabs(R) < m_phase_v * m_phase_v / (2.0 * A)) {
    const double tau = m_dt - m_phase_time;
    const double vs = m_phase_v;
    // A negative hold keeps the present rate while it is still above hold; otherwise the rate
    // rises at A. ProfileSRecursive passes 0, which selects the rise.
    if (hold < -kRateTol && vs > hold)
      v_out = vs;
    else
      v_out = vs + A * tau;
    const double r = tau > 0.0 ? (v_out - vs) / tau : 0.0;
    x_out = m_phase_x + tau * (vs + v_out) / 2.0;
    m_integral += tau * (m_phase_x + tau * (vs + r * tau / 3.0) / 2.0);
    m_rate_of_rate_end = (v_out - vs) / m_dt;
    return kRecBraking;
  }
  // E is C with its sign turned: negative means that distance is left for the constant rate. R =
  // -10, v = 0, V = 2, A = 1 and D = 2 give -10 + 1 + 2 = -7, again 3.5 at full rate.
  const double E = R + (V * V - m_phase_v * m_phase_v) / (2.0 * D) + V * V / (2.0 * A);
  if (E < 0.0) {
    const double ta = (m_phase_v + V) / D;
    if (m_phase_time + ta >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(ta, -D);
    const double tc = std::fabs(E) / V;
    if (m_phase_time + tc > m_dt) {
      RunRest(0.0, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tc, 0.0);
    const double tb = V / A;
    if (m_phase_time + tb >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tb, A);
  } else {
    const double vp = -std::sqrt(2.0 * A * D *
                                 (std::fabs(R) + m_phase_v * m_phase_v / (2.0 * D)) / (A + D));
    const double ta = std::fabs(vp - m_phase_v) / D;
    if (m_phase_time + ta >= m_dt) {
      RunRest(-D, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(ta, -D);
    const double tb = std::fabs(vp) / A;
    if (m_phase_time + tb >= m_dt) {
      RunRest(A, x_out, v_out);
      return kRecMoving;
    }
    ClosePhase(tb, A);
  }
  v_out = 0.0;
  x_out = x_target;
  m_integral += (m_dt - m_phase_time) * x_out;
  m_rate_of_rate_end = A;
  return kRecMoving;
}

int ProfileSRecursive::Init(const double& vmax, const double& amax, const double& jmax,
                            const double& vmin, const double& amin, const double& jmin,
                            const double& dt) {
  m_vmax = vmax;
  m_amax = amax;
  m_jmax = jmax;
  m_vmin = vmin;
  m_amin = amin;
  m_jmin = jmin;
  m_dt = dt;
  // One level down, the acceleration limits become the rate limits and the jerk limits the rates
  // of rate. The result is therefore -1 when a jerk limit vanishes, not when an acceleration limit
  // does.
  return m_inner.Init(amax, jmax, amin, jmin, dt);
}

// Integral of the position over the cycle, with the acceleration taken as linear from a to a_next:
// p*dt + v*dt^2/2 + a*dt^3/6 + j*dt^4/24, where j = (a_next - a)/dt.
double ProfileSRecursive::Integral(double p, double v, double a, double a_next) const {
  const double dt = m_dt;
  return dt * (p + dt * (v + dt * (a + (a_next - a) / 4.0) / 3.0) / 2.0);
}

int ProfileSRecursive::Update(double p, double v, double a, double pt, double, double,
                              double& p_out, double& v_out, double& a_out, double& integral) {
  const double delta = pt - p;
  if (std::fabs(delta) < m_pos_tol) {
    p_out = pt;
    v_out = 0.0;
    a_out = 0.0;
    integral = pt * m_dt;
    return kRecAtTarget;
  }
  m_start[0] = p;
  m_start[1] = v;
  m_start[2] = a;
  double vn = 0.0, an = 0.0;
  int result = kRecMoving;
  if (delta > 0.0) {
    m_inner.Update(v, a, m_vmax, 0.0, vn, an);
    double o = m_inner.GetIntegral();
    // While the velocity points away from the target before and after the cycle, braking for the
    // target is no question yet and the check is left out.
    if (!(v < -kRateTol && vn < -kRateTol)) {
      double dp = 0.0;
      const bool ok = DecelDisp(vn, an, m_amin, m_jmin, m_jmax, dp, 0.0, 0.0);
      // The cycle and the stop after it must fit in delta: with o = 0.02 and dp = 0.49, a delta of
      // 0.5 is too short. The second inner Update then replaces vn, an and the integral together.
      // A stop without a solution also brakes.
      if (!ok || !(delta > o + dp)) {
        m_inner.Update(v, a, 0.0, 0.0, vn, an);
        result = kRecBraking;
      }
    }
  } else {
    m_inner.Update(v, a, m_vmin, 0.0, vn, an);
    double o = m_inner.GetIntegral();
    if (!(v > kRateTol && vn > kRateTol)) {
      double dp = 0.0;
      const bool ok = AccelDisp(vn, an, m_amax, m_jmax, m_jmin, dp, 0.0, 0.0);
      if (!ok || !(std::fabs(delta) > std::fabs(o + dp))) {
        m_inner.Update(v, a, 0.0, 0.0, vn, an);
        result = kRecBraking;
      }
    }
  }
  p_out = p + m_inner.GetIntegral();
  v_out = vn;
  a_out = an;
  integral = Integral(p, v, a, an);
  return result;
}

int ProfileSRecursive::UpdateAllowOvershoot(double p, double v, double a, double pt, double vt,
                                            double at, double& p_out, double& v_out,
                                            double& a_out, double& integral, bool print) {
  return Overshoot(p, v, a, pt, vt, p_out, v_out, a_out, integral, print, false);
}

int ProfileSRecursive::UpdateUseIteration(double p, double v, double a, double pt, double vt,
                                          double at, double& p_out, double& v_out,
                                          double& a_out, double& integral, bool print) {
  return Overshoot(p, v, a, pt, vt, p_out, v_out, a_out, integral, print, true);
}

int ProfileSRecursive::Overshoot(double p, double v, double a, double pt, double vt,
                                 double& p_out, double& v_out, double& a_out, double& integral,
                                 bool print, bool iterate) {
  const double delta = pt - p;
  m_const_acc_braking = false;
  m_jerk_bisection = false;
  if (std::fabs(delta) < m_pos_tol) {
    if (print) std::cout << "dp < e-8 = " << delta << std::endl;
    p_out = pt;
    v_out = 0.0;
    a_out = 0.0;
    integral = pt * m_dt;
    return kRecAtTarget;
  }
  m_start[0] = p;
  m_start[1] = v;
  m_start[2] = a;
  // Work in the direction of the target: dir = +1 forward, -1 backward (mirrored).
  const double dir = delta > 0.0 ? 1.0 : -1.0;
  // v, a and vt are mirrored for the distance checks only. m_inner works in real coordinates,
  // which is why vcap keeps its sign and inner results are multiplied by dir.
  const double vd = dir * v, ad = dir * a, vtd = dir * vt, dd = std::fabs(delta);
  const double jmax = dir > 0.0 ? m_jmax : -m_jmin;
  const double jmin = dir > 0.0 ? m_jmin : -m_jmax;
  const double amin = dir > 0.0 ? m_amin : -m_amax;
  const double vcap = dir > 0.0 ? m_vmax : m_vmin;
  double vn = 0.0, an = 0.0;
  auto finish = [&](int code) {
    p_out = p + m_inner.GetIntegral();
    v_out = vn;
    a_out = an;
    integral = Integral(p, v, a, an);
    return code;
  };
  // At a standstill or moving away there is no stop to plan. The creep rate of 1e-7 lies above
  // this threshold of 0.5e-7, so once it is reached the next cycle goes on to the checks below.
  if (vd < 0.5 * m_vel_tol) {
    m_inner.Update(v, a, iterate ? vcap : dir * kCreepRate, 0.0, vn, an);
    return finish(kRecMoving);
  }
  double disp = 0.0;
  bool ok = true;
  // Ramping the acceleration to zero at jmax would itself lose more velocity than is left: ad = -2
  // and jmax = 1 lose 2. Holding ad instead covers mean velocity times time, so 1 down to 0 takes
  // 0.25.
  if (ad < 0.0 && ad * ad / (2.0 * jmax) > vd - vtd) {
    disp = (vd + vtd) / 2.0 * (vd - vtd) / std::fabs(ad);
    m_const_acc_braking = true;
  } else {
    ok = DecelDisp(vd, ad, amin, jmin, jmax, disp, vtd, 0.0);
  }
  if (!ok || disp > dd + m_pos_tol) {
    if (m_const_acc_braking) {
      // Keep the acceleration for the cycle, or until the velocity reaches vt.
      double t = m_dt;
      // dir cancels in (vt - v) / a, so the real values serve. If vt is reached within the cycle,
      // the rest runs at constant velocity. m_inner was not run here, so finish() cannot supply
      // the result.
      if (std::fabs(a) > 0.0) t = std::min(m_dt, std::max(0.0, (vt - v) / a));
      const double v1 = v + a * t;
      p_out = p + v * t + a * t * t / 2.0 + v1 * (m_dt - t);
      v_out = v1;
      a_out = t < m_dt ? 0.0 : a;
      integral = Integral(p, v, a, a_out);
      return kRecBraking;
    }
    m_inner.Update(v, a, 0.0, 0.0, vn, an);
    // Braking may carry the velocity through zero within the cycle; it is cut to rest so that the
    // motion does not reverse.
    if (dir * vn < 0.0) {
      vn = 0.0;
      an = 0.0;
    }
    return finish(kRecBraking);
  }
  m_inner.Update(v, a, vcap, 0.0, vn, an);
  if (iterate) {
    // The speeding-up step is tested again with the stop that would follow it, since the check
    // above only covered the state at the cycle start.
    const double o = dir * m_inner.GetIntegral();
    double dp = 0.0;
    if (DecelDisp(dir * vn, dir * an, amin, jmin, jmax, dp, vtd, 0.0) && o + dp > dd) {
      // Bisect this cycle's jerk between jmin and the applied one until the stop fits.
      double lo = jmin, hi = (dir * an - ad) / m_dt, mid = hi;
      for (int i = 0; i < kJerkBisections && std::fabs(hi - lo) >= m_jerk_tol; ++i) {
        mid = (lo + hi) / 2.0;
        const double a1 = ad + mid * m_dt;
        const double v1 = vd + ad * m_dt + mid * m_dt * m_dt / 2.0;
        const double o1 = vd * m_dt + ad * m_dt * m_dt / 2.0 + mid * m_dt * m_dt * m_dt / 6.0;
        double d1 = 0.0;
        if (!DecelDisp(v1, a1, amin, jmin, jmax, d1, vtd, 0.0)) break;
        const double err = o1 + d1 - dd;
        if (std::fabs(err) < m_pos_tol) break;
        // A positive err means the cycle plus the stop is too long, so the jerk must go down.
        if (err > 0.0)
          hi = mid;
        else
          lo = mid;
      }
      m_jerk_bisection = true;
      // One constant jerk covers the whole cycle here, so the state comes from the closed forms
      // and not from the inner integral, which still belongs to the discarded step.
      const double j = dir * mid;
      an = a + j * m_dt;
      vn = v + a * m_dt + j * m_dt * m_dt / 2.0;
      p_out = p + v * m_dt + a * m_dt * m_dt / 2.0 + j * m_dt * m_dt * m_dt / 6.0;
      v_out = vn;
      a_out = an;
      integral = Integral(p, v, a, an);
      return kRecMoving;
    }
  }
  return finish(kRecMoving);
}

}  // namespace Planning
