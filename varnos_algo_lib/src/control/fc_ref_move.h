#pragma once

// Reference moves of force control: up to four superimposed search motions (circle,
// reciprocating line, reciprocating rotation, spiral), each first-order smoothed, and a
// sinusoidal reference wrench. Stepped once per completed force-control cycle; no locks,
// no allocation. Displacements in m (linear) and rad (angular), times in s.

#include <cstdint>

#include <kdl/frames.hpp>

#include "control/fc_records.h"

namespace Control {

class FcRefMoveCircle {
 public:
  void SetMove(int plane, double omega, double radius);
  void SetMoveLimit(double max_omega, double max_radius);
  void Move(double t, KDL::Vector& out) const;
  double GetRunInTime() const { return m_runInTime; }
  double GetOmega() const { return m_omega; }
  double GetRadius() const { return m_radius; }

 private:
  int32_t m_plane = 0;  // 0 x-y, 1 x-z, 2 y-z
  double m_omega = 0.0;
  double m_radius = 0.0;
  double m_runInTime = 0.0;
  double m_maxOmega = 0.5;
  double m_maxRadius = 0.5;
};

class FcRefMoveLine {
 public:
  void SetMove(int axis, double speed, double stroke, bool one_sided);
  void SetMoveLimit(double max_speed, double max_stroke);
  void Move(double t, KDL::Vector& out) const;
  double StraightRecipMotion(double t) const;
  double GetSpeed() const { return m_speed; }
  double GetStroke() const { return m_stroke; }

 private:
  int32_t m_axis = 0;
  double m_speed = 0.0;
  double m_stroke = 0.0;
  bool m_oneSided = false;
  double m_maxSpeed = 0.5;
  double m_maxStroke = 0.5;
};

class FcRefMoveRot {
 public:
  void SetMove(int axis, double omega, double amplitude, bool one_sided);
  void SetMoveLimit(double max_omega);
  void Move(double t, KDL::Vector& out) const;
  double StraightRecipMotion(double t) const;
  double GetOmega() const { return m_omega; }

 private:
  int32_t m_axis = 0;
  double m_omega = 0.0;
  double m_amplitude = 0.0;
  bool m_oneSided = false;
  double m_maxOmega = 0.5;
};

class FcRefMoveSpiral {
 public:
  void SetMove(int plane, double omega, double radius, unsigned int turns);
  void SetMoveLimit(double max_omega, double max_radius, int min_turns);
  void Move(double t, KDL::Vector& out);
  double GetCurrentRadius() const { return m_currentRadius; }
  unsigned int GetTurns() const { return m_turns; }

 private:
  int32_t m_plane = 0;
  double m_omega = 0.0;
  double m_radius = 0.0;
  uint32_t m_turns = 0;
  double m_radialRate = 0.0;
  double m_currentRadius = 0.0;
  double m_maxOmega = 0.5;
  double m_maxRadius = 0.5;
  int32_t m_minTurns = 1;
};

// Signed position of a reciprocation at time t (speed v, stroke d); shared by line and
// rotation.
double StraightRecip(double v, double d, bool one_sided, double t);

class FcRefMove {
 public:
  explicit FcRefMove(double dt);

  void StartMove();
  void StopMove();
  void ResetRefMove();
  // Ignored while a run is active.
  void SetCircle(int plane, double omega, double radius);
  void SetLine(int axis, double speed, double stroke, bool one_sided);
  void SetRot(int axis, double omega, double amplitude, bool one_sided);
  void SetSpiral(int plane, double omega, double radius, unsigned int turns);
  // Limits apply from the next SetMove, also while moving.
  void SetCircleLimit(double max_omega, double max_radius) { m_circle.SetMoveLimit(max_omega, max_radius); }
  void SetLineLimits(double max_speed, double max_stroke) { m_line.SetMoveLimit(max_speed, max_stroke); }
  void SetRotLimits(double max_omega) { m_rot.SetMoveLimit(max_omega); }
  void SetSpiralLimit(double max_omega, double max_radius, int min_turns) {
    m_spiral.SetMoveLimit(max_omega, max_radius, min_turns);
  }
  void SetRefForce(const FcXyzNum& offset, const FcXyzNum& amplitude, const FcXyzNum& period);
  void SetRefTorque(const FcXyzNum& offset, const FcXyzNum& amplitude, const FcXyzNum& period);
  static void ZeroFcXyzNum(FcXyzNum& v) { v.X = v.Y = v.Z = 0.0; }
  // Smoothing factor, valid range (0, 1]; 1 means no smoothing.
  void SetRamp(double factor) { m_ramp = factor; }
  double Ramp() const { return m_ramp; }
  void RampRefMove(const KDL::Vector& in, KDL::Vector& out) const;
  // One period.
  void Move();
  void RefFt();

  // Running twist while moving, else the hold twist.
  const KDL::Twist& GetRefMoveTwist() const { return m_moving ? m_twist : m_holdTwist; }
  const KDL::Wrench& GetRefFt() const { return m_refFt; }
  double GetTime() const { return m_time; }
  bool IsMoving() const { return m_moving; }
  const KDL::Twist& GetHoldTwist() const { return m_holdTwist; }
  const FcRefMoveCircle& GetCircle() const { return m_circle; }
  bool IsCircleOn() const { return m_circleOn; }

 private:
  // One period of a running search motion: its own clock, the raw motion, the smoothing.
  template <typename Motion>
  void Step(Motion& motion, double& time, KDL::Vector& raw, KDL::Vector& out) {
    time += m_dt;
    motion.Move(time, raw);
    RampRefMove(raw, out);
  }

  double m_dt;
  double m_time = 0.0;
  bool m_moving = false;
  FcRefMoveCircle m_circle;
  FcRefMoveLine m_line;
  FcRefMoveSpiral m_spiral;
  FcRefMoveRot m_rot;
  KDL::Wrench m_refFt = KDL::Wrench::Zero();
  FcXyzNum m_forceOffset, m_forceAmplitude, m_forcePeriod;
  FcXyzNum m_torqueOffset, m_torqueAmplitude, m_torquePeriod;
  KDL::Vector m_circleRaw = KDL::Vector::Zero(), m_lineRaw = KDL::Vector::Zero();
  KDL::Vector m_spiralRaw = KDL::Vector::Zero(), m_rotRaw = KDL::Vector::Zero();
  KDL::Vector m_circleOut = KDL::Vector::Zero(), m_lineOut = KDL::Vector::Zero();
  KDL::Vector m_spiralOut = KDL::Vector::Zero(), m_rotOut = KDL::Vector::Zero();
  double m_circleTime = 0.0, m_lineTime = 0.0, m_spiralTime = 0.0, m_rotTime = 0.0;
  bool m_circleOn = false, m_lineOn = false, m_spiralOn = false, m_rotOn = false;
  KDL::Twist m_twist = KDL::Twist::Zero();
  KDL::Twist m_holdTwist = KDL::Twist::Zero();
  double m_ramp = 0.05;
};

}  // namespace Control
