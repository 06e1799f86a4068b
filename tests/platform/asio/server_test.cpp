// What the layer adds for servers and client pools: a server on a pump of its own that
// hands every accepted connection out as a link, links that leave the pool when they
// break, and the waiting send, which waits for room in a full queue but never on the
// pump thread that has to drain it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "st_asio_wrapper/tcp/multi_client.h"
#include "st_asio_wrapper/tcp/server_socket.h"
#include "support/wait.h"
#include "support/tcp_text_peer.h"

namespace {

using namespace std::chrono_literals;
using st_asio_wrapper::service_pump;
using st_asio_wrapper::tcp::server_socket_base;
using varnos::test::TcpListener;
using varnos::test::TcpTextPeer;
using varnos::test::WaitFor;

template <typename Base>
void FrameByCr(Base& link) {
  link.packer(std::make_shared<st_asio_wrapper::ext::prefix_suffix_packer>("", "\r"));
  link.unpacker(std::make_shared<st_asio_wrapper::ext::prefix_suffix_unpacker>("", "\r"));
}

// Echoes every message with a prefix naming the link.
class EchoLink : public server_socket_base {
 public:
  EchoLink(st_asio_wrapper::tcp::i_server& server, int id) : server_socket_base(server), m_id(id) { FrameByCr(*this); }
  ~EchoLink() override { detach_callbacks(); }

 protected:
  bool on_msg_handle(std::string& msg) override { return send_msg(std::to_string(m_id) + ":" + msg); }

 private:
  int m_id;
};

class EchoServer : public st_asio_wrapper::tcp::server_base {
 public:
  explicit EchoServer(service_pump& pump) : server_base(pump) {}
  std::atomic<int> accepted{0};

 protected:
  int async_accept_num() override { return 1; }
  std::shared_ptr<server_socket_base> create_object() override {
    return std::make_shared<EchoLink>(*this, accepted.load() + 1);
  }
  bool on_accept(const std::shared_ptr<server_socket_base>& link) override {
    ++accepted;
    return link->set_keepalive(10, 10, 2);
  }
};

using EchoPump = st_asio_wrapper::tcp::single_service_pump<EchoServer>;

TEST(Server, EveryAcceptedConnectionIsALinkUntilItBreaksOrThePumpStops) {
  auto server = std::make_unique<EchoPump>();
  const int port = varnos::test::FreeTcpPort();
  ASSERT_TRUE(server->set_server_addr(static_cast<unsigned short>(port), "127.0.0.1"));
  EXPECT_FALSE(server->is_listening());
  ASSERT_TRUE(server->start_service(1));
  ASSERT_TRUE(server->is_listening());

  TcpTextPeer first("\r"), second("\r");
  ASSERT_TRUE(first.Connect(port));
  ASSERT_TRUE(second.Connect(port));
  ASSERT_TRUE(first.Send("a") && second.Send("b"));
  std::string reply;
  ASSERT_TRUE(first.Receive(reply));
  EXPECT_EQ(reply, "1:a");
  ASSERT_TRUE(second.Receive(reply));
  EXPECT_EQ(reply, "2:b");
  EXPECT_EQ(server->size(), 2u);

  first.Close();
  EXPECT_TRUE(WaitFor([&] { return server->size() == 1; }, 5000ms)) << "a broken link leaves the pool";

  server->stop_service();
  EXPECT_FALSE(server->is_listening());
  EXPECT_TRUE(second.ClosedByPeer(5000));
  EXPECT_EQ(server->size(), 0u);
  TcpTextPeer late("\r");
  EXPECT_FALSE(late.Connect(port)) << "the acceptor is closed";
}

TEST(Server, APortTakenByAnotherListenerIsNotListenedOn) {
  TcpListener other;
  EchoPump server;
  ASSERT_TRUE(server.set_server_addr(static_cast<unsigned short>(other.Port())));
  server.start_service(1);
  EXPECT_FALSE(server.is_listening());
  EXPECT_FALSE(server.set_server_addr(1, "not an address"));
}

// A pooled client that runs the test's handler for every message.
class HandlerClient : public st_asio_wrapper::tcp::client_socket_base {
 public:
  explicit HandlerClient(service_pump& pump) : client_socket_base(pump) { FrameByCr(*this); }
  ~HandlerClient() override { detach_callbacks(); }
  std::function<void()> handler;

 protected:
  bool on_msg_handle(std::string&) override {
    if (handler) handler();
    return true;
  }
};

TEST(WaitingSend, WaitsForRoomInAFullQueueButNeverOnThePumpThatDrainsIt) {
  // The peer reads nothing at first, so what is queued stays queued.
  TcpListener listener(true, 4096);
  service_pump pump;
  pump.start_service(4);
  st_asio_wrapper::tcp::multi_client_base<HandlerClient> pool(pump);
  std::shared_ptr<HandlerClient> client = pool.create_object();
  ASSERT_TRUE(client->set_server_addr(static_cast<unsigned short>(listener.Port()), "127.0.0.1"));
  pool.add_socket(client);
  EXPECT_EQ(pool.size(), 1u);
  TcpTextPeer peer("\r");
  ASSERT_TRUE(listener.Accept(peer));
  ASSERT_TRUE(WaitFor([&] { return client->is_connected(); }, 5000ms));

  const std::string chunk(60000, 'x');
  ASSERT_TRUE(WaitFor(
      [&] {
        int queued = 0;
        while (client->send_msg(chunk)) ++queued;
        std::this_thread::sleep_for(100ms);
        return queued == 0;
      },
      20000ms));
  EXPECT_FALSE(client->is_send_buffer_available());

  // On a thread of the client's pump the waiting send gives up at once.
  std::atomic<int> on_pump{-1};
  client->handler = [&] { on_pump = client->safe_send_msg(chunk) ? 1 : 0; };
  ASSERT_TRUE(peer.Send("go"));
  ASSERT_TRUE(WaitFor([&] { return on_pump.load() >= 0; }, 5000ms));
  EXPECT_EQ(on_pump.load(), 0);

  // Elsewhere it waits until the queue has room, then queues.
  std::atomic<int> elsewhere{-1};
  std::thread waiting([&] { elsewhere = client->safe_send_msg("last") ? 1 : 0; });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(elsewhere.load(), -1) << "still waiting while the queue is full";
  std::string wire;
  ASSERT_TRUE(WaitFor(
      [&] {
        wire += peer.Drain(20);
        return wire.size() >= 5 && wire.compare(wire.size() - 5, 5, "last\r") == 0;
      },
      20000ms));
  waiting.join();
  EXPECT_EQ(elsewhere.load(), 1);

  // A message over the frame limit is refused by both sends; a closed link is refused too.
  EXPECT_FALSE(client->safe_send_msg(std::string(65535, 'y')));
  pool.force_shutdown(client);
  EXPECT_EQ(pool.size(), 0u);
  ASSERT_TRUE(WaitFor([&] { return !client->is_connected(); }, 5000ms));
  EXPECT_FALSE(client->safe_send_msg("after"));
  EXPECT_TRUE(peer.ClosedByPeer(5000));
  client.reset();
  pump.stop_service();
}

}  // namespace
