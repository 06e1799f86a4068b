// Closed-form pieces of jerk-limited motion of one coordinate (a joint angle, or the
// path length with its derivatives; callers also use them one derivative higher).
// Phases: 1 constant jerk, 2 constant acceleration, 3 constant jerk. All plain values,
// allocation-free, for use inside a control cycle.
#ifndef VARNOS_PLANNING_PROFILE_S_PIECES_H
#define VARNOS_PLANNING_PROFILE_S_PIECES_H

namespace Planning {

namespace otgc {
class LineLog;
}  // namespace otgc

// Displacement of a jerk-limited deceleration from (v, a) to (vt, at) with the lowest
// acceleration amin < 0, phase-1 jerk jmin < 0 and phase-3 jerk jmax > 0. Returns false
// (dp untouched) when no such deceleration exists or a limit has the wrong sign.
bool DecelDisp(double v, double a, double amin, double jmin, double jmax, double& dp, double vt,
               double at);
// The mirrored motion (speeding up): amax > 0, jmax > 0 first, jmin < 0 last.
bool AccelDisp(double v, double a, double amax, double jmax, double jmin, double& dp, double vt,
               double at);

class ProfileSDecel {
 public:
  bool Plan(double p, double v, double a, double amin, double jmin, double jmax, double vt,
            double at);
  int GetState(double t, double& p, double& v, double& a, double& j) const;
  // Where a failed self-check of Plan is reported (a warning): the report lines of the
  // generator that plans in its cycle; none (the default) is standard output.
  void SetLines(otgc::LineLog* lines) { m_lines = lines; }

  int type = 0;  // 1 with a constant-acceleration phase, 0 when phases 1 and 3 meet
  double m_end_pos = 0.0;
  double tj2a = 0.0, tj2b = 0.0, td = 0.0;
  double p = 0.0, v = 0.0, a = 0.0;
  double a_end_1 = 0.0, v_end_1 = 0.0, s_end_1 = 0.0;
  double a_end_2 = 0.0, v_end_2 = 0.0, s_end_2 = 0.0;
  double jmin = 0.0, jmax = 0.0;
  otgc::LineLog* m_lines = nullptr;  // not owned
};

class ProfileSAccel {
 public:
  bool Plan(double p, double v, double a, double amax, double j1, double j3, double vt,
            double at);
  int GetState(double t, double& p, double& v, double& a, double& j) const;
  void SetLines(otgc::LineLog* lines) { m_decel.SetLines(lines); }

  ProfileSDecel m_decel;  // solves the mirrored deceleration
  int type = 0;
  double m_end_pos = 0.0;
  double tj2a = 0.0, tj2b = 0.0, td = 0.0;
  double p = 0.0, v = 0.0, a = 0.0;
  double a_end_1 = 0.0, v_end_1 = 0.0, s_end_1 = 0.0;
  double a_end_2 = 0.0, v_end_2 = 0.0, s_end_2 = 0.0;
  double jmin = 0.0, jmax = 0.0;  // jerk of phase 1 and of phase 3
};

// A stored S-curve piece of one of four shapes (see `type`).
class ProfileSPart {
 public:
  enum Shape : int { kTrap = 0, kTrig = 1, kLine = 2, kAcc = 3 };
  static constexpr double kPartPhaseEdge = 1e-7;  // phase boundaries are moved by this

  void SetTrap(const double& p, const double& v, const double& a, const double& tj2a,
               const double& tj2b, const double& td, const double& jmin, const double& jmax);
  void SetTrig(const double& p, const double& v, const double& a, const double& tj2a,
               const double& tj2b, const double& td, const double& jmin, const double& jmax);
  void SetLine(double p, double v, double a, double td, double jerk);
  void SetAcc(double p, double v, double a, double td);
  // State at time t (the end state beyond td). Inline: sampled many times per cycle.
  int GetState(double t, double& p_out, double& v_out, double& a_out, double& j_out) const;

  double jmin = 0.0, jmax = 0.0;
  double tj2a = 0.0, tj2b = 0.0, td = 0.0;
  double p = 0.0, v = 0.0, a = 0.0;
  double m_end_pos = 0.0;
  int type = kTrap;
  double a_end_1 = 0.0, a_end_2 = 0.0, v_end_1 = 0.0, v_end_2 = 0.0, s_end_1 = 0.0,
         s_end_2 = 0.0;
};

inline int ProfileSPart::GetState(double t, double& p_out, double& v_out, double& a_out,
                           double& j_out) const {
  const double x = (td < t ? td : t);
  if (type == kAcc) {
    j_out = 0.0;
    a_out = a;
    v_out = v + a * x;
    p_out = p + (v + v_out) * x / 2.0;
  } else if (type == kLine || x <= tj2a - kPartPhaseEdge) {
    j_out = jmin;
    a_out = a + jmin * x;
    v_out = v + (a + a_out) * x / 2.0;
    p_out = p + x * (v + x * (a + jmin * x / 3.0) / 2.0);
  } else if (type == kTrap && x <= td - tj2b - kPartPhaseEdge) {
    const double u = x - tj2a;
    j_out = 0.0;
    a_out = a_end_1;
    v_out = v_end_1 + a_end_1 * u;
    p_out = s_end_1 + (v_end_1 + v_out) * u / 2.0;
  } else {
    const double u = x - (td - tj2b);
    j_out = jmax;
    a_out = a_end_2 + jmax * u;
    v_out = v_end_2 + (a_end_2 + a_out) * u / 2.0;
    p_out = s_end_2 + u * (v_end_2 + u * (a_end_2 + jmax * u / 3.0) / 2.0);
  }
  return 0;
}

// Position at which a motion whose acceleration ramps up from a to a_top with jerk j
// (then holds a_top) reaches zero velocity. j must be > 0; an invalid j returns p.
double VelAccZeroOfProfileAccUp(double p, double v, double a, double a_top, double j);

}  // namespace Planning

#endif  // VARNOS_PLANNING_PROFILE_S_PIECES_H
