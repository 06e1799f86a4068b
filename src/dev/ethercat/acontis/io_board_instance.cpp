/*
 * Gives typed access to the digital, encoder, analog and bridge slaves by reading and writing
 * fixed bit ranges of their process images. Each call first checks that the image is there, which
 * needs a successful Init. The analog boards differ in where their channels lie, so
 * AnalogBoardLayout::Of supplies the offsets for the board type on each access.
 */
#include "dev/ethercat/acontis/io_board_instance.h"

#include <iostream>

using dev::kSlaveNoImage;
using dev::kSlaveOk;

int IOBoardInstance::GetDigitalInput(unsigned short& value) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  value = static_cast<unsigned short>(m_link.In(0, 16));
  return kSlaveOk;
}

int IOBoardInstance::SetDigitalOutput(unsigned short value) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  m_link.Out(0, 16, value);
  return kSlaveOk;
}

int IOBoardInstance::GetDigitalOutput(unsigned short& value) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  // Reads back the output image, that is the value last set there, not a measurement at the
  // terminals.
  value = static_cast<unsigned short>(m_link.OutValue(0, 16));
  return kSlaveOk;
}

int OuterEncoderInstance::GetEncoderValue(int& value) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  value = static_cast<int>(m_link.In(0, 32));
  return kSlaveOk;
}

AnalogBoardLayout AnalogBoardLayout::Of(int board_type) {
  switch (board_type) {
    case 0:
      return {16, true, 32, 16};
    case 1:
    case 4:
      return {0, true, 0, 16};
    case 2:
      return {96, true, 96, 16};
    case 3:
      return {0, true, 16, 32};
    // An unknown type is marked as having no readable input, so ReadAnalogInput returns false for
    // it.
    default:
      return {96, false, 0, 0};
  }
}

int AOBoardInstance::Init() {
  const int result = m_link.Init();
  if (result == kSlaveOk) std::cout << "AO bard, slave dwPdOffsOut:" << m_link.Info().dwPdOffsOut << std::endl;
  return result;
}

bool AOBoardInstance::SetAnalogOutput(unsigned channel, unsigned short value) {
  if (!m_link.HasOutput()) return false;
  // Output channels are 16 bits apart for every board type: with a base of 96, channel 1 starts at
  // bit 112.
  m_link.Out(AnalogBoardLayout::Of(m_board_type).output_base + 16 * channel, 16, value);
  return true;
}

int AIBoardInstance::Init() {
  const int result = m_link.Init();
  if (result == kSlaveOk) std::cout << "AI bard, slave dwPdOffsIn:" << m_link.Info().dwPdOffsIn << std::endl;
  return result;
}

bool AIBoardInstance::ReadAnalogInput(const unsigned& channel, short& value) {
  if (!m_link.HasInput()) {
    std::cout << "m_process_image_input_ptr failed" << std::endl;
    return false;
  }
  const AnalogBoardLayout layout = AnalogBoardLayout::Of(m_board_type);
  if (!layout.input_readable) return false;
  // The distance between input channels depends on the board: with a base of 16 and a stride of
  // 32, channel 2 starts at bit 80. The cast keeps the sign, so 0xFFFF reads as -1.
  value = static_cast<short>(m_link.In(layout.input_base + layout.input_stride * channel, 16));
  return true;
}

int SlaveBridgeInstance::GetDI(unsigned short& value) {
  if (!m_link.HasInput()) return kSlaveNoImage;
  value = static_cast<unsigned short>(m_link.In(0, 16));
  return kSlaveOk;
}

int SlaveBridgeInstance::SetDO(unsigned value) {
  if (!m_link.HasOutput()) return kSlaveNoImage;
  m_link.Out(0, 32, value);
  return kSlaveOk;
}

// Type 2 has its inputs and outputs at one station, 2001; the other types use separate stations,
// 2101 for output and 2201 for input.
uint16_t AnalogOutputStation(int board_type) { return board_type == 2 ? 2001 : 2101; }
uint16_t AnalogInputStation(int board_type) { return board_type == 2 ? 2001 : 2201; }
