// Request parsing, reply frames and the cutting of a connection's byte stream into frames
// and task-program lines.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot_sdk/internal/stream_cutter.h"
#include "robot_sdk/robot_sdk_msg.h"
#include "s5/model/test_env.h"
#include "support/sdk_wire.h"

namespace {

using robot_api::FrameCutter;
using robot_api::LineCutter;

using varnos::test::SdkFrame;
using varnos::test::SdkRequest;

// Gives each test a fresh stream pair: replies are written to the first descriptor and read from
// the second. A test that closes an end itself sets it to -1 so that TearDown skips it.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0); }
  void TearDown() override {
    for (int fd : m_fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Everything the peer end can read now (the writer's end closed first).
  std::string Drain() {
    ::shutdown(m_fds[0], SHUT_WR);
    // With the writer's side shut down, recv returns zero after the last byte instead of blocking.
    // A test can therefore send nothing more once it has drained.
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(m_fds[1], chunk, sizeof(chunk), 0)) > 0) out.append(chunk, static_cast<size_t>(n));
    return out;
  }
  int m_fds[2] = {-1, -1};
};

TEST(SdkFrames, ParseKeepsHeaderAndPayloadAndRefusesImpossibleLengths) {
  struct Case {
    std::string frame;
    int result;
    uint32_t length, id, code;
    std::string payload;
  };
  // The length counts the two id bytes, the four code bytes and the payload, but not its own two
  // bytes: "DO_1" gives 6 + 4 = 10, and the largest payload of 4088 gives 4094. The last two rows
  // fall below 6 and are refused, yet their header fields are still filled in.
  const std::vector<Case> cases = {
      {SdkRequest(0, 0x10000), 1, 6, 0, 0x10000, ""},
      {SdkRequest(0xFFFF, 0x30000, "DO_1"), 1, 10, 0xFFFF, 0x30000, "DO_1"},
      {SdkRequest(7, 0xFFFFFFFFu, std::string(4088, 'x')), 1, 4094, 7, 0xFFFFFFFFu, std::string(4088, 'x')},
      {SdkFrame(5, 9, 1) + std::string(8, '\0'), 0, 5, 9, 1, ""},
      {SdkFrame(0, 9, 1), 0, 0, 9, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    RobSDKMsg msg;
    EXPECT_EQ(RobSDKParsePackMsg(c.frame.data(), msg), c.result);
    EXPECT_EQ(msg.length, c.length);
    EXPECT_EQ(msg.id, c.id);
    EXPECT_EQ(msg.code, c.code);
    // The payload is compared for accepted frames only, since a length of 5 or 0 does not even
    // cover the id and code.
    if (c.result == 1) {
      EXPECT_EQ(std::string(msg.payload, msg.PayloadSize()), c.payload);
    }
  }
}

TEST_F(SocketPair, ReplyFramesEchoTheIdAndCarryTheirPayloadWithoutTerminator) {
  ASSERT_TRUE(RobSDKSendResponse(m_fds[0], 0xBEEF, robot_api::kSdkStatusFail, nullptr, 0));
  ASSERT_TRUE(RobSDKSendResponse(m_fds[0], 0xFFFF, robot_api::kSdkStatusOk, "2", 1));
  ASSERT_TRUE(RobSDKSendResponse(m_fds[0], 0, robot_api::kSdkStatusTimeOut, nullptr, 0));
  // Numbers go out low byte first, so id 0xBEEF becomes EF BE and the fail status ends in FF FF.
  // The "2" stands in a literal of its own because the hex escape before it would otherwise take
  // it in as another digit.
  const std::string expected = std::string("\x06\x00\xEF\xBE\x01\x00\xFF\xFF", 8) +
                               std::string("\x07\x00\xFF\xFF\x00\x00\xFF\xFF" "2", 9) +
                               std::string("\x06\x00\x00\x00\x02\x00\xFF\xFF", 8);
  EXPECT_EQ(Drain(), expected);
}

TEST_F(SocketPair, AnOversizedReplyGoesOutAsFramesOfAtMost8176Bytes) {
  std::string payload(8176 + 100, '\0');
  // The pattern repeats only every 256 bytes, and 8176 is not a multiple of that, so a second
  // frame that started again at the payload's beginning would be noticed.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(RobSDKSendResponse(m_fds[0], 3, robot_api::kSdkStatusOk, payload.data(), static_cast<int>(payload.size())));
  const std::string wire = Drain();
  // The 16 extra bytes are the two frames' headers of 8 bytes each; both repeat the same id and
  // status.
  ASSERT_EQ(wire.size(), payload.size() + 16);
  EXPECT_EQ(wire.substr(0, 8), std::string("\xF6\x1F\x03\x00\x00\x00\xFF\xFF", 8));  // 8182 = 6 + 8176
  EXPECT_EQ(wire.substr(8 + 8176, 8), std::string("\x6A\x00\x03\x00\x00\x00\xFF\xFF", 8));  // 106 = 6 + 100
  EXPECT_EQ(wire.substr(8, 8176) + wire.substr(16 + 8176), payload);
}

TEST_F(SocketPair, AReplyToAPeerThatHasGoneFailsWithoutEndingTheProcess) {
  ::close(m_fds[1]);
  // Keeps TearDown from closing the same number twice.
  m_fds[1] = -1;
  // SIGPIPE keeps its default action here: a send that raised it would end this test program.
  EXPECT_FALSE(RobSDKSendResponse(m_fds[0], 1, robot_api::kSdkStatusOk, "x", 1));
  EXPECT_FALSE(RobSDKSendResponse(-1, 1, robot_api::kSdkStatusOk, nullptr, 0));
}

// Feeds `chunks` one after another; the frames that came out, and whether all were whole.
struct Cut {
  // The frames are those delivered before any refusal; bad_id is filled in only when whole is
  // false.
  std::vector<std::string> frames;
  bool whole = true;
  unsigned bad_id = 0;
};
// The cutter belongs to the caller and keeps an unfinished frame from one chunk to the next, so
// the caller can check Pending afterwards. Feeding stops at the first refusal, and later chunks
// are not offered.
Cut CutStream(FrameCutter& cutter, const std::vector<std::string>& chunks) {
  Cut cut;
  for (const std::string& chunk : chunks) {
    cut.whole = cutter.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()),
                            [&](unsigned char* frame, int size) {
                              // The bytes are copied during the callback, so the result does not
                              // depend on how long the cutter keeps the frame in place.
                              cut.frames.emplace_back(reinterpret_cast<char*>(frame), static_cast<size_t>(size));
                            });
    if (!cut.whole) {
      cut.bad_id = cutter.BadId();
      break;
    }
  }
  return cut;
}

TEST(SdkStreamCutting, FramesComeOutWholeAndInOrderHoweverTheyArrive) {
  const std::string a = SdkRequest(1, 0x10000), b = SdkRequest(2, 0x30000, "DO_1"), big = SdkRequest(3, 0x20001, std::string(4088, 'p'));
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> frames;
  };
  // The frames take 8, 12 and 4096 bytes on the wire. The second row cuts b after byte 1, inside
  // its length, and after byte 6, inside its code. The last row holds back one byte of the largest
  // frame, which then arrives together with the whole of the next.
  const std::vector<Case> cases = {
      {"two in one receive", {a + b}, {a, b}},
      {"one in three receives", {b.substr(0, 1), b.substr(1, 5), b.substr(6)}, {b}},
      {"the second cut in its length field", {a + b.substr(0, 1), b.substr(1)}, {a, b}},
      {"largest frame then a piece of the next", {big + a.substr(0, 3), a.substr(3)}, {big, a}},
      {"largest frame in two receives", {big.substr(0, 4095), big.substr(4095) + a}, {big, a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCutter cutter;
    const Cut cut = CutStream(cutter, c.chunks);
    EXPECT_TRUE(cut.whole);
    EXPECT_EQ(cut.frames, c.frames);
    EXPECT_EQ(cutter.Pending(), 0);
  }
}

TEST(SdkStreamCutting, ALengthOutsideSixTo4094StopsTheStreamWithTheFramesId) {
  struct Case {
    std::string stream;
    size_t frames_before;
    unsigned bad_id;
  };
  // Lengths 5 and 4095 lie one step outside the limits. A good frame ahead of the bad one is still
  // delivered. In the last row two bytes are enough for a refusal: the length 1 is judged without
  // waiting for the id.
  const std::vector<Case> cases = {
      {SdkFrame(5, 0x1234, 1) + std::string(3, '\0'), 0, 0x1234},
      {SdkRequest(1, 0x10000) + SdkFrame(4095, 0xFFFF, 1), 1, 0xFFFF},
      {SdkRequest(1, 0x10000) + SdkFrame(0, 0, 1), 1, 0},
      {std::string("\x01\x00", 2), 0, 0},  // the id has not come: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_id);
    FrameCutter cutter;
    const Cut cut = CutStream(cutter, {c.stream});
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.frames.size(), c.frames_before);
    EXPECT_EQ(cut.bad_id, c.bad_id);
  }
}

TEST(SdkStreamCutting, RandomFramesSplitAtRandomPointsComeOutUnchanged) {
  std::mt19937 rng(varnos::test::EnvSeed(40));
  const int count = varnos::test::EnvCount(200);
  for (int round = 0; round < count; ++round) {
    std::vector<std::string> sent;
    std::string stream;
    const int frames = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < frames; ++i) {
      // The remainder runs from 0 to 4088, so both the empty payload and the largest one that fits
      // a frame can occur.
      std::string payload(rng() % 4089, '\0');
      for (char& byte : payload) byte = static_cast<char>(rng());
      sent.push_back(SdkRequest(rng() & 0xFFFF, rng(), payload));
      stream += sent.back();
    }
    // Receives of 1..4096 bytes, as TCP may deliver them.
    std::vector<std::string> chunks;
    for (size_t at = 0; at < stream.size();) {
      // At least one byte is taken each time, so the loop moves on, and the last piece is cut to
      // what is left of the stream.
      const size_t size = std::min<size_t>(1 + rng() % FrameCutter::kReceiveSize, stream.size() - at);
      chunks.push_back(stream.substr(at, size));
      at += size;
    }
    FrameCutter cutter;
    const Cut cut = CutStream(cutter, chunks);
    ASSERT_TRUE(cut.whole) << "round " << round;
    // Comparing whole frames in order covers lost, merged, reordered and altered ones at once.
    ASSERT_EQ(cut.frames, sent) << "round " << round;
    ASSERT_EQ(cutter.Pending(), 0) << "round " << round;
  }
}

TEST(SdkStreamCutting, EachReceiveOfTheTaskProgramIsATextCutAtItsLineEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // Unlike a frame, a text does not continue into the next receive: "1" and "2" followed by CR
  // give two lines, not "12". Empty texts are dropped, so a CR that arrives alone, or right after
  // a zero byte, adds no line.
  const std::vector<Case> cases = {
      {"CR", {"2\r"}, {"2"}},
      {"the bare digit", {"5"}, {"5"}},
      {"CR LF and a zero byte", {"2\r\n", std::string("3\0", 2)}, {"2", "3"}},
      {"a zero byte ends a text too", {std::string("4\0\r7", 4)}, {"4", "7"}},
      {"a line end in the next receive", {"1", "\r"}, {"1"}},
      {"each receive on its own", {"1", "2\r"}, {"1", "2"}},
      {"two in one receive", {"1\r2\r"}, {"1", "2"}},
      {"a run past 200 bytes", {std::string(250, 'a') + "\r"}, {std::string(200, 'a'), std::string(50, 'a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineCutter cutter;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks) {
      // Receives are at most 200 bytes; a longer chunk is fed as such receives.
      for (size_t at = 0; at < chunk.size(); at += LineCutter::kReceiveSize) {
        // The run of 250 letters and its CR is fed as 200 and 51 bytes, so it comes out as lines
        // of 200 and 50 letters.
        const std::string piece = chunk.substr(at, LineCutter::kReceiveSize);
        cutter.Feed(piece.data(), static_cast<int>(piece.size()), [&](const std::string& line) { lines.push_back(line); });
      }
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
