#pragma once

// Program execution of the motion task: the component "ProgramExecute" runs the motion
// task's program one line per cycle of its thread "PET" through the task's Compiler (a
// cycle that comes late runs the lines of the turns it lost),
// turns each motion request into a motion Command, blends it with the command before it
// and writes the trajectories on `traj_cmd` (to "PathLookahead"). It starts and restarts
// after a pause, steps forwards and backwards, stops (writing PERS values back), enters
// its error state on a program alarm, runs trap routines, moves the program pointer and
// supervises search moves.
//
// Threads: updateHook runs on "PET". The operations run in their callers' threads; the
// project load, the program-pointer moves, startHook and stopHook are serialised by one
// mutex (m_mutex) and are used only while the cycle is stopped. The newest motion
// command is kept back (m_pending_command) until the next one decides about its zone, so
// trajectories reach the port one command late; where a corner judge decides the zone,
// once its verdict is in (m_queued_writes): the judge's thread writes them itself between
// two cycles, holding m_cycle_mutex (a cycle holds it throughout) and m_mutex. A search's
// start trigger and its find, fired in real-time cycles, only post to the search worker,
// whose thread stops and restarts the program (SearchWorker).
//
// Units: joint values on the ports in radians and metres; language joint targets in
// degrees and millimetres (seventh value the external axis).

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_record.h"
#include "channel/program/program_control.h"
#include "channel/program/search_worker.h"
#include "command/command.h"
#include "command/command_blending.h"
#include "command/corner_judge.h"
#include "command/rob_info.h"
#include "compiler/routine_runtime.h"
#include "compiler/symbol_record_struct.h"
#include "planning/corner_trial.h"
#include "planning/trajectory_new.h"
#include "safety/operator_stops.h"
#include "util/late_cycles.h"

class AlarmManager;
class Compiler;
class MechanicalUnit;
class MechGroupCoord;
class SymbolRecord;
class Task;
struct VariableDeclareInfo;
namespace Model {
class MechGroupModel;
}  // namespace Model

// The interpreter of a program task (defined with the task component).
Compiler* TaskCompiler(Task& task);

class ProgramExecuteTask : public ProgramControl {
 public:
  typedef boost::shared_ptr<Command> CommandPtr;
  typedef boost::shared_ptr<Planning::TrajectoryNew> TrajectoryPtr;
  typedef std::map<int, boost::shared_ptr<Task>> TaskList;

  // Commands kept in a history (restart, backward step).
  static constexpr size_t kHistoryLimit = 250;
  // Trajectories the connection to the look-ahead holds. A line is compiled only while
  // those not yet taken leave room for every trajectory one line may write (a home move
  // writes one per order), so that none is refused while the look-ahead comes late.
  static constexpr int kTrajectoryBuffer = 50;
  static constexpr int kTrajectoriesOfALine = 10;
  // End results of the compile step counted before a program end is confirmed.
  static constexpr int kEndConfirmCount = 20;
  // Tolerance [rad, m] below which the pause angle counts as the current position.
  static constexpr double kRegainTolerance = 0.0006;
  static constexpr double kDegPerRad = 57.29577951308232;
  // Attempts of UpdateCurPosition to read joints within the limits (1 ms apart).
  static constexpr int kPositionAttempts = 120;
  // Line number of the regain trajectory.
  static constexpr int kRegainLine = -3;

  // `arm` defaults to the interpreter's unit (mechanical unit 0 of the controller);
  // `alarms` to the process-wide intake. The three pointers are borrowed.
  ProgramExecuteTask(const std::string& name, double period, double command_period, MechGroupCoord* group_coord,
                     Compiler* compiler, Model::MechGroupModel* group_model, AlarmManager* alarms = nullptr);
  ~ProgramExecuteTask() override;

  // Configuration time: the judge whose trial decides whether a corner runs blended or as a
  // stop corner (not owned; null, the default: every corner the blending command accepts is
  // blended), and where it reads the motion planner's generator settings (any thread).
  void SetCornerJudge(CornerJudge* judge, std::function<Planning::CornerTrial::Settings()> settings);

  // --- framework hooks --------------------------------------------------------------------
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

  // --- operations (callers' threads) ----------------------------------------------------------
  bool IsPETRunning();
  SymbolRecord* SearchVariableSymbol(const VariableDeclareInfo& info);
  bool StartProgram() { return start(); }
  bool StopProgram() { return stop(); }
  bool SearchVariableSymbolTest(int number, const std::string& task, const std::string& second,
                                const std::string& name);
  bool UpdateCurPosition();
  void PrintCurPostion();
  void GotoErrorState(std::string code, std::string text, ALARM_LEVEL level);
  void SetupStartPointTrigger(const std::function<bool()>& action);

  // --- also used by the motion task and the tests --------------------------------------------
  void GotoErrorState(const std::string& code, int line, ALARM_LEVEL level);
  void GotoPauseState(PAUSE_TYPE type) { m_pause_type = type; }
  void PurgePETCache();
  bool CheckSearchLPause() const { return m_searchl_pause.load(); }
  void OutSearchL() { m_searchl_active = false; }
  void SetupEndPointTrigger(const std::function<bool()>& action, double time);

  // --- own attributes (peers bind them by name) ------------------------------------------------
  int m_first_motion_line_num = 0;
  bool m_stop_adv_run_flag = false;
  bool m_dovra_connect_state = false;
  bool m_is_running_regain_path = false;
  bool m_interrupt_compiling_flag = false;
  int m_left_traj_in_trap = 0;
  bool m_paused_in_fc_act_mode = false;

  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::OutputPort<TrajectoryPtr> m_traj_cmd_port;

 protected:
  // One line of the interpreter forwards or backwards. Seams for the tests that stand in
  // for statements the language does not have yet; the real ones call the Compiler.
  virtual int RunCompilerLine(bool advance);
  virtual int RunCompilerLineBackward();

  // --- program control hooks --------------------------------------------------------------
  void ClearRunState() override { PurgePETCache(); }
  void RaiseError(const std::string& code, const std::string& text) override {
    GotoErrorState(code, text, ALARM_LEVEL_ERROR);
  }
  void StepForward() override;
  void StepBackward() override { BackwardStep(); }
  void BeforeStep() override;
  void HaltForError() override;
  void StopOthersAfterError() override;
  void AfterInterruptsCleared() override;
  void BeforeProjectLoad() override;
  void ResetAcceleration() override;
  void ResetOwnState() override;
  void BeforeReload() override;
  void BeforeLineMove() override { m_pause_type = PAUSE_TYPE_PAUSED; }
  bool AfterLineMove() override;
  bool RunningAhead() override { return m_task_running_state.get() != 0; }

  // --- run cycle ------------------------------------------------------------------------------
  // One line of the cycle, with the checks before it; true when the line ran through (it did
  // not wait, end the program, stop or fail) or a turn of a timed wait was counted, and a late
  // cycle may run the next: the turns it lost count off the wait as they would have on time,
  // and what follows the wait runs in those left.
  bool RunLine();
  // A cycle runs a line for each turn of the schedule its step stands for (util::CycleTurns):
  // where the thread gets its CPU seldom, a line per step it got would leave the robot
  // without written moves; the lines of the lost turns keep the pace of a thread that gets
  // its CPU in time, and never more lines than turns have passed.
  bool m_ran_last_cycle = false;  // the last step that stood for a turn ran a line or counted a wait's turn
  // True when `cmd` is to be processed; `went_on` when the line ran through.
  bool ProcessCompile(CommandPtr& cmd, bool& went_on);
  // False while the line waits (`wait_counted`: a turn of a timed wait was counted off it).
  bool ProcessStopAdvance(bool& wait_counted);
  bool ScanPlannerState();
  int CompileLine(Command*& cmd);
  bool ExecuteCommand(CommandPtr& cmd);
  bool ProcessCommand(CommandPtr& cmd);
  // Writes the command's trajectories on traj_cmd (home orders from `first_order` on).
  void WriteCommand(const CommandPtr& cmd, int first_order = 0);
  // Writes and releases the pending command; true when there was one.
  bool FlushPendingCommand();
  // Every trajectory of program execution goes out here, so that it is counted, and in
  // order: one the port has no room for waits in m_unsent with those after it.
  void SendTrajectory(const TrajectoryPtr& traj);
  // Writes what waits in m_unsent while the port has room (each cycle, before a line).
  void SendUnsent();
  // What waits for the port goes with what the look-ahead's input is emptied of.
  void DropUnsent();
  // Trajectories the look-ahead holds, those still waiting in the port for it and those
  // waiting for room there.
  int TrajectoriesAhead();
  // Those still waiting in the port (0 where the look-ahead does not count what it took).
  int TrajectoriesInThePort();
  void AddToHistory(const CommandPtr& cmd);
  // The one-shot extras of the motion request back to none (after every command).
  void ResetRequestExtras();
  Command* BuildCommand(RobInfo& request, int line, const std::string& file, const std::string& routine,
                        const CommandPtr& previous, int percent, bool for_step);
  int ProcessConnectionStart(int line);
  bool ConfirmProgramEnd();

  // --- start, restart, step ------------------------------------------------------------------
  bool ForwardStep();
  void RestartInterrupted();
  void RePositionTo(int line);
  void JumpCurrentRoutine(unsigned line);
  int BackwardStep();
  bool GenerateCommand(CommandPtr& slot, RobInfo& request, int line, bool release_triggers);
  bool GenerateBackwardCommand(CommandPtr& slot, RobInfo& previous, RobInfo& request, int line);
  bool SendStepCommand();
  int FinishBackwardStep();

  // --- position -----------------------------------------------------------------------------
  void GetCurrentJointPos(Joint_Pos_Struct& pos);
  int RegainPath(KDL::JntArray& target, int line);
  void ComputeCurrentPose();

  // --- interrupts ---------------------------------------------------------------------------
  void ProcessInterruptIfAny();
  bool WaitRobotToStopDuringInterrupt();
  void ResumeAfterInterrupt();
  int ProcessTrapStatement(int kind, int line);

  // --- search supervision ----------------------------------------------------------------------
  void SetupSearchSuperviseTrigger();
  void CancelSearchSuperviseTrigger();
  void ExecTriggerImmediately();
  // The search worker's, for the find of the search set up in `slot`.
  void SearchFound(unsigned slot);
  // Runs on the search worker: stores the point, stops, waits and restarts, unless an
  // operator's stop has come since `m_search_ticket`.
  void SearchStopAndRestart(boost::shared_ptr<SymbolRecord> target, std::string tool, std::string wobj,
                            int stop_mode);
  // One start of the search's program (its answer in `result`); false also where a stop
  // came since `ticket` (a start it overtook is stopped again).
  bool SearchRestart(safety::OperatorStops::Ticket ticket, int& result);
  void JoinSearchWorker();

  void Log(int level, const std::string& text);
  bool RobotTypeWithoutFc() const;
  bool ForceControlEnabled();

  // --- construction data ---------------------------------------------------------------------
  double m_command_period;
  MechGroupCoord* m_group_coord;
  Model::MechGroupModel* m_group_model;
  MechanicalUnit* m_arm;
  unsigned m_total_axis = 0;
  std::vector<double> m_actual_joints;
  KDL::JntArray m_cur_joints;
  KDL::Frame m_cur_frame = KDL::Frame::Identity();
  unsigned m_track_index = 0;
  unsigned m_robot_index = 0;
  bool m_has_track = false;
  unsigned m_robot_joint_num = 0;
  std::vector<double> m_max_stroke;
  std::vector<double> m_min_stroke;
  bool m_ignore_dir = false;
  std::deque<CommandPtr> m_executed_commands;
  std::deque<CommandPtr> m_trap_commands;
  std::deque<CommandPtr>* m_command_history;
  RobInfo m_command_context;

  // --- run state -----------------------------------------------------------------------------
  // A line refused while it was compiled ahead of the robot (its alarm at the error level)
  // stops the program only where the program would have been when it ran the line: once
  // the motion handed on before it has come to its end. Its alarm waits here until then.
  struct RefusedLine {
    bool waiting = false;
    std::string code;
    std::string text;
  };
  RefusedLine m_refused_line;
  bool m_compiling_line = false;  // inside the compile step of a line (updateHook)
  // True when the alarm is to wait: a line refused in its compile step while motion is ahead.
  bool HoldRefusal(const std::string& code, const std::string& text);
  // The motion before the refused line runs out and rests on its last point; then the alarm
  // and the error state. True while it still runs.
  bool RunOutBeforeRefusedLine();
  void RaiseRefusedLine();
  CommandPtr m_pending_command;
  // Commands that wait to go out. A corner's blend is built and decided on the judge's
  // thread while this one goes on compiling: a zoned line then costs this thread what a line
  // without a zone costs, one turn on its CPU, however long the judge takes (waiting for each
  // verdict would cost it a second turn, and where the thread gets its CPU seldom, that turn
  // comes late). The first command of each corner waits here for its verdict, and a command
  // written unblended waits behind them; they go out in order as the verdicts come in, from
  // the judge's thread (SettleFromJudge) or at the start of a cycle, and all of them wherever
  // the cycle does more than compile its next line, writes its pending command or stops. A
  // verdict never waits for this thread's next turn on its CPU, which may come late.
  struct QueuedWrite {
    // `first` (may be null) goes out, then `second` goes into the history.
    QueuedWrite(CommandPtr a, CommandPtr b) : first(std::move(a)), second(std::move(b)) {}
    // The blending's checks and its blend, with its trial where one is given; a corner that is
    // not blended gets its moves back to their ends.
    void Decide(Planning::CornerTrial* trial);
    void Unblend();
    CommandPtr first, second;
    boost::shared_ptr<CommandBlending> blending;  // null: `first` goes unblended
    RobInfo request;                              // of the second line, as the checks read it
    std::string file;                             // compiled then, for the alarm of a refused zone
    bool judged = false;                          // posted to the judge (and not withdrawn)
    bool withdrawn = false;                       // taken back from the judge before it began
    bool accepted = false, executed = false;
    CornerJudge::Work work{[this](Planning::CornerTrial& trial) { Decide(&trial); }};
  };
  std::deque<std::unique_ptr<QueuedWrite>> m_queued_writes;
  // The compile step waits while this many wait (a cycle of this thread compiles a line; the
  // judge may take some of them for a corner).
  static constexpr std::size_t kQueuedWriteLimit = 8;
  // The corner of `first` (with its zone) and `second`: posted to the judge, or, without one,
  // decided here.
  void QueueCorner(const CommandPtr& first, const CommandPtr& second);
  // `first` unblended, behind what waits (at once where nothing does).
  void QueueWrite(const CommandPtr& first, const CommandPtr& second);
  enum class Settle { kDecided, kAll, kAllAtOnce };
  // Writes the queued commands in order: those whose verdicts are in (kDecided), all of them
  // (kAll: waits for the verdicts), or all at once (kAllAtOnce: a corner the judge has not
  // begun runs as a stop corner, so that a stop waits only for what the judge has begun).
  void SettleQueuedWrites(Settle how);
  // What is queued goes without being written (once the judge no longer works on it).
  void DropQueuedWrites();
  // The queued corners the judge has not begun are taken back from it.
  void WithdrawQueuedCorners();
  // On the judge's thread after each verdict: the decided writes go out, unless a cycle or
  // an operation is under way (the cycle settles as it ends, the next one at its start).
  void SettleFromJudge();
  void Cycle();  // updateHook's work, under m_cycle_mutex
  std::mutex m_cycle_mutex;
  std::atomic<bool> m_settle_wanted{false};  // a verdict came while the locks were taken
  // The last motion command of the history, also while it waits in the queue.
  CommandPtr LastMotionCommand() const;
  CornerJudge* m_corner_judge = nullptr;
  std::function<Planning::CornerTrial::Settings()> m_trial_settings;
  // The blending of the last corner queued (null after a command written unblended): the
  // corner before, as the trial of the next one begins with it where it was blended.
  boost::shared_ptr<CommandBlending> m_last_blending;
  CommandPtr m_step_command;
  bool m_traj_sent = false;
  std::atomic<bool> m_searchl_active{false};
  std::atomic<bool> m_searchl_pause{false};
  int m_last_step_direction = 0;
  int m_restart_count = 0;
  int m_restart_home_order = 0;
  int m_path_stored = 0;
  bool m_trap_motion_enabled = false;
  bool m_wait_robot_stop = false;
  // A search set up, by the slot its find names.
  struct SearchJob {
    boost::shared_ptr<SymbolRecord> target;
    std::string tool;
    std::string wobj;
    int stop_mode = 0;
  };
  // The search's side off the real-time threads (made at the first search) and the searches
  // set up for it; the mutex guards both and the count (program execution, the worker, the
  // task's end; never a real-time thread).
  std::unique_ptr<SearchWorker> m_search_worker;
  std::array<SearchJob, SearchWorker::kSearches> m_search_jobs;
  unsigned m_searches = 0;
  std::mutex m_search_mutex;
  // Taken when a search's motion begins and whenever the program starts (a stopped search
  // goes on): an operator's stop counted since ends the search with its program stopped.
  std::atomic<safety::OperatorStops::Ticket> m_search_ticket{0};
  util::LateCycles m_late_cycles{"PET"};  // tests only: cycles made late on purpose

  // --- bindings (configureHook) ---------------------------------------------------------------
  RTT::Attribute<std::string> m_active_robot_name;
  RTT::Attribute<int> m_mech_type;
  RTT::OperationCaller<KDL::JntArray()> m_get_pause_angle;
  RTT::OperationCaller<bool()> m_check_in_blending;
  RTT::OperationCaller<int()> m_get_left_traj_num;
  // Bound where the look-ahead reports what it took; without it a trajectory written but
  // not yet taken is not seen.
  RTT::OperationCaller<unsigned long long()> m_get_taken_traj_num;
  unsigned long long m_traj_written = 0;
  // Written after the port was full: a restart writes every command the robot had not yet
  // run, which can be more than the port holds.
  std::deque<TrajectoryPtr> m_unsent;
  RTT::OperationCaller<void()> m_stop_move;
  RTT::OperationCaller<bool()> m_start_move;
  RTT::OperationCaller<void(const KDL::JntArray&)> m_set_prog_pause_angle;
  RTT::OperationCaller<bool()> m_planner_moving;
  RTT::OperationCaller<int(const Joint_Pos_Struct&, const std::string&, const std::string&, Rob_Pos_Struct&)>
      m_calculate_robtarget;
  RTT::OperationCaller<int(const Rob_Pos_Struct&, const std::string&, const std::string&, Joint_Pos_Struct&)>
      m_calculate_jointtarget;
  RTT::OperationCaller<void()> m_clear_trajectory_buffer;
  RTT::OperationCaller<bool()> m_is_servo_reached_target;
  RTT::OperationCaller<void()> m_reset_collision_caller;
  RTT::OperationCaller<void()> m_stop_move_temporary;
  RTT::OperationCaller<void()> m_clear_path_look_ahead_trajectory;
  RTT::OperationCaller<void()> m_rest_box_limit_caller;
  RTT::OperationCaller<void()> m_stash_box_limit_caller;
  RTT::OperationCaller<void()> m_recover_box_limit_caller;
  RTT::OperationCaller<void()> m_planner_reset_move_caller;
  RTT::OperationCaller<std::vector<double>&()> m_get_joint_pos_threshold_caller;  // the hardware's, by reference
  RTT::OperationCaller<void(int, int)> m_acc_set_caller;
  RTT::OperationCaller<void()> m_fc_task_stop_caller;
  RTT::OperationCaller<void()> m_fc_pause_caller;
  RTT::OperationCaller<bool()> m_simple_message_server_is_running;
  RTT::OperationCaller<void()> m_interpolator_clear_error;
  RTT::OperationCaller<TaskList&()> m_get_task_list_caller;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::OperationCaller<void()> m_prog_quick_stop_caller;
  RTT::OperationCaller<void()> m_prog_estop_caller;
  RTT::OperationCaller<int(char*)> m_prog_start_caller;
  RTT::Attribute<int> m_prog_override;
  RTT::OperationCaller<bool()> m_check_prog_is_running;
  RTT::Attribute<bool> m_pause_angle_valid;
  RTT::Attribute<int> m_move_line;
  RTT::Attribute<std::string> m_move_routine_name;
  RTT::Attribute<std::string> m_prog_execute_file;
  RTT::Attribute<int> m_prog_execute_line_num;
  RTT::Attribute<int> m_planner_state;
  RTT::Attribute<bool> m_is_need_compile;
  RTT::Attribute<long long> m_current_timestamp;
  RTT::Attribute<int> m_sampled_point_num;
  RTT::Attribute<bool> m_track_enable;
  RTT::Attribute<bool> m_conveyor_enable;
  RTT::Attribute<bool> m_fc_enable;
  RTT::Attribute<bool> m_is_fc_act;
  RTT::Attribute<bool> m_restart_program;
  RTT::Attribute<double> m_rollback_stop_s;
  RTT::Attribute<bool> m_stop_move_flag;
  RTT::Attribute<int> m_motion_state;
  RTT::Attribute<double> m_dovra_connect_timeout;
  RTT::Attribute<bool> m_dovra_connect_timeout_flag;
  RTT::Attribute<bool> m_interpolator_error_flag;
  RTT::Attribute<int> m_collision_state;
  RTT::TaskContext* m_lookahead_peer = nullptr;
};
