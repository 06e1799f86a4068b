// System inputs: the trigger of each of the thirteen functions on its signal's bus, and
// the functions themselves.

#include <cstring>
#include <memory>

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/param_set.h"
#include "safety/hand_off.h"
#include "safety/operator_stops.h"

using rc::params::TextOf;
using safety::OperatorStops;

namespace {

// The functions, by their index in the system input table.
enum SystemInput : unsigned {
  kServoConnection = 0,
  kMotorOn = 1,
  kMotorOff = 2,
  kProgramStart = 3,
  kProgramStop = 4,
  kEStopReset = 5,
  kPPToMain = 6,
  kClearAlarm = 7,
  kMotorOnStartFromMain = 8,
  kStepOverride = 9,
  kMotorOnResumeProgram = 10,
  kPauseMotorOff = 11,
  kEStopResetClearAlarm = 12,
};

// The functions that stop, asked first in every cycle and also while a sequence holds the
// others back: a stop always wins.
constexpr unsigned kStopOrder[] = {kMotorOff, kProgramStop, kPauseMotorOff};
// The others, in the order they act. What fires while a sequence holds them back acts
// once it has ended.
constexpr unsigned kActOrder[] = {kServoConnection, kMotorOn,     kProgramStart, kMotorOnStartFromMain,
                                  kEStopReset,      kPPToMain,    kClearAlarm,   kStepOverride,
                                  kMotorOnResumeProgram,          kEStopResetClearAlarm};

constexpr int kAutoMode = 1;
constexpr int kRobotMotorOff = 1;
constexpr int kRobotMotorOn = 2;
constexpr int kRobotEStop = 4;
constexpr int kRobotFault = 5;
constexpr int kProgRunning = 1;
constexpr int kRunParaSpeedPercent = 3;
constexpr int kMinOverride = 1;
constexpr int kMaxOverride = 100;
constexpr unsigned short RC_NOTIFY_CLEAR_ALARM = 124;
constexpr unsigned short RC_NOTIFY_STEP_OVERRIDE = 299;

// Sequence timing [s].
constexpr double kServoPollPause = 0.5;
constexpr int kServoPolls = 10;  // polls after the first: at most eleven pauses
constexpr double kMotorOnSettle = 1.2;
constexpr double kStepPause = 0.5;

// The functions that switch the motors on or start a program: a stop that comes after one
// fired, before it acted, drops it.
bool SwitchesOnOrStarts(unsigned index) {
  switch (index) {
    case kMotorOn:
    case kProgramStart:
    case kMotorOnStartFromMain:
    case kMotorOnResumeProgram:
      return true;
    default:
      return false;
  }
}

// Those and the servo connection: none of them acts in the robot's fault state, which a
// restart alone ends.
bool PowersOrStarts(unsigned index) { return index == kServoConnection || SwitchesOnOrStarts(index); }

}  // namespace

bool IOSignalMonitor::SetupSystemInputSignal(const SysIOSiganlContent& record, unsigned index) {
  if (index >= kSysInputNum) return false;
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  Handler& trigger = LoadingSystemIO().m_system_input_readers[index];
  trigger = [] { return false; };
  if (record.enable == 0) return true;
  const std::string mapped = TextOf(record.mapped_name, sizeof(record.mapped_name));
  const std::string english = TextOf(record.name_en, sizeof(record.name_en));
  const SignalPtr found = MappedSignal(mapped, m_system_input_ids);
  if (!found) {
    LOG(ERROR) << "System Input[" << english << "] mapped invalid signal";
    return false;
  }
  const RealSignalContent& signal = *found;
  if (signal.m_signal_type != IO_TYPE_DI && signal.m_signal_type != IO_TYPE_GI) {
    LOG(ERROR) << "System Input[" << english << "] mapped non-DI signal";
    return false;
  }
  const int s = signal.m_start_port;
  const int e = signal.m_end_port;
  if (signal.m_board == io_board::kModbusCoil || signal.m_board == io_board::kModbusDiscreteInput) {
    // Only the start bit of a group is tested there.
    ModbusIOAccess* m = ModbusSide(ModbusParaManager::Instance()->GetModbusInfo().master != 0);
    if (signal.m_board == io_board::kModbusCoil) {
      trigger = [m, s] { return m->CoilTrigger(s); };
    } else {
      trigger = [m, s] { return m->DiscreteInputTrigger(s); };
    }
  } else {
    RTT::OperationCaller<bool(int)> fired = mDITriggerJudge;
    RTT::OperationCaller<bool(int)> changed = mDIChangeJudge;
    if (signal.m_board == io_board::kProfinet) {
      fired = mPDITriggerJudge;
      changed = mPDIChangeJudge;
    } else if (signal.m_board == io_board::kEthernetIp) {
      fired = mEDITriggerJudge;
      changed = mEDIChangeJudge;
    }
    if (signal.m_signal_type == IO_TYPE_DI) {
      trigger = [fired, s]() mutable { return fired(s); };
    } else {
      // A group fires on a change of any of its bits; later bits keep their events.
      trigger = [changed, s, e]() mutable {
        for (int bit = s; bit <= e; ++bit)
          if (changed(bit)) return true;
        return false;
      };
    }
  }
  const VariablePtr variable = GetSignalSymbol(mapped);
  if (variable && variable->GetValue()) {
    SignalT<int>& value = *static_cast<SignalT<int>*>(variable->GetValue());
    if (value.m_bound) value.m_systemInput = true;
  }
  return true;
}

void IOSignalMonitor::ClearSystemInputTrigger() {
  if (!m_system_io) return;
  for (const Handler& trigger : m_system_io->m_system_input_readers)
    if (trigger) trigger();
}

void IOSignalMonitor::InitSystemIOModule() {
  UnbindSystemIO();
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  m_system_input_ids.clear();
  m_system_output_ids.clear();
}

void IOSignalMonitor::UnbindSystemIO() { SystemSymbolManager::Instance()->UnbindSystemSignal(); }

void IOSignalMonitor::SysInstructRespond() {
  if (!m_system_io) return;
  if (mWorkMode.get() != kAutoMode) {
    // Outside the automatic mode events are consumed and never act later, neither those
    // that waited for a sequence.
    DropWaitingInputs();
    ClearSystemInputTrigger();
    return;
  }
  const std::array<Handler, kSysInputNum>& triggers = m_system_io->m_system_input_readers;
  const auto fired = [&triggers](unsigned index) { return triggers[index] && triggers[index](); };
  // What fired waits for its turn with the stops counted before this cycle's: a stop of
  // this cycle, or one from any source before its turn, drops a motors-on or start.
  const OperatorStops::Ticket now = OperatorStops::Take();
  for (unsigned index : kActOrder) {
    if (!fired(index)) continue;
    m_waiting[index] = true;
    m_waiting_since[index] = now;
  }
  for (unsigned index : kStopOrder) {
    if (fired(index)) RespondStop(index);
  }
  // While a sequence the cycle would have waited for runs, the others wait.
  if (m_sequences_held.load() != 0) return;
  for (unsigned index : kActOrder) {
    if (!m_waiting[index]) continue;
    m_waiting[index] = false;
    if (SwitchesOnOrStarts(index) && OperatorStops::Since(m_waiting_since[index])) {
      m_cycle_log.Line(CycleLine::kInfo) << "System input [" << index
                                         << "] dropped: a motors-off or stop came after it";
      continue;
    }
    if (!RespondSystemInput(index, m_waiting_since[index])) return;  // the rest next cycle
    if (m_sequences_held.load() != 0) return;
  }
}

void IOSignalMonitor::DropWaitingInputs() { m_waiting.fill(false); }

// Runs `held` on a sequence thread while the cycle holds the other system inputs back (the
// cycle used to wait for it), then, where it answered true, `then` on the same thread while
// they act again. Both are copied as plain bytes (see SequenceRunner::Run).
template <class Held, class Then>
void IOSignalMonitor::RunHeldSequence(const Held& held, const Then& then) {
  ++m_sequences_held;
  m_sequences.Run([this, held, then] {
    const bool go_on = held();
    --m_sequences_held;
    if (go_on) then();
  });
}

template <class Held>
void IOSignalMonitor::RunHeldSequence(const Held& held) {
  RunHeldSequence(
      [held] {
        held();
        return false;
      },
      [] {});
}

// A stopping function. It counts as a stop whatever the robot state, so that what is left
// of any motors-on, start or resume sequence is cancelled, then does its own part. That
// part waits (a program stop until program execution has stopped, a motors-off for the
// drives): it is handed on, and the cycle goes on reading its inputs while the other
// system inputs wait for it, as they waited for the cycle.
void IOSignalMonitor::RespondStop(unsigned index) {
  m_cycle_log.Line(CycleLine::kInfo) << "System input [" << index << "]: a stop";
  HandOn(index, true);
}

// Hands what function `index` does on (safety::HandOff: counted as a stop where `stop`)
// while the other system inputs wait for it.
void IOSignalMonitor::HandOn(unsigned index, bool stop) {
  ++m_sequences_held;
  const auto job = [this, index] {
    struct Release {
      std::atomic<int>& held;
      ~Release() { --held; }
    } const release{m_sequences_held};
    CarryHanded(index);
  };
  if (stop) {
    safety::HandOff::Instance().HandStop(job);
  } else if (!safety::HandOff::Instance().Hand(job)) {
    job();  // more waiting than the hand-off holds: at once, as ever
  }
}

// What function `index` does once handed on, on the hand-off's thread (a stopping
// function's as part of its stop).
void IOSignalMonitor::CarryHanded(unsigned index) {
  switch (index) {
    case kStepOverride:
      SetStepOverride();
      return;
    // Sent from here, not from the cycle: sending allocates the operation's message.
    case kProgramStart:
    case kMotorOnResumeProgram:
      mProgStartCaller.send();
      return;
    case kPPToMain:
      mPPToMainCaller.send();
      return;
    default:
      break;
  }
  if (index == kMotorOff) OperatorStops::HoldMidWay("motors-off");
  const bool motors_on = mRobotState.get() == kRobotMotorOn;
  switch (index) {
    case kMotorOff:
      if (!motors_on) break;
      LOG(INFO) << "Recv System DI motor off request..";
      MotorOffUnlessBusy("System IO trigger, Motor off");
      break;
    case kProgramStop:
      if (!motors_on) break;
      LOG(INFO) << "System IO trigger, Stop prog";
      LOG(INFO) << "Recv System DI stop program request..";
      m_stop_collision();
      mProgStopCaller();
      break;
    case kPauseMotorOff:
      if (!motors_on) break;
      LOG(INFO) << "System input is triggered: pause program and power-off.";
      m_stop_collision();
      mProgStopCaller();
      RunHeldSequence([this] {
        // The motors may have gone off meanwhile, or an emergency stop come: its state stays.
        // The motors-off is this function's own, counted when its input was taken: what
        // fired during the hold acts after it. It acts, as every thread sees, until the robot
        // state says motors off: the safety PLC's cycle takes the drives it switches off
        // for part of it, not for drives that lost power.
        if (!m_sequences.Sleep(kStepPause) || mRobotState.get() != kRobotMotorOn) return;
        const OperatorStops::Own own;
        const OperatorStops::Stopping its_motors_off;
        MotorOffUnlessBusy(nullptr);
      });
      break;
    default:
      break;
  }
}

// Runs in the cycle; whatever waits or sleeps runs as a sequence of its own, which goes on
// only while no stop has been counted since `ticket`.
bool IOSignalMonitor::RespondSystemInput(unsigned index, Ticket ticket) {
  const auto robot_state = [this] { return mRobotState.get(); };
  const auto refuse_start_while_running = [this, index] {
    m_cycle_log.Line(CycleLine::kWarning) << "Prog start fail, system input [" << index
                                          << "] refused: a program is running";
    m_cycle_log.Alarm("10046", ALARM_SOURCE_TASK_MANAGER, ALARM_LEVEL_MINOR);
  };
  if (robot_state() == kRobotFault && PowersOrStarts(index)) {
    m_cycle_log.Line(CycleLine::kError) << "System input [" << index << "] refused: the robot is in its fault state";
    return true;
  }
  switch (index) {
    case kServoConnection:
      if (mSPLCServoConnRequest.ready()) {
        m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Servo conn";
        mSPLCServoConnRequest.set(true);
      }
      break;
    case kMotorOn:
      if (robot_state() == kRobotEStop || robot_state() == kRobotMotorOn) break;
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Motor on";
      if (!mSPLCServoConnRequest.ready()) break;
      mSPLCServoConnRequest.set(true);
      RunHeldSequence([this, ticket] {
        if (WaitServoConnection(kMotorOn, ticket) && SequencePause(kMotorOn, ticket, kMotorOnSettle)) {
          SequenceMotorsOn(kMotorOn, ticket);
        }
      });
      break;
    case kProgramStart:
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Start prog";
      HandOn(kProgramStart, false);
      break;
    case kMotorOnStartFromMain:
      if (robot_state() == kRobotEStop) break;
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Motor on and Start prog";
      if (m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgRunning) {
        refuse_start_while_running();
      } else if (robot_state() == kRobotMotorOn) {
        // The pointer moves to main on the sequence's thread, before its pause: sent, it would
        // wait for the engine that runs sent operations, and the start could overtake it.
        RunHeldSequence([this, ticket] {
          mPPToMainCaller();
          if (SequencePause(kMotorOnStartFromMain, ticket, kStepPause)) SequenceStart(kMotorOnStartFromMain, ticket);
        });
      } else {
        StartMotorOnSequence(kMotorOnStartFromMain, ticket, [this, ticket] { SequenceA(ticket); });
      }
      break;
    case kEStopReset:
      if (robot_state() != kRobotEStop) break;
      m_cycle_log.Line(CycleLine::kInfo) << "Recv System DI ESTOP reset request..";
      if (mSPLCEStopResetRequest.ready() && mWorkMode.get() == kAutoMode) {
        m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Estop reset";
        mSPLCEStopResetRequest.set(true);
        NotifyPendant(RC_NOTIFY_CLEAR_ALARM, nullptr, 0);
      }
      break;
    case kPPToMain:
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, PP To Main";
      HandOn(kPPToMain, false);
      break;
    case kClearAlarm:
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Clear HMI alarm";
      NotifyPendant(RC_NOTIFY_CLEAR_ALARM, nullptr, 0);
      break;
    case kStepOverride:
      m_cycle_log.Line(CycleLine::kInfo) << "System IO trigger, Set step override";
      // It takes the registry's lock and the task manager's, which their operations hold.
      HandOn(kStepOverride, false);
      break;
    case kMotorOnResumeProgram:
      if (robot_state() == kRobotEStop) break;
      m_cycle_log.Line(CycleLine::kInfo) << "System input is triggered: power-on and resume program.";
      if (m_auto_start_busy.load()) {
        m_cycle_log.Line(CycleLine::kError) << "机器人处于上电启动中，禁止响应外部启动信号";
        return false;  // the rest of this cycle's inputs act next cycle
      }
      if (m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgRunning) {
        refuse_start_while_running();
      } else if (robot_state() == kRobotMotorOn) {
        HandOn(kMotorOnResumeProgram, false);
      } else {
        // A second request is refused until the sequence has ended.
        m_auto_start_busy.store(true);
        StartMotorOnSequence(kMotorOnResumeProgram, ticket, [this, ticket] {
          SequenceB(ticket);
          m_auto_start_busy.store(false);
        });
      }
      break;
    case kEStopResetClearAlarm:
      m_cycle_log.Line(CycleLine::kInfo) << "System input is triggered: reset Estop and clear alarms";
      if (robot_state() == kRobotEStop && mSPLCEStopResetRequest.ready()) mSPLCEStopResetRequest.set(true);
      NotifyPendant(RC_NOTIFY_CLEAR_ALARM, nullptr, 0);
      break;
    default:
      break;
  }
  return true;
}

// Switches the motors off and records the robot's new state, unless the robot is moving
// ("10054"); `done` is logged before the switch.
void IOSignalMonitor::MotorOffUnlessBusy(const char* done) {
  if (mRobBusyCaller.ready() && mRobBusyCaller()) {
    RaiseAlarm("10054", ALARM_SOURCE_CONTROLLER, ALARM_LEVEL_MINOR, "");
    return;
  }
  if (done) LOG(INFO) << done;
  mMotorOffCaller();
  mRobotState.set(kRobotMotorOff);
}

// Logs that what is left of the sequence of function `index` is cancelled.
void IOSignalMonitor::LogCancelled(unsigned index) {
  LOG(INFO) << "System input [" << index << "] cancelled: a motors-off or stop came";
}

// A pause of the sequence of function `index`; false when it ends there: the controller
// stops, or a stop has been counted since `ticket` (logged).
bool IOSignalMonitor::SequencePause(unsigned index, Ticket ticket, double seconds) {
  if (m_sequences.Sleep(seconds, [ticket] { return OperatorStops::Since(ticket); })) return true;
  if (OperatorStops::Since(ticket)) LogCancelled(index);
  return false;
}

// The motors-on of a sequence; false when a stop has been counted since `ticket` (before
// or while the motors came on: then they are off again).
bool IOSignalMonitor::SequenceMotorsOn(unsigned index, Ticket ticket) {
  mSequenceMotorOnCaller(ticket);
  if (!OperatorStops::Since(ticket)) return true;
  LogCancelled(index);
  return false;
}

// The program start that ends a sequence, unless a stop has been counted since `ticket`;
// one counted while the program started stops it again.
void IOSignalMonitor::SequenceStart(unsigned index, Ticket ticket) {
  if (!OperatorStops::Since(ticket)) {
    LOG(INFO) << "System input [" << index << "]: program start";
    OperatorStops::Run(ticket, [this] { return mProgStartCaller(); },
                       [this] {
                         m_stop_collision();
                         mProgStopCaller();
                       });
  }
  if (OperatorStops::Since(ticket)) LogCancelled(index);
}

// Waits for "servo_conn_request" to read true: at most eleven pauses, then goes on; false
// when the sequence ends there (see SequencePause).
bool IOSignalMonitor::WaitServoConnection(unsigned index, Ticket ticket) {
  if (!mSPLCServoConnRequest.ready()) return true;
  for (int polls = 0; polls <= kServoPolls; ++polls) {
    if (mSPLCServoConnRequest.get()) return true;
    if (!SequencePause(index, ticket, kServoPollPause)) return false;
  }
  return true;
}

// Requests the servo connection and starts `sequence` beside the cycle once it is there;
// while the connection is awaited the other system inputs are held back.
template <class Sequence>
void IOSignalMonitor::StartMotorOnSequence(unsigned index, Ticket ticket, const Sequence& sequence) {
  if (!mSPLCServoConnRequest.ready()) {
    m_sequences.Run(sequence);
    return;
  }
  mSPLCServoConnRequest.set(true);
  if (mSPLCServoConnRequest.get()) {
    m_sequences.Run(sequence);
  } else {
    RunHeldSequence([this, index, ticket] { return WaitServoConnection(index, ticket); }, sequence);
  }
}

// Motors on, pointer to main, start.
void IOSignalMonitor::SequenceA(Ticket ticket) {
  constexpr unsigned kIndex = kMotorOnStartFromMain;
  if (!SequencePause(kIndex, ticket, kMotorOnSettle) || !SequenceMotorsOn(kIndex, ticket) ||
      !SequencePause(kIndex, ticket, kStepPause)) {
    return;
  }
  mPPToMainCaller();  // on this thread, so that it is done before the start
  if (SequencePause(kIndex, ticket, kStepPause)) SequenceStart(kIndex, ticket);
}

// Motors on and resume.
void IOSignalMonitor::SequenceB(Ticket ticket) {
  constexpr unsigned kIndex = kMotorOnResumeProgram;
  if (SequencePause(kIndex, ticket, kMotorOnSettle) && SequenceMotorsOn(kIndex, ticket) &&
      SequencePause(kIndex, ticket, kStepPause)) {
    SequenceStart(kIndex, ticket);
  }
}

void IOSignalMonitor::SetStepOverride() {
  if (m_system_inputs.size() <= kStepOverride) return;
  const SysIOSiganlContent& record = m_system_inputs[kStepOverride];
  std::string name = TextOf(record.mapped_name, sizeof(record.mapped_name));
  bool known = false;
  {
    std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
    known = m_signal_name_map.count(name) != 0;
  }
  if (!known) {
    LOG(ERROR) << "System Input[" << TextOf(record.name_en, sizeof(record.name_en)) << "] mapped invalid signal";
    return;
  }
  int value = GetIOSignalValueByName(name);
  if (value == -1) {
    LOG(INFO) << "value out of range, set failed! value: " << value
              << "Tip: the value should be in the range of 1-100";
    return;
  }
  value = std::min(std::max(value, kMinOverride), kMaxOverride);
  m_set_run_para_caller(kRunParaSpeedPercent, value);
  LOG(INFO) << "override value: " << value;
  const unsigned char payload[4] = {static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>(value >> 8),
                                    0, 0};
  NotifyPendant(RC_NOTIFY_STEP_OVERRIDE, payload, sizeof(payload));
}
