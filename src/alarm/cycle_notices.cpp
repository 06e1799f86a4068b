#include "alarm/cycle_notices.h"

#include <cstring>
#include <mutex>

#include "alarm/alarm_manager.h"

CycleNotices::CycleNotices(const std::string& name, AlarmManager* alarms, std::size_t capacity)
    : m_alarms(alarms), m_reporter(name, capacity, [this](const Notice& notice) { Send(notice); }) {}

bool CycleNotices::Post(unsigned short id, unsigned short argument, const void* payload, int length) noexcept {
  if (length < 0 || length > kPayload || (length > 0 && payload == nullptr)) return false;
  Notice notice{id, argument, length, {}};
  if (length > 0) std::memcpy(notice.payload, payload, static_cast<std::size_t>(length));
  std::lock_guard<RTT::os::Mutex> hold(m_post_lock);
  return m_reporter.Post(notice);
}

void CycleNotices::Send(const Notice& notice) const {
  AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
  alarms->Peers().SendCommand(notice.id, notice.argument,
                              notice.length > 0 ? reinterpret_cast<const char*>(notice.payload) : nullptr,
                              notice.length);
}
