#pragma once

// The motion chain of the controller (look-ahead and planner) with fake peers, wired as the
// motion task wires it and stepped by hand on the test's thread: every Cycle() runs the
// look-ahead's 0.5 ms cycles of one control period, then one cycle of the fake hardware,
// which steps the planner and takes one set-point. Also the default robots of the two
// builds' parameter sets.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "channel/motion/motion_alarm.h"
#include "channel/motion/motion_planner.h"
#include "channel/motion/path_lookahead.h"
#include "channel/motion/update_time_nodes.h"
#include "control/collision_detection.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/constraint_solver.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_new.h"

namespace varnos {
namespace test {

// A robot of one unit at the world origin with its group, placement and path sampler (the
// motion task's), built from a default robot parameter set.
struct ChainRobot {
  int type = 0;
  std::unique_ptr<Model::RobotModelNew> model;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  Planning::ConstraintSolverNew solver;
  std::unique_ptr<Planning::PathSamplerNew> sampler;
  KDL::JntArray home;  // a pose well inside the joint ranges and away from singularities

  unsigned Joints() const { return model->m_joint_num; }
  // Joint values as the hardware reports them: the arm's `q`, then (type 12) `ext`.
  std::vector<double> Measured(const KDL::JntArray& q, double ext = 0.0) const;
  // Joints commanded every cycle (the arm's, plus the external fourth joint of type 12).
  unsigned Commanded() const;
  KDL::Frame Fk(const KDL::JntArray& q) const;
  const Model::JointModel& Joint(unsigned i) const;  // i == Joints(): the external joint
};

// The joints at `to` reached from `from` along the straight line between their tool
// positions (orientation of `to`), in steps short enough for the nearest solution; `ok`
// false when a step has none.
KDL::JntArray IkAlong(const ChainRobot& r, const KDL::JntArray& from, const KDL::Frame& to, bool& ok);
// The line between the tool positions of `from` and `to` is followed in the arm configuration
// of `to` all the way, with the six-axis wrist 7 degrees or more from its stretched (singular)
// position: nearer, its joints 4 and 6 turn over at their speed limits, and the look-ahead
// refuses a move whose configuration turns over on the way.
bool Followable(const ChainRobot& r, const KDL::JntArray& from, const KDL::JntArray& to);

// "Standard_6_axes": the six-axis arm of type 1.
std::unique_ptr<ChainRobot> MakeDefaultSixAxisRobot();
#ifndef VARNOS_SIX_AXIS
// "QLB_4_axes": the arm of type 12, three chain joints and the external fourth.
std::unique_ptr<ChainRobot> MakeDefaultFourAxisRobot();
#endif
// The default robots this build runs: both arms on the four-axis planner in varnos-four,
// the six-axis arm in varnos-six.
std::vector<std::function<std::unique_ptr<ChainRobot>()>> DefaultRobots();

// Alarms raised by the chain, in order. The planner raises them on its log thread: the
// readings wait (bounded) until what it posted before has been raised.
class RecordingAlarms : public MotionAlarmSink {
 public:
  // What a reading waits for first.
  void SetSettle(std::function<void()> settle) { m_settle = std::move(settle); }
  struct Alarm {
    std::string code;
    int source;
    std::string arg;
    int level;
  };
  void Report(const std::string& code, ALARM_SOURCE source, const std::string& arg, ALARM_LEVEL level) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alarms.push_back({code, static_cast<int>(source), arg, static_cast<int>(level)});
  }
  std::vector<Alarm> Alarms() {
    if (m_settle) m_settle();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_alarms;
  }
  std::vector<std::string> Codes();

 private:
  std::function<void()> m_settle;
  std::mutex m_mutex;
  std::vector<Alarm> m_alarms;
};

// The peers the look-ahead and the planner bind, each holding the values a test sets.
struct FakeProgramExecute : RTT::TaskContext {
  FakeProgramExecute();
  bool IsPETRunning() { return pet_running; }
  bool pet_running = false;
  bool stop_adv_run_flag = false;
  bool normal_end_flag = false;
  bool is_running_regain_path = false;
  bool dovra_connect_state = false;
  int left_traj_in_trap = 0;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd;
};

struct FakeTaskManager : RTT::TaskContext {
  FakeTaskManager();
  int prog_percent = 100;
  bool soft_limit_on = true;
  int step_mode = 0;
  int control_mode = 0;
  bool prog_flag = false;
};

struct FakeRobotController : RTT::TaskContext {
  FakeRobotController();
  int mech_type = 1;
  std::vector<Control::SupValue> sup_value;
  bool simu_mode = false;
  std::string active_robot_name = "ROB_1";
};

struct FakeSimpleMessageServer : RTT::TaskContext {
  FakeSimpleMessageServer();
  void SendErrorInfoToClient(int a, int b) {
    std::lock_guard<std::mutex> lock(mutex);
    sent.emplace_back(a, b);
  }
  std::vector<std::pair<int, int>> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  std::mutex mutex;
  std::vector<std::pair<int, int>> sent;
};

// "HardwareComponent": the master of the planner's activity. Each Cycle() publishes the
// actual joint values, steps the planner and takes at most one set-point, which the
// simulated drives then follow exactly.
struct FakeHardware : RTT::TaskContext {
  FakeHardware(unsigned joints, double period);
  void Cycle(RTT::TaskContext& planner);
  void SetActual(const std::vector<double>& positions) { actual = positions; }

  std::vector<double> actual;
  std::vector<double> velocities;
  std::vector<double> torques;
  HardwareTimeRing hardware_update_time;
  RTT::OutputPort<std::vector<double>> jnt_actual_pos;
  RTT::OutputPort<std::vector<double>> jnt_actual_vel;
  RTT::OutputPort<std::vector<double>> jnt_actual_trq;
  RTT::InputPort<JntPosCmd> jnt_pos_cmd;
  RTT::InputPort<JntPosTimestamp> jnt_pos_timestamp;

  // One entry per cycle: whether a set-point came, and the set-point and path length.
  struct Sample {
    bool fresh = false;
    int extra = 0;  // further set-points waiting in the same cycle (must stay 0)
    std::vector<double> values;
    std::size_t triggers = 0;
    double s = 0.0;
    int planner_state = 0;
  };
  std::vector<Sample> samples;
  bool record = true;  // false: keep nothing (a cycle then allocates nothing)
  RTT::Attribute<int> planner_state;

 private:
  JntPosCmd m_cmd;
  JntPosCmd m_more;
  JntPosTimestamp m_stamp;
};

class MotionChain {
 public:
  // Builds the look-ahead and the planner of this build's kind for the robot, as the
  // motion task does, with fake peers of mech type `robot.type`.
  MotionChain(ChainRobot& robot, double period);
  ~MotionChain();

  bool Configure();
  // Configures, publishes the actual joint positions `q` (arm, external, then track) and
  // starts the planner, as the controller's start does.
  bool ConfigureAndStart(const std::vector<double>& q);
  // Makes `reader` the look-ahead's only reader of points, in the planner's place, with a
  // buffer of `depth` (the look-ahead holds a point until its reader has room).
  void ReadPointsInPlannersPlace(RTT::InputPort<Planning::MgPathPoint>& reader, int depth);
  // One control period.
  void Cycle();
  // Cycles until `done` returns true or `max_cycles` ran; the number of cycles run.
  template <class Done>
  int RunUntil(Done done, int max_cycles) {
    for (int k = 0; k < max_cycles; ++k) {
      if (done()) return k;
      Cycle();
    }
    return max_cycles;
  }
  void Write(const boost::shared_ptr<Planning::TrajectoryNew>& t) { pet.traj_cmd.write(t); }

  ChainRobot& robot;
  double period;
  int lookahead_cycles;  // 0.5 ms cycles per control period
  RecordingAlarms alarms;
  FakeProgramExecute pet;
  FakeTaskManager task_manager;
  FakeRobotController controller;
  FakeSimpleMessageServer sms;
  FakeHardware hardware;
  RTT::TaskContext motion_task;
  RTT::TaskContext collision;      // "CollisionDetectionComponent"
  RTT::TaskContext safe_speed;     // "SafeSpeedLimitation"
  RTT::TaskContext arm;            // the robot unit named by "active_robot_name"
  RTT::TaskContext drag_replay;    // "DragReplayTimeBased"
  RTT::TaskContext drag_demo;      // "DragDemoRecur"
  RTT::TaskContext force_control;  // "ForceControlComponent"
  int jog_percent = 100;
  bool start_rollback = false;
  bool safemove_is_triggered = false;
  double safemove_speed = 0.25;
  bool jog_flag = false;
  bool drag_replay_running = false;
  bool drag_replay_traj_flag = false;
  bool drag_replay_flag = false;
  bool force_control_act = false;
  std::unique_ptr<PathLookahead> lookahead;
  std::unique_ptr<MotionPlanner> planner;

 private:
  bool IsRunningDragReplayTimeBased() { return drag_replay_running; }
};

// The set-points the hardware took, the start position `start` first (as many joints of
// each as `start` holds).
std::vector<std::vector<double>> SetPoints(const MotionChain& chain, const std::vector<double>& start);

// Every step of `q` (one set-point per `period`) within the joints' speed limits, and every
// second difference within the band of accelerations the constraint solver gives the
// generator (1.5 times the joints' limits; the velocity bound uses the limit itself). The
// first step outside is a test failure naming the set-point and the joint.
void CheckSetPointLimits(const ChainRobot& r, const std::vector<std::vector<double>>& q, double period);

// The largest share of a joint's limit over set-points, and where.
struct LimitPeak {
  double share = 0.0;
  std::size_t set_point = 0;
  std::size_t joint = 0;
  // "set-point <k> joint <j>" (joints from 1).
  std::string At() const;
};
struct SetPointPeaks {
  LimitPeak vel, acc, jerk;  // of each joint's speed, acceleration and jerk limit
};
// The speed, acceleration and jerk of the set-points q[first] to q[last] (one every `period`,
// the robot at rest before q[0]) as shares of each joint's limits.
SetPointPeaks MeasureSetPoints(const ChainRobot& r, const std::vector<std::vector<double>>& q, double period,
                               std::size_t first = 0, std::size_t last = static_cast<std::size_t>(-1));

}  // namespace test
}  // namespace varnos
