// I/O signal monitor: one cycle with 512 configured signals (every kind on the EtherCAT
// boards, the control box, Profinet, EtherNet/IP, Modbus and the analog channels; all
// system inputs and outputs bound) against fake bus managers, compared with the control
// period. Reports the mean (Google Benchmark's time), the worst cycle ("max_ns") and the
// worst cycle as a share of a 2 ms and a 4 ms control period.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "bench_root.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/dao/db_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/param_set.h"
#include "database/manager/default_database.h"
#include "database/manager/symbol_manager.h"
#include "support/fake_alarm_peers.h"
#include "support/fake_io_peers.h"

namespace {

using varnos::test::io::IoPeers;

// Must equal the sum of the loops in AddSignals: 4 digital and group kinds (128 + 128 + 64 + 64 =
// 384), 6 x 16 = 96, 4 x 4 = 16 and 16 box inputs make 512. Ready() compares the monitor's count
// with it.
constexpr int kSignals = 512;

// Writes through the global symbol table, which must be set first. A name that is not in the table
// is ignored silently; a bool variable takes any non-zero value as true, and every other type is
// written as an int.
void SetVariable(const char* name, int value) {
  if (SymbolRecord* v = g_system_variable_table->GetMemberPtr(name)) {
    if (v->GetType() == kTypeBool) rc::params::SetBool(*v, value != 0);
    else rc::params::SetInt(*v, value);
  }
}

// A controller's I/O under a temporary root: default database, bus settings, 512
// signals, the monitor started against fake peers and stepped by hand.
class IoWorld {
 public:
  // The order matters: root and database first, then the symbol table, the parameter managers, the
  // bus sizes and signals, and last the monitor with its peers wired, so that configure() and
  // start() meet a complete setup.
  IoWorld() {
    // The world is kept to the end of the process; so is its root, removed then.
    varnos::bench::ProcessRoot();
    rc::db::CreateControllerDBIfMissing();
    boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
    globals->InitSymbolTable();
    // SetVariable dereferences this pointer, so it is assigned before the calls below.
    g_system_variable_table = globals->GetSymbolTable();
    SetVariable("MODBUS_INFO_ENABLE", 1);
    SetVariable("MODBUS_INFO_MASTER", 1);
    SetVariable("MODBUS_INFO_AUTOCON", 0);
    ModbusParaManager::Instance()->Init();
    IOParaManager::Instance()->Init();
    ProfinetParaManager::Instance()->Init();
    EthernetIpParaManager::Instance()->Init();
    AIOParaManager::Instance()->Init();
    SystemIOManager::Instance()->Init();
    SignalContentManager::Instance()->Init();
    CollisionDetectionParaManager::Instance()->Init();
    SystemSymbolManager::Instance()->Init(false);
    IOConfigPara& io = *IOParaManager::Instance()->GetIOConfigParams();
    // 20 boards of 32 bits give 640 bits per direction. The highest address AddSignals uses there
    // is 639, the end of the last group input (128 + 8 * 63 + 7).
    io.di_board_num = io.do_board_num = 20;
    io.di_num_per_board = io.do_num_per_board = 32;
    io.safe_plc_type = 0;
    io.safe_plc_enable = 1;
    ProfinetIOPara& pn = *ProfinetParaManager::Instance()->GetProfinetIOParams();
    EthernetIpIOPara& eip = *EthernetIpParaManager::Instance()->GetEthernetIpIOParams();
    pn.enable = eip.enable = 1;
    // 4 bytes are 32 bits per direction on each bus, of which AddSignals maps the first 16.
    pn.recv_byte_num = pn.send_byte_num = eip.recv_byte_num = eip.send_byte_num = 4;
    AIOPara& aio = *AIOParaManager::Instance()->GetAIOParams();
    aio.enable = 1;
    aio.ai_channel_num = aio.ao_channel_num = 16;
    // Needs SystemIOManager initialised above, because it reads and rewrites the system input and
    // output lists, and runs before the monitor is configured.
    AddSignals();

    m_alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))));
    m_monitor.reset(new IOSignalMonitor("IOSignalMonitor", 0.002, m_alarms.get()));
    m_monitor->SetModbusManagers(&m_modbus, &m_modbus);
    m_monitor->SetArmAxesSource([] { return IOSignalMonitor::ArmAxes{6, 1}; });
    m_peers.Wire(*m_monitor);
    m_peers.hardware.mini_boards = {0, 1, 2, 3, 10, 11};
    m_peers.controller.addPeer(&m_peers.force_control);
    m_peers.motion_task.task_running = true;
    m_peers.robot.robot_state = 2;
    m_peers.robot.tcp_v = 0.3;
    // A SlaveActivity has no thread of its own, so the monitor runs only when Cycle() calls
    // update(). If one step fails the later ones are skipped, and Ready() returns false.
    m_configured = m_monitor->configure() && m_monitor->setActivity(new RTT::extras::SlaveActivity()) &&
                   m_monitor->start();
    m_analog.assign(24, 0.5);
    // The sample shows the port the size of the vector, so that later writes of the same 24 values
    // need no new allocation in the connection.
    m_peers.hardware.ai_out.setDataSample(m_analog);
  }

  // The monitor was given pointers to the alarm manager, the Modbus fake and the peers, so it is
  // destroyed while they all still exist.
  ~IoWorld() { m_monitor.reset(); }

  bool Ready() { return m_configured && m_monitor->GetIOSignalCount(IO_TYPE_ALL) == kSignals; }

  // Gives the monitor something new to process in each cycle. One digital input is written per
  // call: n = 0 to 127 writes 0 to inputs 0 to 127, n = 128 to 255 writes 1 to them, then it
  // repeats. Analog value 8 climbs from 0 to 0.999 in steps of 0.001 and starts again after 1000
  // calls.
  void Cycle(unsigned n) {
    m_peers.digital.SetInput(n % 128, (n / 128) % 2);
    m_analog[8] = (n % 1000) * 0.001;
    m_peers.hardware.ai_out.write(m_analog);
    m_monitor->update();
  }

 private:
  // Registers one signal covering width consecutive addresses, with an inclusive end: start 128
  // and width 8 give 128 to 135. The name is the prefix plus the id, so names depend on the order
  // of the Add calls.
  void Add(const char* prefix, int type, int board, int start, int width = 1) {
    SignalContent s;
    std::snprintf(s.name, sizeof(s.name), "%s%d", prefix, m_next_id);
    s.id = m_next_id++;
    s.signalType = type;
    s.physicalBoard = board;
    s.startMappingAddr = start;
    s.endMappingAddr = start + width - 1;
    // The map gets a heap copy of its own, since s ends with this call.
    SignalContentManager::Instance()->InsertSignalInContentMap(boost::shared_ptr<SignalContent>(new SignalContent(s)));
  }

  void AddSignals() {
    // These two loops must stay first and keep their 128 entries: they produce di1 to di128 and
    // do129 to do256, the names the system signals below are bound to.
    for (int i = 0; i < 128; ++i) Add("di", IO_TYPE_DI, 1, i);
    for (int i = 0; i < 128; ++i) Add("do", IO_TYPE_DO, 1, i);
    for (int i = 0; i < 64; ++i) Add("gi", IO_TYPE_GI, 1, 128 + 8 * i, 8);
    for (int i = 0; i < 64; ++i) Add("go", IO_TYPE_GO, 1, 128 + 4 * i, 4);
    for (int i = 0; i < 16; ++i) Add("pi", IO_TYPE_DI, -1, i);
    for (int i = 0; i < 16; ++i) Add("po", IO_TYPE_DO, -1, i);
    for (int i = 0; i < 16; ++i) Add("ei", IO_TYPE_DI, -2, i);
    for (int i = 0; i < 16; ++i) Add("eo", IO_TYPE_DO, -2, i);
    for (int i = 0; i < 16; ++i) Add("ai", IO_TYPE_AI, -7, i);
    for (int i = 0; i < 16; ++i) Add("ao", IO_TYPE_AO, -8, i);
    for (int i = 0; i < 4; ++i) Add("coil", IO_TYPE_DI, -3, i);
    for (int i = 0; i < 4; ++i) Add("coilo", IO_TYPE_DO, -3, 8 + i);
    // Each group spans 16 bits: the inputs take 0 to 63, and the outputs on the next line follow
    // at 64 to 127.
    for (int i = 0; i < 4; ++i) Add("hr", IO_TYPE_GI, -5, 16 * i, 16);
    for (int i = 0; i < 4; ++i) Add("hro", IO_TYPE_GO, -5, 64 + 16 * i, 16);
    for (int i = 0; i < 16; ++i) Add("box", IO_TYPE_DI, -9, 4 * i);
    // System inputs on the first digital inputs, system outputs on the first outputs.
    std::vector<SysIOSiganlContent> inputs = SystemIOManager::Instance()->GetSysInputConfiguration();
    std::vector<SysIOSiganlContent> outputs = SystemIOManager::Instance()->GetSysOutputConfiguration();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      inputs[i].enable = 1;
      // Ids start at 1, so entry 0 maps to di1 at address 0. This holds for up to 128 system
      // inputs; there is no di129, as id 129 belongs to the first output.
      rc::params::CopyText(inputs[i].mapped_name, sizeof(inputs[i].mapped_name), "di" + std::to_string(i + 1));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      outputs[i].enable = 1;
      rc::params::CopyText(outputs[i].mapped_name, sizeof(outputs[i].mapped_name), "do" + std::to_string(129 + i));
    }
    // The vectors are local copies, so the edits take effect only when handed back here.
    SystemIOManager::Instance()->ConfigureSysInput(inputs.data(), static_cast<unsigned>(inputs.size()));
    SystemIOManager::Instance()->ConfigureSysOutput(outputs.data(), static_cast<unsigned>(outputs.size()));
  }

  int m_next_id = 1;
  // Declared before m_alarms, whose peers keep its address, so it outlives them.
  varnos::test::FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
  IoPeers m_peers;
  varnos::test::io::FakeModbus m_modbus;
  std::unique_ptr<IOSignalMonitor> m_monitor;
  std::vector<double> m_analog;
  bool m_configured = false;
};

// Process-wide managers are loaded once per process: one world for every run.
IoWorld& World() {
  // Google Benchmark may call the function several times with growing iteration counts; the static
  // makes those calls share one world instead of initialising the managers again.
  static IoWorld* s_world = new IoWorld();  // left to the process's end with the managers
  return *s_world;
}

void BM_IoSignalCycle512(benchmark::State& state) {
  IoWorld& world = World();
  if (!world.Ready()) {
    state.SkipWithError("the monitor did not load 512 signals");
    return;
  }
  double worst_ns = 0.0;
  unsigned n = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    // The timed span covers the whole Cycle(), so the fake input writes count along with the
    // monitor's update.
    world.Cycle(n++);
    const auto end = std::chrono::steady_clock::now();
    worst_ns = std::max(worst_ns, std::chrono::duration<double, std::nano>(end - begin).count());
  }
  state.counters["max_ns"] = worst_ns;
  // A fraction, not a percentage: a worst cycle of 100000 ns gives 0.05 here and 0.025 for 4 ms.
  state.counters["max_of_2ms"] = worst_ns / 2e6;
  state.counters["max_of_4ms"] = worst_ns / 4e6;
}
BENCHMARK(BM_IoSignalCycle512);

}  // namespace
