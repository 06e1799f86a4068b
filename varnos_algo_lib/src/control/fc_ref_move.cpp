/*
 * Produces the displacement twist and the reference wrench of a search run, cycle by cycle.
 * Motions are chosen first, StartMove zeroes the clocks, and each Move advances them by one
 * period, smooths the enabled motions and adds their sum to the hold twist. StopMove makes the
 * twist reached the new hold twist, so successive runs build on each other until ResetRefMove
 * clears it. StopMove also switches the motions off and zeroes the force profile, so both have to
 * be set again for the next run.
 */
#include "control/fc_ref_move.h"

#include <cmath>

namespace Control {

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;
constexpr double kOmegaEps = 1e-10;    // keeps the run-in time finite at zero speed
constexpr double kPeriodEps = 1e-10;   // keeps a zero profile period finite
constexpr double kStrokeEps = 1e-7;    // strokes up to this mean no motion

// The sign carries the direction and survives the cut: -0.8 with a limit of 0.5 becomes -0.5.
double ClampSigned(double v, double max) { return std::fabs(v) > max ? std::copysign(max, v) : v; }

// Sizes (radius, stroke): negative means none, above max is cut to max.
double ClampSize(double v, double max) { return v < 0 ? 0.0 : (v > max ? max : v); }

// A plane outside 0..2 leaves out as it was, whereas AxisOut gives zero for an unknown axis.
void PlaneOut(int plane, double u, double w, KDL::Vector& out) {
  if (plane == 0) {
    out = KDL::Vector(u, w, 0.0);
  } else if (plane == 1) {
    out = KDL::Vector(u, 0.0, w);
  } else if (plane == 2) {
    out = KDL::Vector(0.0, u, w);
  }
}

void AxisOut(int axis, double x, KDL::Vector& out) {
  out = KDL::Vector::Zero();
  if (axis >= 0 && axis <= 2) out(axis) = x;
}

}  // namespace

// Folds the path length s = |v| t into a triangle wave of period 2d: one-sided from 0 to d and
// back, two-sided between -d/2 and d/2. A negative v mirrors the result. The early return also
// keeps d out of the divisions when it is zero.
double StraightRecip(double v, double d, bool one_sided, double t) {
  if (d <= kStrokeEps) return 0.0;
  const double s = std::fabs(v) * t;
  double x;
  if (one_sided) {
    const double w = s - 2 * d * std::floor(s / (2 * d));
    x = w < d ? w : 2 * d - w;
  } else if (s <= d / 2) {
    x = s;
  } else {
    // The first half stroke away from the centre is done, so the wave is counted from the turning
    // point at d/2. With d = 0.1 and s = 0.12, sp and w are 0.07 and x is 0.05 - 0.07 = -0.02.
    const double sp = s - d / 2;
    const double w = sp - 2 * d * std::floor(sp / (2 * d));
    x = w < d ? d / 2 - w : w - 3 * d / 2;
  }
  return v < 0 ? -x : x;
}

void FcRefMoveCircle::SetMove(int plane, double omega, double radius) {
  m_plane = plane;
  m_omega = ClampSigned(omega, m_maxOmega);
  m_radius = ClampSize(radius, m_maxRadius);
  // Time to go from the centre out to the circle at the circle's own path speed: radius / (omega *
  // radius). With omega 0.5 and radius 0.02 this is 2 s at 0.01 m/s.
  m_runInTime = 1.0 / (m_omega + kOmegaEps);
}

void FcRefMoveCircle::SetMoveLimit(double max_omega, double max_radius) {
  m_maxOmega = max_omega;
  m_maxRadius = max_radius;
}

void FcRefMoveCircle::Move(double t, KDL::Vector& out) const {
  double u, w;
  if (t <= m_runInTime) {
    u = m_omega * m_radius * t;
    w = 0.0;
  } else {
    // The phase counts from the end of the run-in, so the circle begins at (radius, 0), where the
    // straight part ended.
    const double phi = m_omega * (t - m_runInTime);
    u = m_radius * std::cos(phi);
    w = m_radius * std::sin(phi);
  }
  PlaneOut(m_plane, u, w, out);
}

void FcRefMoveLine::SetMove(int axis, double speed, double stroke, bool one_sided) {
  m_axis = axis;
  m_oneSided = one_sided;
  m_speed = ClampSigned(speed, m_maxSpeed);
  m_stroke = ClampSize(stroke, m_maxStroke);
}

void FcRefMoveLine::SetMoveLimit(double max_speed, double max_stroke) {
  m_maxSpeed = max_speed;
  m_maxStroke = max_stroke;
}

double FcRefMoveLine::StraightRecipMotion(double t) const {
  return StraightRecip(m_speed, m_stroke, m_oneSided, t);
}

void FcRefMoveLine::Move(double t, KDL::Vector& out) const { AxisOut(m_axis, StraightRecipMotion(t), out); }

void FcRefMoveRot::SetMove(int axis, double omega, double amplitude, bool one_sided) {
  m_axis = axis;
  m_oneSided = one_sided;
  m_omega = ClampSigned(omega, m_maxOmega);
  // Not cut to a maximum, unlike the line's stroke; a zero or negative amplitude gives no motion
  // in StraightRecip.
  m_amplitude = amplitude;
}

void FcRefMoveRot::SetMoveLimit(double max_omega) { m_maxOmega = max_omega; }

double FcRefMoveRot::StraightRecipMotion(double t) const {
  return StraightRecip(m_omega, m_amplitude, m_oneSided, t);
}

void FcRefMoveRot::Move(double t, KDL::Vector& out) const { AxisOut(m_axis, StraightRecipMotion(t), out); }

void FcRefMoveSpiral::SetMove(int plane, double omega, double radius, unsigned int turns) {
  m_plane = plane;
  m_omega = ClampSigned(omega, m_maxOmega);
  m_radius = ClampSize(radius, m_maxRadius);
  m_turns = turns < static_cast<unsigned int>(m_minTurns) ? static_cast<unsigned int>(m_minTurns) : turns;
  // Zero turns (a minimum of 0) would divide by zero: grow over at least one turn.
  const double n = m_turns == 0 ? 1.0 : static_cast<double>(m_turns);
  // One turn takes 2 pi / omega, so this rate reaches the full radius after n turns. Radius 0.02,
  // omega 0.5 and 2 turns give about 0.0008 m/s for about 25 s.
  m_radialRate = m_radius * m_omega / (kTwoPi * n);
  m_currentRadius = 0.0;
}

void FcRefMoveSpiral::SetMoveLimit(double max_omega, double max_radius, int min_turns) {
  m_maxOmega = max_omega;
  m_maxRadius = max_radius;
  m_minTurns = min_turns;
}

void FcRefMoveSpiral::Move(double t, KDL::Vector& out) {
  double rho = 0.0;
  if (m_radius > 0.0) {
    const double s = m_radialRate * t;
    // The radius grows to m_radius and shrinks back to zero while the angle runs on. A negative
    // omega makes s negative, and floor still brings w into range: s = -0.01 with radius 0.02
    // gives w = 0.03 and rho = 0.01.
    const double w = s - 2 * m_radius * std::floor(s / (2 * m_radius));
    rho = w < m_radius ? w : 2 * m_radius - w;
  }
  m_currentRadius = rho;
  const double phi = m_omega * t;
  PlaneOut(m_plane, rho * std::cos(phi), rho * std::sin(phi), out);
}

FcRefMove::FcRefMove(double dt) : m_dt(dt) {}

void FcRefMove::StartMove() {
  m_time = 0.0;
  m_moving = true;
  m_circleTime = m_lineTime = m_spiralTime = m_rotTime = 0.0;
  // GetRefMoveTwist switches to m_twist as soon as m_moving is set, so without this line it could
  // jump before the first Move.
  m_twist = m_holdTwist;
  m_refFt = KDL::Wrench::Zero();
}

void FcRefMove::StopMove() {
  m_time = 0.0;
  m_circleTime = m_lineTime = m_spiralTime = m_rotTime = 0.0;
  m_moving = false;
  m_circleOn = m_lineOn = m_spiralOn = m_rotOn = false;
  m_circleRaw = m_lineRaw = m_spiralRaw = m_rotRaw = KDL::Vector::Zero();
  m_circleOut = m_lineOut = m_spiralOut = m_rotOut = KDL::Vector::Zero();
  // m_twist still contains the old hold twist plus the outputs just cleared: a hold of 0.01 and a
  // line output of 0.005 carry on as 0.015.
  m_holdTwist = m_twist;
  m_refFt = KDL::Wrench::Zero();
  // The force profile and the torque offsets are cleared; torque amplitudes and periods stay
  // (a caller sets both profiles before every start).
  ZeroFcXyzNum(m_forceOffset);
  ZeroFcXyzNum(m_forceAmplitude);
  ZeroFcXyzNum(m_forcePeriod);
  ZeroFcXyzNum(m_torqueOffset);
}

void FcRefMove::ResetRefMove() { m_holdTwist = KDL::Twist::Zero(); }

void FcRefMove::SetCircle(int plane, double omega, double radius) {
  if (m_moving) return;
  m_circle.SetMove(plane, omega, radius);
  m_circleOn = true;
}

void FcRefMove::SetLine(int axis, double speed, double stroke, bool one_sided) {
  if (m_moving) return;
  m_line.SetMove(axis, speed, stroke, one_sided);
  m_lineOn = true;
}

void FcRefMove::SetRot(int axis, double omega, double amplitude, bool one_sided) {
  if (m_moving) return;
  m_rot.SetMove(axis, omega, amplitude, one_sided);
  m_rotOn = true;
}

void FcRefMove::SetSpiral(int plane, double omega, double radius, unsigned int turns) {
  if (m_moving) return;
  m_spiral.SetMove(plane, omega, radius, turns);
  m_spiralOn = true;
}

// Accepted during a run too, unlike the motion setters; the new profile then acts from the next
// Move.
void FcRefMove::SetRefForce(const FcXyzNum& offset, const FcXyzNum& amplitude, const FcXyzNum& period) {
  m_forceOffset = offset;
  m_forceAmplitude = amplitude;
  m_forcePeriod = period;
}

void FcRefMove::SetRefTorque(const FcXyzNum& offset, const FcXyzNum& amplitude, const FcXyzNum& period) {
  m_torqueOffset = offset;
  m_torqueAmplitude = amplitude;
  m_torquePeriod = period;
}

void FcRefMove::RampRefMove(const KDL::Vector& in, KDL::Vector& out) const {
  // out is both the previous and the new value, and each call closes the fraction m_ramp of its
  // gap to in. With 0.05, a constant input of 1 gives 0.05, then 0.0975.
  out = m_ramp * in + (1.0 - m_ramp) * out;
}

void FcRefMove::Move() {
  if (!m_moving) return;
  // Clocks advance before they are used, so the first cycle evaluates the motions at one period,
  // not at zero.
  m_time += m_dt;
  if (m_circleOn) Step(m_circle, m_circleTime, m_circleRaw, m_circleOut);
  if (m_lineOn) Step(m_line, m_lineTime, m_lineRaw, m_lineOut);
  if (m_spiralOn) Step(m_spiral, m_spiralTime, m_spiralRaw, m_spiralOut);
  if (m_rotOn) Step(m_rot, m_rotTime, m_rotRaw, m_rotOut);
  m_twist.vel = m_circleOut + m_lineOut + m_spiralOut + m_holdTwist.vel;
  m_twist.rot = m_rotOut + m_holdTwist.rot;
  RefFt();
}

void FcRefMove::RefFt() {
  const double a = kTwoPi * m_time;
  const double fo[3] = {m_forceOffset.X, m_forceOffset.Y, m_forceOffset.Z};
  const double fa[3] = {m_forceAmplitude.X, m_forceAmplitude.Y, m_forceAmplitude.Z};
  const double fp[3] = {m_forcePeriod.X, m_forcePeriod.Y, m_forcePeriod.Z};
  const double to[3] = {m_torqueOffset.X, m_torqueOffset.Y, m_torqueOffset.Z};
  const double ta[3] = {m_torqueAmplitude.X, m_torqueAmplitude.Y, m_torqueAmplitude.Z};
  const double tp[3] = {m_torquePeriod.X, m_torquePeriod.Y, m_torquePeriod.Z};
  for (int i = 0; i < 3; ++i) {
    // The wrench is not smoothed, so the offset acts in full from the first Move. Offset 5,
    // amplitude 2 and period 4 s give 5 + 2 sin(pi / 2) = 7 at 1 s.
    m_refFt.force(i) = fo[i] + fa[i] * std::sin(a / (fp[i] + kPeriodEps));
    m_refFt.torque(i) = to[i] + ta[i] * std::sin(a / (tp[i] + kPeriodEps));
  }
}

}  // namespace Control
