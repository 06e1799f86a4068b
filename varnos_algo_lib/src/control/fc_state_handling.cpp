/*
 * Tests a measured state against independent conditions on position, orientation, speeds, force
 * and torque. Each condition setter stores its bounds and arms its test; GetCondState copies the
 * state, runs the armed tests on that copy and reports the others as holding. ResetCondState
 * disarms the tests but keeps bounds and frames. FcSupv uses the same evaluation with the elapsed
 * time replaced by a fixed value.
 */
#include "control/fc_state_handling.h"

#include <cmath>

namespace Control {

namespace {

// A box test that also needs its time limit strictly above the state's time t.
bool BoxHolds(const KDL::Vector& v, const FcBoxVol& b, double t) {
  // A limit of 0 fails from time 0 on, but passes at the -1 that GetSupvState sets.
  return FcStateHandling::BoxTest(v, b) && b.time_limit > t;
}

}  // namespace

FcStateHandling::FcStateHandling() {
  m_status.pos = m_status.orient = m_status.line_speed = m_status.orient_speed = true;
  m_status.force = m_status.torque = m_status.spare = true;
  m_orient.inside = true;
}

void FcStateHandling::SetFcCondForce(const FcBoxVol& box) {
  m_forceBox = box;
  m_forceOn = true;
}

void FcStateHandling::SetFcCondTorque(const FcBoxVol& box) {
  m_torqueBox = box;
  m_torqueOn = true;
}

void FcStateHandling::SetFcCondPos(const FcBoxVol& box) {
  m_posBox = box;
  // One volume is tested at a time: the position setter called last decides which.
  m_posShape = 0;
  m_posOn = true;
}

void FcStateHandling::SetFcCondPos(const FcSphereVol& sphere) {
  m_posSphere = sphere;
  m_posShape = 1;
  m_posOn = true;
}

void FcStateHandling::SetFcCondPos(const FcCylinderVol& cylinder) {
  m_posCylinder = cylinder;
  m_posShape = 2;
  m_posOn = true;
}

void FcStateHandling::SetFcCondOrient(const FcOrient& orient) {
  m_orient = orient;
  m_orientOn = true;
}

void FcStateHandling::SetFcCondLineSpeed(const FcBoxVol& box) {
  m_lineSpeedBox = box;
  m_lineSpeedOn = true;
}

void FcStateHandling::SetFcCondOrientSpeed(const FcBoxVol& box) {
  m_orientSpeedBox = box;
  m_orientSpeedOn = true;
}

// Stores the frame without arming the position test; it stays in force across ResetCondState.
void FcStateHandling::SetFcCondPosFrame(const KDL::Frame& frame) { m_posFrame = frame; }

void FcStateHandling::SetFcCondOrientFrame(const KDL::Frame& frame) { m_orientFrame = frame; }

void FcStateHandling::ResetCondState() {
  m_posOn = m_orientOn = m_lineSpeedOn = m_orientSpeedOn = m_forceOn = m_torqueOn = false;
}

bool FcStateHandling::BoxTest(const KDL::Vector& v, const FcBoxVol& b) {
  if (b.inside) {
    return b.x_min < v.x() && v.x() < b.x_max && b.y_min < v.y() && v.y() < b.y_max &&
           b.z_min < v.z() && v.z() < b.z_max;
  }
  // Not the complement of the inside form, since all three axes must be out of bounds. With bounds
  // of -1 and 1 on each axis, (2, 0, 0) fails both forms and (2, 2, 2) passes this one. A value
  // exactly on a bound fails both.
  return (v.x() < b.x_min || v.x() > b.x_max) && (v.y() < b.y_min || v.y() > b.y_max) &&
         (v.z() < b.z_min || v.z() > b.z_max);
}

bool FcStateHandling::GetCondPosState() {
  const double t = m_states.time;
  // Tool position expressed in the position frame.
  const KDL::Vector r = m_posFrame.M.Inverse() * (m_states.pose.p - m_posFrame.p);
  bool ok = false;
  if (m_posShape == 0) {
    ok = BoxHolds(r, m_posBox, t);
  } else if (m_posShape == 1) {
    const FcSphereVol& s = m_posSphere;
    const double d = (r - KDL::Vector(s.x, s.y, s.z)).Norm();
    ok = (s.inside ? d < s.radius : d > s.radius) && s.time_limit > t;
  } else if (m_posShape == 2) {
    const FcCylinderVol& c = m_posCylinder;
    const double rho = std::hypot(r.x() - c.x, r.y() - c.y);
    const double h = r.z() - c.z;
    // The outside form needs a point beyond the radius and also off the height range, so one
    // straight above the cylinder, or beside it at mid-height, passes neither form.
    const bool shape = c.inside ? (rho < c.radius && h > 0.0 && h < c.height)
                                : (rho > c.radius && (h < 0.0 || h > c.height));
    ok = shape && c.time_limit > t;
  }
  m_status.pos = ok;
  return ok;
}

bool FcStateHandling::GetCondOrientState() {
  const KDL::Rotation q = m_orientFrame.M.Inverse() * m_states.pose.M;
  const KDL::Vector z = q.UnitZ();
  const double norm = z.Norm();
  // The z component of the tool's z axis in the reference frame is the cosine of the tilt.
  // Rounding can push it just past 1 or -1, where acos gives NaN and every comparison below would
  // fail, hence the clamps.
  double c = norm > 0.0 ? z.z() / norm : 1.0;
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  const double tilt = std::acos(c);
  double roll, pitch, yaw;
  q.GetRPY(roll, pitch, yaw);
  const double ayaw = std::fabs(yaw);
  // Both angles must pass in either form: with limits of 0.2, a tilt of 0.3 and a yaw of 0.1
  // satisfy neither.
  const bool shape = m_orient.inside ? (tilt < m_orient.tilt_max && ayaw < m_orient.yaw_max)
                                     : (tilt > m_orient.tilt_max && ayaw > m_orient.yaw_max);
  m_status.orient = shape && m_orient.time_limit > m_states.time;
  return m_status.orient;
}

void FcStateHandling::GetCondLineSpeedState() {
  m_status.line_speed = BoxHolds(m_states.twist.vel, m_lineSpeedBox, m_states.time);
}

void FcStateHandling::GetCondOrientSpeedState() {
  m_status.orient_speed = BoxHolds(m_states.twist.rot, m_orientSpeedBox, m_states.time);
}

void FcStateHandling::GetCondForceState() {
  m_status.force = BoxHolds(m_states.ft.force, m_forceBox, m_states.time);
}

void FcStateHandling::GetCondTorqueState() {
  m_status.torque = BoxHolds(m_states.ft.torque, m_torqueBox, m_states.time);
}

bool FcStateHandling::GetCondState(const FcStates& state, FcCondStatus& out) {
  m_states = state;
  // A test that is on writes its own flag; one that is off holds.
  const auto evaluate = [this](bool on, bool& flag, auto test) {
    // The test parameter is auto because the methods differ in return type, bool or void; the
    // outcome is read from m_status.
    if (on) {
      (this->*test)();
    } else {
      flag = true;
    }
  };
  evaluate(m_posOn, m_status.pos, &FcStateHandling::GetCondPosState);
  evaluate(m_orientOn, m_status.orient, &FcStateHandling::GetCondOrientState);
  evaluate(m_torqueOn, m_status.torque, &FcStateHandling::GetCondTorqueState);
  evaluate(m_forceOn, m_status.force, &FcStateHandling::GetCondForceState);
  evaluate(m_orientSpeedOn, m_status.orient_speed, &FcStateHandling::GetCondOrientSpeedState);
  evaluate(m_lineSpeedOn, m_status.line_speed, &FcStateHandling::GetCondLineSpeedState);
  out = m_status;
  // This is the spare flag, set true by the constructor, not a summary of the tests; their results
  // are in out.
  return m_status.spare;
}

void FcSupv::GetSupvState(const FcStates& state, FcCondStatus& out) {
  m_states = state;
  // Any time limit of 0 or more lies above -1, so the measured values alone then decide.
  m_states.time = -1.0;
  m_condition.GetCondState(m_states, out);
}

}  // namespace Control
