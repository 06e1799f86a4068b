#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace st_asio_wrapper {

// An io_context with its worker threads, and the services (clients, servers) it runs.
// Starting the pump starts every registered service; stopping it shuts them down, stops
// the context and joins the threads. Handlers of the services run only on the pump's
// threads, and none runs once stop_service() has returned.
//
// Services must be destroyed before their pump. Never stop a pump from one of its own
// threads (a handler cannot wait for itself): that is refused with an error log.
class service_pump {
 public:
  class i_service {
   public:
    virtual ~i_service() = default;

   protected:
    friend class service_pump;
    virtual void init() = 0;    // the pump starts: begin working (connect, listen)
    virtual void uninit() = 0;  // the pump stops: shut down, no further reconnecting
  };

  service_pump();
  ~service_pump();
  service_pump(const service_pump&) = delete;
  service_pump& operator=(const service_pump&) = delete;

  boost::asio::io_context& context() { return m_context; }

  // Registration; a service registered while the pump runs is started at once.
  void add_service(i_service* service);
  void remove_service(i_service* service);

  // Starts `thread_num` worker threads (at least one) and every service; true at once
  // when the pump runs already.
  bool start_service(int thread_num = 1);
  // Any thread but the pump's own.
  void stop_service();
  bool is_running() const { return m_running.load(std::memory_order_acquire); }
  bool is_service_thread() const;

 private:
  boost::asio::io_context m_context;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
  mutable std::mutex m_mutex;  // services, threads and start/stop
  std::vector<i_service*> m_services;
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_running{false};
};

}  // namespace st_asio_wrapper
