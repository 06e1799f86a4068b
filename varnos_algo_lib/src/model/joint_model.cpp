/*
 * Turns motor and transmission data into torque and speed limits at the joint output, then tests
 * torques against them. The JointEffort constructors hand over to Derive, which lets CheckData
 * refuse the data and otherwise fills the output limits and slopes. JointModel keeps a copy,
 * lowers its velocity limit to match, and answers both torque queries from the stored lines.
 */
#include "model/joint_model.h"

#include <algorithm>
#include <cmath>

namespace Model {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kCapEps = 0.001;        // [N m] cap and crossing comparisons
constexpr double kStallRaise = 1.1;      // a capped peak stays at least 1.1 x stall
constexpr double kIntermittent = 1.5;    // intermittent = 1.5 x continuous
constexpr double kSlopeEps = 1e-12;      // slopes this close count as parallel lines

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

const char* JointEffort::CheckData(const MotorEffort& m, const TransEffort& t) {
  const double values[] = {m.peak_torque, m.rated_torque, m.stall_torque, m.rated_torque_at_max_speed,
                           m.peak_torque_at_max_speed, t.reduction_ratio,
                           t.max_torque_for_start_and_stop, t.max_input_speed, t.helical_pitch,
                           t.ballscrew_max_speed};
  // Runs first because a NaN would slip through the sign tests below.
  for (double v : values) {
    if (!Finite(v)) return "non-finite motor or transmission value";
  }
  if (t.reduction_ratio == 0.0) return "reduction ratio 0";
  // The low continuous slope is (stall - rated) / rated speed, so speed 0 is usable only when the
  // torques match and Derive takes the slope as 0 without dividing.
  if (m.rated_speed == 0 && m.stall_torque != m.rated_torque) {
    return "rated speed 0 with different stall and rated torques";
  }
  if (m.rated_speed < 0 || m.max_speed < 0 || m.speed_at_peak_torque_turn_point < 0 ||
      m.max_speed_customize < 0 || t.max_input_speed < 0) {
    return "negative speed";
  }
  if (m.peak_torque < 0 || m.rated_torque < 0 || m.stall_torque < 0) return "negative torque";
  return nullptr;
}

JointEffort::JointEffort(const MotorEffort& m, const TransEffort& t) : motor(m), trans(t) {
  Derive(t.helical_pitch, false);
}

#ifdef VARNOS_SIX_AXIS
JointEffort::JointEffort(const MotorEffort& m, const TransEffort& t, double lead_in)
    : motor(m), trans(t), lead(lead_in) {
  // A lead that is not positive cannot be a linear axis: rejected like other bad data.
  if (!(lead_in > 0.0) || !std::isfinite(lead_in)) {
    direction = t.reduction_ratio > 0.0 ? 1.0 : -1.0;
    ratio = t.reduction_ratio;
    return;
  }
  Derive(lead_in, true);
}
#endif

void JointEffort::Derive(double pitch, bool lead_rules) {
  const MotorEffort& m = motor;
  const TransEffort& t = trans;
  const double r = t.reduction_ratio;
  direction = r > 0.0 ? 1.0 : -1.0;
  ratio = r;
  if (CheckData(m, t) != nullptr) return;  // every derived limit stays 0
  m_valid = true;

  const double A = std::fabs(r);
  const double p = pitch;
  const bool screw = p > 0.0;
  // Torque is multiplied by the ratio that divides speed: with ratio 100, 2 N m becomes 200 N m
  // and 3000 rpm becomes 2 pi * 50 / 100 = 3.14 rad/s.
  const double trq_factor = screw ? A * kTwoPi / p : A;
  auto S = [&](double rpm) { return screw ? p * (rpm / 60.0) / A : kTwoPi * (rpm / 60.0) / A; };
  // Whole revolutions per second (integer division), then converted; the lead rules divide
  // exactly.
  auto S_whole = [&](int32_t rpm) {
    // 3050 rpm counts as 50 rev/s, the same as 3000 rpm; the lead rules keep 50.83.
    return lead_rules ? S(rpm) : S(60.0 * static_cast<double>(rpm / 60));
  };

  out_stall_torque = trq_factor * m.stall_torque;
  out_rated_torque = trq_factor * m.rated_torque;
  out_peak_torque = trq_factor * m.peak_torque;
  const double out_rated_at_max = trq_factor * m.rated_torque_at_max_speed;
  const double out_peak_at_max = trq_factor * m.peak_torque_at_max_speed;

  // Equal torques here, and equal speeds in the next two slopes, give a flat segment and avoid
  // dividing by a zero span.
  cont_slope_low = m.stall_torque == m.rated_torque
                       ? 0.0
                       : (out_stall_torque - out_rated_torque) / S(m.rated_speed);
  cont_slope_high = m.max_speed == m.rated_speed
                        ? 0.0
                        : (out_rated_torque - out_rated_at_max) /
                              S(static_cast<double>(m.max_speed) - m.rated_speed);
  peak_slope = m.max_speed == m.speed_at_peak_torque_turn_point
                   ? 0.0
                   : (out_peak_torque - out_peak_at_max) /
                         S(static_cast<double>(m.max_speed) - m.speed_at_peak_torque_turn_point);

  out_turn_speed = S(m.speed_at_peak_torque_turn_point);
  out_custom_max_speed = S(m.max_speed_customize);
  out_rated_speed = S_whole(m.rated_speed);

  const double c = kIntermittent * cont_slope_high;
  const double a = peak_slope + kCapEps;
  // Parallel lines never meet: take the maximum speed as for a peak line above.
  if (c > a || m.peak_torque_at_max_speed > kIntermittent * m.rated_torque_at_max_speed ||
      std::fabs(peak_slope - c) < kSlopeEps) {
    out_cross_speed = S_whole(m.max_speed);
  } else {
    // Solves peak line = 1.5 x continuous line for the speed. Peak 100 falling by 50 from speed 1,
    // and 60 falling by 10 from speed 1, give (100 + 50 - 10 - 60) / 40 = 2, where both lines are
    // at 50.
    out_cross_speed = (out_peak_torque + peak_slope * out_turn_speed - c * out_rated_speed -
                       kIntermittent * out_rated_torque) /
                      (peak_slope - c);
  }

  const double N = t.max_torque_for_start_and_stop;
  if (N > 0.0) {
    if (N < A * m.peak_torque - kCapEps) {
      const double uncapped = out_peak_torque;
      double capped = screw ? N * kTwoPi / p : N;
      if (capped < kStallRaise * out_stall_torque) capped = kStallRaise * out_stall_torque;
      if (capped < out_peak_at_max + kCapEps) {
        // The cap lies below the whole falling line, so one flat limit remains.
        peak_slope = 0.0;
      } else if (peak_slope != 0.0) {
        // The falling line stays in place and the flat part runs on until it meets it: a peak of
        // 100 capped to 80 with slope 50 moves the turn point up by 0.4.
        out_turn_speed += (uncapped - capped) / peak_slope;
      }
      out_peak_torque = capped;
    }
    out_max_speed = S(t.max_input_speed);
    if (screw && !lead_rules) out_max_speed = std::min(out_max_speed, p * t.ballscrew_max_speed / 60.0);
  } else if (lead_rules) {
    out_max_speed = 0.0;
  } else {
    out_max_speed = screw ? p * t.ballscrew_max_speed / 60.0 : S(m.max_speed);
  }
}

// Refused effort data have out_max_speed 0, which brings a positive vel_max down to 0.
JointModel::JointModel(const JointKinematicLimits& l, const JointEffort& e, const std::string& n)
    : limits(l), effort(e), name(n), has_effort(true) {
  limits.vel_max = std::min(limits.vel_max, effort.out_max_speed);
}

JointModel::JointModel(const JointKinematicLimits& l, const std::string& n)
    : limits(l), name(n), has_effort(false) {}

// Expects speed as a magnitude, since only torque goes through fabs. Stall 50, slope 5, speed 1
// and margin 3 give 50 - 5 - 3 = 42; a torque of exactly 42 fails.
bool JointModel::IsTrqWithinLimitsCont(double speed, double torque, double margin) const {
  const JointEffort& e = effort;
  const double limit = speed > e.out_rated_speed
                           ? e.out_rated_torque - (speed - e.out_rated_speed) * e.cont_slope_high - margin
                           : e.out_stall_torque - speed * e.cont_slope_low - margin;
  return limit > std::fabs(torque);
}

// has_effort is not consulted: without effort data the limit is 0, and the strict comparison
// refuses even zero torque for a margin of 0 or more.
bool JointModel::IsTrqWithinLimitsInt(double speed, double torque, double margin) const {
  const JointEffort& e = effort;
  const double limit = speed > e.out_turn_speed
                           ? e.out_peak_torque - (speed - e.out_turn_speed) * e.peak_slope - margin
                           : e.out_peak_torque - margin;
  return limit > std::fabs(torque);
}

}  // namespace Model
