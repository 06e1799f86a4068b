#pragma once

#include <cstdint>

#include <kdl/frames.hpp>

namespace Planning {

// A work object moving with a conveyor, at the instant the record describes. Copied by
// value; conveyor_in_world * wobj_in_conveyor is the object's frame in the world then.
struct ConveyorCoordWobj {
  double conveyor_speed = 0.0;  // [m/s], moving average of the encoder travel per cycle
  KDL::Frame wobj_in_conveyor = KDL::Frame::Identity();
  KDL::Frame conveyor_in_world = KDL::Frame::Identity();
  int32_t object_index = 0;  // 0: not on a moving work object
};

}  // namespace Planning
