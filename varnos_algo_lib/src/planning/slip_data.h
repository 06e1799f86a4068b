#pragma once

namespace Planning {

// Zone of a motion: how far before its end point the motion may be blended into the next.
struct SlipData {
  double distance = 0.0;  // Cartesian zone size, in path length [m]
  double percent = 0.0;   // zone size as a fraction of the path
};

}  // namespace Planning
