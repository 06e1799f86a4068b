#pragma once

// One connection of an interrupt number to a signal: the signal interrupt statement
// makes it and the compiler's source table keeps a copy; the interrupt component polls
// the signal and fires the number when the signal changes to the trigger value.

#include <string>

enum InterruptType : int { INTERRUPT_SIGNAL = 0 };

struct InterruptSource {
  InterruptSource() = default;
  InterruptSource(const std::string& signal, InterruptType kind, int trigger, int current, int previous)
      : m_signalName(signal), m_type(kind), m_triggerValue(trigger), m_currentValue(current),
        m_previousValue(previous) {}

  // Two sources are the same condition: same signal, kind and trigger value.
  bool operator==(const InterruptSource& o) const {
    return m_signalName == o.m_signalName && m_type == o.m_type && m_triggerValue == o.m_triggerValue;
  }
  bool operator!=(const InterruptSource& o) const { return !(*this == o); }

  // The edge test of one poll: true when the signal has just changed to the trigger
  // value (it equals the trigger value and the previous value did not); the value read
  // becomes the previous value either way. A source of another kind never fires.
  bool IsConditionSatisfied(int value) {
    if (m_type != INTERRUPT_SIGNAL) return false;
    m_currentValue = value;
    const bool edge = value == m_triggerValue && value != m_previousValue;
    m_previousValue = value;
    if (edge) m_fired = true;
    return edge;
  }

  std::string m_signalName;
  InterruptType m_type = INTERRUPT_SIGNAL;
  int m_triggerValue = 0;
  int m_currentValue = 0;
  int m_previousValue = 0;
  bool m_single = false;  // fires at most once
  bool m_safe = false;    // watched even while the task is not running continuously
  bool m_fired = false;
};
