#pragma once

// TCP servers: an acceptor on one port with async_accept_num() accepts outstanding, a
// pool of accepted links, and the pump-and-server pair that gives a server a pump of its
// own.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "st_asio_wrapper/tcp_socket.h"

namespace st_asio_wrapper {
namespace tcp {

class i_server {
 public:
  virtual ~i_server() {}
  virtual service_pump& get_service_pump() = 0;
  // Drops the link from the server's pool; false when it was not there.
  virtual bool del_socket(const std::shared_ptr<socket_base>& socket) = 0;
};

// An accepted link. It leaves its server's pool when it ends.
class server_socket_base : public socket_base {
 public:
  explicit server_socket_base(i_server& server);
  i_server& get_server() { return m_server; }

 protected:
  void on_link_closed() override;

 private:
  friend class server_base;
  i_server& m_server;
};

class server_base : public i_server {
 public:
  explicit server_base(service_pump& pump);
  ~server_base() override;

  // `ip` empty: every local IPv4 address. False when the address does not parse.
  bool set_server_addr(unsigned short port, const std::string& ip = std::string());
  // Opens, binds and listens, then posts the accepts; false (logged) when it cannot.
  bool start_listen();
  // Any thread: closes the acceptor (pending accepts are cancelled).
  void stop_listen();
  bool is_listening() const { return m_listening.load(); }
  // Any thread: forced shutdown of every link.
  void close_all_links();
  std::size_t size() const;

  service_pump& get_service_pump() override { return m_pump; }
  bool del_socket(const std::shared_ptr<socket_base>& socket) override;

 protected:
  virtual int async_accept_num() { return 16; }
  virtual std::shared_ptr<server_socket_base> create_object() = 0;
  // Server thread, before the link starts reading; false drops the link.
  virtual bool on_accept(const std::shared_ptr<server_socket_base>& socket) { return true; }

 private:
  void do_accept();

  service_pump& m_pump;
  boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::ip::tcp::endpoint m_addr;
  std::atomic<bool> m_listening{false};
  mutable std::mutex m_mutex;
  std::set<std::shared_ptr<socket_base>> m_links;
};

// A service pump with one server on it. Destroying it closes the server and its links
// and waits for the pump's threads.
template <typename Server>
class single_service_pump : public service_pump, public Server {
 public:
  template <typename... Args>
  explicit single_service_pump(Args&&... args)
      : service_pump(), Server(static_cast<service_pump&>(*this), std::forward<Args>(args)...) {}
  ~single_service_pump() override {
    Server::stop_listen();
    Server::close_all_links();
    stop_service();
  }
};

}  // namespace tcp
}  // namespace st_asio_wrapper
