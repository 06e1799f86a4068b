#include "support/io_monitor_fixture.h"

#include <cstring>

#include <rtt/extras/SlaveActivity.hpp>

#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/param_set.h"
#include "database/manager/symbol_manager.h"
#include "support/wait.h"

namespace varnos {
namespace test {

void IoMonitorTest::SetUp() {
  TeachDbTest::SetUp();
  boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
  ASSERT_TRUE(globals->InitSymbolTable());
  g_system_variable_table = globals->GetSymbolTable();
  ASSERT_TRUE(IOParaManager::Instance()->Init());
  ASSERT_TRUE(ProfinetParaManager::Instance()->Init());
  ASSERT_TRUE(EthernetIpParaManager::Instance()->Init());
  AIOParaManager::Instance()->Init();
  ASSERT_TRUE(SystemIOManager::Instance()->Init());
  ASSERT_TRUE(SignalContentManager::Instance()->Init());
  ASSERT_TRUE(CollisionDetectionParaManager::Instance()->Init());
  ASSERT_TRUE(SystemSymbolManager::Instance()->Init(false));
  SetModbus(false, false);
  Io().di_board_num = Io().do_board_num = 2;
  Io().di_num_per_board = Io().do_num_per_board = 16;
  Io().safe_plc_type = 0;
  Io().safe_plc_enable = 0;
  Profinet().enable = EthernetIp().enable = 1;
  Profinet().recv_byte_num = Profinet().send_byte_num = 4;
  EthernetIp().recv_byte_num = EthernetIp().send_byte_num = 4;
  Aio().enable = 1;
  Aio().ai_channel_num = 4;
  Aio().ao_channel_num = 2;
  m_world.levels = {{"38101", ALARM_LEVEL_ERROR}, {"38102", ALARM_LEVEL_ERROR}, {"10054", ALARM_LEVEL_MINOR},
                    {"10046", ALARM_LEVEL_MINOR}};
  m_world.client_valid = true;
  m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&m_world))));
}

void IoMonitorTest::TearDown() {
  // The system inputs send to the fake peers: what was sent runs before the monitor and they go.
  FlushSendsBeforeRelease("IoMonitorTest");
  m_monitor.reset();
  FlushSendsBeforeRelease("IoMonitorTest");
  m_alarms.reset();
  g_system_variable_table = nullptr;
}

void IoMonitorTest::SetSystemVariable(const std::string& name, int value) {
  SymbolRecord* var = g_system_variable_table->GetMemberPtr(name);
  ASSERT_NE(nullptr, var) << name;
  if (var->GetType() == kTypeBool) {
    rc::params::SetBool(*var, value != 0);
  } else {
    rc::params::SetInt(*var, value);
  }
}

void IoMonitorTest::SetModbus(bool enable, bool master) {
  SetSystemVariable("MODBUS_INFO_ENABLE", enable);
  SetSystemVariable("MODBUS_INFO_MASTER", master);
  SetSystemVariable("MODBUS_INFO_AUTOCON", 0);
  ModbusParaManager::Instance()->Init();
}

void IoMonitorTest::AddSignal(int id, const std::string& name, int type, int board, int start, int end) {
  SignalContent s;
  std::strncpy(s.name, name.c_str(), sizeof(s.name) - 1);
  s.signalType = type;
  s.physicalBoard = board;
  s.startMappingAddr = start;
  s.endMappingAddr = end;
  // The map, not the table: names the table's own checks would refuse can be loaded.
  boost::shared_ptr<SignalContent> record(new SignalContent(s));
  record->id = id;
  ASSERT_TRUE(SignalContentManager::Instance()->InsertSignalInContentMap(record)) << name;
}

namespace {

void Map(std::vector<SysIOSiganlContent> list, unsigned index, const std::string& signal, bool inputs) {
  ASSERT_LT(index, list.size());
  list[index].enable = signal.empty() ? 0 : 1;
  rc::params::CopyText(list[index].mapped_name, sizeof(list[index].mapped_name), signal);
  SystemIOManager* m = SystemIOManager::Instance();
  ASSERT_TRUE(inputs ? m->ConfigureSysInput(list.data(), static_cast<unsigned>(list.size()))
                     : m->ConfigureSysOutput(list.data(), static_cast<unsigned>(list.size())));
}

}  // namespace

void IoMonitorTest::MapSystemInput(unsigned index, const std::string& signal) {
  Map(SystemIOManager::Instance()->GetSysInputConfiguration(), index, signal, true);
}

void IoMonitorTest::MapSystemOutput(unsigned index, const std::string& signal) {
  Map(SystemIOManager::Instance()->GetSysOutputConfiguration(), index, signal, false);
}

IOSignalMonitor& IoMonitorTest::Monitor() {
  if (!m_monitor) {
    m_monitor.reset(new IOSignalMonitor("IOSignalMonitor", 0.004, m_alarms.get()));
    m_monitor->SetModbusManagers(&m_mb_master, &m_mb_slave);
    m_monitor->SetArmAxesSource([this] { return m_axes; });
    m_monitor->SetSequenceTimeScale(0.001);
    m_peers.Wire(*m_monitor, m_missing_peer);
  }
  return *m_monitor;
}

bool IoMonitorTest::Configure() {
  if (!Monitor().configure()) return false;
  m_configured = Monitor().setActivity(new RTT::extras::SlaveActivity());
  return m_configured;
}

void IoMonitorTest::Start() {
  if (!m_configured) {
    ASSERT_TRUE(Configure());
  }
  ASSERT_TRUE(Monitor().start());
}

void IoMonitorTest::Cycle(int n) {
  for (int i = 0; i < n; ++i) ASSERT_TRUE(Monitor().update());
}

std::vector<AlarmRecord> IoMonitorTest::TakeAlarms() {
  {
    // A second, so that the next report of the same alarm is no repeat.
    std::lock_guard<std::mutex> lock(m_world.mutex);
    m_world.now_ns += 1000000000;
  }
  std::vector<AlarmRecord> alarms;
  while (boost::shared_ptr<AlarmRecord> r = m_alarms->GetFirstUnhandleAlarm()) {
    alarms.push_back(*r);
    m_alarms->MarkFirstAlarmAsHandled();
  }
  return alarms;
}

std::string IoMonitorTest::Joined(const std::vector<AlarmRecord>& alarms) {
  std::string text;
  for (const AlarmRecord& a : alarms)
    text += (text.empty() ? "" : " ") + a.code + "/" + std::to_string(a.source) + "/" + std::to_string(a.level) + "/" +
            a.arg;
  return text;
}

SignalT<int>& IoMonitorTest::Digital(const std::string& name) {
  IOSignalMonitor::VariablePtr v = SystemSymbolManager::Instance()->GetSignalSymbol(name);
  EXPECT_TRUE(v) << name;
  static SignalT<int> s_none;
  return v ? *static_cast<SignalT<int>*>(v->GetValue()) : s_none;
}

AOSignal& IoMonitorTest::AnalogOut(const std::string& name) {
  IOSignalMonitor::VariablePtr v = SystemSymbolManager::Instance()->GetSignalSymbol(name);
  EXPECT_TRUE(v && v->GetType() == kTypeAO) << name;
  static AOSignal s_none;
  return v ? *static_cast<AOSignal*>(v->GetValue()) : s_none;
}

AISignal& IoMonitorTest::AnalogIn(const std::string& name) {
  IOSignalMonitor::VariablePtr v = SystemSymbolManager::Instance()->GetSignalSymbol(name);
  EXPECT_TRUE(v && v->GetType() == kTypeAI) << name;
  static AISignal s_none;
  return v ? *static_cast<AISignal*>(v->GetValue()) : s_none;
}

int IoMonitorTest::Value(const std::string& name) {
  std::string n = name;
  return Monitor().GetIOSignalValueByName(n);
}

}  // namespace test
}  // namespace varnos
