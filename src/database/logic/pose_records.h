#pragma once

#include <cstdint>

#include "database/logic/frame_record.h"
#include "model/conf_data.h"

#pragma pack(push, 4)

// Robot pose: a frame and the arm configuration. Part of the pallet records exchanged
// with the teach pendant (100 bytes, no gaps).
struct RobPose {
  CFrame frame;
  Model::ConfData cfg;
};
static_assert(sizeof(RobPose) == 100, "RobPose byte image is 100 bytes");

#pragma pack(pop)
