// The UART routines on a pseudo terminal pair (the test holds the far end).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial/uart_routines.h"
#include "support/raw_pty.h"

namespace {

// A pseudo terminal: `m_far` is the test's end, `m_path` the device the routines open.
class UartTest : public varnos::test::RawPtyTest {
 protected:
  // The descriptor is closed before the base fixture is torn down. The test for above zero passes
  // over both the initial -1 and the -1 of a failed open.
  void TearDown() override {
    if (m_fd > 0) UARTClose(m_fd);
    RawPtyTest::TearDown();
  }
  // Keeps the descriptor in `m_fd`, which is how TearDown finds it. Only the last one is kept, so
  // a test calls this once.
  int Open() {
    m_fd = UARTOpen(m_path.c_str());
    return m_fd;
  }
  // What reaches the far end within a second (up to `n` bytes).
  std::string Received(size_t n) {
    // Gathers in pieces, since the bytes may arrive split. Each read asks for no more than is
    // still wanted, so bytes beyond `n` stay for the next call. Only a fruitless read sleeps 10
    // ms, and 100 of them make the second.
    std::string got;
    for (int i = 0; i < 100 && got.size() < n; ++i) {
      char buffer[64];
      const ssize_t k = ::read(m_far, buffer, std::min(sizeof(buffer), n - got.size()));
      if (k > 0) got.append(buffer, static_cast<size_t>(k));
      if (k <= 0) ::usleep(10000);
    }
    return got;
  }

  int m_fd = -1;
};

// Compares field by field, as the bytes of a whole termios may include padding. Of the speeds only
// the output one is compared.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0 && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// The count includes "." and ".." and the descriptor opendir itself holds. That surplus is the
// same on each call, so only the difference between two counts means anything.
size_t OpenDescriptors() {
  size_t n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dir != nullptr && ::readdir(dir) != nullptr) ++n;
  if (dir != nullptr) ::closedir(dir);
  return n;
}

TEST(HexText, ConversionsInPlace) {
  // Two bytes grow to four digits in the same array, so it needs 2 * 2 + 1 = 5 characters with the
  // end.
  char bytes[5] = {0x0A, static_cast<char>(0xFF)};
  // The result is the index of the last digit written, not the count: four digits give 3.
  EXPECT_EQ(char_to_hex(bytes, 2), 3);
  EXPECT_STREQ(bytes, "0AFF");
  struct Case {
    const char* text;
    int result;
    std::vector<unsigned char> bytes;
  };
  // Here too the result is the index of the last byte. An odd last digit becomes a byte of its
  // own: "ABC" gives AB and 0C, result 1, and "7" gives 07, result 0.
  for (const Case& c : {Case{"0aff", 1, {0x0A, 0xFF}}, Case{"ABC", 1, {0xAB, 0x0C}}, Case{"7", 0, {0x07}}}) {
    char buffer[16] = {};
    std::strcpy(buffer, c.text);
    EXPECT_EQ(hex_to_char(buffer, static_cast<int>(std::strlen(c.text))), c.result) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + c.bytes.size()), c.bytes) << c.text;
    // The conversion has to write this zero itself when the text was longer: after "0aff" this
    // place still held an 'f'.
    EXPECT_EQ(buffer[c.bytes.size()], 0) << c.text;
  }
  char bad[] = "0G";
  testing::internal::CaptureStdout();
  EXPECT_EQ(hex_to_char(bad, 2), -1);
  // The message counts characters from zero: the G is at index 1.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("第1个字符"), std::string::npos);
  EXPECT_EQ(char_to_hex(nullptr, 2), -1);
  EXPECT_EQ(hex_to_char(bad, 0), -1);

  char spaced[] = "0 1  02";
  // Spaces inside the text go as well, not just those at its ends: seven characters shrink to
  // four.
  EXPECT_EQ(my_trim(spaced, 7), 0);
  EXPECT_STREQ(spaced, "0102");
  testing::internal::CaptureStdout();
  EXPECT_EQ(HexFormatPrint("0AFF", 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0A FF \n");
}

TEST_F(UartTest, OpensUnderADaemonWithoutATerminalOnStandardInput) {
  const int saved = ::dup(STDIN_FILENO);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, STDIN_FILENO);
  ::close(null);
  // EXPECT instead of ASSERT, so that a failure still reaches the lines that put the standard
  // input back.
  EXPECT_GT(Open(), 0);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);

  // Taken with the port of this test already open, so that only a descriptor left by the failed
  // open can change the count.
  const size_t before = OpenDescriptors();
  testing::internal::CaptureStderr();
  EXPECT_EQ(UARTOpen("/nonexistent/tty"), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't Open Serial Port"), std::string::npos);
  EXPECT_EQ(OpenDescriptors(), before) << "nothing left open";
}

TEST_F(UartTest, LineSettingsAreAllOrNothing) {
  ASSERT_GT(Open(), 0);
  ASSERT_EQ(UARTSetAttribute(m_fd, 9600, 0, 8, 1, 'N'), 0);
  termios before;
  ASSERT_EQ(::tcgetattr(m_fd, &before), 0);
  EXPECT_EQ(::cfgetospeed(&before), static_cast<speed_t>(B9600));
  struct Case {
    int flow, bits, stop, parity;
    const char* message;
  };
  // Each of the first four cases has one bad value. The last has four, and its single message
  // shows that the flow control is checked first.
  for (const Case& c : {Case{0, 8, 1, 'X', "Unsupported parity\n"}, Case{0, 9, 1, 'N', "Unsupported data size\n"},
                        Case{3, 8, 1, 'N', "Unsupported flow_ctrl\n"}, Case{0, 8, 3, 'N', "Unsupported stop bits\n"},
                        Case{3, 9, 3, 'X', "Unsupported flow_ctrl\n"}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(UARTSetAttribute(m_fd, 115200, c.flow, c.bits, c.stop, c.parity), -1) << c.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    termios after;
    ASSERT_EQ(::tcgetattr(m_fd, &after), 0);
    // `before` is read once, ahead of the loop, so a change by an earlier case would show in the
    // later ones too.
    EXPECT_TRUE(SameSettings(before, after)) << c.message << ": nothing changed";
  }
  // The other values of this call are valid and are applied, with the parity letter in lower case;
  // the speed stays at the 9600 set at the start.
  EXPECT_EQ(UARTSetAttribute(m_fd, 250000, 2, 7, 2, 'e'), 0) << "an unlisted speed is no error";
  termios now;
  ASSERT_EQ(::tcgetattr(m_fd, &now), 0);
  EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B9600)) << "and keeps the speed";
  // A pseudo terminal keeps 8 bits without parity whatever it is told: only the flags it
  // stores are checked.
  EXPECT_EQ(now.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  EXPECT_EQ(now.c_iflag & (IXOFF | IXON | INPCK), static_cast<tcflag_t>(IXOFF | INPCK));
  EXPECT_EQ(UARTSetBaud(m_fd, 115200), 0);
  ASSERT_EQ(::tcgetattr(m_fd, &now), 0);
  EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B115200));
  EXPECT_EQ(UARTSetBaud(m_fd, 250000), 0);
  ASSERT_EQ(::tcgetattr(m_fd, &now), 0);
  EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B115200));
}

TEST_F(UartTest, ReadsTakeWhatArrivedAndDropTheRest) {
  ASSERT_GT(Open(), 0);
  ASSERT_EQ(UARTSetAttribute(m_fd, 115200, 0, 8, 1, 'N'), 0);
  unsigned char buffer[8] = {};
  Send("\x01\x02\x03");
  EXPECT_EQ(UARTReadBytes(m_fd, buffer, 2), 2);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  testing::internal::CaptureStderr();
  // The first read took 01 and 02 and discarded 03, so this one finds an empty line and times out.
  EXPECT_EQ(UARTReadBytes(m_fd, buffer, 2), -1) << "the third byte is gone";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "UART read data failed, timeout\n");
  Send("\x09");
  // Fewer bytes than asked for are no error: the count that came is returned.
  EXPECT_EQ(UARTReadBytes(m_fd, buffer, 2), 1);
  EXPECT_EQ(buffer[0], 9);

  Send("\x0A\xFF");
  char text[5] = {};
  // Two bytes need four digits and the end, exactly the five characters of `text`.
  EXPECT_EQ(UARTReadHex(m_fd, text, sizeof(text), 2), 2);
  EXPECT_STREQ(text, "0AFF");
  testing::internal::CaptureStderr();
  EXPECT_EQ(UARTReadHex(m_fd, text, 4, 2), -1) << "no room for the text's end";
  testing::internal::GetCapturedStderr();
}

// A take discards what came beyond its bytes, but not without end: a peer that never stops
// sending (here a device that is never empty) must not keep the caller, a real-time step, in
// the take.
TEST_F(UartTest, ATakeReturnsWhileThePeerNeverStopsSending) {
  const int endless = ::open("/dev/zero", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(endless, 0);
  // -2 means that the take has not returned yet. The value is atomic because the thread writes it
  // while the test polls it.
  std::atomic<int> got{-2};
  std::thread take([&] {
    unsigned char buffer[4] = {1, 1, 1, 1};
    got = UARTTakeBytes(endless, buffer, sizeof(buffer));
  });
  for (int i = 0; i < 1000 && got == -2; ++i) ::usleep(10000);
  if (got == -2) {
    // A join would wait for the endless take, and destroying a thread that is still joinable ends
    // the process, so it is detached before FAIL leaves the test.
    take.detach();  // still reading; the process's end takes it
    FAIL() << "the take did not return";
  }
  take.join();
  EXPECT_EQ(got.load(), 4);
  ::close(endless);

  // A burst within the bound is still dropped whole.
  ASSERT_GT(Open(), 0);
  ASSERT_EQ(UARTSetAttribute(m_fd, 115200, 0, 8, 1, 'N'), 0);
  Send(std::string(3000, '\x05'));
  int pending = 0;
  for (int i = 0; i < 5000 && pending < 3000; ++i) {  // up to 10 s on a loaded machine
    ASSERT_EQ(::ioctl(m_fd, FIONREAD, &pending), 0);
    if (pending < 3000) ::usleep(2000);
  }
  // The take can only drop what has already arrived. Bytes still crossing the pair would turn up
  // after it and spoil the check for an empty line.
  ASSERT_EQ(pending, 3000) << "the burst has crossed the pair";
  unsigned char buffer[2] = {};
  EXPECT_EQ(UARTTakeBytes(m_fd, buffer, 2), 2);
  EXPECT_EQ(UARTReadable(m_fd), 0) << "the rest of the burst is gone";
}

TEST_F(UartTest, HexTextIsSentAsItsBytes) {
  ASSERT_GT(Open(), 0);
  ASSERT_EQ(UARTSetAttribute(m_fd, 115200, 0, 8, 1, 'N'), 0);
  char text[] = "01 02\n";
  // The length 6 counts the line end; the 2 is the number of bytes the text stands for.
  EXPECT_EQ(UARTSendHex(m_fd, text, 6, 2), 2);
  EXPECT_EQ(Received(2), std::string("\x01\x02", 2));
  // The space is still there, so the caller's text is not the one that is converted in place.
  EXPECT_STREQ(text, "01 02") << "the line end is dropped from the caller's text too";
  char bad[] = "0Z";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Z is no hex digit. The output is captured just to keep it out of the test's own; its wording
  // is not checked.
  EXPECT_EQ(UARTSendHex(m_fd, bad, 2, 1), -3);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(UARTSendBytes(m_fd, reinterpret_cast<const unsigned char*>("xyz"), 3), 3);
  // As the far end reads in order, this also shows that nothing of the refused text was sent ahead
  // of it.
  EXPECT_EQ(Received(3), "xyz");
}

}  // namespace
