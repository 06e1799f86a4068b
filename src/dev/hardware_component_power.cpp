// HardwareComponent: motor power, drive state, alarms, encoders and operation modes.
#include <glog/logging.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "alarm/alarm_manager.h"
#include "channel/robot/robot_state.h"
#include "database/logic/servo_error_code_manager.h"
#include "dev/hardware_component.h"
#include "safety/operator_stops.h"

namespace {

// Switches the drives on and off through m_axis_group and condenses the condition of bus master,
// slaves and drives into one state code, which GetDevSysState works out and IsDevSysNormal acts
// on. The code is also stored, and a stored motors-off code affects the next answer, so the power
// functions store it too. Alarm collection reads the drives under the image lock and holds back
// repeats with flags that outlive the call. updateHook holds the same lock during its cycle, so
// log output is written outside it.
constexpr unsigned kStateNotInitialised = 1000;
constexpr unsigned kStateMotorsOn = 1001;
constexpr unsigned kStateMotorsOff = 1002;
constexpr unsigned kStateMasterNotOp = 1003;
constexpr unsigned kStateSlavesMissing = 1004;
constexpr unsigned kStateDriveFault = 1005;
constexpr uint32_t kVendorPanasonic = 0x66F;

bool IsFaultState(uint16_t state) {
  // A status word that cannot be interpreted counts as a fault, so it is reported rather than
  // passed over.
  return state == kServoFaultReaction || state == kServoFault || state == kServoUnknown;
}

// A status read that failed (no image), as opposed to an unknown status word.
bool StatusUnreadable(int read, uint16_t state) { return read != kServoOk && state != kServoUnknown; }

}  // namespace

// --- Power ---------------------------------------------------------------------------------------------

int HardwareComponent::MotorOn() {
  // The refusal comes before anything reaches the drives and has its own code, so a caller can
  // tell it from a drive error.
  if (RefuseMotorOnInFault(m_rob_state.get())) return kMotorOnRefusedInFault;
  const int result = m_axis_group.MotorOn();
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  std::vector<int32_t> counts(m_axis_group.Size(), 0);
  m_axis_group.GetMotorPos(counts);
  // Makes the measured positions the targets, so that the drives hold where they stand instead of
  // moving to an older target. This is done whatever the result of switching on.
  m_axis_group.SetMotorPos(counts);
  return result;
}

int HardwareComponent::MotorOnSingle(int axis) {
  // Axes count from 1 here: axis 1 is At(0). An axis out of range gives -1 even in the fault
  // state, because this test comes first.
  if (axis < 1 || axis > static_cast<int>(m_axis_group.Size())) return -1;
  if (RefuseMotorOnInFault(m_rob_state.get())) return kMotorOnRefusedInFault;
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  const int result = m_axis_group.At(axis - 1).MotorOn();
  std::vector<int32_t> counts(m_axis_group.Size(), 0);
  m_axis_group.GetMotorPos(counts);
  // The targets of all axes are set again, not only that of the axis switched on.
  m_axis_group.SetMotorPos(counts);
  return result;
}

int HardwareComponent::MotorsOffResult(int result) {
  // Stored only after a successful switch-off with at least one axis; after a failure the earlier
  // state stays, since motors may still be on.
  if (result == 0 && m_axis_group.Size() > 0) StoreDevState(kStateMotorsOff);
  return result;
}

int HardwareComponent::MotorOff() {
  // Whoever switches the motors off cancels what is left of a motors-on sequence.
  const safety::OperatorStops::Stopping stopping;
  return MotorsOffResult(m_axis_group.MotorOff());
}

int HardwareComponent::CommandMotorOff() {
  const safety::OperatorStops::Stopping stopping;
  return MotorsOffResult(m_axis_group.CommandMotorOff());
}

int HardwareComponent::QuickStop() {
  const safety::OperatorStops::Stopping stopping;
  return MotorsOffResult(m_axis_group.QuickStop());
}

bool HardwareComponent::WaitForMotorOn() {
  const bool on = m_axis_group.WaitForMotorOn();
  // Replaces a stored motors-off code, which GetDevSysState would otherwise go on answering with
  // even when every motor is on.
  if (on) StoreDevState(kStateMotorsOn);
  return on;
}

// More than a query: a positive answer also stores the motors-on state. A group without axes
// leaves the state alone.
bool HardwareComponent::IsMotorOn() {
  const bool on = m_axis_group.IsMotorOn();
  if (on && m_axis_group.Size() > 0) StoreDevState(kStateMotorsOn);
  return on;
}

bool HardwareComponent::IsReadyMotorOn() { return m_axis_group.IsReadyMotorOn(); }
bool HardwareComponent::IsServoCtrlCmdOk() { return m_axis_group.IsServoCtrlCmdOk(); }
bool HardwareComponent::IsTargetRegValid() { return m_axis_group.IsTargetRegValid(); }
bool HardwareComponent::IsTargetFinished() { return m_axis_group.IsTargetFinished(m_in_position_tolerance); }
bool HardwareComponent::IsServoSTOTrigged() { return m_axis_group.IsServoSTOTrigged(); }

int HardwareComponent::CheckPos() {
  // Taken here because the callers are not inside the cycle; PublishFeedback calls the group
  // directly, with the lock already held.
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  return m_axis_group.CheckPosition();
}

void HardwareComponent::CheckPosWhenMotorOn() {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) m_axis_group.At(i).Servo().CheckPosWhenMotorOn();
}

// Passes on the result of the chosen operation, so 101 can also return the refusal of MotorOn.
// Unknown commands give -1 and do nothing.
int HardwareComponent::SendCommand(unsigned int command) {
  switch (command) {
    case 100:
      return ClearAlarm();
    case 101:
      return MotorOn();
    case 102:
      return MotorOff();
    default:
      return -1;
  }
}

int HardwareComponent::ClearAlarm() {
  m_error_code.clear();
  return m_axis_group.ClearAlarm();
}

// --- Per-axis values --------------------------------------------------------------------------------------

#define VARNOS_EACH_DRIVE(ptr, call)                         \
  do {                                                       \
    if ((ptr) == nullptr) return kBadArgument;               \
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock()); \
    for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {  \
      ServoInstance& servo = m_axis_group.At(i).Servo();     \
      call;                                                  \
    }                                                        \
    return 0;                                                \
  } while (0)

// This and the accessors below need an array with one entry per axis. Null gives kBadArgument;
// otherwise the result is 0, as the results of the single drives are not collected. The lock is
// held over the whole loop, so the values belong to the same bus cycle.
int HardwareComponent::GetMotorPos(int* counts) { VARNOS_EACH_DRIVE(counts, servo.GetPos(counts[i])); }
int HardwareComponent::SetMotorPos(int* counts) { VARNOS_EACH_DRIVE(counts, servo.SetPos(counts[i])); }
int HardwareComponent::SetVelocity(int* values) { VARNOS_EACH_DRIVE(values, servo.SetVelocity(values[i])); }
int HardwareComponent::SetVelocityOffset(int* values) { VARNOS_EACH_DRIVE(values, servo.SetVelocityOffset(values[i])); }
int HardwareComponent::SetTorque(int* values) {
  // Brought into the 16-bit range before the call, so that a large value is not cut down to its
  // low bits.
  VARNOS_EACH_DRIVE(values, servo.SetTorque(SaturateToInt16(values[i])));
}
int HardwareComponent::SetTorqueOffset(int* values) {
  VARNOS_EACH_DRIVE(values, servo.SetTorqueOffset(SaturateToInt16(values[i])));
}
int HardwareComponent::GetCurVelocity(int* values) { VARNOS_EACH_DRIVE(values, servo.GetVelocity(values[i])); }
int HardwareComponent::GetCurTorque(int* values) {
  // The three statements form one macro argument, so they must not contain a comma outside
  // parentheses. The 16-bit local is needed because the caller's array holds int; the assignment
  // keeps the sign.
  VARNOS_EACH_DRIVE(values, int16_t t = 0; servo.GetTorque(t); values[i] = t);
}

#undef VARNOS_EACH_DRIVE

int HardwareComponent::SetEncoderoffset(const std::vector<int>& offsets) {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  return m_axis_group.SetEncoderOffsets(offsets);
}

int HardwareComponent::CalibrateAxis(int axis, bool use_angle) { return m_axis_group.CalibrateZero(axis, use_angle); }

int HardwareComponent::MeasureAxisOffset(int axis, bool use_angle) { return m_axis_group.MeasureZero(axis, use_angle); }

void HardwareComponent::CalibrateZero(bool use_angle) { m_axis_group.CalibrateZero(use_angle); }

// --- Operation modes ---------------------------------------------------------------------------------------

int HardwareComponent::SetOperationMode(uint8_t mode) {
  // The flag is up just while the group changes mode, and is lowered after a failure too.
  m_is_switching_mode = true;
  const int result = m_axis_group.SetControlMode(mode);
  m_is_switching_mode = false;
  return result;
}

void HardwareComponent::InitOperationMode() {
  if (m_axis_group.InitControlMode() == 0) {
    LOG(INFO) << "Init control mode to CSP success";
  } else {
    LOG(ERROR) << "Init control mode to CSP failed";
  }
}

// Gives the mode shared by all axes, or 0 with a successful result when they differ: 8, 8, 10
// gives 0. A group without axes gives 0 as well. If a read fails, its error is returned and the
// caller's mode is not changed.
int HardwareComponent::GetOperationMode(uint8_t& mode) {
  uint8_t common = 0;
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    uint8_t m = 0;
    int result = 0;
    {
      // Locked per axis, so the cycle can run between two reads and the modes may come from
      // different cycles.
      std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
      result = m_axis_group.At(i).GetControlMode(m);
    }
    if (result != 0) return result;
    if (i > 0 && m != common) {
      mode = 0;
      return 0;
    }
    common = m;
  }
  mode = common;
  return 0;
}

void HardwareComponent::OutputOperationMode() {
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    uint8_t mode = 0;
    int result = 0;
    {
      std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
      result = m_axis_group.At(i).GetControlMode(mode);
    }
    if (result == 0) {
      LOG(INFO) << "Axis[" << i + 1 << "] OP Mode:" << static_cast<int>(mode);
    } else {
      LOG(ERROR) << "Get Axis[" << i + 1 << "] OP Mode Failed";
    }
  }
}

// --- Device state --------------------------------------------------------------------------------------------

int HardwareComponent::GetDevSysState(unsigned int& state) {
  // Stores the code, hands it to the caller and passes the result through, so no exit can do one
  // without the other.
  auto answer = [&](unsigned code, int result) {
    StoreDevState(code);
    state = code;
    return result;
  };
  if (!m_hardware_inited) return answer(kStateNotInitialised, 0);
  // The bus is checked before the drives, as a drive's status says little while the master is not
  // operational or slaves are missing.
  if (emGetMasterState(0) != eEcatState_OP) return answer(kStateMasterNotOp, 0);
  if (emGetNumConnectedSlaves(0) != emGetNumConfiguredSlaves(0)) return answer(kStateSlavesMissing, 0);
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  const std::size_t n = m_axis_group.Size();
  for (std::size_t i = 0; i < n; ++i) {
    Axis& axis = m_axis_group.At(i);
    ServoInstance& servo = axis.Servo();
    uint16_t status = 0;
    const int read = servo.GetServoStatus(status);
    // The one case with a nonzero result: the failed read's code is returned, and IsDevSysNormal
    // switches the motors off because of it.
    if (StatusUnreadable(read, status)) return answer(kStateSlavesMissing, read);
    // A fault state that goes with a triggered STO is not reported as a drive fault.
    if (IsFaultState(status) && !servo.IsSTOTrigged()) return answer(kStateDriveFault, 0);
    if (servo.IsBatteryLowVoltage()) return answer(kStateDriveFault, 0);
    // The loop goes on after a motor is found off, so that a fault on a later axis wins. With axis
    // 2 off and axis 5 faulty, 1002 is stored first and 1005 is the answer.
    if (!axis.IsMotorOn() && m_dev_sys_state != kStateMotorsOff) StoreDevState(kStateMotorsOff);
    // Decided only at the last axis. A motors-off code stored before this call leads here too,
    // even if all motors are now on.
    if (i + 1 == n && m_dev_sys_state == kStateMotorsOff) return answer(kStateMotorsOff, 0);
  }
  // Reached when no axis gave another answer; with no axes at all the state is reported as not
  // initialised.
  return answer(n > 0 ? kStateMotorsOn : kStateNotInitialised, 0);
}

bool HardwareComponent::IsDevSysNormal() {
  unsigned state = 0;
  if (GetDevSysState(state) != 0) {
    MotorOff();
    return false;
  }
  switch (state) {
    // A component that is not initialised yet counts as normal, so nothing is switched off during
    // start-up.
    case kStateNotInitialised:
    case kStateMotorsOn:
    case kStateMotorsOff:
      return true;
    case kStateDriveFault:
      // A drive fault is the one abnormal state for which MotorOff is not called here.
      return false;
    default:
      MotorOff();
      LOG(ERROR) << "Impossible logic to enter!!!";
      return false;
  }
}

// --- Alarms --------------------------------------------------------------------------------------------------

std::string HardwareComponent::GetAlarmInfo() {
  std::string text;
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    uint16_t code = 0;
    // The group takes an index from 0, while the text counts from 1: code 0x2310 at index 1 reads
    // "Slave 2 alarm(0x2310) ". A code of 0 means no alarm.
    if (m_axis_group.GetErrorCode(static_cast<int>(i), code) != 0 || code == 0) continue;
    char entry[64];
    std::snprintf(entry, sizeof entry, "Slave %zu alarm(0x%x) ", i + 1, code);
    text += entry;
  }
  return text;
}

void HardwareComponent::ShowAlarmInfo() {
  // Read under the lock, logged after it: the cycle never waits for the log.
  std::vector<uint16_t> codes(m_axis_group.Size(), 0);
  {
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
    for (std::size_t i = 0; i < codes.size() && i < m_axis_group.Size(); ++i) {
      m_axis_group.At(i).Servo().GetErrorCode(codes[i]);
    }
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    LOG(INFO) << "Axis[" << i + 1 << "], Alarm code[" << std::hex << codes[i] << std::dec << "]";
  }
}

// The axis goes to the group unchanged and counts from 0, unlike in MotorOnSingle.
int HardwareComponent::GetSlaveAlarmCode(int axis, uint16_t& code) {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  return m_axis_group.GetErrorCode(axis, code);
}

// Tells whether an alarm may be reported. A listed pair of vendor and code passes once and is then
// disarmed; a pair not in the list passes every time. The first matching entry decides.
bool HardwareComponent::CheckErrorCodeMapTrigList(unsigned vendor, uint16_t code) {
  for (ErrorCodeTrigger& trigger : m_error_code_triggers) {
    if (static_cast<unsigned>(trigger.vendor) != vendor || trigger.code != code) continue;
    if (!trigger.armed) return false;
    trigger.armed = false;
    return true;
  }
  return true;
}

int HardwareComponent::GetAlarmListInfo(std::map<std::string, std::string>& alarms) {
  // The low batteries are logged after the lock is let go: the cycle never waits for the log.
  std::vector<std::size_t> low_batteries;
  const int count = AlarmListLocked(alarms, low_batteries);
  for (std::size_t i : low_batteries) LOG(WARNING) << "motor [" << i << "], Encode battery is low voltage!";
  // The size of the whole map, so entries the caller left in it are counted as well.
  return count;
}

int HardwareComponent::AlarmListLocked(std::map<std::string, std::string>& alarms,
                                       std::vector<std::size_t>& low_batteries) {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    ServoInstance& servo = m_axis_group.At(i).Servo();
    uint16_t status = 0;
    servo.GetServoStatus(status);
    if (!IsFaultState(status)) {
      // A healthy drive is listed only for a low battery. That warning is noted here even if a
      // later test drops the alarm.
      if (!servo.IsBatteryLowVoltage()) continue;
      low_batteries.push_back(i);
    }
    uint16_t code = 0;
    if (m_axis_group.GetErrorCode(static_cast<int>(i), code) != 0) continue;
    if (servo.IsSTOTrigged()) continue;
    const int alarm = ServoErrorCodeManager::GetInstance()->GetLogContentId(code, static_cast<int>(servo.VendorId()));
    // These three are held back once m_report_once is down.
    if ((alarm == 60034 || alarm == 63022 || alarm == 65301) && !m_report_once) continue;
    // Must stay the last test, because it disarms the entry: an alarm dropped after it would be
    // lost without having been reported.
    if (!CheckErrorCodeMapTrigList(servo.VendorId(), code)) continue;

    // An unknown status word, or a code without a log entry, goes under the common key 13015, with
    // the raw value added to the text.
    const std::string key = status == kServoUnknown || alarm == 0 ? "13015" : std::to_string(alarm);
    // Axes with the same alarm share one entry: axes 2 and 4 give "Slave 2, Slave 4".
    std::string text = (alarms.count(key) == 0 ? "Slave " : ", Slave ") + std::to_string(i + 1);
    char detail[96];
    if (status == kServoUnknown) {
      uint16_t word = 0;
      servo.ReadStatusWord(word);
      std::snprintf(detail, sizeof detail, "get servo status word error, stateword (0x%x) ", word);
      text += detail;
    } else if (alarm == 0) {
      std::snprintf(detail, sizeof detail, " alarm(0x%x) ", code);
      text += detail;
    }
    alarms[key] += text;
  }
  // Lowered after the loop, so that all axes with such an alarm are still listed in this pass.
  // Alarm 60034 obeys the flag but does not lower it.
  if (alarms.count("63022") != 0 || alarms.count("65301") != 0) m_report_once = false;
  return static_cast<int>(alarms.size());
}

// --- Encoders ----------------------------------------------------------------------------------------------------

bool HardwareComponent::ShouldResetEncoder() {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    if (m_axis_group.At(i).Servo().ShouldResetEncoder()) return true;
  }
  return false;
}

int HardwareComponent::ResetEncoderCounter() {
  bool panasonic_reset = false;
  int result = 0;
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) {
    ServoInstance& servo = m_axis_group.At(i).Servo();
    bool asks = false;
    {
      // Held only for the query; the reset below is called without it, so the cycle can go on
      // meanwhile.
      std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
      asks = servo.ShouldResetEncoder();
    }
    if (!asks) continue;
    const int r = servo.ResetEncoderCounter(1);
    if (servo.VendorId() == kVendorPanasonic) {
      panasonic_reset = r == 0;
    }
    if (r != 0) {
      result = r;
      // The first failure ends the loop: later drives are not reset, and its code is the result.
      break;
    }
  }
  // The 100 ms pause happens on every call, even if no drive asked for a reset.
  std::this_thread::sleep_until(std::chrono::system_clock::now() + std::chrono::microseconds(100000));
  if (panasonic_reset)
    AlarmManager::Instance()->ReportLogInfo("32096", ALARM_SOURCE_DRIVE, "", ALARM_LEVEL_ERROR, false);
  return result;
}
