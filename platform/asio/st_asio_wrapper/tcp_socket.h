#pragma once

// One framed TCP connection on a service pump. Its handlers (reads, the dispatch of
// received messages, writes, timers) run one at a time on the connection's strand.
//
// Receiving: the unpacker cuts the stream into messages, which are offered one at a time,
// in arrival order, to on_msg_handle. A handler returning false makes the connection wait
// kMsgHandlingIntervalMs before the next message; the refused message is dropped, or
// offered again when set_redispatch_refused(true). Reading pauses while kMaxPendingMsgs
// messages wait to be handled.
//
// Sending: send_msg packs the message and queues it (sent when the link is connected and
// idle); it refuses at once while more than kMaxSendBufferBytes wait. safe_send_msg waits
// for room in kMsgHandlingIntervalMs steps, but never on a thread of the connection's own
// pump (the thread that would have to drain the queue): there it answers like send_msg.
//
// Links end in two ways: on their own (peer closed, network broken: on_recv_error, or a
// framing error: on_unpack_error) or by force_shutdown. A forced shutdown calls neither.

#include <atomic>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "st_asio_wrapper/packer.h"
#include "st_asio_wrapper/service_pump.h"

namespace st_asio_wrapper {

constexpr std::size_t kMaxSendBufferBytes = 1048575;  // queue full above this
constexpr int kMsgHandlingIntervalMs = 50;
constexpr std::size_t kMaxPendingMsgs = 1024;

namespace tcp {

enum class link_status { connected, force_shutting_down, graceful_shutting_down, broken };

class socket_base : public std::enable_shared_from_this<socket_base> {
 public:
  explicit socket_base(service_pump& pump);
  virtual ~socket_base();
  socket_base(const socket_base&) = delete;
  socket_base& operator=(const socket_base&) = delete;

  service_pump& get_service_pump() { return m_pump; }
  boost::asio::ip::tcp::socket& lowest_layer() { return m_socket; }

  // Framing; the defaults frame by a CR suffix. Set before the link starts.
  void set_packer(std::shared_ptr<i_packer> packer);
  void set_unpacker(std::shared_ptr<i_unpacker> unpacker);
  std::shared_ptr<i_packer> packer() const;
  std::shared_ptr<i_unpacker> unpacker() const;
  void set_redispatch_refused(bool on) { m_redispatch_refused = on; }

  // Any thread. False when the queue is full or the message cannot be packed.
  bool send_msg(const std::string& msg);
  // Any thread; see the class comment. False also when the link is not connected while
  // it would have to wait.
  bool safe_send_msg(const std::string& msg);
  // Bytes queued and not yet written.
  std::size_t send_buffer_bytes() const;

  link_status status() const { return m_status.load(); }
  bool is_connected() const { return status() == link_status::connected; }
  // Any thread: closes the link at once (status force_shutting_down unless it already
  // broke); queued messages are dropped.
  void force_shutdown();

  // Endpoints of the current link; false when they cannot be read (not connected).
  bool local_endpoint(boost::asio::ip::tcp::endpoint& ep) const;
  bool remote_endpoint(boost::asio::ip::tcp::endpoint& ep) const;
  // TCP keep-alive with the idle time and probe interval in seconds and the probe count.
  bool set_keepalive(int idle_s, int interval_s, int count);

 protected:
  // Called before a connection object starts a (new) link: empties the queues and the
  // unpacker. Overrides call it.
  virtual void reset();
  virtual bool on_msg_handle(std::string& msg) { return true; }
  // The link broke on its own; the socket is still open while this runs.
  virtual void on_recv_error(const boost::system::error_code& ec);
  // The unpacker refused the stream. Default: log and force_shutdown.
  virtual void on_unpack_error();
  // After the link ended, whatever the cause (strand).
  virtual void on_link_closed() {}
  // Strand, at a forced shutdown, before the link is closed: connection objects cancel
  // what else they have pending (a connect attempt, a reconnect timer).
  virtual void on_shutdown_requested() {}

  // Strand: marks the link connected and starts reading and sending.
  void start_link();
  boost::asio::strand<boost::asio::io_context::executor_type>& strand() { return m_strand; }
  std::shared_ptr<boost::asio::io_context> context_ref() const { return m_context; }
  void set_status(link_status s) { m_status.store(s); }

 private:
  void do_read();
  void handle_read(const boost::system::error_code& ec, std::size_t n);
  void dispatch_msgs();
  void do_send();
  void handle_write(const boost::system::error_code& ec, std::size_t n);
  void close_link();
  void clear_send_queue();
  bool pack(const std::string& msg, std::string& packed) const;
  bool enqueue_packed(std::string&& packed);

  service_pump& m_pump;
  std::shared_ptr<boost::asio::io_context> m_context;
  boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
  boost::asio::ip::tcp::socket m_socket;
  boost::asio::steady_timer m_dispatch_timer;
  std::atomic<link_status> m_status{link_status::broken};

  mutable std::mutex m_framing_mutex;
  std::shared_ptr<i_packer> m_packer;
  std::shared_ptr<i_unpacker> m_unpacker;
  bool m_redispatch_refused = false;

  mutable std::mutex m_endpoint_mutex;
  boost::asio::ip::tcp::endpoint m_local;
  boost::asio::ip::tcp::endpoint m_remote;
  bool m_endpoints_valid = false;

  // Strand only.
  bool m_link_active = false;
  std::vector<char> m_read_buffer;
  std::deque<std::string> m_recv_msgs;
  bool m_reading = false;
  bool m_dispatching = false;
  bool m_writing = false;
  std::vector<std::string> m_in_flight;

  mutable std::mutex m_send_mutex;
  std::deque<std::string> m_send_queue;
  std::size_t m_send_bytes = 0;
};

}  // namespace tcp
}  // namespace st_asio_wrapper
