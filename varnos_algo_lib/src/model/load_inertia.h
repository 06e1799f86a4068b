#pragma once

namespace Model {

// Payload record: mass [kg], first moments of mass in the flange frame (mass times the
// centre-of-mass coordinates) [kg*m], moments and products of inertia [kg*m^2].
// Plain value; zero is "no payload".
struct LoadInertia {
  double mass = 0.0;
  double mx = 0.0;
  double my = 0.0;
  double mz = 0.0;
  double ixx = 0.0;
  double iyy = 0.0;
  double izz = 0.0;
  double ixy = 0.0;
  double ixz = 0.0;
  double iyz = 0.0;
};

}  // namespace Model
