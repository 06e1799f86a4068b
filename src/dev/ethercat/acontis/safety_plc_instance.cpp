/*
 * Moves safety, extension and on-board channel values between callers and the bus's process image,
 * using one table of bit positions per board family. The constructors choose the table, Init
 * attaches the slave link and sets the ready flag, and the accessors then read or write through
 * that link. Init has to come first: until it has found both an input and an output image, the
 * accessors return false or 0 and leave the caller's variable alone.
 */
#include "dev/ethercat/acontis/safety_plc_instance.h"

#include <iostream>

namespace {

// Safety in, safety out, extension in, extension out, version: {position, bits} each.
constexpr SafetyPlcLayout kDovra{0, 16, 0, 8, 16, 16, 8, 16, 0, 0};
constexpr SafetyPlcLayout kReeR{32, 16, 0, 8, 0, 0, 0, 0, 0, 0};
constexpr SafetyPlcLayout kMini{0, 32, 0, 32, 64, 32, 64, 32, 0, 0};
// The extension widths are 0, so GetExtendInput and SetExtendOutput give 0 on this board. The
// space from bit 64 on belongs to the on-board methods and, at input bit 256, to the version.
constexpr SafetyPlcLayout kMiniV2{0, 32, 0, 32, 0, 0, 0, 0, 256, 16};

constexpr int kOnBoardModules = 4;  // digital modules 0..3
constexpr int kOnBoardAnalogChannels = 8;

}  // namespace

int LaidOutSafetyPLC::Init() {
  const int result = m_link.Init();
  // A slave that was found but lacks one of the two images still returns kSlaveOk, while m_ready
  // becomes false, so a good result here does not yet promise that the accessors work.
  m_ready = result == dev::kSlaveOk && m_link.HasInput() && m_link.HasOutput();
  return result;
}

int LaidOutSafetyPLC::SetSafetyOutput(unsigned value) {
  if (!m_ready) return 0;
  m_link.Out(m_layout.safety_out, m_layout.safety_out_bits, value);
  return 1;
}

int LaidOutSafetyPLC::GetSafetyInput(unsigned& value) {
  if (!m_ready) return 0;
  value = m_link.In(m_layout.safety_in, m_layout.safety_in_bits);
  return 1;
}

int LaidOutSafetyPLC::SetExtendOutput(unsigned short value) {
  if (!m_ready || m_layout.ext_out_bits == 0) return 0;
  m_link.Out(m_layout.ext_out, m_layout.ext_out_bits, value);  // widened with zeros where 32 bits wide
  return 1;
}

int LaidOutSafetyPLC::GetExtendInput(unsigned short& value) {
  if (!m_ready || m_layout.ext_in_bits == 0) return 0;
  // Where the layout has 32 bits, as in kMini, the low 16 reach the caller.
  value = static_cast<unsigned short>(m_link.In(m_layout.ext_in, m_layout.ext_in_bits));
  return 1;
}

unsigned short LaidOutSafetyPLC::GetSafetyPlcVersion() {
  // A result of 0 therefore means either that the board is not ready or that its layout has no
  // version.
  if (!m_ready || m_layout.version_bits == 0) return 0;
  return static_cast<unsigned short>(m_link.In(m_layout.version_in, m_layout.version_bits));
}

DovraSPLCInstance::DovraSPLCInstance(uint16_t station) : LaidOutSafetyPLC(station, kDovra) {}
ReeRSPLCInstace::ReeRSPLCInstace(uint16_t station) : LaidOutSafetyPLC(station, kReeR) {}
DovraMiniSPLCInstance::DovraMiniSPLCInstance(uint16_t station) : LaidOutSafetyPLC(station, kMini) {}
DovraMiniV2SPLCInstance::DovraMiniV2SPLCInstance(uint16_t station) : DovraMiniSPLCInstance(station, kMiniV2) {}

int DovraMiniSPLCInstance::Init() {
  const int result = LaidOutSafetyPLC::Init();
  if (result != dev::kSlaveOk) return result;
  const EC_T_CFG_SLAVE_INFO& info = m_link.Info();
  std::cout << "Dovra SPLC EtherCAT info" << std::endl
            << "m_process_image_output_ptr:" << static_cast<const void*>(emGetProcessImageOutputPtr(0)) << std::endl
            << "m_process_image_input_ptr:" << static_cast<const void*>(emGetProcessImageInputPtr(0)) << std::endl
            << "PDO IN offset:" << info.dwPdOffsIn << std::endl
            << "PDO IN size:" << info.dwPdSizeIn << std::endl
            << "PDO OUT offset:" << info.dwPdOffsOut << std::endl
            << "PDO OUT size:" << info.dwPdSizeOut << std::endl
            << "PDO IN2 offset:" << info.dwPdOffsIn2 << std::endl
            << "PDO IN2 size:" << info.dwPdSizeIn2 << std::endl
            << "PDO OUT2 offset:" << info.dwPdOffsOut2 << std::endl
            << "PDO OUT2 size:" << info.dwPdSizeOut2 << std::endl;
  return result;
}

bool DovraMiniV2SPLCInstance::GetOnBoardDigitalInput(unsigned short& value, int index) {
  if (!Ready() || index < 0 || index >= kOnBoardModules) return false;
  // Modules lie 16 bits apart: index 3 reads bits 112 to 127, right before the analog inputs at
  // 128.
  value = static_cast<unsigned short>(m_link.In(64 + 16 * index, 16));
  return true;
}

bool DovraMiniV2SPLCInstance::SetOnBoardDigitalOutput(unsigned short value, int index) {
  if (!Ready() || index < 0 || index >= kOnBoardModules) return false;
  m_link.Out(80 + 16 * index, 16, value);
  return true;
}

bool DovraMiniV2SPLCInstance::GetOnBoardAnalogInput(short& value, int index) {
  if (!Ready() || index < 0 || index >= kOnBoardAnalogChannels) return false;
  value = static_cast<short>(m_link.In(128 + 16 * index, 16));
  return true;
}

bool DovraMiniV2SPLCInstance::SetOnBoardAnalogOuput(short value, int index) {
  if (!Ready() || index < 0 || index >= kOnBoardAnalogChannels) return false;
  // The cast through uint16_t keeps the sign from spreading: -1 goes out as 0xFFFF, not
  // 0xFFFFFFFF. Channel 7 takes bits 256 to 271.
  m_link.Out(144 + 16 * index, 16, static_cast<uint16_t>(value));
  return true;
}

bool DovraMiniV2SPLCInstance::SetQTN4MiniAIOSignalType(unsigned short types) {
  if (!Ready()) return false;
  m_link.Out(64, 16, types);
  return true;
}
