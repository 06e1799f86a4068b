#pragma once

// A TCP server whose links carry length-prefixed frames (ext::packer / ext::unpacker):
// it listens on one address, makes a connection object for each accepted socket, keeps
// the accepted ones in its pool, and hands every received body to the connection's
// on_msg_handle, one at a time and in order. Sends queue whole frames, so frames from
// different threads never interleave.
//
// Threads: every network step and callback runs on the service pump's threads (the
// servers of this kind run on a pump with one thread). safe_send_msg may be called from
// any thread. A connection removed from the pool stays open and served until its peer
// closes it or the server stops.

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "st_asio_wrapper/base.h"
#include "st_asio_wrapper/ext/length_packer.h"
#include "st_asio_wrapper/service_pump.h"
#include "st_asio_wrapper/tcp/client_socket.h"  // link_status

namespace st_asio_wrapper {
namespace tcp {

class length_server_base;

class length_server_socket : public std::enable_shared_from_this<length_server_socket> {
 public:
  explicit length_server_socket(service_pump& pump);
  virtual ~length_server_socket();
  length_server_socket(const length_server_socket&) = delete;
  length_server_socket& operator=(const length_server_socket&) = delete;

  boost::asio::ip::tcp::socket& lowest_layer() { return m_socket; }
  // Broken from construction until the server starts the link.
  link_status get_link_status() const { return m_status.load(); }
  bool is_connected() const { return get_link_status() == link_status::connected; }

  // Frames `body` and queues it. While more than ST_ASIO_MAX_SEND_BUF bytes wait, the
  // caller waits in steps of 50 ms (on the pump's own thread, where waiting cannot help,
  // the send is refused at once). False when the link is not connected (or stops being
  // so while waiting) or the body cannot be framed; true once the frame is queued.
  bool safe_send_msg(const std::string& body);
  std::size_t send_buffer_bytes() const { return m_out_bytes.load(); }
  // Closes the link (status force_shutdown); queued frames are dropped.
  void force_shutdown();

 protected:
  // One received body; false: the next body waits ST_ASIO_MSG_HANDLING_INTERVAL ms (the
  // refused body is not offered again).
  virtual bool on_msg_handle(const std::string& body) { return true; }
  // After a frame was written.
  virtual void on_msg_send(const std::string& body) {}

 private:
  friend class length_server_base;
  void start(length_server_base* server);
  void close(link_status status);
  void do_read();
  void do_dispatch();
  void do_write();

  service_pump& m_pump;
  boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
  boost::asio::ip::tcp::socket m_socket;
  boost::asio::steady_timer m_handle_timer;
  std::atomic<link_status> m_status{link_status::broken};
  std::atomic<length_server_base*> m_server{nullptr};  // set by start, cleared when the server stops

  ext::packer m_packer;
  ext::unpacker m_unpacker;

  std::mutex m_out_mutex;
  std::deque<std::string> m_out;  // frames waiting to be written
  std::atomic<std::size_t> m_out_bytes{0};  // queued and in flight
  bool m_writing = false;  // a write runs or is posted (under m_out_mutex)
  std::string m_current;  // strand: the frame being written

  // strand
  std::vector<char> m_read_buf;
  std::list<std::string> m_in;
  std::size_t m_in_bytes = 0;
  bool m_reading = false, m_dispatching = false;
};

class length_server_base : public service_pump::i_service {
 public:
  explicit length_server_base(service_pump& pump);
  ~length_server_base() override;

  // Listening address for the next start; empty `ip`: all IPv4 addresses. False for an
  // address that does not parse.
  bool set_server_addr(unsigned short port, const std::string& ip = std::string());
  // The bound address while listening (port 0 in set_server_addr picks a free one).
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  // Connections in the pool.
  std::size_t size() const;
  // Removes a connection from the pool without closing it.
  bool del_socket(const std::shared_ptr<length_server_socket>& socket);
  service_pump& get_service_pump() { return m_pump; }

 protected:
  virtual std::shared_ptr<length_server_socket> create_object() = 0;
  // Called on the pump thread for each accepted connection before it starts; false
  // closes it.
  virtual bool on_accept(const std::shared_ptr<length_server_socket>& socket) { return true; }
  void init() override;
  void uninit() override;

 private:
  friend class length_server_socket;
  void start_next_accept();
  void on_broken(const std::shared_ptr<length_server_socket>& socket);

  service_pump& m_pump;
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_retry_timer;
  boost::asio::ip::tcp::endpoint m_endpoint;
  mutable std::mutex m_mutex;  // pool, every connection and the bound address
  std::vector<std::shared_ptr<length_server_socket>> m_pool;
  std::vector<std::weak_ptr<length_server_socket>> m_all;
  boost::asio::ip::tcp::endpoint m_bound;
  bool m_listening = false;
};

}  // namespace tcp
}  // namespace st_asio_wrapper
