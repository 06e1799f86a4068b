// Framing, byte arrays and the standard payloads of simple_message, checked against the
// published byte layouts: little-endian int32, 64-bit reals, fields in wire order, read
// back from the end.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simple_message/byte_array.h"
#include "simple_message/simple_message.h"
#include "simple_message/standard_messages.h"

namespace {

using industrial::byte_array::ByteArray;
using industrial::simple_message::SimpleMessage;
namespace sm = industrial::simple_message;

// Takes the length from the array, because frames hold zero bytes that would end a C string early.
std::string Bytes(const ByteArray& a) { return std::string(a.getRawDataPtr(), a.getBufferSize()); }

template <class T>
T At(const std::string& bytes, std::size_t offset) {
  // Copied with memcpy because wire offsets need not suit T's alignment: the first joint, a
  // double, sits at offset 20. There is no bounds check, so the caller must have checked the size
  // first.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

TEST(ByteArray, AppendsInHostOrderAndUnloadsFromTheEnd) {
  ByteArray a;
  ASSERT_TRUE(a.load(int32_t(0x01020304)));
  ASSERT_TRUE(a.load(1.5));
  ASSERT_TRUE(a.load(true));
  const std::string b = Bytes(a);
  // 4 bytes of int32, 8 of double and 1 of bool: the fields start at 0, 4 and 12.
  ASSERT_EQ(13u, b.size());
  EXPECT_EQ('\x04', b[0]);  // little-endian, not swapped
  EXPECT_EQ(1.5, At<double>(b, 4));
  EXPECT_EQ('\x01', b[12]);

  // Each variable starts at a value other than the one expected, so an unload that reports success
  // without writing is noticed.
  bool flag = false;
  double real = 0.0;
  int32_t integer = 0;
  // Fields come off the end, so they must be unloaded in the reverse of the order they were loaded
  // in.
  ASSERT_TRUE(a.unload(flag));
  ASSERT_TRUE(a.unload(real));
  ASSERT_TRUE(a.unload(integer));
  EXPECT_TRUE(flag);
  EXPECT_EQ(1.5, real);
  EXPECT_EQ(0x01020304, integer);
  // Nothing left: a further field cannot be taken and nothing changes.
  EXPECT_FALSE(a.unload(integer));
  EXPECT_EQ(0x01020304, integer);
}

TEST(ByteArray, RefusesToGrowPastTheLargestFrame) {
  ByteArray a;
  std::vector<char> block(ByteArray::kMaxBufferSize, 'x');
  EXPECT_TRUE(a.load(block.data(), static_cast<unsigned>(block.size())));
  // The array is exactly full, so even a small field is refused, and the size checked next shows
  // that no part of it was appended.
  EXPECT_FALSE(a.load(int32_t(1)));
  EXPECT_EQ(ByteArray::kMaxBufferSize, a.getBufferSize());
  // A refused init leaves the array empty rather than keeping its earlier content. The length is
  // one more than block holds, so it has to be refused before any byte is copied.
  EXPECT_FALSE(a.init(block.data(), ByteArray::kMaxBufferSize + 1));
  EXPECT_EQ(0u, a.getBufferSize());
}

TEST(ByteArray, TextFieldsAreFixedWidthAndCut) {
  struct Case {
    std::string text;
    unsigned width;
    std::string back;
  };
  // A field of width w carries at most w - 1 characters and a NUL, so "abcd" in 4 bytes comes back
  // as "abc". The last case passes its length explicitly to keep the embedded NUL; reading back
  // stops there and gives "ab".
  const Case cases[] = {
      {"", 4, ""}, {"abc", 4, "abc"}, {"abcd", 4, "abc"}, {"a much longer name", 8, "a much "}, {std::string("ab\0cd", 5), 8, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ByteArray a;
    ASSERT_TRUE(industrial::byte_array::LoadText(&a, c.text, c.width));
    ASSERT_EQ(c.width, a.getBufferSize());
    EXPECT_EQ('\0', a.getRawDataPtr()[c.width - 1]);
    std::string back;
    ASSERT_TRUE(industrial::byte_array::UnloadText(&a, back, c.width));
    EXPECT_EQ(c.back, back);
  }
  // A field from the wire without NUL gives w - 1 characters.
  ByteArray raw;
  raw.load("ABCDEFGH", 8);
  std::string text;
  ASSERT_TRUE(industrial::byte_array::UnloadText(&raw, text, 8));
  EXPECT_EQ("ABCDEFG", text);
}

TEST(SimpleMessage, HeaderValidity) {
  struct Case {
    int type, comm, reply;
    bool valid;
  };
  const Case cases[] = {
      {10, sm::CommTypes::TOPIC, sm::ReplyTypes::INVALID, true},
      {10, sm::CommTypes::SERVICE_REQUEST, sm::ReplyTypes::INVALID, true},
      {10, sm::CommTypes::SERVICE_REPLY, sm::ReplyTypes::FAILURE, true},
      {10, sm::CommTypes::SERVICE_REPLY, sm::ReplyTypes::INVALID, false},  // a reply needs a code
      {10, sm::CommTypes::TOPIC, sm::ReplyTypes::SUCCESS, false},          // only a reply has one
      {0, sm::CommTypes::TOPIC, sm::ReplyTypes::INVALID, false},
      {10, sm::CommTypes::INVALID, sm::ReplyTypes::INVALID, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.comm << "/" << c.reply);
    SimpleMessage msg;
    // init reports the verdict on the header, and validateMessage must agree with it afterwards,
    // also for a refused header. Each case has a new message, so nothing carries over from the one
    // before.
    EXPECT_EQ(c.valid, msg.init(c.type, c.comm, c.reply));
    EXPECT_EQ(c.valid, msg.validateMessage());
  }
}

TEST(SimpleMessage, FrameIsLengthPrefixHeaderAndPayload) {
  industrial::joint_traj_pt_message::JointTrajPtMessage pt;
  industrial::joint_data::JointData joints;
  // Every joint gets its own value, so a swapped or shifted joint shows up in the comparison.
  for (int i = 0; i < 10; ++i) joints.setJoint(i, 0.1 * i);
  pt.record().init(7, joints, 0.25, 0.5);
  SimpleMessage msg;
  ASSERT_TRUE(pt.toTopic(msg));
  ByteArray frame;
  ASSERT_TRUE(msg.toFrame(frame));
  const std::string b = Bytes(frame);
  // Prefix 4, header 12 (three int32), payload 100: sequence 4, ten joints of 8 bytes, velocity 8
  // and duration 8.
  ASSERT_EQ(4u + 12u + 100u, b.size());
  // The prefix does not count itself: 12 + 100 = 112.
  EXPECT_EQ(112, At<int32_t>(b, 0));
  EXPECT_EQ(11, At<int32_t>(b, 4));
  EXPECT_EQ(1, At<int32_t>(b, 8));
  EXPECT_EQ(0, At<int32_t>(b, 12));
  EXPECT_EQ(7, At<int32_t>(b, 16));
  // Joints start at 4 + 12 + 4 = 20, so the last one is at 20 + 72 = 92, followed by velocity at
  // 100 and duration at 108. Exact comparison is right here, as the doubles are copied bit for
  // bit.
  EXPECT_EQ(0.9, At<double>(b, 20 + 9 * 8));
  EXPECT_EQ(0.25, At<double>(b, 100));
  EXPECT_EQ(0.5, At<double>(b, 108));

  SimpleMessage parsed;
  // Parsing takes the frame without its length prefix, so the first 4 bytes are skipped and 112
  // remain.
  ASSERT_TRUE(parsed.init(b.data() + 4, static_cast<unsigned>(b.size() - 4)));
  industrial::joint_traj_pt_message::JointTrajPtMessage back;
  ASSERT_TRUE(back.init(parsed));
  EXPECT_EQ(7, back.record().getSequence());
  EXPECT_TRUE(back.record().getJointPosition() == joints);
  EXPECT_EQ(0.25, back.record().getVelocity());
  EXPECT_EQ(0.5, back.record().getDuration());
  // Shorter than a header, or longer than the largest frame: refused.
  EXPECT_FALSE(parsed.init(b.data() + 4, 11));
  // The stated length runs past the end of b, so the refusal has to come from the length alone,
  // before the data is read.
  EXPECT_FALSE(parsed.init(b.data() + 4, SimpleMessage::kMaxLength + 1));
}

TEST(StandardMessages, SizesAndRoundTrips) {
  // The fixed seed gives the same joint values on each run, so a failure can be repeated.
  std::mt19937 gen(23);
  std::uniform_real_distribution<double> real(-10.0, 10.0);
  industrial::joint_data::JointData a, b, c;
  for (int i = 0; i < 10; ++i) {
    a.setJoint(i, real(gen));
    b.setJoint(i, real(gen));
    c.setJoint(i, real(gen));
  }

  industrial::joint_traj_pt_full_message::JointTrajPtFullMessage full;
  full.record().setRobotID(3);
  full.record().setSequence(-4);
  full.record().setValidFields(7);
  full.record().setTime(12.5);
  full.record().setPositions(a);
  full.record().setVelocities(b);
  full.record().setAccelerations(c);
  SimpleMessage msg;
  ASSERT_TRUE(full.toTopic(msg));
  // Three int32 (12), the time (8) and three sets of ten doubles (240) make 260.
  EXPECT_EQ(260u, msg.getDataLength());
  industrial::joint_traj_pt_full_message::JointTrajPtFullMessage full_back;
  ASSERT_TRUE(full_back.init(msg));
  EXPECT_EQ(3, full_back.record().getRobotID());
  EXPECT_EQ(-4, full_back.record().getSequence());
  EXPECT_EQ(7, full_back.record().getValidFields());
  EXPECT_EQ(12.5, full_back.record().getTime());
  EXPECT_TRUE(full_back.record().getPositions() == a);
  EXPECT_TRUE(full_back.record().getVelocities() == b);
  EXPECT_TRUE(full_back.record().getAccelerations() == c);

  industrial::robot_status_message::RobotStatusMessage status;
  using namespace industrial::robot_status;
  status.record().init(TriStates::TS_TRUE, TriStates::TS_FALSE, 42, TriStates::TS_UNKNOWN, TriStates::TS_TRUE,
                       RobotModes::AUTO, TriStates::TS_FALSE);
  // msg is used again from the message above; the sizes checked after each toTopic show that it
  // replaces the old payload instead of adding to it.
  ASSERT_TRUE(status.toTopic(msg));
  ASSERT_EQ(28u, msg.getDataLength());
  const std::string payload(msg.getData().getRawDataPtr(), 28);
  // The arguments of init in the same order as int32 values: TS_TRUE is 1, TS_FALSE 0, TS_UNKNOWN
  // -1 and AUTO 2.
  const int32_t expected[] = {1, 0, 42, -1, 1, 2, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i], At<int32_t>(payload, 4 * i)) << i;

  industrial::joint_message::JointMessage joint;
  joint.record().init(1, a);
  ASSERT_TRUE(joint.toTopic(msg));
  // The sequence takes 4 bytes and the ten joints 80.
  EXPECT_EQ(84u, msg.getDataLength());
  EXPECT_EQ(10, msg.getMessageType());
}

TEST(StandardMessages, ShortPayloadStopsAtTheFirstIncompleteField) {
  industrial::joint_traj_pt_message::JointTrajPtMessage pt;
  industrial::joint_data::JointData joints;
  // Only the last joint is set: it is the first one taken when reading from the end, and a
  // misaligned read would not give 9.0.
  joints.setJoint(9, 9.0);
  pt.record().init(5, joints, 0.5, 2.0);
  SimpleMessage full;
  ASSERT_TRUE(pt.toTopic(full));
  // Drop the first 4 bytes (the sequence): duration, velocity and joints read, sequence not.
  ByteArray shortened;
  shortened.load(full.getData().getRawDataPtr() + 4, full.getDataLength() - 4);
  SimpleMessage msg;
  // The header alone decides here: a payload too short for type 11 is still accepted, and the
  // shortage appears only when the typed message reads it.
  ASSERT_TRUE(msg.init(11, 1, 0, shortened));
  industrial::joint_traj_pt_message::JointTrajPtMessage back;
  // Of the 96 bytes left, duration and velocity take 16 and the joints 80, so nothing remains for
  // the sequence. init fails, yet the fields already read keep their new values and the sequence
  // stays at 0.
  EXPECT_FALSE(back.init(msg));
  EXPECT_EQ(2.0, back.record().getDuration());
  EXPECT_EQ(0.5, back.record().getVelocity());
  EXPECT_EQ(9.0, back.record().getJointPosition().getJoint(9));
  EXPECT_EQ(0, back.record().getSequence());
}

}  // namespace
