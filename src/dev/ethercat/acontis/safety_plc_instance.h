#pragma once

// The safety PLC board: its 32 safety inputs and outputs, extension inputs and outputs
// and, on the second version of the mini board, its own digital and analog channels.
// Accessors give true (1) or false (0); before a successful Init they touch nothing and
// give false.

#include <cstdint>

#include "dev/ethercat/acontis/slave_link.h"

class SafetyPLCInstance {
 public:
  virtual ~SafetyPLCInstance() = default;
  virtual int Init() = 0;
  virtual int SetSafetyOutput(unsigned value) = 0;
  virtual int GetSafetyInput(unsigned& value) = 0;
  virtual int SetExtendOutput(unsigned short value) = 0;
  virtual int GetExtendInput(unsigned short& value) = 0;
  virtual unsigned short GetSafetyPlcVersion() = 0;
};

// Positions (bits after the input / output area) and widths of one board family; a
// width of 0 means the board lacks that data.
struct SafetyPlcLayout {
  uint32_t safety_in, safety_in_bits;
  uint32_t safety_out, safety_out_bits;
  uint32_t ext_in, ext_in_bits;
  uint32_t ext_out, ext_out_bits;
  uint32_t version_in, version_bits;
};

// One class per board family, told apart by its layout.
class LaidOutSafetyPLC : public SafetyPLCInstance {
 public:
  int Init() override;
  int SetSafetyOutput(unsigned value) override;
  int GetSafetyInput(unsigned& value) override;
  int SetExtendOutput(unsigned short value) override;
  int GetExtendInput(unsigned short& value) override;
  unsigned short GetSafetyPlcVersion() override;

 protected:
  LaidOutSafetyPLC(uint16_t station, const SafetyPlcLayout& layout) : m_link(station), m_layout(layout) {}
  bool Ready() const { return m_ready; }
  dev::SlaveLink m_link;

 private:
  SafetyPlcLayout m_layout;
  bool m_ready = false;
};

class DovraSPLCInstance : public LaidOutSafetyPLC {
 public:
  explicit DovraSPLCInstance(uint16_t station = 2001);
};

class ReeRSPLCInstace : public LaidOutSafetyPLC {
 public:
  explicit ReeRSPLCInstace(uint16_t station = 3001);
};

class DovraMiniSPLCInstance : public LaidOutSafetyPLC {
 public:
  explicit DovraMiniSPLCInstance(uint16_t station = 2001);
  int Init() override;

 protected:
  DovraMiniSPLCInstance(uint16_t station, const SafetyPlcLayout& layout) : LaidOutSafetyPLC(station, layout) {}
};

class DovraMiniV2SPLCInstance : public DovraMiniSPLCInstance {
 public:
  explicit DovraMiniV2SPLCInstance(uint16_t station = 2001);
  bool GetOnBoardDigitalInput(unsigned short& value, int index);
  bool SetOnBoardDigitalOutput(unsigned short value, int index);
  bool GetOnBoardAnalogInput(short& value, int index);
  bool SetOnBoardAnalogOuput(short value, int index);
  bool SetQTN4MiniAIOSignalType(unsigned short types);
};
