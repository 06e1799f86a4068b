// The controller's own simple_message records and messages (types 6001-6008) and the joint
// trajectory message (type 12): wire sizes, byte layouts, defaults, round trips and the
// refusal of payloads that cannot be read.
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ros_interface/messages/messages.h"

namespace {

using industrial::byte_array::ByteArray;
using industrial::simple_message::SimpleMessage;
namespace ind = industrial;

// Serialises a message through toTopic and returns its data bytes, checking on the way that the
// frame carries the message's own type. The checks are EXPECTs because ASSERT cannot be used in a
// function that returns a value, so after a failure the caller still gets whatever the frame
// holds.
std::string Payload(ind::typed_message::TypedMessage& m) {
  SimpleMessage msg;
  EXPECT_TRUE(m.toTopic(msg));
  EXPECT_EQ(m.getMessageType(), msg.getMessageType());
  // The explicit length keeps NUL bytes in the string. Integers, padded names and flags are full
  // of them, and a plain C string conversion would stop at the first.
  return std::string(msg.getData().getRawDataPtr(), msg.getDataLength());
}

// Reads a T in host byte order at a byte offset. It copies because wire fields are packed and
// often unaligned, such as the int32 at 35 in a signal. The offset is not checked against the
// length, so callers assert the payload's size first.
template <class T>
T At(const std::string& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The reverse of Payload: wraps raw bytes in a topic frame that a message's init can read. The
// bytes and the type are taken as given, which lets the tests build damaged payloads and
// mismatched types.
SimpleMessage Frame(int type, const std::string& payload) {
  ByteArray data;
  data.load(payload.data(), static_cast<unsigned>(payload.size()));
  SimpleMessage msg;
  msg.init(type, ind::simple_message::CommTypes::TOPIC, 0, data);
  return msg;
}

// A trajectory point recognisable by its sequence number: Point(5, 0.1) has joints 5.00 to 5.09,
// velocity 0.5 and duration 0.1. On the wire it takes 4 + 10 * 8 + 8 + 8 = 100 bytes, the figure
// the trajectory sizes below rely on.
ind::joint_traj_pt::JointTrajPt Point(int seq, double duration) {
  ind::joint_data::JointData q;
  for (int i = 0; i < 10; ++i) q.setJoint(i, seq + 0.01 * i);
  ind::joint_traj_pt::JointTrajPt p;
  p.init(seq, q, 0.5, duration);
  return p;
}

TEST(OwnMessages, WireSizesAndTypeNumbers) {
  ind::dovra_robot_status_message::DovraRobotStatusMessage status;
  ind::motion_status_message::MotionStatusMessage motion;
  ind::set_signal_message::SetSignalMessage signal;
  ind::joint_ptp_message::JointPTPMessage ptp;
  ind::cartesian_offset_message::CartesianOffsetMessage offset;
  ind::error_info_message::ErrorInfoMessage error;
  ind::connect_state_message::ConnectStateMessage connect;
  ind::instruction_message::InstructionMessage instruction;
  ind::joint_traj_message::JointTrajMessage traj;
  struct Case {
    ind::typed_message::TypedMessage* msg;
    int type;
    std::size_t size;
  };
  // Sizes of default-constructed messages, so lists are empty: a status is three int32 and a flag
  // byte, 13, and a trajectory is only its count, 4. The point-to-point message is a 4-byte kind,
  // a 100-byte joint point and a 240-byte Cartesian point, 344 in all.
  const Case cases[] = {{&status, 6001, 13}, {&motion, 6002, 337}, {&signal, 6003, 39},  {&ptp, 6004, 344},
                        {&offset, 6005, 28}, {&error, 6006, 8},    {&connect, 6007, 4}, {&instruction, 6008, 4},
                        {&traj, 12, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.type, c.msg->getMessageType());
    // The announced length and the bytes really written are checked separately, since a field
    // added to only one of them would make the two disagree.
    EXPECT_EQ(c.size, c.msg->byteLength());
    EXPECT_EQ(c.size, Payload(*c.msg).size());
  }
  EXPECT_EQ(240u, ind::cartesian_traj_pt::CartesianTrajPt().byteLength());
}

TEST(OwnMessages, DefaultLayouts) {
  // A status without signals: count 0, robot state 1, control mode 0, not running.
  ind::dovra_robot_status_message::DovraRobotStatusMessage status;
  const std::string s = Payload(status);
  ASSERT_EQ(13u, s.size());
  EXPECT_EQ(0, At<int32_t>(s, 0));
  EXPECT_EQ(1, At<int32_t>(s, 4));
  EXPECT_EQ(0, At<int32_t>(s, 8));
  EXPECT_EQ('\0', s[12]);

  // A Cartesian target: velocity ratio 0.5 at 72, then 160 NUL bytes of names.
  ind::joint_ptp_message::JointPTPMessage ptp;
  // Initialising from a Cartesian point also sets the target kind to 1, which is checked as the
  // first field below.
  ptp.init(ind::cartesian_traj_pt::CartesianTrajPt());
  const std::string p = Payload(ptp);
  ASSERT_EQ(344u, p.size());
  EXPECT_EQ(1, At<int32_t>(p, 0));
  // The Cartesian point follows the kind and the joint point, which stays on the wire even though
  // it is not the target. The velocity ratio is therefore at 104 + 72 = 176, and the names fill
  // 184 to 343.
  const std::size_t cart = 4 + 100;
  EXPECT_EQ(0.5, At<double>(p, cart + 72));
  EXPECT_EQ(std::string(160, '\0'), p.substr(cart + 80));

  // An offset: velocity 0.1 at 20.
  ind::cartesian_offset_message::CartesianOffsetMessage offset;
  // Three int32 fields and the offset value as a double come first: 3 * 4 + 8 = 20.
  EXPECT_EQ(0.1, At<double>(Payload(offset), 20));
}

TEST(OwnMessages, SignalsAreValueNameTypeAndNamesAreCut) {
  ind::dovra_robot_status_message::DovraRobotStatusMessage status;
  ind::io_signal::IOSignal a, b;
  // init takes type, name, value, while the wire order is value, name, type. Hence 7 is expected
  // at offset 0 and 1 at offset 35.
  a.init(1, std::string(40, 'n'), 7);
  b.init(3, "go", -2);
  status.record().init(2, 1, true, {a, b});
  const std::string s = Payload(status);
  // A signal is 4 + 31 + 4 = 39 bytes, so the first starts at 0, the second at 39, and the
  // status's fixed fields at 78.
  ASSERT_EQ(13u + 2 * 39u, s.size());
  EXPECT_EQ(7, At<int32_t>(s, 0));
  EXPECT_EQ(std::string(30, 'n'), s.substr(4, 30));
  // The name field has 31 bytes, 4 to 34. A name of 40 characters is cut to 30 so that the last
  // byte stays a terminator.
  EXPECT_EQ('\0', s[34]);
  EXPECT_EQ(1, At<int32_t>(s, 35));
  EXPECT_EQ(-2, At<int32_t>(s, 39));
  EXPECT_EQ("go", std::string(s.c_str() + 43));
  EXPECT_EQ(3, At<int32_t>(s, 74));
  // The count follows the list it counts.
  EXPECT_EQ(2, At<int32_t>(s, 78));
  EXPECT_EQ(2, At<int32_t>(s, 82));
  EXPECT_EQ(1, At<int32_t>(s, 86));
  EXPECT_EQ('\x01', s[90]);

  ind::dovra_robot_status_message::DovraRobotStatusMessage back;
  SimpleMessage frame = Frame(6001, s);
  ASSERT_TRUE(back.init(frame));
  ASSERT_EQ(2u, back.record().GetIOSignals().size());
  EXPECT_EQ(std::string(30, 'n'), back.record().GetIOSignals()[0].GetSignalName());
  EXPECT_TRUE(back.record().GetIOSignals()[1] == b);
  EXPECT_EQ(2, back.record().GetRobotState());
  EXPECT_TRUE(back.record().GetRobotRunningState());
}

TEST(OwnMessages, RoundTripOfEveryMessage) {
  // The fixed seed makes a failing sample repeatable. The order in which function arguments draw
  // from the generator does not matter, because each result is compared with the message it came
  // from.
  std::mt19937 gen(6001);
  std::uniform_real_distribution<double> real(-100.0, 100.0);
  std::uniform_int_distribution<int> integer(-1000, 1000);
  for (int sample = 0; sample < 20; ++sample) {
    SCOPED_TRACE(sample);
    ind::motion_status_message::MotionStatusMessage motion;
    ind::joint_data::JointData q;
    for (int i = 0; i < 10; ++i) q.setJoint(i, real(gen));
    motion.record().SetTrackEnabled(sample % 2 == 0);
    motion.record().SetJointPositions(q);
    motion.record().SetJointTorques(q);
    motion.record().SetCartesianPositions({real(gen), real(gen), real(gen), real(gen), real(gen), real(gen)});
    motion.record().SetCartesianVelocities({real(gen), real(gen), real(gen), real(gen), real(gen), real(gen)});
    SimpleMessage frame = Frame(6002, Payload(motion));
    ind::motion_status_message::MotionStatusMessage motion_back;
    ASSERT_TRUE(motion_back.init(frame));
    // Serialising the copy again compares the whole record at once, including fields without a
    // check of their own here.
    EXPECT_EQ(Payload(motion), Payload(motion_back));
    EXPECT_EQ(motion.record().GetTrackEnabled(), motion_back.record().GetTrackEnabled());
    EXPECT_TRUE(motion_back.record().GetJointTorques() == q);

    ind::cartesian_traj_pt::CartesianTrajPt target;
    target.SetCartesianPos({real(gen), real(gen), real(gen)});
    target.SetOrient({real(gen), real(gen), real(gen), real(gen)});
    target.SetConfData({integer(gen), integer(gen), integer(gen), integer(gen)});
    target.SetVelocityRatio(real(gen));
    // The name has 95 or 96 characters, depending on the digits of the sample. Its field holds 79
    // and a terminator, hence the size of 79 expected after reading.
    target.SetToolName("tool" + std::to_string(sample) + std::string(90, 't'));
    target.SetWObjName("wobj");
    ind::joint_ptp_message::JointPTPMessage ptp;
    ptp.init(target);
    // Has to follow init, which sets the kind itself. The Cartesian target is expected back for
    // every kind, so the kind does not decide what is sent.
    ptp.setTargetKind(sample);  // kinds beyond 0 and 1 are carried unchanged
    frame = Frame(6004, Payload(ptp));
    ind::joint_ptp_message::JointPTPMessage ptp_back;
    ASSERT_TRUE(ptp_back.init(frame));
    EXPECT_EQ(sample, ptp_back.targetKind());
    EXPECT_EQ(target.GetOrient(), ptp_back.cartesianTarget().GetOrient());
    EXPECT_EQ(target.GetConfData(), ptp_back.cartesianTarget().GetConfData());
    EXPECT_EQ(79u, ptp_back.cartesianTarget().GetToolName().size());
    EXPECT_EQ("wobj", ptp_back.cartesianTarget().GetWObjName());

    ind::cartesian_offset_message::CartesianOffsetMessage offset;
    offset.record().SetCoordType(integer(gen));
    offset.record().SetCoordAxis(integer(gen));
    offset.record().SetOffsetType(integer(gen));
    offset.record().SetOffsetValue(real(gen));
    offset.record().SetVelocity(real(gen));
    frame = Frame(6005, Payload(offset));
    ind::cartesian_offset_message::CartesianOffsetMessage offset_back;
    ASSERT_TRUE(offset_back.init(frame));
    EXPECT_EQ(Payload(offset), Payload(offset_back));

    ind::set_signal_message::SetSignalMessage signal;
    // The name is at most five characters, well below the cut at 30, so the records can be
    // compared as a whole.
    signal.record().init(integer(gen), "sig" + std::to_string(sample), integer(gen));
    frame = Frame(6003, Payload(signal));
    ind::set_signal_message::SetSignalMessage signal_back;
    ASSERT_TRUE(signal_back.init(frame));
    EXPECT_TRUE(signal_back.record() == signal.record());

    ind::error_info_message::ErrorInfoMessage error;
    error.record().init(integer(gen), integer(gen));
    frame = Frame(6006, Payload(error));
    ind::error_info_message::ErrorInfoMessage error_back;
    ASSERT_TRUE(error_back.init(frame));
    EXPECT_EQ(error.record().GetErrorType(), error_back.record().GetErrorType());
    EXPECT_EQ(error.record().GetErrorInfo(), error_back.record().GetErrorInfo());

    ind::connect_state_message::ConnectStateMessage connect;
    connect.record().SetConnectStateInfo(integer(gen));
    frame = Frame(6007, Payload(connect));
    ind::connect_state_message::ConnectStateMessage connect_back;
    ASSERT_TRUE(connect_back.init(frame));
    EXPECT_EQ(connect.record().GetConnectStateInfo(), connect_back.record().GetConnectStateInfo());
  }
}

TEST(OwnMessages, JointTrajectoryCountsAndRefusals) {
  // Empty, single and full: 200 points is the most a trajectory holds, giving 4 + 100 * 200 =
  // 20004 bytes.
  for (int points : {0, 1, 200}) {
    SCOPED_TRACE(points);
    ind::joint_traj_message::JointTrajMessage traj;
    for (int i = 0; i < points; ++i) ASSERT_TRUE(traj.record().addPoint(Point(i, 0.1)));
    const std::string payload = Payload(traj);
    ASSERT_EQ(4u + 100u * points, payload.size());
    // The count comes after the points, in the last four bytes.
    EXPECT_EQ(points, At<int32_t>(payload, payload.size() - 4));
    SimpleMessage frame = Frame(12, payload);
    ind::joint_traj_message::JointTrajMessage back;
    ASSERT_TRUE(back.init(frame));
    ASSERT_EQ(points, back.record().size());
    // The sequence numbers show that the points come back in their original order.
    for (int i = 0; i < points; ++i) EXPECT_EQ(i, back.record().point(i).getSequence());
  }
  ind::joint_traj::JointTraj full;
  for (int i = 0; i < 200; ++i) full.addPoint(Point(i, 0.1));
  EXPECT_FALSE(full.addPoint(Point(200, 0.1)));

  // Counts that do not fit: refused without a point stored.
  ind::joint_traj_message::JointTrajMessage two;
  two.record().addPoint(Point(0, 0.1));
  two.record().addPoint(Point(1, 0.1));
  const std::string base = Payload(two);
  // Two points without their count, 200 bytes, to which each false count is appended.
  const std::string body = base.substr(0, base.size() - 4);
  // One above the capacity, a negative count, one point more than the bytes hold, and the largest
  // int32.
  for (int32_t count : {201, -1, 3, INT32_MAX}) {
    SCOPED_TRACE(count);
    std::string payload = body;
    payload.append(reinterpret_cast<const char*>(&count), 4);
    SimpleMessage frame = Frame(12, payload);
    ind::joint_traj_message::JointTrajMessage back;
    // A point already in the record shows that a refused payload also clears what was there
    // before, rather than leaving an old trajectory in place.
    back.record().addPoint(Point(9, 0.1));
    EXPECT_FALSE(back.init(frame));
    EXPECT_EQ(0, back.record().size());
  }
}

TEST(OwnMessages, UnreadablePayloadsAreRefused) {
  // Status counts beyond what the bytes hold, or negative: no signal stored.
  ind::dovra_robot_status_message::DovraRobotStatusMessage one;
  ind::io_signal::IOSignal s;
  s.init(1, "a", 1);
  one.record().AddIOSignal(s);
  std::string payload = Payload(one);
  for (int32_t count : {2, -1}) {
    SCOPED_TRACE(count);
    std::string bad = payload;
    // With one signal the count sits at 39, right after it. A count of 2 would need 78 bytes of
    // signals where only 39 exist.
    std::memcpy(&bad[39], &count, 4);
    SimpleMessage frame = Frame(6001, bad);
    ind::dovra_robot_status_message::DovraRobotStatusMessage back;
    EXPECT_FALSE(back.init(frame));
    EXPECT_TRUE(back.record().GetIOSignals().empty());
  }
  // Every record refuses a payload one byte short.
  struct Case {
    const char* name;
    // Each reader builds a fresh message of its own type, and std::function lets the different
    // types share one table.
    std::function<bool(SimpleMessage&)> read;
    std::string payload;
  };
  ind::joint_ptp_message::JointPTPMessage ptp;
  ind::motion_status_message::MotionStatusMessage motion;
  ind::cartesian_offset_message::CartesianOffsetMessage offset;
  ind::error_info_message::ErrorInfoMessage error;
  ind::instruction_message::InstructionMessage instruction;
  const Case cases[] = {
      {"ptp", [](SimpleMessage& m) { return ind::joint_ptp_message::JointPTPMessage().init(m); }, Payload(ptp)},
      {"motion", [](SimpleMessage& m) { return ind::motion_status_message::MotionStatusMessage().init(m); },
       Payload(motion)},
      {"offset", [](SimpleMessage& m) { return ind::cartesian_offset_message::CartesianOffsetMessage().init(m); },
       Payload(offset)},
      {"error", [](SimpleMessage& m) { return ind::error_info_message::ErrorInfoMessage().init(m); },
       Payload(error)},
      {"instruction", [](SimpleMessage& m) { return ind::instruction_message::InstructionMessage().init(m); },
       Payload(instruction)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Type 1 belongs to none of these messages, yet the whole payload is accepted: init goes by
    // the bytes, not the frame's type. This also shows that the refusal below is due to the
    // missing byte alone.
    SimpleMessage whole = Frame(1, c.payload);
    EXPECT_TRUE(c.read(whole));
    // The byte is dropped from the front because simple_message unloads fields from the end. The
    // shortage then appears only at the first field, the last one read, after the others have been
    // read successfully.
    SimpleMessage cut = Frame(1, c.payload.substr(1));
    EXPECT_FALSE(c.read(cut));
  }
}

}  // namespace
