#pragma once

// The triggers that come to a hardware cycle with its set-points, kept until nothing else
// holds them and then let go on the cycle hand-off's thread. A trigger is held by the
// trajectory that placed it, the planner's set-point, the cells of the connection's buffer
// and the cycle's own copy, and each of them lets go in its own time (a buffer cell when the
// writer comes round to it again, in the writer's step, which the hardware cycle runs); the
// last one to let go destroys the trigger and frees its action and texts. Taking a reference
// of its own as soon as a set-point is read, and giving it up only once it is the last, the
// keep makes sure that this last one is never inside a cycle.
//
// Threads: Keep and Step from the cycle only; the release runs on the hand-off's thread.
// Neither allocates nor waits; the hand-over takes the hand-off's short lock only.

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "planning/trigger.h"

namespace dev {

class TriggerKeep {
 public:
  static constexpr std::size_t kSlots = 256;  // triggers kept at once, at most

  // Makes the hand-off's thread (not in the cycle).
  TriggerKeep();
  // Waits until a release handed on has run (bounded by the hand-off's time-out).
  ~TriggerKeep();
  TriggerKeep(const TriggerKeep&) = delete;
  TriggerKeep& operator=(const TriggerKeep&) = delete;

  // Takes a reference to each trigger of a set-point just read. Where every slot is taken,
  // a trigger is not kept (counted in Unkept).
  void Keep(const std::vector<boost::shared_ptr<Planning::Trigger>>& triggers);
  // Hands on the triggers that only the keep still holds. Every cycle.
  void Step();

  std::size_t Kept() const { return m_kept_count; }  // cycle only
  unsigned long long Unkept() const { return m_unkept.load(std::memory_order_relaxed); }

 private:
  void Release();  // the hand-off's thread

  std::array<boost::shared_ptr<Planning::Trigger>, kSlots> m_kept;  // cycle only
  std::size_t m_kept_count = 0;
  // Triggers to let go: slot i holds one while m_full[i] is set (the cycle sets it, the
  // release clears it after the reset).
  std::array<boost::shared_ptr<Planning::Trigger>, kSlots> m_released;
  std::array<std::atomic<bool>, kSlots> m_full{};
  std::atomic<bool> m_handed{false};  // a release is queued and has not begun
  bool m_pending = false;             // cycle only: slots filled since the last release was handed
  std::atomic<unsigned long long> m_unkept{0};
};

}  // namespace dev
