/*
 * Copies each notice into a ring; the reporter's thread takes them out in order and hands them to
 * the sender, either the owner's function or one built here over the alarm intake's peers.
 */
#include "alarm/cycle_notices.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "alarm/alarm_manager.h"

CycleNotices::CycleNotices(const std::string& name, AlarmManager* alarms, std::size_t capacity)
    : CycleNotices(
          name,
          [alarms](unsigned short id, unsigned short argument, const char* payload, int length) {
            AlarmManager* intake = alarms != nullptr ? alarms : AlarmManager::Instance();
            intake->Peers().SendCommand(id, argument, payload, length);
          },
          capacity) {}

CycleNotices::CycleNotices(const std::string& name, Sender send, std::size_t capacity)
    : m_send(std::move(send)), m_reporter(name, capacity, [this](const Notice& notice) { Send(notice); }) {}

bool CycleNotices::Post(unsigned short id, unsigned short argument, const void* payload, int length) noexcept {
  // A 17-byte payload is refused before it reaches the ring, so Dropped does not count it; a null
  // payload passes only with length 0.
  if (length < 0 || length > kPayload || (length > 0 && payload == nullptr)) return false;
  Notice notice{id, argument, length, {}};
  if (length > 0) std::memcpy(notice.payload, payload, static_cast<std::size_t>(length));
  // The ring takes one poster at a time, so posters queue here; filling the local notice needs no
  // lock.
  std::lock_guard<RTT::os::Mutex> hold(m_post_lock);
  return m_reporter.Post(notice);
}

void CycleNotices::Send(const Notice& notice) const {
  m_send(notice.id, notice.argument, notice.length > 0 ? reinterpret_cast<const char*>(notice.payload) : nullptr,
         notice.length);
}
