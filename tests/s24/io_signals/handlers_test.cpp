// The per-cycle handlers against fake bus managers: inputs, outputs, pulses, the Modbus
// role, input simulation, analog channels and the read-back after a load.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/os/TimeService.hpp>

#include "support/held_log.h"
#include "support/io_monitor_fixture.h"
#include "support/wait.h"

namespace {

using varnos::test::IoMonitorTest;

int64_t NowNs() { return RTT::os::TimeService::Instance()->getNSecs(); }

class SignalHandlers : public IoMonitorTest {
 protected:
  bool Set(const std::string& name, int value) {
    std::string n = name;
    return Monitor().SetIOSignalValueByName(n, value);
  }
};

TEST_F(SignalHandlers, InputsFollowTheirBusAndKeepTheLastValueWhileItIsDown) {
  AddSignal(1, "di", IO_TYPE_DI, 1, 2, 2);
  AddSignal(2, "gi", IO_TYPE_GI, 1, 4, 7);
  AddSignal(3, "pi", IO_TYPE_DI, -1, 9, 9);
  AddSignal(4, "ei", IO_TYPE_GI, -2, 0, 3);
  Start();
  m_peers.digital.SetInput(2, true);
  m_peers.digital.SetInputs(4, 7, 0xA);
  m_peers.profinet.SetInput(9, true);
  m_peers.ethernet_ip.SetInputs(0, 3, 5);
  Cycle();
  EXPECT_EQ(1, Value("di"));
  EXPECT_EQ(0xA, Value("gi"));
  EXPECT_EQ(1, Value("pi"));
  EXPECT_EQ(5, Value("ei"));
  m_peers.digital.down = true;
  m_peers.digital.SetInput(2, false);
  Cycle();
  EXPECT_EQ(1, Value("di"));
  m_peers.digital.down = false;
  Cycle();
  EXPECT_EQ(0, Value("di"));
}

TEST_F(SignalHandlers, DigitalInputsTellTheirSupervisionOnlyWhileAProgramRuns) {
  AddSignal(1, "di", IO_TYPE_DI, 1, 0, 0);
  Start();
  std::vector<int> seen;  // the value the variable holds when the callback runs
  SignalT<int>& s = Digital("di");
  s.m_triggerLow = s.m_triggerHigh = 2;
  s.m_superviseCallback = [&] {
    int v = -1;
    s.GetValue(v);
    seen.push_back(v);
    return true;
  };
  m_peers.digital.SetInput(0, true);
  Cycle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(1, Value("di"));
  m_peers.motion_task.task_running = true;
  m_peers.digital.SetInput(0, false);
  Cycle();
  EXPECT_TRUE(seen.empty());  // a falling edge
  m_peers.digital.SetInput(0, true);
  Cycle(3);
  EXPECT_EQ(std::vector<int>{0}, seen);  // once, before the new value was stored
  EXPECT_EQ(1, Value("di"));
}

TEST_F(SignalHandlers, APulseEndsInTheFirstCycleWithinOneMillisecondOfItsEnd) {
  AddSignal(1, "do", IO_TYPE_DO, 1, 3, 3);
  Start();
  SignalT<int>& s = Digital("do");
  ASSERT_TRUE(s.SetValue(1));
  s.m_pulseDeadline.reset(new int64_t(NowNs() + 10000000000LL));  // far ahead
  Cycle(3);
  EXPECT_EQ(1, m_peers.digital.Outputs(3, 3));
  EXPECT_TRUE(s.m_pulseDeadline);
  *s.m_pulseDeadline = NowNs() + 900000;  // within the millisecond
  Cycle();
  EXPECT_EQ(0, m_peers.digital.Outputs(3, 3));
  EXPECT_EQ(0, Value("do"));
  EXPECT_FALSE(s.m_pulseDeadline);
  Cycle();
  EXPECT_EQ(0, m_peers.digital.Outputs(3, 3));
  // A write while a pulse runs cancels it.
  s.m_pulseDeadline.reset(new int64_t(NowNs() - 1));
  ASSERT_TRUE(s.SetValue(1));
  Cycle();
  EXPECT_EQ(1, m_peers.digital.Outputs(3, 3));
}

TEST_F(SignalHandlers, OutputsGoToTheirBusAndARefusedWriteIsMadeAgain) {
  AddSignal(1, "do", IO_TYPE_DO, 1, 1, 1);
  AddSignal(2, "go", IO_TYPE_GO, 2, 0, 3);  // board 2: ports 16..19
  AddSignal(3, "po", IO_TYPE_GO, -1, 8, 15);
  AddSignal(4, "eo", IO_TYPE_DO, -2, 31, 31);
  Start();
  ASSERT_TRUE(Set("do", 1));
  ASSERT_TRUE(Set("go", 9));
  ASSERT_TRUE(Set("po", 0xC3));
  ASSERT_TRUE(Set("eo", 1));
  EXPECT_FALSE(Set("go", 16));  // above the group's maximum: the old value stays
  Cycle();
  EXPECT_EQ(1, m_peers.digital.Outputs(1, 1));
  EXPECT_EQ(9, m_peers.digital.Outputs(16, 19));
  EXPECT_EQ(0xC3, m_peers.profinet.Outputs(8, 15));
  EXPECT_EQ(1, m_peers.ethernet_ip.Outputs(31, 31));
  m_peers.digital.refuse_writes = true;
  ASSERT_TRUE(Set("do", 0));
  const int writes = m_peers.digital.writes;
  Cycle();
  EXPECT_EQ(1, m_peers.digital.Outputs(1, 1));
  EXPECT_EQ(0, Value("do"));
  m_peers.digital.refuse_writes = false;
  Cycle();
  EXPECT_EQ(0, m_peers.digital.Outputs(1, 1));
  EXPECT_EQ(writes + 4, m_peers.digital.writes);  // two outputs, two cycles
}

// A fake's periodic activity whose steps are held: each Step() lets one go, and the next
// begins and is held again, as a cycle that gets the CPU now and then.
class StepOnDemand {
 public:
  explicit StepOnDemand(varnos::test::io::HeldStepComponent& component) : m_component(component) {
    component.on_step = [this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_released.wait(lock, [this] { return m_go > 0 || m_open; });
      if (m_go > 0) --m_go;
    };
    m_activity = new RTT::Activity(ORO_SCHED_OTHER, 0, 0.001, nullptr, component.getName());
    EXPECT_TRUE(component.setActivity(m_activity));
    EXPECT_TRUE(component.start());
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_activity->getStepCount() >= 1; }));
  }
  ~StepOnDemand() {
    Stop();
    m_component.on_step = nullptr;
    m_component.setActivity(nullptr);
  }
  // Lets the held step end: the next begins.
  void Step() {
    const unsigned long long before = m_activity->getStepCount();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_go;
    }
    m_released.notify_all();
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return m_activity->getStepCount() > before; }));
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = true;
    }
    m_released.notify_all();
    m_component.stop();
  }

 private:
  varnos::test::io::HeldStepComponent& m_component;
  RTT::Activity* m_activity = nullptr;  // the component's
  std::mutex m_mutex;
  std::condition_variable m_released;
  int m_go = 0;
  bool m_open = false;
};

// A program's write of an output is carried to its bus: the cycle hands it to the bus's
// manager, the manager's next step takes it and the bus cycle sends it in the step after it
// took it; only then may the program's next write of the output take effect, so that every
// value is on the bus for a bus cycle. An analog output goes out on the monitor's own port,
// a Modbus one is carried once its side has it. A pulse ends once its value was carried; a
// stopped cycle on the way holds nothing back.
TEST_F(SignalHandlers, AProgramsWriteIsCarriedThroughTheBusManagerAndTheBusCycle) {
  SetModbus(true, true);
  AddSignal(1, "do", IO_TYPE_DO, 1, 2, 2);
  AddSignal(2, "po", IO_TYPE_GO, -1, 8, 11);
  AddSignal(3, "eo", IO_TYPE_DO, -2, 5, 5);
  AddSignal(4, "ao", IO_TYPE_AO, -8, 1, 1);
  AddSignal(5, "mo", IO_TYPE_DO, -3, 4, 4);
  StepOnDemand digital(m_peers.digital), profinet(m_peers.profinet), ethernet_ip(m_peers.ethernet_ip),
      hardware(m_peers.hardware);
  Start();
  struct Case {
    const char* name;
    StepOnDemand* manager;  // null: none on the way
    int manager_steps, bus_steps;
    std::function<int()> on_bus;
  };
  const Case cases[] = {
      {"do", &digital, 2, 3, [&] { return m_peers.digital.Outputs(2, 2); }},
      {"po", &profinet, 2, 3, [&] { return m_peers.profinet.Outputs(8, 11); }},
      {"eo", &ethernet_ip, 2, 3, [&] { return m_peers.ethernet_ip.Outputs(5, 5); }},
      {"ao", nullptr, 0, 3, [&] { return static_cast<int>(Monitor().GetAnalogOutputValue(9)); }},  // channel 9
      {"mo", nullptr, 0, 0, [&] { return m_mb_master.coils[4]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool analog = std::string(c.name) == "ao";
    auto write = [&](int v) {
      if (!analog) return Digital(c.name).WriteFromProgram(v, true);
      AOSignal& a = AnalogOut(c.name);
      std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
      return a.StoreProgramWrite(v, true) ? ProgramWrite::kWritten : ProgramWrite::kWait;
    };
    // Steps of the manager, then of the bus cycle, each followed by the monitor's cycle; the
    // write `held` waits until the last of them.
    auto carry = [&](int held) {
      for (int k = 0; k < c.manager_steps + c.bus_steps; ++k) {
        if (held >= 0) {
          EXPECT_EQ(write(held), ProgramWrite::kWait) << "step " << k;
        }
        (k < c.manager_steps ? *c.manager : hardware).Step();
        Cycle();
      }
    };
    Cycle();
    ASSERT_EQ(write(1), ProgramWrite::kWritten);
    Cycle();
    EXPECT_EQ(c.on_bus(), 1);
    carry(0);
    EXPECT_EQ(write(0), ProgramWrite::kWritten);
    Cycle();
    EXPECT_EQ(c.on_bus(), 0);
    carry(-1);
  }
  // A pulse (PulseDO's, of 30 ms) lasts its length from when its value has been on the bus,
  // however late it got there.
  constexpr int64_t kPulseNs = 30000000;
  SignalT<int>& s = Digital("do");
  {
    std::lock_guard<RTT::os::Mutex> lock(*s.m_valueMutex);
    ASSERT_TRUE(s.StoreProgramWrite(1, true));
    s.m_pulseDeadline.reset(new int64_t(NowNs() - 1));  // its time would be over already
    s.m_carry->pulse_ns = kPulseNs;
  }
  Cycle(3);
  EXPECT_EQ(1, m_peers.digital.Outputs(2, 2)) << "the pulse ended before its value went out";
  for (int k = 0; k < 2; ++k) digital.Step();
  Cycle();
  for (int k = 0; k < 3; ++k) {
    hardware.Step();
    Cycle();
  }
  const int64_t on_the_bus = NowNs();
  Cycle();  // the first after its value was carried: its time begins
  ASSERT_TRUE(s.m_pulseDeadline);
  EXPECT_GE(*s.m_pulseDeadline, on_the_bus + kPulseNs);
  EXPECT_EQ(1, m_peers.digital.Outputs(2, 2));
  EXPECT_TRUE(varnos::test::WaitUntil([&] {
    Cycle();
    return m_peers.digital.Outputs(2, 2) == 0;
  }));
  EXPECT_GE(NowNs() - on_the_bus, kPulseNs - 1000000) << "the pulse ended before its time";
  EXPECT_FALSE(s.m_pulseDeadline);
  // A component on the way that is stopped holds nothing back.
  digital.Stop();
  hardware.Stop();
  Cycle(2);
  ASSERT_EQ(s.WriteFromProgram(1, true), ProgramWrite::kWritten);
  Cycle();
  EXPECT_EQ(s.WriteFromProgram(0, true), ProgramWrite::kWritten);
}

TEST_F(SignalHandlers, SimulatedInputsKeepWhatIsWrittenWhileOutputsGoOn) {
  AddSignal(1, "di", IO_TYPE_DI, 1, 0, 0);
  AddSignal(2, "ai", IO_TYPE_AI, -10, 1, 1);
  AddSignal(3, "do", IO_TYPE_DO, 1, 5, 5);
  m_peers.hardware.mini_boards = {10};
  Start();
  RTT::Attribute<bool> simulated = Monitor().getAttribute("InputSignalSimuMode");
  simulated.set(true);
  ASSERT_TRUE(Set("di", 1));
  ASSERT_TRUE(Set("ai", 3300));
  ASSERT_TRUE(Set("do", 1));
  m_peers.hardware.ai_out.write(std::vector<double>(12, 0.5));
  Cycle(2);
  EXPECT_EQ(1, Value("di"));
  EXPECT_EQ(3300, Value("ai"));
  EXPECT_EQ(1, m_peers.digital.Outputs(5, 5));
  simulated.set(false);
  Cycle();
  EXPECT_EQ(0, Value("di"));
  EXPECT_EQ(500, Value("ai"));
}

TEST_F(SignalHandlers, ModbusSignalsUseTheSideOfTheRoleInForceAtTheLoad) {
  SetModbus(true, true);
  AddSignal(1, "coil_in", IO_TYPE_DI, -3, 4, 4);
  AddSignal(2, "coil_out", IO_TYPE_DO, -3, 5, 5);
  AddSignal(3, "disc", IO_TYPE_DI, -4, 6, 6);
  AddSignal(4, "hr_in", IO_TYPE_GI, -5, 16, 23);
  AddSignal(5, "hr_out", IO_TYPE_GO, -5, 32, 39);
  AddSignal(6, "ir_in", IO_TYPE_GI, -6, 0, 3);
  AddSignal(7, "hr_di", IO_TYPE_DI, -5, 40, 40);  // no Modbus row: the digital bus serves it
  m_mb_master.coils[5] = 1;
  m_mb_master.holding[32 + 1] = 1;  // the output reads back 2
  m_mb_master.coils[4] = 1;
  m_mb_master.discrete[6] = 1;
  for (int bit : {16, 17, 23}) m_mb_master.holding[bit] = 1;
  m_mb_master.input_regs[2] = 1;
  m_peers.digital.SetInput(40, true);
  Start();
  // The read-back: outputs start from what the bus shows.
  EXPECT_EQ(1, Value("coil_out"));
  EXPECT_EQ(2, Value("hr_out"));
  int supervised = 0;
  Digital("coil_in").m_triggerLow = 0;
  Digital("coil_in").m_triggerHigh = 3;
  Digital("coil_in").m_superviseCallback = [&] { return ++supervised, false; };
  m_peers.motion_task.task_running = true;
  ASSERT_TRUE(Set("hr_out", 0x5A));
  ASSERT_TRUE(Set("coil_out", 0));
  Cycle();
  EXPECT_EQ(1, Value("coil_in"));
  EXPECT_EQ(1, Value("disc"));
  EXPECT_EQ(0x83, Value("hr_in"));
  EXPECT_EQ(4, Value("ir_in"));
  EXPECT_EQ(1, Value("hr_di"));
  EXPECT_EQ(0, m_mb_master.coils[5]);
  int field = 0;
  for (int i = 0; i < 8; ++i) field |= m_mb_master.holding[32 + i] << i;
  EXPECT_EQ(0x5A, field);
  EXPECT_EQ(0, supervised);  // values read from Modbus are stored without supervision
  EXPECT_EQ(0, m_mb_slave.reads + m_mb_slave.writes);

  // The role changes with the next load.
  SetModbus(true, false);
  m_mb_slave.coils[4] = 0;
  m_mb_slave.coils[5] = 1;
  ASSERT_TRUE(Monitor().ResetIOModule());
  EXPECT_TRUE(Monitor().isRunning());
  EXPECT_EQ(1, Value("coil_out"));
  Cycle();
  EXPECT_EQ(0, Value("coil_in"));
  EXPECT_GT(m_mb_slave.reads, 0);
}

TEST_F(SignalHandlers, AnalogChannelsTravelOnThePortsAndAReloadKeepsTheOutputs) {
  AddSignal(1, "ai", IO_TYPE_AI, -7, 3, 3);  // channel 11
  AddSignal(2, "ao", IO_TYPE_AO, -8, 1, 1);  // channel 9
  AddSignal(3, "ao_box", IO_TYPE_AO, -10, 2, 2);
  m_peers.hardware.mini_boards = {10};
  Start();
  std::vector<double> in(12, 0.0);
  in[11] = -2.25;
  m_peers.hardware.ai_out.write(in);
  ASSERT_TRUE(Set("ao", 4200));
  ASSERT_TRUE(Set("ao_box", 1000));
  Cycle();
  EXPECT_EQ(-2250, Value("ai"));
  std::vector<double> out = m_peers.hardware.LastAO();
  ASSERT_EQ(10u, out.size());
  EXPECT_DOUBLE_EQ(4.2, out[9]);
  EXPECT_DOUBLE_EQ(1.0, out[2]);
  // A sample of another size is taken as far as both sides know channels.
  m_peers.hardware.ai_out.write(std::vector<double>(3, 7.0));
  Cycle();
  EXPECT_EQ(-2250, Value("ai"));

  // The reload's read-back takes what each channel last held, except exactly -1.
  ASSERT_TRUE(Monitor().SetAnalogOutputValue(-1.0, 2));
  ASSERT_TRUE(Monitor().ResetIOModule());
  EXPECT_EQ(4200, Value("ao"));
  EXPECT_EQ(0, Value("ao_box"));
  EXPECT_FALSE(Monitor().SetAnalogOutputValue(1.0, 10));
  EXPECT_EQ(0.0, Monitor().GetAnalogInputValue(-1));
}

// Following outputs share one reading of the TCP speed per cycle; none is read while no
// output follows it.
TEST_F(SignalHandlers, FollowingAnalogOutputsTrackTheTcpSpeedReadOncePerCycle) {
  AddSignal(1, "ao", IO_TYPE_AO, -8, 0, 0);
  AddSignal(2, "ao_fast", IO_TYPE_AO, -8, 1, 1);
  Start();
  AOSignal& ao = AnalogOut("ao");
  AOSignal& fast = AnalogOut("ao_fast");
  for (AOSignal* a : {&ao, &fast}) {
    a->m_calcPara->min_speed = 0.1;
    a->m_calcPara->min_output = 1.0;
    a->m_calcPara->max_output = 9.0;
    *a->m_followEnabled = true;
  }
  ao.m_calcPara->max_speed = 0.5;
  fast.m_calcPara->max_speed = 0.9;
  for (double speed : {0.3, 0.6}) {
    m_peers.robot.tcp_v = speed;
    const int reads = m_peers.robot.tcp_v_reads;
    Cycle();
    EXPECT_EQ(reads + 1, m_peers.robot.tcp_v_reads);
    EXPECT_DOUBLE_EQ(speed == 0.3 ? 5.0 : 9.0, m_peers.hardware.LastAO()[8]);
    EXPECT_DOUBLE_EQ(speed == 0.3 ? 3.0 : 6.0, m_peers.hardware.LastAO()[9]);
  }
  *ao.m_followEnabled = false;
  *fast.m_followEnabled = false;
  ASSERT_TRUE(Set("ao", 2000));
  const int reads = m_peers.robot.tcp_v_reads;
  Cycle();
  EXPECT_EQ(reads, m_peers.robot.tcp_v_reads);
  EXPECT_DOUBLE_EQ(2.0, m_peers.hardware.LastAO()[8]);
}

// A following output whose speed table cannot place the speed (two points of one speed)
// gives 0; the cycle writes the search's error line neither itself nor under the variable's
// lock, which program execution takes too: with the log held the cycle returns, and the line
// comes from another thread.
TEST_F(SignalHandlers, AnUnplacedSpeedIsLoggedOutsideTheCycle) {
  AddSignal(1, "ao", IO_TYPE_AO, -8, 0, 0);
  Start();
  AOSignal& ao = AnalogOut("ao");
  ao.m_calcPara->min_speed = 0.1;
  ao.m_calcPara->max_speed = 0.5;
  ao.m_calcPara->table = {{0.1, 1.0}, {0.2, 2.0}, {0.2, 3.0}, {0.4, 4.0}};
  *ao.m_followEnabled = true;
  m_peers.robot.tcp_v = 0.2;
  const char* kLine = "CalcAoValueFromTcpV::SearchRange error, index: -1";
  varnos::test::HeldLog log;
  const varnos::test::StepBesideHeldLog cycle(log, [this] { Cycle(); });
  EXPECT_TRUE(cycle.Returned()) << "the cycle waited for the log";
  ASSERT_TRUE(log.WaitFor(kLine, std::chrono::seconds(5)));
  for (const varnos::test::HeldLog::Line& l : log.Lines()) {
    EXPECT_NE(cycle.Id(), l.thread) << "logged in the cycle: " << l.text;
  }
  EXPECT_DOUBLE_EQ(0.0, m_peers.hardware.LastAO()[8]);
}

}  // namespace
