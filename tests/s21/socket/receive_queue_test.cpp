// The receive queue of a connection and the typed reads robot programs use.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/socket_world.h"

namespace {

using varnos::test::FakeSocketEnvironment;
using varnos::test::RecordingConnection;

// Texts given to Receive are queued, and the typed reads take them out again, oldest first. A read
// uses up one whole message, even if it asks for less than the message holds or fails to convert
// it. ReadInt, ReadDouble, ReadBit and ReadByte return a count, with -1 for a message that does
// not fit the request, while ReadString returns whether there was a message.
class ReceiveQueue : public ::testing::Test {
 protected:
  // A connection made by a program: every non-command text is data.
  FakeSocketEnvironment m_env;
  // Declared after m_env because members are initialised in declaration order and the connection
  // is built from the environment.
  std::shared_ptr<RecordingConnection> m_conn = std::make_shared<RecordingConnection>(m_env, false);
};

// The 101st message pushes out the oldest, m1, so the first read gives m2.
TEST_F(ReceiveQueue, KeepsTheNewestHundredAndReadsOldestFirst) {
  for (int i = 1; i <= 101; ++i) m_conn->Receive("m" + std::to_string(i));
  EXPECT_EQ(m_conn->QueuedMsgCount(), 100);
  std::string text = "untouched";
  ASSERT_TRUE(m_conn->ReadString(text));
  EXPECT_EQ(text, "m2");
  m_conn->ClearSocketBuff();
  text = "untouched";
  EXPECT_FALSE(m_conn->ReadString(text));
  EXPECT_EQ(text, "untouched");  // an empty queue leaves the caller's text
  EXPECT_TRUE(m_conn->Receive(""));  // empty messages are ignored
  EXPECT_EQ(m_conn->QueuedMsgCount(), 0);
}

TEST_F(ReceiveQueue, MessagesKeepEveryByte) {
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after the first letter.
  const std::string with_nul("a\0b", 3);
  m_conn->Receive(with_nul);
  unsigned char bytes[8] = {};
  EXPECT_EQ(m_conn->ReadByte(8, bytes), 3);
  EXPECT_EQ(std::memcmp(bytes, "a\0b", 3), 0);
}

// Fields are converted from left to right, and the first bad one ends the read with -1 while
// earlier values stay written: "1,,2" leaves 1 behind. Blanks around a field and a trailing line
// end are accepted, a leading tab is not. A message with fewer fields than asked for returns the
// number it had.
TEST_F(ReceiveQueue, ReadIntTable) {
  struct Case {
    std::string msg;
    int count;
    int result;
    std::vector<int> written;  // values written, in order
  };
  const Case cases[] = {
      {"1, 2 ,3\r\n", 3, 3, {1, 2, 3}},
      {"12", 3, 1, {12}},
      {"1,,2", 3, -1, {1}},
      {"+7", 1, 1, {7}},
      {"-2147483648", 1, 1, {-2147483648}},
      {"2147483648", 1, -1, {}},
      {"1.5", 1, -1, {}},
      {"0x10", 1, -1, {}},
      {"\t3", 1, -1, {}},
      {"4,5,6,7", 2, 2, {4, 5}},  // fields beyond the count are ignored
      {"9,9", 0, 0, {}},
      {"9,9", -3, 0, {}},  // never more than asked: a negative count reads nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg + " count " + std::to_string(c.count));
    m_conn->Receive(c.msg);
    // No row contains -99, so a slot still holding it was not written. Six slots exceed the
    // largest count and field number, which makes a write too far visible.
    int values[6] = {-99, -99, -99, -99, -99, -99};
    EXPECT_EQ(m_conn->ReadInt(c.count, values), c.result);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(values[i], i < c.written.size() ? c.written[i] : -99) << i;
    EXPECT_EQ(m_conn->QueuedMsgCount(), 0);  // consumed also when the read failed
  }
  EXPECT_EQ(m_conn->ReadInt(3, nullptr), 0);  // no message: nothing touched
}

TEST_F(ReceiveQueue, ReadDoubleTable) {
  m_conn->Receive("1.5,-2e3");
  double values[3] = {0, 0, 42};
  EXPECT_EQ(m_conn->ReadDouble(2, values), 2);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], -2000.0);
  EXPECT_EQ(values[2], 42.0);
  varnos::test::LogCapture log;
  m_conn->Receive("1.5,x");
  EXPECT_EQ(m_conn->ReadDouble(2, values), -1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "boost::lexical_cast<double> Error!"), 1);
}

TEST_F(ReceiveQueue, ReadBitAndReadByte) {
  m_conn->Receive("AB");
  bool bits[16];
  EXPECT_EQ(m_conn->ReadBit(16, bits), 16);
  // Bits come lowest first within each byte: 'A' is 0x41, so bits 0 and 6 are set; 'B' is 0x42, so
  // bits 1 and 6 are set.
  const bool expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bits[i], expected[i]) << i;

  m_conn->Receive("AB");
  bool untouched[16] = {};
  // Two bytes hold 16 bits, so asking for 8 is refused without writing any, yet the message is
  // used up.
  EXPECT_EQ(m_conn->ReadBit(8, untouched), -1);
  EXPECT_EQ(m_conn->QueuedMsgCount(), 0);
  for (bool b : untouched) EXPECT_FALSE(b);

  m_conn->Receive("0123456789");
  unsigned char bytes[12] = {};
  EXPECT_EQ(m_conn->ReadByte(4, bytes), 10);  // full length; 4 bytes copied
  // The text ends at the first zero byte, so this also shows that the fifth byte was left alone.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "0123");
  m_conn->Receive("xy");
  // Without clearing, the digits of the previous read would remain and the text would be "xy23".
  std::memset(bytes, 0, sizeof bytes);
  EXPECT_EQ(m_conn->ReadByte(4, bytes), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "xy");
  m_conn->Receive("zz");
  std::memset(bytes, 0, sizeof bytes);
  EXPECT_EQ(m_conn->ReadByte(-1, bytes), 2);  // never more than asked: nothing copied
  EXPECT_EQ(bytes[0], 0);
}

TEST_F(ReceiveQueue, ResetEmptiesTheQueueAndTurnsCommandModeOn) {
  m_conn->Receive("data");
  // Command mode is switched off first, so that finding it on afterwards is the work of the reset.
  m_conn->Receive("Quarvelo::SocketInterface::Disable");
  EXPECT_FALSE(m_conn->IsCommandMode());
  m_conn->RestSocketCache();
  EXPECT_EQ(m_conn->QueuedMsgCount(), 0);
  EXPECT_TRUE(m_conn->IsCommandMode());
}

}  // namespace
