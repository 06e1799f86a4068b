// Program execution: the current position and the regain motion, the backward step,
// trap routines and search supervision.

#include <chrono>
#include <thread>

#include <glog/logging.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/program/program_execute_task.h"
#include "compiler/compiler.h"
#include "compiler/parser_actions.h"
#include "compiler/symbol_record.h"
#include "compiler/trigger_outputs.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/track_path.h"
#include "planning/trajectory_jnt_space.h"

namespace {

// The seven values of a language joint target: six robot axes, then the external axis.
void CopyJointTarget(const double* from, Joint_Pos_Struct& to) {
  // Listing the fields by address lets the loop treat them as an array. The order J1 to J6, then
  // E1J has to match the overload below, or a round trip would swap axes.
  double* out[7] = {&to.J1, &to.J2, &to.J3, &to.J4, &to.J5, &to.J6, &to.E1J};
  for (int i = 0; i < 7; ++i) *out[i] = from[i];
}
void CopyJointTarget(const Joint_Pos_Struct& from, double* to) {
  const double in[7] = {from.J1, from.J2, from.J3, from.J4, from.J5, from.J6, from.E1J};
  for (int i = 0; i < 7; ++i) to[i] = in[i];
}

}  // namespace

// ----------------------------------------------------------------------------- position

void ProgramExecuteTask::ComputeCurrentPose() {
  // Without a model, a unit or a solver, or with too few joint values, the method returns early
  // and m_cur_frame keeps its last value.
  if (!m_group_model) return;
  Model::MechUnitModel* unit = m_group_model->GetMechUnitModel(m_robot_index);
  if (!unit || !unit->m_fk_pos_solver) return;
  // The chain's own joints: the robot unit's first values (the four-axis arm's fourth
  // joint and a track follow them).
  const unsigned n = unit->GetJointNum();
  if (m_cur_joints.rows() < n) return;
  // The solver works on a vector of exactly the chain's joint count, so the first n values are
  // copied out instead of passing m_cur_joints whole. The -1 asks KDL for the pose at the end of
  // the whole chain.
  KDL::JntArray q(n);
  for (unsigned i = 0; i < n; ++i) q(i) = m_cur_joints(i);
  unit->m_fk_pos_solver->JntToCart(q, m_cur_frame, -1);
}

// Takes the measured joints as the current position. On success it refreshes m_actual_joints,
// m_cur_joints, m_cur_frame (through ComputeCurrentPose) and the compiler's joint target together.
// It returns false without touching any of them when the port has no data or a joint lies beyond
// its tolerance.
bool ProgramExecuteTask::UpdateCurPosition() {
  std::vector<double> tolerance;
  if (m_get_joint_pos_threshold_caller.ready()) tolerance = m_get_joint_pos_threshold_caller();
  std::vector<double> q;
  bool within = false;
  for (int attempt = 0; attempt < kPositionAttempts; ++attempt) {
    // An old sample is accepted as well as a new one; only a port that has no data at all ends the
    // attempt loop with a failure.
    if (m_jnt_actual_pos_port.read(q) == RTT::NoData) return false;
    unsigned axis = 0;
    if (!m_arm || m_arm->CheckJntPosWithinLimits(axis)) {
      within = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
  }
  // Reached when the limit check failed on every attempt. A small overshoot is pulled back to the
  // limit: with a maximum of 3.0 and a tolerance of 0.01, a reading of 3.005 becomes 3.0, while
  // 3.02 raises the alarm. m_min_stroke is read with the same index, so it has to be as long as
  // m_max_stroke.
  if (!within) {
    for (size_t i = 0; i < q.size() && i < m_max_stroke.size(); ++i) {
      // A joint with no tolerance entry gets 0.0, and since the test below is strict, even the
      // slightest overshoot is then reported.
      const double tol = i < tolerance.size() ? tolerance[i] : 0.0;
      double* bound = nullptr;
      if (q[i] > m_max_stroke[i]) bound = &m_max_stroke[i];
      if (q[i] < m_min_stroke[i]) bound = &m_min_stroke[i];
      if (!bound) continue;
      if (tol > std::fabs(q[i] - *bound)) {
        q[i] = *bound;
        continue;
      }
      // Joints are numbered from 1 in the log and the alarm, so index 0 is reported as joint 1.
      LOG(ERROR) << "joint " << i + 1 << " out of limits";
      Report("50027", ALARM_SOURCE_ROBOT, std::to_string(i + 1), ALARM_LEVEL_ERROR);
      return false;
    }
  }
  m_actual_joints = q;
  // m_cur_joints keeps its size whatever the port delivers: surplus readings are dropped and
  // absent ones become 0.0.
  for (unsigned i = 0; i < m_cur_joints.rows(); ++i) m_cur_joints(i) = i < q.size() ? q[i] : 0.0;
  ComputeCurrentPose();
  // The compiler's target is kept in language units, not in those of m_cur_joints. Rotary joints
  // are scaled to degrees, and the linear third joint of type 10 to millimetres, so 0.25 becomes
  // 250.
  double* target = m_compiler->m_motionInfo.m_jointTarget;
  const int type = m_mech_type.get();
  for (unsigned i = 0; i < m_robot_joint_num && i < 6 && i < m_cur_joints.rows(); ++i) {
    target[i] = (type == 10 && i == 2) ? m_cur_joints(i) * 1000.0 : m_cur_joints(i) * kDegPerRad;
  }
  // The first value after the robot's own joints goes to index 6, however few joints the robot
  // has: with three robot joints, m_cur_joints(3) lands in target[6]. It is scaled to degrees only
  // for type 12 without a track. With no such value, target[6] is left as it was.
  if (m_robot_joint_num < m_cur_joints.rows()) {
    const double extra = m_cur_joints(m_robot_joint_num);
    target[6] = type == 12 && !m_has_track ? extra * kDegPerRad : extra;
  }
  return true;
}

// Reads the port directly and leaves m_cur_joints alone, so no limit check or clamping applies
// here. Without data pos is unchanged, and fields the robot type does not use also keep what the
// caller had in them.
void ProgramExecuteTask::GetCurrentJointPos(Joint_Pos_Struct& pos) {
  std::vector<double> q;
  if (m_jnt_actual_pos_port.read(q) == RTT::NoData) return;
  double* out[7] = {&pos.J1, &pos.J2, &pos.J3, &pos.J4, &pos.J5, &pos.J6, &pos.E1J};
  const auto deg = [&](size_t i) { return q[i] * kDegPerRad; };
  const int type = m_mech_type.get();
  size_t count = 6;
  if (type == 9) count = 4;
  if (type == 10) count = 4;
  if (type == 11 || type == 12) count = 3;
  // For type 10 this loop also writes the third joint as if it were an angle; the assignment after
  // it has to come later, because it overwrites that value with millimetres.
  for (size_t i = 0; i < count && i < q.size(); ++i) *out[i] = deg(i);
  // The linear third joint of type 10 stored in millimetres, as the language holds it.
  if (type == 10 && q.size() > 2) *out[2] = q[2] * 1000.0;
  // The four-axis arm's fourth joint, in degrees as a program gives it.
  if (type == 12 && q.size() > 3) *out[6] = deg(3);
  // Runs last, so on a robot with a track the seventh reading decides E1J even where an earlier
  // line has filled it. It is stored unscaled.
  if (m_has_track && q.size() > 6) *out[6] = q[6];
}

int ProgramExecuteTask::RegainPath(KDL::JntArray& target, int line) {
  Planning::TrajectoryDescription desc;
  // The trajectory carries the module being compiled and the line passed in, which ties the regain
  // motion to a place in the program.
  desc.module_name = m_compiler->CurCompilingFile();
  desc.line_number = line;
  std::vector<KDL::JntArray> start(1), end(1);
  std::vector<double> track_start, track_end;
#ifdef VARNOS_SIX_AXIS
  // With a track the joint vector is split: the robot's joints go into start and end, and the
  // value right after them into the track lists. target therefore needs at least m_robot_joint_num
  // + 1 entries. Without a track the whole vector is used and the track lists stay empty.
  if (m_has_track) {
    start[0].resize(m_robot_joint_num);
    end[0].resize(m_robot_joint_num);
    for (unsigned i = 0; i < m_robot_joint_num; ++i) {
      start[0](i) = m_cur_joints(i);
      end[0](i) = target(i);
    }
    track_start.push_back(m_cur_joints(m_robot_joint_num));
    track_end.push_back(target(m_robot_joint_num));
  } else {
    start[0] = m_cur_joints;
    end[0] = target;
  }
  TrajectoryPtr traj(new Planning::Trajectory_JntSpace_New(start, end, track_start, track_end, m_group_model,
                                                           m_group_coord, desc));
#else
  // In this build at most three joints go into the arm's path and the fourth travels as a separate
  // external axis path. n comes from m_cur_joints alone, so target must hold at least that many
  // values.
  const unsigned n = std::min(3u, m_cur_joints.rows());
  start[0].resize(n);
  end[0].resize(n);
  for (unsigned i = 0; i < n; ++i) {
    start[0](i) = m_cur_joints(i);
    end[0](i) = target(i);
  }
  // With fewer than four values both ends are 0.0, which gives an external path that does not
  // move.
  const double ext_start = m_cur_joints.rows() > 3 ? m_cur_joints(3) : 0.0;
  const double ext_end = target.rows() > 3 ? target(3) : 0.0;
  Planning::ExternalAxisPath* ext = new Planning::ExternalAxisPath(ext_start, ext_end, 0.0, 1.0);
  TrajectoryPtr traj(new Planning::Trajectory_JntSpace_New(start, end, track_start, track_end, ext, m_group_model,
                                                           m_group_coord, desc));
#endif
  // Set before the trajectory is sent, so that whoever receives it already sees it marked as a
  // regain motion.
  traj->m_regain_path = true;
  Report("13008", ALARM_SOURCE_PROGRAM, "", ALARM_LEVEL_MINOR);
  SendTrajectory(traj);
  m_traj_sent = true;
  return 1;
}

// ------------------------------------------------------------------------ backward step

int ProgramExecuteTask::BackwardStep() {
  // One backward step takes one of three ways: the first step after a pause, a step that follows
  // another backward step or finds a step command in place, and the first step back after forward
  // running. The result is 0 when the step was refused or only the entry routine was reloaded,
  // otherwise 1.
  m_compiler->m_continuousRun = 0;
  if (m_normal_end_flag) {
    ReLoadEntryRoutine();
    return 0;
  }
  // A reference to the compiler's own request, so running a line changes it in place. That is why
  // each way sets m_type to kRequestNone before it runs a line: a line without motion must not
  // look like the motion before it.
  RobInfo& request = m_compiler->m_motionInfo;
  if (m_pause_type != PAUSE_TYPE_NONE) {
    // Cleared at once, so the pause is handled by a single step and the next one takes another
    // way.
    m_pause_type = PAUSE_TYPE_NONE;
    request.m_type = kRequestNone;
    // l0 is read before the pointer is moved, and the later comparison with the backward end line
    // uses this old value, not the line jumped to.
    const int l0 = m_compiler->CurCompilingLine();
    const std::string f0 = m_compiler->CurCompilingFile();
    const int m = m_move_line.get();
    const int p = m_prog_execute_line_num.get();
    // Without a valid move line the executed line serves instead. A last direction of 1 means the
    // previous step also went backward (FinishBackwardStep sets it); then the pointer jumps within
    // the routine, otherwise it is repositioned.
    if (m <= 0) {
      if (m_last_step_direction == 1) {
        JumpCurrentRoutine(static_cast<unsigned>(p));
      } else if (p != 0) {
        RePositionTo(p);
      }
    } else if (f0 == m_prog_execute_file.get()) {
      if (m_last_step_direction == 1) {
        JumpCurrentRoutine(static_cast<unsigned>(m));
      } else {
        RePositionTo(m);
      }
    }
    if (l0 >= static_cast<int>(m_compiler->GetBackwardEndLine())) RunCompilerLineBackward();
    // After a pause these two kinds are refused with an error, before the pointer is stepped back
    // and before a command is built.
    if (request.m_type == kRequestMoveC || request.m_type == kRequestMoveT) {
      GotoErrorState("41080", m_compiler->CurCompilingLine(), ALARM_LEVEL_ERROR);
      return 0;
    }
    request.m_pending = 0;
    const int l1 = StepPointerBack();
    // Kept for the next backward step, which hands it to GenerateBackwardCommand as the previous
    // motion.
    m_command_context = request;
    // Motion is generated only if the step before also went backward; otherwise this step just
    // moves the pointer. A command that cannot be generated still lets the step finish, and only a
    // refusal by SendStepCommand ends it with 0.
    if (m_last_step_direction == 1 && GenerateCommand(m_step_command, request, l1, true) && !SendStepCommand()) {
      return 0;
    }
    return FinishBackwardStep();
  }
  if (m_last_step_direction == 1 || m_step_command) {
    request.m_type = kRequestNone;
    const int l0 = m_compiler->CurCompilingLine();
    if (l0 >= static_cast<int>(m_compiler->GetBackwardEndLine())) {
      // At the compiler's end the step counts as done, but the pointer is not stepped back and the
      // request extras are not reset.
      if (RunCompilerLineBackward() == kCompileEnd) {
        m_normal_end_flag = false;
        m_last_step_direction = 1;
        return 1;
      }
    }
    request.m_pending = 0;
    const int l1 = StepPointerBack();
    // When the pointer has arrived on the line of the current move, no command is built and
    // m_command_context keeps the earlier motion.
    if (m_move_line.get() != m_compiler->CurCompilingLine() &&
        GenerateBackwardCommand(m_step_command, m_command_context, request, l1) && !SendStepCommand()) {
      return 0;
    }
    return FinishBackwardStep();
  }
  request.m_type = kRequestNone;
  const int l0 = m_compiler->CurCompilingLine();
  const std::string f0 = m_compiler->CurCompilingFile();
  const int m = m_move_line.get();
  if (f0 == m_prog_execute_file.get() && m > 1 && m < l0) RePositionTo(m);
  if (l0 >= static_cast<int>(m_compiler->GetBackwardEndLine())) RunCompilerLineBackward();
  request.m_pending = 0;
  const int l1 = StepPointerBack();
  m_command_context = request;
  if (GenerateCommand(m_step_command, request, l1, true) && !SendStepCommand()) return 0;
  return FinishBackwardStep();
}

bool ProgramExecuteTask::SendStepCommand() {
  // A conveyor tracking command is refused in a step. The alarm names the trajectory's line if
  // there is one, otherwise the command's, and m_traj_sent is not set.
  if (m_step_command->IsConveyorTrackingCommand()) {
    TrajectoryPtr t = m_step_command->GetTrajectory();
    GotoErrorState("50306", t ? t->GetLineNum() : m_step_command->GetLineNum(), ALARM_LEVEL_ERROR);
    return false;
  }
  WriteCommand(m_step_command);
  m_traj_sent = true;
  return true;
}

int ProgramExecuteTask::FinishBackwardStep() {
  // Shared ending of the three ways. Direction 1 recorded here is what makes the next call treat
  // itself as a following backward step.
  ResetRequestExtras();
  m_normal_end_flag = false;
  m_last_step_direction = 1;
  return 1;
}

// Turns a request into an executed command in slot. Motion requests get a new command; other kinds
// feed their data to the command already there, and with an empty slot they fail. When building
// fails, the old command stays in slot; when SetData or ExecuteCommand fails, the command just
// used stays there.
bool ProgramExecuteTask::GenerateCommand(CommandPtr& slot, RobInfo& request, int line, bool release_triggers) {
  const int kind = request.m_type;
  if (kind == kRequestConveyorWait) {
    GotoErrorState("50306", line, ALARM_LEVEL_ERROR);
    return false;
  }
  // A SearchL request lies inside the range MoveJ to MoveT but is taken out, so it does not get a
  // newly built command here.
  const bool builds = (kind >= kRequestMoveJ && kind <= kRequestMoveT && kind != kRequestSearchL) || kind == kRequestHome;
  if (builds) {
    Command* built = BuildCommand(request, line, m_compiler->CurCompilingFile(), "", CommandPtr(), 0, true);
    if (!built) return false;
    slot.reset(built);
  }
  if (!slot) return false;
  slot->SetCheckConfStatus(m_compiler->m_confCheck);
  if (!slot->SetData(request)) {
    LOG(ERROR) << "Generate command failed, set data error";
    return false;
  }
  if (release_triggers) slot->ReleaseTrigger();
  if (!ExecuteCommand(slot)) {
    LOG(ERROR) << "Generate command failed, execute command error";
    return false;
  }
  return true;
}

// Builds the command that leads from the previous motion to the requested one. If either is not a
// motion it returns false without an alarm and leaves slot untouched.
bool ProgramExecuteTask::GenerateBackwardCommand(CommandPtr& slot, RobInfo& previous, RobInfo& request, int line) {
  const auto motion_kind = [](int k) { return (k >= kRequestMoveJ && k <= kRequestMoveT) || k == kRequestHome; };
  if (!motion_kind(previous.m_type) || !motion_kind(request.m_type)) return false;
  // Emptied first, so that a failed build cannot leave the last step's command to be sent again.
  slot.reset();
  Command* built = BuildCommand(request, line, m_compiler->CurCompilingFile(), "", CommandPtr(), 0, true);
  if (!built) return false;
  slot.reset(built);
  // Complete the target in the other space. A failed conversion refuses the step: the
  // move would otherwise run to a zero target.
  int status = -1;
  const std::string tool = request.m_toolName;
  const std::string wobj = request.m_wobjName;
  // These two kinds are programmed in joints, so the pose and its configuration are computed from
  // them. The others go the opposite way, from pose to joints.
  if (request.m_type == kRequestMoveAbsJ || request.m_type == kRequestHome) {
    Joint_Pos_Struct joints;
    CopyJointTarget(request.m_jointTarget, joints);
    Rob_Pos_Struct pose;
    if (m_calculate_robtarget.ready()) status = m_calculate_robtarget(joints, tool, wobj, pose);
    if (status == 0) {
      request.m_target.x = pose.X;
      request.m_target.y = pose.Y;
      request.m_target.z = pose.Z;
      request.m_target.q1 = pose.Q1;
      request.m_target.q2 = pose.Q2;
      request.m_target.q3 = pose.Q3;
      request.m_target.q4 = pose.Q4;
      request.m_conf = pose.CFG;
    }
  } else {
    Rob_Pos_Struct pose;
    pose.X = request.m_target.x;
    pose.Y = request.m_target.y;
    pose.Z = request.m_target.z;
    pose.Q1 = request.m_target.q1;
    pose.Q2 = request.m_target.q2;
    pose.Q3 = request.m_target.q3;
    pose.Q4 = request.m_target.q4;
    // The configuration travels with the pose, because the same pose can usually be reached with
    // several sets of joint values.
    pose.CFG = request.m_conf;
    Joint_Pos_Struct joints;
    if (m_calculate_jointtarget.ready()) status = m_calculate_jointtarget(pose, tool, wobj, joints);
    if (status == 0) CopyJointTarget(joints, request.m_jointTarget);
  }
  // status starts at -1, so a conversion that is not ready is refused just like one that fails.
  // The command is dropped because its request lacks half of its target.
  if (status != 0) {
    slot.reset();
    GotoErrorState("50050", line, ALARM_LEVEL_ERROR);
    return false;
  }
  // Has to come before m_command_context is overwritten below: BackwardStep passes that very
  // member as previous, so afterwards both would describe the same motion.
  if (!slot->SetBackwardData(previous, request)) {
    GotoErrorState(slot->GetErrorCode(), line, ALARM_LEVEL_ERROR);
    return false;
  }
  const bool ok = ExecuteCommand(slot);
  m_command_context = request;
  return ok;
}

// ---------------------------------------------------------------------- trap routines

void ProgramExecuteTask::ProcessInterruptIfAny() {
  const std::string trap = TakeTrap();
  if (trap.empty()) return;
  SettleQueuedWrites(Settle::kAll);  // the trap's motion comes after them
  // Only in motion state 2 is there a move to return to. Otherwise the line becomes -1, which
  // ResumeAfterInterrupt takes as nothing to resume.
  if (m_motion_state.get() == 2) {
    m_compiler->m_resumeLine = m_move_line.get();
    m_compiler->m_resumeRoutine = m_move_routine_name.get();
  } else {
    m_compiler->m_resumeLine = -1;
    m_compiler->m_resumeRoutine.clear();
  }
  // Reset before the trap is called, so that no trap starts with the stored path or the trajectory
  // count of an earlier one.
  m_path_stored = 0;
  m_trap_motion_enabled = false;
  m_left_traj_in_trap = 0;
  if (!CallTrap(trap)) LOG(ERROR) << "trap routine " << trap << " could not be called";
}

// Meant to be called repeatedly. It returns false while the robot is still moving, and once more
// on the call that does the clearing; since that call resets m_wait_robot_stop, the next one
// returns true.
bool ProgramExecuteTask::WaitRobotToStopDuringInterrupt() {
  if (!m_wait_robot_stop) return true;
  if (m_left_traj_in_trap >= 1 || m_motion_state.get() != 1) return false;
  SettleQueuedWrites(Settle::kAll);
  m_wait_robot_stop = false;
  if (m_clear_path_look_ahead_trajectory.ready()) m_clear_path_look_ahead_trajectory();
  DropUnsent();
  m_compiler->m_stoppedForInterrupt = true;
  // With a stored path, the planner reset, the dropping of the pending command and the new
  // position reading are all skipped, and the stop flag is cleared instead of set.
  if (m_path_stored == 1) {
    m_stop_move_flag.set(false);
    return false;
  }
  m_stop_move_flag.set(true);
  // Waited for, not sent: the reset drops the trajectories waiting for the planner, and
  // the trap's next move can be written before the planner's next cycle.
  if (m_planner_reset_move_caller.ready()) m_planner_reset_move_caller();
  // A command still pending was planned for the interrupted path. It is dropped, and the position
  // is read again so that the next motion starts from where the robot has stopped.
  m_pending_command.reset();
  UpdateCurPosition();
  return false;
}

void ProgramExecuteTask::ResumeAfterInterrupt() {
  const int line = m_compiler->m_resumeLine;
  if (line < 1) return;
  SettleQueuedWrites(Settle::kAll);
  // The flag's value on entry is written back at the very end, whatever the calls in between do to
  // it.
  const bool stop_flag = m_stop_move_flag.get();
  UpdateCurPosition();
  const std::string routine = m_compiler->m_resumeRoutine;
  if (!routine.empty()) {
    // Return to the interrupted routine, never past the bottom of the call stack: when it
    // is not on the stack the pointer stays in the routine the program has reached.
    bool on_stack = false;
    // The stack is searched first, because the popping below would otherwise remove every routine
    // while looking for one that is not there.
    for (const auto& module : m_compiler->Modules()) {
      if (m_compiler->RunStack().find(module.first, routine)) {
        on_stack = true;
        break;
      }
    }
    if (on_stack) {
      // Pops until the interrupted routine is on top: with main, A and a trap on the stack and A
      // interrupted, only the trap is removed. A pop that fails ends the loop too.
      while (auto c = m_compiler->CurRoutineRunTimeContent()) {
        if (c->Routine() && c->Routine()->name == routine) break;
        if (!m_compiler->RoutinePopUp()) break;
      }
    } else {
      LOG(ERROR) << "interrupted routine " << routine << " is no longer running; resuming in the current routine";
    }
  }
  if (m_compiler->CurRoutineRunTimeContent()) {
    PurgePETCache();
    // The flag encloses only the pointer move, so that ordinary compiling afterwards does not run
    // as recompiling.
    m_compiler->m_recompiling = true;
    m_compiler->PPToLine(line);
    m_compiler->m_recompiling = false;
  }
  m_compiler->m_stoppedForInterrupt = false;
  // Makes a second call return at the line check, so one interrupt is resumed once.
  m_compiler->m_resumeLine = -1;
  m_stop_move_flag.set(stop_flag);
}

// ------------------------------------------------------------------ search supervision

void ProgramExecuteTask::SetupStartPointTrigger(const std::function<bool()>& action) {
  // Replaces whatever trigger the pending motion request holds; unlike the end point version, it
  // does not chain an earlier action.
  boost::shared_ptr<TriggData> trigger(new TriggData());
  trigger->m_defined = true;
  trigger->m_action = action;
  trigger->m_triggKind = 0;
  trigger->m_valueSlot = 0;
  trigger->m_triggerNo = 4;
  trigger->m_triggValue = 0.0;
  m_compiler->m_motionInfo.m_triggData = trigger;
}

void ProgramExecuteTask::SetupEndPointTrigger(const std::function<bool()>& action, double time) {
  boost::function<bool()> install = action;
  const boost::shared_ptr<TriggData>& old = m_compiler->m_motionInfo.m_triggData;
  // Only an earlier end point trigger of the same kind, slot and number is chained; any other is
  // replaced. Both actions then run at the new time: with 0.1 set before and 0.2 now, both run at
  // 0.2.
  if (old && old->m_triggKind == 1 && old->m_valueSlot == 1 && old->m_triggerNo == 4 && old->m_action) {
    boost::function<bool()> earlier = old->m_action;
    // Both actions are captured by value, since the old trigger may be freed once the request
    // points to the new one. Their results are ignored.
    install = [earlier, action]() {
      earlier();
      action();
      return true;
    };
  }
  boost::shared_ptr<TriggData> trigger(new TriggData());
  trigger->m_defined = true;
  trigger->m_action = install;
  trigger->m_triggKind = 1;
  trigger->m_valueSlot = 1;
  trigger->m_triggerNo = 4;
  trigger->m_triggValue = time;
  m_compiler->m_motionInfo.m_triggData = trigger;
}

namespace {

// Supervision window (lowest, highest transition code) of a search kind.
bool SearchWindow(int kind, int32_t& low, int32_t& high) {
  // The kind is the row index, so kind 3 gives the window 2 to 3. A kind outside 0 to 4 returns
  // false and leaves low and high as they were.
  static const int32_t kWindows[5][2] = {{1, 2}, {2, 2}, {1, 1}, {2, 3}, {0, 1}};
  if (kind < 0 || kind > 4) return false;
  low = kWindows[kind][0];
  high = kWindows[kind][1];
  return true;
}

// Gives null for a missing record or a record without a value. The cast is unchecked, so the
// record must really hold an integer signal.
SignalT<int>* SignalOf(const boost::shared_ptr<SymbolRecord>& record) {
  return record && record->GetValue() ? static_cast<SignalT<int>*>(record->GetValue()) : nullptr;
}

}  // namespace

void ProgramExecuteTask::SetupSearchSuperviseTrigger() {
  RobInfo& request = m_compiler->m_motionInfo;
  if (!request.m_searchSignal || !request.m_searchTarget) return;
  LOG(INFO) << "Setup SEARCH instructions supervise trigger";
  // Copies are taken because the request is reused for later motions, while the trigger and the
  // job need the signal and target until the search is over.
  boost::shared_ptr<SymbolRecord> signal = request.m_searchSignal;
  boost::shared_ptr<SymbolRecord> target = request.m_searchTarget;
  const std::string tool = request.m_toolName;
  const std::string wobj = request.m_wobjName;
  const int stop_mode = request.m_searchStopMode;
  const int kind = request.m_searchFlankMode;
  SearchWorker* worker = nullptr;
  unsigned slot = 0;
  {
    std::lock_guard<std::mutex> lock(m_search_mutex);
    // The worker is created by the first search and then reused. Creation, slot choice and job
    // entry share one lock with SearchFound and JoinSearchWorker.
    if (!m_search_worker) m_search_worker.reset(new SearchWorker([this](unsigned s) { SearchFound(s); }));
    worker = m_search_worker.get();
    // Slots are used in rotation, so a job stays readable until kSearches further searches have
    // been set up.
    slot = m_searches++ % SearchWorker::kSearches;
    m_search_jobs[slot] = SearchJob{target, tool, wobj, stop_mode};
  }
  m_search_ticket = safety::OperatorStops::Take();
  // The supervision callback runs in the I/O signal monitor's step and the start trigger in
  // the hardware cycle: both only post to the search worker, which logs for them and runs
  // the stop and restart (one shot). The callback holds two words, so that the step's copy
  // of it allocates nothing.
  std::function<bool()> supervise = [worker, slot]() {
    worker->PostFound(slot);
    return true;
  };
  SetupStartPointTrigger([signal, supervise, kind, worker]() {
    worker->PostStart();
    SignalT<int>* s = SignalOf(signal);
    if (!s || !s->m_superviseMutex) return true;
    // The callback and its window are changed under the signal's own mutex, so that another holder
    // of it does not meet the new callback with the old window.
    std::lock_guard<RTT::os::Mutex> lock(*s->m_superviseMutex);
    s->m_superviseCallback = supervise;
    SearchWindow(kind, s->m_triggerLow, s->m_triggerHigh);
    return true;
  });
}

void ProgramExecuteTask::CancelSearchSuperviseTrigger() {
  RobInfo& request = m_compiler->m_motionInfo;
  if (!request.m_searchSignal || !request.m_searchTarget) return;
  boost::shared_ptr<SymbolRecord> signal = request.m_searchSignal;
  // Supervision does not end now but when this start trigger runs. The action holds its own
  // reference to the signal, which is why the request can let go of it below.
  SetupStartPointTrigger([signal]() {
    SignalT<int>* s = SignalOf(signal);
    if (s && s->m_superviseMutex) {
      std::lock_guard<RTT::os::Mutex> lock(*s->m_superviseMutex);
      s->m_superviseCallback = nullptr;
    }
    return true;
  });
  request.m_searchSignal.reset();
  request.m_searchTarget.reset();
  request.m_searchStopMode = kSearchNoStop;
  request.m_searchFlankMode = 0;
}

void ProgramExecuteTask::ExecTriggerImmediately() {
  RobInfo& request = m_compiler->m_motionInfo;
  if (!request.m_triggData) return;
  LOG(INFO) << "Exec trigger in compiler time";
  // The action runs in the calling thread and its result is ignored. The trigger is then dropped,
  // even if its output is still waiting, so that the next motion does not fire it again.
  if (request.m_triggData->m_action) request.m_triggData->m_action();
  // An output the action handed on (the signals were being loaded) is written before the
  // program's next line, as it was when the action waited for the lookup itself.
  if (!TriggerOutputs::Instance().WaitCarried(std::chrono::seconds(2)))
    LOG(WARNING) << "A trigger output fired by the program is not written yet";
  request.m_triggData.reset();
}

// Runs on the search worker once the signal was found: stores the position, stops the program as
// the mode asks, waits for standstill, resets the planner and starts the program again. m_mutex is
// taken only for short sections and never held across the stop calls or the sleeps.
void ProgramExecuteTask::SearchStopAndRestart(boost::shared_ptr<SymbolRecord> target, std::string tool,
                                              std::string wobj, int stop_mode) {
  using safety::OperatorStops;
  // The program goes on only where no operator's stop has come since the search began or
  // its program was last started; what this worker stops is the search's own stop.
  const OperatorStops::Ticket ticket = m_search_ticket.load();
  const OperatorStops::Own own;
  // Read before the stop, because it is needed later to decide whether the pending command is
  // dropped, and stopping may change the answer.
  const bool blending = m_check_in_blending.ready() && m_check_in_blending();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Joint_Pos_Struct joints;
    // Read straight from the port before any stop is asked for, so the stored target is not the
    // place where the robot comes to rest. If the conversion fails, the target keeps its old
    // value.
    GetCurrentJointPos(joints);
    if (m_calculate_robtarget.ready() && target && target->GetValue()) {
      Rob_Pos_Struct pose;
      if (m_calculate_robtarget(joints, tool, wobj, pose) == 0) {
        *static_cast<Rob_Pos_Struct*>(target->GetValue()) = pose;
        // Written as an assignment writes it: a global PERS target goes to the shared table.
        parser_actions::PersWriteBack(*m_compiler, target.get());
      }
    }
  }
  LOG(INFO) << "In SearchL Event Hold Position";
  m_searchl_pause = true;
  // Clears the flag on every way out, including the early returns below.
  struct PauseGuard {
    std::atomic<bool>& flag;
    ~PauseGuard() { flag = false; }
  } guard{m_searchl_pause};
  switch (stop_mode) {
    case kSearchPStop:
      LOG(INFO) << "In SearchL Event PSTOP";
      if (m_prog_stop_caller.ready()) m_prog_stop_caller();
      break;
    case kSearchStop:
      LOG(INFO) << "In SearchL Event STOP";
      if (m_prog_estop_caller.ready()) m_prog_estop_caller();
      break;
    case kSearchQStop:
      LOG(INFO) << "In SearchL Event QSTOP";
      if (m_prog_quick_stop_caller.ready()) m_prog_quick_stop_caller();
      break;
    // Any other mode only records the position: the program is neither stopped nor restarted, and
    // m_searchl_active stays as it is.
    default:
      return;
  }
  // Each turn waits 10 ms. From the 22nd turn, about 220 ms, the emergency stop is requested on
  // every turn; after 302 turns, about 3 s, the wait is given up and the method goes on.
  int sleeps = 0;
  while (m_check_prog_is_running.ready() && m_check_prog_is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++sleeps;
    if (sleeps >= 22) {
      LOG(ERROR) << "program not stop more than 1s，will call estop caller!";
      if (m_prog_estop_caller.ready()) m_prog_estop_caller();
    }
    if (sleeps >= 302) {
      LOG(ERROR) << "SEARCH m_check_prog_is_running 3s failed!";
      break;
    }
  }
  LOG(INFO) << "SEARCHL start program wait time(ms): " << (sleeps >= 302 ? 3010 : 10 * sleeps);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (blending) m_pending_command.reset();
    UpdateCurPosition();
  }
  if (m_planner_reset_move_caller.ready()) m_planner_reset_move_caller();
  // Ten periods let the planner act on the reset before the position is read again; with a period
  // of 0.004 s that is 40 ms.
  std::this_thread::sleep_for(std::chrono::duration<double>(10 * m_period));
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    UpdateCurPosition();
  }
  // Cleared before the checks that may return, so the search also ends when no restart follows.
  m_searchl_active = false;
  if (m_task_running_mode.get() == 0) return;
  if (!m_prog_start_caller.ready()) return;
  int result = 0;
  if (SearchRestart(ticket, result)) {
    LOG(INFO) << "SEARCH first m_prog_start_caller OK!";
    return;
  }
  if (!OperatorStops::Since(ticket)) {
    LOG(WARNING) << "SEARCH first m_prog_start_caller NOT OK! res: " << result;
    int failures = 0;
    // Each turn tries first and then looks for an operator's stop, which ends the retries. The
    // 202nd failure gives up after 201 pauses of 10 ms, the 2010 ms logged below.
    while (!SearchRestart(ticket, result) && !OperatorStops::Since(ticket)) {
      ++failures;
      if (failures >= 202) {
        LOG(ERROR) << "SEARCH m_prog_start_caller 100 times failed!";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    LOG(INFO) << "SEARCHL second start program wait time(ms): " << (failures >= 202 ? 2010 : 10 * failures);
  }
  if (OperatorStops::Since(ticket)) LOG(INFO) << "SearchL restart cancelled: a motors-off or stop came";
}

bool ProgramExecuteTask::SearchRestart(safety::OperatorStops::Ticket ticket, int& result) {
  // Stays -1 if the start is not called at all, so the caller can tell that from a code returned
  // by the start itself.
  result = -1;
  return safety::OperatorStops::Run(
      ticket,
      [this, &result] {
        char name[32] = {};
        result = m_prog_start_caller(name);
        return result == 0;
      },
      [this] {
        if (m_prog_stop_caller.ready()) m_prog_stop_caller();
      });
}

void ProgramExecuteTask::SearchFound(unsigned slot) {
  SearchJob job;
  {
    std::lock_guard<std::mutex> lock(m_search_mutex);
    // The job is copied so that the lock is released before the long stop and restart; a new
    // search can be set up meanwhile.
    job = m_search_jobs[slot % SearchWorker::kSearches];
  }
  SearchStopAndRestart(job.target, job.tool, job.wobj, job.stop_mode);
}

void ProgramExecuteTask::JoinSearchWorker() {
  std::unique_ptr<SearchWorker> worker;
  {
    // The worker is only moved out under the lock and destroyed after it. SearchFound takes the
    // same mutex on the worker's thread, so waiting for that thread with the lock held would
    // deadlock.
    std::lock_guard<std::mutex> lock(m_search_mutex);
    worker.swap(m_search_worker);
  }
  worker.reset();  // carries out the finds posted, then ends its thread
}
