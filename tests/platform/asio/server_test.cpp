// What the layer adds for servers and client pools: a server on a pump of its own that
// hands every accepted connection out as a link, links that leave the pool when they
// break, and the waiting send, which waits for room in a full queue but never on the
// pump thread that has to drain it.

#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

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
#include "support/log_capture.h"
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
  std::atomic<bool> throw_on_accept{false};

 protected:
  int async_accept_num() override { return 1; }
  std::shared_ptr<server_socket_base> create_object() override {
    return std::make_shared<EchoLink>(*this, accepted.load() + 1);
  }
  bool on_accept(const std::shared_ptr<server_socket_base>& link) override {
    if (throw_on_accept.exchange(false)) throw std::runtime_error("no room for this link");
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

// Starts `server` on a port of the system's choice; the port, 0 when it does not listen.
int ListenOnAFreePort(EchoPump& server) {
  if (!server.set_server_addr(0, "127.0.0.1")) return 0;
  server.start_service(1);
  return server.local_endpoint().port();
}

TEST(Server, AnAcceptHandlerThatThrowsDropsOnlyThatConnection) {
  EchoPump server;
  const int port = ListenOnAFreePort(server);
  ASSERT_NE(port, 0);
  varnos::test::LogCapture log;
  server.throw_on_accept = true;
  TcpTextPeer refused("\r"), next("\r");
  ASSERT_TRUE(refused.Connect(port));
  EXPECT_TRUE(refused.ClosedByPeer(5000));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "server accept handler failed: no room for this link"), 1);
  ASSERT_TRUE(next.Connect(port));
  ASSERT_TRUE(next.Send("b"));
  std::string reply;
  ASSERT_TRUE(next.Receive(reply));
  EXPECT_EQ(reply, "1:b");
}

// A connection to 127.0.0.1:`port` that is reset when closed (linger 0); -1 on failure.
int ConnectResettingSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const linger reset{1, 0};
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(Server, APeerThatClosesItsEndIsNoWarningAResetIs) {
  EchoPump server;
  const int port = ListenOnAFreePort(server);
  ASSERT_NE(port, 0);
  varnos::test::LogCapture log;
  TcpTextPeer orderly("\r");
  ASSERT_TRUE(orderly.Connect(port));
  ASSERT_TRUE(WaitFor([&] { return server.size() == 1; }, 5000ms));
  orderly.Close();
  ASSERT_TRUE(WaitFor([&] { return server.size() == 0; }, 5000ms));
  EXPECT_TRUE(WaitFor([&] { return log.Count(google::GLOG_INFO, "closed by its peer") == 1; }, 5000ms));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "link to"), 0);

  const int reset = ConnectResettingSocket(port);
  ASSERT_GE(reset, 0);
  ASSERT_TRUE(WaitFor([&] { return server.size() == 1; }, 5000ms));
  ::close(reset);
  ASSERT_TRUE(WaitFor([&] { return server.size() == 0; }, 5000ms));
  EXPECT_TRUE(WaitFor([&] { return log.Count(google::GLOG_WARNING, "broken: Connection reset by peer") == 1; }, 5000ms));
  EXPECT_EQ(log.Count(google::GLOG_INFO, "closed by its peer"), 1);
}

// Keeps the time of every log line that contains `text`, taken on the logging thread.
class TimedLines : public google::LogSink {
 public:
  explicit TimedLines(std::string text) : m_text(std::move(text)) { google::AddLogSink(this); }
  ~TimedLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    if (std::string(message, length).find(m_text) == std::string::npos) return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_times.push_back(std::chrono::steady_clock::now());
  }
  std::vector<std::chrono::steady_clock::time_point> Times() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_times;
  }

 private:
  std::string m_text;
  mutable std::mutex m_lock;
  std::vector<std::chrono::steady_clock::time_point> m_times;
};

// Holds the process's descriptor limit at the descriptors in use, so that no new one can
// be opened, until destroyed.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit low = m_saved;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    m_set = lowest_free > 0 && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
  bool Set() const { return m_set; }

 private:
  rlimit m_saved{};
  bool m_set = false;
};

// Out of descriptors, every accept fails at once for as long as that lasts: the server
// tries again after a pause instead of spinning, and accepts once descriptors are free.
TEST(Server, AnAcceptThatFailsIsTriedAgainAfterAPause) {
  EchoPump server;
  const int port = ListenOnAFreePort(server);
  ASSERT_NE(port, 0);
  TimedLines failures("server accept failed");
  TcpTextPeer peer("\r");
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);  // made while descriptors are free
  ASSERT_GE(fd, 0);
  peer.Adopt(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  {
    NoNewDescriptors limit;
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(WaitFor([&] { return failures.Times().size() >= 2; }, 10000ms));
  }
  const auto times = failures.Times();
  const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[1] - times[0]);
  EXPECT_GE(gap.count(), 450) << "the second attempt followed the first at once";
  ASSERT_TRUE(peer.Send("c"));
  std::string reply;
  ASSERT_TRUE(peer.Receive(reply));
  EXPECT_EQ(reply, "1:c");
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
