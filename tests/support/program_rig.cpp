/*
 * Builds a program execution task with a test arm, a motion task and fake peers, and runs it cycle
 * by cycle in the test's own thread. A test constructs the rig, connects the peers, sets joints
 * and limits, loads a project written to the workspace, and then triggers cycles. Motion requests
 * come from a table keyed by program line; the derived execution task puts them into the compiler
 * after that line has run. Both tasks work with the same compiler, so the order of release
 * matters.
 */
#include "support/program_rig.h"

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <rtt/extras/SequentialActivity.hpp>

#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "support/wait.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace varnos {
namespace test {

int TestProgramExecute::RunCompilerLine(bool advance) {
  const int r = ProgramExecuteTask::RunCompilerLine(advance);
  if (r != kCompileDone) return r;
  const int line = m_compiler->CurCompilingLine() - 1;
  if (on_line) on_line(line);
  if (throw_after_line != 0 && line == throw_after_line) {
    throw std::runtime_error("thrown after line " + std::to_string(line));
  }
  const auto it = motions.find(line);
  if (it != motions.end()) {
    // A copy is marked as pending, so the entry in the table stays as it was for the next time the
    // line runs.
    RobInfo request = it->second;
    request.m_pending = 1;
    m_compiler->m_motionInfo = request;
  }
  return r;
}

int TestProgramExecute::RunCompilerLineBackward() {
  const int r = ProgramExecuteTask::RunCompilerLineBackward();
  // Unlike forward, any result but kCompileEnd can get a request, and neither on_line nor the
  // throw applies.
  if (r == kCompileEnd || !backward_requests) return r;
  const auto it = motions.find(m_compiler->CurCompilingLine() - 1);
  if (it != motions.end()) {
    RobInfo request = it->second;
    request.m_pending = 1;
    m_compiler->m_motionInfo = request;
  }
  return r;
}

FakeProgramTaskManager::FakeProgramTaskManager() : RTT::TaskContext("TaskManager") {
  // Callers find these by name at run time, so the strings have to match what they look up; a
  // mismatch does not show when compiling.
  addOperation("GetTaskList", &FakeProgramTaskManager::GetTaskList, this);
  addOperation("StopAllNormalTasks", &FakeProgramTaskManager::StopAllNormalTasks, this);
  addOperation("GetTaskNameToIdMap", &FakeProgramTaskManager::GetTaskNameToIdMap, this);
  addOperation("CheckTasksReachSyncPoint", &FakeProgramTaskManager::CheckTasksReachSyncPoint, this);
  addOperation("TasksSyncFinish", &FakeProgramTaskManager::TasksSyncFinish, this);
  addOperation("ProgramStop", &FakeProgramTaskManager::ProgramStop, this);
  addOperation("ProgramQuickStop", &FakeProgramTaskManager::ProgramQuickStop, this);
  addOperation("ProgramEStop", &FakeProgramTaskManager::ProgramEStop, this);
  addOperation("ProgramStart", &FakeProgramTaskManager::ProgramStart, this);
  addOperation("CheckProgramIsRunning", &FakeProgramTaskManager::CheckProgramIsRunning, this);
  addOperation("GetTaskRunningState", &FakeProgramTaskManager::GetTaskRunningState, this);
  addOperation("GetTaskRunningEnabled", &FakeProgramTaskManager::GetTaskRunningEnabled, this);
  addOperation("GetTaskConfigPara", &FakeProgramTaskManager::GetTaskConfigPara, this);
  addOperation("GetCurrentSelectedTaskNum", &FakeProgramTaskManager::GetCurrentSelectedTaskNum, this);
  addOperation("ProcessTaskStop", &FakeProgramTaskManager::ProcessTaskStop, this);
  // RTT attributes refer to the members given, so a test that changes loop_mode changes what a
  // peer reads through the attribute.
  addAttribute("loop_mode", loop_mode);
  addAttribute("control_mode", control_mode);
  addAttribute("prog_percent", prog_percent);
  addAttribute("dir_mode", dir_mode);
  addAttribute("step_mode", step_mode);
}

namespace {

// Codes program execution raises, with the levels of the default alarm table.
const std::map<std::string, ALARM_LEVEL> kProgramCodes = {
    {"13040", ALARM_LEVEL_MINOR}, {"13500", ALARM_LEVEL_ERROR}, {"50050", ALARM_LEVEL_ERROR},
    {"50437", ALARM_LEVEL_ERROR}, {"43126", ALARM_LEVEL_ERROR}, {"43127", ALARM_LEVEL_ERROR},
    {"43147", ALARM_LEVEL_ERROR}, {"50024", ALARM_LEVEL_MINOR}, {"50025", ALARM_LEVEL_MINOR},
    {"41408", ALARM_LEVEL_ERROR}, {"50305", ALARM_LEVEL_ERROR}, {"50306", ALARM_LEVEL_ERROR},
    {"41000", ALARM_LEVEL_ERROR}, {"41089", ALARM_LEVEL_ERROR}, {"43221", ALARM_LEVEL_ERROR},
    {"43222", ALARM_LEVEL_ERROR}, {"43142", ALARM_LEVEL_ERROR}, {"13045", ALARM_LEVEL_ERROR},
    {"13046", ALARM_LEVEL_ERROR}, {"13047", ALARM_LEVEL_ERROR}, {"13008", ALARM_LEVEL_MINOR},
    {"50027", ALARM_LEVEL_ERROR}, {"43133", ALARM_LEVEL_ERROR}, {"43129", ALARM_LEVEL_ERROR},
    {"41080", ALARM_LEVEL_ERROR}, {"41015", ALARM_LEVEL_ERROR}, {"43141", ALARM_LEVEL_ERROR},
    {"13048", ALARM_LEVEL_ERROR}, {"43145", ALARM_LEVEL_MINOR}, {"10046", ALARM_LEVEL_MINOR},
    {"10047", ALARM_LEVEL_MINOR}, {"10048", ALARM_LEVEL_ERROR}, {"13004", ALARM_LEVEL_MINOR},
    {"10046", ALARM_LEVEL_MINOR}, {"43150", ALARM_LEVEL_ERROR}, {"10091", ALARM_LEVEL_MINOR},
    {"43144", ALARM_LEVEL_ERROR},
};

}  // namespace

std::string WriteProject(const std::string& name, const std::vector<std::string>& main_lines,
                         const std::vector<std::string>& declarations) {
  const std::string dir = VELKL::WorkspaceDir() + name;
  fs::create_directories(dir);
  std::ofstream(dir + "/.VK").flush();
  std::ofstream f(dir + "/main.mod", std::ios::binary);
  f << "MODULE main\r\n";
  for (const std::string& d : declarations) f << d << "\r\n";
  f << "PROC main()\r\n";
  for (const std::string& l : main_lines) f << l << "\r\n";
  f << "EndProc\r\nENDMODULE\r\n";
  return dir;
}

void AddProgramAlarmLevels(FakeAlarmWorld& world) {
  for (const auto& code : kProgramCodes) world.levels[code.first] = code.second;
}

ProgramRig::ProgramRig(int mech_type) : robot(kProgramArmType) {
  AddProgramAlarmLevels(robot.alarm_world);
  PutUserFrame(1, "uframe", KDL::Frame::Identity());
  PutTool(1, "tool0", true, KDL::Frame::Identity());
  PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
  robot.controller.mechType = mech_type;
  // Joint strokes as the arm's limits (3 rad).
  int seven = 7;
  for (const char* name : {"CHANNEL_JOINT_MAX_STROKE", "CHANNEL_JOINT_MIN_STROKE"}) {
    robot.variables.AddMember(new SymbolRecord(name, kTypeArray, 1, &seven, kTypeDouble));
    double* v = static_cast<double*>(robot.variables.GetMemberPtr(name)->GetValue());
    for (int i = 0; i < seven; ++i) v[i] = name[15] == 'A' ? kRigJointLimit : -kRigJointLimit;
  }
  robot.Build(true);
  controller.mechType = mech_type;
  motion_task.reset(new Task("MotionTask", true, robot.robot.get(), robot.alarms.get()));
  motion_task->GetCompiler()->SetTaskName("T_ROB1");
  motion_task->TaskNameRef() = "T_ROB1";
  Compiler* compiler = motion_task->GetCompiler();
  // Works on the compiler and the arm's parts through pointers, so motion_task and the robot are
  // made first and must outlive it.
  pe.reset(new TestProgramExecute("ProgramExecute", 0.004, 0.004, robot.robot->GetMechGroupCoord(), compiler,
                                  robot.robot->GetMechGroupModel(), robot.alarms.get()));
  // A sequential activity runs each trigger in the calling thread, so a cycle is over when trigger
  // returns.
  pe->setActivity(new RTT::extras::SequentialActivity());
  robot.hardware.jnt_actual_pos.connectTo(&pe->m_jnt_actual_pos_port);
  // Buffered, so that several commands sent in one cycle can all be read; a plain data connection
  // would keep only the newest.
  pe->m_traj_cmd_port.connectTo(&lookahead.traj_cmd, RTT::ConnPolicy::buffer(ProgramExecuteTask::kTrajectoryBuffer));
}

ProgramRig::~ProgramRig() {
  // Stopped first, so that no further cycle sends anything while the flush runs.
  pe->stop();
  // What program execution sent (to the motion task, to the fake peers) runs on the global
  // engine: before any of them goes, and what their release sent before the fakes go.
  FlushSendsBeforeRelease("ProgramRig");
  pe.reset();
  motion_task.reset();
  FlushSendsBeforeRelease("ProgramRig");
}

void ProgramRig::Connect(const std::string& skip) {
  std::vector<RTT::TaskContext*> peers = {&controller, &planner,     &lookahead, &hardware,
                                          &collision,  &force,       robot.robot.get(), motion_task.get()};
  for (RTT::TaskContext* p : peers) {
    if (p->getName() != skip) pe->addPeer(p);
  }
  for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{&task_manager, &message_server, &interpolator}) {
    if (p->getName() != skip) motion_task->addPeer(p);
  }
}

void ProgramRig::SetJoints(const std::vector<double>& q) { robot.SetJoints(q); }

void ProgramRig::ReadyForMoves(const std::vector<double>& arm) {
  // The language checks speeds against the arm's Cartesian limits [mm/s], [deg/s].
  Compiler* compiler = motion_task->GetCompiler();
  compiler->m_cartLimits[0] = compiler->m_cartLimits[3] = 1000.0;
  // Axes beyond those given stand at zero; arm must not be longer than m_cur_joints, since the
  // copy does not check.
  std::vector<double> q(pe->m_cur_joints.rows(), 0.0);
  std::copy(arm.begin(), arm.end(), q.begin());
  SetJoints(q);
}

std::vector<double> ProgramRig::MovePose() {
#ifdef VARNOS_SIX_AXIS
  return {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
#else
  return {0.2, 0.4, -0.3};
#endif
}

std::string ProgramRig::LoadProject(const std::string& name, const std::vector<std::string>& main_lines,
                                    const std::vector<std::string>& declarations) {
  const std::string dir = WriteProject(name, main_lines, declarations);
  motion_task->LoadProject(dir);
  // The project is loaded before PPToMain is called, with its path recorded in between; a nonzero
  // result of either gives an empty string in place of the module's path.
  if (pe->LoadProgProject(dir) != 0) return std::string();
  // The motion task records the loaded project for program execution.
  RTT::Attribute<std::string> loaded = motion_task->getAttribute("loaded_project_path");
  loaded.set(dir);
  if (pe->PPToMain() != 0) return std::string();
  return dir + "/main.mod";
}

void ProgramRig::Step(int n) {
  for (int i = 0; i < n && pe->isRunning(); ++i) pe->trigger();
}

int ProgramRig::RunUntilStopped(int max) {
  int n = 0;
  // A result below max means that the task stopped within the limit: a stop in the third cycle
  // gives 3. At max it may still be running.
  while (pe->isRunning() && n < max) {
    pe->trigger();
    ++n;
  }
  return n;
}

RobInfo ProgramRig::AbsJ(const std::vector<double>& degrees, double zone_mm) {
  RobInfo r;
  r.m_type = kRequestMoveAbsJ;
  r.m_toolName = "tool0";
  r.m_wobjName = "wobj0";
  // Axes not given keep DBL_MAX: three angles set entries 0 to 2 and leave 3 to 11. The caller may
  // pass at most 12.
  for (int i = 0; i < 12; ++i) r.m_jointTarget[i] = DBL_MAX;
  for (size_t i = 0; i < degrees.size(); ++i) r.m_jointTarget[i] = degrees[i];
  r.m_speed[0] = 50;
  r.m_speed[1] = 500;
  r.m_speed[2] = 60;
  r.m_zone[0] = zone_mm;
  // A negative zone_mm makes both entries negative: -1 gives -1 and -1, while 5 gives 5 and 10.
  r.m_zone[1] = zone_mm < 0 ? -1 : 10;
  return r;
}

}  // namespace test
}  // namespace varnos
