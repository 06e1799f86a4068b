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

}  // namespace
}  // namespace test
}  // namespace varnos
