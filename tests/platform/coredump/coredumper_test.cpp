#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "coredumper/coredumper.h"
#include "support/temp_root.h"

namespace {

std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class CoreDumperTest : public varnos::test::TempRootTest {};

TEST_F(CoreDumperTest, DumpIsWrittenWithTheChosenCompressorAndItsSuffix) {
  CoredumperCompressor* selected = nullptr;
  ASSERT_EQ(WriteCompressedCoreDump("core", static_cast<size_t>(-1), COREDUMPER_GZIP_COMPRESSED, &selected), 0)
      << std::strerror(errno);
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(selected->suffix, ".gz");
  EXPECT_EQ(Head("core.gz", 2), "\x1f\x8b");
  EXPECT_NE(::access(("core.raw." + std::to_string(::getpid())).c_str(), F_OK), 0);  // no leftovers

  ASSERT_EQ(WriteCoreDump("plain"), 0);
  EXPECT_EQ(Head("plain", 4), "\x7f" "ELF");
}

// The programs the dump runs get none of the process's descriptors: a listening socket the
// process kept (a server's) would hold its port after the process ended, while a slow
// compressor still ran. The "compressor" here lists its own descriptors into the target.
TEST_F(CoreDumperTest, TheDumpsProgramsGetNoneOfTheProcesssDescriptors) {
  const int kept = ::socket(AF_INET, SOCK_STREAM, 0);  // not closed on exec
  ASSERT_GE(kept, 3);
  static const char* const kList[] = {"ls", "-l", "/proc/self/fd", nullptr};
  const CoredumperCompressor lister[] = {{"ls", kList, ".fds"}, {nullptr, nullptr, nullptr}};
  ASSERT_EQ(WriteCompressedCoreDump("listed", static_cast<size_t>(-1), lister, nullptr), 0) << std::strerror(errno);
  std::ifstream in("listed.fds");
  const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::close(kept);
  ASSERT_NE(listing.find("/proc/"), std::string::npos) << listing;  // its own look at the folder
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
}

TEST_F(CoreDumperTest, ExistingTargetIsNeverOverwritten) {
  std::ofstream("taken") << "keep";
  EXPECT_EQ(WriteCompressedCoreDump("taken", 100, COREDUMPER_UNCOMPRESSED, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(Head("taken", 10), "keep");
  EXPECT_EQ(WriteCompressedCoreDump("", 100, COREDUMPER_COMPRESSED, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(CoreDumperTest, OutputIsCutToTheMaximumLength) {
  ASSERT_EQ(WriteCompressedCoreDump("small", 1000, COREDUMPER_BZIP2_COMPRESSED, nullptr), 0);
  std::ifstream in("small.bz2", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long>(in.tellg()), 1000);
}

}  // namespace
