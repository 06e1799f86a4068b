#pragma once

namespace Control {

// Three numbers of a force-control setting (X, Y, Z), as the robot language names them.
struct FcXyzNum {
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
};
static_assert(sizeof(FcXyzNum) == 24, "FcXyzNum is three doubles");

}  // namespace Control
