#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glog/logging.h>

namespace varnos {
namespace test {

// Collects the log lines written while alive, with their severity.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.emplace_back(severity, std::string(message, length));
  }
  // Lines of severity `s` that contain `text`.
  int Count(google::LogSeverity s, const std::string& text) const {
    std::lock_guard<std::mutex> hold(m_lock);
    int n = 0;
    for (const auto& l : m_lines)
      if (l.first == s && l.second.find(text) != std::string::npos) ++n;
    return n;
  }
  // A copy of the lines so far (other threads may log meanwhile).
  std::vector<std::pair<google::LogSeverity, std::string>> Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::pair<google::LogSeverity, std::string>> m_lines;
};

}  // namespace test
}  // namespace varnos
