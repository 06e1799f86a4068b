// The digital I/O manager and the Profinet and EtherNet/IP gateway managers on the
// hardware component and the simulated bus, reached through the operations (names and
// signatures) the I/O signal monitor binds.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <rtt/OperationCaller.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "IO/digital_io_manager/digital_io_manager.h"
#include "IO/fieldbus_io/gateway_io_manager.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "ec_sim.h"
#include "safety/hand_off.h"
#include "support/ethercat_rig.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_safety_peers.h"
#include "support/hardware_rig.h"
#include "support/held_call.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace {

// Four bytes make bits 0..31 the valid signals of a gateway. The simulated slaves and the gateway
// parameters are both sized from this constant, so the two sides agree.
constexpr int kGatewayBytes = 4;  // each way, on both gateways

// The bit operations of one bus as the signal monitor binds them.
struct BitOperations {
  RTT::OperationCaller<int(int, int)> get_inputs, get_outputs;
  RTT::OperationCaller<bool(int, int, int)> set_outputs;
  RTT::OperationCaller<bool(int)> triggered, changed;

  // The names differ from bus to bus except "IsDigitalInputChanged", which is therefore fixed
  // here. A name the component lacks, or one with another signature, leaves its caller not ready
  // and makes the result false.
  bool Bind(RTT::TaskContext& c, const char* get_in, const char* set_out, const char* get_out, const char* trig) {
    get_inputs = c.getOperation(get_in);
    set_outputs = c.getOperation(set_out);
    get_outputs = c.getOperation(get_out);
    triggered = c.getOperation(trig);
    changed = c.getOperation("IsDigitalInputChanged");
    return get_inputs.ready() && set_outputs.ready() && get_outputs.ready() && triggered.ready() && changed.ready();
  }
};

// Holds a simulated bus with drives, a digital board and both gateways. Managers are deployed on
// it per test and run no cycle unless the test calls for one.
class FieldBusTest : public varnos::test::TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    std::vector<varnos::test::EniSlave> slaves;
    // The tests address slaves by station number: drives 1001..1004, the board 2001, Profinet
    // 4001, EtherNet/IP 5001.
    for (uint16_t s = 1001; s <= 1004; ++s) slaves.push_back(varnos::test::DriveSlave(s, 0x123));
    varnos::test::EniSlave board{2001, kEcSimProductDigitalIo};
    board.in_bits = board.out_bits = 16;
    varnos::test::EniSlave profinet{4001, kEcSimProductProfinet};
    varnos::test::EniSlave ethernet_ip{5001, kEcSimProductEthernetIp};
    for (varnos::test::EniSlave* gateway : {&profinet, &ethernet_ip}) {
      gateway->in_bits = gateway->out_bits = 8 * kGatewayBytes;
    }
    // The list copies the slaves, so their bit sizes have to be set before this line.
    slaves.insert(slaves.end(), {board, profinet, ethernet_ip});
    varnos::test::WriteEni("field_bus.xml", slaves);

    varnos::test::RigOptions options;
    options.eni = "field_bus.xml";
    m_rig.reset(new varnos::test::HardwareRig(options));
    // The parameters belong to a singleton and are changed in place; DeployGateway later passes
    // the same objects to the managers.
    ProfinetIOPara& pn = *ProfinetParaManager::Instance()->GetProfinetIOParams();
    pn.enable = 1;
    pn.work_mode = 1;
    pn.recv_byte_num = pn.send_byte_num = kGatewayBytes;
    pn.swap_period = 0.004;
    EthernetIpIOPara& eip = *EthernetIpParaManager::Instance()->GetEthernetIpIOParams();
    eip.enable = 1;
    eip.recv_byte_num = eip.send_byte_num = kGatewayBytes;
    eip.swap_period = 0.004;
    // A fatal failure here skips the test body, but TearDown still runs and then finds m_alarms
    // empty.
    ASSERT_EQ(m_rig->StartAndInit(), 0);

    // The alarm intake drops codes it doesn't know, so the gateway codes need a level here for
    // their alarms to be seen.
    m_world.levels = {{"14000", ALARM_LEVEL_ERROR}, {"15000", ALARM_LEVEL_ERROR}, {"13013", ALARM_LEVEL_ERROR}};
    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
  }
  void TearDown() override {
    // The managers go first: they were wired to the rig's hardware and were given a plain pointer
    // to the alarm manager, so both must outlive them.
    m_components.clear();
    m_rig.reset();
    m_alarms.reset();
  }

  // Configures and starts a manager against the hardware, stepped by the test.
  template <typename C>
  C& Deploy(C* component) {
    // The fixture takes ownership of the pointer; the returned reference stays valid until
    // TearDown clears the list.
    m_components.emplace_back(component);
    m_peers.Wire(*component, m_rig->hw.get());
    EXPECT_TRUE(component->configure());
    // A slave activity has no thread of its own: the manager's cycle runs inside update(), in the
    // thread that calls it.
    EXPECT_TRUE(component->setActivity(new RTT::extras::SlaveActivity()));
    EXPECT_TRUE(component->start());
    return *component;
  }
  // The Profinet gateway on EtherCAT (`profinet`) or the EtherNet/IP one, deployed.
  GatewayIOManager& DeployGateway(bool profinet) {
    if (profinet) {
      return Deploy(new EthercatPIOManager("ProfinetIOManager", ProfinetParaManager::Instance()->GetProfinetIOParams(),
                                           m_alarms.get()));
    }
    return Deploy(new EthernetIpManager("EthernetIpManager", EthernetIpParaManager::Instance()->GetEthernetIpIOParams(),
                                        m_alarms.get()));
  }
  // `n` manager cycles, each after two bus cycles.
  void Cycle(RTT::TaskContext& component, int n = 1) {
    for (int i = 0; i < n; ++i) {
      // Gives the bus time to carry a simulated input to the hardware component before the manager
      // looks for it.
      m_rig->WaitCycles(2);
      component.update();
    }
    // Lets the outputs of the last update reach the slaves before the test reads them. With n = 2
    // the bus runs at least 2 + 2 + 3 = 7 cycles.
    m_rig->WaitCycles(3);
  }

  // Declared before m_alarms, whose peers keep a pointer to it, so it is destroyed after them.
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  std::unique_ptr<varnos::test::HardwareRig> m_rig;
  varnos::test::safety::Peers m_peers;
  std::vector<std::unique_ptr<RTT::TaskContext>> m_components;
};

TEST_F(FieldBusTest, GatewayBytesAreBitsLeastSignificantFirstAndALostPortStopsTheManager) {
  struct Gateway {
    const char* name;
    uint16_t station;
    // In the order Bind takes them: read inputs, set outputs, read outputs, rising edge.
    const char* names[4];
    const char* hardware_port;
    const char* disconnect_log;
    const char* alarm;
  };
  const Gateway gateways[] = {
      {"Profinet", 4001, {"GetPIValue", "SetPOValue", "GetPOValue", "IsPITrigged"}, "ethercat_pdi_port",
       "Profinet IO data prot are disconnect", "14000:7:"},
      {"EtherNet/IP", 5001, {"GetEIValue", "SetEOValue", "GetEOValue", "IsEITrigged"}, "hardware_eip_di_port",
       "Ethernet ip IO data port are disconnect", "15000:7:"},
  };
  for (const Gateway& g : gateways) {
    SCOPED_TRACE(g.name);
    varnos::test::LogCapture log;
    // Both gateways pass through the same peers in one test, so the count starts again for each.
    m_peers.tasks.stops = 0;
    GatewayIOManager* manager = &DeployGateway(g.station == 4001);
    BitOperations bits;
    ASSERT_TRUE(bits.Bind(*manager, g.names[0], g.names[1], g.names[2], g.names[3]));
    EXPECT_EQ(manager->GetRunningState(), 1);

    ASSERT_TRUE(ecatSimWriteInput(g.station, 1, 8, 8, 5));  // input byte 1
    Cycle(*manager, 2);
    // The value is packed from the first bit of the range: 5 is binary 101, so 8..15 and the
    // shorter 8..10 both read 5.
    EXPECT_EQ(bits.get_inputs(8, 15), 5);
    EXPECT_EQ(bits.get_inputs(8, 10), 5) << "bits 8 and 10";
    EXPECT_EQ(bits.get_inputs(0, 7), 0);
    // Asking takes the edge, so the second call finds nothing.
    EXPECT_TRUE(bits.triggered(10));
    EXPECT_FALSE(bits.triggered(10));
    // Bit 8 rose together with bit 10, but each bit holds its own edge, so taking that of bit 10
    // left this one waiting.
    EXPECT_TRUE(bits.changed(8));
    EXPECT_FALSE(bits.changed(8));

    ASSERT_TRUE(bits.set_outputs(0xFF, 8, 10));
    // Writing 6 (binary 110) over three ones must also clear bit 8, not just set bits.
    ASSERT_TRUE(bits.set_outputs(6, 8, 10));
    // The range 31..32 ends one past the last bit and is refused as a whole, not cut to fit.
    EXPECT_FALSE(bits.set_outputs(1, 8 * kGatewayBytes - 1, 8 * kGatewayBytes));
    // Reads back the manager's own image; the slave gets these bits only with the next cycle.
    EXPECT_EQ(bits.get_outputs(8, 10), 6);
    Cycle(*manager);
    uint32_t byte1 = 0;
    ASSERT_TRUE(ecatSimReadOutput(g.station, 1, 8, 8, &byte1));
    EXPECT_EQ(byte1 & 0x7, 6u) << "output byte 1, bits 0..2 = 0, 1, 1";

    m_rig->hw->getPort(g.hardware_port)->disconnect();
    // The first cycle finds the port disconnected, the second stops the manager.
    Cycle(*manager, 2);
    // The log line and the alarm come from another thread, so they can be checked only after this
    // wait.
    ASSERT_TRUE(manager->WaitCycleReported(std::chrono::seconds(10)));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, g.disconnect_log), 1);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->GetRunningState(), 2);
    ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10))) << "the program stop handed on";
    EXPECT_EQ(m_peers.tasks.stops, 1);
    EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{g.alarm});
  }
}

// The programs' stop after a lost exchange waits until program execution has stopped: it is
// handed on, and the gateway's cycle ends its failure without waiting for it.
TEST_F(FieldBusTest, TheProgramStopAfterALostExchangeIsHandedOn) {
  varnos::test::HeldCall stop;
  // The hook holds the program stop until Release(). A cycle that made the call itself would be
  // stuck in it during Cycle() below.
  m_peers.tasks.on_stop = stop.Hook();
  GatewayIOManager& manager = DeployGateway(true);
  m_rig->hw->getPort("ethercat_pdi_port")->disconnect();
  Cycle(manager, 2);
  EXPECT_FALSE(manager.isRunning());
  EXPECT_EQ(stop.Ended(), 0) << "the cycle waited for the program stop";
  stop.Release();
  ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
  EXPECT_EQ(m_peers.tasks.stops, 1);
  ASSERT_TRUE(manager.WaitCycleReported(std::chrono::seconds(10)));
  EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{"14000:7:"});
  // The hook leads to the local `stop`, while the peers live on in the fixture, so it is removed
  // before `stop` goes.
  m_peers.tasks.on_stop = nullptr;
}

// The cycle that finds a port disconnected and the one that then stops the gateway write no
// line and raise no alarm themselves: with the log held both return, and their lines and
// the alarm come afterwards from another thread.
TEST_F(FieldBusTest, ALostExchangeIsToldWithoutWaitingForTheLog) {
  struct Gateway {
    const char* name;
    const char* hardware_port;
    const char* lines[2];
    const char* alarm;
  };
  const Gateway gateways[] = {
      {"Profinet", "ethercat_pdi_port", {"Profinet IO data prot are disconnect", "profinet encounter an error!"},
       "14000:7:"},
      {"EtherNet/IP", "hardware_eip_di_port",
       {"Ethernet ip IO data port are disconnect", "Ethernet_ip encounter an error!"}, "15000:7:"},
  };
  for (const Gateway& g : gateways) {
    SCOPED_TRACE(g.name);
    // Comparing with a std::string compares the text, not the two pointers.
    GatewayIOManager* manager = &DeployGateway(g.hardware_port == std::string("ethercat_pdi_port"));
    // One cycle with the port still connected, so that a working exchange is what gets lost.
    Cycle(*manager);
    m_rig->hw->getPort(g.hardware_port)->disconnect();
    varnos::test::HeldLog log;
    const varnos::test::StepBesideHeldLog cycles(log, [manager] {
      manager->update();  // finds the port disconnected
      manager->update();  // stops the gateway
    });
    EXPECT_TRUE(cycles.Returned()) << "the cycle waited for the log";
    EXPECT_FALSE(manager->isRunning());
    ASSERT_TRUE(manager->WaitCycleReported(std::chrono::seconds(10)));
    for (const char* line : g.lines) EXPECT_TRUE(log.WaitFor(line, std::chrono::seconds(5))) << line;
    // Checks each captured line, not just the two expected ones, against the thread that ran the
    // cycles.
    for (const varnos::test::HeldLog::Line& l : log.Lines()) {
      EXPECT_NE(cycles.Id(), l.thread) << "logged in the cycle: " << l.text;
    }
    ASSERT_TRUE(safety::HandOff::Instance().WaitCarried(std::chrono::seconds(10)));
    EXPECT_EQ(varnos::test::TakeAlarms(*m_alarms), std::vector<std::string>{g.alarm});
  }
}

// A swap that runs late takes every input the bus cycles read meanwhile: a pulse that began
// and ended between two swaps keeps its rise and its fall.
TEST_F(FieldBusTest, AGatewaySwapThatRunsLateKeepsThePulsesOfTheBusCyclesBetween) {
  struct Gateway {
    const char* name;
    uint16_t station;
    const char* triggered;
  };
  for (const Gateway& g : {Gateway{"Profinet", 4001, "IsPITrigged"}, Gateway{"EtherNet/IP", 5001, "IsEITrigged"}}) {
    SCOPED_TRACE(g.name);
    GatewayIOManager* manager = &DeployGateway(g.station == 4001);
    RTT::OperationCaller<bool(int)> triggered = manager->getOperation(g.triggered);
    RTT::OperationCaller<bool(int)> changed = manager->getOperation("IsDigitalInputChanged");
    ASSERT_TRUE(triggered.ready() && changed.ready());
    // Takes a low sample first; without it the later high level would have nothing to rise from.
    Cycle(*manager);
    EXPECT_FALSE(triggered(9)) << "low from the start";
    ASSERT_TRUE(ecatSimWriteInput(g.station, 1, 8, 8, 2));  // input byte 1, bit 9
    // The bus reads the high level during these cycles while the manager runs no update, so the
    // whole pulse falls between two swaps.
    m_rig->WaitCycles(3);
    ASSERT_TRUE(ecatSimWriteInput(g.station, 1, 8, 8, 0));
    m_rig->WaitCycles(3);
    manager->update();
    // The order matters: "changed" reports a waiting rise before a fall, so asking it first would
    // return the rise instead.
    EXPECT_TRUE(triggered(9)) << "the rise";
    EXPECT_TRUE(changed(9)) << "the fall";
    EXPECT_FALSE(changed(9));
  }
}

TEST_F(FieldBusTest, DigitalImagesOfTheBoard) {
  DigitalManager& manager =
      Deploy(new DigitalManager("DigitalIOManager", IOParaManager::Instance()->GetIOConfigParams(), 0.004,
                                m_alarms.get()));
  BitOperations bits;
  ASSERT_TRUE(bits.Bind(manager, "GetDIValue", "SetDOValue", "GetDOValue", "IsDigitalInputTrigged"));
  // The board's inputs are signals 0..15 (no safety PLC); the inner safety inputs 1, 4
  // and 5 closed.
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, 0x0032));
  Cycle(manager, 2);
  // 0x8037 is 0x0032 plus bits 0, 2 and 15: those three rise while 1, 4 and 5 stay closed, so no
  // program stop may follow.
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, 0x8037));
  Cycle(manager, 2);
  EXPECT_EQ(bits.get_inputs(0, 15), 0x8037);
  EXPECT_EQ(bits.get_inputs(15, 15), 1);
  EXPECT_TRUE(bits.triggered(15));
  EXPECT_FALSE(bits.triggered(15));
  // Bit 0 rose in the same step as bit 15 and nobody has asked for it yet.
  EXPECT_TRUE(bits.changed(0));

  ASSERT_TRUE(bits.set_outputs(0xA5, 0, 7));
  Cycle(manager);
  uint32_t word = 0;
  ASSERT_TRUE(ecatSimReadOutput(2001, 1, 0, 16, &word));
  // The whole word is compared, so outputs 8..15, which were never set, must read 0.
  EXPECT_EQ(word, 0xA5u);
  EXPECT_EQ(m_peers.tasks.stops, 0) << "the inner safety inputs stayed closed";
}

}  // namespace
