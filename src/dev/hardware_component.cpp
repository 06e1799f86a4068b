// HardwareComponent: interface, construction and configuration.
#include "dev/hardware_component.h"

#include <glog/logging.h>

#include <cmath>
#include <rtt/Activity.hpp>
#include <rtt/os/threads.hpp>

#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "compiler/symbol_table.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/track_para_manager.h"
#include "util/helper/peer_binding.h"
#include "util/helper/robot_model_helper.h"
#include "vos_entry/cmd_line.h"

using util::helper::BindAttribute;

namespace {

// The network description's file name, one process-wide text.
const std::string& EniFileName() {
  // A function-local static is built on first use, so the name is valid even when another file's
  // static initialiser asks for it first, and the returned reference stays usable until the
  // process's statics are destroyed.
  static const std::string name("dev_eni.xml");
  return name;
}

}  // namespace

// Construction sets up the component's interface and its thread; axes, buffers and the bus link
// wait for configureHook, because they depend on peers and on the robot type. The two gateway
// parameter objects are held as shared pointers, so SizeBuffers later reads their values as they
// stand at configuration.
HardwareComponent::HardwareComponent(const std::string& name, SymbolTable* system_variables, SymbolTable* second,
                                     double period)
    : RTT::TaskContext(name),
      m_symbols(system_variables),
      m_second_table(second),
      m_period(period),
      m_pio_para(ProfinetParaManager::Instance()->GetProfinetIOParams()),
      m_eip_para(EthernetIpParaManager::Instance()->GetEthernetIpIOParams()),
      m_hardware_update_time(kHardwareTimeRingCapacity),
      m_safety_in(32, false),
      m_safety_out(32, false) {
  m_hw_ports.AddTo(*this, false);

  // Attributes are registered by reference to the members, so a peer that binds one sees the
  // member's current value and can write it. The members must therefore stay at a fixed address
  // for the life of the component.
  addAttribute("rcv_pos_cmd_flag", m_rcv_pos_cmd_flag);
  addAttribute("motor_control_mode", m_motor_control_mode);
  addAttribute("error_code", m_error_code);
  addAttribute("error_arg_list", m_error_arg_list);
  addAttribute("motor_num", m_motor_num);
  addAttribute("is_hardware_idle", m_is_hardware_idle);
  addAttribute("PIOInited", m_pio_inited);
  addAttribute("EIOInited", m_eio_inited);
  addAttribute("hardware_update_time", m_hardware_update_time);
  addAttribute("is_switching_mode", m_is_switching_mode);
  addAttribute("is_qtn4", m_is_qtn4);

  typedef HardwareComponent H;
  // OwnThread queues the call to this component's own execution engine, so a calibration runs
  // between cycles and not alongside updateHook. The operations below take the default, the
  // caller's thread, and so need the image lock for what they share with the cycle.
  addOperation("CalibrateZero", &H::CalibrateZero, this, RTT::OwnThread);
  addOperation("SetOperationMode", &H::SetOperationMode, this);
  addOperation("InitOperationMode", &H::InitOperationMode, this);
  addOperation("ClearAlarm", &H::ClearAlarm, this).doc("Clear Device Alarm");
  addOperation("MotorOn", &H::MotorOn, this).doc("Power On the robot !");
  addOperation("MotorOff", &H::MotorOff, this).doc("Power off the robot!");
  addOperation("CommandMotorOff", &H::CommandMotorOff, this).doc("Power off the robot, not waiting for the drives");
  addOperation("IsTargetRegValid", &H::IsTargetRegValid, this).doc("判断伺服系统位置寄存器是否准备好");
  addOperation("IsTargetFinished", &H::IsTargetFinished, this).doc("Has servomotor reached command value");
  addOperation("WaitForMotorOn", &H::WaitForMotorOn, this).doc("等待电机上电成功");
  addOperation("IsMotorOn", &H::IsMotorOn, this).doc("等待电机上电成功");
  addOperation("IsServoCtrlCmdOk", &H::IsServoCtrlCmdOk, this).doc("判断伺服控制指令是否合法");
  addOperation("CalibrateAxis", &H::CalibrateAxis, this).doc("Calibrate single axis, return encoder offset");
  addOperation("MeasureAxisOffset", &H::MeasureAxisOffset, this).doc("The encoder offset a calibration would take");
  addOperation("RestartEthercatBus", &H::RestartEthercatBus, this).doc("Restart ethercat bus");
  addOperation("SendCommand", &H::SendCommand, this).doc("SendCommand");
  addOperation("IsDevSysNormal", &H::IsDevSysNormal, this).doc("IsDevSysNormal");
  addOperation("GetAlarmInfo", &H::GetAlarmInfo, this).doc("GetAlarmInfo");
  addOperation("GetAlarmListInfo", &H::GetAlarmListInfo, this).doc("GetAlarmListInfo");
  addOperation("AllDevsOperational", &H::AllDevsOperational, this).doc("AllDevsOperational");
  addOperation("InitHardware", &H::InitHardware, this).doc("InitHardware");
  addOperation("GetMotorPos", &H::GetMotorPos, this).doc("GetMotorPos");
  addOperation("IsReadyMotorOn", &H::IsReadyMotorOn, this).doc("IsReadyMotorOn");
  addOperation("GetDevSysState", &H::GetDevSysState, this).doc("GetDevSysState");
  addOperation("ResetEncoderCounter", &H::ResetEncoderCounter, this).doc("ResetEncoderCounter!");
  addOperation("CheckPosWhenMotorOn", &H::CheckPosWhenMotorOn, this);
  addOperation("GetSlaveBridgeDI", &H::GetSlaveBridgeDI, this);
  addOperation("SetSlaveBridgeDO", &H::SetSlaveBridgeDO, this);
  addOperation("ShouldResetEncoder", &H::ShouldResetEncoder, this);
  addOperation("GetJointPosThreshold", &H::GetJointPosThreshold, this);
  addOperation("OutputOperationMode", &H::OutputOperationMode, this);
  addOperation("OutputFSInfo", &H::OutputFSInfo, this);
  addOperation("ShowAlarmInfo", &H::ShowAlarmInfo, this);
  addOperation("OutputRSPLCData", &H::OutputRSPLCData, this);
  addOperation("SetEncoderoffset", &H::SetEncoderoffset, this);
  addOperation("ManualSetSafetyOutput", &H::ManualSetSafetyOutput, this);
  addOperation("testSetPos", &H::testSetPos, this);
  // The public name differs from the method behind it. Peers look operations up by this text, so
  // changing the string breaks them even though the code still compiles.
  addOperation("GetMiniIOList", &H::GetActivatedIOBoard, this);
  addOperation("OpenEcDiagMode", &H::OpenEcDiagMode, this);
  addOperation("SetQTN4MiniAIOSignalType", &H::SetQTN4MiniAIOSignalType, this);
  addOperation("GetSafetyPlcVersion", &H::GetSafetyPlcVersion, this);

  // The period is the same value that configureHook turns into the bus cycle, which keeps the
  // thread and the bus in step. The 2 is a CPU affinity mask: bit 1 is set, which pins the thread
  // to the second CPU. The null runner is replaced by the component's engine when the activity is
  // attached.
  setActivity(new RTT::Activity(ORO_SCHED_RT, RTT::os::HighestPriority, period, 2, 0, "hardware"));
}

// The cycle thread has to be stopped before the devices go, since it works on them. This must
// happen here and not in the base class, whose destructor runs after the members of this class are
// already gone.
HardwareComponent::~HardwareComponent() {
  stop();
  if (getActivity() != nullptr) getActivity()->stop();
  DestroyDevices();
}

// Holding the image lock keeps an operation that works under it from meeting a half-removed
// device. Resetting an empty pointer does nothing, so this also works when the hardware was never
// initialised. The encoders are shared: clearing the list drops this component's references, and
// an encoder held elsewhere lives on.
void HardwareComponent::DestroyDevices() {
  std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
  m_ao_board.reset();
  m_ai_board.reset();
  m_pio.reset();
  m_eip.reset();
  m_safety_plc.reset();
  m_slave_bridge.reset();
  m_encoders.clear();
}

// Reads the controller's attribute, so BindPeers must have bound m_mech_type first. The answer
// decides which attributes and peers are required: force control, the drag component and the
// zero-force controller are asked for with types 1 and 2 alone.
bool HardwareComponent::MechTypeHasWrist() const {
  const int type = m_mech_type.get();
  return type == 1 || type == 2;
}

// The order of the two tests matters: m_force_control_enable is bound just for the wrist types,
// and the short circuit avoids reading it unbound for the others.
bool HardwareComponent::ForceControlOn() const { return MechTypeHasWrist() && m_force_control_enable.get(); }

// --- Configuration ------------------------------------------------------------------------------------

bool HardwareComponent::BindPeers() {
  // The bindings are ordered by need: the robot type must be bound before the first
  // MechTypeHasWrist call below. The first binding that fails ends the configuration.
  RTT::TaskContext* controller = getPeer("RobotController");
  if (!BindAttribute(m_track_enable_state, controller, "is_track_enable", "m_track_enable_state")) return false;
  // The value is copied because the axis count, the servo order and the track axis are all derived
  // from it during configuration and have to agree with one another.
  m_track_enable = m_track_enable_state.get();
  if (!BindAttribute(m_mech_type, controller, "mechType", "m_mech_type")) return false;
  if (MechTypeHasWrist() &&
      !BindAttribute(m_force_control_enable, controller, "force_control_enable", "m_force_control_enable")) {
    return false;
  }
  if (!BindAttribute(m_conveyor_enable_state, controller, "conveyor_enable", "m_conveyor_enable")) return false;
  m_conveyor_enable = m_conveyor_enable_state.get();
  // The first mechanical unit, the robot arm; before any unit is registered, the peer the
  // controller names as its active robot.
  RTT::TaskContext* robot = ChannelControl::Instance()->GetMU(0);
  if (robot == nullptr) {
    RTT::Attribute<std::string> robot_name;
    if (controller != nullptr) robot_name = controller->getAttribute("active_robot_name");
    // An unset name attribute leaves the robot null, and the binding of robot_state below then
    // decides the outcome.
    robot = robot_name.ready() ? getPeer(robot_name.get()) : nullptr;
  }
  if (!BindAttribute(m_rob_state, robot, "robot_state", "m_rob_state")) return false;
  if (MechTypeHasWrist() && !BindAttribute(m_hardware_receive_torque_cmd, getPeer("DragDemoRecur"),
                                           "hardware_receive_torque_cmd", "m_hardware_receive_torque_cmd")) {
    return false;
  }
  return true;
}

// Checks sizes and types without storing a value. BuildAxes relies on it: it dereferences the same
// symbols and indexes the model vectors without testing them again, so a new array used there
// needs its check here.
bool HardwareComponent::ReadSystemVariables(int n) {
  // Every array the axes are built from must hold at least n elements.
  const struct {
    const char* name;
    int type;
  } arrays[] = {{"SYSTEM_MOTOR_ENCODER_RESOLUTION", kTypeInt},
                {"SYSTEM_AXIS_REDUCE_RETIO", kTypeDouble},
                {"SYSTEM_MOTOR_ENCODER_OFFSET", kTypeInt}};
  for (const auto& a : arrays) {
    SymbolRecord* var = m_symbols != nullptr ? m_symbols->GetMemberPtr(a.name) : nullptr;
    if (var == nullptr || rc::params::ElementTypeOf(*var) != a.type || rc::params::ElementCount(*var) < n) {
      LOG(ERROR) << "system variable " << a.name << " is missing or holds fewer than " << n << " values";
      return false;
    }
  }
  const util::helper::RobotModelConfiguration* model = m_model_config;
  if (model == nullptr) {
    LOG(ERROR) << "m_mech_robot_model_helper_ptr is not ready";
    return false;
  }
  // The track axis has no entry in the robot's model. With a track and n = 7 the model must cover
  // 6 joints; without a track and n = 6 it must cover all 6.
  const std::size_t need = static_cast<std::size_t>(std::min(n, m_track_enable ? 6 : n));
  // The three coupling factors are required whatever the axis count, while the ballscrew data is
  // demanded for type 10 alone, the one type for which BuildAxes reads it.
  if (model->joint_calibrate_angle.size() < need || model->joint_encoder_resolution.size() < need ||
      model->motor_rated_torque.size() < need || model->motor_max_speed.size() < need ||
      model->couple_factor.size() < 3 ||
      (m_mech_type.get() == 10 &&
       (model->ballscrew_helical_pitch.size() < need || model->ballscrew_max_speed.size() < need))) {
    LOG(ERROR) << "robot model parameters hold fewer than " << need << " joints";
    return false;
  }
  if (m_track_enable && n != 7) {
    LOG(ERROR) << "a robot track needs a six-axis arm (7 axes), not " << n << " axes";
    return false;
  }
  return true;
}

// Runs after ReadSystemVariables has accepted n. Axes are appended to the group first and the
// per-axis lists are handed over afterwards; a list the group refuses is logged and building goes
// on.
bool HardwareComponent::BuildAxes(int n) {
  using rc::params::DoubleOf;
  using rc::params::IntOf;
  const SymbolRecord& resolution = *m_symbols->GetMemberPtr("SYSTEM_MOTOR_ENCODER_RESOLUTION");
  const SymbolRecord& ratio = *m_symbols->GetMemberPtr("SYSTEM_AXIS_REDUCE_RETIO");
  const SymbolRecord& offset = *m_symbols->GetMemberPtr("SYSTEM_MOTOR_ENCODER_OFFSET");
  const util::helper::RobotModelConfiguration& model = *m_model_config;
  const TrackConfigInfo& track = TrackParaManager::Instance()->GetTrackParams();
  // The track is the last axis, index 6 of 7. Without a track the value -1 matches no index, so
  // the comparisons below need no separate flag.
  const int track_axis = m_track_enable ? n - 1 : -1;
  // Model values of a joint; the track axis (the last) has none in the robot's file.
  auto model_at = [&](const std::vector<double>& values, int i, double fallback) {
    return i == track_axis || i >= static_cast<int>(values.size()) ? fallback : values[i];
  };

  // In-position tolerance: 1/64 motor turn, in counts.
  m_in_position_tolerance.assign(48, 0);
  // Integer division: 131072 counts per turn give 2048, and a resolution below 64 gives 0. The
  // list has a fixed 48 entries, so those past n stay 0 and n must not exceed 48.
  for (int i = 0; i < n; ++i) m_in_position_tolerance[i] = IntOf(resolution, i) / 64;

  m_joint_pos_threshold.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const bool linear = i == 6 || (m_mech_type.get() == 12 && i == 3);
    const double r = DoubleOf(ratio, i);
    const double res = IntOf(resolution, i);
    const double turn = linear ? 1.0 : 2.0 * M_PI;
    // Converts the count tolerance just computed to the joint side. With ratio 100, resolution
    // 131072 and tolerance 2048, a rotary joint gets 2π / 100 / 131072 * 2048, about 0.00098 rad;
    // a linear axis with the same numbers gets 0.00015625 in its own length unit. The absolute
    // value drops the ratio's sign, which stands for direction, and a zero ratio or resolution
    // yields 0 instead of a division by zero.
    m_joint_pos_threshold[i] = r != 0.0 && res != 0.0 ? std::fabs(turn / r / res * m_in_position_tolerance[i]) : 0.0;
  }

  std::vector<double> calibrate(n, 0.0), pitch(n, 0.0), max_speed(n, 0.0);
  std::vector<int32_t> offsets(n, 0), motor_max(n, 0), encoder_resolution(n, 0);
  for (int i = 0; i < n; ++i) {
    calibrate[i] = model_at(model.joint_calibrate_angle, i, 0.0);
    // Other types keep the zeros from the vectors' construction, as their model files are not
    // required to hold ballscrew data.
    if (m_mech_type.get() == 10) {
      pitch[i] = model_at(model.ballscrew_helical_pitch, i, 0.0);
      max_speed[i] = model_at(model.ballscrew_max_speed, i, 0.0);
    }
    offsets[i] = IntOf(offset, i);
    if (i == track_axis) {
      LOG(WARNING) << "获取导轨最大速度";
      // Scaled before the cast so that fractions survive: 1.5 becomes 1500, where casting first
      // would give 1000.
      motor_max[i] = static_cast<int32_t>(track.max_speed * 1000);
      encoder_resolution[i] = static_cast<int32_t>(track.encoder_resolution);
    } else {
      // Direct indexing is within bounds because the track axis took the other branch and the
      // model was checked to cover the remaining joints.
      motor_max[i] = static_cast<int32_t>(model.motor_max_speed[i]);
      encoder_resolution[i] = model.joint_encoder_resolution[i];
    }
  }
  m_axis_group.m_coupling_factor = {model.couple_factor[0], model.couple_factor[1], model.couple_factor[2]};
  LOG(INFO) << "couple factors = " << model.couple_factor[0] << "," << model.couple_factor[1] << ","
            << model.couple_factor[2];

  // Maps axis index to servo position on the bus. With a track, the track drive comes first on the
  // bus but last among the axes: axis 0 is at position 2 and axis 6 at position 1.
  m_servo_slave_map = m_track_enable ? std::vector<int>{2, 3, 4, 5, 6, 7, 1} : std::vector<int>{1, 2, 3, 4, 5, 6};
  m_axis_group.SetRobotType(m_mech_type.get());
  for (int j = 0; j < n; ++j) {
    // Axes beyond the map fall back to their own order, so axis 6 without a track gets position 7.
    // The servo is then addressed as 1000 plus the position: 1007 here, or 1001 for a track.
    const int position = j < static_cast<int>(m_servo_slave_map.size()) ? m_servo_slave_map[j] : j + 1;
    const double r = DoubleOf(ratio, j);
    Transmission transmission;
    // The signed ratio is split into size and direction: -100 becomes ratio 100 with direction -1,
    // and 0 counts as forward.
    transmission.reduction_ratio = std::fabs(r);
    transmission.ratio_divisor = 1.0;
    transmission.direction = r < 0 ? -1.0 : 1.0;
    MotorInfo motor;
    // The track has no rated torque in the model, and index 6 could lie past the end of a
    // six-joint list, hence the fixed 1.0.
    motor.rated_torque = j == track_axis ? 1.0 : model.motor_rated_torque[j];
    // This resolution comes from the system variables. The one given to SetEncoderResolution below
    // comes from the robot model or the track parameters, so the two are separate settings and may
    // differ.
    motor.encoder_resolution = IntOf(resolution, j);
    motor.model = "TSXXX";
    m_axis_group.AddAxis(Axis(ServoInstance(static_cast<uint16_t>(1000 + position)), transmission, motor,
                              "robot_axis_" + std::to_string(j), j == track_axis ? kTrackAxis : kArmJoint));
  }
  // The setters follow the loop because each list carries one entry per axis and is matched
  // against the axes already added.
  if (!m_axis_group.SetTransBallscrewHelicalPitch(pitch)) {
    LOG(ERROR) << "v_trans_ballscrew_helical_pitch size not equal to m_axis_group";
  }
  if (!m_axis_group.SetTransBallscrewMaxSpeed(max_speed)) {
    LOG(ERROR) << "v_trans_ballscrew_max_speed size not equal to m_axis_group";
  }
  if (!m_axis_group.SetJointCalibrateAngle(calibrate)) LOG(ERROR) << "v_calibrate_angle size not equal to m_axis_group";
  if (!m_axis_group.SetEncoderResolution(encoder_resolution)) {
    LOG(ERROR) << "v_encoderResolution size not equal to m_axis_group";
  }
  if (!m_axis_group.SetMotorMaxValue(motor_max)) LOG(ERROR) << "v_motor_max_value size not equal to m_axis_group";
  // This setter reports success as 0, unlike the bool setters around it, so the test is the other
  // way round.
  if (m_axis_group.SetEncoderOffsets(offsets) != 0) LOG(ERROR) << "v_encoder_offset size not equal to m_axis_group";
  m_axis_group.m_track_enabled = m_track_enable ? 1 : 0;
  m_axis_group.SetAxisControlPeriod(m_period);
  return true;
}

// Gives the buffers and port samples their working size before the cycle starts. A port's data
// sample lets the connection reserve storage up front, so that writes of the same size from the
// real-time thread need no allocation. A buffer whose length changes here must have its sample
// changed with it.
void HardwareComponent::SizeBuffers(int n) {
  const std::vector<double> zeros(n, 0.0);
  m_hw_ports.jnt_actual_pos.setDataSample(zeros);
  m_hw_ports.jnt_actual_vel.setDataSample(zeros);
  m_hw_ports.jnt_actual_trq.setDataSample(zeros);

  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  // One board is left out of the product: 3 boards of 16 inputs give 32 bits, and a single board
  // gives 0. With no board the product is negative and is raised to 0. The images below add 64
  // bits to this, so 32 becomes 96.
  m_digital_in_bits = std::max(0, (io->di_board_num - 1) * io->di_num_per_board);
  m_digital_out_bits = std::max(0, (io->do_board_num - 1) * io->do_num_per_board);
  m_digital_in.assign(m_digital_in_bits + 64, false);
  m_digital_out.assign(m_digital_out_bits + 64, false);
  m_hw_ports.di_bits.setDataSample(m_digital_in);
  m_digital_words.assign(std::max(0, io->digital_io_board_num) + 3, 0);

  // The Profinet buffers exist just for work mode 1, whereas EtherNet/IP below depends on its
  // enable flag alone. When a gateway is off its buffers stay empty and its port gets no sample.
  if (m_pio_para->enable != 0 && m_pio_para->work_mode == 1) {
    m_pio_in.assign(std::max(0, m_pio_para->recv_byte_num), 0);
    m_pio_out.assign(std::max(0, m_pio_para->send_byte_num), 0);
    m_hw_ports.pdi.setDataSample(m_pio_in);
    // Reserved but not filled: the buffer starts empty, and taking in up to send_byte_num bytes
    // later needs no allocation.
    m_pio_received.reserve(std::max(0, m_pio_para->send_byte_num));
  }
  if (m_eip_para->enable != 0) {
    m_eip_in.assign(std::max(0, m_eip_para->recv_byte_num), 0);
    m_eip_out.assign(std::max(0, m_eip_para->send_byte_num), 0);
    m_hw_ports.eip_di.setDataSample(m_eip_in);
    m_eip_received.reserve(std::max(0, m_eip_para->send_byte_num));
  }

  m_mini_signal_type = m_symbols->GetMemberPtrByName("QTN4_MINI_AIO_CHANEL_SIGNALTYPE");
  // Both calls come before the analog buffers because the channel counts in m_ect_aio determine
  // their length: 4 output channels give 12 values, and none still leaves 8.
  GetEctAIOParaFromDB();
  SetEctAIOPara();
  m_analog_out.assign(8 + m_ect_aio.output_channels, 0.0);
  m_analog_in.assign(8 + m_ect_aio.input_channels, 0.0);
  m_hw_ports.ai.setDataSample(m_analog_in);

  if (m_conveyor_enable) {
    m_conveyor_pos.assign(1, 0);
    m_hw_ports.outer_conveyor_pos.setDataSample(m_conveyor_pos);
  }

  m_motor_pos.assign(n, 0);
  m_jnt_pos.assign(n, 0.0);
  m_jnt_vel.assign(n, 0.0);
  m_jnt_trq.assign(n, 0.0);
  m_jnt_trq_cmd.assign(n, 0.0);
  m_jnt_following_err.assign(n, 0.0);
  m_motor_trq.assign(n, 0);
  m_motor_following_err.assign(n, 0);
  m_cmd_pos.assign(n, 0.0);
  m_ff_trq.assign(n, 0);
  m_motor_cmd.assign(n, 0);
  // Two values per axis, so 12 for a six-axis arm. The reserve below lets up to 64 entries be
  // stored without an allocation in the cycle.
  m_set_point.first.assign(2 * n, 0.0);
  m_set_point.second.reserve(64);
  // Resized before it becomes the port's sample, since the sample passes on the size it has at
  // that moment. The force record below follows the same order.
  m_control_info.Resize(n);
  m_hw_ports.jntpos_control_info.setDataSample(m_control_info);
  m_force_info.ft.assign(6, 0.0);
  m_hw_ports.force_sensor_info.setDataSample(m_force_info);
  m_hw_ports.safety_di.setDataSample(m_safety_in);
}

// Each step feeds the next: the peers give type and track, these give the axis count, the checked
// variables give the axes, and the count sizes the buffers and the bus settings. Returning false
// leaves the component unconfigured.
bool HardwareComponent::configureHook() {
  if (!BindPeers()) return false;
  const int n = GetRobotTotalAxis(m_mech_type.get(), m_track_enable);
  LOG(INFO) << "axis num = " << n;
  if (!ReadSystemVariables(n)) return false;
  // Axes are appended, so a second pass would double them. The refusal also applies after an
  // attempt that built the axes and then failed in InitSlaveActivity.
  if (m_axis_group.Size() != 0) {
    LOG(ERROR) << "HardwareComponent is configured already";
    return false;
  }
  SymbolRecord* servo_type = m_symbols->GetMemberPtr("SERVO_COM_TYPE");
  LOG(INFO) << "servoComType:" << (servo_type != nullptr ? rc::params::StringOf(*servo_type) : std::string());
  LOG(INFO) << "interpPeriod = " << m_period * 1000.0 << " ms";
  BuildAxes(n);
  m_motor_num = static_cast<unsigned>(n);
  SizeBuffers(n);

  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  // Seconds to whole microseconds: a period of 0.004 gives 4000.
  m_bus.cycle_us = static_cast<unsigned>(m_period * 1000000.0);
  m_bus.adapter = kAdapterI8254x;
  m_bus.adapter_instance = 2;
  m_bus.link_mode = 1;
  m_bus.log_level = 3;
  m_bus.config_kind = eCnfType_Filename;
  m_bus.eni_file = EniFileName();
  m_bus.name_limit = 256;
  m_bus.dcm_mode = eDcmMode_BusShift;
  m_bus.axis_count = n;
  m_bus.io_board_count = io->digital_io_board_num;
  m_bus.timing = CmdLine::GetInstance()->GetSetPara()->ecat_perf;
  LOG(INFO) << "bus_type = " << 0 << m_bus.cycle_us << ","
            << "io_board_num = " << m_bus.io_board_count;

  // Creates the link object with the settings gathered above; the network description, its name
  // limit and the clock mode are not passed here but stay in m_bus for start-up.
  m_link.reset(new HardwareCommunication(m_bus.adapter, m_bus.adapter_instance, m_bus.link_mode, m_bus.cycle_us,
                                         m_bus.log_level, m_bus.timing));
  // Registered before the bus is started so that it is in place when the slaves reach PREOP.
  // Capturing this is sound because the component owns the link.
  m_link->SetPreOPHandler([this] { OnPreOPHandler(); });

  if (!InitSlaveActivity()) {
    LOG(ERROR) << "Init slave activity failed";
    return false;
  }
  return true;
}

// Stores raw pointers to activities that the peers own. The peers must already have their final
// activity and must outlive the cycle; replacing an activity afterwards would leave a dangling
// pointer here.
bool HardwareComponent::InitSlaveActivity() {
  const struct {
    const char* peer;
    const char* failure;
  } slaves[] = {{"MotionPlanner", "Get MotionPlanner activity failed"},
                {"LoadIdentifyComponent", "Get LoadIdentifyComponent activity failed"},
                {"DynamicIdentifyComponent", "Get DynamicIdentifyComponent activity failed"},
                {"ZeroForceController", "Get ZeroForceController activity failed"}};
  // The wrist-only peer stands last in the table, so shortening the count skips it and its slot 3
  // stays null. A peer added for every type has to go before it, and the slots and counts must
  // move with it.
  const int count = MechTypeHasWrist() ? 4 : 3;
  for (int k = 0; k < count; ++k) {
    RTT::TaskContext* peer = getPeer(slaves[k].peer);
    m_slave_activities[k] = peer != nullptr ? peer->getActivity() : nullptr;
    if (m_slave_activities[k] == nullptr) {
      LOG(ERROR) << slaves[k].failure;
      return false;
    }
  }
  m_interpolator_activity = SteppedInterpolator(*this);
  if (MechTypeHasWrist() && m_force_control_enable.get()) {
    RTT::TaskContext* fc = util::helper::PeerAt(this, "MotionTask", "ForceControlComponent");
    // Slot 4 is fixed for force control, whatever the count above was, and stays null when force
    // control is off.
    m_slave_activities[4] = fc != nullptr ? fc->getActivity() : nullptr;
    // A FATAL log ends the process, so unlike the peers above a missing force controller does not
    // come back as a failed configuration.
    if (m_slave_activities[4] == nullptr) LOG(FATAL) << "Get ForceControlComponent Activity failed";
  }
  return true;
}
