// System outputs: twelve controller states written to the digital outputs mapped to them.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/param_set.h"

namespace {

// The outputs, by their index in the system output table.
enum SystemOutput : unsigned {
  kServoConnected = 0,
  kMotorOn = 1,
  kProgramRunning = 2,
  kAutoMode = 3,
  kEStop = 4,
  kPathCollisionDetection = 5,
  kJogCollisionDetection = 6,
  kCollisionDetected = 7,
  kAtHome = 8,
  kErrorAlarm = 9,
  kForceSupervision = 10,
  kAtMainIdle = 11,
};

constexpr int kRobotMotorOn = 2;
constexpr int kRobotEStop = 4;
constexpr int kProgRunning = 1;
constexpr int kProgIdle = 2;
constexpr int kControlAuto = 1;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kMillimetresPerMetre = 1000.0;
// Robot type whose third joint is linear.
constexpr int kRobotTypeLinearThirdJoint = 10;
constexpr unsigned kLinearJoint = 2;
// Added to each joint's home tolerance [deg or mm].
constexpr double kHomeToleranceMargin = 0.001;
constexpr unsigned kHomeJoints = 7;
// Cycles of contact-force violation after which output 10 is set.
constexpr int kForceSupervisionCycles = 10;
constexpr const char* kContactForceViolation = "41410";

const std::string kForceControlComponent = "ForceControlComponent";
const std::string kForceSupervisionOperation = "GetFCSupvErrorCode";

}  // namespace

bool IOSignalMonitor::SetupSystemOutputSignal(const SysIOSiganlContent& record, unsigned int index) {
  if (index >= kSysOutputNum) return false;
  std::lock_guard<RTT::os::MutexRecursive> lock(m_signal_mutex);
  SystemOutputHandler& writer = LoadingSystemIO().m_system_output_handlers[index];
  writer.clear();
  if (record.enable == 0) return true;
  const std::string mapped = rc::params::TextOf(record.mapped_name, sizeof(record.mapped_name));
  const std::string english = rc::params::TextOf(record.name_en, sizeof(record.name_en));
  const SignalPtr signal = MappedSignal(mapped, m_system_output_ids);
  if (!signal) {
    LOG(ERROR) << "System Output[" << english << "] mapped invalid signal[" << mapped << "]";
    return false;
  }
  if (signal->m_signal_type != IO_TYPE_DO) {
    LOG(ERROR) << "System Output[" << english << "] mapped non-DO signal" << mapped << "]";
    return false;
  }
  const VariablePtr variable = GetSignalSymbol(mapped);
  if (!variable || !variable->GetValue()) return false;
  writer = MakeSystemOutputWriter(*signal, variable);
  SignalT<int>& value = *static_cast<SignalT<int>*>(variable->GetValue());
  if (value.m_bound) value.m_systemInput = true;  // pulse and trigger statements refuse it
  return true;
}

int IOSignalMonitor::SysStatesOutputHandler() {
  if (!m_system_io) return 0;
  const std::array<SystemOutputHandler, kSysOutputNum>& out = m_system_io->m_system_output_handlers;
  const int robot_state = mRobotState.get();
  if (out[kServoConnected] && mServoConnected.ready()) out[kServoConnected](mServoConnected.get());
  if (out[kMotorOn]) out[kMotorOn](robot_state == kRobotMotorOn);
  const bool needs_prog_state = out[kProgramRunning] || (out[kAtMainIdle] && m_is_pp_to_main.ready());
  const int prog_state = needs_prog_state && m_get_prog_state_caller.ready() ? m_get_prog_state_caller() : 0;
  if (out[kProgramRunning]) out[kProgramRunning](prog_state == kProgRunning);
  if (out[kAutoMode]) out[kAutoMode](mWorkMode.get() == kControlAuto);
  if (out[kEStop]) out[kEStop](robot_state == kRobotEStop);
  if (out[kAtMainIdle] && m_is_pp_to_main.ready()) out[kAtMainIdle](prog_state == kProgIdle && m_is_pp_to_main());
  if (out[kPathCollisionDetection] || out[kJogCollisionDetection]) {
    const boost::shared_ptr<CollisionDetectionPara> collision =
        CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
    if (out[kPathCollisionDetection]) out[kPathCollisionDetection](collision && collision->state_path);
    if (out[kJogCollisionDetection]) out[kJogCollisionDetection](collision && collision->state_jog);
  }
  if (out[kCollisionDetected]) out[kCollisionDetected](mCollisionTrigger.get());
  if (out[kAtHome]) out[kAtHome](RobotAtHome());
  if (out[kErrorAlarm]) out[kErrorAlarm](m_has_error_alarm_caller.ready() && m_has_error_alarm_caller(false));
  if (out[kForceSupervision]) WriteForceControlSupervision(out[kForceSupervision]);
  return 0;
}

int IOSignalMonitor::DisposeSystemIO() {
  SysInstructRespond();
  return SysStatesOutputHandler();
}

// Every joint within its home tolerance (+ 0.001) of the home record, in the record's
// units (degrees, millimetres for a linear joint).
bool IOSignalMonitor::RobotAtHome() {
  if (m_get_position_caller.ready()) m_get_position_caller(m_curjnt);
  const HomeRecordData home = SystemSymbolManager::Instance()->GetHomeRecordData();
  if (!home.m_homeEnable) return false;
  const ArmAxes axes = m_arm_axes_source.empty() ? ArmAxes() : m_arm_axes_source();
  const unsigned n = static_cast<unsigned>(ArmJointCount());
  if (n != m_curjnt.rows()) {
    LOG(INFO) << "track enable, axis num: " << n << ", m_curjnt.rows: " << m_curjnt.rows();
    m_curjnt.resize(n);
    m_home_jnt.resize(n);
    m_curjnt.data.setZero();
    m_home_jnt.data.setZero();
  }
  // Without known joints, or with more than the record holds, the robot is not at home.
  if (n == 0 || n > kHomeJoints) return false;
  bool at_home = true;
  for (unsigned j = 0; j < n; ++j) {
    const bool linear = axes.robot_type == kRobotTypeLinearThirdJoint && j == kLinearJoint;
    m_curjnt(j) *= linear ? kMillimetresPerMetre : kDegreesPerRadian;
    m_home_jnt(j) = home.m_homeData[j];
    if (!(std::fabs(m_curjnt(j) - m_home_jnt(j)) <= home.m_homeOffset[j] + kHomeToleranceMargin)) at_home = false;
  }
  return at_home;
}

// Output 10: set once the force control component has reported the contact-force
// violation in more than ten consecutive cycles. The component is looked up in every
// cycle (it may come and go with the robot type); its absence is logged once.
void IOSignalMonitor::WriteForceControlSupervision(const SystemOutputHandler& writer) {
  RTT::TaskContext* fc = m_controller ? m_controller->getPeer(kForceControlComponent) : nullptr;
  RTT::OperationInterfacePart* part = fc ? fc->getOperation(kForceSupervisionOperation) : nullptr;
  if (part != m_fc_code_part) {
    m_fc_code_part = part;
    if (part) {
      m_fc_code_caller = part;
    } else {
      m_fc_code_caller.disconnect();
    }
  }
  if (!m_fc_code_caller.ready()) {
    if (!m_fc_missing_logged) m_cycle_log.Line(CycleLine::kError) << "getFCSupvErrorCode is not ready";
    m_fc_missing_logged = true;
    return;
  }
  m_fc_missing_logged = false;
  if (m_fc_code_caller() == kContactForceViolation) {
    m_fc_supervision_count = std::min(m_fc_supervision_count + 1, kForceSupervisionCycles + 1);
  } else {
    m_fc_supervision_count = 0;
  }
  writer(m_fc_supervision_count > kForceSupervisionCycles);
}
