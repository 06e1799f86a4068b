#include "dev/trigger_keep.h"

#include "safety/hand_off.h"

namespace dev {

TriggerKeep::TriggerKeep() { safety::HandOff::Instance(); }

TriggerKeep::~TriggerKeep() {
  // A release handed on (queued or under way) uses this object.
  safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit);
}

void TriggerKeep::Keep(const std::vector<boost::shared_ptr<Planning::Trigger>>& triggers) {
  std::size_t slot = 0;
  for (const boost::shared_ptr<Planning::Trigger>& trigger : triggers) {
    if (!trigger) continue;
    while (slot < kSlots && m_kept[slot]) ++slot;
    if (slot == kSlots) {
      m_unkept.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    m_kept[slot] = trigger;  // into an empty slot: lets nothing go
    ++m_kept_count;
  }
}

void TriggerKeep::Step() {
  std::size_t free_slot = 0;
  for (std::size_t i = 0; i < kSlots && m_kept_count > 0; ++i) {
    // Only the keep holds it: nobody else can take a new reference, so it stays the last.
    if (!m_kept[i] || m_kept[i].use_count() != 1) continue;
    while (free_slot < kSlots && m_full[free_slot].load(std::memory_order_acquire)) ++free_slot;
    if (free_slot == kSlots) break;  // the release has not caught up: kept for the next cycle
    m_released[free_slot].swap(m_kept[i]);
    m_full[free_slot].store(true, std::memory_order_release);
    --m_kept_count;
    m_pending = true;
  }
  if (!m_pending || m_handed.exchange(true, std::memory_order_acq_rel)) return;
  if (safety::HandOff::Instance().Hand([this] { Release(); })) {
    m_pending = false;
  } else {
    m_handed.store(false, std::memory_order_release);  // the hand-off is full: again next cycle
  }
}

void TriggerKeep::Release() {
  // Cleared first: what the cycle hands on from now on is either let go below or handed anew.
  m_handed.store(false, std::memory_order_release);
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!m_full[i].load(std::memory_order_acquire)) continue;
    m_released[i].reset();
    m_full[i].store(false, std::memory_order_release);
  }
}

}  // namespace dev
