/*
 * Accepts TCP connections and exchanges length-framed messages over them. The server keeps one
 * accept pending, offers each new socket to on_accept and starts those it takes. A connection
 * works on its own strand: do_read fills m_in, do_dispatch handles one body at a time, and
 * do_write empties the queue that safe_send_msg fills from other threads. Whatever ends a
 * connection goes through close, which tells the server to drop it from its pool. Stopping closes
 * the acceptor and the connections on the pump while the stopping thread waits.
 */
#include "st_asio_wrapper/tcp/length_server.h"

#include <glog/logging.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <thread>

namespace st_asio_wrapper {
namespace tcp {

namespace {
using boost::asio::ip::tcp;
// Received bodies waiting for their handler: reading pauses at this many bytes.
constexpr std::size_t kMaxInboundBytes = ST_ASIO_MAX_SEND_BUF;
// Without a pause, a lasting accept failure such as running out of file descriptors would be
// retried in a tight loop.
constexpr int kAcceptRetryMs = 500;
// True while this thread runs a connection's message handler: a send from there cannot
// wait for the writes that only this thread would run.
thread_local bool t_in_handler = false;
}  // namespace

// --- connection -------------------------------------------------------------------------

length_server_socket::length_server_socket(service_pump& pump)
    : m_pump(pump),
      m_strand(boost::asio::make_strand(pump.context())),
      m_socket(m_strand),
      m_handle_timer(m_strand),
      m_read_buf(ST_ASIO_MSG_BUFFER_SIZE) {}

length_server_socket::~length_server_socket() = default;

void length_server_socket::start(length_server_base* server) {
  // Set before the status and the first read, so that a connection that breaks at once can already
  // report to the server.
  m_server = server;
  m_status = link_status::connected;
  boost::asio::post(m_strand, [self = shared_from_this()] { self->do_read(); });
}

void length_server_socket::force_shutdown() {
  boost::asio::post(m_strand, [self = shared_from_this()] { self->close(link_status::force_shutdown); });
}

// On the strand.
void length_server_socket::close(link_status status) {
  // Only the change from connected goes through, so the first reason wins and on_broken is called
  // once, even when a read and a write fail together.
  link_status expected = link_status::connected;
  if (!m_status.compare_exchange_strong(expected, status)) return;  // closed already, or never started
  boost::system::error_code ignored;
  m_socket.shutdown(tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
  m_handle_timer.cancel();
  {
    // m_writing is not touched here: a write in flight still owns m_current, and its handler
    // clears the flag.
    std::lock_guard<std::mutex> lock(m_out_mutex);
    m_out.clear();
    m_out_bytes = 0;
  }
  if (length_server_base* server = m_server.load()) server->on_broken(shared_from_this());
}

void length_server_socket::do_read() {
  // One read at a time, since all share m_read_buf. A full inbound queue pauses reading, which in
  // time makes the peer's TCP wait; do_dispatch resumes it.
  if (!is_connected() || m_reading || m_in_bytes > kMaxInboundBytes) return;
  m_reading = true;
  m_socket.async_read_some(boost::asio::buffer(m_read_buf),
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                             self->m_reading = false;
                             if (ec) {
                               self->close(link_status::broken);
                               return;
                             }
                             std::list<std::string> bodies;
                             // Once the framing is wrong, the start of the next frame is unknown,
                             // so the connection closes. Bodies cut from the same read are dropped
                             // with it.
                             if (!self->m_unpacker.parse_msg(self->m_read_buf.data(), n, bodies)) {
                               self->close(link_status::force_shutdown);
                               return;
                             }
                             for (auto& b : bodies) self->m_in_bytes += b.size();
                             self->m_in.splice(self->m_in.end(), bodies);
                             self->do_dispatch();
                             self->do_read();
                           });
}

void length_server_socket::do_dispatch() {
  // Bodies still queued when the connection closes are not handled.
  if (m_dispatching || m_in.empty() || !is_connected()) return;
  m_dispatching = true;
  std::string body = std::move(m_in.front());
  // The body leaves the queue before its handler runs, so a refused one is not offered again;
  // false only delays the next by ST_ASIO_MSG_HANDLING_INTERVAL ms.
  m_in.pop_front();
  m_in_bytes -= body.size();
  // Stays true when the handler throws, so the next body follows without a delay.
  bool done = true;
  t_in_handler = true;
  try {
    done = on_msg_handle(body);
  } catch (const std::exception& e) {
    LOG(ERROR) << "message handler failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << "message handler failed";
  }
  // Placed after the try block so that a handler that threw also clears the mark; the thread goes
  // on to serve other connections.
  t_in_handler = false;
  auto next = [self = shared_from_this()] {
    self->m_dispatching = false;
    self->do_dispatch();
    self->do_read();  // reading may have paused on a full inbound queue
  };
  if (done) {
    boost::asio::post(m_strand, next);
  } else {
    m_handle_timer.expires_after(std::chrono::milliseconds(ST_ASIO_MSG_HANDLING_INTERVAL));
    // The error is ignored on purpose: when close cancels the wait, `next` must still clear
    // m_dispatching, and the status check then stops it.
    m_handle_timer.async_wait([next](const boost::system::error_code&) { next(); });
  }
}

bool length_server_socket::safe_send_msg(const std::string& body) {
  std::string frame;
  if (!m_packer.pack_msg(body, frame)) return false;
  // Waits while more than the limit is queued. The new frame is not part of the test, so the count
  // can pass the limit by that frame, or by several when threads send at once.
  while (m_out_bytes.load() > ST_ASIO_MAX_SEND_BUF) {
    if (!is_connected()) return false;
    if (t_in_handler) {
      LOG(ERROR) << "send buffer full, message dropped";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::lock_guard<std::mutex> lock(m_out_mutex);
  // Checked again under the lock: close changes the status before it clears the queue under the
  // same mutex, so a frame is either refused here or removed there, and none is left behind.
  if (!is_connected()) return false;
  m_out_bytes += frame.size();
  m_out.push_back(std::move(frame));
  // do_write clears m_writing under this mutex when it finds the queue empty, so a frame pushed
  // here is either seen by the running chain or starts a new one.
  if (!m_writing) {
    m_writing = true;
    boost::asio::post(m_strand, [self = shared_from_this()] { self->do_write(); });
  }
  return true;
}

void length_server_socket::do_write() {
  {
    std::lock_guard<std::mutex> lock(m_out_mutex);
    if (m_out.empty() || !is_connected()) {
      m_writing = false;
      return;
    }
    // The frame being written is the strand's own: closing the link may drop the queue
    // while the write is in flight.
    m_current = std::move(m_out.front());
    m_out.pop_front();
  }
  boost::asio::async_write(m_socket, boost::asio::buffer(m_current),
                           [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                             if (ec || !self->is_connected()) {  // closed meanwhile: the count was reset
                               {
                                 std::lock_guard<std::mutex> lock(self->m_out_mutex);
                                 self->m_writing = false;
                               }
                               self->close(link_status::broken);
                               return;
                             }
                             // Lowered only after the write, so the count includes the frame in
                             // flight.
                             self->m_out_bytes -= self->m_current.size();
                             // The callback gets the body alone, with the length head cut off.
                             self->on_msg_send(self->m_current.substr(ext::kLengthHeadBytes));
                             self->do_write();
                           });
}

// --- server -----------------------------------------------------------------------------

length_server_base::length_server_base(service_pump& pump)
    : m_pump(pump),
      m_acceptor(pump.context()),
      m_retry_timer(pump.context()),
      m_endpoint(boost::asio::ip::address_v4::any(), 5050) {
  m_pump.add_service(this);
}

length_server_base::~length_server_base() { m_pump.remove_service(this); }

bool length_server_base::set_server_addr(unsigned short port, const std::string& ip) {
  boost::system::error_code ec;
  const auto address =
      ip.empty() ? boost::asio::ip::address(boost::asio::ip::address_v4::any()) : boost::asio::ip::make_address(ip, ec);
  if (ec) {
    LOG(ERROR) << "invalid IP address " << ip << ".";
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // init copies this when the pump starts, so a change while listening waits for the next start.
  m_endpoint = tcp::endpoint(address, port);
  return true;
}

tcp::endpoint length_server_base::local_endpoint() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bound;
}

std::size_t length_server_base::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pool.size();
}

// Takes the connection out of the pool without closing it; its pending handlers keep it alive, and
// uninit still reaches it through m_all.
bool length_server_base::del_socket(const std::shared_ptr<length_server_socket>& socket) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
    if (*it == socket) {
      m_pool.erase(it);
      return true;
    }
  }
  return false;
}

void length_server_base::on_broken(const std::shared_ptr<length_server_socket>& socket) { del_socket(socket); }

void length_server_base::init() {
  boost::asio::post(m_pump.context(), [this] {
    tcp::endpoint endpoint;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      endpoint = m_endpoint;
    }
    boost::system::error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    // Each step runs only if the one before succeeded, so `ec` holds the first failure. The server
    // then stays closed until init is called again.
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
      LOG(ERROR) << "listen on " << endpoint << " failed: " << ec.message();
      boost::system::error_code ignored;
      m_acceptor.close(ignored);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Asked from the acceptor because port 0 lets the system choose, and only the bound socket
      // knows the real port.
      m_bound = m_acceptor.local_endpoint(ec);
      m_listening = true;
    }
    start_next_accept();
  });
}

void length_server_base::uninit() {
  // Runs on the stopping thread while the pump still runs: close everything on the pump.
  std::promise<void> done;
  auto finished = done.get_future();
  // `done` can be captured by reference because this call stays on the stack until the handler has
  // signalled it.
  boost::asio::post(m_pump.context(), [this, &done] {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_retry_timer.cancel();
    std::vector<std::shared_ptr<length_server_socket>> all;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_listening = false;
      // The weak list is used instead of the pool because it also holds connections that
      // del_socket removed while they were still open.
      for (auto& w : m_all)
        if (auto s = w.lock()) all.push_back(s);
      m_all.clear();
      m_pool.clear();
    }
    for (auto& s : all) {
      // Cleared before the shutdown is posted, so that close finds no server to call, which may be
      // gone by then.
      s->m_server = nullptr;
      s->force_shutdown();
    }
    done.set_value();
  });
  finished.wait();  // the pump refuses to be stopped from its own threads
}

void length_server_base::start_next_accept() {
  // A fresh socket for each accept; the handler's copy of the pointer keeps it alive until the
  // accept completes.
  auto socket = create_object();
  m_acceptor.async_accept(socket->lowest_layer(), [this, socket](const boost::system::error_code& ec) {
    // Closing the acceptor in uninit ends the chain here, with no new accept.
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      LOG(ERROR) << "accept failed: " << ec.message();
      m_retry_timer.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
      m_retry_timer.async_wait([this](const boost::system::error_code& e) {
        if (!e) start_next_accept();
      });
      return;
    }
    bool accepted = false;
    try {
      accepted = on_accept(socket);
    } catch (const std::exception& e) {
      LOG(ERROR) << "accept handler failed: " << e.what();
    }
    if (accepted) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pool.push_back(socket);
        // Drops entries of destroyed connections, so the list does not grow with each connection
        // ever accepted: of 3 entries with 2 expired, 1 stays and the new one makes 2.
        m_all.erase(std::remove_if(m_all.begin(), m_all.end(), [](const auto& w) { return w.expired(); }), m_all.end());
        m_all.push_back(socket);
      }
      // Started only after it is in the pool; a connection that broke sooner would be removed
      // before it was added and then stay there.
      socket->start(this);
    } else {
      boost::system::error_code ignored;
      // Closed directly, because close() does nothing for a connection that was never started.
      socket->lowest_layer().close(ignored);
    }
    start_next_accept();
  });
}

}  // namespace tcp
}  // namespace st_asio_wrapper
