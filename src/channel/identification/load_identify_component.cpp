/*
 * Runs one payload identification as a task stepped by the hardware cycle. StartLoadIdentify
 * stores the mode and starts; startHook checks the conditions and sends the arm to zero;
 * updateHook waits for its arrival, then turns each torque reading into the next set-point.
 * m_ident_state carries the outcome: whoever ends a run sets it before calling stop(), and
 * stopHook reports it and returns it to idle. An idle state therefore makes a stop silent, which
 * the destructor, SetWorkMode and UseIdentification rely on.
 */
#include "channel/identification/load_identify_component.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <glog/logging.h>

#include "channel/robot/channel_control.h"
#include "util/helper/peer_binding.h"

namespace {

std::unique_ptr<Model::LoadIdentification> IdentificationFor(Model::MechUnitModel* model, double period) {
  if (model == nullptr) return nullptr;
  switch (static_cast<int>(model->m_mech_unit_type)) {
    case 1:
    case 10:
    case 11:
    case 12:
      return std::unique_ptr<Model::LoadIdentification>(new Model::LoadIdentification_6S(period, model));
    case 2:
      return std::unique_ptr<Model::LoadIdentification>(new Model::LoadIdentification_UR(period, model));
    default:
      return nullptr;
  }
}

}  // namespace

// The active unit is looked up once, here. Its identification object stays in use until
// UseIdentification replaces it, and may be null; startHook is where that is refused.
LoadIdentifyComponent::LoadIdentifyComponent(const std::string& name, int joint_num, double period,
                                             AlarmManager* alarms)
    : IdentificationComponent(name, joint_num, period, "Load Ident Move Command", "Load Ident Used Torque Data",
                              alarms) {
  m_jnt_pos_cmd.assign(m_joint_num, 0.0);
  m_jnt_actual_trq.assign(m_joint_num, 0.0);
  MechanicalUnit* unit = ChannelControl::Instance()->GetActiveMU();
  m_identification = IdentificationFor(unit != nullptr ? unit->GetRobotModel() : nullptr, period);
  using L = LoadIdentifyComponent;
  addOperation("StartLoadIdent", &L::StartLoadIdentify, this).doc("Start Load Ident");
  addOperation("OutPutLoad", &L::OutputLoad, this).doc("OutPut Load data");
  SetWorkMode(0);
}

LoadIdentifyComponent::~LoadIdentifyComponent() {
  m_ident_state = kIdle;
  // What the cycle handed on uses this object.
  WaitHandedOn();
  // Called here and not left to the base destructor, from which the virtual stopHook of this class
  // is no longer reached.
  stop();
}

// The run is stopped before the exchange because LoadIdentPeriodExecuter uses m_identification
// without a null test. A null argument is accepted and makes later starts fail.
void LoadIdentifyComponent::UseIdentification(std::unique_ptr<Model::LoadIdentification> identification) {
  m_ident_state = kIdle;
  StopQuietly();
  m_identification = std::move(identification);
}

// The common peers come first: ActiveRobot needs the robot name that they bind.
bool LoadIdentifyComponent::configureHook() {
  return BindCommonPeers() &&
         util::helper::BindOperation(m_robot_to_zero, ActiveRobot(), "RobBodyReturnToZero", "m_robot_to_zero") &&
         MakeSlaveActivity();
}

bool LoadIdentifyComponent::StartLoadIdentify(int mode) { return SetWorkMode(mode) && start(); }

// Any running run ends even when the mode is refused. Mode 2 during a mode 1 run stops it without
// a notification, returns false and leaves m_work_mode at 1.
bool LoadIdentifyComponent::SetWorkMode(int mode) {
  m_ident_state = kIdle;  // the stop below reports nothing
  StopQuietly();
  if (mode != 0 && mode != 1) {
    LOG(ERROR) << "Unknown Load Ident Work Mode[" << mode << "]";
    return false;
  }
  m_work_mode = mode;
  return true;
}

// Runs in the caller's thread, so it may log and sleep. A refusal leaves the state idle.
bool LoadIdentifyComponent::startHook() {
  if (m_mu_busy_caller()) {
    LOG(ERROR) << "Robot is running, can't start Load Ident";
    return false;
  }
  if (m_control_mode.get() != kAutomatic) {
    LOG(ERROR) << "Not Auto operate mode, can't start Load Ident";
    return false;
  }
  if (m_rob_state.get() != kMotorOn) {
    LOG(ERROR) << "Motor not on, can't start Load Ident";
    return false;
  }
  if (!m_identification) {
    LOG(ERROR) << "No payload identification for this robot type, can't start Load Ident";
    return false;
  }
  // Besides testing for a measurement, this fills the set-point vector with the measured pose.
  if (m_jnt_actual_pos_port.read(m_jnt_pos_cmd, true) == RTT::NoData || m_jnt_pos_cmd.size() < m_joint_num) {
    LOG(ERROR) << "No measured joint position, can't start Load Ident";
    return false;
  }
  m_identification->MotionInit(m_work_mode == 1);
  if (!m_robot_to_zero()) {
    LOG(INFO) << "Return to zero failed";
    return false;
  }
  m_returning_to_zero = true;
  m_decel_stop_requested = false;
  // updateHook takes "not busy" as the end of the move, so a cycle that came before the motion
  // showed as busy would test for zero too early and fail the run.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m_ident_state = kReturningToZero;
  return true;
}

// The state is set first because stop() runs stopHook, which reads it.
void LoadIdentifyComponent::Fail() {
  m_ident_state = kFailed;
  stop();
}

void LoadIdentifyComponent::updateHook() {
  const InCycle in_cycle(*this);
  if (!m_jnt_pos_cmd_port.connected() || !m_jnt_actual_trq_port.connected()) {
    LogOffCycle("Data Ports are not connected");
    Fail();
    return;
  }
  if (!AutomaticWithMotorsOn()) {
    LogOffCycle("Operate is not auto mode or motor not on or ");
    Fail();
    return;
  }
  if (m_returning_to_zero) {
    if (m_mu_busy_caller()) return;  // still moving
    m_jnt_actual_pos_port.read(m_jnt_pos_cmd, true);
    // At most the first six joints are tested, and an empty reading counts as not at zero. 0.049
    // rad passes, 0.05 fails.
    const size_t joints = std::min<size_t>(kZeroJoints, m_jnt_pos_cmd.size());
    bool at_zero = joints > 0;
    for (size_t i = 0; i < joints; ++i) at_zero = at_zero && std::fabs(m_jnt_pos_cmd[i]) < kZeroTolerance;
    if (!at_zero) {
      Fail();
      return;
    }
    m_returning_to_zero = false;
    m_ident_state = kIdentifyingState;
    // Copied by value, as the job may run after m_work_mode has changed.
    const int mode = m_work_mode;
    OffCycle([this, mode] { NotifyIdentProcessRes(kIdentifyingState, mode); });
  }
  LoadIdentPeriodExecuter();
}

void LoadIdentifyComponent::LoadIdentPeriodExecuter() {
  // NoData means that no torque was ever received; an old sample is accepted.
  if (m_jnt_actual_trq_port.read(m_jnt_actual_trq, true) == RTT::NoData) {
    OffCycle([this] {
      LOG(ERROR) << "Load dynamic ident failed, Read Torque failed";
      RaiseAlarm("50505", "");
    });
    Fail();
    return;
  }
  if (m_decel_stop_requested) {
    stop();
    return;
  }
  const int code = m_identification->Identification(m_jnt_actual_trq, m_jnt_pos_cmd);
  // A code ends only the mode it belongs to: 9 completes mode 0, while in mode 1 it is an ordinary
  // step whose set-point is written.
  if ((m_work_mode == 0 && code == kWithoutLoadComplete) || (m_work_mode == 1 && code == kWithLoadComplete)) {
    m_ident_state = kCompleted;
    stop();
    return;
  }
  WriteSetPoint(m_jnt_pos_cmd);
}

void LoadIdentifyComponent::stopHook() {
  // Both values are copied before the reset below, since the report may be sent later.
  const int state = m_ident_state.load();
  const int mode = m_work_mode;
  if (state != kIdle) OffCycle([this, state, mode] { NotifyIdentProcessRes(state, mode); });
  m_returning_to_zero = false;
  m_decel_stop_requested = false;
  m_ident_state = kIdle;
}

// Returns false with `load` untouched when there is no result. The library gives mass times
// distance, so mx 0.1 with mass 2 yields x 0.05. At a mass of 0.001 or less the division is
// skipped, but mass and moments are still passed on.
bool LoadIdentifyComponent::GetIdentifiedLoad(Load& load) const {
  Model::LoadInertia inertia;
  if (!m_identification || !m_identification->GetLoadDynParams(inertia)) return false;
  load = Load();
  load.mass = inertia.mass;
  if (inertia.mass > kMinMass) {
    load.cog.x = inertia.mx / inertia.mass;
    load.cog.y = inertia.my / inertia.mass;
    load.cog.z = inertia.mz / inertia.mass;
  }
  load.aom = Orient();  // 0, 0, 0, 1, 0, 0, 0
  load.ix = inertia.ixx;
  load.iy = inertia.iyy;
  load.iz = inertia.izz;
  return true;
}

void LoadIdentifyComponent::NotifyIdentProcessRes(int state, int mode) {
  unsigned short argument = kRunFailed;
  Load load;
  bool with_result = false;
  switch (state) {
    case kCompleted:
      if (mode == 0) {
        argument = kWithoutLoadDone;
      } else if (mode == 1) {
        argument = kWithLoadDone;
        // Without a result the argument stays kWithLoadDone and the notification goes out with no
        // payload.
        with_result = GetIdentifiedLoad(load);
        if (!with_result) LOG(ERROR) << "Get Ident Load Parameters Failed";
      }
      break;
    case kIdentifyingState:
      argument = kIdentifying;
      break;
    default:
      argument = kRunFailed;
      break;
  }
  LOG(INFO) << "Will Notify HMI Load Ident Result[" << argument << "]";
  Notify(kNotifyResult, argument, with_result ? &load : nullptr, with_result ? static_cast<int>(sizeof(load)) : 0);
}

void LoadIdentifyComponent::OutputLoad() {
  Load load;
  if (!GetIdentifiedLoad(load)) {
    LOG(INFO) << "No vaild ident load data";
    return;
  }
  LOG(INFO) << "Start Output load data-------------->";
  LOG(INFO) << "Load mass[" << load.mass << "]";
  LOG(INFO) << "Load pos[" << load.cog.x << ", " << load.cog.y << ", " << load.cog.z << "]";
  LOG(INFO) << "Load aom[" << load.ix << ", " << load.iy << ", " << load.iz << "]";
  LOG(INFO) << "<-------------Finish Output load data";
}
