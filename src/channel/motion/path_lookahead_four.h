#pragma once

// The path look-ahead of the four-axis build for a robot without a track ("PathLookahead"
// is then one of these in varnos-four). It is the look-ahead of path_lookahead.h with the
// four-axis rules: no timing records, no position lines after a failed sample but a debug
// dump for a joint beyond its range too, its own discontinuity message, and a point on
// which only the external fourth joint moves is always continuous.

#ifndef VARNOS_SIX_AXIS

#include "channel/motion/path_lookahead.h"

class PathLookaheadFour : public PathLookahead {
 public:
  PathLookaheadFour(const std::string& name, Planning::PathSamplerNew* sampler, double period, unsigned joint_num,
                    std::vector<unsigned> mu_joint_nums);
};

#endif
