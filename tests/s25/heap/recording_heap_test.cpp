// Heap in use of a drag-teach recording at the largest capacity, as the controller's
// allocator counts it (this program links tcmalloc, as the controller does, and reads its
// statistics): the lists the recording reserves when it starts, the replay path built from
// them and the drag-teach component's copy of it stay within 50 MB together, and the next
// recording gives them back.
#include <string>

#include <gperftools/malloc_extension.h>
#include <gtest/gtest.h>

#include "support/drag_demo_fixture.h"

namespace varnos {
namespace test {
namespace {

using C = ReplayPathCalculator;

constexpr long kBoundBytes = 50L * 1024 * 1024;

long HeapInUse() {
  size_t bytes = 0;
  MallocExtension::instance()->GetNumericProperty("generic.current_allocated_bytes", &bytes);
  return static_cast<long>(bytes);
}

TEST_F(DragDemoTest, ARecordingAtTheLargestCapacityAndItsPathStayWithinTheBound) {
  const long before = HeapInUse();
  demo->SetParam(0.06, C::kMaxCapacity);
  StartHandGuiding();
  demo->StartSamplingRecord();
  const long reserved = HeapInUse() - before;
  for (unsigned k = 0; k <= static_cast<unsigned>(C::kMaxCapacity); ++k) Cycle(EveryPointPose(k));
  ASSERT_EQ(demo->Mode(), D::kIdle) << "the recording filled up";
  ASSERT_EQ(demo->GetReplayPathNum(), static_cast<unsigned>(C::kMaxCapacity));
  const long held = HeapInUse() - before;
  RecordProperty("reserved_bytes", std::to_string(reserved));
  RecordProperty("held_bytes", std::to_string(held));
  EXPECT_GT(reserved, 0);
  EXPECT_LT(held, kBoundBytes);

  // A recording of one point gives the lists and the path back.
  demo->SetParam(0.06, 1);
  demo->StartSamplingRecord();
  EXPECT_LT(HeapInUse() - before, held / 100);
}

}  // namespace
}  // namespace test
}  // namespace varnos
