// Random frames through the framing and the dispatcher of one connection, with stand-in
// components and host services: nothing crashes, every reply is well formed, refused ids
// and bad bodies get the refusal they should, and the connection answers afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "channel/robot/channel_control.h"
#include "network/hmi_protocol.h"
#include "st_asio_wrapper/ext/length_packer.h"
#include "support/hmi_rig.h"

namespace varnos {
namespace test {
namespace {

// Ids whose command carries a record: an empty payload is refused with HMI_ERR.
const uint16_t kNeedPayload[] = {6, 10, 19, 21, 23, 28, 39, 40, 41, 45, 49, 85, 115, 145, 146, 177,
                                 217, 218, 221, 223, 248, 252, 258, 260, 262, 263, 270, 279, 281, 314};

int Count(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

struct Expect {
  enum { kBadBody, kSilent, kRejected, kShort, kHandled } what;
};

Expect Classify(const std::string& body) {
  if (body.size() < 10) return {Expect::kBadBody};
  const HmiReply h = DecodeBody(body);
  if (h.len > hmi::kMaxPayload || body.size() < 10u + h.len) return {Expect::kBadBody};
  switch (hmi::FixedHandling(h.id)) {
    case hmi::Handling::kSilent:
      return {Expect::kSilent};
    case hmi::Handling::kRejected:
      return {Expect::kRejected};
    default:
      break;
  }
  for (uint16_t id : kNeedPayload)
    if (id == h.id && h.len == 0) return {Expect::kShort};
  return {Expect::kHandled};
}

std::string RandomBody(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  uint16_t id;
  const int kind = pick(rng);
  if (kind < 50) id = std::uniform_int_distribution<int>(6, 320)(rng);
  else if (kind < 60) id = kNeedPayload[rng() % (sizeof(kNeedPayload) / sizeof(kNeedPayload[0]))];
  else if (kind < 80) id = std::uniform_int_distribution<int>(0, 330)(rng);
  else id = static_cast<uint16_t>(rng());
  int len;
  const int size = pick(rng);
  if (size < 10) len = 0;
  else if (size < 70) len = std::uniform_int_distribution<int>(0, 300)(rng);
  else len = std::uniform_int_distribution<int>(0, hmi::kMaxPayload)(rng);
  std::string payload(len, '\0');
  for (char& c : payload) c = static_cast<char>(rng());
  std::string body = RequestBody(id, static_cast<uint16_t>(rng() & 0xff), payload, static_cast<uint16_t>(rng()));
  const int damage = pick(rng);
  if (damage < 5) {  // a header len that claims up to 65535 bytes
    const uint16_t claimed = static_cast<uint16_t>(rng());
    body[8] = static_cast<char>(claimed & 0xff);
    body[9] = static_cast<char>(claimed >> 8);
  } else if (damage < 10) {
    body.resize(std::uniform_int_distribution<size_t>(0, body.size())(rng));  // cut short
  } else if (damage < 12) {
    body.append(std::uniform_int_distribution<size_t>(1, 20)(rng), 'x');  // trailing bytes
  }
  return body;
}

TEST(HmiFuzz, RandomFramesNeverCrashAndAreAnsweredAsTheyShouldBe) {
  const unsigned seed = static_cast<unsigned>(Count("VARNOS_FUZZ_SEED", 41));
  const int frames = Count("VARNOS_FUZZ_FRAMES", 20000);
  std::mt19937 rng(seed);
  HmiRig rig;
  rig.kit.Attr<bool>("@controller", "simu_mode") = true;  // no reboot thread
  const int level = FLAGS_minloglevel;
  FLAGS_minloglevel = google::GLOG_FATAL;  // 20,000 refusals would flood the log
  st_asio_wrapper::ext::unpacker unpacker;
  st_asio_wrapper::ext::packer packer;
  int sent = 0, bursts = 0, closed = 0, dispatched = 0, handled = 0;
  while (sent < frames) {
    SCOPED_TRACE("burst " + std::to_string(bursts) + " seed " + std::to_string(seed));
    // A burst: frames back to back, sometimes with a raw length field of any value or a
    // frame cut off at the end, delivered in random chunks.
    std::string stream;
    std::vector<std::string> bodies;
    const int n = std::uniform_int_distribution<int>(1, 30)(rng);
    for (int i = 0; i < n && sent < frames; ++i, ++sent) {
      const std::string body = RandomBody(rng);
      std::string frame;
      ASSERT_TRUE(packer.pack_msg(body, frame));
      if (std::uniform_int_distribution<int>(0, 99)(rng) == 0) {  // any length field, 0 to 65535
        const uint16_t length = rng() % 4 == 0 ? static_cast<uint16_t>(rng() % 2) : static_cast<uint16_t>(rng());
        frame[0] = static_cast<char>(length >> 8);
        frame[1] = static_cast<char>(length & 0xff);
      }
      stream += frame;
    }
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) stream.resize(rng() % (stream.size() + 1));
    size_t at = 0;
    bool broken = false;
    while (at < stream.size() && !broken) {
      const size_t chunk = std::min<size_t>(stream.size() - at, std::uniform_int_distribution<size_t>(1, 6000)(rng));
      std::list<std::string> cut;
      broken = !unpacker.parse_msg(stream.data() + at, chunk, cut);
      at += chunk;
      for (const std::string& body : cut) {
        const Expect e = Classify(body);
        const auto replies = rig.SendBody(body);
        ++dispatched;
        if (e.what == Expect::kHandled) ++handled;
        switch (e.what) {
          case Expect::kBadBody:
          case Expect::kSilent:
            ASSERT_TRUE(replies.empty()) << "id " << DecodeBody(body).id;
            break;
          case Expect::kRejected:
          case Expect::kShort:
            ASSERT_EQ(replies.size(), 1u) << "id " << DecodeBody(body).id;
            ASSERT_EQ(replies[0].id, hmi::HMI_ERR);
            ASSERT_EQ(replies[0].arg, 0);
            ASSERT_EQ(replies[0].len, 0);
            break;
          case Expect::kHandled:
            break;
        }
        // Id 318 answers twice (on receipt, then the outcome), each reply one packet.
        const bool twice = e.what == Expect::kHandled && DecodeBody(body).id == 318;
        if (twice) {
          ASSERT_EQ(replies.size(), 2u);
        }
        for (size_t k = 0; k < replies.size(); ++k) {
          ASSERT_EQ(replies[k].data.size(), replies[k].len);
          ASSERT_LE(replies[k].len, hmi::kReplyChunk);
          ASSERT_EQ(replies[k].kind, hmi::kKindReply);
          ASSERT_EQ(replies[k].tag, twice || k + 1 == replies.size() ? hmi::kLastReplyPacket : 0);
        }
      }
    }
    if (broken) ++closed;
    // A new connection after a bad length; the active unit back; then id 7 is answered.
    unpacker.reset();
    ASSERT_TRUE(ChannelControl::Instance()->SetActiveMU(0));
    const auto state = rig.Send(7, 0);
    ASSERT_EQ(state.size(), 1u);
    ASSERT_EQ(state[0].id, 7);
    ASSERT_EQ(state[0].len, 4);
    ++bursts;
  }
  FLAGS_minloglevel = level;
  EXPECT_GT(closed, 0);  // the stream did carry bad length fields
  EXPECT_GT(dispatched, frames / 2);  // most frames reached the dispatcher
  EXPECT_GT(handled, frames / 4);     // and many of them a handler
  std::cout << "frames " << sent << " dispatched " << dispatched << " handled " << handled << " closed " << closed
            << std::endl;
  std::lock_guard<std::mutex> lock(rig.record->mutex);
  EXPECT_TRUE(rig.record->exits.empty());
}

}  // namespace
}  // namespace test
}  // namespace varnos
