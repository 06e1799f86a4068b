#pragma once

// Supervision and end conditions of force control: tests of the measured state against
// position volumes, orientation bounds and per-axis boxes of force, torque and speeds.
// No locks, no allocation: used on the force-control cycle's thread only.

#include "control/fc_records.h"

namespace Control {

// One test set. A test that is off counts as holding. Every test also needs its record's
// time limit to be strictly above the state's time.
class FcStateHandling {
 public:
  FcStateHandling();

  void SetFcCondForce(const FcBoxVol& box);
  void SetFcCondTorque(const FcBoxVol& box);
  void SetFcCondPos(const FcBoxVol& box);
  void SetFcCondPos(const FcSphereVol& sphere);
  void SetFcCondPos(const FcCylinderVol& cylinder);
  void SetFcCondOrient(const FcOrient& orient);
  void SetFcCondLineSpeed(const FcBoxVol& box);
  void SetFcCondOrientSpeed(const FcBoxVol& box);
  // Frames in work-object coordinates; on/off states unchanged.
  void SetFcCondPosFrame(const KDL::Frame& frame);
  void SetFcCondOrientFrame(const KDL::Frame& frame);
  // All six tests off; the flags keep their values until the next evaluation.
  void ResetCondState();
  // Evaluates every test on the state and writes the seven flags; returns the spare flag.
  bool GetCondState(const FcStates& state, FcCondStatus& out);

  bool GetCondPosState();
  bool GetCondOrientState();
  void GetCondLineSpeedState();
  void GetCondOrientSpeedState();
  void GetCondForceState();
  void GetCondTorqueState();

  const FcCondStatus& GetStatus() const { return m_status; }

  // Box rule on v: inside needs every component strictly inside its interval; outside needs
  // every component strictly outside its own interval.
  static bool BoxTest(const KDL::Vector& v, const FcBoxVol& b);

 private:
  FcCondStatus m_status;
  bool m_posOn = false;
  bool m_orientOn = false;
  bool m_lineSpeedOn = false;
  bool m_orientSpeedOn = false;
  bool m_forceOn = false;
  bool m_torqueOn = false;
  FcStates m_states;
  KDL::Frame m_posFrame;
  KDL::Frame m_orientFrame;
  int32_t m_posShape = 0;  // 0 box, 1 sphere, 2 cylinder
  FcBoxVol m_forceBox;
  FcBoxVol m_torqueBox;
  FcBoxVol m_posBox;
  FcSphereVol m_posSphere;
  FcCylinderVol m_posCylinder;
  FcOrient m_orient;
  FcBoxVol m_lineSpeedBox;
  FcBoxVol m_orientSpeedBox;
};

// Supervision: its own test set, evaluated with the state's time forced to -1 so that a
// time limit above -1 never expires.
class FcSupv {
 public:
  FcSupv() = default;

  void SetFcSupvForce(const FcBoxVol& b) { m_condition.SetFcCondForce(b); }
  void SetFcSupvTorque(const FcBoxVol& b) { m_condition.SetFcCondTorque(b); }
  void SetFcSupvLineSpeed(const FcBoxVol& b) { m_condition.SetFcCondLineSpeed(b); }
  void SetFcSupvOrientSpeed(const FcBoxVol& b) { m_condition.SetFcCondOrientSpeed(b); }
  void SetFcSupvPos(const FcBoxVol& b) { m_condition.SetFcCondPos(b); }
  void SetFcSupvPos(const FcSphereVol& s) { m_condition.SetFcCondPos(s); }
  void SetFcSupvPos(const FcCylinderVol& c) { m_condition.SetFcCondPos(c); }
  void SetFcSupvPosFrame(const KDL::Frame& f) { m_condition.SetFcCondPosFrame(f); }
  void SetFcSupvOrientFrame(const KDL::Frame& f) { m_condition.SetFcCondOrientFrame(f); }
  void SetFcSupvOrient(const FcOrient& o) { m_condition.SetFcCondOrient(o); }
  void GetSupvState(const FcStates& state, FcCondStatus& out);
  void ResetSupvStatus() { m_condition.ResetCondState(); }

 private:
  FcStateHandling m_condition;
  FcStates m_states;
};

}  // namespace Control
