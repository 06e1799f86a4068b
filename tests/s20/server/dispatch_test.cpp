// Framing of bodies, dispatch by id, reply packets and the refusals of the dispatcher.

#include <gtest/gtest.h>

#include <limits>

#include "channel/robot/channel_control.h"
#include "network/hmi_protocol.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"

namespace varnos {
namespace test {
namespace {

// Sends requests through the rig and checks how many replies come back and with which id,
// argument, length and tag. Send frames an id, an argument and a payload, while SendBody passes on
// a ready body, so that broken framing can be tried too. ExpectBareErr is the shared check for a
// refusal: one reply, HMI_ERR, no payload, tagged as the last packet, with argument 0 unless the
// caller expects another. Its ASSERT leaves only the helper, so the calling test goes on after a
// wrong reply count.
void ExpectBareErr(const std::vector<HmiReply>& replies, uint16_t arg = 0) {
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, hmi::HMI_ERR);
  EXPECT_EQ(replies[0].arg, arg);
  EXPECT_EQ(replies[0].len, 0);
  EXPECT_EQ(replies[0].tag, hmi::kLastReplyPacket);
  EXPECT_EQ(replies[0].kind, hmi::kKindReply);
}

TEST(HmiDispatch, RejectedIdsAreAnsweredErrAndLogged) {
  HmiRig rig;
  // Out of range, notification ids, retired commands and in-range ids that name nothing.
  for (uint16_t id : {0, 5, 321, 65535, 8, 30, 48, 124, 150, 313, 34, 42, 73, 157, 295}) {
    SCOPED_TRACE(id);
    LogCapture log;
    ExpectBareErr(rig.Send(id));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Receive invalid/unimplemented command[" + std::to_string(id) + "]"), 1);
  }
}

TEST(HmiDispatch, SilentIdsGetNoReplyAndTheNextCommandIsAnswered) {
  HmiRig rig;
  for (uint16_t id : {15, 16, 29, 75, 82, 122, 123, 232, 233, 286, 287}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(rig.Send(id, 0, std::string(20, '\x01')).empty());
    // One ordinary request after each silent id shows that the connection still answers and that
    // no late reply to the silent id comes with it.
    const auto replies = rig.Send(7, 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 7);
  }
}

TEST(HmiDispatch, EveryIdOfTheRangeIsHandledOnceWithoutCrash) {
  HmiRig rig;
  rig.kit.Attr<bool>("@controller", "simu_mode") = true;  // no reboot thread
  // Runs past 320, the last id with a name, so that ids beyond the table are covered as well.
  for (int id = 0; id <= 330; ++id) {
    SCOPED_TRACE(id);
    // The largest payload keeps a command from being refused as too short, so its handler is
    // reached with a record of zeros.
    const auto replies = rig.Send(static_cast<uint16_t>(id), 0, std::string(hmi::kMaxPayload, '\0'));
    const hmi::Handling h = hmi::FixedHandling(static_cast<uint16_t>(id));
    if (h == hmi::Handling::kSilent) {
      EXPECT_TRUE(replies.empty());
    } else if (h == hmi::Handling::kRejected) {
      ExpectBareErr(replies);
    }
    for (const auto& r : replies) EXPECT_EQ(r.data.size(), r.len);
  }
}

TEST(HmiDispatch, BadBodiesAreRefusedWithoutReply) {
  HmiRig rig;
  struct Case {
    const char* name;
    std::string body;
  };
  std::string over = RequestBody(7, 0, std::string(4086, 'x'));
  // Patches the length field, low byte first: 4087 is 0x0FF7, so byte 8 becomes 0xF7 and byte 9
  // 0x0F. One more 'x' is then appended, so the body does hold 4087 bytes and only the limit can
  // refuse it.
  over[8] = static_cast<char>(4087 & 0xff);
  over[9] = static_cast<char>(4087 >> 8);
  over.push_back('x');
  std::string claims_more = RequestBody(41, 0, std::string(100, 'a'));
  claims_more.resize(60);  // header says 100 payload bytes, 50 arrived
  const Case cases[] = {
      {"len above the payload limit", over},
      {"shorter than the header", std::string("\x07\x00\x00", 3)},
      {"payload shorter than len", claims_more},
      {"id 41 with index -1 and len past the body", claims_more.substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_TRUE(rig.SendBody(c.body).empty());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "unpack msg error!"), 1);
  }
  // The largest payload is dispatched.
  const auto replies = rig.Send(7, 0, std::string(hmi::kMaxPayload, '\0'));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 7);
}

TEST(HmiDispatch, PayloadShorterThanTheCommandsRecordIsErr) {
  HmiRig rig;
  // The lengths fall short of what each command needs, often by a single byte: 262 takes three
  // doubles, 24 bytes, and gets 23; 260 takes 140 and gets 139.
  const struct {
    uint16_t id;
    size_t len;
  } cases[] = {{41, 83}, {40, 0}, {262, 23}, {263, 31}, {145, 167}, {223, 195}, {260, 139}, {21, 3}, {6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ExpectBareErr(rig.Send(c.id, 0, std::string(c.len, '\0')));
    EXPECT_FALSE(rig.last_result);
  }
  // Command 21 came with 3 of its 4 axis bytes and must be refused before the robot is asked to
  // move.
  EXPECT_EQ(rig.kit.Op<int(Direction, int)>("@robot", "JogStart").calls, 0);
}

// Replies are cut into packets of 4082 payload bytes, 100 ms apart, the last tagged 255.
TEST(HmiDispatch, LongRepliesAreSplitIntoPackets) {
  HmiRig rig;
  // The sizes sit on both sides of each packet border: 4082 bytes fill one packet, 4083 need a
  // second one holding 1 byte, and 8165 need a third.
  for (int size : {0, 1, 4082, 4083, 8164, 8165}) {
    SCOPED_TRACE(size);
    rig.record->pauses.clear();
    // Size 0 is raised to 1, so that pass sends one byte like the next.
    int n = std::max(size, 1);
    auto* bytes = new SymbolRecord("BYTES", kTypeArray, 1, &n, kTypeByte);
    // The pattern repeats every 256 bytes, and 4082 is no multiple of 256, so packets joined in
    // the wrong order would not match.
    for (int i = 0; i < n; ++i) static_cast<uint8_t*>(bytes->GetValue())[i] = static_cast<uint8_t>(i * 7);
    rig.vars.DelMember("BYTES");
    rig.vars.AddMember(bytes);
    // The request is 84 bytes: the variable name padded with zeros up to byte 80, then an int32
    // index, where -1 asks for the whole array.
    std::string request(84, '\0');
    std::memcpy(&request[0], "BYTES", 5);
    const int32_t whole = -1;
    std::memcpy(&request[80], &whole, 4);
    const auto replies = rig.Send(40, 0, request);
    // Division rounded up: 4082 gives 8163 / 4082 = 1, 4083 gives 8164 / 4082 = 2.
    const size_t packets = (n + 4081) / 4082;
    ASSERT_EQ(replies.size(), packets);
    std::string joined;
    for (size_t i = 0; i < packets; ++i) {
      EXPECT_EQ(replies[i].id, 40);
      EXPECT_EQ(replies[i].tag, i + 1 == packets ? 255 : 0);
      EXPECT_EQ(replies[i].len, i + 1 == packets ? n - 4082 * (packets - 1) : 4082u);
      joined += replies[i].data;
    }
    EXPECT_EQ(joined, std::string(static_cast<const char*>(bytes->GetValue()), n));
    // The pauses lie between packets, so a reply of one packet has none and three packets have
    // two.
    EXPECT_EQ(rig.record->pauses, std::vector<int>(packets - 1, 100));
  }
}

TEST(HmiDispatch, AHandlersExceptionIsAnsweredErr) {
  HmiRig rig;
  rig.kit.Op<int()>("TaskManager", "GetProgState").fn = []() -> int { throw std::runtime_error("boom"); };
  ExpectBareErr(rig.Send(7, 1));
  EXPECT_FALSE(rig.last_result);
  // The exception must not end the connection: the next request is answered too.
  EXPECT_EQ(rig.Send(7, 0).size(), 1u);
}

// The pendant chooses a unit but never none: an index below 0 is refused and the unit
// stays. Without one (as before the start-up chooses it) only its choice is served.
TEST(HmiDispatch, WithoutAnActiveUnitOnlyItsChoiceIsServed) {
  HmiRig rig;
  for (int32_t index : {-1, -2, std::numeric_limits<int32_t>::min()}) {
    ExpectBareErr(rig.Send(6, 0, Bytes<int32_t>(index)));
    EXPECT_EQ(rig.Send(7, 0)[0].id, 7) << index;
  }
  // Set on the manager directly, since command 6 has just been shown to refuse -1.
  ASSERT_TRUE(ChannelControl::Instance()->SetActiveMU(-1));
  ExpectBareErr(rig.Send(7, 0));
  ExpectBareErr(rig.Send(6, 0, Bytes<int32_t>(5)));  // no such unit
  ASSERT_EQ(rig.Send(6, 0, Bytes<int32_t>(0))[0].id, hmi::HMI_ACK);
  EXPECT_EQ(rig.Send(7, 0)[0].id, 7);
}

TEST(HmiDispatch, IdNamesFollowTheTable) {
  EXPECT_STREQ(hmi::CommandName(7), "HMI_GET_SYSTEM_STATE");
  // 8 and 313 have names although the dispatcher rejects them, so a name does not mean that a
  // command is served.
  EXPECT_STREQ(hmi::CommandName(8), "HMI_SEND_SYSTEM_STATE");
  EXPECT_STREQ(hmi::CommandName(313), "RC_NOTIFY_MINI_IOBOARD_STATUS");
  EXPECT_STREQ(hmi::CommandName(320), "HMI_SET_MAX_LOOKAHEAD_NUM");
  EXPECT_EQ(hmi::CommandName(73), nullptr);
  EXPECT_EQ(hmi::CommandName(321), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace varnos
