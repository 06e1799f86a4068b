#pragma once

#include <cstdint>

#include <boost/function.hpp>

namespace Planning {

// A trigger of a move: an action due at a distance along the path or at a time before its
// end. Motion commands create it zeroed and fill it from the program's trigger data; the
// trajectory places a marker for it, the planner hands it on with the set-point of the
// cycle in which it became due and the hardware cycle runs its action once.
class Trigger {
 public:
  Trigger() = default;
  virtual ~Trigger() = default;

  int32_t tag = 0;            // trigger number of the program
  uint8_t time_based = 0;     // non-zero: due `time` seconds before the end of the move
  uint8_t from_start = 0;     // non-zero: distance counted from the start, else from the end
  double time = 0.0;          // [s]
  double dist_to_end = 0.0;   // [m] before the end of the move
  double dist_from_start = 0.0;  // [m] from the start of the move
  boost::function<bool()> action;  // may be empty
};

}  // namespace Planning
