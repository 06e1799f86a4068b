#pragma once

// I/O slaves of the bus: digital boards, the conveyor's outer encoder, analog output and
// input boards, and the slave bridge. Values pass raw (no scaling); each accessor copies
// bits at its position after the slave's data area and leaves the other image bits alone.

#include <cstdint>

#include "dev/ethercat/acontis/slave_link.h"

// 16 digital inputs and 16 digital outputs (station 2001 + board index).
class IOBoardInstance {
 public:
  explicit IOBoardInstance(uint16_t station) : m_link(station) {}
  int Init() { return m_link.Init(); }
  int GetDigitalInput(unsigned short& value);
  int SetDigitalOutput(unsigned short value);
  int GetDigitalOutput(unsigned short& value);
  uint16_t Station() const { return m_link.Station(); }

 private:
  dev::SlaveLink m_link;
};

// 32-bit signed count of a conveyor encoder (station 6001 + encoder index).
class OuterEncoderInstance {
 public:
  explicit OuterEncoderInstance(uint16_t station) : m_link(station) {}
  int Init() { return m_link.Init(); }
  int GetEncoderValue(int& value);

 private:
  dev::SlaveLink m_link;
};

// Bit positions of the analog channels by board type ("ANALOG_BOARD_TYPE").
struct AnalogBoardLayout {
  uint32_t output_base;   // bits after the output area
  bool input_readable;    // false: the type has no input layout
  uint32_t input_base;    // bits after the input area, channel 0
  uint32_t input_stride;  // bits between channels
  static AnalogBoardLayout Of(int board_type);
};

class AOBoardInstance {
 public:
  AOBoardInstance(uint16_t station, int board_type) : m_link(station), m_board_type(board_type) {}
  virtual ~AOBoardInstance() = default;
  int Init();
  // 16 bits of channel `channel`; false without an output image.
  bool SetAnalogOutput(unsigned channel, unsigned short value);

 private:
  dev::SlaveLink m_link;
  int m_board_type;
};

class AIBoardInstance {
 public:
  AIBoardInstance(uint16_t station, int board_type) : m_link(station), m_board_type(board_type) {}
  virtual ~AIBoardInstance() = default;
  int Init();
  // 16 bits of channel `channel`; false without an input image or for a type without inputs.
  bool ReadAnalogInput(const unsigned& channel, short& value);

 private:
  dev::SlaveLink m_link;
  int m_board_type;
};

// A bridge to another EtherCAT segment (no start-up step creates one).
class SlaveBridgeInstance {
 public:
  explicit SlaveBridgeInstance(uint16_t station) : m_link(station) {}
  int Init() { return m_link.Init(); }
  int GetDI(unsigned short& value);
  int SetDO(unsigned value);

 private:
  dev::SlaveLink m_link;
};

// Station address of the analog boards: the mini board's own channels (type 2) or the
// separate output (2101) and input (2201) boards.
uint16_t AnalogOutputStation(int board_type);
uint16_t AnalogInputStation(int board_type);
