#pragma once

// The ROS state publisher "ProcessStatePublisher": every control period it takes the
// latest samples of the hardware cycle, the motion planner and force control from its
// input ports, turns them into robot_types messages (adding joint power, overload factor,
// motor speed and the end point's pose, velocity and following error) and publishes them
// on eight topics of the node "dovra_diagnose". It never writes back into the controller.
//
// The hardware's joint control record is written once per control cycle and reaches
// "/jntpos_control_info" and "/endpoint_state" once per cycle, none left out and none sent
// twice: it comes through a buffer that each cycle of the publisher empties (a record taken
// as the latest sample was missed whenever the two threads' cycles slipped against each
// other, and sent twice when they slipped back), so that a subscriber can rebuild every
// cycle's set-point. Only while the hardware writes none for kJointQuietCycles is the last
// one sent again every cycle. The other inputs are the latest samples.
//
// Threads. The cycle runs on its own real-time activity ("StatePublisherThread"); its
// inputs come through lock-free connections and the planner's "state" through an
// attribute, so it never waits on the motion chain. Publishing serialises and takes
// roscpp's locks, so the cycle does not publish: it copies each message into a ring of
// its topic, whose slots are sized at configuration, and the ordinary thread
// "StatePubSend" publishes them in the order the cycle made them. A full ring drops the
// message and counts it; that thread warns of the drops. The hooks other than the update
// run in the caller's thread (the diagnostics component's).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/chain.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/jntarrayvel.hpp>
#include <ros/node_handle.h>
#include <ros/publisher.h>
#include <ros/time.h>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/cycle_reporter.h"
#include "control/collision_detection.h"
#include "control/force_control.h"
#include "control/set_point_analysis.h"
#include "dev/hardware_records.h"
#include "model/joint_model.h"
#include "model/mech_group_model.h"
#include "planning/otgc_records.h"
#include "planning/path_point.h"
#include "planning/trajectory_new.h"
#include "robot_types/CollisionDetection.h"
#include "robot_types/EndpointState.h"
#include "robot_types/JntPosControlInfo.h"
#include "robot_types/OtgcInternal.h"
#include "robot_types/OtgcPlanState.h"
#include "robot_types/PathMappings.h"
#include "robot_types/SetPointInfo.h"
#include "robot_types/fc.h"

namespace Diagnose {

class ProcessStatePublisher : public RTT::TaskContext {
 public:
  // The topics, in the order they are advertised; bit k of a cycle's result is topic k.
  enum Topic : int {
    kJntPosControlInfo = 0,
    kOtgcStates,
    kOtgcInternalInfo,
    kPathMappings,
    kEndpointState,
    kSetPointInfo,
    kCollision,
    kForceControl,
    kTopicCount
  };
  static const char* const kTopicNames[kTopicCount];
  static constexpr int kMotionQueue = 10;
  // Joint control records held for the publisher (a second of cycles at the shortest
  // period), and the queue of their two topics, which takes as many as one cycle may send.
  static constexpr int kJointRecords = 500;
  static constexpr int kJointQuietCycles = 25;
  static constexpr int kLatestQueue = 1;  // "/collision" and "/fc"
  static constexpr int kDefaultNotMonitoredState = 10;
  // Bits of the six topics that the planner state can silence.
  static constexpr unsigned kMotionTopics = (1u << kEndpointState) | (1u << kJntPosControlInfo) |
                                            (1u << kOtgcStates) | (1u << kOtgcInternalInfo) |
                                            (1u << kPathMappings) | (1u << kSetPointInfo);
  static constexpr int kFcFrameValues = 12;
  static constexpr int kFcAxes = 6;
  static constexpr int kCollisionFlagSet = 10;
  // Messages of one topic that may wait for the publishing thread: the joint topics take as
  // many as one cycle may send, the others the motion topics' queue.
  static constexpr int kJointOutbox = kJointRecords;
  static constexpr int kOutbox = kMotionQueue;
  static constexpr int kDrainTimeoutMs = 1000;

  ProcessStatePublisher(const std::string& name, std::vector<unsigned int> unit_joint_counts);
  ~ProcessStatePublisher() override;

  bool configureHook() override;
  void cleanupHook() override {}
  bool startHook() override;
  void updateHook() override;
  void stopHook() override {}

  // One publishing period. With `send` the messages go to ROS (each only while its
  // publisher is valid); without, they are only built. The bits of the topics whose
  // message was made in this period. Runs in the component's thread.
  unsigned RunCycle(bool send);

  // The messages as the last period left them (read while the cycle does not run).
  const robot_types::JntPosControlInfo& JntPosMessage() const { return m_jntpos_msg; }
  const robot_types::EndpointState& EndpointMessage() const { return m_endpoint_msg; }
  const robot_types::PathMappings& PathMessage() const { return m_path_msg; }
  const robot_types::SetPointInfo& SetPointMessage() const { return m_setpoint_msg; }
  const robot_types::CollisionDetection& CollisionMessage() const { return m_collision_msg; }
  const robot_types::fc& ForceControlMessage() const { return m_fc_msg; }
  const robot_types::OtgcPlanState& PlanStateMessage() const { return m_plan_state_msg; }
  const robot_types::OtgcInternal& InternalMessage() const { return m_internal_msg; }
  int InnerAxisCount() const { return m_inner_axis_num; }
  int TotalAxisCount() const { return m_total_axis_num; }

  // Continuous torque limit of `joint` at output speed `velocity` (signed, rad/s): the
  // rated-speed curve without margin.
  static double ContinuousTorque(const Model::JointModel& joint, double velocity);
  // Motor speed in whole revolutions per minute (towards zero) of a joint turning at
  // `velocity` rad/s through the signed ratio `ratio`.
  static int32_t MotorRpm(double velocity, double ratio);

 private:
  // Sizes the kept messages to the axis counts (new entries zero).
  void SizeMessages();
  void FillJointControl(const ros::Time& stamp);
  void FillEndpoint(const ros::Time& stamp);
  void FillPlanState(const ros::Time& stamp);
  void FillInternal(const ros::Time& stamp);
  bool FillPathMappings(const ros::Time& stamp);
  void FillSetPoint(const ros::Time& stamp);
  void FillCollision();
  void FillForceControl();
  bool MotionMonitored();
  // Publishes the joint control record taken last, and the end point's state of it.
  void PublishJointRecord(const ros::Time& stamp, bool send, unsigned& made);
  template <typename M>
  void Publish(Topic topic, const M& message, bool send, unsigned& made);

  // The messages of one topic waiting for the publishing thread (see Outbox in the source).
  class OutboxBase {
   public:
    virtual ~OutboxBase() = default;
    // The publishing thread: publishes the oldest message and frees its slot.
    virtual void PublishOldest(const ros::Publisher& publisher) = 0;
    unsigned long long Dropped() const { return m_dropped.load(std::memory_order_relaxed); }

   protected:
    std::atomic<unsigned long long> m_dropped{0};
  };
  template <typename M>
  class Outbox;
  // What the cycle hands to the publishing thread: the topic of a message put in its ring.
  struct Sent {
    int topic;
  };
  template <typename M>
  Outbox<M>& OutboxOf(Topic topic);
  // The publishing thread, once per message.
  void Send(const Sent& sent);
  // Until the publishing thread has sent every message the cycle gave it; false (logged)
  // when it is still held after kDrainTimeoutMs. Not from the cycle.
  bool Drained();
  // Gives every slot of the rings the sizes of the kept messages; only when drained.
  void SizeOutboxes();

  // Input ports.
  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd_port;
  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_current_traj_port;
  RTT::InputPort<JntPosControlInfo> m_jntpos_control_info_port;
  RTT::InputPort<Planning::MgPathPoint> m_current_path_point_port;
  RTT::InputPort<Planning::OtgcPlanState> m_otgc_state_port;
  RTT::InputPort<Planning::otgc::OtgcInternalInfo> m_otgc_internal_info_port;
  RTT::InputPort<Control::SetPointInfo> m_current_setpoint_info_port;
  RTT::InputPort<Control::CollisionTestData> m_collision_port;
  RTT::InputPort<Control::TestData> m_fc_test_data_port;
  std::atomic<int> m_not_monitored_state{kDefaultNotMonitoredState};  // peers may write it

  // Receive records, reused every cycle.
  JntPosControlInfo m_jntpos_rec;
  bool m_has_joint_record = false;
  int m_joint_quiet_cycles = 0;  // publisher cycles since the last joint record came
  Planning::MgPathPoint m_path_point_rec;
  Planning::OtgcPlanState m_otgc_state_rec;
  Planning::otgc::OtgcInternalInfo m_otgc_internal_rec;
  Control::SetPointInfo m_setpoint_rec;
  Control::CollisionTestData m_collision_rec;
  Control::TestData m_fc_rec{};

  // Messages. The plan state and internals are rebuilt every cycle, the others updated.
  robot_types::JntPosControlInfo m_jntpos_msg;
  robot_types::EndpointState m_endpoint_msg;
  robot_types::PathMappings m_path_msg;
  robot_types::SetPointInfo m_setpoint_msg;
  robot_types::CollisionDetection m_collision_msg;
  robot_types::fc m_fc_msg;
  robot_types::OtgcPlanState m_plan_state_msg;
  robot_types::OtgcInternal m_internal_msg;
  // The node handle stays while the publishers exist, so that ROS is not shut down under them.
  std::unique_ptr<ros::NodeHandle> m_node;
  ros::Publisher m_publishers[kTopicCount];

  // Peers' attributes, bound at configuration (only "state" is read afterwards).
  RTT::Attribute<int> m_pause_type;
  RTT::Attribute<int> m_planner_state;
  RTT::Attribute<int> m_sampled_point_num;
  RTT::Attribute<bool> m_need_compile;
  RTT::Attribute<std::string> m_error_code;
  RTT::Attribute<double> m_speed_override;

  // The arm and its group, taken at configuration.
  Model::MechGroupModel* m_group = nullptr;
  std::vector<std::vector<Model::JointModel>> m_unit_joints;
  int m_arm_index = 0;
  int m_inner_axis_num = 0;
  int m_total_axis_num = 0;
  KDL::Chain m_arm_chain;
  std::unique_ptr<KDL::ChainFkSolverVel_recursive> m_fk_vel;
  KDL::JntArrayVel m_joint_pair;

  // The rings of the topics, and the drops the publishing thread has told of.
  std::unique_ptr<OutboxBase> m_outboxes[kTopicCount];
  unsigned long long m_drops_told[kTopicCount] = {};
  CycleReporter<Sent> m_sender;  // last: its thread publishes from the members above
};

}  // namespace Diagnose
