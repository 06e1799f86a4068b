#pragma once

// The configured I/O signals as the signal registry holds them: kinds, bus codes, the
// bus limits a signal is checked against, the output-port occupancy bitmaps, one checked
// signal (RealSignalContent) and the integer binding of its variable (IOValueInterface).

#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/series_io_para_manager.h"
#include "database/logic/signal_content_manager.h"

// Signal kind; 6 stands for every kind (counting and bulk reading only).
enum IOType : int32_t {
  IO_TYPE_DI = 0,
  IO_TYPE_DO = 1,
  IO_TYPE_GI = 2,
  IO_TYPE_GO = 3,
  IO_TYPE_AI = 4,
  IO_TYPE_AO = 5,
  IO_TYPE_ALL = 6,
};

// Bus codes of a configured signal ("physicalBoard"); 1 and up are EtherCAT digital I/O
// boards, 0 and codes below -10 are invalid.
namespace io_board {
constexpr int32_t kProfinet = -1;
constexpr int32_t kEthernetIp = -2;
constexpr int32_t kModbusCoil = -3;
constexpr int32_t kModbusDiscreteInput = -4;
constexpr int32_t kModbusHoldingRegister = -5;
constexpr int32_t kModbusInputRegister = -6;
constexpr int32_t kAnalogInput = -7;
constexpr int32_t kAnalogOutput = -8;
constexpr int32_t kQtn4Digital = -9;
constexpr int32_t kQtn4Analog = -10;
constexpr int32_t kLowest = kQtn4Analog;
// Channels 0..7 of the analog value vectors are the control box's own.
constexpr int32_t kOnBoardAnalogChannels = 8;
// Ports below this on the EtherCAT boards belong to the control box words.
constexpr int32_t kControlBoxDigitalPorts = 64;
// Width of a board with the older safety PLC types, and of a Modbus register.
constexpr int32_t kLegacyBoardPorts = 16;
constexpr int32_t kRegisterBits = 16;
}  // namespace io_board

// One signal value in the bulk operations (the teach pendant's record).
struct IOValuePOD {
  int32_t id;
  int32_t value;
};
static_assert(sizeof(IOValuePOD) == 8, "IOValuePOD is two 32-bit fields");

// Largest group: 31 ports, whose maximum value still fits an int32.
constexpr int32_t kMaxGroupPortSpan = 30;

namespace io_signal {

// The bus settings a signal is checked against, read afresh from their managers.
struct SignalBusLimits {
  IOConfigPara io{};
  ProfinetIOPara profinet{};
  EthernetIpIOPara ethernet_ip{};
  ModbusInfo modbus{};
  AIOPara aio{};

  static SignalBusLimits Current();
  // Channels of the bus that a signal of this kind may use; 0 for a board without.
  int32_t Capacity(int32_t board, int32_t type) const;
  // The absolute channel of board-relative address `address`.
  int32_t SignalAddressMapping(int32_t board, int32_t address) const;
};

// Occupancy of one bus's output ports: port p is bit p mod 8 of byte p / 8; a port
// beyond the bitmap counts as taken.
class ClashDectectBM {
 public:
  explicit ClashDectectBM(unsigned int bytes);
  ~ClashDectectBM();
  void Clear();
  // Claims ports first..last, all or none: false (nothing claimed) when one is taken.
  bool Claim(int32_t first, int32_t last);
  // Gives ports first..last back (a claim that a later check refused).
  void Release(int32_t first, int32_t last);

 private:
  bool Taken(int32_t port) const;
  unsigned int m_size;
  std::vector<uint8_t> m_bitmap;
  std::vector<uint8_t> m_backup;  // the bitmap before the claim under way
};

// The eight bitmaps of the output ports, one per bus; the EtherCAT boards and the analog
// boards share one.
class ClashBitmaps {
 public:
  ClashBitmaps();
  ClashDectectBM& ForBoard(int32_t board);
  void Clear();

 private:
  ClashDectectBM m_profinet{2048};
  ClashDectectBM m_ethernet_ip{2048};
  ClashDectectBM m_coils{64};
  ClashDectectBM m_discrete_inputs{64};
  ClashDectectBM m_holding_registers{128};
  ClashDectectBM m_input_registers{128};
  ClashDectectBM m_qtn4_digital{64};
  ClashDectectBM m_shared{128};
};

// One configured signal, checked against the bus settings when it is built. A valid
// DO or GO has claimed its ports in `bitmaps`.
class RealSignalContent {
 public:
  RealSignalContent(const boost::shared_ptr<SignalContent>& content, const SignalBusLimits& limits,
                    ClashBitmaps& bitmaps);

  // The validity rules in order; only the first failing one is logged. Claims the ports
  // of a valid output.
  bool CheckIOSignalValid(const SignalBusLimits& limits, ClashBitmaps& bitmaps);
  // Gives back the ports a valid output claimed (when a later load step refuses it).
  void ReleasePorts(ClashBitmaps& bitmaps) const;
  bool IsOutput() const { return m_signal_type == IO_TYPE_DO || m_signal_type == IO_TYPE_GO; }

  std::string m_name;
  int32_t m_id = 0;
  int32_t m_signal_type = 0;
  int32_t m_board = 0;
  int32_t m_start_port = 0;  // absolute channel of the start address
  int32_t m_end_port = 0;
  bool m_valid = false;
};

// The integer binding of one signal variable: read, write and edge supervision, analog
// values in thousandths. Each function holds the variable.
class IOValueInterface {
 public:
  IOValueInterface() = default;
  explicit IOValueInterface(const boost::shared_ptr<SymbolRecord>& variable);

  boost::function<void(int)> m_supervise;  // empty for analog variables
  boost::function<int()> m_getter;         // -1 (digital) or 0 (analog) when not bound
  boost::function<bool(int)> m_setter;
};

// An analog value in thousandths, truncated toward zero and kept within int32 (NaN: 0).
int32_t ToThousandths(double value);

}  // namespace io_signal
