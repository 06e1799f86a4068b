#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "alarm/alarm_manager.h"

namespace varnos {
namespace test {

// One notification as the pendant would receive it.
struct SentNotification {
  unsigned short id;
  unsigned short argument;
  std::string payload;
};

// Shared state of FakeAlarmPeers, kept by the test while the manager owns the peers.
struct FakeAlarmWorld {
  std::mutex mutex;
  std::map<std::string, ALARM_LEVEL> levels;
  std::map<std::string, ALARM_LEVEL> default_levels;  // the program's own table
  int64_t now_ns = 0;
  bool insert_fails = false;
  bool insert_busy = false;  // another program holds the database's lock
  int insert_tries = 0;      // inserts asked for
  int next_row_id = 1;
  std::vector<std::string> stored;  // see Stored()
  bool client_valid = false;
  bool send_fails = false;
  std::vector<SentNotification> sent;
  // Called on the reporting thread with each code reported, before the intake queues it.
  std::function<void(const std::string&)> on_report;
  // Called on the intake's thread with each code it stores, before the store.
  std::function<void(const std::string&)> on_insert;

  std::vector<SentNotification> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  size_t StoredCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return stored.size();
  }
  // "code argument" of each stored record ("code" without an argument), in insert order.
  std::vector<std::string> Stored() {
    std::lock_guard<std::mutex> lock(mutex);
    return stored;
  }
};

// Alarm-code table, history table, pendant and clock of the alarm intake, in memory.
class FakeAlarmPeers : public AlarmPeers {
 public:
  explicit FakeAlarmPeers(FakeAlarmWorld* world) : m_world(world) {}
  ALARM_LEVEL QueryLogLevel(const std::string& code) override {
    std::function<void(const std::string&)> on_report;
    ALARM_LEVEL level = ALARM_LEVEL_NONE;
    {
      std::lock_guard<std::mutex> lock(m_world->mutex);
      const auto it = m_world->levels.find(code);
      if (it != m_world->levels.end()) level = it->second;
      on_report = m_world->on_report;
    }
    if (on_report) on_report(code);
    return level;
  }
  ALARM_LEVEL DefaultLogLevel(const std::string& code) override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    const auto it = m_world->default_levels.find(code);
    return it == m_world->default_levels.end() ? ALARM_LEVEL_NONE : it->second;
  }
  bool RemoveRedundantRecord() override { return false; }
  AlarmStore InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id) override {
    std::function<void(const std::string&)> on_insert;
    {
      std::lock_guard<std::mutex> lock(m_world->mutex);
      on_insert = m_world->on_insert;
    }
    if (on_insert) on_insert(record->code);
    std::lock_guard<std::mutex> lock(m_world->mutex);
    ++m_world->insert_tries;
    if (m_world->insert_busy) return AlarmStore::kBusy;
    if (m_world->insert_fails) return AlarmStore::kFailed;
    m_world->stored.push_back(record->code + (record->arg.empty() ? "" : " " + record->arg));
    *id = m_world->next_row_id++;
    return AlarmStore::kStored;
  }
  bool IsMainClientValid() override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->client_valid;
  }
  bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    if (!m_world->client_valid || m_world->send_fails) return false;
    m_world->sent.push_back({id, argument, std::string(payload, static_cast<size_t>(length))});
    return true;
  }
  int64_t NowNSecs() override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->now_ns;
  }

 private:
  FakeAlarmWorld* m_world;
};

// The alarms queued in `alarms` since the last call, oldest first, each as
// "code:source:argument"; they are marked handled.
inline std::vector<std::string> TakeAlarms(AlarmManager& alarms) {
  std::vector<std::string> taken;
  while (boost::shared_ptr<AlarmRecord> r = alarms.GetFirstUnhandleAlarm()) {
    taken.push_back(r->code + ":" + std::to_string(r->source) + ":" + r->arg);
    alarms.MarkFirstAlarmAsHandled();
  }
  return taken;
}

}  // namespace test
}  // namespace varnos
