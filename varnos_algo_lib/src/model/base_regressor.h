#pragma once

// Base regressors of the six-joint arms: out (6 x 54, row-major) with tau = Y(q, qd, qdd) * beta,
// beta the 54 dynamic parameters (inertial base parameters of links 1..6 and viscous,
// Coulomb and offset friction of each joint at indices 10k+1, 10k+2, 10k+3).
//
// The arms are standard Denavit-Hartenberg chains (frames at the distal end of each link);
// the serial form reads a1, a2, a3, d4, d6 of dh = {a1..a6, d1..d6} [m], the UR form a2, a3,
// d4, d5, d6. Gravity is 9.81 m/s^2 along -z0 (standing) or +z0 (suspended). q1 never enters.
//
// Arguments: out 324 doubles (written in full), q, qd, qdd 6 doubles each [rad, rad/s,
// rad/s^2], dh 12 doubles. No allocation, no state; safe on any thread.

namespace Model {

constexpr int kRegressorRows = 6;
constexpr int kDynParamCount = 54;
constexpr int kRegressorSize = kRegressorRows * kDynParamCount;
constexpr double kRegressorGravity = 9.81;  // [m/s^2]
// Dead band of the friction sign: |v| <= kFrictionSignBand counts as standstill [rad/s].
constexpr double kFrictionSignBand = 1e-10;

inline double FrictionSign(double v) {
  return v > kFrictionSignBand ? 1.0 : (v < -kFrictionSignBand ? -1.0 : 0.0);
}

void base_regressor(double* out, const double* q, const double* qd, const double* qdd,
                    const double* dh);
void base_regressor_suspended(double* out, const double* q, const double* qd, const double* qdd,
                              const double* dh);
void base_regressor_ur(double* out, const double* q, const double* qd, const double* qdd,
                       const double* dh);
void base_regressor_ur_suspended(double* out, const double* q, const double* qd,
                                 const double* qdd, const double* dh);

#ifdef VARNOS_SIX_AXIS
// HN-type robot (vertical linear first joint, then three revolute joints about vertical axes):
// out 4 x 20 (row-major) with tau = Y * beta in the order of LinearDynParamHN:
//   0 total mass moved by the lift; 4 ZZ2 + a2^2 (M3 + M4); 8 ZZ3 + a3^2 M4; 9 MX3 + a3 M4;
//   10 MY3; 14 ZZ4; 15 MX4; 16 MY4 (link parameters in a frame on the link's own joint axis
//   with x pointing to the next joint); friction of joint k at 1..3 (k = 0) and 6k-1..6k+1.
// Reads k[1] = a2 and k[2] = a3 [m]; gravity 9.81 m/s^2 along the lift only.
constexpr int kHnJoints = 4;
constexpr int kHnParamCount = 20;
void base_regressor_hn(double* out, const double* q, const double* qd, const double* qdd,
                       const double* k);
#endif

}  // namespace Model
