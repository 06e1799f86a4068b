/*
 * Turns the controller's joint, planning, collision and force control records into ROS messages
 * and publishes them on eight topics. Each cycle reads the input ports, fills one kept message per
 * topic, copies it into that topic's ring and posts a ticket; the sender's thread takes the ticket
 * and publishes the oldest message of that ring. Configuration must come before start: it reads
 * the mechanical model, sizes messages and rings and binds the planner's attributes, and start
 * then advertises the topics. Both first wait for the sender to finish, because they replace
 * things its thread uses.
 */
#include "diagnose/process_state_publisher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <glog/logging.h>
#include <kdl/framevel.hpp>
#include <ros/init.h>
#include <ros/master.h>
#include <rtt/types/SequenceTypeInfo.hpp>
#include <rtt/types/Types.hpp>

#include "channel/robot/channel_control.h"
#include "command/command_common.h"
#include "model/quaternion.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

namespace Diagnose {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kMetreToMillimetre = 1000.0;
constexpr double kTorquePerMille = 1000.0;  // drives report torque in thousandths of rated

// A real truncated towards zero into an int32: out-of-range values saturate and NaN
// becomes 0, where a plain conversion would be undefined.
int32_t TruncToInt32(double value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the plain
  // conversion.
  if (std::isnan(value)) return 0;
  // Both int32 limits are exact as doubles, so the comparison itself does not round. 3e9 gives
  // 2147483647, and -2.7 passes both tests and becomes -2.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Copies at most `n` elements, bounded also by the source and by the target's present size. The
// target is never resized, so the cycle does not allocate here, and elements past the copied part
// keep their earlier values: 6 values into a target of 7 leave the seventh as it was.
template <typename Src, typename Dst>
void CopyPrefix(const Src& from, std::size_t from_size, Dst& to, std::size_t n) {
  const std::size_t m = std::min({n, from_size, to.size()});
  for (std::size_t i = 0; i < m; ++i) to[i] = from[i];
}

template <typename T, typename Dst>
void CopyVector(const std::vector<T>& from, Dst& to, std::size_t n) {
  CopyPrefix(from, from.size(), to, n);
}

// The same bounds as CopyPrefix, for KDL's array, which is read through rows() and operator()
// instead of size() and [].
template <typename Dst>
void CopyJntArray(const KDL::JntArray& from, Dst& to, std::size_t n) {
  const std::size_t m = std::min({n, static_cast<std::size_t>(from.rows()), to.size()});
  for (std::size_t i = 0; i < m; ++i) to[i] = from(static_cast<unsigned int>(i));
}

// `count` values of type T at `offset` in a packed record (fields that may be misaligned).
template <typename T, typename Dst>
void CopyPacked(const void* record, std::size_t offset, std::size_t count, Dst& to) {
  // Offsets count in bytes, hence the unsigned char pointer. With offset 5 and T = double, element
  // 2 is read from bytes 21 to 28.
  const unsigned char* at = static_cast<const unsigned char*>(record) + offset;
  const std::size_t n = std::min(count, to.size());
  for (std::size_t i = 0; i < n; ++i) {
    T value;
    // Copied bytewise into an aligned local, since reading through a T pointer at a misaligned
    // address is undefined. T must be the field's real element type; nothing here checks it.
    std::memcpy(&value, at + i * sizeof(T), sizeof(T));
    to[i] = value;
  }
}

void SetVector(const KDL::Vector& from, geometry_msgs::Vector3& to, double scale) {
  to.x = from.x() * scale;
  to.y = from.y() * scale;
  to.z = from.z() * scale;
}

// Copies one trajectory point into its message form. over_traj is not taken from the record: it is
// false in both states of the plan message.
void SetTrajState(const Planning::TrajectoryPointAcc& from, robot_types::TrajState& to) {
  to.s = from.s;
  to.sd = from.sd;
  to.sdd = from.sdd;
  to.jerk = from.jerk;
  to.over_traj = false;
}

}  // namespace

// A ring of one topic's messages, filled by the cycle and emptied by the publishing thread
// (one thread each). Every slot has the kept message's sizes, so that the cycle's copy of a
// message into a slot only overwrites values: it allocates nothing.
template <typename M>
class ProcessStatePublisher::Outbox final : public ProcessStatePublisher::OutboxBase {
 public:
  explicit Outbox(int capacity) : m_slots(static_cast<std::size_t>(capacity) + 1) {}

  // Only while no message waits.
  void Size(const M& like) {
    // Copying a whole message gives each slot's arrays their final length, so this is the place
    // where slots allocate. It touches all slots without regard to head and tail, hence the need
    // for an empty ring.
    for (M& slot : m_slots) slot = like;
  }
  // The cycle: false when the ring is full (the message is dropped and counted).
  bool Push(const M& message) {
    // Only the cycle writes the tail, so it may read its own value relaxed. With capacity 3 there
    // are 4 slots: at head 0 and tail 3 the next tail would be 0, which equals the head, and the
    // ring counts as full.
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % m_slots.size();
    // Acquire pairs with the release in PublishOldest: once the head has moved past a slot, the
    // publishing thread has finished reading it and it may be overwritten.
    if (next == m_head.load(std::memory_order_acquire)) {
      m_dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    m_slots[tail] = message;
    // The release comes after the copy, so a thread that sees the new tail also sees the complete
    // message.
    m_tail.store(next, std::memory_order_release);
    return true;
  }
  // Takes one message off the ring, or does nothing when none waits. A message without a valid
  // publisher is still removed, so the ring empties either way.
  void PublishOldest(const ros::Publisher& publisher) override {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tail.load(std::memory_order_acquire)) return;
    if (publisher) publisher.publish(m_slots[head]);
    // The head moves only after publish() has returned. Moving it earlier would let the cycle
    // overwrite the slot while it is being serialised.
    m_head.store((head + 1) % m_slots.size(), std::memory_order_release);
  }

 private:
  std::vector<M> m_slots;  // one stays empty: head == tail means none waits
  std::atomic<std::size_t> m_head{0};
  std::atomic<std::size_t> m_tail{0};
};

// Indexed by Topic, like the publishers, the rings and the drop counts, so the order here must
// follow the enum. Otherwise messages would be advertised under another topic's name.
const char* const ProcessStatePublisher::kTopicNames[kTopicCount] = {
    "/jntpos_control_info", "/otgc_states", "/otgc_internal_info", "/path_mappings",
    "/endpoint_state",      "/setpoint_info", "/collision",        "/fc"};

// The joint record port is buffered with kJointRecords places because RunCycle reads out each
// waiting record; the other ports name no policy and are read once per cycle. The rings exist from
// here on but get their message sizes only in configureHook.
ProcessStatePublisher::ProcessStatePublisher(const std::string& name, std::vector<unsigned int> unit_joint_counts)
    : RTT::TaskContext(name, Stopped),
      m_traj_cmd_port("traj_cmd"),
      m_current_traj_port("current_traj_port"),
      m_jntpos_control_info_port("jntpos_control_info", RTT::ConnPolicy::buffer(kJointRecords)),
      m_current_path_point_port("current_path_point"),
      m_otgc_state_port("otgc_state"),
      m_otgc_internal_info_port("otgc_internal_info"),
      m_current_setpoint_info_port("current_setpoint_info"),
      m_collision_port("collision_detection_testdata"),
      m_fc_test_data_port("fc_test_data"),
      m_path_point_rec(unit_joint_counts),
      // Every message in the rings has its ticket waiting, so the tickets never overflow.
      m_sender("StatePubSend", 2 * kJointOutbox + (kTopicCount - 2) * kOutbox,
               [this](const Sent& sent) { Send(sent); }) {
  // The message type given here must be the one OutboxOf is asked for with the same topic. Joint
  // and end point messages can be made several times in one cycle, so these two rings have their
  // own capacity, kJointOutbox, which is why it counts twice in the sender's ticket total.
  m_outboxes[kJntPosControlInfo].reset(new Outbox<robot_types::JntPosControlInfo>(kJointOutbox));
  m_outboxes[kOtgcStates].reset(new Outbox<robot_types::OtgcPlanState>(kOutbox));
  m_outboxes[kOtgcInternalInfo].reset(new Outbox<robot_types::OtgcInternal>(kOutbox));
  m_outboxes[kPathMappings].reset(new Outbox<robot_types::PathMappings>(kOutbox));
  m_outboxes[kEndpointState].reset(new Outbox<robot_types::EndpointState>(kJointOutbox));
  m_outboxes[kSetPointInfo].reset(new Outbox<robot_types::SetPointInfo>(kOutbox));
  m_outboxes[kCollision].reset(new Outbox<robot_types::CollisionDetection>(kOutbox));
  m_outboxes[kForceControl].reset(new Outbox<robot_types::fc>(kOutbox));
  addPort("traj_cmd", m_traj_cmd_port).doc("trajectory cmd issued by pet or jog");
  addPort("current_traj_port", m_current_traj_port).doc("current trajectory which mp is on");
  addPort("jntpos_control_info", m_jntpos_control_info_port).doc("jntpos_control_info");
  addPort("current_path_point", m_current_path_point_port).doc("path mapping");
  addPort("otgc_state", m_otgc_state_port).doc("otgc state");
  addPort("otgc_internal_info", m_otgc_internal_info_port).doc("otgc internal info");
  addPort("current_setpoint_info", m_current_setpoint_info_port).doc("current_set_point_info");
  addAttribute(util::helper::AtomicAttribute("not_monitored_state", m_not_monitored_state));
  addPort("collision_detection_testdata", m_collision_port).doc("collision detection test data ");
  addPort("fc_test_data", m_fc_test_data_port).doc("force control test data");
  // Stamps use the wall clock until ROS is initialised (building messages needs no node).
  ros::Time::init();
}

ProcessStatePublisher::~ProcessStatePublisher() {
  // Stopped before the members are destroyed, so that no cycle runs on ports, messages or rings
  // that are already gone. A component may have no activity, hence the null check.
  if (getActivity() != nullptr) getActivity()->stop();
}

// Fails when there is no active mechanical unit, when a peer or a required attribute is missing,
// or when the sender does not finish in time. The order matters: the axis counts feed
// SizeMessages, and the sized messages are the patterns for SizeOutboxes.
bool ProcessStatePublisher::configureHook() {
  MechanicalUnit* active = ChannelControl::Instance()->GetActiveMU();
  m_group = active != nullptr ? active->GetMechGroupModel() : nullptr;
  if (m_group == nullptr || m_group->m_models.empty()) {
    LOG(ERROR) << "Could not find mu models";
    return false;
  }
  // Emptied first so that configuring again does not append a second set of units.
  m_unit_joints.clear();
  for (Model::MechUnitModel* unit : m_group->m_models) {
    // A null unit still gets an entry, an empty one, so that positions in m_unit_joints stay equal
    // to unit indices and m_arm_index finds the arm.
    m_unit_joints.push_back(unit != nullptr ? unit->GetMechUnitJoints() : std::vector<Model::JointModel>());
  }
  m_arm_index = m_group->m_robot_index;
  Model::MechUnitModel* arm = m_group->GetMechUnitModel(static_cast<unsigned>(m_arm_index));
  const int type = arm != nullptr ? static_cast<int>(arm->m_mech_unit_type) : 0;
  m_inner_axis_num = motion_command::RobotInnerAxis(type);
  m_total_axis_num = GetRobotTotalAxis(type, m_group->m_has_track);
  // The end point's kinematics run on a chain of this component's own, so the cycle
  // shares no solver workspace with other threads.
  m_arm_chain = arm != nullptr ? arm->m_chain : KDL::Chain();
  // Built after the chain is assigned, since the solver's workspace follows the chain's segments.
  // The joint pair below must have exactly the chain's joint count, or JntToCart refuses it.
  m_fk_vel.reset(new KDL::ChainFkSolverVel_recursive(m_arm_chain));
  m_joint_pair = KDL::JntArrayVel(m_arm_chain.getNrOfJoints());
  SizeMessages();
  // Rings may be resized only while no message waits, so this check has to stand between
  // SizeMessages and SizeOutboxes. The kept messages themselves are not used by the sender, which
  // reads only ring slots.
  if (!Drained()) return false;
  SizeOutboxes();

  using util::helper::BindAttribute;
  RTT::TaskContext* pet = getPeer("ProgramExecute");
  if (pet == nullptr) {
    LOG(ERROR) << "Could not find ProgramExecute";
    return false;
  }
  // Optional, unlike the attributes bound below: if it is missing, configuration goes on.
  if (RTT::base::AttributeBase* pause = pet->getAttribute("pause_type")) m_pause_type = pause;
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  if (planner == nullptr) {
    LOG(ERROR) << "Could not find MotionPlanner";
    return false;
  }
  // The planner's state bound here is what MotionMonitored compares with m_not_monitored_state to
  // decide whether motion messages go out.
  if (!BindAttribute(m_planner_state, planner, "state", "m_motion_planner_state") ||
      !BindAttribute(m_sampled_point_num, planner, "sampled_point_num", "sampled_point_num")) {
    return false;
  }
  RTT::TaskContext* lookahead = getPeer("PathLookahead");
  if (lookahead == nullptr) {
    LOG(ERROR) << "Could not find PathLookahead";
    return false;
  }
  return BindAttribute(m_need_compile, lookahead, "need_compile", "m_path_lookahead_need_compile") &&
         BindAttribute(m_error_code, lookahead, "error_code", "m_path_lookahead_error_code") &&
         BindAttribute(m_speed_override, lookahead, "speed_override", "m_path_lookahead_speed_override");
}

bool ProcessStatePublisher::startHook() {
  // Initialisation is tested first, because a NodeHandle must not be created before ros::init. The
  // master is tested too, since advertising without one would hold up the start while it waits for
  // a master.
  if (!ros::isInitialized() || !ros::master::check()) {
    LOG(ERROR) << "RosMaster Not Running! Type roscore in Terminal!";
    return false;
  }
  RTT::types::Types()->addType(new RTT::types::SequenceTypeInfo<std::vector<int>>("vector<int>"));
  RTT::types::Types()->addType(new RTT::types::SequenceTypeInfo<std::vector<double>>("vector<double>"));
  if (!Drained()) return false;  // the publishing thread may still use the publishers
  m_node.reset(new ros::NodeHandle());
  ros::NodeHandle& node = *m_node;
  // The two joint topics queue kJointRecords messages, as many as the input port buffers, so a
  // full buffer read out in one cycle fits in the ROS queue.
  m_publishers[kJntPosControlInfo] =
      node.advertise<robot_types::JntPosControlInfo>(kTopicNames[kJntPosControlInfo], kJointRecords);
  m_publishers[kOtgcStates] = node.advertise<robot_types::OtgcPlanState>(kTopicNames[kOtgcStates], kMotionQueue);
  m_publishers[kOtgcInternalInfo] =
      node.advertise<robot_types::OtgcInternal>(kTopicNames[kOtgcInternalInfo], kMotionQueue);
  m_publishers[kPathMappings] = node.advertise<robot_types::PathMappings>(kTopicNames[kPathMappings], kMotionQueue);
  m_publishers[kEndpointState] =
      node.advertise<robot_types::EndpointState>(kTopicNames[kEndpointState], kJointRecords);
  m_publishers[kSetPointInfo] = node.advertise<robot_types::SetPointInfo>(kTopicNames[kSetPointInfo], kMotionQueue);
  m_publishers[kCollision] =
      node.advertise<robot_types::CollisionDetection>(kTopicNames[kCollision], kLatestQueue);
  m_publishers[kForceControl] = node.advertise<robot_types::fc>(kTopicNames[kForceControl], kLatestQueue);
  // Resizing to an unchanged length does nothing, so after a normal configuration the messages
  // keep their contents.
  SizeMessages();
  return true;
}

// Gives each array its fixed length before the cycle runs. The copy helpers never lengthen a
// target, so an array left empty here would stay empty. New elements start at 0; those already
// there keep their values.
void ProcessStatePublisher::SizeMessages() {
  // A negative axis count is raised to 0 before the cast; as a std::size_t it would become a huge
  // length.
  const std::size_t total = static_cast<std::size_t>(std::max(m_total_axis_num, 0));
  const std::size_t inner = static_cast<std::size_t>(std::max(m_inner_axis_num, 0));
  robot_types::JntPosControlInfo& j = m_jntpos_msg;
  for (auto* a : {&j.jnt_pos_cmd, &j.jnt_pos_measured, &j.jnt_following_err, &j.jnt_vel_measured,
                  &j.jnt_pwr_measured, &j.jnt_overload_factor}) {
    a->resize(total, 0.0);
  }
  for (auto* a : {&j.servo_pos_cmd, &j.servo_pos_measured, &j.servo_following_err, &j.servo_trq_feedforward,
                  &j.servo_trq_measured, &j.servo_vel_measured}) {
    a->resize(total, 0);
  }
  robot_types::SetPointInfo& sp = m_setpoint_msg;
  for (auto* a : {&sp.qt, &sp.qdt, &sp.qddt, &sp.qdddt, &sp.trq, &sp.trq_der, &sp.pwr, &sp.pwr_der}) {
    a->resize(total, 0.0);
  }
  robot_types::PathMappings& p = m_path_msg;
  // Path mappings describe the arm alone, so they are sized by its inner axes, not by the total
  // that the joint, set point and collision messages use.
  for (auto* a : {&p.qs, &p.qds, &p.qdds, &p.qddds, &p.ms, &p.gs, &p.cs, &p.fvs, &p.fcs, &p.fos}) {
    a->resize(inner, 0.0);
  }
  robot_types::CollisionDetection& c = m_collision_msg;
  for (auto* a : {&c.actual_trq, &c.prediction_trq, &c.trq_err, &c.trq_err_filtered, &c.trq_err_range_u,
                  &c.trq_err_range_l}) {
    a->resize(total, 0.0);
  }
  c.collision_flag.resize(total, 0);
  robot_types::fc& f = m_fc_msg;
  // The force control arrays have fixed lengths that do not depend on the robot's axis count.
  f.refmoveframe.resize(kFcFrameValues, 0.0);
  for (auto* a : {&f.ft_raw, &f.ft_d, &f.ft_fb, &f.pos_fb, &f.vel_fb, &f.refmove, &f.jnt_pos_current,
                  &f.jnt_pos_planned, &f.jnt_pos_cmd}) {
    a->resize(kFcAxes, 0.0);
  }
  f.condstatus.resize(kFcAxes, 0);
  f.supvstatus.resize(kFcAxes, 0);
}

// The cast is unchecked: asking for another M than the constructor stored under this topic is
// undefined behaviour. Publish deduces M from its message, so topic and message must be paired
// correctly at each call.
template <typename M>
ProcessStatePublisher::Outbox<M>& ProcessStatePublisher::OutboxOf(Topic topic) {
  // Each topic's ring holds its topic's message type (see the constructor).
  return static_cast<Outbox<M>&>(*m_outboxes[topic]);
}

void ProcessStatePublisher::SizeOutboxes() {
  OutboxOf<robot_types::JntPosControlInfo>(kJntPosControlInfo).Size(m_jntpos_msg);
  OutboxOf<robot_types::OtgcPlanState>(kOtgcStates).Size(m_plan_state_msg);
  OutboxOf<robot_types::OtgcInternal>(kOtgcInternalInfo).Size(m_internal_msg);
  OutboxOf<robot_types::PathMappings>(kPathMappings).Size(m_path_msg);
  OutboxOf<robot_types::EndpointState>(kEndpointState).Size(m_endpoint_msg);
  OutboxOf<robot_types::SetPointInfo>(kSetPointInfo).Size(m_setpoint_msg);
  OutboxOf<robot_types::CollisionDetection>(kCollision).Size(m_collision_msg);
  OutboxOf<robot_types::fc>(kForceControl).Size(m_fc_msg);
}

// Blocks the calling hook for up to kDrainTimeoutMs until the sender has handled its posted
// tickets. False means its thread may still be reading a ring or a publisher, so the caller must
// not replace them.
bool ProcessStatePublisher::Drained() {
  if (m_sender.WaitHandled(std::chrono::milliseconds(kDrainTimeoutMs))) return true;
  LOG(ERROR) << "The state messages of the last run are still being published";
  return false;
}

// Handles one ticket on the sender's thread. A ticket carries only the topic; the message is the
// oldest in that topic's ring, so order within a topic is kept.
void ProcessStatePublisher::Send(const Sent& sent) {
  if (sent.topic < 0 || sent.topic >= kTopicCount) return;
  OutboxBase& outbox = *m_outboxes[sent.topic];
  outbox.PublishOldest(m_publishers[sent.topic]);
  // A drop happened while this ring was full, so a message of it was still to be sent.
  const unsigned long long dropped = outbox.Dropped();
  // Holds the drop count already logged for this topic. With 12 drops now and 9 told, the warning
  // reports 3 and 12 is remembered, so each drop is reported once.
  unsigned long long& told = m_drops_told[sent.topic];
  if (dropped == told) return;
  LOG(WARNING) << kTopicNames[sent.topic] << ": " << dropped - told
               << " messages dropped, more than the publisher holds were waiting";
  told = dropped;
}

void ProcessStatePublisher::updateHook() { RunCycle(true); }

bool ProcessStatePublisher::MotionMonitored() {
  // Before configuration the planner's state is unknown: nothing is held back.
  return !m_planner_state.ready() || m_planner_state.get() != m_not_monitored_state.load();
}

// Marks the topic as made, then queues the message if sending is wanted and the topic is
// advertised. The mark does not mean sent: it is also set when the ring is full or `send` is
// false. Topic index 2 sets bit value 4.
template <typename M>
void ProcessStatePublisher::Publish(Topic topic, const M& message, bool send, unsigned& made) {
  made |= 1u << topic;
  // The message goes in before its ticket, so the sender finds it when the ticket arrives. A
  // dropped message posts no ticket, which keeps tickets from outnumbering messages.
  if (send && m_publishers[topic] && OutboxOf<M>(topic).Push(message)) m_sender.Post(Sent{topic});
}

// Builds this cycle's messages and returns a bit mask of the topics made. With `send` false the
// ports are read and the messages filled just the same, but nothing enters a ring.
unsigned ProcessStatePublisher::RunCycle(bool send) {
  unsigned made = 0;
  // One stamp serves the whole cycle, so several joint records read out together carry the same
  // time.
  const ros::Time stamp = ros::Time::now();
  const bool monitored = MotionMonitored();
  // Every joint control record that came, in order; those of a state not monitored are let go.
  // While none comes (the hardware cycle stands), the last one is sent again every cycle once
  // kJointQuietCycles have passed, so that a subscriber still finds the latest.
  bool came = false;
  // The buffer is emptied even when motion is not monitored; otherwise old records would wait
  // there and go out once monitoring resumes.
  while (m_jntpos_control_info_port.read(m_jntpos_rec, false) == RTT::NewData) {
    came = m_has_joint_record = true;
    if (monitored) PublishJointRecord(stamp, send, made);
  }
  // The count stops at the limit, so it cannot overflow during a long standstill. With a limit of
  // 3, quiet cycles count 1, 2, 3, 3: the last record is repeated from the third on, until a new
  // one sets the count to 0.
  m_joint_quiet_cycles = came ? 0 : std::min(m_joint_quiet_cycles + 1, kJointQuietCycles);
  if (monitored && m_has_joint_record && m_joint_quiet_cycles >= kJointQuietCycles) {
    PublishJointRecord(stamp, send, made);
  }
  if (monitored) {
    // Old data counts as well, so once a first sample has come this message goes out in each
    // monitored cycle with a fresh stamp, even if the planner wrote nothing new. The three reads
    // below work the same way.
    if (m_otgc_state_port.read(m_otgc_state_rec, true) != RTT::NoData) {
      FillPlanState(stamp);
      Publish(kOtgcStates, m_plan_state_msg, send, made);
    }
    if (m_otgc_internal_info_port.read(m_otgc_internal_rec, true) != RTT::NoData) {
      FillInternal(stamp);
      Publish(kOtgcInternalInfo, m_internal_msg, send, made);
    }
    if (m_current_path_point_port.read(m_path_point_rec, true) != RTT::NoData) {
      FillPathMappings(stamp);
      Publish(kPathMappings, m_path_msg, send, made);
    }
    if (m_current_setpoint_info_port.read(m_setpoint_rec, true) != RTT::NoData) {
      FillSetPoint(stamp);
      Publish(kSetPointInfo, m_setpoint_msg, send, made);
    }
  }
  // Refilled only by a new record but published every cycle, whether motion is monitored or not.
  // Until the first record arrives the arrays hold the zeros from SizeMessages.
  if (m_collision_port.read(m_collision_rec, true) == RTT::NewData) FillCollision();
  m_collision_msg.header.stamp = stamp;
  Publish(kCollision, m_collision_msg, send, made);

  // With four inner axes the force control port is not read and its topic's bit stays clear in the
  // result.
  if (m_inner_axis_num == 4) return made;
  if (m_fc_test_data_port.read(m_fc_rec, true) == RTT::NewData) FillForceControl();
  m_fc_msg.header.stamp = stamp;
  Publish(kForceControl, m_fc_msg, send, made);
  return made;
}

// The joint message must be filled first: FillEndpoint takes positions, velocities and following
// errors from it, not from the record.
void ProcessStatePublisher::PublishJointRecord(const ros::Time& stamp, bool send, unsigned& made) {
  FillJointControl(stamp);
  Publish(kJntPosControlInfo, m_jntpos_msg, send, made);
  FillEndpoint(stamp);
  Publish(kEndpointState, m_endpoint_msg, send, made);
}

// A continuous torque limit made of two straight lines that meet at the rated speed. With stall
// torque 13, low slope 1, rated speed 3, rated torque 10 and high slope 2, speed 2 gives 13 - 2 =
// 11 and speed 4 gives 10 - 1 * 2 = 8.
double ProcessStatePublisher::ContinuousTorque(const Model::JointModel& joint, double velocity) {
  const Model::JointEffort& e = joint.effort;
  return velocity > e.out_rated_speed ? e.out_rated_torque - (velocity - e.out_rated_speed) * e.cont_slope_high
                                      : e.out_stall_torque - velocity * e.cont_slope_low;
}

// Joint speed in rad/s to motor revolutions per minute, truncated. 2 rad/s with ratio 100 is 12000
// / 6.2832 = 1909.86, so 1909.
int32_t ProcessStatePublisher::MotorRpm(double velocity, double ratio) {
  return TruncToInt32(velocity * ratio * 60.0 / kTwoPi);
}

void ProcessStatePublisher::FillJointControl(const ros::Time& stamp) {
  const JntPosControlInfo& r = m_jntpos_rec;
  robot_types::JntPosControlInfo& m = m_jntpos_msg;
  // The number of commanded positions bounds all the copies below; CopyVector also stops at the
  // end of a shorter source or target.
  const std::size_t n = r.jnt_pos_cmd.size();
  // This return comes before the stamp is set, so the message keeps its earlier time too.
  if (n == 0) return;  // nothing to copy: the last content goes out again
  CopyVector(r.jnt_pos_cmd, m.jnt_pos_cmd, n);
  CopyVector(r.jnt_pos_measured, m.jnt_pos_measured, n);
  CopyVector(r.jnt_following_err, m.jnt_following_err, n);
  CopyVector(r.jnt_vel_measured, m.jnt_vel_measured, n);
  CopyVector(r.servo_pos_cmd, m.servo_pos_cmd, n);
  CopyVector(r.servo_pos_measured, m.servo_pos_measured, n);
  CopyVector(r.servo_following_err, m.servo_following_err, n);
  CopyVector(r.servo_trq_feedforward, m.servo_trq_feedforward, n);
  CopyVector(r.servo_trq_measured, m.servo_trq_measured, n);
  m.header.stamp = stamp;

  // Without a valid arm index there are no drive data to derive from; the fields copied above are
  // already complete.
  if (m_arm_index < 0 || static_cast<std::size_t>(m_arm_index) >= m_unit_joints.size()) return;
  const std::vector<Model::JointModel>& joints = m_unit_joints[static_cast<std::size_t>(m_arm_index)];
  // Joint i of the arm is paired with entry i of the record. With 6 arm joints among 7 axes only 6
  // entries are derived, and the seventh keeps factor, power and motor speed 0.
  const std::size_t derived = std::min({joints.size(), r.jnt_vel_measured.size(), r.servo_trq_measured.size(),
                                        m.jnt_overload_factor.size()});
  for (std::size_t i = 0; i < derived; ++i) {
    const Model::JointModel& joint = joints[i];
    const double v = r.jnt_vel_measured[i];
    // Thousandths of rated torque become torque: 1200 with a rated torque of 10 gives 12. Against
    // a continuous limit of 8 the overload factor is then 1.5, and at speed 4 the power is 48.
    const double torque = r.servo_trq_measured[i] / kTorquePerMille * joint.effort.out_rated_torque;
    const double continuous = ContinuousTorque(joint, v);
    // A joint without drive data has no continuous limit: its factor stays 0, not NaN.
    m.jnt_overload_factor[i] = continuous != 0.0 ? torque / continuous : 0.0;
    m.jnt_pwr_measured[i] = torque * v;
    m.servo_vel_measured[i] = MotorRpm(v, joint.effort.ratio);
  }
}

// Runs forward kinematics twice at the measured joint positions: once with the measured velocities
// for pose and twist, once with the following errors in their place. Before configuration there is
// no solver and the message stays as it is.
void ProcessStatePublisher::FillEndpoint(const ros::Time& stamp) {
  if (!m_fk_vel) return;
  const robot_types::JntPosControlInfo& m = m_jntpos_msg;
  const std::size_t joints = m_joint_pair.q.rows();
  for (std::size_t i = 0; i < joints; ++i) {
    // The chain decides how many joints are needed; those the message has no value for are taken
    // as 0.
    m_joint_pair.q(i) = i < m.jnt_pos_measured.size() ? m.jnt_pos_measured[i] : 0.0;
    m_joint_pair.qdot(i) = i < m.jnt_vel_measured.size() ? m.jnt_vel_measured[i] : 0.0;
  }
  KDL::FrameVel end = KDL::FrameVel::Identity();
  m_fk_vel->JntToCart(m_joint_pair, end);
  const KDL::Frame frame = end.GetFrame();
  const KDL::Twist twist = end.GetTwist();
  robot_types::EndpointState& e = m_endpoint_msg;
  e.header.stamp = stamp;
  e.pose.position.x = frame.p.x();
  e.pose.position.y = frame.p.y();
  e.pose.position.z = frame.p.z();
  const Model::Quaternion q(frame.M);
  e.pose.orientation.x = q.m_v.x();
  e.pose.orientation.y = q.m_v.y();
  e.pose.orientation.z = q.m_v.z();
  e.pose.orientation.w = q.m_w;
  SetVector(twist.vel, e.vel.linear, 1.0);
  SetVector(twist.rot, e.vel.angular, 1.0);
  e.vel_norm = twist.vel.Norm();
  e.rot_norm = twist.rot.Norm();

  // The following error mapped like a velocity, at the same joint positions.
  for (std::size_t i = 0; i < joints; ++i) {
    // Only qdot is overwritten, after the real twist has been taken. The mapping from qdot to the
    // twist is linear at fixed positions, so a joint error in place of a velocity comes out as a
    // small Cartesian displacement.
    m_joint_pair.qdot(i) = i < m.jnt_following_err.size() ? m.jnt_following_err[i] : 0.0;
  }
  KDL::FrameVel error = KDL::FrameVel::Identity();
  m_fk_vel->JntToCart(m_joint_pair, error);
  // The displacement is reported in millimetres and degrees, unlike the pose and twist above:
  // 0.002 m becomes 2, and 0.01 rad becomes about 0.57.
  SetVector(error.GetTwist().vel, e.cart_following_err.linear, kMetreToMillimetre);
  SetVector(error.GetTwist().rot, e.cart_following_err.angular, kRadToDeg);
}

void ProcessStatePublisher::FillPlanState(const ros::Time& stamp) {
  const Planning::OtgcPlanState& r = m_otgc_state_rec;
  // Starts from a fresh message, whose fields are zero or empty, and replaces the kept one at the
  // end, so no value of the previous cycle can remain.
  robot_types::OtgcPlanState m;
  m.header.stamp = stamp;
  SetTrajState(r.last_state, m.last_state);
  SetTrajState(r.planned_state, m.planned_state);
  robot_types::PathConstraints& c = m.path_constraints;
  c.max_vel = r.path_constraints.sdmax;
  c.min_vel = r.path_constraints.sdmin;
  c.max_acc = r.path_constraints.sddmax;
  c.min_acc = r.path_constraints.sddmin;
  c.max_jerk = r.max_jerk;
  // The record has a single jerk limit, applied symmetrically: 50 gives the range -50 to 50.
  c.min_jerk = -r.max_jerk;
  c.max_vel_qd = r.path_constraints.sdmax_by_qd;
  c.max_vel_qdd = r.path_constraints.sdmax_by_qdd;
  c.max_vel_jerk = r.path_constraints.sdmax_by_jerk;
  c.max_vel_trq = r.path_constraints.sdmax_by_torque;
  c.max_vel_tcp = r.path_constraints.sdmax_by_tcp;
  m.des_vel = r.des_vel;
  m.status = r.status;
  m.decel_res = r.decel_res;
  // The counts go through TruncToInt32, so 12.9 becomes 12, and a NaN or out-of-range value still
  // gives a defined number.
  m.decel_pp_num = TruncToInt32(r.decel_pp_num);
  m.decel_period_num = TruncToInt32(r.decel_period_num);
  m.left_pp_num = TruncToInt32(r.left_pp_num);
  m.acc_state = r.acc_state;
  m.just_move_over_a_traj = r.just_move_over_a_traj;
  m_plan_state_msg = m;
}

// Passes on only the time tracking part of the internal record.
void ProcessStatePublisher::FillInternal(const ros::Time& stamp) {
  const Planning::otgc::OtgcInternalInfo::TimeTrackInfo& r = m_otgc_internal_rec.time_track_info;
  robot_types::OtgcInternal m;
  m.header.stamp = stamp;
  robot_types::OtgcTimeTrackingInfo& t = m.time_track_info;
  t.desred_time = r.desred_time;
  t.vel_compensatd = r.vel_compensatd;
  t.time_feedback = r.time_feedback;
  t.vel_original = r.vel_original;
  t.time_error = r.time_error;
  t.integral = r.integral;
  t.position_error = r.position_error;
  m_internal_msg = m;
}

// Copies the arm's own point out of the mechanical group's path point. Returns false, with message
// and stamp untouched, when the group's point has no entry for the arm.
bool ProcessStatePublisher::FillPathMappings(const ros::Time& stamp) {
  const Planning::MgPathPoint& r = m_path_point_rec;
  if (m_arm_index < 0 || static_cast<std::size_t>(m_arm_index) >= r.mu_points.size()) return false;
  const Planning::MuPathPoint& u = r.mu_points[static_cast<std::size_t>(m_arm_index)];
  robot_types::PathMappings& m = m_path_msg;
  const std::size_t n = static_cast<std::size_t>(std::max(m_inner_axis_num, 0));
  m.header.stamp = stamp;
  m.s = r.s;
  CopyJntArray(u.jnt_angle, m.qs, n);
  CopyJntArray(u.qds, m.qds, n);
  CopyJntArray(u.qdds, m.qdds, n);
  CopyJntArray(u.qddds, m.qddds, n);
  CopyJntArray(u.ms, m.ms, n);
  CopyJntArray(u.gs, m.gs, n);
  CopyJntArray(u.cs, m.cs, n);
  CopyJntArray(u.fvs, m.fvs, n);
  CopyJntArray(u.fcs, m.fcs, n);
  CopyJntArray(u.fos, m.fos, n);
  return true;
}

void ProcessStatePublisher::FillSetPoint(const ros::Time& stamp) {
  const Control::SetPointInfo& r = m_setpoint_rec;
  robot_types::SetPointInfo& m = m_setpoint_msg;
  m.header.stamp = stamp;
  // Motion and torque values have separate row counts. A record with no torque rows still updates
  // the motion arrays, while the torque and power arrays keep their earlier values.
  const std::size_t rows = r.jnt_pos.rows();
  CopyJntArray(r.jnt_pos, m.qt, rows);
  CopyJntArray(r.jnt_vel, m.qdt, rows);
  CopyJntArray(r.jnt_acc, m.qddt, rows);
  CopyJntArray(r.jnt_jerk, m.qdddt, rows);
  const std::size_t torque_rows = r.jnt_trq.rows();
  CopyJntArray(r.jnt_trq, m.trq, torque_rows);
  CopyJntArray(r.jnt_trq_rate, m.trq_der, torque_rows);
  CopyJntArray(r.jnt_power, m.pwr, torque_rows);
  CopyJntArray(r.jnt_power_rate, m.pwr_der, torque_rows);
}

// Fills the values but not the stamp, which RunCycle sets each cycle even when this is not called.
void ProcessStatePublisher::FillCollision() {
  const Control::CollisionTestData& r = m_collision_rec;
  robot_types::CollisionDetection& m = m_collision_msg;
  const std::size_t n = static_cast<std::size_t>(std::max(m_total_axis_num, 0));
  CopyVector(r.measured_trq, m.actual_trq, n);
  CopyVector(r.predicted_trq, m.prediction_trq, n);
  CopyVector(r.trq_err, m.trq_err, n);
  CopyVector(r.filtered_err, m.trq_err_filtered, n);
  CopyVector(r.err_upper, m.trq_err_range_u, n);
  CopyVector(r.err_lower, m.trq_err_range_l, n);
  const std::size_t flags = std::min({n, r.collision_flags.size(), m.collision_flag.size()});
  // The flag is written either way, as kCollisionFlagSet or 0, so a flag from an earlier record is
  // cleared once its axis reports none.
  for (std::size_t i = 0; i < flags; ++i) m.collision_flag[i] = r.collision_flags[i] ? kCollisionFlagSet : 0;
}

void ProcessStatePublisher::FillForceControl() {
  const Control::TestData& r = m_fc_rec;
  robot_types::fc& m = m_fc_msg;
  m.fc_enable = r.fc_enable;
  m.mode = r.mode;
  m.fctime = r.fctime;
  m.fcframe = r.fcframe;
  typedef Control::TestData R;
  // The arrays are reached by byte offset, so no reference to a possibly misaligned member is
  // formed. The counts are constants, so each array in the record must hold at least that many
  // elements.
  CopyPacked<double>(&r, offsetof(R, refmoveframe), kFcFrameValues, m.refmoveframe);
  CopyPacked<double>(&r, offsetof(R, ft_raw), kFcAxes, m.ft_raw);
  CopyPacked<double>(&r, offsetof(R, ft_d), kFcAxes, m.ft_d);
  CopyPacked<double>(&r, offsetof(R, ft_fb), kFcAxes, m.ft_fb);
  CopyPacked<double>(&r, offsetof(R, pos_fb), kFcAxes, m.pos_fb);
  CopyPacked<double>(&r, offsetof(R, vel_fb), kFcAxes, m.vel_fb);
  CopyPacked<double>(&r, offsetof(R, refmove), kFcAxes, m.refmove);
  CopyPacked<double>(&r, offsetof(R, jnt_pos_current), kFcAxes, m.jnt_pos_current);
  CopyPacked<double>(&r, offsetof(R, jnt_pos_planned), kFcAxes, m.jnt_pos_planned);
  CopyPacked<double>(&r, offsetof(R, jnt_pos_cmd), kFcAxes, m.jnt_pos_cmd);
  // The two status arrays are read as 32-bit integers; taking them as doubles like the arrays
  // above would step 8 bytes per element and mix neighbouring values.
  CopyPacked<int32_t>(&r, offsetof(R, condstatus), kFcAxes, m.condstatus);
  CopyPacked<int32_t>(&r, offsetof(R, supvstatus), kFcAxes, m.supvstatus);
}

}  // namespace Diagnose
