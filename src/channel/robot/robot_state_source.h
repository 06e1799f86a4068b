#pragma once

#include <atomic>

#include <rtt/internal/DataSource.hpp>

#include "channel/robot/robot_state.h"

// The value behind a robot unit's "robot_state". The fault state (ROBOT_ERROR) has a
// cause that only a restart on sound data removes (a damaged database, the default
// parameter set, a bus that failed or went down), so once the state is ROBOT_ERROR it
// stays: every write of another state is refused and logged, whichever component or
// client makes it. Reads and writes are atomic.
class RobotStateSource : public RTT::internal::AssignableDataSource<int> {
 public:
  explicit RobotStateSource(int initial) : m_state(initial) {}

  int get() const override { return m_state.load(); }
  int value() const override { return get(); }
  const int& rvalue() const override;
  void set(const int& state) override;
  // The state is written by value only, so that the fault state holds: what is written
  // through this reference is lost.
  int& set() override;

 private:
  std::atomic<int> m_state;
  std::atomic<unsigned> m_refused{0};
  mutable int m_copy = 0;
};
