#pragma once

// What the steps, undos and stops of a test did, in order, from any thread, and a motors-on
// that records its step and its undo.

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "safety/operator_stops.h"

namespace varnos {
namespace test {

class EventRecord {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(what);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

// A motors-on for `ticket` on a thread of its own, in the order of the operator's stops: its
// step records "motors on", its undo "motors off again"; the future tells whether it was done.
inline std::future<bool> RecordedMotorsOn(safety::OperatorStops::Ticket ticket, EventRecord& record) {
  return std::async(std::launch::async, [ticket, &record] {
    return safety::OperatorStops::Run(
        ticket,
        [&record] {
          record.Add("motors on");
          return true;
        },
        [&record] { record.Add("motors off again"); });
  });
}

}  // namespace test
}  // namespace varnos
