// The motion planner's shell: construction, interface, caller-thread operations,
// configuration and start.
#include "channel/motion/motion_planner.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include <glog/logging.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/channel_settings.h"
#include "channel/motion/path_lookahead.h"
#include "util/helper/peer_binding.h"
#include "command/command_common.h"  // RobotInnerAxis
#include "database/logic/collision_detection_para_manager.h"
#include "dev/simulation_pose.h"
#include "util/path/fixed_path.h"

namespace {

constexpr int kPortTriggerSlots = 5;  // trigger pointers in the set-point port's sample

}  // namespace

// Members are initialised in the order the header declares them, not in the order of this list:
// m_feed reads the clamped m_period, m_arm needs m_robot_index, m_track needs m_has_track, and
// m_arm_fk dereferences m_arm. Moving a declaration can therefore break construction. group_model
// must be non-null and hold an arm at m_robot_index.
MotionPlanner::MotionPlanner(const std::string& name, Model::MechGroupModel* group_model, double period, int unit_index,
                             std::vector<unsigned int> joint_counts, MechGroupCoord* group_coord)
    : RTT::TaskContext(name, Stopped),
      m_mech_group_model(group_model),
      m_mech_group_coord(group_coord),
      m_read_point(joint_counts),
      m_period(ClampedControlPeriod(period)),
      m_feed(m_period),
      m_this_path_point(joint_counts),
      m_last_path_point(joint_counts),
      m_has_track(group_model->m_has_track),
      m_robot_index(static_cast<unsigned>(group_model->m_robot_index)),
      m_track_index(static_cast<unsigned>(group_model->m_track_index)),
      m_unit_joint_nums(joint_counts.begin(), joint_counts.end()),
      m_update_time_nodes(kUpdateTimeRingSize),
      m_kept_hardware_times(kHardwareTimeRingCapacity),
      m_kept_planner_times(kUpdateTimeRingSize),
      m_arm(group_model->GetMechUnitModel(m_robot_index)),
      m_track(m_has_track ? group_model->GetMechUnitModel(m_track_index) : nullptr),
      m_arm_fk(m_arm->m_chain),
      m_alarms(ControllerAlarmSink()),
      m_workspace(util::path::FixedPath(util::path::kWorkspace)),
      m_jnt_pos_cmd_port("jnt_pos_cmd"),
      m_jnt_pos_timestamp_port("jnt_pos_timestamp"),
      m_sampled_point_port("sampled_point_port"),
      m_jnt_actual_pos_port("jnt_actual_pos"),
      m_current_traj_port("current_traj_port"),
      m_jnt_vel_in_port("jnt_vel_in"),
      m_jnt_trq_in_port("jnt_trq_in"),
      m_collision_testdata_port("collision_detection_testdata"),
      m_otgc_state_port("otgc_state"),
      m_otgc_internal_info_port("otgc_internal_info"),
      m_current_path_point_port("current_path_point"),
      m_current_setpoint_info_port("current_setpoint_info") {
  const int type = static_cast<int>(m_arm->m_mech_unit_type);
  // The arm's joints as its model has them: the type's table gives the same count for a
  // consistent configuration, and the model's count is what the trajectories fill.
  m_joint_num = static_cast<int>(m_unit_joint_nums.at(m_robot_index));
  if (m_joint_num != motion_command::RobotInnerAxis(type)) {
    LOG(WARNING) << name << ": the arm model has " << m_joint_num << " joints, robot type " << type << " has "
                 << motion_command::RobotInnerAxis(type);
  }
  // This count comes from the robot type and sizes what covers the commanded joints. m_joint_num
  // comes from the model and sizes what belongs to the arm alone. The two are not interchangeable
  // even without a track.
  m_total_joint_num = static_cast<unsigned>(GetRobotTotalAxis(type, m_has_track));

  const int horizon = LookAheadHorizonMs();
#ifdef VARNOS_SIX_AXIS
  const bool extended = true;
#else
  const bool extended = false;
#endif
  // The two start depths follow the build's extended flag, while m_lookahead_points below is
  // always computed without it. The short depth replaces the configured horizon with a fixed 250
  // ms.
  m_start_point_num = PointsInHorizon(horizon, m_period, extended);
  m_start_point_num_short = PointsInHorizon(250, m_period, extended);
  m_lookahead_points = PointsInHorizon(horizon, m_period, false);

  // A group without a unit at unit_index falls back to the arm, so m_acc_set_param is never null
  // after construction.
  Model::MechUnitModel* acc_unit = group_model->GetMechUnitModel(static_cast<unsigned>(unit_index));
  if (acc_unit == nullptr) acc_unit = m_arm;
  // Points into the unit's model instead of copying: the model must outlive the planner, and
  // values changed there take effect at the next ApplyAccSet.
  m_acc_set_param = &acc_unit->m_acc_params;
  m_setpoint_info = Control::SetPointInfo(m_unit_joint_nums[m_robot_index]);

#ifdef VARNOS_SIX_AXIS
  m_constraint_solver.reset(
      new Planning::ConstraintSolverNew(static_cast<int>(acc_unit->m_mech_unit_type), acc_unit->m_coupling_factors));
#else
  m_constraint_solver.reset(new Planning::ConstraintSolverNew());
#endif
  // The generator gets the solver as a plain pointer. m_constraint_solver is declared before
  // m_otgc, so at destruction the generator goes first and never outlives what it points to.
  m_otgc.reset(new Planning::OnlinePlannerOTGCNew(m_constraint_solver.get(), m_period, m_unit_joint_nums));
  m_otgc->SetLineSink(&m_generator_lines);

  // The planner holds at most the look-ahead's depth of points, one intake of them more, and
  // what the look-ahead writes between two of its reads; and at most as many segments, each
  // of at least one point (a dense chain of short moves has a segment for every few points).
  const std::size_t points = static_cast<std::size_t>(m_lookahead_points) + 3 * kReadAttempts;
  // With a look-ahead depth of 100, the count above is 100 + 3 * 30 = 190 points. The pool is
  // shared, so points can move between segments while their storage stays in one place.
  m_point_pool = std::make_shared<Planning::ElementPool<Planning::MgPathPoint>>();
  Planning::PathSegmentNew segment_shape;
  // The pool is attached before Reserve, so that the room is made in the shared pool and not in
  // the segment alone. m_read_point serves as the pattern because it already has the group's joint
  // counts.
  segment_shape.m_data.UsePool(m_point_pool);
  segment_shape.m_data.Reserve(points, m_read_point);
  m_path_segments.Reserve(points, segment_shape);

  // These arrays hold the arm's joints and then the track's, so a six-joint arm on a track gets 7
  // rows. The external joint has no row here; FillSetPointValues takes it as separate arguments.
  const unsigned rows = static_cast<unsigned>(m_joint_num) + (m_has_track ? 1u : 0u);
  // Positions fill the first half and torques the second: with n = 7 there are 14 values, and the
  // torque of joint index 2 stands at index 9.
  m_jnt_pos_cmd_value.assign(2 * m_total_joint_num, 0.0);
  for (KDL::JntArray* a :
       {&m_last_setpoint, &m_this_setpoint, &m_ffw_trq, &m_last_ffw_trq, &m_ffw_trq_raw, &m_ffw_trq_filtered}) {
    a->resize(rows);
    a->data.setZero();
  }
  m_jntangle_while_pause.resize(m_total_joint_num);
  m_jntangle_while_pause.data.setZero();
  // One array per unit, in the group's unit order, so m_robot_index and m_track_index can be used
  // directly as indices.
  for (std::vector<KDL::JntArray>* v : {&m_last_unit_setpoints, &m_this_unit_setpoints, &m_unit_jnt_vel}) {
    for (unsigned u = 0; u < m_unit_joint_nums.size(); ++u) {
      v->emplace_back(m_unit_joint_nums[u]);
      v->back().data.setZero();
    }
  }
  // Starting factors of the feed-forward. They hold until FeedForwardOn or FeedForwardOff replaces
  // the five values, or a peer writes the "ffw_param" attribute.
  m_ffw_param.assign(5, 1.0);
  m_ffw_param[0] = 0.8;

  // Sized one beyond the commanded joints; the entries behind the arm's own start at zero and are
  // zeroed again by startHook.
  m_trq_cmd.assign(m_total_joint_num + 1, 0.0);
  // Reserved here so that reading a sample or collecting triggers within these sizes needs no
  // allocation in the cycle.
  m_actual_pos.reserve(2 * m_total_joint_num + 8);
  m_triggers.reserve(kTriggerCapacity);
  m_jnt_pos_cmd.first = m_jnt_pos_cmd_value;
  m_jnt_pos_cmd.second.reserve(kTriggerCapacity);
  m_jnt_pos_timestamp.first.first = m_jnt_pos_cmd_value;
  // Assigning a program name of up to 512 characters reuses this buffer, which matters because the
  // texts are updated from the real-time step.
  for (std::string* text : {&m_move_routine_name, &m_prog_execute_file}) text->reserve(kTextCapacity);

  RegisterInterface();
  // The handler runs on the reporter's thread and reaches back into this object through the
  // captured pointer, so the reporter must not outlive the planner. The destructor resets it
  // explicitly for that reason.
  m_log.reset(new CycleReporter<LogReport>("PlannerLog", kLogReports,
                                           [this](const LogReport& report) { HandleLogReport(report); }));

  m_setpoint_analysis.reset(new Control::SetPointAnalysis(m_arm, m_period));
  const boost::shared_ptr<CollisionDetectionPara> params =
      CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  // Without stored parameters the defaults from the declaration stay: path collision detection
  // off, at level 0.
  if (params) {
    m_enable_path_collision = params->state_path;
    m_path_detection_level = static_cast<double>(params->level_path);
  }
  // Collision data covers the arm's joints alone, hence m_joint_num and not the commanded total.
  // Track and external joint have no entry in these vectors.
  for (std::vector<double>* v :
       {&m_collision_test_data.measured_trq, &m_collision_test_data.predicted_trq, &m_collision_test_data.trq_err,
        &m_collision_test_data.filtered_err, &m_collision_test_data.err_upper, &m_collision_test_data.err_lower}) {
    v->assign(m_joint_num, 0.0);
  }
  m_collision_test_data.collision_flags.assign(m_joint_num, false);
  m_jnt_vel_actual.assign(m_joint_num, 0.0);
  m_jnt_trq_actual.assign(m_joint_num, 0.0);
}

// Ends the reporter first, since its handler calls into this object, then stops the component and
// the activity that steps it while the remaining members still exist. The activity is checked
// because a component may have none.
MotionPlanner::~MotionPlanner() {
  m_log.reset();
  stop();
  if (getActivity()) getActivity()->stop();
}

// Peers find operations, ports and attributes by these strings, so renaming one breaks their
// binding at run time without any compile error.
void MotionPlanner::RegisterInterface() {
  // OwnThread operations are carried out by this component's engine, which the hardware activity
  // steps. They can therefore change the cycle's state without a lock.
  addOperation("StopMove", &MotionPlanner::StopMove, this, RTT::OwnThread);
  addOperation("QuickStopMove", &MotionPlanner::QuickStopMove, this, RTT::OwnThread);
  addOperation("EStopMove", &MotionPlanner::EStopMove, this, RTT::OwnThread);
  addOperation("StartMove", &MotionPlanner::StartMove, this, RTT::OwnThread);
  addOperation("ResetMove", &MotionPlanner::ResetMove, this, RTT::OwnThread);
  addOperation("StopMoveTemporary", &MotionPlanner::StopMoveTemporary, this, RTT::OwnThread);
  // ClientThread operations run at once in the caller's thread, possibly in the middle of a cycle.
  // One that changes what the cycle uses has to go through a command queue, a lock or an atomic.
  addOperation("GetJntAngleWhilePause", &MotionPlanner::GetJntAngleWhilePause, this, RTT::ClientThread);
  addOperation("SetJntAngleWhilePause", &MotionPlanner::SetJntAngleWhilePause, this, RTT::ClientThread);
  addOperation("IsMoving", &MotionPlanner::IsMoving, this, RTT::ClientThread);
  addOperation("IsMotionPreparing", &MotionPlanner::IsMotionPreparing, this, RTT::ClientThread);
  addOperation("SetDynamicsEnable", &MotionPlanner::SetDynamicsEnable, this, RTT::ClientThread);
  addOperation("AccSet", &MotionPlanner::AccSet, this, RTT::ClientThread);
  addOperation("ResetCollision", &MotionPlanner::ResetCollision, this, RTT::ClientThread).doc("ResetCollision");
  addOperation("CheckInBlending", &MotionPlanner::CheckInBlending, this, RTT::ClientThread).doc("CheckInBlending");
  addOperation("SetAccRampTime", &MotionPlanner::SetAccRampTime, this, RTT::ClientThread);
  addOperation("FeedForwardOff", &MotionPlanner::FeedForwardOff, this, RTT::ClientThread);
  addOperation("FeedForwardOn", &MotionPlanner::FeedForwardOn, this, RTT::ClientThread);
  addOperation("SetFilterParams", &MotionPlanner::SetFilterParams, this, RTT::ClientThread);
  addOperation("PlannerInInitState", &MotionPlanner::InInitState, this, RTT::ClientThread);
  addOperation("PointsTakenAtRest", &MotionPlanner::PointsTakenAtRest, this, RTT::ClientThread);
  addOperation("SetJerkRampTime", &MotionPlanner::SetJerkRampTime, this, RTT::ClientThread);
  addOperation("SetMaxAccScaleLimit", &MotionPlanner::SetMaxAccScaleLimit, this, RTT::ClientThread);
  addOperation("SetLimitMaxAccByVel", &MotionPlanner::SetLimitMaxAccByVel, this, RTT::ClientThread);

  addPort("jnt_pos_cmd", m_jnt_pos_cmd_port).doc("jnt_pos_cmd");
  addPort("jnt_pos_timestamp", m_jnt_pos_timestamp_port).doc("jnt_pos_timestamp");
  addPort("sampled_point_port", m_sampled_point_port).doc("sampled_point_port");
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("joint actual pos");
  addPort("current_traj_port", m_current_traj_port).doc("current_traj_port");
  addPort("jnt_vel_in", m_jnt_vel_in_port).doc("joint velocity input port");
  addPort("jnt_trq_in", m_jnt_trq_in_port).doc("joint torque input port");
  addPort("collision_detection_testdata", m_collision_testdata_port).doc("collision detection test data output port");
  addPort("otgc_state", m_otgc_state_port).doc("planned path state");
  addPort("otgc_internal_info", m_otgc_internal_info_port).doc("otgc_internal_info");
  addPort("current_path_point", m_current_path_point_port).doc("current_path_point");
  addPort("current_setpoint_info", m_current_setpoint_info_port).doc("current_set_point_info");
  // Samples shape every connection, so that the cycle's writes allocate nothing.
  m_jnt_pos_cmd_port.setDataSample(
      JntPosCmd(m_jnt_pos_cmd_value, std::vector<boost::shared_ptr<Planning::Trigger>>(kPortTriggerSlots)));
  // Nested as the type demands: values and time stamp form the inner pair, the path length stands
  // outside. The vector's length of 2n is what shapes the connection's buffers.
  m_jnt_pos_timestamp_port.setDataSample(JntPosTimestamp(std::make_pair(m_jnt_pos_cmd_value, 1LL), 1.0));
  m_current_path_point_port.setDataSample(m_this_path_point);
  m_otgc_state_port.setDataSample(Planning::OtgcPlanState());
  m_otgc_internal_info_port.setDataSample(Planning::otgc::OtgcInternalInfo());
  m_current_setpoint_info_port.setDataSample(m_setpoint_info);

  // Attributes refer to the members themselves and hold no copy, so a peer that reads or writes
  // one acts directly on the planner's variable.
  addAttribute("move_line_num", m_move_line_num);
  addAttribute("move_routine_name", m_move_routine_name);
  addAttribute("joint_num", m_joint_num);
  addAttribute("prog_execute_line_num", m_prog_execute_line_num);
  addAttribute("prog_execute_file", m_prog_execute_file);
  addAttribute("sampled_point_num", m_sampled_point_num);
  addAttribute("state", m_state);
  addAttribute("detect_collision", m_detect_collision);
  addAttribute("detect_collision_flag", m_detect_collision_flag);
  addAttribute("finish_rollback", m_finish_rollback);
  addAttribute("enable_path_collision", m_enable_path_collision);
  addAttribute("path_detection_level", m_path_detection_level);
  addAttribute("is_regain_path", m_is_regain_path);
  addAttribute("current_timestamp", m_current_timestamp);
  addAttribute("ffw_param", m_ffw_param);
  addAttribute("acc_ramp_time", m_acc_ramp_time);
  addAttribute("fc_ramp_vel", m_fc_ramp_vel);
  addAttribute("filter_alpha", m_filter_alpha);
  addAttribute("motion_planner_update_time", m_update_time_nodes);
  addAttribute("pause_angle_valid", m_pause_angle_valid);
  addAttribute("jntangle_while_pause", m_jntangle_while_pause);
  addAttribute("robot_tcp_v", m_robot_tcp_v);
}

// ------------------------------------------------------------- caller-thread operations

bool MotionPlanner::InOwnThread() const { return engine()->isSelf(); }

// In the cycle's own thread the command takes effect immediately, not one cycle later. From
// another thread it is queued while the component runs. The command must capture its arguments by
// value, because it may run after the caller has returned.
void MotionPlanner::RunOrQueue(const std::function<void(MotionPlanner&)>& cmd) {
  // Before the start nothing steps the cycle: the change is made at once.
  if (InOwnThread() || !isRunning()) {
    cmd(*this);
  } else if (!m_commands.Post(cmd)) {
    // Logging directly is allowed here: the hardware thread always takes the first branch, so this
    // line runs in a caller's thread. The dropped command is the new one, and the caller learns of
    // it through the log alone.
    LOG(ERROR) << getName() << ": the command queue is full, a setting was dropped";
  }
}

// Returns a copy made under the lock, so the caller's array is not affected when the pose is
// replaced later.
KDL::JntArray MotionPlanner::GetJntAngleWhilePause() {
  std::lock_guard<std::mutex> lock(m_pause_mutex);
  std::cout << "m_jntangle_while_pause SIZE : " << m_jntangle_while_pause.rows() << std::endl;
  return m_jntangle_while_pause;
}

// The stored pose takes over the row count of q. m_pause_angle_valid is a separate flag that this
// call leaves as it is.
void MotionPlanner::SetJntAngleWhilePause(const KDL::JntArray& q) {
  std::lock_guard<std::mutex> lock(m_pause_mutex);
  m_jntangle_while_pause = q;
}

// Refused while the robot moves, because look-ahead and feed-forward would change in the middle of
// a motion. When the component runs, true means that the feed-forward change has been requested;
// it is applied by a later cycle.
bool MotionPlanner::SetDynamicsEnable(bool enable) {
  if (m_state == kMoving) return false;
  // The look-ahead's operation is bound during configuration. Before that, this call switches the
  // feed-forward alone, and configureHook later sends the look-ahead the arm's own setting.
  if (m_lookahead_dynamics_caller.ready()) m_lookahead_dynamics_caller(enable);
  if (enable) {
    FeedForwardOn();
  } else {
    FeedForwardOff();
  }
  return true;
}

void MotionPlanner::AccSet(int acc_percent, int ramp_percent) {
  RunOrQueue([acc_percent, ramp_percent](MotionPlanner& p) { p.ApplyAccSet(acc_percent, ramp_percent); });
}

// Maps both percentages onto the unit's settings, linear from 20 to 100 and constant outside. With
// e1 = 0.2 and e5 = 1.0, 60 percent gives 0.2 + (0.8 / 80) * 40 = 0.6. Runs in the cycle's thread,
// or in the caller's when nothing is running, as RunOrQueue decides.
void MotionPlanner::ApplyAccSet(int acc_percent, int ramp_percent) {
  const std::array<double, 6>& e = *m_acc_set_param;
  const double e1 = e[0], e4 = e[3], e5 = e[4], e6 = e[5];
  double scale = e1;
  // The interpolation also yields e5 at exactly 100, so the scale does not jump where the branches
  // meet.
  if (acc_percent > 100) {
    scale = e5;
  } else if (acc_percent > 20) {
    scale = e1 + ((e5 - e1) / 80.0) * (acc_percent - 20);
  }
  double ramp = e4;
  if (ramp_percent > 100) {
    ramp = e6;
  } else if (ramp_percent > 20) {
    // Written as a subtraction because the ramp normally shrinks as the percentage grows: e4 = 0.5
    // and e6 = 0.1 give 0.5 - (0.4 / 80) * 40 = 0.3 at 60 percent.
    ramp = e4 - ((e4 - e6) / 80.0) * (ramp_percent - 20);
  }
  // A unit whose acceleration settings were never filled (zeros) would stop the generator
  // (scale 0) or divide by a ramp of 0: such values leave the generator's as they are.
  if (std::isfinite(scale) && scale > 0.0) {
    m_otgc->SetAccScale(scale);
  } else {
    LOG(WARNING) << getName() << ": acceleration scale " << scale << " refused, " << m_otgc->m_acc_scale << " kept";
  }
  // Scale and ramp are judged separately, so one can be taken while the other is refused.
  if (std::isfinite(ramp) && ramp > 0.0) {
    m_otgc->m_acc_ramp_time = ramp;
    // The jerk ramp is kept at half the acceleration ramp, for example 0.15 s for 0.3 s;
    // configureHook applies the same ratio.
    ApplyJerkRampTime(ramp * 0.5);
  } else {
    LOG(WARNING) << getName() << ": ramp time " << ramp << " refused, " << m_otgc->m_acc_ramp_time << " kept";
  }
  // ApplyJerkRampTime has published already when the ramp was accepted. This call is needed for
  // the other case, a new scale with a refused ramp.
  PublishGeneratorSettings();
}

// Reads atomic copies and never the generator, which belongs to the cycle's thread. Each value is
// loaded by itself; the three are not one snapshot.
Planning::CornerTrial::Settings MotionPlanner::GeneratorSettings() const {
  Planning::CornerTrial::Settings s;
  s.jerk_ramp_time = m_published_jerk_ramp_time.load(std::memory_order_acquire);
  s.acc_scale = m_published_acc_scale.load(std::memory_order_acquire);
  s.max_decel_num = m_published_max_decel_num.load(std::memory_order_acquire);
  return s;
}

// Has to follow each change of these generator settings, otherwise GeneratorSettings keeps
// returning the old ones and a trial on another thread computes with different limits than the
// cycle.
void MotionPlanner::PublishGeneratorSettings() {
  m_published_jerk_ramp_time.store(m_otgc->m_jerk_ramp_time, std::memory_order_release);
  m_published_acc_scale.store(m_otgc->m_acc_scale, std::memory_order_release);
  m_published_max_decel_num.store(m_otgc->m_max_decel_num, std::memory_order_release);
}

void MotionPlanner::SetJerkRampTime(double seconds) {
  RunOrQueue([seconds](MotionPlanner& p) { p.ApplyJerkRampTime(seconds); });
}

// Zero, negative, infinite and NaN values are refused and the previous time is kept. Publishing
// after a refusal merely stores the same values again.
void MotionPlanner::ApplyJerkRampTime(double seconds) {
  if (std::isfinite(seconds) && seconds > 0.0) {
    m_otgc->SetJerkRampTime(seconds);
  } else {
    LOG(WARNING) << getName() << ": jerk ramp time " << seconds << " refused, " << m_otgc->m_jerk_ramp_time << " kept";
  }
  PublishGeneratorSettings();
}

void MotionPlanner::FeedForwardOff() {
  RunOrQueue([](MotionPlanner& p) { p.m_ffw_param.assign(5, 0.0); });
}

// Replaces the whole vector, so individual factors set through the attribute are lost. The first
// factor then becomes 0.5, the other four 1.0.
void MotionPlanner::FeedForwardOn() {
  RunOrQueue([](MotionPlanner& p) {
    p.m_ffw_param.assign(5, 1.0);
    p.m_ffw_param[0] = 0.5;
  });
}

// Does nothing before configuration, when no detector exists. While the component runs, the reset
// goes into the detector's own command queue and not into m_commands, since it concerns the
// detector's state alone.
void MotionPlanner::ResetCollision() {
  if (!m_collision_detection) return;
  if (InOwnThread() || !isRunning()) {
    m_collision_detection->Reset();
  } else {
    m_collision_detection->Commands().Post([](Control::CollisionDetection& c) { c.Reset(); });
  }
}

// Takes the same two routes as ResetCollision. The lambda copies both limits because it may run
// after this call has returned.
void MotionPlanner::SetFilterParams(double low, double high) {
  if (!m_collision_detection) {
    LOG(WARNING) << getName() << ": SetFilterParams before configuration, ignored";
    return;
  }
  if (InOwnThread() || !isRunning()) {
    m_collision_detection->SetFilterParams(low, high);
  } else {
    m_collision_detection->Commands().Post(
        [low, high](Control::CollisionDetection& c) { c.SetFilterParams(low, high); });
  }
}

// ------------------------------------------------------------- configuration and start

bool MotionPlanner::BindPeers() {
  using util::helper::BindAttribute;
  using util::helper::BindAttributeOrLog;
  using util::helper::BindOperation;
  using util::helper::BindOperationOrLog;
  using util::helper::PeerOfPeer;
  // Kept beyond the binding: the helpers that query the look-ahead's running, error and stopped
  // state use this pointer.
  m_lookahead = getPeer("PathLookahead");
  RTT::TaskContext* pl = m_lookahead;
  RTT::TaskContext* pet = getPeer("ProgramExecute");
  RTT::TaskContext* rc = PeerOfPeer(this, "MotionTask", "RobotController");
  RTT::TaskContext* tm = PeerOfPeer(this, "MotionTask", "TaskManager");
  // The chain stops at the first binding that fails and configuration fails with it. m_mech_type
  // has to be in this first group, because MechType() reads it right below to decide which further
  // peers are needed.
  if (!BindOperation(m_log_update_times, pl, "LogUpdateTimes", "m_log_update_times") ||
      !BindOperation(m_lookahead_start_caller, pl, "TryStart", "m_lookahead_start_caller") ||
      !BindOperation(m_lookahead_stop_caller, pl, "RequestStop", "m_lookahead_stop_caller") ||
      !BindOperation(m_lookahead_stop_count_caller, pl, "GetStopCount", "m_lookahead_stop_count_caller") ||
      !BindOperation(m_lookahead_reset_caller, pl, "ResetLookahead", "m_lookahead_reset_caller") ||
      !BindOperation(m_lookahead_dynamics_caller, pl, "SetDynamicsEnable", "m_lookahead_dynamics_caller") ||
      !BindOperation(m_lookahead_traj_num_caller, pl, "GetLeftTrajNum", "m_lookahead_traj_num_caller") ||
      !BindOperation(m_jog_near_singularity_caller, pl, "IsJogNearSingularity", "m_jog_near_singularity_caller") ||
      !BindAttribute(m_mech_type, rc, "mechType", "m_mech_type")) {
    return false;
  }
  // For robot types without drag and force control, the peers and attributes guarded by this flag
  // are not looked up, so their absence does not fail the configuration. Derived classes can
  // decide differently by overriding the virtual.
  const bool drag_fc = BindsDragAndForceControl(MechType());
  if (drag_fc && !BindOperation(m_is_running_drag_replay_time_based, getPeer("DragReplayTimeBased"),
                                "IsRunningDragReplayTimeBased", "m_is_running_drag_replay_time_based")) {
    return false;
  }
  // The OrLog variants also count in this chain: a false result from one of them ends the
  // configuration like any other.
  if (!BindOperation(m_pet_running_caller, pet, "IsPETRunning", "m_pet_running_caller") ||
      !BindOperationOrLog(m_send_error_info_to_client, PeerOfPeer(this, "MotionTask", "SimpleMessageServer"),
                          "SendErrorInfoToClient", "m_send_error_info_to_client is not ready") ||
      !BindAttribute(m_error_code, pl, "error_code", "m_error_code") ||
      !BindAttribute(m_last_sample_line_num, pl, "last_sample_line_num", "m_last_sample_line_num") ||
      !BindAttribute(m_last_sample_file_name, pl, "last_sample_file_name", "m_last_sample_file_name") ||
      !BindAttributeOrLog(m_lookahead_received_traj_cmd, pl, "received_traj_cmd",
                          "can't find attribute: m_lookahead_received_traj_cmd in MotionPlanner") ||
      !BindAttributeOrLog(m_stop_adv_run_flag, pet, "stop_adv_run_flag",
                          "can't find attribute: m_stop_adv_run_flag in ProgramExecuteTask") ||
      !BindAttributeOrLog(m_normal_end_flag, pet, "normal_end_flag",
                          "can't find attribute: m_normal_end_flag in ProgramExecuteTask") ||
      !BindAttributeOrLog(m_need_compilation, pl, "need_compile",
                          "can't find attribute: m_need_compilation in PathLookahead") ||
      !BindAttribute(m_prog_flag, tm, "prog_flag", "m_prog_flag") ||
      !BindAttribute(m_control_mode, tm, "control_mode", "m_control_mode") ||
      !BindAttribute(m_start_rollback, getPeer("CollisionDetectionComponent"), "start_rollback", "m_start_rollback") ||
      !BindAttribute(m_sup_value, rc, "sup_value", "m_sup_value") ||
      !BindAttribute(m_simu_mode, rc, "simu_mode", "m_simu_mode")) {
    return false;
  }
  if (drag_fc &&
      (!BindAttribute(m_drag_replay_traj_flag, getPeer("DragReplayTimeBased"), "drag_replay_traj_flag",
                      "m_drag_replay_traj_flag") ||
       !BindAttribute(m_drag_replay_flag, getPeer("DragDemoRecur"), "drag_replay_flag", "m_drag_replay_flag"))) {
    return false;
  }
  if (!BindAttribute(m_is_running_regain_path, pet, "is_running_regain_path", "m_is_running_regain_path")) {
    return false;
  }
  if (drag_fc &&
      !BindAttribute(m_is_fc_actived, getPeer("ForceControlComponent"), "force_control_act", "m_is_fc_actived")) {
    return false;
  }
  // m_active_robot_name must be bound before the last step, which uses its value as the name of a
  // peer.
  if (!BindAttribute(m_dovra_connect_state, pet, "dovra_connect_state", "m_dovra_connect_state") ||
      !BindAttribute(m_active_robot_name, getPeer("RobotController"), "active_robot_name", "m_active_robot_name")) {
    return false;
  }
  // The jog flag belongs to the robot that is active at this moment. The name is evaluated once
  // per configuration, so a later change of the active robot does not move this binding.
  return BindAttribute(m_jog_flag, getPeer(m_active_robot_name.get()), "jog_flag", "m_jog_flag");
}

// Binding comes first, since the steps below read bound attributes and call bound operations. Then
// the planner is tied to the hardware's activity and the generator and the collision detector are
// set up. A false result leaves the component unconfigured.
bool MotionPlanner::configureHook() {
  if (!BindPeers()) return false;
  RTT::TaskContext* hw = util::helper::PeerOfPeer(this, "MotionTask", "HardwareComponent");
  if (hw == nullptr || hw->getActivity() == nullptr) {
    LOG(ERROR) << "Could not find HardwareComponent";
    return false;
  }
  // Its timings go into the log behind an intake reset; without them the log lacks them.
  util::helper::BindAttributeOrLog(m_hardware_update_time, hw, "hardware_update_time", "hardware_update_time is not ready");
  // Makes the planner a slave of the hardware's activity, so it gets no thread of its own and runs
  // when that activity steps it. The component takes ownership of the new object.
  if (!setActivity(new RTT::extras::SlaveActivity(hw->getActivity()))) {
    LOG(ERROR) << "Could not step with the activity of HardwareComponent";
    return false;
  }
  // Index 5 is the value ApplyAccSet calls e6, the ramp for settings above 100 percent. It
  // overwrites a time given earlier through SetAccRampTime.
  m_acc_ramp_time = (*m_acc_set_param)[5];
  // Written straight into the generator; the copy for other threads follows with ApplyJerkRampTime
  // below, which publishes. Moving this line behind that call would leave the published number
  // stale.
  m_otgc->m_max_decel_num = MechType() == 1 ? 8 : 2;
  // Called without a ready() check because BindPeers has succeeded, which includes this operation.
  m_lookahead_dynamics_caller(m_arm->m_dynamics_enabled);
  std::vector<Control::SupValue> sup = m_sup_value.get();
  // Built here and not in the constructor because the supervision values come from an attribute
  // that is bound just above. Each configuration makes a new detector, so filter limits set on the
  // previous one are gone.
  m_collision_detection.reset(new Control::CollisionDetection(m_arm, m_period, sup, m_unit_joint_nums, m_robot_index));
  ApplyJerkRampTime(m_acc_ramp_time * 0.5);
  LOG(INFO) << "ramp time = " << m_acc_ramp_time * 0.5;
  return true;
}

// Gives the drives a first set-point before any cycle runs: read the measured pose, compute the
// gravity torques for it, fill the command vector and write it. The order matters, as each step
// uses the result of the one before.
bool MotionPlanner::startHook() {
  // Settings posted during an earlier run but not yet applied are made effective now, before the
  // first cycle uses them.
  m_commands.Apply(*this);
  // The period in seconds is cut to whole milliseconds and then turned into microseconds: 0.0025 s
  // gives 2.5, then 2, then 2000.
  const useconds_t pause_us = static_cast<useconds_t>(static_cast<int>(m_period * 1000.0)) * 1000;
  m_actual_pos.assign(m_total_joint_num, 0.0);
  bool read = false;
  // Tries up to five times with a pause before each attempt but the first, which gives the
  // hardware a few cycles to deliver its first sample.
  for (int attempt = 0; attempt < kStartReadAttempts && !read; ++attempt) {
    if (attempt > 0) usleep(pause_us);
    // A sample that was read before still counts, since the port then returns OldData; NoData
    // means that nothing has ever arrived.
    read = m_jnt_actual_pos_port.read(m_actual_pos) != RTT::NoData;
  }
  if (read) {
    TakeActualPositions(true);
  } else {
    usleep(pause_us);
    LOG(ERROR) << "Read jnt actual pos failed, will send error feed back value...";
  }
  // The robot held where it stands, with the gravity torques of that pose.
  std::vector<int> gravity(m_joint_num, 0);
  // Uses the pose that TakeActualPositions has just stored for the arm, with a default-constructed
  // load. The torques come back as integers.
  m_arm->GetGravityTrq(m_last_unit_setpoints[m_robot_index], gravity, Model::LoadInertia());
  for (int j = 0; j < m_joint_num; ++j) {
    // Seeding the last feed-forward as well lets the first cycle continue from the holding torque
    // and not from zero.
    m_last_ffw_trq(j) = gravity[j];
    m_trq_cmd[j] = gravity[j];
  }
  // Entries behind the arm's joints, those of a track or an external joint, start without torque.
  std::fill(m_trq_cmd.begin() + m_joint_num, m_trq_cmd.end(), 0.0);
  // Has to come after m_trq_cmd is complete, because the torque half of the command vector is
  // filled from it.
  FillSetPointValues(m_last_setpoint, ExternalLastPos(), 0.0);
  // Placed after the fill, which would otherwise overwrite the value. The size check keeps the
  // index within the position half, so arms with too few joints are left alone.
  if (m_rules.simu_start_joint5 && m_simu_mode.get() && m_total_joint_num > dev::kSimuJoint5) {
    m_jnt_pos_cmd_value[dev::kSimuJoint5] = dev::kSimuJoint5Start;
  }
  // Triggers left from an earlier run must not go out with the first set-point.
  m_triggers.clear();
  WriteSetPoint();
  return true;
}

// ------------------------------------------------------------- shared helpers

MotionPlanner::ReportWriter MotionPlanner::Log(CycleLine::Sink sink) {
  // The staged report and its stream exist once, so a writer has to be finished before the next
  // Log or Alarm begins; otherwise the second would overwrite the kind and text of the first.
  m_staged.kind = LogReport::kLine;
  m_staged.text.sink = sink;
  return ReportWriter(m_log.get(), m_staged, m_line_stream);
}

// Sends the generator's text the same way as the cycle's own lines, so both keep their order and
// neither is written out by the hardware thread.
void MotionPlanner::GeneratorLines::Line(Level level, const char* text) { m_planner.Log(CycleSinkOf(level)) << text; }

MotionPlanner::ReportWriter MotionPlanner::Alarm(const std::string& code, ALARM_SOURCE source, ALARM_LEVEL level) {
  // The code field has 16 bytes, one of them for the terminator, so a longer code is cut to 15
  // characters; "50021" is copied whole with n = 5.
  const std::size_t n = std::min(code.size(), sizeof m_staged.code - 1);
  code.copy(m_staged.code, n);
  // std::string::copy writes no terminator, and the field may still hold a longer code from the
  // previous alarm.
  m_staged.code[n] = '\0';
  m_staged.source = static_cast<int>(source);
  m_staged.level = static_cast<int>(level);
  m_staged.kind = LogReport::kAlarm;
  return ReportWriter(m_log.get(), m_staged, m_line_stream);
}

MotionPlanner::FileLine MotionPlanner::PlaceOf(const Planning::TrajectoryNew* t, int line) const {
  // FileLine stores references, so the empty name must outlive this call; a temporary would
  // dangle. For the same reason the result for a trajectory may be used no longer than that
  // trajectory exists.
  static const std::string kNone;
  return t ? PlaceOf(t->m_desc.module_name, line) : FileLine{m_workspace, kNone, 0};
}

std::ostream& operator<<(std::ostream& out, const MotionPlanner::FileLine& place) {
  if (place.line <= 0) return out;
  const std::string& file = place.file;
  const std::string& workspace = place.workspace;
  // Only a file inside the workspace loses the workspace's prefix.
  const bool inside = file.size() > workspace.size() && file.compare(0, workspace.size(), workspace) == 0;
  const std::size_t from = inside ? workspace.size() : 0;
  // Writes the rest of the name straight from the string's buffer; a substring could allocate, and
  // this runs while the cycle composes an alarm.
  out.write(file.data() + from, static_cast<std::streamsize>(file.size() - from));
  return out << " line " << place.line << ": ";
}

// These three queries answer false while no look-ahead is bound. A false from LookaheadRunning
// therefore does not prove that LookaheadStopped is true.
bool MotionPlanner::LookaheadRunning() const { return m_lookahead && m_lookahead->isRunning(); }
bool MotionPlanner::LookaheadInError() const { return m_lookahead && m_lookahead->inRunTimeError(); }
bool MotionPlanner::LookaheadStopped() const {
  return m_lookahead && m_lookahead->getTaskState() == RTT::base::TaskCore::Stopped;
}
void MotionPlanner::StopLookahead() {
  if (m_lookahead_stop_caller.ready()) m_lookahead_stop_caller();
  m_lookahead_start_wanted = false;
}

// The flag is set again from each answer: kStartLater keeps the wish for a later cycle, while any
// other answer or an unbound operation clears it.
void MotionPlanner::StartLookahead() {
  m_lookahead_start_wanted =
      m_lookahead_start_caller.ready() && m_lookahead_start_caller() == PathLookahead::kStartLater;
}

// Emptying the port cannot catch a point that is still being written, so the look-ahead's stop
// count is remembered too. With a count of 7, a late point of epoch 6 is recognised as stale and
// one of epoch 7 is kept.
void MotionPlanner::ClearSampledPoints() {
  DropSampledPoints();
  if (m_lookahead_stop_count_caller.ready()) m_stale_epoch = m_lookahead_stop_count_caller();
}

// An unbound operation reads as "not running" here and as 0 trajectories left below, so both can
// be asked before configuration.
bool MotionPlanner::PetRunning() { return m_pet_running_caller.ready() && m_pet_running_caller(); }
int MotionPlanner::LeftTrajNum() { return m_lookahead_traj_num_caller.ready() ? m_lookahead_traj_num_caller() : 0; }
