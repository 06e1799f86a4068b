// Checking one configured signal against the bus settings: address mapping, the six
// validity rules and the output-port bitmaps.

#include <cmath>
#include <cstring>
#include <limits>

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_types.h"

namespace io_signal {

namespace {

// Selects the receive or send side of a bus in Capacity. Analog kinds count as outputs here, which
// makes no difference on the analog boards, whose capacity depends on the board alone.
bool IsInputKind(int32_t type) { return type == IO_TYPE_DI || type == IO_TYPE_GI; }

}  // namespace

// Copies the settings of each bus into one value, so that a check works on a fixed set. A manager
// that hands out no parameters leaves its member as default-constructed.
SignalBusLimits SignalBusLimits::Current() {
  SignalBusLimits limits;
  if (const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams()) limits.io = *io;
  if (const boost::shared_ptr<ProfinetIOPara> p = ProfinetParaManager::Instance()->GetProfinetIOParams())
    limits.profinet = *p;
  if (const boost::shared_ptr<EthernetIpIOPara> e = EthernetIpParaManager::Instance()->GetEthernetIpIOParams())
    limits.ethernet_ip = *e;
  limits.modbus = ModbusParaManager::Instance()->GetModbusInfo();
  if (const boost::shared_ptr<AIOPara> a = AIOParaManager::Instance()->GetAIOParams()) limits.aio = *a;
  return limits;
}

// Counts the ports of a board as one range, valid from 0 to the result minus one. Byte counts
// become bits: 32 received Profinet bytes give inputs 0 to 255.
int32_t SignalBusLimits::Capacity(int32_t board, int32_t type) const {
  // 64-bit products: stored counts are not trusted to keep them within int32.
  auto fit = [](int64_t n) { return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(n, INT32_MAX))); };
  const bool input = IsInputKind(type);
  switch (board) {
    case io_board::kProfinet:
      return fit(8LL * (input ? profinet.recv_byte_num : profinet.send_byte_num));
    case io_board::kEthernetIp:
      return fit(8LL * (input ? ethernet_ip.recv_byte_num : ethernet_ip.send_byte_num));
    case io_board::kModbusCoil:
      return fit(modbus.coil);
    case io_board::kModbusDiscreteInput:
      return fit(modbus.input_status);
    case io_board::kModbusHoldingRegister:
      return fit(int64_t{io_board::kRegisterBits} * modbus.keep_register);
    case io_board::kModbusInputRegister:
      return fit(int64_t{io_board::kRegisterBits} * modbus.input_register);
    case io_board::kAnalogInput:
      return fit(int64_t{aio.ai_channel_num} + io_board::kOnBoardAnalogChannels);
    case io_board::kAnalogOutput:
      return fit(int64_t{aio.ao_channel_num} + io_board::kOnBoardAnalogChannels);
    case io_board::kQtn4Digital:
      return io_board::kControlBoxDigitalPorts;
    case io_board::kQtn4Analog:
      return io_board::kOnBoardAnalogChannels;
    default:
      // A board number that no case names and that is below 1 has no ports, so the port range rule
      // refuses whatever is mapped on it.
      if (board < 1) return 0;
      return input ? fit(int64_t{io.di_board_num} * io.di_num_per_board + io_board::kControlBoxDigitalPorts)
                   : fit(int64_t{io.do_board_num} * io.do_num_per_board + io_board::kControlBoxDigitalPorts);
  }
}

// Turns a board-relative address into the port number that Capacity and the bitmaps use. Boards
// that neither branch handles keep their address unchanged.
int32_t SignalBusLimits::SignalAddressMapping(int32_t board, int32_t address) const {
  int64_t mapped = address;
  if (board == io_board::kAnalogInput || board == io_board::kAnalogOutput) {
    mapped += io_board::kOnBoardAnalogChannels;
  } else if (board >= 1) {
    // The board width is DI_NUM_PER_BOARD for outputs as well as inputs.
    const bool after_control_box = io.safe_plc_type == 2 || (io.safe_plc_type == 1 && board != 1);
    if (after_control_box) {
      // With safe_plc_type 1 or 2 and 16 inputs per board, address 4 on board 3 becomes 4 + 16 +
      // kControlBoxDigitalPorts: board 2 starts right behind the control box ports.
      mapped += int64_t{board - 2} * io.di_num_per_board + io_board::kControlBoxDigitalPorts;
    } else if (io.safe_plc_type != 1) {
      // Without that layout the boards follow each other at a fixed width: address 4 on board 3
      // becomes 4 + 2 * kLegacyBoardPorts. Board 1 under safe_plc_type 1 takes neither path and
      // keeps its address.
      mapped += int64_t{board - 1} * io_board::kLegacyBoardPorts;
    }
  }
  // Out of the int32 range: beyond every capacity, so the range rule refuses it.
  if (mapped > INT32_MAX || mapped < INT32_MIN) return INT32_MAX;
  return static_cast<int32_t>(mapped);
}

// ---------------------------------------------------------------- bitmaps

ClashDectectBM::ClashDectectBM(unsigned int bytes) : m_size(bytes), m_bitmap(bytes, 0), m_backup(bytes, 0) {}

ClashDectectBM::~ClashDectectBM() = default;

void ClashDectectBM::Clear() {
  std::fill(m_bitmap.begin(), m_bitmap.end(), 0);
  std::fill(m_backup.begin(), m_backup.end(), 0);
}

// A port outside the map reads as taken, so Claim refuses it before it indexes the vector. Port 19
// is bit 3 of byte 2.
bool ClashDectectBM::Taken(int32_t port) const {
  if (port < 0 || static_cast<int64_t>(port) >= 8LL * m_size) return true;
  return (m_bitmap[port / 8] >> (port % 8)) & 1;
}

// Claims the whole range or nothing. The 64-bit counter lets the loop end even when last is
// INT32_MAX. A range with first above last claims nothing and succeeds, so callers check the order
// beforehand.
bool ClashDectectBM::Claim(int32_t first, int32_t last) {
  m_backup = m_bitmap;
  for (int64_t p = first; p <= last; ++p) {
    if (Taken(static_cast<int32_t>(p))) {
      // Takes back the bits this call has already set: claiming 8 to 11 with 10 taken has marked 8
      // and 9 by now, and they must not stay blocked for a signal that was refused.
      m_bitmap = m_backup;
      return false;
    }
    m_bitmap[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
  }
  return true;
}

// Clears the bits without knowing who claimed them, so it may only be given a range whose Claim
// succeeded. Parts outside the map are skipped.
void ClashDectectBM::Release(int32_t first, int32_t last) {
  for (int64_t p = std::max(first, 0); p <= last && p < 8LL * m_size; ++p)
    m_bitmap[p / 8] &= static_cast<uint8_t>(~(1u << (p % 8)));
}

ClashBitmaps::ClashBitmaps() = default;

// Outputs can clash only within one map: coil 5 and Profinet port 5 are independent. Boards
// numbered from 1 can share a map because SignalAddressMapping has already given them offsets in a
// common numbering.
ClashDectectBM& ClashBitmaps::ForBoard(int32_t board) {
  switch (board) {
    case io_board::kProfinet: return m_profinet;
    case io_board::kEthernetIp: return m_ethernet_ip;
    case io_board::kModbusCoil: return m_coils;
    case io_board::kModbusDiscreteInput: return m_discrete_inputs;
    case io_board::kModbusHoldingRegister: return m_holding_registers;
    case io_board::kModbusInputRegister: return m_input_registers;
    case io_board::kQtn4Digital: return m_qtn4_digital;
    default: return m_shared;  // EtherCAT boards and the analog boards
  }
}

void ClashBitmaps::Clear() {
  // Each map that ForBoard can return has to be in this list, otherwise its claims would outlive a
  // Clear.
  for (ClashDectectBM* b : {&m_profinet, &m_ethernet_ip, &m_coils, &m_discrete_inputs, &m_holding_registers,
                            &m_input_registers, &m_qtn4_digital, &m_shared})
    b->Clear();
}

// ---------------------------------------------------------------- one signal

RealSignalContent::RealSignalContent(const boost::shared_ptr<SignalContent>& content, const SignalBusLimits& limits,
                                     ClashBitmaps& bitmaps) {
  // Without content nothing is checked and no port is claimed.
  if (!content) return;
  // The length is bounded by the field, since a name that fills it may have no terminating zero.
  m_name.assign(content->name, strnlen(content->name, sizeof(content->name)));
  m_id = content->id;
  m_signal_type = content->signalType;
  m_board = content->physicalBoard;
  m_start_port = limits.SignalAddressMapping(m_board, content->startMappingAddr);
  m_end_port = limits.SignalAddressMapping(m_board, content->endMappingAddr);
  // Has to come last: the check reads the members set above, and for an output it also claims the
  // ports in the bitmaps.
  m_valid = CheckIOSignalValid(limits, bitmaps);
}

// The first broken rule logs its reason and ends the check. Claiming comes last, so a signal
// refused by any rule leaves the bitmaps as they were.
bool RealSignalContent::CheckIOSignalValid(const SignalBusLimits& limits, ClashBitmaps& bitmaps) {
  // 1. Board range.
  const bool board_known = m_board >= io_board::kLowest && m_board != 0;
  // Only single digital signals are compared with the number of fitted boards; the other kinds go
  // on to the later rules.
  const bool board_fitted = !(m_signal_type == IO_TYPE_DI && m_board > limits.io.di_board_num) &&
                            !(m_signal_type == IO_TYPE_DO && m_board > limits.io.do_board_num);
  if (!board_known || !board_fitted) {
    LOG(ERROR) << "Detected incorrect IO signal[" << m_name << "], IO board number invalid";
    return false;
  }
  // 2. The bus must be enabled.
  const char* disabled = nullptr;
  if (m_board == io_board::kProfinet && !limits.profinet.enable) {
    disabled = "Profinet IO not enable";
  } else if (m_board == io_board::kEthernetIp && !limits.ethernet_ip.enable) {
    disabled = "EthernetIp IO not enable";
  } else if ((m_board == io_board::kAnalogInput || m_board == io_board::kAnalogOutput) && !limits.aio.enable) {
    disabled = "AnalogIO not enable";
  } else if (m_board >= io_board::kModbusInputRegister && m_board <= io_board::kModbusCoil && !limits.modbus.enable) {
    disabled = "MODBUS IO not enable";
  }
  if (disabled) {
    LOG(ERROR) << "Detected incorrect signal[" << m_name << "] configuration, " << disabled;
    return false;
  }
  // 3. Kind, and the bus's capacity.
  if (m_signal_type < IO_TYPE_DI || m_signal_type > IO_TYPE_AO) {
    LOG(ERROR) << "Detected incorrect Signal[" << m_name << "] configuration, Wrong signal type";
    return false;
  }
  // These two only log; the signal still has to pass the remaining rules.
  if (m_board == io_board::kQtn4Digital) LOG(WARNING) << "qtn4 on board DIO";
  if (m_board == io_board::kQtn4Analog) LOG(WARNING) << "qtn4 on board AIO";
  const int32_t capacity = limits.Capacity(m_board, m_signal_type);
  // 4. Port range; a negative port is no channel of any bus.
  if (m_start_port < 0 || m_start_port > m_end_port || m_start_port >= capacity || m_end_port >= capacity) {
    LOG(ERROR) << "Detected incorrect Signal[" << m_name << "] configuration, IO port addr over-limit";
    return false;
  }
  // 5. Port count.
  const bool group = m_signal_type == IO_TYPE_GI || m_signal_type == IO_TYPE_GO;
  if (!group && m_start_port != m_end_port) {
    LOG(ERROR) << "DIO[" << m_name << "] not mapped same start and end port";
    return false;
  }
  // The limit applies to the difference, not the count: ports 8 to 15 are eight ports with a span
  // of 7.
  if (group && m_end_port - m_start_port > kMaxGroupPortSpan) {
    LOG(ERROR) << "GIO[" << m_name << "] mapped port nums out of limit";
    return false;
  }
  // 6. Outputs claim their ports.
  if (IsOutput() && !bitmaps.ForBoard(m_board).Claim(m_start_port, m_end_port)) {
    LOG(ERROR) << "Output signal[" << m_name << "] mapped port clash";
    return false;
  }
  return true;
}

// Needs the same bitmaps the signal was constructed with. A refused signal holds no claim, and
// releasing its range could free ports of the output it clashed with. The signal stays marked
// valid afterwards, so release once per claim.
void RealSignalContent::ReleasePorts(ClashBitmaps& bitmaps) const {
  if (m_valid && IsOutput()) bitmaps.ForBoard(m_board).Release(m_start_port, m_end_port);
}

// Cuts toward zero instead of rounding: 1.2345 gives 1234 and -1.2345 gives -1234. NaN gives 0,
// and values beyond the int32 range, infinities included, give the nearest limit.
int32_t ToThousandths(double value) {
  const double scaled = std::trunc(value * 1000.0);
  if (std::isnan(scaled)) return 0;
  // The limits are tested before the cast, because converting a double that does not fit into
  // int32_t is undefined behaviour.
  if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

}  // namespace io_signal
