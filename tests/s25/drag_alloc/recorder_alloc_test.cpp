// The drag-teach recorder's cycle allocates nothing, on its own real-time activity: the
// recording's lists are reserved when the recording starts, and the replay path is built
// beside the cycle when hand guiding ends or the recording fills up.
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace test
}  // namespace varnos
