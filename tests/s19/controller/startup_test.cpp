// Deployment, peer wiring, configuration, the start sequence and the orderly stop of the
// top-level controller, with the components of this build and with stand-ins.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <map>
#include <memory>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/TaskContext.hpp>
#include <string>
#include <vector>

#include "alarm/system_monitor.h"
#include "channel/robot/channel_control.h"
#include "channel/drag_teach/drag_demo_recur.h"
#include "channel/identification/dynamic_identify_component.h"
#include "channel/identification/load_identify_component.h"
#include "channel/lead_through/drag_replay_time_based.h"
#include "channel/supervision/collision_detection_component.h"
#include "channel/supervision/safe_speed_limitation.h"
#include "channel/task/motion_task.h"
#include "command/command.h"
#include "compiler/symbol_table.h"
#include "controller_fixture.h"
#include "database/dao/db_manager.h"
#include "database/dao/sqlite3_interface.h"
#include "database/encrypt/sqlcipher_api.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "database/manager/default_database.h"
#include "database/repair_tk/db_backup.h"
#include "database/repair_tk/db_startup.h"
#include "dev/hardware_component.h"
#include "dev/simulated_hardware.h"
#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/damaged_db.h"
#include "support/log_capture.h"
#include "vos_entry/cmd_line.h"
#include "vos_entry/entry.h"

namespace {

using varnos::test::ControllerExit;
using varnos::test::LogCapture;
using varnos::test::PerBuild;
typedef RobotController RC;

// The order in which the stand-ins were started and stopped.
struct Journal {
  std::vector<std::string> events;
};

// A stand-in component: records its start and stop, and starts only when told to.
class StandIn : public RTT::TaskContext {
 public:
  StandIn(const std::string& name, Journal* journal, bool starts = true)
      : RTT::TaskContext(name), m_journal(journal), m_starts(starts) {}
  bool startHook() override {
    m_journal->events.push_back("start " + getName());
    return m_starts;
  }
  void stopHook() override { m_journal->events.push_back("stop " + getName()); }

 private:
  Journal* m_journal;
  bool m_starts;
};

// The hardware as the controller binds it.
class StandInHardware : public StandIn {
 public:
  explicit StandInHardware(Journal* journal) : StandIn("HardwareComponent", journal) {
    addOperation("GetMotorPos", &StandInHardware::GetMotorPos, this);
    addOperation("InitHardware", &StandInHardware::InitHardware, this);
    addOperation("InitOperationMode", &StandInHardware::InitOperationMode, this);
    addAttribute("error_code", error_code);
    addAttribute("error_arg_list", error_arg_list);
    addAttribute("PIOInited", pio_inited);
    addAttribute("EIOInited", eio_inited);
    addAttribute("is_qtn4", is_qtn4);
  }
  int GetMotorPos(int*) { return 0; }
  int InitHardware() { return init_result; }
  void InitOperationMode() { ++operation_mode_calls; }

  int init_result = 0;
  int operation_mode_calls = 0;
  std::string error_code;
  std::string error_arg_list;
  bool pio_inited = false;
  bool eio_inited = false;
  bool is_qtn4 = false;
};

// The task manager as the start sequence reaches it.
class StandInTaskManager : public StandIn {
 public:
  explicit StandInTaskManager(Journal* journal) : StandIn("TaskManager", journal) {
    addOperation("StartAllStaticAndSemistaticTasks", &StandInTaskManager::StartTasks, this, RTT::OwnThread);
    addAttribute("control_mode", control_mode);
  }
  void StartTasks() { ++static_task_starts; }
  int control_mode = 0;
  int static_task_starts = 0;
};

// The controller with its hooks callable, so that a fatal end thrown by the test's handler
// reaches the test instead of the framework's exception state.
class HookedController : public RobotController {
 public:
  using RobotController::configureHook;
  using RobotController::RobotController;
};

class ControllerStartupTest : public varnos::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    m_rc.reset(new HookedController("RobotController", m_alarms.get()));
  }
  void TearDown() override {
    m_rc.reset();
    ControllerTest::TearDown();
  }

  // Init with the stand-ins: hardware, system monitor, digital I/O, the motion task with
  // its chain (planner, collision detection, task manager) and the interrupt component.
  void InitWithStandIns(bool planner_starts = true) {
    m_rc->InitRC();
    m_hardware = new StandInHardware(&m_journal);
    m_rc->Deploy(RC::kHardware, m_hardware);
    m_rc->Deploy(RC::kSystemMonitor, new StandIn("SystemMonitor", &m_journal));
    m_rc->Deploy(RC::kDigitalIOManager, new StandIn("DigitalIOManager", &m_journal));
    m_rc->Deploy(RC::kInterruptComponent, new StandIn("InterruptComponent", &m_journal, false));
    m_tasks = new StandInTaskManager(&m_journal);
    m_rc->Deploy(RC::kTaskManager, m_tasks);
    StandIn* motion_task = new StandIn("MotionTask", &m_journal);
    m_rc->Deploy(RC::kMotionTask, motion_task);
    for (StandIn* member : {new StandIn("MotionPlanner", &m_journal, planner_starts),
                            new StandIn("CollisionDetectionComponent", &m_journal)}) {
      m_chain.emplace_back(member);
      motion_task->addPeer(member);
    }
  }

  int RobotState() {
    return RTT::Attribute<int>(ChannelControl::Instance()->GetMU(0)->getAttribute("robot_state")).get();
  }

  std::unique_ptr<HookedController> m_rc;
  Journal m_journal;
  StandInHardware* m_hardware = nullptr;
  StandInTaskManager* m_tasks = nullptr;
  std::vector<std::unique_ptr<StandIn>> m_chain;
};

TEST_F(ControllerStartupTest, DeploysThisBuildsComponentsUnderTheirNamesAndSaysWhichAreMissing) {
  const char* argv[] = {"varnos", "-m"};
  ASSERT_TRUE(CmdLine::GetInstance()->DisposeCmdLineInfo(2, const_cast<char**>(argv)));
  LogCapture log;
  m_rc->Init();
  EXPECT_NE(dynamic_cast<SimulatedHardware*>(m_rc->GetComponent(RC::kHardware)), nullptr);
  EXPECT_EQ(m_rc->GetComponent(RC::kHardware)->getName(), "HardwareComponent");
  EXPECT_NE(dynamic_cast<SystemMonitor*>(m_rc->GetComponent(RC::kSystemMonitor)), nullptr);
  for (int c = 0; c < RC::kComponentCount; ++c) {
    const RC::Component slot = static_cast<RC::Component>(c);
    const std::string name = RC::ComponentName(slot);
    SCOPED_TRACE(name);
    const bool deployed = m_rc->GetComponent(slot) != nullptr;
    if (deployed) {
      EXPECT_EQ(m_rc->GetComponent(slot)->getName(), name);
    }
    // Components for six-joint arms only are not made for the four-axis robot at all.
    const bool for_this_robot =
        !(PerBuild(true, false) &&
          (slot == RC::kZeroForceController || slot == RC::kDragDemoRecur || slot == RC::kDragReplayTimeBased));
    EXPECT_EQ(log.Count(google::GLOG_WARNING, name + " is not part of this controller yet: not deployed"),
              !deployed && for_this_robot ? 1 : 0);
  }
  // Every component others bind is the real one: no idle stand-in is left.
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "an idle stand-in answers for it"), 0);
  // Collision detection is the motion task's, made with its motion chain.
  MotionTask* motion_task = dynamic_cast<MotionTask*>(m_rc->GetComponent(RC::kMotionTask));
  ASSERT_NE(motion_task, nullptr);
  ASSERT_NE(motion_task->CollisionDetection(), nullptr);
  EXPECT_EQ(motion_task->CollisionDetection()->getName(), "CollisionDetectionComponent");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "CollisionDetectionComponent is not built"), 0);
  EXPECT_NE(dynamic_cast<LoadIdentifyComponent*>(m_rc->GetComponent(RC::kLoadIdentifyComponent)), nullptr);
  EXPECT_NE(dynamic_cast<DynamicIdentifyComponent*>(m_rc->GetComponent(RC::kDynamicIdentifyComponent)), nullptr);
  EXPECT_NE(dynamic_cast<SafeSpeedLimitation*>(m_rc->GetComponent(RC::kSafeSpeedLimitation)), nullptr);
  // The drag-teach components only for arms with a wrist (not the four-axis robot).
  EXPECT_EQ(dynamic_cast<DragDemoRecur*>(m_rc->GetComponent(RC::kDragDemoRecur)) != nullptr, PerBuild(false, true));
  EXPECT_EQ(dynamic_cast<DragReplayTimeBased*>(m_rc->GetComponent(RC::kDragReplayTimeBased)) != nullptr,
            PerBuild(false, true));
}

TEST_F(ControllerStartupTest, RealHardwareOutsideSimulationAndNoUnknownProfinetMode) {
  m_rc->Init();
  EXPECT_NE(dynamic_cast<HardwareComponent*>(m_rc->GetComponent(RC::kHardware)), nullptr);

  RobotController second("RobotController", m_alarms.get());
  ProfinetParaManager::Instance()->GetProfinetIOParams()->work_mode = 2;
  second.ConfigurePIOParams();
  try {
    second.DeployComponent();
    FAIL() << "deployment goes on";
  } catch (const ControllerExit& e) {
    EXPECT_EQ(e.status, 0);
    EXPECT_STREQ(e.what(), "Unsupport Profinet IO WorkMode[2]");
  }
}

TEST_F(ControllerStartupTest, ConfigurationLinksBindsAndSetsTheBlendingLimit) {
  SetStored("BLENDING_PATH_STATE", "false");
  InitWithStandIns();
  InitTrajectory_Blend_limit(true);
  ASSERT_TRUE(m_rc->configure());
  EXPECT_FALSE(GetTrajctoryBlendLimitState());
  for (const char* peer : {"HardwareComponent", "TaskManager", "MotionTask", "DigitalIOManager", "SystemMonitor",
                           "CollisionDetectionComponent"}) {
    EXPECT_TRUE(m_rc->hasPeer(peer)) << peer;
  }
  EXPECT_TRUE(m_hardware->hasPeer("RobotController"));
  EXPECT_TRUE(m_hardware->hasPeer("MotionTask"));
  EXPECT_TRUE(m_rc->GetComponent(RC::kMotionTask)->hasPeer("TaskManager"));
}

TEST_F(ControllerStartupTest, AMissingBindingOrBlendingSwitchLeavesTheControllerUnconfigured) {
  RemoveStored("BLENDING_PATH_STATE");
  InitWithStandIns();
  LogCapture log;
  EXPECT_FALSE(m_rc->configure());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "system variable BLENDING_PATH_STATE not found"), 1);
  EXPECT_FALSE(m_rc->start()) << "the start is refused";
  EXPECT_TRUE(m_journal.events.empty());
}

TEST_F(ControllerStartupTest, AFailedPeerLinkEndsTheStart) {
  InitWithStandIns();
  StandIn squatter("HardwareComponent", &m_journal);
  ASSERT_TRUE(m_rc->addPeer(&squatter));
  try {
    m_rc->configureHook();
    FAIL() << "configuration goes on";
  } catch (const ControllerExit& e) {
    EXPECT_EQ(e.status, 0);
    EXPECT_STREQ(e.what(), "Can't connect RobotController-Hardware");
  }
  m_rc->removePeer(&squatter);
}

TEST_F(ControllerStartupTest, StartOrderStopInReverse) {
  InitWithStandIns();
  ASSERT_TRUE(m_rc->configure());
  ASSERT_TRUE(m_rc->start());
  const std::vector<std::string> started = {
      "start HardwareComponent",           "start DigitalIOManager", "start SystemMonitor",     "start MotionPlanner",
      "start CollisionDetectionComponent", "start MotionTask",       "start InterruptComponent"};
  EXPECT_EQ(m_journal.events, started);
  EXPECT_EQ(m_hardware->operation_mode_calls, 1);
  EXPECT_EQ(m_tasks->control_mode, 1) << "no teach pendant: automatic mode";
  EXPECT_TRUE(TakeAlarms().empty());

  m_journal.events.clear();
  m_rc->Shutdown();
  const std::vector<std::string> stopped = {"stop MotionTask",       "stop CollisionDetectionComponent",
                                            "stop MotionPlanner",    "stop SystemMonitor",
                                            "stop DigitalIOManager", "stop HardwareComponent"};
  EXPECT_EQ(m_journal.events, stopped);
  m_rc->Shutdown();
  EXPECT_EQ(m_journal.events, stopped) << "once";
}

// The robot state already at fault (no parameter file) does not hide a hardware failure.
TEST_F(ControllerStartupTest, HardwareFailuresAreAlwaysReported) {
  RemoveParameterFiles();
  InitWithStandIns();
  m_hardware->init_result = 1009;
  m_hardware->error_code = "38010";
  m_hardware->error_arg_list = "4";
  ASSERT_TRUE(m_rc->configure());
  LogCapture log;
  EXPECT_TRUE(m_rc->start());
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "Robot configure file not exist, Please import properly formatted files, "
                      "and restart the robot."),
            1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Init_hardware fails!"), 1);
  EXPECT_EQ(RobotState(), 5);
  EXPECT_EQ(TakeAlarms(), (std::vector<std::string>{"70001/2/1/", "38010/1/1/4"}));
  EXPECT_EQ(m_journal.events.back(), "start InterruptComponent") << "every component is still started";
}

TEST_F(ControllerStartupTest, AMandatoryComponentThatDoesNotStartStopsTheSequence) {
  InitWithStandIns(/*planner_starts=*/false);
  ASSERT_TRUE(m_rc->configure());
  LogCapture log;
  EXPECT_FALSE(m_rc->start());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "MotionPlanner start fail!"), 1);
  EXPECT_EQ(m_journal.events.back(), "start MotionPlanner");
  EXPECT_EQ(m_tasks->static_task_starts, 0);
  // What did start is still stopped in order.
  m_journal.events.clear();
  m_rc->Shutdown();
  EXPECT_EQ(m_journal.events,
            (std::vector<std::string>{"stop SystemMonitor", "stop DigitalIOManager", "stop HardwareComponent"}));
}

TEST_F(ControllerStartupTest, PendantModelSettingsAtTheEndOfTheStart) {
  SetStored("ISMURO2", "true");
  SetStored("MURO2_CONTROL_MODE", "2");
  SetStored("TEACH_PENDANT_ENABLE_STATE", "true");
  InitWithStandIns();
  ASSERT_TRUE(m_rc->configure());
  ASSERT_TRUE(m_rc->start());
  EXPECT_EQ(m_tasks->control_mode, 2) << "mode 2 switches nothing but is the control mode";
}

// The controller database as the start finds it. The data tell the copies apart: tool2's
// x is 100.5 in the backup and 123.5 in the database the start finds.
class DatabaseAtStartTest : public ControllerStartupTest {
 protected:
  void SetUp() override {
    ControllerStartupTest::SetUp();
    m_world.levels["10071"] = ALARM_LEVEL_MINOR;
    m_world.levels["10072"] = ALARM_LEVEL_MINOR;
  }
  static std::string Db() { return rc::db::DBManager::DatabasePath(); }
  static std::string Backup() { return rc::db::repair_tk::BackupFolder() + "CDB_TB_20240101-120000"; }
  void KeepBackup() {
    ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "100.5"));
    boost::filesystem::create_directories(rc::db::repair_tk::BackupFolder());
    boost::filesystem::copy_file(Db(), Backup());
  }
  // Teaches the newer value, then does the damage the test is named after.
  void Damage(const std::string& damage) {
    ASSERT_TRUE(varnos::test::SetToolX(Db(), "tool2", "123.5"));
    const auto size = boost::filesystem::file_size(Db());
    if (damage == "page") {
      ASSERT_TRUE(varnos::test::DamageTablePage(Db(), "frame_t"));
    } else if (damage == "truncated") {
      boost::filesystem::resize_file(Db(), size / 2);
    } else if (damage == "zeros") {
      std::ofstream(Db(), std::ios::binary | std::ios::trunc) << std::string(size, '\0');
    } else if (damage == "another_key") {
      const std::string key_file = m_temp_root.Path(rc::db::kDatabaseKeyFile);
      std::ofstream(key_file) << "x'" << std::string(64, 'c') << "'\n";
      boost::filesystem::remove(Db());
      ASSERT_TRUE(rc::db::CreateDefaultDatabase(Db()));
      boost::filesystem::remove(key_file);
    } else if (damage == "empty_frame_t") {
      rc::db::SQLite3Interface db;
      ASSERT_EQ(db.OpenDB(Db()), rc::db::kDBOk);
      ASSERT_EQ(db.ExecSQLCommand("delete from frame_t;"), rc::db::kDBOk);
    } else if (damage == "missing") {
      boost::filesystem::remove(Db());
    } else {
      FAIL() << "no damage " << damage;
    }
  }
  // The start of the program: its database, then the controller's start.
  void Start() {
    vos_entry::StartControllerDB();
    InitWithStandIns();
    ASSERT_TRUE(m_rc->configure());
    ASSERT_TRUE(m_rc->start());
  }
};

class RestoredAtStartTest : public DatabaseAtStartTest, public ::testing::WithParamInterface<std::string> {};

// The newest valid backup takes the place of a damaged or missing database, and the
// operator is told which backup and how old it is: the teach data went back to it. The
// robot may run.
TEST_P(RestoredAtStartTest, TheNewestValidBackupIsRestoredAndTheAlarmNamesIt) {
  KeepBackup();
  Damage(GetParam());
  Start();
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool2"), "100.5");
  EXPECT_EQ(TakeAlarms(),
            (std::vector<std::string>{"10072/27/2/CDB_TB_20240101-120000 (made 2024-01-01 12:00:00)"}));
  EXPECT_NE(RobotState(), 5);
}

INSTANTIATE_TEST_SUITE_P(Damage, RestoredAtStartTest,
                         ::testing::Values("page", "truncated", "zeros", "another_key", "empty_frame_t", "missing"));

class UnrestorableAtStartTest : public DatabaseAtStartTest,
                                public ::testing::WithParamInterface<std::string> {};

// A damaged database with nothing to restore from, even one that does not open at all:
// the start goes on, on a stand-in held in memory (what can be read of the file over the
// default data), raises "10071" and leaves the robot in the fault state, so that no
// program runs; the damaged file stays as it was.
TEST_P(UnrestorableAtStartTest, TheDamageIsAnAlarmAndAFault) {
  Damage(GetParam());
  const std::string damaged = varnos::test::ReadText(Db());
  LogCapture log;
  Start();
  EXPECT_EQ(TakeAlarms(), (std::vector<std::string>{"10071/27/2/"}));
  EXPECT_EQ(RobotState(), 5);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Controller database damaged and no usable backup"), 1);
  EXPECT_TRUE(rc::db::repair_tk::ControllerDBStartReport().stand_in);
  EXPECT_EQ(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->GetRecordCount("tool_t", "name", "tool0"), 1);
  // A table that must hold rows keeps its default rows when none can be read of it.
  EXPECT_GT(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->GetRecordCount("frame_t", "", ""), 0);
  m_rc->Shutdown();
  rc::db::DBManager::GetInstance()->CloseDatabase();
  EXPECT_TRUE(varnos::test::ReadText(Db()) == damaged) << "the damaged file changed";
}

INSTANTIATE_TEST_SUITE_P(Damage, UnrestorableAtStartTest,
                         ::testing::Values("page", "truncated", "zeros", "another_key", "empty_frame_t"));

// A missing database without any backup is the first start: the default one is made.
TEST_F(DatabaseAtStartTest, AMissingDatabaseWithoutBackupsBecomesTheDefaultOne) {
  Damage("missing");
  Start();
  EXPECT_EQ(varnos::test::ToolX(Db(), "tool0"), "0");
  EXPECT_TRUE(TakeAlarms().empty());
  EXPECT_NE(RobotState(), 5);
}

}  // namespace
