#include "IO/io_signal_monitor/output_carrier.h"

#include <rtt/Activity.hpp>

namespace io_signal {

void OutputCarrier::Then(RTT::TaskContext* component, unsigned long long steps) {
  if (component == nullptr || m_count >= kMostStages) return;
  m_stages[static_cast<std::size_t>(m_count++)] = Stage{component, steps};
}

long long OutputCarrier::StepsOf(int i) const {
  RTT::TaskContext* component = m_stages[static_cast<std::size_t>(i)].component;
  // A stopped component's activity runs no steps (a hardware component in the fault state).
  if (!component->isRunning()) return -1;
  const auto* activity = dynamic_cast<const RTT::Activity*>(component->getActivity());
  if (activity == nullptr || !activity->isPeriodic() || !activity->isRunning()) return -1;
  return static_cast<long long>(activity->getStepCount());
}

void OutputCarrier::HandedOn(OutputCarry& carry, uint32_t written) {
  carry.looked_ns.store(OutputCarry::NowNs());
  if (written == carry.carried.load()) return;
  if (written != m_write) {
    // A new write on its way (the one before gone, or overtaken while nothing waited).
    m_write = written;
    m_stage = 0;
    m_mark = m_count > 0 ? StepsOf(0) : 0;
  }
  while (m_stage < m_count) {
    const long long steps = StepsOf(m_stage);
    if (steps >= 0 && m_mark >= 0 && steps < m_mark + static_cast<long long>(m_stages[static_cast<std::size_t>(m_stage)].steps)) {
      return;
    }
    if (++m_stage < m_count) m_mark = StepsOf(m_stage);
  }
  carry.carried.store(written);
}

}  // namespace io_signal
