#pragma once

#include "model/base_regressor.h"

namespace Model {

// The 54 dynamic parameters of the six-joint arms in regressor order (see base_regressor.h):
// inertial base parameters of links 1..6 and, at 10k+1, 10k+2, 10k+3, the viscous
// [N*m*s/rad], Coulomb [N*m] and offset [N*m] friction of joint k.
#ifdef VARNOS_SIX_AXIS
struct LinearDynParam6Axis {
  double beta[kDynParamCount] = {};
};
// The 20 parameters of the HN-type robot (order: see base_regressor_hn).
struct LinearDynParamHN {
  double beta[kHnParamCount] = {};
};
using ArmDynParamRecord = LinearDynParam6Axis;
#else
struct LinearDynParam {
  double beta[kDynParamCount] = {};
};
using ArmDynParamRecord = LinearDynParam;
#endif

}  // namespace Model
