#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "database/logic/modbus_para_manager.h"

namespace varnos {
namespace test {

// A Modbus master or slave side that records what the settings asked of it.
class FakeModbusEndpoint : public ModbusEndpoint {
 public:
  void SetConInfo(ModbusInfo& info) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = info;
    ++m_con_info_calls;
  }
  bool Start() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_starts;
    m_changed.notify_all();
    return m_start_result;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_stops;
    return true;
  }
  // Waits until Start was called `n` times; false when that did not happen in time.
  bool WaitForStarts(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_starts >= n; });
  }
  int Starts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  ModbusInfo m_info{};
  int m_con_info_calls = 0;
  int m_starts = 0;
  int m_stops = 0;
  bool m_start_result = false;
};

}  // namespace test
}  // namespace varnos
