// "CollisionDetectionComponent" against a fake planner and task manager: the history's
// length, the effective detection level and enable, and the collision sequence from the
// stop through the roll-back to the point one memory time back, to the motors off or the
// automatic restart; stop requests and the cases without a roll-back; the roll-back move
// the six-axis build sends to the look-ahead (the four-axis build sends none).
#include <gtest/gtest.h>

#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/robot/joint_space_move.h"
#include "channel/supervision/collision_detection_component.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/manager/default_database.h"
#include "planning/jnt_path.h"
#include "safety/operator_stops.h"
#include "support/build_variant.h"
#include "support/fake_alarm_peers.h"
#include "support/log_capture.h"
#include "support/motion_chain.h"
#include "support/teach_supervision_peers.h"

namespace {

using C = CollisionDetectionComponent;
namespace peers = varnos::test::peers;
constexpr double kPeriod = 0.004;

class CollisionRollBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());  // the parameter manager's table
    Params() = CollisionDetectionPara();
    Params().state_path = true;
    Params().level_path = 100;
    Params().supervision_max_level = 120;
    Params().memory_time = 0.1;  // 26 points at 4 ms
    Params().auto_restart_state = true;
    Params().recovery_time = 0.02;  // 5 cycles
    alarm_world.levels = {{"10028", ALARM_LEVEL_ERROR}};
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world))));
    Make();
  }
  void TearDown() override {
    component.reset();
    alarms.reset();
  }
  static CollisionDetectionPara& Params() {
    return *CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  }
  void Make() {
    component.reset(new C("CollisionDetectionComponent", &robot->group, robot->coord.get(), kPeriod, alarms.get()));
    component->setActivity(new RTT::extras::SlaveActivity(kPeriod));
    world.Add(*component);
    world.planner.jnt_pos_timestamp.connectTo(component->getPort("jnt_pos_timestamp"));
    world.hardware.jnt_actual_pos.connectTo(component->getPort("jnt_actual_pos"));
    component->getPort("traj_cmd")->connectTo(world.lookahead.getPort("traj_cmd"), RTT::ConnPolicy::buffer(20));
    world.hardware.jnt_actual_pos.write(std::vector<double>(6, 0.0));  // the arm's measured joints
    ASSERT_TRUE(component->configure());
    ASSERT_TRUE(component->start());
  }
  // One cycle; with `point` >= 0 the planner wrote its set-point number `point` first.
  void Cycle(int point = -1) {
    if (point >= 0) {
      peers::JntPosTimestamp p;
      p.first.first.assign(12, 0.0);
      for (int j = 0; j < 6; ++j) p.first.first[j] = 0.001 * point + j;
      p.first.second = 1000 + point;
      p.second = 0.01 * point;
      world.planner.jnt_pos_timestamp.write(p);
    }
    component->update();
  }
  // A program line running for `points` cycles, then a collision.
  void RunAndCollide(int line, int points) {
    world.planner.move_line_num = line;
    world.planner.state = 2;
    for (int i = 0; i < points; ++i) Cycle(i);
    world.planner.detect_collision = true;
    world.planner.detect_collision_flag = true;
    Cycle();
  }
  // The joints of a move at path length s (its start at 0, its end at the path's length).
  static std::vector<double> JointsAt(const boost::shared_ptr<Planning::TrajectoryNew>& t, bool end) {
    Planning::JntPath* p = t->GetJntPath();
    KDL::JntArray q(p->m_joint_count);
    p->Pos(end ? p->GetPathLength() : 0.0, q);
    return std::vector<double>(q.data.data(), q.data.data() + q.rows());
  }
  std::vector<std::string> Alarms() {
    peers::WaitUntil([&] { return alarms->QueuedCount() > 0; }, 0.2);
    return varnos::test::TakeAlarms(*alarms);
  }

  std::unique_ptr<varnos::test::ChainRobot> robot = varnos::test::MakeDefaultSixAxisRobot();
  peers::World world{kPeriod};
  varnos::test::FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  std::unique_ptr<C> component;
};

TEST_F(CollisionRollBackTest, HistoryLengthFromTheMemoryTime) {
  Params().memory_time = 0.5;
  Make();
  EXPECT_EQ(component->BufferSize(), 126u);
  component->SetBufferSize(1.0);
  EXPECT_EQ(component->BufferSize(), 251u);
  varnos::test::LogCapture log;
  for (double refused : {-1.0, std::nan("")}) component->SetBufferSize(refused);
  EXPECT_EQ(component->BufferSize(), 251u);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "SetBufferSize"), 2);
  component->SetBufferSize(1e9);
  EXPECT_EQ(component->BufferSize(), C::kMaxBufferSize);

  // A lowered size keeps a longer history's length until it is emptied.
  component->SetBufferSize(0.1);
  world.planner.move_line_num = 3;
  for (int i = 0; i < 40; ++i) Cycle(i);
  EXPECT_EQ(component->HistoryCount(), 26u);
  component->SetBufferSize(0.02);
  for (int i = 40; i < 50; ++i) Cycle(i);
  EXPECT_EQ(component->HistoryCount(), 26u);
  component->clearTrajectoryBuffer();
  for (int i = 50; i < 60; ++i) Cycle(i);
  EXPECT_EQ(component->HistoryCount(), 6u);
}

TEST_F(CollisionRollBackTest, EffectiveLevelAndEnable) {
  struct Case {
    int level, max;
    double factor;
    bool alarm;
  };
  const Case cases[] = {{150, 120, 1.2, true}, {150, 200, 1.5, false}, {100, 100, 1.0, false}, {50, 120, 0.5, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    Params().supervision_max_level = k.max;
    alarm_world.now_ns += 1000000000;
    component->setPathDetectLevel(k.level);
    EXPECT_DOUBLE_EQ(world.planner.path_detection_level, k.factor);
    EXPECT_EQ(Alarms(), k.alarm ? std::vector<std::string>{"10028:18:"} : std::vector<std::string>{});
  }
  // The pendant's level multiplies the program's (last 50).
  Params().supervision_max_level = 120;
  component->setPathDetectLevelByHMI(80);
  EXPECT_DOUBLE_EQ(world.planner.path_detection_level, 0.4);

  Params().state_path = false;
  component->setPathDetectEnable(true);
  EXPECT_FALSE(world.planner.enable_path_collision) << "off in the settings";
  component->setPathDetectEnableByHMI(true);
  EXPECT_TRUE(world.planner.enable_path_collision);
  component->setPathDetectEnable(false);
  component->setPathDetectEnableByHMI(true);
  EXPECT_FALSE(world.planner.enable_path_collision) << "the program's enable is off";
}

TEST_F(CollisionRollBackTest, RollBackToTheSecondOldestPointAndAutomaticRestart) {
  Cycle();  // re-arm
  EXPECT_EQ(component->StateValue(), C::kSupervising);
  world.motion_task.busy = true;
  RunAndCollide(12, 200);
  EXPECT_EQ(component->StateValue(), C::kPrepareRollBack);
  EXPECT_EQ(world.tasks.stops.load(), 1) << "a program line: the program stops";
  for (int i = 0; i < 3; ++i) Cycle();
  EXPECT_EQ(component->StateValue(), C::kPrepareRollBack) << "waits while the unit moves";
  world.motion_task.busy = false;
  world.planner.state = 0;
  Cycle();
  // The history held points 174 to 199; the second-oldest is 175.
  EXPECT_EQ(component->StateValue(), C::kRollingBack);
  EXPECT_EQ(component->RollbackTimestamp(), 1175);
  EXPECT_DOUBLE_EQ(component->RollbackStopS(), 1.75);
  EXPECT_EQ(world.planner.current_timestamp, 1175);
  EXPECT_TRUE(world.planner.pause_angle_valid);
  {
    std::lock_guard<std::mutex> lock(world.planner.mutex);
    ASSERT_EQ(world.planner.pause_angle.rows(), 6u);
    for (unsigned j = 0; j < 6; ++j) EXPECT_DOUBLE_EQ(world.planner.pause_angle(j), 0.175 + j);
  }
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.start_moves.load() == 1; }));
  Cycle();
  EXPECT_TRUE(component->StartRollback());
  EXPECT_EQ(component->StateValue(), C::kRollingBack);
  world.planner.finish_rollback = true;
  world.planner.current_timestamp = 5;
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kFinishing);
  Cycle();
  EXPECT_FALSE(component->StartRollback());
  EXPECT_FALSE(world.planner.finish_rollback);
  EXPECT_TRUE(component->RestartProgram());
  EXPECT_EQ(world.planner.current_timestamp, 1175) << "set again for the restart";
  EXPECT_FALSE(world.planner.detect_collision);
  EXPECT_EQ(component->StateValue(), C::kRecoveryWait);
  world.tasks.start_result = 2;  // refused: tried again every cycle
  for (int i = 0; i < 5; ++i) Cycle();
  EXPECT_EQ(world.tasks.starts.load(), 0);
  Cycle();
  Cycle();
  EXPECT_EQ(world.tasks.starts.load(), 2);
  EXPECT_EQ(component->StateValue(), C::kRestarting);
  world.tasks.start_result = 0;
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kReArm);
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.reset_collisions.load() == 1; }));
}

TEST_F(CollisionRollBackTest, TheRollBackMoveGoesFromTheMeasuredJointsToTheRollBackPoint) {
  const std::vector<double> measured{0.3, 0.2, 0.1, 0.0, -0.1, -0.2};
  world.hardware.jnt_actual_pos.write(measured);
  Cycle();
  RunAndCollide(12, 200);
  world.planner.state = 0;
  Cycle();
  ASSERT_EQ(component->StateValue(), C::kRollingBack);
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.start_moves.load() == 1; }));
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves = world.lookahead.Take();
  ASSERT_PER_BUILD(moves.size(), 0u, 1u);
  if (moves.empty()) return;
  EXPECT_EQ(moves[0]->GetLineNum(), joint_space_move::kLineRollBack);
  EXPECT_DOUBLE_EQ(moves[0]->m_desc.expected_speed.tcp_speed, 0.25);
  EXPECT_DOUBLE_EQ(moves[0]->m_desc.expected_speed.ori_speed, 0.0);
  EXPECT_DOUBLE_EQ(moves[0]->m_desc.expected_speed.joint_speed_ratio, 0.1);
  const std::vector<double> start = JointsAt(moves[0], false), end = JointsAt(moves[0], true);
  ASSERT_EQ(start.size(), 6u);
  ASSERT_EQ(end.size(), 6u);
  for (unsigned j = 0; j < 6; ++j) {
    EXPECT_NEAR(start[j], measured[j], 1e-12) << j;
    EXPECT_NEAR(end[j], 0.175 + j, 1e-12) << j;  // the second-oldest point of the history
  }
  EXPECT_EQ(moves[0]->GetTrackPath(), nullptr);
}

TEST_F(CollisionRollBackTest, NoRollBackMoveWithoutAMeasuredPositionOrForOtherRobotTypes) {
  // No measured joints: the six-axis build has nothing to move back from and finishes as
  // without a roll-back point; the four-axis build starts the planner as ever.
  component->getPort("jnt_actual_pos")->disconnect();
  Cycle();
  RunAndCollide(12, 40);
  world.planner.state = 0;
  varnos::test::LogCapture log;
  Cycle();
  EXPECT_PER_BUILD(component->StateValue(), static_cast<int>(C::kRollingBack), static_cast<int>(C::kFinishing));
  EXPECT_PER_BUILD(log.Count(google::GLOG_ERROR, "no roll-back move"), 0, 1);
  if (varnos::test::kSixAxisBuild) {
    Cycle();
    EXPECT_FALSE(component->RestartProgram());
    EXPECT_FALSE(component->StartRollback());
  }
  EXPECT_TRUE(world.lookahead.Take().empty());

  // A robot type without a roll-back motion: no move in either build.
  Make();
  world.controller.mechType = 10;
  world.hardware.jnt_actual_pos.write(std::vector<double>(6, 0.1));
  Cycle();
  RunAndCollide(12, 40);
  world.planner.state = 0;
  Cycle();
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kFinishing);
  EXPECT_TRUE(world.lookahead.Take().empty());
}

TEST_F(CollisionRollBackTest, AfterTheRollBackTheModeDecides) {
  struct Case {
    int control_mode;
    int motor_state;
    bool auto_restart;
    bool motors_off;
  };
  const Case cases[] = {{0, 0, true, false}, {1, 1, true, true}, {1, 0, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.control_mode * 10 + k.motor_state);
    Make();
    world.tasks.control_mode = k.control_mode;
    Params().backspace_motor_state = k.motor_state;
    Params().auto_restart_state = k.auto_restart;
    world.robot.robot_state = 2;
    world.tasks.starts = 0;
    world.hardware.motor_offs = 0;
    Cycle();
    RunAndCollide(4, 30);
    world.planner.state = 0;
    Cycle();
    world.planner.finish_rollback = true;
    Cycle();
    Cycle();
    EXPECT_EQ(component->StateValue(), C::kReArm);
    EXPECT_EQ(world.hardware.motor_offs.load(), k.motors_off ? 1 : 0);
    EXPECT_EQ(world.robot.robot_state, k.motors_off ? 1 : 2);
    for (int i = 0; i < 10; ++i) Cycle();
    EXPECT_EQ(world.tasks.starts.load(), 0);
  }
}

TEST_F(CollisionRollBackTest, CollisionsWithoutARollBack) {
  Cycle();
  // Right after a program line starts: fewer than two points.
  RunAndCollide(7, 1);
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kFinishing);
  Cycle();
  EXPECT_FALSE(component->RestartProgram());
  EXPECT_EQ(world.planner.start_moves.load(), 0);

  // A motion that is not a program line nor a regain path: the planner stops it, no pause.
  Make();
  world.tasks.control_mode = 0;
  Cycle();
  RunAndCollide(-1, 40);
  EXPECT_EQ(world.tasks.stops.load(), 1) << "only the first collision stopped a program";
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.stop_moves.load() == 1; }));
  Cycle();
  EXPECT_FALSE(world.planner.pause_angle_valid);
  EXPECT_EQ(component->StateValue(), C::kRollingBack);

  // Motors off when the roll-back would start: back to the start without re-arming.
  Make();
  world.robot.robot_state = 1;
  Cycle();
  RunAndCollide(9, 40);
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kReArm);
  EXPECT_TRUE(world.planner.detect_collision) << "still raised";
}

TEST_F(CollisionRollBackTest, StopRequestsEndTheSequenceOnceThePlannerStands) {
  component->StopCollision();
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kSupervising) << "nothing to stop in states 0 and 1";
  RunAndCollide(12, 40);
  world.planner.state = 0;
  Cycle();
  ASSERT_EQ(component->StateValue(), C::kRollingBack);
  world.planner.state = 2;  // the roll-back moves
  component->StopCollision();
  Cycle();
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kRollingBack) << "waits while the planner moves";
  world.planner.state = 0;
  Cycle();
  EXPECT_EQ(component->StateValue(), C::kSupervising) << "reset, then re-armed in the same cycle";
  EXPECT_TRUE(component->RestartProgram()) << "the roll-back had started";
  EXPECT_FALSE(component->StartRollback());
  EXPECT_FALSE(world.planner.detect_collision || world.planner.detect_collision_flag);
}

// An operator's stop from a source that does not reach the component (the SDK's program
// stop, the pendant's motors off, an emergency stop, the drives' own motor-off: each only
// counted as an operator's stop) at any step of the sequence ends it once the planner
// stands: the program is not started again, not even once a start would be carried out.
// The component's own stop of the program at the collision is no operator's.
TEST_F(CollisionRollBackTest, AnOperatorsStopFromAnySourceEndsTheSequenceWithoutARestart) {
  const C::State steps[] = {C::kPrepareRollBack, C::kRollingBack, C::kRecoveryWait, C::kRestarting};
  for (C::State step : steps) {
    SCOPED_TRACE("a stop in state " + std::to_string(step));
    Make();
    world.planner.finish_rollback = false;
    world.tasks.start_result = 2;  // refused: tried again every cycle
    world.tasks.starts = 0;
    world.tasks.stops = 0;
    Cycle();
    world.motion_task.busy = true;
    RunAndCollide(12, 40);
    ASSERT_EQ(component->StateValue(), C::kPrepareRollBack);
    const auto reach = [&](C::State state) {
      for (int i = 0; i < 20 && component->StateValue() != state; ++i) {
        world.motion_task.busy = false;
        world.planner.state = 0;
        if (component->StateValue() == C::kRollingBack) world.planner.finish_rollback = true;
        Cycle();
      }
      return component->StateValue() == state;
    };
    ASSERT_TRUE(reach(step));
    if (step == C::kRestarting) Cycle();  // a start refused
    if (step == C::kRollingBack) world.planner.state = 2;  // the roll-back moves
    const int starts = world.tasks.starts.load();
    safety::OperatorStops::Count();
    Cycle();
    // Once the planner stands the sequence is over; a start is carried out from now on.
    world.planner.state = 0;
    world.motion_task.busy = false;
    world.planner.finish_rollback = true;
    world.tasks.start_result = 0;
    for (int i = 0; i < 20; ++i) Cycle();
    EXPECT_EQ(world.tasks.starts.load(), starts) << "the program was started again after the stop";
    EXPECT_EQ(component->StateValue(), C::kSupervising);
    EXPECT_EQ(world.tasks.stops.load(), 1) << "the collision's own stop only";
  }
}

TEST_F(CollisionRollBackTest, ConfigurationNamesTheFirstMissingItem) {
  C c("CollisionDetectionComponent", &robot->group, robot->coord.get(), kPeriod, alarms.get());
  for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{&world.planner, &world.tasks, &world.motion_task,
                                                              &world.hardware, &world.controller, &world.robot}) {
    c.addPeer(p);
  }
  varnos::test::LogCapture log;
  EXPECT_FALSE(c.configure());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_pause_type is not ready"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "is not ready"), 1);
  EXPECT_FALSE(c.start());
}

}  // namespace
