// Program execution of the motion task: construction, interface, peer bindings and the
// motion side of the error state. The cycle is in program_execute_cycle.cpp, start, stop
// and the program pointer in program_execute_start.cpp, position, steps back, interrupts
// and search supervision in program_execute_motion.cpp; what program execution without
// motion shares with it in program_control.cpp.

#include "channel/program/program_execute_task.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include <glog/logging.h>
#include <kdl/frames_io.hpp>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/peer_binding.h"
#include "channel/system_variables.h"
#include "command/command_common.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "model/mech_group_model.h"
#include "util/helper/atomic_attribute.h"

namespace {

constexpr const char* kComponent = "ProgramExecute";

// Element i of a double-array system variable; `fallback` when it is missing or short.
double SystemDouble(const char* name, unsigned i, double fallback) {
  // A null table counts as a missing variable, so the constructor can run before the system
  // variables exist and still gets usable numbers.
  SymbolRecord* r = g_system_variable_table ? g_system_variable_table->GetMemberPtr(name) : nullptr;
  if (!r || !r->GetValue()) return fallback;
  // A scalar is treated as an array of one. With an array of 6 elements, i = 5 reads the last one
  // and i = 6 gives the fallback; with a scalar, i = 0 reads it and i = 1 gives the fallback.
  if (r->GetType() == kTypeArray) {
    if (static_cast<int>(i) >= r->GetArrayMemberNum()) return fallback;
  } else if (i != 0) {
    return fallback;
  }
  // The storage is read as consecutive doubles without a look at the element type, so callers must
  // name a variable whose elements are doubles.
  return static_cast<const double*>(r->GetValue())[i];
}

}  // namespace

// Sets up everything that needs no peer: the axis count, the joint and stroke arrays, the
// attributes, ports and operations, and the thread. Peers are looked up later, in configureHook.
// Without a group model the axis count stays 0, so the joint arrays are empty and the stroke loop
// does nothing.
ProgramExecuteTask::ProgramExecuteTask(const std::string& name, double period, double command_period,
                                       MechGroupCoord* group_coord, Compiler* compiler,
                                       Model::MechGroupModel* group_model, AlarmManager* alarms)
    : ProgramControl(name, period, compiler, alarms, std::string()),
      m_jnt_actual_pos_port("jnt_actual_pos"),
      m_traj_cmd_port("traj_cmd"),
      m_command_period(command_period),
      m_group_coord(group_coord),
      m_group_model(group_model),
      m_arm(compiler ? compiler->GetMechanicalUnit() : nullptr),
      m_command_history(&m_executed_commands) {
  if (m_compiler) m_compiler->m_motionTask = true;
  if (m_group_model) {
    m_track_index = static_cast<unsigned>(m_group_model->m_track_index);
    m_robot_index = static_cast<unsigned>(m_group_model->m_robot_index);
    m_has_track = m_group_model->m_has_track;
    m_robot_joint_num = m_group_model->GetMechUnitModelJntNum(m_robot_index);
#ifdef VARNOS_SIX_AXIS
    // The axis count sizes every joint array below, so it must be settled first. This build takes
    // it from the group model; the other derives it from the robot type and whether there is a
    // track.
    m_total_axis = m_group_model->m_total_joint_num;
#else
    m_total_axis = static_cast<unsigned>(
        motion_command::RobotTotalAxis(motion_command::RobotTypeOf(m_group_model), m_has_track));
#endif
  }
  m_actual_joints.assign(m_total_axis, 0.0);
  m_cur_joints.resize(m_total_axis);
  SetToZero(m_cur_joints);
  m_max_stroke.resize(m_total_axis);
  m_min_stroke.resize(m_total_axis);
  // Missing or short stroke variables leave the joints unbounded in the clamp check.
  for (unsigned i = 0; i < m_total_axis; ++i) {
    // For example, with 7 axes and a stroke variable of 6 elements, indices 0 to 5 take their
    // configured limits and index 6 gets 1e300 here and -1e300 below, a range that no joint value
    // reaches.
    m_max_stroke[i] = SystemDouble("CHANNEL_JOINT_MAX_STROKE", i, 1e300);
    m_min_stroke[i] = SystemDouble("CHANNEL_JOINT_MIN_STROKE", i, -1e300);
  }
  m_ignore_dir = false;
  channel::ReadSystemVariable("IGNORE_DIR", m_ignore_dir);

  // RTT attributes added this way refer to the members themselves, so a peer that looks one up by
  // name sees later changes at once. The quoted names are therefore an interface to other
  // components: renaming one breaks the lookup there, not the build here.
  addAttribute("first_motion_line_num", m_first_motion_line_num);
  addAttribute(util::helper::AtomicAttribute("pause_type", m_pause_type));
  addAttribute("stop_adv_run_flag", m_stop_adv_run_flag);
  addAttribute("normal_end_flag", m_normal_end_flag);
  addAttribute("dovra_connect_state", m_dovra_connect_state);
  addPort("jnt_actual_pos", m_jnt_actual_pos_port).doc("current joint position port");
  addPort("traj_cmd", m_traj_cmd_port).doc("output traj port");
  // No execution thread is given for the operations, so RTT runs each in the thread of its caller,
  // possibly while a cycle runs on this component's own thread. A handler that touches state of
  // the cycle needs the locking described in the header.
  addOperation("ProgramReset", &ProgramExecuteTask::ProgramReset, this).doc("ProgramReset");
  addOperation("PETLoadProject", &ProgramExecuteTask::LoadProgProject, this).doc("PETLoadProject");
  addOperation("PETPPToLine", &ProgramExecuteTask::PPToLine, this).doc("PETPPToLine");
  addOperation("GetAdvancePointer", &ProgramExecuteTask::GetAdvancePointer, this).doc("GetAdvancePointer");
  addOperation("IsPETRunning", &ProgramExecuteTask::IsPETRunning, this).doc("IsPETRunning");
  addOperation("SearchVariableSymbol", &ProgramExecuteTask::SearchVariableSymbol, this)
      .doc("Find compiler variable");
  addOperation("StartProgram", &ProgramExecuteTask::StartProgram, this).doc("start or restart program");
  addOperation("StopProgram", &ProgramExecuteTask::StopProgram, this).doc("stop program");
  addOperation("PETPPToMain", &ProgramExecuteTask::PPToMain, this).doc("PP to Main PROC");
  addOperation("PETPPToRoutine", &ProgramExecuteTask::PPToRoutine, this).doc("PP to Routine");
  addOperation("EntryRoutineReady", &ProgramExecuteTask::EntryRoutineReady, this).doc("Is Entry Routine Ready");
  addOperation("IsPPtoMain", &ProgramExecuteTask::IsPPtoMain, this).doc("Is program pointer pointed to main");
  addOperation("VKGrammarCheck", &ProgramExecuteTask::VKModGrammarCheck, this).doc("VELKL Mod Grammar Check");
  addOperation("FindVarTest", &ProgramExecuteTask::SearchVariableSymbolTest, this).doc("Find var test");
  addAttribute("is_running_regain_path", m_is_running_regain_path);
  addOperation("UpdateCurPosition", &ProgramExecuteTask::UpdateCurPosition, this).doc("update cur position");
  addOperation("PrintCurPostion", &ProgramExecuteTask::PrintCurPostion, this).doc("update cur position");
  // GotoErrorState is overloaded, and its bare address would be ambiguous to the template. The
  // cast picks the version that takes the finished alarm text, not the one that takes a line
  // number.
  addOperation("PETGotoErrorState",
               static_cast<void (ProgramExecuteTask::*)(std::string, std::string, ALARM_LEVEL)>(
                   &ProgramExecuteTask::GotoErrorState),
               this)
      .doc("Go to error state");
  addOperation("SetupStartPointTrigger", &ProgramExecuteTask::SetupStartPointTrigger, this);
  addAttribute("interrupt_compiling_flag", m_interrupt_compiling_flag);
  addAttribute("left_traj_in_trap", m_left_traj_in_trap);
  addAttribute("paused_in_fc_act_mode", m_paused_in_fc_act_mode);

  // The thread uses the ordinary, non-real-time scheduler. The 1u is a CPU mask, not an index:
  // only bit 0 is set, which ties the thread to the first CPU.
  RTT::Activity* activity = new RTT::Activity(ORO_SCHED_OTHER, RTT::os::HighestPriority - 3, period, 1u, nullptr, "PET");
  // On the clock's grid: the look-ahead's cycles keep their phase to these.
  activity->setPhase(0.0);
  // In seconds: how long a stop of the activity waits for a cycle that is still running before it
  // gives up.
  activity->setStopTimeout(1.0);
  // The component takes ownership of the activity here, so it must not be deleted anywhere else.
  setActivity(activity);
}

// The order matters. The judge's callback uses this object from another thread, so it is taken
// away first; then the component and its thread stop, and only then are the queued writes dropped
// and the search worker joined. The stop has to happen in this destructor: once it has ended,
// virtual calls no longer reach this class's stopHook.
ProgramExecuteTask::~ProgramExecuteTask() {
  if (m_corner_judge) m_corner_judge->SetDecided(nullptr);
  stop();
  if (getActivity()) getActivity()->stop();
  DropQueuedWrites();  // the judge's work holds on to them
  JoinSearchWorker();
}

// ------------------------------------------------------------------------------- bindings

void ProgramExecuteTask::SetCornerJudge(CornerJudge* judge,
                                        std::function<Planning::CornerTrial::Settings()> settings) {
  // The old judge has to lose its callback while its pointer is still known. Otherwise it would go
  // on calling this object after having been replaced.
  if (m_corner_judge) m_corner_judge->SetDecided(nullptr);
  m_corner_judge = judge;
  m_trial_settings = std::move(settings);
  // Connected last, because the judge may call from its own thread as soon as it has the callback;
  // the pointer and the settings source are in place by then. With a null judge nothing is
  // connected.
  if (m_corner_judge) m_corner_judge->SetDecided([this] { SettleFromJudge(); });
}

// Finds the peer components and binds the operations and attributes used from them. Apart from the
// optional or type-dependent ones, a single failed binding makes it return false, and RTT then
// leaves the component unconfigured, so it cannot start.
bool ProgramExecuteTask::configureHook() {
  using channel::BindAttribute;
  using channel::BindOperation;
  using channel::PeerAt;
  RTT::TaskContext* rc = PeerAt(this, "RobotController");
  RTT::TaskContext* mp = PeerAt(this, "MotionPlanner");
  RTT::TaskContext* pl = PeerAt(this, "PathLookahead");
  RTT::TaskContext* hw = PeerAt(this, "HardwareComponent");
  RTT::TaskContext* cd = PeerAt(this, "CollisionDetectionComponent");
  RTT::TaskContext* fc = PeerAt(this, "ForceControlComponent");
  RTT::TaskContext* mt = PeerAt(this, "MotionTask");
  RTT::TaskContext* tm = PeerAt(this, "MotionTask", "TaskManager");
  RTT::TaskContext* sms = PeerAt(this, "MotionTask", "SimpleMessageServer");
  RTT::TaskContext* ip = PeerAt(this, "MotionTask", "Interpolator");
  m_lookahead_peer = pl;
  const char* c = kComponent;

  // These two are bound ahead of the long chain because their values steer it: the active robot's
  // name selects the peer `arm`, and the mechanism type decides which force control bindings are
  // required.
  if (!BindAttribute(c, rc, "active_robot_name", m_active_robot_name, "m_active_robot_name is not ready")) return false;
  if (!BindAttribute(c, rc, "mechType", m_mech_type, "m_mech_type is not ready")) return false;
  if (m_group_model) {
#ifndef VARNOS_SIX_AXIS
    m_total_axis = static_cast<unsigned>(motion_command::RobotTotalAxis(m_mech_type.get(), m_has_track));
#endif
  }
  // Optional: a look-ahead without this operation does not fail the configuration. The caller then
  // stays unbound, and trajectories written but not yet taken from the port go uncounted.
  if (RTT::OperationInterfacePart* taken = pl ? pl->getOperation("GetTakenTrajNum") : nullptr) {
    m_get_taken_traj_num = taken;
  }
  RTT::TaskContext* arm = PeerAt(this, m_active_robot_name.get());
  const int type = m_mech_type.get();
  // The type decides what the force control component must offer. Type 1 needs its two operations
  // and the attribute `force_control_act`, type 5 only the attribute, and type 10 none of them.
  // What is skipped stays unbound, so later code has to test ready() or the type before using it.
  const bool fc_ops = type == 1 || type == 2;
  const bool four_axis_type = type >= 9 && type <= 12;
  // The chain stops at the first binding that fails, so the bindings after it are not tried and
  // one run reports one failure. Both m_planner_state and m_motion_state are bound to the
  // planner's `state`. The bindings shared with program execution without motion come last,
  // through BindProgramControl.
  bool ok = BindOperation(c, mp, "GetJntAngleWhilePause", m_get_pause_angle, "m_get_pause_angle is not ready") &&
            BindOperation(c, mp, "CheckInBlending", m_check_in_blending, "CheckInBlending is not ready") &&
            BindOperation(c, pl, "GetLeftTrajNum", m_get_left_traj_num, "m_get_left_traj_num is not ready") &&
            BindOperation(c, mp, "StopMove", m_stop_move, "m_stop_move is not ready") &&
            BindOperation(c, mp, "StartMove", m_start_move, "m_start_move is not ready") &&
            BindOperation(c, mp, "SetJntAngleWhilePause", m_set_prog_pause_angle,
                          "m_set_prog_pause_angle is not ready") &&
            BindOperation(c, mp, "IsMoving", m_planner_moving, "m_planner_moving is not ready") &&
            BindOperation(c, arm, "CalculateRoboTarget", m_calculate_robtarget, "m_calculate_robtarget is not ready") &&
            BindOperation(c, arm, "CalculateJointTarget", m_calculate_jointtarget,
                          "m_calculate_jointtarget is not ready") &&
            BindOperation(c, cd, "clearTrajectoryBuffer", m_clear_trajectory_buffer,
                          "m_clear_trajectory_buffer is not ready") &&
            BindOperation(c, hw, "IsTargetFinished", m_is_servo_reached_target,
                          "m_is_servo_reached_target is not ready") &&
            BindOperation(c, mp, "ResetCollision", m_reset_collision_caller,
                          "m_reset_collision_caller is not ready") &&
            BindOperation(c, mp, "StopMoveTemporary", m_stop_move_temporary, "m_stop_move_temporary is not ready") &&
            BindOperation(c, pl, "ClearTrajectory", m_clear_path_look_ahead_trajectory,
                          "m_clear_path_look_ahead_trajectory is not ready") &&
            BindOperation(c, pl, "ResetSafeRegion", m_rest_box_limit_caller, "m_rest_box_limit_caller is not ready") &&
            BindOperation(c, pl, "StashBoxLimit", m_stash_box_limit_caller, "m_stash_box_limit_caller is not ready") &&
            BindOperation(c, pl, "RecoverBoxLimit", m_recover_box_limit_caller,
                          "m_recover_box_limit_caller is not ready") &&
            BindOperation(c, mp, "ResetMove", m_planner_reset_move_caller,
                          "m_planner_reset_move_caller is not ready") &&
            BindOperation(c, hw, "GetJointPosThreshold", m_get_joint_pos_threshold_caller,
                          "m_get_joint_pos_threshold_caller is not ready") &&
            BindOperation(c, mp, "AccSet", m_acc_set_caller, "m_acc_set_caller is not ready") &&
            (!fc_ops ||
             (BindOperation(c, fc, "ResetForceControl", m_fc_task_stop_caller, "m_fc_task_stop_caller is not ready") &&
              BindOperation(c, fc, "FCPETStopHandler", m_fc_pause_caller, "m_fc_pause_caller is not ready"))) &&
            BindOperation(c, sms, "isRunning", m_simple_message_server_is_running,
                          "m_simple_message_server_is_running is not ready") &&
            BindOperation(c, ip, "ClearMotionError", m_interpolator_clear_error,
                          "m_interpolator_clear_error is not ready") &&
            BindAttribute(c, mt, "loaded_project_path", m_loaded_project_path,
                          "can't find attribute: mLoadedProjectPath in ProgramExecuteTask") &&
            BindOperation(c, tm, "GetTaskList", m_get_task_list_caller, "m_get_task_list_caller is not ready") &&
            BindOperation(c, tm, "ProgramStop", m_prog_stop_caller, "m_prog_stop_caller is not ready") &&
            BindOperation(c, tm, "ProgramQuickStop", m_prog_quick_stop_caller, "m_prog_quick_stop_caller is not ready") &&
            BindOperation(c, tm, "ProgramEStop", m_prog_estop_caller, "m_prog_estop_caller is not ready") &&
            BindOperation(c, tm, "ProgramStart", m_prog_start_caller, "m_prog_start_caller is not ready") &&
            BindAttribute(c, tm, "control_mode", m_control_mode,
                          "can't find attribute: m_control_mode in ProgramExecuteTask") &&
            BindAttribute(c, tm, "prog_percent", m_prog_override,
                          "Can't find attribute: m_prog_override in ProgramExecuteTask") &&
            BindOperation(c, tm, "CheckProgramIsRunning", m_check_prog_is_running,
                          "m_check_prog_is_running is not ready") &&
            BindAttribute(c, mp, "pause_angle_valid", m_pause_angle_valid,
                          "can't find attribute: m_pause_angle_valid in ProgramExecuteTask") &&
            BindAttribute(c, mp, "move_line_num", m_move_line, "can't find attribute: m_move_line in ProgramExecuteTask") &&
            BindAttribute(c, mp, "move_routine_name", m_move_routine_name,
                          "can't find attribute: m_move_routine_name in ProgramExecuteTask") &&
            BindAttribute(c, mp, "prog_execute_file", m_prog_execute_file,
                          "can't find attribute: m_prog_execute_file in MotionPlanner") &&
            BindAttribute(c, mp, "prog_execute_line_num", m_prog_execute_line_num,
                          "can't find attribute: m_prog_execute_line_num in ProgramExecuteTask") &&
            BindAttribute(c, mp, "state", m_planner_state,
                          "can't find attribute: m_planner_state in ProgramExecuteTask") &&
            BindAttribute(c, pl, "need_compile", m_is_need_compile,
                          "can't find attribute: m_is_need_compile in ProgramExecuteTask") &&
            BindAttribute(c, mp, "current_timestamp", m_current_timestamp,
                          "can't find attribute: m_current_timestamp in ProgramExecuteTask") &&
            BindAttribute(c, mp, "sampled_point_num", m_sampled_point_num,
                          "can't find attribute: m_sampled_point_num in ProgramExecuteTask") &&
            BindAttribute(c, rc, "is_track_enable", m_track_enable,
                          "can't find attribute: m_track_enable in ProgramExecuteTask") &&
            BindAttribute(c, rc, "conveyor_enable", m_conveyor_enable, "Can't find conveyor_enable in ProgramExecuteTask") &&
            BindAttribute(c, rc, "force_control_enable", m_fc_enable, "Can't find m_fc_enable in ProgramExecuteTask") &&
            (four_axis_type ||
             BindAttribute(c, fc, "force_control_act", m_is_fc_act, "Can't find m_is_fc_act in ProgramExecuteTask")) &&
            BindAttribute(c, cd, "restart_program", m_restart_program, "m_restart_program is not ready") &&
            BindAttribute(c, cd, "rollback_stop_s", m_rollback_stop_s, "m_rollback_stop_s is not ready") &&
            BindAttribute(c, pl, "stop_move_flag", m_stop_move_flag, "m_stop_move_flag is not ready") &&
            BindAttribute(c, mp, "state", m_motion_state, "m_motion_state is not ready") &&
            BindAttribute(c, sms, "dovra_connect_timeout", m_dovra_connect_timeout,
                          "m_dovra_connect_timeout is not ready") &&
            BindAttribute(c, sms, "dovra_connect_timeout_flag", m_dovra_connect_timeout_flag,
                          "m_dovra_connect_timeout_flag is not ready") &&
            BindAttribute(c, ip, "interpolator_error_flag", m_interpolator_error_flag,
                          "m_interpolator_error_flag is not ready") &&
            BindAttribute(c, cd, "state", m_collision_state, "m_collision_state is not ready") &&
            BindProgramControl(c, mt, tm);
  if (!ok) return false;
  // Read only after the whole chain has succeeded. The current mode becomes the starting value, so
  // that a later comparison has something valid to compare with.
  m_last_running_mode = m_task_running_mode.get();
  return true;
}

// ------------------------------------------------------------------------------- helpers

void ProgramExecuteTask::Log(int level, const std::string& text) {
  // Zero and negative levels are errors, 1 is a warning, and everything from 2 up is information.
  if (level <= 0) {
    LOG(ERROR) << text;
  } else if (level == 1) {
    LOG(WARNING) << text;
  } else {
    LOG(INFO) << text;
  }
}

// Must name the same types as `four_axis_type` in configureHook. For these, `force_control_act` is
// never bound, so a type added in only one of the two places would either lose force control or
// have an unbound attribute read.
bool ProgramExecuteTask::RobotTypeWithoutFc() const {
  const int type = m_mech_type.get();
  return type >= 9 && type <= 12;
}

// The type is tested first, so for types 9 to 12 the answer is false whatever the controller's
// enable attribute says.
bool ProgramExecuteTask::ForceControlEnabled() { return !RobotTypeWithoutFc() && m_fc_enable.get(); }

// ------------------------------------------------------------------------- error state

void ProgramExecuteTask::GotoErrorState(std::string code, std::string text, ALARM_LEVEL level) {
  // An empty code means that there is nothing to report, so the call has no effect.
  if (code.empty()) return;
  // Only errors can be held back, as only they stop the program; other levels are reported at once
  // and the program runs on. When HoldRefusal takes the alarm, nothing is stopped or reported now:
  // RaiseRefusedLine calls this method again with the stored code and text.
  if (level == ALARM_LEVEL_ERROR && HoldRefusal(code, text)) return;
  LOG(INFO) << "-->GotoErrorState: " << code;
  // An error stops the program before it is reported: whoever sees the alarm (a client that
  // clears it and restarts at once) finds the program stopped, never stopping later.
  if (level == ALARM_LEVEL_ERROR) EnterErrorState();
  Report(code, ALARM_SOURCE_PROGRAM, text, level);
}

// Builds the alarm text from the given line of the file being compiled at the moment, then follows
// the common path above. A non-empty code needs a compiler, as m_compiler is used without a null
// test.
void ProgramExecuteTask::GotoErrorState(const std::string& code, int line, ALARM_LEVEL level) {
  if (code.empty()) return;
  GotoErrorState(code, LineText(m_compiler->CurCompilingFile(), line), level);
}

// The interpreter compiles lines before the robot gets to them, so an error found there may belong
// to a place the robot has not reached. The alarm is stored only during the compile step, while no
// other refusal waits and no stop of the motion is flagged; in all other cases the caller raises
// it at once.
bool ProgramExecuteTask::HoldRefusal(const std::string& code, const std::string& text) {
  if (!m_compiling_line || m_refused_line.waiting || m_stop_move_flag.get()) return false;
  // Motion can sit at several stages: the command kept back for its zone, trajectories on their
  // way to or in the look-ahead, points already sampled, and the planner's current move. One is
  // enough: with nothing pending but 2 trajectories ahead the alarm waits; with every stage empty
  // it is raised now. An unbound planner operation counts as not moving.
  const bool motion_ahead = m_pending_command || TrajectoriesAhead() != 0 || m_sampled_point_num.get() != 0 ||
                            (m_planner_moving.ready() && m_planner_moving());
  if (!motion_ahead) return false;
  LOG(INFO) << "Line refused (" << code << "): the program stops there once the motion before it has ended";
  m_refused_line = RefusedLine{true, code, text};
  return true;
}

// Meant to be called again and again while a refused line waits. It returns true as long as the
// robot still has motion to finish; the call that finds it at rest raises the stored alarm and
// returns false.
bool ProgramExecuteTask::RunOutBeforeRefusedLine() {
  // Written now, the last move before the line runs to its end; the look-ahead and the
  // planner take the program's advance as stopped there (as before a line that waits for the
  // robot) and bring the robot to rest on the last point.
  FlushPendingCommand();
  m_stop_adv_run_flag = true;
  // Stricter than the test in HoldRefusal: the servo must also report its target reached, because
  // the axes can still be settling when the planner has finished. The pending command needs no
  // test, having just been flushed. An unbound servo operation counts as reached, so that it
  // cannot block the alarm for good.
  const bool still = TrajectoriesAhead() == 0 && m_sampled_point_num.get() == 0 &&
                     !(m_planner_moving.ready() && m_planner_moving()) &&
                     (!m_is_servo_reached_target.ready() || m_is_servo_reached_target());
  if (!still) return true;
  RaiseRefusedLine();
  return false;
}

// Turns the stored refusal into a normal error. Without a waiting refusal it does nothing, so a
// repeated call does not raise the alarm twice.
void ProgramExecuteTask::RaiseRefusedLine() {
  if (!m_refused_line.waiting) return;
  // Copied first, because the slot is emptied before the alarm goes out. A refusal still marked as
  // waiting would keep HoldRefusal from storing the next one.
  const RefusedLine refused = m_refused_line;
  m_refused_line = RefusedLine();
  // Takes back what RunOutBeforeRefusedLine set; left on, the flag would still report the
  // program's advance as stopped after the error has been dealt with.
  m_stop_adv_run_flag = false;
  GotoErrorState(refused.code, refused.text, ALARM_LEVEL_ERROR);
}

// Blocks the calling thread for 4 ms (4000 microseconds) before it asks the planner to stop, so it
// must not be called from a real-time thread.
void ProgramExecuteTask::HaltForError() {
  std::this_thread::sleep_for(std::chrono::microseconds(4000));
  // An error can arise before configureHook has bound the planner; calling an operation that is
  // not ready would itself fail.
  if (m_stop_move.ready()) m_stop_move();
}

void ProgramExecuteTask::StopOthersAfterError() {
  if (m_stop_all_normal_task_caller.ready()) m_stop_all_normal_task_caller();
}

// ---------------------------------------------------------------------- small operations

bool ProgramExecuteTask::IsPETRunning() { return IsProgramRunning(); }

// Prints the stored joint values and pose and reads no port, so the output is only as recent as
// the last update of these members. The joints are separated by single spaces, with none after the
// last.
void ProgramExecuteTask::PrintCurPostion() {
  std::cout << "Jonit pos:" << std::endl;
  for (unsigned i = 0; i < m_cur_joints.rows(); ++i) std::cout << m_cur_joints(i) << (i + 1 < m_cur_joints.rows() ? " " : "");
  std::cout << std::endl << "Cart pos:" << std::endl << m_cur_frame << std::endl;
}

// Looks a variable up in the program of any task. The `file` field of the request carries the
// task's name here: the name gives an id, the id a task, and that task's interpreter does the
// search. A step that finds nothing ends the lookup with null, so callers must test the result.
SymbolRecord* ProgramExecuteTask::SearchVariableSymbol(const VariableDeclareInfo& info) {
  const std::string task = program_records::FieldText(info.file, sizeof(info.file));
  std::map<std::string, int> names;
  // If the operation is not bound, the map stays empty and the name is simply not found, which
  // leads to the same null result as an unknown task.
  if (m_get_task_name_to_id_map.ready()) names = m_get_task_name_to_id_map();
  const auto id = names.find(task);
  if (id == names.end() || !m_get_task_list_caller.ready()) return nullptr;
  // A reference to the list the operation hands out, not a copy. An entry may exist with a null
  // task, hence the second test below.
  TaskList& tasks = m_get_task_list_caller();
  const auto it = tasks.find(id->second);
  if (it == tasks.end() || !it->second) return nullptr;
  Compiler* compiler = ::TaskCompiler(*it->second);
  return compiler ? compiler->SearchSymbol(info) : nullptr;
}

// Builds a lookup request from plain values, so that SearchVariableSymbol can be tried by hand
// through the operation "FindVarTest". `number` becomes the scope, `task` goes into the `file`
// field, where the lookup expects the task's name, and `second` is the routine. It returns whether
// the variable was found; the value itself only goes to the log.
bool ProgramExecuteTask::SearchVariableSymbolTest(int number, const std::string& task, const std::string& second,
                                                  const std::string& name) {
  VariableDeclareInfo info;
  info.scope = static_cast<uint32_t>(number);
  std::strncpy(info.file, task.c_str(), 120);
  std::strncpy(info.routine, second.c_str(), 40);
  // At most 30 characters of the name are used, so two names that differ only after the 30th
  // character lead to the same search.
  std::strncpy(info.name, name.substr(0, 30).c_str(), sizeof(info.name) - 1);
  SymbolRecord* found = SearchVariableSymbol(info);
  if (!found) {
    LOG(WARNING) << "Not find var [" << name << "]";
    return false;
  }
  LOG(INFO) << "Find var[" << name << "]";
  LOG(INFO) << "Value:" << found->SerizalizeValue();
  return true;
}
