#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "model/conf_data.h"
#include "model/load_inertia.h"
#include "planning/slip_data.h"

namespace Planning {

class Trigger;

// Programmed speeds of a move.
struct ExpectedSpeed {
  double tcp_speed = 0.0;          // linear TCP speed [m/s]
  double ori_speed = 0.0;          // tool orientation speed [rad/s]
  double joint_speed_ratio = 0.0;  // fraction of each joint's velocity limit
};

// Description of one move, copied into every trajectory built from it.
struct TrajectoryDescription {
  KDL::Frame tool_frame = KDL::Frame::Identity();  // TCP in flange
  KDL::Frame wobj_frame = KDL::Frame::Identity();
  Model::LoadInertia load;
  bool rob_hold = true;  // false: the robot carries the work object past a fixed tool
  SlipData zone;
  std::string module_name;
  std::string routine_name;
  int line_number = -1;  // -1: not from a program line (jog)
  ExpectedSpeed expected_speed{0.25, 0.0, 0.0};
  Model::ConfData conf_data;  // arm configuration the end of the move must have
  int traj_type = 1;  // 0 Cartesian
  boost::shared_ptr<Trigger> trigger;
};

}  // namespace Planning
