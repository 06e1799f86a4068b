// RobotController: deployment of the components, their peer links, port connections and
// configuration, the start sequence and the orderly stop.
//
// A component joins the start-up by its construction in DeployComponent below, in the
// row of its name; every link, connection, configure and start that names it is already
// in place and runs as soon as it is deployed.
#include <glog/logging.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <rtt/OperationCaller.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "alarm/alarm_manager.h"
#include "alarm/system_monitor.h"
#include "IO/digital_io_manager/digital_io_manager.h"
#include "IO/fieldbus_io/gateway_io_manager.h"
#include "IO/fieldbus_io/serial_pio_manager.h"
#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "channel/robot/channel_control.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/program/interrupt_component.h"
#include "channel/task/motion_task.h"
#include "channel/system_variables.h"
#include "channel/task/task_manager.h"
#include "channel/robot/robot.h"
#include "channel/task/task.h"
#include "channel/zero_force/zero_force_controller.h"
#include "channel/drag_teach/drag_demo_recur.h"
#include "channel/identification/dynamic_identify_component.h"
#include "channel/identification/load_identify_component.h"
#include "channel/lead_through/drag_replay_time_based.h"
#include "channel/supervision/safe_speed_limitation.h"
#include "channel/controller/robot_controller.h"
#include "command/command.h"
#include "compiler/symbol_record.h"
#include "safety/operator_stops.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "conveyor/conveyor_manager.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/modbus_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/task_para_manager.h"
#include "database/repair_tk/db_startup.h"
#include "dev/hardware_component.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "dev/simulated_hardware.h"
#include "network/robot_server.h"
#include "network/socket_manager.h"
#include "robot_param_mgr/robot_param_manager.h"
#include "ros_interface/interpolator.h"
#include "ros_interface/simplemessage_server.h"
#include "ros_interface/trajectory_segment_manager.h"
#include "safety/safety_plc_manager.h"
#include "diagnose/diagnose_component.h"
#include "util/helper/peer_binding.h"
#include "util/helper/robot_model_helper.h"
#include "util/net/net_config.h"
#include "vos_entry/cmd_line.h"

using util::helper::BindAttribute;
using util::helper::BindOperation;

namespace {

// Robot states: a fault (the hardware stops its cycle in it), motors off and on.
constexpr int kRobotStateError = 5;
constexpr int kRobotStateMotorOff = 1;
constexpr int kRobotStateMotorOn = 2;
// "70001": the robot runs on the default parameter set (module 2, error level).
constexpr const char* kDefaultParamsAlarm = "70001";
// Settings of the controller database that did not load at the start (argument: which).
constexpr const char* kSettingsNotLoadedAlarm = "10079";
constexpr ALARM_SOURCE kHardwareAlarmSource = ALARM_SOURCE_CONTROLLER;
// Notification of a control mode change to the pendant.
constexpr unsigned short kControlModeNotification = 8;
constexpr unsigned short kControlModeArgument = 4;

// What the signal monitor's home output counts: the joints of unit 0's motion group and
// the active unit's robot type.
IOSignalMonitor::ArmAxes ArmAxesOfUnit0() {
  IOSignalMonitor::ArmAxes axes;
  MechanicalUnit* unit0 = ChannelControl::Instance()->GetMU(0);
  if (unit0 != nullptr && unit0->GetMechGroupModel() != nullptr) {
    axes.group_joints = static_cast<int>(unit0->GetMechGroupModel()->m_total_joint_num);
  }
  MechanicalUnit* active = ChannelControl::Instance()->GetActiveMU();
  if (active != nullptr && active->GetRobotModel() != nullptr) {
    axes.robot_type = static_cast<int>(active->GetRobotModel()->m_mech_unit_type);
  }
  return axes;
}

// A TCP port from the environment variable `name` (0 to 65535; 0: any free port, which
// the log names), else `standard`.
int PortSetting(const char* name, int standard) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return standard;
  char* end = nullptr;
  errno = 0;
  const long port = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || port < 0 || port > 65535) {
    LOG(WARNING) << name << "=" << text << " is no TCP port: " << standard << " is used";
    return standard;
  }
  return static_cast<int>(port);
}

}  // namespace

// --- deployment --------------------------------------------------------------------------

void RobotController::Deploy(Component c, RTT::TaskContext* component, bool owned) {
  m_components[c] = component;
  if (owned) m_owned.emplace_back(component);
}

void RobotController::DeployDiagnostics() {
  MechanicalUnit* unit0 = ChannelControl::Instance()->GetMU(0);
  Deploy(kDiagnoseComponent,
         new Diagnose::DiagnoseComponent(ComponentName(kDiagnoseComponent), m_active_robot_name, m_track_enable,
                                         channel::SystemVariableOr("VREP_IP", std::string("127.0.0.1")),
                                         channel::SystemVariableOr("VREP_PORT", 19997),
                                         m_control_period,
                                         unit0 != nullptr ? unit0->GetMuJointNum() : std::vector<unsigned int>(),
                                         m_alarms));
}

bool RobotController::ForFourAxisFamily() const { return m_mech_type >= 9 && m_mech_type <= 12; }

void RobotController::DeployComponent() {
  TaskManager* task_manager = TaskManager::GetUniqueInstance();
  Deploy(kTaskManager, task_manager, false);
  Deploy(kInterruptComponent, new InterruptComponent(ComponentName(kInterruptComponent), m_control_period));
  MotionTask* motion_task = new MotionTask(ComponentName(kMotionTask), g_system_variable_table, nullptr, m_alarms);
  task_manager->SetMotionTask(motion_task);  // the task manager owns it
  Deploy(kMotionTask, motion_task, false);
  Deploy(kDigitalIOManager,
         new DigitalManager(ComponentName(kDigitalIOManager), m_io_config_para, m_control_period, m_alarms));
  const int profinet_mode = m_profinet_io_para ? m_profinet_io_para->work_mode : 0;
  if (profinet_mode == 0) {
    LOG(INFO) << "Create Serial Profinet IO Manager";
    Deploy(kProfinetIOManager, new SerialPIOManager(ComponentName(kProfinetIOManager), m_profinet_io_para, m_alarms));
  } else if (profinet_mode == 1) {
    LOG(INFO) << "Create Profinet IO Manager";
    Deploy(kProfinetIOManager,
           new EthercatPIOManager(ComponentName(kProfinetIOManager), m_profinet_io_para, m_alarms));
  } else {
    Fatal("Unsupport Profinet IO WorkMode[" + std::to_string(profinet_mode) + "]");
  }
  LOG(INFO) << "Create Ethernet Ip Manager";
  Deploy(kEthernetIpManager,
         new EthernetIpManager(ComponentName(kEthernetIpManager), m_ethernet_ip_io_para, m_alarms));
  IOSignalMonitor* io_monitor = new IOSignalMonitor(ComponentName(kIOSignalMonitor), m_control_period, m_alarms);
  io_monitor->SetArmAxesSource(&ArmAxesOfUnit0);
  Deploy(kIOSignalMonitor, io_monitor);
  Deploy(kSystemMonitor, new SystemMonitor(ComponentName(kSystemMonitor), m_control_period, m_alarms));
  if (m_simu_mode) {
    Deploy(kHardware,
           new SimulatedHardware(ComponentName(kHardware), g_system_variable_table, nullptr, m_control_period));
  } else {
    HardwareComponent* hardware =
        new HardwareComponent(ComponentName(kHardware), g_system_variable_table, nullptr, m_control_period);
    if (m_mech_robot_model_helper_ptr[0]) {
      hardware->SetRobotModelConfig(&m_mech_robot_model_helper_ptr[0]->GetRobotModelCfgParam());
    }
    Deploy(kHardware, hardware);
  }
  Deploy(kSafetyPLCManager, new SafetyPLCManager(ComponentName(kSafetyPLCManager), m_teach_pendant_enable,
                                                  m_control_period, m_alarms));
  DeployDiagnostics();
  Deploy(kLoadIdentifyComponent,
         new LoadIdentifyComponent(ComponentName(kLoadIdentifyComponent), m_motor_num, m_control_period, m_alarms));
  DynamicIdentifyComponent* dynamic_ident = new DynamicIdentifyComponent(
      ComponentName(kDynamicIdentifyComponent), m_motor_num, m_control_period, nullptr, m_alarms);
  if (m_mech_robot_model_helper_ptr[0]) {
    dynamic_ident->SetRobotModelConfig(m_mech_robot_model_helper_ptr[0]->GetRobotModelCfgParam());
  }
  Deploy(kDynamicIdentifyComponent, dynamic_ident);
  if (!ForFourAxisFamily()) {
    Deploy(kZeroForceController, new ZeroForceController(ComponentName(kZeroForceController), m_motor_num,
                                                         m_control_period, m_zero_force_para, m_alarms));
    Deploy(kDragDemoRecur, new DragDemoRecur(ComponentName(kDragDemoRecur), m_control_period));
  }
  Deploy(kSafeSpeedLimitation,
         new SafeSpeedLimitation(ComponentName(kSafeSpeedLimitation), m_control_period, m_alarms));
  MechanicalUnit* unit0_mu = ChannelControl::Instance()->GetMU(0);
  if (!ForFourAxisFamily() && unit0_mu != nullptr && unit0_mu->GetMechGroupModel() != nullptr) {
    Model::MechGroupModel* group = unit0_mu->GetMechGroupModel();
    // The arm is the group's second unit model when a track carries it.
    const int arm_index = group->m_models.size() >= 2 ? 1 : 0;
    Deploy(kDragReplayTimeBased, new DragReplayTimeBased(ComponentName(kDragReplayTimeBased), group,
                                                         unit0_mu->GetMechGroupCoord(), m_control_period,
                                                         arm_index, m_alarms));
  }
  Robot* unit0 = dynamic_cast<Robot*>(ChannelControl::Instance()->GetMU(0));
  if (unit0 != nullptr && unit0->GetRobotModel() != nullptr) {
    SimpleMessageServer* server = new SimpleMessageServer(ComponentName(kSimpleMessageServer), unit0, m_alarms);
    server->SetPorts(PortSetting("VARNOS_ROS_MOTION_PORT", SimpleMessageServer::kMotionPort),
                     PortSetting("VARNOS_ROS_STATE_PORT", SimpleMessageServer::kStatePort));
    Deploy(kSimpleMessageServer, server);
    Deploy(kTrajectorySegmentManager,
           new TrajectorySegmentManager(ComponentName(kTrajectorySegmentManager), unit0->GetRobotModel()));
    Interpolator* interpolator = new Interpolator(ComponentName(kInterpolator), unit0, m_alarms);
    // Stepped by the hardware's cycle, once per control period, just before the hardware
    // takes its set-point (the hardware finds it as its peer).
    interpolator->setActivity(new RTT::extras::SlaveActivity(m_control_period));
    Deploy(kInterpolator, interpolator);
  } else {
    LOG(ERROR) << "No robot unit: the trajectory streaming components are not deployed";
  }
}

// --- peer wiring and configuration -------------------------------------------------------

void RobotController::Link(RTT::TaskContext* a, RTT::TaskContext* b, const char* fatal) {
  if (a == nullptr || b == nullptr) return;
  if (!a->connectPeers(b) && fatal != nullptr) Fatal(fatal);
}

void RobotController::Link(Component a, Component b, const char* fatal) {
  Link(m_components[a], m_components[b], fatal);
}

void RobotController::Connect(Component from, const char* out, Component to, const char* in) {
  RTT::TaskContext* a = m_components[from];
  RTT::TaskContext* b = m_components[to];
  RTT::base::PortInterface* output = a != nullptr ? a->getPort(out) : nullptr;
  RTT::base::PortInterface* input = b != nullptr ? b->getPort(in) : nullptr;
  if (output != nullptr && input != nullptr) output->connectTo(input);
}

void RobotController::ConfigureIf(Component c) {
  if (m_components[c] != nullptr) m_components[c]->configure();
}

RTT::TaskContext* RobotController::PeerOfMotionTask(const char* name) const {
  return util::helper::PeerAt(m_components[kMotionTask], name);
}

bool RobotController::configureHook() {
  const bool arm_with_wrist = !ForFourAxisFamily();
  // Simple-message chain.
  Link(kSimpleMessageServer, kHardware);
  Link(kSimpleMessageServer, kMotionTask);
  Link(kSimpleMessageServer, kTrajectorySegmentManager);
  Link(kSimpleMessageServer, kInterpolator);
  Link(kTrajectorySegmentManager, kInterpolator);
  Link(kInterpolator, kMotionTask);
  Connect(kSimpleMessageServer, "traj_pt_cmd", kTrajectorySegmentManager, "traj_pt_in");
  Connect(kTrajectorySegmentManager, "traj_seg_out", kInterpolator, "traj_seg_in");
  Connect(kInterpolator, "joint_cmd_out", kHardware, "jnt_pos_cmd");
  Connect(kHardware, "jnt_actual_pos", kTrajectorySegmentManager, "jnt_pos_in");
  Connect(kHardware, "jnt_actual_pos", kInterpolator, "jnt_pos_in");
  if (arm_with_wrist) {
    Link(kSimpleMessageServer, kZeroForceController, "simple message server can't connect m_zero_force_controller");
  }
  Link(kSimpleMessageServer, kIOSignalMonitor, "simple message server can't connect m_io_signal_monitor");
  Link(this, m_components[kSimpleMessageServer], nullptr);
  Connect(kHardware, "jnt_actual_pos", kSimpleMessageServer, "jnt_pos_in");
  if (arm_with_wrist) Connect(kHardware, "jnt_actual_pos", kDragReplayTimeBased, "jnt_pos_in");
  Connect(kHardware, "jnt_actual_vel", kSimpleMessageServer, "jnt_vel_in");
  if (arm_with_wrist) Connect(kHardware, "jnt_actual_vel", kDragReplayTimeBased, "jnt_vel_in");
  Connect(kHardware, "jnt_actual_trq", kSimpleMessageServer, "jnt_trq_in");
  Connect(kHardware, "jntpos_control_info", kSimpleMessageServer, "jntpos_control_info");

  // Peers of the controller.
  Link(this, m_components[kDigitalIOManager], "Can't connect RobotController-DigitalIOManager");
  Link(this, m_components[kHardware], "Can't connect RobotController-Hardware");
  Link(this, m_components[kTaskManager], "Can't connect RobotController-TaskManager");
  Link(this, m_components[kMotionTask], "Can't connect RobotController-MotionTask");
  Link(this, m_components[kSafetyPLCManager], "Can't connect RobotController-SafetyPLCManager");
  Link(this, m_components[kLoadIdentifyComponent], "Can't connect rc-LoadIdentifyComponent");
  Link(this, m_components[kDynamicIdentifyComponent], "Can't connect rc-DynamicIdentifyComponent");
  Link(this, m_components[kSystemMonitor], nullptr);
  Link(this, m_components[kDiagnoseComponent], nullptr);
  if (arm_with_wrist) {
    Link(this, m_components[kZeroForceController], "Can't connect rc-ZeroForceController");
    Link(this, m_components[kDragDemoRecur], "Can't connect rc-DragDemoRecur");
  }
  Link(this, m_components[kProfinetIOManager], "Can't connect rc-SerialProfinetIOComponent");
  Link(this, m_components[kEthernetIpManager], "Can't connect robot control-EthernetIpManager");
  Link(this, m_components[kIOSignalMonitor], "Can't connect rc-IOSignalMonitor");
  if (arm_with_wrist) Link(this, m_components[kDragReplayTimeBased], "Can't connect rc-DragReplayTimeBased");
  Link(this, m_components[kSafeSpeedLimitation], "Can't connect rc-SafeSpeedLimitation");
  // Components reach the robot unit as the peer named by "active_robot_name": of the
  // controller, or (the system monitor) of their own.
  RTT::TaskContext* unit0 = ChannelControl::Instance()->GetMU(0);
  Link(this, unit0, "Can't connect RobotController-robot");
  Link(m_components[kSystemMonitor], unit0, "Can't connect SystemMonitor-robot");

  // Peers of the hardware.
  for (Component c : {kDigitalIOManager, kSystemMonitor, kTaskManager, kMotionTask, kSafetyPLCManager}) {
    Link(kHardware, c);
  }
  Link(kHardware, kLoadIdentifyComponent, "Can't connect hardware-LoadIdentifyComponent");
  Link(kHardware, kDynamicIdentifyComponent, "Can't connect hardware-DynamicIdentifyComponent");
  if (arm_with_wrist) Link(kHardware, kZeroForceController, "Can't connect hardware-ZeroForceController");
  Link(kHardware, kProfinetIOManager, "Can't connect hardware-SerialProfinetIOComponent");
  Link(kHardware, kEthernetIpManager, "Can't connect hardware-EthernetIpManager");
  Link(kHardware, kIOSignalMonitor, "Can't connect hardware-IOSignalMonitor");
  Link(kHardware, kInterpolator);
  if (arm_with_wrist) {
    Link(kHardware, kDragDemoRecur, "Can't connect hardware-DragDemoRecur");
    Link(kHardware, kDragReplayTimeBased, "Can't connect hardware-DragReplayTimeBased");
  }

  // Peers of the motion task.
  for (Component c : {kTaskManager, kDigitalIOManager, kSystemMonitor, kSafetyPLCManager}) Link(kMotionTask, c);
  Link(kMotionTask, kLoadIdentifyComponent, "Can't connect motiontask-LoadIdentifyComponent");
  Link(kMotionTask, kDynamicIdentifyComponent, "Can't connect motiontask-DynamicIdentifyComponent");
  if (arm_with_wrist) {
    Link(kMotionTask, kZeroForceController, "Can't connect motiontask-ZeroForceController");
    Link(kMotionTask, kDragDemoRecur, "Can't connect motiontask-DragDemoRecur");
    Link(kMotionTask, kDragReplayTimeBased, "Can't connect motiontask-DragReplayTimeBased");
  }
  Link(kMotionTask, kProfinetIOManager, "Can't connect motiontask-ProfinetIOManager");
  Link(kMotionTask, kEthernetIpManager, "Can't connect motiontask-EthernetIpManager");
  Link(kMotionTask, kIOSignalMonitor, "Can't connect motiontask-IOSignalMonitor");
  Link(kMotionTask, kSafeSpeedLimitation, "Can't connect motiontask-SafeSpeedLimitation");

  // I/O peers.
  Link(kSafetyPLCManager, kIOSignalMonitor, "Can't connect SafetyPLCManager-IOSignalMonitor");
  Link(kDigitalIOManager, kIOSignalMonitor, "Can't connect IOManger-IOSignalMonitor");
  Link(kProfinetIOManager, kIOSignalMonitor, "Can't connect ProfinetIO-IOSignalMonitor");
  Link(kEthernetIpManager, kIOSignalMonitor, "Can't connect EthernetIpManager-IOSignalMonitor");

  // System monitor.
  Link(kSystemMonitor, kTaskManager);
  if (arm_with_wrist) {
    Link(kSystemMonitor, kZeroForceController, "Can't connect ZeroForceController-SystemMonitor");
    Link(kDigitalIOManager, kZeroForceController, "Can't connect ZeroForceController-DigitalIOManager");
    Link(kZeroForceController, kSafetyPLCManager, "Can't connect ZeroForceController-SPLC");
  }
  Link(kSystemMonitor, kLoadIdentifyComponent, "Can't connect SystemMonitor-LoadIdentifyComponent");
  Link(kSystemMonitor, kDynamicIdentifyComponent, "Can't connect SystemMonitor-DynamicIdentifyComponent");

  // The motion task builds the motion chain, whose members the next steps reach as its peers.
  ConfigureIf(kMotionTask);
  Link(kInterruptComponent, kIOSignalMonitor);
  Link(kInterruptComponent, kTaskManager);
  RTT::TaskContext* collision = PeerOfMotionTask("CollisionDetectionComponent");
  Link(m_components[kSafetyPLCManager], collision, "Can't connect m_safety_plc_manager-CollisionDetectionComponent");
  Link(this, collision, "Can't connect server-CollisionDetectionComponent");
  // The pendant reaches force control (arm types only) as a peer of the controller.
  RTT::TaskContext* force_control = PeerOfMotionTask("ForceControlComponent");
  if (force_control != nullptr && getPeer(force_control->getName()) == nullptr && !addPeer(force_control)) {
    LOG(ERROR) << "Can't connect server-ForceControlComponent";
  }
  if (arm_with_wrist) {
    Link(kTaskManager, kDragReplayTimeBased, "Can't connect TaskManager-DragReplayTimeBased");
    Link(kTaskManager, kDragDemoRecur, "Can't connect TaskManager-DragDemoRecur");
  }
  Link(kTaskManager, kIOSignalMonitor, "Can't connect TaskManager-IOSignalMonitor");
  if (arm_with_wrist) {
    Link(m_components[kDragDemoRecur], PeerOfMotionTask("PathLookahead"), "Can't connect DragDemoRecur-PathLookahead");
    Link(kDragDemoRecur, kZeroForceController, "Can't connect DragDemoRecur-ZeroForceController");
  }
  Link(kSafeSpeedLimitation, kIOSignalMonitor, "Can't connect SafeSpeedLimitation-IOSignalMonitor");
  if (arm_with_wrist) {
    Link(kDragReplayTimeBased, kIOSignalMonitor, "Can't connect DragReplayTimeBased-IOSignalMonitor");
    Link(kDragReplayTimeBased, kSafetyPLCManager);
  }

  // The slave activities of the hardware cycle are configured before the hardware.
  ConfigureIf(kLoadIdentifyComponent);
  ConfigureIf(kDynamicIdentifyComponent);
  if (arm_with_wrist) ConfigureIf(kZeroForceController);
  for (Component c : {kHardware, kDigitalIOManager, kSystemMonitor, kSafetyPLCManager, kDiagnoseComponent,
                      kProfinetIOManager, kEthernetIpManager, kIOSignalMonitor, kSafeSpeedLimitation}) {
    ConfigureIf(c);
  }
  if (arm_with_wrist) ConfigureIf(kDragReplayTimeBased);

  RTT::TaskContext* hardware = m_components[kHardware];
  if (!BindOperation(m_get_motor_pos_caller, hardware, "GetMotorPos", "m_get_motor_pos_caller") ||
      !BindAttribute(m_rob_state, ChannelControl::Instance()->GetMU(0), "robot_state", "m_rob_state") ||
      !BindAttribute(m_hardware_error_code, hardware, "error_code", "m_hardware_error_code") ||
      !BindAttribute(m_hardware_error_arg_list, hardware, "error_arg_list", "m_hardware_error_arg_list") ||
      !BindAttribute(m_pio_inited, hardware, "PIOInited", "m_pio_inited") ||
      !BindAttribute(m_eio_inited, hardware, "EIOInited", "m_eio_inited")) {
    return false;
  }

  for (Component c : {kSimpleMessageServer, kTrajectorySegmentManager, kInterpolator}) ConfigureIf(c);
  if (arm_with_wrist) ConfigureIf(kDragDemoRecur);
  ConfigureIf(kInterruptComponent);
  for (const boost::shared_ptr<ConveyorExecutor>& conveyor : ConveyorManager::Instance()->GetConveyors()) {
    if (m_components[kHardware] == nullptr || !conveyor->addPeer(m_components[kHardware])) {
      Fatal("Can't connect ConveyorExecutor-HardwareComponent");
    }
    if (!conveyor->configure()) LOG(ERROR) << "ConveyorExecutor [" << conveyor->getName() << "] configure failed";
  }
  // The hand-guiding model's inertia factor: the teaching section of unit 0's parameter file.
  ZeroForceController* zero_force = dynamic_cast<ZeroForceController*>(m_components[kZeroForceController]);
  if (arm_with_wrist && zero_force != nullptr && m_mech_robot_model_helper_ptr[0]) {
    const std::vector<double>& factor = m_mech_robot_model_helper_ptr[0]->GetRobotModelCfgParam().inertial_factor;
    if (!factor.empty()) {
      zero_force->SetInertialFactor(factor.front());
    } else {
      LOG(WARNING) << "No teaching inertial factor: the zero-force controller keeps its own";
    }
  }
  ConfigureIf(kTaskManager);
  InitTaskList();
  StartSdkServer();

  bool blending = false;
  if (!channel::ReadSystemVariable("BLENDING_PATH_STATE", blending)) {
    LOG(ERROR) << "system variable BLENDING_PATH_STATE not found";
    return false;
  }
  InitTrajectory_Blend_limit(blending);
  return true;
}

// The task table outlives the process only while multitasking is on (switching it off
// empties the table), so a table that holds tasks means the controller ran multitasking:
// it is switched on again and the task list built from the table.
void RobotController::InitTaskList() {
  TaskManager* task_manager = dynamic_cast<TaskManager*>(m_components[kTaskManager]);
  if (task_manager == nullptr) return;
  TaskParaManager* table = TaskParaManager::GetInstance();
  bool stored = false;
  if (table->InitTaskTable() == 0) {
    std::lock_guard<std::mutex> lock(TaskParaManager::TableMutex());
    stored = !table->GetTaskTable().empty();
  }
  if (!stored) return;
  task_manager->SetMultiTaskingState(true);
  const int result = task_manager->InitTaskFromDatabase();
  LOG(INFO) << "Multitasking: task list built from the task table (result " << result << ", "
            << task_manager->TaskListSnapshot().size() << " tasks)";
}

// --- start sequence ----------------------------------------------------------------------

// The robot state holds ROBOT_ERROR from here on, and the alarm stays the current error
// the pendant is shown, whatever its level.
void RobotController::EnterFaultState(const std::string& code, ALARM_SOURCE source, const std::string& arg,
                                      ALARM_LEVEL level) {
  m_rob_state.set(kRobotStateError);
  m_alarms->ReportLogInfo(code, source, arg, level, false);
  RTT::TaskContext* monitor = m_components[kSystemMonitor];
  RTT::OperationInterfacePart* part = monitor != nullptr ? monitor->getOperation("HoldFaultAlarm") : nullptr;
  if (part == nullptr || code.empty()) return;
  RTT::OperationCaller<void(const std::string&, int, const std::string&)> hold(part);
  if (hold.ready()) hold(code, source, arg);
}

bool RobotController::StartedPeer(RTT::TaskContext* component, const char* error) {
  if (component == nullptr || !component->start()) {
    if (error != nullptr) LOG(ERROR) << error;
    return false;
  }
  m_started.push_back(component);
  return true;
}

bool RobotController::Started(Component c, const char* error) {
  return m_components[c] == nullptr || StartedPeer(m_components[c], error);
}

void RobotController::ActivateConveyors() {
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  for (const boost::shared_ptr<ConveyorExecutor>& conveyor : ConveyorManager::Instance()->GetConveyors()) {
    ConveyorSymbol state;
    const int id = conveyor->GetConveyorId();
    if (!symbols->GetConveyorState(id, state) || !state.m_activateAfterStart || state.m_active) continue;
    if (state.m_activateHandler && state.m_activateHandler()) {
      symbols->OnConveyorStart(id);
    } else {
      LOG(ERROR) << "Conveyor [" << conveyor->getName() << "] not activated at start";
    }
  }
}

bool RobotController::startHook() {
  util::helper::RobotModelHelper* working = m_mech_robot_model_helper_ptr[0].get();
  if (working != nullptr && working->SaveRobotModelCfgParam() &&
      working->SaveRobotModelCfgParam()->IsDefaultsLoaded()) {
    LOG(ERROR) << "Robot configure file not exist, Please import properly formatted files, and restart the robot.";
    EnterFaultState(kDefaultParamsAlarm, ALARM_SOURCE_PLANNER, "", ALARM_LEVEL_ERROR);
  }
  // What the start did with the controller database: a restore or a repair is told, and
  // so are backups it could not use; a database that cannot be used is a fault, as the
  // default parameter set is.
  rc::db::repair_tk::RaiseControllerDBStartAlarms([this](const rc::db::repair_tk::DBStartAlarm& db_alarm) {
    if (db_alarm.fault) {
      if (db_alarm.code == rc::db::repair_tk::kDBCorruptAlarm) {
        LOG(ERROR) << "Controller database damaged and no usable backup: no program may run";
      } else {
        LOG(ERROR) << "Controller database can't be used (alarm " << db_alarm.code << "): no program may run";
      }
      EnterFaultState(db_alarm.code, db_alarm.source, db_alarm.arg, db_alarm.level);
    } else {
      m_alarms->ReportLogInfo(db_alarm.code, db_alarm.source, db_alarm.arg, db_alarm.level, false);
    }
  });

  // Settings that did not load leave the robot without part of its configuration.
  for (const std::string& failure : m_settings_failures) {
    EnterFaultState(kSettingsNotLoadedAlarm, ALARM_SOURCE_SAFETY, failure, ALARM_LEVEL_MINOR);
  }

  // A hardware failure only puts the robot in the fault state; it is always reported.
  if (Started(kHardware, nullptr)) {
    if (!m_simu_mode) {
      RTT::OperationCaller<int()> init_hardware;
      const bool bound = BindOperation(init_hardware, m_components[kHardware], "InitHardware", "m_init_hardware");
      if (!bound || init_hardware() != 0) {
        LOG(ERROR) << "Init_hardware fails!";
        EnterFaultState(m_hardware_error_code.get(), kHardwareAlarmSource, m_hardware_error_arg_list.get(),
                        ALARM_LEVEL_ERROR);
      }
    }
  } else if (m_components[kHardware] != nullptr) {
    LOG(ERROR) << "Hardware module fails to start";
    EnterFaultState(m_hardware_error_code.get(), kHardwareAlarmSource, "", ALARM_LEVEL_ERROR);
  }

  if (!Started(kDigitalIOManager, "io_manager fails to start")) return false;
  if (!Started(kSystemMonitor, "system_monitor fails to start")) return false;
  if (!m_simu_mode && m_io_config_para && m_io_config_para->safe_plc_enable != 0) {
    LOG(INFO) << "Safety PLC Enabled, will start SafetyPLCManager";
    Started(kSafetyPLCManager, nullptr);
  }
  if (m_profinet_io_para && m_profinet_io_para->enable != 0) {
    if (m_profinet_io_para->work_mode == 0 || (m_profinet_io_para->work_mode == 1 && m_pio_inited.get())) {
      Started(kProfinetIOManager, nullptr);
    }
  }
  if (m_ethernet_ip_io_para && m_ethernet_ip_io_para->enable != 0 && m_eio_inited.get() &&
      m_components[kEthernetIpManager] != nullptr) {
    Started(kEthernetIpManager, nullptr);
    LOG(INFO) << "robot controller start ethernet_ip_io_manager!";
  }
  ActivateConveyors();

  if (m_components[kMotionTask] != nullptr) {
    if (!StartedPeer(PeerOfMotionTask("MotionPlanner"), "MotionPlanner start fail!")) return false;
    if (!m_simu_mode &&
        !StartedPeer(PeerOfMotionTask("CollisionDetectionComponent"), "CollisionDetectionComponent start fail!")) {
      return false;
    }
    if (!Started(kMotionTask, "MotionTask start fail!")) return false;
    if (m_force_control_enable && PeerOfMotionTask("ForceControlComponent") != nullptr) {
      StartedPeer(PeerOfMotionTask("ForceControlComponent"), nullptr);
    }
  }
  Started(kInterruptComponent, "InterruptComponent start fail!");
  Started(kSafeSpeedLimitation, nullptr);
  if (CmdLine::GetInstance()->GetSetPara()->ros_enable) {
    LOG(INFO) << "m_diagnose begin start!";
    if (m_components[kDiagnoseComponent] != nullptr && Started(kDiagnoseComponent, nullptr)) {
      LOG(INFO) << "ros start sucess";
    } else {
      LOG(ERROR) << "ros start failed";
    }
  }

  RTT::TaskContext* hardware = m_components[kHardware];
  RTT::OperationCaller<void()> init_operation_mode;
  RTT::OperationInterfacePart* part = hardware != nullptr ? hardware->getOperation("InitOperationMode") : nullptr;
  if (part != nullptr) {
    init_operation_mode = part;
    if (init_operation_mode.ready()) init_operation_mode();
  }

  RTT::TaskContext* task_manager = PeerOfMotionTask("TaskManager");
  if (task_manager != nullptr) {
    RTT::OperationCaller<void()> start_tasks;
    if (BindOperation(start_tasks, task_manager, "StartAllStaticAndSemistaticTasks", "m_start_all_tasks")) {
      start_tasks.send();
    }
    if (!m_teach_pendant_enable) {
      RTT::Attribute<int> control_mode;
      if (BindAttribute(control_mode, task_manager, "control_mode", "m_control_mode")) control_mode.set(1);
    }
  }
  StartPendantServer();
  StartStreaming();
  Started(kIOSignalMonitor, nullptr);

  if (hardware != nullptr && hardware->isRunning()) {
    RTT::Attribute<bool> is_qtn4;
    if (!BindAttribute(is_qtn4, hardware, "is_qtn4", "m_hardware is_qtn4")) return false;
    if (is_qtn4.get()) {
      RTT::OperationCaller<void(int*)> set_signal_type;
      SymbolRecord* types = g_system_variable_table->GetMemberPtr("QTN4_MINI_AIO_CHANEL_SIGNALTYPE");
      if (types == nullptr || rc::params::ElementTypeOf(*types) != kTypeInt || rc::params::ElementCount(*types) < 16) {
        LOG(ERROR) << "system variable QTN4_MINI_AIO_CHANEL_SIGNALTYPE not found";
        return false;
      }
      if (BindOperation(set_signal_type, hardware, "SetQTN4MiniAIOSignalType", "m_set_qtn4_signal_type")) {
        set_signal_type(static_cast<int*>(types->GetValue()));
      }
    }
    bool muro2 = false;
    if (!channel::ReadSystemVariable("ISMURO2", muro2)) {
      LOG(ERROR) << "system variable ISMURO2 not found";
      return false;
    }
    if (muro2) {
      int mode = 0;
      if (!channel::ReadSystemVariable("MURO2_CONTROL_MODE", mode)) {
        LOG(ERROR) << "system variable MURO2_CONTROL_MODE not found";
        return false;
      }
      RTT::TaskContext* safety = m_components[kSafetyPLCManager];
      const char* switch_name = mode == 1 ? "SwitchToAuto" : (mode == 0 ? "SwitchToManual" : nullptr);
      if (safety != nullptr && switch_name != nullptr) {
        RTT::OperationCaller<bool()> switch_mode;
        if (BindOperation(switch_mode, safety, switch_name, switch_name)) switch_mode();
      }
      if (task_manager != nullptr) {
        RTT::Attribute<int> control_mode;
        if (BindAttribute(control_mode, task_manager, "control_mode", "m_control_mode")) control_mode.set(mode);
      }
      const int32_t payload = mode;
      RobotServer::GetInstance()->SendCommand(kControlModeNotification, kControlModeArgument,
                                              reinterpret_cast<const char*>(&payload), sizeof(payload));
    }
  }
  util::net::NetConfigManager::GetInstance()->ReadNetCardInformation();
  // From here on the real-time cycles keep their periods; what the start-up held is over.
  if (SystemMonitor* monitor = dynamic_cast<SystemMonitor*>(m_components[kSystemMonitor])) {
    if (monitor->isRunning()) monitor->WatchCycles(true);
  }
  StartStaticMotionTask();
  return true;
}

// The start-up of the static tasks leaves the motion task out (only tasks without motion
// start by themselves). A static motion task in the task table is started here, in
// automatic mode, as the system input "start" would: motors on, pointer to main, program
// start. Only in simulation: on real drives the motors are switched on by the operator.
void RobotController::StartStaticMotionTask() {
  TaskManager* task_manager = dynamic_cast<TaskManager*>(m_components[kTaskManager]);
  if (task_manager == nullptr || !task_manager->GetMultiTaskingState()) return;
  std::string name;
  for (const auto& entry : task_manager->TaskListSnapshot()) {
    if (entry.second->IsMotionTask() && entry.second->GetTaskType() != 0) name = entry.second->GetTaskName();
  }
  if (name.empty()) return;
  if (m_rob_state.get() == kRobotStateError) {
    LOG(ERROR) << "Static motion task " << name << " not started: the robot is in its fault state";
    return;
  }
  RTT::Attribute<int> control_mode = task_manager->getAttribute("control_mode");
  if (!control_mode.ready() || control_mode.get() != 1) {
    LOG(INFO) << "Static motion task " << name << " waits for a program start: not in automatic mode";
    return;
  }
  if (!m_simu_mode) {
    LOG(WARNING) << "Static motion task " << name
                 << " waits for a program start: the motors are switched on by the operator";
    return;
  }
  RTT::OperationCaller<int()> motor_on;
  if (!BindOperation(motor_on, m_components[kHardware], "MotorOn", "m_motor_on")) return;
  // The other components' first cycles can still switch the motors off again (a motors-off
  // counts as a stop, which overtakes a start under way or refuses one while it acts), and
  // the drives take some cycles to settle after motors on; on a loaded machine both come
  // late. So the start is tried again, for some seconds, while it finds either.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int pointer = -1, start = -1;
  char failed[TaskManager::kTaskNameBuffer] = {};
  for (;;) {
    if (motor_on() != 0) {
      LOG(ERROR) << "Static motion task " << name << " not started: motors on failed";
      return;
    }
    if (m_rob_state.get() == kRobotStateMotorOff) m_rob_state.set(kRobotStateMotorOn);
    bool overtaken = false;
    if (WaitForSettledHardware(deadline)) {
      pointer = task_manager->ProgramPointerToMain();
      const safety::OperatorStops::Ticket ticket = safety::OperatorStops::Take();
      start = pointer == 0 ? task_manager->ProgramStart(failed) : -1;
      overtaken = start == TaskManager::kStartDropped && safety::OperatorStops::Since(ticket);
    }
    const bool again = start == -1 || start == TaskManager::kStartMotorsOff || start == TaskManager::kStartServoNotReady ||
                       start == TaskManager::kStartBusy || overtaken;
    if (start == TaskManager::kStartDone || !again || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (start == TaskManager::kStartDone) {
    LOG(INFO) << "Static motion task " << name << " started";
  } else {
    LOG(ERROR) << "Static motion task " << name << " not started (pointer to main " << pointer << ", start " << start
               << (failed[0] != '\0' ? std::string(", task ") + failed : std::string()) << ")";
  }
}

// After motors on, the drives take some cycles to reach their target, and set-points may
// still be arriving; a program start is refused until both are over. False when that is
// not so by `deadline`.
bool RobotController::WaitForSettledHardware(std::chrono::steady_clock::time_point deadline) {
  RTT::TaskContext* hardware = m_components[kHardware];
  RTT::Attribute<bool> receiving = hardware->getAttribute("rcv_pos_cmd_flag");
  RTT::OperationCaller<bool()> reached;
  if (!receiving.ready() || !BindOperation(reached, hardware, "IsTargetFinished", "m_is_servo_reached_target")) {
    return false;
  }
  while (receiving.get() || !reached()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// --- orderly stop ------------------------------------------------------------------------

void RobotController::Shutdown() {
  if (m_shut_down) return;
  m_shut_down = true;
  // The components' stops hold their cycles: the watch ends first, and logs its counts.
  if (SystemMonitor* monitor = dynamic_cast<SystemMonitor*>(m_components[kSystemMonitor])) monitor->WatchCycles(false);
  // Remote commands end before the components they reach; no server opens any more.
  StopServerRetries();
  StopPendantServer();
  SocketManager::GetInstance()->CloseAll();
  // The Modbus link last changed by the pendant stores its flag before the database
  // closes; then no outside master or slave reaches the controller any more.
  ModbusParaManager::Instance()->EndLink();
  // The programs next, while what they use still runs: each stop waits for its task's
  // running cycle and writes the PERS values back, so that no write-back is cut off by
  // the end of the process (which left its temporary file behind).
  if (m_components[kTaskManager] != nullptr) TaskManager::GetUniqueInstance()->StopAllTasksForShutdown();
  // The conveyors then: they read the hardware's encoder counts. Their camera links go
  // too, so that no link thread outlives the controller.
  for (const boost::shared_ptr<ConveyorExecutor>& conveyor : ConveyorManager::Instance()->GetConveyors()) {
    if (conveyor->isRunning() && !conveyor->stop()) LOG(WARNING) << conveyor->getName() << " did not stop";
    conveyor->ReleaseCameraLink();
  }
  for (auto it = m_started.rbegin(); it != m_started.rend(); ++it) {
    if ((*it)->isRunning() && !(*it)->stop()) LOG(WARNING) << (*it)->getName() << " did not stop";
  }
  // Then each stopped component gives back what it holds outside the process: the
  // diagnostics leave the ROS master, which would otherwise list a node that is gone.
  for (auto it = m_started.rbegin(); it != m_started.rend(); ++it) {
    if ((*it)->getTaskState() == RTT::base::TaskCore::Stopped && !(*it)->cleanup()) {
      LOG(WARNING) << (*it)->getName() << " did not clean up";
    }
  }
  m_started.clear();
}
