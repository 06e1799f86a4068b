#pragma once

// Objects that a cycle lets go of, kept until nothing else holds them and then let go on
// the cycle hand-off's thread, so that the last reference is never dropped (and the object
// destroyed and freed) inside a cycle. The triggers that come to the hardware cycle with its
// set-points are held by the trajectory that placed them, the planner's set-point, the
// cells of the connection's buffer and the cycle's own copy, and each lets go in its own
// time (a buffer cell when the writer comes round to it again, in the writer's step, which
// the hardware cycle runs); the trajectories the planner's step has finished are held by
// the look-ahead's slots and the writer's cells as well. Taking a reference of its own as
// soon as the cycle has the object, and giving it up only once it is the last, the keep
// makes sure that this last one is never in the cycle.
//
// Threads: Keep and Step from the cycle only; the release runs on the hand-off's thread.
// Neither allocates nor waits; the hand-over takes the hand-off's short lock only.

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "safety/hand_off.h"

namespace dev {

template <class T>
class ReferenceKeep {
 public:
  static constexpr std::size_t kSlots = 256;  // objects kept at once, at most

  // Makes the hand-off's thread (not in the cycle).
  ReferenceKeep() { safety::HandOff::Instance(); }
  // Waits until a release handed on has run (bounded by the hand-off's time-out).
  ~ReferenceKeep() { safety::HandOff::Instance().WaitCarried(safety::HandOff::kCarryLimit); }
  ReferenceKeep(const ReferenceKeep&) = delete;
  ReferenceKeep& operator=(const ReferenceKeep&) = delete;

  // Takes a reference to `object`, once however often it comes. Where every slot is taken,
  // it is not kept (counted in Unkept) and whoever lets go last frees it, as without the keep.
  void Keep(const boost::shared_ptr<T>& object) {
    if (!object) return;
    std::size_t empty = kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (m_kept[i] == object) return;  // one slot each: its use count tells when it is the last
      if (!m_kept[i] && empty == kSlots) empty = i;
    }
    if (empty == kSlots) {
      m_unkept.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    m_kept[empty] = object;  // into an empty slot: lets nothing go
    ++m_kept_count;
  }
  void Keep(const std::vector<boost::shared_ptr<T>>& objects) {
    for (const boost::shared_ptr<T>& object : objects) Keep(object);
  }

  // Hands on the objects that only the keep still holds. Every cycle.
  void Step() {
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

  std::size_t Kept() const { return m_kept_count; }  // cycle only
  unsigned long long Unkept() const { return m_unkept.load(std::memory_order_relaxed); }

 private:
  void Release() {  // the hand-off's thread
    // Cleared first: what the cycle hands on from now on is either let go below or handed anew.
    m_handed.store(false, std::memory_order_release);
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (!m_full[i].load(std::memory_order_acquire)) continue;
      m_released[i].reset();
      m_full[i].store(false, std::memory_order_release);
    }
  }

  std::array<boost::shared_ptr<T>, kSlots> m_kept;  // cycle only
  std::size_t m_kept_count = 0;
  // Objects to let go: slot i holds one while m_full[i] is set (the cycle sets it, the
  // release clears it after the reset).
  std::array<boost::shared_ptr<T>, kSlots> m_released;
  std::array<std::atomic<bool>, kSlots> m_full{};
  std::atomic<bool> m_handed{false};  // a release is queued and has not begun
  bool m_pending = false;             // cycle only: slots filled since the last release was handed
  std::atomic<unsigned long long> m_unkept{0};
};

}  // namespace dev
