// Configuration of the motion task: the chain's components become peers of each other
// and of the controller's components, their ports are connected with the buffers the
// road of a motion needs, the task binds what its program control uses, configures the
// chain in order and installs the tool and work-object reset handlers.

#include "channel/task/motion_task.h"

#include <glog/logging.h>
#include <rtt/ConnPolicy.hpp>

#include "channel/motion/motion_planner.h"
#include "channel/motion/path_lookahead.h"
#include "channel/program/program_execute_task.h"
#include "channel/supervision/collision_detection_component.h"
#include "channel/robot/robot.h"
#include "compiler/system_symbol_manager.h"
#include "util/helper/peer_binding.h"

namespace {

using util::helper::BindAttributeOrLog;
using util::helper::BindOperationOrLog;

// Makes `a` and `b` peers of each other; true when they are afterwards (also when they
// already were). False when either is missing or a different peer holds the name.
bool Link(RTT::TaskContext* a, RTT::TaskContext* b) {
  if (!a || !b) return false;
  // addPeer works in one direction, so each side is added separately. Looking first keeps an
  // existing link from being added twice, which makes repeated calls for the same pair harmless.
  if (!a->getPeer(b->getName())) a->addPeer(b);
  if (!b->getPeer(a->getName())) b->addPeer(a);
  // The pointers are compared, not just tested for null, because an older peer with the same name
  // would otherwise pass for the one wanted.
  return a->getPeer(b->getName()) == b && b->getPeer(a->getName()) == a;
}

void LinkAll(RTT::TaskContext* a, std::initializer_list<RTT::TaskContext*> others) {
  // The results are dropped on purpose of use: a null entry is skipped by Link, so optional
  // components can be passed straight from getPeer. Links that must exist go through LinkOrFail
  // instead.
  for (RTT::TaskContext* b : others) Link(a, b);
}

// A connection the chain cannot do without: the controller would otherwise run with a
// component cut off from the arm or from program execution.
bool LinkOrFail(RTT::TaskContext* a, RTT::TaskContext* b, const char* failure) {
  if (Link(a, b)) return true;
  LOG(ERROR) << failure;
  return false;
}

// Connects a port of `out` to a port of `in`; nothing when either is missing (results are
// not tested: each component checks its own inputs when it is configured).
void Wire(RTT::TaskContext* out, const char* out_port, RTT::TaskContext* in, const char* in_port,
          const RTT::ConnPolicy& policy = RTT::ConnPolicy()) {
  RTT::base::PortInterface* from = out ? out->getPort(out_port) : nullptr;
  RTT::base::PortInterface* to = in ? in->getPort(in_port) : nullptr;
  // The default policy is a data connection, which holds only the newest sample. That suits
  // measured values; streams in which each sample matters, such as position commands, are given a
  // buffer policy by the caller.
  if (from && to) from->connectTo(to, policy);
}

}  // namespace

// Works in a fixed order: find the required peers, link the components, bind the type attributes,
// connect ports, bind operations, and only then configure the chain. A failure returns false at
// once and leaves the links and bindings made so far in place.
bool MotionTask::configureHook() {
  RTT::TaskContext* hw = getPeer("HardwareComponent");
  if (!hw) {
    LOG(ERROR) << "Could not find HardwareComponent";
    return false;
  }
  RTT::TaskContext* load_ident = getPeer("LoadIdentifyComponent");
  if (!load_ident) {
    LOG(ERROR) << "Could not find LoadIdentifyComponent";
    return false;
  }
  RTT::TaskContext* dyn_ident = getPeer("DynamicIdentifyComponent");
  if (!dyn_ident) {
    LOG(ERROR) << "Could not find DynamicIdentifyComponent";
    return false;
  }
  RTT::TaskContext* drag_replay = getPeer("DragReplayTimeBased");
  // Drag replay is required only for arm types 1 and 2. For other arms the pointer may stay null
  // in the wiring, which Link and Wire accept.
  if (ArmTypeWithForceControl() && !drag_replay) {
    LOG(ERROR) << "Could not find DragReplayTimeBased";
    return false;
  }
  // The initialisers are matched to the fields of Wiring by position. All fields have the same
  // pointer type, so a changed order in the struct would compile and silently cross the
  // components; change both together.
  const Wiring w{hw,
                 load_ident,
                 dyn_ident,
                 drag_replay,
                 m_robot,
                 m_prog_execute_task.get(),
                 m_path_lookahead.get(),
                 m_motion_planner.get(),
                 CollisionDetection()};
  // The links come first because the later steps, and the components' own configuration at the
  // end, can then find their peers by name.
  if (!ConnectChainPeers(w)) return false;

  // Must be bound before the first ForceControlType call, which reads it in the next statement;
  // ConnectChainPorts and BindChain depend on it too.
  if (!BindAttributeOrLog(m_mech_type, getPeer("RobotController"), "mechType", "m_mech_type is not ready")) {
    return false;
  }
  // Bound only for types with force control. With mechType 10 it stays unbound, and
  // ConnectChainPorts reads it only under the same type test.
  if (ForceControlType() && !BindAttributeOrLog(m_fc_enable, getPeer("RobotController"), "force_control_enable",
                                                "m_fc_enable is not ready")) {
    return false;
  }
  ConnectChainPorts(w);
  if (!BindChain(w)) return false;

  // Configuration starts only after ports and operations are in place, since the components check
  // their own inputs at this point. It follows the road of a motion: robot unit, program
  // execution, look-ahead, planner. The return values are not tested here.
  m_robot->configure();
  m_prog_execute_task->configure();
  m_path_lookahead->configure();
  m_motion_planner->configure();
  w.collision->configure();
  RTT::TaskContext* force = ForceControl();
  // Both conditions count: a component can exist because of the arm's type while the controller's
  // mechType rules force control out, and then it stays unconfigured.
  if (force && ForceControlType()) force->configure();
  InstallResetHandlers();
  return true;
}

bool MotionTask::ConnectChainPeers(const Wiring& w) {
  RTT::TaskContext *hw = w.hw, *arm = w.arm, *pet = w.pet, *lookahead = w.lookahead, *planner = w.planner,
                   *collision = w.collision, *load_ident = w.load_ident, *dyn_ident = w.dyn_ident,
                   *drag_replay = w.drag_replay;
  // These four may be null. Most links below skip a missing one, but the I/O monitor is also
  // passed to LinkOrFail, where its absence fails the configuration.
  RTT::TaskContext* controller = getPeer("RobotController");
  RTT::TaskContext* monitor = getPeer("SystemMonitor");
  RTT::TaskContext* safety = getPeer("SafetyPLCManager");
  RTT::TaskContext* io_monitor = getPeer("IOSignalMonitor");
  // Peers are chosen by the arm model's type, whereas ports and bindings go by the controller's
  // mechType.
  const bool fc_arm = ArmTypeWithForceControl();

  LinkAll(this, {arm, pet, lookahead, planner, collision});
  LinkAll(arm, {getPeer("SimpleMessageServer"), collision, pet, lookahead, planner, hw, controller,
                getPeer("DigitalIOManager"), monitor, safety});
  // Identification moves the arm, so a missing link here ends the configuration instead of being
  // skipped.
  if (!LinkOrFail(arm, load_ident, "Can't connect to LoadIdentifyComponent") ||
      !LinkOrFail(arm, dyn_ident, "Can't connect to DynamicIdentifyComponent")) {
    return false;
  }
  // The test on fc_arm comes first, so other arms neither look for these three components nor fail
  // without them.
  if (fc_arm && (!LinkOrFail(arm, getPeer("ZeroForceController"), "Can't connect to ZeroForceController") ||
                 !LinkOrFail(arm, getPeer("DragDemoRecur"), "Can't connect to DragDemoRecur") ||
                 !LinkOrFail(arm, drag_replay, "Can't connect to DragReplayTimeBased"))) {
    return false;
  }
  // The || chain stops at the first link that fails, so one message is logged and the later links
  // are not tried.
  if (!LinkOrFail(arm, getPeer("ProfinetIOManager"), "Can't connect to ProfinetIOComponent") ||
      !LinkOrFail(arm, getPeer("EthernetIpManager"), "Can't connect to EthernetIpManager") ||
      !LinkOrFail(arm, io_monitor, "Can't connect to IOSignalMonitor") ||
      !LinkOrFail(pet, io_monitor, "m_prog_execute_task can't connect to IOSignalMonitor") ||
      !LinkOrFail(planner, io_monitor, "m_prog_execute_task can't connect to IOSignalMonitor")) {
    return false;
  }
  LinkAll(pet, {lookahead, planner, monitor, getPeer("DigitalIOManager"), hw, safety, controller, collision});
  // Through the SafeSpeedLimitation link the look-ahead reaches the published speed percentage and
  // trigger flag. The link is optional: without that component the configuration still goes on.
  LinkAll(lookahead, {planner, controller, hw, safety, collision, getPeer("SafeSpeedLimitation")});
  LinkAll(planner, {monitor, controller, hw, safety, collision});
  if (fc_arm) LinkAll(planner, {drag_replay, getPeer("DragDemoRecur")});
  LinkAll(collision, {hw, getPeer("TaskManager")});
  if (fc_arm) {
    // ForceControl may return null even for these arms, when the component could not be made and
    // no peer replaces it; LinkAll then does nothing.
    LinkAll(ForceControl(), {load_ident, dyn_ident, drag_replay, arm, planner, hw, pet, controller, this});
  }
  return true;
}

void MotionTask::ConnectChainPorts(const Wiring& w) {
  RTT::TaskContext *hw = w.hw, *arm = w.arm, *pet = w.pet, *lookahead = w.lookahead, *planner = w.planner,
                   *collision = w.collision, *drag_replay = w.drag_replay;
  const bool fc_type = ForceControlType();
  // Force control exists only for the arms of types 1 and 2; without it, what would feed
  // it goes to the drives directly.
  RTT::TaskContext* force = fc_type ? ForceControl() : nullptr;

  // With force control, the planner's positions pass through it and come back to the hardware on
  // fc_jnt_pos_cmd, a separate port from the planner's direct command.
  if (force) {
    Wire(hw, "jnt_actual_vel", force, "jnt_actual_vel");
    Wire(hw, "jnt_actual_pos", force, "jnt_actual_pos");
    Wire(force, "jnt_ft_planned_pos", hw, "fc_jnt_pos_cmd");
    Wire(hw, "force_sensor_info_port", force, "jnt_actual_ft_raw");
    Wire(force, "force_sensor_config_port", hw, "force_sensor_config_port");
    // Buffered, because a data connection would drop a command whenever two arrive between reads.
    Wire(planner, "jnt_pos_cmd", force, "jnt_planned_pos", RTT::ConnPolicy::buffer(50));
  }
  Wire(hw, "jnt_actual_vel", planner, "jnt_vel_in");
  Wire(hw, "jnt_actual_trq", planner, "jnt_trq_in");
  Wire(hw, "jnt_actual_pos", collision, "jnt_actual_pos");
  Wire(hw, "jnt_actual_pos", pet, "jnt_actual_pos");
  Wire(hw, "jnt_actual_pos", planner, "jnt_actual_pos");
  Wire(hw, "jnt_actual_pos", lookahead, "jnt_actual_pos");
  Wire(hw, "jnt_actual_pos", arm, "jnt_actual_pos");
  Wire(hw, "jntpos_control_info", arm, "jntpos_control_info");
  Wire(hw, "jnt_actual_vel", arm, "jnt_actual_vel");
  Wire(hw, "jnt_actual_trq", arm, "jnt_actual_trq");
  // This direct connection is made with or without force control. At one command per 4 ms period,
  // 50 entries hold 0.2 s of motion.
  Wire(planner, "jnt_pos_cmd", hw, "jnt_pos_cmd", RTT::ConnPolicy::buffer(50));
  Wire(planner, "jnt_pos_timestamp", collision, "jnt_pos_timestamp");
  // For arm types 1 and 2 these pairs are normally linked already, which Link accepts; with force
  // null nothing happens.
  if (fc_type) LinkAll(force, {w.load_ident, w.dyn_ident, drag_replay});
  // Target and port name must be chosen together, since the port names differ: with force control
  // the identification commands go to its jnt_planned_pos, without it to the hardware's
  // jnt_pos_cmd.
  RTT::TaskContext* ident_target = force ? force : hw;
  const char* ident_port = force ? "jnt_planned_pos" : "jnt_pos_cmd";
  for (RTT::TaskContext* ident : {w.load_ident, w.dyn_ident}) {
    Wire(hw, "jnt_actual_trq", ident, "jnt_actual_trq");
    Wire(hw, "jnt_actual_pos", ident, "jnt_actual_pos");
    Wire(ident, "jnt_pos_cmd", ident_target, ident_port);
  }
  if (fc_type) {
    // The enable flag is read once, here. Switching it later does not reroute drag replay until
    // the ports are connected again. Identification above does not look at the flag, only at
    // whether the component exists.
    const bool to_force = force && m_fc_enable.get();
    Wire(drag_replay, "jnt_pos_cmd", to_force ? force : hw, to_force ? "jnt_planned_pos" : "jnt_pos_cmd",
         RTT::ConnPolicy::buffer(20));
  }
  // Program execution, the arm and the collision component all write to the same look-ahead input,
  // each over its own connection. Program execution's buffer size comes from its own constant, so
  // the two stay in step when that constant changes.
  Wire(pet, "traj_cmd", lookahead, "traj_cmd", RTT::ConnPolicy::buffer(ProgramExecuteTask::kTrajectoryBuffer));
  Wire(arm, "traj_cmd", lookahead, "traj_cmd", RTT::ConnPolicy::buffer(20));
  Wire(collision, "traj_cmd", lookahead, "traj_cmd", RTT::ConnPolicy::buffer(20));
  // No buffer is given here, so only the newest trajectory from drag replay is kept for the
  // look-ahead.
  if (fc_type) Wire(drag_replay, "traj_cmd", lookahead, "traj_cmd");
  // Buffered so that the look-ahead can work ahead of the planner: at one point per 4 ms period,
  // 30 points cover 0.12 s.
  Wire(lookahead, "sampled_points", planner, "sampled_point_port", RTT::ConnPolicy::buffer(30));
}

bool MotionTask::BindChain(const Wiring& w) {
  RTT::TaskContext *hw = w.hw, *pet = w.pet, *planner = w.planner, *collision = w.collision,
                   *load_ident = w.load_ident, *dyn_ident = w.dyn_ident, *drag_replay = w.drag_replay;
  RTT::TaskContext* tm = getPeer("TaskManager");
  const bool fc_type = ForceControlType();

  // The && chain stops at the first attribute that cannot be bound, so the log shows that one and
  // the rest stay unbound. With mechType 10, !fc_type is true and the drag replay flag is skipped
  // without failing the chain. The modes come from the task manager, so this task sees the same
  // values as the manager.
  const bool attributes =
      BindAttributeOrLog(m_planner_state, planner, "state", "can't find attribute: m_planner_state in MotionPlanner") &&
      BindAttributeOrLog(m_pause_type, pet, "pause_type", "can't find attribute: m_pause_type in MotionPlanner") &&
      BindAttributeOrLog(m_move_line_num, planner, "move_line_num",
                         "can't find attribute: m_move_line_num in MotionPlanner") &&
      BindAttributeOrLog(m_prog_execute_line_num, planner, "prog_execute_line_num",
                         "can't find attribute: m_prog_execute_line_num in MotionPlanner") &&
      BindAttributeOrLog(m_prog_execute_file, planner, "prog_execute_file",
                         "can't find attribute: m_prog_execute_file in MotionPlanner") &&
      BindAttributeOrLog(m_collision_state, collision, "state", "m_collision_state is not ready") &&
      (!fc_type || BindAttributeOrLog(m_drag_replay_flag, getPeer("DragDemoRecur"), "drag_replay_flag",
                                      "m_drag_replay_flag is not ready")) &&
      BindAttributeOrLog(m_control_mode, tm, "control_mode", "m_control_mode is not ready") &&
      BindAttributeOrLog(m_dir_mode, tm, "dir_mode", "m_dir_mode is not ready") &&
      BindAttributeOrLog(m_step_mode, tm, "step_mode", "m_step_mode is not ready") &&
      BindAttributeOrLog(m_loop_mode, tm, "loop_mode", "m_loop_mode is not ready");
  if (!attributes) return false;
  // Fetched without a test, unlike the attributes above, because a unit may have no robot_state;
  // code that reads it must check ready() first.
  m_rob_state = m_robot->getAttribute("robot_state");
  // Again the first failure ends the chain and makes configureHook return false before any
  // component is configured. "start", "stop" and "isRunning" are operations that RTT gives each
  // task context; the other names must match those the components register. Drag replay's running
  // test is bound only for types with force control, so its caller stays unbound for mechType 9 to
  // 12.
  return BindOperationOrLog(m_pet_running_caller, pet, "IsPETRunning", "m_pet_running_caller is not ready") &&
         BindOperationOrLog(m_prog_reset, pet, "ProgramReset", "m_prog_reset is not ready") &&
         BindOperationOrLog(m_load_prog_caller, pet, "PETLoadProject", "m_load_prog_caller is not ready") &&
         BindOperationOrLog(m_set_execute_line_caller, pet, "PETPPToLine", "m_set_execute_line_caller is not ready") &&
         BindOperationOrLog(m_is_pet_ready_caller, pet, "EntryRoutineReady", "m_is_pet_ready_caller is not ready") &&
         BindOperationOrLog(m_is_pp_to_main, pet, "IsPPtoMain", "m_is_pp_to_main is not ready") &&
         BindOperationOrLog(m_pp_to_main_caller, pet, "PETPPToMain", "m_pp_to_main_caller is not ready") &&
         BindOperationOrLog(m_pp_to_routine_caller, pet, "PETPPToRoutine", "m_pp_to_routine_caller is not ready") &&
         BindOperationOrLog(m_save_symbol_value_caller, getPeer("RobotController"), "SaveSymbolValue",
                            "m_save_symbol_value_caller is not ready") &&
         BindOperationOrLog(m_pet_start_caller, pet, "start", "m_pet_start_caller is not ready") &&
         BindOperationOrLog(m_pet_stop_caller, pet, "stop", "m_pet_stop_caller is not ready") &&
         BindOperationOrLog(m_start_move_caller, planner, "StartMove", "m_start_move_caller is not ready") &&
         BindOperationOrLog(m_stop_move_caller, planner, "StopMove", "m_stop_move_caller is not ready") &&
         BindOperationOrLog(m_quick_stop_move_caller, planner, "QuickStopMove",
                            "m_quick_stop_move_caller is not ready") &&
         BindOperationOrLog(m_estop_move_caller, planner, "EStopMove", "m_estop_move_caller is not ready") &&
         BindOperationOrLog(m_reset_move_caller, planner, "ResetMove", "m_reset_move_caller is not ready") &&
         BindOperationOrLog(m_get_advance_line, pet, "GetAdvancePointer", "m_get_advance_line is not ready") &&
         BindOperationOrLog(m_get_task_running_state, tm, "GetTaskRunningState",
                            "m_get_task_running_state is not ready") &&
         BindOperationOrLog(m_get_task_running_enabled, tm, "GetTaskRunningEnabled",
                            "m_get_task_running_enabled is not ready") &&
         BindOperationOrLog(m_dync_ident_is_running, dyn_ident, "isRunning", "m_dync_ident_is_running is not ready") &&
         BindOperationOrLog(m_load_ident_is_running, load_ident, "isRunning", "m_load_ident_is_running is not ready") &&
         BindOperationOrLog(m_set_motor_control_mode, hw, "SetOperationMode",
                            "m_set_motor_control_mode is not ready") &&
         (!fc_type || BindOperationOrLog(m_is_running_drag_replay_time_based, drag_replay,
                                         "IsRunningDragReplayTimeBased",
                                         "m_is_running_drag_replay_time_based is not ready")) &&
         BindOperationOrLog(m_breaking_dynamic_ident_caller, dyn_ident, "DecelerateStopping",
                            "m_breaking_dynamic_ident_caller is not ready") &&
         BindOperationOrLog(m_breaking_load_ident_caller, load_ident, "DecelerateStopping",
                            "m_breaking_load_ident_caller is not ready");
}

void MotionTask::InstallResetHandlers() {
  // The handlers need Robot's own reset methods. A unit of another class leaves them uninstalled,
  // and configuration still succeeds.
  Robot* arm = dynamic_cast<Robot*>(m_robot);
  if (!arm) return;
  // The handler is stored in a process-wide manager and captures the raw robot pointer, so the
  // unit must live as long as the handler can be called. The pointer to this task is not captured.
  SystemSymbolManager::Instance()->ConfigureResetToolHandler(
      boost::function<bool(int)>([arm](int id) { return arm->ResetTool(id); }));
  // The same lifetime rule holds for the work-object handler.
  SystemSymbolManager::Instance()->ConfigureResetWobjHandler(
      boost::function<bool(int)>([arm](int id) { return arm->ResetWobj(id); }));
}
