// Length-prefixed framing: bodies in, a byte stream out, and back, whatever the chunks.

#include <cstdlib>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "st_asio_wrapper/ext/length_packer.h"
#include "support/log_capture.h"

namespace {

using st_asio_wrapper::ext::packer;
using st_asio_wrapper::ext::unpacker;

// Packs bodies behind a two-byte length and feeds whole, malformed and randomly cut frames to the
// unpacker, checking the bodies, the return value and the bytes still buffered. The unpacker
// carries an unfinished frame from one parse_msg call to the next, so chunks go in stream order
// and each independent stream gets its own unpacker.
TEST(LengthFraming, TheLengthIsBigEndianAndCountsItself) {
  packer p;
  std::string frame;
  ASSERT_TRUE(p.pack_msg("abc", frame));
  // 2 length bytes + 3 of body = 5. The literal is split because "abc" are hex digits and would
  // extend the \x05 escape.
  EXPECT_EQ(frame, std::string("\x00\x05" "abc", 5));
  ASSERT_TRUE(p.pack_msg(std::string(65533, 'x'), frame));
  // 65533 + 2 = 65535 fills both length bytes; one more byte of body no longer fits in 16 bits.
  EXPECT_EQ(frame.substr(0, 2), "\xff\xff");
  varnos::test::LogCapture log;
  EXPECT_FALSE(p.pack_msg(std::string(65534, 'x'), frame));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "pack msg error"), 1);
}

TEST(LengthFraming, EmptyBodiesAreConsumedAndShortLengthsAreErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> want;
    bool clean;
    size_t left;
  };
  // A length of 2 is a bare header and yields no message. Lengths 0 and 1 cannot even cover the
  // header: the rest of the buffer is discarded, so the "z" frame is lost, but a "y" cut earlier
  // is still delivered.
  const Case cases[] = {
      {"empty body", std::string("\x00\x02\x00\x03z", 5), {"z"}, true, 0},
      {"length 0", std::string("\x00\x00\x00\x03z", 5), {}, false, 0},
      {"length 1", std::string("\x00\x03y\x00\x01", 5), {"y"}, false, 0},
      {"incomplete frame waits", std::string("\x00\x05" "ab", 4), {}, true, 4},
      {"one byte of a length", std::string("\x00", 1), {}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unpacker u;
    std::list<std::string> out;
    EXPECT_EQ(u.parse_msg(c.bytes.data(), c.bytes.size(), out), c.clean);
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), c.want);
    EXPECT_EQ(u.buffered(), c.left);
  }
}

// Random bodies (0 to 65533 bytes) packed back to back and cut into random chunks come
// back unchanged and in order.
TEST(LengthFraming, RandomStreamsRoundTrip) {
  const unsigned seed = 20261218;
  const int rounds = std::getenv("VARNOS_FUZZ_ROUNDS") ? std::atoi(std::getenv("VARNOS_FUZZ_ROUNDS")) : 200;
  std::mt19937 rng(seed);
  packer p;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> bodies;
    std::string stream;
    const int n = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int i = 0; i < n; ++i) {
      // One body in four may take any size up to the largest; the others stay short, so that many
      // frames share a chunk.
      const int size = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                           ? std::uniform_int_distribution<int>(0, 65533)(rng)
                           : std::uniform_int_distribution<int>(0, 40)(rng);
      std::string body(size, '\0');
      for (char& ch : body) ch = static_cast<char>(rng());
      std::string frame;
      ASSERT_TRUE(p.pack_msg(body, frame));
      stream += frame;
      // Empty bodies are packed into the stream but not expected back, as the unpacker swallows
      // them.
      if (!body.empty()) bodies.push_back(body);
    }
    unpacker u;
    std::list<std::string> out;
    size_t at = 0;
    while (at < stream.size()) {
      const size_t chunk = std::min<size_t>(stream.size() - at, std::uniform_int_distribution<size_t>(1, 9000)(rng));
      ASSERT_TRUE(u.parse_msg(stream.data() + at, chunk, out));
      at += chunk;
    }
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), bodies);
    EXPECT_EQ(u.buffered(), 0u);
  }
}

}  // namespace
