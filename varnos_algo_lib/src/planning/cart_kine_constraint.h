#pragma once

#include <array>

namespace Planning {

// Cartesian kinematic limits of a robot model, in the order the model gives them. The
// robot language reads [0] as the largest TCP speed [mm/s] and [3] as the largest
// orientation speed [deg/s] when it checks speed data.
struct CartKineConstraint {
  std::array<double, 4> values{{0.0, 0.0, 0.0, 0.0}};
};

}  // namespace Planning
