// Pendant commands of the controller state: robot and program state, motor power,
// operating mode, alarms, system variables, clock, versions and power of the PC.

#include <glog/logging.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "alarm/alarm_manager.h"
#include "database/logic/io_para_manager.h"
#include "network/hmi_handler_util.h"
#include "network/robot_server.h"
#include "safety/operator_stops.h"
#include "util/common_function.h"

namespace hmi {
namespace {

// Values of m_rob_state that the handlers compare. MotorOff refuses a state that is neither 1 nor
// 2, and Restoration accepts only 4.
constexpr int kRobotMotorOff = 1;
constexpr int kRobotMotorOn = 2;
constexpr int kRobotEStop = 4;
// Payload layout shared by the variable read and write: the name in bytes 0 to 79, a four-byte
// element index at 80, and the value from 84 on.
constexpr int kVariableNameField = 80;
constexpr int kVariableValueOffset = 84;
// Width of one text inside an array image, terminator included, so at most 79 characters of each
// text are carried.
constexpr int kTextElementField = 80;
constexpr int kTPButtonCheckDelayMs = 100;  // the board sees the enabled pendant before its buttons are read

// Start of the current motor-on period (seconds since the epoch); 0 while none is known.
// Set by a successful motor-on, and by the first sight of powered motors that another
// path switched on, so that a motor-off never counts time from the epoch.
std::atomic<int64_t> g_motor_on_stamp{0};

// The exchange succeeds only while the stamp is 0, so repeated sightings keep the start of the
// running period: a stamp of 1000 seen again at 1500 stays 1000.
void NoteMotorPower(int robot_state) {
  if (robot_state == kRobotMotorOn) {
    int64_t none = 0;
    g_motor_on_stamp.compare_exchange_strong(none, static_cast<int64_t>(std::time(nullptr)));
  }
}

// cmd.arg selects what is asked: 0 robot state, 1 program state, 2 current alarm, 4 operating
// mode. The reply repeats the selector as its own argument so that the pendant can tell the
// answers apart.
bool GetSystemState(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  switch (cmd.arg) {
    case 0: {
      const int32_t state = p.m_rob_state.get();
      // Reading the state also starts the run-time period when the motors were powered by a path
      // other than MotorOn.
      NoteMotorPower(state);
      LOG(INFO) << "机器人当前状态是：[" << state << "], 2表示上电状态";
      return ReplyValue(s, cmd, 7, 0, state);
    }
    case 1: {
      const int32_t state = p.m_get_prog_state_caller.ready() ? p.m_get_prog_state_caller() : 0;
      return ReplyValue(s, cmd, 7, 1, state);
    }
    case 2: {
      AlarmRecord record;
      if (p.m_get_alarm_caller.ready()) p.m_get_alarm_caller(&record);
      // Having no alarm is answered with an empty payload instead of silence, so the pendant still
      // gets its reply.
      if (record.source == ALARM_SOURCE_NONE) {
        s.SendResponse(cmd.tag, 7, 2, nullptr, 0);
        return true;
      }
      record.GenAlarmInfoStr();
      s.SendResponse(cmd.tag, 7, 2, record.info.data(), static_cast<int>(record.info.size()));
      return true;
    }
    case 4: {
      const int32_t mode = ControlMode();
      LOG(INFO) << "Set Control Mode" << (mode == 1 ? "OPERATING_MODE_AUTO" : "OPERATING_MODE_MANUAL");
      return ReplyValue(s, cmd, 7, 4, mode);
    }
    default:
      return true;  // no reply
  }
}

// The motors-on of the pendant; false where it answers the error.
bool SwitchMotorsOn(HmiPeers& p) {
  if (p.m_rob_state.get() == kRobotMotorOn) {
    NoteMotorPower(kRobotMotorOn);
    LOG(INFO) << "Now State is ROBOT_MOTOR_ON,Direct Return";
    return true;
  }
  const bool simu = SimuMode();
  // With the pendant enabled and the mode not automatic, nothing is switched here and the command
  // counts as done. This comes before the STO and alarm checks, which therefore do not apply to
  // that case.
  if (p.m_teach_pendant_enable.get() && ControlMode() != 1) return true;
  // Simulation has no STO circuit to wait for, so the connection is demanded only outside it.
  if (!simu && !p.m_sto_connected_state.get()) {
    LOG(WARNING) << "Motor On failed, STO is not connected";
    return false;
  }
  if (p.m_rob_state.get() != kRobotMotorOff) return false;
  // Alarms are cleared before power is applied, and a non-zero result ends the attempt while the
  // motors are still off.
  if (!p.m_hw_clear_alarm_caller.ready() || p.m_hw_clear_alarm_caller() != 0) {
    LOG(WARNING) << "Motor on failed, Clear alarm failed";
    return false;
  }
  const bool on = p.m_motor_on_caller.ready() && p.m_motor_on_caller() == 0;
  // A plain store, unlike NoteMotorPower: a successful switch-on starts a new period even if an
  // old stamp was left behind.
  if (on) g_motor_on_stamp = static_cast<int64_t>(std::time(nullptr));
  safety::OperatorStops::HoldMidWay("motors-on");
  const bool powered = p.m_is_motor_on_caller.ready() && p.m_is_motor_on_caller();
  // The published state follows what the drives report, while the return value follows the result
  // of the motor-on call, so the two can differ.
  p.m_rob_state.set(powered ? kRobotMotorOn : kRobotMotorOff);
  return on;
}

bool MotorOn(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(INFO) << "receive HMI_MOTOR_ON command";
  // A motors-off or stop from any source taken from here on wins: the motors are off
  // again and the pendant is answered the error; one taken just before acts first.
  using safety::OperatorStops;
  // Take() is evaluated before Run begins, so the attempt is measured against stops that arrive
  // from this moment on. The second function undoes the switch when one did arrive, and Run's
  // result then decides the reply.
  const bool done = OperatorStops::Run(
      OperatorStops::Take(), [&p] { return SwitchMotorsOn(p); },
      [&p] {
        LOG(WARNING) << "Pendant motor on overtaken by a motors-off or stop: motors off";
        if (p.m_motor_off_caller.ready()) p.m_motor_off_caller();
        // An emergency or guard stop keeps its state.
        if (p.m_rob_state.get() == kRobotMotorOn) p.m_rob_state.set(kRobotMotorOff);
      });
  // The comma form used by the handlers sends the reply, discards whether it could be queued, and
  // returns the value after the comma. That value tells the transport whether the command
  // succeeded.
  if (done) return s.Ack(cmd), true;
  return s.Err(cmd), false;
}

// Adds the whole seconds since the motor-on stamp to "ACC_RUN_TIME" and stores it.
void AccumulateRunTime(int64_t now) {
  // Reading and clearing in one step means a period is counted once, even if two motor-offs meet.
  // With a stamp of 1000, now at 1600 and a stored total of 50, the new total is 650.
  const int64_t since = g_motor_on_stamp.exchange(0);
  // now can lie before the stamp when the clock was set back during the period, for instance by
  // SetTime. That period is dropped, since its stamp is already cleared.
  if (since <= 0 || now < since) {
    LOG(WARNING) << "No motor-on time known, run time not accumulated";
    return;
  }
  SymbolRecord* acc = Variable("ACC_RUN_TIME");
  int32_t total = 0;
  if (!acc || !GetScalar(*acc, total)) {
    LOG(ERROR) << "system variable ACC_RUN_TIME not found";
    return;
  }
  SetScalar(*acc, static_cast<int32_t>(total + (now - since)));
  if (!SaveGlobal(*acc)) LOG(ERROR) << "Save ACC_RUN_TIME failed";
}

bool MotorOff(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(INFO) << "receive HMI_MOTOR_OFF command";
  // Whatever follows: a motors-on or start under way beside the pendant ends here, so that
  // the motors that are off stay off, and one taken meanwhile comes after this.
  const safety::OperatorStops::Stopping stopping;
  safety::OperatorStops::HoldMidWay("motors-off");
  // Taken before the motors are switched off, so the duration of that call is not added to the run
  // time.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (p.m_rob_state.get() == kRobotMotorOff) {
    LOG(INFO) << "Now State is ROBOT_MOTOR_OFF,Direct Return";
    return s.Ack(cmd), true;
  }
  // A unit that is still moving or otherwise busy refuses the switch-off; motors that are already
  // off were acknowledged above, busy or not.
  if (p.m_mu_busy_caller.ready() && p.m_mu_busy_caller()) return s.Err(cmd), false;
  if (p.m_rob_state.get() != kRobotMotorOn) return s.Err(cmd), false;
  // If no stamp exists yet it becomes roughly now, so AccumulateRunTime adds next to nothing
  // instead of the seconds since the epoch.
  NoteMotorPower(kRobotMotorOn);
  if (p.m_teach_pendant_enable.get() && ControlMode() != 1) return s.Ack(cmd), true;
  // Argument 1 tells a switch-off that was tried and failed from the refusals above, which carry
  // 0.
  if (!p.m_motor_off_caller.ready() || p.m_motor_off_caller() != 0) return s.Err(cmd, 1), false;
  // The reply goes out before the run time is stored, so the pendant does not wait for that save.
  s.Ack(cmd);
  p.m_rob_state.set(kRobotMotorOff);
  AccumulateRunTime(now);
  return true;
}

// The reply is a fixed record of 240 bytes with the version text in the first 80 and zeros behind
// it. A text of 79 characters still fits with its terminator; a longer one is answered with
// argument 1 instead of being cut.
bool GetVersion(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string version = GetPublishVersion();
  if (version.size() + 1 > 80) return s.Err(cmd, 1), false;
  char record[240] = {};
  std::memcpy(record, version.c_str(), version.size() + 1);
  s.SendResponse(cmd.tag, 36, 0, record, sizeof(record));
  return true;
}

// Month, day, hour, minute, four-digit year, a dot and seconds make 15 characters. The whole
// 20-byte buffer is sent, so the text arrives terminated and padded with zeros.
bool GetTime(RobotServerSocket& s, const HMICmd& cmd, int) {
  char text[20] = {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof(text), "%m%d%H%M%Y.%S", &local);
  s.SendResponse(cmd.tag, 37, 0, text, sizeof(text));
  return true;
}

bool SetTime(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The payload need not be terminated: strnlen stops at the first zero byte or at cmd.len,
  // whichever comes first.
  const std::string text(cmd.data, strnlen(cmd.data, cmd.len));
  LOG(INFO) << "Setting change, controller time changed, time[" << text << "]";
  const bool ok = Host().set_system_time && Host().set_system_time(text.c_str()) == 0;
  return ok ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

bool SetMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(INFO) << "Recv set controller control mode command[" << cmd.arg << "]";
  // Without an enabled pendant the motors are switched off before the mode changes, and a failure
  // there leaves the mode untouched. With the pendant enabled this step is left out.
  if (!p.m_teach_pendant_enable.get()) {
    if (!p.m_motor_off_caller.ready() || p.m_motor_off_caller() != 0) return s.Err(cmd, 1), false;
    p.m_rob_state.set(kRobotMotorOff);
  }
  if (!p.m_set_control_mode_caller.ready() || !p.m_set_control_mode_caller(cmd.arg)) {
    LOG(ERROR) << "m_set_control_mode_caller fail!";
    return s.Err(cmd), false;
  }
  LOG(ERROR) << "手自动模式切换 mode = " << cmd.arg;
  // Any non-zero argument picks the automatic switch of the safety PLC, while the controller's own
  // operation above receives the number unchanged.
  const bool to_auto = cmd.arg != 0;
  auto& plc_switch = to_auto ? p.m_switch_to_auto : p.m_switch_to_manual;
  if (!plc_switch.ready()) {
    // Only where start-up deploys no safety PLC component (partial deployment).
    LOG(WARNING) << "No safety PLC component: its mode switch is left out";
  } else if (!plc_switch()) {
    LOG(ERROR) << (to_auto ? "m_switch_to_auto fail!" : "m_switch_to_manual fail!");
    return s.Err(cmd), false;
  }
  LOG(ERROR) << (to_auto ? "切换到自动模式" : "切换到手动模式");
  return s.Ack(cmd), true;
}

// The type is passed on as received; the clearing operation alone decides whether it is accepted,
// and an unbound operation counts as a failure.
bool AlarmClear(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t type = Field<int32_t>(cmd, 0);
  LOG(INFO) << "receive HMI_ALARM_CLEAR command";
  LOG(INFO) << "Error Type[" << type << "]";
  const bool ok = s.Peers().m_clear_alarm_caller.ready() && s.Peers().m_clear_alarm_caller(type);
  return ok ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

// The value image of a variable, or of element `index` of an array (-1: all of it);
// false for an index out of range or a value without a fixed image.
bool ValueImage(const SymbolRecord& r, int index, std::string& out) {
  const bool array = r.GetType() == kTypeArray;
  const int element_type = array ? r.GetMemberType() : r.GetType();
  const int count = array ? r.GetArrayMemberNum() : 1;
  if (!r.GetValue()) return false;
  // A variable that is not an array has one element, so whatever index the pendant sent is
  // replaced by 0.
  if (!array) index = 0;
  if (index < -1 || index >= count) return false;
  if (element_type == kTypeString) {
    const std::string* texts = static_cast<const std::string*>(r.GetValue());
    if (array && index == -1) {
      out.assign(static_cast<size_t>(kTextElementField) * count, '\0');
      for (int k = 0; k < count; ++k)
        texts[k].copy(&out[k * kTextElementField], std::min<size_t>(texts[k].size(), kTextElementField - 1));
    } else {
      out.assign(texts[index].c_str(), texts[index].size() + 1);
    }
    return true;
  }
  // GetDataSize(0) is used as the size of one element, both for the total length and for the
  // offset: element 2 of 8-byte values starts at byte 16.
  const int element = r.GetDataSize(0);
  if (element <= 0) return false;
  const char* base = static_cast<const char*>(r.GetValue());
  if (index == -1)
    out.assign(base, static_cast<size_t>(element) * count);
  else
    out.assign(base + static_cast<size_t>(element) * index, element);
  return true;
}

bool ReadVariable(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The registered minimum of 84 bytes guarantees that both the name field and the index behind it
  // were received.
  SymbolRecord* r = Variable(PayloadText(cmd, 0, kVariableNameField));
  std::string image;
  if (!r || !ValueImage(*r, Field<int32_t>(cmd, kVariableNameField), image)) return s.Err(cmd), false;
  s.SendResponse(cmd.tag, 40, 0, image.data(), static_cast<int>(image.size()));
  return true;
}

// Puts back the value image `before` that ValueImage took of element `index` (-1: the
// whole array).
void PutBack(SymbolRecord& r, int index, const std::string& before) {
  if (r.GetType() != kTypeArray || index != -1) {
    r.AssignValue(before.data(), r.GetType() == kTypeArray ? index : 0, before.size());
    return;
  }
  const bool texts = r.GetMemberType() == kTypeString;
  const int element = texts ? kTextElementField : r.GetDataSize(0);
  // The size condition ends the loop when the image does not hold another complete element, so an
  // incomplete image is not read past its end.
  for (int k = 0; k < r.GetArrayMemberNum() && before.size() >= static_cast<size_t>(element) * (k + 1); ++k) {
    const char* old = before.data() + static_cast<size_t>(k) * element;
    if (texts)
      static_cast<std::string*>(r.GetValue())[k] = std::string(old, strnlen(old, element));
    else
      std::memcpy(static_cast<char*>(r.GetValue()) + static_cast<size_t>(k) * element, old, element);
  }
}

bool WriteSystemVariable(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string name = PayloadText(cmd, 0, kVariableNameField);
  // These two variables cannot be written while the unit is busy; other names are not held back by
  // it.
  if ((name == "DO" || name == "AO") && s.Peers().m_mu_busy_caller.ready() && s.Peers().m_mu_busy_caller())
    return s.Err(cmd), false;
  SymbolRecord* r = Variable(name);
  if (!r) return s.Err(cmd), false;
  const int index = r->GetType() == kTypeArray ? Field<int32_t>(cmd, kVariableNameField) : 0;
  const char* value = cmd.data + kVariableValueOffset;
  // The comparison keeps the unsigned subtraction from wrapping: a payload of exactly 84 bytes
  // leaves room 0, not a huge number.
  const size_t room = cmd.len > kVariableValueOffset ? cmd.len - kVariableValueOffset : 0;
  std::string before;
  // The old value must be captured before anything is written. `known` is false for a bad index or
  // a value without an image, and then nothing is put back later.
  const bool known = ValueImage(*r, index, before);
  bool ok = false;
  if (r->GetType() != kTypeArray || index != -1) {
    ok = r->AssignValue(value, index, room);
  } else {
    // The whole array: every element's image must be in the payload before any is
    // written, so that a short payload changes nothing.
    const int count = r->GetArrayMemberNum();
    const int element = r->GetMemberType() == kTypeString ? kTextElementField : r->GetDataSize(0);
    // For an array of four 8-byte values the room must be at least 32, which means a payload of at
    // least 116 bytes. Extra bytes are ignored.
    if (element > 0 && room >= static_cast<size_t>(element) * count) {
      ok = true;
      for (int k = 0; k < count && ok; ++k) ok = r->AssignValue(value + static_cast<size_t>(k) * element, k, element);
      if (!ok && known) PutBack(*r, -1, before);  // one element refused: the earlier ones go back
    }
  }
  if (!ok) return s.Err(cmd), false;
  // Argument 1 asks for the value to be stored as well; with any other argument the change lives
  // in memory until SaveSystemVariable or another save stores it.
  if (cmd.arg == 1 && !SaveGlobal(*r)) {
    // Not stored: the value in use stays what the database holds.
    if (known) PutBack(*r, index, before);
    LOG(ERROR) << "Save system variable " << name << " failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool SaveSystemVariable(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The whole payload is the name here, with no index or value behind it, so its length is taken
  // from the command.
  SymbolRecord* r = Variable(PayloadText(cmd, 0, cmd.len));
  if (!r) return s.Err(cmd), false;
  return SaveGlobal(*r) ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

// Writes one scalar variable and stores it through the controller's operation.
template <class T>
bool StoreScalar(RobotServerSocket& s, const char* name, T value, const char* missing_log) {
  SymbolRecord* r = Variable(name);
  VariableChange change;
  if (!r || !SetScalar(change.Edit(*r), value)) {
    LOG(ERROR) << missing_log;
    return false;
  }
  return SaveThroughController(s, change);
}

bool SetSimuMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  // A bool holds 0 or 1, whatever byte the pendant sent.
  if (StoreScalar<bool>(s, "SIMU_MODE", Field<uint8_t>(cmd, 0) != 0, "system variable SIMU_MODE not found")) {
    LOG(INFO) << "Update Simu Mode success";
    return s.Ack(cmd), true;
  }
  LOG(ERROR) << "Update Simu Mode to database failed";
  return s.Err(cmd), false;
}

bool GetSimuMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* r = Variable("SIMU_MODE");
  uint8_t value = 0;
  if (!r || !GetScalar(*r, value)) return s.Err(cmd), false;
  return ReplyValue(s, cmd, 95, 0, value);
}

// The stored type code a requested type of the variable refresh must find; 0: none.
int StoredTypeFor(int requested) {
  static const int kStored[22] = {0, 1, 2, 3, 4, 9, 0, 0, 11, 8, 10, 0, 0, 0, 22, 23, 24, 25, 26, 27, 28, 29};
  return requested >= 0 && requested < 22 ? kStored[requested] : 0;
}

// The request fields end at 170 + 34 = 204 bytes. The reply's 12-byte header and 4070 bytes of
// values add up to 4082, so an answer fits one reply packet.
constexpr int kSearchRecordSize = 204;
constexpr int kRefreshHeader = 12;
constexpr int kRefreshRoom = 4070;
constexpr int kPositionImage = 196;

// One robot target (x y z, three angles, q1..q4, six external axes, configuration) as a
// position record: joints zero, external axes and the pose from the target.
void TargetToPosition(const char* target, char* position) {
  std::memset(position, 0, kPositionImage);
  std::memcpy(position + 48, target + 80, 48);    // external axes
  std::memcpy(position + 100, target, 24);        // x y z (frame id 0 before them)
  std::memcpy(position + 148, target + 48, 32);   // quaternion; the three angles stay zero
  std::memcpy(position + 180, target + 128, 16);  // configuration
}

bool RefreshVariable(RobotServerSocket& s, const HMICmd& cmd, int) {
  VariableDeclareInfo info;
  info.scope = Field<uint32_t>(cmd, 4);
  const std::string module = PayloadText(cmd, 8, 121), routine = PayloadText(cmd, 129, 41),
                    name = PayloadText(cmd, 170, 34);
  std::memcpy(info.file, module.data(), module.size());
  std::memcpy(info.routine, routine.data(), routine.size());
  std::memcpy(info.name, name.data(), name.size());
  SymbolRecord* r =
      s.Peers().m_find_complier_var_caller.ready() ? s.Peers().m_find_complier_var_caller(info) : nullptr;
  if (!r || !r->GetValue()) {
    LOG(WARNING) << "Refresh var failed, invalid variable[" << name << "]";
    return s.Err(cmd), false;
  }
  // The type code sits in the low 16 bits of the first field; the upper half is masked off.
  const int requested = Field<uint32_t>(cmd, 0) & 0xffff;
  const bool array = r->GetType() == kTypeArray;
  const int stored = array ? r->GetMemberType() : r->GetType();
  // Refused before any copying, since the cases below read the value with the layout that the
  // requested type implies.
  if (stored == 0 || StoredTypeFor(requested) != stored) {
    LOG(ERROR) << "Refresh var failed, given data type not match";
    return s.Err(cmd), false;
  }
  const int count = array ? r->GetArrayMemberNum() : 1;
  // Targets and texts are sized by their layout in the reply, not in memory. At most 20 targets
  // fit (3920 bytes, while 21 need 4116) and at most 50 texts (4000 bytes).
  const int size = requested == 9 ? count * kPositionImage
                                  : requested == 4 ? count * kTextElementField : r->GetDataSize(-1);
  if (size < 0 || size > kRefreshRoom) {
    LOG(WARNING) << "DataSize[" << size << "] overrun";
    return s.Err(cmd), false;
  }
  // The zero fill supplies the 12 header bytes, the terminators of the texts and the padding after
  // them.
  std::vector<char> reply(kRefreshHeader + size, 0);
  char* out = reply.data() + kRefreshHeader;
  const char* value = static_cast<const char*>(r->GetValue());
  // A type added to StoredTypeFor needs a case here as well, otherwise it passes the type check
  // and ends in the default branch.
  switch (requested) {
    case 4:
      for (int k = 0; k < count; ++k) {
        const std::string& text = static_cast<const std::string*>(r->GetValue())[k];
        text.copy(out + k * kTextElementField, std::min<size_t>(text.size(), kTextElementField - 1));
      }
      break;
    case 8:
      for (int k = 0; k < count; ++k) {  // the two reals of each element swapped
        std::memcpy(out + 16 * k, value + 16 * k + 8, 8);
        std::memcpy(out + 16 * k + 8, value + 16 * k, 8);
      }
      break;
    // Source and destination advance by different steps, 144 and 196 bytes, because a target is
    // widened into a position record.
    case 9:
      for (int k = 0; k < count; ++k) TargetToPosition(value + 144 * k, out + kPositionImage * k);
      break;
    // For these types the reply carries the bytes exactly as they are stored, so one copy covers
    // scalars and arrays.
    case 1: case 2: case 3: case 5: case 10: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
    case 21:
      std::memcpy(out, value, size);
      break;
    default:
      LOG(WARNING) << "Not implement refresh method for[" << cmd.arg << "] type variable";
      return s.Err(cmd), false;
  }
  s.SendResponse(cmd.tag, 90, 0, reply.data(), static_cast<int>(reply.size()));
  return true;
}

bool ShutDown(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (s.Peers().m_mu_busy_caller.ready() && s.Peers().m_mu_busy_caller()) return s.Err(cmd), false;
  // Acknowledged first and followed by a second of waiting, so that the queued reply can leave
  // before the machine goes down.
  s.Ack(cmd);
  Host().sleep_ms(1000);
  Host().run_command("sudo init 0");
  return true;
}

bool Reboot(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Controller reboot instruction received";
  // In simulation the reboot is acknowledged but not carried out, and this is decided before the
  // busy check.
  if (SimuMode()) return s.Ack(cmd), true;
  HmiPeers& p = s.Peers();
  if (p.m_mu_busy_caller.ready() && p.m_mu_busy_caller()) return s.Err(cmd), false;
  // The motors are switched off before the forced reboot, which does not give services a chance to
  // stop in order. The result is not examined, so a failed switch-off does not hold the reboot
  // back.
  if (p.m_rob_state.get() == kRobotMotorOn && p.m_motor_off_caller.ready()) p.m_motor_off_caller();
  s.Ack(cmd);
  LOG(INFO) << "system is about to reboot...";
  // The detached thread works on its own copy of the host, so it depends on neither this socket
  // nor later changes to the shared one. Waiting there lets the handler return while the reply is
  // being sent.
  HmiHost host = Host();
  std::thread([host] {
    host.sleep_ms(2000);
    host.run_command("sudo reboot -f");
  }).detach();
  return true;
}

bool SetMotorControlMode(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  HmiPeers& p = s.Peers();
  const int32_t mode = Field<int32_t>(cmd, 0);
  LOG(INFO) << "Motor control mode switch with mode[" << mode << "]";
  // Both conditions apply to every mode value: the control mode is not touched while the motors
  // have power or the track is in use.
  if (p.m_is_motor_on_caller.ready() && p.m_is_motor_on_caller()) {
    LOG(WARNING) << "Can't switch contorl mode when motor on";
    return s.Err(cmd), false;
  }
  if (p.m_track_enable_signal.get()) {
    LOG(WARNING) << "Can't switch control mode when track enable";
    return s.Err(cmd), false;
  }
  if (mode == 1) {
    LOG(INFO) << "switch to position_control";
    if (!p.m_recover_position_control_mode.ready() || !p.m_recover_position_control_mode()) {
      LOG(ERROR) << "RobotServer-Recover position ctrl mode failed";
      return s.Err(cmd), false;
    }
  } else if (mode == 3) {
    LOG(INFO) << "switch to torque_control";
    // Only arm types 1 and 2 have a ZeroForceController to start; for other robots mode 3 is
    // acknowledged without further action.
    if (robot_type == 1 || robot_type == 2) {
      RTT::TaskContext* zero_force = ControllerPeer("ZeroForceController");
      if (!zero_force || !zero_force->start()) {
        LOG(ERROR) << "start ZeroForceController failed";
        return s.Err(cmd), false;
      }
    }
  }
  return s.Ack(cmd), true;
}

bool LogModuleReady(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "HMI Log module init finish, will report cached alarm info";
  // The reply is queued before reporting is switched on, so it comes ahead of the cached alarms
  // that are reported next.
  s.Ack(cmd);
  AlarmManager::Instance()->ShouldReportLogToHMI(true);
  AlarmManager::Instance()->ReportCachedAlarmToHMI();
  return true;
}

bool ClearR29Alarm(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(INFO) << "Clear tronix r29 likely servo alarm";
  // The encoder reset alone decides the reply. The hardware command after it only decides whether
  // m_dev_sys_alarm is cleared, and its failure is not reported to the pendant.
  if (!p.m_reset_encoder_counter_caller.ready() || p.m_reset_encoder_counter_caller() != 0) return s.Err(cmd), false;
  if (p.m_hardware_send_cmd_caller.ready() && p.m_hardware_send_cmd_caller(100) == 0) p.m_dev_sys_alarm.set(false);
  return s.Ack(cmd), true;
}

bool GetR29AlarmState(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint8_t state = s.Peers().m_battery_low_voltage.ready() && s.Peers().m_battery_low_voltage() ? 1 : 0;
  return ReplyValue(s, cmd, 199, 0, state);
}

bool GetTPEnable(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint8_t on = s.Peers().m_teach_pendant_enable.get() ? 1 : 0;
  // The request's argument is handed back unchanged, as GetSimuEStop does too.
  return ReplyValue(s, cmd, 250, cmd.arg, on);
}

// Enables or disables the pendant. Enabling needs both pendant buttons released (read by
// the safety PLC once the board has seen the enabled pendant); disabling needs a safety
// module that runs without the pendant. A refusal answers the button state: the two
// button bytes (1: released) and a third that is 0 when the module cannot disable it.
bool SetTPEnableState(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  const bool enable = cmd.data[0] != 0;
  LOG(INFO) << "Setting change, Teach Pendant enable state[" << static_cast<int>(enable) << "] changed";
  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  // Starts as "both released, disabling supported", so a refusal only has to change the byte that
  // explains it.
  uint8_t buttons[3] = {1, 1, 1};
  // The PLC component may be absent in a partial deployment; its update is then skipped and the
  // rest of the change goes on.
  const auto set_plc_state = [&p](bool on) {
    if (p.m_set_tp_enable_state.ready()) p.m_set_tp_enable_state(on);
  };
  // The state before, which a change that cannot be stored goes back to.
  const bool was_enabled = p.m_teach_pendant_enable.get();
  const bool was_shielded = p.m_hot_plug_state.get();
  if (enable) {
    set_plc_state(true);
    Host().sleep_ms(kTPButtonCheckDelayMs);
    // If the check operation is unbound, both fields keep their initial true and the refusal
    // reports both buttons as released.
    SafetyPLCManager::TPButtonState state{true, true};
    const bool released = p.m_check_tp_button_state.ready() && p.m_check_tp_button_state(state);
    buttons[0] = state.input9_clear ? 1 : 0;
    buttons[1] = state.input10_clear ? 1 : 0;
    if (!released) {
      // Takes back the enabling that was needed to read the buttons. The two attributes have not
      // been changed yet, so nothing else has to be restored.
      set_plc_state(false);
      s.SendResponse(cmd.tag, HMI_ERR, 0, buttons, sizeof(buttons));
      return false;
    }
    // In both branches m_hot_plug_state is given the opposite of the pendant state, so the two
    // have to be changed together.
    p.m_teach_pendant_enable.set(true);
    p.m_hot_plug_state.set(false);
    set_plc_state(true);
  } else {
    // Only a safety module that is switched on and not of type 2 blocks the disabling. Without a
    // configuration, or with the module off, it goes ahead.
    if (io && io->safe_plc_enable && io->safe_plc_type != 2) {
      LOG(WARNING) << "Disable Teach Pendant failed, current safety module not support disable TP";
      buttons[2] = 0;
      s.SendResponse(cmd.tag, HMI_ERR, 0, buttons, sizeof(buttons));
      return false;
    }
    set_plc_state(false);
    p.m_hot_plug_state.set(true);
    p.m_teach_pendant_enable.set(false);
  }
  LOG(INFO) << "Set TP State to [" << (enable ? "true" : "false") << "]";
  SymbolRecord* r = Variable("TEACH_PENDANT_ENABLE_STATE");
  VariableChange change;
  const bool written = r && SetScalar(change.Edit(*r), static_cast<uint8_t>(enable ? 1 : 0));
  if (!written || !SaveThroughController(s, change)) {
    LOG(ERROR) << (written ? "Set TP enable state failed, update database failed" : "Set TP enable state failed");
    // Not stored: the pendant stays as it was, as the next start would make it.
    p.m_teach_pendant_enable.set(was_enabled);
    p.m_hot_plug_state.set(was_shielded);
    set_plc_state(was_enabled);
    return s.Err(cmd), false;
  }
  // When the pendant is disabled in mode 0, a state message with mode 1 is sent out through the
  // server. It is separate from the reply and goes before it; the control mode itself is not set
  // here.
  if (!enable && ControlMode() == 0) {
    const int32_t automatic = 1;
    RobotServer::GetInstance()->SendCommand(HMI_SEND_SYSTEM_STATE, kSystemStateMode,
                                            reinterpret_cast<const char*>(&automatic), sizeof(automatic));
  }
  // Flushing before the acknowledgement means the stored setting has been handed to the disk by
  // the time the pendant reads success.
  if (Host().sync) Host().sync();
  return s.Ack(cmd), true;
}

bool SetSimuEStop(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The simulated stop belongs to operation without a pendant, so both setting and reading it are
  // refused while the real one is enabled.
  if (s.Peers().m_teach_pendant_enable.get()) {
    LOG(ERROR) << "TP not disable, can't simu TP ESTOP";
    return s.Err(cmd), false;
  }
  s.Peers().m_virtual_TP_estop_enable.set(cmd.data[0] != 0);
  return s.Ack(cmd), true;
}

bool GetSimuEStop(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (s.Peers().m_teach_pendant_enable.get()) {
    LOG(ERROR) << "TP not disable, can't read simu ESTOP state";
    return s.Err(cmd), false;
  }
  const uint8_t on = s.Peers().m_virtual_TP_estop_enable.get() ? 1 : 0;
  return ReplyValue(s, cmd, 253, cmd.arg, on);
}

bool SetLanguage(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t code = Field<int32_t>(cmd, 0);
  SymbolRecord* r = Variable("LANGUAGE_INFO");
  VariableChange change;
  // The tests run from left to right, so Edit is not reached with an unknown code or a null
  // variable. Only codes 1 and 2 are accepted.
  if ((code != 1 && code != 2) || !r || !SetScalar(change.Edit(*r), code)) return s.Err(cmd), false;
  return SaveGlobal(change) ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

bool GetServoConnect(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* r = Variable("SERVO_CONNECT");
  int32_t value = 0;
  if (!r || !GetScalar(*r, value)) {
    LOG(ERROR) << "system variable SERVO_CONNECT not found";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 278, 0, value);
}

bool SetServoConnect(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The number is stored as received, without a range check; GetServoConnect returns the same
  // 32-bit value.
  if (StoreScalar<int32_t>(s, "SERVO_CONNECT", Field<int32_t>(cmd, 0), "system variable SERVO_CONNECT not found")) {
    LOG(INFO) << "Update SERVO_CONNECT success";
    return s.Ack(cmd), true;
  }
  LOG(ERROR) << "Update SERVO_CONNECT failed";
  return s.Err(cmd), false;
}

bool Restoration(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (s.Peers().m_rob_state.get() != kRobotEStop) {
    LOG(INFO) << "ROBOT IS NOT EMERGENCY STOPPED!!";
    return s.Err(cmd), false;
  }
  // The request is passed on and acknowledged without looking at a result. m_rob_state is not
  // changed here, so the pendant has to read the state again to see whether the stop is gone.
  if (s.Peers().m_clear_estop_request.ready()) s.Peers().m_clear_estop_request(0);
  s.Ack(cmd);
  LOG(INFO) << "HMI RESET ESTOP REQUEST";
  return true;
}

bool InsertLog(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t code = Field<int32_t>(cmd, 0);
  // The registered minimum of 4 bytes covers the code alone, so the text behind it may be missing.
  const std::string arg = PayloadText(cmd, 4, 1024);
  LOG(INFO) << "Recv HMI insert log request, Alarm code:" << code;
  AlarmManager::Instance()->ReportLogInfo(std::to_string(code), ALARM_SOURCE_PENDANT, arg, ALARM_LEVEL(4), true);
  return s.Ack(cmd), true;
}

bool SetMuro2(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_MURO2_MODE Command";
  SymbolRecord* r = TypedVariable("ISMURO2", kTypeBool);
  const bool on = Field<uint8_t>(cmd, 0) != 0;  // a bool holds 0 or 1, whatever byte the pendant sent
  VariableChange change;
  // An absent variable and a refused value share this branch and its log line; the null test has
  // to come first because Edit dereferences the record.
  if (!r || !SetScalar(change.Edit(*r), on)) {
    LOG(ERROR) << "system variable ISMURO2 not found";
    return s.Err(cmd), false;
  }
  LOG(INFO) << "From HMI get muro2 state = " << (on ? 1 : 0);
  if (!SaveThroughController(s, change)) {
    LOG(ERROR) << "Update ISMURO2 failed!";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool SetEcDiag(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_ECDIAG Command";
  // A zero byte does nothing: this command opens the diagnosis mode and has no counterpart here
  // that closes it.
  if (Field<uint8_t>(cmd, 0) != 0 && s.Peers().m_open_ec_diag_mode.ready()) s.Peers().m_open_ec_diag_mode();
  return true;  // no reply
}

bool GetSafetyPlcVersion(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_SAFETY_PLC_BOARD_VERSION Command";
  const uint16_t version = s.Peers().m_get_safety_plc_version.ready() ? s.Peers().m_get_safety_plc_version() : 0;
  LOG(INFO) << "安全板硬件固件版本号：[" << version << "]";
  // The 16-bit version is widened so that the reply carries four bytes. An unbound operation is
  // reported as version 0.
  return ReplyValue(s, cmd, 317, 0, static_cast<uint32_t>(version));
}

}  // namespace

// The third argument is the shortest payload on_msg_handle lets through, and handlers read their
// fixed offsets relying on it, so it must grow when a handler reads further. WriteSystemVariable
// checks the value behind its 84 bytes itself. Commands without a minimum work from the header
// alone, apart from 316.
void RegisterStateHandlers() {
  RegisterHandler(7, GetSystemState);
  RegisterHandler(17, MotorOn);
  RegisterHandler(18, MotorOff);
  RegisterHandler(36, GetVersion);
  RegisterHandler(37, GetTime);
  RegisterHandler(38, SetMode);
  RegisterHandler(39, AlarmClear, 4);
  RegisterHandler(40, ReadVariable, kVariableValueOffset);
  RegisterHandler(41, WriteSystemVariable, kVariableValueOffset);
  RegisterHandler(45, SetSimuMode, 1);
  RegisterHandler(46, ShutDown);
  RegisterHandler(47, Reboot);
  RegisterHandler(49, SaveSystemVariable, 1);
  RegisterHandler(90, RefreshVariable, kSearchRecordSize);
  RegisterHandler(95, GetSimuMode);
  RegisterHandler(115, SetMotorControlMode, 4);
  RegisterHandler(156, LogModuleReady);
  RegisterHandler(170, ClearR29Alarm);
  RegisterHandler(177, SetTime, 1);
  RegisterHandler(199, GetR29AlarmState);
  RegisterHandler(250, GetTPEnable);
  RegisterHandler(251, SetTPEnableState, 1);
  RegisterHandler(252, SetSimuEStop, 1);
  RegisterHandler(253, GetSimuEStop);
  RegisterHandler(270, SetLanguage, 4);
  RegisterHandler(278, GetServoConnect);
  RegisterHandler(279, SetServoConnect, 4);
  RegisterHandler(280, Restoration);
  RegisterHandler(281, InsertLog, 4);
  RegisterHandler(314, SetMuro2, 1);
  RegisterHandler(316, SetEcDiag);  // no reply, not even to an empty payload
  RegisterHandler(317, GetSafetyPlcVersion);
}

}  // namespace hmi
