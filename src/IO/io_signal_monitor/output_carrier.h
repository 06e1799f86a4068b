#pragma once

// The way a program's write of an output takes from the I/O signal monitor's cycle to the
// bus: the components whose cycles take the value on after the monitor handed it to the
// output's bus (its I/O manager, then the bus cycle of the hardware component), each with the
// steps its activity has to begin after the value reached it until it has gone on from
// there. The monitor's cycle tells the carrier each time it handed a variable's value on;
// once the latest program write has gone the whole way (and been on the bus for a bus
// cycle), the variable's OutputCarry counts it carried and the program may write the next.
//
// Threads: built by a signal load (caller's thread), then used by the monitor's cycle only.
// The cycle allocates nothing; it asks the components for their activities each time (a
// component may have set a new one since the load).

#include <array>
#include <cstdint>

#include <rtt/TaskContext.hpp>

#include "compiler/symbol_record_struct.h"

namespace io_signal {

class OutputCarrier {
 public:
  static constexpr int kMostStages = 3;

  // The next component on the way, whose activity must begin `steps` steps after the value
  // reached it (1 for the monitor's own port written at its step's end, 2 for a component
  // that takes the value in its next step, 3 for one that sends in the step after it took
  // it). A null component or one beyond kMostStages is left out. Not in the cycle.
  void Then(RTT::TaskContext* component, unsigned long long steps);

  // In the cycle, after write `written` of the variable (OutputCarry::written as read with
  // the value) went to the bus's manager. A stage whose component is not running or has no
  // periodic activity of its own passes at once: nothing there can hold a value back for its
  // next to overwrite.
  void HandedOn(OutputCarry& carry, uint32_t written);

 private:
  struct Stage {
    RTT::TaskContext* component = nullptr;
    unsigned long long steps = 0;
  };
  // The step count of stage `i`'s activity, or -1 where it passes at once.
  long long StepsOf(int i) const;

  std::array<Stage, kMostStages> m_stages{};
  int m_count = 0;
  // The write on its way, the stage it waits at and that stage's step count when it got there.
  uint32_t m_write = 0;
  int m_stage = 0;
  long long m_mark = 0;
};

}  // namespace io_signal
