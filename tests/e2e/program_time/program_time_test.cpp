// A program's time and its output pulses in the started controller, on the simulated bus, at
// both control periods, without load and beside real-time programs that take the controller's
// CPUs (0 and 1): SCHED_FIFO 99 busy 3 ms of every 5 (the priority of its own real-time
// cycles), and SCHED_FIFO 50 busy 9 ms of every 10 (below them, above program execution). A
// static motion task, started from the pendant, times waits with its own clock (ClkStart,
// ClkStop, ClkRead): Wait, WaitUntil on the clock, and the time-outs of a socket read from a
// peer that sends nothing and of a serial read from a pseudo terminal that nothing writes
// to; it writes output pairs and pulses on a board's outputs; the bus's
// record of those outputs, bus cycle by bus cycle, is read through the bus window. Every wait
// reads at least its time (it may be longer), a long run of lines takes a control cycle a line
// at least, and every value the program wrote was on the bus for a bus cycle at least, in the
// order written; a pulse lasted its length.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bus_cell.h"
#include "support/cpu_burner.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/process.h"
#include "support/task_rig.h"
#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace {

using varnos::test::SimBusWindow;
using varnos::test::WaitUntil;
using varnos::test::bus_cell::kBoard;
using varnos::test::bus_cell::kCellClosed;
using varnos::test::bus_cell::kKeyAuto;

constexpr uint16_t kAck = 29;
constexpr uint16_t kSetControlMode = 38, kMotorsOn = 17, kPointerToMain = 144, kStartRun = 26;
constexpr int kMotorsOnState = 2;
// The outputs: board 1's ports 8 to 11 (bits 8 to 11 of the board's first output word).
constexpr unsigned kFirstPort = 8, kPorts = 4;
constexpr int kPairs = 5;              // SetDO do1 pairs
constexpr int kLines = 1000;           // plain lines on the clock
constexpr double kLongPulse = 0.05;   // [s] PulseDO of do3
constexpr double kPulseEndWindow = 0.001;  // [s] a pulse ends within this of its end

struct Load {
  const char* name;
  int priority;  // 0: none
  int busy_ms, period_ms;
};

struct Case {
  double period;  // [s] the control period
  Load load;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.period << " s" << (c.load.priority ? " beside " : "") << c.load.name; }

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.period == 0.002 ? "TwoMs" : "FourMs") + info.param.load.name;
}

class ProgramTimeTest : public varnos::test::BusCellTest, public ::testing::WithParamInterface<Case> {
 protected:
  // A timed line, the line that readies it before the clock starts ("" for none) and, for
  // a read, its status after its time-out (-1).
  struct Wait {
    const char* variable;
    double seconds;
    std::string line;
    std::string before = "";
  };
  std::vector<Wait> Waits() const {
    return {{"wait_a", 0.3, "Wait 0.3"},
            {"wait_b", 0.1, "Wait 0.1"},
            {"wait_c", 0.2, "WaitUntil ClkRead(c1) >= 0.2"},
            {"socket_read", 1.0, "txt = SocketReadString(1, s1, st)",
             "SocketCreate(\"127.0.0.1\", " + std::to_string(m_listener.Port()) + ", s1)"},
            {"serial_read", 1.0, "txt = SerialReadString(1, com1, st)", "SerialOpen(com1)"}};
  }

  // The outputs do1 to do4, the serial port com1 on a pseudo terminal, the program runs once.
  void StoreSignals() {
    char dir[] = "/tmp/vlXXXXXX";  // short: a stored port path holds 30 characters
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_pty_dir = dir;
    ASSERT_TRUE(m_pty.Start(m_pty_dir)) << "socat did not make the pseudo terminals";
    Exec("insert into serial_para_t (name, port, port_description, baud, flow_ctrl, databits, stopbits, parity) "
         "values ('com1', '" + m_pty.First() + "', 'pseudo terminal', 115200, 0, 8, 1, 0);");
    Store("global_variables_t", "PROG_LOOP_MODE", "0");
    Store("io_params_t", "SAFE_PLC_ENABLE", "true");
    for (unsigned i = 0; i < kPorts; ++i) {
      Exec("insert into signal_content_t (id, name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
           "values (" + std::to_string(i + 1) + ", 'do" + std::to_string(i + 1) + "', 1, 1, " +
           std::to_string(kFirstPort + i) + ", " + std::to_string(kFirstPort + i) + ");");
    }
  }

  void TearDown() override {
    m_pty.Stop();
    if (!m_pty_dir.empty()) varnos::test::RunProgram("/bin/rm", {"-rf", m_pty_dir});
    varnos::test::BusCellTest::TearDown();
  }

  // The program: the clocked waits and reads, pairs of SetDO
  // and pulses, then a last wait so that the pulses are over before it ends. Its module file.
  std::string WriteProgram() {
    std::vector<std::string> lines,
        declarations = {"  clock c1", "  PERS int ends = 0", "  string txt", "  int st = 0"};
    for (const Wait& w : Waits()) {
      declarations.push_back(std::string("  PERS double ") + w.variable + " = 0");
      if (!w.before.empty()) lines.push_back("  " + w.before);
      for (const std::string& l : {std::string("  ClkReset c1"), std::string("  ClkStart c1"), "  " + w.line,
                                   std::string("  ClkStop c1"), std::string("  ") + w.variable + " = ClkRead(c1)"}) {
        lines.push_back(l);
      }
      if (!w.before.empty()) {
        declarations.push_back(std::string("  PERS int ") + w.variable + "_status = 0");
        lines.push_back(std::string("  ") + w.variable + "_status = st");
      }
    }
    // A long run of plain lines on the clock.
    declarations.insert(declarations.end(), {"  PERS double lines_time = 0", "  int n = 0"});
    lines.insert(lines.end(), {"  ClkReset c1", "  ClkStart c1"});
    for (int i = 0; i < kLines; ++i) lines.push_back("  n = n + 1");
    lines.insert(lines.end(), {"  ClkStop c1", "  lines_time = ClkRead(c1)"});
    for (int i = 0; i < kPairs; ++i) lines.insert(lines.end(), {"  SetDO do1, 1", "  SetDO do1, 0"});
    lines.insert(lines.end(), {"  PulseDO \\High, 0.001, do2", "  PulseDO \\High, " + std::to_string(kLongPulse) + ", do3",
                               "  SetDO do4, 1", "  SetDO do4, 0", "  SetDO do4, 1", "  SetDO do4, 0", "  Wait 0.3",
                               "  ends = ends + 1"});
    return varnos::test::WriteProject("times", lines, declarations) + "/main.mod";
  }

  // Starts the controller, readies it and runs the program once with the record of the
  // outputs on and the case's load beside it; true when the program ended.
  bool RunOnce(const Case& c, const std::string& module) {
    std::vector<std::string> args;
    if (c.period != 0.002) args = {"-t", std::to_string(c.period)};
    if (!StartOnTheBus(kCellClosed, 0, args) || !WaitUntil([&] { return m_pendant.Connect(m_hmi_port); }, 20.0) ||
        !ReadyToStart() || !Window().Record(kBoard, 1, kFirstPort, kPorts)) {
      ADD_FAILURE() << "the controller did not get ready" << m_process->Log();
      return false;
    }
    std::unique_ptr<varnos::test::CpuBurners> burners;
    if (c.load.priority > 0) {
      burners.reset(new varnos::test::CpuBurners(
          varnos::test::RealTimeBurners({0, 1}, c.load.priority, c.load.busy_ms, c.load.period_ms)));
      EXPECT_EQ(burners->Count(), 2u) << "the burners did not get their scheduling";
    }
    return m_pendant.Ask(kStartRun) == kAck &&
           WaitUntil([&] { return varnos::test::StoredInt(module, "ends") >= 1; }, 120.0);
  }

  // Automatic mode, motors on and the pointer at main, from the pendant.
  bool ReadyToStart() {
    return SetSafety(kCellClosed | kKeyAuto) && WaitUntil([&] { return m_pendant.SystemState(4) == 2; }, 20.0) &&
           m_pendant.Ask(kSetControlMode, 1) == kAck && m_pendant.Ask(kMotorsOn) == kAck &&
           WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOnState; }, 20.0) &&
           m_pendant.Ask(kPointerToMain) == kAck;
  }

  // The values of output `port` (from kFirstPort) over the record, each once per run of bus
  // cycles it stood for, with the cycles of each run and the time from its first cycle to the
  // next run's [s] (the last run's: 0).
  struct Run {
    int value;
    uint64_t cycles;
    double seconds;
  };
  static std::vector<Run> Runs(const std::vector<SimBusWindow::Change>& changes, uint64_t cycles, unsigned port) {
    std::vector<Run> runs;
    const SimBusWindow::Change* since = nullptr;
    for (const SimBusWindow::Change& c : changes) {
      const int v = static_cast<int>((c.value >> port) & 1u);
      if (since != nullptr && runs.back().value == v) continue;
      if (since != nullptr) runs.back() = Run{runs.back().value, c.cycle - since->cycle, (c.ns - since->ns) * 1e-9};
      runs.push_back(Run{v, cycles - c.cycle, 0.0});
      since = &c;
    }
    return runs;
  }

  varnos::test::TcpListener m_listener;  // the socket read's peer: it accepts and sends nothing
  varnos::test::PtyPair m_pty;           // the serial read's port: nothing writes to it
  std::string m_pty_dir;
};

TEST_P(ProgramTimeTest, WaitsLastTheirTimeAndEveryOutputValueReachesTheBus) {
  const Case& c = GetParam();
  StoreSignals();
  const std::string module = WriteProgram();
  ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(32, "times", module.substr(0, module.rfind('/'))));
  // Where the machine's other load starves a real-time cycle past the cycle watch's bound,
  // the harness fails the test at its next wait, saying so.
  ASSERT_TRUE(RunOnce(c, module)) << m_process->Log();
  const SimBusWindow window = Window();

  for (const Wait& w : Waits()) {
    SCOPED_TRACE(w.variable);
    const double read = varnos::test::StoredReal(module, w.variable);
    std::printf("%s of %.3f s read %.3f s\n", w.variable, w.seconds, read);
    EXPECT_GE(read, w.seconds) << "a wait read less than its time";
    if (!w.before.empty()) {
      EXPECT_EQ(varnos::test::StoredInt(module, std::string(w.variable) + "_status"), -1) << "the read did not time out";
    }
  }
  // No more lines than control cycles have passed: the lines after the clock's start (kLines
  // and the stop) each took a turn of the schedule after the start's. A late step that ran the
  // start caught up at most ten turns that passed before it, and the clock reads whole ms.
  const double lines_time = varnos::test::StoredReal(module, "lines_time");
  std::printf("%d lines read %.3f s: %.3f lines a cycle\n", kLines, lines_time, kLines * c.period / lines_time);
  EXPECT_GE(lines_time, (kLines + 1 - 10) * c.period - 0.001) << "lines ran ahead of the control cycles";
  std::vector<SimBusWindow::Change> changes;
  uint64_t cycles = 0;
  ASSERT_TRUE(window.Recorded(changes, cycles)) << "the record left changes out";
  struct Output {
    unsigned port;
    std::vector<int> written;  // the values the program gave it, from the start's 0
  };
  std::vector<int> pairs = {0};
  for (int i = 0; i < kPairs; ++i) pairs.insert(pairs.end(), {1, 0});
  const Output outputs[] = {{0, pairs}, {1, {0, 1, 0}}, {2, {0, 1, 0}}, {3, {0, 1, 0, 1, 0}}};
  for (const Output& o : outputs) {
    SCOPED_TRACE("do" + std::to_string(o.port + 1));
    const std::vector<Run> runs = Runs(changes, cycles, o.port);
    std::vector<int> values;
    std::printf("do%u: %zu runs, bus cycles:", o.port + 1, runs.size());
    for (const Run& r : runs) {
      values.push_back(r.value);
      std::printf(" %llu", static_cast<unsigned long long>(r.cycles));
    }
    std::printf("\n");
    EXPECT_EQ(values, o.written) << "a value the program wrote never reached the bus";
    // Every run is one bus cycle at least by how it is counted; a pulse lasts its length on
    // the bus (it ends within a millisecond of its end, in a cycle of the I/O signal monitor).
    if (o.port == 2 && runs.size() == 3) {
      EXPECT_GE(runs[1].seconds, kLongPulse - kPulseEndWindow) << runs[1].cycles << " cycles";
    }
  }
}

const Load kNoLoad{"", 0, 0, 0};
const Load kFifo99{"BesideFifo99Busy3Of5", 99, 3, 5};
const Load kFifo50{"BesideFifo50Busy9Of10", 50, 9, 10};

INSTANTIATE_TEST_SUITE_P(Periods, ProgramTimeTest,
                         ::testing::Values(Case{0.002, kNoLoad}, Case{0.002, kFifo99}, Case{0.002, kFifo50},
                                           Case{0.004, kNoLoad}, Case{0.004, kFifo99}, Case{0.004, kFifo50}),
                         Name);

}  // namespace
