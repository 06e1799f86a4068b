// The master against a hand-driven slave: what it makes of late and malformed answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modbus_test_util.h"

namespace {

using namespace modbus_test;
using Bytes = std::vector<uint8_t>;

// Plays the slave by hand to send the master answers that do not fit its request, and checks that
// they never end up as data. Each test hands a script to ScriptedSlave, which accepts one
// connection and runs the script on its own thread. The script reads a request, takes the
// transaction number from it and builds the answer around that number. Where the order between
// script and master matters, atomic flags polled by WaitFor enforce it.
const std::chrono::seconds kPatience{10};

// Gives up after kPatience and returns false, so a step that never happens fails the test instead
// of hanging it. Callers have to check the result.
bool WaitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A one-connection slave whose answers the test writes by hand, from its own thread.
class ScriptedSlave {
 public:
  explicit ScriptedSlave(std::function<void(ScriptedSlave&)> script) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listen, 1) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("scripted slave could not listen");
    // The bind asked for port 0, which lets the system choose a free one; getsockname has put the
    // chosen port into addr.
    m_port = ntohs(addr.sin_port);
    // The script is copied into the thread because the parameter ends with the constructor.
    m_thread = std::thread([this, script] {
      m_fd = ::accept(m_listen, nullptr, nullptr);
      if (m_fd < 0) return;
      // Keeps a script from blocking forever in Request, which would also block the join in the
      // destructor.
      timeval tv{kReceiveTimeoutMs / 1000, 0};
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      script(*this);
    });
  }
  ~ScriptedSlave() {
    ::shutdown(m_listen, SHUT_RDWR);
    // The thread writes m_fd, so it is read and closed only after the join.
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    ::close(m_listen);
  }
  uint16_t Port() const { return m_port; }

  // The next request frame (12 bytes for functions 1..6); empty on time-out.
  Bytes Request(size_t size = 12) {
    Bytes frame(size);
    size_t got = 0;
    // TCP may deliver a frame in pieces, so reading goes on until the full size is there. The
    // default of 12 is the 7-byte header plus function code, address and quantity. A closed
    // connection gives an empty frame, just as a time-out does.
    while (got < size) {
      const ssize_t rc = ::recv(m_fd, frame.data() + got, size - got, 0);
      if (rc <= 0) return {};
      got += size_t(rc);
    }
    return frame;
  }
  // MSG_NOSIGNAL turns a send to a master that has already gone into an error return instead of a
  // SIGPIPE that would end the test program.
  void Answer(const Bytes& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

 private:
  int m_listen = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

// High byte first: 0x01 0x02 gives 0x0102. The request must not be empty, which the scripts check
// beforehand.
uint16_t Transaction(const Bytes& request) { return uint16_t(request[0] << 8 | request[1]); }

// Answer to "read one holding register" with the given value.
Bytes OneRegister(uint16_t transaction, uint16_t value) {
  // The byte count is 2 and the high byte goes first, so 1111 (0x0457) is sent as 0x04 0x57.
  return Frame(transaction, kUnit, {0x03, 0x02, uint8_t(value >> 8), uint8_t(value)});
}

TEST(ModbusMasterWireTest, AnAnswerArrivingAfterTheTimeOutIsNotTakenForTheNext) {
  // Both flags are declared before the slave, so they outlive its thread, which is joined in the
  // slave's destructor.
  std::atomic<bool> timed_out{false};
  std::atomic<bool> late_answer_sent{false};
  ScriptedSlave slave([&](ScriptedSlave& s) {
    const Bytes first = s.Request();
    if (first.empty() || !WaitFor(timed_out)) return;
    s.Answer(OneRegister(Transaction(first), 1111));  // too late
    late_answer_sent.store(true);
    const Bytes second = s.Request();
    if (!second.empty()) s.Answer(OneRegister(Transaction(second), 2222));
  });
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, 100));
  ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(master, kLoopback, slave.Port()));
  USHORT value = 0;
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(master, kUnit, 0, 1, &value));
  timed_out.store(true);
  ASSERT_TRUE(WaitFor(late_answer_sent));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the late bytes reach our socket
  // The short limit was only there to force the first time-out; the second request gets ample
  // time.
  ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, 2000));
  // The late answer is waiting ahead of the right one at this point. It has to be dropped without
  // failing the call.
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(master, kUnit, 0, 1, &value));
  EXPECT_EQ(2222, value) << "the second request got its own answer";
  EXPECT_EQ(MB_ENOERR, eMBMClose(master));
}

TEST(ModbusMasterWireTest, MalformedAnswersAreFailuresNotData) {
  struct Case {
    const char* what;
    std::function<Bytes(uint16_t)> answer;
  };
  // Each answer is a complete frame that differs from a correct one in a single respect. The first
  // one is consistent in itself, with four bytes for two registers, but only one register was
  // asked for.
  const Case cases[] = {
      {"byte count larger than asked", [](uint16_t t) { return Frame(t, kUnit, {0x03, 0x04, 0, 1, 0, 2}); }},
      {"other function code", [](uint16_t t) { return Frame(t, kUnit, {0x04, 0x02, 0, 1}); }},
      {"other transaction", [](uint16_t t) { return OneRegister(uint16_t(t + 1), 7); }},
  };
  for (const Case& c : cases) {
    // Every case gets a new slave and a new master, so leftover bytes or a broken link cannot
    // affect the next one.
    ScriptedSlave slave([&](ScriptedSlave& s) {
      const Bytes request = s.Request();
      if (!request.empty()) s.Answer(c.answer(Transaction(request)));
      s.Request();  // hold the connection until the master is done
    });
    xMBMHandle master = nullptr;
    ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
    ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, 500));
    ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(master, kLoopback, slave.Port()));
    // A marker that none of the answers contains, so any write to the buffer would be visible.
    USHORT value = 0xAAAA;
    const eMBErrorCode rc = eMBMReadHoldingRegisters(master, kUnit, 0, 1, &value);
    EXPECT_NE(MB_ENOERR, rc) << c.what;
    EXPECT_NE(MB_ETIMEDOUT, rc) << c.what << ": an answer came, the link is not lost";
    EXPECT_EQ(0xAAAA, value) << c.what << ": nothing written to the caller's buffer";
    EXPECT_EQ(MB_ENOERR, eMBMClose(master));
  }
}

}  // namespace
