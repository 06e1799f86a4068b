// The handlers that move signal values between the variables and the buses, and the
// writers of the system outputs.

#include <limits>

#include <boost/make_shared.hpp>
#include <rtt/os/TimeService.hpp>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "IO/io_signal_monitor/output_carrier.h"

namespace {

constexpr int kPlaced = std::numeric_limits<int>::min();  // no search index: the speed was placed

typedef IOSignalMonitor::VariablePtr VariablePtr;
typedef boost::function<int(int, int)> BusReader;
typedef boost::function<bool(int, int, int)> BusWriter;

// A pulse is completed when its end is at most this close [ns].
constexpr int64_t kPulseEndWindowNs = 1000000;

SignalT<int>& Signal(const VariablePtr& variable) { return *static_cast<SignalT<int>*>(variable->GetValue()); }

// Ends a pulse that is due: the value is inverted and the pulse dropped. A pulse whose value
// has not been on the bus for a bus cycle yet waits for it, and its time begins then: it lasts
// its length on the bus, however late its value got there.
void CompleteDuePulse(SignalT<int>& s) {
  if (!s.m_valueMutex) return;
  std::lock_guard<RTT::os::Mutex> lock(*s.m_valueMutex);
  if (!s.m_pulseDeadline || !s.m_value) return;
  const int64_t now = RTT::os::TimeService::Instance()->getNSecs();
  if (s.m_carry && s.m_carry->written.load() != s.m_carry->carried.load()) return;
  if (s.m_carry && s.m_carry->pulse_ns > 0) {
    *s.m_pulseDeadline = now + s.m_carry->pulse_ns;
    s.m_carry->pulse_ns = 0;
  }
  if (*s.m_pulseDeadline - now > kPulseEndWindowNs) return;
  OutputCarry::Store(s.m_carry.get(), *s.m_value, *s.m_value == 0 ? 1 : 0, false);
  s.m_pulseDeadline.reset();
}

// The value and the count of the program's writes in it, under the value lock.
template <class Output, class V>
bool ValueAndWrites(const Output& o, V& value, uint32_t& written) {
  if (!o.m_bound || !o.m_value || !o.m_valueMutex) return false;
  std::lock_guard<RTT::os::Mutex> lock(*o.m_valueMutex);
  value = *o.m_value;
  written = o.m_carry ? o.m_carry->written.load() : 0;
  return true;
}

// After the cycle handed the value on: the carrier follows the program's latest write to the
// bus.
template <class Output>
void HandedOn(const boost::shared_ptr<io_signal::OutputCarrier>& carrier, const Output& o, uint32_t written) {
  if (carrier && o.m_carry) carrier->HandedOn(*o.m_carry, written);
}

// Reads the bus field and stores it (DI, GI, output read-back, Modbus readers). A read of
// -1 leaves the variable as it was. With `supervising`, a digital input first passes the
// value to its edge supervision while the flag reads true.
struct InputHandler {
  BusReader read;
  int first, last;
  VariablePtr variable;
  const bool* supervising;
  bool operator()() const {
    if (read.empty()) return false;
    const int value = read(first, last);
    if (value == -1) return false;
    SignalT<int>& s = Signal(variable);
    if (supervising && *supervising) s.SuperviseValueStatus(value);
    return s.SetValue(value);
  }
};

// Writes the variable's value to the bus (DO, GO, Modbus writers) and follows the program's
// write in it there; digital outputs first complete a due pulse. The variable's lock is not
// held while the bus is called.
struct OutputHandler {
  BusWriter write;
  int first, last;
  VariablePtr variable;
  bool pulses;
  boost::shared_ptr<io_signal::OutputCarrier> carrier;
  bool operator()() const {
    SignalT<int>& s = Signal(variable);
    if (pulses) CompleteDuePulse(s);
    int value = 0;
    uint32_t written = 0;
    if (!ValueAndWrites(s, value, written)) return false;
    if (write.empty() || !write(value, first, last)) return false;
    HandedOn(carrier, s, written);
    return true;
  }
};

struct AnalogInputHandler {
  IOSignalMonitor* monitor;
  int channel;
  VariablePtr variable;
  bool operator()() const {
    AISignal& a = *static_cast<AISignal*>(variable->GetValue());
    if (!a.m_bound || !a.m_value || !a.m_valueMutex) return true;
    const double value = monitor->GetAnalogInputValue(channel);
    std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
    *a.m_value = value;
    return true;
  }
};

// An output that follows the TCP speed (read once per cycle for all of them) is
// recomputed first; then the value goes to the channel (0 while the variable is not bound).
struct AnalogOutputHandler {
  IOSignalMonitor* monitor;
  int channel;
  VariablePtr variable;
  boost::shared_ptr<io_signal::OutputCarrier> carrier;
  bool operator()() const {
    AOSignal& a = *static_cast<AOSignal*>(variable->GetValue());
    double value = 0.0;
    uint32_t written = 0;
    if (a.m_bound && a.m_value && a.m_valueMutex) {
      bool follows = false;
      {
        std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
        follows = a.m_followEnabled && *a.m_followEnabled && a.m_calcPara;
      }
      const double speed = follows ? monitor->CycleTcpSpeed() : 0.0;
      int unplaced = kPlaced;
      {
        std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
        if (follows) *a.m_value = IOSignalMonitor::CalcAOValueForSpeed(*a.m_calcPara, speed, &unplaced);
        value = *a.m_value;
        written = a.m_carry ? a.m_carry->written.load() : 0;
      }
      if (unplaced != kPlaced) monitor->LogUnplacedSpeed(unplaced);  // not under the variable's lock
    }
    if (monitor->SetAnalogOutputValue(value, channel)) HandedOn(carrier, a, written);
    return true;
  }
};

// After a load: the variable takes what its channel last held, unless that is exactly -1.
struct AnalogReadBackHandler {
  IOSignalMonitor* monitor;
  int channel;
  VariablePtr variable;
  bool operator()() const {
    const double value = monitor->GetAnalogOutputValue(channel);
    AOSignal& a = *static_cast<AOSignal*>(variable->GetValue());
    if (value == -1.0 || !a.m_bound || !a.m_value || !a.m_valueMutex) return false;
    std::lock_guard<RTT::os::Mutex> lock(*a.m_valueMutex);
    *a.m_value = value;
    return true;
  }
};

// A system output: the bus first, then the variable, so that the variable never shows a
// state the bus refused.
struct SystemOutputWriter {
  BusWriter write;
  int first, last;
  VariablePtr variable;
  bool operator()(bool state) const {
    if (write.empty() || !write(state ? 1 : 0, first, last)) return false;
    return Signal(variable).SetValue(state ? 1 : 0);
  }
};

BusReader ReaderOf(RTT::OperationCaller<int(int, int)> op) {
  return [op](int first, int last) mutable { return op(first, last); };
}

BusWriter WriterOf(RTT::OperationCaller<bool(int, int, int)> op) {
  return [op](int value, int first, int last) mutable { return op(value, first, last); };
}

}  // namespace

// The components that take a program's write of an output of `board` to its bus after this
// cycle handed it on: the board's I/O manager (or this component's own analog port, written
// at the end of its step) and then the bus cycle, which sends in its next step what it took.
boost::shared_ptr<io_signal::OutputCarrier> IOSignalMonitor::CarrierOf(int32_t board) {
  constexpr unsigned long long kOwnPort = 1, kNextStep = 2, kSentInTheStepAfter = 3;
  auto carrier = boost::make_shared<io_signal::OutputCarrier>();
  switch (board) {
    case io_board::kProfinet: carrier->Then(getPeer("ProfinetIOManager"), kNextStep); break;
    case io_board::kEthernetIp: carrier->Then(getPeer("EthernetIpManager"), kNextStep); break;
    case io_board::kAnalogOutput: case io_board::kQtn4Analog: carrier->Then(this, kOwnPort); break;
    default: carrier->Then(getPeer("DigitalIOManager"), kNextStep); break;
  }
  carrier->Then(getPeer("HardwareComponent"), kSentInTheStepAfter);
  return carrier;
}

// The bus operations of a board; none for the analog boards.
IOSignalMonitor::BusAccess IOSignalMonitor::BusOf(int32_t board) {
  switch (board) {
    case io_board::kProfinet:
      return {ReaderOf(mPDIValueGetter), WriterOf(mPDOValueSetter), ReaderOf(mPDOValueGetter)};
    case io_board::kEthernetIp:
      return {ReaderOf(mEDIValueGetter), WriterOf(mEDOValueSetter), ReaderOf(mEDOValueGetter)};
    case io_board::kAnalogInput: case io_board::kAnalogOutput: case io_board::kQtn4Analog:
      return {};
    default:
      return {ReaderOf(mDIValueGetter), WriterOf(mDOValueSetter), ReaderOf(mDOValueGetter)};
  }
}

bool IOSignalMonitor::InitSignalHandler(SignalPtr signal, VariablePtr variable) {
  if (!signal || !variable || signal->m_signal_type < IO_TYPE_DI || signal->m_signal_type > IO_TYPE_AO) return false;
  HandlerLists& lists = LoadingHandlers();
  const int s = signal->m_start_port;
  const int e = signal->m_end_port;
  const int type = signal->m_signal_type;

  // The Modbus tables of the role in force, where the kind fits the table.
  if ((m_mb_master == 0 || m_mb_master == 1) && signal->m_board >= io_board::kModbusInputRegister &&
      signal->m_board <= io_board::kModbusCoil) {
    ModbusIOAccess* m = ModbusSide(m_mb_master == 1);
    BusReader read;
    BusWriter write;
    switch (signal->m_board) {
      case io_board::kModbusCoil:
        if (type == IO_TYPE_DI || type == IO_TYPE_DO) {
          read = [m](int f, int l) { return m->ReadCoil(f, l); };
          if (type == IO_TYPE_DO) write = [m](int v, int f, int l) { return m->WriteCoil(v, f, l); };
        }
        break;
      case io_board::kModbusDiscreteInput:
        if (type == IO_TYPE_DI) read = [m](int f, int l) { return m->ReadDiscreteInput(f, l); };
        break;
      case io_board::kModbusHoldingRegister:
        if (type == IO_TYPE_GI || type == IO_TYPE_GO) {
          read = [m](int f, int l) { return m->ReadHoldingRegister(f, l); };
          if (type == IO_TYPE_GO) write = [m](int v, int f, int l) { return m->WriteHoldingRegister(v, f, l); };
        }
        break;
      default:  // input registers
        if (type == IO_TYPE_GI) read = [m](int f, int l) { return m->ReadInputRegister(f, l); };
        break;
    }
    if (!write.empty()) {
      HandlerList& outputs = type == IO_TYPE_DO ? lists.m_do_handlers : lists.m_go_handlers;
      // Carried once the Modbus side has the value: its peer polls it at a pace of its own.
      outputs.push_back(OutputHandler{write, s, e, variable, true, boost::make_shared<io_signal::OutputCarrier>()});
      lists.m_init_handlers.push_back(InputHandler{read, s, e, variable, nullptr});
      return true;
    }
    if (!read.empty()) {
      HandlerList& inputs = type == IO_TYPE_DI ? lists.m_di_handlers : lists.m_gi_handlers;
      inputs.push_back(InputHandler{read, s, e, variable, nullptr});
      return true;
    }
  }

  const BusAccess bus = BusOf(signal->m_board);
  switch (type) {
    case IO_TYPE_DI:
      lists.m_di_handlers.push_back(InputHandler{bus.read_inputs, s, e, variable, &m_task_running});
      break;
    case IO_TYPE_GI:
      lists.m_gi_handlers.push_back(InputHandler{bus.read_inputs, s, e, variable, nullptr});
      break;
    case IO_TYPE_DO:
    case IO_TYPE_GO:
      (type == IO_TYPE_DO ? lists.m_do_handlers : lists.m_go_handlers)
          .push_back(OutputHandler{bus.write_outputs, s, e, variable, type == IO_TYPE_DO, CarrierOf(signal->m_board)});
      lists.m_init_handlers.push_back(InputHandler{bus.read_outputs, s, e, variable, nullptr});
      break;
    case IO_TYPE_AI:
      lists.m_ai_handlers.push_back(AnalogInputHandler{this, s, variable});
      break;
    default:  // AO
      lists.m_ao_handlers.push_back(AnalogOutputHandler{this, s, variable, CarrierOf(io_board::kAnalogOutput)});
      lists.m_init_handlers.push_back(AnalogReadBackHandler{this, s, variable});
      break;
  }
  return true;
}

IOSignalMonitor::SystemOutputHandler IOSignalMonitor::MakeSystemOutputWriter(const RealSignalContent& signal,
                                                                             VariablePtr variable) {
  BusWriter write;
  if (signal.m_board == io_board::kModbusCoil) {
    // The role in force now, from the settings.
    ModbusIOAccess* m = ModbusSide(ModbusParaManager::Instance()->GetModbusInfo().master != 0);
    write = [m](int v, int f, int l) { return m->WriteCoil(v, f, l); };
  } else {
    write = BusOf(signal.m_board).write_outputs;
  }
  return SystemOutputWriter{write, signal.m_start_port, signal.m_end_port, variable};
}
