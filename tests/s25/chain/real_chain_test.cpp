// The drag replay, the lead-through approach and the collision roll-back on the
// controller's own look-ahead and motion planner (the motion chain of the tests, stepped by
// hand, with ideal drives): the moves and blends they build are accepted and run without
// an alarm, the arm never jumps, the planner's end of motion releases the lead-through
// playback, and a roll-back brings the arm back to the roll-back point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/drag_teach/drag_demo_recur.h"
#include "channel/lead_through/drag_replay_time_based.h"
#include "channel/robot/joint_space_move.h"
#include "channel/supervision/collision_detection_component.h"
#include "database/logic/collision_detection_para_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/lead_through_files.h"
#include "support/motion_chain.h"
#include "support/teach_supervision_peers.h"
#include "support/temp_root.h"

namespace {

namespace peers = varnos::test::peers;
constexpr double kPeriod = 0.004;

class RealChainTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    peers::SettableUnit* unit = peers::UnitZero();
    unit->model = robot->model.get();
    unit->group = &robot->group;
    unit->coord = robot->coord.get();
    alarm_world.client_valid = true;
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world))));
  }
  void TearDown() override { chain.reset(); }
  void AddPeers(RTT::TaskContext& c) {
    for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{chain->planner.get(), chain->lookahead.get(),
                                                                &world.hardware, &world.motion_task, &world.controller,
                                                                &world.robot, &world.zero_force, &world.tasks,
                                                                &world.monitor}) {
      c.addPeer(p);
    }
  }
  // The arm never moves a joint faster than its limit between two cycles.
  void ExpectSmooth(const std::vector<double>& from, const std::vector<double>& to) {
    for (unsigned j = 0; j < robot->Joints(); ++j) {
      EXPECT_LE(std::fabs(to[j] - from[j]), robot->Joint(j).limits.vel_max * kPeriod * (1 + 1e-6)) << j;
    }
  }

  std::unique_ptr<varnos::test::ChainRobot> robot = varnos::test::MakeDefaultSixAxisRobot();
  std::unique_ptr<varnos::test::MotionChain> chain{new varnos::test::MotionChain(*robot, kPeriod)};
  peers::World world{kPeriod};
  varnos::test::FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
};

TEST_F(RealChainTest, DragReplayLapsRunOnThePlanner) {
  DragDemoRecur demo("DragDemoRecur", kPeriod);
  demo.setActivity(new RTT::extras::SlaveActivity(kPeriod));
  AddPeers(demo);
  ASSERT_TRUE(demo.configure());
  // Taught by hand: three corners.
  const std::vector<std::vector<double>> points{{0.3, 0.2, -0.3, 0.0, 0.5, 0.0},
                                                {0.6, 0.4, -0.3, 0.2, 0.5, 0.0},
                                                {0.6, 0.1, -0.1, 0.4, 0.7, 0.3}};
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  demo.StartSamplingRecord();
  for (const auto& p : points) {
    world.hardware.jnt_actual_pos.write(p);
    world.hardware.jnt_actual_vel.write(std::vector<double>(6, 0.0));
    demo.update();
  }
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  demo.update();
  ASSERT_EQ(demo.ReplayCount(), 3u);

  const std::vector<double> start{0.0, 0.2, -0.3, 0.0, 0.5, 0.0};
  ASSERT_TRUE(chain->ConfigureAndStart(start));
  world.hardware.jnt_actual_pos.write(start);
  ASSERT_EQ(demo.StartReplay(), DragDemoRecur::kReplayStarted);
  std::vector<int> lines;
  std::vector<double> last = chain->hardware.actual;
  RTT::Attribute<int> line(chain->planner->getAttribute("move_line_num"));
  for (int k = 0; k < 4000; ++k) {
    // The moves are built beside the cycle, which in the controller keeps real time: the
    // cycles stepped here wait for the builder (see the lead-through test below).
    ASSERT_TRUE(demo.WaitBuilder()) << "cycle " << k << ": the builder did not catch up";
    demo.update();
    chain->Cycle();
    ExpectSmooth(last, chain->hardware.actual);
    last = chain->hardware.actual;
    if (lines.empty() || lines.back() != line.get()) lines.push_back(line.get());
  }
  EXPECT_TRUE(chain->alarms.Alarms().empty());
  // The planner went along the replay points in order, lap after lap.
  std::vector<int> moves;
  for (int l : lines)
    if (l > 0) moves.push_back(l);
  ASSERT_GE(moves.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(moves[i], static_cast<int>(i % 3) + 1) << i;
  demo.StopReplay();
}

TEST_F(RealChainTest, LeadThroughApproachEndsOnThePlannerAndThePlaybackTakesOverWithoutAJump) {
  varnos::test::MakeReplayFolder();
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0}, b{0.3, 0.5, -0.2, 0.2, 0.7, 0.4},
      c{0.4, 0.1, -0.6, 0.3, 0.2, 0.5};
  varnos::test::WriteProject("RUN", {varnos::test::Ramp(a, b, 400)}, kPeriod, "", 1.0);
  DragReplayTimeBased lead("DragReplayTimeBased", &robot->group, robot->coord.get(), kPeriod, 0, alarms.get());
  lead.setActivity(new RTT::extras::SlaveActivity(kPeriod));
  AddPeers(lead);
  // The planner clears this component's flag when its motion ends.
  chain->planner->removePeer("DragReplayTimeBased");
  chain->planner->addPeer(&lead);
  chain->hardware.jnt_actual_pos.connectTo(lead.getPort("jnt_pos_in"));
  lead.getPort("traj_cmd")->connectTo(chain->lookahead->getPort("traj_cmd"), RTT::ConnPolicy::buffer(20));
  lead.getPort("jnt_pos_cmd")->connectTo(chain->hardware.getPort("jnt_pos_cmd"), RTT::ConnPolicy::buffer(50));
  ASSERT_TRUE(lead.configure());
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  ASSERT_TRUE(chain->ConfigureAndStart(c));

  lead.GetReplayProjectPara("RUN");
  ASSERT_EQ(lead.ControlRunProjectState(true), 0);
  ASSERT_TRUE(lead.DragReplayTrajFlag()) << "the arm stands away from the segment's start";
  // The planner's start and the approaches go through the component's reporter thread,
  // which in the controller keeps up with cycles of real time: the cycles stepped here, as
  // fast as the test's thread runs, wait for it, or a reporter kept from its CPU for a few
  // milliseconds would see thousands of them pass.
  ASSERT_TRUE(lead.WaitCycleReports()) << "the reporter did not start the planner";
  std::vector<double> last = chain->hardware.actual;
  bool released = false;
  int cycles = 0;
  for (; cycles < 6000 && lead.WorkState() != DragReplayTimeBased::kRunProjectListening; ++cycles) {
    chain->Cycle();
    lead.update();
    ASSERT_TRUE(lead.WaitCycleReports()) << "cycle " << cycles << ": the reporter did not catch up";
    ExpectSmooth(last, chain->hardware.actual);
    last = chain->hardware.actual;
    if (!released && !lead.DragReplayTrajFlag()) {
      released = true;
      for (unsigned j = 0; j < 6; ++j) EXPECT_NEAR(chain->hardware.actual[j], a[j], 1e-3) << j;
    }
  }
  EXPECT_TRUE(released);
  EXPECT_EQ(lead.WorkState(), DragReplayTimeBased::kRunProjectListening);
  for (unsigned j = 0; j < 6; ++j) EXPECT_NEAR(chain->hardware.actual[j], b[j], 1e-6) << j;
  EXPECT_TRUE(chain->alarms.Alarms().empty());
  for (const auto& s : chain->hardware.samples) EXPECT_EQ(s.extra, 0) << "one set-point per cycle";
}

#ifdef VARNOS_SIX_AXIS
// The task manager's program stop stops the program's motion; the motion task is busy
// while the planner moves.
struct StoppingTaskManager : peers::TaskManager {
  explicit StoppingTaskManager(MotionPlanner& p) : planner(p) {
    control_mode = 0;  // manual: the sequence ends after the roll-back
    addOperation("ProgramStop", &StoppingTaskManager::Stop, this);
  }
  void Stop() {
    ++stops;
    planner.StopMove();
  }
  MotionPlanner& planner;
};

struct PlannerBusy : peers::MotionTask {
  explicit PlannerBusy(MotionPlanner& p) : planner(p) { addOperation("MUBusy", &PlannerBusy::Busy, this); }
  bool Busy() { return planner.IsMoving(); }
  MotionPlanner& planner;
};

TEST_F(RealChainTest, CollisionRollBackReturnsTheArmToTheRollBackPoint) {
  using C = CollisionDetectionComponent;
  CollisionDetectionPara& params = *CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  params = CollisionDetectionPara();
  params.memory_time = 0.2;  // 51 points at 4 ms
  C component("CollisionDetectionComponent", &robot->group, robot->coord.get(), kPeriod, alarms.get());
  component.setActivity(new RTT::extras::SlaveActivity(kPeriod));
  StoppingTaskManager tasks(*chain->planner);
  PlannerBusy motion_task(*chain->planner);
  for (RTT::TaskContext* p : std::vector<RTT::TaskContext*>{chain->planner.get(), &tasks, &motion_task,
                                                              &world.hardware, &world.controller, &world.robot,
                                                              &world.program}) {
    component.addPeer(p);
  }
  // The planner reads this component's "start_rollback".
  chain->planner->removePeer("CollisionDetectionComponent");
  chain->planner->addPeer(&component);
  chain->planner->getPort("jnt_pos_timestamp")->connectTo(component.getPort("jnt_pos_timestamp"));
  chain->hardware.jnt_actual_pos.connectTo(component.getPort("jnt_actual_pos"));
  component.getPort("traj_cmd")->connectTo(chain->lookahead->getPort("traj_cmd"), RTT::ConnPolicy::buffer(20));
  const std::vector<double> a{0.0, 0.2, -0.3, 0.0, 0.5, 0.0};
  KDL::JntArray from(6), to(6);
  for (unsigned j = 0; j < 6; ++j) {
    from(j) = a[j];
    to(j) = a[j] + 0.4 + 0.1 * j;
  }
  ASSERT_TRUE(chain->ConfigureAndStart(a));
  ASSERT_TRUE(component.configure());
  ASSERT_TRUE(component.start());

  // A program line moves the arm; it collides halfway.
  chain->Write(joint_space_move::Build(from, to, &robot->group, robot->coord.get(),
                                       joint_space_move::Description(12, Planning::ExpectedSpeed{0.25, 0.0, 0.3})));
  ASSERT_TRUE(chain->planner->StartMove());
  RTT::Attribute<int> line(chain->planner->getAttribute("move_line_num"));
  RTT::Attribute<bool> detected(chain->planner->getAttribute("detect_collision"));
  std::vector<double> last = chain->hardware.actual;
  auto step = [&] {
    chain->Cycle();
    component.update();
    ExpectSmooth(last, chain->hardware.actual);
    last = chain->hardware.actual;
  };
  for (int k = 0; k < 2000 && std::fabs(chain->hardware.actual[0] - a[0]) < 0.2; ++k) step();
  ASSERT_EQ(line.get(), 12);
  detected.set(true);
  step();
  EXPECT_EQ(tasks.stops.load(), 1) << "a program line: the program stops";

  // The arm stops, then runs back to the point it passed one memory time before.
  std::set<int> lines;
  std::vector<double> contact;
  bool rolled_back = false;
  for (int k = 0; k < 6000 && !(rolled_back && component.StateValue() == C::kSupervising); ++k) {
    step();
    lines.insert(line.get());
    if (component.StateValue() == C::kRollingBack && contact.empty()) contact = chain->hardware.actual;
    if (component.StateValue() == C::kRollingBack) rolled_back = true;
  }
  ASSERT_TRUE(rolled_back);
  EXPECT_EQ(component.StateValue(), C::kSupervising);
  EXPECT_TRUE(component.RestartProgram()) << "the next program start resumes from the roll-back point";
  EXPECT_TRUE(lines.count(joint_space_move::kLineRollBack));
  const KDL::JntArray& back = component.RollbackJntPos();
  double travelled = 0.0;
  for (unsigned j = 0; j < 6; ++j) {
    EXPECT_NEAR(chain->hardware.actual[j], back(j), 1e-6) << j;
    travelled = std::max(travelled, std::fabs(contact[j] - back(j)));
  }
  EXPECT_GT(travelled, 0.01) << "the roll-back point lies well behind the contact";
  EXPECT_TRUE(chain->alarms.Alarms().empty());
  for (const auto& s : chain->hardware.samples) EXPECT_EQ(s.extra, 0) << "one set-point per cycle";
}
#endif

}  // namespace
