// HardwareComponent: digital, analog and safety I/O exchange.
#include <glog/logging.h>

#include <cmath>
#include <iostream>

#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/logic/param_set.h"
#include "dev/hardware_component.h"

namespace {

// Moves digital, analog and safety signals between the member vectors that the real-time cycle
// publishes and the PLC and bus boards behind them. The safety input is read first in a cycle,
// because its bits also tell which mini board modules are present, and the digital and analog
// routines skip a module whose bit is off. Digital channels are packed into 16-bit words in one
// shared scratch buffer, while analog values are clamped and divided by a step to give counts. The
// Read and Write routines take no lock themselves: updateHook calls them with the image lock held.
constexpr double kClampTolerance = 1e-10;
constexpr double kMiniInVoltStep = 9.95 / 4095.0;
constexpr double kMiniInCurrentStep = 27.5 / 4095.0;
constexpr double kMiniOutVoltStep = 10.0 / 4095.0;
constexpr double kMiniOutCurrentStep = 25.0 / 4095.0;

// Above the maximum by more than the tolerance: the maximum; negative: 0.
double Clamp(double value, double max) {
  // A value over the maximum by no more than the tolerance is returned as it is, so rounding noise
  // on a full-scale value passes through unchanged.
  if (value > max + kClampTolerance) return max;
  // The self-comparison is false only for NaN, which therefore becomes 0 and never reaches the
  // conversion to an integer count, where it would be undefined.
  if (value < 0.0 || !(value == value)) return 0.0;
  return value;
}

// Safety input bits that announce the mini board's modules.
struct ModuleBit {
  // Index into m_safety_in, which ReadSafetyInput fills.
  int bit;
  // What the number means depends on the table: for digital modules it is the word offset within
  // the block of four, for analog modules the block of four channels.
  int number;
};
constexpr ModuleBit kDigitalModules[] = {{13, 0}, {16, 1}, {17, 2}, {18, 3}};
constexpr ModuleBit kAllModules[] = {{13, 0}, {14, 10}, {15, 11}, {16, 1}, {17, 2}, {18, 3}};
constexpr ModuleBit kAnalogModules[] = {{14, 0}, {15, 1}};

}  // namespace

// Null both when there is no safety PLC and when it is of another type, so callers test the result
// before they use it.
DovraMiniV2SPLCInstance* HardwareComponent::MiniV2() const {
  return dynamic_cast<DovraMiniV2SPLCInstance*>(m_safety_plc.get());
}

// --- Activated boards ------------------------------------------------------------------------------

#define VARNOS_BOARD_LIST(table)                        \
  std::vector<int> boards;                              \
  for (const ModuleBit& m : table) {                    \
    if (m_safety_in[m.bit]) boards.push_back(m.number); \
  }                                                     \
  return boards

// Lists the modules by the last safety input read. With bits 13 and 17 set, the result is {0, 2}.
std::vector<int> HardwareComponent::GetActivatedDIOBoard() { VARNOS_BOARD_LIST(kDigitalModules); }
// The order follows the table, not the numbers: bits 13, 14 and 16 give {0, 10, 1}. The analog
// modules appear here as 10 and 11, but as 0 and 1 in GetActivatedAIOBoard.
std::vector<int> HardwareComponent::GetActivatedIOBoard() { VARNOS_BOARD_LIST(kAllModules); }
std::vector<int> HardwareComponent::GetActivatedAIOBoard() { VARNOS_BOARD_LIST(kAnalogModules); }

#undef VARNOS_BOARD_LIST

// --- Safety I/O -------------------------------------------------------------------------------------

bool HardwareComponent::ReadSafetyInput() {
  if (!m_safety_plc) return false;
  unsigned word = 0;
  // On failure m_safety_in keeps the bits of the last good read, and with them the set of modules
  // regarded as present.
  if (!m_safety_plc->GetSafetyInput(word)) return false;
  for (int i = 0; i < 32; ++i) m_safety_in[i] = ((word >> i) & 1u) != 0;
  return true;
}

bool HardwareComponent::WriteSafetyOutput() {
  if (!m_safety_plc) return false;
  // The word is built anew from zero, so channels that a shorter m_safety_out does not have are
  // sent as 0.
  unsigned word = 0;
  for (int i = 0; i < 32 && i < static_cast<int>(m_safety_out.size()); ++i) {
    if (m_safety_out[i]) word |= 1u << i;
  }
  return m_safety_plc->SetSafetyOutput(word) != 0;
}

// The operations below log after the lock is let go: the cycle never waits for the log.
bool HardwareComponent::ManualSetSafetyOutput(unsigned int word) {
  {
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
    if (!m_safety_plc) return false;
    // SetSafetyOutput reports success with a nonzero value, unlike the bus boards below, where 0
    // is success. The word goes out without being copied to m_safety_out, so the next new data on
    // the safety_do port replaces it as a whole.
    if (m_safety_plc->SetSafetyOutput(word) != 0) return true;
  }
  LOG(ERROR) << "Get Safety PLC output failed";
  return false;
}

unsigned short HardwareComponent::GetSafetyPlcVersion() {
  {
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
    if (m_safety_plc) return m_safety_plc->GetSafetyPlcVersion();
  }
  LOG(ERROR) << "Error safety plc instance is empty, get safety plc version failed !";
  return 0;
}

// The array must hold 16 entries. Only the value 1 sets a bit: ones at entries 0 and 9 give the
// mask 0x0201.
void HardwareComponent::SetQTN4MiniAIOSignalType(int* types) {
  if (types == nullptr) return;
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  DovraMiniV2SPLCInstance* mini = MiniV2();
  if (mini == nullptr) return;
  unsigned short mask = 0;
  for (int k = 0; k < 16; ++k) {
    if (types[k] == 1) mask |= static_cast<unsigned short>(1u << k);
  }
  mini->SetQTN4MiniAIOSignalType(mask);
}

// --- Digital I/O ---------------------------------------------------------------------------------------

bool HardwareComponent::UpdateQTN4MiniDISignal(uint16_t* words, int& position, int last) {
  if (words == nullptr) return false;
  for (const ModuleBit& m : kDigitalModules) {
    if (!m_safety_in[m.bit]) continue;
    DovraMiniV2SPLCInstance* mini = MiniV2();
    // The bound is tested per module present, before its word is touched. On failure position is
    // left where it was.
    if (mini == nullptr || position + m.number >= last) return false;
    unsigned short word = 0;
    mini->GetOnBoardDigitalInput(word, m.number);
    words[position + m.number] = word;
  }
  // The block takes four words whichever modules are present, so the boards after it keep their
  // channel numbers. With modules 0 and 2 present, words 0 and 2 are filled, 1 and 3 stay zero,
  // and the next board starts at word 4. This can step past last, so the callers compare the
  // position again.
  position += 4;
  return true;
}

bool HardwareComponent::UpdateQTN4MiniDOSignal(uint16_t* words, int& position, int last) {
  if (words == nullptr) return false;
  // Mirrors the input layout. Modules handled before a failure have already been given their new
  // word.
  for (const ModuleBit& m : kDigitalModules) {
    if (!m_safety_in[m.bit]) continue;
    DovraMiniV2SPLCInstance* mini = MiniV2();
    if (mini == nullptr || position + m.number >= last) return false;
    mini->SetOnBoardDigitalOutput(words[position + m.number], m.number);
  }
  position += 4;
  return true;
}

bool HardwareComponent::ReadDigitalInput() {
  if (m_digital_in.empty()) return false;
  uint16_t* words = m_digital_words.data();
  const int w = static_cast<int>(m_digital_words.size());
  // The buffer is shared with WriteDigitalOutput; without clearing, absent modules would show
  // leftover bits from the other direction.
  std::fill(m_digital_words.begin(), m_digital_words.end(), 0);
  int p = 0;
  if (m_is_qtn4) {
    if (!UpdateQTN4MiniDISignal(words, p, w) || p > w) return false;
  } else if (m_safety_plc) {
    unsigned short extension = 0;
    if (w > 0 && m_safety_plc->GetExtendInput(extension)) {
      words[0] = extension;
      // The extension uses word 0 but reserves four, as the mini board does. If it delivers
      // nothing, the bus boards start at word 0 instead.
      p = 4;
    }
  }
  for (const auto& board : m_io_boards) {
    if (p >= w) return false;  // a board beyond the configured word count has no word
    unsigned short value = 0;
    if (board->GetDigitalInput(value) != 0) return false;
    words[p++] = value;
  }
  if (p > w) return false;
  // m_digital_in is changed only after every board has answered, so a failed read leaves the
  // previous inputs complete. Channel 35 comes from word 2, bit 3.
  const std::size_t bits = std::min(m_digital_in.size(), static_cast<std::size_t>(16 * w));
  for (std::size_t i = 0; i < bits; ++i) m_digital_in[i] = ((words[i / 16] >> (i % 16)) & 1u) != 0;
  return true;
}

bool HardwareComponent::WriteDigitalOutput() {
  if (m_digital_out.empty()) return false;
  uint16_t* words = m_digital_words.data();
  const int w = static_cast<int>(m_digital_words.size());
  std::fill(m_digital_words.begin(), m_digital_words.end(), 0);
  const std::size_t bits = std::min(m_digital_out.size(), static_cast<std::size_t>(16 * w));
  for (std::size_t i = 0; i < bits; ++i) {
    if (m_digital_out[i]) words[i / 16] |= static_cast<uint16_t>(1u << (i % 16));
  }
  int p = 0;
  if (m_is_qtn4) {
    if (!UpdateQTN4MiniDOSignal(words, p, w) || p > w) return false;
  } else if (m_safety_plc && w > 0 && m_safety_plc->SetExtendOutput(words[0])) {
    p = 4;
  }
  for (const auto& board : m_io_boards) {
    if (p >= w) return false;
    // Boards are written in order and the first failure ends the loop: those before it have the
    // new outputs, those after it keep the old ones.
    if (board->SetDigitalOutput(words[p]) != 0) return false;
    ++p;
  }
  return p <= w;
}

// --- Analog I/O -----------------------------------------------------------------------------------------

double HardwareComponent::Voltage2Analogvalue(double volts, uint16_t& count, int board) {
  const double value = Clamp(volts, 10.0);
  if (board == 0) {
    count = static_cast<uint16_t>(std::floor(value / kMiniOutVoltStep));
  } else if (board == 1) {
    count = static_cast<uint16_t>(std::floor(value / m_ect_aio.output_step));
  }
  return value;
}

double HardwareComponent::Analogvalue2Voltage(int16_t& count, int board) {
  if (board == 0) return count * kMiniInVoltStep;
  if (board == 1) return count * m_ect_aio.input_step;
  // NaN marks an unknown board, since 0 would be a valid voltage.
  return std::nan("");
}

double HardwareComponent::Electricity2Analogvalue(double milliamperes, uint16_t& count) {
  const double value = Clamp(milliamperes, 25.0);
  // 12.5 mA gives floor(2047.5) = 2047.
  count = static_cast<uint16_t>(std::floor(value / kMiniOutCurrentStep));
  return value;
}

// The input step differs from the output step, so a count from Electricity2Analogvalue does not
// convert back to the same current here.
double HardwareComponent::Analogvalue2Electricity(int16_t& count) { return count * kMiniInCurrentStep; }

void HardwareComponent::GetMiniAIOParaFromDB() {
  if (!m_mini_signal_type) return;
  // Runs in each cycle of a mini system, so a changed signal type takes effect at the next one.
  // Entries 0 to 7 describe inputs, 8 to 15 outputs.
  for (int k = 0; k < 16; ++k) m_mini_channel_current[k] = rc::params::IntOf(*m_mini_signal_type, k) != 0;
}

void HardwareComponent::GetEctAIOParaFromDB() {
  auto read_int = [&](const char* name) {
    // A missing symbol or table reads as 0, which leaves the analog board switched off.
    SymbolRecord* var = m_symbols != nullptr ? m_symbols->GetMemberPtr(name) : nullptr;
    return var != nullptr ? rc::params::IntOf(*var) : 0;
  };
  SymbolRecord* enable_var = m_symbols != nullptr ? m_symbols->GetMemberPtr("ANALOG_IO_ENABLE") : nullptr;
  const bool enable = enable_var != nullptr && rc::params::BoolOf(*enable_var);
  int outputs = std::max(0, read_int("ANALOG_OUTPUT_CHANNEL_NUM"));
  int inputs = std::max(0, read_int("ANALOG_INPUT_CHANNEL_NUM"));
  m_ect_aio.board_type = read_int("ANALOG_BOARD_TYPE");
  if (outputs > 16) {
    LOG(ERROR) << "ANALOG_OUTPUT_CHANNEL_NUM > 16, set it to 16";
    outputs = 16;
    // The count was above 16 and so is not zero; only the enable parameter matters here.
    m_ect_aio.outputs_enabled = enable;
  } else {
    m_ect_aio.outputs_enabled = outputs != 0 && enable;
  }
  if (inputs > 16) {
    LOG(ERROR) << "ANALOG_INPUT_CHANNEL_NUM > 16, set it to 16";
    inputs = 16;
    m_ect_aio.inputs_enabled = enable;
  } else {
    m_ect_aio.inputs_enabled = inputs != 0 && enable;
  }
  m_ect_aio.output_channels = outputs;
  m_ect_aio.input_channels = inputs;
}

void HardwareComponent::SetEctAIOPara() {
  EctAIOPara& a = m_ect_aio;
  // Needs the board_type read by GetEctAIOParaFromDB, so that must run first.
  switch (a.board_type) {
    case 1:
    case 3:
    case 4:
      a.output_min = -10.0;
      a.output_bits = 16;
      break;
    case 0:
    case 2:
      a.output_min = 0.0;
      a.output_bits = 12;
      break;
    default:
      // No scaling is defined for other boards: take the 12-bit 0..10 V one.
      LOG(ERROR) << "ANALOG_BOARD_TYPE " << a.board_type << " is not supported, using board type 0 scaling";
      a.output_min = 0.0;
      a.output_bits = 12;
      break;
  }
  a.output_max = 10.0;
  // The number of steps is one less than the number of codes: 10 / 4095 is about 2.44 mV for 12
  // bits, 20 / 65535 about 0.305 mV for 16 bits.
  a.output_step = (10.0 - a.output_min) / (std::pow(2.0, a.output_bits) - 1.0);
  // Inputs are scaled apart from outputs: board type 0 has 12-bit outputs but 16-bit inputs from
  // -10 to 10 V.
  const bool mini = a.board_type == 2;
  a.input_min = mini ? 0.0 : -10.0;
  a.input_max = 10.0;
  a.input_bits = mini ? 12 : 16;
  a.input_step = mini ? 10.0 / 4095.0 : 20.0 / 65535.0;
}

bool HardwareComponent::UpdateEctAOSignal() {
  if (!m_ao_board) return false;
  if (m_ect_aio.output_channels <= 0) return true;
  if (m_analog_out.size() < 8) return false;
  // Indices 0 to 7 belong to the mini board, so bus channel 0 is index 8. Channels beyond the
  // vector's end are skipped without an error.
  for (int k = 0; k < m_ect_aio.output_channels && 8 + k < static_cast<int>(m_analog_out.size()); ++k) {
    const double value = Clamp(m_analog_out[8 + k], 10.0);
    const uint16_t count = static_cast<uint16_t>(std::floor(value / m_ect_aio.output_step));
    if (!m_ao_board->SetAnalogOutput(static_cast<unsigned>(k), count)) return false;
  }
  return true;
}

bool HardwareComponent::UpdateQTN4MiniAOSignal() {
  DovraMiniV2SPLCInstance* mini = MiniV2();
  for (const ModuleBit& m : kAnalogModules) {
    if (!m_safety_in[m.bit]) continue;
    if (mini == nullptr) return false;
    for (int k = 4 * m.number; k < 4 * m.number + 4 && k < static_cast<int>(m_analog_out.size()); ++k) {
      // Output k has its signal type at entry 8 + k. In current mode 12 mA gives floor(1965.6) =
      // 1965.
      const bool current = m_mini_channel_current[8 + k];
      const double value = current ? Clamp(m_analog_out[k], 25.0) : Clamp(m_analog_out[k], 10.0);
      const double count = std::floor(value / (current ? kMiniOutCurrentStep : kMiniOutVoltStep));
      mini->SetOnBoardAnalogOuput(static_cast<short>(count), k);
    }
  }
  return true;
}

bool HardwareComponent::WriteAnalogOutput() {
  if (m_is_qtn4) {
    GetMiniAIOParaFromDB();
    // A mini board failure ends the call before the bus board is written.
    if (!UpdateQTN4MiniAOSignal()) return false;
  }
  return m_ect_aio.outputs_enabled ? UpdateEctAOSignal() : true;
}

bool HardwareComponent::UpdateEctAISignal() {
  if (!m_ai_board) return false;
  if (m_ect_aio.input_channels <= 0) return true;
  if (m_analog_in.size() < 8) return false;
  for (int k = 0; k < m_ect_aio.input_channels && 8 + k < static_cast<int>(m_analog_in.size()); ++k) {
    short count = 0;
    const unsigned channel = static_cast<unsigned>(k);
    if (!m_ai_board->ReadAnalogInput(channel, count)) return false;
    // Channels read before a failure already hold new values; ExchangeIo then does not publish the
    // vector. With the 16-bit scaling, a count of 16384 is about 5 V.
    m_analog_in[8 + k] = count * m_ect_aio.input_step;
  }
  return true;
}

bool HardwareComponent::UpdateQTN4MiniAISignal() {
  DovraMiniV2SPLCInstance* mini = MiniV2();
  for (const ModuleBit& m : kAnalogModules) {
    // Channels of an absent module keep their earlier values.
    if (!m_safety_in[m.bit]) continue;
    if (mini == nullptr) return false;
    for (int k = 4 * m.number; k < 4 * m.number + 4 && k < static_cast<int>(m_analog_in.size()); ++k) {
      short count = 0;
      mini->GetOnBoardAnalogInput(count, k);
      m_analog_in[k] = count * (m_mini_channel_current[k] ? kMiniInCurrentStep : kMiniInVoltStep);
    }
  }
  return true;
}

bool HardwareComponent::ReadAnalogInput() {
  bool ok = true;
  if (m_is_qtn4) {
    GetMiniAIOParaFromDB();
    ok = UpdateQTN4MiniAISignal();
  }
  if (ok && m_ect_aio.inputs_enabled) ok = UpdateEctAISignal();
  return ok;
}

// --- Gateways and the slave bridge -------------------------------------------------------------------

int HardwareComponent::SetPDOData(unsigned char* bytes) {
  if (!m_pio || bytes == nullptr) return 1;
  // The length comes from the configured buffer, not from the caller, so the array must hold at
  // least m_pio_out.size() bytes.
  return m_pio->SetPDO(static_cast<int>(m_pio_out.size()), bytes);
}

int HardwareComponent::SetEDOData(unsigned char* bytes) {
  if (!m_eip || bytes == nullptr) return 1;
  return m_eip->SetEDO(static_cast<int>(m_eip_out.size()), bytes);
}

int HardwareComponent::GetPDIData(unsigned char* bytes) {
  if (!m_pio || bytes == nullptr) return 1;
  return m_pio->GetPDI(static_cast<int>(m_pio_in.size()), bytes);
}

int HardwareComponent::GetEDIData(unsigned char* bytes) {
  if (!m_eip || bytes == nullptr) return 1;
  return m_eip->GetEDI(static_cast<int>(m_eip_in.size()), bytes);
}

int HardwareComponent::GetSlaveBridgeDI() {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  // Without a bridge the result is 0, which looks the same as all inputs off.
  unsigned short value = 0;
  if (m_slave_bridge) m_slave_bridge->GetDI(value);
  return value;
}

void HardwareComponent::SetSlaveBridgeDO(int value) {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  if (m_slave_bridge) m_slave_bridge->SetDO(static_cast<unsigned>(value));
}

void HardwareComponent::OutputFSInfo() {
  if (m_force_sensor) m_force_sensor->CalibrationData();
}

void HardwareComponent::OutputRSPLCData() {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  const std::size_t digital_bits = 16 * m_digital_words.size();
  auto bits = [](const std::vector<bool>& v, std::size_t n) {
    // Stops at the shorter of n and the vector, so a vector with fewer channels is printed only as
    // far as it goes.
    for (std::size_t i = 0; i < n && i < v.size(); ++i) std::cout << (v[i] ? 1 : 0) << ",";
    std::cout << std::endl;
  };
  std::cout << "SPLC DI:" << std::endl;
  bits(m_safety_in, 32);
  std::cout << "SPLC DO:" << std::endl;
  bits(m_safety_out, 32);
  std::cout << "Digital Input:" << std::endl;
  bits(m_digital_in, digital_bits);
  std::cout << "Digital Output:" << std::endl;
  bits(m_digital_out, digital_bits);
  std::cout << "Analog Input:" << std::endl;
  for (std::size_t i = 0; i < m_analog_in.size(); ++i) {
    std::cout << "m_cur_analog_input[" << i << "] = " << m_analog_in[i] << std::endl;
  }
  std::cout << "Analog Output:" << std::endl;
  for (std::size_t i = 0; i < m_analog_out.size(); ++i) {
    std::cout << "m_cur_analog_Output[" << i << "] = " << m_analog_out[i] << std::endl;
  }
}
