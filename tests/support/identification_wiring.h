#pragma once

// An identification component joined to the test world's hardware as the controller joins
// it: the measured joints and torques in, the set-points out (buffered, so that a test reads
// every cycle's), and configured (a slave of the hardware's activity).

#include <rtt/ConnPolicy.hpp>

#include "channel/identification/identification_component.h"
#include "support/teach_supervision_peers.h"

namespace varnos {
namespace test {

// False where the component does not configure.
inline bool WireToHardware(peers::World& world, IdentificationComponent& c) {
  world.Add(c);
  world.hardware.jnt_actual_pos.connectTo(c.getPort("jnt_actual_pos"));
  world.hardware.jnt_actual_trq.connectTo(c.getPort("jnt_actual_trq"));
  c.getPort("jnt_pos_cmd")->connectTo(&world.hardware.jnt_pos_cmd, RTT::ConnPolicy::buffer(50));
  return c.configure();
}

}  // namespace test
}  // namespace varnos
