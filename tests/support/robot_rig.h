#pragma once

// A robot unit on a test bench: the arm model of one robot type (optionally on a track),
// its group and placement, teach data in the managers' caches, and fake peers with the
// operations, attributes and ports the unit binds: "HardwareComponent",
// "RobotController", "MotionPlanner", "PathLookahead", "MotionTask" (with its
// "TaskManager"), "CollisionDetectionComponent" and "SystemMonitor". The test drives the
// peers through their public fields and reads what the unit wrote on "traj_cmd".

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "channel/robot/robot.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "dev/hardware_records.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/trajectory_new.h"
#include "support/fake_alarm_peers.h"

class SymbolManager;

namespace varnos {
namespace test {
namespace robot_peers {

class Hardware : public RTT::TaskContext {
 public:
  Hardware();
  bool IsTargetFinished() { return target_finished; }
  int MeasureAxisOffset(int index, bool with_home_angle);
  int SetEncoderoffset(const std::vector<int>& offsets);

  RTT::OutputPort<std::vector<double>> jnt_actual_pos{"jnt_actual_pos"};
  RTT::OutputPort<std::vector<double>> jnt_actual_vel{"jnt_actual_vel"};
  RTT::OutputPort<std::vector<double>> jnt_actual_trq{"jnt_actual_trq"};
  RTT::OutputPort<JntPosControlInfo> jntpos_control_info{"jntpos_control_info"};
  MotorControlMode motor_control_mode = MOTOR_CONTROL_POSITION;
  bool rcv_pos_cmd_flag = false;
  bool target_finished = true;
  int calibrate_result = 0;                  // what MeasureAxisOffset answers
  std::vector<std::pair<int, bool>> calibrations;  // arguments of each MeasureAxisOffset
  std::vector<std::vector<int>> encoder_offsets;   // each SetEncoderoffset: the offsets in use
};

class Controller : public RTT::TaskContext {
 public:
  Controller();
  int SaveSymbolValue(SymbolRecord*) { return 0; }
  int mechType = 1;
  bool is_track_enable = false;
  int euler_type = 0;
};

class Planner : public RTT::TaskContext {
 public:
  Planner();
  bool StartMove() { return ++start_moves, true; }
  void StopMove() { ++stop_moves; }
  void AccSet(int a, int b) { acc_set = {a, b}; }
  int state = 0;
  int move_line_num = 0;
  double robot_tcp_v = 0.0;
  std::atomic<int> start_moves{0};
  std::atomic<int> stop_moves{0};
  std::pair<int, int> acc_set{0, 0};
};

class Lookahead : public RTT::TaskContext {
 public:
  Lookahead();
  void SetLimitBox(std::vector<double> box);
  bool IsBoxLimitEnable() { return box_enabled; }
  void ResetSafeRegion();
  // Every trajectory received on "traj_cmd" so far, in order.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Take();

  RTT::InputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd{"traj_cmd"};
  std::mutex mutex;
  std::vector<double> box;  // guarded by mutex
  bool box_enabled = false;
  std::atomic<int> box_resets{0};
};

class TaskManager : public RTT::TaskContext {
 public:
  TaskManager();
  bool soft_limit_on = true;
  bool prog_flag = true;
  int control_mode = 0;
};

class MotionTask : public RTT::TaskContext {
 public:
  MotionTask();
  bool MUBusy() { return busy; }
  bool busy = false;
  int axis_mode = 0;
  int step_override = 200;
};

class Collision : public RTT::TaskContext {
 public:
  Collision();
  void setPathDetectEnable(bool on) { enable = on; }
  void setPathDetectLevel(int l) { level = l; }
  int enable = -1;
  int level = -1;
};

class Monitor : public RTT::TaskContext {
 public:
  Monitor();
  bool HasErrorLevelAlarm(bool) { return error_alarm; }
  bool error_alarm = false;
};

}  // namespace robot_peers

// A frame [m] as the managers store it (millimetres, quaternion).
CFrame StoredFrame(const KDL::Frame& frame);

// Teach data written straight into the managers' caches (no database): frames in metres
// and a rotation, stored the way the managers store them (millimetres, quaternion).
void PutTool(int id, const std::string& name, bool rob_hold, const KDL::Frame& frame, double mass = 0.0,
             const KDL::Vector& cog_mm = KDL::Vector::Zero());
void PutWobj(int id, const std::string& name, bool rob_hold, const KDL::Frame& frame, int user_frame_id);
void PutUserFrame(int id, const std::string& name, const KDL::Frame& frame);
// Removes a tool record from the cache behind the unit's back (the record is leaked, as a
// pointer to it may still be held).
void EraseTool(int id);
// Empties the tool, work-object and user-frame caches (records leaked as above): the
// caches are process-wide, so a case that puts records leaves them for the next case of
// the same process.
void ClearTeachTables();

// Joint limits of the test arms [rad; m for the linear joints].
constexpr double kRigJointLimit = 3.0;
constexpr double kRigLinearLimit = 0.3;
constexpr double kRigFourthAxisLimit = 2.0;
constexpr double kRigSixAxisElbowMin = -2.6;  // third joint of type 1
constexpr double kRigSixAxisElbowMax = 1.4;

// Robot types the rig builds: 1, 2, 9, 10, 11 and 12.
class RobotRig {
 public:
  RobotRig(int type, bool track = false, const KDL::Frame& base = KDL::Frame::Identity());
  ~RobotRig();

  // Makes the unit (teach data must be in place first), connects its ports and peers
  // and, with `configure`, configures it.
  void Build(bool configure = true);
  // Makes the unit alone (teach data must be in place first): no peers, nothing connected.
  void MakeUnit();
  // Writes the measured joints on "jnt_actual_pos" (arm joints, then the track).
  void SetJoints(const std::vector<double>& q);
  // Waits (bounded) until the planner has received `count` StartMove / StopMove.
  bool WaitStartMoves(int count);
  bool WaitStopMoves(int count);
  // Codes and arguments of the alarms raised so far, "code:arg".
  std::vector<std::string> Alarms();
  // Flange of the arm in the world for arm joints q (and track position).
  KDL::Frame FlangeInWorld(const KDL::JntArray& arm_q, double track = 0.0);
  // The arm's base in the world with the track at `track`.
  KDL::Frame ArmBaseInWorld(double track = 0.0);
  // System variables (the rig's table is the process's while the rig lives).
  void SetIntVariable(const std::string& name, int value);
  int32_t* IntArray(const std::string& name);
  // Stores the home record through the system symbol manager.
  bool SetHomeRecord(const HomeRecordData& home);

  int type;
  bool track;
  // Home variables and the two encoder-offset arrays (seven entries each).
  SymbolTable variables;
  std::unique_ptr<Model::RobotModelNew> arm;
  std::unique_ptr<Model::MechUnitModel> track_model;
  Model::MechGroupModel group;
  MechGroupCoord* coord = nullptr;  // owned by the unit once built
  boost::shared_ptr<SymbolManager> symbols;
  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  robot_peers::Hardware hardware;
  robot_peers::Controller controller;
  robot_peers::Planner planner;
  robot_peers::Lookahead lookahead;
  robot_peers::TaskManager task_manager;
  robot_peers::MotionTask motion_task;
  robot_peers::Collision collision;
  robot_peers::Monitor monitor;
  int axis_map[12] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0};
  std::unique_ptr<Robot> robot;

 private:
  std::mutex m_alarm_mutex;
  std::vector<std::string> m_alarms_seen;
};

}  // namespace test
}  // namespace varnos
