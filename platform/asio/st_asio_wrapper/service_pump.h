#pragma once

// An I/O service with threads of its own. Every connection, timer and acceptor made on a
// pump runs its handlers on the pump's threads. The I/O context is shared with the
// objects made on it, so that a connection held by another thread (a delayed answer)
// can still queue work on it after the pump has stopped; that work is then dropped.

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace st_asio_wrapper {

class service_pump {
 public:
  service_pump();
  virtual ~service_pump();
  service_pump(const service_pump&) = delete;
  service_pump& operator=(const service_pump&) = delete;

  boost::asio::io_context& context() { return *m_context; }
  const std::shared_ptr<boost::asio::io_context>& shared_context() const { return m_context; }

  // Starts `thread_num` threads running the context; nothing when already started.
  void start_service(int thread_num = 1);
  // Releases the work guard: the threads end once every queued and pending handler has
  // run. Objects on the pump must have been closed for that to happen.
  void end_service();
  // end_service(), then waits for the threads. A call from one of the pump's own threads
  // does not wait for that thread (it ends when its handler returns).
  void stop_service();
  bool is_service_started() const;
  // True while handlers may still run: started and the context has not run out of work.
  bool has_work() const;
  // True on one of this pump's threads.
  bool is_in_service_thread() const;

 private:
  void run_thread(std::shared_ptr<boost::asio::io_context> context);

  std::shared_ptr<boost::asio::io_context> m_context;
  using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::unique_ptr<work_guard> m_work;
  mutable std::mutex m_mutex;
  std::vector<std::thread> m_threads;
  bool m_started = false;
};

}  // namespace st_asio_wrapper
