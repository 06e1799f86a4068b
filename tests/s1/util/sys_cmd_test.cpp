#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_root.h"
#include "util/sys_cmd.h"

namespace {

using Clock = std::chrono::steady_clock;

class SysCmdTest : public varnos::test::TempRootTest {};

TEST_F(SysCmdTest, FirstLineOfTheOutputComesBack) {
  std::string out;
  EXPECT_TRUE(util::ExecSystemCommand("printf abc", 1000, &out));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(util::ExecSystemCommand("printf 'one\\ntwo\\n'", 1000, &out));
  EXPECT_EQ(out, "one\n");
  EXPECT_TRUE(util::ExecSystemCommand("printf '%300s' x", 1000, &out));
  EXPECT_EQ(out.size(), 255u);
  // The exit status is not examined; an empty command runs nothing.
  EXPECT_TRUE(util::ExecSystemCommand("echo failed; exit 3", 1000, &out));
  EXPECT_EQ(out, "failed\n");
  EXPECT_FALSE(util::ExecSystemCommand("", 1000, &out));
  EXPECT_TRUE(util::ExecSystemCommand("true", 1000, nullptr));
}

TEST_F(SysCmdTest, TimeOutKillsTheCommandAndWhatItStarted) {
  const std::string marker = m_temp_root.WorkDir() + "/still-running";
  std::string out = "untouched";
  const auto start = Clock::now();
  EXPECT_FALSE(util::ExecSystemCommand("sleep 30; touch " + marker, 100, &out));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(out, "untouched");
  // A background child of the shell is in its process group and dies with it.
  EXPECT_FALSE(util::ExecSystemCommand("(sleep 1; touch " + marker + ") & sleep 30", 50, &out));
  ::sleep(2);
  EXPECT_FALSE(std::ifstream(marker).good());
  // Below one poll of 5 ms nothing is waited for.
  EXPECT_FALSE(util::ExecSystemCommand("true", 4, &out));
}

TEST_F(SysCmdTest, OutputLargerThanAPipeDoesNotStall) {
  std::array<char, 128> last;
  // About 1 MiB of numbered lines; the last one is what stays in the array.
  EXPECT_FALSE(util::ExecSystemCommand("seq 1 150000", last, 10000));
  EXPECT_STREQ(last.data(), "150000\n");
  std::string out;
  EXPECT_TRUE(util::ExecSystemCommand("head -c 1000000 /dev/zero | tr '\\0' a; echo", 10000, &out));
  EXPECT_EQ(out.size(), 255u);
}

TEST_F(SysCmdTest, NegativeTimeOutWaitsForTheEnd) {
  std::string out;
  EXPECT_TRUE(util::ExecSystemCommand("sleep 0.2; echo done", -1, &out));
  EXPECT_EQ(out, "done\n");
}

TEST_F(SysCmdTest, ArrayFormKeepsTheLastPieceAndThrowsWhenNotRun) {
  std::array<char, 128> out;
  out.fill('z');
  EXPECT_FALSE(util::ExecSystemCommand("exit 1", out, 1000));
  EXPECT_EQ(out[0], '\0');
  EXPECT_FALSE(util::ExecSystemCommand("", out, 1000));
  EXPECT_EQ(std::string(out.data()), "");
  // A line of 200 characters comes in two pieces of 127 and 73.
  EXPECT_FALSE(util::ExecSystemCommand("printf '%200s' x | tr ' ' y", out, 1000));
  EXPECT_EQ(std::strlen(out.data()), 73u);
  EXPECT_FALSE(util::ExecSystemCommand("printf 'a\\nlast'", out, 1000));
  EXPECT_STREQ(out.data(), "last");
  try {
    util::ExecSystemCommand("sleep 5", out, 20);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "vpopen failed");
  }
}

TEST_F(SysCmdTest, StreamsCloseOnceAndUnknownStreamsAreRefused) {
  FILE* stream = vpopen("echo hi", 1000);
  ASSERT_NE(stream, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), stream), nullptr);
  EXPECT_STREQ(line, "hi\n");
  // The child was collected by vpopen already.
  EXPECT_EQ(vpclose(stream), -1);
  FILE* other = std::tmpfile();
  EXPECT_EQ(vpclose(other), -1);
  std::fclose(other);
  EXPECT_EQ(vpclose(nullptr), -1);
}

TEST_F(SysCmdTest, ProgramsGetTheirInputOnStdinAndTheirStatusBack) {
  const std::string file = ::testing::TempDir() + "run_with_input_" + std::to_string(::getpid());
  // The program sees the input on its standard input, the arguments as given (no shell
  // splits or expands them), and its exit status comes back.
  EXPECT_EQ(util::RunWithInput({"sh", "-c", "cat > \"$0\"; exit 3", file}, "user:p a$s;s\n", 5000), 3);
  std::ifstream in(file);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "user:p a$s;s\n");
  std::remove(file.c_str());
  EXPECT_EQ(util::RunWithInput({"true"}, "", 5000), 0);
  // A program that ends without reading a large input does not end this process.
  EXPECT_EQ(util::RunWithInput({"true"}, std::string(1 << 20, 'x'), 5000), 0);
  EXPECT_EQ(util::RunWithInput({"no-such-program-here"}, "x", 5000), -1);
  EXPECT_EQ(util::RunWithInput({}, "x", 5000), -1);
  EXPECT_EQ(util::RunWithInput({"sh", "-c", "kill -9 $$"}, "", 5000), -1);
  EXPECT_EQ(util::RunWithInput({"sleep", "5"}, "", 50), -1);  // killed
}

}  // namespace
