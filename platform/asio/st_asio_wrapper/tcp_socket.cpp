/*
 * Carries framed messages over one TCP link. Received bytes go from do_read through the unpacker
 * into m_recv_msgs, and dispatch_msgs hands them to on_msg_handle one at a time. Outgoing messages
 * are packed on the caller's thread, queued under m_send_mutex and written in batches by do_send.
 * Reading, dispatching and writing run on the strand, each with a flag that admits one operation
 * of its kind; their handlers hold a shared_ptr to the link. start_link and close_link bracket a
 * link's life, and the same object can be started again afterwards.
 */
#include "st_asio_wrapper/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <glog/logging.h>

namespace st_asio_wrapper {
namespace tcp {

namespace {
// Messages gathered into one write.
constexpr std::size_t kMaxMsgsPerWrite = 64;
}  // namespace

socket_base::socket_base(service_pump& pump)
    : m_pump(pump),
      m_context(pump.shared_context()),
      m_strand(m_context->get_executor()),
      m_socket(*m_context),
      m_dispatch_timer(*m_context),
      m_packer(std::make_shared<ext::prefix_suffix_packer>()),
      m_unpacker(std::make_shared<ext::prefix_suffix_unpacker>()),
      m_read_buffer(kMsgBufferSize) {}

socket_base::~socket_base() {
  boost::system::error_code ignored;
  m_socket.close(ignored);
}

void socket_base::set_packer(std::shared_ptr<i_packer> packer) {
  std::lock_guard<std::mutex> lock(m_framing_mutex);
  m_packer = std::move(packer);
}

void socket_base::set_unpacker(std::shared_ptr<i_unpacker> unpacker) {
  std::lock_guard<std::mutex> lock(m_framing_mutex);
  m_unpacker = std::move(unpacker);
}

std::shared_ptr<i_packer> socket_base::packer() const {
  // The lock covers the pointer, not the packing. The returned reference keeps a packer alive for
  // a send in progress while set_packer replaces it, and sends on several threads may use one
  // packer at once.
  std::lock_guard<std::mutex> lock(m_framing_mutex);
  return m_packer;
}

std::shared_ptr<i_unpacker> socket_base::unpacker() const {
  std::lock_guard<std::mutex> lock(m_framing_mutex);
  return m_unpacker;
}

void socket_base::reset() {
  // Leftovers of an earlier link must not run into the next: half a frame kept by the unpacker
  // would be joined to the first bytes of the new stream.
  m_recv_msgs.clear();
  clear_send_queue();
  std::shared_ptr<i_unpacker> u = unpacker();
  if (u) u->reset();
}

// ---------------------------------------------------------------- link start and end

void socket_base::start_link() {
  {
    // Endpoints are copied so that other threads can ask for them without touching the socket. One
    // that cannot be read is stored as the unspecified endpoint and still counts as valid.
    std::lock_guard<std::mutex> lock(m_endpoint_mutex);
    boost::system::error_code ec;
    m_local = m_socket.local_endpoint(ec);
    if (ec) m_local = boost::asio::ip::tcp::endpoint();
    m_remote = m_socket.remote_endpoint(ec);
    if (ec) m_remote = boost::asio::ip::tcp::endpoint();
    m_endpoints_valid = true;
  }
  // Both must be set before do_read and do_send, which return at once on an inactive or
  // unconnected link.
  m_link_active = true;
  set_status(link_status::connected);
  do_read();
  do_send();
}

void socket_base::force_shutdown() {
  link_status s = m_status.load();
  // A failed exchange reloads s, so the test is repeated with the current status: a link that
  // breaks meanwhile stays broken.
  while (s != link_status::broken && !m_status.compare_exchange_weak(s, link_status::force_shutting_down)) {
  }
  std::weak_ptr<socket_base> weak = weak_from_this();
  boost::asio::post(m_strand, [weak] {
    if (std::shared_ptr<socket_base> self = weak.lock()) {
      self->on_shutdown_requested();
      self->close_link();
    }
  });
}

void socket_base::close_link() {
  // close_link can run more than once for a link, say when a forced shutdown follows a break;
  // was_active lets on_link_closed run only the first time. That call comes last because it may
  // start a new connection on this object.
  const bool was_active = m_link_active;
  m_link_active = false;
  {
    std::lock_guard<std::mutex> lock(m_endpoint_mutex);
    m_endpoints_valid = false;
  }
  m_dispatch_timer.cancel();
  boost::system::error_code ignored;
  if (m_socket.is_open()) {
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }
  m_recv_msgs.clear();
  clear_send_queue();
  if (was_active) on_link_closed();
}

void socket_base::on_recv_error(const boost::system::error_code& ec) {
  LOG(INFO) << "link broken/been shut down: " << ec.message();
}

void socket_base::on_unpack_error() {
  LOG(ERROR) << "can not unpack msg.";
  force_shutdown();
}

// ---------------------------------------------------------------------------- reading

void socket_base::do_read() {
  // Makes surplus calls harmless: start_link, handle_read and dispatch_msgs all call this, but
  // m_read_buffer can serve only one read at a time.
  if (m_reading || !m_link_active || status() != link_status::connected) return;
  // With no read pending, the kernel's receive buffer fills and TCP slows the peer down.
  if (m_recv_msgs.size() >= kMaxPendingMsgs) return;  // resumed by the dispatch
  std::shared_ptr<i_unpacker> u = unpacker();
  // Never reads more than the unpacker has room for: with 100 bytes free, at most 100 are read.
  // Zero room must return, as an empty read would complete at once without progress.
  const std::size_t room = std::min(m_read_buffer.size(), u ? u->free_space() : m_read_buffer.size());
  if (room == 0) return;
  m_reading = true;
  std::shared_ptr<socket_base> self = shared_from_this();
  m_socket.async_read_some(boost::asio::buffer(m_read_buffer.data(), room),
                           boost::asio::bind_executor(m_strand, [self](const boost::system::error_code& ec,
                                                                       std::size_t n) { self->handle_read(ec, n); }));
}

void socket_base::handle_read(const boost::system::error_code& ec, std::size_t n) {
  m_reading = false;
  // A read that completes after close_link belongs to a finished link and is ignored.
  if (!m_link_active) return;
  if (ec) {
    // A forced shutdown closes the link itself; only a link that broke on its own is
    // reported.
    if (status() == link_status::force_shutting_down) return;
    // Set before close_link, because on_link_closed reconnects a client only when it finds the
    // status broken.
    set_status(link_status::broken);
    on_recv_error(ec);
    close_link();
    return;
  }
  std::list<std::string> msgs;
  std::shared_ptr<i_unpacker> u = unpacker();
  const bool framed = u ? u->parse_msg(m_read_buffer.data(), n, msgs) : false;
  // Messages completed ahead of a framing error are still queued, and the first may be handled
  // before on_unpack_error runs.
  for (std::string& m : msgs) m_recv_msgs.push_back(std::move(m));
  dispatch_msgs();
  if (!framed) {
    on_unpack_error();
    return;
  }
  do_read();
}

void socket_base::dispatch_msgs() {
  if (m_dispatching || m_recv_msgs.empty() || status() != link_status::connected) return;
  // Stays set until the posted continuation or the timer clears it, so a read completing in
  // between cannot start a second handler or upset the order.
  m_dispatching = true;
  // A handler that throws leaves this true: its message counts as handled and is not offered
  // again.
  bool handled = true;
  try {
    handled = on_msg_handle(m_recv_msgs.front());
  } catch (const std::exception& e) {
    LOG(ERROR) << "message handler threw: " << e.what();
  } catch (...) {
    LOG(ERROR) << "message handler threw";
  }
  if (!m_link_active) {
    m_dispatching = false;
    return;
  }
  // With A and B waiting and A refused, A is offered again after the pause if m_redispatch_refused
  // is set; otherwise A is dropped and B comes next, also after the pause.
  if ((handled || !m_redispatch_refused) && !m_recv_msgs.empty()) m_recv_msgs.pop_front();
  // Removing a message may have brought the list below kMaxPendingMsgs, where reading had stopped.
  do_read();
  std::shared_ptr<socket_base> self = shared_from_this();
  if (handled) {
    // Posted rather than looped, so reads, writes and a shutdown get their turn on the strand
    // between messages.
    boost::asio::post(m_strand, [self] {
      self->m_dispatching = false;
      self->dispatch_msgs();
    });
    return;
  }
  m_dispatch_timer.expires_after(std::chrono::milliseconds(kMsgHandlingIntervalMs));
  // The error is ignored on purpose: when close_link cancels the timer, m_dispatching must still
  // be cleared or the next link would never dispatch.
  m_dispatch_timer.async_wait(boost::asio::bind_executor(m_strand, [self](const boost::system::error_code&) {
    self->m_dispatching = false;
    self->dispatch_msgs();
  }));
}

// ---------------------------------------------------------------------------- sending

bool socket_base::enqueue_packed(std::string&& packed) {
  {
    std::lock_guard<std::mutex> lock(m_send_mutex);
    // Tested before adding, so the total may pass the limit by one message: at exactly the limit a
    // 10-byte frame is accepted, and the next is refused. The link status is not checked; true
    // means queued, and a close or reset can still drop the message.
    if (m_send_bytes > kMaxSendBufferBytes) return false;
    m_send_bytes += packed.size();
    m_send_queue.push_back(std::move(packed));
  }
  std::weak_ptr<socket_base> weak = weak_from_this();
  boost::asio::post(m_strand, [weak] {
    if (std::shared_ptr<socket_base> self = weak.lock()) self->do_send();
  });
  return true;
}

bool socket_base::pack(const std::string& msg, std::string& packed) const {
  std::shared_ptr<i_packer> p = packer();
  if (!p) {
    packed = msg;
    return true;
  }
  return p->pack_msg(msg, packed);
}

bool socket_base::send_msg(const std::string& msg) {
  std::string packed;
  if (!pack(msg, packed)) return false;
  return enqueue_packed(std::move(packed));
}

bool socket_base::safe_send_msg(const std::string& msg) {
  std::string packed;
  if (!pack(msg, packed)) return false;
  // The status is looked at only after a refusal, so the call waits only while the queue is over
  // its limit and the link is up.
  for (;;) {
    std::string copy = packed;
    if (enqueue_packed(std::move(copy))) return true;
    // Waiting on the pump's own thread could keep the queue from ever draining.
    if (m_pump.is_in_service_thread() || !is_connected()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kMsgHandlingIntervalMs));
  }
}

std::size_t socket_base::send_buffer_bytes() const {
  std::lock_guard<std::mutex> lock(m_send_mutex);
  return m_send_bytes;
}

void socket_base::clear_send_queue() {
  std::lock_guard<std::mutex> lock(m_send_mutex);
  // Subtracts only what is queued, since handle_write still has to subtract the frames in flight.
  // With 300 bytes in flight and 200 queued, the total goes from 500 to 300 here and to 0 there.
  for (const std::string& m : m_send_queue) m_send_bytes -= m.size();
  m_send_queue.clear();
}

void socket_base::do_send() {
  if (m_writing || !m_link_active || status() != link_status::connected) return;
  {
    std::lock_guard<std::mutex> lock(m_send_mutex);
    // Takes up to kMaxMsgsPerWrite messages: 100 waiting go out as 64, then 36. The buffers only
    // point into m_in_flight, so it must stay unchanged until handle_write.
    while (!m_send_queue.empty() && m_in_flight.size() < kMaxMsgsPerWrite) {
      m_in_flight.push_back(std::move(m_send_queue.front()));
      m_send_queue.pop_front();
    }
  }
  if (m_in_flight.empty()) return;
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(m_in_flight.size());
  for (const std::string& m : m_in_flight) buffers.push_back(boost::asio::buffer(m));
  m_writing = true;
  std::shared_ptr<socket_base> self = shared_from_this();
  boost::asio::async_write(m_socket, buffers,
                           boost::asio::bind_executor(m_strand, [self](const boost::system::error_code& ec,
                                                                       std::size_t n) { self->handle_write(ec, n); }));
}

void socket_base::handle_write(const boost::system::error_code& ec, std::size_t) {
  m_writing = false;
  {
    std::lock_guard<std::mutex> lock(m_send_mutex);
    // Done for a failed write too; its frames are discarded, not queued again.
    for (const std::string& m : m_in_flight) m_send_bytes -= m.size();
  }
  m_in_flight.clear();
  if (ec) return;  // the read side reports the broken link
  do_send();
}

// -------------------------------------------------------------------------- endpoints

bool socket_base::local_endpoint(boost::asio::ip::tcp::endpoint& ep) const {
  std::lock_guard<std::mutex> lock(m_endpoint_mutex);
  if (!m_endpoints_valid) return false;
  ep = m_local;
  return true;
}

bool socket_base::remote_endpoint(boost::asio::ip::tcp::endpoint& ep) const {
  std::lock_guard<std::mutex> lock(m_endpoint_mutex);
  if (!m_endpoints_valid) return false;
  ep = m_remote;
  return true;
}

bool socket_base::set_keepalive(int idle_s, int interval_s, int count) {
  // Applies to the current descriptor only; a client opens a new one for each connection, so the
  // options must be set again. With idle 60, interval 10 and count 3, a silent peer is given up
  // after about 90 seconds. A failing call leaves the earlier options set.
  const int fd = m_socket.native_handle();
  const int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

}  // namespace tcp
}  // namespace st_asio_wrapper
