#include "support/bus_cell.h"

#include <stdlib.h>

#include <future>

#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace varnos {
namespace test {

void BusCellTest::SetUp() {
  ControllerDbTest::SetUp();
  m_window_path = m_temp_root.Root() + "/bus.sock";
  ::setenv("VARNOS_ECAT_SIM_WINDOW", m_window_path.c_str(), 1);
  m_hmi_port = FreeTcpPort();
  ASSERT_NE(m_hmi_port, 0);
  ::setenv("VARNOS_HMI_PORT", std::to_string(m_hmi_port).c_str(), 1);
}

void BusCellTest::TearDown() {
  ControllerDbTest::TearDown();
  ::unsetenv("VARNOS_ECAT_SIM_WINDOW");
  ::unsetenv("VARNOS_HMI_PORT");
}

bool BusCellTest::StartOnTheBus(uint32_t safety, uint16_t board) {
  std::future<bool> wired = std::async(std::launch::async, [&] {
    return WaitUntil([&] { return SetSafety(safety) && Window().SetInput(bus_cell::kBoard, 1, 0, 16, board); }, 60.0);
  });
  const bool started = m_process->Start({}, false);
  return wired.get() && started;
}

bool BusCellTest::SetSafety(uint32_t word) const {
  return Window().SetInput(bus_cell::kSafetyPlc, 1, bus_cell::kSafetyInputs, 16, word);
}

}  // namespace test
}  // namespace varnos
