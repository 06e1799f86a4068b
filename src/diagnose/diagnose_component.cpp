/*
 * Sets up two publisher components, one for visualization and one for process state, and wires
 * them to the components whose data they report. The constructor creates them as peers;
 * configureHook finds the sources through the controller, connects the ports, and gives each
 * publisher its own thread. startHook brings up the ROS node before it starts the state publisher,
 * and cleanupHook takes the node down after stopHook has stopped it. The sources must exist as
 * peers, with their ports, before configuration.
 */
#include "diagnose/diagnose_component.h"

#include <glog/logging.h>
#include <ros/init.h>
#include <rtt/Activity.hpp>

#include "diagnose/process_state_publisher.h"
#include "diagnose/visualization_publisher.h"
#include "util/helper/peer_binding.h"

namespace Diagnose {

namespace {

// Arm types that have a force control component; for the others its peer and port are neither
// looked up nor required.
bool HasForceControl(int mech_type) { return mech_type == 1 || mech_type == 2; }

// Connects from.out to to.in with the input's default policy.
bool Connect(RTT::TaskContext* from, const char* out, RTT::TaskContext* to, const char* in) {
  // A missing component or port is no error here but simply gives false, so that the caller
  // decides whether the connection was optional.
  RTT::base::PortInterface* output = from != nullptr ? from->getPort(out) : nullptr;
  RTT::base::PortInterface* input = to != nullptr ? to->getPort(in) : nullptr;
  return output != nullptr && input != nullptr && output->connectTo(input);
}

// Accepts a null component and logs the name in that case too, so lookups can be chained without a
// test in between.
RTT::TaskContext* RequirePeer(RTT::TaskContext* of, const char* name) {
  RTT::TaskContext* peer = of != nullptr ? of->getPeer(name) : nullptr;
  if (peer == nullptr) LOG(ERROR) << "Cannot find peer " << name;
  return peer;
}

}  // namespace

// The initial state Stopped lets start() be called without a configure() before it, but the ports
// are wired and the threads made only in configureHook.
DiagnoseComponent::DiagnoseComponent(const std::string& name, const std::string& robot_name, bool track_enabled,
                                     const std::string& simulator_address, int simulator_port, double period,
                                     std::vector<unsigned int> unit_joint_counts, AlarmManager* alarms)
    : RTT::TaskContext(name, Stopped), m_period(period) {
  // Both publishers live for the life of the process, like every deployed component.
  addPeer(new VisualizationPublisher(kViewName, robot_name, track_enabled, simulator_address, simulator_port,
                                     alarms));
  addPeer(new ProcessStatePublisher(kStatePublisherName, unit_joint_counts));
}

DiagnoseComponent::~DiagnoseComponent() {
  // The publishers outlive this component; their threads end with it, so that none runs on
  // while the components it reads from are destroyed.
  for (const char* name : {kStatePublisherName, kViewName}) {
    RTT::TaskContext* publisher = getPeer(name);
    if (publisher != nullptr && publisher->getActivity() != nullptr) publisher->getActivity()->stop();
  }
}

bool DiagnoseComponent::configureHook() {
  RTT::TaskContext* controller = RequirePeer(this, "RobotController");
  if (controller == nullptr) return false;
  if (!util::helper::BindAttribute(m_mech_type, controller, "mechType", "m_mech_type")) return false;
  RTT::TaskContext* hardware = RequirePeer(controller, "HardwareComponent");
  // From here each lookup runs only if the one before it succeeded. Only the first missing peer is
  // logged: without HardwareComponent there is no further message about MotionTask, and the final
  // null test covers the rest of the chain.
  RTT::TaskContext* motion_task = hardware != nullptr ? RequirePeer(controller, "MotionTask") : nullptr;
  if (motion_task == nullptr) return false;
  RTT::TaskContext* pet = RequirePeer(motion_task, "ProgramExecute");
  RTT::TaskContext* lookahead = pet != nullptr ? RequirePeer(motion_task, "PathLookahead") : nullptr;
  RTT::TaskContext* planner = lookahead != nullptr ? RequirePeer(motion_task, "MotionPlanner") : nullptr;
  RTT::TaskContext* view = planner != nullptr ? RequirePeer(this, kViewName) : nullptr;
  RTT::TaskContext* state = view != nullptr ? RequirePeer(this, kStatePublisherName) : nullptr;
  if (state == nullptr) return false;

  // The hardware's joint data: a missing port leaves the publisher without input.
  Connect(hardware, "jnt_actual_pos", view, "pos");
  Connect(hardware, "jnt_actual_vel", view, "vel");
  Connect(hardware, "jnt_actual_trq", view, "trq");
  Connect(hardware, "jntpos_control_info", state, "jntpos_control_info");
  struct Required {
    RTT::TaskContext* from;
    const char* port;
    const char* failure;
  };
  // Each port has the same name on both sides, so one name serves for the output and the input.
  // Unlike the joint data above, any of these that cannot be connected fails the configuration.
  const Required required[] = {
      {planner, "otgc_state", "Could not find otgc_state"},
      {planner, "otgc_internal_info", "Could not find otgc_internal_info"},
      {planner, "current_path_point", "Could not find planned_path_state"},
      {planner, "current_setpoint_info", "Could not find current_set_point_info"},
      {pet, "traj_cmd", "Could not find traj_cmd"},
  };
  for (const Required& r : required) {
    if (!Connect(r.from, r.port, state, r.port)) {
      LOG(ERROR) << r.failure;
      return false;
    }
  }
  // Peers are added in one direction: the state publisher can look these components up, but they
  // do not learn of it. This is done before its configure() below, so that they are already there
  // when that runs.
  state->addPeer(planner);
  state->addPeer(pet);
  state->addPeer(lookahead);
  state->addPeer(motion_task);
  if (HasForceControl(m_mech_type.get())) {
    // A missing component is passed over here, but the connection of fc_test_data below then fails
    // and ends the configuration.
    if (RTT::TaskContext* fc = motion_task->getPeer("ForceControlComponent")) state->addPeer(fc);
  }
  if (!Connect(planner, "collision_detection_testdata", state, "collision_detection_testdata")) {
    LOG(ERROR) << "Could not find collision_detection_testdata";
    return false;
  }
  if (HasForceControl(m_mech_type.get()) &&
      !Connect(motion_task->getPeer("ForceControlComponent"), "fc_test_data", state, "fc_test_data")) {
    LOG(ERROR) << "Connect fc_test_data failed";
    return false;
  }

  // The visualization thread runs under the ordinary scheduler, so that drawing does not compete
  // with real-time work; the state publisher gets a real-time thread with the same period.
  RTT::Activity* view_activity =
      new RTT::Activity(ORO_SCHED_OTHER, kPublisherPriority, m_period, nullptr, "VisPublisherThread");
  view->setActivity(view_activity);
  view->configure();
  // Sets how long stopping this thread may wait for a step in progress, which the destructor
  // relies on when it ends the thread.
  view_activity->thread()->setStopTimeout(kViewStopTimeout);
  state->setActivity(new RTT::Activity(ORO_SCHED_RT, kPublisherPriority, m_period, nullptr, "StatePublisherThread"));
  state->configure();
  return true;
}

bool DiagnoseComponent::startHook() {
  int argc = 0;
  // ros::init takes argc by reference and therefore needs a variable; with 0 arguments no names
  // are remapped from a command line. It has to come before the publisher starts, since ROS
  // handles cannot be made without it.
  ros::init(argc, nullptr, kNodeName, 0);
  if (RTT::TaskContext* state = getPeer(kStatePublisherName)) state->start();
  return true;
}

void DiagnoseComponent::stopHook() {
  // Leaves the ROS node up, so that the component can be started again.
  if (RTT::TaskContext* state = getPeer(kStatePublisherName)) state->stop();
}

// Kept for cleanup because a node that has been shut down cannot be brought up again in the same
// process.
void DiagnoseComponent::cleanupHook() { ros::shutdown(); }

}  // namespace Diagnose
