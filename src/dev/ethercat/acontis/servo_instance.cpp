/*
 * Controls one servo drive through the EtherCAT process image, with CoE SDO transfers for what is
 * not exchanged cyclically. Init looks up the slave, derives the drive family from its vendor id
 * and fixes the bit position of each cyclic object; the getters and setters depend on those
 * positions. The decoded status word steers the on, off, stop and alarm commands, which go out as
 * changes to the control word. Two flags link the paths: one remembers that the axis was commanded
 * off, the other that a position target was refused. SetPos also keeps the last accepted target as
 * the base of its speed check.
 */
#include "dev/ethercat/acontis/servo_instance.h"

#include <glog/logging.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <rtt/os/TimeService.hpp>
#include <thread>

#include "alarm/cycle_log.h"

namespace {

// Control word bits kept by a command write: 4 to 6 and 8 to 15.
constexpr uint16_t kCommandKeepMask = 0xFF70;
// Control word commands of the CiA 402 drive profile. They occupy bits 0 to 3 and 7, exactly the
// bits that kCommandKeepMask clears, so a new command replaces the previous one in full, a
// leftover fault reset bit included.
constexpr uint16_t kCmdShutdown = 0x0006;
constexpr uint16_t kCmdSwitchOn = 0x0007;
constexpr uint16_t kCmdEnableOperation = 0x000F;
constexpr uint16_t kCmdQuickStop = 0x0002;
constexpr uint16_t kCmdDisableVoltage = 0x0000;
constexpr uint16_t kCmdFaultReset = 0x0080;
// This bit and the next are tested in the status word. kWarningBit has the same value as
// kCmdFaultReset, but that one belongs to the control word.
constexpr uint16_t kVoltageEnabledBit = 0x0010;
constexpr uint16_t kWarningBit = 0x0080;

constexpr uint32_t kSdoTimeoutShortMs = 1000;
constexpr uint32_t kSdoTimeoutLongMs = 5000;

// Occurrences of unknown status words, one counter for TsinoDynatron drives and one for
// the rest: the first and every 10,000th are logged.
std::atomic<unsigned long> g_unknown_status_tsino{0};
std::atomic<unsigned long> g_unknown_status_other{0};

int64_t NowMs() { return RTT::os::TimeService::Instance()->getNSecs() / 1000000; }

}  // namespace

// An id that is not listed becomes kGeneric. For that family the code uses the default PDO layout,
// skips the encoder reset, and reports neither STO nor low battery.
DriveFamily DriveFamilyOf(uint32_t vendor_id) {
  switch (vendor_id) {
    case 0x1EE:
    case 0xE0000055:
      return DriveFamily::kAdtech;
    case 0x2E1:
      return DriveFamily::kTronix;
    case 0x66F:
      return DriveFamily::kPanasonic;
    case 0x748:
      return DriveFamily::kTsinoDynatron;
    case 0x116C7:
      return DriveFamily::kHcfa;
    default:
      return DriveFamily::kGeneric;
  }
}

ServoInstance::ServoInstance(uint16_t station_address) : m_station_address(station_address) {
  // Zeroed so that the slave id and PDO offsets read as 0, not as garbage, if they are used before
  // Init has succeeded.
  std::memset(&m_slave_info, 0, sizeof m_slave_info);
}

// On a failed lookup the positions and image pointers stay as they were. A missing process image
// is not an error here: the pointers may be null, and the accessors test for that on each call.
int ServoInstance::Init() {
  if (emGetCfgSlaveInfo(0, EC_TRUE, m_station_address, &m_slave_info) != EC_E_NOERROR) return kServoNoSlaveRecord;
  m_family = DriveFamilyOf(m_slave_info.dwVendorId);
  m_output_image = emGetProcessImageOutputPtr(0);
  m_input_image = emGetProcessImageInputPtr(0);
  // The mode byte follows the fields below directly, except in one family, where it sits one byte
  // later. The family must therefore be known before this line.
  const uint32_t mode_byte = m_family == DriveFamily::kAdtech ? 19 : 18;
  // Byte offsets inside the slave's own data; the fields are packed without gaps up to byte 18.
  // The position for kCurrentActualValue is not set here and needs its own SetPDOOffset call.
  SetPDOOffset(kStatusWord, 0);
  SetPDOOffset(kPositionActualValue, 2);
  SetPDOOffset(kVelocityActualValue, 6);
  SetPDOOffset(kTorqueActualValue, 10);
  SetPDOOffset(kErrorCode, 12);
  SetPDOOffset(kFollowingErrorActualValue, 14);
  SetPDOOffset(kModesOfOperationDisplay, mode_byte);
  SetPDOOffset(kControlWord, 0);
  SetPDOOffset(kTargetPosition, 2);
  SetPDOOffset(kTargetVelocity, 6);
  SetPDOOffset(kTargetTorque, 10);
  SetPDOOffset(kVelocityOffset, 12);
  SetPDOOffset(kTorqueOffset, 16);
  SetPDOOffset(kModesOfOperation, mode_byte);
  return kServoOk;
}

// Turns a byte offset within the slave's data into an absolute bit position in the image; the
// object decides whether the input or output base applies. With dwPdOffsIn at 800, the position
// value at byte 2 lands on bit 816. The base is added at the time of the call, so a custom offset
// has to be set after Init, which would also overwrite an earlier one.
int ServoInstance::SetPDOOffset(uint16_t object, uint32_t byte_offset) {
  const uint32_t in = m_slave_info.dwPdOffsIn + 8 * byte_offset;
  const uint32_t out = m_slave_info.dwPdOffsOut + 8 * byte_offset;
  switch (object) {
    case kStatusWord:
      m_status_word = in;
      return kServoOk;
    case kControlWord:
      m_control_word = out;
      return kServoOk;
    case kPositionActualValue:
      m_position_actual = in;
      return kServoOk;
    case kTargetPosition:
      m_target_position = out;
      return kServoOk;
    case kVelocityActualValue:
      m_velocity_actual = in;
      return kServoOk;
    case kTargetVelocity:
      m_target_velocity = out;
      return kServoOk;
    case kVelocityOffset:
      m_velocity_offset = out;
      return kServoOk;
    case kTorqueActualValue:
      m_torque_actual = in;
      return kServoOk;
    case kTargetTorque:
      m_target_torque = out;
      return kServoOk;
    case kTorqueOffset:
      m_torque_offset = out;
      return kServoOk;
    case kModesOfOperationDisplay:
      m_mode_display = in;
      return kServoOk;
    case kModesOfOperation:
      m_mode = out;
      return kServoOk;
    case kCurrentActualValue:
      m_current_actual = in;
      return kServoOk;
    case kFollowingErrorActualValue:
      m_following_error = in;
      return kServoOk;
    case kErrorCode:
      m_error_code = in;
      return kServoOk;
    case 0x6062:
    case 0x6063:
    case 0x607B:
    case 0x607C:
    case 0x607D:
    case 0x6080:
    case 0x6081:
    case 0x6082:
    case 0x6083:
    case 0x6084:
    case 0x6085:
    case 0x60C2:
    case 0x60FD:
    case 0x60FE:
      return kServoOk;  // known to the profile, not used here
    // An unknown object changes nothing and is reported to the caller.
    default:
      return kServoBadArgument;
  }
}

void ServoInstance::PreOPHandler() {
  // The family comes from Init, so Init has to run before this handler. A failed transfer is
  // logged and otherwise has no effect on the caller.
  if (m_family != DriveFamily::kTronix) return;
  const int result = SdoDownload(0x60C0, 0, 2, 2, kSdoTimeoutShortMs);
  if (result != 0) {
    LOG(ERROR) << "Switch interpolation mode failed, axis:" << m_station_address
               << ", err:" << ecatGetText(static_cast<EC_T_DWORD>(result));
  }
}

// Sends one message either to glog or, when a cycle log is set, to that log. The writer is a
// generic lambda because the two targets have different stream types. With a cycle log, a non-null
// `last` lets repeated messages be dropped; null means that the caller limits the rate itself.
template <class Write>
void ServoInstance::Tell(unsigned long long* last, Write write) {
  if (m_cycle_log == nullptr) {
    write(LOG(ERROR));
    return;
  }
  if (last != nullptr && !m_cycle_log->Out(*last)) return;
  {
    // The inner block ends the line writer's life before Posted() is read below, so the remembered
    // number is taken after the line is finished.
    CycleLineWriter<CycleLog::Report> line = m_cycle_log->Line(CycleLine::kError);
    write(line);
  }
  if (last != nullptr) *last = m_cycle_log->Posted();
}

// --- Cyclic data ---------------------------------------------------------------------------------

#define VARNOS_SERVO_READ(image, offset, bits, type, out)              \
  do {                                                                 \
    if ((image) == nullptr) return kServoNoImage;                      \
    (out) = static_cast<type>(ecatGetBits((image), (offset), (bits))); \
    return kServoOk;                                                   \
  } while (0)
// Like the read macro, this returns from the function it stands in, so nothing placed after it
// would run.
#define VARNOS_SERVO_WRITE(offset, bits, value)                                  \
  do {                                                                           \
    if (m_output_image == nullptr) return kServoNoImage;                         \
    ecatSetBits(m_output_image, (offset), (bits), static_cast<uint32_t>(value)); \
    return kServoOk;                                                             \
  } while (0)

// Without an input image this getter and those below return kServoNoImage and leave the caller's
// variable unchanged.
int ServoInstance::GetPos(int32_t& value) { VARNOS_SERVO_READ(m_input_image, m_position_actual, 32, int32_t, value); }
int ServoInstance::GetVelocity(int32_t& value) {
  VARNOS_SERVO_READ(m_input_image, m_velocity_actual, 32, int32_t, value);
}
int ServoInstance::GetTorque(int16_t& value) { VARNOS_SERVO_READ(m_input_image, m_torque_actual, 16, int16_t, value); }
int ServoInstance::GetFollowingError(int32_t& value) {
  VARNOS_SERVO_READ(m_input_image, m_following_error, 32, int32_t, value);
}
int ServoInstance::GetErrorCode(uint16_t& value) {
  VARNOS_SERVO_READ(m_input_image, m_error_code, 16, uint16_t, value);
}
int ServoInstance::ReadStatusWord(uint16_t& value) {
  VARNOS_SERVO_READ(m_input_image, m_status_word, 16, uint16_t, value);
}
int ServoInstance::SetVelocity(int32_t value) { VARNOS_SERVO_WRITE(m_target_velocity, 32, value); }
int ServoInstance::SetVelocityOffset(int32_t value) { VARNOS_SERVO_WRITE(m_velocity_offset, 32, value); }
// The detour through uint16_t keeps a negative torque within its field: -1 becomes 0x0000FFFF
// instead of 0xFFFFFFFF.
int ServoInstance::SetTorque(int16_t value) { VARNOS_SERVO_WRITE(m_target_torque, 16, static_cast<uint16_t>(value)); }
int ServoInstance::SetTorqueOffset(int16_t value) {
  VARNOS_SERVO_WRITE(m_torque_offset, 16, static_cast<uint16_t>(value));
}

#undef VARNOS_SERVO_READ
#undef VARNOS_SERVO_WRITE

// Accepts a target only if the step from the previous one implies a permitted motor speed. A
// refused target is not written, and the base of the check stays, so the next target is again
// measured from the last accepted one.
int ServoInstance::SetPos(int32_t target) {
  uint16_t status_word = 0;
  if (m_family == DriveFamily::kPanasonic &&
      (ReadStatusWord(status_word) != kServoOk || (status_word & kVoltageEnabledBit) == 0)) {
    return 2;
  }
  uint16_t state = 0;
  // An unrecognised status word is let through, since the state is then kServoUnknown and is
  // treated below as not enabled. Other read failures end the call.
  if (GetServoStatus(state) != kServoOk && state != kServoUnknown) return kServoStateUnreadable;
  // A drive that is not enabled does not follow its targets, so the step is measured from where
  // the axis stands, not from an old target.
  if (state != kServoOperationEnabled && m_input_image != nullptr) {
    int32_t actual = 0;
    GetPos(actual);
    m_last_target_pos_offset = actual;
  }
  if (m_output_image == nullptr) return kServoNoImage;

  // Revolutions per second over one period, in whole microseconds so that periods below
  // a millisecond keep a divisor; a zero resolution or period cannot be checked.
  const uint64_t distance = static_cast<uint64_t>(std::llabs(int64_t(target) - m_last_target_pos_offset));
  const uint64_t divisor =
      static_cast<uint64_t>(m_encoder_resolution > 0 ? m_encoder_resolution : 0) * m_data_swap_period_us;
  // Example: with a maximum of 3000, the limit is 3000 / 60 + 20 = 70 revolutions per second. At
  // 10000 counts per revolution and a period of 1000 us, a step of 500 counts gives 500 * 1000000
  // / 10000000 = 50 and passes; 800 counts give 80 and are refused.
  const double limit = static_cast<double>(m_motor_max_value / 60) + 20.0;
  // A zero divisor yields the largest 64-bit value, which lands above the limit, so the target is
  // refused even when it does not move the axis.
  const uint64_t speed = divisor == 0 ? ~uint64_t(0) : distance * 1000000ull / divisor;
  if (static_cast<double>(speed) > limit) {
    Tell(&m_refused_told, [&](auto& out) {
      out << "motor[" << m_slave_info.dwSlaveId << "], cur_speed too large, cur_speed: " << speed
          << ", m_motor_max_value: " << limit << ", m_last_target_pos_offset: " << m_last_target_pos_offset
          << ", encoder_value: " << target << "m_encoder_resolution: " << m_encoder_resolution
          << "m_data_swap_period_us: " << m_data_swap_period_us;
    });
    // Stays false until IsMotorOn or IsServoCtrlCmdOk reports it; whichever does so first sets it
    // back to true.
    m_command_legal = false;
    return kServoTargetTooFast;
  }
  ecatSetBits(m_output_image, m_target_position, 32, static_cast<uint32_t>(target));
  // The first value is the base of the next speed check, the second is what IsTargetFinished
  // compares with the actual position.
  m_last_target_pos_offset = m_last_target = target;
  return kServoOk;
}

// --- Status -----------------------------------------------------------------------------------------

int ServoInstance::GetServoStatus(uint16_t& state) {
  uint16_t word = 0;
  const int read = ReadStatusWord(word);
  if (read != kServoOk) return read;
  const uint16_t masked = word & SERVO_STATUS_MASK;
  switch (masked) {
    // Values come in pairs that differ in bit 5, because the quick stop bit does not matter in
    // these states. It does matter between 0x27 and 0x07, which are enabled and quick stop active.
    case 0x00:
    case 0x20:
      state = kServoNotReady;
      return kServoOk;
    case 0x40:
    case 0x60:
      state = kServoSwitchOnDisabled;
      return kServoOk;
    case 0x21:
      state = kServoReadyToSwitchOn;
      return kServoOk;
    case 0x23:
      state = kServoSwitchedOn;
      return kServoOk;
    case 0x27:
      state = kServoOperationEnabled;
      return kServoOk;
    case 0x07:
      state = kServoQuickStopActive;
      return kServoOk;
    case 0x0F:
    case 0x2F:
      state = kServoFaultReaction;
      return kServoOk;
    case 0x08:
    case 0x28:
      state = kServoFault;
      return kServoOk;
    default:
      break;
  }
  const bool tsino = m_family == DriveFamily::kTsinoDynatron;
  // One family uses two further patterns, which count as a fault here and as unknown for the
  // others.
  if (tsino && (masked == 0x25 || masked == 0x26)) {
    state = kServoFault;
    return kServoOk;
  }
  std::atomic<unsigned long>& count = tsino ? g_unknown_status_tsino : g_unknown_status_other;
  // fetch_add returns the count before the increment, so occurrences 1, 10001, 20001 and so on are
  // reported. The counters are shared by all axes, so an axis whose bad word falls between those
  // numbers is not named.
  if (count.fetch_add(1) % 10000 == 0) {
    Tell(nullptr, [&](auto& out) {
      out << "motor [" << m_slave_info.dwSlaveId << "] GetServoStatus failed, 0x6040 source data: " << std::hex
          << word << ", status_value & SERVO_STATUS_MASK: " << masked << std::dec;
    });
  }
  state = kServoUnknown;
  return kServoUnknownStatus;
}

// Gives false as soon as an off command was issued, even while the image still shows the drive
// enabled. After a refused target it gives false once and clears that mark; the mark is used up
// only when the drive reads as enabled, otherwise it stays for a later call.
bool ServoInstance::IsMotorOn() {
  if (m_commanded_off) return false;
  uint16_t state = 0;
  if (GetServoStatus(state) != kServoOk || state != kServoOperationEnabled) return false;
  if (!m_command_legal) {
    Tell(&m_illegal_told,
         [&](auto& out) { out << "motor[" << m_slave_info.dwSlaveId << "], is_command_illegle:" << 0; });
    m_command_legal = true;
    return false;
  }
  return IsVoltageEnabled();
}

// Reading has a side effect: a refused target is reported by one false result, and the next call
// gives true again unless another target was refused.
bool ServoInstance::IsServoCtrlCmdOk() {
  if (m_command_legal) return true;
  Tell(&m_not_ok_told, [&](auto& out) { out << "motor[" << m_slave_info.dwSlaveId << "], receive command is not ok"; });
  m_command_legal = true;
  return false;
}

bool ServoInstance::IsReadyMotorOn() {
  uint16_t state = 0;
  return GetServoStatus(state) == kServoOk && state == kServoReadyToSwitchOn;
}

bool ServoInstance::IsVoltageEnabled() {
  uint16_t word = 0;
  return ReadStatusWord(word) == kServoOk && (word & kVoltageEnabledBit) != 0;
}

// The result is inverted against the status bit: 0 means voltage is enabled, 1 that it is not. A
// failed read leaves `out` unchanged.
int ServoInstance::GetMotorStatus(uint16_t& out) {
  uint16_t word = 0;
  const int read = ReadStatusWord(word);
  if (read != kServoOk) return read;
  out = (word & kVoltageEnabledBit) == 0 ? 1 : 0;
  return kServoOk;
}

// Compares the last accepted target with the actual position. One family gets five times the
// tolerance, so 100 counts become 500; families not listed are reported as finished without
// reading the position.
bool ServoInstance::IsTargetFinished(int32_t tolerance) {
  int64_t allowed = tolerance;
  switch (m_family) {
    case DriveFamily::kAdtech:
    case DriveFamily::kTronix:
    case DriveFamily::kTsinoDynatron:
      break;
    case DriveFamily::kPanasonic:
      allowed = 5 * int64_t(tolerance);
      break;
    default:
      return true;
  }
  int32_t actual = 0;
  if (GetPos(actual) != kServoOk) return false;
  return std::llabs(int64_t(m_last_target) - actual) <= allowed;
}

// For the listed families an error code of 0 also gives true, so a true result does not prove that
// the drive reports an error. An unreadable code gives false.
bool ServoInstance::IsSTOTrigged() {
  uint16_t code = 0;
  if (GetErrorCode(code) != kServoOk) return false;
  switch (m_family) {
    case DriveFamily::kAdtech:
      return code == 0xE328 || code == 0xD981 || code == 0xFF36 || code == 0;
    case DriveFamily::kTronix:
      return code == 0x7091 || code == 0x3181 || code == 0;
    case DriveFamily::kPanasonic:
      return code == 0xFF57 || code == 0;
    case DriveFamily::kTsinoDynatron:
      return code == 0xFF27 || code == 0xFF1D || code == 0;
    default:
      return false;
  }
}

bool ServoInstance::IsBatteryLowVoltage() {
  uint16_t code = 0;
  if (GetErrorCode(code) != kServoOk) return false;
  switch (m_family) {
    case DriveFamily::kAdtech:
      return code == 0x732A;
    case DriveFamily::kTronix: {
      uint16_t word = 0;
      // This family needs the warning bit as well as the code; ShouldResetEncoder goes by the code
      // alone.
      return code == 0x7385 && ReadStatusWord(word) == kServoOk && (word & kWarningBit) != 0;
    }
    case DriveFamily::kPanasonic:
      return code == 0xFF28;
    case DriveFamily::kTsinoDynatron:
      return code == 0xFF2A;
    default:
      return false;
  }
}

bool ServoInstance::ShouldResetEncoder() {
  uint16_t code = 0;
  if (GetErrorCode(code) != kServoOk) return false;
  switch (m_family) {
    case DriveFamily::kAdtech:
      return code == 0x732A;
    case DriveFamily::kTronix:
      return code == 0x7385;
    case DriveFamily::kPanasonic:
    case DriveFamily::kTsinoDynatron:
      // For these two families the answer is true whatever the code, provided it could be read.
      return true;
    case DriveFamily::kHcfa:
      return code == 0x000C;
    default:
      return false;
  }
}

// --- Mode of operation and parameters -------------------------------------------------------------

int ServoInstance::SdoDownload(uint16_t index, uint8_t sub, uint32_t value, uint32_t size, uint32_t timeout_ms) {
  // CoE data is little-endian, so the bytes are laid out by shifting, independent of the host:
  // 0x0031 with size 2 is sent as 31 00. `size` must not exceed the four bytes of this buffer.
  EC_T_BYTE bytes[4];
  for (uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<EC_T_BYTE>(value >> (8 * i));
  return static_cast<int>(emCoeSdoDownload(0, m_slave_info.dwSlaveId, index, sub, bytes, size, timeout_ms, 0));
}

// Blocks until the drive answers or the timeout passes, so it does not belong in the cyclic path.
// On failure `value` is unchanged; bytes the drive did not deliver stay 0.
int ServoInstance::SdoUpload(uint16_t index, uint8_t sub, uint32_t& value, uint32_t size, uint32_t timeout_ms) {
  EC_T_BYTE bytes[4] = {0, 0, 0, 0};
  EC_T_DWORD got = 0;
  const EC_T_DWORD result = emCoeSdoUpload(0, m_slave_info.dwSlaveId, index, sub, bytes, size, &got, timeout_ms, 0);
  if (result != EC_E_NOERROR) return static_cast<int>(result);
  value = 0;
  for (uint32_t i = 0; i < size && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
  return 0;
}

// One family takes the mode through an SDO transfer, which can block for up to five seconds; the
// others get it through the process image without waiting. GetOperationMode makes the same split,
// so the two must change together.
int ServoInstance::SetOperationMode(uint8_t mode) {
  if (m_family == DriveFamily::kTronix) {
    const int result = SdoDownload(kModesOfOperation, 0, mode, 1, kSdoTimeoutLongMs);
    if (result != 0) {
      LOG(ERROR) << "SDO dowload failed, res:" << std::hex << static_cast<uint32_t>(result) << std::dec
                 << ", text:" << ecatGetText(static_cast<EC_T_DWORD>(result));
      return kServoModeWriteFailed;
    }
    return kServoOk;
  }
  if (m_output_image == nullptr) return kServoNoImage;
  ecatSetBits(m_output_image, m_mode, 8, mode);
  return kServoOk;
}

int ServoInstance::GetOperationMode(uint8_t& mode) {
  if (m_family == DriveFamily::kTronix) {
    uint32_t value = 0;
    if (SdoUpload(kModesOfOperationDisplay, 0, value, 1, kSdoTimeoutLongMs) != 0) return kServoModeReadFailed;
    mode = static_cast<uint8_t>(value);
    return kServoOk;
  }
  if (m_input_image == nullptr) return kServoNoImage;
  mode = static_cast<uint8_t>(ecatGetBits(m_input_image, m_mode_display, 8));
  return kServoOk;
}

int ServoInstance::GetRatedCurrent(uint16_t& value) {
  uint32_t v = 0;
  if (SdoUpload(0x6075, 0, v, 2, kSdoTimeoutLongMs) != 0) return kServoRatedCurrentFailed;
  value = static_cast<uint16_t>(v);
  return kServoOk;
}

int ServoInstance::GetRatedTorque(uint16_t& value) {
  uint32_t v = 0;
  if (SdoUpload(0x6076, 0, v, 2, kSdoTimeoutLongMs) != 0) return kServoRatedTorqueFailed;
  value = static_cast<uint16_t>(v);
  return kServoOk;
}

// --- State machine -----------------------------------------------------------------------------------

namespace {
thread_local unsigned long t_waits = 0;
}  // namespace

// Comparing the value before and after a call shows how many times that call slept on the current
// thread.
unsigned long ServoInstance::WaitsOfThisThread() { return t_waits; }

void ServoInstance::SleepMicroseconds(uint32_t us) {
  ++t_waits;
  std::this_thread::sleep_until(std::chrono::system_clock::now() + std::chrono::microseconds(us));
}

void ServoInstance::SleepOneCycle() { SleepMicroseconds(m_data_swap_period_us); }

// Reads the word back from the output image, keeps the masked bits and adds the new ones. With
// 0x001F in the image, kCommandKeepMask and the shutdown command give 0x0010 | 0x0006 = 0x0016.
// Read and write are separate steps, so another writer in between would lose its change. Without
// an output image nothing happens, and SendCommand still returns kServoOk.
void ServoInstance::WriteControlBits(uint16_t keep_mask, uint16_t bits) {
  if (m_output_image == nullptr) return;
  const uint16_t current = static_cast<uint16_t>(ecatGetBits(m_output_image, m_control_word, 16));
  ecatSetBits(m_output_image, m_control_word, 16, static_cast<uint16_t>((current & keep_mask) | bits));
}

int ServoInstance::SendCommand(uint16_t command) {
  WriteControlBits(kCommandKeepMask, command);
  return kServoOk;
}

// Takes at most one step of the state machine per call and never waits, so the caller repeats it.
// Results: 0 is on, 1 a command was sent, 2 not ready or no voltage, 3 fault or unreadable status.
// From switch-on disabled, with the drive answering between calls, three calls send shutdown,
// switch on and enable operation, and the fourth returns 0.
int ServoInstance::MotorOn() {
  uint16_t word = 0;
  if (m_family == DriveFamily::kPanasonic && (ReadStatusWord(word) != kServoOk || (word & kVoltageEnabledBit) == 0)) {
    return 2;
  }
  uint16_t state = 0;
  if (GetServoStatus(state) != kServoOk) return 3;
  // Until the drive has answered a motors-off, its image can still show it switched on (the
  // bus had not brought the shutdown to it, or its answer back): taken for on, the shutdown
  // would switch it off after this motors-on said it was on. It goes off first, then on.
  if (m_commanded_off && (state == kServoSwitchedOn || state == kServoOperationEnabled)) {
    SendCommand(kCmdShutdown);
    return 1;
  }
  // Reached when no off command is pending or the image no longer shows the drive switched on.
  // From here on IsMotorOn can give true again.
  m_commanded_off = false;
  switch (state) {
    case kServoNotReady:
      return 2;
    case kServoSwitchOnDisabled:
      SendCommand(kCmdShutdown);
      return 1;
    case kServoReadyToSwitchOn:
      SendCommand(kCmdSwitchOn);
      return 1;
    case kServoSwitchedOn:
    case kServoQuickStopActive:
      SendCommand(kCmdEnableOperation);
      return 1;
    case kServoOperationEnabled:
      return 0;
    default:
      return 3;
  }
}

int ServoInstance::SendOffCommand(uint16_t& state) {
  auto guard = Guard();
  // Set before the status is read, so the axis counts as commanded off even if that read fails.
  m_commanded_off = true;
  const int read = GetServoStatus(state);
  if (read != kServoOk && state != kServoUnknown) return read;
  // The states not handled here and on the next line need no command. Quick stop is left by
  // disabling the voltage, not by a shutdown.
  if (state == kServoSwitchedOn || state == kServoOperationEnabled) SendCommand(kCmdShutdown);
  if (state == kServoQuickStopActive) SendCommand(kCmdDisableVoltage);
  return kServoOk;
}

int ServoInstance::CommandOff() {
  uint16_t state = 0;
  const int read = SendOffCommand(state);
  if (read != kServoOk) return read;
  // The range test relies on the enumerators running from kServoNotReady to kServoQuickStopActive
  // without a fault state between them. An unknown state ends up as kServoInFault.
  return state >= kServoNotReady && state <= kServoQuickStopActive ? kServoOk : kServoInFault;
}

// The waiting counterpart of CommandOff. It retries while quick stop is active, for about 100 ms
// at most, and sleeps after SendOffCommand has released the guard.
int ServoInstance::MotorOff() {
  const int64_t start = NowMs();
  for (;;) {
    if (NowMs() - start > 100) {
      LOG(WARNING) << "Motor off failed, time up...";
      return kServoMotorOffTimeout;
    }
    uint16_t state = 0;
    const int read = SendOffCommand(state);
    if (read != kServoOk) {
      LOG(WARNING) << "Motor off failed, Get servo status failed, err[" << read << "]";
      return read;
    }
    switch (state) {
      case kServoNotReady:
      case kServoSwitchOnDisabled:
      case kServoReadyToSwitchOn:
        return kServoOk;
      case kServoSwitchedOn:
      case kServoOperationEnabled:
        // One period lets the bus carry the shutdown to the drive. The new state is not read back,
        // so kServoOk means sent, not confirmed.
        SleepOneCycle();
        return kServoOk;
      case kServoQuickStopActive:
        SleepOneCycle();
        break;
      default:
        return kServoInFault;
    }
  }
}

int ServoInstance::QuickStop() {
  {
    auto guard = Guard();
    m_commanded_off = true;
  }
  // The drive should leave quick stop active after the disable-voltage command; the wait
  // is bounded, as with the bus stopped the image never changes.
  const int64_t start = NowMs();
  for (;;) {
    {
      auto guard = Guard();
      uint16_t state = 0;
      const int read = GetServoStatus(state);
      if (read != kServoOk && state != kServoUnknown) return read;
      // The range ends before kServoQuickStopActive, which is handled below. In these states the
      // quick stop is written once and the call returns without waiting for the drive to stop.
      if (state >= kServoNotReady && state <= kServoOperationEnabled) {
        SendCommand(kCmdQuickStop);
        return kServoOk;
      }
      if (state != kServoQuickStopActive) return kServoInFault;
      if (NowMs() - start > kQuickStopWaitMs) {
        LOG(WARNING) << "Quick stop failed, time up...";
        return kServoMotorOffTimeout;
      }
      SendCommand(kCmdDisableVoltage);
    }
    // Sleeps outside the guarded block, so other threads can take the guard between two attempts.
    SleepOneCycle();
  }
}

// Results: 0 means nothing to clear, 1 that a reset was sent, 2 that the drive is still in its
// fault reaction, 3 that the status could not be read. After 1 the caller has to check again
// whether the fault is gone.
int ServoInstance::ClearAlarm() {
  uint16_t state = 0;
  int read = 0;
  {
    auto guard = Guard();
    read = GetServoStatus(state);
  }
  if (read != kServoOk && state != kServoUnknown) {
    LOG(ERROR) << "clear alarm failed, get servo status failed...";
    return 3;
  }
  if (state >= kServoNotReady && state <= kServoQuickStopActive) return 0;
  if (state == kServoFault || state == kServoUnknown) {
    // The guard was released above, because ResetServo takes it itself.
    ResetServo();
    return 1;
  }
  return 2;
}

// The drive reacts to the rising edge of the fault reset bit. The bit is therefore set, held for
// one period so that the bus transmits it, and cleared again; if it stayed set, a later reset
// would produce no edge. A word of 0x001F goes to 0x0090 and then to 0x0010.
int ServoInstance::ResetServo() {
  {
    auto guard = Guard();
    WriteControlBits(kCommandKeepMask, kCmdFaultReset);
  }
  SleepOneCycle();
  {
    auto guard = Guard();
    WriteControlBits(static_cast<uint16_t>(~kCmdFaultReset), 0);
  }
  return kServoOk;
}

// --- Position holding and encoder ----------------------------------------------------------------------

int ServoInstance::CheckPos() {
  uint16_t state = 0;
  const int read = GetServoStatus(state);
  if (read != kServoOk && state != kServoUnknown) return read;
  if (state == kServoFaultReaction || state == kServoFault) return -kServoInFault;
  if (state == kServoOperationEnabled) return kServoOk;
  int32_t actual = 0;
  if (GetPos(actual) == kServoOk) SetPos(actual);
  return kServoOk;
}

int ServoInstance::CheckPosWhenMotorOn() {
  int32_t actual = 0;
  const int read = GetPos(actual);
  // On an enabled drive SetPos measures from the last target, not the actual position, so a large
  // following error can make it refuse this call.
  return read != kServoOk ? read : SetPos(actual);
}

// Does the same as CheckPosWhenMotorOn but drops the results: kServoOk does not tell whether the
// position was written.
int ServoInstance::HoldPos() {
  int32_t actual = 0;
  if (GetPos(actual) == kServoOk) SetPos(actual);
  return kServoOk;
}

// The method differs by family. `value` is used by the first branch alone; the others send fixed
// data or, by default, do nothing and return kServoOk.
int ServoInstance::ResetEncoderCounter(uint8_t value) {
  switch (m_family) {
    case DriveFamily::kAdtech:
    case DriveFamily::kTronix: {
      const struct {
        uint16_t index;
        const char* failure;
      } objects[] = {{0x20CB, "Reset duomochuan or nikang motor encode count failed!"},
                     {0x215A, "Reset sanxie motor encode count failed!"},
                     {0x2186, "Reset tronix motor encode count failed!"}};
      // A drive is expected to accept perhaps one of these objects, so all three are tried and a
      // single success is enough. Logged failures can therefore accompany a good result.
      bool any = false;
      for (const auto& object : objects) {
        if (SdoDownload(object.index, 0, value, 1, kSdoTimeoutShortMs) == 0) {
          any = true;
        } else {
          LOG(ERROR) << object.failure;
        }
      }
      return any ? kServoOk : kServoEncoderResetFailed;
    }
    case DriveFamily::kPanasonic: {
      if (SdoDownload(0x4D01, 0, 0x0031, 2, kSdoTimeoutShortMs) != 0) {
        LOG(ERROR) << "Set function settting value failed";
        return kServoEncoderResetFailed;
      }
      SleepMicroseconds(10000);
      uint32_t flag = 0;
      if (SdoUpload(0x4D00, 1, flag, 4, kSdoTimeoutShortMs) != 0) {
        LOG(ERROR) << "Get function start flag failed";
        return kServoEncoderResetFailed;
      }
      // The flags were read first so that the other bits keep their values while 0x200 is added.
      // An earlier failure returns before this write, so the function is not started without its
      // setting.
      if (SdoDownload(0x4D00, 1, flag | 0x200, 4, kSdoTimeoutShortMs) != 0) {
        LOG(ERROR) << "Set function start flag failed";
        return kServoEncoderResetFailed;
      }
      SleepMicroseconds(10000);
      return kServoOk;
    }
    case DriveFamily::kTsinoDynatron: {
      auto guard = Guard();
      // Bit 12 is pulsed for one period, with the guard released during the sleep. Both writes
      // also clear the command bits: 0x001F becomes 0x1010 and then 0x0010, so the drive no longer
      // gets its enable command.
      WriteControlBits(kCommandKeepMask, 0x1000);
    }
      SleepOneCycle();
      {
        auto guard = Guard();
        WriteControlBits(static_cast<uint16_t>(kCommandKeepMask & ~0x1000), 0);
      }
      return kServoOk;
    case DriveFamily::kHcfa: {
      int result = kServoOk;
      if (SdoDownload(0x2114, 7, 7, 1, kSdoTimeoutShortMs) != 0) {
        LOG(ERROR) << "Reset hcfa motor encode count failed!";
        result = kServoEncoderResetFailed;
      }
      // The pause follows a failed transfer too; the failure is returned afterwards.
      SleepMicroseconds(10000);
      return result;
    }
    default:
      return kServoOk;
  }
}
