#pragma once

// TCP clients: a connection that connects to a server address and, while its reconnect
// switch is on, tries again kReconnectIntervalMs after each failed attempt and connects
// again when an established link breaks; and a pool that owns clients on one pump.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "st_asio_wrapper/tcp_socket.h"

namespace st_asio_wrapper {

constexpr int kReconnectIntervalMs = 500;

namespace tcp {

class client_socket_base : public socket_base {
 public:
  explicit client_socket_base(service_pump& pump);

  // IPv4 or IPv6 address text; false when it does not parse.
  bool set_server_addr(unsigned short port, const std::string& ip);
  boost::asio::ip::tcp::endpoint server_addr() const;

  void open_reconnect() { m_reconnect.store(true); }
  void close_reconnect() { m_reconnect.store(false); }
  bool is_reconnect() const { return m_reconnect.load(); }

  // Any thread: starts connecting unless the link is up or an attempt is under way.
  void start();

 protected:
  // Strand: the link is up (reading starts when this returns).
  virtual void on_connect() {}
  void on_link_closed() override;
  void on_shutdown_requested() override;

 private:
  void do_connect();
  void handle_connect(const boost::system::error_code& ec);

  mutable std::mutex m_addr_mutex;
  boost::asio::ip::tcp::endpoint m_server;
  std::atomic<bool> m_reconnect{true};
  boost::asio::steady_timer m_retry_timer;
  bool m_connecting = false;  // strand
};

// Owns the clients made on one pump.
template <typename Socket>
class multi_client_base {
 public:
  explicit multi_client_base(service_pump& pump) : m_pump(pump) {}

  template <typename... Args>
  std::shared_ptr<Socket> create_object(Args&&... args) {
    return std::make_shared<Socket>(m_pump, std::forward<Args>(args)...);
  }
  // Takes the client into the pool and starts it connecting.
  void add_socket(const std::shared_ptr<Socket>& socket) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sockets.insert(socket);
    }
    socket->start();
  }
  // Shuts the client down at once (no reconnection) and drops it from the pool.
  void force_shutdown(const std::shared_ptr<Socket>& socket) {
    socket->close_reconnect();
    socket->force_shutdown();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets.erase(socket);
  }
  void shutdown_all() {
    std::set<std::shared_ptr<Socket>> all;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      all.swap(m_sockets);
    }
    for (const std::shared_ptr<Socket>& s : all) {
      s->close_reconnect();
      s->force_shutdown();
    }
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sockets.size();
  }
  service_pump& get_service_pump() { return m_pump; }

 private:
  service_pump& m_pump;
  mutable std::mutex m_mutex;
  std::set<std::shared_ptr<Socket>> m_sockets;
};

}  // namespace tcp
}  // namespace st_asio_wrapper
