#pragma once

// A client of the simulated bus's window (platform/ethercat/ec_sim_window.cpp), written
// from its line protocol: a test outside the controller's process sets what a virtual
// slave answers and reads what the master sent it.

#include <cstdint>
#include <string>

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

 private:
  std::string m_path;
};

}  // namespace test
}  // namespace varnos
