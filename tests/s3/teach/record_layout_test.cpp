/*
 * Pins the sizes and field offsets of the record structs, then copies whole records into byte
 * arrays and checks what lies at those offsets. The first test needs only the types; the second
 * fills records, copies them with memcpy and reads numbers back through At. Moving or resizing a
 * listed field fails the first test even when everything still compiles.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/frame_record.h"

namespace {

// Offsets such as 172 are no multiple of 8, so reading a double through a cast pointer would be
// misaligned; memcpy has no such limit. T must be trivially copyable, and the caller must keep
// offset + sizeof(T) within the array.
template <typename T>
T At(const unsigned char* bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

TEST(RecordLayoutTest, ByteImagesHaveTheirSizesAndOffsets) {
  // CFrame is a 4-byte id and ten doubles with no gap: 4 + 10 * 8 = 84. With natural alignment x
  // would start at 8 instead of 4.
  EXPECT_EQ(84u, sizeof(CFrame));
  EXPECT_EQ(196u, sizeof(Load));
  EXPECT_EQ(368u, sizeof(Tool));
  EXPECT_EQ(256u, sizeof(Wobj));
  EXPECT_EQ(168u, sizeof(UserFrame));
  EXPECT_EQ(396u, sizeof(ConveyorPara));

  struct Offset {
    const char* field;
    std::size_t actual;
    std::size_t expected;
  };
  // Nested records shift what follows them: Tool.frame at 88 plus 84 bytes gives Tool.load at 172,
  // and 172 + 196 gives Tool's 368.
  const Offset kOffsets[] = {
      {"CFrame.x", offsetof(CFrame, x), 4},
      {"CFrame.a", offsetof(CFrame, a), 28},
      {"CFrame.q1", offsetof(CFrame, q1), 52},
      {"CFrame.q4", offsetof(CFrame, q4), 76},
      {"Load.mass", offsetof(Load, mass), 84},
      {"Load.iz", offsetof(Load, iz), 188},
      {"Tool.rob_hold", offsetof(Tool, rob_hold), 84},
      {"Tool.frame", offsetof(Tool, frame), 88},
      {"Tool.load", offsetof(Tool, load), 172},
      {"Wobj.rob_hold", offsetof(Wobj, rob_hold), 84},
      {"Wobj.movable", offsetof(Wobj, movable), 85},
      {"Wobj.mec_unit", offsetof(Wobj, mec_unit), 86},
      {"Wobj.frame", offsetof(Wobj, frame), 168},
      {"Wobj.wb_id", offsetof(Wobj, wb_id), 252},
      {"UserFrame.frame", offsetof(UserFrame, frame), 84},
      {"ConveyorPara.activate_after_start", offsetof(ConveyorPara, activate_after_start), 35},
      {"ConveyorPara.encoder_direction", offsetof(ConveyorPara, encoder_direction), 37},
      {"ConveyorPara.encoder_type", offsetof(ConveyorPara, encoder_type), 40},
      {"ConveyorPara.IIRFFP", offsetof(ConveyorPara, IIRFFP), 48},
      {"ConveyorPara.max_object_num", offsetof(ConveyorPara, max_object_num), 104},
      {"ConveyorPara.camera_using", offsetof(ConveyorPara, camera_using), 108},
      {"ConveyorPara.camera_input_port", offsetof(ConveyorPara, camera_input_port), 112},
      {"ConveyorPara.camera_IP", offsetof(ConveyorPara, camera_IP), 120},
      {"ConveyorPara.camera_cap_instruction", offsetof(ConveyorPara, camera_cap_instruction), 160},
      {"ConveyorPara.camera_end_mark", offsetof(ConveyorPara, camera_end_mark), 171},
      {"ConveyorPara.camera_cap_ack", offsetof(ConveyorPara, camera_cap_ack), 182},
      {"ConveyorPara.camera_empty_data_ack", offsetof(ConveyorPara, camera_empty_data_ack), 193},
      {"ConveyorPara.camera_field_width", offsetof(ConveyorPara, camera_field_width), 204},
      {"ConveyorPara.camera_delay_s", offsetof(ConveyorPara, camera_delay_s), 212},
      {"ConveyorPara.input_signal_id", offsetof(ConveyorPara, input_signal_id), 220},
      {"ConveyorPara.signal_trigger_type", offsetof(ConveyorPara, signal_trigger_type), 224},
      {"ConveyorPara.base_frame", offsetof(ConveyorPara, base_frame), 228},
      {"ConveyorPara.user_frame", offsetof(ConveyorPara, user_frame), 312},
  };
  for (const Offset& o : kOffsets) EXPECT_EQ(o.expected, o.actual) << o.field;
}

TEST(RecordLayoutTest, ImagesAreLittleEndianAndDefaultsAreTheIdentity) {
  Wobj w;
  EXPECT_EQ(1.0, w.frame.q1);
  // Four different bytes make the order visible: the lowest, 0x04, must come first.
  w.id = 0x01020304;
  w.frame.id = 7;
  w.frame.x = 1500.0;
  w.wb_id = -2;
  unsigned char bytes[sizeof(Wobj)];
  std::memcpy(bytes, &w, sizeof(w));
  EXPECT_EQ(0x04, bytes[0]);
  // The nested frame starts at 168, so its id is there, x at 168 + 4 = 172 and q1 at 168 + 52 =
  // 220.
  EXPECT_EQ(7, At<int32_t>(bytes, 168));
  EXPECT_EQ(1500.0, At<double>(bytes, 172));
  EXPECT_EQ(1.0, At<double>(bytes, 220));
  EXPECT_EQ(-2, At<int32_t>(bytes, 252));

  ConveyorPara c;
  c.user_frame.q4 = 0.5;
  unsigned char conveyor[sizeof(ConveyorPara)];
  std::memcpy(conveyor, &c, sizeof(c));
  EXPECT_EQ(1.0, At<double>(conveyor, 228 + 52));
  EXPECT_EQ(1.0, At<double>(conveyor, 312 + 52));
  EXPECT_EQ(0.5, At<double>(conveyor, 312 + 76));
  // memcpy copies padding too. Byte 38 lies between encoder_direction at 37 and encoder_type at
  // 40, so construction has to clear it.
  EXPECT_EQ(0, conveyor[38]) << "padding is zero in a fresh record";
}

}  // namespace
