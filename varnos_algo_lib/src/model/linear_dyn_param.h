#pragma once

#include "model/base_regressor.h"

namespace Model {

// The 54 dynamic parameters in regressor order (see base_regressor.h): inertial base
// parameters of links 1..6 and, at 10k+1, 10k+2, 10k+3, the viscous [N*m*s/rad], Coulomb
// [N*m] and offset [N*m] friction of joint k.
struct LinearDynParam {
  double beta[kDynParamCount] = {};
};

}  // namespace Model
