/*
 * Solves and samples jerk-limited changes of velocity made of up to three phases. DecelDurations
 * finds the phase lengths, and from them come either a bare displacement (DecelDisp) or stored
 * phase-end states that GetState evaluates later. Speeding up is solved as the mirrored
 * deceleration, so there is one solver for both directions. ProfileSPart skips the solver and
 * stores durations its caller already has. A piece has to be planned or set before it is sampled,
 * because sampling relies on the stored phase ends.
 */
#include "planning/profile_s_pieces.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "planning/otgc_message.h"

namespace Planning {

namespace {

constexpr double kNegPhaseTol = 1e-5;   // phase 1 may not be shorter than -kNegPhaseTol
constexpr double kSelfCheckTol = 1e-11; // displacement self-check of ProfileSDecel::Plan
constexpr double kPhaseEdge = 1e-7;     // sampling: phase boundaries are moved by this

// t1 and t3 are the lengths of the two jerk phases and td is the total, so the middle phase lasts
// td - t1 - t3.
struct Durations {
  int type = 0;
  double t1 = 0.0, t3 = 0.0, td = 0.0;
};

// Durations of a deceleration; false when phases 1 and 3 cannot meet. Limits must
// carry their signs (amin < 0, jmin < 0, jmax > 0); anything else has no solution.
bool DecelDurations(double v, double a, double amin, double jmin, double jmax, double vt,
                    double at, Durations& d) {
  // Written as negated comparisons so that a NaN limit is turned down too.
  if (!(amin < 0.0) || !(jmin < 0.0) || !(jmax > 0.0)) return false;
  d.t1 = (amin - a) / jmin;
  d.t3 = (at - amin) / jmax;
  // Total time if amin is reached, from the velocity balance. v = 2 to vt = 0 with a = at = 0,
  // amin = -1 and jerks of -1 and 1 gives t1 = t3 = 1 and td = 2 + 0.5 + 0.5 = 3, which leaves 1
  // for the middle phase.
  d.td = (vt - v) / amin + (amin - a) * d.t1 / (2.0 * amin) + (amin - at) * d.t3 / (2.0 * amin);
  if (d.td >= d.t1 + d.t3) {
    d.type = 1;
    return true;
  }
  d.type = 0;
  // Phases 1 and 3 meet at the acceleration ap with (ap^2 - a^2) / (2 jmin) +
  // (at^2 - ap^2) / (2 jmax) = vt - v, so ap^2 = D / (jmax - jmin)^2 with the D below. (With
  // jmin = -jmax the factor jmax - jmin is 2 jmax, exactly.)
  const double D = (jmax - jmin) * (jmax * a * a - jmin * (at * at + 2.0 * jmax * (v - vt)));
  if (D < 0.0) return false;
  // The divisor is negative, which selects the root at or below zero. With v = 0.25 and the limits
  // of the example above, D = 1 and ap = -0.5, so both phases last 0.5 and amin is not reached.
  const double ap = std::sqrt(D) / (jmin - jmax);
  d.t1 = (ap - a) / jmin;
  d.t3 = (at - ap) / jmax;
  d.td = d.t1 + d.t3;
  // A target acceleration below the meeting point cannot be reached by phase 3's rising
  // jerk: the change of velocity asked for is too small for it (never so for at = 0).
  return d.t3 >= -kNegPhaseTol;
}

// Closed form over the whole duration; the middle phase enters only through td. For v = 2, a = 0,
// td = 3, t1 = t3 = 1 and jerks of -1 and 1 it gives 6 + (-19 + 1) / 6 = 3.
double Displacement(double v, double a, double jmin, double jmax, const Durations& d) {
  const double td = d.td, t1 = d.t1, t3 = d.t3;
  return v * td + a * td * td / 2.0 +
         (jmin * t1 * (3.0 * td * td - 3.0 * td * t1 + t1 * t1) + jmax * t3 * t3 * t3) / 6.0;
}

// One line of a failed self-check: to the generator's report lines as a warning (its cycle
// writes nothing itself), or without them to standard output.
template <class... Parts>
void CheckLine(otgc::LineLog* lines, const Parts&... parts) {
  if (lines != nullptr) {
    otgc::LineLog::Writer line = lines->Line(otgc::LineSink::kWarning);
    (line << ... << parts);
  } else {
    (std::cout << ... << parts) << std::endl;
  }
}

// Phase-end states shared by the three-phase pieces.
template <class P>
void FillPhaseEnds(P& x, const Durations& d) {
  const double t1 = d.t1, t3 = d.t3;
  x.a_end_1 = x.a + x.jmin * t1;
  x.v_end_1 = x.v + (x.a + x.a_end_1) * t1 / 2.0;
  x.s_end_1 = x.p + t1 * (x.v + t1 * (x.a + x.jmin * t1 / 3.0) / 2.0);
  if (d.type == 1) {
    const double tm = d.td - t1 - t3;
    x.a_end_2 = x.a_end_1;
    x.v_end_2 = x.v_end_1 + x.a_end_1 * tm;
    x.s_end_2 = x.s_end_1 + (x.v_end_1 + x.v_end_2) * tm / 2.0;
  } else {
    // Without a middle phase its end is the end of phase 1, so phase 3 can start from the second
    // set of values for both types.
    x.a_end_2 = x.a_end_1;
    x.v_end_2 = x.v_end_1;
    x.s_end_2 = x.s_end_1;
  }
  x.m_end_pos = x.s_end_2 + t3 * (x.v_end_2 + t3 * (x.a_end_2 + x.jmax * t3 / 3.0) / 2.0);
}

// Sampling of ProfileSDecel/ProfileSAccel: phase 3 starts 1e-7 s early.
template <class P>
void SampleThreePhase(const P& x, double t, double& p, double& v, double& a, double& j) {
  // Times beyond td are held at td.
  const double s = std::min(t, x.td);
  if (s <= x.tj2a - kPhaseEdge) {
    j = x.jmin;
    a = x.a + j * s;
    v = x.v + (x.a + a) * s / 2.0;
    p = x.p + s * (x.v + s * (x.a + j * s / 3.0) / 2.0);
  } else if (s <= x.td - x.tj2b - kPhaseEdge) {
    const double u = s - x.tj2a;
    j = 0.0;
    a = x.a_end_1;
    v = x.v_end_1 + x.a_end_1 * u;
    p = x.s_end_1 + (x.v_end_1 + v) * u / 2.0;
  } else {
    const double u = s - (x.td - x.tj2b - kPhaseEdge);
    j = x.jmax;
    a = x.a_end_2 + j * u;
    v = x.v_end_2 + (x.a_end_2 + a) * u / 2.0;
    p = x.s_end_2 + u * (x.v_end_2 + u * (x.a_end_2 + j * u / 3.0) / 2.0);
  }
}

}  // namespace

bool DecelDisp(double v, double a, double amin, double jmin, double jmax, double& dp, double vt,
               double at) {
  Durations d;
  if (!DecelDurations(v, a, amin, jmin, jmax, vt, at, d)) return false;
  // A clearly negative t1 means that a already lies below the acceleration phase 1 should fall to:
  // a = -2 with amin = -1 and jmin = -1 gives t1 = -1. Smaller negative values pass as rounding.
  if (d.t1 < -kNegPhaseTol) {
    std::cout << "double v, double a, double amin,double jmin, double jmax, double& dp, double "
                 "vt, double at"
              << v << "," << a << "," << amin << "," << jmin << "," << jmax << "," << dp << ","
              << vt << "," << at << std::endl;
    std::cout << "t_2ja_stop = " << d.t1 << ", t2jb = " << d.t3 << ", td = " << d.td << std::endl;
    return false;
  }
  dp = Displacement(v, a, jmin, jmax, d);
  return true;
}

bool AccelDisp(double v, double a, double amax, double jmax, double jmin, double& dp, double vt,
               double at) {
  // All signs are turned, so jmax, which acts first, becomes the negative phase-1 jerk and jmin
  // the positive phase-3 jerk. dp is only written after success; its incoming value just feeds the
  // diagnostic line.
  double mirrored = -dp;
  if (!DecelDisp(-v, -a, -amax, -jmax, -jmin, mirrored, -vt, -at)) return false;
  dp = -mirrored;
  return true;
}

// The start state and jerks are stored before solving, so after a false result the fields may mix
// new inputs with older phase data and should not be sampled.
bool ProfileSDecel::Plan(double p0, double v0, double a0, double amin, double jmin0,
                         double jmax0, double vt, double at) {
  p = p0;
  v = v0;
  a = a0;
  jmin = jmin0;
  jmax = jmax0;
  Durations d;
  if (!DecelDurations(v, a, amin, jmin, jmax, vt, at, d)) return false;
  type = d.type;
  tj2a = d.t1;
  tj2b = d.t3;
  td = d.td;
  FillPhaseEnds(*this, d);
  if (d.t1 < -kNegPhaseTol) return false;
  const double disp = Displacement(v, a, jmin, jmax, d);
  // Compares the closed-form displacement with the end position chained phase by phase. A mismatch
  // is only reported; the plan still counts as valid.
  if (std::fabs(disp - (m_end_pos - p)) > kSelfCheckTol) {
    CheckLine(m_lines, "tj2a = ", tj2a, ", tj2b = ", tj2b);
    CheckLine(m_lines, "type = ", type);
    CheckLine(m_lines, "p,v,a = ", p, ", ", v, ",", a);
    CheckLine(m_lines, "td = ", td);
    CheckLine(m_lines, "s_end_2 = ", s_end_2, ", v_end_2 = ", v_end_2, ", a_end_2 = ", a_end_2);
    CheckLine(m_lines, "s_end_1 = ", s_end_1, ", v_end_1 = ", v_end_1, ", a_end_1 = ", a_end_1);
    CheckLine(m_lines, "m_end_pos = ", m_end_pos, ", displacement = ", disp, ", p = ", p);
  }
  return true;
}

int ProfileSDecel::GetState(double t, double& p_out, double& v_out, double& a_out,
                            double& j_out) const {
  SampleThreePhase(*this, t, p_out, v_out, a_out, j_out);
  return 0;
}

bool ProfileSAccel::Plan(double p0, double v0, double a0, double amax, double j1, double j3,
                         double vt, double at) {
  // Position is not mirrored, so the end positions inside m_decel run the wrong way. Only type and
  // durations are taken over, and the phase ends are rebuilt below with the real signs. On failure
  // this object's own fields stay as they were.
  if (!m_decel.Plan(p0, -v0, -a0, -amax, -j1, -j3, -vt, -at)) return false;
  type = m_decel.type;
  tj2a = m_decel.tj2a;
  tj2b = m_decel.tj2b;
  td = m_decel.td;
  p = p0;
  v = v0;
  a = a0;
  jmin = j1;
  jmax = j3;
  Durations d;
  d.type = type;
  d.t1 = tj2a;
  d.t3 = tj2b;
  d.td = td;
  FillPhaseEnds(*this, d);
  return true;
}

int ProfileSAccel::GetState(double t, double& p_out, double& v_out, double& a_out,
                            double& j_out) const {
  SampleThreePhase(*this, t, p_out, v_out, a_out, j_out);
  return 0;
}

// Stores a piece with all three phases. Nothing is checked: t1 + t3 must not exceed total, or the
// middle phase gets a negative length.
void ProfileSPart::SetTrap(const double& p0, const double& v0, const double& a0,
                           const double& t1, const double& t3, const double& total,
                           const double& j1, const double& j3) {
  p = p0;
  v = v0;
  a = a0;
  tj2a = t1;
  tj2b = t3;
  td = total;
  jmin = j1;
  jmax = j3;
  type = kTrap;
  a_end_1 = a + jmin * tj2a;
  v_end_1 = v + (a + a_end_1) * tj2a / 2.0;
  s_end_1 = p + tj2a * (v + tj2a * (a + jmin * tj2a / 3.0) / 2.0);
  const double tm = td - tj2a - tj2b;
  a_end_2 = a_end_1;
  v_end_2 = v_end_1 + tm * a_end_1;
  s_end_2 = s_end_1 + (v_end_1 + v_end_2) * tm / 2.0;
  m_end_pos = s_end_2 + tj2b * (v_end_2 + tj2b * (a_end_1 + jmax * tj2b / 3.0) / 2.0);
}

// Stores a piece without a middle phase. total has to equal t1 + t3, because GetState counts phase
// 3 back from td while its start values are those at t1.
void ProfileSPart::SetTrig(const double& p0, const double& v0, const double& a0,
                           const double& t1, const double& t3, const double& total,
                           const double& j1, const double& j3) {
  p = p0;
  v = v0;
  a = a0;
  tj2a = t1;
  tj2b = t3;
  td = total;
  jmin = j1;
  jmax = j3;
  type = kTrig;
  a_end_1 = a + jmin * tj2a;
  v_end_1 = v + (a + a_end_1) * tj2a / 2.0;
  s_end_1 = p + tj2a * (v + tj2a * (a + jmin * tj2a / 3.0) / 2.0);
  a_end_2 = a_end_1;
  v_end_2 = v_end_1;
  s_end_2 = s_end_1;
  m_end_pos = s_end_2 + tj2b * (v_end_2 + tj2b * (a_end_2 + jmax * tj2b / 3.0) / 2.0);
}

// A single constant-jerk phase over the whole duration. GetState tests for this type before it
// looks at phase boundaries, so the last stretch before td also uses jmin.
void ProfileSPart::SetLine(double p0, double v0, double a0, double total, double jerk) {
  p = p0;
  v = v0;
  a = a0;
  td = total;
  jmin = jerk;
  jmax = 0.0;
  tj2a = total;
  tj2b = 0.0;
  type = kLine;
  a_end_1 = a + jmin * td;
  v_end_1 = v + (a + a_end_1) * td / 2.0;
  s_end_1 = p + td * (v + td * (a + jmin * td / 3.0) / 2.0);
  a_end_2 = a_end_1;
  v_end_2 = v_end_1;
  s_end_2 = s_end_1;
  m_end_pos = s_end_1;
}

// Constant acceleration throughout; both jerks are zero and the velocity is linear, so the mean
// velocity gives the end position.
void ProfileSPart::SetAcc(double p0, double v0, double a0, double total) {
  p = p0;
  v = v0;
  a = a0;
  td = total;
  jmin = 0.0;
  jmax = 0.0;
  tj2a = total;
  tj2b = 0.0;
  type = kAcc;
  a_end_1 = a;
  a_end_2 = a;
  v_end_1 = v + a * td;
  s_end_1 = p + (v + v_end_1) * td / 2.0;
  v_end_2 = v_end_1;
  s_end_2 = s_end_1;
  m_end_pos = s_end_1;
}

double VelAccZeroOfProfileAccUp(double p, double v, double a, double a_top, double j) {
  if (!(j > 0.0)) return p;
  const double t = (a_top - a) / j;
  const double vr = v + (a + a_top) * t / 2.0;
  // The velocity is no longer negative when the ramp ends, so the zero lies on the ramp, at the
  // later root of v + a*t + j*t^2/2 = 0. With v = -0.5, a = 0, j = 1 and a_top = 2, t0 is 1 and
  // the position changes by -1/3. The max keeps rounding from putting a negative value under the
  // root.
  if (vr >= 0.0) {
    const double t0 = (std::sqrt(std::max(0.0, a * a - 2.0 * v * j)) - a) / j;
    return p + t0 * (v + t0 * (a + j * t0 / 3.0) / 2.0);
  }
  const double base = p + t * (v + t * (a + j * t / 3.0) / 2.0);
  if (a_top == 0.0) return base;  // never comes back to rest at zero acceleration
  // Still negative after the ramp, so a_top has to take away the rest: vr = -2.5 and a_top = 1
  // need 2.5 more and move the position by -3.125.
  const double tau = std::fabs(vr / a_top);
  return base + (vr + a_top * tau / 2.0) * tau;
}

}  // namespace Planning
