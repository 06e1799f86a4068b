/*
 * Pairs 159 typed RTT handles, 131 operation callers and 28 attributes, with the component and the
 * name each is looked up by. HmiPeers starts with every handle unbound; Visit then passes each one
 * by reference, with its row data, to a visitor and leaves the lookup and logging to it. The visit
 * has to come before a handler uses the members. A handle stays unready when its component, name
 * or exact type is not found, so ready() is tested before use. Members are declared in the order
 * of their rows, 1 to 159.
 */
#pragma once

// The component operations and attributes one pendant connection binds when it is
// accepted, and the table that names them. The table is written once, as a visit of
// every member in binding order: the connection binds with it, and test fixtures build
// matching stand-in components from it.

#include <boost/shared_array.hpp>
#include <kdl/frames.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>
#include <string>
#include <vector>

#include "IO/io_signal_monitor/io_signal_types.h"
#include "alarm/alarm_record.h"
#include "channel/force/force_control_component.h"
#include "channel/lead_through/lead_through_records.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/program/program_records.h"
#include "channel/robot/robot.h"
#include "compiler/compiler.h"
#include "compiler/symbol_record.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/frame_record.h"
#include "database/logic/task_para_manager.h"
#include "dev/hardware_records.h"
#include "safety/safety_plc_manager.h"

namespace hmi {

// Where a member's component is found: a peer of the top-level controller by name, the
// peer `name` of its peer `under`, the active robot unit, or the controller itself.
constexpr const char* kController = "@controller";
// Compare the two markers by text, not by pointer: a constexpr pointer in a header is a separate
// object in each source file, and equal literals need not share an address. A visitor has to test
// for them before it treats the component argument as a peer name.
constexpr const char* kActiveRobot = "@robot";

// Robot types for which a member is bound: all, or only the arm types 1 and 2 (for which
// start-up deploys the zero-force, drag-teach, lead-through and force components).
enum class Types { kAll, kArm12 };

// The template argument of each member is part of the lookup: RTT binds an operation only to a
// caller with a matching signature, and an attribute only to a handle of its own value type. A
// changed parameter type therefore still compiles here but leaves the member unready at run time.
// A call through operator() is synchronous and holds up the calling thread until the operation
// returns. A handle keeps referring to what it was bound to; binding again takes another visit.
struct HmiPeers {
  RTT::OperationCaller<int()> m_motor_on_caller;
  RTT::OperationCaller<bool()> m_wait_motor_on_caller;
  RTT::OperationCaller<bool()> m_is_motor_on_caller;
  RTT::OperationCaller<int()> m_motor_off_caller;
  // Row 5, the ClearAlarm of HardwareComponent, without an argument and with an int result.
  // m_clear_alarm_caller is the ClearAlarm of SystemMonitor, with an int argument and a bool
  // result.
  RTT::OperationCaller<int()> m_hw_clear_alarm_caller;
  RTT::OperationCaller<std::vector<int>()> m_get_mini_aio_list;
  RTT::OperationCaller<void(int*)> m_set_mini_aio_signal_type;
  RTT::OperationCaller<void(int)> m_clear_estop_request;
  RTT::OperationCaller<bool(int)> m_clear_alarm_caller;
  RTT::OperationCaller<void(AlarmRecord*)> m_get_alarm_caller;
  // hmi::SaveThroughController tests ready() first and takes only 0 as stored, so an unbound
  // caller counts as a failed save.
  RTT::OperationCaller<int(SymbolRecord*)> m_save_symbol_value_caller;
  RTT::OperationCaller<bool(int)> m_set_control_mode_caller;
  RTT::OperationCaller<int(char*)> m_prog_start_caller;
  RTT::OperationCaller<void()> m_prog_stop_caller;
  RTT::OperationCaller<int()> m_prog_reset_caller;
  RTT::OperationCaller<int()> m_pp_to_main_caller;
  RTT::OperationCaller<int(const RoutineInfo&)> m_pp_to_routine_caller;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::OperationCaller<int(Direction, int)> m_jog_start_caller;
  RTT::OperationCaller<void()> m_jog_stop_caller;
  RTT::OperationCaller<int(int)> m_quick_tune_start_caller;
  RTT::OperationCaller<void()> m_quick_tune_stop_caller;
  RTT::OperationCaller<bool(Position&)> m_get_position_caller;
  RTT::OperationCaller<bool(Position&)> m_get_monitor_position_caller;
  RTT::OperationCaller<bool(int, int, Position&)> m_get_prog_position_caller;
  RTT::OperationCaller<int(int, std::string)> m_load_prog_caller;
  RTT::OperationCaller<bool(int)> m_calib_axis_caller;
  RTT::OperationCaller<bool(int)> m_soft_calib_axis_caller;
  // The five measurements from here to m_measure_stationary_tool_caller use two signatures: the
  // two wobj callers take an extra CFrame by value in front of the CFrame&, the userframe and the
  // two tool callers do not.
  RTT::OperationCaller<int(double*, int, CFrame&, double*)> m_measure_userframe_caller;
  RTT::OperationCaller<int(double*, int, CFrame, CFrame&, double*)> m_measure_wobj_caller;
  RTT::OperationCaller<int(double*, int, CFrame&, double*)> m_measure_tool_caller;
  RTT::OperationCaller<int(double*, int, CFrame, CFrame&, double*)> m_measure_held_wobj_caller;
  RTT::OperationCaller<int(double*, int, CFrame&, double*)> m_measure_stationary_tool_caller;
  RTT::OperationCaller<int(const ERobJoint*, Pos, CFrame&, Pos&, GravityVector&)> m_measure_base_frame_caller;
  RTT::OperationCaller<int(const KDL::Frame&, GravityVector&)> m_calculate_gravity_caller;
  RTT::OperationCaller<int(const ERobJoint*, const ERobJoint*, CFrame&, CFrame&)> m_measure_conveyor_frame_caller;
  // The robot unit takes the conveyor frame by value.
  RTT::OperationCaller<int(const ERobJoint*, KDL::Frame, double, KDL::Vector*)> m_conveyor_pixel_pos_caller;
  RTT::OperationCaller<bool(int, int)> m_set_run_para_caller;
  RTT::OperationCaller<void(int, int&)> m_get_run_para_caller;
  RTT::OperationCaller<int(int, const std::string&, int)> m_run_to_cursor_caller;
  RTT::OperationCaller<bool(int)> m_set_tool_caller;
  RTT::OperationCaller<bool(int)> m_set_wobj_caller;
  // The five void(int) setters from here to m_set_axis_mode_caller return nothing, so the call
  // itself cannot show that a value was refused. m_set_tool_caller and m_set_wobj_caller answer
  // with a bool.
  RTT::OperationCaller<void(int)> m_set_frame_jog_caller;
  RTT::OperationCaller<void(int)> m_set_frame_display_caller;
  RTT::OperationCaller<void(int)> m_set_jog_percent_caller;
  RTT::OperationCaller<void(int)> m_set_step_override_caller;
  RTT::OperationCaller<void(int)> m_set_axis_mode_caller;
  RTT::OperationCaller<void(ManuParaCfg&)> m_get_manu_para_caller;
  RTT::OperationCaller<int()> m_get_prog_state_caller;
  RTT::OperationCaller<bool(int, ProgramPointer&)> m_get_prog_pointer_caller;
  RTT::OperationCaller<bool()> m_vrep_start_caller;
  RTT::OperationCaller<bool()> m_vrep_stop_caller;
  RTT::OperationCaller<bool()> m_vrep_is_running_caller;
  RTT::OperationCaller<void(const std::string&, int)> m_vrep_set_remote_api;
  RTT::OperationCaller<SymbolRecord*(const VariableDeclareInfo&)> m_find_complier_var_caller;
  RTT::OperationCaller<bool(int)> m_vk_grammar_check_caller;
  RTT::OperationCaller<bool(unsigned int&)> m_is_jnt_pos_within_limits;
  RTT::OperationCaller<double()> m_get_max_load_caller;
  RTT::OperationCaller<bool(int)> m_start_load_ident_caller;
  RTT::OperationCaller<int()> m_get_profinet_io_states;
  RTT::OperationCaller<int()> m_get_ethernet_ip_io_states;
  // The parameter is one byte wide: an int argument is converted silently, so 256 would arrive as
  // 0. The attribute of row 132 has the type MotorControlMode instead.
  RTT::OperationCaller<int(unsigned char)> m_set_motor_control_mode;
  RTT::OperationCaller<void()> m_open_ec_diag_mode;
  RTT::OperationCaller<unsigned short()> m_get_safety_plc_version;
  // An RTT attribute shares the component's data source: get() gives the value as it stands at
  // that moment, and set() would change it in the component without running an operation there. An
  // unready attribute has no data source behind it, so it must not be read.
  RTT::Attribute<bool> m_track_enable_signal;
  RTT::OperationCaller<int(double)> m_set_lead_cart_vel_limit;
  RTT::OperationCaller<int(double)> m_set_lead_jnt_vel_limit_factor;
  RTT::OperationCaller<int(const std::vector<double>&)> m_set_lead_correction_factor;
  RTT::OperationCaller<int(double)> m_set_lead_saturation_factor;
  RTT::OperationCaller<bool(int, int)> m_start_dynamic_ident;
  RTT::OperationCaller<bool()> m_save_ident_dync_params;
  // A boost::shared_array keeps its buffer alive by counting references but does not know its
  // length, so element access is unchecked. m_IO_signal_value_set takes a plain pointer and an
  // unsigned int instead; the caller has to keep that buffer alive during the call.
  RTT::OperationCaller<unsigned int(int, boost::shared_array<IOValuePOD>&)> m_IO_signal_value_get;
  RTT::OperationCaller<bool(int, IOValuePOD*, unsigned int)> m_IO_signal_value_set;
  // Returns a reference, so the ids stay in storage outside the caller; copy the vector if it has
  // to stay unchanged. m_get_replay_projects and m_get_task_id_list_caller return non-const
  // references, through which a write would reach the original list.
  RTT::OperationCaller<const std::vector<int>&(int)> m_get_sys_io_id_sets;
  RTT::OperationCaller<bool()> m_reset_io_module_caller;
  RTT::OperationCaller<bool()> m_reload_system_io_caller;
  RTT::OperationCaller<bool()> m_recover_position_control_mode;
  RTT::OperationCaller<void(int)> m_set_path_detect_level;
  RTT::OperationCaller<void(bool)> m_set_path_detect_enable;
  RTT::OperationCaller<void()> m_stop_collision;
  // Takes the size as a double, while the attribute m_buffer_size, row 142, is an unsigned int.
  RTT::OperationCaller<void(double)> m_set_collision_buffer_caller;
  RTT::OperationCaller<void()> m_start_sampling_record_caller;
  RTT::OperationCaller<void()> m_stop_sampling_record_caller;
  RTT::OperationCaller<int()> m_start_replay_caller;
  RTT::OperationCaller<void()> m_stop_replay_caller;
  RTT::OperationCaller<void(double, int)> m_set_drag_demo_recur_param_caller;
  RTT::OperationCaller<double()> m_get_buffer_left_caller;
  RTT::OperationCaller<unsigned int()> m_get_replay_path_num_caller;
  RTT::OperationCaller<std::vector<ERobJoint>()> m_get_replay_path_values_caller;
  // Rows 90 and 96 take the signatures the drag-teach components offer (a text by value).
  RTT::OperationCaller<std::string()> m_get_predefined_speed_caller;
  RTT::OperationCaller<int(unsigned int)> m_hardware_send_cmd_caller;
  RTT::OperationCaller<int()> m_reset_encoder_counter_caller;
  RTT::OperationCaller<std::vector<std::string>&()> m_get_replay_projects;
  RTT::OperationCaller<LeadThroughProj(std::string)> m_get_replay_project_para;
  RTT::OperationCaller<int(LeadThroughProjPara&)> m_create_replay_project;
  RTT::OperationCaller<void(std::string)> m_delete_replay_project;
  RTT::OperationCaller<void()> m_cancel_replay_project;
  RTT::OperationCaller<int()> m_save_replay_project;
  RTT::OperationCaller<double()> m_get_replay_path_percent;
  RTT::OperationCaller<int()> m_get_record_time_percent;
  RTT::OperationCaller<void()> m_clear_replay_record;
  RTT::OperationCaller<void(LeadThroughProjRunPara&)> m_set_replay_proj_run_para;
  RTT::OperationCaller<int(bool)> m_control_record_state;
  RTT::OperationCaller<int(bool)> m_control_replay_state;
  RTT::OperationCaller<int(bool)> m_control_run_project_state;
  RTT::OperationCaller<double()> m_get_replay_max_ratio;
  RTT::OperationCaller<void(bool)> m_control_run_proj_listen_state;
  RTT::OperationCaller<void()> m_clear_drag_replay_error_state;
  RTT::OperationCaller<bool()> m_start_drag_replay_time_based;
  RTT::OperationCaller<bool()> m_drag_replay_time_based_is_running;
  RTT::OperationCaller<bool()> m_battery_low_voltage;
  RTT::OperationCaller<bool()> m_hardware_stop_caller;
  RTT::OperationCaller<double()> m_get_dynamic_ident_mode_duration_caller;
  RTT::OperationCaller<std::vector<int>&()> m_get_task_id_list_caller;
  RTT::OperationCaller<TaskParam(int)> m_get_task_config_para_caller;
  RTT::OperationCaller<bool(int)> m_get_task_running_state_caller;
  // Takes by value the same vector type that m_get_task_select_state_caller returns. A handler can
  // read the list, edit its copy and pass it back; the edit has no effect before that call.
  RTT::OperationCaller<bool(std::vector<TaskControlMode>)> m_set_task_select_state_caller;
  RTT::OperationCaller<std::vector<TaskControlMode>()> m_get_task_select_state_caller;
  RTT::OperationCaller<bool(int)> m_set_task_select_setting;
  RTT::OperationCaller<int()> m_get_task_select_setting;
  // The TaskParam goes by value, so nothing the component does to it comes back to the caller.
  // AddTask returns an int, the modify and delete calls a bool.
  RTT::OperationCaller<int(TaskParam)> m_add_task_caller;
  RTT::OperationCaller<bool(TaskParam)> m_modify_task_caller;
  RTT::OperationCaller<bool(TaskParam)> m_delete_task_caller;
  RTT::OperationCaller<void(bool)> m_set_multi_tasking_state_caller;
  RTT::OperationCaller<bool(ForceSensorMonitorData&)> m_get_force_sensor_monitor_data;
  RTT::OperationCaller<bool()> m_activate_dovra_connect;
  RTT::OperationCaller<bool()> m_deactivate_dovra_connect;
  RTT::OperationCaller<void(bool)> m_set_tp_enable_state;
  RTT::OperationCaller<bool(SafetyPLCManager::TPButtonState&)> m_check_tp_button_state;
  RTT::OperationCaller<bool()> m_switch_to_auto;
  RTT::OperationCaller<bool()> m_switch_to_manual;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<bool> m_Isqtn4;
  RTT::Attribute<bool> m_soft_limit_on;
  RTT::Attribute<int> m_rob_state;
  RTT::Attribute<int> m_tool_id;
  RTT::Attribute<int> m_wobj_id;
  RTT::Attribute<bool> m_input_signal_simu_mode;
  RTT::Attribute<bool> m_force_control_enable;
  RTT::Attribute<bool> m_teach_pendant_enable;
  RTT::Attribute<int> m_collision_state;
  RTT::Attribute<unsigned int> m_buffer_size;
  RTT::Attribute<int> m_step_mode;
  RTT::Attribute<int> m_move_line_num;
  RTT::Attribute<bool> m_dev_sys_alarm;
  // Rows 146 to 151 form two sets of three, first and second, each with a bool, an int id and a
  // double limit. Each value is read on its own, so three reads are no consistent snapshot if the
  // component changes them in between.
  RTT::Attribute<bool> m_first_level_enabled;
  RTT::Attribute<int> m_first_di_id;
  RTT::Attribute<double> m_first_speed_limit;
  RTT::Attribute<bool> m_second_level_enabled;
  RTT::Attribute<int> m_second_di_id;
  RTT::Attribute<double> m_second_speed_limit;
  RTT::Attribute<bool> m_sto_connected_state;
  RTT::Attribute<bool> m_virtual_TP_estop_enable;
  RTT::Attribute<bool> m_hot_plug_state;
  RTT::Attribute<bool> m_estop_reset_request;
  RTT::Attribute<bool> m_dovra_connect_publish_state;
  RTT::Attribute<int> m_dovra_connect_publish_period;
  RTT::OperationCaller<bool(bool)> m_set_dynamics_enable_caller;
  RTT::Attribute<int> m_euler_type;

  // Visits every member in binding order: v.Op(row, component, under, name, member,
  // log, types) for operations, v.Attr(...) with the same arguments for attributes.
  // `under` is null unless the component is reached through another peer.
  template <class V>
  void Visit(V& v);
};

// Runs straight through all rows without a condition: the types argument is only passed on, so a
// visitor that binds has to skip the kArm12 rows itself on other robot types. The member's type
// differs from row to row, so Op and Attr have to be templates or overloads that deduce it. The
// body stays in the header because the including source file chooses V. A new member needs a
// declaration and a row; without the row it is never visited and stays unbound.
template <class V>
void HmiPeers::Visit(V& v) {
  // 33 rows use arm: 66 to 69, 77, 82 to 90, 93 to 110 and 125. They are the rows of
  // ZeroForceController, DragDemoRecur, DragReplayTimeBased and ForceControlComponent. The other
  // 126 use all.
  const Types all = Types::kAll, arm = Types::kArm12;
  const char* hw = "HardwareComponent";
  const char* tm = "TaskManager";
  const char* mt = "MotionTask";
  const char* rb = kActiveRobot;
  const char* plc = "SafetyPLCManager";
  const char* io = "IOSignalMonitor";
  const char* cd = "CollisionDetectionComponent";
  const char* zf = "ZeroForceController";
  const char* dd = "DragDemoRecur";
  const char* lt = "DragReplayTimeBased";
  const char* di = "DynamicIdentifyComponent";
  const char* vp = "VisualizationPublisher";
  const char* sm = "SimpleMessageServer";
  const char* ss = "SafeSpeedLimitation";
  // The row number is a literal, not a counter: a row put in the middle means renumbering those
  // after it, and also the comment at m_get_predefined_speed_caller, which cites rows 90 and 96.
  // The operation name is the lookup key and has to match in case too, while the log text can be
  // changed freely.
  v.Op(1, hw, nullptr, "MotorOn", m_motor_on_caller, "m_motor_on_caller is not ready", all);
  v.Op(2, hw, nullptr, "WaitForMotorOn", m_wait_motor_on_caller, "m_wait_motor_on_caller is not ready", all);
  v.Op(3, hw, nullptr, "IsMotorOn", m_is_motor_on_caller, "m_is_motor_on_caller is not ready", all);
  v.Op(4, hw, nullptr, "MotorOff", m_motor_off_caller, "m_motor_off_caller is not ready", all);
  v.Op(5, hw, nullptr, "ClearAlarm", m_hw_clear_alarm_caller, "m_hw_clear_alarm_caller is not ready", all);
  v.Op(6, hw, nullptr, "GetMiniIOList", m_get_mini_aio_list, "m_get_mini_aio_list is not ready!", all);
  v.Op(7, hw, nullptr, "SetQTN4MiniAIOSignalType", m_set_mini_aio_signal_type,
       "m_set_mini_aio_signal_type is not ready!", all);
  // The name is matched as spelled. Respelling it here alone still compiles but leaves row 8
  // unbound.
  v.Op(8, plc, nullptr, "ClearEmgergencyLogAlarm", m_clear_estop_request, "m_clear_estop_request is not ready", all);
  v.Op(9, "SystemMonitor", nullptr, "ClearAlarm", m_clear_alarm_caller, "m_clear_alarm_caller is not ready", all);
  v.Op(10, "SystemMonitor", nullptr, "GetAlarmRecord", m_get_alarm_caller, "m_get_alarm_caller is not ready", all);
  // The marker takes the place of a peer name: SaveSymbolValue is an operation of the controller
  // itself, just as the attributes of rows 65, 139, 140 and 159 are its own.
  v.Op(11, kController, nullptr, "SaveSymbolValue", m_save_symbol_value_caller,
       "m_save_symbol_value_caller is not ready", all);
  // Reached from the controller through MotionTask to TaskManager, the path hmi::ControlMode also
  // takes. Rows 13 to 17 look for TaskManager directly under the controller, so a missing peer
  // link can leave row 12 unbound while those bind, or the other way round.
  v.Op(12, tm, mt, "SetControlMode", m_set_control_mode_caller, "m_set_control_mode_caller is not ready", all);
  v.Op(13, tm, nullptr, "ProgramStart", m_prog_start_caller, "m_prog_start_caller is not ready", all);
  v.Op(14, tm, nullptr, "ProgramStop", m_prog_stop_caller, "m_prog_stop_caller is not ready", all);
  v.Op(15, tm, nullptr, "ProgramReset", m_prog_reset_caller, "m_prog_reset_caller is not ready", all);
  v.Op(16, tm, nullptr, "PPToMain", m_pp_to_main_caller, "m_pp_to_main_caller is not ready", all);
  v.Op(17, tm, nullptr, "PPToRoutine", m_pp_to_routine_caller, "m_pp_to_routine_caller is not ready", all);
  // MotionTask is the component itself here and in rows 45 to 48. As the third argument, in rows
  // 12, 78 to 81, 134 and 141 to 143, it is only the step on the way to another component.
  v.Op(18, mt, nullptr, "MUBusy", m_mu_busy_caller, "m_mu_busy_caller is not ready", all);
  // The marker stands for whichever unit is active when the visit resolves it. A bound caller
  // keeps that unit's operation, so a later change of the active unit does not reach it until the
  // members are visited again.
  v.Op(19, rb, nullptr, "JogStart", m_jog_start_caller, "m_jog_start_caller is not ready", all);
  v.Op(20, rb, nullptr, "JogStop", m_jog_stop_caller, "m_jog_stop_caller is not ready", all);
  v.Op(21, rb, nullptr, "QuickTuneStart", m_quick_tune_start_caller, "m_quick_tune_start_caller is not ready", all);
  v.Op(22, rb, nullptr, "QuickTuneStop", m_quick_tune_stop_caller, "m_quick_tune_stop_caller is not ready", all);
  v.Op(23, rb, nullptr, "GetPosition", m_get_position_caller, "m_get_position_caller is not ready", all);
  v.Op(24, rb, nullptr, "GetMonitorPosition", m_get_monitor_position_caller,
       "m_get_monitor_position_caller is not ready", all);
  v.Op(25, rb, nullptr, "GetProgramPosition", m_get_prog_position_caller, "m_get_prog_position_caller is not ready",
       all);
  v.Op(26, tm, nullptr, "LoadProject", m_load_prog_caller, "m_load_prog_caller is not ready", all);
  v.Op(27, rb, nullptr, "CalibrateAxis", m_calib_axis_caller, "m_calib_axis_caller is not ready", all);
  v.Op(28, rb, nullptr, "SoftCalibrateAxis", m_soft_calib_axis_caller, "m_soft_calib_axis_caller is not ready", all);
  // The userframe, tool and stationary tool callers have one C++ type and the two wobj callers
  // another, so the compiler accepts a member beside the wrong name of its group. In rows 29 to 33
  // the pairing of name and member has to be checked by eye.
  v.Op(29, rb, nullptr, "MeasureUserFrame", m_measure_userframe_caller, "m_measure_userframe_caller is not ready", all);
  v.Op(30, rb, nullptr, "MeasureWobjFrame", m_measure_wobj_caller, "m_measure_wobj_caller is not ready", all);
  v.Op(31, rb, nullptr, "MeasureToolFrame", m_measure_tool_caller, "m_measure_tool_caller is not ready", all);
  v.Op(32, rb, nullptr, "MeasureHeldWobjFrame", m_measure_held_wobj_caller, "m_measure_held_wobj_caller is not ready",
       all);
  v.Op(33, rb, nullptr, "MeasureStationaryToolFrame", m_measure_stationary_tool_caller,
       "m_measure_stationary_tool_caller is not ready", all);
  v.Op(34, rb, nullptr, "MeasureBaseFrame", m_measure_base_frame_caller, "Base frame calib caller is not ready", all);
  v.Op(35, rb, nullptr, "CalculateGravity", m_calculate_gravity_caller, "Base frame calib caller is not ready", all);
  v.Op(36, rb, nullptr, "MeasureAllConveyorFrame", m_measure_conveyor_frame_caller,
       "Conveyor frame calib caller is not ready", all);
  v.Op(37, rb, nullptr, "GetConveyorCamera9PixelPos", m_conveyor_pixel_pos_caller,
       "Conveyor pixel pos calib caller is not ready", all);
  v.Op(38, tm, nullptr, "SetRunPara", m_set_run_para_caller, "m_set_run_para_caller is not ready", all);
  v.Op(39, tm, nullptr, "GetRunPara", m_get_run_para_caller, "m_get_run_para_caller is not ready", all);
  v.Op(40, tm, nullptr, "PPToLine", m_run_to_cursor_caller, "m_run_to_cursor_caller is not ready", all);
  v.Op(41, rb, nullptr, "SetTool", m_set_tool_caller, "m_set_tool_caller is not ready", all);
  v.Op(42, rb, nullptr, "SetWobj", m_set_wobj_caller, "m_set_wobj_caller is not ready", all);
  v.Op(43, rb, nullptr, "SetFrameForJog", m_set_frame_jog_caller, "m_set_frame_jog_caller is not ready", all);
  v.Op(44, rb, nullptr, "SetFrameForDisplay", m_set_frame_display_caller, "m_set_frame_display_caller is not ready",
       all);
  v.Op(45, mt, nullptr, "SetJogSpeedPercent", m_set_jog_percent_caller, "m_set_jog_percent_caller is not ready", all);
  v.Op(46, mt, nullptr, "SetStepOverride", m_set_step_override_caller, "m_set_step_override_caller is not ready", all);
  v.Op(47, mt, nullptr, "SetAxisMode", m_set_axis_mode_caller, "m_set_axis_mode_caller is not ready", all);
  v.Op(48, mt, nullptr, "GetManuConfig", m_get_manu_para_caller, "m_get_manu_para_caller is not ready", all);
  v.Op(49, tm, nullptr, "GetProgState", m_get_prog_state_caller, "m_get_prog_state_caller is not ready", all);
  v.Op(50, tm, nullptr, "GetProgramPointer", m_get_prog_pointer_caller, "m_get_prog_pointer_caller is not ready", all);
  // start and stop are operations that every RTT TaskContext offers, so rows 51 and 52 act on the
  // component as a whole. RTT's start returns false for a component that already runs, and stop
  // for one that does not.
  v.Op(51, vp, "DiagnoseComponent", "start", m_vrep_start_caller, "m_vrep_start_caller is not ready", all);
  v.Op(52, vp, "DiagnoseComponent", "stop", m_vrep_stop_caller, "m_vrep_stop_caller is not ready", all);
  v.Op(53, vp, "DiagnoseComponent", "IsRunning", m_vrep_is_running_caller, "m_vrep_is_running_caller is not ready",
       all);
  v.Op(54, vp, "DiagnoseComponent", "SetupRemoteAPI", m_vrep_set_remote_api, "m_vrep_set_remote_api is not ready", all);
  v.Op(55, "ProgramExecute", nullptr, "SearchVariableSymbol", m_find_complier_var_caller,
       "m_find_complier_var_caller is not ready", all);
  v.Op(56, tm, nullptr, "TaskGrammarCheck", m_vk_grammar_check_caller, "m_vk_grammar_check_caller is not ready", all);
  v.Op(57, rb, nullptr, "CheckJntPosWithinLimits", m_is_jnt_pos_within_limits,
       "m_is_jnt_pos_within_limits is not ready", all);
  v.Op(58, rb, nullptr, "GetMaxLoad", m_get_max_load_caller, "m_get_max_load_caller is not ready", all);
  v.Op(59, "LoadIdentifyComponent", nullptr, "StartLoadIdent", m_start_load_ident_caller,
       "m_start_load_ident_caller is not ready", all);
  v.Op(60, "ProfinetIOManager", nullptr, "GetProfinetIORunningState", m_get_profinet_io_states,
       "m_get_profinet_io_states is not ready", all);
  v.Op(61, "EthernetIpManager", nullptr, "GetEthernetIpIORunningState", m_get_ethernet_ip_io_states,
       "m_get_ethernet_ip_io_states is not ready", all);
  v.Op(62, hw, nullptr, "SetOperationMode", m_set_motor_control_mode, "m_set_motor_control_mode is not ready", all);
  v.Op(63, hw, nullptr, "OpenEcDiagMode", m_open_ec_diag_mode, "m_open_ec_diag_mode is not ready", all);
  v.Op(64, hw, nullptr, "GetSafetyPlcVersion", m_get_safety_plc_version, "m_get_safety_plc_version is not ready", all);
  // An attribute among operations: the sequence goes by row number, not by the kind of handle. A
  // visitor that took all operations first would no longer keep the binding order.
  v.Attr(65, kController, nullptr, "is_track_enable", m_track_enable_signal, "m_track_enable_signal is not ready", all);
  // First of the arm rows. On robot types other than 1 and 2 these members are not bound, so an
  // unready member is the normal state there and not a failed lookup.
  v.Op(66, zf, nullptr, "SetCartVelLimit", m_set_lead_cart_vel_limit, "m_set_lead_cart_vel_limit is not ready", arm);
  v.Op(67, zf, nullptr, "SetJntVelLimitFactor", m_set_lead_jnt_vel_limit_factor,
       "m_set_lead_jnt_vel_limit_factor is not ready", arm);
  v.Op(68, zf, nullptr, "SetCorrectionFactor", m_set_lead_correction_factor,
       "m_set_lead_correction_factor is not ready", arm);
  v.Op(69, zf, nullptr, "SetSaturationFactor", m_set_lead_saturation_factor,
       "m_set_lead_saturation_factor is not ready", arm);
  // Uses all although it follows four arm rows: the restriction goes with the component, and
  // DynamicIdentifyComponent is not one of the restricted ones.
  v.Op(70, di, nullptr, "StartDynamicIdent", m_start_dynamic_ident, "m_start_dynamic_ident is not ready", all);
  v.Op(71, di, nullptr, "SaveDynamicIdentParams", m_save_ident_dync_params, "m_save_ident_dync_params is not ready",
       all);
  v.Op(72, io, nullptr, "GetIOSignalsValue", m_IO_signal_value_get, "m_IO_signal_value_get is not ready", all);
  v.Op(73, io, nullptr, "SetIOSignalsValue", m_IO_signal_value_set, "m_IO_signal_value_set is not ready", all);
  v.Op(74, io, nullptr, "GetSystemIOIDSet", m_get_sys_io_id_sets, "m_get_sys_io_id_sets is not ready", all);
  v.Op(75, io, nullptr, "ResetIOModule", m_reset_io_module_caller, "m_reset_io_module_caller is not ready", all);
  v.Op(76, io, nullptr, "ReloadSystemIO", m_reload_system_io_caller, "m_reload_system_io_caller is not ready", all);
  v.Op(77, zf, nullptr, "RecoverPositionControlMode", m_recover_position_control_mode,
       "m_recover_position_control_mode is not ready", arm);
  // CollisionDetectionComponent is looked up as a peer of MotionTask, not of the controller. The
  // names in rows 78 and 79 start in lower case, unlike those in rows 80 and 81, and have to stay
  // so for the lookup.
  v.Op(78, cd, mt, "setPathDetectLevelByHMI", m_set_path_detect_level, "m_set_path_detect_level is not ready", all);
  v.Op(79, cd, mt, "setPathDetectEnableByHMI", m_set_path_detect_enable, "m_set_path_detect_enable is not ready", all);
  v.Op(80, cd, mt, "StopCollision", m_stop_collision, "m_stop_collision is not ready", all);
  v.Op(81, cd, mt, "SetBufferSize", m_set_collision_buffer_caller, "m_set_collision_buffer_caller is not ready", all);
  // Rows 82 to 90 bind to DragDemoRecur, rows 93 to 110 to DragReplayTimeBased. Both have record
  // and replay operations, so check the component before choosing a member: m_start_replay_caller
  // belongs to the first, m_control_replay_state to the second.
  v.Op(82, dd, nullptr, "StartSamplingRecord", m_start_sampling_record_caller,
       "m_start_sampling_record_caller is not ready", arm);
  v.Op(83, dd, nullptr, "StopSamplingRecord", m_stop_sampling_record_caller,
       "m_stop_sampling_record_caller is not ready", arm);
  v.Op(84, dd, nullptr, "StartReplay", m_start_replay_caller, "m_start_replay_caller is not ready", arm);
  v.Op(85, dd, nullptr, "StopReplay", m_stop_replay_caller, "m_stop_replay_caller is not ready", arm);
  v.Op(86, dd, nullptr, "SetParam", m_set_drag_demo_recur_param_caller,
       "m_set_drag_demo_recur_param_caller is not ready", arm);
  v.Op(87, dd, nullptr, "GetBufferLeft", m_get_buffer_left_caller, "m_get_buffer_left_caller is not ready", arm);
  v.Op(88, dd, nullptr, "GetReplayPathNum", m_get_replay_path_num_caller, "m_get_replay_path_num_caller is not ready",
       arm);
  v.Op(89, dd, nullptr, "GetJointPosValues", m_get_replay_path_values_caller,
       "m_get_replay_path_values_caller is not ready", arm);
  v.Op(90, dd, nullptr, "GetPredefinedSpeed", m_get_predefined_speed_caller,
       "m_get_predefined_speed_caller is not ready", arm);
  // Back to all for rows 91 and 92: the flag is given per row and does not carry over from the arm
  // rows before and after.
  v.Op(91, hw, nullptr, "SendCommand", m_hardware_send_cmd_caller, "m_hardware_send_cmd_caller is not ready", all);
  v.Op(92, hw, nullptr, "ResetEncoderCounter", m_reset_encoder_counter_caller,
       "m_reset_encoder_counter_caller is not ready", all);
  v.Op(93, lt, nullptr, "GetReplayProjects", m_get_replay_projects, "m_get_replay_projects is not ready", arm);
  v.Op(94, lt, nullptr, "GetReplayProjectPara", m_get_replay_project_para, "m_get_replay_project_para is not ready",
       arm);
  v.Op(95, lt, nullptr, "CreateProject", m_create_replay_project, "m_create_replay_project is not ready", arm);
  v.Op(96, lt, nullptr, "DeleteProject", m_delete_replay_project, "m_delete_replay_project is not ready", arm);
  v.Op(97, lt, nullptr, "CancelProject", m_cancel_replay_project, "m_cancel_replay_project is not ready", arm);
  v.Op(98, lt, nullptr, "SaveProject", m_save_replay_project, "m_save_replay_project is not ready", arm);
  v.Op(99, lt, nullptr, "GetPathPercent", m_get_replay_path_percent, "m_get_replay_path_percent is not ready", arm);
  v.Op(100, lt, nullptr, "GetTimePercent", m_get_record_time_percent, "m_get_record_time_percent is not ready", arm);
  v.Op(101, lt, nullptr, "ClearRecord", m_clear_replay_record, "m_clear_replay_record is not ready", arm);
  v.Op(102, lt, nullptr, "SetProjectRunPara", m_set_replay_proj_run_para, "m_set_replay_proj_run_para is not ready",
       arm);
  v.Op(103, lt, nullptr, "ControlRecordState", m_control_record_state, "m_control_record_state is not ready", arm);
  v.Op(104, lt, nullptr, "ControlReplayState", m_control_replay_state, "m_control_replay_state is not ready", arm);
  v.Op(105, lt, nullptr, "ControlRunProjectState", m_control_run_project_state,
       "m_control_run_project_state is not ready", arm);
  v.Op(106, lt, nullptr, "GetRunProjectMaxRatio", m_get_replay_max_ratio, "m_get_replay_max_ratio is not ready", arm);
  v.Op(107, lt, nullptr, "ControlRunProjectListenState", m_control_run_proj_listen_state,
       "m_control_run_proj_listen_state is not ready", arm);
  v.Op(108, lt, nullptr, "ClearErrorState", m_clear_drag_replay_error_state,
       "m_clear_drag_replay_error_state is not ready", arm);
  // start and isRunning are RTT's own operations and concern the state of the component, not that
  // of a recording or a project. Starting a running component returns false, so ask row 110 before
  // taking false as a failure.
  v.Op(109, lt, nullptr, "start", m_start_drag_replay_time_based, "m_start_drag_replay_time_based is not ready", arm);
  v.Op(110, lt, nullptr, "isRunning", m_drag_replay_time_based_is_running,
       "m_drag_replay_time_based_is_running is not ready", arm);
  // Member names do not always follow the operation: m_battery_low_voltage calls
  // ShouldResetEncoder, and m_run_to_cursor_caller calls PPToLine. The row tells what a member
  // really calls.
  v.Op(111, hw, nullptr, "ShouldResetEncoder", m_battery_low_voltage, "m_battery_low_voltage is not ready", all);
  // RTT's built-in stop, acting on HardwareComponent as a whole. MotorOff in row 4 and ProgramStop
  // in row 14 are separate operations.
  v.Op(112, hw, nullptr, "stop", m_hardware_stop_caller, "m_hardware_stop_caller is not ready", all);
  v.Op(113, di, nullptr, "GetModeDuration", m_get_dynamic_ident_mode_duration_caller,
       "m_get_dynamic_ident_mode_duration_caller is not ready", all);
  v.Op(114, tm, nullptr, "GetTaskIdList", m_get_task_id_list_caller, "m_get_task_id_list_caller is not ready", all);
  v.Op(115, tm, nullptr, "GetTaskConfigPara", m_get_task_config_para_caller,
       "m_get_task_config_para_caller is not ready", all);
  v.Op(116, tm, nullptr, "GetTaskRunningState", m_get_task_running_state_caller,
       "m_get_task_running_state_caller is not ready", all);
  v.Op(117, tm, nullptr, "SetTaskSelectState", m_set_task_select_state_caller,
       "m_set_task_select_state_caller is not ready", all);
  v.Op(118, tm, nullptr, "GetTaskSelectState", m_get_task_select_state_caller,
       "m_get_task_select_state_caller is not ready", all);
  // State and setting are separate here: rows 117 and 118 carry a vector of TaskControlMode, rows
  // 119 and 120 a single int.
  v.Op(119, tm, nullptr, "SetTaskSelectSetting", m_set_task_select_setting, "m_set_task_select_setting is not ready",
       all);
  v.Op(120, tm, nullptr, "GetTaskSelectSetting", m_get_task_select_setting, "m_get_task_select_setting is not ready",
       all);
  v.Op(121, tm, nullptr, "AddTask", m_add_task_caller, "m_add_task_caller is not ready", all);
  v.Op(122, tm, nullptr, "ModifyTask", m_modify_task_caller, "m_modify_task_caller is not ready", all);
  v.Op(123, tm, nullptr, "DeleteTask", m_delete_task_caller, "m_delete_task_caller is not ready", all);
  v.Op(124, tm, nullptr, "SetMultiTaskingState", m_set_multi_tasking_state_caller,
       "m_set_multi_tasking_state_caller is not ready", all);
  // The last arm row. The data comes back through the reference and the bool is the call's only
  // other answer, so check it before using the data.
  v.Op(125, "ForceControlComponent", nullptr, "GetForceSensorMonitorData", m_get_force_sensor_monitor_data,
       "m_get_force_sensor_monitor_data is not ready", arm);
  // Switching on goes through RTT's built-in start, switching off through the component's own
  // DisableDovraConnect and not through stop. start returns false when the component already runs.
  v.Op(126, sm, nullptr, "start", m_activate_dovra_connect, "m_activate_dovra_connect is not ready", all);
  v.Op(127, sm, nullptr, "DisableDovraConnect", m_deactivate_dovra_connect, "m_deactivate_dovra_connect is not ready",
       all);
  v.Op(128, plc, nullptr, "SetTPEnableState", m_set_tp_enable_state, "m_set_tp_enable_state is not ready", all);
  v.Op(129, plc, nullptr, "CheckTPButtonState", m_check_tp_button_state, "m_check_tp_button_state is not ready", all);
  v.Op(130, plc, nullptr, "SwitchToAuto", m_switch_to_auto, "m_switch_to_auto is not ready", all);
  v.Op(131, plc, nullptr, "SwitchToManual", m_switch_to_manual, "m_switch_to_manual is not ready", all);
  // Rows 132 to 157 are all attributes. They have no signature to match, but the value type has to
  // be the one the component registered: an int handle would stay unready on an attribute held as
  // unsigned int.
  v.Attr(132, hw, nullptr, "motor_control_mode", m_motor_control_mode, "m_motor_control_mode is not ready", all);
  v.Attr(133, hw, nullptr, "is_qtn4", m_Isqtn4, "m_Isqtn4 is not ready!", all);
  v.Attr(134, tm, mt, "soft_limit_on", m_soft_limit_on, "m_soft_limit_on is not ready", all);
  v.Attr(135, rb, nullptr, "robot_state", m_rob_state, "m_rob_state is not ready", all);
  v.Attr(136, rb, nullptr, "tool_id", m_tool_id, "m_tool_id is not ready", all);
  v.Attr(137, rb, nullptr, "wobj_id", m_wobj_id, "m_wobj_id is not ready", all);
  v.Attr(138, io, nullptr, "InputSignalSimuMode", m_input_signal_simu_mode, "m_input_signal_simu_mode is not ready",
         all);
  // Read through the bound handle afterwards, whereas hmi::SimuMode looks up its controller
  // attribute by name on every call.
  v.Attr(139, kController, nullptr, "force_control_enable", m_force_control_enable,
         "m_force_control_enable is not ready", all);
  v.Attr(140, kController, nullptr, "teach_pendant_enable", m_teach_pendant_enable,
         "m_teach_pendant_enable is not ready", all);
  v.Attr(141, cd, mt, "state", m_collision_state, "m_collision_state is not ready", all);
  v.Attr(142, cd, mt, "buffer_size", m_buffer_size, "m_buffer_size is not ready", all);
  v.Attr(143, tm, mt, "step_mode", m_step_mode, "m_step_mode is not ready", all);
  v.Attr(144, "MotionPlanner", nullptr, "move_line_num", m_move_line_num, "DragDemoRecur: m_move_line_num is not ready",
         all);
  v.Attr(145, "SystemMonitor", nullptr, "dev_sys_alarm", m_dev_sys_alarm, "m_dev_sys_alarm is not ready", all);
  v.Attr(146, ss, nullptr, "first_level_enabled", m_first_level_enabled, "m_first_level_enabled is not ready", all);
  v.Attr(147, ss, nullptr, "first_di_id", m_first_di_id, "m_first_di_id is not ready", all);
  v.Attr(148, ss, nullptr, "first_speed_limit", m_first_speed_limit, "m_first_speed_limit is not ready", all);
  v.Attr(149, ss, nullptr, "second_level_enabled", m_second_level_enabled, "m_second_level_enabled is not ready", all);
  v.Attr(150, ss, nullptr, "second_di_id", m_second_di_id, "m_second_di_id is not ready", all);
  v.Attr(151, ss, nullptr, "second_speed_limit", m_second_speed_limit, "m_second_speed_limit is not ready", all);
  v.Attr(152, plc, nullptr, "sto_state", m_sto_connected_state, "m_sto_connected_state is not ready", all);
  v.Attr(153, plc, nullptr, "virtual_TP_estop_enable", m_virtual_TP_estop_enable,
         "m_virtual_TP_estop_enable is not ready", all);
  // Matched as spelled, as in row 8. The member name is free to differ, since only the string is
  // looked up.
  v.Attr(154, plc, nullptr, "hot_plug_shield_urgend_stop", m_hot_plug_state, "m_hot_plug_state is not ready", all);
  v.Attr(155, plc, nullptr, "estop_reset_request", m_estop_reset_request, "m_estop_reset_request is not ready", all);
  v.Attr(156, sm, nullptr, "publish_state_enabled", m_dovra_connect_publish_state,
         "m_dovra_connect_publish_state is not ready", all);
  v.Attr(157, sm, nullptr, "publish_state_period", m_dovra_connect_publish_period,
         "m_dovra_connect_publish_period is not ready", all);
  // An operation after the block of attributes, so a visitor cannot assume that the two kinds come
  // in separate runs.
  v.Op(158, "MotionPlanner", nullptr, "SetDynamicsEnable", m_set_dynamics_enable_caller,
       "Dynamic enable caller is not ready", all);
  // A new member fits after this one as row 160, which leaves the existing numbers as they are.
  v.Attr(159, kController, nullptr, "euler_type", m_euler_type, "m_euler_type is not ready", all);
}

}  // namespace hmi
