#pragma once

// Test rigs for the hardware layer: a network description written from a list of slaves,
// and the simulated master brought up on it without the hardware component.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtt/os/Mutex.hpp>

#include "ec_master.h"
#include "ec_sim.h"
#include "support/wait.h"

namespace varnos {
namespace test {

struct EniSlave {
  uint16_t station;
  uint32_t product;
  uint32_t vendor = 0xABC;
  uint32_t revision = 1;
  uint32_t in_bits = 0;
  uint32_t out_bits = 0;
  uint32_t in2_bits = 0;
  uint32_t out2_bits = 0;
  bool dc = false;
  // Bit offset of the first areas, filled by WriteEni (byte aligned unless pad_bits).
  uint32_t in_offset = 0;
  uint32_t out_offset = 0;
  uint32_t in2_offset = 0;
  uint32_t out2_offset = 0;
  uint32_t pad_bits = 0;  // extra bits before this slave's areas (unaligned layouts)
};

// A CiA 402 drive with the 20-byte layout.
EniSlave DriveSlave(uint16_t station, uint32_t vendor);

// Writes the description to `path` and fills the offsets of `slaves`.
void WriteEni(const std::string& path, std::vector<EniSlave>& slaves, unsigned cycle_us = 2000,
              bool with_cyclic = true);

// Path of a shipped default description (config/dev_eni_four.xml or dev_eni_six.xml).
std::string DefaultEni(bool six_axis);

// The simulated master on a description, for the slave objects' tests: reset before and
// after, initialised, configured and in the requested state.
class SimBus {
 public:
  SimBus();
  ~SimBus();
  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // Initialises and configures the master on `eni` and requests `state`.
  bool Start(const std::string& eni, EC_T_STATE state = eEcatState_OP, unsigned cycle_us = 2000);
  // One bus cycle: job 1 (take inputs) and job 2 (send outputs, step the slaves); false
  // when job 1 reported lost frames.
  bool Cycle();
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) Cycle();
  }
  // Cycles the bus every 200 us on a thread of its own (as the hardware cycle does while
  // an operation blocks its caller), under `lock` when given; until StopCycling.
  void StartCycling(RTT::os::MutexRecursive* lock = nullptr);
  void StopCycling();
  // Waits until `n` cycles that began after the call have ended: what was written to the
  // image before the call has gone out, and what the slaves answered has come back after
  // two. A time-out of seconds fails the test.
  void WaitCycles(int n);
  EC_T_BYTE* In() const { return emGetProcessImageInputPtr(0); }
  EC_T_BYTE* Out() const { return emGetProcessImageOutputPtr(0); }

 private:
  EC_T_LINK_PARMS_I8254X m_link{};
  std::atomic<bool> m_cycling{false};
  CycleCount m_count;
  std::thread m_cycler;
};

}  // namespace test
}  // namespace varnos
