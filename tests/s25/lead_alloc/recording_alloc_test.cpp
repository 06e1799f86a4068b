// The lead-through recorder's real-time cycle allocates nothing, writes no file and waits on
// no lock: the samples go into lists sized when the project is created, and the segments
// that the cycle ends (by the record signal, a full record, torque mode lost) are written,
// and told to the pendant, beside the cycle. What the pendant is told is on disk when it
// is told.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planning/jnt_path.h"
#include "support/alloc_counter.h"
#include "support/lead_through_fixture.h"

namespace varnos {
namespace test {
namespace {

class LeadThroughAllocations : public LeadThroughTest {
 protected:
  void SetUp() override {
    LeadThroughTest::SetUp();
    world.monitor.keep_writes = false;
    for (const char* s : {"DI_REC", "DI_SRC", "DO_OUT"}) world.monitor.Put(s, 0);
  }

  // `n` cycles as Cycle() runs them, only the component's steps counted; their allocations.
  long CountedCycles(int n) {
    long total = 0;
    for (int k = 0; k < n; ++k) {
      world.hardware.jnt_actual_pos.write(actual);
      world.hardware.jnt_actual_vel.write(std::vector<double>(actual.size(), 0.0));
      total += Allocations([&] { component->update(); });
      EXPECT_TRUE(world.hardware.Take().empty()) << "no set-point while recording";
    }
    return total;
  }
  // Led by hand from `from` to `to`: still, a smooth move with the recorded input toggling,
  // still again; the allocations of those cycles.
  long LeadCounted(const std::vector<double>& from, const std::vector<double>& to) {
    actual = from;
    long total = CountedCycles(20);
    const int steps = 200;
    for (int k = 1; k <= steps; ++k) {
      const double x = static_cast<double>(k) / steps;
      const double w = x * x * (3.0 - 2.0 * x);
      for (size_t j = 0; j < actual.size(); ++j) actual[j] = from[j] + (to[j] - from[j]) * w;
      world.monitor.Put("DI_SRC", (k / 25) % 2);
      total += CountedCycles(1);
    }
    return total + CountedCycles(150);
  }
  // The notifications of the cycles since the last call, once the reporter has sent them.
  std::vector<SentNotification> Told() {
    EXPECT_TRUE(component->WaitCycleReports());
    return Sent();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path.c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  const std::vector<double> there{0.2, 0.4, -0.3, 0.1, 0.5, 0.2};
};

TEST_F(LeadThroughAllocations, SegmentsStartedAndEndedByTheRecordSignalAllocateInNoCycle) {
  L& c = Make();  // 3 ms: a sample every second cycle
  LeadThroughProjPara para = ProjectPara("Alloc", 1, "DI_REC", "DI_SRC", "DO_OUT");
  ASSERT_EQ(c.CreateProject(para), 0);
  long allocations = CountedCycles(2);

  // Started and ended at once: refused, and the project emptied, in the cycle.
  world.monitor.Put("DI_REC", 1);
  allocations += CountedCycles(1);
  world.monitor.Put("DI_REC", 0);
  allocations += CountedCycles(1);
  std::vector<SentNotification> sent = Told();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, L::kNotifyRecordState);
  EXPECT_EQ(sent[0].argument, 0);
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
  EXPECT_EQ(sent[1].id, L::kNotifyRecordState);
  EXPECT_EQ(sent[1].argument, 1) << "fewer than two samples";
  EXPECT_EQ(sent[1].payload, std::string(1, '\0'));
  c.ClearErrorState();

  // A segment led by hand, its output recorded, ended by the signal.
  world.monitor.Put("DI_REC", 1);
  allocations += CountedCycles(1);
  ASSERT_EQ(c.WorkState(), L::kRecording);
  allocations += LeadCounted(home, there);
  const unsigned samples = c.SampleNum();
  world.monitor.Put("DI_REC", 0);
  allocations += CountedCycles(1);
  EXPECT_EQ(c.WorkState(), L::kProjectOpen);
  sent = Told();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].payload, std::string(1, '\1'));
  EXPECT_EQ(sent[1].id, L::kNotifyRecordState);
  EXPECT_EQ(sent[1].argument, 0) << "the segment is saved";
  EXPECT_EQ(sent[1].payload, std::string(1, '\0'));
  EXPECT_EQ(allocations, 0);

  // Told it is saved, the pendant saves the project: the one segment is there, whole.
  EXPECT_EQ(c.SaveProject(), 0);
  const std::string robot = Read(ReplayPath("Alloc_robot.reps")), outputs = Read(ReplayPath("Alloc_do.reps"));
  EXPECT_EQ(Count(robot, "~~~~~Segment:"), 1);
  EXPECT_EQ(Count(robot, "~~~~~Segment:1\tpp_data_num:" + std::to_string(samples) + "~~~~~\n"), 1);
  EXPECT_EQ(Count(outputs, "~~~~~Segment:1\tdo_data_num:" + std::to_string(samples) + "~~~~~\n"), 1);
  // The recorded input was high for 100 of the move's cycles, every other one a sample.
  EXPECT_NEAR(Count(outputs, "1\t\n"), 50, 2);
}

TEST_F(LeadThroughAllocations, AFullRecordAndTorqueModeLostEndSegmentsInNoAllocatingCycle) {
  L& c = Make(0.004);  // a sample every cycle, 15000 in the minute
  LeadThroughProjPara para = ProjectPara("Full");
  ASSERT_EQ(c.CreateProject(para), 0);
  ASSERT_EQ(c.ControlRecordState(true), 0);
  long allocations = CountedCycles(static_cast<int>(c.MaxSampleNum()) + 1);
  EXPECT_EQ(c.WorkState(), L::kProjectOpen) << "the record is full";
  std::vector<SentNotification> sent = Told();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, L::kNotifyRecordFull);

  // Another segment, ended as hand guiding ends: saved, with nothing to tell.
  c.ClearRecord();
  ASSERT_EQ(c.ControlRecordState(true), 0);
  allocations += LeadCounted(home, there);
  const unsigned samples = c.SampleNum();
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  allocations += CountedCycles(1);
  EXPECT_EQ(c.WorkState(), L::kProjectOpen);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(c.SaveProject(), 0);
  const std::string robot = Read(ReplayPath("Full_robot.reps"));
  EXPECT_EQ(Count(robot, "~~~~~Segment:"), 1) << "the full record went with ClearRecord";
  EXPECT_EQ(Count(robot, "~~~~~Segment:1\tpp_data_num:" + std::to_string(samples) + "~~~~~\n"), 1);
}

// A run project played in cycles, as its signals start, release and stop it: the cycles of
// its playback, of the approach back to the first segment's start at the end of each
// cycle, of its start and of its stop with the deceleration allocate nothing; the approach
// move reaches the look-ahead, and the planner is started, beside the cycle.
TEST_F(LeadThroughAllocations, ARunProjectPlayedInCyclesAllocatesInNoCycle) {
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0}, b{0.2, 0.3, -0.4, 0.1, 0.5, 0.0},
      c{0.2, 0.5, -0.3, 0.1, 0.5, 0.2};
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  for (const char* s : {"DI_START", "DI_CONT", "DO_FIN"}) world.monitor.Put(s, 0);
  WriteProject("RUN", {Ramp(a, b, 50, 1), Ramp(b, c, 50, 0)}, 0.003, "DO_OUT", 1.0);
  L& l = Make(0.003);
  l.GetReplayProjectPara("RUN");
  LeadThroughProjRunPara run;
  std::memset(&run, 0, sizeof(run));
  run.cycle_enable = 1;
  run.run_ratio = 1.0;
  lead_through::SetField(run.start_signal, "DI_START");
  lead_through::SetField(run.continue_signal, "DI_CONT");
  lead_through::SetField(run.finish_signal, "DO_FIN");
  l.SetProjectRunPara(run);
  l.ControlRunProjectListenState(true);
  actual = a;
  int set_points = 0;
  // `n` cycles, the drives following each set-point; their allocations.
  const auto played = [&](int n) {
    long total = 0;
    for (int k = 0; k < n; ++k) {
      world.hardware.jnt_actual_pos.write(actual);
      world.hardware.jnt_actual_vel.write(std::vector<double>(actual.size(), 0.0));
      total += Allocations([&] { l.update(); });
      const std::vector<JntPosCmd> points = world.hardware.Take();
      if (points.empty()) continue;
      ++set_points;
      actual.assign(points.back().first.begin(), points.back().first.begin() + static_cast<long>(actual.size()));
    }
    return total;
  };

  long allocations = played(3);
  world.monitor.Put("DI_START", 1);
  allocations += played(1);
  ASSERT_EQ(l.WorkState(), L::kRunProject) << "started by its signal";
  world.monitor.Put("DI_CONT", 1);
  for (int k = 0; k < 400 && !l.DragReplayTrajFlag(); ++k) allocations += played(1);
  EXPECT_GE(set_points, 100) << "both segments played";
  ASSERT_TRUE(l.DragReplayTrajFlag()) << "the approach back to the first segment";
  allocations += played(5);  // nothing while the approach runs
  EXPECT_EQ(allocations, 0) << "start, playback and the approach's cycles";

  ASSERT_TRUE(l.WaitCycleReports());
  EXPECT_TRUE(WaitUntil([&] { return world.planner.start_moves.load() == 1; }));
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> moves = world.lookahead.Take();
  ASSERT_EQ(moves.size(), 1u);
  KDL::JntArray end(6);
  moves[0]->GetJntPath()->Pos(moves[0]->GetJntPath()->GetPathLength(), end);
  for (unsigned j = 0; j < 6; ++j) EXPECT_NEAR(end(j), a[j], 1e-6) << j;

  // The planner ends the approach: the next cycle plays; the start signal falls, the
  // playback decelerates and listens again.
  actual = a;
  RTT::Attribute<bool>(l.getAttribute("drag_replay_traj_flag")).set(false);
  allocations = played(20);
  world.monitor.Put("DI_START", 0);
  for (int k = 0; k < 500 && l.WorkState() != L::kRunProjectListening; ++k) allocations += played(1);
  EXPECT_EQ(l.WorkState(), L::kRunProjectListening);
  EXPECT_EQ(allocations, 0) << "playback again, the stop and its deceleration";
}

}  // namespace
}  // namespace test
}  // namespace varnos
