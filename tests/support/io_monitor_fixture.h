#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_io_peers.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {

// The signal registry on the default database and system variables, with fake peers,
// fake Modbus sides and an alarm intake that keeps what it is given. Bus settings: two
// digital input and output boards of 16 points (safety PLC type 0), Profinet and
// EtherNet/IP enabled with 4 bytes each way, analog I/O with 4 inputs and 2 outputs,
// Modbus off. Signals go straight into the signal-content map; the monitor is built on
// first use and stepped by hand (a slave activity replaces its thread).
class IoMonitorTest : public TeachDbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  IOConfigPara& Io() { return *IOParaManager::Instance()->GetIOConfigParams(); }
  ProfinetIOPara& Profinet() { return *ProfinetParaManager::Instance()->GetProfinetIOParams(); }
  EthernetIpIOPara& EthernetIp() { return *EthernetIpParaManager::Instance()->GetEthernetIpIOParams(); }
  AIOPara& Aio() { return *AIOParaManager::Instance()->GetAIOParams(); }
  // Modbus settings through their system variables (tables of 64 points, 8 registers).
  void SetModbus(bool enable, bool master);
  void SetSystemVariable(const std::string& name, int value);

  void AddSignal(int id, const std::string& name, int type, int board, int start, int end);
  // Enables system input / output `index` with the signal name (empty: disables it).
  void MapSystemInput(unsigned index, const std::string& signal);
  void MapSystemOutput(unsigned index, const std::string& signal);

  IOSignalMonitor& Monitor();
  // Configures the monitor against the peers and replaces its thread by a slave
  // activity, so that Cycle() steps it in the test's thread.
  bool Configure();
  void Start();
  void Cycle(int n = 1);

  // The alarms raised since the last call, in order; the intake's clock then moves on.
  std::vector<AlarmRecord> TakeAlarms();
  std::string Joined(const std::vector<AlarmRecord>& alarms);
  // The signal variables by name.
  SignalT<int>& Digital(const std::string& name);
  AOSignal& AnalogOut(const std::string& name);
  AISignal& AnalogIn(const std::string& name);
  int Value(const std::string& name);  // GetIOSignalValueByName

  LogCapture m_log;
  FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  io::IoPeers m_peers;
  io::FakeModbus m_mb_master, m_mb_slave;
  IOSignalMonitor::ArmAxes m_axes{6, 1};
  std::string m_missing_peer;
  bool m_configured = false;
  std::unique_ptr<IOSignalMonitor> m_monitor;
};

}  // namespace test
}  // namespace varnos
