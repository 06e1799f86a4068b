/*
 * Runs one io_context on a set of threads and starts and stops the registered services with it.
 * m_mutex guards the service list, the threads and the running flag. Services are not owned: their
 * init and uninit run with m_mutex held, so they must not call back into the pump's locking
 * methods.
 */
#include "st_asio_wrapper/service_pump.h"

#include <algorithm>

#include <glog/logging.h>

namespace st_asio_wrapper {

service_pump::service_pump() = default;

service_pump::~service_pump() {
  stop_service();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_services.empty()) LOG(ERROR) << "service pump destroyed before " << m_services.size() << " of its services";
}

void service_pump::add_service(i_service* service) {
  if (service == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::find(m_services.begin(), m_services.end(), service) != m_services.end()) return;
  m_services.push_back(service);
  // A service added to a running pump missed the round of init calls in start_service, so it gets
  // its own here.
  if (m_running) service->init();
}

void service_pump::remove_service(i_service* service) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_services.erase(std::remove(m_services.begin(), m_services.end(), service), m_services.end());
}

bool service_pump::start_service(int thread_num) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) return true;
  // A stopped context would make run return at once, so a second start needs this.
  m_context.restart();
  // The guard keeps run from returning while no service has work queued, so it must exist before
  // the threads start.
  m_work.reset(new boost::asio::executor_work_guard<boost::asio::io_context::executor_type>(
      boost::asio::make_work_guard(m_context)));
  m_running = true;
  for (i_service* service : m_services) service->init();
  // A thread_num of 0 or less still gives one thread.
  for (int k = 0; k < std::max(1, thread_num); ++k) {
    m_threads.emplace_back([this] {
      for (;;) {
        try {
          m_context.run();
          return;
        } catch (const std::exception& e) {
          // A handler that throws ends only its own step; the pump keeps serving.
          LOG(ERROR) << "service pump handler failed: " << e.what();
        }
      }
    });
  }
  return true;
}

void service_pump::stop_service() {
  // A pump thread would wait for itself in join. The check takes m_mutex itself, so it has to come
  // before the lock below.
  if (is_service_thread()) {
    LOG(ERROR) << "service pump stopped from its own thread: refused";
    return;
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) return;
    for (i_service* service : m_services) service->uninit();
    // Without the guard the context stops by itself once its last handler is done, which ends the
    // wait below before the 100 ms are up.
    m_work.reset();
    m_running = false;
    // The threads are joined outside the lock, so a handler still running can take m_mutex without
    // blocking the shutdown.
    threads.swap(m_threads);
  }
  // Let the shut-down handlers run, then end what is still waiting (timers, connects).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!m_context.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_context.stop();
  for (std::thread& t : threads) t.join();
}

bool service_pump::is_service_thread() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::thread::id self = std::this_thread::get_id();
  for (const std::thread& t : m_threads) {
    if (t.get_id() == self) return true;
  }
  return false;
}

}  // namespace st_asio_wrapper
