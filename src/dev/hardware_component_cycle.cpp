// HardwareComponent: the real-time cycle. Everything it touches is sized at
// configuration, so that a cycle allocates nothing.
#include <cmath>
#include <rtt/os/TimeService.hpp>

#include "dev/hardware_component.h"

namespace {

int64_t Now() { return RTT::os::TimeService::Instance()->getNSecs(); }

// The drives' torque-offset object is 16 bits wide: values beyond saturate, never wrap.
int32_t FeedForwardOf(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int32_t>(value);  // truncation toward zero
}

template <class Seq, class Out>
void CopyInto(const Seq& from, Out& to) {
  const std::size_t n = std::min(from.size(), to.size());
  for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<typename Out::value_type>(from[i]);
}

}  // namespace

void HardwareComponent::updateHook() {
  m_time_nodes.cycle_start = Now();
  const bool fault = m_rob_state.get() == 5;
  if (!m_link) {  // not configured: there is no bus to run
    if (fault) stop();
    return;
  }
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  if (fault) {
    // Nothing is stepped, applied or published any more (a drive may have left the bus),
    // but the digital inputs are still read from the boards that are there: the
    // emergency-stop and stop circuits of the control box are acted on in this state too.
    m_link->ExchangeData();
    if (m_hardware_inited && ReadDigitalInput()) m_hw_ports.di_bits.write(m_digital_in);
    return;
  }
  m_link->ExchangeData();
  m_link->PerfJobStart(5);
  m_time_nodes.exchange_done = Now();
  if (!m_hardware_inited) return;
  if (!m_link->AllDevsOperational()) return;

  m_axis_group.SetRobotType(m_mech_type.get());
  ExecuteSlaveActivity();
  PublishFeedback();
  ExchangeIo();
  ApplyCommand();

  m_hw_ports.jntpos_control_info.write(m_control_info);
  m_time_nodes.cycle_end = Now();
  m_hardware_update_time.push_back(m_time_nodes);
  m_link->PerfJobEnd(5);
}

void HardwareComponent::ExecuteSlaveActivity() {
  m_time_nodes.planner_start = Now();
  if (m_slave_activities[0] != nullptr && m_slave_activities[0]->isRunning()) m_slave_activities[0]->execute();
  if (m_interpolator_activity != nullptr && m_interpolator_activity->isRunning()) m_interpolator_activity->execute();
  m_time_nodes.planner_done = Now();
  for (int k = 1; k <= 2; ++k) {
    if (m_slave_activities[k] != nullptr && m_slave_activities[k]->isRunning()) m_slave_activities[k]->execute();
  }
  if (MechTypeHasWrist() && m_slave_activities[3] != nullptr && m_slave_activities[3]->isRunning()) {
    m_slave_activities[3]->execute();
  }
}

void HardwareComponent::PublishFeedback() {
  m_axis_group.GetMotorPos(m_motor_pos);
  m_axis_group.GetJntPos(m_jnt_pos);
  CopyInto(m_motor_pos, m_control_info.servo_pos_measured);
  CopyInto(m_jnt_pos, m_control_info.jnt_pos_measured);
  m_axis_group.CheckPosition();
  m_hw_ports.jnt_actual_pos.write(m_jnt_pos);

  m_axis_group.GetJntVel(m_jnt_vel);
  CopyInto(m_jnt_vel, m_control_info.jnt_vel_measured);
  m_hw_ports.jnt_actual_vel.write(m_jnt_vel);

  m_axis_group.GetMotorTrq(m_motor_trq);
  CopyInto(m_motor_trq, m_control_info.servo_trq_measured);
  CopyInto(m_motor_trq, m_jnt_trq);
  m_hw_ports.jnt_actual_trq.write(m_jnt_trq);

  m_axis_group.GetMotorFollowingErr(m_motor_following_err);
  m_axis_group.GetJntFollowingErr(m_jnt_following_err);
  CopyInto(m_motor_following_err, m_control_info.servo_following_err);
  CopyInto(m_jnt_following_err, m_control_info.jnt_following_err);
  m_time_nodes.feedback_done = Now();
}

void HardwareComponent::ExchangeIo() {
  if (ReadSafetyInput()) m_hw_ports.safety_di.write(m_safety_in);
  m_time_nodes.safety_input_done = Now();
  if (m_hw_ports.safety_do.read(m_safety_out, false) == RTT::NewData) WriteSafetyOutput();
  m_time_nodes.safety_output_done = Now();
  if (ReadDigitalInput()) m_hw_ports.di_bits.write(m_digital_in);
  m_time_nodes.digital_input_done = Now();
  if (m_hw_ports.do_bits.read(m_digital_out, false) == RTT::NewData) WriteDigitalOutput();
  m_time_nodes.digital_output_done = Now();
  if (m_hw_ports.ao.read(m_analog_out, false) == RTT::NewData) WriteAnalogOutput();
  m_time_nodes.analog_output_done = Now();

  bool analog_in = true;
  if (m_is_qtn4) {
    GetMiniAIOParaFromDB();
    analog_in = UpdateQTN4MiniAISignal();
  }
  if (analog_in) {
    if (!m_ect_aio.inputs_enabled || UpdateEctAISignal()) m_hw_ports.ai.write(m_analog_in);
  }
  m_time_nodes.analog_input_done = Now();

  // Field-bus gateways: received output data longer than configured is cut to the
  // configured size.
  if (m_pio_inited) {
    GetPDIData(m_pio_in.data());
    m_hw_ports.pdi.write(m_pio_in);
    if (m_hw_ports.pdo.read(m_pio_received, false) == RTT::NewData) {
      std::fill(m_pio_out.begin(), m_pio_out.end(), 0);
      std::copy_n(m_pio_received.begin(), std::min(m_pio_received.size(), m_pio_out.size()), m_pio_out.begin());
      SetPDOData(m_pio_out.data());
    }
  }
  m_time_nodes.profinet_done = Now();
  if (m_eio_inited) {
    GetEDIData(m_eip_in.data());
    m_hw_ports.eip_di.write(m_eip_in);
    if (m_hw_ports.eip_do.read(m_eip_received, false) == RTT::NewData) {
      std::fill(m_eip_out.begin(), m_eip_out.end(), 0);
      std::copy_n(m_eip_received.begin(), std::min(m_eip_received.size(), m_eip_out.size()), m_eip_out.begin());
      SetEDOData(m_eip_out.data());
    }
  }
  m_time_nodes.ethernet_ip_done = Now();

  if (m_conveyor_enable && !m_conveyor_pos.empty()) {
    int last = 0;
    for (std::size_t k = 0; k < m_encoders.size() && k < m_conveyor_pos.size(); ++k) {
      int value = 0;
      if (m_encoders[k] && m_encoders[k]->GetEncoderValue(value) == 0) last = value;
      m_conveyor_pos[k] = last;
    }
    m_hw_ports.outer_conveyor_pos.write(m_conveyor_pos);
  }

  if (MechTypeHasWrist()) {
    if (m_force_control_enable.get()) {
      if (m_force_sensor && m_force_sensor->GetForceSensorInfo(m_force_info) == 0) {
        m_hw_ports.force_sensor_info.write(m_force_info);
      }
      if (m_hw_ports.force_sensor_config.read(m_force_conf, false) == RTT::NewData && m_force_sensor) {
        m_force_sensor->SetConfig(m_force_conf);
      }
    }
    if (m_slave_activities[4] != nullptr) m_slave_activities[4]->execute();
  }
}

void HardwareComponent::ApplyCommand() {
  m_trigger_keep.Step();
  switch (m_motor_control_mode) {
    case MOTOR_CONTROL_POSITION:
      ApplySetPoint();
      break;
    case MOTOR_CONTROL_TORQUE:
      if (m_hw_ports.jnt_trq_cmd.read(m_jnt_trq_cmd, false) == RTT::NewData) {
        if (m_hardware_receive_torque_cmd.ready() && !m_hardware_receive_torque_cmd.get()) {
          m_hardware_receive_torque_cmd.set(true);
        }
        m_axis_group.SetMotorTrq(m_jnt_trq_cmd);
      }
      m_axis_group.ZeroMotorFeedForwardTrq();
      // The position target follows the drive while it is torque controlled, so that a
      // switch back to position control holds where the arm is instead of moving it to
      // the target from before.
      m_axis_group.HoldPosition();
      break;
    default:
      break;
  }
}

void HardwareComponent::ApplySetPoint() {
  RTT::InputPort<JntPosCmd>& source = ForceControlOn() ? m_hw_ports.fc_jnt_pos_cmd : m_hw_ports.jnt_pos_cmd;
  if (source.read(m_set_point, false) != RTT::NewData) {
    m_rcv_pos_cmd_flag = false;
    if (m_miss_count <= 199) ++m_miss_count;
    if (m_miss_count > 100) m_is_hardware_idle = true;
    m_control_info.set_point_missed = true;
    return;
  }
  m_miss_count = 0;
  m_is_hardware_idle = false;
  m_rcv_pos_cmd_flag = true;
  m_trigger_keep.Keep(m_set_point.second);

  const std::size_t n = m_motor_num;
  const std::vector<double>& values = m_set_point.first;
  // A set-point without a position per axis, or with a position that is not a number,
  // is not applied: the drives keep the last command.
  bool usable = values.size() >= n;
  for (std::size_t i = 0; usable && i < n; ++i) usable = std::isfinite(values[i]);
  for (std::size_t i = 0; usable && i < n; ++i) {
    m_cmd_pos[i] = values[i];
    m_control_info.jnt_pos_cmd[i] = values[i];
    m_ff_trq[i] = n + i < values.size() ? FeedForwardOf(values[n + i]) : 0;
  }
  for (const boost::shared_ptr<Planning::Trigger>& trigger : m_set_point.second) {
    if (trigger && trigger->action) trigger->action();
  }
  if (!usable) return;
  m_axis_group.SetJntPosCmd(m_cmd_pos, m_motor_cmd);
  m_axis_group.SetMotorFeedforwardTrq(m_ff_trq);
  for (std::size_t i = 0; i < n; ++i) {
    m_control_info.servo_pos_cmd[i] = m_motor_cmd[i];
    m_control_info.servo_trq_feedforward[i] = m_ff_trq[i];
  }
}

void HardwareComponent::testSetPos(double position) {
  const std::vector<double> joints(6, position);
  std::vector<int32_t> counts(6, 0);
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  m_axis_group.SetJntPosCmd(joints, counts);
}
