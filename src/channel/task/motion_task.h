#pragma once

// The motion task "MotionTask": the program task that moves the robot. It owns the motion
// chain it builds (program execution "ProgramExecute", the path sampler with its
// constraint solver, "PathLookahead", "MotionPlanner", path collision detection and, for
// robot types 1 and 2, force control, and the converter of old programs), wires it into
// the controller when it is configured, drives program execution and the planner together
// for every program operation of the task manager, answers whether the robot is busy and
// keeps the manual settings (jog speed, step override, axis mode).
//
// Force control whose parameters cannot be loaded is left out (logged): a peer of the same
// name stands in for it, otherwise its connections and bindings are left out.
//
// Threads: no thread of its own (a sequential activity). Its hooks run in the start-up
// thread, its operations in their callers' threads; the task manager does not run two
// program operations of the motion task at the same time. Stops wait (bounded, about
// 2 s) for program execution to stop.

#include <memory>
#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>

#include "channel/robot/mechanical_unit.h"
#include "channel/program/program_records.h"
#include "channel/task/task.h"
#include "model/load_inertia.h"

class AlarmManager;
class CollisionDetectionComponent;
class CornerJudge;
class ForceControlComponent;
class MotionPlanner;
class OldCodeConversion;
class PathLookahead;
class ProgramExecuteTask;
class SymbolRecord;
class SymbolTable;
namespace Planning {
class ConstraintSolverNew;
class PathSamplerNew;
}  // namespace Planning

class MotionTask : public Task {
 public:
  // Why the robot counts as busy (GetProgStatusCause).
  enum BusyCause : int {
    kNotBusy = 0,
    kProgramRunning = 1,
    kDragReplay = 2,
    kTimeBasedReplay = 3,
    kDynamicIdentification = 4,
    kLoadIdentification = 5,
    kMoving = 6,
  };
  // GetProgState.
  enum ProgState : int { kProgNoProject = 0, kProgBusy = 1, kProgIdle = 2 };
  // Results of the project loads and pointer moves besides those of program execution.
  enum MotionResult : int {
    kLoadBusy = 2,
    kLoadFailed = 4,
    kPointerBusy = 1,
    kLineBusy = -2,
  };
  // Polls of program execution while a stop waits for it, 1 ms apart.
  static constexpr int kStopPolls = 2000;

  // `table` holds "INTERP_PERIOD"; `robot` defaults to mechanical unit 0 of the controller
  // (required); `alarms` to the process-wide intake. Throws std::invalid_argument without
  // a robot and std::bad_alloc when the sampler's storage cannot be had.
  MotionTask(const std::string& name, SymbolTable* table, MechanicalUnit* robot = nullptr,
             AlarmManager* alarms = nullptr);
  ~MotionTask() override;

  bool configureHook() override;
  bool startHook() override;
  void updateHook() override {}

  // --- program control (the task manager's per-task steps) -----------------------------------
  bool EntryRoutineReady() override;
  bool IsPPtoMain() override;
  int ProgramReset() override;
  void ProgramStartByCommand() override;
  void ProgramStartByForegroundTask() override;
  void ProgramStopByCommand() override;
  void ProgramQuickStopByCommand() override;
  void ProgramStopByForegroundTask() override;
  void ProgramEStop() override;
  void ProgramStopAnyWay() override;
  bool IsTaskRunning() override;
  bool IsTaskConstantRunning() override;
  int LoadProject(const std::string& path) override;
  int LoadBoundProject() override;
  int ProgramPointerToMain() override;
  int ProgramPointerToRoutine(const RoutineInfo& info) override;
  int PPToLine(const std::string& file, int line) override;
  bool GetProgramPointer(ProgramPointer& pointer) override;
  bool GrammarCheck() override;
  void StopBeforeRelease() override;
  void StopProgramExecution() override;

  // Sends the program's stop and the planner's emergency stop; nothing else.
  void MotionEStopMove();
  int PPToRoutineTest(const std::string& module, const std::string& routine);
  void ShowProgramPointer();

  // --- busy tests ----------------------------------------------------------------------
  bool MUBusy();
  bool IsRobotBusy();
  int GetProgState();
  int GetProgStatusCause() const { return m_prog_status_cause; }

  // --- manual settings and services -------------------------------------------------------
  void SetJogSpeedPercent(int percent);
  void SetStepOverride(int value);
  void SetAxisMode(int mode);
  void GetManuConfig(ManuParaCfg& cfg);
  bool GetCurLoadInertia(Model::LoadInertia& inertia);
  void ConvertOldCodeAndDB();
  bool SetInputSignalRegPattern(const boost::regex& pattern);

  // --- the chain ----------------------------------------------------------------------
  ProgramExecuteTask* GetProgramExecute() { return m_prog_execute_task.get(); }
  PathLookahead* GetPathLookahead() { return m_path_lookahead.get(); }
  MotionPlanner* GetMotionPlanner() { return m_motion_planner.get(); }
  Planning::ConstraintSolverNew* GetConstraintSolver() { return m_constraint_solver.get(); }
  // "CollisionDetectionComponent", made with the chain.
  CollisionDetectionComponent* CollisionDetection() { return m_collision_detection.get(); }
  // "ForceControlComponent": the built one, else a peer standing in; null when neither.
  RTT::TaskContext* ForceControl();
  // The one this task made (arms of types 1 and 2), else null.
  ForceControlComponent* GetForceControl() { return m_force_control.get(); }
  MechanicalUnit* GetRobot() { return m_robot; }
  const std::vector<double>& CurrentJointPositions() const { return m_cur_joint_pos; }
  double Period() const { return m_period; }

 private:
  struct SamplerDeleter {
    void operator()(Planning::PathSamplerNew* sampler) const;
  };

  bool ArmTypeWithForceControl();       // arm model's type is 1 or 2
  bool ForceControlType();              // controller's "mechType" is none of 9 to 12
  bool WithoutForceControlType() { return !ForceControlType(); }
  // The components the configuration wires: the chain's and the peers it needs.
  struct Wiring {
    RTT::TaskContext* hw;
    RTT::TaskContext* load_ident;
    RTT::TaskContext* dyn_ident;
    RTT::TaskContext* drag_replay;
    RTT::TaskContext* arm;
    RTT::TaskContext* pet;
    RTT::TaskContext* lookahead;
    RTT::TaskContext* planner;
    RTT::TaskContext* collision;
  };
  bool ConnectChainPeers(const Wiring& w);
  void ConnectChainPorts(const Wiring& w);
  bool BindChain(const Wiring& w);
  void InstallResetHandlers();
  bool ProgramExecutionRunning();
  void WaitProgramExecutionStopped();
  void StopProgramAndMotion(RTT::OperationCaller<void()>& planner_stop, int running_state);
  // Stop or quick stop by command, with `planner_stop` for the motion.
  void StopByCommand(RTT::OperationCaller<void()>& planner_stop);
  // The planner is under way (state 1 or 2) while a cycle steps it: the hardware steps it
  // in its own cycle, which ends in the fault state (robot state 5), so the state of
  // motion the planner had then is not taken for a motion.
  bool PlannerMoving();
  bool IdentificationRunning();
  bool MultiTasking();
  // A program-pointer move of the motion task: busy refusals, then pause 0, step mode,
  // reset of the planner.
  int PreparePointerMove();
  // Resets the planner; waits for it while the planner runs.
  void ResetPlanner();
  void SetPauseType(int type) { m_pause_type.set(type); }
  void SetInterruptCompiling(bool on);
  bool SaveSystemInt(const char* name, int value, const char* failure);

  RTT::Attribute<int> m_planner_state;
  RTT::Attribute<int> m_rob_state;  // the arm's "robot_state"; unbound for a unit without one
  RTT::Attribute<int> m_move_line_num;
  RTT::Attribute<int> m_prog_execute_line_num;
  RTT::Attribute<std::string> m_prog_execute_file;
  RTT::Attribute<int> m_collision_state;
  RTT::Attribute<bool> m_drag_replay_flag;
  RTT::Attribute<bool> m_fc_enable;
  RTT::Attribute<int> m_mech_type;

  RTT::OperationCaller<bool()> m_pet_running_caller;
  RTT::OperationCaller<void()> m_prog_reset;
  RTT::OperationCaller<int(const std::string&)> m_load_prog_caller;
  RTT::OperationCaller<bool(const std::string&, int)> m_set_execute_line_caller;
  RTT::OperationCaller<bool()> m_is_pet_ready_caller;
  RTT::OperationCaller<bool()> m_is_pp_to_main;
  RTT::OperationCaller<int()> m_pp_to_main_caller;
  RTT::OperationCaller<int(const RoutineInfo&)> m_pp_to_routine_caller;
  RTT::OperationCaller<int(SymbolRecord*)> m_save_symbol_value_caller;
  RTT::OperationCaller<bool()> m_pet_start_caller;
  RTT::OperationCaller<bool()> m_pet_stop_caller;
  RTT::OperationCaller<bool()> m_start_move_caller;
  RTT::OperationCaller<void()> m_stop_move_caller;
  RTT::OperationCaller<void()> m_quick_stop_move_caller;
  RTT::OperationCaller<void()> m_estop_move_caller;
  RTT::OperationCaller<void()> m_reset_move_caller;
  RTT::OperationCaller<bool(std::string&, unsigned int&)> m_get_advance_line;
  RTT::OperationCaller<bool()> m_dync_ident_is_running;
  RTT::OperationCaller<bool()> m_load_ident_is_running;
  RTT::OperationCaller<int(unsigned char)> m_set_motor_control_mode;
  RTT::OperationCaller<bool()> m_is_running_drag_replay_time_based;
  RTT::OperationCaller<void()> m_breaking_dynamic_ident_caller;
  RTT::OperationCaller<void()> m_breaking_load_ident_caller;

  SymbolTable* m_system_variable_table;
  MechanicalUnit* m_robot;
  double m_period = 0.004;
  // Destroyed in reverse order: the components before the sampler and solver they use;
  // the task's interpreter (owned by the base) outlives program execution.
  std::unique_ptr<Planning::ConstraintSolverNew> m_constraint_solver;
  std::unique_ptr<Planning::PathSamplerNew, SamplerDeleter> m_path_sampler;
  std::unique_ptr<OldCodeConversion> m_old_code_conversion;
  std::unique_ptr<PathLookahead> m_path_lookahead;
  std::unique_ptr<MotionPlanner> m_motion_planner;
  std::unique_ptr<CollisionDetectionComponent> m_collision_detection;
  std::unique_ptr<ForceControlComponent> m_force_control;  // arms of types 1 and 2
  std::unique_ptr<CornerJudge> m_corner_judge;              // program execution's corners
  std::unique_ptr<ProgramExecuteTask> m_prog_execute_task;
  std::vector<double> m_cur_joint_pos;

  int m_jog_percent = 100;
  int m_step_override = -1;
  int m_axis_mode = 0;
  int m_prog_status_cause = kNotBusy;
};
