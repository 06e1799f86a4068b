/*
 * Wires the streaming components together by adding peers and connecting ports, one call per link.
 * Peer and Port each return whether their link was made, and ConnectStreaming chains them so that
 * the first failure ends the work with false. Links made before that failure stay in place, as
 * nothing here undoes them.
 */
#include "ros_interface/streaming_deployment.h"

#include <string>

#include <glog/logging.h>

#include "ros_interface/interpolator.h"
#include "ros_interface/simplemessage_server.h"
#include "ros_interface/trajectory_segment_manager.h"

namespace ros_interface {

namespace {

// An existing peer that is this same object counts as success, so wiring the same pair again does
// not fail. A null target is a failure.
bool Peer(RTT::TaskContext& from, RTT::TaskContext* to) {
  if (to == nullptr) return false;
  if (from.getPeer(to->getName()) == to || from.addPeer(to)) return true;
  LOG(ERROR) << "Can't connect " << from.getName() << "-" << to->getName();
  return false;
}

// A port name that either component lacks ends in the same error as a refused connection, so check
// the spelling of both names first.
bool Port(RTT::TaskContext& from, const char* out, RTT::TaskContext& to, const char* in) {
  RTT::base::PortInterface* output = from.getPort(out);
  RTT::base::PortInterface* input = to.getPort(in);
  if (output != nullptr && input != nullptr && output->connectTo(input)) return true;
  LOG(ERROR) << "Can't connect port " << from.getName() << "." << out << " to " << to.getName() << "." << in;
  return false;
}

}  // namespace

bool ConnectStreaming(SimpleMessageServer& server, TrajectorySegmentManager& manager, Interpolator& interpolator,
                      const StreamingPeers& peers) {
  if (peers.hardware == nullptr) return false;
  RTT::TaskContext& hw = *peers.hardware;
  // The && chain runs left to right and stops at the first false, so all peers are added before a
  // port is connected. A null zero-force controller counts as satisfied, being optional.
  return Peer(server, peers.hardware) && Peer(server, peers.motion_task) && Peer(server, peers.io_signal_monitor) &&
         Peer(server, peers.controller) && Peer(server, peers.robot) && Peer(server, &manager) &&
         Peer(server, &interpolator) &&
         (peers.zero_force_controller == nullptr || Peer(server, peers.zero_force_controller)) &&
         Peer(hw, &interpolator) && Peer(manager, &interpolator) && Peer(manager, &server) &&
         Peer(interpolator, peers.motion_task) &&
         Peer(interpolator, &manager) && Peer(interpolator, &server) &&
         Port(server, "traj_pt_cmd", manager, "traj_pt_in") && Port(manager, "traj_seg_out", interpolator, "traj_seg_in") &&
         Port(interpolator, "joint_cmd_out", hw, "jnt_pos_cmd") && Port(hw, "jnt_actual_pos", manager, "jnt_pos_in") &&
         Port(hw, "jnt_actual_pos", interpolator, "jnt_pos_in") && Port(hw, "jnt_actual_pos", server, "jnt_pos_in") &&
         Port(hw, "jnt_actual_vel", server, "jnt_vel_in") && Port(hw, "jnt_actual_trq", server, "jnt_trq_in") &&
         Port(hw, "jntpos_control_info", server, "jntpos_control_info");
}

}  // namespace ros_interface
