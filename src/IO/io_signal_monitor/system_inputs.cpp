// System inputs: the trigger of each of the thirteen functions on its signal's bus, and
// the functions themselves.

#include <cstring>

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/param_set.h"

using rc::params::TextOf;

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

// The order in which the triggers are asked in automatic mode.
constexpr unsigned kAskOrder[] = {0, 1, 2, 3, 8, 4, 5, 6, 7, 9, 10, 11, 12};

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

// The functions that power the drives or start a program: none of them acts in the
// robot's fault state, which a restart alone ends.
bool PowersOrStarts(unsigned index) {
  switch (index) {
    case kServoConnection:
    case kMotorOn:
    case kProgramStart:
    case kMotorOnStartFromMain:
    case kMotorOnResumeProgram:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IOSignalMonitor::SetupSystemInputSignal(const SysIOSiganlContent& record, unsigned index) {
  if (index >= kSysInputNum) return false;
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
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
  boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
  m_system_input_ids.clear();
  m_system_output_ids.clear();
}

void IOSignalMonitor::UnbindSystemIO() { SystemSymbolManager::Instance()->UnbindSystemSignal(); }

void IOSignalMonitor::SysInstructRespond() {
  if (!m_system_io) return;
  if (mWorkMode.get() != kAutoMode) {
    // Outside the automatic mode events are consumed and never act later, neither those
    // of a round that a sequence held up.
    m_resume_at = 0;
    ClearSystemInputTrigger();
    return;
  }
  // A sequence the cycle would have waited for is under way: the inputs are not asked
  // meanwhile; the bus managers latch every edge, so that what fired acts after it, in
  // the functions' order.
  if (m_sequence_held.load()) return;
  if (m_resume_at != 0 && !AskSystemInputs(m_resume_at)) return;  // the rest of the held-up round
  AskSystemInputs(0);
}

// Asks the triggers from position `from` of the order on; false when the round stopped
// early: at a refusal that ends it, or at a sequence that holds the rest back.
bool IOSignalMonitor::AskSystemInputs(unsigned from) {
  const std::array<Handler, kSysInputNum>& triggers = m_system_io->m_system_input_readers;
  m_resume_at = 0;
  constexpr unsigned kCount = sizeof(kAskOrder) / sizeof(kAskOrder[0]);
  for (unsigned at = from; at < kCount; ++at) {
    const unsigned index = kAskOrder[at];
    if (!triggers[index] || !triggers[index]()) continue;
    if (!RespondSystemInput(index)) return false;
    if (m_sequence_held.load()) {
      m_resume_at = at + 1 < kCount ? at + 1 : 0;
      return false;
    }
  }
  return true;
}

// Runs `held` on a sequence thread while the cycle holds the system inputs back (the
// cycle used to wait for it), then `beside` on the same thread while they are asked again.
void IOSignalMonitor::RunHeldSequence(std::function<void()> held, std::function<void()> beside) {
  m_sequence_held.store(true);
  m_sequences.Run([this, held = std::move(held), beside = std::move(beside)] {
    held();
    m_sequence_held.store(false);
    if (beside) beside();
  });
}

// Runs in the cycle; whatever waits or sleeps runs as a sequence of its own.
bool IOSignalMonitor::RespondSystemInput(unsigned index) {
  const auto robot_state = [this] { return mRobotState.get(); };
  if (robot_state() == kRobotFault && PowersOrStarts(index)) {
    LOG(ERROR) << "System input [" << index << "] refused: the robot is in its fault state";
    return true;
  }
  switch (index) {
    case kServoConnection:
      if (mSPLCServoConnRequest.ready()) {
        LOG(INFO) << "System IO trigger, Servo conn";
        mSPLCServoConnRequest.set(true);
      }
      break;
    case kMotorOn:
      if (robot_state() == kRobotEStop || robot_state() == kRobotMotorOn) break;
      LOG(INFO) << "System IO trigger, Motor on";
      if (!mSPLCServoConnRequest.ready()) break;
      mSPLCServoConnRequest.set(true);
      RunHeldSequence([this] {
        WaitServoConnection();
        if (m_sequences.Sleep(kMotorOnSettle)) mAutoModeMotorOnCaller();
      });
      break;
    case kMotorOff:
      if (robot_state() != kRobotMotorOn) break;
      LOG(INFO) << "Recv System DI motor off request..";
      MotorOffUnlessBusy("System IO trigger, Motor off");
      break;
    case kProgramStart:
      LOG(INFO) << "System IO trigger, Start prog";
      mProgStartCaller.send();
      break;
    case kMotorOnStartFromMain:
      if (robot_state() == kRobotEStop) break;
      LOG(INFO) << "System IO trigger, Motor on and Start prog";
      if (m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgRunning) {
        RaiseAlarm("10046", ALARM_SOURCE_TASK_MANAGER, ALARM_LEVEL_MINOR, "");
      } else if (robot_state() == kRobotMotorOn) {
        mPPToMainCaller.send();
        RunHeldSequence([this] {
          if (m_sequences.Sleep(kStepPause)) mProgStartCaller.send();
        });
      } else {
        StartMotorOnSequence([this] { SequenceA(); });
      }
      break;
    case kProgramStop:
      if (robot_state() != kRobotMotorOn) break;
      LOG(INFO) << "System IO trigger, Stop prog";
      LOG(INFO) << "Recv System DI stop program request..";
      m_stop_collision();
      mProgStopCaller();
      break;
    case kEStopReset:
      if (robot_state() != kRobotEStop) break;
      LOG(INFO) << "Recv System DI ESTOP reset request..";
      if (mSPLCEStopResetRequest.ready() && mWorkMode.get() == kAutoMode) {
        LOG(INFO) << "System IO trigger, Estop reset";
        mSPLCEStopResetRequest.set(true);
        NotifyPendant(RC_NOTIFY_CLEAR_ALARM, nullptr, 0);
      }
      break;
    case kPPToMain:
      LOG(INFO) << "System IO trigger, PP To Main";
      mPPToMainCaller.send();
      break;
    case kClearAlarm:
      LOG(INFO) << "System IO trigger, Clear HMI alarm";
      NotifyPendant(RC_NOTIFY_CLEAR_ALARM, nullptr, 0);
      break;
    case kStepOverride:
      LOG(INFO) << "System IO trigger, Set step override";
      SetStepOverride();
      break;
    case kMotorOnResumeProgram:
      if (robot_state() == kRobotEStop) break;
      LOG(INFO) << "System input is triggered: power-on and resume program.";
      if (m_auto_start_busy.load()) {
        LOG(ERROR) << "机器人处于上电启动中，禁止响应外部启动信号";
        return false;  // the rest of this cycle's inputs are asked next cycle
      }
      if (m_get_prog_state_caller.ready() && m_get_prog_state_caller() == kProgRunning) {
        RaiseAlarm("10046", ALARM_SOURCE_TASK_MANAGER, ALARM_LEVEL_MINOR, "");
      } else if (robot_state() == kRobotMotorOn) {
        mProgStartCaller.send();
      } else {
        // A second request is refused until the sequence has ended.
        m_auto_start_busy.store(true);
        StartMotorOnSequence([this] {
          SequenceB();
          m_auto_start_busy.store(false);
        });
      }
      break;
    case kPauseMotorOff:
      if (robot_state() != kRobotMotorOn) break;
      LOG(INFO) << "System input is triggered: pause program and power-off.";
      m_stop_collision();
      mProgStopCaller();
      RunHeldSequence([this] {
        if (m_sequences.Sleep(kStepPause)) MotorOffUnlessBusy(nullptr);
      });
      break;
    case kEStopResetClearAlarm:
      LOG(INFO) << "System input is triggered: reset Estop and clear alarms";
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

// Waits for "servo_conn_request" to read true: at most eleven pauses, then goes on.
void IOSignalMonitor::WaitServoConnection() {
  if (!mSPLCServoConnRequest.ready()) return;
  for (int polls = 0; polls <= kServoPolls; ++polls) {
    if (mSPLCServoConnRequest.get()) return;
    if (!m_sequences.Sleep(kServoPollPause)) return;
  }
}

// Requests the servo connection and starts `sequence` beside the cycle once it is there;
// while the connection is awaited the system inputs are held back.
void IOSignalMonitor::StartMotorOnSequence(std::function<void()> sequence) {
  if (!mSPLCServoConnRequest.ready()) {
    m_sequences.Run(std::move(sequence));
    return;
  }
  mSPLCServoConnRequest.set(true);
  if (mSPLCServoConnRequest.get()) {
    m_sequences.Run(std::move(sequence));
  } else {
    RunHeldSequence([this] { WaitServoConnection(); }, std::move(sequence));
  }
}

// Motors on, pointer to main, start.
void IOSignalMonitor::SequenceA() {
  if (!m_sequences.Sleep(kMotorOnSettle)) return;
  mAutoModeMotorOnCaller.send();
  if (!m_sequences.Sleep(kStepPause)) return;
  mPPToMainCaller.send();
  if (!m_sequences.Sleep(kStepPause)) return;
  mProgStartCaller.send();
}

// Motors on and resume.
void IOSignalMonitor::SequenceB() {
  if (!m_sequences.Sleep(kMotorOnSettle)) return;
  mAutoModeMotorOnCaller.send();
  if (m_sequences.Sleep(kStepPause)) mProgStartCaller.send();
}

void IOSignalMonitor::SetStepOverride() {
  if (m_system_inputs.size() <= kStepOverride) return;
  const SysIOSiganlContent& record = m_system_inputs[kStepOverride];
  std::string name = TextOf(record.mapped_name, sizeof(record.mapped_name));
  bool known = false;
  {
    boost::recursive_mutex::scoped_lock lock(m_signal_mutex);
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
