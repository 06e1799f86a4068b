#pragma once

// The robot arm as a mechanical unit: the component that holds the arm's selection state
// (tool, work object, jog and display frames, robot state), reaches its models, converts
// targets, reports positions, jogs, runs the generated moves (quick tune, return to
// zero, Cartesian offsets), measures frames and calibrates axes.
//
// It has no thread of its own: every operation runs in the caller's thread (pendant,
// program execution, servers, interpreter). Generated moves leave on the output port
// "traj_cmd" (connected to the look-ahead) and are started with the planner's
// "StartMove". Peers are bound by configureHook; until then the forwarding operations do
// nothing and the moves are refused at their first peer query.
//
// Units: joint arrays radians (metres for a linear joint or the track); frames metres;
// language targets millimetres and degrees (see robot_targets.cpp).

#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/mechanical_unit.h"
#include "channel/robot/robot_state.h"
#include "dev/hardware_records.h"
#include "model/calibration_util.h"
#include "planning/trajectory_new.h"

class SymbolManager;
class SymbolRecord;
namespace rc {
namespace params {
class VariableChange;
}  // namespace params
}  // namespace rc
namespace util {
namespace helper {
class RobotModelHelper;
}  // namespace helper
}  // namespace util

// Gravity acceleration [m/s^2] expressed in the axes of a base frame.
struct GravityVector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Kind of a generated joint move: ordinary (jogs, tune, zero) or a step of the home sequence.
enum RobotToSpecifiedGestureType : int { ROBOT_GESTURE_NORMAL = 0, ROBOT_GESTURE_HOME = 9 };

class Robot : public MechanicalUnit {
 public:
  // Results of JogStart (0 also for a refusal that is only logged or raised as an alarm).
  enum JogResult : int {
    kJogDone = 0,
    kJogNotManual = -1,
    kJogMotorOff = -4,
    kJogNotPositionMode = -5,
    kJogBusy = -7,
  };
  // Results of QuickTuneStart.
  enum QuickTuneResult : int {
    kTuneDone = 0,
    kTuneNotManual = 1,
    kTuneBusy = 3,
    kTuneMotorOff = 4,
    kTuneNotPositionMode = 5,
    kTuneNoPose = 6,
    kTuneHomeOff = 7,
    kTuneNotFirstTool = 8,
  };
  // Quick-tune targets beyond the tuned poses 0 to 6.
  enum QuickTuneType : int { kTuneZeros = 7, kTuneTransport = 8, kTuneHome = 9 };
  // Reference frames of jogging, display and offset moves.
  enum RefFrame : int { kFrameWorld = 0, kFrameBase = 1, kFrameTool = 2, kFrameWobj = 3 };
  // Frame measurement methods.
  enum MeasureMethod : int {
    kThreePointUser = 1,
    kThreePointWobj = 3,
    kThreePointTool = 5,
    kFourPointTool = 6,
    kSixPointTool = 7,
    kTwoPointTool = 12,
    kOnePointWobj = 13,
  };
  // Line numbers of generated trajectories.
  static constexpr int kLineGenerated = -1;
  static constexpr int kLineHomeSequence = -4;
  static constexpr int kLineOffsetMove = -10;
  // Results of the frame measurements besides the calibration routines' own codes.
  static constexpr int kMeasureFailed = -1;
  static constexpr int kMeasureBadMethod = -2;

  // Alarms and events of the unit.
  static const char* const kAlarmToolWobjInvalid;   // "50437"
  static const char* const kAlarmJointOutOfRange;   // "50027", argument: 1-based joint
  static const char* const kAlarmJogUnreachable;    // "50050"
  static const char* const kEventAxisCalibrated;    // "13027", argument: 1-based axis

  // Jog steps and targets.
  static constexpr double kAngularStep = 8.726646259971648e-05;  // [rad] per step unit (0.005 deg)
  static constexpr double kLinearStep = 5e-06;                   // [m] per step unit (0.005 mm)
  static constexpr double kContinuousJointTarget = 1000.0;       // [rad or m]
  static constexpr double kContinuousTranslation = 100.0;        // [m]
  static constexpr double kContinuousRotation = 3.14;            // [rad]
  static constexpr double kContinuousTrackTravel = 10.0;         // [m]
  static constexpr double kJogLimitMargin = 0.01;     // limits widened by this for a jog
  static constexpr double kTrackJogLimitMargin = 1e-08;
  static constexpr double kTuneLimitMargin = 1e-10;   // quick tune and limit check
  static constexpr double kPlanarTolerance = 1e-04;   // [rad, m] planar-arm jog check
  static constexpr double kDegPerRad = 57.29577951308232;
  static constexpr double kRadPerDeg = 0.017453292519943295;
  static constexpr double kMmPerM = 1000.0;

  // `axis_map`: the unit's row of 12 logical-axis entries (1-based joint numbers).
  // `alarms`: where the unit raises its alarms (the process-wide intake when null).
  Robot(int channel_no, std::string name, std::string model, Model::MechGroupModel* group_model,
        MechGroupCoord* group_coord, double period, boost::shared_ptr<SymbolManager>& symbol_manager,
        int* axis_map, AlarmManager* alarms = nullptr);
  ~Robot() override;

  // The robot parameter file's model record (transport posture, encoder resolutions), kept
  // by start-up; without it the transport posture and the soft calibration are refused.
  void SetModelHelper(util::helper::RobotModelHelper* helper) { m_model_helper = helper; }

  // Task-context hooks. configureHook binds the peers in a fixed order and stops at the
  // first one missing (logged, false); updateHook reads the measured joint data.
  bool configureHook() override;
  bool startHook() override { return true; }
  void updateHook() override;

  // --- mechanical-unit operations (shell) -----------------------------------------------
  int GetMecUnitType() const override { return 0; }
  int GetChannelNO() const override { return m_channel_no; }
  bool IsSingular(KDL::JntArray& q) override;
  // Texts longer than 79 characters are cut.
  void GetInfo(MechUnit& info) override;
  bool SetTool(int id) override;
  bool SetWobj(int id) override;
  void SetFrameForJog(int type) override { m_jog_ref_frame_type = type; }
  // 0 world, 1 robot base, every other value the work object (3).
  void SetFrameForDisplay(int type) override;
  Model::MechUnitModel* GetRobotModel() override;
  // Null when the group has no track.
  Model::MechUnitModel* GetTrackModel() override;
  Model::MechGroupModel* GetMechGroupModel() override { return m_mech_group_model; }
  MechGroupCoord* GetMechGroupCoord() override { return m_mech_group_coord; }
  RTT::TaskContext* FCModule() override;
  std::string GetCurrentToolName() const override;
  std::string GetCurrentWobjName() const override;
  void AccSet(int acc, int ramp) override;
  void SetVKPCDEnableState(bool on) override;
  void SetVKPCDLevel(int level) override;
  std::string GetRobStateStringify() override;
  std::vector<unsigned int> GetMuJointNum() override { return m_mu_joint_num; }
  // Joints commanded every cycle: the arm's, the type-12 fourth axis, then the track.
  int GetTotalAxisNum() const { return m_total_axis_num; }
  bool HasTrack() const { return m_has_track; }
  void updateJointData() override;

  bool IsRobotStopped() { return true; }
  double GetRobotTcpV() { return m_robot_tcp_v.get(); }
  void SetRobotTcpV(double v) { m_robot_tcp_v.set(v); }
  double GetMaxLoad();
  bool SetJointJerk(unsigned int joint, double jerk);
  void SetJerkLimitParams(double cart, double rot, double joint);

  // --- target conversion and position reports (robot_targets.cpp) ----------------------
  int CalculateJointTarget(const Rob_Pos_Struct& target, const std::string& tool, const std::string& wobj,
                           Joint_Pos_Struct& result) override;
  int CalculateJointTargetWithEuler(const Rob_Pos_Struct& target, const std::string& tool,
                                    const std::string& wobj, Joint_Pos_Struct& result) override;
  int CalculateRoboTarget(const Joint_Pos_Struct& joints, const std::string& tool, const std::string& wobj,
                          Rob_Pos_Struct& result) override;
  int CalculateRelTool(const Rob_Pos_Struct& pose, double dx, double dy, double dz, double rx, double ry,
                       double rz, Rob_Pos_Struct& result) override;
  // A failed joint read is logged and leaves the result as it was.
  void CJointT(Joint_Pos_Struct& result) override;
  int GetCurPos(const std::string& tool, const std::string& wobj, Rob_Pos_Struct& result) override;
  bool GetJntPosition(KDL::JntArray& q) override;
  bool GetPosition(Position& position) override { return GetProgramPosition(m_tool_id, m_wobj_id, position); }
  bool GetProgramPosition(int tool_id, int wobj_id, Position& position) override;
  bool GetMonitorPosition(Position& position) override;
  bool CheckJntPosWithinLimits(unsigned int& axis) override;
  // The same check on joints already read.
  bool CheckJntPosWithinLimits(const KDL::JntArray& q, unsigned int& axis);

  int GetTCPInWobj(const KDL::JntArray& q, int tool_id, int wobj_id, KDL::Frame& frame);
  int GetFlanInRobotBase(const KDL::JntArray& q, KDL::Frame& frame);
  int GetRobotBaseInWorld(const KDL::JntArray& q, KDL::Frame& frame);
  bool GetEndPointInFlan(KDL::Frame& frame);
  // Writes the end point in the flange of the current tool and work object (see
  // GetEndPointInFlan; the identity where the tables lack them) on "end_point_in_flan".
  // SetTool and SetWobj call it; a reader that connects later asks for it once. Callers'
  // threads, never a real-time cycle: it reads the tables under their locks.
  void PublishEndPointInFlan();
  // Group joints (arm first, the track last) into per-unit arrays of the group's shape;
  // false (nothing written) when the shapes do not fit.
  bool DistributeJntPos(const KDL::JntArray& q, std::vector<KDL::JntArray>& units);
  bool CheckToolAndWobjValid(int tool_id, int wobj_id);
  bool ResetTool(int id);
  bool ResetWobj(int id);

  // --- jogging (robot_jog.cpp) ------------------------------------------------------------
  int JogStart(Direction direction, int axis) override;
  void JogStop() override;
  bool GetJntDestination(KDL::JntArray& q, Direction direction, int axis, KDL::JntArray& dest);
  bool GetCatesianDestination(KDL::JntArray& q, Direction direction, int axis, KDL::Frame& start,
                              KDL::Frame& dest);
  void SetBoxLimit(double x_min, double x_max, double y_min, double y_max, double z_min, double z_max);
  void ClearBoxLimit();
  bool GetBoxLimitEnableState();

  // --- quick tune, return to zero, offset moves (robot_moves.cpp) --------------------------
  int QuickTuneStart(int type) override;
  void QuickTuneStop() override;
  int GetTunePosition(KDL::JntArray& q, int type, KDL::JntArray& target);
  bool RobBodyReturnToZero();
  bool GetCartesianOffsetTrajectory(int frame_type, int axis_index, int offset_kind, double value, double speed,
                                    boost::shared_ptr<Planning::TrajectoryNew>& traj);
  bool GetCartesianOffsetDestination(KDL::JntArray& q, int frame_type, int axis_index, int offset_kind,
                                     double value, KDL::Frame& start, KDL::Frame& dest);

  // --- frame measurement (robot_measure.cpp) -----------------------------------------------
  // Point arrays: six values per point (arm joints), or seven (then the track [mm]) where
  // a measurement takes the track and the unit has one.
  int MeasureUserFrame(double* points, int method, CFrame& result, double* errors);
  int MeasureWobjFrame(double* points, int method, CFrame user_frame, CFrame& result, double* errors);
  int MeasureHeldWobjFrame(double* points, int method, CFrame user_frame, CFrame& result, double* errors);
  int MeasureToolFrame(double* points, int method, CFrame& result, double* errors);
  int MeasureStationaryToolFrame(double* points, int method, CFrame& result, double* errors);
  int MeasureBaseFrame(const ERobJoint* points, Pos ref, CFrame& result, Pos& errors, GravityVector& gravity);
  int CalculateGravity(const KDL::Frame& base, GravityVector& gravity);
  int MeasureAllConveyorFrame(const ERobJoint* base_points, const ERobJoint* user_points, CFrame& base,
                              CFrame& user);
  int GetConveyorCamera9PixelPos(const ERobJoint* points, KDL::Frame conveyor, double travel, KDL::Vector* out);
  int MeasureConveyorBaseFrame(const ERobJoint* points, const KDL::Frame& tool, KDL::Frame& result);
  int MeasureConveyorUserFrame(const ERobJoint* points, const KDL::Frame& tool, const KDL::Frame& base,
                               KDL::Frame& result);
  void ConstructCalibJntParams(const double* points, int count, bool take_track, Model::TaughtJointSet& set);
  void ConstructCalibJntParams(const ERobJoint* points, int count, Model::TaughtJointSet& set);

  // --- axis calibration and kinematic data (robot_calibration.cpp) -------------------------
  // The offset is measured, stored and only then handed to the hardware: a calibration
  // whose offset cannot be stored (a full disk) answers false and changes nothing.
  bool CalibrateAxis(int axis) override;
  bool SoftCalibrateAxis(int axis) override;
  int SaveKinematicData(int index) override;

  // --- generated-move trajectories (robot_trajectories.cpp) --------------------------------
  // On true `traj` holds the new trajectory; on false it is left as it was.
  bool GetJntTrajectory(KDL::JntArray& from, KDL::JntArray& to, boost::shared_ptr<Planning::TrajectoryNew>& traj,
                        RobotToSpecifiedGestureType gesture);
  bool GetCatesianTrajectory(KDL::JntArray& q, KDL::Frame& start, KDL::Frame& dest,
                             boost::shared_ptr<Planning::TrajectoryNew>& traj);
  bool GetTrackCatesianTrajectory(KDL::JntArray& q, KDL::Frame& tcp, double track_target,
                                  boost::shared_ptr<Planning::TrajectoryNew>& traj);

 private:
  // Frames of the current teach data for one tool and work object [m].
  struct TeachFrames {
    KDL::Frame tool;  // TCP in the flange, or a stationary tool in the world
    KDL::Frame wobj;  // in its user frame, or in the flange when robot-held
    KDL::Frame user;  // user frame of the work object
    bool tool_held = true;
    bool wobj_held = false;
  };
  // Base of the arm in the world and flange in the arm base for group joints q.
  struct ArmFrames {
    KDL::Frame base;
    KDL::Frame flange;
  };

  // Robot type code: the controller's "mechType" once bound, else the arm model's.
  int RobotType() const;
  // Index of the track in the group joints (the last entry).
  unsigned TrackEntry() const { return static_cast<unsigned>(m_total_axis_num - 1); }
  // Per-unit joint arrays of the group's shape, zeros (one set per call).
  std::vector<KDL::JntArray> UnitArrays() const;
  // Measured group joints (m_total_axis_num entries); false when none or of another size.
  bool ReadJoints(KDL::JntArray& q);
  bool ComputeArmFrames(const KDL::JntArray& q, ArmFrames& frames);
  // Tool frame, work-object frame and record, and its user frame; false at the first
  // missing one.
  bool LookupTeachFrames(int tool_id, int wobj_id, TeachFrames& frames);
  // An int attribute of a peer, looked up at each call; false when it cannot be read.
  bool ReadPeerInt(const char* peer, const char* name, int& value);
  bool ReadEulerType(int& type) { return ReadPeerInt("RobotController", "euler_type", type); }
  bool ReadMotionTaskInt(const char* name, int& value) { return ReadPeerInt("MotionTask", name, value); }
  // Sends the look-ahead's stop and the planner's StopMove.
  void SendStopMove();
  // Writes `traj` on "traj_cmd" and sends the planner's StartMove.
  void SendMove(const boost::shared_ptr<Planning::TrajectoryNew>& traj);
  void RaiseAlarm(const char* code, const std::string& arg);
  // Why a manual move (jog, quick tune) may not start, in the order they are tested.
  enum class ManualBlock {
    kNone,
    kNotManual,
    kNotPositionMode,
    kBusyWithGeneratedMove,  // the planner runs a jog, generated move or roll-back
    kBusy,
    kMotorOff,
    kHardwareBusy,
    kServoNotAtTarget,
  };
  ManualBlock CheckManualMove();
  // Result and warning of a jog refused for `block`; result of a quick tune refused for it.
  static int JogRefusal(ManualBlock block, const char*& warning);
  static int TuneRefusal(ManualBlock block);
  // Software joint limits of the arm (widened by -arm_margin), of a type-12 arm's fourth
  // axis (jog only) and of the track; raises "50027" with the 1-based joint at the first
  // one outside.
  bool SoftLimitsOk(const KDL::JntArray& q, double arm_margin, double track_margin, bool check_fourth_axis);
  bool JogAxisInRange(int axis_mode, int axis);
  bool BuildJogTrajectory(KDL::JntArray& q, Direction direction, int axis, int axis_mode, int step,
                          boost::shared_ptr<Planning::TrajectoryNew>& traj);
  // Position report with the frame chosen by the caller; `display` selects the monitor's
  // frame and radians.
  bool ReportPosition(int tool_id, int wobj_id, bool display, Position& position);
  // Cartesian jog or offset destination; `rotation` is applied for a rotation axis.
  bool CartesianDestination(const KDL::JntArray& q, int frame_type, bool translate, int coord,
                            double amount, const KDL::Rotation& rotation, bool jog, KDL::Frame& start,
                            KDL::Frame& dest);
  bool FillDescription(bool cartesian, Planning::TrajectoryDescription& desc);
  bool ReadSymbolArray(const char* name, unsigned count, SymbolRecord*& record);
  // Stores the offsets of `change`, then hands the first `count` of "SYSTEM_MOTOR_ENCODER_OFFSET"
  // to the hardware and reports the calibration of `axis`.
  bool StoreAndApplyOffsets(rc::params::VariableChange& change, SymbolRecord* system, int count, int axis,
                            int32_t offset);
  // Axis numbers the calibrations accept: 1 to this.
  int CalibrationAxisLimit(bool soft) const;
  // For a hard or `soft` calibration of `axis`: the axes it accepts (`limit`) and the two
  // offset variables, "SYSTEM_MOTOR_ENCODER_OFFSET" of `limit` axes and the last hard
  // calibration's of `axis` axes; false when the axis is not accepted or a variable is not usable.
  bool CalibrationOffsets(int axis, bool soft, int& limit, SymbolRecord*& system, SymbolRecord*& last);
  int MeasureToolCommon(double* points, int method, bool stationary, CFrame& result, double* errors);
  int MeasureWobjCommon(double* points, int method, bool held, const CFrame& user_frame, CFrame& result);
  // The current tool's frame, or the identity with `warning` logged when it is missing.
  KDL::Frame ToolFrameOrIdentity(const char* warning);

 public:
  // Ports, operation callers and attribute handles, bound by configureHook; public for the
  // components that connect the ports and the tests that reach them.
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> m_traj_cmd_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_pos_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_vel_port;
  RTT::InputPort<std::vector<double>> m_jnt_actual_trq_port;
  RTT::InputPort<JntPosControlInfo> m_jntpos_control_info_port;
  // The end point in the flange as of the last change of tool or work object, for the
  // real-time cycles (a latest-value connection: reading it takes no lock).
  RTT::OutputPort<KDL::Frame> m_end_point_in_flan_port;

  RTT::OperationCaller<int(int, bool)> m_measure_axis_offset_caller;
  RTT::OperationCaller<bool()> m_is_target_finished_caller;
  RTT::OperationCaller<bool()> m_start_move_caller;
  RTT::OperationCaller<void()> m_stop_move_caller;
  RTT::OperationCaller<void(int, int)> m_acc_set_caller;
  RTT::OperationCaller<int(SymbolRecord*)> m_save_symbol_value_caller;
  RTT::OperationCaller<bool()> m_mu_busy_caller;
  RTT::OperationCaller<void(bool)> m_path_detect_enable_set_caller;
  RTT::OperationCaller<void(int)> m_path_detect_level_set_caller;
  RTT::OperationCaller<bool(bool)> m_has_error_level_alarm_caller;
  RTT::OperationCaller<void(std::vector<double>)> m_set_box_limit_caller;
  RTT::OperationCaller<bool()> m_box_limit_enable_state_caller;
  RTT::OperationCaller<void()> m_box_limit_reset_caller;
  RTT::OperationCaller<int(const std::vector<int>&)> m_set_encode_offset;
  RTT::Attribute<MotorControlMode> m_motor_control_mode;
  RTT::Attribute<bool> m_soft_limit_on;
  RTT::Attribute<int> m_move_state;
  RTT::Attribute<int> m_move_line_num;
  RTT::Attribute<bool> m_track_enable_signal;
  RTT::Attribute<bool> m_prog_flag;
  RTT::Attribute<bool> m_rcv_pos_cmd_flag;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<double> m_robot_tcp_v;
  RTT::Attribute<int> m_mech_type;

 private:
  int m_channel_no;
  std::string m_name;
  // "robot_state": its fault state holds against every write (RobotStateSource).
  RTT::Attribute<int> m_robot_state;
  std::string m_model;
  Model::MechGroupModel* m_mech_group_model;  // not owned
  int m_robot_index = 0;
  int m_track_index = 0;
  MechGroupCoord* m_mech_group_coord;  // owned
  double m_period;
  boost::shared_ptr<SymbolManager>& m_symbol_manager;
  int m_axis_num = 0;
  int m_total_axis_num = 0;
  bool m_has_track = false;
  int m_axis_map[12] = {};
  int m_tool_id = -1;
  int m_wobj_id = -1;
  std::string m_tool_name;
  std::string m_wobj_name;
  int m_jog_ref_frame_type = -1;
  int m_display_ref_frame_type = 0;
  Model::CalibrationUtil* m_calibration_util = nullptr;  // owned
  std::vector<double> m_updated_jnt_pos;
  std::vector<double> m_updated_jnt_vel;
  std::vector<double> m_updated_jnt_trq;
  bool m_jog_flag = false;  // read by the planner through "jog_flag"
  bool m_quick_tune_flag = false;
  std::vector<unsigned int> m_mu_joint_num;

  AlarmManager* m_alarms;
  util::helper::RobotModelHelper* m_model_helper = nullptr;  // not owned
  mutable std::mutex m_names_mutex;    // the tool and work-object names
  std::mutex m_end_point_mutex;        // one publication of the end point at a time
  std::mutex m_port_read_mutex;        // the input ports have one reader at a time
  std::mutex m_manual_move_mutex;      // jog, quick tune and return to zero, one at a time
  std::mutex m_measure_mutex;          // the calibration utility keeps the last error figures
};

// Joints of the arm's own chain by robot type: 6 for types 1 and 2, 4 for 9 and 10, 3 for
// 11 and 12; 0 for another type.
int ArmJointsOfType(int type);

// Language joint target <-> joint array by robot type (the active unit's arm model):
// 0, or non-zero with the output unchanged for a type without a conversion or an array
// too short. Types 1 and 2: six joints in degrees; 9: four; 10: four with the third in
// millimetres; 11 and 12: three (the fourth axis of type 12 is not part of j_data).
int JointPosStructToJntArray(const Joint_Pos_Struct& joints, KDL::JntArray& q);
int JntArrayToJointPosStruct(const KDL::JntArray& q, Joint_Pos_Struct& joints);
// The same for a given robot type.
int JointPosStructToJntArray(int type, const Joint_Pos_Struct& joints, KDL::JntArray& q);
int JntArrayToJointPosStruct(int type, const KDL::JntArray& q, Joint_Pos_Struct& joints);
// Angles a, b, c [rad] of a rotation read as Rx(a)·Ry(b)·Rz(c).
void GetYPR(const KDL::Rotation& r, double& a, double& b, double& c);
