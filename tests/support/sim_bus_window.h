#pragma once

// A client of the simulated bus's window (platform/ethercat/ec_sim_window.cpp), written
// from its line protocol: a test outside the controller's process sets what a virtual
// slave answers and reads what the master sent it.

#include <cstdint>
#include <string>
#include <vector>

namespace varnos {
namespace test {

class SimBusWindow {
 public:
  // `path`: the socket the controller was given in VARNOS_ECAT_SIM_WINDOW.
  explicit SimBusWindow(std::string path) : m_path(std::move(path)) {}

  // One request line and its answer line ("" when the window cannot be reached).
  std::string Ask(const std::string& line) const;
  // Bits of a slave's first (area 1) or second input area; true when accepted.
  bool SetInput(uint16_t station, int area, unsigned bit_offset, unsigned bits, uint32_t value) const;
  // Bits of a slave's output area as the slave last received them; false when refused.
  bool Output(uint16_t station, int area, unsigned bit_offset, unsigned bits, uint32_t* value) const;
  // Takes a slave off the bus (`missing`) or puts it back; true when accepted.
  bool SetMissing(uint16_t station, bool missing) const;
  // Records the bits of a slave's output area as the bus carries them, cycle by cycle, from
  // now on (replacing a record before); true when accepted.
  bool Record(uint16_t station, int area, unsigned bit_offset, unsigned bits) const;
  // The record: each change as (bus cycle counted from the record's first, its time on the
  // monotonic clock, value), the first cycle's value first; `cycles` recorded so far. False
  // without an answer or where the record left changes out.
  struct Change {
    uint64_t cycle;
    int64_t ns;
    uint32_t value;
  };
  bool Recorded(std::vector<Change>& changes, uint64_t& cycles) const;

 private:
  std::string m_path;
};

}  // namespace test
}  // namespace varnos
