#pragma once

// TCP servers: an acceptor on one port with async_accept_num() accepts outstanding, the
// accepted connections as links (the client link, begun as if it had connected and never
// reconnecting) in a pool, and the pump-and-server pair that gives a server a pump of its
// own. A server is a service of its pump: starting the pump listens, stopping it closes
// the acceptor and every link. How a link frames its messages is the link's packer and
// unpacker (a suffix, or a length field as the pendant's links use).

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "st_asio_wrapper/service_pump.h"
#include "st_asio_wrapper/tcp/client_socket.h"

namespace st_asio_wrapper {
namespace tcp {

class server_socket_base;

class i_server {
 public:
  virtual ~i_server() = default;
  virtual service_pump& get_service_pump() = 0;
  // Drops the link from the server's pool (released later, off its callbacks); false
  // when it was not there.
  virtual bool del_socket(const server_socket_base* socket) = 0;
};

// An accepted link. It leaves its server's pool when it breaks or fails to unpack.
class server_socket_base : public client_socket_base {
 public:
  explicit server_socket_base(i_server& server) : client_socket_base(server.get_service_pump()), m_server(server) {}
  i_server& get_server() { return m_server; }

 protected:
  void on_recv_error(const boost::system::error_code&) override { m_server.del_socket(this); }
  void on_unpack_error() override { m_server.del_socket(this); }

 private:
  i_server& m_server;
};

class server_base : public i_server, public service_pump::i_service {
 public:
  explicit server_base(service_pump& pump);
  ~server_base() override;

  // `ip` empty: every local IPv4 address. False when the address does not parse.
  bool set_server_addr(unsigned short port, const std::string& ip = std::string());
  // True while the acceptor listens (from the pump's start until its stop).
  bool is_listening() const { return m_listening.load(); }
  // The bound address while listening (port 0 in set_server_addr picks a free one);
  // the unspecified endpoint otherwise.
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  // Any thread but the pump's: forced shutdown of every link, which leaves the pool.
  void close_all_links();
  std::size_t size() const;

  service_pump& get_service_pump() override { return m_pump; }
  bool del_socket(const server_socket_base* socket) override;

 protected:
  virtual int async_accept_num() { return 16; }
  virtual std::shared_ptr<server_socket_base> create_object() = 0;
  // Server thread, before the link starts reading; false (or an exception, logged) drops
  // the link.
  virtual bool on_accept(const std::shared_ptr<server_socket_base>& socket) { return true; }
  // Drops a reference to a link on the pump, never inside the link's own callbacks
  // (which the reference may be keeping alive); after a stop, when the pump is drained.
  void release_later(std::shared_ptr<server_socket_base> link);

  // Opens, binds and listens, then posts the accepts; logged when it cannot.
  void init() override;
  // Closes the acceptor (pending accepts are cancelled) and every link.
  void uninit() override;

 private:
  void do_accept();
  bool accept_link(const std::shared_ptr<server_socket_base>& socket);
  // A failed accept (out of descriptors, say) is tried again after a pause rather than
  // at once, which would spin the pump and flood the log while the cause lasts.
  void retry_accept_later();

  service_pump& m_pump;
  boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_retry_timer;
  int m_accepts_to_retry = 0;  // strand
  boost::asio::ip::tcp::endpoint m_addr;
  std::atomic<bool> m_listening{false};
  mutable std::mutex m_mutex;  // links and the bound address
  std::set<std::shared_ptr<server_socket_base>> m_links;
  boost::asio::ip::tcp::endpoint m_bound;
};

// A service pump with one server on it. Destroying it stops the pump (which closes the
// server and its links) and waits for the pump's threads; never from one of them.
template <typename Server>
class single_service_pump : public service_pump, public Server {
 public:
  template <typename... Args>
  explicit single_service_pump(Args&&... args)
      : service_pump(), Server(static_cast<service_pump&>(*this), std::forward<Args>(args)...) {
    add_service(this);
  }
  ~single_service_pump() override {
    stop_service();
    // No pump thread runs now: what the stop left queued (released links) runs here.
    this->context().restart();
    this->context().poll();
    remove_service(this);
  }
};

}  // namespace tcp
}  // namespace st_asio_wrapper
