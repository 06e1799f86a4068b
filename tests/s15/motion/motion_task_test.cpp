// The motion task: the chain it builds for each robot, its wiring into the controller,
// the busy tests, program control of program execution and the planner together, the
// program pointer and the manual settings.

#include <functional>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "channel/program/interrupt_component.h"
#include "channel/motion/motion_planner.h"
#include "channel/motion/path_lookahead.h"
#include "channel/program/program_execute_task.h"
#include "channel/supervision/collision_detection_component.h"
#include "command/command_peers.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/tool_manager.h"
#include "safety/operator_stops.h"
#include "support/build_variant.h"
#include "support/fake_task_peers.h"
#include "support/held_write.h"
#include "support/log_capture.h"
#include "support/task_rig.h"
#include "support/teach_db_fixture.h"
#include "util/path/fixed_path.h"
#ifndef VARNOS_SIX_AXIS
#include "channel/motion/path_lookahead_four.h"
#endif

namespace {

using varnos::test::HeldWrites;
using varnos::test::LogCapture;
using varnos::test::MotionTaskRig;
using varnos::test::WaitUntil;
using varnos::test::WriteProject;
typedef boost::shared_ptr<Planning::TrajectoryNew> TrajectoryPtr;

constexpr int kArm = varnos::test::kProgramArmType;

class MotionTaskTest : public varnos::test::TeachDbTest {
 protected:
  void Make(int type = kArm, bool track = false) { rig.reset(new MotionTaskRig(type, track)); }
  void Ready(int type = kArm) {
    Make(type);
    rig->Connect();
    ASSERT_TRUE(rig->Configure());
    rig->ReadyToStart();
  }
  MotionTask& MT() { return *rig->motion; }
  // Loads a project through the motion task and points to main.
  std::string Load(const std::string& name, const std::vector<std::string>& lines,
                   const std::vector<std::string>& declarations = {}) {
    const std::string dir = WriteProject(name, lines, declarations);
    EXPECT_EQ(MT().LoadProject(dir), 0);
    EXPECT_EQ(MT().ProgramPointerToMain(), 0);
    return dir;
  }
  void TearDown() override { rig.reset(); }
  // The program's counter as the interpreter holds it.
  int Count() {
    SymbolRecord* count = MT().GetCompiler()->GlobalSymbolTab()->GetMemberPtr("count");
    return count ? *static_cast<const int32_t*>(count->GetValue()) : -1;
  }

  std::unique_ptr<MotionTaskRig> rig;
};

using varnos::test::kCountDeclaration;
using varnos::test::kEndlessCount;

}  // namespace

TEST_F(MotionTaskTest, ChainOfEachArm) {
  struct Case {
    int type;
    bool track;
  };
  std::vector<Case> cases = {{kArm, false}, {kArm, true}, {9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + (c.track ? " on a track" : ""));
    Make(c.type, c.track);
    const unsigned arm_joints = rig->robot.arm->GetJointNum();
    EXPECT_EQ(MT().GetProgramExecute()->getName(), "ProgramExecute");
    EXPECT_EQ(MT().GetPathLookahead()->getName(), "PathLookahead");
    EXPECT_EQ(MT().GetMotionPlanner()->getName(), "MotionPlanner");
    EXPECT_EQ(MT().CurrentJointPositions().size(), arm_joints + (c.track ? 1u : 0u));
#ifndef VARNOS_SIX_AXIS
    EXPECT_EQ(dynamic_cast<PathLookaheadFour*>(MT().GetPathLookahead()) != nullptr, !c.track);
#endif
    ASSERT_NE(MT().CollisionDetection(), nullptr);
    EXPECT_EQ(MT().CollisionDetection()->getName(), "CollisionDetectionComponent");
    const bool force_control = c.type == 1 || c.type == 2;
    ASSERT_EQ(MT().ForceControl() != nullptr, force_control);
    if (force_control) {
      EXPECT_EQ(MT().ForceControl()->getName(), "ForceControlComponent");
    }
    rig.reset();
  }
}

TEST_F(MotionTaskTest, CollisionDetectionIsPartOfTheChain) {
  LogCapture log;
  Ready();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "is not built"), 0);
  RTT::TaskContext* collision = MT().CollisionDetection();
  ASSERT_NE(collision, nullptr);
  // Made with the chain and wired into it by the configuration: the peer of that name of
  // the task and of the chain, configured, writing to the look-ahead.
  EXPECT_EQ(MT().getPeer("CollisionDetectionComponent"), collision);
  EXPECT_EQ(MT().GetProgramExecute()->getPeer("CollisionDetectionComponent"), collision);
  EXPECT_EQ(MT().GetMotionPlanner()->getPeer("CollisionDetectionComponent"), collision);
  EXPECT_TRUE(collision->isConfigured());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "is not ready"), 0);
  EXPECT_TRUE(collision->getPort("traj_cmd")->connected());
  EXPECT_TRUE(collision->getPort("jnt_pos_timestamp")->connected());
  EXPECT_TRUE(collision->getPort("jnt_actual_pos")->connected());
}

TEST_F(MotionTaskTest, SettingsStartFromTheSystemVariables) {
  Make();
  RTT::Attribute<int> jog = MT().getAttribute("jog_percent");
  RTT::Attribute<int> step = MT().getAttribute("step_override");
  RTT::Attribute<int> axis = MT().getAttribute("axis_mode");
  EXPECT_EQ(jog.get(), 100);
  EXPECT_EQ(step.get(), -1);
  EXPECT_EQ(axis.get(), 0);
  rig.reset();
  {
    MotionTaskRig stored;
    stored.robot.SetIntVariable("SPEED_OVERRIDE", 35);
    stored.robot.SetIntVariable("STEP_OVERRIDE", 4);
    stored.robot.SetIntVariable("AXIS_MODE", 1);
    MotionTask task("MotionTask2", &stored.robot.variables, stored.robot.robot.get(), stored.robot.alarms.get());
    ManuParaCfg cfg;
    task.GetManuConfig(cfg);
    EXPECT_EQ(cfg.jog_percent, 35);
    EXPECT_EQ(cfg.step_override, 4);
    EXPECT_EQ(cfg.axis_mode, 1);
  }
  Make();
  const std::pair<const char*, const char*> docs[] = {{"PPToRoutine", "PPToMain"},
                                                      {"ShowProgramPointer", "Show Progaram Pointer"},
                                                      {"SetInputSignalRegPattern", ""},
                                                      {"IsTaskRunning", ""},
                                                      {"MUBusy", "MUBusy"}};
  for (const auto& d : docs) {
    ASSERT_NE(MT().getOperation(d.first), nullptr) << d.first;
    EXPECT_EQ(MT().getOperation(d.first)->getDescription(), d.second) << d.first;
  }
}

TEST_F(MotionTaskTest, ConfigurationNamesWhatIsMissing) {
  struct Case {
    int type;
    const char* skip;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {kArm, "", true, ""},
      {kArm, "CollisionDetectionComponent", true, ""},  // the motion task's own: no peer needed
      {9, "DragReplayTimeBased", true, ""},
      {9, "DragDemoRecur", true, ""},
      {kArm, "HardwareComponent", false, "Could not find HardwareComponent"},
      {kArm, "LoadIdentifyComponent", false, "Could not find LoadIdentifyComponent"},
      {kArm, "DynamicIdentifyComponent", false, "Could not find DynamicIdentifyComponent"},
      {1, "DragReplayTimeBased", false, "Could not find DragReplayTimeBased"},
      {1, "ZeroForceController", false, "Can't connect to ZeroForceController"},
      {1, "DragDemoRecur", false, "Can't connect to DragDemoRecur"},
      {kArm, "ProfinetIOManager", false, "Can't connect to ProfinetIOComponent"},
      {kArm, "IOSignalMonitor", false, "Can't connect to IOSignalMonitor"},
      {kArm, "RobotController", false, "m_mech_type is not ready"},
      {kArm, "TaskManager", false, "m_control_mode is not ready"},
      {kArm, "SimpleMessageServer", true, ""},  // the planner's and program execution's matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " without " + c.skip);
    Make(c.type);
    rig->Connect(c.skip);
    LogCapture log;
    EXPECT_EQ(MT().configure(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.message), 1);
    }
    rig.reset();
  }
}

TEST_F(MotionTaskTest, ConfigurationConnectsThePortsWithTheirBuffers) {
  Ready();
  // The chain and the arm bind one another (and the task manager) by their names.
  EXPECT_TRUE(rig->robot.robot->isConfigured());
  EXPECT_TRUE(MT().GetProgramExecute()->isConfigured());
  EXPECT_TRUE(MT().GetPathLookahead()->isConfigured());
  EXPECT_TRUE(MT().GetMotionPlanner()->isConfigured());
  // Three writers of the look-ahead's input: program execution (buffer 50), the arm's
  // jogs and collision roll-back (20 each); a full buffer drops the newest.
  auto* input = dynamic_cast<RTT::InputPort<TrajectoryPtr>*>(MT().GetPathLookahead()->getPort("traj_cmd"));
  ASSERT_NE(input, nullptr);
  auto* roll_back = dynamic_cast<RTT::OutputPort<TrajectoryPtr>*>(MT().CollisionDetection()->getPort("traj_cmd"));
  ASSERT_NE(roll_back, nullptr);
  const TrajectoryPtr trajectory;
  for (int i = 0; i < 60; ++i) {
    MT().GetProgramExecute()->m_traj_cmd_port.write(trajectory);
    rig->robot.robot->m_traj_cmd_port.write(trajectory);
    roll_back->write(trajectory);
  }
  TrajectoryPtr read;
  int received = 0;
  while (input->read(read, false) == RTT::NewData) ++received;
  EXPECT_EQ(received, 50 + 20 + 20);
  // The planner's set-points reach the drives through a buffer of 50.
  auto* setpoints = dynamic_cast<RTT::OutputPort<JntPosCmd>*>(MT().GetMotionPlanner()->getPort("jnt_pos_cmd"));
  ASSERT_NE(setpoints, nullptr);
  for (int i = 0; i < 60; ++i) setpoints->write(JntPosCmd());
  JntPosCmd cmd;
  received = 0;
  while (rig->fakes.hardware.jnt_pos_cmd.read(cmd, false) == RTT::NewData) ++received;
  EXPECT_EQ(received, 50);
  EXPECT_TRUE(MT().GetProgramExecute()->m_jnt_actual_pos_port.connected());
  EXPECT_TRUE(MT().GetPathLookahead()->getPort("sampled_points")->connected());
}

TEST_F(MotionTaskTest, IdentificationSetPointsGoThroughForceControlOnlyWhereItExists) {
  for (int type : {kArm, 9}) {
    SCOPED_TRACE("type " + std::to_string(type));
    Make(type);
    rig->Connect();
    ASSERT_TRUE(rig->Configure());
    const bool force_control = type == 1 || type == 2;
    rig->fakes.load_ident.jnt_pos_cmd.write(JntPosCmd());
    rig->fakes.dyn_ident.jnt_pos_cmd.write(JntPosCmd());
    JntPosCmd cmd;
    int at_drives = 0;
    int at_force_control = 0;
    while (rig->fakes.hardware.jnt_pos_cmd.read(cmd, false) == RTT::NewData) ++at_drives;
    if (force_control) {
      auto* input = dynamic_cast<RTT::InputPort<JntPosCmd>*>(MT().ForceControl()->getPort("jnt_planned_pos"));
      ASSERT_NE(input, nullptr);
      while (input->read(cmd, false) == RTT::NewData) ++at_force_control;
    }
    EXPECT_EQ(at_drives + at_force_control, 2);
    EXPECT_EQ(at_force_control > 0, force_control);
    rig.reset();
  }
}

TEST_F(MotionTaskTest, BusyCausesAndProgramState) {
  Ready();
  EXPECT_FALSE(MT().MUBusy());
  EXPECT_EQ(MT().GetProgState(), MotionTask::kProgNoProject);
  EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kNotBusy);

  rig->SetPlannerState(2);  // moving without a program
  EXPECT_TRUE(MT().MUBusy());
  EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kMoving);
  EXPECT_FALSE(MT().IsTaskRunning());  // no program line is being moved
  RTT::Attribute<int> move_line = MT().GetMotionPlanner()->getAttribute("move_line_num");
  move_line.set(5);
  EXPECT_TRUE(MT().IsTaskRunning());
  EXPECT_EQ(MT().PPToLine("main.mod", 3), -4);
  if (kArm == 1) {
    rig->fakes.drag_demo.drag_replay_flag = true;  // a drag-teach replay moves the robot
    EXPECT_TRUE(MT().MUBusy());
    EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kDragReplay);
    EXPECT_FALSE(MT().IsTaskRunning());
    rig->fakes.drag_demo.drag_replay_flag = false;
  }
  move_line.set(0);
  EXPECT_EQ(MT().PPToLine("main.mod", 3), -2);
  EXPECT_EQ(MT().ProgramPointerToMain(), MotionTask::kPointerBusy);
  EXPECT_EQ(MT().LoadProject("/nowhere"), MotionTask::kLoadBusy);
  EXPECT_EQ(MT().GetProgState(), MotionTask::kProgBusy);

  // An identification run alone; with the planner moving its cause is overwritten.
  ASSERT_TRUE(rig->fakes.dyn_ident.start());
  EXPECT_TRUE(MT().IsRobotBusy());
  EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kMoving);
  rig->SetPlannerState(0);
  EXPECT_TRUE(MT().IsRobotBusy());
  EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kDynamicIdentification);
  rig->fakes.dyn_ident.stop();
  ASSERT_TRUE(rig->fakes.load_ident.start());
  EXPECT_EQ(MT().GetProgState(), MotionTask::kProgBusy);
  EXPECT_EQ(MT().GetProgStatusCause(), MotionTask::kLoadIdentification);
  rig->fakes.load_ident.stop();

  Load("state", {"  x = 1"}, {"  int x = 0"});
  EXPECT_EQ(MT().GetProgState(), MotionTask::kProgIdle);
  RTT::Attribute<int>(MT().CollisionDetection()->getAttribute("state")).set(2);  // roll-back under way
  EXPECT_EQ(MT().GetProgState(), MotionTask::kProgBusy);
}

TEST_F(MotionTaskTest, StartStopWithTheTaskManagerFlushesPers) {
  Ready();
  const std::string dir = Load("endless", kEndlessCount, kCountDeclaration);
  TaskManager& manager = *rig->manager;
  ASSERT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return MT().IsTaskRunning(); }));
  EXPECT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartBusy);  // the robot is busy
  EXPECT_EQ(manager.GetProgState(), MotionTask::kProgBusy);
  EXPECT_EQ(manager.GetProgStatusCause(), MotionTask::kProgramRunning);
  ASSERT_TRUE(WaitUntil([&] { return Count() >= 3; }));
  manager.ProgramStop();
  EXPECT_FALSE(MT().IsTaskRunning());
  EXPECT_FALSE(MT().GetProgramExecute()->isRunning());
  RTT::Attribute<int> pause = MT().GetProgramExecute()->getAttribute("pause_type");
  EXPECT_EQ(pause.get(), PAUSE_TYPE_PAUSED);
  const int stored = varnos::test::StoredInt(dir + "/main.mod", "count");
  EXPECT_EQ(stored, Count()) << "the stop writes the PERS value back";
  EXPECT_GE(stored, 3);

  // The next start continues; the emergency stop does not wait but stops the program.
  ASSERT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Count() > stored; }));
  motion_command::SetProgramEStopHandler([&] { manager.ProgramEStop(); });
  motion_command::ProgramEStop();
  EXPECT_TRUE(WaitUntil([&] { return !MT().GetProgramExecute()->isRunning(); }));
}

// A stop taken from another thread while the motion task's start is under way (held after
// its checks, before the task reads as running): the start answers that it was not done
// and the program does not run.
TEST_F(MotionTaskTest, AStopTakenWhileTheProgramStartsLeavesItStopped) {
  Ready();
  const std::string dir = Load("held_start", kEndlessCount, kCountDeclaration);
  TaskManager& manager = *rig->manager;
  safety::OperatorStops::SetMidWayForTest([&manager](const char* kind) {
    if (std::string(kind) == "start") std::thread([&manager] { manager.ProgramStop(); }).join();
  });
  EXPECT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartDropped);
  safety::OperatorStops::SetMidWayForTest(nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !MT().IsTaskRunning(); }));
  EXPECT_FALSE(MT().GetProgramExecute()->isRunning());
  EXPECT_EQ(Count(), 0) << "the program ran after the stop";
  ASSERT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Count() >= 1; }));
  manager.ProgramStop();
  EXPECT_FALSE(MT().IsTaskRunning());
}

// Every stop writes the run's PERS values back in its stop hook, which runs after the
// framework has turned the state to stopped (after the cycle under way has ended, for a
// stop from another thread). With that write held, the program reads as running to
// every client, whatever stopped it; once it reads as stopped, the module holds the
// run's values.
struct WriteBackCase {
  const char* name;
  std::vector<std::string> lines;
  // Null: the program stops itself. Otherwise the stop, run in a thread of its own.
  std::function<void(TaskManager&)> stop;
  // The alarm of a program error, raised once the other tasks have been stopped (waited for,
  // so that the rig outlives the error's handling).
  const char* alarm = nullptr;
};

void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }

class MotionTaskWriteBack : public MotionTaskTest, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(MotionTaskWriteBack, TheProgramReadsAsRunningUntilItsPersValuesAreWrittenBack) {
  const WriteBackCase& c = GetParam();
  Ready();
  TaskManager& manager = *rig->manager;
  RTT::Attribute<int>(manager.getAttribute("loop_mode")).set(0);
  const std::string dir = Load(c.name, c.lines, kCountDeclaration);
  const std::string module = dir + "/main.mod";
  varnos::test::WriterThread stopper;
  {
    HeldWrites held(dir);
    ASSERT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartDone);
    if (c.stop) {
      ASSERT_TRUE(WaitUntil([&] { return Count() >= 3; }));
      stopper.Start([&] { c.stop(manager); });
    }
    ASSERT_TRUE(held.WaitHeld()) << "no write-back";
    EXPECT_EQ(varnos::test::StoredInt(module, "count"), 0) << "the write-back is not held";
    const bool busy = manager.GetProgState() == MotionTask::kProgBusy;
    EXPECT_TRUE(busy) << "the program reads as stopped before its PERS values are written back";
    EXPECT_EQ(manager.GetProgStatusCause(), MotionTask::kProgramRunning);
    EXPECT_TRUE(manager.CheckProgramIsRunning());
    EXPECT_TRUE(MT().IsRobotBusy());
    EXPECT_TRUE(MT().IsTaskRunning());
    // A start that got through would wait for the stop hook, that is for this thread.
    if (busy) {
      EXPECT_EQ(manager.ProgramStart(nullptr), TaskManager::kStartBusy);
    }
  }
  stopper.Join();
  ASSERT_TRUE(WaitUntil([&] { return manager.GetProgState() != MotionTask::kProgBusy; }));
  EXPECT_FALSE(MT().IsRobotBusy());
  EXPECT_GE(Count(), 1);
  EXPECT_EQ(varnos::test::StoredInt(module, "count"), Count());
  if (c.alarm) {
    EXPECT_TRUE(WaitUntil([&] { return varnos::test::HasAlarmCode(rig->Alarms(), c.alarm); }));
  }
  EXPECT_TRUE(varnos::test::FlushSends());  // the sent stop has returned
}

INSTANTIATE_TEST_SUITE_P(
    EveryStop, MotionTaskWriteBack,
    ::testing::Values(WriteBackCase{"end", {"  count = count + 1"}, nullptr},  // loop mode 0: it runs once
                      WriteBackCase{"pause", {"  count = count + 1", "  Pause", "  count = 100"}, nullptr},
                      WriteBackCase{"error", {"  count = count + 1", "  count = y + 1"}, nullptr, "41015"},
                      WriteBackCase{"stop", kEndlessCount, [](TaskManager& m) { m.ProgramStop(); }},
                      WriteBackCase{"quickstop", kEndlessCount, [](TaskManager& m) { m.ProgramQuickStop(); }},
                      WriteBackCase{"estop", kEndlessCount, [](TaskManager& m) { m.ProgramEStop(); }}),
    [](const ::testing::TestParamInfo<WriteBackCase>& info) { return info.param.name; });

TEST_F(MotionTaskTest, StopOfAnUnselectedMotionTaskOnlyBrakesTheIdentification) {
  Ready();
  Load("unselected", kEndlessCount, kCountDeclaration);
  MT().ProgramStartByCommand();
  ASSERT_TRUE(WaitUntil([&] { return MT().IsTaskRunning(); }));
  MT().SetTaskSelectedState(false);
  MT().ProgramStopByCommand();
  EXPECT_TRUE(WaitUntil([&] { return rig->fakes.dyn_ident.decelerations == 1 && rig->fakes.load_ident.decelerations == 1; }));
  EXPECT_TRUE(MT().IsTaskRunning());
  MT().SetTaskSelectedState(true);
  MT().ProgramQuickStopByCommand();
  EXPECT_FALSE(MT().IsTaskRunning());
}

TEST_F(MotionTaskTest, ProgramPointerRecordAndItsLimits) {
  Ready();
  ProgramPointer pointer;
  EXPECT_FALSE(MT().GetProgramPointer(pointer));  // nothing loaded
  const std::string dir = Load("pointer", {"  x = 1", "  x = 2"}, {"  int x = 0"});
  RTT::Attribute<std::string> move_file = MT().GetMotionPlanner()->getAttribute("prog_execute_file");
  RTT::Attribute<int> move_line = MT().GetMotionPlanner()->getAttribute("prog_execute_line_num");
  move_line.set(7);
  for (size_t length : {size_t(120), size_t(121)}) {
    SCOPED_TRACE(length);
    move_file.set(std::string(length, 'm'));
    ProgramPointer filled;
    LogCapture log;
    const bool fits = length <= 120;
    EXPECT_EQ(MT().GetProgramPointer(filled), fits);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "GetProgramPointer failed, file size invalid"), fits ? 0 : 1);
    EXPECT_EQ(filled.move_pointer_line, fits ? 7 : 0);
    EXPECT_EQ(std::string(filled.move_pointer_file), fits ? std::string(length, 'm') : std::string());
    if (fits) {
      EXPECT_NE(std::string(filled.adv_pointer_file).find("pointer/main.mod"), std::string::npos);
    }
  }
  // A routine name that does not fit is refused, not cut.
  EXPECT_EQ(MT().PPToRoutineTest("main", std::string(41, 'r')), kPPNoRoutine);
  EXPECT_EQ(MT().PPToRoutineTest(dir + "/main.mod", "main"), 0);
  // In the multitasking state a motion task without a task record loads nothing.
  rig->manager->SetMultiTaskingState(true);
  LogCapture log;
  EXPECT_EQ(MT().LoadProject("/elsewhere"), MotionTask::kLoadFailed);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Load motion task failed because of invalid task id"), 1);
  EXPECT_NE(MT().GetProjectPath(), "/elsewhere");
}

TEST_F(MotionTaskTest, ResetNeedsAProjectAndAnIdleRobot) {
  Ready();
  EXPECT_EQ(MT().ProgramReset(), Task::kResetNoProject);
  Load("reset", {"  x = 1"}, {"  int x = 0"});
  rig->SetPlannerState(1);
  EXPECT_EQ(MT().ProgramReset(), Task::kResetBusy);
  rig->SetPlannerState(0);
  EXPECT_EQ(MT().ProgramReset(), Task::kResetDone);
  RTT::Attribute<int> mode = MT().getAttribute("task_running_mode");
  EXPECT_EQ(mode.get(), 0);
}

// A program started right after a pointer move writes its first move at once: the
// planner's reset, which drops what waits for it, must be over when the move returns.
TEST_F(MotionTaskTest, APointerMoveReturnsOnceTheRunningPlannerIsReset) {
  Ready();
  Load("pointer", {"  x = 1"}, {"  int x = 0"});
  MotionPlanner* planner = MT().GetMotionPlanner();
  // Its own periodic thread here, a cycle long enough that a reset left to the next
  // cycle is still pending when the pointer move returns.
  ASSERT_TRUE(planner->setActivity(new RTT::Activity(0, 1.0)));
  ASSERT_TRUE(planner->start());
  // The reset ends jogging: only the planner's reset clears the robot's jog flag.
  RTT::Attribute<bool> jogging = rig->robot.robot->getAttribute("jog_flag");
  ASSERT_TRUE(jogging.ready());
  jogging.set(true);
  EXPECT_EQ(MT().ProgramPointerToMain(), 0);
  EXPECT_FALSE(jogging.get());
  jogging.set(true);
  EXPECT_EQ(MT().ProgramReset(), Task::kResetDone);
  EXPECT_FALSE(jogging.get());
  planner->stop();
}

TEST_F(MotionTaskTest, ManualSettingsAreCheckedAndStored) {
  Ready();
  rig->robot.SetIntVariable("SPEED_OVERRIDE", 50);
  rig->robot.SetIntVariable("AXIS_MODE", 0);
  struct Case {
    int percent;
    bool accepted;
  };
  for (const Case& c : {Case{0, false}, Case{101, false}, Case{1, true}, Case{100, true}}) {
    SCOPED_TRACE(c.percent);
    const int saves = rig->fakes.controller.saves;
    LogCapture log;
    MT().SetJogSpeedPercent(c.percent);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "speed percent over range:"), c.accepted ? 0 : 1);
    EXPECT_EQ(rig->fakes.controller.saves, saves + (c.accepted ? 1 : 0));
    if (c.accepted) {
      EXPECT_EQ(*rig->robot.IntArray("SPEED_OVERRIDE"), c.percent);
    }
  }
  ManuParaCfg cfg;
  MT().GetManuConfig(cfg);
  EXPECT_EQ(cfg.jog_percent, 100);
  rig->fakes.controller.save_result = 1;
  LogCapture log;
  MT().SetJogSpeedPercent(30);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "write SPEED_OVERRIDE error!"), 1);
  MT().SetStepOverride(-1);  // any value, no range
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "srp null"), 1);  // no STEP_OVERRIDE variable
  MT().SetAxisMode(2);
  RTT::Attribute<int> tool = rig->robot.robot->getAttribute("tool_id");
  tool.set(3);
  MT().GetManuConfig(cfg);
  EXPECT_EQ(cfg.tool_id, 3);
  EXPECT_EQ(cfg.axis_mode, 2);
  EXPECT_EQ(cfg.step_override, -1);
  EXPECT_EQ(cfg.jog_percent, 30);
  EXPECT_EQ(*rig->robot.IntArray("AXIS_MODE"), 0);  // the pendant stores the axis mode itself
  EXPECT_TRUE(MT().SetInputSignalRegPattern(boost::regex("DI_\\d+")));
}

TEST_F(MotionTaskTest, LoadInertiaOfTheHeldToolOnly) {
  Ready();
  varnos::test::PutTool(2, "gripper", true, KDL::Frame::Identity(), 2.0);
  varnos::test::PutTool(3, "fixed", false, KDL::Frame::Identity(), 2.0);
  ToolManager::GetTool(2)->load.ix = 0.1;
  ToolManager::GetTool(2)->load.iy = 0.2;
  ToolManager::GetTool(2)->load.iz = 0.3;
  Model::LoadInertia inertia;
  inertia.ixy = 9.0;
  ASSERT_TRUE(rig->robot.robot->SetTool(3));
  EXPECT_FALSE(MT().GetCurLoadInertia(inertia));
  EXPECT_EQ(inertia.ixy, 9.0);  // untouched
  ASSERT_TRUE(rig->robot.robot->SetTool(2));
  ASSERT_TRUE(MT().GetCurLoadInertia(inertia));
  EXPECT_EQ(inertia.ixx, 0.1);
  EXPECT_EQ(inertia.iyy, 0.2);
  EXPECT_EQ(inertia.izz, 0.3);
  EXPECT_EQ(inertia.ixy, 0.0);
}

TEST_F(MotionTaskTest, OldDataConversionCopiesTheDatabaseFirst) {
  Make();
  namespace fs = boost::filesystem;
  WriteProject("old", {"  x = 1"}, {"  int x = 0"});
  MT().ConvertOldCodeAndDB();
  EXPECT_TRUE(fs::exists(util::path::FixedPath("/home/tovik/nfs_space/varnos.db.tcp_changed_bak")));
  EXPECT_TRUE(fs::exists(util::path::FixedPath("/home/tovik/nfs_space/workspace_conv/old/main.mod")));
}

TEST_F(MotionTaskTest, TheMotionTaskRecordMovesBetweenTasks) {
  Ready();
  TaskManager& manager = *rig->manager;
  manager.SetMultiTaskingState(true);
  const std::string first_dir = WriteProject("first", {"  x = 1"}, {"  int x = 0"});
  const std::string second_dir = WriteProject("second", {"  x = 2"}, {"  int x = 0"});
  const int first = manager.AddTask(varnos::test::TaskBench::Record("first", 0, 0, first_dir, 5, true));
  ASSERT_GT(first, 0);
  EXPECT_EQ(MT().GetTaskId(), first);
  EXPECT_EQ(MT().GetTaskInForegroundId(), -1);  // a motion task record has no foreground
  EXPECT_EQ(MT().GetLoadedProjectPath(), first_dir);
  EXPECT_EQ(manager.TaskListSnapshot().at(first).get(), static_cast<Task*>(&MT()));

  // A second motion task record: the first one goes on without motion.
  const int second = manager.AddTask(varnos::test::TaskBench::Record("second", 0, 0, second_dir, -1, true));
  ASSERT_GT(second, 0);
  const TaskManager::TaskMap tasks = manager.TaskListSnapshot();
  EXPECT_EQ(tasks.at(second).get(), static_cast<Task*>(&MT()));
  ASSERT_EQ(tasks.count(first), 1u);
  EXPECT_FALSE(tasks.at(first)->IsMotionTask());
  EXPECT_EQ(tasks.at(first)->GetTaskName(), "first");
  EXPECT_EQ(tasks.at(first)->GetLoadedProjectPath(), first_dir);
  EXPECT_EQ(Text("select is_motion_task from task_t where id=" + std::to_string(first) + ";"), "0");
  EXPECT_EQ(Text("select is_motion_task from task_t where id=" + std::to_string(second) + ";"), "1");

  // Deleting the record of the motion task resets it; it never enters the pool.
  const size_t pool = manager.PoolSize();
  TaskParam gone;
  gone.id = second;
  manager.DeleteTask(gone);
  EXPECT_EQ(MT().GetTaskId(), -1);
  EXPECT_TRUE(MT().GetLoadedProjectPath().empty());
  EXPECT_EQ(manager.PoolSize(), pool);
  EXPECT_EQ(manager.GetMotionTask().get(), &MT());
}

TEST_F(MotionTaskTest, TheInterruptPollerReachesTheMotionTaskThroughTheTaskManager) {
  Ready();
  varnos::test::FakeSignalMonitor signals;
  InterruptComponent poller("InterruptComponent", 0.004);
  poller.addPeer(rig->manager.get());
  poller.addPeer(&signals);
  ASSERT_TRUE(poller.configure());
  InterruptSource source("di1", INTERRUPT_SIGNAL, 1, 0, 0);
  source.m_safe = true;  // polled while the task does not run continuously
  ASSERT_TRUE(MT().GetCompiler()->InsertTrapTable(4, "trap4"));
  ASSERT_TRUE(MT().GetCompiler()->InsertInterruptSourceTable(4, source));
  signals.Set("di1", 0);
  poller.DisposeInterruptTask();
  signals.Set("di1", 1);
  poller.DisposeInterruptTask();
  EXPECT_EQ(MT().FetchTrapToProcess(), "trap4");
}
