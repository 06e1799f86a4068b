/*
 * Runs the accept side of a TCP server. init opens the acceptor and posts a fixed number of accept
 * chains to the strand; each completed accept offers its connection to on_accept, pools and starts
 * it or closes it, then issues the next accept. A failed accept joins a shared pause instead, and
 * closing the acceptor ends the chains. Once listening, the acceptor, retry timer and retry count
 * are used on the strand, while the pool and the bound address are guarded by m_mutex because
 * other threads read them.
 */
#include "st_asio_wrapper/tcp/server_socket.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <glog/logging.h>

#include <chrono>

namespace st_asio_wrapper {
namespace tcp {

namespace {
constexpr int kAcceptRetryMs = 500;
}  // namespace

server_base::server_base(service_pump& pump)
    : m_pump(pump), m_strand(pump.context().get_executor()), m_acceptor(pump.context()), m_retry_timer(m_strand) {}

server_base::~server_base() {
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
}

// m_addr changes only after a successful parse, and init reads it, so a new address takes effect
// at the next start.
bool server_base::set_server_addr(unsigned short port, const std::string& ip) {
  boost::system::error_code ec;
  const boost::asio::ip::address address =
      ip.empty() ? boost::asio::ip::address(boost::asio::ip::address_v4::any()) : boost::asio::ip::make_address(ip, ec);
  if (ec) return false;
  m_addr = boost::asio::ip::tcp::endpoint(address, port);
  return true;
}

void server_base::init() {
  boost::system::error_code ec;
  // Each step runs only while ec is clear, so the log names the first failure. Closing the
  // acceptor afterwards lets a later init open it again.
  m_acceptor.open(m_addr.protocol(), ec);
  if (!ec) m_acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (!ec) m_acceptor.bind(m_addr, ec);
  if (!ec) m_acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    LOG(ERROR) << "server cannot listen on " << m_addr << ": " << ec.message();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    return;
  }
  {
    // Asked from the acceptor because m_addr may hold port 0. It is stored before m_listening
    // turns true, so whoever sees the server listening also finds the address.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bound = m_acceptor.local_endpoint(ec);
  }
  m_listening.store(true);
  boost::asio::post(m_strand, [this] {
    for (int i = 0; i < async_accept_num(); ++i) do_accept();
  });
}

void server_base::uninit() {
  m_listening.store(false);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bound = boost::asio::ip::tcp::endpoint();
  }
  // Posted because an acceptor must not be closed on one thread while an accept is being issued on
  // another.
  boost::asio::post(m_strand, [this] {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_retry_timer.cancel();
  });
  close_all_links();
}

boost::asio::ip::tcp::endpoint server_base::local_endpoint() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bound;
}

void server_base::do_accept() {
  if (!m_acceptor.is_open()) return;
  std::shared_ptr<server_socket_base> socket = create_object();
  m_acceptor.async_accept(socket->lowest_layer(),
                          boost::asio::bind_executor(m_strand, [this, socket](const boost::system::error_code& ec) {
                            // Closing the acceptor cancels the pending accepts; each chain ends
                            // here, without a log entry or a retry.
                            if (ec == boost::asio::error::operation_aborted) return;
                            if (ec) {
                              LOG(ERROR) << "server accept failed: " << ec.message();
                              retry_accept_later();
                              return;
                            }
                            if (accept_link(socket)) {
                              {
                                // The link enters the pool before it starts: one that breaks at
                                // once calls del_socket, which has to find it there.
                                std::lock_guard<std::mutex> lock(m_mutex);
                                m_links.insert(socket);
                              }
                              socket->start_accepted();
                            } else {
                              boost::system::error_code ignored;
                              socket->lowest_layer().close(ignored);
                            }
                            do_accept();
                          }));
}

bool server_base::accept_link(const std::shared_ptr<server_socket_base>& socket) {
  // An exception let through here would leave the completion handler before do_accept, and this
  // accept chain would be lost.
  try {
    return on_accept(socket);
  } catch (const std::exception& e) {
    LOG(ERROR) << "server accept handler failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << "server accept handler failed";
  }
  return false;
}

void server_base::retry_accept_later() {
  // Counts the chains that wait. If three accepts fail within one pause, the first arms the timer,
  // the others raise the count to 3, and the timer restarts three chains.
  if (m_accepts_to_retry++ > 0) return;  // the pause runs already
  m_retry_timer.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
  m_retry_timer.async_wait(boost::asio::bind_executor(m_strand, [this](const boost::system::error_code& ec) {
    const int accepts = m_accepts_to_retry;
    // Reset even when the wait was cancelled; a count left above zero would keep later failures
    // from arming the timer.
    m_accepts_to_retry = 0;
    if (ec) return;
    for (int i = 0; i < accepts; ++i) do_accept();
  }));
}

void server_base::close_all_links() {
  std::set<std::shared_ptr<server_socket_base>> links;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Emptied under the lock but shut down outside it, since del_socket takes the same mutex. A
    // link swapped out here is no longer found by del_socket.
    links.swap(m_links);
  }
  for (const std::shared_ptr<server_socket_base>& s : links) s->force_shutdown(false);
}

bool server_base::del_socket(const server_socket_base* socket) {
  std::shared_ptr<server_socket_base> released;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
      if (it->get() == socket) {
        released = *it;
        m_links.erase(it);
        break;
      }
    }
  }
  if (!released) return false;
  release_later(std::move(released));
  return true;
}

void server_base::release_later(std::shared_ptr<server_socket_base> link) {
  // The handler body is empty: destroying the handler drops the reference. post never runs it
  // inside the calling function.
  boost::asio::post(m_strand, [released = std::move(link)] {});
}

std::size_t server_base::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_links.size();
}

}  // namespace tcp
}  // namespace st_asio_wrapper
