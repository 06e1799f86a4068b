/*
 * Connects a link to its server address and brings it back after a failure. start posts do_connect
 * to the strand; handle_connect then either starts the link or arms the retry timer, which leads
 * back to do_connect, as does on_link_closed after a break. m_connecting stays set for the length
 * of one attempt, so repeated starts don't overlap.
 */
#include "st_asio_wrapper/tcp_client.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <glog/logging.h>

namespace st_asio_wrapper {
namespace tcp {

client_socket_base::client_socket_base(service_pump& pump) : socket_base(pump), m_retry_timer(pump.context()) {}

bool client_socket_base::set_server_addr(unsigned short port, const std::string& ip) {
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(ip, ec);
  if (ec) return false;
  std::lock_guard<std::mutex> lock(m_addr_mutex);
  m_server = boost::asio::ip::tcp::endpoint(address, port);
  return true;
}

boost::asio::ip::tcp::endpoint client_socket_base::server_addr() const {
  std::lock_guard<std::mutex> lock(m_addr_mutex);
  return m_server;
}

void client_socket_base::start() {
  // Held weakly, so a client released before the handler runs is not connected. The client must be
  // owned by a shared_ptr, or nothing happens.
  std::weak_ptr<socket_base> weak = weak_from_this();
  boost::asio::post(strand(), [weak] {
    if (std::shared_ptr<socket_base> self = weak.lock()) static_cast<client_socket_base*>(self.get())->do_connect();
  });
}

void client_socket_base::do_connect() {
  if (m_connecting || is_connected()) return;
  m_connecting = true;
  // Also empties the send queue: messages queued while the link was down are dropped by the next
  // attempt.
  reset();
  set_status(link_status::broken);  // until connected
  boost::system::error_code ignored;
  if (lowest_layer().is_open()) lowest_layer().close(ignored);
  std::shared_ptr<socket_base> self = shared_from_this();
  lowest_layer().async_connect(server_addr(), boost::asio::bind_executor(strand(), [self](const boost::system::error_code& ec) {
                                 static_cast<client_socket_base*>(self.get())->handle_connect(ec);
                               }));
}

void client_socket_base::handle_connect(const boost::system::error_code& ec) {
  m_connecting = false;
  if (status() == link_status::force_shutting_down) return;
  if (!ec) {
    // Reading is already under way when on_connect runs, but no message is handled before it
    // returns, because the read handler waits for the strand.
    start_link();
    on_connect();
    return;
  }
  boost::system::error_code ignored;
  lowest_layer().close(ignored);
  if (!is_reconnect()) return;
  std::shared_ptr<socket_base> self = shared_from_this();
  m_retry_timer.expires_after(std::chrono::milliseconds(kReconnectIntervalMs));
  m_retry_timer.async_wait(boost::asio::bind_executor(strand(), [self](const boost::system::error_code& e) {
    auto* client = static_cast<client_socket_base*>(self.get());
    // The switch is tested again because close_reconnect may have been called during the pause.
    if (!e && client->is_reconnect() && client->status() != link_status::force_shutting_down) client->do_connect();
  }));
}

void client_socket_base::on_link_closed() {
  // A link that broke on its own is connected again while the switch is on; a forced
  // shutdown is final.
  if (status() == link_status::broken && is_reconnect()) do_connect();
}

void client_socket_base::on_shutdown_requested() {
  m_retry_timer.cancel();
  boost::system::error_code ignored;
  // The pending connect then completes with an error, and handle_connect retries if the switch is
  // still on; call close_reconnect first, as multi_client_base does.
  if (m_connecting) lowest_layer().close(ignored);
}

}  // namespace tcp
}  // namespace st_asio_wrapper
