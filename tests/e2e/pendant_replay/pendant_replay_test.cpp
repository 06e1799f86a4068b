// Bad pendant frames replayed against the running controller program in simulation: every
// command id with an empty payload and with a payload of odd bytes (bool bytes that are
// neither 0 nor 1, doubles at every alignment), then frames the framing refuses; and
// every command id with boundary values (0, 1, -1, the largest and smallest 32-bit
// values, ...) in its argument and its 32-bit fields, in seeded bursts. The controller
// answers each command as the wire tables say, keeps running (no restart, no core dump),
// keeps its mechanical unit and still serves the pendant afterwards. Built with the
// undefined-behaviour sanitizer (scripts/sanitize), a misaligned read, a bad bool load or
// an index that overflows ends the program here.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/hmi_protocol.h"
#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/tcp_text_peer.h"

namespace {

using varnos::test::PendantClient;
using varnos::test::PendantFrame;

// Commands that reach the machine beyond the controller's root (power, clock, the account
// password, network interfaces) or connect to addresses taken from the payload.
const std::set<uint16_t> kLeftOut = {46, 47, 50, 125, 177, 204, 227, 267, 318};

// A payload of `n` bytes cycling through values a bool must never hold and bytes that
// make odd doubles.
std::string OddBytes(size_t n) {
  static const unsigned char kCycle[] = {0x3c, 0xf5, 0x02, 0x7f, 0x80, 0xff, 0x01, 0x3f, 0x41};
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(kCycle[i % sizeof(kCycle)]);
  return out;
}

class PendantReplay : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_NO_FATAL_FAILURE(StartController());
  }
  // The replies to the requests sent since the last marker, up to the reply of a marker
  // (id 203, which echoes its argument) with `mark`. False when it does not come.
  bool RepliesUpTo(PendantClient& pendant, uint16_t mark, std::vector<PendantFrame>& replies) {
    if (!pendant.Request(203, mark)) return false;
    PendantFrame f;
    while (pendant.Reply(f, 30000)) {
      if (f.id == 203 && f.arg == mark) return true;
      replies.push_back(f);
    }
    return false;
  }
  // The controller is the one started, and answers a command that needs its mechanical
  // unit (every one but the unit's choice does).
  void ExpectServing(PendantClient& pendant) {
    ASSERT_TRUE(pendant.Request(36));
    PendantFrame version;
    ASSERT_TRUE(pendant.Reply(version, 10000)) << m_process->Log();
    EXPECT_EQ(version.id, 36) << m_process->Log();
    EXPECT_EQ(m_process->LogCount("No active mechanical unit"), 0);
    EXPECT_EQ(m_process->LogCount("Controller restarted by its watchdog"), 0) << m_process->Log();
    EXPECT_TRUE(m_process->CoreDumps().empty());
  }
};

TEST_F(PendantReplay, EveryCommandWithBadPayloadsIsAnsweredAndTheControllerKeepsRunning) {
  PendantClient pendant;
  ASSERT_TRUE(pendant.Connect(m_hmi_port));
  const std::string payloads[] = {std::string(), OddBytes(517)};
  uint16_t mark = 1000;
  size_t sent = 0, answered = 0;
  for (int id = hmi::kFirstCommandId; id <= hmi::kLastCommandId; id += 16) {
    std::vector<uint16_t> batch;
    for (int k = id; k < id + 16 && k <= hmi::kLastCommandId; ++k)
      if (!kLeftOut.count(static_cast<uint16_t>(k))) batch.push_back(static_cast<uint16_t>(k));
    for (const std::string& payload : payloads) {
      for (uint16_t k : batch) ASSERT_TRUE(pendant.Request(k, 1, payload)) << k;
      sent += batch.size();
      std::vector<PendantFrame> replies;
      ASSERT_TRUE(RepliesUpTo(pendant, ++mark, replies))
          << "ids " << batch.front() << " to " << batch.back() << ", payload of " << payload.size() << " bytes\n"
          << m_process->Log();
      answered += replies.size();
      for (const PendantFrame& r : replies) {
        EXPECT_EQ(r.kind, hmi::kKindReply);
        EXPECT_EQ(r.data.size(), r.len) << r.id;
        EXPECT_LE(r.len, hmi::kReplyChunk) << r.id;
      }
    }
  }
  std::cout << sent << " commands, " << answered << " replies" << std::endl;
  EXPECT_GT(answered, sent / 2) << "most commands reach a handler that answers";
  ExpectServing(pendant);

  // Frames the framing refuses: a length beyond the payload limit and a body shorter than
  // its length (no reply, the connection stays), then a length field of 1 (closed).
  std::string too_long = varnos::test::PendantRequest(41, 0, std::string(10, 'x'));
  too_long[10] = static_cast<char>(0xff);  // len 4095: more than a body carries
  too_long[11] = static_cast<char>(0x0f);
  ASSERT_TRUE(pendant.SendRaw(too_long));
  std::string cut = varnos::test::PendantRequest(180, 0, std::string(12, 'x'));
  cut[10] = 100;  // len 100, 12 bytes sent
  ASSERT_TRUE(pendant.SendRaw(cut));
  std::vector<PendantFrame> none;
  ASSERT_TRUE(RepliesUpTo(pendant, ++mark, none)) << m_process->Log();
  EXPECT_TRUE(none.empty());
  ASSERT_TRUE(pendant.SendRaw(std::string("\x00\x01", 2)));
  EXPECT_TRUE(pendant.ClosedByPeer(5000));

  PendantClient next;
  ASSERT_TRUE(next.Connect(m_hmi_port));
  ExpectServing(next);
}

// Boundary values of the argument word and of the 32-bit fields of a payload.
const uint16_t kBoundaryArgs[] = {0, 1, 2, 0x7fff, 0x8000, 0xffff};
const int32_t kBoundaryFields[] = {0, 1, -1, 2, std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min(), 0x7fff, 0xffff, 65536};

int FuzzSeed() {
  const char* seed = std::getenv("VARNOS_FUZZ_SEED");
  return seed ? std::atoi(seed) : 85;
}

// Every command id gets one frame per boundary value in its first field (the index, id or
// count most commands begin with), the rest of a payload of `size` bytes boundary values
// drawn from `rng`, with an argument word drawn likewise; in bursts of 16 frames, each
// burst answered before the next is sent.
TEST_F(PendantReplay, BoundaryValuesInEveryCommandLeaveTheControllerItsUnit) {
  const int seed = FuzzSeed();
  SCOPED_TRACE(::testing::Message() << "VARNOS_FUZZ_SEED=" << seed);
  std::mt19937 rng(static_cast<unsigned>(seed));
  auto field = [&rng] { return kBoundaryFields[rng() % std::size(kBoundaryFields)]; };
  auto arg = [&rng] { return kBoundaryArgs[rng() % std::size(kBoundaryArgs)]; };
  PendantClient pendant;
  ASSERT_TRUE(pendant.Connect(m_hmi_port));
  struct Frame {
    uint16_t id, arg;
    std::string payload;
  };
  std::vector<Frame> frames;
  for (int id = hmi::kFirstCommandId; id <= hmi::kLastCommandId; ++id) {
    if (kLeftOut.count(static_cast<uint16_t>(id))) continue;
    for (int32_t first : kBoundaryFields) {
      const size_t size = 4 * (1 + rng() % 128);
      std::string payload(size, '\0');
      for (size_t at = 0; at < size; at += 4) {
        const int32_t v = at == 0 ? first : field();
        std::memcpy(&payload[at], &v, 4);
      }
      frames.push_back({static_cast<uint16_t>(id), arg(), payload});
    }
  }
  std::shuffle(frames.begin(), frames.end(), rng);
  uint16_t mark = 2000;
  for (size_t at = 0; at < frames.size(); at += 16) {
    std::string ids;
    for (size_t k = at; k < at + 16 && k < frames.size(); ++k) {
      ASSERT_TRUE(pendant.Request(frames[k].id, frames[k].arg, frames[k].payload)) << frames[k].id;
      ids += std::to_string(frames[k].id) + ":" + std::to_string(frames[k].arg) + " ";
    }
    std::vector<PendantFrame> replies;
    // Without its unit the controller refuses the marker too.
    const bool answered = RepliesUpTo(pendant, ++mark, replies);
    ASSERT_EQ(m_process->LogCount("No active mechanical unit"), 0)
        << "burst " << at / 16 << " left the controller without its unit: " << ids;
    ASSERT_TRUE(answered) << "burst " << at / 16 << ": " << ids << "\n" << m_process->Log();
  }
  ExpectServing(pendant);
}

}  // namespace
