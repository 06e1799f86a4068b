// Program execution: start and restart after a pause, the forward step, stop, the
// motion side of reset, project loading and the program-pointer moves.

#include <chrono>
#include <thread>

#include <glog/logging.h>
#include <kdl/jntarray.hpp>

#include "channel/program/program_execute_task.h"
#include "compiler/compiler.h"
#include "compiler/system_symbol_manager.h"
#include "conveyor/conveyor_manager.h"

namespace {

// Restart of a command after a collision roll-back: the interrupted trajectory begins
// where the roll-back stopped.
void ApplyRollback(const boost::shared_ptr<Planning::TrajectoryNew>& traj, RTT::Attribute<bool>& restart,
                   RTT::Attribute<double>& stop_s) {
  // A null trajectory leaves the restart flag set, so the stored roll-back position waits for a
  // later call that has a trajectory. Once it is used the flag is cleared, so one roll-back moves
  // the start of one trajectory.
  if (!restart.get() || !traj) return;
  restart.set(false);
  traj->m_stop_s = stop_s.get();
}

}  // namespace

// ------------------------------------------------------------------------------- start

bool ProgramExecuteTask::startHook() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // A search the program was stopped in goes on with this start: the stops before it are
  // done with.
  m_search_ticket = safety::OperatorStops::Take();
  // Continuous run is set before anything else is decided; in single-step mode ForwardStep puts it
  // back to 0 for its own compile.
  m_compiler->m_continuousRun = 1;
  if (StartRefused()) return false;
  if (m_conveyor_enable.get()) ConveyorManager::Instance()->ResetConveyors();
  if (m_recover_box_limit_caller.ready()) m_recover_box_limit_caller.send();
  m_starting = true;
  StartingGuard guard{m_starting};
  m_traj_sent = false;
  m_turns.Restart();  // the time stopped is no turn lost
  m_ran_last_cycle = false;
  m_is_running_regain_path = false;
  // A cycle that was under way when the program stopped may have written its line after
  // the look-ahead had stopped: it waits in the port and would run before what this start
  // writes, from where the robot no longer stands. Every command it wrote is in the
  // history and goes again from here; the look-ahead also takes up the robot's joints.
  if (m_clear_path_look_ahead_trajectory.ready()) m_clear_path_look_ahead_trajectory();
  DropUnsent();
  ReloadAfterNormalEnd();
  if (m_fc_enable.get() && m_paused_in_fc_act_mode) {
    Report("41408", ALARM_SOURCE_PROGRAM, "", ALARM_LEVEL_ERROR);
    EnterErrorState();
    return false;
  }
  if (!UpdateCurPosition()) {
    LOG(ERROR) << "PET start failed, UpdateCurPosition failed!";
    return false;
  }
  if (m_conveyor_enable.get()) {
    // The command whose trajectory carries the current time stamp is the interrupted one. If it
    // tracks a conveyor the start ends here with an error, before anything is written to the
    // planner.
    for (const CommandPtr& c : *m_command_history) {
      TrajectoryPtr t = c->GetTrajectory();
      if (t && t->m_create_time == m_current_timestamp.get() && c->IsConveyorTrackingCommand()) {
        GotoErrorState("50305", c->GetLineNum(), ALARM_LEVEL_ERROR);
        return false;
      }
    }
  }
  // Regain the path when the robot left the pause position or the pointer was moved.
  if (m_pause_angle_valid.get() && m_get_pause_angle.ready()) {
    KDL::JntArray pause = m_get_pause_angle();
    // The row counts are compared first, so KDL::Equal runs on arrays of the same size. A pause
    // position with another number of joints counts as moved.
    const bool moved = pause.rows() != m_cur_joints.rows() || !KDL::Equal(pause, m_cur_joints, kRegainTolerance);
    if (moved || m_compiler->m_recompiling) {
      // The pointer was moved and the running direction is 1: the compiler is run backward from
      // the current line and then set to a line before it. The step direction is left at 1, which
      // the code further down and RestartInterrupted read.
      if (m_compiler->m_recompiling && m_task_running_direction.get() == 1) {
        m_compiler->m_motionInfo.m_type = kRequestNone;
        const int current = m_compiler->CurCompilingLine();
        RunCompilerLineBackward();
        auto routine = m_compiler->CurRoutineRunTimeContent();
        const int end = static_cast<int>(m_compiler->GetBackwardEndLine());
        if (routine && end < current) {
          unsigned target = routine->LastNonBlankLineNum(static_cast<unsigned>(current - 1));
          if (end < static_cast<int>(target)) target = routine->LastNonBlankLineNum(target - 1);
          routine->DirectCompileLine(target);
        }
        m_last_running_mode = 0;
        m_pause_type = PAUSE_TYPE_NONE;
        m_last_step_direction = 1;
      }
      m_compiler->m_recompiling = false;
      m_is_running_regain_path = true;
      if (pause.rows() == m_cur_joints.rows()) {
        RegainPath(pause, kRegainLine);
        // The regain motion ends at the pause position, so that becomes the planning position for
        // what follows. Leaving the measured joints here would make the next motion begin where
        // the robot no longer is after the regain.
        m_cur_joints = pause;
        ComputeCurrentPose();
      }
    }
  }
  m_compiler->m_recompiling = false;

  // The interrupted command: the one whose trajectory the planner ran last.
  m_restart_count = static_cast<int>(m_command_history->size());
  m_restart_home_order = 0;
  const long long stamp = m_current_timestamp.get();
  for (const CommandPtr& c : *m_command_history) {
    bool found = false;
    // A home move has one trajectory for each home order. The index of the matching one is kept,
    // since RestartInterrupted has to take up that trajectory and not the first.
    if (c->GetCommandType() == COMMAND_TYPE_MOVEHOME) {
      for (int i = 0; i < c->GetHomeOrders() && !found; ++i) {
        TrajectoryPtr t = c->GetTrajectoryByIndex(i);
        if (t && t->m_create_time == stamp) {
          m_restart_home_order = i;
          found = true;
        }
      }
    } else if (TrajectoryPtr t = c->GetTrajectory()) {
      found = t->m_create_time == stamp;
    }
    // The break comes before the decrement, so the interrupted command stays in the count.
    if (found) break;
    --m_restart_count;
  }

  // Mode 0 is the single step. It leaves before m_last_running_mode is set to 1, so ForwardStep
  // can still see whether the run before it was continuous.
  if (m_task_running_mode.get() == 0) return RunSingleStep();

  m_pp_moved_to_line = false;
  m_step_command.reset();
  if (m_last_running_mode == 0) m_pending_command.reset();
  if (m_last_step_direction != 0) {
    auto routine = m_compiler->CurRoutineRunTimeContent();
    const int p = m_prog_execute_line_num.get();
    if (routine && p > static_cast<int>(routine->GetFirstNonBlankLine())) routine->DirectCompileLine(p + 1);
  }
  m_last_running_mode = 1;
  // A program stopped by its own instruction has no interrupted motion to repeat: the count and
  // the old motion request are cleared, and the start returns before RestartInterrupted.
  if (m_stopped_by_instruction) {
    m_stopped_by_instruction = false;
    m_restart_count = 0;
    m_compiler->m_motionInfo.m_type = kRequestNone;
    m_task_running_state.set(2);
    return true;
  }
  // RestartInterrupted reads m_last_step_direction, so the reset to 0 has to come after it.
  if (m_restart_count > 0) RestartInterrupted();
  m_last_step_direction = 0;
  m_left_traj_in_trap = 0;
  m_task_running_state.set(2);
  return true;
}

// Motion states 1 and 2 need no start request; in every other state one is sent before the step.
void ProgramExecuteTask::BeforeStep() {
  const int state = m_motion_state.get();
  if (state != 1 && state != 2 && m_start_move.ready()) m_start_move.send();
}

void ProgramExecuteTask::StepForward() {
  m_step_command.reset();
  ForwardStep();
}

// Sends the interrupted command and those queued after it to the planner again. The caller must
// make sure that m_restart_count is between 1 and the history size, because the index is worked
// out from it without a check.
void ProgramExecuteTask::RestartInterrupted() {
  const ControlMode mode = static_cast<ControlMode>(m_control_mode.get());
  std::deque<CommandPtr>& history = *m_command_history;
  size_t index = history.size() - static_cast<size_t>(m_restart_count);
  CommandPtr interrupted = history[index];
  const bool home = interrupted->GetCommandType() == COMMAND_TYPE_MOVEHOME;
  TrajectoryPtr traj =
      home ? interrupted->GetTrajectoryByIndex(m_restart_home_order) : interrupted->GetTrajectory();
  // The roll-back position has to be in the trajectory before Restart works on it.
  ApplyRollback(traj, m_restart_program, m_rollback_stop_s);
  interrupted->Restart(Planning::RESTART_FORWARD, mode);
  // The trajectory is fetched again after Restart, so that the time stamp set next belongs to the
  // one that is written, even if Restart has put another in its place.
  traj = home ? interrupted->GetTrajectoryByIndex(m_restart_home_order) : interrupted->GetTrajectory();
  // The next startHook looks for this stamp in the history; with an old value it would not find
  // the command after another stop.
  if (traj) m_current_timestamp.set(traj->m_create_time);
  // The buffer is emptied before the write. The other way round the restarted command would be
  // lost with the leftovers.
  if (m_clear_trajectory_buffer.ready()) m_clear_trajectory_buffer();
  WriteCommand(interrupted, home ? m_restart_home_order : 0);
  // Direction 1 is a step other than forward, which has 0. The compiler moves on by a line and the
  // pending command is dropped, so keep below becomes 0 and the whole rest of the history is
  // written.
  if (m_last_step_direction == 1) {
    if (auto routine = m_compiler->CurRoutineRunTimeContent()) routine->CompileLineStep();
    m_pending_command.reset();
  }
  m_traj_sent = true;
  --m_restart_count;
  // The commands queued after the interrupted one go again; the pending one stays pending.
  const int keep = m_pending_command ? 1 : 0;
  // Example: 5 commands and a count of 3 at index 2 leave 2 here. With a pending command,
  // history[3] is written and the count stays at 1 for the pending one; without it, history[3] and
  // history[4] are both written and the count ends at 0.
  while (m_restart_count > keep) {
    ++index;
    history[index]->ResetRestartParas(Planning::RESTART_FORWARD, mode);
    WriteCommand(history[index]);
    --m_restart_count;
  }
  if (m_pending_command && m_restart_count > 0) {
    m_pending_command->ResetRestartParas(Planning::RESTART_FORWARD, mode);
  }
  if (m_start_move.ready()) m_start_move.send();
  // The period is turned from seconds into whole milliseconds, at least 1: 0.0005 s would be cut
  // to 0 and the wait would not sleep at all.
  const int period_ms = std::max(1, static_cast<int>(m_period * 1000.0));
  // Waits up to five periods for the first sampled points. When none come the start goes on all
  // the same, without an error.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
    if (m_sampled_point_num.get() != 0) break;
  }
}

void ProgramExecuteTask::JumpCurrentRoutine(unsigned line) {
  if (auto routine = m_compiler->CurRoutineRunTimeContent()) routine->DirectCompileLine(line);
}

// PurgePETCache blanks the program file name, so it is saved first and put back last. The line
// number is blanked as well, which is why the target line comes in as an argument.
void ProgramExecuteTask::RePositionTo(int line) {
  const std::string file = m_prog_execute_file.get();
  PurgePETCache();
  m_compiler->m_recompiling = true;
  m_compiler->PPToLine(line);
  m_compiler->m_recompiling = false;
  m_prog_execute_file.set(file);
}

// Makes one step in one of two ways: it runs an interrupted motion to its end, or it compiles and
// sends the next line. False means that no step was completed: program end, a stop-advance line, a
// compile error or a conveyor motion.
bool ProgramExecuteTask::ForwardStep() {
  m_compiler->m_continuousRun = 0;
  // Read before RePositionTo can run, since the purge in there sets the attribute to 0.
  const int p = m_prog_execute_line_num.get();
  const ControlMode mode = static_cast<ControlMode>(m_control_mode.get());
  if (m_compiler->CurRoutineRunTimeContent()) {
    // Change from direction 1 to forward. After a pause the compiler just goes to the line after
    // p. Without a pause, after a continuous run, everything queued is purged and the pointer is
    // set to p, unless the pointer had already been moved to a line.
    if (m_last_step_direction == 1) {
      if (m_pause_type != PAUSE_TYPE_NONE) {
        JumpCurrentRoutine(static_cast<unsigned>(p + 1));
      } else if (p > 1 && !m_pp_moved_to_line && m_last_running_mode == 1) {
        RePositionTo(p);
      }
    }
    std::deque<CommandPtr>& history = *m_command_history;
    // The bounds on m_restart_count keep the history index valid. After RePositionTo the count is
    // 0, so this branch is skipped and a fresh line is compiled.
    if (m_pause_type != PAUSE_TYPE_NONE && m_last_step_direction == 0 && m_restart_count > 0 &&
        m_restart_count <= static_cast<int>(history.size())) {
      if (m_last_running_mode == 1) m_normal_end_flag = false;
      const size_t index = history.size() - static_cast<size_t>(m_restart_count);
      CommandPtr c = history[index];
      const bool blending = c->GetCommandType() == COMMAND_TYPE_BLENDING;
      // A blending runs together with the command after it. With a count of 1 it is the last in
      // the history and history[index + 1] would be past the end, so this case goes on to the
      // compile below.
      if (!blending || m_restart_count > 1) {
        if (TrajectoryPtr t = c->GetTrajectory()) {
          if (!blending) {
            // The motion is opened to its whole path, from 0 to the path length, so that the step
            // ends at the end of the path and not where a blending would have taken over.
            t->m_end_s = t->m_path_length;
            t->m_start_s = 0.0;
          }
          ApplyRollback(t, m_restart_program, m_rollback_stop_s);
        }
        c->Restart(Planning::RESTART_FORWARD, mode);
        WriteCommand(c);
        CommandPtr last = c;
        int keep = 1;
        if (blending) {
          CommandPtr next = history[index + 1];
          // The command after a blending gets its full end back but keeps its start, where the
          // blending hands over to it.
          if (TrajectoryPtr t = next->GetTrajectory()) t->m_end_s = t->m_path_length;
          next->ResetRestartParas(Planning::RESTART_FORWARD, mode);
          WriteCommand(next);
          last = next;
          keep = 2;
        }
        m_pause_type = PAUSE_TYPE_NONE;
        if (auto routine = m_compiler->CurRoutineRunTimeContent()) {
          TrajectoryPtr t = last->GetTrajectory();
          const int line = t ? t->GetLineNum() : last->GetLineNum();
          // The look-ahead had compiled further than this step goes, so the compiler is set back
          // to the line after the last command written.
          routine->DirectCompileLine(routine->NextNonBlankLineNum(static_cast<unsigned>(line)));
        }
        // Commands behind the step are dropped, as their lines will be compiled again. With 6 in
        // the history, a count of 4 and keep at 1, three are removed and the history ends with the
        // command just written.
        while (m_restart_count > keep && !history.empty()) {
          history.pop_back();
          --m_restart_count;
        }
        return true;
      }
    }
  }
  m_pause_type = PAUSE_TYPE_NONE;
  m_last_step_direction = 0;
  // A motion request left from an earlier line must not be taken for one of the line compiled
  // next.
  m_compiler->m_motionInfo.m_type = kRequestNone;
  Command* built = nullptr;
  const int result = CompileLine(built);
  CommandPtr cmd;
  // The raw pointer gets its owner before the switch, so the early returns below release the
  // command too.
  if (built) cmd.reset(built);
  switch (result) {
    case kLineProgramEnd:
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      EndProgramInStep();
      return false;
    case kLineStopAdvance:
      m_stop_adv_run_flag = true;
      PassStopAdvance();
      return false;
    case kLineError:
      m_compiler->m_motionInfo.m_pending = 0;
      m_stop_adv_run_flag = false;
      return false;
    default:
      break;
  }
  m_stop_adv_run_flag = false;
  m_compiler->m_motionInfo.m_pending = 0;
  // A line without motion gives no command; then nothing is written and the pointer just moves on.
  if (cmd && ExecuteCommand(cmd)) {
    // Conveyor tracking is refused in single step. The check comes before the write and the
    // history entry, so the planner does not receive the motion.
    if (cmd->IsConveyorTrackingCommand()) {
      TrajectoryPtr t = cmd->GetTrajectory();
      GotoErrorState("50306", t ? t->GetLineNum() : cmd->GetLineNum(), ALARM_LEVEL_ERROR);
      return false;
    }
    WriteCommand(cmd);
    m_traj_sent = true;
    AddToHistory(cmd);
  }
  StepToNextLine();
  return true;
}

void ProgramExecuteTask::BeforeReload() {
  if (!UpdateCurPosition()) LOG(ERROR) << "Reload Program failed, updateCurPosition failed, should not happened!";
}

// -------------------------------------------------------------------------- stop, reset

void ProgramExecuteTask::stopHook() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The stop finds what the cycle had written: what waits goes out first, waiting only for
  // what the judge has begun (the robot's stop comes after this).
  SettleQueuedWrites(Settle::kAllAtOnce);
  // Stopped while the motion before a refused line still ran (a stop, a planner error): the
  // line's alarm is raised now.
  if (m_refused_line.waiting) {
    // The refused line is copied and cleared before the alarm is raised: the report still has its
    // code and text, and a second stop does not raise it again.
    const RefusedLine refused = m_refused_line;
    m_refused_line = RefusedLine();
    m_stop_adv_run_flag = false;
    Report(refused.code, ALARM_SOURCE_PROGRAM, refused.text, ALARM_LEVEL_ERROR);
    m_task_running_state.set(0);
    m_task_in_error_state.set(true);
  }
  if (!m_traj_sent && m_stop_move.ready()) m_stop_move.send();
  if (ForceControlEnabled() && m_fc_pause_caller.ready()) m_fc_pause_caller();
  if (m_dovra_connect_state) {
    m_compiler->CompileLineBack();
    m_dovra_connect_state = false;
  }
  m_interrupt_compiling_flag = false;
  StopProgramControl();
  if (m_stash_box_limit_caller.ready()) m_stash_box_limit_caller.send();
}

void ProgramExecuteTask::ResetOwnState() {
  m_searchl_active = false;
  m_searchl_pause = false;
  if (m_interpolator_error_flag.get() && m_interpolator_clear_error.ready()) m_interpolator_clear_error.send();
}

// Clears queued motion, collision and box-limit states, pending commands and the pointer display.
// The displayed file and line are lost as well, so a caller that needs them must read them
// beforehand, as RePositionTo does with the file.
void ProgramExecuteTask::PurgePETCache() {
  if (m_clear_trajectory_buffer.ready()) m_clear_trajectory_buffer();
  m_restart_program.set(false);
  if (m_reset_collision_caller.ready()) m_reset_collision_caller.send();
  if (m_rest_box_limit_caller.ready()) m_rest_box_limit_caller.send();
  if (m_collision_state.get() != 0) {
    if (m_clear_trajectory_buffer.ready()) m_clear_trajectory_buffer();
    m_restart_program.set(false);
    if (m_reset_collision_caller.ready()) m_reset_collision_caller.send();
  }
  if (ForceControlEnabled() && m_fc_task_stop_caller.ready()) m_fc_task_stop_caller();
  DropQueuedWrites();
  m_pending_command.reset();
  m_last_blending.reset();
  DropUnsent();
  m_refused_line = RefusedLine();
  m_executed_commands.clear();
  m_trap_commands.clear();
  ResetRunFlags();
  m_restart_count = 0;
  m_last_step_direction = 0;
  m_paused_in_fc_act_mode = false;
  m_step_command.reset();
  // Without a valid pause position the next start does not plan a regain motion, which would lead
  // back to a place the purged program no longer refers to.
  m_pause_angle_valid.set(false);
  m_move_line.set(0);
  m_prog_execute_line_num.set(0);
  m_prog_execute_file.set("");
  if (m_conveyor_enable.get()) ConveyorManager::Instance()->ResetConveyors();
  SystemSymbolManager::Instance()->UnbindSignalSuperviseEvent();
}

// ------------------------------------------------------------ project, program pointer

void ProgramExecuteTask::AfterInterruptsCleared() {
  m_stop_move_flag.set(false);
  m_path_stored = 0;
}

void ProgramExecuteTask::BeforeProjectLoad() {
  m_first_motion_line_num = 0;
  m_move_line.set(0);
  m_prog_execute_line_num.set(0);
  m_prog_execute_file.set("");
}

void ProgramExecuteTask::ResetAcceleration() {
  if (m_acc_set_caller.ready()) m_acc_set_caller(100, 100);
}

// The pointer moved to a line: the robot's position is where the program goes on from.
bool ProgramExecuteTask::AfterLineMove() {
  std::vector<double> q;
  // NoData means the port has not yet delivered a sample. A sample already read before is
  // accepted, as it still gives a position.
  if (m_jnt_actual_pos_port.read(q) == RTT::NoData) {
    LOG(ERROR) << "PP to line failed, read pos failed";
    return false;
  }
  // Copies up to the shorter of the two lengths, so a sample with more or fewer joints does not
  // write or read past an end. The pose is computed afterwards, from these joints.
  for (unsigned i = 0; i < m_cur_joints.rows() && i < q.size(); ++i) m_cur_joints(i) = q[i];
  m_actual_joints = q;
  ComputeCurrentPose();
  // The line shown is the one before the line to be compiled next: with the compiler at 12 it is
  // 11.
  m_move_line.set(m_compiler->CurCompilingLine() - 1);
  return true;
}
