#include "channel/drag_teach/drag_demo_recur.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <glog/logging.h>
#include <rtt/Activity.hpp>
#include <rtt/ConnPolicy.hpp>
#include <rtt/os/threads.hpp>

#include "channel/robot/channel_control.h"
#include "channel/robot/joint_space_move.h"
#include "channel/system_variables.h"
#include "model/robot_model.h"
#include "planning/jnt_path.h"
#include "planning/jnt_path_blending.h"
#include "planning/trajectory_blending.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindAttributeOrLog;
using util::helper::BindOperation;
using util::helper::BindOperationOrLog;

const char* const DragDemoRecur::kSpeedNames[kSpeedLevels] = {
    "v5",   "v10",  "v25",  "v30",  "v40",  "v50",  "v60",  "v80",   "v100",  "v150",
    "v200", "v300", "v400", "v500", "v600", "v800", "v1000", "v1500", "v2000"};
const double DragDemoRecur::kJointSpeedRatios[kSpeedLevels] = {
    0.01, 0.03, 0.05, 0.05, 0.05, 0.08, 0.08, 0.08, 0.1, 0.15, 0.3, 0.3, 0.4, 0.5, 0.6, 0.8, 1.0, 1.0, 1.0};

namespace {

constexpr int kTorqueControl = 3;
constexpr int kMotorOn = 2;

MechanicalUnit* UnitZero() { return ChannelControl::Instance()->GetMU(0); }

}  // namespace

DragDemoRecur::DragDemoRecur(const std::string& name, double period)
    : RTT::TaskContext(name, Stopped),
      m_period(period),
      m_builder("DragPathBuilder", kQueuedTasks, [this](const BuilderTask& task) { HandleBuilderTask(task); }) {
  ReadSystemVariables();
  MechanicalUnit* unit = UnitZero();
  Model::MechUnitModel* model = unit != nullptr ? unit->GetRobotModel() : nullptr;
  if (unit != nullptr) {
    m_group_model = unit->GetMechGroupModel();
    m_group_coord = unit->GetMechGroupCoord();
  }
  if (model != nullptr) m_arm_joints = std::min<unsigned>(model->GetJointNum(), ReplayPathCalculator::kJointNum);
  m_calculator.reset(new ReplayPathCalculator(m_rec_setting, model, period));
  m_jnt_pos.assign(ReplayPathCalculator::kJointNum, 0.0);
  m_jnt_vel.assign(ReplayPathCalculator::kJointNum, 0.0);
  for (KDL::JntArray* a : {&m_q, &m_qd, &m_prev_q, &m_next_q}) {
    a->resize(ReplayPathCalculator::kJointNum);
    KDL::SetToZero(*a);
  }
  m_blend_zone.distance = 0.0;
  m_blend_zone.percent = kBlendZone;
  m_description.zone = m_blend_zone;
  m_description.rob_hold = true;
  m_description.line_number = -1;
  m_description.expected_speed = Planning::ExpectedSpeed{kReplayTcpSpeed, 0.0, kInitialJointRatio};

  addPort("traj_port", m_traj_port).doc("trajectory output port");
  addPort("jnt_actual_pos", m_jnt_pos_port).doc("joint measured position");
  addPort("jnt_actual_vel", m_jnt_vel_port).doc("joint measured velocity(without filtering");
  using D = DragDemoRecur;
  addOperation("SetParam", &D::SetParam, this);
  addOperation("GetBufferLeft", &D::GetBufferLeft, this);
  addOperation("GetReplayPathNum", &D::GetReplayPathNum, this);
  addOperation("GetPredefinedSpeed", &D::GetPredefinedSpeed, this);
  addOperation("StartSamplingRecord", &D::StartSamplingRecord, this);
  addOperation("StopSamplingRecord", &D::StopSamplingRecord, this);
  addOperation("StartReplay", &D::StartReplay, this);
  addOperation("StopReplay", &D::StopReplay, this);
  addOperation("GetJointPosValues", &D::GetJointPosValues, this);
  addAttribute(util::helper::AtomicAttribute("hardware_receive_torque_cmd", m_hardware_receive_torque_cmd));
  addAttribute(util::helper::AtomicAttribute("drag_replay_flag", m_drag_replay_flag));
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority - 8, period, 0, nullptr,
                                "DragDemoRecurThread"));
}

DragDemoRecur::~DragDemoRecur() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

void DragDemoRecur::ReadSystemVariables() {
  // The controller's defaults stand in for a variable missing from the table, and for
  // settings that SetParam refuses.
  m_rec_setting.resolution = kDefaultResolution;
  m_rec_setting.max_points = kDefaultCapacity;
  double resolution = kDefaultResolution;
  int capacity = kDefaultCapacity;
  channel::ReadSystemVariable("PATH_RESOLUTION", resolution);
  channel::ReadSystemVariable("MAX_RECORD_PP_NUM", capacity);
  SetParam(resolution, capacity);
  m_rec_setting.aux = 1.0;
}

// --- Configuration -----------------------------------------------------------------------------------

bool DragDemoRecur::configureHook() {
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  RTT::TaskContext* lookahead = getPeer("PathLookahead");
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::TaskContext* zero_force = getPeer("ZeroForceController");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  RTT::Attribute<std::string> robot_name;
  if (!BindAttribute(robot_name, controller, "active_robot_name", "m_active_robot_name")) return false;
  RTT::TaskContext* robot = util::helper::OwnOrControllerPeer(this, robot_name.get());
  if (!BindAttribute(m_rob_state, robot, "robot_state", "m_rob_state") ||
      !BindAttribute(m_motor_control_mode, hardware, "motor_control_mode", "m_motor_control_mode") ||
      !BindAttributeOrLog(m_traj_num, lookahead, "traj_num", "DragDemoRecur: m_traj_num is not ready")) {
    return false;
  }
  RTT::base::PortInterface* traj_cmd = lookahead->getPort("traj_cmd");
  RTT::base::PortInterface* pos = hardware->getPort("jnt_actual_pos");
  RTT::base::PortInterface* vel = hardware->getPort("jnt_actual_vel");
  if (traj_cmd == nullptr || !m_traj_port.connectTo(traj_cmd, RTT::ConnPolicy::buffer(20, RTT::ConnPolicy::LOCK_FREE)) ||
      pos == nullptr || !m_jnt_pos_port.connectTo(pos) || vel == nullptr || !m_jnt_vel_port.connectTo(vel)) {
    LOG(ERROR) << "DragDemoRecur: cannot connect its ports to PathLookahead and HardwareComponent";
    return false;
  }
  return BindOperationOrLog(stop_move_caller, planner, "StopMove", "DragDemoRecur: stop_move_caller is not ready") &&
         BindOperationOrLog(start_move_caller, planner, "StartMove",
                            "DragDemoRecur: start_move_caller is not ready") &&
         BindOperation(m_recover_position_control_mode, zero_force, "RecoverPositionControlMode",
                       "m_recover_position_control_mode") &&
         BindOperation(m_is_motion_planner_preparing, planner, "IsMotionPreparing",
                       "m_is_motion_planner_preparing") &&
         BindOperation(m_is_motion_planner_moving, planner, "IsMoving", "m_is_motion_planner_moving") &&
         BindOperation(m_is_path_look_ahead_running, lookahead, "isRunning", "m_is_path_look_ahead_running") &&
         BindOperation(m_lookahead_stop_caller, lookahead, "stop", "m_lookahead_stop_caller") &&
         BindOperation(m_check_pos_when_motor_on, hardware, "CheckPosWhenMotorOn", "m_check_pos_when_motor_on") &&
         BindOperation(m_change_to_torque_control, zero_force, "ChangeToTorqueControl",
                       "m_change_to_torque_control") &&
         BindOperation(m_zero_force_controller_is_running, zero_force, "isRunning",
                       "m_zero_force_controller_is_running") &&
         BindOperation(m_set_motor_control_mode, hardware, "SetOperationMode", "m_set_motor_control_mode") &&
         BindOperation(m_mu_busy_caller, motion_task, "MUBusy", "m_mu_busy_caller") &&
         BindAttribute(m_mech_type, controller, "mechType", "m_mech_type");
}

// --- Operations --------------------------------------------------------------------------------------

void DragDemoRecur::SetParam(double resolution, int capacity) {
  // A capacity of 0 would leave no place for the first sample, one above the recorder's
  // bound no memory to hold it.
  if (!ReplayPathCalculator::ValidSetting(resolution, capacity)) {
    LOG(ERROR) << "DragDemoRecur: recording settings refused (resolution " << resolution << ", capacity "
               << capacity << ", at most " << ReplayPathCalculator::kMaxCapacity << ")";
    return;
  }
  m_rec_setting.resolution = resolution;
  m_rec_setting.max_points = capacity;
}

unsigned DragDemoRecur::GetReplayPathNum() {
  std::lock_guard<std::mutex> lock(m_points_mutex);
  BuildPendingPath();
  return m_unfetched_count;
}

std::string DragDemoRecur::GetPredefinedSpeed() {
  std::lock_guard<std::mutex> lock(m_points_mutex);
  BuildPendingPath();
  return m_predefined_speed;
}

unsigned DragDemoRecur::ReplayCount() {
  std::lock_guard<std::mutex> lock(m_points_mutex);
  BuildPendingPath();
  return m_replay_count;
}

double DragDemoRecur::ReplaySpeed() {
  std::lock_guard<std::mutex> lock(m_points_mutex);
  BuildPendingPath();
  return m_replay_speed;
}

void DragDemoRecur::Halt() {
  if (m_mode.load() == kReplaying) {
    StopReplayLocked();
  } else {
    stop();
  }
}

void DragDemoRecur::StartSamplingRecord() {
  std::lock_guard<std::mutex> replay(m_replay_mutex);
  Halt();
  m_buffer_left = 1.0;
  {
    std::lock_guard<std::mutex> lock(m_points_mutex);
    m_path_pending = false;  // the recording before is given up, with its path
    m_replay_count = 0;
    m_unfetched_count = 0;
    std::vector<ReplayPathInfo>().swap(m_replay_points);  // its memory too
    // Reserves the recording here, so that the cycle allocates nothing.
    m_calculator->ResetRecPathSetting(m_rec_setting);
    m_calculator->RecInit();
  }
  m_mode = kRecording;
  start();
}

void DragDemoRecur::StopSamplingRecord() {
  std::lock_guard<std::mutex> replay(m_replay_mutex);
  m_mode = kIdle;
  stop();  // the cycle's last sample is in before the path is built
  std::lock_guard<std::mutex> lock(m_points_mutex);
  m_path_pending = false;
  GenerateReplayPath();
}

void DragDemoRecur::EndRecording() {
  m_mode = kIdle;
  m_path_pending = true;
  m_builder.Post(BuilderTask{BuilderTask::kRecordingEnded, 0});
  stop();
}

void DragDemoRecur::BuildPendingPath() {
  if (m_path_pending.exchange(false)) GenerateReplayPath();
}

void DragDemoRecur::GenerateReplayPath() {
  unsigned count = 0;
  RLV level = 0;
  if (m_calculator->GenerateReplayPath(count, level) != ReplayPathCalculator::kGenerated) {
    LOG(ERROR) << "Failed to generate replay path";
    m_replay_count = 0;
    return;
  }
  level = std::min(std::max(level, 0), kSpeedLevels - 1);
  const std::vector<ReplayPathInfo>& path = m_calculator->GetReplayPath();
  m_replay_count = m_unfetched_count = count;
  m_replay_speed = kJointSpeedRatios[level];
  m_predefined_speed = kSpeedNames[level];
  m_replay_points.assign(path.begin(), path.begin() + std::min<size_t>(count, path.size()));
}

std::vector<ERobJoint> DragDemoRecur::GetJointPosValues() {
  std::vector<ERobJoint> out;
  std::lock_guard<std::mutex> lock(m_points_mutex);
  BuildPendingPath();
  const unsigned remaining = m_unfetched_count;
  const unsigned k = std::min(remaining, kPointsPerFetch);
  const unsigned first = m_replay_count - remaining;
  for (unsigned i = first; i < first + k && i < m_replay_points.size(); ++i) {
    ERobJoint j;
    const std::vector<double>& p = m_replay_points[i].positions;
    for (size_t a = 0; a < 6 && a < p.size(); ++a) j.rob_joint[a] = p[a];
    out.push_back(j);
  }
  m_unfetched_count = remaining - k;
  return out;
}

void DragDemoRecur::SleepOnePeriod() const {
  const auto ms = static_cast<long>(std::floor(m_period * 1000.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int DragDemoRecur::StartReplay() {
  std::lock_guard<std::mutex> replay(m_replay_mutex);
  if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION) return kNotPositionControl;
  // The points exist until the next recording, also once the pendant has fetched them all.
  if (ReplayCount() == 0) return kNoPoints;
  if (m_mu_busy_caller()) {
    LOG(ERROR) << "机器人正在运行，请等待机器人停止后再开始回放";
    return kRobotBusy;
  }
  Halt();
  m_drag_replay_flag = true;
  start_move_caller.send();
  RTT::TaskContext* planner = getPeer("MotionPlanner");
  RTT::Attribute<int> planner_state;
  if (planner != nullptr) planner_state = planner->getAttribute("state");
  if (!planner_state.ready()) {
    LOG(ERROR) << "can't find attribute: planner_state in DragDemoRecur";
    m_drag_replay_flag = false;
    return kPlannerNotReady;
  }
  bool ready = false;
  for (int k = 0; k < kPlannerReads && !ready; ++k) {
    const int state = planner_state.get();
    ready = state == 0 || state == 1;
    if (!ready && k + 1 < kPlannerReads) SleepOnePeriod();
  }
  if (!ready) {
    m_drag_replay_flag = false;
    return kPlannerNotReady;
  }
  if (m_jnt_pos_port.read(m_prev_point, true) == RTT::NoData || m_prev_point.size() < m_arm_joints) {
    LOG(ERROR) << "DragDemoRecur: no measured joint position to start the replay from";
    m_drag_replay_flag = false;
    return kPlannerNotReady;
  }
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lock(m_points_mutex);
    BuildPendingPath();
    m_next_point = m_replay_points.front().positions;
    m_description.expected_speed.joint_speed_ratio = m_replay_speed;
    count = m_replay_count;
  }
  m_description.line_number = 1;
  const int type = m_mech_type.get();
  if (type == 1 || type == 2) {
    m_held_traj = BuildMove();
    if (!m_held_traj) {
      LOG(ERROR) << "DragDemoRecur: no move from the current position to the first replay point";
      m_drag_replay_flag = false;
      return kPlannerNotReady;
    }
    m_replay_index = 1;
    // The cycle's first steps are there before it starts; the builder keeps them coming.
    m_cycle_replay = ++m_replay_number;
    m_building = true;
    m_steps_asked = false;
    m_lap_pause = m_replay_index >= count;  // a lap of one point ends at once
    PrepareSteps();
    m_mode = kReplaying;
    start();
  }
  return kReplayStarted;
}

void DragDemoRecur::StopReplay() {
  std::lock_guard<std::mutex> replay(m_replay_mutex);
  StopReplayLocked();
}

void DragDemoRecur::StopReplayLocked() {
  m_mode = kIdle;
  stop();
  m_lookahead_stop_caller();
  stop_move_caller.send();
  for (int k = 0; k < kPlannerReads && m_is_motion_planner_moving(); ++k) SleepOnePeriod();
  m_drag_replay_flag = false;
  // What was built for the cycle goes here, with the replay's own moves; an end the cycle
  // handed on for this replay finds it stopped already.
  ++m_replay_number;
  m_building = false;
  ReplayStep dropped;
  while (m_prepared.pop(dropped)) {
  }
  m_step = ReplayStep();
  m_held_traj.reset();
  m_new_traj.reset();
  m_blend_traj.reset();
}

void DragDemoRecur::HandleBuilderTask(const BuilderTask& task) {
  switch (task.kind) {
    case BuilderTask::kRecordingEnded: {
      std::lock_guard<std::mutex> lock(m_points_mutex);
      BuildPendingPath();
      break;
    }
    case BuilderTask::kPrepareSteps: {
      std::lock_guard<std::mutex> replay(m_replay_mutex);
      m_steps_asked = false;
      if (task.replay == m_replay_number) PrepareSteps();
      break;
    }
    case BuilderTask::kReplayEnded: {
      std::lock_guard<std::mutex> replay(m_replay_mutex);
      if (task.replay == m_replay_number) StopReplayLocked();
      break;
    }
  }
}

void DragDemoRecur::PrepareSteps() {
  while (m_building && m_prepared.write_available() > 0) {
    ReplayStep step = NextStep();
    m_building = !step.stop;
    m_prepared.push(step);
  }
}

DragDemoRecur::ReplayStep DragDemoRecur::NextStep() {
  ReplayStep step;
  unsigned count = 0;
  {
    // The points change only between replays; the lock keeps a reader of the path away.
    std::lock_guard<std::mutex> lock(m_points_mutex);
    count = std::min<unsigned>(m_replay_count, static_cast<unsigned>(m_replay_points.size()));
    if (count == 0) {
      step.stop = true;
      return step;
    }
    if (m_replay_index >= count) m_replay_index = 0;  // from the last point back to the first
    m_prev_point.swap(m_next_point);
    m_next_point = m_replay_points[m_replay_index].positions;
  }
  m_description.line_number = static_cast<int>(m_replay_index) + 1;
  m_new_traj = BuildMove();
  if (!m_new_traj) {
    LOG(ERROR) << "DragDemoRecur: no move to replay point " << m_replay_index << ", the replay stops";
    step.stop = true;
    return step;
  }
  step.move = m_held_traj;
  if (AllowBlending(m_held_traj, m_new_traj)) {
    m_blend_traj.reset(
        new Planning::TrajectoryBlendingNew(m_held_traj, m_new_traj, m_group_model, m_group_coord, m_description));
    step.blend = m_blend_traj;
  }
  m_held_traj = m_new_traj;
  step.lap_end = ++m_replay_index >= count;
  return step;
}

boost::shared_ptr<Planning::TrajectoryNew> DragDemoRecur::BuildMove() {
  ReplayPathCalculator::VectorToJntArray(m_prev_point, m_prev_q);
  ReplayPathCalculator::VectorToJntArray(m_next_point, m_next_q);
  return joint_space_move::Build(m_prev_q, m_next_q, m_group_model, m_group_coord, m_description);
}

bool DragDemoRecur::AllowBlending(const boost::shared_ptr<Planning::TrajectoryNew>& held,
                                  const boost::shared_ptr<Planning::TrajectoryNew>& next) {
  Planning::JntPath* first = held ? held->GetJntPath() : nullptr;
  Planning::JntPath* second = next ? next->GetJntPath() : nullptr;
  if (first == nullptr || second == nullptr || first->m_joint_count != second->m_joint_count) return false;
  const unsigned n = first->m_joint_count;
  KDL::JntArray end_tangent(n), start_tangent(n);
  first->Vel(first->GetPathLength(), 1.0, end_tangent);
  second->Vel(0.0, -1.0, start_tangent);
  end_tangent.data.normalize();
  start_tangent.data.normalize();

  Planning::JntPathBlendingNew blend(first, second, held->m_desc.zone);
  KDL::JntArray q(n), dq(n), ddq(n);
  if (blend.GetPathMappings(blend.GetPathLength() / 2.0, q, dq, ddq) != 0 ||
      !(ddq.data.norm() <= kMaxBlendCurvature)) {
    LOG(WARNING) << " Blending Path Failure(关节路径反向或转弯区曲率过大)";
    return false;
  }
  if (end_tangent.data.dot(start_tangent.data) > kReversalCos ||
      kBlendZone * held->GetPathLength() < kMinBlendLength || kBlendZone * next->GetPathLength() < kMinBlendLength) {
    LOG(WARNING) << " Blending Path Failure(关节路径反向或转弯区过小)";
    return false;
  }
  return true;
}

// --- The cycle ---------------------------------------------------------------------------------------

void DragDemoRecur::updateHook() {
  if (m_mode.load() == kRecording) {
    RecordCycle();
  } else if (m_mode.load() == kReplaying) {
    ReplayCycle();
  }
}

void DragDemoRecur::RecordCycle() {
  if (m_motor_control_mode.get() != kTorqueControl || m_rob_state.get() != kMotorOn) {
    EndRecording();  // hand guiding has ended: so has the recording
    return;
  }
  if (m_jnt_pos_port.read(m_jnt_pos, true) == RTT::NoData || m_jnt_vel_port.read(m_jnt_vel, true) == RTT::NoData) {
    return;
  }
  ReplayPathCalculator::VectorToJntArray(m_jnt_pos, m_q);
  ReplayPathCalculator::VectorToJntArray(m_jnt_vel, m_qd);
  double left = m_buffer_left.load();
  const int result = m_calculator->InsertNewRecPP(m_q, m_qd, left);
  m_buffer_left = left;
  if (result == ReplayPathCalculator::kFull) EndRecording();
}

void DragDemoRecur::ReplayCycle() {
  if (m_motor_control_mode.get() != MOTOR_CONTROL_POSITION || m_rob_state.get() != kMotorOn) {
    EndReplay();
    return;
  }
  if (m_lap_pause) {
    m_lap_pause = false;  // the next cycle moves from the last point back to the first
    return;
  }
  if (m_traj_num.get() >= kMaxQueuedMoves) return;
  // A builder behind the cycle (never in a steady replay) costs this cycle its move.
  if (!m_prepared.pop(m_step)) return;
  if (!m_steps_asked.exchange(true)) m_builder.Post(BuilderTask{BuilderTask::kPrepareSteps, m_cycle_replay.load()});
  if (m_step.stop) {
    EndReplay();
    return;
  }
  m_traj_port.write(m_step.move);
  if (m_step.blend) m_traj_port.write(m_step.blend);
  m_lap_pause = m_step.lap_end;
  // Handed on: the port's buffer holds them now.
  m_step.move.reset();
  m_step.blend.reset();
}

void DragDemoRecur::EndReplay() {
  m_mode = kIdle;
  m_builder.Post(BuilderTask{BuilderTask::kReplayEnded, m_cycle_replay.load()});
  stop();
}
