#pragma once

// A log that holds the threads writing to it until released, as a log file on a stalled
// disk would: glog calls its sinks under its own lock, so while one writer is held every
// other writer of the process waits for the log too. It holds every line, or only those
// containing a text given (the others pass), each for at most a limit, so that a failing
// test never hangs; it records each line with its thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glog/logging.h>

namespace varnos {
namespace test {

class HeldLog : public google::LogSink {
 public:
  struct Line {
    std::thread::id thread;
    std::string text;
  };

  explicit HeldLog(std::string held = std::string(),
                   std::chrono::milliseconds limit = std::chrono::seconds(10))
      : m_held_text(std::move(held)), m_limit(limit) {
    google::AddLogSink(this);
  }
  ~HeldLog() override {
    Release();
    google::RemoveLogSink(this);
  }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_lines.push_back(Line{std::this_thread::get_id(), std::string(message, length)});
    m_changed.notify_all();
    if (m_lines.back().text.find(m_held_text) == std::string::npos) return;
    m_changed.wait_for(lock, m_limit, [this] { return !m_held; });
  }
  // From now on every line goes through at once.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
  }
  // Until a line containing `text` has come; false after `limit`.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
      for (const Line& l : m_lines)
        if (l.text.find(text) != std::string::npos) return true;
      return false;
    });
  }
  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  const std::string m_held_text;
  const std::chrono::milliseconds m_limit;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = true;
  std::vector<Line> m_lines;
};

// Runs `step` on a thread of its own while `log` holds every line (or while something else
// is held), then lets it go:
// Returned() tells whether the step came back before that, within `limit`. The thread stays
// (idle) until this goes, so that no thread started later takes its id in the log's lines.
class StepBesideHeldLog {
 public:
  StepBesideHeldLog(HeldLog& log, std::function<void()> step,
                    std::chrono::milliseconds limit = std::chrono::seconds(3))
      : StepBesideHeldLog([&log] { log.Release(); }, std::move(step), limit) {}
  // The same beside anything else the test holds: `release` lets it go.
  StepBesideHeldLog(const std::function<void()>& release, std::function<void()> step,
                    std::chrono::milliseconds limit = std::chrono::seconds(3))
      : m_thread([this, step = std::move(step)] {
          step();
          m_stepped.set_value();
          m_done.get_future().wait();
        }) {
    m_returned = m_stepped.get_future().wait_for(limit) == std::future_status::ready;
    release();
  }
  ~StepBesideHeldLog() {
    m_done.set_value();
    m_thread.join();
  }
  StepBesideHeldLog(const StepBesideHeldLog&) = delete;
  StepBesideHeldLog& operator=(const StepBesideHeldLog&) = delete;
  bool Returned() const { return m_returned; }
  std::thread::id Id() const { return m_thread.get_id(); }

 private:
  std::promise<void> m_stepped, m_done;
  bool m_returned = false;
  std::thread m_thread;  // last: it uses the promises
};

}  // namespace test
}  // namespace varnos
