// The reconnecting TCP client against a plain-socket server: connect, framing both
// ways, reconnecting, refused messages, the send limit and unpack errors.

#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "st_asio_wrapper/tcp/client_socket.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using st_asio_wrapper::service_pump;
using varnos::test::LoopbackServer;
using varnos::test::WaitFor;

// Records what it is handed; refuses each message its first `refusals` times.
class Client : public st_asio_wrapper::tcp::single_client_base {
 public:
  explicit Client(service_pump& pump) : single_client_base(pump) {
    unpacker(std::make_shared<st_asio_wrapper::ext::prefix_suffix_unpacker>("", "\r"));
    packer(std::make_shared<st_asio_wrapper::ext::prefix_suffix_packer>("", "\r"));
  }
  ~Client() override { detach_callbacks(); }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }
  std::atomic<int> connects{0};
  std::atomic<int> refusals{0};
  std::atomic<int> unpack_errors{0};

 protected:
  bool on_msg_handle(std::string& msg) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back(msg);
    if (m_refused < refusals) {
      ++m_refused;
      return false;
    }
    m_refused = 0;
    return true;
  }
  void on_connect() override { ++connects; }
  void on_unpack_error() override { ++unpack_errors; }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_seen;
  int m_refused = 0;
};

class ClientTest : public ::testing::Test {
 protected:
  void Connect() {
    ASSERT_GT(server.Port(), 0);
    ASSERT_TRUE(client.set_server_addr(static_cast<unsigned short>(server.Port()), "127.0.0.1"));
    pump.start_service(1);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(WaitFor([&] { return client.is_connected(); }, 5000ms));
  }
  bool SeenBecomes(const std::vector<std::string>& want) {
    return WaitFor([&] { return client.Seen() == want; }, 5000ms);
  }

  LoopbackServer server;
  service_pump pump;
  Client client{pump};
};

TEST_F(ClientTest, FramesBothWaysAndHandsMessagesOneByOne) {
  EXPECT_FALSE(client.send_msg("early")) << "nothing is queued before the link is up";
  Connect();
  EXPECT_TRUE(client.send_msg("CAP"));
  EXPECT_TRUE(client.send_msg("X,1"));
  EXPECT_EQ(server.Receive(8), "CAP\rX,1\r");
  server.Send("a\rb");
  server.Send("c\r\r");
  EXPECT_TRUE(SeenBecomes({"a", "bc", ""}));
  EXPECT_EQ(client.connects, 1);
}

TEST_F(ClientTest, ReconnectsEveryHalfSecondUntilShutDown) {
  const int port = server.Port();
  server.StopListening();  // nobody listens: the client keeps trying
  ASSERT_TRUE(client.set_server_addr(static_cast<unsigned short>(port), "127.0.0.1"));
  pump.start_service(1);
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(client.is_connected());
  LoopbackServer again(port);
  ASSERT_EQ(again.Port(), port);
  ASSERT_TRUE(again.Accept());
  ASSERT_TRUE(WaitFor([&] { return client.is_connected(); }, 5000ms));
  // The server drops the link: the client comes back by itself.
  again.CloseClient();
  ASSERT_TRUE(again.Accept());
  EXPECT_TRUE(WaitFor([&] { return client.connects == 2 && client.is_connected(); }, 5000ms));
  // Shut down without reconnecting: the connection closes and stays closed.
  client.force_shutdown(false);
  EXPECT_FALSE(client.is_connected());
  EXPECT_TRUE(again.ClosedByPeer());
  EXPECT_FALSE(again.Accept(1500));
  // Until it is started again.
  client.start();
  EXPECT_TRUE(again.Accept());
}

TEST_F(ClientTest, ARefusedMessageIsOfferedAgainOrDroppedByPolicy) {
  Connect();
  client.refusals = 2;
  server.Send("a\rb\r");
  EXPECT_TRUE(SeenBecomes({"a", "a", "a", "b", "b", "b"})) << "later messages wait behind a refused one";
  client.redeliver_refused_msg(false);
  server.Send("c\rd\r");
  EXPECT_TRUE(SeenBecomes({"a", "a", "a", "b", "b", "b", "c", "d"}));
}

TEST_F(ClientTest, SendsAreRefusedAtTheQueueLimitAndOverTheFrameLimit) {
  Connect();
  EXPECT_FALSE(client.send_msg(std::string(st_asio_wrapper::kMaxFrameBytes, 'z'))) << "the packer refuses it";
  // The server reads nothing: once the kernel's buffers are full, the queue grows to the
  // limit and further sends are refused.
  const std::string chunk(60000, 'q');
  bool refused = false;
  for (int k = 0; k < 5000 && !refused; ++k) {
    if (!client.send_msg(chunk)) {
      refused = true;
    } else if (client.send_buffer_bytes() < ST_ASIO_MAX_SEND_BUF) {
      std::this_thread::sleep_for(1ms);  // let the pump hand the data to the kernel
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_GE(client.send_buffer_bytes(), static_cast<std::size_t>(ST_ASIO_MAX_SEND_BUF));
  EXPECT_LT(client.send_buffer_bytes(), static_cast<std::size_t>(ST_ASIO_MAX_SEND_BUF) + 2 * chunk.size());
  EXPECT_FALSE(client.is_send_buffer_available());
  EXPECT_TRUE(client.send_msg("urgent", true)) << "a send allowed to overflow is queued";
}

TEST_F(ClientTest, AnOverLongMessageClosesTheLinkOrIsDroppedByPolicy) {
  varnos::test::LogCapture log;
  Connect();
  client.keep_link_on_unpack_error(true);
  server.Send(std::string(70000, 'g') + "\rnext\r");
  EXPECT_TRUE(SeenBecomes({"next"}));
  EXPECT_EQ(client.unpack_errors, 1);
  EXPECT_TRUE(client.is_connected());
  EXPECT_GE(log.Count(google::GLOG_ERROR, "can not unpack msg."), 1);

  client.keep_link_on_unpack_error(false);
  server.Send(std::string(70000, 'g'));
  EXPECT_TRUE(server.ClosedByPeer());
  EXPECT_FALSE(client.is_connected());
  EXPECT_FALSE(server.Accept(1500)) << "no reconnecting after an unpack error";
}

TEST_F(ClientTest, AnInvalidAddressKeepsTheOneBefore) {
  varnos::test::LogCapture log;
  EXPECT_EQ(client.get_server_addr().port(), 5051);
  EXPECT_FALSE(client.set_server_addr(6000, "300.1.2.3"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "invalid IP address 300.1.2.3."), 1);
  EXPECT_EQ(client.get_server_addr().address().to_string(), "127.0.0.1");
  EXPECT_EQ(client.get_server_addr().port(), 5051);
  EXPECT_TRUE(client.set_server_addr(6000, ""));
  EXPECT_EQ(client.get_server_addr().address().to_string(), "0.0.0.0");
  EXPECT_TRUE(client.set_server_addr(6001, "::1"));
  EXPECT_TRUE(client.get_server_addr().address().is_v6());
}

// A pump cannot be stopped from its own thread (it would wait for itself); the client
// shuts down with it and no callback runs after stop_service returned.
TEST_F(ClientTest, StoppingThePumpEndsTheLinkAndItsCallbacks) {
  Connect();
  pump.stop_service();
  EXPECT_FALSE(client.is_connected());
  EXPECT_TRUE(server.ClosedByPeer());
  server.Send("late\r");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(client.Seen().empty());
}

}  // namespace
