// Lead-through playback: a stored project run by its start, continue and finish signals in
// cycles, the check replay of the project being recorded, the approach moves before
// segments, stops with and without deceleration, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "channel/robot/joint_space_move.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/system_symbol_manager.h"
#include "planning/jnt_path.h"
#include "support/held_call.h"
#include "support/held_log.h"
#include "support/lead_through_fixture.h"

namespace {

using L = DragReplayTimeBased;
using varnos::test::Ramp;
namespace peers = varnos::test::peers;

bool Has(const std::vector<std::string>& writes, const std::string& w) {
  return std::find(writes.begin(), writes.end(), w) != writes.end();
}

class PlaybackTest : public varnos::test::LeadThroughTest {
 protected:
  void SetUp() override {
    LeadThroughTest::SetUp();
    world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
    for (const char* s : {"DO_OUT", "DI_START", "DI_CONT", "DO_FIN"}) world.monitor.Put(s, 0);
    output.reset(new SymbolRecord("DO_OUT", 13, 0, nullptr, 0));
    SystemSymbolManager::Instance()->AddSignalSymbol(output);
  }
  void TearDown() override {
    SystemSymbolManager::Instance()->RemoveSignalSymbol(output);
    LeadThroughTest::TearDown();
  }
  // Selects the stored project `name` and gives it the run signals.
  void SelectRun(const std::string& name, int cycle_enable, const std::string& finish = "DO_FIN") {
    component->GetReplayProjectPara(name);
    LeadThroughProjRunPara run = RunPara(cycle_enable, finish);
    component->SetProjectRunPara(run);
    Sent();
  }
  static LeadThroughProjRunPara RunPara(int cycle_enable, const std::string& finish = "DO_FIN") {
    LeadThroughProjRunPara run;
    std::memset(&run, 0, sizeof(run));
    run.cycle_enable = cycle_enable;
    run.run_ratio = 1.0;
    lead_through::SetField(run.start_signal, "DI_START");
    lead_through::SetField(run.continue_signal, "DI_CONT");
    lead_through::SetField(run.finish_signal, finish);
    return run;
  }
  // The measured joints as the hardware publishes them, without a cycle of the component.
  void Publish() { world.hardware.jnt_actual_pos.write(actual); }
  // The run project "RUN" of one ramp from a to b, selected at 3 ms, the arm standing at a.
  void ReadyOneRamp() {
    varnos::test::WriteProject("RUN", {Ramp(a, b, 60)}, 0.003, "", 1.0);
    Make(0.003);
    SelectRun("RUN", 0);
    actual = a;
    Publish();
  }
  // Cycles until a set-point comes (true) or `limit` cycles passed without one.
  bool CycleUntilSetPoint(int limit = 5) {
    for (int k = 0; k < limit; ++k)
      if (Cycle()) return true;
    return false;
  }
  // The planner's end of an approach move: the arm stands at its target, the flag cleared.
  void FinishApproach(const std::vector<double>& target) {
    actual = target;
    RTT::Attribute<bool>(component->getAttribute("drag_replay_traj_flag")).set(false);
  }
  static std::vector<double> End(const boost::shared_ptr<Planning::TrajectoryNew>& t) {
    Planning::JntPath* p = t->GetJntPath();
    KDL::JntArray q(p->m_joint_count);
    p->Pos(p->GetPathLength(), q);
    return std::vector<double>(q.data.data(), q.data.data() + q.rows());
  }
  static void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double tol) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
  }

  boost::shared_ptr<SymbolRecord> output;
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0};
  const std::vector<double> b{0.2, 0.3, -0.4, 0.1, 0.5, 0.0};
  const std::vector<double> c{0.2, 0.5, -0.3, 0.1, 0.5, 0.2};
};

TEST_F(PlaybackTest, AFinishSignalAsLongAsItsFieldAllowsIsUsedByItsWholeName) {
  const std::string finish = "DO_RUN_FINISHED_" + std::string(17, 'X');  // 33 characters
  world.monitor.Put(finish, 1);
  varnos::test::WriteProject("RUN", {Ramp(a, b, 50, 1), Ramp(b, c, 50, 0)}, 0.003, "DO_OUT", 1.0);
  Make(0.003);
  SelectRun("RUN", 1, finish);
  component->ControlRunProjectListenState(true);
  actual = a;
  world.monitor.TakeWrites();
  world.monitor.Put("DI_START", 1);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProject);
  EXPECT_TRUE(Has(world.monitor.TakeWrites(), finish + "=0")) << "the run's start clears the finish signal";
}

TEST_F(PlaybackTest, ARunProjectPlaysInCyclesReleasedByItsSignals) {
  varnos::test::WriteProject("RUN", {Ramp(a, b, 50, 1), Ramp(b, c, 50, 0)}, 0.003, "DO_OUT", 1.0);
  Make(0.003);
  SelectRun("RUN", 1);
  component->ControlRunProjectListenState(true);
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  EXPECT_EQ(component->GetPathPercent(), 0.0);
  actual = a;
  world.monitor.TakeWrites();

  world.monitor.Put("DI_START", 1);
  EXPECT_FALSE(Cycle());
  EXPECT_EQ(component->WorkState(), L::kRunProject);
  std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifyProjectRun);
  EXPECT_EQ(sent[0].argument, 0);
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
  EXPECT_TRUE(Has(world.monitor.TakeWrites(), "DO_FIN=0"));
  EXPECT_TRUE(world.lookahead.Take().empty()) << "the arm stands at the first segment's start";

  for (int k = 0; k < 3; ++k) EXPECT_FALSE(Cycle()) << "waits for the continue signal";
  world.monitor.Put("DI_CONT", 1);
  Cycle();
  int second_segment_points = 0;
  for (int k = 0; k < 400 && !component->DragReplayTrajFlag(); ++k) {
    if (!Cycle()) continue;
    const std::vector<std::string> writes = world.monitor.TakeWrites();
    if (component->SegmentIndex() == 0) {
      EXPECT_TRUE(Has(writes, "DO_OUT=1")) << k;
    } else if (++second_segment_points == 26) {
      EXPECT_NEAR(component->GetPathPercent(), 0.75, 1e-9) << "half of the second of two equal segments";
      EXPECT_TRUE(Has(writes, "DO_OUT=0"));
    }
  }
  // The cycle ended: finish signal set, the approach back to the first segment sent.
  EXPECT_EQ(second_segment_points, 51) << "50 samples: from the first to past the last interval";
  ExpectNear(actual, c, 1e-6);
  EXPECT_EQ(world.monitor.Value("DO_FIN"), 1);
  ASSERT_TRUE(component->DragReplayTrajFlag());
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.start_moves.load() == 1; }));
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves = world.lookahead.Take();
  ASSERT_EQ(moves.size(), 1u);
  ExpectNear(End(moves[0]), a, 1e-6);
  EXPECT_FALSE(Cycle()) << "nothing while the approach runs";
  FinishApproach(a);
  EXPECT_FALSE(Cycle()) << "continue reads 1: the next cycle starts";
  EXPECT_EQ(world.monitor.Value("DO_FIN"), 0);
  EXPECT_TRUE(CycleUntilSetPoint());
  ExpectNear(last_set_point, a, 1e-6);

  // The start signal falls: notified, decelerated, listening again.
  world.monitor.Put("DI_START", 0);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectStopping);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, 0);
  EXPECT_EQ(sent[0].payload, std::string(1, '\0'));
  for (int k = 0; k < 500 && component->WorkState() == L::kRunProjectStopping; ++k) Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  EXPECT_FALSE(Cycle());
}

// The start signal's cycle loads no project file: listening loads the run project, and
// deleting another project while listening keeps it loaded; a project deleted while
// listening cannot start.
TEST_F(PlaybackTest, ListeningKeepsTheRunProjectLoadedForItsStartSignal) {
  varnos::test::WriteProject("RUN", {Ramp(a, b, 20)}, 0.003, "", 1.0);
  varnos::test::WriteProject("OTHER", {Ramp(b, c, 20)}, 0.003, "", 1.0);
  Make(0.003);
  SelectRun("RUN", 0);
  component->ControlRunProjectListenState(true);
  actual = a;
  component->DeleteProject("OTHER");
  world.monitor.Put("DI_START", 1);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProject);
  std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, L::kDone);
  component->EStopReplay();
  ASSERT_EQ(component->WorkState(), L::kRunProjectListening);

  component->DeleteProject("RUN");
  world.monitor.Put("DI_START", 0);
  Cycle();
  world.monitor.Put("DI_START", 1);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, L::kProjectUnusable);
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
}

TEST_F(PlaybackTest, TheApproachMoveRunsAtTheSpeedOfTheOperatingMode) {
  varnos::test::WriteProject("RUN", {Ramp(a, b, 20)}, 0.003, "", 1.0);
  Make(0.003);
  SelectRun("RUN", 0);
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    world.tasks.control_mode = mode;
    actual = c;
    Publish();
    ASSERT_EQ(component->ControlRunProjectState(true), L::kDone);
    const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves = world.lookahead.Take();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->GetLineNum(), joint_space_move::kLineLeadThroughApproach);
    EXPECT_DOUBLE_EQ(moves[0]->m_desc.expected_speed.joint_speed_ratio, mode == 1 ? 1.0 : 0.1);
    EXPECT_DOUBLE_EQ(moves[0]->m_desc.expected_speed.tcp_speed, mode == 1 ? 1.0 : 0.25);
    ExpectNear(End(moves[0]), a, 1e-6);
    EXPECT_EQ(component->ControlRunProjectState(true), L::kDone) << "already running";
    // Stopped during the approach: the planner is stopped each cycle until the move ends.
    EXPECT_EQ(component->ControlRunProjectState(false), L::kDone);
    Cycle();
    Cycle();
    EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.stop_moves.load() >= 2; }));
    EXPECT_EQ(component->ControlRunProjectState(true), L::kRunStopInProgress);
    FinishApproach(a);
    Cycle();
    EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
    world.planner.stop_moves = 0;
  }
}

TEST_F(PlaybackTest, RunOnceEndsWithTheFinishSignalAndRefusalsBySignalBlockUntilCleared) {
  varnos::test::WriteProject("ONCE", {Ramp(a, b, 30)}, 0.003, "", 1.0);
  Make(0.003);
  SelectRun("ONCE", 0);
  component->ControlRunProjectListenState(true);
  actual = a;

  // Refused starts by signal: in torque mode, then while the robot runs.
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  world.monitor.Put("DI_START", 1);
  Cycle();
  std::vector<varnos::test::SentNotification> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].argument, L::kNotPositionMode);
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
  EXPECT_EQ(component->ErrorStateValue(), L::kRunStartFailed);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  world.monitor.Put("DI_START", 0);
  Cycle();
  world.monitor.Put("DI_START", 1);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening) << "blocked until cleared";
  component->ClearErrorState();
  world.system_monitor.robot_running_state = 1;
  world.monitor.Put("DI_START", 0);
  Cycle();
  world.monitor.Put("DI_START", 1);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  EXPECT_TRUE(peers::WaitUntil([&] { return alarms->QueuedCount() > 0; }));
  EXPECT_EQ(varnos::test::TakeAlarms(*alarms), std::vector<std::string>{"10384:23:"});
  EXPECT_TRUE(Sent().empty());

  world.system_monitor.robot_running_state = 0;
  world.monitor.Put("DI_START", 0);
  Cycle();
  world.monitor.Put("DI_START", 1);
  Cycle();
  ASSERT_EQ(component->WorkState(), L::kRunProject);
  Sent();
  // No cycles: the continue signal is not asked.
  for (int k = 0; k < 100 && component->WorkState() == L::kRunProject; ++k) Cycle();
  EXPECT_EQ(world.monitor.Value("DO_FIN"), 1);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, std::string(1, '\0'));
  for (int k = 0; k < 100 && component->WorkState() != L::kRunProjectListening; ++k) Cycle();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  ExpectNear(actual, b, 1e-6);
  component->ControlRunProjectListenState(false);
  EXPECT_EQ(component->WorkState(), L::kIdle);
  EXPECT_FALSE(component->isRunning());
}

TEST_F(PlaybackTest, RunProjectStartRefusalsOfTheOperation) {
  Make(0.003);
  EXPECT_EQ(component->ControlRunProjectState(true), L::kProjectUnusable) << "nothing selected";
  varnos::test::WriteProject("RUN", {Ramp(a, b, 20)}, 0.003, "", 1.0);
  SelectRun("RUN", 0);
  EXPECT_EQ(component->ControlRunProjectState(true), L::kProjectUnusable) << "no measured joints yet";
  EXPECT_TRUE(world.lookahead.Take().empty());
  actual = c;
  Publish();
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  EXPECT_EQ(component->ControlRunProjectState(true), L::kNotPositionMode);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  world.robot.robot_state = 1;
  EXPECT_EQ(component->ControlRunProjectState(true), L::kRobotNotReady);
  EXPECT_EQ(component->WorkState(), L::kIdle);
  // A run ratio beyond the project's maximum would take the joints beyond their limits.
  LeadThroughProjRunPara run;
  std::memset(&run, 0, sizeof(run));
  run.run_ratio = 3.0;
  component->SetProjectRunPara(run);
  EXPECT_DOUBLE_EQ(component->RunSetting().run_ratio, 1.0);
}

// A start signal that finds no approach move possible is refused in the cycle; the cycle
// does not write the reason to the log, which every thread of the process takes.
TEST_F(PlaybackTest, AStartSignalWithNoApproachPossibleIsRefusedWithoutWaitingForTheLog) {
  struct Case {
    const char* name;
    std::vector<double> joints;  // published before the cycle; none when empty
    const char* line;
  };
  const std::vector<Case> cases{
      {"no joints measured yet", {}, "no measured joint position yet"},
      {"fewer joints than the arm's", {0.1, 0.2, 0.3}, "no move to the start of segment 0 (measured joints missing)"},
  };
  varnos::test::WriteProject("RUN", {Ramp(a, b, 20)}, 0.003, "", 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(0.003);
    SelectRun("RUN", 0);
    component->ControlRunProjectListenState(true);
    if (!c.joints.empty()) world.hardware.jnt_actual_pos.write(c.joints);
    world.monitor.Put("DI_START", 1);
    varnos::test::HeldLog log("DragReplayTimeBased");
    {
      varnos::test::StepBesideHeldLog step(log, [&] { component->update(); });
      EXPECT_TRUE(step.Returned()) << "the cycle waited for the log";
    }
    EXPECT_TRUE(component->WaitCycleReports());
    EXPECT_TRUE(log.WaitFor(c.line, std::chrono::seconds(5)));
    EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
    const std::vector<varnos::test::SentNotification> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].argument, L::kProjectUnusable);
    EXPECT_TRUE(world.lookahead.Take().empty());
    world.monitor.Put("DI_START", 0);
    component->ControlRunProjectListenState(false);
  }
}

TEST_F(PlaybackTest, CheckReplayRepeatsTheRecordedSegmentsAndStops) {
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  Make(0.003);
  LeadThroughProjPara para = ProjectPara("CHK");
  ASSERT_EQ(component->CreateProject(para), 0);
  ASSERT_EQ(RecordSegment(a, b), 0);
  ASSERT_EQ(RecordSegment(b, c), 0);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;

  world.system_monitor.robot_running_state = 1;
  EXPECT_EQ(component->ControlReplayState(true), L::kDone);
  EXPECT_EQ(component->WorkState(), L::kProjectOpen) << "nothing starts while the robot runs";
  world.system_monitor.robot_running_state = 0;

  // From c the first segment needs an approach; stopped during it, back to the open project.
  actual = c;
  Publish();
  ASSERT_EQ(component->ControlReplayState(true), L::kDone);
  EXPECT_TRUE(component->IsRunningDragReplayTimeBased());
  ASSERT_EQ(world.lookahead.Take().size(), 1u);
  EXPECT_EQ(component->ControlReplayState(true), L::kDone);
  component->StopReplay();
  EXPECT_EQ(component->ControlReplayState(true), L::kStopInProgress);
  Cycle();
  FinishApproach(a);
  Cycle();
  EXPECT_EQ(component->WorkState(), L::kProjectOpen);

  // From a: both segments, then the first again after an approach from the second's end.
  ASSERT_EQ(component->ControlReplayState(true), L::kDone);
  EXPECT_TRUE(world.lookahead.Take().empty());
  int set_points = 0;
  for (int k = 0; k < 2000 && world.lookahead.Take().empty(); ++k) set_points += Cycle() ? 1 : 0;
  EXPECT_GT(set_points, 300) << "two segments played";
  ExpectNear(actual, c, 2e-3);
  ASSERT_TRUE(component->DragReplayTrajFlag());
  FinishApproach(a);
  EXPECT_TRUE(CycleUntilSetPoint());
  ExpectNear(last_set_point, a, 2e-3);

  // Stopped while playing: decelerated, then the project is open again.
  EXPECT_EQ(component->ControlReplayState(false), L::kDone);
  EXPECT_EQ(component->WorkState(), L::kCheckReplayStopping);
  for (int k = 0; k < 500 && component->WorkState() == L::kCheckReplayStopping; ++k) Cycle();
  EXPECT_EQ(component->WorkState(), L::kProjectOpen);
  EXPECT_FALSE(component->IsRunningDragReplayTimeBased());
  EXPECT_EQ(component->GetPathPercent(), 0.0);
}

TEST_F(PlaybackTest, AnEmergencyStopEndsThePlaybackWithoutDeceleration) {
  ReadyOneRamp();
  ASSERT_EQ(component->ControlRunProjectState(true), L::kDone);
  for (int k = 0; k < 10; ++k) Cycle();
  component->EStopReplay();
  EXPECT_EQ(component->WorkState(), L::kRunProjectListening);
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(Cycle()) << "no further set-point";
  // During an approach the planner is stopped at once.
  actual = c;
  Publish();
  ASSERT_EQ(component->ControlRunProjectState(true), L::kDone);
  ASSERT_TRUE(component->DragReplayTrajFlag());
  component->EStopReplay();
  EXPECT_FALSE(component->DragReplayTrajFlag());
  EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.estop_moves.load() == 1; }));
}

// The safety PLC's stops of a playback: asked by its cycle without a lock, taken by the
// replay's next step.
class SafetyStopTest : public PlaybackTest {
 protected:
  enum Playback { kCheck, kRun, kRunApproach };
  struct Trace {
    std::vector<uint32_t> states;
    std::vector<std::vector<double>> set_points;
    std::vector<std::string> writes;
    int32_t segment;
    double percent;
    bool approach_flag;
  };

  // A playback under way: the check replay of a recorded segment, a run project playing, or
  // a run project started by its signal away from its start (its approach sent by the cycle).
  void StartPlayback(Playback kind) {
    if (kind == kCheck) {
      world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
      Make(0.003);
      LeadThroughProjPara para = ProjectPara("CHK", 1, "", "", "DO_OUT");
      ASSERT_EQ(component->CreateProject(para), 0);
      ASSERT_EQ(RecordSegment(a, b), 0);
      world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
      actual = a;
      Publish();
      ASSERT_EQ(component->ControlReplayState(true), L::kDone);
    } else {
      varnos::test::WriteProject("RUN", {Ramp(a, b, 60, 1)}, 0.003, "DO_OUT", 1.0);
      Make(0.003);
      SelectRun("RUN", 0);
      world.monitor.Put("DI_START", 0);
      component->ControlRunProjectListenState(true);
      actual = kind == kRunApproach ? c : a;
      world.monitor.Put("DI_START", 1);
    }
    Cycles(10);
    ASSERT_EQ(component->WorkState(), kind == kCheck ? L::kCheckReplay : L::kRunProject);
    ASSERT_EQ(component->DragReplayTrajFlag(), kind == kRunApproach);
    world.monitor.TakeWrites();
  }
  // The safety PLC cycle's ask.
  void Ask(bool emergency) {
    if (emergency) {
      component->AskEStopReplay();
    } else {
      component->AskStopReplay();
    }
  }
  // `n` cycles: the states, set-points and signal writes, and where the playback stands then.
  Trace Follow(int n) {
    Trace t;
    for (int k = 0; k < n; ++k) {
      if (Cycle()) t.set_points.push_back(last_set_point);
      t.states.push_back(component->WorkState());
    }
    t.writes = world.monitor.TakeWrites();
    t.segment = component->SegmentIndex();
    t.percent = component->GetPathPercent();
    t.approach_flag = component->DragReplayTrajFlag();
    return t;
  }
};

// A stop asked by the safety PLC, taken by the next step, leaves what the pendant's operation
// leaves: the same states cycle by cycle, the same set-points (a deceleration, or none), the
// same recorded output written back, the planner's approach stopped at once by an emergency
// stop. Until it is taken the playback reads as running.
TEST_F(SafetyStopTest, ATakenStopLeavesWhatTheStopOperationLeaves) {
  struct Case {
    const char* what;
    Playback playback;
    bool emergency;
  };
  const Case cases[] = {
      {"check replay, stop", kCheck, false},     {"check replay, emergency stop", kCheck, true},
      {"run project, stop", kRun, false},        {"run project, emergency stop", kRun, true},
      {"approach, stop", kRunApproach, false},   {"approach, emergency stop", kRunApproach, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace by[2];
    for (int asked = 0; asked < 2; ++asked) {
      SCOPED_TRACE(asked ? "asked" : "operation");
      StartPlayback(c.playback);
      const uint32_t playing = component->WorkState();
      const int estop_moves = world.planner.estop_moves.load();
      if (asked) {
        Ask(c.emergency);
        EXPECT_EQ(component->WorkState(), playing) << "stopped before the replay's step took it";
        EXPECT_TRUE(component->IsRunningDragReplayTimeBased());
      } else if (c.emergency) {
        component->EStopReplay();
      } else {
        component->StopReplay();
      }
      by[asked] = Follow(300);
      ASSERT_FALSE(by[asked].states.empty());
      EXPECT_NE(by[asked].states.front(), playing) << "not stopped";
      const int estops = c.emergency && c.playback == kRunApproach ? 1 : 0;
      EXPECT_TRUE(peers::WaitUntil([&] { return world.planner.estop_moves.load() - estop_moves >= estops; }));
      EXPECT_EQ(world.planner.estop_moves.load() - estop_moves, estops);
    }
    EXPECT_EQ(by[1].states, by[0].states);
    EXPECT_EQ(by[1].set_points, by[0].set_points);
    EXPECT_EQ(by[1].writes, by[0].writes);
    EXPECT_EQ(by[1].segment, by[0].segment);
    EXPECT_EQ(by[1].percent, by[0].percent);
    EXPECT_EQ(by[1].approach_flag, by[0].approach_flag);
  }
}

// The pendant's SetProjectRunPara holds the replay's lock while the monitor keeps its signal
// read: the safety PLC's ask returns meanwhile, the cycle finds the lock taken and plays
// nothing, and the next cycle takes the stop before the turn it makes up.
TEST_F(SafetyStopTest, AStopAskedWhileAnOperationHoldsTheLockIsTakenOnceItIsFree) {
  struct Case {
    bool emergency;
    uint32_t state;     // once taken
    size_t set_points;  // of the cycle that takes it, which makes up the one before
  };
  const Case cases[] = {{false, L::kRunProjectStopping, 2}, {true, L::kRunProjectListening, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emergency);
    StartPlayback(kRun);
    varnos::test::HeldCall read(std::chrono::seconds(10));
    world.monitor.on_get = read.Hook();
    LeadThroughProjRunPara run = RunPara(0);
    std::thread pendant([&] { component->SetProjectRunPara(run); });
    ASSERT_TRUE(peers::WaitUntil([&] { return read.Entered() == 1; }));
    Ask(c.emergency);
    EXPECT_EQ(read.Ended(), 0) << "the ask waited for the operation";
    EXPECT_FALSE(Cycle()) << "the lock taken: no step";
    EXPECT_EQ(component->WorkState(), L::kRunProject);
    EXPECT_TRUE(component->IsRunningDragReplayTimeBased());
    read.Release();
    pendant.join();
    world.monitor.on_get = nullptr;
    world.hardware.jnt_actual_pos.write(actual);
    component->update();
    EXPECT_TRUE(component->WaitCycleReports());
    EXPECT_EQ(world.hardware.Take().size(), c.set_points);
    EXPECT_EQ(component->WorkState(), c.state);
  }
}

// Nothing asked while no playback runs is left for a later one, nor a stop asked for a
// playback that ended (here by the pendant) before the cycle took it; of two stops asked, the
// emergency stop is taken.
TEST_F(SafetyStopTest, OnlyThePlaybackAStopWasAskedForTakesItAndTheStrongerIsKept) {
  ReadyOneRamp();
  // A playback started now plays on.
  const auto plays_on = [&](const char* when) {
    SCOPED_TRACE(when);
    actual = a;
    Publish();
    ASSERT_EQ(component->ControlRunProjectState(true), L::kDone);
    Cycle();  // the start's first turn
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Cycle()) << k;
    EXPECT_EQ(component->WorkState(), L::kRunProject);
  };
  Ask(true);
  Ask(false);
  Cycle();
  plays_on("asked while idle");
  Ask(true);
  component->EStopReplay();
  ASSERT_EQ(component->WorkState(), L::kRunProjectListening);
  plays_on("asked for a playback the pendant ended before the cycle took it");
  component->EStopReplay();

  struct Case {
    bool first, second;  // emergency stops
    uint32_t state;
  };
  const Case cases[] = {
      {false, true, L::kRunProjectListening},
      {true, false, L::kRunProjectListening},
      {false, false, L::kRunProjectStopping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    ASSERT_EQ(component->ControlRunProjectState(true), L::kDone);
    Cycles(3);
    Ask(c.first);
    Ask(c.second);
    Cycle();
    EXPECT_EQ(component->WorkState(), c.state);
    component->EStopReplay();
    for (int k = 0; k < 300 && component->WorkState() != L::kRunProjectListening; ++k) Cycle();
  }
}

}  // namespace
