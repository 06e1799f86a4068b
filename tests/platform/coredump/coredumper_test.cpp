#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "coredumper/coredumper.h"
#include "support/temp_root.h"
#include "support/wait.h"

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

// A process killed in the middle of its dump takes the dump's compressor along: one left
// running would go on writing a dump that nobody completes, while whoever stopped the
// process took it for gone. The "compressor" here writes its number into the target and
// waits; the test takes it in as the orphans' reaper.
TEST_F(CoreDumperTest, TheCompressorEndsWithAProcessKilledInTheMiddleOfItsDump) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  static const char* const kSlow[] = {"sh", "-c", "echo $$; exec sleep 60", nullptr};
  const CoredumperCompressor slow[] = {{"sh", kSlow, ".slow"}, {nullptr, nullptr, nullptr}};
  const pid_t dumper = ::fork();
  ASSERT_GE(dumper, 0);
  if (dumper == 0) {
    WriteCompressedCoreDump("cut", static_cast<size_t>(-1), slow, nullptr);
    ::_exit(0);
  }
  pid_t compressor = 0;
  const bool compressing = varnos::test::WaitFor(
      [&] {
        std::ifstream in("cut.slow");
        return static_cast<bool>(in >> compressor) && compressor > 0;
      },
      std::chrono::seconds(60));
  ::kill(dumper, SIGKILL);
  ::waitpid(dumper, nullptr, 0);
  ASSERT_TRUE(compressing) << "the dump never reached its compressor";
  const bool ended = varnos::test::WaitFor([&] { return ::waitpid(compressor, nullptr, WNOHANG) == compressor; },
                                           std::chrono::seconds(10));
  if (!ended) {
    ::kill(compressor, SIGKILL);
    ::waitpid(compressor, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended) << "the compressor " << compressor << " outlived the process that dumped";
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
