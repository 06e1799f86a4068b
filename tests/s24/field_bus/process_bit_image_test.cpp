// The gateways' bit images: numbering, ranges and edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "IO/fieldbus_io/process_bit_image.h"

namespace {

TEST(ProcessBitImage, RangesAreCheckedAndPackedFromTheirFirstBit) {
  ProcessBitImage image(2, 1);
  const uint8_t in[] = {0x81, 0xFF};
  image.TakeInput(in, sizeof(in));
  struct Case {
    int start, end, value;
  };
  for (const Case& c : {Case{0, 7, 0x81}, Case{3, 3, 0}, Case{7, 8, 3}, Case{8, 15, 0xFF}, Case{5, 4, -1},
                        Case{-1, 3, -1}, Case{16, 16, -1}, Case{0, 16, -1}}) {
    EXPECT_EQ(image.GetInputState(c.start, c.end), c.value) << c.start << ".." << c.end;
  }
  EXPECT_FALSE(image.SetOutputState(1, 0, 8)) << "end = 8S";
  EXPECT_TRUE(image.SetOutputState(0x5, 5, 7));
  std::vector<uint8_t> out;
  image.BuildOutput(out);
  EXPECT_EQ(out, std::vector<uint8_t>{0xA0});

  // A 32-bit range of ones reads like a refused one; longer ranges are refused.
  ProcessBitImage wide(5, 5);
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  wide.TakeInput(ones, sizeof(ones));
  EXPECT_EQ(wide.GetInputState(0, 31), -1);
  EXPECT_EQ(wide.GetInputState(1, 32), -1);
  EXPECT_EQ(wide.GetInputState(0, 32), -1) << "33 bits";
  EXPECT_FALSE(wide.SetOutputState(-1, 0, 32));
  EXPECT_TRUE(wide.SetOutputState(-1, 0, 31));

  // No bytes: every range refused, an empty output.
  ProcessBitImage empty(0, -3);
  EXPECT_EQ(empty.GetInputState(0, 0), -1);
  EXPECT_FALSE(empty.SetOutputState(1, 0, 0));
  empty.BuildOutput(out);
  EXPECT_TRUE(out.empty());
}

TEST(ProcessBitImage, EdgesAreHeldUntilTakenAlsoAfterTheInputChangedBack) {
  ProcessBitImage image(1, 0);
  const uint8_t low = 0, high = 0x10;
  EXPECT_FALSE(image.isDigitInputChanged(4)) << "nothing before the first sample";
  image.TakeInput(&low, 1);
  image.TakeInput(&high, 1);
  image.TakeInput(&high, 1);
  EXPECT_TRUE(image.StealingInputTrigger(4));
  EXPECT_FALSE(image.StealingInputTrigger(4));
  EXPECT_FALSE(image.isDigitInputChanged(4)) << "the rising latch was taken";

  // 0, 1, 1, 0 with nobody asking: the rise is still reported, and the fall after it.
  image.TakeInput(&low, 1);
  EXPECT_TRUE(image.isDigitInputChanged(4)) << "the fall";
  image.TakeInput(&high, 1);
  image.TakeInput(&high, 1);
  image.TakeInput(&low, 1);
  EXPECT_TRUE(image.StealingInputTrigger(4));
  EXPECT_FALSE(image.StealingInputTrigger(4));
  EXPECT_TRUE(image.isDigitInputChanged(4));
  EXPECT_FALSE(image.isDigitInputChanged(4));
  // Two pulses before a look are one rise and one fall.
  for (const uint8_t* level : {&high, &low, &high, &low}) image.TakeInput(level, 1);
  EXPECT_TRUE(image.isDigitInputChanged(4));
  EXPECT_TRUE(image.isDigitInputChanged(4));
  EXPECT_FALSE(image.isDigitInputChanged(4));
  EXPECT_FALSE(image.StealingInputTrigger(8));
  EXPECT_FALSE(image.isDigitInputChanged(-1));
}

}  // namespace
