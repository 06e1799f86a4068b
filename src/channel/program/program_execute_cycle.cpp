// Program execution: the run cycle on "PET", the compile step that turns a line's
// motion request into a motion command, and command execution with blending.

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <glog/logging.h>
#include <rtt/Activity.hpp>

#include "channel/program/program_execute_task.h"
#include "channel/system_variables.h"
#include "command/command_blending.h"
#include "command/command_moveabsj.h"
#include "command/command_movec.h"
#include "command/command_movehome.h"
#include "command/command_movej.h"
#include "command/command_movel.h"
#include "command/command_trochoid.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"

namespace {

// Process-wide count of end results since the last confirmed program end.
int s_end_cycle_count = 0;

// A range test, so it relies on the enumerators from kRequestStopMove to kRequestRestoPath lying
// together. Any further kind placed between them would reach ProcessTrapStatement and be handled
// by its default branch, as RestoPath.
bool IsTrapKind(int kind) { return kind >= kRequestStopMove && kind <= kRequestRestoPath; }

}  // namespace

int ProgramExecuteTask::RunCompilerLine(bool advance) { return m_compiler->CompileLine(advance); }

int ProgramExecuteTask::RunCompilerLineBackward() { return m_compiler->BackwardCompileLine(); }

// ------------------------------------------------------------------------------ cycle

void ProgramExecuteTask::updateHook() {
  {
    // Held in a block of its own so that it is released before the check below: SettleFromJudge
    // takes this same non-recursive mutex with try_lock, which a thread may not do while it owns
    // it.
    std::lock_guard<std::mutex> cycle(m_cycle_mutex);
    Cycle();
  }
  // A verdict that came while the cycle held the lock goes out now.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m_settle_wanted.load()) SettleFromJudge();
}

// Writes out what is decided without ever blocking: when either lock is busy it leaves with
// m_settle_wanted still set, and updateHook tries again after its cycle.
void ProgramExecuteTask::SettleFromJudge() {
  // Flag first, then the fence, then the lock attempt; updateHook releases the lock, fences, then
  // reads the flag. So either this attempt gets the lock or the cycle sees the flag, and no
  // verdict is left lying between the two.
  m_settle_wanted.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::unique_lock<std::mutex> cycle(m_cycle_mutex, std::try_to_lock);
  if (!cycle) return;
  std::unique_lock<std::recursive_mutex> operation(m_mutex, std::try_to_lock);
  if (!operation) return;
  // Cleared only with both locks held and before the queue is read, so a verdict that arrives
  // during the settling sets it again and is not lost.
  m_settle_wanted.store(false);
  if (!isRunning()) return;  // the stop writes them all
  try {
    SettleQueuedWrites(Settle::kDecided);
    SendUnsent();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Writing the decided corners failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Writing the decided corners failed";
  }
}

// One activity step: works out how many schedule turns it stands for, sends what earlier cycles
// left over, then runs up to one line a turn. The leftovers go first because RunLine compiles
// nothing while m_unsent holds a trajectory.
void ProgramExecuteTask::Cycle() {
  m_late_cycles.Delay();
  m_turns.Begin(getActivity());
  const int turns = TurnsOfThisStep(m_turns.Lines());
  m_wait_turns = TurnsOfThisStep(m_turns.TurnsAfter(m_compiler->m_waitCountedNs));
  SettleQueuedWrites(Settle::kDecided);
  SendUnsent();
  NoteIdleChange();
  // A cycle after one that ran nothing runs one line, however late: the lines of lost turns
  // are caught up only while the program runs on.
  const int lines = m_ran_last_cycle ? turns : std::min(turns, 1);
  bool ran = false;
  // A line after the first runs only while the program does (the one before may have stopped it).
  for (int i = 0; i < lines && (i == 0 || isRunning()); ++i) {
    // The lines take the last turns of the step. With 3 turns and 3 lines the indices are 0, 1, 2;
    // with 3 turns but 1 line after an idle cycle it is 2, the latest turn.
    m_turn_ns = m_turns.TurnNs(turns - lines + i);
    // The first line that does not go on ends the catching up; the turns left over are not run
    // later.
    if (!RunLine()) break;
    ran = true;
  }
  // A step that stands for no turn (run at once after a late one) leaves the pace as it was.
  if (turns > 0) m_ran_last_cycle = ran;
}

// Passes a row of gates and compiles one line when all are open. True means that a late cycle may
// run another line at once; false ends the cycle's lines.
bool ProgramExecuteTask::RunLine() {
  // While the connection is being set up no line is compiled. The state ends with the time-out, an
  // interpolator error or a planner error, and even then this call returns false, so the program
  // goes on at a later call at the earliest.
  if (m_dovra_connect_state) {
    SettleQueuedWrites(Settle::kAll);
    if (m_dovra_connect_timeout_flag.get()) {
      m_dovra_connect_state = false;
      Report("13040", ALARM_SOURCE_SERVER, "", ALARM_LEVEL_MINOR);
    }
    if (m_interpolator_error_flag.get()) {
      m_dovra_connect_state = false;
      m_is_running_enabled.set(false);
      stop();
      m_task_running_state.set(0);
      if (m_stop_all_normal_task_caller.ready()) m_stop_all_normal_task_caller();
      return false;
    }
    if (!ScanPlannerState()) m_dovra_connect_state = false;
    return false;
  }
  // Interrupts are looked at only outside a trap, so traps do not nest here. An interrupted
  // program is resumed before the next interrupt may be taken.
  if (!m_compiler->m_inInterrupt) {
    if (m_compiler->m_stoppedForInterrupt) ResumeAfterInterrupt();
    if (m_compiler->m_interruptEnabled) ProcessInterruptIfAny();
  }
  if (m_refused_line.waiting) {
    if (!ScanPlannerState()) return false;  // its stop raises the refused line's alarm
    m_is_idle = true;
    RunOutBeforeRefusedLine();
    return false;
  }
  // Read after the interrupt step above, so that a trap entered there already counts for the gates
  // below.
  const bool in_trap = m_compiler->m_inInterrupt;
  // A trap that has not enabled motion skips these gates: its statements run even while the path
  // is being regained or m_is_need_compile holds back the main program.
  if (!(in_trap && !m_trap_motion_enabled)) {
    if (m_is_running_regain_path) {
      m_is_idle = true;
      return false;
    }
    if (!ScanPlannerState()) return false;
    if (!m_is_need_compile.get()) {
      m_is_idle = true;
      return false;
    }
  }
  bool wait_counted = false;
  if (!ProcessStopAdvance(wait_counted)) {
    m_is_idle = true;
    return wait_counted;  // a late cycle counts the turns it lost off the wait
  }
  if (in_trap && !WaitRobotToStopDuringInterrupt()) {
    m_is_idle = true;
    return false;
  }
  // The look-ahead came late and its port is nearly full, or the judge is behind: the next
  // line waits for room.
  if (!m_unsent.empty() || TrajectoriesInThePort() > kTrajectoryBuffer - kTrajectoriesOfALine) return false;
  // Bounds the corners waiting for a verdict; compiling resumes once the settling at the start of
  // a cycle has shortened the queue.
  if (m_queued_writes.size() >= kQueuedWriteLimit) return false;
  m_is_idle = false;
  CommandPtr cmd;
  bool went_on = false;
  m_compiling_line = true;
  // ProcessCompile returns true only with an executed command to pass on. For a line without
  // motion it returns false but sets went_on, so such a line still counts as having gone on.
  if (ProcessCompile(cmd, went_on)) went_on = ProcessCommand(cmd);
  m_compiling_line = false;
  return went_on;
}

// True while look-ahead and planner are free of errors. Otherwise it disables running before the
// stop, then stops the other normal tasks as well; callers must give up the cycle on false.
bool ProgramExecuteTask::ScanPlannerState() {
  const bool lookahead_error = m_lookahead_peer && m_lookahead_peer->inRunTimeError();
  if (!lookahead_error && m_planner_state.get() != 4) return true;
  m_is_running_enabled.set(false);
  LOG(ERROR) << "Motion planner in error state, PET will stop";
  stop();
  m_task_running_state.set(0);
  if (m_stop_all_normal_task_caller.ready()) m_stop_all_normal_task_caller();
  return false;
}

// Looks at the request the previous line left in m_motionInfo: a wait or a pause holds the
// interpreter here, anything else lets the next line compile.
bool ProgramExecuteTask::ProcessStopAdvance(bool& wait_counted) {
  wait_counted = false;
  // The lost turns are charged once: with m_wait_turns at 3 the first line of a cycle counts 3 and
  // each further line counts 1.
  m_compiler->CountDownWait(std::exchange(m_wait_turns, 1));
  RobInfo& request = m_compiler->m_motionInfo;
  switch (request.m_type) {
    case kRequestWait: {
      m_stop_adv_run_flag = false;
      // The last move is normally held back until its successor is known. Here no successor comes
      // before the wait ends, so it must be sent now, and TrajectoriesAhead would not count it
      // while it is pending.
      FlushPendingCommand();
      if (TrajectoriesAhead() != 0) return false;
      return WaitElapsed(request, m_turn_ns, &wait_counted);
    }
    case kRequestPause:
    case kRequestPauseAll: {
      // Read now because the request may be cleared below, before the other tasks are stopped.
      const bool all = request.m_type == kRequestPauseAll;
      m_stop_adv_run_flag = false;
      FlushPendingCommand();
      // The request is taken only when no trajectory is ahead. Otherwise it stays in m_motionInfo,
      // though the task stops in both cases.
      if (TrajectoriesAhead() == 0) {
        request.m_type = kRequestNone;
        m_restart_count = 0;
        m_stopped_by_instruction = true;
      }
      m_pause_type = PAUSE_TYPE_PAUSED;
      stop();
      m_task_running_state.set(0);
      if (all && m_stop_all_normal_task_caller.ready()) m_stop_all_normal_task_caller();
      return false;
    }
    default:
      return true;
  }
}

// Compiles one line and turns its result into control flow. On true, `cmd` holds an executed
// command for ProcessCommand; on false, `went_on` alone tells whether the line went through.
bool ProgramExecuteTask::ProcessCompile(CommandPtr& cmd, bool& went_on) {
  went_on = false;
  RobInfo& request = m_compiler->m_motionInfo;
  // The request record is shared by all lines; cleared here, whatever stands in it after the
  // compile belongs to this line.
  request.m_type = kRequestNone;
  Command* built = nullptr;
  const int result = CompileLine(built);
  // Takes ownership of the raw pointer. CompileLine hands one out only on success and deletes the
  // command itself when its data is refused.
  if (built) cmd.reset(built);  // an empty pointer costs no control block
  switch (result) {
    case kLineError:
      m_stop_adv_run_flag = false;
      return false;
    case kLineProgramEnd:
      m_stop_adv_run_flag = false;
      FlushPendingCommand();
      m_normal_end_flag = true;
      m_pause_type = PAUSE_TYPE_NONE;
      // The end must be reported more than kEndConfirmCount times: that many results only count,
      // and the next one confirms. The pending move was flushed above, since no later move will
      // form a corner with it.
      if (++s_end_cycle_count <= kEndConfirmCount) return false;
      return ConfirmProgramEnd();
    case kLineStopAdvance:
      // The interpreter will not go past this line yet, so the held-back move is sent. If it is a
      // search, m_searchl_active makes CompileLine hold while the search runs.
      if (m_pending_command) {
        if (m_pending_command->GetCommandMode() == COMMAND_MODE_SEARCH) m_searchl_active = true;
        FlushPendingCommand();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      m_stop_adv_run_flag = true;
      return false;
    default:
      break;
  }
  m_stop_adv_run_flag = false;
  if (request.m_type == kRequestWait) {
    // Sets the time once. The request type stays kRequestWait, so the following calls stop in
    // ProcessStopAdvance and count there instead of compiling.
    SetWaitTime(request.m_waitTime);
    return false;
  }
  went_on = true;
  if (!cmd) return false;
  // A command that cannot be executed is dropped before it becomes pending, so it never takes part
  // in a corner.
  if (!ExecuteCommand(cmd)) return went_on = false;
  const int type = cmd->GetCommandType();
  if (!cmd->IsConveyorTrackingCommand() && type >= COMMAND_TYPE_MOVEABSJ && type <= COMMAND_TYPE_TROCHOID) {
    // Links the move to the one before it for running backwards. It must happen before
    // ProcessCommand queues this command, or LastMotionCommand would return the command itself.
    if (const CommandPtr last = LastMotionCommand()) cmd->SetBackWardLineNum(last->GetLineNum());
    if (m_first_motion_line_num == 0) m_first_motion_line_num = m_compiler->CurCompilingLine() - 1;
  }
  return true;
}

// A program that does not loop stops here. A looping one returns to its entry routine, but only
// once the robot stands still; until then each further end result repeats the attempt.
bool ProgramExecuteTask::ConfirmProgramEnd() {
  s_end_cycle_count = 0;
  if (StopAtProgramEnd()) {
    m_compiler->MotionAttributesInit();
    return false;
  }
  if (!RobotTypeWithoutFc() && m_is_fc_act.get() && m_fc_task_stop_caller.ready()) m_fc_task_stop_caller();
  // An operation that is not bound does not block the end: without m_planner_moving the planner
  // counts as standing, without m_is_servo_reached_target the target counts as reached.
  const bool still = TrajectoriesAhead() == 0 && m_sampled_point_num.get() == 0 &&
                     !(m_planner_moving.ready() && m_planner_moving()) &&
                     (!m_is_servo_reached_target.ready() || m_is_servo_reached_target());
  if (!still) {
    // The next end result comes again next cycle; keep counting past the limit.
    s_end_cycle_count = kEndConfirmCount;
    return false;
  }
  // The PERS values are written before the entry routine is loaded again. The acceleration then
  // goes back to full, so a value set in this pass does not carry into the next.
  m_compiler->FlushPERSVars();
  ReLoadEntryRoutine();
  m_traj_sent = false;
  if (m_acc_set_caller.ready()) m_acc_set_caller(100, 100);
  return false;
}

// ------------------------------------------------------------------------ compile step

int ProgramExecuteTask::CompileLine(Command*& cmd) {
  // Nothing is compiled while a search is active and the motion state is 2; the first call that
  // finds another state drops the flag and goes on.
  if (m_searchl_active && m_motion_state.get() == 2) return kLineStopAdvance;
  m_searchl_active = false;
  const bool in_trap_without_motion = m_compiler->m_inInterrupt && !m_trap_motion_enabled;
  bool advance = false;
  if (m_task_running_mode.get() == 1 && !in_trap_without_motion) {
    const int left = TrajectoriesAhead();
    // Tells the interpreter that motion is still outstanding: trajectories ahead (unless a stop
    // move holds them), sampled points not yet used, or a move still pending here. An empty port
    // with a pending move therefore still gives true.
    advance = (left != 0 && !m_stop_move_flag.get()) || m_sampled_point_num.get() != 0 || m_pending_command;
  }
  cmd = nullptr;
  // Lines after a search wait for it. This result makes ProcessCompile flush the search and set
  // m_searchl_active, so the next calls are held by the check at the top.
  if (advance && m_pending_command && m_pending_command->GetCommandMode() == COMMAND_MODE_SEARCH) {
    return kLineStopAdvance;
  }
  const int code = RunCompilerLine(advance);
  // The interpreter already stands on the following line: when it reports 13, the line just
  // compiled is 12.
  const int line = m_compiler->CurCompilingLine() - 1;
  const int result = CompileResult(code, line);
  if (result != kLineContinue) return result;
  RobInfo* pending = TakePendingRequest();
  if (!pending) return kLineContinue;
  RobInfo& request = *pending;
  const int kind = request.m_type;
  if (IsTrapKind(kind)) return ProcessTrapStatement(kind, line);
  if (kind == kRequestWaitSyncTask) return ProcessSyncStatement(line);
  if (kind == kRequestConnectionStart) return ProcessConnectionStart(line);
  if (kind == kRequestMoveT && m_track_enable.get()) {
    GotoErrorState("41089", line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  if (kind == kRequestSearchL) SetupSearchSuperviseTrigger();
  const int percent = m_prog_override.get();
  Command* built = BuildCommand(request, line, m_compiler->CurCompilingFile(), m_compiler->CurCompilingRoutineName(),
                                m_pending_command, percent, false);
  // For a home request a missing command is an error of the line. Other kinds that yield none
  // simply have no motion command, and the line goes on.
  if (!built) return (kind == kRequestHome) ? kLineError : kLineContinue;
  // The waiting time must reach the command before SetData: that call decides tracking,
  // and a tracking command no longer takes a waiting time.
  if (kind == kRequestConveyorWait) built->SetConveyorWaitingTime(request.m_waitTime);
  built->SetCheckConfStatus(m_compiler->m_confCheck);
  if (!built->SetData(request)) {
    LOG(ERROR) << "SetData failure";
    // Copied before the delete, because the alarm is raised after the command is gone.
    const std::string code_text = built->GetErrorCode();
    delete built;
    GotoErrorState(code_text, line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  // Only after SetData has read them: the record is reused, and the next move would otherwise
  // inherit this line's work object pose and index.
  ResetRequestExtras();
  if (kind == kRequestSearchL) {
    CancelSearchSuperviseTrigger();
    built->SetCommandMode(COMMAND_MODE_SEARCH);
  }
  cmd = built;
  return kLineContinue;
}

// Creates the command for a motion request and passes ownership to the caller; null for kinds
// without one. Only the linear and circular commands are given `previous` and `percent`.
Command* ProgramExecuteTask::BuildCommand(RobInfo& request, int line, const std::string& file,
                                          const std::string& routine, const CommandPtr& previous, int percent,
                                          bool for_step) {
  const ControlMode mode = static_cast<ControlMode>(m_control_mode.get());
  switch (request.m_type) {
    case kRequestMoveJ:
      return new Command_MoveJ(m_group_model, m_group_coord, m_cur_joints, mode, line, m_ignore_dir, file, routine);
    case kRequestMoveAbsJ:
      return new Command_MoveAbsJ(m_group_model, m_group_coord, m_cur_joints, mode, line, file, routine);
    // Search and conveyor wait share the linear command. CompileLine makes the difference
    // afterwards, through the command mode and the waiting time.
    case kRequestMoveL:
    case kRequestSearchL:
    case kRequestConveyorWait:
      return new Command_Lin(m_group_model, m_group_coord, m_cur_joints, m_cur_frame, mode, line, m_ignore_dir, file,
                             routine, previous, percent);
    case kRequestMoveC:
      return new Command_Circ(m_group_model, m_group_coord, m_cur_joints, m_cur_frame, mode, line, m_ignore_dir, file,
                              routine, previous, percent);
    case kRequestMoveT:
      return new Command_Trochoid(m_group_model, m_group_coord, m_command_period, m_cur_joints, m_cur_frame, mode,
                                  line, m_ignore_dir, file, routine);
    case kRequestHome: {
      const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
      if (!home.m_homeEnable) {
        LOG(INFO) << "COMMAND_HOME  Home Enable is off,please turn on!";
        GotoErrorState("43221", line, ALARM_LEVEL_ERROR);
        return nullptr;
      }
      if (!home.m_homeDataState) {
        LOG(ERROR) << "COMMAND_HOME  Home State is off,please turn on!";
        GotoErrorState("43222", line, ALARM_LEVEL_ERROR);
        return nullptr;
      }
      bool track_enable = false;
      if (!channel::ReadSystemVariable("TRACK_ENABLE", track_enable)) {
        LOG(ERROR) << "COMMAND_HOME TRACK_ENABLE system variable not found";
        return nullptr;
      }
      return new Command_MoveHome(m_group_model, m_group_coord, m_cur_joints, mode, line, home.m_homeData,
                                  home.m_homeOrder, track_enable, file, routine);
    }
    default:
      (void)for_step;
      return nullptr;
  }
}

// Switches the state that decides whether and where a trap may move. Outside a trap all four
// statements are refused, StopMove and StartMove with 43133, the path statements with 43129.
int ProgramExecuteTask::ProcessTrapStatement(int kind, int line) {
  SettleQueuedWrites(Settle::kAll);  // into the history they belong to
  if (!m_compiler->m_inInterrupt) {
    const bool motion = kind == kRequestStopMove || kind == kRequestStartMove;
    GotoErrorState(motion ? "43133" : "43129", line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  switch (kind) {
    case kRequestStopMove:
      // Sent without waiting for the result; m_wait_robot_stop makes RunLine hold the trap's next
      // lines until the robot stands.
      if (m_stop_move_temporary.ready()) m_stop_move_temporary.send();
      m_is_running_regain_path = false;
      m_wait_robot_stop = true;
      m_stop_move_flag.set(true);
      // With motion enabled, the trap comes under the gates of RunLine that it skipped so far. A
      // false value here would block its own next line.
      m_is_need_compile.set(true);
      m_trap_motion_enabled = true;
      break;
    case kRequestStartMove:
      m_stop_move_flag.set(false);
      break;
    case kRequestStorePath:
      m_wait_robot_stop = true;
      // From here ProcessCommand accepts moves inside the trap, and they go into a history of
      // their own, apart from the interrupted program's moves.
      m_path_stored = 1;
      m_trap_commands.clear();
      m_command_history = &m_trap_commands;
      m_trap_motion_enabled = true;
      break;
    default:  // RestoPath
      m_wait_robot_stop = true;
      m_path_stored = 0;
      // The main history starts empty again, so the first move after the path is restored finds no
      // earlier move to link back to.
      m_executed_commands.clear();
      m_command_history = &m_executed_commands;
      break;
  }
  return kLineContinue;
}

// Starts the wait for an external connection. It needs the message server running, no active
// conveyor and no force control, and each missing condition has its own alarm.
int ProgramExecuteTask::ProcessConnectionStart(int line) {
  SettleQueuedWrites(Settle::kAll);
  if (!(m_simple_message_server_is_running.ready() && m_simple_message_server_is_running())) {
    GotoErrorState("13047", line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  if (SystemSymbolManager::Instance()->IsAnyConveyorActive()) {
    GotoErrorState("13045", line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  if (m_is_fc_act.get()) {
    GotoErrorState("13046", line, ALARM_LEVEL_ERROR);
    return kLineError;
  }
  // In single step the conditions are checked, but the program does not enter the connection wait.
  if (m_task_running_mode.get() == 0) return kLineContinue;
  // Capped at 1000 s: a statement asking for 5000 gets 1000, one asking for 30 keeps 30.
  m_dovra_connect_timeout.set(std::min(m_compiler->m_requestValue, 1000.0));  // the statement's time-out [s]
  m_dovra_connect_state = true;
  return kLineContinue;
}

// ------------------------------------------------------------------- command execution

bool ProgramExecuteTask::ExecuteCommand(CommandPtr& cmd) {
  if (!cmd) return false;
  cmd->SetCheckConfStatus(m_compiler->m_confCheck);
  const int line = cmd->GetLineNum();
  try {
    cmd->Execute();
    return true;
  } catch (const ERR::Error_MotionPlanning&) {
    GotoErrorState("13500", line, ALARM_LEVEL_ERROR);
  } catch (const ERR::Error_IkSolver&) {
    LOG(ERROR) << "catch(ERR::Error_IkSolver err) ";
    GotoErrorState("50050", line, ALARM_LEVEL_ERROR);
  } catch (const ERR::Error_Zero_Len_In_Conveyor_Track&) {
    // A warning only: the move is dropped without the error state, and the program can go on with
    // the next line.
    LOG(WARNING) << "Zero length trajectory in conveyor trakcing mode";
  } catch (const ERR::Error&) {
    // Stands last so that it takes only what the handlers above leave over.
    GotoErrorState("13500", line, ALARM_LEVEL_ERROR);
  }
  return false;
}

// Sends a command's trajectories in order, skipping missing ones. A home move has one per order:
// with first_order 2 and 6 orders, those at 2, 3, 4 and 5 go out.
void ProgramExecuteTask::WriteCommand(const CommandPtr& cmd, int first_order) {
  if (!cmd) return;
  if (cmd->GetCommandType() == COMMAND_TYPE_MOVEHOME) {
    for (int i = first_order; i < cmd->GetHomeOrders(); ++i) {
      if (TrajectoryPtr t = cmd->GetTrajectoryByIndex(i)) SendTrajectory(t);
    }
  } else if (TrajectoryPtr t = cmd->GetTrajectory()) {
    SendTrajectory(t);
  }
}

// Every trajectory passes through m_unsent even when the port has room, so it cannot overtake one
// that is still waiting.
void ProgramExecuteTask::SendTrajectory(const TrajectoryPtr& traj) {
  m_unsent.push_back(traj);
  SendUnsent();
}

void ProgramExecuteTask::SendUnsent() {
  if (m_unsent.empty()) return;
  if (m_get_taken_traj_num.ready()) {
    // Others (jogging, collision roll-back) write on the same port: the look-ahead may have
    // taken more than was written here, and then nothing of ours waits there.
    const unsigned long long taken = m_get_taken_traj_num();
    // Keeps the two counts comparable: with 10 written here and 12 taken, the count is raised to
    // 12, and the next write makes 13, one in the port. Without this it would stay hidden behind
    // the others' trajectories.
    if (taken > m_traj_written) m_traj_written = taken;
  }
  while (!m_unsent.empty() && TrajectoriesInThePort() < kTrajectoryBuffer) {
    // Refused where others filled the port: it goes at a later cycle, still in its place.
    if (!m_traj_cmd_port.write(m_unsent.front())) return;
    // Removed only after the port accepted it, so a refused trajectory keeps its place at the
    // front.
    m_unsent.pop_front();
    ++m_traj_written;
  }
}

void ProgramExecuteTask::DropUnsent() { m_unsent.clear(); }

int ProgramExecuteTask::TrajectoriesInThePort() {
  if (!m_get_taken_traj_num.ready()) return 0;
  const unsigned long long taken = m_get_taken_traj_num();
  // The comparison guards the unsigned subtraction: 10 written and 12 taken would wrap to a huge
  // number instead of giving 0.
  return m_traj_written > taken ? static_cast<int>(m_traj_written - taken) : 0;
}

// Sums what the look-ahead still has, what waits in the port and what is unsent: 2, 3 and 1 give
// 6. The pending command and the queued writes are not in it, so callers flush first or check for
// the pending move separately.
int ProgramExecuteTask::TrajectoriesAhead() {
  return (m_get_left_traj_num.ready() ? m_get_left_traj_num() : 0) + TrajectoriesInThePort() +
         static_cast<int>(m_unsent.size());
}

// Sends the held-back move without a corner to a next one. The queue is settled first because it
// holds the moves that run before it; true when there was a move to send.
bool ProgramExecuteTask::FlushPendingCommand() {
  SettleQueuedWrites(Settle::kAll);
  if (!m_pending_command) return false;
  WriteCommand(m_pending_command);
  m_traj_sent = true;
  m_pending_command.reset();
  return true;
}

void ProgramExecuteTask::ResetRequestExtras() {
  RobInfo& request = m_compiler->m_motionInfo;
  request.m_wobjPoseFlag = 0;
  request.m_wobjPose = CFrame();
  request.m_index = -1;
}

// Appends to the history in use, the main one or the trap's, and drops the oldest entries beyond
// kHistoryLimit.
void ProgramExecuteTask::AddToHistory(const CommandPtr& cmd) {
  m_command_history->push_back(cmd);
  while (m_command_history->size() > kHistoryLimit) m_command_history->pop_front();
}

// Moves are sent one behind, because a move's end depends on its successor. For A, B, C: A becomes
// pending, B queues A with their corner and becomes pending, C queues B. A flush sends the last
// one.
bool ProgramExecuteTask::ProcessCommand(CommandPtr& cmd) {
  if (!cmd) return true;
  const int type = cmd->GetCommandType();
  if (type < COMMAND_TYPE_MOVEABSJ || type > COMMAND_TYPE_MOVEHOME) {
    m_pending_command = cmd;
    return true;
  }
  const int line = cmd->GetLineNum();
  LOG(INFO) << "执行处理阶段, 当前执行mod:" << m_compiler->CurCompilingFile()
            << ", 函数: " << m_compiler->CurCompilingRoutineName() << ", 行号:" << line;
  {
    const Tool* tool = ToolManager::GetTool(cmd->GetToolId());
    const Wobj* wobj = WobjManager::GetWobj(cmd->GetWobjId());
    // Exactly one of tool and work object must be held by the robot; both held, or neither, is
    // refused.
    if (tool && wobj && tool->rob_hold == wobj->rob_hold) {
      GotoErrorState("50437", line, ALARM_LEVEL_ERROR);
      return false;
    }
  }
  if (m_compiler->m_inInterrupt) {
    // A trap may move only after its path was stored. Outside a trap, a path still stored (43127)
    // or a stop move not yet released (43147) refuses the move.
    if (m_path_stored != 1) {
      GotoErrorState("43126", line, ALARM_LEVEL_ERROR);
      return false;
    }
    ++m_left_traj_in_trap;
  } else if (m_path_stored == 1) {
    GotoErrorState("43127", line, ALARM_LEVEL_ERROR);
    return false;
  } else if (m_stop_move_flag.get()) {
    GotoErrorState("43147", line, ALARM_LEVEL_ERROR);
    return false;
  }
  if (m_pending_command) {
    CommandPtr& pending = m_pending_command;
    TrajectoryPtr pending_traj = pending->GetTrajectory();
    const bool both_conveyor = pending->IsConveyorTrackingCommand() && cmd->IsConveyorTrackingCommand();
    const bool any_conveyor = pending->IsConveyorTrackingCommand() || cmd->IsConveyorTrackingCommand();
    // Between two conveyor moves the first must not stop at its end, so its end stop is taken off
    // before it is queued.
    if (both_conveyor && pending_traj && pending_traj->GetPath()) pending_traj->GetPath()->SetEndStop(false);
    // A corner is blended only when neither move tracks a conveyor, the pending one has a zone and
    // the next is not a home move. Otherwise the pending move is queued plain, with a notice if a
    // conveyor move's zone is lost.
    if (!any_conveyor && pending_traj && pending_traj->m_has_zone && type != COMMAND_TYPE_MOVEHOME) {
      QueueCorner(pending, cmd);
    } else {
      if (pending->IsConveyorTrackingCommand() && pending_traj && pending_traj->m_has_zone) {
        Report("50025", ALARM_SOURCE_PROGRAM, LineText(m_compiler->CurCompilingFile(), pending->GetLineNum()),
               ALARM_LEVEL_MINOR);
      }
      QueueWrite(pending, cmd);
    }
  } else {
    // Nothing is pending, so nothing is written yet: with a null first move the entry only brings
    // this command into the history in its turn.
    QueueWrite(nullptr, cmd);
  }
  ResetRequestExtras();
  m_pending_command = cmd;
  return true;
}

// ------------------------------------------------------------------------ queued writes

void ProgramExecuteTask::QueueCorner(const CommandPtr& first, const CommandPtr& second) {
  std::unique_ptr<QueuedWrite> w(new QueuedWrite(first, second));
  // Request and file are copied because the corner may be decided, or its alarm raised, when the
  // compiler is already at later lines.
  w->request = m_compiler->m_motionInfo;
  w->file = m_compiler->CurCompilingFile();
  w->blending.reset(
      new CommandBlending(first, second, m_group_model, m_group_coord, 100, m_ignore_dir, false, "", ""));
  w->judged = m_corner_judge && m_trial_settings;
  if (w->judged) {
    Planning::CornerTrial::Settings settings = m_trial_settings();
    settings.speed_override = m_prog_override.get() / 100.0;
    // The corner before is handed over too, since the two share a move.
    w->blending->SetCornerTrial(settings, m_last_blending);
  }
  m_last_blending = w->blending;
  m_queued_writes.push_back(std::move(w));
  // Refers to the entry through the queue, as `w` is empty after the move. The entry is held by
  // pointer and keeps its address as the queue changes, which the judge needs while it works on
  // it.
  QueuedWrite& queued = *m_queued_writes.back();
  if (queued.judged) {
    m_corner_judge->Post(queued.work);
  } else {
    queued.Decide(nullptr);
  }
  SettleQueuedWrites(Settle::kDecided);
}

void ProgramExecuteTask::QueueWrite(const CommandPtr& first, const CommandPtr& second) {
  // A move written without a blend ends the chain, so the next corner is not tied to an older
  // blending.
  if (first) m_last_blending.reset();
  m_queued_writes.emplace_back(new QueuedWrite(first, second));
  SettleQueuedWrites(Settle::kDecided);
}

// Decides one corner, on the judge's thread with a trial or in the caller's with null. `accepted`
// tells that the zone was allowed, `executed` that a usable blend exists; SettleQueuedWrites
// chooses by these two what to write.
void ProgramExecuteTask::QueuedWrite::Decide(Planning::CornerTrial* trial) {
  // Nothing escapes to the judge's thread: a corner that cannot be decided runs unblended.
  try {
    accepted = blending->SetData(request);
  } catch (const std::exception& e) {
    LOG(ERROR) << "The zone after line " << first->GetLineNum() << " cannot be checked: " << e.what();
  } catch (...) {
    LOG(ERROR) << "The zone after line " << first->GetLineNum() << " cannot be checked";
  }
  if (!accepted) return;
  try {
    if (trial) {
      blending->Judge(*trial);
    } else {
      blending->Execute();
    }
    executed = true;
  } catch (const ERR::Error&) {
  } catch (const std::exception& e) {
    LOG(ERROR) << "The blend after line " << first->GetLineNum() << " cannot be built: " << e.what();
  } catch (...) {
    LOG(ERROR) << "The blend after line " << first->GetLineNum() << " cannot be built";
  }
  // A blend that was built but could not be profiled is treated like one that failed: the corner
  // becomes a stop corner.
  if (!executed || blending->ProfilingFailed()) Unblend();
}

void ProgramExecuteTask::QueuedWrite::Unblend() {
  // A stop corner: the first move runs to its point, the second from it. Done where the
  // corner is decided, before the next corner's work reads the second move.
  executed = false;
  // Undoes the cut at the corner: a first move 250 long that ended at 230 runs to 250 again, and
  // the second starts at 0.
  if (TrajectoryPtr t = first->GetTrajectory()) t->m_end_s = t->m_path_length;
  if (TrajectoryPtr t = second->GetTrajectory()) t->m_start_s = 0.0;
}

void ProgramExecuteTask::WithdrawQueuedCorners() {
  // All of them before waiting for any: the judge begins the next as it ends one.
  for (const std::unique_ptr<QueuedWrite>& w : m_queued_writes) {
    // Entries the judge gives back become stop corners. Those it does not stay judged, and must be
    // waited for before they are used or freed.
    if (w->judged && m_corner_judge->Withdraw(w->work)) {
      w->judged = false;
      w->withdrawn = true;
    }
  }
}

// Writes the queue from the front, in path order. kDecided stops at the first corner without a
// verdict, kAll waits for every verdict, and kAllAtOnce first withdraws what it can, giving up
// those blends to save the wait.
void ProgramExecuteTask::SettleQueuedWrites(Settle how) {
  if (how == Settle::kAllAtOnce) WithdrawQueuedCorners();
  while (!m_queued_writes.empty()) {
    QueuedWrite& w = *m_queued_writes.front();
    if (w.judged) {
      // Later corners may already be decided, but they stay behind this one, since their moves
      // follow it on the path.
      if (how == Settle::kDecided && !m_corner_judge->Done(w.work)) return;
      m_corner_judge->Wait(w.work);
    } else if (w.withdrawn) {
      // In order, once the corner before is decided: a stop corner, unchecked.
      w.accepted = true;
      // Marked as accepted so that no 50024 is reported; with `executed` cleared by Unblend, no
      // blend is written either.
      w.Unblend();
    }
    if (w.first) {
      // The first move goes out before its blend. The second only enters the history: it is still
      // pending or is the first move of the next entry, and is written from there.
      WriteCommand(w.first);
      if (w.blending && !w.accepted) {
        Report("50024", ALARM_SOURCE_PROGRAM, LineText(w.file, w.first->GetLineNum()), ALARM_LEVEL_MINOR);
      } else if (w.blending && w.executed && !w.blending->ProfilingFailed()) {
        WriteCommand(w.blending);
        AddToHistory(w.blending);
      }
      m_traj_sent = true;
    }
    AddToHistory(w.second);
    m_queued_writes.pop_front();
  }
}

// Discards the queue unwritten. Entries the judge kept must be finished before the clear, as it
// would otherwise work on freed objects.
void ProgramExecuteTask::DropQueuedWrites() {
  WithdrawQueuedCorners();
  for (const std::unique_ptr<QueuedWrite>& w : m_queued_writes) {
    if (w->judged) m_corner_judge->Wait(w->work);
  }
  m_queued_writes.clear();
}

ProgramExecuteTask::CommandPtr ProgramExecuteTask::LastMotionCommand() const {
  // Queued moves are newer than the history, which they join only when settled, so the back of the
  // queue is asked first. Null when there has been no move.
  if (!m_queued_writes.empty()) return m_queued_writes.back()->second;
  return m_command_history->empty() ? CommandPtr() : m_command_history->back();
}
