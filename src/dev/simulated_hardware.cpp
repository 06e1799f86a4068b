/*
 * Runs one simulated control cycle in place of a drive bus. configureHook binds attributes of the
 * controller, sizes the joint and I/O images for the configured arm and looks up the activities to
 * step; it has to succeed before updateHook has anything to drive. Each updateHook then runs the
 * planner and interpolator in the cycle's own thread, reads the set-point they may have written,
 * turns it into measured values and exchanges the I/O images with the ports. Operations such as
 * SimuDI and CalibrateAxis alter the same images from other threads, so both sides take m_lock.
 */
#include "dev/simulated_hardware.h"

#include <glog/logging.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <rtt/Activity.hpp>
#include <rtt/os/TimeService.hpp>
#include <rtt/os/threads.hpp>

#include "IO/digital_io_manager/digital_io_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/robot/robot_state.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/series_io_para_manager.h"
#include "dev/simulation_pose.h"
#include "util/helper/peer_binding.h"

using util::helper::BindAttribute;

namespace {

// Nanoseconds from the RTT time service; every time node of a cycle uses this one clock, so that
// their differences are meaningful.
int64_t Now() { return RTT::os::TimeService::Instance()->getNSecs(); }

// Digital inputs the simulated cell holds set from the start, listed in the environment
// variable VARNOS_SIMU_DI ("2,3": the enabling device held by whoever drives the
// simulation, which manual-mode motor power needs without a safety PLC). An entry that
// names no input of the image is left out with a warning.
void HoldInputsNamedInTheEnvironment(std::vector<bool>& di) {
  const char* list = std::getenv("VARNOS_SIMU_DI");
  if (list == nullptr) return;
  std::stringstream items(list);
  std::string item;
  // With "2,3" the loop sees "2" and then "3" and sets di[2] and di[3]. Inputs are only ever set
  // here, so whatever the caller has already set stays set.
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    errno = 0;
    const long index = std::strtol(item.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "3x" leaves end on 'x' and is refused.
    // The empty entry in "2,,3" needs its own test, because strtol returns 0 for it with end
    // already on the terminator, which would pass as input 0. errno catches numbers too large for
    // a long.
    if (item.empty() || *end != '\0' || errno != 0 || index < 0 || index >= static_cast<long>(di.size())) {
      LOG(WARNING) << "VARNOS_SIMU_DI: [" << item << "] is no digital input of the simulated cell";
      continue;
    }
    di[static_cast<std::size_t>(index)] = true;
    LOG(INFO) << "Simulated cell holds digital input " << index << " set";
  }
}

}  // namespace

// Starts in PreOperational, so start() is refused until configureHook has succeeded. The fieldbus
// parameters are fetched here once and shared, and are consulted again whenever ProfinetUsed or
// EthernetIpUsed is asked.
SimulatedHardware::SimulatedHardware(const std::string& name, SymbolTable* system_variables, SymbolTable* second,
                                     double period)
    : RTT::TaskContext(name, PreOperational),
      m_symbols(system_variables),
      m_second_table(second),
      m_period(period),
      m_pio_para(ProfinetParaManager::Instance()->GetProfinetIOParams()),
      m_eip_para(EthernetIpParaManager::Instance()->GetEthernetIpIOParams()),
      m_hardware_update_time(kHardwareTimeRingCapacity) {
  m_hw_ports.AddTo(*this, true);

  // These attributes refer to the members themselves, so a peer that has looked one up sees the
  // current value without a further call.
  addAttribute("motor_control_mode", m_motor_control_mode);
  addAttribute("hardware_update_time", m_hardware_update_time);
  addAttribute("rcv_pos_cmd_flag", m_rcv_pos_cmd_flag);
  addAttribute("error_code", m_error_code);
  addAttribute("error_arg_list", m_error_arg_list);
  addAttribute("PIOInited", m_pio_inited);
  addAttribute("EIOInited", m_eio_inited);
  addAttribute("is_hardware_idle", m_is_hardware_idle);
  addAttribute("is_switching_mode", m_is_switching_mode);
  addAttribute("is_qtn4", m_is_qtn4);

  typedef SimulatedHardware S;
  addOperation("SetOperationMode", &S::SetOperationMode, this);
  // OwnThread queues CalibrateZero for this component's own thread, where it cannot overlap
  // updateHook. The other operations keep RTT's default and run in the caller's thread, which is
  // why those that touch the images need m_lock.
  addOperation("CalibrateZero", &S::CalibrateZero, this, RTT::OwnThread);
  addOperation("ClearAlarm", &S::ClearAlarm, this).doc("Clear Device Alarm");
  addOperation("MotorOn", &S::MotorOn, this).doc("Power On the robot !");
  addOperation("MotorOff", &S::MotorOff, this).doc("Power off the robot!");
  addOperation("CommandMotorOff", &S::MotorOff, this).doc("Power off the robot, not waiting for the drives");
  addOperation("IsTargetRegValid", &S::IsTargetRegValid, this).doc("判断伺服系统位置寄存器是否准备好");
  addOperation("IsTargetFinished", &S::IsTargetFinished, this).doc("Has servomotor reached command value");
  addOperation("WaitForMotorOn", &S::WaitForMotorOn, this).doc("等待电机上电成功");
  addOperation("IsMotorOn", &S::IsMotorOn, this).doc("等待电机上电成功");
  addOperation("CalibrateAxis", &S::CalibrateAxis, this).doc("Calibrate single axis, return encoder offset");
  addOperation("MeasureAxisOffset", &S::MeasureAxisOffset, this).doc("The encoder offset a calibration would take");
  addOperation("SetEncoderoffset", &S::SetEncoderoffset, this).doc("SetEncoderoffset ");
  addOperation("RestartEthercatBus", &S::RestartEthercatBus, this).doc("Restart ethercat bus");
  addOperation("SendCommand", &S::SendCommand, this).doc("SendCommand");
  addOperation("IsDevSysNormal", &S::IsDevSysNormal, this).doc("IsDevSysNormal");
  addOperation("GetAlarmInfo", &S::GetAlarmInfo, this).doc("GetAlarmInfo");
  addOperation("GetAlarmListInfo", &S::GetAlarmListInfo, this).doc("GetAlarmListInfo");
  addOperation("AllDevsOperational", &S::AllDevsOperational, this).doc("AllDevsOperational");
  addOperation("InitHardware", &S::InitHardware, this).doc("InitHardware");
  addOperation("GetMotorPos", &S::GetMotorPos, this).doc("GetMotorPos");
  addOperation("IsReadyMotorOn", &S::IsReadyMotorOn, this).doc("IsReadyMotorOn");
  addOperation("IsServoCtrlCmdOk", &S::IsServoCtrlCmdOk, this).doc("IsServoCtrlCmdOk");
  addOperation("InitOperationMode", &S::InitOperationMode, this);
  addOperation("SimuDI", &S::SimuDI, this).doc("SimuDI");
  addOperation("SimuAI", &S::SimuAI, this).doc("SimuAI");
  addOperation("GetDevSysState", &S::GetDevSysState, this).doc("GetDevSysState");
  addOperation("ResetEncoderCounter", &S::ResetEncoderCounter, this).doc("ResetEncoderCounter");
  addOperation("CheckPosWhenMotorOn", &S::CheckPosWhenMotorOn, this);
  addOperation("ShouldResetEncoder", &S::ShouldResetEncoder, this);
  addOperation("GetJointPosThreshold", &S::GetJointPosThreshold, this);
  addOperation("GetMiniIOList", &S::GetActivatedIOBoard, this);
  addOperation("OpenEcDiagMode", &S::OpenEcDiagMode, this);
  addOperation("SetQTN4MiniAIOSignalType", &S::SetQTN4MiniAIOSignalType, this);
  addOperation("GetSafetyPlcVersion", &S::GetSafetyPlcVersion, this);

  // Placeholder sizes for the default axis count, so that the vectors are not empty before
  // configureHook knows the real one and sizes them again.
  m_positions.assign(m_n, 0.0);
  m_previous.assign(m_n, 0.0);
  m_velocities.assign(m_n, 0.0);
  m_torques.assign(m_n, 0.0);
  m_joint_pos_threshold.assign(m_n, 0.0);
  // Real-time scheduling at the highest priority. The argument 2 is a CPU mask with bit 1 set,
  // which binds the thread to CPU 1.
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, period, 2, 0, "hardware"));
}

// The thread has to end here, while the members still exist; left to the base class destructor, a
// last cycle could run on vectors already destroyed.
SimulatedHardware::~SimulatedHardware() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
}

// Either condition is enough: work_mode 1 brings the Profinet images into use even where enable is
// 0.
bool SimulatedHardware::ProfinetUsed() const { return m_pio_para->enable != 0 || m_pio_para->work_mode == 1; }
bool SimulatedHardware::EthernetIpUsed() const { return m_eip_para->enable != 0; }

// As on the bus: only arms of types 1 and 2 have a force control component; the setting
// alone does not make one.
bool SimulatedHardware::ForceControlOn() const {
  // Both attributes are read at each call, so a change of the setting shows in the next cycle.
  const int type = m_mech_type.get();
  return (type == 1 || type == 2) && m_fc_enable_state.get();
}

bool SimulatedHardware::configureHook() {
  RTT::TaskContext* controller = getPeer("RobotController");
  // These four come first because the axis count, conveyor tracking and force control below are
  // all derived from them. The first one that cannot be bound ends the configuration.
  if (!BindAttribute(m_track_enable_signal, controller, "is_track_enable", "m_track_enable_signal") ||
      !BindAttribute(m_conveyor_enable, controller, "conveyor_enable", "m_conveyor_enable") ||
      !BindAttribute(m_mech_type, controller, "mechType", "m_mech_type") ||
      !BindAttribute(m_fc_enable_state, controller, "force_control_enable", "m_fc_enable_state")) {
    return false;
  }
  // Taken once: the size of the counts, the data sample of the port and the cycle all follow this
  // copy, so a later change of the attribute has no effect until the next configuration.
  m_conveyor_tracking = m_conveyor_enable.get();
  // Optional, unlike the attributes above: without a registered arm the configuration still goes
  // on.
  if (RTT::TaskContext* robot = ChannelControl::Instance()->GetMU(0)) m_rob_state = robot->getAttribute("robot_state");
  RTT::TaskContext* motion_task = getPeer("MotionTask");
  RTT::TaskContext* planner = util::helper::PeerAt(motion_task, "MotionPlanner");
  // The cycle steps the planner through its activity, so the planner must have been given one
  // before this component is configured.
  if (planner == nullptr || planner->getActivity() == nullptr) {
    LOG(ERROR) << "MotionPlanner activity is not ready";
    return false;
  }
  const int n = GetRobotTotalAxis(m_mech_type.get(), m_track_enable_signal.get());
  {
    std::lock_guard<RTT::os::Mutex> hold(m_lock);
    m_n = n;
    // Previous and current positions start equal, so the first velocity is measured from the start
    // pose and not from zero.
    m_positions = dev::SimulationStartPose(n);
    m_previous = m_positions;
    m_velocities.assign(n, 0.0);
    m_torques.assign(n, 0.0);
    m_joint_pos_threshold.assign(n, 0.0);
    m_control_info.Resize(n);
    // A set-point carries n positions followed by n torque feedforwards, hence 2 * n: 12 values
    // for six axes. Reserving here spares the cycle an allocation while it reads.
    m_set_point.first.reserve(2 * n);
    m_set_point.second.reserve(64);

    const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
    // The image has one flag per input over all boards, for example 2 boards of 16 give 32. A
    // negative product counts as none, since assign would take it for a huge size.
    m_di.assign(std::max(0, io->di_board_num * io->di_num_per_board), false);
    // The simulated cell is healthy: without a safety PLC the digital I/O manager watches
    // the control box's own circuits, and the emergency-stop and stop circuits read
    // closed (SimuDI opens them). The enabling device stays released.
    if (io->safe_plc_enable == 0) {
      for (int signal : {DigitalManager::kEStopSignal, DigitalManager::kStopSignals[0], DigitalManager::kStopSignals[1]}) {
        if (signal < static_cast<int>(m_di.size())) m_di[signal] = true;
      }
    }
    // Has to follow the assign above, which clears the image, and needs its final size to judge
    // which entries name an input.
    HoldInputsNamedInTheEnvironment(m_di);
    m_do.assign(std::max(0, io->do_board_num * io->do_num_per_board), false);
    const boost::shared_ptr<AIOPara> aio = AIOParaManager::Instance()->GetAIOParams();
    m_ai.assign(std::max(0, aio->ai_channel_num), 0.0);
    m_ao.assign(std::max(0, aio->ao_channel_num), 0.0);
    m_safety_in.assign(32, false);
    m_safety_out.assign(32, false);
    if (ProfinetUsed()) {
      m_pio_in.assign(std::max(0, m_pio_para->recv_byte_num), 0);
      m_pio_out.assign(std::max(0, m_pio_para->send_byte_num), 0);
    }
    if (EthernetIpUsed()) {
      m_eip_in.assign(std::max(0, m_eip_para->recv_byte_num), 0);
      m_eip_out.assign(std::max(0, m_eip_para->send_byte_num), 0);
    }
    // One simulated encoder count when tracking is on, none otherwise.
    m_conveyor_counts.assign(m_conveyor_tracking ? 1 : 0, 0);
  }
  // Each sample shows the connection the size of what will be written, so that it can set up its
  // buffers now and the writes in the cycle need not allocate. The images must therefore have
  // their final sizes by this point.
  m_hw_ports.di_bits.setDataSample(m_di);
  m_hw_ports.ai.setDataSample(m_ai);
  if (ProfinetUsed()) m_hw_ports.pdi.setDataSample(m_pio_in);
  if (EthernetIpUsed()) m_hw_ports.eip_di.setDataSample(m_eip_in);
  if (m_conveyor_tracking) m_hw_ports.outer_conveyor_pos.setDataSample(m_conveyor_counts);
  const std::vector<double> zeros(n, 0.0);
  m_hw_ports.jnt_actual_pos.setDataSample(m_positions);
  m_hw_ports.jnt_actual_vel.setDataSample(zeros);
  m_hw_ports.jnt_actual_trq.setDataSample(zeros);
  m_hw_ports.jntpos_control_info.setDataSample(m_control_info);
  m_hw_ports.safety_di.setDataSample(m_safety_in);
  m_force_info.ft.assign(6, 0.0);
  m_hw_ports.force_sensor_info.setDataSample(m_force_info);

  m_planner_activity = planner->getActivity();
  m_interpolator_activity = SteppedInterpolator(*this);
  m_fc_activity = nullptr;
  // With force control on, the component is indispensable: LOG(FATAL) ends the process instead of
  // letting the configuration fail. With it off, the activity stays null and the cycle skips that
  // step.
  if (ForceControlOn()) {
    RTT::TaskContext* fc = motion_task->getPeer("ForceControlComponent");
    m_fc_activity = fc != nullptr ? fc->getActivity() : nullptr;
    if (m_fc_activity == nullptr) LOG(FATAL) << "ForceControlComponent is not valid";
  }
  return true;
}

// Only the fault state is checked; there is no power to switch, so acceptance is simply 0.
int SimulatedHardware::MotorOn() { return RefuseMotorOnInFault(m_rob_state.get()) ? kMotorOnRefusedInFault : 0; }

void SimulatedHardware::updateHook() {
  // Without a bus there is no exchange to time, so nodes that fall together share one reading.
  m_time_nodes.cycle_start = m_time_nodes.exchange_done = m_time_nodes.planner_start = Now();
  // Both are stepped before the set-point is read, so that one they write now is taken in this
  // same cycle and not in the next.
  if (m_planner_activity != nullptr && m_planner_activity->isRunning()) m_planner_activity->execute();
  if (m_interpolator_activity != nullptr && m_interpolator_activity->isRunning()) m_interpolator_activity->execute();
  m_time_nodes.planner_done = m_time_nodes.feedback_done = m_time_nodes.safety_input_done = Now();

  // The false argument leaves m_set_point untouched when nothing new has come, so the last
  // set-point stays in force and old data is not copied again.
  const bool fresh = m_hw_ports.jnt_pos_cmd.read(m_set_point, false) == RTT::NewData;
  // Keep is called for new data only, as an unchanged set-point would bring the same triggers
  // again; Step runs every cycle, so that releases go on while no set-points arrive.
  if (fresh) m_trigger_keep.Keep(m_set_point.second);
  m_trigger_keep.Step();
  m_have_set_point = m_have_set_point || fresh;
  m_rcv_pos_cmd_flag = fresh;
  {
    std::lock_guard<RTT::os::Mutex> hold(m_lock);
    const std::size_t n = static_cast<std::size_t>(m_n);
    // Until the first set-point the arm stands in its start pose with zero velocity.
    if (m_have_set_point) {
      const std::vector<double>& values = m_set_point.first;
      for (std::size_t i = 0; i < n; ++i) {
        // Filled before the positions are moved on below, so the control info pairs this cycle's
        // feedforward with the position and velocity held from the cycle before.
        m_control_info.jnt_pos_measured[i] = m_positions[i];
        m_control_info.jnt_vel_measured[i] = m_velocities[i];
        // For six axes, joint 2 has its position in values[2] and its feedforward in values[8]. A
        // set-point with positions only yields 0 here.
        const double ff = n + i < values.size() ? values[n + i] : 0.0;
        // Converting a double outside the range of int32_t is undefined, so the value is clamped
        // first: 3e9 becomes 2147483647. NaN and infinities give 0.
        const int32_t torque =
            std::isfinite(ff) ? static_cast<int32_t>(std::max(-2147483648.0, std::min(2147483647.0, ff))) : 0;
        m_control_info.servo_trq_feedforward[i] = torque;
        m_control_info.servo_trq_measured[i] = torque;
        m_torques[i] = torque;
      }
      for (std::size_t i = 0; i < n; ++i) {
        // A missing or non-finite value leaves the joint where it is.
        if (i < values.size() && std::isfinite(values[i])) m_positions[i] = values[i];
        // With a period of 0.001 s, a move from 0.100 to 0.102 gives 2.0 per second. A repeated
        // set-point gives 0, and the test on the period avoids a division by zero.
        m_velocities[i] = m_period > 0.0 ? (m_positions[i] - m_previous[i]) / m_period : 0.0;
      }
    }
    m_hw_ports.jnt_actual_pos.write(m_positions);
    m_hw_ports.jnt_actual_vel.write(m_velocities);
    m_hw_ports.jnt_actual_trq.write(m_torques);
    // Must come after the velocities have been computed; done earlier, every difference would be
    // 0.
    m_previous = m_positions;
    m_hw_ports.jntpos_control_info.write(m_control_info);
    m_time_nodes.safety_output_done = Now();

    // The outputs are taken in but drive nothing: inputs do not follow them. With false, m_do
    // keeps its last state when nothing new was written.
    m_hw_ports.do_bits.read(m_do, false);
    m_hw_ports.di_bits.write(m_di);
    m_hw_ports.ai.write(m_ai);
  }
  // Triggers fire once, with the set-point that brought them, outside the lock: an action
  // reaches into other components (signals, force control, supervision) and must not keep
  // the callers of SimuDI, SimuAI and the calibration waiting, nor wait for one of them.
  if (fresh) {
    // Empty pointers and triggers without an action are passed over.
    for (const boost::shared_ptr<Planning::Trigger>& trigger : m_set_point.second) {
      if (trigger && trigger->action) trigger->action();
    }
  }
  m_time_nodes.digital_input_done = m_time_nodes.digital_output_done = m_time_nodes.analog_output_done =
      m_time_nodes.analog_input_done = m_time_nodes.profinet_done = m_time_nodes.ethernet_ip_done = Now();
  // The fieldbus inputs are sent as configured, all zero, since nothing here changes them; the
  // outputs are only read.
  if (ProfinetUsed()) {
    m_hw_ports.pdo.read(m_pio_out, false);
    m_hw_ports.pdi.write(m_pio_in);
  }
  if (EthernetIpUsed()) {
    m_hw_ports.eip_do.read(m_eip_out, false);
    m_hw_ports.eip_di.write(m_eip_in);
  }
  m_hw_ports.safety_di.write(m_safety_in);
  m_hw_ports.safety_do.read(m_safety_out, false);
  if (m_conveyor_tracking) {
    // The count runs like an encoder that wraps: 4094 is followed by 0, so a full turn takes 2048
    // cycles.
    for (int& count : m_conveyor_counts) count = (count + 2) % 4096;
    m_hw_ports.outer_conveyor_pos.write(m_conveyor_counts);
  }
  if (ForceControlOn()) {
    // A constant load for the force control to work on; the other four components stay at the
    // zeros set in configureHook.
    m_force_info.ft[0] = 1.2;
    m_force_info.ft[5] = 2.1;
    m_hw_ports.force_sensor_info.write(m_force_info);
  }
  // Stepped after the sensor values are written, so that it can read those of this cycle.
  if (m_fc_activity != nullptr) m_fc_activity->execute();
  m_time_nodes.cycle_end = Now();
  // Stored last, so that a record in the ring describes a complete cycle.
  m_hardware_update_time.push_back(m_time_nodes);
}

// Makes the present position of one joint its zero and answers the encoder offset, which is 0
// here, or -1 for an axis that does not exist. The type is only logged, and before the lock is
// taken, so that the cycle does not wait for the log.
int SimulatedHardware::CalibrateAxis(int axis, bool type) {
  LOG(WARNING) << "hardware calibrate type : " << (type ? 1 : 0);
  std::lock_guard<RTT::os::Mutex> hold(m_lock);
  if (axis < 0 || axis >= m_n || axis >= static_cast<int>(m_positions.size())) return -1;
  m_positions[axis] = 0.0;
  return 0;
}

// Applies the same axis test as CalibrateAxis, so that both accept and refuse the same axes.
int SimulatedHardware::MeasureAxisOffset(int axis, bool) {
  std::lock_guard<RTT::os::Mutex> hold(m_lock);
  return axis < 0 || axis >= m_n || axis >= static_cast<int>(m_positions.size()) ? -1 : 0;
}

// Takes the lock although it runs in the cycle's own thread, because CalibrateAxis may be writing
// the positions from another one.
void SimulatedHardware::CalibrateZero(bool) {
  std::lock_guard<RTT::os::Mutex> hold(m_lock);
  std::fill(m_positions.begin(), m_positions.end(), 0.0);
}

// The refusals are logged after the lock is let go: the cycle never waits for the log.
void SimulatedHardware::SimuDI(int index, bool value) {
  std::size_t inputs = 0;
  {
    std::lock_guard<RTT::os::Mutex> hold(m_lock);
    inputs = m_di.size();
    // Before configuration the image is empty, so every index is refused. The lock matters even
    // for different inputs: std::vector<bool> packs its flags into shared words, and two unguarded
    // writes could undo each other. The new value reaches the port with the next cycle.
    if (index >= 0 && index < static_cast<int>(inputs)) {
      m_di[index] = value;
      return;
    }
  }
  LOG(WARNING) << "SimuDI: index " << index << " outside the " << inputs << " digital inputs";
}

// Works as SimuDI does: stored under the lock, sent by the next cycle, and a bad index leaves the
// image unchanged.
void SimulatedHardware::SimuAI(int index, double value) {
  std::size_t inputs = 0;
  {
    std::lock_guard<RTT::os::Mutex> hold(m_lock);
    inputs = m_ai.size();
    if (index >= 0 && index < static_cast<int>(inputs)) {
      m_ai[index] = value;
      return;
    }
  }
  LOG(WARNING) << "SimuAI: index " << index << " outside the " << inputs << " analog inputs";
}
