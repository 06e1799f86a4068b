#pragma once

// A pool of client links on one pump, as a registry of named clients keeps them.

#include <memory>
#include <mutex>
#include <set>

#include "st_asio_wrapper/service_pump.h"

namespace st_asio_wrapper {
namespace tcp {

// The clients made on one pump. A client leaves the pool by force_shutdown; the pool
// releases it outside its own lock.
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
    socket->force_shutdown(false);
    std::shared_ptr<Socket> released;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sockets.find(socket);
    if (it != m_sockets.end()) {
      released = *it;
      m_sockets.erase(it);
    }
  }
  void shutdown_all() {
    std::set<std::shared_ptr<Socket>> all;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      all.swap(m_sockets);
    }
    for (const std::shared_ptr<Socket>& s : all) s->force_shutdown(false);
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
