/*
 * Runs hand guiding: each hardware cycle turns the measured joint positions and velocities, the
 * tool's payload and the current tuning into one torque command per joint. Configuration connects
 * the ports and binds the peers' attributes and operations, and a start switches the drives to
 * torque before publishing that mode. From then on the published mode decides whether the cycle
 * goes on or raises the error that stops the component. Setters never touch the torque law
 * directly. They change a pending copy under a mutex, and the cycle takes it over between two
 * computations.
 */
#include "channel/zero_force/zero_force_controller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glog/logging.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "compiler/symbol_record_struct.h"
#include "database/logic/tool_manager.h"
#include "model/robot_model.h"
#include "util/helper/atomic_attribute.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;

namespace {

// Scales the stored centre of gravity from mm to m.
constexpr double kMmToM = 0.001;

// Gives null both without a mechanical unit 0 and for a unit without a model, so the constructor
// has one case to test.
Model::MechUnitModel* UnitZeroModel() {
  MechanicalUnit* unit = ChannelControl::Instance()->GetMU(0);
  return unit != nullptr ? unit->GetRobotModel() : nullptr;
}

// The finite test matters for infinity, which would pass the comparison; NaN fails both.
bool Positive(double v) { return std::isfinite(v) && v > 0.0; }
bool NonNegative(double v) { return std::isfinite(v) && v >= 0.0; }

}  // namespace

Model::LoadInertia ZeroForceController::PayloadOf(const Load& load) {
  Model::LoadInertia p;
  p.mass = load.mass;
  p.mx = load.mass * load.cog.x * kMmToM;
  p.my = load.mass * load.cog.y * kMmToM;
  p.mz = load.mass * load.cog.z * kMmToM;
  p.ixx = load.ix;
  p.iyy = load.iy;
  p.izz = load.iz;
  return p;
}

// Ports, operations and the attribute are added even when no torque law can be built, so the
// component still exists for its peers; configureHook then refuses it.
ZeroForceController::ZeroForceController(const std::string& name, int joint_num, double period,
                                         boost::shared_ptr<LeadThroughProgPara> params, AlarmManager* alarms)
    : RTT::TaskContext(name, Stopped),
      m_model(UnitZeroModel()),
      m_joint_num(joint_num > 0 ? static_cast<unsigned>(joint_num) : 0),
      m_arm_num(m_model != nullptr ? m_model->GetJointNum() : 0),
      m_alarms(alarms != nullptr ? alarms : AlarmManager::Instance()) {
  // The vectors cover the longer of axis count and arm joints. With 7 axes and a 6-joint arm they
  // hold 7 values, and the seventh torque stays at the 0.0 set here because the cycle writes only
  // the arm's joints.
  m_jnt_pos.assign(std::max(m_joint_num, m_arm_num), 0.0);
  m_jnt_vel.assign(m_jnt_pos.size(), 0.0);
  m_trq_cmd.assign(m_jnt_pos.size(), 0.0);
  for (KDL::JntArray* a : {&m_q, &m_qd, &m_trq}) {
    a->resize(m_arm_num);
    KDL::SetToZero(*a);
  }

  addPort("jnt_trq_cmd", m_trq_cmd_port).doc("joint target torque");
  addPort("jnt_actual_pos", m_jnt_pos_port).doc("joint measured position");
  addPort("jnt_actual_vel", m_jnt_vel_port).doc("joint measured velocity(without filtering");
  // Shows the port a vector of the final length, so that connections can reserve their storage
  // before the cycle writes.
  m_trq_cmd_port.setDataSample(m_trq_cmd);

  using Z = ZeroForceController;
  addOperation("SetCartVelLimit", &Z::SetCartVelLimit, this);
  addOperation("SetJntVelLimitFactor", &Z::SetJntVelLimitFactor, this);
  addOperation("SetCorrectionFactor", &Z::SetCorrectionFactor, this);
  addOperation("SetInertialFactor", &Z::SetInertialFactor, this);
  addOperation("SetFilterRatio", &Z::SetFilterRatio, this);
  addOperation("SetFrictionFactorOverVel", &Z::SetFrictionFactorOverVel, this);
  addOperation("SetCoulombCompensationVelRange", &Z::SetCoulombCompensationVelRange, this);
  addOperation("SetSaturationFactor", &Z::SetSaturationFactor, this);
  addOperation("RecoverPositionControlMode", &Z::RecoverPositionControlMode, this);
  addOperation("ChangeToTorqueControl", &Z::ChangeToTorqueControl, this);
  addAttribute(util::helper::AtomicAttribute("report_alarm_flag", m_report_alarm_flag));

  // Written as a negated comparison so that a NaN period is refused as well.
  if (m_model == nullptr || !(period > 0.0)) {
    LOG(ERROR) << "ZeroForceController: no robot model of mechanical unit 0 or no period; it cannot run";
    return;
  }
  m_trq_controller.reset(new Control::ModelBasedTrqControlLT(m_model, period));
  // Starts from the law's own tuning, so a value that is not stored, or is refused below, keeps
  // the law's default.
  m_settings.tuning = m_trq_controller->GetTuning();
  m_settings.correction.assign(m_arm_num, 1.0);
  if (params) {
    // The stored parameters, each checked like a setter's; a refused one keeps the default.
    SetCartVelLimit(params->cart_velocity_limit);
    SetJntVelLimitFactor(params->joint_velocity_limit);
    SetSaturationFactor(params->torque_saturation_factor);
    // Six factors are stored. An arm model with more than six joints therefore refuses them and
    // keeps 1.0 for each joint.
    SetCorrectionFactor(std::vector<double>(params->friction_correction, params->friction_correction + 6));
  }
  // Applied directly, since no cycle runs during construction. The flag that the setters above
  // raised is then cleared, or the first cycle would apply the same values again.
  ApplySettings(m_settings);
  m_settings_changed = false;
}

ZeroForceController::~ZeroForceController() {
  // Stopping has to happen here, while the members that the hooks use still exist; the activity is
  // stopped after the component so that it steps nothing that is being destroyed.
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

// --- Settings ----------------------------------------------------------------------------------------

template <class Change>
int ZeroForceController::ChangeSettings(bool valid, const char* what, Change change) {
  if (!valid) {
    LOG(ERROR) << "ZeroForceController: " << what << " refused, value out of range";
    return kRefused;
  }
  std::lock_guard<std::mutex> lock(m_settings_mutex);
  change(m_settings);
  m_settings_changed = true;
  return 0;
}

int ZeroForceController::SetCartVelLimit(double limit) {
  return ChangeSettings(Positive(limit), "Cartesian velocity limit",
                        [&](LawSettings& s) { s.tuning.cart_speed_limit = limit; });
}

int ZeroForceController::SetJntVelLimitFactor(double factor) {
  return ChangeSettings(Positive(factor), "joint velocity limit factor",
                        [&](LawSettings& s) { s.tuning.limit_scale = factor; });
}

int ZeroForceController::SetCorrectionFactor(const std::vector<double>& factors) {
  // Factors beyond the arm's joints are accepted and ignored; too few, or one that is not finite
  // among those used, refuses the whole set.
  bool valid = factors.size() >= m_arm_num;
  for (std::size_t i = 0; valid && i < m_arm_num; ++i) valid = std::isfinite(factors[i]);
  return ChangeSettings(valid, "friction correction factors (one per joint)", [&](LawSettings& s) {
    for (std::size_t i = 0; i < m_arm_num; ++i) {
      // Finite values outside the range are clamped, not refused: -0.3 becomes 0 and anything
      // above kMaxCorrection becomes kMaxCorrection.
      s.correction[i] = std::min(Control::ModelBasedTrqControlLT::kMaxCorrection, std::max(0.0, factors[i]));
    }
  });
}

int ZeroForceController::SetInertialFactor(double factor) {
  return ChangeSettings(NonNegative(factor), "inertial factor",
                        [&](LawSettings& s) { s.tuning.inertia_gain = factor; });
}

int ZeroForceController::SetFilterRatio(double ratio) {
  // Both ends are allowed, so 0 and 1 are taken while 1.01 is refused.
  return ChangeSettings(NonNegative(ratio) && ratio <= 1.0, "filter ratio",
                        [&](LawSettings& s) { s.tuning.filter_alpha = ratio; });
}

int ZeroForceController::SetFrictionFactorOverVel(double factor) {
  return ChangeSettings(Positive(factor), "friction factor over velocity",
                        [&](LawSettings& s) { s.tuning.fade_width = factor; });
}

int ZeroForceController::SetCoulombCompensationVelRange(double lower, double upper) {
  // The bounds must differ: 0.02 with 0.02 is refused. Both are stored under one lock, so the
  // cycle cannot combine a new lower bound with an old upper one.
  return ChangeSettings(NonNegative(lower) && std::isfinite(upper) && upper > lower,
                        "Coulomb compensation velocity range", [&](LawSettings& s) {
                          s.tuning.coulomb_off = lower;
                          s.tuning.coulomb_full = upper;
                        });
}

int ZeroForceController::SetSaturationFactor(double factor) {
  // A negative factor would turn every saturated command around.
  return ChangeSettings(NonNegative(factor), "saturation factor",
                        [&](LawSettings& s) { s.saturation = factor; });
}

// Called by the constructor before any cycle and afterwards by the cycle alone, so the law needs
// no lock of its own against the setters.
void ZeroForceController::ApplySettings(const LawSettings& settings) {
  m_trq_controller->SetTuning(settings.tuning);
  m_trq_controller->SetSaturationFactor(settings.saturation);
  m_trq_controller->SetCorrectionFactor(settings.correction);
}

void ZeroForceController::ApplyPendingSettings() {
  // The flag is read and cleared under the same lock the setters hold. If the lock is taken, the
  // flag stays up and a later cycle applies the change.
  std::unique_lock<std::mutex> lock(m_settings_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !m_settings_changed) return;
  ApplySettings(m_settings);
  m_settings_changed = false;
}

// --- Configuration, start and recovery ---------------------------------------------------------------

bool ZeroForceController::configureHook() {
  // Without this peer there are no measurements, no drive switching and no activity to be stepped
  // by, so configuration ends at once.
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (hardware == nullptr) {
    LOG(ERROR) << "Could not find HardwareComponent";
    return false;
  }
  const struct {
    RTT::base::PortInterface* own;
    const char* peer_port;
  } ports[] = {{&m_jnt_pos_port, "jnt_actual_pos"}, {&m_jnt_vel_port, "jnt_actual_vel"},
               {&m_trq_cmd_port, "jnt_trq_cmd"}};
  // Every port must connect; the first that is missing or refuses ends configuration, and the log
  // names it.
  for (const auto& p : ports) {
    RTT::base::PortInterface* other = hardware->getPort(p.peer_port);
    if (other == nullptr || !p.own->connectTo(other)) {
      LOG(ERROR) << "ZeroForceController: cannot connect to port " << p.peer_port << " of HardwareComponent";
      return false;
    }
  }
  if (!BindAttribute(m_motor_control_mode, hardware, "motor_control_mode", "m_motor_control_mode") ||
      !BindOperation(m_set_motor_control_mode, hardware, "SetOperationMode", "m_set_motor_control_mode") ||
      !BindOperation(m_restart_bus_caller, hardware, "RestartEthercatBus", "m_restart_bus_caller")) {
    return false;
  }
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::Attribute<std::string> robot_name;
  // The robot's name has to be read first, because it is the key for finding the peer that owns
  // the tool id.
  if (!BindAttribute(robot_name, controller, "active_robot_name", "m_active_robot_name")) return false;
  // The robot unit: a peer of this component or of the controller.
  RTT::TaskContext* robot = util::helper::OwnOrControllerPeer(this, robot_name.get());
  if (!BindAttribute(m_tool_id, robot, "tool_id", "m_tool_id")) return false;
  if (!m_trq_controller) {
    LOG(ERROR) << "ZeroForceController: no torque law (no robot model of mechanical unit 0)";
    return false;
  }
  // Set last, so the hardware's activity becomes the master only once all bindings and the torque
  // law are known to exist.
  return setActivity(new RTT::extras::SlaveActivity(hardware->getActivity()));
}

bool ZeroForceController::startHook() {
  // Held through both mode changes, so a recovery cannot slip between the drive switch and the
  // published mode.
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    LOG(WARNING) << "Get Lock failed, can't strat zfc";
    return false;
  }
  // "ChangeToTorqueControl" comes from a caller that has switched the drives already.
  if (!m_started_by_operation.exchange(false) && m_set_motor_control_mode(kCyclicSyncTorque) != 0) return false;
  // Published only after the drives have changed. The cycle takes this value as its permission to
  // command torque, and would raise an error on its first step without it.
  m_motor_control_mode.set(MOTOR_CONTROL_TORQUE);
  return true;
}

bool ZeroForceController::RecoverPositionControlMode() {
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    LOG(WARNING) << "Get Lock failed, can't stop zfc";
    return false;
  }
  // Nothing to undo counts as success here, so a repeated recovery returns true without touching
  // the drives.
  if (!isRunning()) {
    LOG(WARNING) << "ZFC is not running, can't stop it";
    return true;
  }
  const int result = m_set_motor_control_mode(kCyclicSyncPosition);
  // On failure the published mode stays at torque, so the cycle keeps commanding drives that have
  // not left torque mode.
  if (result != 0) {
    LOG(ERROR) << "m_set_motor_control_mode to position mode failed, res[" << result << "]";
    return false;
  }
  // This ends hand guiding indirectly: the next cycle sees the changed mode, raises the error and
  // stops the component itself.
  m_motor_control_mode.set(MOTOR_CONTROL_POSITION);
  LOG(INFO) << "m_set_motor_control_mode to position mode sucess";
  return true;
}

bool ZeroForceController::ChangeToTorqueControl() {
  // Must be set before start(), which runs startHook, and startHook consumes the flag.
  m_started_by_operation = true;
  const bool started = start();
  // A refused start must not leave the next plain start without its drive switch.
  if (!started) m_started_by_operation = false;
  return started;
}

// --- The cycle ---------------------------------------------------------------------------------------

void ZeroForceController::updateHook() {
  // This code is stepped from the hardware cycle, so an exception must not leave it. Each one is
  // logged and turned into the error that stops the component.
  try {
    Cycle();
  } catch (const std::exception& e) {
    LOG(ERROR) << "ZeroForceController cycle failed: " << e.what();
    error();
  } catch (...) {
    LOG(ERROR) << "ZeroForceController cycle failed";
    error();
  }
}

void ZeroForceController::Cycle() {
  // Checked before anything is read or written, so no torque goes out once the mode has been
  // changed.
  if (m_motor_control_mode.get() != MOTOR_CONTROL_TORQUE) {
    error();  // errorHook stops the component
    return;
  }
  // Reading with the copy flag also delivers an old sample, so only a port that has never had data
  // ends the cycle. No command is written then.
  if (m_jnt_pos_port.read(m_jnt_pos, true) == RTT::NoData) return;
  if (m_jnt_vel_port.read(m_jnt_vel, true) == RTT::NoData) return;
  // The arm's joints come first; without all of them there is no sound command.
  if (m_jnt_pos.size() < m_arm_num || m_jnt_vel.size() < m_arm_num) return;
  for (unsigned i = 0; i < m_arm_num; ++i) {
    m_q(i) = m_jnt_pos[i];
    m_qd(i) = m_jnt_vel[i];
  }
  // Done before the computation, so one command is never calculated with a mixture of old and new
  // settings.
  ApplyPendingSettings();
  UpdatePayload();
  Model::LoadInertia payload = m_payload;  // the law takes it by reference: the kept one stays as read
  // A nonzero result leads to a report but does not hold back the command: the values in m_trq are
  // still sent.
  if (m_trq_controller->ComputeTrqCmd(m_q, m_qd, payload, m_trq) != 0) ReportAlarmInfo();
  for (unsigned i = 0; i < m_arm_num && i < m_trq_cmd.size(); ++i) m_trq_cmd[i] = m_trq(i);
  m_trq_cmd_port.write(m_trq_cmd);
}

void ZeroForceController::UpdatePayload() {
  const int id = m_tool_id.get();
  // Taken before the copy: a change made during it moves the count again, and the next
  // cycle reads once more.
  const std::uint64_t count = ToolManager::ChangeCount();
  // All three conditions must hold to skip the table: a first read has been made, the id is the
  // same and the table has not changed since.
  if (m_payload_read && id == m_payload_tool_id && count == m_payload_count) return;
  Tool tool;
  switch (ToolManager::TryReadTool(id, tool)) {
    case ToolManager::TryRead::kBusy:
      return;  // the table's lock is an ordinary thread's: keep the payload, try next cycle
    case ToolManager::TryRead::kRead:
      m_payload = PayloadOf(tool.load);
      break;
    case ToolManager::TryRead::kNoTool:
      m_payload = Model::LoadInertia();  // no tool of that id: no payload
      break;
  }
  // Reached only after a definite answer. The busy case returns earlier and leaves the old id and
  // count, which makes the next cycle try again.
  m_payload_tool_id = id;
  m_payload_count = count;
  m_payload_read = true;
}

// Stopping here makes every error raised in the cycle end the component, whatever its cause.
void ZeroForceController::errorHook() { stop(); }

void ZeroForceController::ReportAlarmInfo() {
  // The exchange lets through only the first failing cycle while the flag is down, so a condition
  // lasting many cycles does not fill the log.
  if (m_report_alarm_flag.exchange(true)) return;
  const int code = m_trq_controller->GetWarningCode();
  if (code != 0) m_alarms->ReportLogInfo(std::to_string(code), ALARM_SOURCE_ZERO_FORCE, "", ALARM_LEVEL_ERROR, false);
}
