// The TCP layer the user sockets and servers are built on: suffix framing, the message
// dispatch with its pause after a refused message, the send queue's bound and its
// waiting send, and clients that reconnect.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <st_asio_wrapper/packer.h>
#include <st_asio_wrapper/tcp_client.h>

#include "support/process.h"
#include "support/tcp_text_peer.h"

namespace {

using namespace st_asio_wrapper;
using varnos::test::TcpListener;
using varnos::test::TcpTextPeer;
using varnos::test::WaitFor;
using Clock = std::chrono::steady_clock;

// Drives the framing classes on strings in memory, then a ScriptedClient on a two-thread pump
// against a listener in the same process. What the peer sends is cut into messages that reach
// on_msg_handle on a pump thread; it notes text and time under a mutex and then asks the test's
// handler. The test thread polls those notes and the connection state. The framing cases need no
// pump, while a Link case has to start the client before any traffic can flow.
const std::chrono::seconds kDeadline(20);

// Stops feeding at the first chunk that fails, as ok short-circuits the call. The unpacker keeps
// its unfinished tail, so a later Parse on the same object carries on from there.
std::vector<std::string> Parse(ext::prefix_suffix_unpacker& u, const std::vector<std::string>& chunks, bool& ok) {
  std::list<std::string> msgs;
  ok = true;
  for (const std::string& c : chunks) ok = ok && u.parse_msg(c.data(), c.size(), msgs);
  return std::vector<std::string>(msgs.begin(), msgs.end());
}

TEST(SuffixFraming, UnpackerCutsTheStreamAtEverySuffix) {
  struct Case {
    std::string suffix;
    std::vector<std::string> chunks;
    std::vector<std::string> msgs;
  };
  // Text after the last suffix stays pending without an error, such as the "d" in the second row.
  // The explicit lengths keep the NUL byte, at which a plain literal would end: 5 bytes are x,
  // NUL, y, E, N, and the D comes with the next chunk.
  const Case cases[] = {
      {"\r", {"a\rb\r"}, {"a", "b"}},
      {"\r", {"a", "bc", "\rd"}, {"abc"}},
      {"\r\n", {"one\r", "\ntwo\r\n"}, {"one", "two"}},  // a suffix split across reads
      {"\r", {"\r\r"}, {"", ""}},
      {"END", {std::string("x\0yEN", 5), "Dz"}, {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    ext::prefix_suffix_unpacker u;
    u.prefix_suffix("", c.suffix);
    bool ok = false;
    EXPECT_EQ(Parse(u, c.chunks, ok), c.msgs);
    EXPECT_TRUE(ok);
  }
}

// The limit covers text and suffix together: 65534 + 1 = 65535 bytes pass, 65535 + 1 do not.
TEST(SuffixFraming, SizeLimitsOfOneMessage) {
  ext::prefix_suffix_packer p;
  p.prefix_suffix("", "\r");
  std::string packed;
  EXPECT_TRUE(p.pack_msg(std::string(65534, 'a'), packed));
  EXPECT_EQ(packed.size(), 65535u);
  EXPECT_FALSE(p.pack_msg(std::string(65535, 'a'), packed));

  ext::prefix_suffix_unpacker u;
  u.prefix_suffix("", "\r");
  bool ok = false;
  EXPECT_EQ(Parse(u, {std::string(65534, 'a') + "\r"}, ok).size(), 1u);
  EXPECT_TRUE(ok);
  // 65,535 bytes without the suffix: the stream cannot be framed.
  Parse(u, {std::string(40000, 'b'), std::string(25534, 'b')}, ok);
  // 40000 + 25534 = 65534 pending bytes are no error yet, because a suffix as the next byte would
  // still complete the largest frame. The next "b" rules that out.
  EXPECT_TRUE(ok);
  Parse(u, {"b"}, ok);
  EXPECT_FALSE(ok);
}

// A client that records what it is offered and answers from the test's script.
class ScriptedClient : public tcp::client_socket_base {
 public:
  explicit ScriptedClient(service_pump& pump) : client_socket_base(pump) {}
  std::function<bool(std::string&)> handler;
  // Returns a copy taken under the lock, so a test can index it while the pump goes on appending.
  std::vector<std::pair<std::string, Clock::time_point>> Offered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offered;
  }

 protected:
  bool on_msg_handle(std::string& msg) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Noted before the handler decides, so refused offers are listed too.
      m_offered.emplace_back(msg, Clock::now());
    }
    // Runs with m_mutex released, so a handler may call Offered() without a deadlock. With no
    // handler set the message is accepted.
    return handler ? handler(msg) : true;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Clock::time_point>> m_offered;
};

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pump.start_service(2);
    m_client = std::make_shared<ScriptedClient>(m_pump);
    ASSERT_TRUE(m_client->set_server_addr(static_cast<unsigned short>(m_listener.Port()), "127.0.0.1"));
  }
  // Reconnecting goes off before the shutdown, so that closing the link does not lead to a new
  // attempt.
  void TearDown() override {
    m_client->close_reconnect();
    m_client->force_shutdown();
    m_client.reset();
    m_pump.stop_service();
  }
  // Accept only shows the peer's side of the connection; the client learns of it on a pump thread,
  // hence the second wait.
  void Connect() {
    m_client->start();
    ASSERT_TRUE(m_listener.Accept(m_peer));
    ASSERT_TRUE(WaitFor([&] { return m_client->is_connected(); }, kDeadline));
  }

  TcpListener m_listener{true, 4096};
  TcpTextPeer m_peer;
  service_pump m_pump;
  std::shared_ptr<ScriptedClient> m_client;
};

TEST_F(Link, ARefusedMessageDelaysTheNextOrIsOfferedAgain) {
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    m_client->set_redispatch_refused(again);
    int refusals = 1;
    // Refuses "first" exactly once: refusals is 1 at the first offer and 0 at the next, which
    // passes. "second" never touches the counter.
    m_client->handler = [&refusals](std::string& msg) { return msg != "first" || refusals-- <= 0; };
    if (!m_client->is_connected()) Connect();
    const size_t before = m_client->Offered().size();
    ASSERT_TRUE(m_peer.Send("first"));
    ASSERT_TRUE(m_peer.Send("second"));
    // Offering again gives first, first, second; dropping gives first, second. Counting from
    // `before` skips the entries of the previous round on the same link.
    const size_t expected = before + (again ? 3 : 2);
    ASSERT_TRUE(WaitFor([&] { return m_client->Offered().size() >= expected; }, kDeadline));
    const auto offered = m_client->Offered();
    EXPECT_EQ(offered[before].first, "first");
    EXPECT_EQ(offered[before + 1].first, again ? "first" : "second");
    EXPECT_GE(offered[before + 1].second - offered[before].second, std::chrono::milliseconds(kMsgHandlingIntervalMs));
  }
}

TEST_F(Link, TheSendQueueIsBoundedAndTheWaitingSendNeverWaitsOnThePump) {
  // The peer reads nothing, so queued bytes stay queued.
  Connect();
  const std::string chunk(60000, 'x');
  // Fill until the kernel's buffers hold what they can and the queue stays full.
  int queued = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        int now = 0;
        while (m_client->send_msg(chunk)) ++now;
        queued += now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One full queue is not enough, since the kernel may still take bytes and make room. Only
        // a round that queues nothing after the 100 ms pause ends the filling.
        return now == 0;
      },
      kDeadline));
  // The total ends above the bound, so the last chunk accepted was allowed to overshoot it.
  EXPECT_GT(m_client->send_buffer_bytes(), kMaxSendBufferBytes);
  EXPECT_GE(queued, 18);
  // On a thread of the connection's own pump the waiting send answers at once.
  std::atomic<int> result{-1};
  m_client->handler = [&](std::string&) {
    result = m_client->safe_send_msg(chunk) ? 1 : 0;
    return true;
  };
  ASSERT_TRUE(m_peer.Send("go"));
  // The -1 tells a handler that has not run yet from a refused send, which stores 0.
  ASSERT_TRUE(WaitFor([&] { return result.load() >= 0; }, kDeadline));
  EXPECT_EQ(result.load(), 0);
  // Elsewhere it waits for room.
  std::atomic<bool> done{false};
  std::thread waiting([&] {
    result = m_client->safe_send_msg("last") ? 1 : 0;
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());
  std::string wire;
  ASSERT_TRUE(WaitFor(
      [&] {
        // Draining lets the kernel take more from the queue, which makes the room the waiting send
        // needs. Its text comes last on the wire, behind all queued chunks.
        wire += m_peer.Drain(20);
        return wire.size() >= 5 && wire.compare(wire.size() - 5, 5, "last\r") == 0;
      },
      kDeadline));
  // The text can reach the wire before the thread has stored its result, so the result is read
  // after the join.
  waiting.join();
  EXPECT_EQ(result.load(), 1);
}

TEST_F(Link, AClientTriesAgainUntilItsPeerListensUnlessItsSwitchIsOff) {
  m_listener.Close();
  // Holds a port on which nobody listens yet, so the first attempts of both clients fail.
  TcpListener later(false);
  ASSERT_TRUE(m_client->set_server_addr(static_cast<unsigned short>(later.Port()), "127.0.0.1"));
  auto quitter = std::make_shared<ScriptedClient>(m_pump);
  ASSERT_TRUE(quitter->set_server_addr(static_cast<unsigned short>(later.Port()), "127.0.0.1"));
  quitter->close_reconnect();
  quitter->start();
  m_client->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kReconnectIntervalMs));
  ASSERT_TRUE(later.Listen());
  EXPECT_TRUE(later.Accept(m_peer));
  EXPECT_TRUE(WaitFor([&] { return m_client->is_connected(); }, kDeadline));
  TcpTextPeer none;
  // Long enough for the quitter to have come back if it were still trying.
  EXPECT_FALSE(later.Accept(none, 3 * kReconnectIntervalMs));
  EXPECT_FALSE(quitter->is_connected());
  // TearDown only knows m_client, so this one is shut down here.
  quitter->force_shutdown();
}

}  // namespace
