#include "st_asio_wrapper/service_pump.h"

#include <glog/logging.h>

namespace st_asio_wrapper {

namespace {
thread_local const service_pump* t_current_pump = nullptr;
}  // namespace

service_pump::service_pump() : m_context(std::make_shared<boost::asio::io_context>()) {}

service_pump::~service_pump() { stop_service(); }

void service_pump::start_service(int thread_num) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_started) return;
  m_started = true;
  m_context->restart();
  m_work.reset(new work_guard(m_context->get_executor()));
  if (thread_num < 1) thread_num = 1;
  for (int i = 0; i < thread_num; ++i) m_threads.emplace_back(&service_pump::run_thread, this, m_context);
}

// The thread keeps its own reference to the context: a thread left to end by itself
// (stop_service from a handler) may outlive the pump.
void service_pump::run_thread(std::shared_ptr<boost::asio::io_context> context) {
  t_current_pump = this;
  for (;;) {
    try {
      context->run();
      break;
    } catch (const std::exception& e) {
      // A handler must not end the pump: report and go on with the next one.
      LOG(ERROR) << "service pump: handler threw: " << e.what();
    }
  }
  t_current_pump = nullptr;
}

void service_pump::end_service() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_work.reset();
}

void service_pump::stop_service() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.reset();
    threads.swap(m_threads);
    m_started = false;
  }
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else if (t.joinable()) {
      t.join();
    }
  }
}

bool service_pump::is_service_started() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_started;
}

bool service_pump::has_work() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_started && !m_context->stopped();
}

bool service_pump::is_in_service_thread() const { return t_current_pump == this; }

}  // namespace st_asio_wrapper
