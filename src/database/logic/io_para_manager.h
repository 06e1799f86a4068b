#pragma once

#include <cstdint>
#include <set>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

#pragma pack(push, 4)
// Digital I/O boards and safety PLC; travels to the teach pendant as its 28-byte image.
struct IOConfigPara {
  int32_t digital_io_board_num;  // "DIGITAL_IO_BOARD_NUM"
  int32_t di_board_num;          // "DI_BOARD_NUM"
  int32_t di_num_per_board;      // "DI_NUM_PER_BOARD"
  int32_t do_board_num;          // "DO_BOARD_NUM"
  int32_t do_num_per_board;      // "DO_NUM_PER_BOARD"
  int32_t safe_plc_type;         // "SAFE_PLC_TYPE": 0, 1 or 2 when set through the manager
  uint8_t safe_plc_enable;       // "SAFE_PLC_ENABLE": 0 or 1
  uint8_t pad[3];
};
#pragma pack(pop)
static_assert(sizeof(IOConfigPara) == 28, "IOConfigPara image is 28 bytes");

// Settings of the digital I/O boards and the safety PLC, parameter table 2
// ("io_params_t"). Update operations run on the teach-pendant server's thread.
class IOParaManager {
 public:
  static IOParaManager* Instance();
  IOParaManager();
  virtual ~IOParaManager();

  // Loads the table, binds the variables (creating "SAFE_PLC_TYPE" = 0 when the table
  // lacks it) and fills the record. False names the failing variable in the log; a
  // stored safety-PLC type other than 0..2 fails the load. Board and point counts
  // outside their ranges below are clamped in the record and logged.
  bool Init();
  boost::shared_ptr<IOConfigPara> GetIOConfigParams() const { return m_params; }
  // Board numbers and channels per board; the safety-PLC type only when 0..2; the
  // enabled flag is ignored. Saves the six variables together; the record changes only
  // once they are saved.
  bool SetIOConfigParams(const IOConfigPara& params);
  bool GetSPLCEnableState() const { return m_params->safe_plc_enable != 0; }
  bool SetSPLCEnableState(bool enable);
  void SetupSPLCParams();
  bool UpdateSPLCParams();
  // Digital input ports the controller reserves for itself: 0..5 unless the safety PLC
  // is enabled. Returns the number of ports.
  unsigned GetOccupiedDIPorts(std::set<int>& ports) const;
  unsigned GetOccupiedDOPorts(std::set<int>& ports) const;

  // Safety-PLC types the manager accepts.
  static const uint32_t kMaxSafePlcType = 2;
  // Digital input ports 0 .. kReservedDIPorts-1 are reserved without a safety PLC.
  static const int kReservedDIPorts = 6;
  // Digital boards take the EtherCAT stations 2001 + k and 2101 is the analog output
  // board's, which leaves room for 100 of them.
  static constexpr int32_t kMaxIoBoards = 100;
  // Points per board: at least one, and at most 64 so that an I/O image sized
  // (boards - 1) x points + 64 never comes out negative.
  static constexpr int32_t kMaxPointsPerBoard = 64;

 private:
  enum Var {
    kDigitalIoBoardNum, kDiBoardNum, kDoBoardNum, kDiNumPerBoard, kDoNumPerBoard, kSafePlcEnable, kSafePlcType,
    kVarCount
  };
  bool InitParamsVar();
  void SetupConfigParams();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<IOConfigPara> m_params;
  bool m_bound = false;
};
