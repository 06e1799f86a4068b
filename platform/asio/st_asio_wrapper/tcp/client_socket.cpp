/*
 * Runs a TCP client link as a chain of handlers on one strand, to which start, force_shutdown and
 * the send calls post their work. Received bytes pass through the unpacker into in_msgs, from
 * which handle_next offers one message at a time to the owner. Outgoing text is framed on the
 * caller's thread, queued in out_msgs and written frame by frame. A connection ends through
 * close_link, which raises gen so that late completions are recognised as stale. The state lives
 * in core, which the handlers share, so the link object may go before its last handler has run.
 */
#include "st_asio_wrapper/tcp/client_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <glog/logging.h>

namespace st_asio_wrapper {
namespace tcp {

namespace {

using boost::asio::ip::tcp;
using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Received messages waiting for their handler: reading pauses at this many bytes.
constexpr std::size_t kMaxInboundBytes = ST_ASIO_MAX_SEND_BUF;

}  // namespace

// The link's state, shared with every handler in flight so that it outlives the owner
// until the pump has finished with it. Members marked "strand" are touched only by
// handlers on the strand; `gen` counts connections, and a handler of an older one only
// clears its in-flight flag.
struct client_socket_base::core : std::enable_shared_from_this<core> {
  explicit core(boost::asio::io_context& io)
      : strand(boost::asio::make_strand(io)), socket(strand), reconnect_timer(strand), handle_timer(strand) {}

  // Declared first because members are built in this order, and the socket and both timers take
  // the strand as their executor.
  Strand strand;
  tcp::socket socket;
  boost::asio::steady_timer reconnect_timer;
  boost::asio::steady_timer handle_timer;

  // Held for the whole of a callback, so detach_callbacks waits for one running on another thread.
  // Recursive so that a callback may itself call detach_callbacks without deadlock.
  std::recursive_mutex owner_mutex;
  client_socket_base* owner = nullptr;

  mutable std::mutex config_mutex;
  tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(), 5051};
  std::shared_ptr<ext::i_packer> packer = std::make_shared<ext::prefix_suffix_packer>();
  std::shared_ptr<ext::i_unpacker> unpacker = std::make_shared<ext::prefix_suffix_unpacker>();
  std::atomic<bool> redeliver{true};
  std::atomic<bool> keep_on_unpack_error{false};

  std::atomic<link_status> status{link_status::force_shutdown};
  tcp::endpoint local, remote;  // of the current connection (config_mutex)
  bool endpoints_valid = false;
  std::atomic<bool> reconnect{false};

  std::mutex out_mutex;
  std::deque<std::string> out_msgs;
  // Bytes of the queued frames plus the one being written, framing included.
  std::atomic<std::size_t> out_bytes{0};

  // strand
  unsigned gen = 0;
  // Each operation flag stays set until its handler has run, even when the connection closed in
  // between, because the old operation may still use read_buf or writing_msg.
  bool connecting = false, reading = false, writing = false, dispatching = false;
  std::string writing_msg;
  std::array<char, ST_ASIO_MSG_BUFFER_SIZE> read_buf{};
  std::list<std::string> in_msgs;
  std::size_t in_bytes = 0;

  template <class F>
  void post(F&& f) {
    boost::asio::post(strand, std::forward<F>(f));
  }

  // --- owner callbacks (a callback that throws counts as done) -------------------------
  template <class F>
  bool call_owner(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(owner_mutex);
    // A detached owner counts as having handled the message, so handle_next drains the queue
    // instead of offering it again and again.
    if (owner == nullptr) return true;
    try {
      return f(*owner);
    } catch (const std::exception& e) {
      LOG(ERROR) << "link callback failed: " << e.what();
    } catch (...) {
      LOG(ERROR) << "link callback failed";
    }
    return true;
  }

  // --- connecting -----------------------------------------------------------------------
  void do_connect() {
    if (!reconnect || connecting || status == link_status::connected) return;
    connecting = true;
    boost::system::error_code ec;
    // async_connect opens a closed socket itself with the protocol of its target, so a change from
    // an IPv4 to an IPv6 address works on the same object.
    socket.close(ec);
    tcp::endpoint target;
    {
      std::lock_guard<std::mutex> lock(config_mutex);
      target = endpoint;
    }
    socket.async_connect(target, [self = shared_from_this(), g = gen](const boost::system::error_code& e) {
      self->on_connected(g, e);
    });
  }

  void on_connected(unsigned g, const boost::system::error_code& ec) {
    connecting = false;
    // The link was shut down during the attempt and close_link has closed the socket, so the
    // result no longer matters. A start() made meanwhile was turned away by `connecting` and gets
    // its attempt here.
    if (g != gen) return do_connect();
    if (ec) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return schedule_reconnect();
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    {
      std::lock_guard<std::mutex> lock(config_mutex);
      boost::system::error_code local_error, remote_error;
      local = socket.local_endpoint(local_error);
      remote = socket.remote_endpoint(remote_error);
      endpoints_valid = !local_error && !remote_error;
    }
    // Comes before the first read of the new connection, so that a message cut off earlier, say
    // after 60 of its 100 bytes, is not completed with bytes of the new stream.
    current_unpacker()->reset();
    // Set before on_connect, which may already send; frames it queues go out with the do_write
    // below.
    status = link_status::connected;
    call_owner([](client_socket_base& o) {
      o.on_connect();
      return true;
    });
    do_read();
    do_write();
  }

  void schedule_reconnect() {
    if (!reconnect) return;
    reconnect_timer.expires_after(std::chrono::milliseconds(ST_ASIO_RECONNECT_INTERVAL));
    reconnect_timer.async_wait([self = shared_from_this(), g = gen](const boost::system::error_code& ec) {
      // Cancelling cannot recall a wait that has expired and is already queued as a success, so
      // the generation is compared as well.
      if (!ec && g == self->gen) self->do_connect();
    });
  }

  // Ends the current connection: its pending operations complete as aborted, queued
  // sends are dropped.
  void close_link() {
    // Makes the pending handlers stale: when gen goes from 4 to 5, a read begun under 4 clears
    // `reading`, ignores its result and calls do_read for whatever connection exists by then.
    ++gen;
    {
      std::lock_guard<std::mutex> lock(config_mutex);
      endpoints_valid = false;
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    reconnect_timer.cancel();
    std::lock_guard<std::mutex> lock(out_mutex);
    // writing_msg is left alone, since an aborted write may refer to it until on_written has run.
    out_msgs.clear();
    out_bytes = 0;
  }

  // Reached from on_read or on_written, whichever fails first. close_link raises gen, so a failure
  // of the other is stale and one break gives one on_recv_error and one retry.
  void link_broken(const boost::system::error_code& ec) {
    status = link_status::broken;
    // A peer that closes its end is the ordinary end of a link, not a fault.
    if (ec == boost::asio::error::eof) {
      LOG(INFO) << "link to " << endpoint_text() << " closed by its peer";
    } else {
      LOG(WARNING) << "link to " << endpoint_text() << " broken: " << ec.message();
    }
    // Called before close_link, while endpoints_valid still holds, so the callback can ask for the
    // endpoints of the link that broke.
    call_owner([&ec](client_socket_base& o) {
      o.on_recv_error(ec);
      return true;
    });
    close_link();
    schedule_reconnect();
  }

  void do_shutdown() {
    // force_shutdown has set this already, but an on_connected that ran before this handler may
    // have put it back to connected.
    status = link_status::force_shutdown;
    close_link();
    // Only a requested shutdown discards received messages; after a broken link or an unpack error
    // they are still offered to the handler.
    in_msgs.clear();
    in_bytes = 0;
    // Ends the pause after a refused message: the wait completes with an error and clears
    // `dispatching`, so messages of a later connection are not held up.
    handle_timer.cancel();
    schedule_reconnect();
  }

  // --- receiving ------------------------------------------------------------------------
  void do_read() {
    // The limit is tested before a read, so the queue can pass it by what one read yields.
    // handle_next calls here again when a message leaves.
    if (reading || status != link_status::connected || in_bytes >= kMaxInboundBytes) return;
    reading = true;
    socket.async_read_some(boost::asio::buffer(read_buf),
                           [self = shared_from_this(), g = gen](const boost::system::error_code& ec, std::size_t n) {
                             self->on_read(g, ec, n);
                           });
  }

  void on_read(unsigned g, const boost::system::error_code& ec, std::size_t n) {
    reading = false;
    if (g != gen) return do_read();
    if (ec) return link_broken(ec);
    std::list<std::string> msgs;
    const bool ok = current_unpacker()->parse_msg(read_buf.data(), n, msgs);
    // Messages delivered along with an unpack error are counted and queued too, and are handled
    // even if the link closes below.
    for (const std::string& m : msgs) in_bytes += m.size();
    in_msgs.splice(in_msgs.end(), msgs);
    if (!ok) {
      LOG(ERROR) << "can not unpack msg.";
      call_owner([](client_socket_base& o) {
        o.on_unpack_error();
        return true;
      });
      // Read after on_unpack_error, so that callback can still choose between keeping and closing
      // the link.
      if (!keep_on_unpack_error) {
        reconnect = false;
        status = link_status::force_shutdown;
        close_link();
      }
    }
    dispatch();
    do_read();
  }

  // --- handling -------------------------------------------------------------------------
  void dispatch() {
    if (dispatching || in_msgs.empty()) return;
    dispatching = true;
    handle_next();
  }

  void handle_next() {
    if (in_msgs.empty()) {
      dispatching = false;
      return;
    }
    std::string& msg = in_msgs.front();
    // Taken before the call because the handler gets the string itself and may change its length,
    // while in_bytes was raised by the size as received.
    const std::size_t size = msg.size();
    const bool done = call_owner([&msg](client_socket_base& o) { return o.on_msg_handle(msg); });
    // With redeliver on, a refused message stays at the front and keeps the order of those behind
    // it. A handler that threw counts as done, so its message is dropped.
    if (done || !redeliver) {
      in_msgs.pop_front();
      in_bytes -= size;
      do_read();  // reading may have paused for a full inbound queue
    }
    if (done) {
      // Posted rather than looped, so that reads, writes and a shutdown waiting on the strand get
      // their turn between two messages.
      post([self = shared_from_this()] { self->handle_next(); });
      return;
    }
    handle_timer.expires_after(std::chrono::milliseconds(ST_ASIO_MSG_HANDLING_INTERVAL));
    handle_timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) {
        self->dispatching = false;
        return self->dispatch();
      }
      self->handle_next();
    });
  }

  // --- sending --------------------------------------------------------------------------
  void do_write() {
    if (writing || status != link_status::connected) return;
    {
      std::lock_guard<std::mutex> lock(out_mutex);
      if (out_msgs.empty()) return;
      // Taken out of the queue so that close_link can clear out_msgs during the write; out_bytes
      // goes on counting the frame until on_written.
      writing_msg.swap(out_msgs.front());
      out_msgs.pop_front();
    }
    writing = true;
    boost::asio::async_write(socket, boost::asio::buffer(writing_msg),
                             [self = shared_from_this(), g = gen](const boost::system::error_code& ec, std::size_t) {
                               self->on_written(g, ec);
                             });
  }

  void on_written(unsigned g, const boost::system::error_code& ec) {
    writing = false;
    if (g != gen) return do_write();
    if (ec) return link_broken(ec);
    // Clamped because the count is unsigned: 50 bytes written against 30 counted gives 0 instead
    // of wrapping round.
    out_bytes -= std::min<std::size_t>(out_bytes, writing_msg.size());
    do_write();
  }

  std::shared_ptr<ext::i_unpacker> current_unpacker() {
    std::lock_guard<std::mutex> lock(config_mutex);
    return unpacker;
  }

  // The peer: the connected one (an accepted link has no server address), else the target.
  std::string endpoint_text() {
    std::lock_guard<std::mutex> lock(config_mutex);
    const tcp::endpoint& peer = endpoints_valid ? remote : endpoint;
    return peer.address().to_string() + ":" + std::to_string(peer.port());
  }
};

client_socket_base::client_socket_base(service_pump& pump) : m_pump(pump), m_core(std::make_shared<core>(pump.context())) {
  m_core->owner = this;
}

client_socket_base::~client_socket_base() {
  // Callbacks are cut off first, because the do_shutdown posted next may run when this object is
  // gone; its handler holds core, not the link.
  detach_callbacks();
  force_shutdown(false);
}

void client_socket_base::detach_callbacks() {
  std::lock_guard<std::recursive_mutex> lock(m_core->owner_mutex);
  m_core->owner = nullptr;
}

bool client_socket_base::set_server_addr(unsigned short port, const std::string& ip) {
  boost::asio::ip::address address = boost::asio::ip::address_v4::any();
  if (!ip.empty()) {
    boost::system::error_code ec;
    address = boost::asio::ip::make_address(ip, ec);
    if (ec) {
      LOG(ERROR) << "invalid IP address " << ip << ".";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  // do_connect copies the endpoint when an attempt begins, so a change affects neither an attempt
  // in flight nor an existing connection.
  m_core->endpoint = tcp::endpoint(address, port);
  return true;
}

boost::asio::ip::tcp::endpoint client_socket_base::get_server_addr() const {
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  return m_core->endpoint;
}

void client_socket_base::start() {
  // Only the call that turns the switch on posts an attempt.
  if (m_core->reconnect.exchange(true)) return;
  m_core->post([c = m_core] { c->do_connect(); });
}

void client_socket_base::force_shutdown(bool reconnect) {
  m_core->reconnect = reconnect;
  // Set here as well as in do_shutdown, so that sends are refused before the strand gets to the
  // work.
  m_core->status = link_status::force_shutdown;
  m_core->post([c = m_core] { c->do_shutdown(); });
}

link_status client_socket_base::get_link_status() const { return m_core->status.load(); }

void client_socket_base::set_reconnect(bool on) { m_core->reconnect = on; }

bool client_socket_base::is_reconnect() const { return m_core->reconnect.load(); }

bool client_socket_base::local_endpoint(boost::asio::ip::tcp::endpoint& ep) const {
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  if (m_core->endpoints_valid) ep = m_core->local;
  return m_core->endpoints_valid;
}

bool client_socket_base::remote_endpoint(boost::asio::ip::tcp::endpoint& ep) const {
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  if (m_core->endpoints_valid) ep = m_core->remote;
  return m_core->endpoints_valid;
}

bool client_socket_base::set_keepalive(int idle_s, int interval_s, int count) {
  const int fd = m_core->socket.native_handle();
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

boost::asio::ip::tcp::socket& client_socket_base::lowest_layer() { return m_core->socket; }

void client_socket_base::start_accepted() {
  m_core->reconnect = false;
  // Connected already: what is sent from now on is written after the link has begun.
  m_core->status = link_status::connected;
  // gen is read inside the handler, on the strand, so it matches and the call is not taken for a
  // stale one.
  m_core->post([c = m_core] { c->on_connected(c->gen, boost::system::error_code()); });
}

bool client_socket_base::send_msg(const std::string& text, bool can_overflow) {
  if (!is_connected()) return false;
  std::string framed;
  if (!packer()->pack_msg(text, framed)) return false;
  return queue_framed(framed, can_overflow);
}

bool client_socket_base::queue_framed(std::string& framed, bool can_overflow) {
  {
    std::lock_guard<std::mutex> lock(m_core->out_mutex);
    // The limit is tested before the frame is added: with 10 bytes of room left, a 100-byte frame
    // is still taken and the count ends 90 above the limit.
    if (!can_overflow && m_core->out_bytes >= ST_ASIO_MAX_SEND_BUF) return false;
    m_core->out_bytes += framed.size();
    m_core->out_msgs.push_back(std::move(framed));
  }
  m_core->post([c = m_core] { c->do_write(); });
  return true;
}

std::size_t client_socket_base::send_buffer_bytes() const { return m_core->out_bytes.load(); }

bool client_socket_base::safe_send_msg(const std::string& text) {
  std::string framed;
  if (!packer()->pack_msg(text, framed)) return false;
  for (;;) {
    if (!is_connected()) return false;
    // A refusal leaves `framed` unmoved, so the text is packed once and the same frame is offered
    // in each round.
    if (queue_framed(framed, false)) return true;
    if (m_pump.is_service_thread()) {
      LOG(ERROR) << "send buffer full, message dropped";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ST_ASIO_MSG_HANDLING_INTERVAL));
  }
}

std::shared_ptr<ext::i_packer> client_socket_base::packer() const {
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  // Returns a shared pointer, so a send in progress keeps its packer alive while another thread
  // replaces it.
  return m_core->packer;
}

void client_socket_base::packer(const std::shared_ptr<ext::i_packer>& p) {
  // Null is ignored, since send_msg and safe_send_msg use the pointer without a check.
  if (!p) return;
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  m_core->packer = p;
}

std::shared_ptr<ext::i_unpacker> client_socket_base::unpacker() const {
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  return m_core->unpacker;
}

void client_socket_base::unpacker(const std::shared_ptr<ext::i_unpacker>& u) {
  if (!u) return;
  std::lock_guard<std::mutex> lock(m_core->config_mutex);
  m_core->unpacker = u;
}

void client_socket_base::redeliver_refused_msg(bool redeliver) { m_core->redeliver = redeliver; }

void client_socket_base::keep_link_on_unpack_error(bool keep) { m_core->keep_on_unpack_error = keep; }

bool client_socket_base::on_msg_handle(std::string& msg) {
  LOG(INFO) << "link message of " << msg.size() << " bytes not handled";
  return true;
}

// A pump that runs already starts the service at once, so the first connect may still use the
// default address.
single_client_base::single_client_base(service_pump& pump) : client_socket_base(pump) { pump.add_service(this); }

single_client_base::~single_client_base() { get_service_pump().remove_service(this); }

}  // namespace tcp
}  // namespace st_asio_wrapper
