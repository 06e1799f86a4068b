// Prefix/suffix framing: texts in, byte stream out, and back, whatever the chunks.

#include <cstdlib>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "st_asio_wrapper/ext/packer.h"
#include "support/log_capture.h"

namespace {

using st_asio_wrapper::kMaxFrameBytes;
using st_asio_wrapper::ext::prefix_suffix_packer;
using st_asio_wrapper::ext::prefix_suffix_unpacker;

// Feeds `chunks` in order; the messages cut and whether every chunk parsed cleanly.
std::vector<std::string> Unpack(prefix_suffix_unpacker& u, const std::vector<std::string>& chunks, bool* clean) {
  std::list<std::string> out;
  bool ok = true;
  // parse_msg stands on the left of && so that every chunk is fed even after an error; the cases
  // that recover behind a bad frame depend on it.
  for (const std::string& c : chunks) ok = u.parse_msg(c.data(), c.size(), out) && ok;
  if (clean) *clean = ok;
  return std::vector<std::string>(out.begin(), out.end());
}

TEST(Framing, MessagesAreCutAfterEachSuffixAcrossChunks) {
  struct Case {
    const char* what;
    std::string prefix, suffix;
    std::vector<std::string> chunks;
    std::vector<std::string> want;
    bool clean;
  };
  const std::string big(kMaxFrameBytes - 1, 'x');  // with a one-byte suffix: the largest frame
  // An error costs only the bad frame. In "x><c>" the text before the first ">" lacks its "<" and
  // is dropped, then "c" comes out. With big + "y" the limit is reached without a suffix, so
  // everything up to the next "\r" is skipped, "yy" included, and "ok" survives. In the row of
  // many chunks the suffix that ends the skipping is itself split over two chunks.
  const std::vector<Case> cases = {
      {"one-byte suffix", "", "\r", {"A\rB", "C\r\r"}, {"A", "BC", ""}, true},
      {"suffix split over chunks", "", "\r\n", {"ab\r", "\ncd\r", "\n"}, {"ab", "cd"}, true},
      {"a lone first suffix byte is text", "", "\r\n", {"a\rb\r\n"}, {"a\rb"}, true},
      {"prefix and suffix", "<", ">", {"<a><b", ">"}, {"a", "b"}, true},
      {"frame without its prefix is dropped", "<", ">", {"x><c>"}, {"c"}, false},
      {"largest frame", "", "\r", {big, "\r"}, {big}, true},
      {"one byte too many: dropped up to its suffix", "", "\r", {big + "y", "yy\rok\r"}, {"ok"}, false},
      {"over-long frame over many chunks", "", "\r\n", {big, big, big + "\r", "\nnext\r\n"}, {"next"}, false},
      {"empty suffix delimits nothing", "", "", {"a\rb\r"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new unpacker for each row, since some rows leave pending bytes or a half-skipped frame
    // behind.
    prefix_suffix_unpacker u(c.prefix, c.suffix);
    bool clean = false;
    EXPECT_EQ(Unpack(u, c.chunks, &clean), c.want);
    EXPECT_EQ(clean, c.clean);
  }
}

TEST(Framing, PackerRefusesAFrameOverTheLimit) {
  varnos::test::LogCapture log;
  prefix_suffix_packer p("", "\r");
  std::string out = "unchanged";
  EXPECT_TRUE(p.pack_msg(std::string(kMaxFrameBytes - 1, 'a'), out));
  EXPECT_EQ(out.size(), kMaxFrameBytes);
  EXPECT_EQ(out.back(), '\r');
  // Reset so that the check below shows a refused pack leaves the output alone.
  out = "unchanged";
  EXPECT_FALSE(p.pack_msg(std::string(kMaxFrameBytes, 'a'), out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!"), 1);
  // The framing can be changed on a packer already in use; the next message takes the new prefix
  // and suffix.
  p.prefix_suffix("[", "]\n");
  ASSERT_TRUE(p.pack_msg("CAP", out));
  EXPECT_EQ(out, "[CAP]\n");
}

// Random messages of random length (some near the limit, some over it) cut at random
// points: every frame within the limit comes out whole and in order, every other one is
// dropped with an error.
TEST(Framing, RandomStreamsCutAnywhereGiveBackEveryFrameWithinTheLimit) {
  const char* env = std::getenv("VARNOS_RANDOM_CASES");
  // atoi gives 0 for text that is no number, and then no case runs.
  const int cases = env ? std::atoi(env) : 200;
  // The fixed seed makes a failing case number reproducible.
  std::mt19937 rng(31);
  const std::string suffix = "\r\n";
  for (int k = 0; k < cases; ++k) {
    SCOPED_TRACE(k);
    std::string stream;
    std::vector<std::string> want;
    int over = 0;
    const int count = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int m = 0; m < count; ++m) {
      // Kinds 0 to 7 stay at 40 characters or fewer. Kind 8 makes frames of the limit or up to 2
      // bytes less, kind 9 frames 1 to 3 bytes over it.
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
      std::size_t len = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
      if (kind == 8) len = kMaxFrameBytes - suffix.size() - std::uniform_int_distribution<std::size_t>(0, 2)(rng);
      if (kind == 9) len = kMaxFrameBytes - suffix.size() + std::uniform_int_distribution<std::size_t>(1, 3)(rng);
      std::string text(len, ' ');
      for (char& ch : text) ch = static_cast<char>(std::uniform_int_distribution<int>('a', 'z')(rng));
      // A length above 2 keeps the "\r" off the last position (3 / 2 = 1), so a letter follows it
      // and it cannot pair with a "\n". The other characters are letters, so the only full suffix
      // is the one appended.
      if (len > 2 && kind < 3) text[len / 2] = '\r';  // a lone first suffix byte inside the text
      stream += text + suffix;
      if (text.size() + suffix.size() <= kMaxFrameBytes) {
        want.push_back(text);
      } else {
        ++over;
      }
    }
    prefix_suffix_unpacker u("", suffix);
    std::uniform_int_distribution<std::size_t> chunk(1, 70000);
    std::list<std::string> got;
    int errors = 0;
    for (std::size_t at = 0; at < stream.size();) {
      // About a third of the cuts are single bytes, which often part the "\r" from its "\n".
      const std::size_t n = std::min(stream.size() - at, rng() % 3 == 0 ? std::size_t(1) : chunk(rng));
      if (!u.parse_msg(stream.data() + at, n, got)) ++errors;
      at += n;
    }
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), want);
    EXPECT_EQ(errors > 0, over > 0);
    // errors counts failed calls, not frames: one chunk can spoil several over-long frames at
    // once, and a frame skipped over many chunks must be reported only once.
    EXPECT_LE(errors, over);
  }
}

}  // namespace
