// The drag-teach cycles allocate nothing, on their own real-time activity: the recording's
// lists are reserved when the recording starts, the replay path is built beside the cycle
// when hand guiding ends or the recording fills up, and the replay's moves and blends are
// built ahead of the cycle, which only hands them on.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "planning/trajectory_blending.h"
#include "support/alloc_counter.h"
#include "support/drag_demo_fixture.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

using C = ReplayPathCalculator;

class DragTeachAllocations : public DragDemoTest {
 protected:
  // Starts a recording of `capacity` points (outside the cycle, as the pendant does) and
  // runs `samples` cycles of hand guiding; the allocations of those cycles, and of each
  // cycle that passed a multiple of 1024 recorded points in `at_multiples`.
  long RecordAllocations(int capacity, unsigned samples, long& at_multiples) {
    demo->SetParam(0.06, capacity);
    StartHandGuiding();
    demo->StartSamplingRecord();
    long total = 0;
    at_multiples = 0;
    for (unsigned k = 0; k < samples; ++k) {
      Measure(EveryPointPose(k));
      const long n = Allocations([&] { demo->update(); });
      total += n;
      if (k > 0 && k % 1024 == 0) at_multiples += n;
    }
    return total;
  }
};

TEST_F(DragTeachAllocations, ARecordingFilledToTheLargestCapacityAllocatesInNoCycle) {
  long at_multiples = 0;
  const long recording = RecordAllocations(C::kMaxCapacity, C::kMaxCapacity, at_multiples);
  EXPECT_EQ(demo->Mode(), D::kRecording);
  EXPECT_DOUBLE_EQ(demo->GetBufferLeft(), 0.0);
  // The next sample finds the recording full: that cycle ends it.
  Measure(EveryPointPose(C::kMaxCapacity));
  const long ending = Allocations([&] { demo->update(); });
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(at_multiples, 0) << "cycles that passed a multiple of 1024 points";
  EXPECT_EQ(ending, 0) << "the cycle that ended the full recording";
  ASSERT_EQ(demo->GetReplayPathNum(), static_cast<unsigned>(C::kMaxCapacity));
  EXPECT_DOUBLE_EQ(demo->GetJointPosValues()[1].rob_joint[0], 0.07);
}

TEST_F(DragTeachAllocations, HandGuidingThatEndsALongRecordingAllocatesNothingInTheCycle) {
  constexpr unsigned kSamples = 50001;  // past 48 multiples of 1024
  long at_multiples = 0;
  const long recording = RecordAllocations(C::kMaxCapacity, kSamples, at_multiples);
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;  // hand guiding ends
  Measure(EveryPointPose(kSamples));
  const long ending = Allocations([&] { demo->update(); });
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_EQ(demo->getTaskState(), RTT::base::TaskCore::Stopped);
  EXPECT_EQ(recording, 0);
  EXPECT_EQ(at_multiples, 0) << "cycles that passed a multiple of 1024 points";
  EXPECT_EQ(ending, 0) << "the cycle in which hand guiding ended";
  // The path is there for the pendant: every point, the last sample (pose b) the last.
  EXPECT_EQ(demo->GetReplayPathNum(), kSamples);
  const C& calculator = demo->Calculator();
  EXPECT_EQ(calculator.GetReplayCount(), kSamples);
  EXPECT_DOUBLE_EQ(calculator.GetReplayPath()[kSamples - 1].positions[0], 0.0);
  EXPECT_EQ(calculator.GetReplayPath()[0].speed_level, C::kFirstPointLevel);
}

// A recording that ends with nothing taken (hand guiding already over) says so, without a
// reader asking for the path: the path builder runs on its own.
TEST_F(DragTeachAllocations, ThePathBuilderRunsWithoutAReader) {
  LogCapture log;
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  demo->StartSamplingRecord();
  Measure(EveryPointPose(0));
  const long ending = Allocations([&] { demo->update(); });
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_EQ(ending, 0);
  EXPECT_TRUE(WaitUntil([&] { return log.Count(google::GLOG_ERROR, "Failed to generate replay path") == 1; }, 10.0));
  EXPECT_EQ(demo->ReplayCount(), 0u);
}

// A replay lap after lap, as the look-ahead takes the moves and now and then holds them back
// when full, and the cycle in which the motors go off and the replay stops: no cycle
// allocates. The builder of the moves is a thread of its own, so the test gives it a moment
// between cycles, as the control period would.
TEST_F(DragTeachAllocations, ReplayCyclesAllocateNothing) {
  const std::vector<std::vector<double>> points{{0.3, 0.2, -0.3, 0.0, 0.5, 0.0},
                                                {0.6, 0.4, -0.3, 0.2, 0.5, 0.0},
                                                {0.6, 0.1, -0.1, 0.4, 0.7, 0.3},
                                                {0.2, 0.0, -0.2, 0.3, 0.6, 0.1}};
  Record(points);
  ASSERT_EQ(demo->ReplayCount(), points.size());
  const std::vector<double> here{0.0, 0.2, -0.3, 0.0, 0.5, 0.0};
  world.hardware.jnt_actual_pos.write(here);
  ASSERT_EQ(demo->StartReplay(), D::kReplayStarted);

  constexpr std::size_t kLaps = 3;
  constexpr int kMaxCycles = 5000;
  std::size_t moves = 0, blends = 0;
  // Held as the planner holds what it ran, until it lets them go outside the cycles: the
  // cycle that hands moves on frees none.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> taken;
  long allocations = 0;
  int cycles = 0;
  for (; cycles < kMaxCycles && moves < kLaps * points.size() + 1; ++cycles) {
    // Every 25th cycle, for five cycles, the look-ahead is full.
    world.lookahead.traj_num = cycles % 25 < 5 ? D::kMaxQueuedMoves : 0;
    Measure(here);
    allocations += Allocations([&] { demo->update(); });
    for (const auto& t : world.lookahead.Take()) {
      (dynamic_cast<Planning::TrajectoryBlendingNew*>(t.get()) != nullptr ? blends : moves) += 1;
      taken.push_back(t);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GE(moves, kLaps * points.size() + 1) << "the replay went round " << kLaps << " laps in " << cycles
                                              << " cycles";
  EXPECT_EQ(blends, moves) << "every corner of this path blends";
  EXPECT_EQ(allocations, 0) << "over " << cycles << " replay cycles";

  // The motors go off: the cycle ends the replay, the planner is stopped beside it.
  world.robot.robot_state = 1;
  Measure(here);
  const long ending = Allocations([&] { demo->update(); });
  EXPECT_EQ(ending, 0) << "the cycle that ended the replay";
  EXPECT_EQ(demo->Mode(), D::kIdle);
  EXPECT_TRUE(WaitUntil([&] { return world.planner.stop_moves.load() >= 1; }, 10.0));
  RTT::Attribute<bool> replaying = demo->getAttribute("drag_replay_flag");
  EXPECT_TRUE(WaitUntil([&] { return !replaying.get(); }, 10.0));
}

}  // namespace
}  // namespace test
}  // namespace varnos
