// The motion task: construction of the motion chain, its interface, the start hook and
// the manual settings. Configuration is in motion_task_configure.cpp, program control in
// motion_task_program.cpp.

#include "channel/task/motion_task.h"

#include <cstdlib>
#include <iostream>
#include <new>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <glog/logging.h>

#include "channel/robot/channel_control.h"
#include "channel/channel_settings.h"
#include "channel/force/force_control_component.h"
#include "channel/motion/motion_planner.h"
#include "channel/motion/path_lookahead.h"
#include "channel/program/program_execute_task.h"
#include "channel/supervision/collision_detection_component.h"
#include "command/corner_judge.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/tool_manager.h"
#include "database/old_code_conversion.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/constraint_solver.h"
#include "planning/corner_trial.h"
#include "planning/path_sampler.h"
#include "util/path/fixed_path.h"
#ifndef VARNOS_SIX_AXIS
#include "channel/motion/motion_planner_four.h"
#include "channel/motion/path_lookahead_four.h"
#endif

namespace {

// The database the old-data conversion copies aside first, and the copy.
constexpr const char* kDatabase = "/home/tovik/nfs_space/varnos.db";
constexpr const char* kDatabaseBackup = "/home/tovik/nfs_space/varnos.db.tcp_changed_bak";
constexpr const char* kWorkspaceFolder = "/home/tovik/nfs_space/workspace";

// Runs in the constructor's initialiser list, before the base is built, so a unit without its
// models stops construction before any component exists. It is also why the constructor body uses
// the arm model, group and coordinates without testing them, while the track model, not required
// here, is tested at each use.
MechanicalUnit* RequireRobot(MechanicalUnit* robot) {
  MechanicalUnit* unit = robot ? robot : ChannelControl::Instance()->GetMU(0);
  if (!unit || !unit->GetRobotModel() || !unit->GetMechGroupModel() || !unit->GetMechGroupCoord()) {
    throw std::invalid_argument("MotionTask needs mechanical unit 0 with its robot model and motion group");
  }
  return unit;
}

}  // namespace

// The sampler is built by placement new in storage from posix_memalign, so a plain delete would
// not match: the destructor is called by hand and the storage goes back through free.
void MotionTask::SamplerDeleter::operator()(Planning::PathSamplerNew* sampler) const {
  if (!sampler) return;
  sampler->~PathSamplerNew();
  std::free(sampler);
}

MotionTask::MotionTask(const std::string& name, SymbolTable* table, MechanicalUnit* robot, AlarmManager* alarms)
    : Task(name, true, RequireRobot(robot), alarms), m_system_variable_table(table), m_robot(m_unit) {
  ReadSystemInt("AXIS_MODE", m_axis_mode);
  ReadSystemInt("STEP_OVERRIDE", m_step_override);
  ReadSystemInt("SPEED_OVERRIDE", m_jog_percent);
  // The period comes from the table passed in, and only if the entry is a double with a value.
  // This class has its own m_period, which hides the base's member, so the fallback has to copy
  // Task::m_period explicitly.
  SymbolRecord* period = table ? table->GetMemberPtr("INTERP_PERIOD") : nullptr;
  if (period && period->GetType() == kTypeDouble && period->GetValue()) {
    m_period = *static_cast<const double*>(period->GetValue());
  } else {
    m_period = Task::m_period;
    LOG(WARNING) << "MotionTask: no INTERP_PERIOD in the given table, the period is " << m_period << " s";
  }

  Model::MechGroupModel* group = m_robot->GetMechGroupModel();
  MechGroupCoord* coord = m_robot->GetMechGroupCoord();
  Model::MechUnitModel* arm = m_robot->GetRobotModel();
  Model::MechUnitModel* track = m_robot->GetTrackModel();
  const std::vector<unsigned int> unit_joints = m_robot->GetMuJointNum();
  const unsigned arm_joints = arm->GetJointNum();
  // The joint count covers the arm and the track together: a 6-joint arm on a 1-joint track gives
  // 7, without a track 6. The look-ahead and m_cur_joint_pos are sized with it.
  const unsigned joints = arm_joints + (track ? track->GetJointNum() : 0u);

  m_prog_execute_task.reset(
      new ProgramExecuteTask("ProgramExecute", m_period, m_period, coord, m_compiler.get(), group, alarms));
  if (ArmTypeWithForceControl()) {
    // Without its parameters there is no force control: the rest of the chain still moves
    // the robot.
    try {
      m_force_control.reset(new ForceControlComponent(arm, m_period, alarms));
    } catch (const std::exception& e) {
      LOG(ERROR) << "MotionTask: ForceControlComponent cannot be made (" << e.what()
                 << "); the motion chain goes without it";
    }
  }
#ifdef VARNOS_SIX_AXIS
  // The solver has to exist before the sampler and the corner trial below, since both are given
  // its raw pointer.
  m_constraint_solver.reset(new Planning::ConstraintSolverNew(static_cast<int>(arm->m_mech_unit_type),
                                                              std::vector<double>(arm->m_coupling_factors)));
#else
  m_constraint_solver.reset(new Planning::ConstraintSolverNew());
#endif
  void* storage = nullptr;
  // posix_memalign reports failure by its return value, not by an exception, so the result is
  // turned into bad_alloc here.
  if (posix_memalign(&storage, 16, sizeof(Planning::PathSamplerNew)) != 0 || !storage) throw std::bad_alloc();
  try {
    m_path_sampler.reset(new (storage) Planning::PathSamplerNew(group, m_constraint_solver.get(), coord));
  } catch (...) {
    // If the sampler's constructor throws, m_path_sampler has not taken the storage yet and its
    // deleter will not run, so the storage is freed here before the exception goes on.
    std::free(storage);
    throw;
  }
#ifdef VARNOS_SIX_AXIS
  m_path_lookahead.reset(new PathLookahead("PathLookahead", m_path_sampler.get(), m_period, joints, unit_joints));
  m_motion_planner.reset(
      new MotionPlanner("MotionPlanner", group, m_period, track ? 1 : 0, unit_joints, coord));
#else
  // In this build the track decides only the look-ahead: with a track the general PathLookahead is
  // used, without one the four-axis class. The planner is the four-axis class in both cases and
  // learns about the track from its 1 or 0 argument.
  if (track) {
    m_path_lookahead.reset(new PathLookahead("PathLookahead", m_path_sampler.get(), m_period, joints, unit_joints));
  } else {
    m_path_lookahead.reset(
        new PathLookaheadFour("PathLookahead", m_path_sampler.get(), m_period, joints, unit_joints));
  }
  m_motion_planner.reset(
      new MotionPlannerFour("MotionPlanner", group, m_period, track ? 1 : 0, unit_joints, coord));
#endif
  // Program execution runs a corner as a stop corner where a trial of the generator shows
  // stopping there faster than the blend; the trial samples with a sampler of its own, on
  // the judge's thread.
  m_corner_judge.reset(new CornerJudge(std::unique_ptr<Planning::CornerTrial>(
      new Planning::CornerTrial(group, m_constraint_solver.get(), coord, m_period, unit_joints))));
  MotionPlanner* planner = m_motion_planner.get();
  // The callback keeps a raw planner pointer and program execution keeps a raw judge pointer. Both
  // must stay valid until program execution is gone, which the destructor's order ensures.
  m_prog_execute_task->SetCornerJudge(m_corner_judge.get(), [planner] { return planner->GeneratorSettings(); });
  m_collision_detection.reset(
      new CollisionDetectionComponent("CollisionDetectionComponent", group, coord, m_period, alarms));
  m_old_code_conversion.reset(new OldCodeConversion());
  m_cur_joint_pos.assign(joints, 0.0);

  // These attributes are bound to the members by reference, so a value set by a setter is visible
  // to peers at once, without being published again.
  addAttribute("jog_percent", m_jog_percent);
  addAttribute("step_override", m_step_override);
  addAttribute("axis_mode", m_axis_mode);
  // Operations declared in Task need the object as a Task pointer to match the member pointer's
  // class. The calls are still virtual, so the overrides of this class run. Several operation
  // names differ from the method behind them, for example PPToProgramMain calls
  // ProgramPointerToMain; callers look operations up by these strings.
  addOperation("ProgramEStop", &Task::ProgramEStop, static_cast<Task*>(this)).doc("ProgramEStop");
  addOperation("LoadProject", &Task::LoadProject, static_cast<Task*>(this)).doc("LoadProject");
  addOperation("PPToProgramMain", &Task::ProgramPointerToMain, static_cast<Task*>(this)).doc("PPToProgramMain");
  addOperation("GetTaskId", &Task::GetTaskId, static_cast<Task*>(this)).doc("GetTaskId");
  addOperation("MUBusy", &MotionTask::MUBusy, this).doc("MUBusy");
  addOperation("IsRobotBusy", &MotionTask::IsRobotBusy, this).doc("IsRobotBusy");
  addOperation("PPToLine", &Task::PPToLine, static_cast<Task*>(this)).doc("PPToLine");
  addOperation("PPToRoutineTest", &MotionTask::PPToRoutineTest, this).doc("PPToRoutineTest");
  addOperation("PPToRoutine", &Task::ProgramPointerToRoutine, static_cast<Task*>(this)).doc("PPToMain");
  addOperation("SetJogSpeedPercent", &MotionTask::SetJogSpeedPercent, this).doc("SetJogSpeedPercent");
  addOperation("SetStepOverride", &MotionTask::SetStepOverride, this).doc("SetStepOverride");
  addOperation("SetAxisMode", &MotionTask::SetAxisMode, this).doc("SetAxisMode");
  addOperation("GetManuConfig", &MotionTask::GetManuConfig, this).doc("GetManuConfig");
  addOperation("GetProgramPointer", &Task::GetProgramPointer, static_cast<Task*>(this)).doc("GetProgramPointer");
  addOperation("ShowProgramPointer", &MotionTask::ShowProgramPointer, this).doc("Show Progaram Pointer");
  addOperation("ConvertOldCodeAndDB", &MotionTask::ConvertOldCodeAndDB, this).doc("Convert old coder and database");
  addOperation("SetInputSignalRegPattern", &MotionTask::SetInputSignalRegPattern, this);
  addOperation("IsTaskRunning", &Task::IsTaskRunning, static_cast<Task*>(this));
}

MotionTask::~MotionTask() {
  // Called while the whole chain still exists; keep it ahead of the resets.
  FinishSentRequests();
  // Program execution first: its stop writes PERS values back through the interpreter,
  // which the base deletes after everything here.
  m_prog_execute_task.reset();
  // The judge goes after program execution, which holds a pointer to it, and before the solver its
  // trial uses. The same rule orders the rest: the look-ahead goes before the sampler it was
  // given, and the sampler before the solver.
  m_corner_judge.reset();
  m_force_control.reset();
  m_collision_detection.reset();
  m_motion_planner.reset();
  m_path_lookahead.reset();
  m_old_code_conversion.reset();
  m_path_sampler.reset();
  m_constraint_solver.reset();
}

bool MotionTask::startHook() {
  // A robot unit that does not start is only logged; the motion task itself still counts as
  // started.
  if (!m_robot->start()) LOG(ERROR) << "m_robot fails to start";
  return true;
}

RTT::TaskContext* MotionTask::ForceControl() {
  // For other arm types the answer is null even if a peer with that name exists. The peer is
  // looked up only when this task has no component of its own.
  if (!ArmTypeWithForceControl()) return nullptr;
  return m_force_control ? m_force_control.get() : getPeer("ForceControlComponent");
}

bool MotionTask::ArmTypeWithForceControl() {
  Model::MechUnitModel* arm = m_robot->GetRobotModel();
  // A missing arm model counts as type 0, which has no force control.
  const int type = arm ? static_cast<int>(arm->m_mech_unit_type) : 0;
  return type == 1 || type == 2;
}

bool MotionTask::ForceControlType() {
  // This tests the controller's mechType, not the arm model's type that ArmTypeWithForceControl
  // tests, so the two can differ. 8 and 13 give true, 9 and 12 give false. The answer means
  // something only after configureHook has bound m_mech_type.
  const int type = m_mech_type.get();
  return type < 9 || type > 12;
}

// ---------------------------------------------------------------------- manual settings

bool MotionTask::SaveSystemInt(const char* name, int value, const char* failure) {
  SymbolRecord* variable = WriteSystemInt(name, value);
  if (!variable) return false;
  // An unbound save operation counts as result -1 and is logged like a failed save. The return
  // value tells only whether the variable was found and written, so true does not mean that the
  // value was saved.
  const int result = m_save_symbol_value_caller.ready() ? m_save_symbol_value_caller(variable) : -1;
  if (result != 0) LOG(ERROR) << failure;
  return true;
}

void MotionTask::SetJogSpeedPercent(int percent) {
  // 1 and 100 are accepted; 0 and 101 are logged and leave both the current percentage and the
  // system variable unchanged.
  if (percent < 1 || percent > 100) {
    LOG(ERROR) << "speed percent over range:" << percent;
    return;
  }
  // The member is set before saving, so the new speed applies even when the save fails.
  m_jog_percent = percent;
  SaveSystemInt("SPEED_OVERRIDE", percent, "write SPEED_OVERRIDE error!");
}

void MotionTask::SetStepOverride(int value) {
  // The override takes effect here whatever happens to the save; the message below appears only if
  // the system variable could not be written.
  m_step_override = value;
  if (!SaveSystemInt("STEP_OVERRIDE", value, "write error")) LOG(ERROR) << "srp null";
}

// Unlike the two setters above, this one does not write its system variable; AXIS_MODE is only
// read, in the constructor.
void MotionTask::SetAxisMode(int mode) { m_axis_mode = mode; }

void MotionTask::GetManuConfig(ManuParaCfg& cfg) {
  // A unit without one of the three attributes leaves that field as it was.
  for (const auto& field : {std::make_pair("tool_id", &cfg.tool_id), std::make_pair("wobj_id", &cfg.wobj_id),
                            std::make_pair("jog_ref_frame_type", &cfg.jog_ref_frame_type)}) {
    // The attributes are looked up again on each call, so the answer follows the unit's current
    // tool, work object and jog frame rather than values kept from configuration.
    RTT::Attribute<int> attribute = m_robot->getAttribute(field.first);
    if (attribute.ready()) *field.second = attribute.get();
  }
  cfg.axis_mode = m_axis_mode;
  cfg.step_override = m_step_override;
  cfg.jog_percent = m_jog_percent;
}

bool MotionTask::GetCurLoadInertia(Model::LoadInertia& inertia) {
  const Tool* tool = ToolManager::GetTool(m_robot->GetCurrentToolName());
  // With no tool found, or a tool that the robot does not hold, the caller's inertia is left
  // untouched and false tells it not to use it.
  if (!tool || !tool->rob_hold) return false;
  inertia.ixx = tool->load.ix;
  inertia.iyy = tool->load.iy;
  inertia.izz = tool->load.iz;
  // The tool supplies only the three diagonal terms here. The products of inertia are cleared so
  // that nothing the caller had in them remains.
  inertia.ixy = 0.0;
  inertia.ixz = 0.0;
  inertia.iyz = 0.0;
  return true;
}

void MotionTask::ConvertOldCodeAndDB() {
  std::cout << "--->Begin old code and db conversion<----" << std::endl;
  // The copy is made here rather than by a shell command line.
  boost::system::error_code error;
  // An existing copy is overwritten, so the copy shows the database as it was just before the
  // latest run, not before the first one.
  boost::filesystem::copy_file(util::path::FixedPath(kDatabase), util::path::FixedPath(kDatabaseBackup),
                               boost::filesystem::copy_option::overwrite_if_exists, error);
  // Without a copy nothing is converted: the tool change below works on the database itself. The
  // error_code overload makes the failure arrive here instead of as an exception.
  if (error) return;
  m_old_code_conversion->ChangeToolInDB();
  const std::string workspace = util::path::FixedPath(kWorkspaceFolder);
  // The second path is the workspace name with "_conv" added, a folder beside the original. A
  // result of 0 counts as success and any other value as failure.
  const int result = m_old_code_conversion->GoThroughDirFiles(workspace, workspace + "_conv");
  std::cout << (result == 0 ? "--->[Succeed]Old code and db conversion ends<---"
                            : "--->[failed]Old code and db conversion ends<---")
            << std::endl;
}

bool MotionTask::SetInputSignalRegPattern(const boost::regex& pattern) {
  // Without a compiler there is nothing to hold the pattern, and false tells the caller that it
  // was not taken.
  if (!m_compiler) return false;
  m_compiler->SetInputSiganlMatchedPattern(pattern);
  return true;
}
