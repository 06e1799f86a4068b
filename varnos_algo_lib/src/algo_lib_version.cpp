/*
 * A single compile-time switch, VARNOS_SIX_AXIS, selects the returned string literal.
 */
#include "algo_lib_version.h"

namespace Planning {

const char* AlgoLibVersion() {
#ifdef VARNOS_SIX_AXIS
  return "varnos_algo_lib six-axis";
#else
  return "varnos_algo_lib four-axis";
#endif
}

}  // namespace Planning
