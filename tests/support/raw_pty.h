#pragma once

// A pseudo terminal in raw mode whose far end the test holds: what the test writes to
// `Far()` is read from the device at `Path()`, and the other way round.

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace varnos {
namespace test {

class RawPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int device = -1;
    char name[64] = {};
    ASSERT_EQ(::openpty(&m_far, &device, name, nullptr, nullptr), 0);
    ::close(device);
    m_path = name;
    termios raw;
    ASSERT_EQ(::tcgetattr(m_far, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(m_far, TCSANOW, &raw), 0);
  }
  void TearDown() override { ::close(m_far); }
  void Send(const std::string& bytes) { ASSERT_EQ(::write(m_far, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

  int m_far = -1;
  std::string m_path;
};

}  // namespace test
}  // namespace varnos
