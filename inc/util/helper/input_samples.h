#pragma once

// Input images that a cycle takes from the hardware component's cycle. The hardware
// writes a sample every bus cycle; a reader that runs late (its CPU shared) must still see
// every sample, or an input that changed and changed back in between (a system input's
// pulse, the low between two pulses) loses its edges although the bus read them.

#include <rtt/ConnPolicy.hpp>
#include <rtt/FlowStatus.hpp>
#include <rtt/InputPort.hpp>

namespace util {
namespace helper {

// The samples a late reader catches up on, oldest dropped beyond them: at a 2 ms bus
// cycle about half a second.
constexpr int kInputSamplesKept = 256;

// The policy of an input image's port (its input side's default).
inline RTT::ConnPolicy InputSamplesPolicy() { return RTT::ConnPolicy::circularBuffer(kInputSamplesKept); }

// Reads every sample written since the last call into `sample`, oldest first, calling
// `take` after each; with none new, `take` once on the last sample (copied). False (and
// `take` not called) while nothing has ever been written.
template <class T, class Take>
bool TakeEverySample(RTT::InputPort<T>& port, T& sample, Take&& take) {
  RTT::FlowStatus status = port.read(sample, true);
  if (status == RTT::NoData) return false;
  take();
  while (status == RTT::NewData && (status = port.read(sample, false)) == RTT::NewData) take();
  return true;
}

}  // namespace helper
}  // namespace util
