#pragma once

// A TCP client link: connects to one server, reconnects every ST_ASIO_RECONNECT_INTERVAL
// ms while reconnecting is on, frames what it sends with its packer and hands every
// message its unpacker cuts from the stream to on_msg_handle, one at a time.
//
// Threads: every network step and every callback (on_connect, on_msg_handle, ...) runs
// on the service pump's threads, one at a time per link. The public calls may come from
// any thread; none of them blocks on the network.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "st_asio_wrapper/base.h"
#include "st_asio_wrapper/ext/packer.h"
#include "st_asio_wrapper/service_pump.h"

namespace st_asio_wrapper {
namespace tcp {

enum class link_status { connected, force_shutdown, graceful_shutdown, broken };

class client_socket_base {
 public:
  explicit client_socket_base(service_pump& pump);
  // Shuts the link down; from here on no callback reaches this object.
  virtual ~client_socket_base();
  client_socket_base(const client_socket_base&) = delete;
  client_socket_base& operator=(const client_socket_base&) = delete;

  // Server address for the next connect. An empty `ip` is the IPv4 wildcard address. An
  // address that does not parse is logged ("invalid IP address %s.") and the address
  // stays as it was (at first 127.0.0.1 port 5051); the result is then false.
  bool set_server_addr(unsigned short port, const std::string& ip = std::string());
  boost::asio::ip::tcp::endpoint get_server_addr() const;

  // Turns reconnecting on and connects (nothing when it is on already).
  void start();
  // Only the switch: whether a failed attempt or a broken link is followed by another
  // attempt. Connects nothing by itself.
  void set_reconnect(bool on);
  bool is_reconnect() const;
  // Closes the link; with `reconnect` false it stays closed until start().
  void force_shutdown(bool reconnect = false);
  bool is_connected() const { return get_link_status() == link_status::connected; }
  link_status get_link_status() const;

  // Frames `text` and queues it for sending. False, nothing queued, when the link is
  // not connected, when ST_ASIO_MAX_SEND_BUF bytes or more wait already (unless
  // `can_overflow`), or when the packer refuses the text.
  bool send_msg(const std::string& text, bool can_overflow = false);
  bool is_send_buffer_available() const { return send_buffer_bytes() < ST_ASIO_MAX_SEND_BUF; }
  std::size_t send_buffer_bytes() const;
  // As send_msg, but while the queue is full it waits in ST_ASIO_MSG_HANDLING_INTERVAL
  // steps for room; false when the link is not connected meanwhile. On a thread of the
  // link's own pump (the thread that must drain the queue) it never waits.
  bool safe_send_msg(const std::string& text);

  // Endpoints of the current connection; false while there is none.
  bool local_endpoint(boost::asio::ip::tcp::endpoint& ep) const;
  bool remote_endpoint(boost::asio::ip::tcp::endpoint& ep) const;

  std::shared_ptr<ext::i_packer> packer() const;
  void packer(const std::shared_ptr<ext::i_packer>& p);
  std::shared_ptr<ext::i_unpacker> unpacker() const;
  void unpacker(const std::shared_ptr<ext::i_unpacker>& u);

  // What follows a message that on_msg_handle refused (false): with `redeliver` it is
  // offered again after ST_ASIO_MSG_HANDLING_INTERVAL ms and later messages wait behind
  // it; without, it is dropped and the next one waits that long. Default: redeliver.
  void redeliver_refused_msg(bool redeliver);
  // What follows an unpack error ("can not unpack msg."): with `keep` the bad data is
  // discarded and the link goes on with the next message; without, the link closes and
  // stays closed until start(). Default: close.
  void keep_link_on_unpack_error(bool keep);

  service_pump& get_service_pump() { return m_pump; }

  // TCP keep-alive: idle time and probe interval [s], probe count. On the link's own
  // thread (a callback) or before the link starts.
  bool set_keepalive(int idle_s, int interval_s, int count);

  // For a server that hands out accepted connections as links: the server accepts into
  // lowest_layer() (only before the link starts), then start_accepted() begins the link
  // as if it had connected, with reconnecting off.
  boost::asio::ip::tcp::socket& lowest_layer();
  void start_accepted();

 protected:
  // One received message without its framing; true when it is done with.
  virtual bool on_msg_handle(std::string& msg);
  virtual void on_connect() {}
  virtual void on_recv_error(const boost::system::error_code& ec) {}
  virtual void on_unpack_error() {}

  // Stops callbacks into this object, waiting for one that runs. A derived class whose
  // callbacks use its own members calls it first in its destructor.
  void detach_callbacks();

 private:
  // Queues an already framed message (moved from `framed` when queued).
  bool queue_framed(std::string& framed, bool can_overflow);

  struct core;
  service_pump& m_pump;
  std::shared_ptr<core> m_core;
};

// A client that is a service of its pump: starting the pump connects it, stopping the
// pump shuts it down.
class single_client_base : public client_socket_base, public service_pump::i_service {
 public:
  explicit single_client_base(service_pump& pump);
  ~single_client_base() override;

 protected:
  void init() override { start(); }
  void uninit() override { force_shutdown(false); }
};

}  // namespace tcp
}  // namespace st_asio_wrapper
