// The task manager: its configuration, program start with its checks in their order,
// remote starts, stops under a drag-teach replay, run parameters and control mode
// changes; the task list kept with the task table, the pool and the selection of tasks.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "command/command_peers.h"
#include "compiler/compiler.h"
#include "database/logic/task_para_manager.h"
#include "safety/operator_stops.h"
#include "support/language_fixture.h"
#include "support/held_call.h"
#include "support/log_capture.h"
#include "support/task_rig.h"
#include "util/preprocessor_utility.h"

namespace {

using varnos::test::LogCapture;
using varnos::test::TaskBench;
using varnos::test::WaitUntil;

using varnos::test::kCountDeclaration;
using varnos::test::kEndlessCount;

class TaskManagerTest : public varnos::test::TaskBenchTest {
 protected:
  int Count(const std::string& code) {
    int n = 0;
    for (const std::string& a : bench->Alarms()) n += a.compare(0, code.size() + 1, code + ":") == 0 ? 1 : 0;
    return n;
  }
  int Rows() {
    int rows = -1;
    m_db->GetResultData("select count(*) from task_t;", rows);
    return rows;
  }
  RTT::Attribute<int> Attribute(const char* name) { return Manager().getAttribute(name); }
};

}  // namespace

// A test that asks for a task that is not listed ends there, failed with the reason: it
// never goes on to use a task it does not have.
TEST_F(TaskManagerTest, ATaskThatIsNotListedEndsTheTestInsteadOfBeingUsed) {
  try {
    Listed(4711)->IsTaskRunning();
    ADD_FAILURE() << "a task that is not listed was used";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "task 4711 is not listed");
  }
}

TEST_F(TaskManagerTest, ConfigurationBindsThePeersOfTheRobotType) {
  struct Case {
    int type;
    const char* skip;
    const char* message;  // empty: configured
  };
  const Case cases[] = {
      {12, "DragReplayTimeBased", ""},
      {12, "DragDemoRecur", ""},
      {12, "CollisionDetectionComponent", ""},  // not in this controller yet
      {1, "DragReplayTimeBased", "m_is_running_drag_replay_time_based is not ready"},
      {1, "DragDemoRecur", "m_drag_replay_flag is not ready"},
      {12, "RobotController", "m_mech_type is not ready"},
      {12, "HardwareComponent", "m_is_servo_reached_target is not ready"},
      {12, "SystemMonitor", "HasErrorLevelAlarm is not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " without " + c.skip);
    TaskBench local;
    local.fakes.controller.mechType = c.type;
    local.Connect(c.skip);
    LogCapture log;
    EXPECT_EQ(local.Configure(), *c.message == '\0');
    if (*c.message) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.message), 1);
    }
  }
}

TEST_F(TaskManagerTest, RunParametersStartFromTheSystemVariables) {
  EXPECT_EQ(Attribute("prog_percent").get(), 100);
  EXPECT_EQ(Attribute("step_mode").get(), 1);
  EXPECT_EQ(Attribute("loop_mode").get(), 1);
  EXPECT_EQ(Attribute("dir_mode").get(), 0);
  bench->SetIntVariable("PROG_SPEED_OVERRIDE", 40);
  bench->SetIntVariable("PROG_STEP_MODE", 0);
  bench->SetIntVariable("TASK_SELECT_SETTING", 1);
  TaskManager stored("TaskManager", &bench->unit, bench->alarms.get());
  int value = -1;
  stored.GetRunPara(TaskManager::kProgPercent, value);
  EXPECT_EQ(value, 40);
  stored.GetRunPara(TaskManager::kStepMode, value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(stored.GetTaskSelectSetting(), 1);
}

TEST_F(TaskManagerTest, TheProcessInstanceStopsTheProgramsOfTheMotionCommands) {
  TaskManager* instance = TaskManager::GetUniqueInstance();
  EXPECT_EQ(TaskManager::GetUniqueInstance(), instance);
  LogCapture log;
  motion_command::ProgramEStop();
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Task manager, Program EStop"), 1);
}

TEST_F(TaskManagerTest, ProgramStartChecksItsConditionsInOrder) {
  const int id = Add("start", 0, 1, kEndlessCount, kCountDeclaration);
  ASSERT_GT(id, 0);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  varnos::test::ControllerFakes& fakes = bench->fakes;
  RTT::Attribute<bool> soft_limits = Manager().getAttribute("soft_limit_on");
  int added = -1;
  struct Case {
    const char* what;
    std::function<void()> set, undo;
    int code;
    const char* failing;  // the task named in the buffer
  };
  const Case cases[] = {
      {"error alarm", [&] { fakes.monitor.error_alarm = true; }, [&] { fakes.monitor.error_alarm = false; },
       TaskManager::kStartDropped, ""},
      {"soft limits off", [&] { soft_limits.set(false); }, [&] { soft_limits.set(true); },
       TaskManager::kStartDropped, ""},
      {"motors off, no control mode",
       [&] {
         bench->unit.robot_state = 1;
         Manager().SetControlMode(2);
       },
       [&] { bench->unit.robot_state = 2; }, TaskManager::kStartMotorsOff, ""},
      {"no control mode", [] {}, [&] { Manager().SetControlMode(0); }, TaskManager::kStartNoControlMode, ""},
      {"torque control", [&] { fakes.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE; },
       [&] { fakes.hardware.motor_control_mode = MOTOR_CONTROL_POSITION; }, TaskManager::kStartNotPositionControl,
       ""},
      {"unselected task without a project",
       [&] {
         added = Manager().AddTask(TaskBench::Record("lost", 0, 1, "/nowhere"));
         Manager().SetTaskSelectState({TaskControlMode{added, false}});
       },
       [] {}, TaskManager::kStartNoProject, "lost"},
      {"entry routine not ready",
       [&] { added = Add("entry", 0, 1, {"  x = 1"}, {"  int x = 0"}); },
       [] {}, TaskManager::kStartEntryNotReady, "entry"},
      {"joint out of limit", [&] { bench->unit.joint_out_of_limit = 3; },
       [&] { bench->unit.joint_out_of_limit = 0; }, TaskManager::kStartOutOfLimit, ""},
      {"servos not at target", [&] { fakes.hardware.target_finished = false; },
       [&] { fakes.hardware.target_finished = true; }, TaskManager::kStartServoNotReady, ""},
      {"position command pending", [&] { fakes.hardware.rcv_pos_cmd_flag = true; },
       [&] { fakes.hardware.rcv_pos_cmd_flag = false; }, TaskManager::kStartServoNotReady, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    char name[TaskManager::kTaskNameBuffer] = {};
    EXPECT_EQ(Manager().ProgramStart(name), c.code);
    EXPECT_STREQ(name, c.failing);
    EXPECT_FALSE(Listed(id)->IsTaskRunning());
    if (added > 0) {
      TaskParam record;
      record.id = added;
      Manager().DeleteTask(record);
      added = -1;
    }
    c.undo();
  }
  EXPECT_EQ(Count("10048"), 1);
  fakes.monitor.current_code = "10048";  // already the current error alarm: not raised again
  soft_limits.set(false);
  EXPECT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDropped);
  EXPECT_EQ(Count("10048"), 1);
  soft_limits.set(true);
  fakes.monitor.current_code.clear();
  const std::vector<std::string> alarms = bench->Alarms();
  EXPECT_EQ(std::count(alarms.begin(), alarms.end(), "50027:6:3"), 1);

  RTT::Attribute<bool> prog_flag = Manager().getAttribute("prog_flag");
  EXPECT_TRUE(prog_flag.get());
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskRunning(); }));
  EXPECT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartBusy);
  EXPECT_TRUE(Manager().CheckProgramIsRunning());
  EXPECT_EQ(Manager().GetProgState(), 0);  // without a motion task
}

TEST_F(TaskManagerTest, RemoteStartReportsEveryOutcome) {
  const int id = Add("remote", 0, 1, kEndlessCount, kCountDeclaration);
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  varnos::test::ControllerFakes& fakes = bench->fakes;

  // Dropped starts are failures to the remote starter too.
  fakes.monitor.error_alarm = true;
  EXPECT_FALSE(Manager().ProgramStartRespond());
  EXPECT_EQ(Count("10046"), 1);
  fakes.monitor.error_alarm = false;
  fakes.monitor.current_code = "50027";
  LogCapture log;
  {
    // A second later: the next 10046 is no repeat of the first.
    std::lock_guard<std::mutex> lock(bench->alarm_world.mutex);
    bench->alarm_world.now_ns += 1000000000;
  }
  EXPECT_FALSE(Manager().ProgramStartRespond());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "alarm record is not empty"), 1);
  // The refusal names the alarm and is reported as every refused remote start is.
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog start fail, error alarm 50027 is current"), 1);
  EXPECT_EQ(Count("10046"), 2);
  fakes.monitor.current_code.clear();
  RTT::Attribute<bool> soft_limits = Manager().getAttribute("soft_limit_on");
  soft_limits.set(false);
  EXPECT_FALSE(Manager().ProgramStartRespond());
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Program start failed, soft_limit_on not enable"), 1);
  EXPECT_EQ(Count("10048"), 1);
  soft_limits.set(true);
  EXPECT_TRUE(bench->Notifications().empty());
  EXPECT_FALSE(Listed(id)->IsTaskRunning());

  Manager().SetRunPara(TaskManager::kDirMode, 1);
  Manager().SetRunPara(TaskManager::kStepMode, 0);
  EXPECT_TRUE(Manager().ProgramStartRespond());
  EXPECT_EQ(bench->Notifications(), (std::vector<unsigned short>{150, 272}));
  int value = -1;
  Manager().GetRunPara(TaskManager::kStepMode, value);
  EXPECT_EQ(value, 1);  // remote starts run continuously and forwards
  Manager().GetRunPara(TaskManager::kDirMode, value);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskRunning(); }));
}

// Seven tasks and a stop taken from another thread while their start is under way (held
// after its checks): the start answers that it was not done and no task runs, for the
// pendant's start and the remote one alike; a start taken while a stop still acts is
// refused as busy. ProgramStop stops the tasks that read as running, and none did yet.
TEST_F(TaskManagerTest, AStopTakenWhileSevenTasksStartLeavesEveryTaskStopped) {
  std::vector<int> ids;
  for (int k = 0; k < 7; ++k) {
    ids.push_back(Add("seven_" + std::to_string(k), 0, 1, kEndlessCount, kCountDeclaration));
    ASSERT_GT(ids.back(), 0);
  }
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  const auto running = [&] {
    int n = 0;
    for (int id : ids) n += Listed(id)->IsTaskRunning() ? 1 : 0;
    return n;
  };
  int holds = 0;
  safety::OperatorStops::SetMidWayForTest([&](const char* kind) {
    if (std::string(kind) != "start") return;
    ++holds;
    std::thread([this] { Manager().ProgramStop(); }).join();
  });
  EXPECT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDropped);
  EXPECT_TRUE(WaitUntil([&] { return running() == 0; })) << running() << " tasks run after the stop";
  EXPECT_FALSE(Manager().ProgramStartRespond());
  EXPECT_EQ(Count("10046"), 1) << "a remote start not done is reported";
  EXPECT_TRUE(WaitUntil([&] { return running() == 0; })) << running() << " tasks run after the stop";
  safety::OperatorStops::SetMidWayForTest(nullptr);
  EXPECT_EQ(holds, 2);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(varnos::test::StoredInt(ModuleOf("seven_" + std::to_string(k)), "count"), 0);

  {
    const safety::OperatorStops::Stopping stopping;
    EXPECT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartBusy) << "a start while a stop acts";
  }
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  EXPECT_TRUE(WaitUntil([&] { return running() == 7; }));
  Manager().ProgramStop();
  EXPECT_TRUE(WaitUntil([&] { return running() == 0; }));
}

// A stop (the cycle hand-off carries the safety PLC's and the system inputs' out) tells the
// pendant on a thread of its own: a pendant that takes nothing holds neither the stop nor the
// one after it, and is told of both in order once it takes them.
TEST_F(TaskManagerTest, AStopNeverWaitsForAPendantThatTakesNothing) {
  varnos::test::HeldCall pendant(std::chrono::seconds(10));  // held past any delay of a loaded machine
  const std::function<void()> hold = pendant.Hook();
  std::vector<unsigned short> told;
  bench->manager->SetNotifier([hold, &told](unsigned short id) {
    hold();
    told.push_back(id);
  });
  Manager().ProgramStop();
  ASSERT_TRUE(WaitUntil([&] { return pendant.Entered() == 1; }));
  EXPECT_EQ(pendant.Ended(), 0) << "the stop waited for the pendant";
  Manager().ProgramQuickStop();
  EXPECT_EQ(pendant.Ended(), 0) << "the stop waited for the pendant";
  pendant.Release();
  ASSERT_TRUE(bench->manager->WaitNotificationsSent(std::chrono::seconds(5)));
  EXPECT_EQ(told, (std::vector<unsigned short>{TaskManager::kNotifyNonMotionTask, TaskManager::kNotifyNonMotionTask}));
  bench->manager->SetNotifier([](unsigned short) {});
}

TEST_F(TaskManagerTest, DragTeachReplayHoldsOffStartsAndStops) {
  for (int type : {1, 12}) {
    SCOPED_TRACE("type " + std::to_string(type));
    bench.reset();
    bench.reset(new TaskBench());
    bench->fakes.controller.mechType = type;
    bench->Connect();
    ASSERT_TRUE(bench->Configure());
    Manager().SetMultiTaskingState(true);
    const int id = Add("drag" + std::to_string(type), 0, 1, kEndlessCount, kCountDeclaration);
    ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
    ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
    ASSERT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskRunning(); }));
    bench->fakes.drag_demo.drag_replay_flag = true;
    LogCapture log;
    Manager().ProgramStop();
    Manager().ProgramQuickStop();
    const bool guarded = type == 1;
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog stop cancel, dray is replaying"), guarded ? 2 : 0);
    EXPECT_EQ(WaitUntil([&] { return !Listed(id)->IsTaskRunning(); }, guarded ? 0.2 : 5.0), !guarded);
    EXPECT_EQ(bench->Notifications().size(), guarded ? 0u : 2u);
    bench->fakes.drag_demo.drag_replay_flag = false;
    bench->fakes.drag_replay.running = true;
    Manager().ProgramStop();
    EXPECT_EQ(log.Count(google::GLOG_WARNING, "Prog stop cancel, time-based dray is replaying"), guarded ? 1 : 0);
    EXPECT_EQ(Manager().ProgramStart(nullptr), guarded ? TaskManager::kStartDropped : TaskManager::kStartDone);
  }
}

TEST_F(TaskManagerTest, RunParametersAndControlModeWhileTasksRun) {
  const int id = Add("modes", 0, 1, kEndlessCount, kCountDeclaration);
  const int fixed = Add("fixed", 1, 1, {"  x = 1"}, {"  int x = 0"});
  ASSERT_EQ(Manager().ProgramPointerToMain(), 0);
  ASSERT_EQ(Manager().ProgramStart(nullptr), TaskManager::kStartDone);
  ASSERT_TRUE(WaitUntil([&] { return Listed(id)->IsTaskRunning(); }));
  struct Case {
    int index;
    bool applied;
  };
  for (const Case& c : {Case{TaskManager::kDirMode, false}, Case{TaskManager::kStepMode, false},
                        Case{TaskManager::kLoopMode, true}, Case{TaskManager::kProgPercent, true}}) {
    SCOPED_TRACE(c.index);
    int before = -1;
    Manager().GetRunPara(c.index, before);
    EXPECT_TRUE(Manager().SetRunPara(c.index, 7));
    int after = -1;
    Manager().GetRunPara(c.index, after);
    EXPECT_EQ(after, c.applied ? 7 : before);
  }
  int untouched = 5;
  Manager().GetRunPara(9, untouched);
  EXPECT_EQ(untouched, 5);
  Manager().SetRunPara(TaskManager::kLoopMode, 1);

  EXPECT_FALSE(Manager().SetControlMode(0));  // already so
  // A running task that ignores the stop (not selected) makes the change fail in time.
  Manager().SetTaskSelectState({TaskControlMode{id, false}});
  Manager().SetModeChangeTimeout(0.2);
  EXPECT_FALSE(Manager().SetControlMode(1));
  EXPECT_EQ(Attribute("control_mode").get(), 0);
  EXPECT_TRUE(Listed(id)->IsTaskRunning());
  EXPECT_EQ(Count("13004"), 1);
  // Selected, it is stopped, and control mode 1 deselects the static tasks. The time-out
  // is a bound only here: the stop writes the PERS values back, which a loaded machine
  // stretches past the 0.2 s above.
  Manager().SetTaskSelectState({TaskControlMode{id, true}, TaskControlMode{fixed, true}});
  Manager().SetModeChangeTimeout(30.0);
  EXPECT_TRUE(Manager().SetControlMode(1));
  EXPECT_EQ(Attribute("control_mode").get(), 1);
  EXPECT_FALSE(Listed(id)->IsTaskRunning());
  EXPECT_FALSE(Listed(fixed)->IsTaskSelected());
}

TEST_F(TaskManagerTest, RecordsThatDoNotFitAreRefusedWhenAddedOrChanged) {
  const std::string dir = varnos::test::WriteProject("fits", {"  x = 1"}, {"  int x = 0"});
  TaskParam long_name = TaskBench::Record("", 0, 1, dir);
  std::memset(long_name.task_name, 'n', sizeof(long_name.task_name));  // 31 characters, no end
  TaskParam long_entry = TaskBench::Record("entry", 0, 1, dir);
  std::memset(long_entry.main_entry, 'e', sizeof(long_entry.main_entry));
  TaskParam long_path = TaskBench::Record("path", 0, 1, dir);
  std::memset(long_path.project_path, 'p', sizeof(long_path.project_path));
  for (const TaskParam& record : {long_name, long_entry, long_path}) {
    EXPECT_EQ(Manager().AddTask(record), -1);
  }
  EXPECT_TRUE(Manager().TaskListSnapshot().empty());
  EXPECT_EQ(Manager().PoolSize(), 0u);
  EXPECT_EQ(Rows(), 0);

  const int id = Manager().AddTask(TaskBench::Record("fits", 0, 1, dir));
  ASSERT_GT(id, 0);
  long_name.id = id;
  Manager().ModifyTask(long_name);
  EXPECT_EQ(Listed(id)->GetTaskName(), "fits");
  EXPECT_EQ(Manager().GetTaskConfigPara(id).task_name, std::string("fits"));
  EXPECT_EQ(Manager().LoadProject(id, std::string(81, 'p')), 4);
  EXPECT_EQ(Listed(id)->GetProjectPath(), dir);
}

TEST_F(TaskManagerTest, TaskListFollowsTheTaskTable) {
  bench->SetIntVariable("TASK_SELECT_SETTING", 1);
  Manager().SetTaskSelectSetting(1);
  const int front = Add("front", 0, 1, kEndlessCount, kCountDeclaration);
  const int back = Add("back", 0, 1, {"  x = 1"}, {"  int x = 0"}, front);
  const int trusted = Add("trusted", 1, 1, {"  x = 1"}, {"  int x = 0"});
  const int guarded = Add("guarded", 2, 2, {"  x = 1"}, {"  int x = 0"});
  LogCapture log;
  const int orphan = Add("orphan", 0, 1, {"  x = 1"}, {"  int x = 0"}, 10001);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "AddTask task_in_foreground_id: 10001 is invalid"), 1);
  const std::set<int> ids = {front, back, trusted, guarded, orphan};
  EXPECT_EQ(ids.size(), 5u);  // distinct, drawn within the same second
  for (int id : ids) EXPECT_TRUE(id >= 1 && id <= TaskManager::kMaxTaskId);
  EXPECT_EQ(Rows(), 5);
  EXPECT_EQ(Manager().GetTaskIdList(), (std::vector<int>{front, back, trusted, guarded, orphan}));
  EXPECT_EQ(Listed(front)->BackgroundTasks().count(back), 1u);
  EXPECT_EQ(std::string(Manager().GetTaskConfigPara(back).task_in_foreground_name), "front");
  EXPECT_EQ(Manager().GetTaskConfigPara(4242).id, -1);
  EXPECT_EQ(Manager().GetTaskNameToIdMap().at("guarded"), guarded);
  // The selection rule: normal tasks, and static ones of trust level 1 while allowed.
  EXPECT_TRUE(Listed(trusted)->IsTaskSelected());
  EXPECT_FALSE(Listed(guarded)->IsTaskSelected());
  EXPECT_EQ(Manager().GetCurrentSelectedTaskNum(), 4u);
  Manager().SetTaskSelectSetting(0);
  EXPECT_FALSE(Listed(trusted)->IsTaskSelected());
  EXPECT_EQ(Text("select is_selected from task_t where id=" + std::to_string(trusted) + ";"), "0");

  // A changed record: its foreground and project follow.
  const std::string other = varnos::test::WriteProject("other", {"  y = 2"}, {"  int y = 0"});
  TaskParam changed = TaskBench::Record("orphan", 0, 1, other, front);
  changed.id = orphan;
  Manager().ModifyTask(changed);
  EXPECT_EQ(Listed(orphan)->GetLoadedProjectPath(), other);
  EXPECT_EQ(Listed(front)->BackgroundTasks().count(orphan), 1u);

  // Deleting a foreground task leaves its background tasks, without a foreground.
  TaskParam gone;
  gone.id = front;
  Manager().DeleteTask(gone);
  EXPECT_EQ(Manager().PoolSize(), 1u);
  EXPECT_EQ(Listed(back)->GetTaskInForegroundId(), -1);
  EXPECT_EQ(Listed(orphan)->GetTaskInForegroundId(), -1);
  EXPECT_EQ(Rows(), 4);
  Manager().DeleteTask(gone);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "DeleteTask task_id: " + std::to_string(front) + " is invalid"), 1);

  // Up to ten tasks; the pool is reused before new components are made.
  for (int i = 0; Manager().TaskListSnapshot().size() < TaskManager::kMaxTasks; ++i) {
    ASSERT_GT(Add("more" + std::to_string(i), 0, 1, {"  x = 1"}, {"  int x = 0"}), 0);
  }
  EXPECT_EQ(Manager().PoolSize(), 0u);
  EXPECT_EQ(Add("eleventh", 0, 1, {"  x = 1"}, {"  int x = 0"}), -1);
  EXPECT_EQ(Rows(), 10);

  // Leaving the multitasking state empties the list and the table; the tasks wait in the pool.
  Manager().SetMultiTaskingState(false);
  Manager().SetMultiTaskingState(true);
  EXPECT_TRUE(Manager().TaskListSnapshot().empty());
  EXPECT_TRUE(Manager().GetTaskIdList().empty());
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(Manager().PoolSize(), 10u);
}

TEST_F(TaskManagerTest, ATableThatRefusesAChangeKeepsTheListAsTheTable) {
  const std::string dir = varnos::test::WriteProject("kept", {"  x = 1"}, {"  int x = 0"});
  // The listed ids, the id list and the ids of the rows: the same; the listed ids.
  auto agreeing = [&] {
    std::vector<int> listed;
    for (const auto& entry : Manager().TaskListSnapshot()) listed.push_back(entry.first);
    std::vector<int> ids = Manager().TaskIdListSnapshot();
    std::sort(ids.begin(), ids.end());
    std::vector<int> rows;
    for (const std::string& row : TeachDbTest::Rows("task_t")) rows.push_back(std::stoi(row));
    EXPECT_EQ(ids, listed);
    EXPECT_EQ(rows, listed);
    return listed;
  };
  TaskParam added;
  bool fired = true;
  for (int n = 1; fired; ++n) {
    SCOPED_TRACE("statement " + std::to_string(n) + " of adding fails");
    m_db->FailAt(n);
    added.id = Manager().AddTask(TaskBench::Record("kept", 0, 1, dir));
    fired = m_db->Fired();
    m_db->FailAt(0);
    const std::vector<int> listed = agreeing();
    // An id is reported exactly when the task was added.
    EXPECT_EQ(listed, added.id > 0 ? std::vector<int>{added.id} : std::vector<int>{});
    if (added.id > 0 && fired) Manager().DeleteTask(added);
  }
  ASSERT_GT(added.id, 0);
  fired = true;
  for (int n = 1; fired; ++n) {
    SCOPED_TRACE("statement " + std::to_string(n) + " of deleting fails");
    m_db->FailAt(n);
    Manager().DeleteTask(added);
    fired = m_db->Fired();
    m_db->FailAt(0);
    const std::vector<int> listed = agreeing();
    if (!fired) {
      EXPECT_TRUE(listed.empty());
    }
  }
}

// A change of a task, of the selection or of the selection setting that the task table
// refuses (each of its statements failing in turn, as on a full disk) answers false and
// changes nothing in use: not the tasks' records, selections and foregrounds, not the list,
// not the setting; the table keeps what it held. Once the statements go through, the change
// is taken and stored.
TEST_F(TaskManagerTest, AChangeTheTableRefusesChangesNothingInUse) {
  bench->SetIntVariable("TASK_SELECT_SETTING", 1);
  ASSERT_TRUE(Manager().SetTaskSelectSetting(1));
  const int front = Add("rfront", 0, 1, {"  x = 1"}, {"  int x = 0"});
  const int trusted = Add("rtrusted", 1, 1, {"  x = 1"}, {"  int x = 0"});
  const int back = Add("rback", 0, 1, {"  x = 1"}, {"  int x = 0"}, front);
  ASSERT_TRUE(front > 0 && trusted > 0 && back > 0);
  ASSERT_TRUE(Listed(trusted)->IsTaskSelected());
  const auto in_use = [&] {
    std::string text = "setting " + std::to_string(Manager().GetTaskSelectSetting());
    for (const auto& entry : Manager().TaskListSnapshot()) {
      const Task& task = *entry.second;
      text += " [" + std::to_string(entry.first) + " " + task.GetTaskName() + " type " +
              std::to_string(task.GetTaskType()) + " trust " + std::to_string(task.GetTrustLevel()) + " fg " +
              std::to_string(task.GetTaskInForegroundId()) + " selected " + std::to_string(task.IsTaskSelected()) +
              " backgrounds " + std::to_string(task.BackgroundTasks().size()) + " " + task.GetProjectPath() + "]";
    }
    return text;
  };
  const auto stored = [&] {
    return Text("select group_concat(id || ',' || task_name || ',' || task_in_foreground_id || ',' || task_type || "
                "',' || is_selected || ',' || trust_level || ',' || project_path, ';') from (select * from task_t "
                "order by id);") +
           " " + Text("select value from global_variables_t where name = 'TASK_SELECT_SETTING';");
  };
  TaskParam changed = Manager().GetTaskConfigPara(back);
  changed.trust_level = 2;
  changed.task_in_foreground_id = -1;
  TaskParam gone;
  gone.id = front;
  struct Change {
    const char* name;
    std::function<bool()> make;
  };
  const Change changes[] = {
      {"selection", [&] { return Manager().SetTaskSelectState({TaskControlMode{trusted, false}}); }},
      {"selection back", [&] { return Manager().SetTaskSelectState({TaskControlMode{trusted, true}}); }},
      {"selection setting", [&] { return Manager().SetTaskSelectSetting(0); }},
      {"changed task", [&] { return Manager().ModifyTask(changed); }},
      {"removed task", [&] { return Manager().DeleteTask(gone); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    for (int n = 1;; ++n) {
      SCOPED_TRACE("statement " + std::to_string(n) + " fails");
      const std::string used = in_use();
      const std::string table = stored();
      m_db->FailAt(n);
      const bool taken = c.make();
      const bool fired = m_db->Fired();
      m_db->FailAt(0);
      if (!fired) {
        EXPECT_TRUE(taken);
        EXPECT_NE(in_use(), used) << "a change that changes nothing tests nothing";
        EXPECT_NE(stored(), table);
        break;
      }
      EXPECT_FALSE(taken);
      EXPECT_EQ(in_use(), used);
      EXPECT_EQ(stored(), table);
      ASSERT_LT(n, 20) << "the change never went through";
    }
  }
  EXPECT_FALSE(Listed(trusted)->IsTaskSelected());
  EXPECT_EQ(Listed(back)->GetTrustLevel(), 2);
  EXPECT_FALSE(Manager().SetTaskSelectState({TaskControlMode{front, true}})) << "a task that is gone";
}

TEST_F(TaskManagerTest, TasksAreBuiltFromTheTaskTable) {
  const std::string front_dir = varnos::test::WriteProject("tfront", {"  x = 1"}, {"  int x = 0"});
  const std::string back_dir = varnos::test::WriteProject("tback", {"  x = 1"}, {"  int x = 0"});
  TaskParaManager& table = *TaskParaManager::GetInstance();
  TaskParam front = TaskBench::Record("tfront", 0, 1, front_dir);
  front.id = 11;
  TaskParam back = TaskBench::Record("tback", 1, 1, back_dir, 11);
  back.id = 12;
  TaskParam broken = TaskBench::Record("broken", 0, 1, "/nowhere");
  broken.id = 13;
  ASSERT_EQ(table.AddTask(front, false), 0);
  ASSERT_EQ(table.AddTask(back, true), 0);
  ASSERT_EQ(table.AddTask(broken, true), 0);
  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  EXPECT_EQ(Manager().GetTaskIdList(), (std::vector<int>{11, 12}));
  EXPECT_FALSE(Listed(11)->IsTaskSelected());  // as stored
  EXPECT_FALSE(Listed(12)->IsTaskSelected());  // static: deselected
  EXPECT_EQ(Listed(11)->BackgroundTasks().count(12), 1u);
  EXPECT_EQ(Rows(), 3);  // the row whose project cannot be loaded stays
  EXPECT_EQ(Count("43150"), 1);
  EXPECT_EQ(Manager().PoolSize(), 1u);
}

// A row the list does not hold (one whose project could not be loaded stays) keeps its id:
// a new task takes an id no row holds, here the only one left.
TEST_F(TaskManagerTest, ANewTaskTakesAnIdNoRowOfTheTableHolds) {
  constexpr int kFree = 4242;
  ASSERT_EQ(m_db->ExecSQLCommand("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                                 std::to_string(TaskManager::kMaxTaskId) +
                                 ") insert into task_t(id,task_name,task_in_foreground_id,task_type,is_motion_task,"
                                 "is_selected,trust_level,main_entry,project_path,timestamp) select i,'held',-1,0,0,0,"
                                 "1,'main','/nowhere',datetime('now') from n where i <> " +
                                 std::to_string(kFree) + ";"),
            rc::db::kDBOk);
  const std::string dir = varnos::test::WriteProject("free", {"  x = 1"}, {"  int x = 0"});
  EXPECT_EQ(Manager().AddTask(TaskBench::Record("free", 0, 1, dir)), kFree);
  EXPECT_EQ(Rows(), TaskManager::kMaxTaskId);
}

// The task table holds project paths as long as the file system takes; the pendant's
// record holds 80 characters. A longer stored path is taken whole at start, reaches the
// pendant empty and stays when the pendant changes the task; one of PATH_MAX characters
// or more is refused when stored.
TEST_F(TaskManagerTest, AStoredProjectPathLongerThanTheRecordsFieldIsTakenWhole) {
  const std::string dir = varnos::test::WriteProject("long_" + std::string(90, 'p'), {"  x = 1"}, {"  int x = 0"});
  ASSERT_GE(dir.size(), sizeof(TaskParam::project_path));
  TaskParaManager& table = *TaskParaManager::GetInstance();
  TaskParam record = TaskBench::Record("longpath", 0, 1, "");
  record.id = 31;
  ASSERT_EQ(table.AddTask(record, true, dir), 0);
  record.id = 32;
  EXPECT_EQ(table.AddTask(record, true, "/" + std::string(PATH_MAX, 'x')), rc::db::kDBListMismatch);
  EXPECT_EQ(Rows(), 1);

  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  EXPECT_EQ(Manager().GetTaskIdList(), (std::vector<int>{31}));
  EXPECT_EQ(Count("43150"), 0);
  EXPECT_EQ(Listed(31)->GetLoadedProjectPath(), dir);

  TaskParam shown = Manager().GetTaskConfigPara(31);
  EXPECT_STREQ(shown.project_path, "");
  std::strcpy(shown.task_name, "renamed");
  Manager().ModifyTask(shown);
  EXPECT_EQ(Listed(31)->GetProjectPath(), dir);
  EXPECT_EQ(Text("select task_name||'|'||project_path from task_t where id=31;"), "renamed|" + dir);
}

// A project that cannot be read at start (a workspace share not yet mounted, a module
// being replaced, a file that is no module) leaves its task out of the list with an alarm
// naming task and project; its row stays, so that the next start with the project back
// lists the task again. Reading never waits on a FIFO or device, nor takes in a huge file.
TEST_F(TaskManagerTest, AnUnreadableProjectAtStartKeepsItsTaskRow) {
  struct Case {
    const char* name;
    std::function<void(const std::string& module)> spoil;
  };
  const Case cases[] = {
      {"gone", [](const std::string& m) { ASSERT_EQ(::unlink(m.c_str()), 0); }},
      {"fifo", [](const std::string& m) { ASSERT_EQ(::unlink(m.c_str()), 0); ASSERT_EQ(::mkfifo(m.c_str(), 0644), 0); }},
      {"folder", [](const std::string& m) { ASSERT_EQ(::unlink(m.c_str()), 0); ASSERT_EQ(::mkdir(m.c_str(), 0755), 0); }},
      {"zero", [](const std::string& m) { ASSERT_EQ(::unlink(m.c_str()), 0); ASSERT_EQ(::symlink("/dev/zero", m.c_str()), 0); }},
      {"dangling",
       [](const std::string& m) { ASSERT_EQ(::unlink(m.c_str()), 0); ASSERT_EQ(::symlink((m + ".gone").c_str(), m.c_str()), 0); }},
      {"huge", [](const std::string& m) { ASSERT_EQ(::truncate(m.c_str(), 62L << 20), 0); }},  // sparse: no disk used
  };
  TaskParaManager& table = *TaskParaManager::GetInstance();
  std::map<std::string, std::string> saved;  // module file, its text
  int id = 20;
  for (const Case& c : cases) {
    const std::string dir = varnos::test::WriteProject(std::string("unread_") + c.name, {"  x = 1"}, {"  int x = 0"});
    TaskParam record = TaskBench::Record(std::string("unread_") + c.name, 0, 1, dir);
    record.id = ++id;
    ASSERT_EQ(table.AddTask(record, true), 0);
    const std::string module = dir + "/main.mod";
    saved[module] = varnos::test::FileBytes(module);
    c.spoil(module);
  }
  const std::string good_dir = varnos::test::WriteProject("unread_good", {"  x = 1"}, {"  int x = 0"});
  TaskParam good = TaskBench::Record("unread_good", 0, 1, good_dir);
  good.id = ++id;
  ASSERT_EQ(table.AddTask(good, true), 0);

  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  EXPECT_EQ(Manager().GetTaskIdList(), (std::vector<int>{good.id}));
  EXPECT_EQ(Rows(), static_cast<int>(std::size(cases)) + 1);
  const std::vector<std::string> alarms = bench->Alarms();
  for (const Case& c : cases) {
    const std::string task = std::string("unread_") + c.name;
    const std::string expected = "43150:12:" + task + " " + VELKL::WorkspaceDir() + task;
    EXPECT_EQ(std::count(alarms.begin(), alarms.end(), expected), 1) << expected;
  }

  // The share is back: the next start lists every task again.
  for (const auto& module : saved) {
    ::unlink(module.first.c_str());
    ::rmdir(module.first.c_str());
    std::ofstream(module.first, std::ios::binary) << module.second;
  }
  bench.reset(new TaskBench());
  bench->Connect();
  ASSERT_TRUE(bench->Configure());
  Manager().SetMultiTaskingState(true);
  ASSERT_EQ(Manager().InitTaskFromDatabase(), 0);
  EXPECT_EQ(Manager().GetTaskIdList().size(), std::size(cases) + 1);
  EXPECT_EQ(Count("43150"), 0);
}

TEST_F(TaskManagerTest, SynchronisationPointsOfListedTasks) {
  const int a = Add("synca", 0, 1, {"  x = 1"}, {"  int x = 0"});
  const int b = Add("syncb", 0, 1, {"  x = 1"}, {"  int x = 0"});
  Compiler& ca = *Listed(a)->GetCompiler();
  Compiler& cb = *Listed(b)->GetCompiler();
  for (Compiler* c : {&ca, &cb}) {
    c->m_syncIdent = "sp";
    c->m_syncTasksVar = "tasks";
  }
  std::vector<int> ids = {a, b, 4242};  // an id not listed is skipped
  std::vector<int> none;
  EXPECT_TRUE(Manager().CheckTasksReachSyncPoint(none, "sp"));
  ca.m_syncWaiting = true;
  EXPECT_FALSE(Manager().CheckTasksReachSyncPoint(ids, "sp"));
  cb.m_syncWaiting = true;
  EXPECT_TRUE(Manager().CheckTasksReachSyncPoint(ids, "sp"));
  EXPECT_FALSE(Manager().CheckTasksReachSyncPoint(ids, "other"));
  Manager().TasksSyncFinish(ids, "tasks");
  EXPECT_TRUE(ca.m_syncDone && cb.m_syncDone);
  EXPECT_FALSE(ca.m_syncWaiting || cb.m_syncWaiting);
}
