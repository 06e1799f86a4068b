// The simulated bus's window: a client outside the master's code sets a slave's inputs
// and reads its outputs through the socket the environment names; bad requests are
// refused and change nothing.
#include <sys/stat.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ec_master.h"
#include "ec_sim.h"
#include "support/ethercat_rig.h"
#include "support/sim_bus_window.h"
#include "support/temp_root.h"

namespace {

using varnos::test::EniSlave;
using varnos::test::SimBus;
using varnos::test::SimBusWindow;
using varnos::test::WriteEni;

class SimWindowTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    m_socket = m_temp_root.Root() + "/bus.sock";
    ::setenv("VARNOS_ECAT_SIM_WINDOW", m_socket.c_str(), 1);
    m_slaves = {EniSlave{2001, kEcSimProductDigitalIo}};
    m_slaves[0].in_bits = 16;
    m_slaves[0].out_bits = 16;
    WriteEni("bus.xml", m_slaves);
  }
  void TearDown() override { ::unsetenv("VARNOS_ECAT_SIM_WINDOW"); }

  std::string m_socket;
  std::vector<EniSlave> m_slaves;
};

TEST_F(SimWindowTest, AClientSetsInputsAndReadsOutputsOfAVirtualSlave) {
  SimBus bus;
  ASSERT_TRUE(bus.Start("bus.xml"));
  struct stat info;
  ASSERT_EQ(::lstat(m_socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the controller's user reaches the bus";

  const SimBusWindow window(m_socket);
  ASSERT_TRUE(window.SetInput(2001, 1, 4, 8, 0xA5));
  bus.Cycles(2);
  EXPECT_EQ(ecatGetBits(bus.In(), m_slaves[0].in_offset, 16), 0xA50u);

  ecatSetBits(bus.Out(), m_slaves[0].out_offset, 16, 0x8001);
  bus.Cycles(1);
  uint32_t value = 0;
  ASSERT_TRUE(window.Output(2001, 1, 0, 16, &value));
  EXPECT_EQ(value, 0x8001u);
  ASSERT_TRUE(window.Output(2001, 1, 15, 1, &value));
  EXPECT_EQ(value, 1u);

  // Requests the master cannot honour, each refused with the images unchanged.
  const char* const refused[] = {
      "input 2002 1 0 8 1",      // no such station
      "input 2001 2 0 8 1",      // no second area
      "input 2001 1 12 8 1",     // beyond the area
      "input 2001 1 0 33 1",     // more than 32 bits
      "input 2001 1 0 8",        // no value
      "input 2001 1 0 8 1 9",    // one word too many
      "input 2001 1 -1 8 1",     // negative offset
      "input 2001 1 x 8 1",      // not a number
      "output 2001 1 0 16 3",    // an output takes no value
      "missing 2002 1",          // no such station
      "missing 2001 2",          // neither off nor back
      "missing 2001",            // no flag
      "flip 2001 1 0 16",        // unknown request
      "",                        // empty line
  };
  for (const char* line : refused) EXPECT_EQ(window.Ask(line), "refused") << line;
  bus.Cycles(2);
  EXPECT_EQ(ecatGetBits(bus.In(), m_slaves[0].in_offset, 16), 0xA50u);
  EXPECT_EQ(emGetNumConnectedSlaves(0), 1u);

  // The slave leaves the bus and comes back.
  ASSERT_TRUE(window.SetMissing(2001, true));
  EXPECT_EQ(emGetNumConnectedSlaves(0), 0u);
  ASSERT_TRUE(window.SetMissing(2001, false));
  EXPECT_EQ(emGetNumConnectedSlaves(0), 1u);

  // A line beyond any request's length ends that connection alone.
  EXPECT_EQ(window.Ask(std::string(4096, '7')), "");
  EXPECT_EQ(window.Ask("output 2001 1 0 16"), "value 32769");
}

// A record of output bits holds every bus cycle's change, also one that lasts one cycle, with
// the cycle it was sent in; the request's checks are those of an output read.
TEST_F(SimWindowTest, ARecordHoldsEveryCycleAnOutputChangedIn) {
  SimBus bus;
  ASSERT_TRUE(bus.Start("bus.xml"));
  const SimBusWindow window(m_socket);
  for (const char* line : {"record 2002 1 0 8", "record 2001 1 12 8", "record 2001 1 0 33", "record 2001 1 0",
                           "record 2001 1 0 8 1", "recorded 1"}) {
    EXPECT_EQ(window.Ask(line), "refused") << line;
  }
  ASSERT_TRUE(window.Record(2001, 1, 4, 2));
  // Cycle by cycle: 0, 1 (one cycle), 0, 0, 3, 3, 2.
  for (uint32_t bits : {0u, 1u, 0u, 0u, 3u, 3u, 2u}) {
    ecatSetBits(bus.Out(), m_slaves[0].out_offset + 4, 2, bits);
    ecatSetBits(bus.Out(), m_slaves[0].out_offset, 4, bits + 5);  // bits outside the record
    bus.Cycles(1);
  }
  std::vector<SimBusWindow::Change> changes;
  uint64_t cycles = 0;
  ASSERT_TRUE(window.Recorded(changes, cycles));
  EXPECT_EQ(cycles, 7u);
  std::vector<std::pair<uint64_t, uint32_t>> got;
  int64_t before = 0;
  for (const SimBusWindow::Change& c : changes) {
    got.emplace_back(c.cycle, c.value);
    EXPECT_GT(c.ns, before) << "each change with the time of its cycle";
    before = c.ns;
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint32_t>>{{0, 0}, {1, 1}, {2, 0}, {4, 3}, {6, 2}}));
  // A new record begins anew.
  ASSERT_TRUE(window.Record(2001, 1, 0, 16));
  ASSERT_TRUE(window.Recorded(changes, cycles));
  EXPECT_EQ(cycles, 0u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(SimWindowTest, NothingIsServedWithoutTheVariableAndAForeignFileIsKept) {
  ::unsetenv("VARNOS_ECAT_SIM_WINDOW");
  {
    SimBus bus;
    ASSERT_TRUE(bus.Start("bus.xml"));
    struct stat info;
    EXPECT_NE(::lstat(m_socket.c_str(), &info), 0);
  }
  std::ofstream(m_socket) << "not a socket";
  ::setenv("VARNOS_ECAT_SIM_WINDOW", m_socket.c_str(), 1);
  SimBus bus;
  ASSERT_TRUE(bus.Start("bus.xml"));
  std::ifstream in(m_socket);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a socket");
  EXPECT_EQ(SimBusWindow(m_socket).Ask("output 2001 1 0 16"), "");
}

}  // namespace
