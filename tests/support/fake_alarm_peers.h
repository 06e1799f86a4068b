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
  bool insert_busy = false;        // another program holds the database's lock
  bool insert_unwritable = false;  // the database takes no writes (a full disk, say)
  bool in_use = false;             // another thread uses the connection: a store at once is refused
  int insert_tries = 0;            // inserts asked for
  int next_row_id = 1;
  std::vector<std::string> stored;  // see Stored()
  std::vector<StoredAlarm> rows;    // the history's rows
  std::string waiting_path;         // the file of the waiting alarms ("" none)
  bool client_valid = false;
  bool send_fails = false;
  std::vector<SentNotification> sent;
  // What the intake asked of the database and the pendant, in order: "try <code> <arg>"
  // (a store that waits for nothing), "store <code> <arg>" (one that may wait) and
  // "sent <code> <arg>".
  std::vector<std::string> events;
  // Called on the reporting thread with each code reported, before the intake queues it.
  std::function<void(const std::string&)> on_report;
  // Called on the intake's thread with each code it stores, before the store.
  std::function<void(const std::string&)> on_insert;
  // Called on the intake's thread before each send to the pendant (a pendant that takes
  // nothing holds it there).
  std::function<void()> on_send;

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
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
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
  AlarmStore InsertSystemLogRecord(boost::shared_ptr<AlarmRecord> record, int* id, bool at_once) override {
    std::function<void(const std::string&)> on_insert;
    {
      std::lock_guard<std::mutex> lock(m_world->mutex);
      on_insert = m_world->on_insert;
    }
    if (on_insert) on_insert(record->code);
    std::lock_guard<std::mutex> lock(m_world->mutex);
    const std::string text = record->code + (record->arg.empty() ? "" : " " + record->arg);
    m_world->events.push_back((at_once ? "try " : "store ") + text);
    ++m_world->insert_tries;
    if (at_once && m_world->in_use) return AlarmStore::kInUse;
    if (m_world->insert_busy) return AlarmStore::kBusy;
    if (m_world->insert_unwritable) return AlarmStore::kUnwritable;
    if (m_world->insert_fails) return AlarmStore::kFailed;
    m_world->stored.push_back(text);
    *id = m_world->next_row_id++;
    m_world->rows.push_back(StoredAlarm{*id, record->code, record->time, record->arg});
    return AlarmStore::kStored;
  }
  bool HistoryAfter(int after, std::vector<StoredAlarm>* rows) override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    rows->clear();
    for (const StoredAlarm& row : m_world->rows) {
      if (row.id > after) rows->push_back(row);
    }
    return true;
  }
  std::string WaitingAlarmsPath() override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->waiting_path;
  }
  bool IsMainClientValid() override {
    std::lock_guard<std::mutex> lock(m_world->mutex);
    return m_world->client_valid;
  }
  bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) override {
    std::function<void()> on_send;
    {
      std::lock_guard<std::mutex> lock(m_world->mutex);
      on_send = m_world->on_send;
    }
    if (on_send) on_send();
    std::lock_guard<std::mutex> lock(m_world->mutex);
    if (!m_world->client_valid || m_world->send_fails) return false;
    m_world->sent.push_back({id, argument, std::string(payload, static_cast<size_t>(length))});
    // "<row>$<code>$<source>$<arg>" as "sent <code> <arg>".
    const std::string& text = m_world->sent.back().payload;
    const size_t code = text.find('$') + 1;
    const size_t source = text.find('$', code);
    const size_t arg = text.find('$', source + 1) + 1;
    m_world->events.push_back("sent " + text.substr(code, source - code) +
                              (arg < text.size() ? " " + text.substr(arg) : ""));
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
