// serial::Serial on a pseudo terminal (the test holds the far end) and the port list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "serial/serial.h"
#include "support/raw_pty.h"

namespace {

using SerialPortTest = varnos::test::RawPtyTest;

// Covers reading, writing, discarding input and closing in one session. The port reads with a 12
// ms constant and a zero per-byte multiplier, so read(4) gets 12 + 0 * 4 = 12 ms whatever the size
// asked for.
TEST_F(SerialPortTest, ReadsEndAtTheirTimeOutWithWhatCame) {
  serial::Serial port(m_path, 115200, serial::Timeout(serial::Timeout::max(), 12, 0, 12, 0));
  ASSERT_TRUE(port.isOpen());
  EXPECT_EQ(port.read(4), "") << "nothing there";
  Send("abc");
  // Polls for at most about 1 s (100 * 10 ms) until all three bytes are in. Without this wait the
  // 12 ms read below could end before they arrive.
  for (int i = 0; i < 100 && port.available() < 3; ++i) ::usleep(10000);
  EXPECT_EQ(port.available(), 3u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.read(4), "abc") << "fewer than asked once the time-out ends";
  // The bound is loose on purpose of the check: it catches a read that hangs waiting for the
  // fourth byte, not a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(port.write(std::string("xyz")), 3u);
  char got[3] = {};
  for (int i = 0; i < 100 && ::read(m_far, got, 3) != 3; ++i) ::usleep(10000);
  EXPECT_EQ(std::string(got, 3), "xyz");

  Send("junk");
  // All four bytes must be in before the input is discarded; one arriving later would make
  // available() non-zero again.
  for (int i = 0; i < 100 && port.available() < 4; ++i) ::usleep(10000);
  port.flushInput();
  EXPECT_EQ(port.available(), 0u);
  port.flush();
  port.close();
  EXPECT_FALSE(port.isOpen());
  EXPECT_THROW(port.read(1), serial::PortNotOpenedException);
}

TEST_F(SerialPortTest, RefusedSettingsAndDevicesThrowAndLeaveNothingOpen) {
  EXPECT_THROW(serial::Serial("/nonexistent/tty"), serial::IOException);
  EXPECT_THROW(serial::Serial(m_path, 12345), std::invalid_argument);
  // The casts build values outside the enumerations, which the constructor has to refuse at run
  // time.
  EXPECT_THROW(serial::Serial(m_path, 9600, serial::Timeout(), static_cast<serial::bytesize_t>(9)),
               std::invalid_argument);
  EXPECT_THROW(serial::Serial(m_path, 9600, serial::Timeout(), serial::eightbits,
                              static_cast<serial::parity_t>(7)),
               std::invalid_argument);
  // Constructing with a path opens the port at once, which is why the explicit open() below is
  // refused.
  serial::Serial port(m_path, 9600, serial::Timeout::simpleTimeout(12), serial::eightbits, serial::parity_even,
                      serial::stopbits_one_point_five, serial::flowcontrol_software);
  EXPECT_THROW(port.open(), serial::SerialException) << "open already";
  EXPECT_THROW(port.setBaudrate(12345), std::invalid_argument);
  EXPECT_EQ(port.getBaudrate(), 9600u) << "the refused rate is not kept";
  port.setBaudrate(19200);
  EXPECT_EQ(port.getBaudrate(), 19200u);
}

// An empty list passes too, so the test also holds on a machine without serial ports.
TEST(SerialPortList, EveryEntryHasItsThreeTexts) {
  for (const serial::PortInfo& info : serial::list_ports()) {
    EXPECT_EQ(info.port.compare(0, 5, "/dev/"), 0) << info.port;
    EXPECT_FALSE(info.description.empty()) << info.port;
    EXPECT_FALSE(info.hardware_id.empty()) << info.port;
  }
}

}  // namespace
