#pragma once

// The three streaming components ("SimpleMessageServer", "TrajectorySegmentManager",
// "Interpolator") deployed on a robot unit bench (RobotRig), wired as the controller
// wires them, with fake peers for what the bench lacks: the hardware's set-point input
// and a simulated drive that follows it, the planner, look-ahead, task manager and
// program execution operations, "IOSignalMonitor" and "ZeroForceController".
//
// Stepped mode (default): every component runs on a slave activity and the test steps
// the 2 ms cycle by hand (hardware, interpolator, segment manager; the 4 ms server every
// second cycle). Threaded mode: the server and the manager run on their own activities,
// the simulated drive on a 2 ms thread that steps the interpolator before it takes its
// set-point, as the hardware's cycle does in the controller.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "ros_interface/interpolator.h"
#include "ros_interface/simplemessage_server.h"
#include "ros_interface/trajectory_segment_manager.h"
#include "support/robot_rig.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace stream_peers {

// "IOSignalMonitor": a registry of named signals with values.
class IOMonitor : public RTT::TaskContext {
 public:
  IOMonitor();
  // Adds a signal of `kind` with `id` and value.
  void AddSignal(const std::string& name, int id, int kind, int value = 0);
  bool SetIOSignalsValue(int kind, IOValuePOD* values, unsigned int count);
  int GetIOSignalValueByName(std::string& name);
  const std::vector<int>& GetSystemIOIDSet(int which);

  IOSignalMonitor::SignalNameMap signal_name_map;
  std::map<std::string, int> values;
  std::vector<int> system_inputs;
  std::vector<int> system_outputs;
  std::mutex mutex;
  std::vector<std::pair<int, IOValuePOD>> sets;  // kind and value of each set, guarded
};

// "ProgramExecute" of the motion task.
class ProgramExecute : public RTT::TaskContext {
 public:
  ProgramExecute();
  bool UpdateCurPosition() { return ++updates, true; }
  bool dovra_connect_state = false;
  std::atomic<int> updates{0};
};

// The simulated drive: takes at most one set-point per cycle from "jnt_pos_cmd" (n
// positions, n torques) and reports it as measured in the same cycle.
class Drive : public RTT::TaskContext {
 public:
  Drive(RobotRig& rig, int joints);
  void updateHook() override;
  // Measured joints, guarded.
  std::vector<double> Positions();
  void SetPositions(const std::vector<double>& q);
  // Every set-point taken so far (positions and torques), guarded.
  std::vector<std::vector<double>> Taken();
  // Its cycles (threaded mode): waiting for two that began after a write has let it take
  // that write.
  CycleCount cycles;
  // Stepped at the start of each cycle (threaded mode): the interpolator.
  RTT::base::ActivityInterface* stepped = nullptr;

  RTT::InputPort<Interpolator::JointCommand> jnt_pos_cmd;

 private:
  void Publish();
  RobotRig& m_rig;
  const int m_joints;
  std::mutex m_mutex;
  std::vector<double> m_positions;
  std::vector<double> m_previous;
  std::vector<std::vector<double>> m_taken;
  Interpolator::JointCommand m_set_point;
};

}  // namespace stream_peers

class StreamRig {
 public:
  // Alarm codes of the streaming components, with their levels, known to the bench.
  static void AddAlarmLevels(FakeAlarmWorld& world);

  // `interpolator_period`: the period of the interpolator's activity (the hardware's cycle
  // in the controller).
  StreamRig(int robot_type = 1, bool track = false, bool stepped = true,
            double interpolator_period = Interpolator::kPeriod);
  ~StreamRig();

  // Configures the three components (manager and interpolator first).
  bool Configure();
  // Starts the server (which starts the other two); listens on free ports.
  bool Start();
  // Automatic mode with a tool centre point limit of `tcp_max_speed` [m/s], configured
  // and started.
  bool StartAutomatic(double tcp_max_speed = 5.0);
  // `cycles` steps of 2 ms (stepped mode).
  void Step(int cycles = 1);
  // Writes the measured joints (all of the group's).
  void SetJoints(const std::vector<double>& q) { drive.SetPositions(q); }
  // The alarms raised so far, "code:arg", once the cycles' reporting threads have
  // handed on what the cycles so far posted (a reporter stuck for 10 s is a failure).
  std::vector<std::string> Alarms();
  // Waits for the interpolator's and the manager's reporting threads; false after 10 s.
  bool WaitForReports();
  int JointNum() const { return joints; }

  RobotRig bench;
  int joints;
  stream_peers::IOMonitor io;
  stream_peers::ProgramExecute program;
  RTT::TaskContext zero_force{"ZeroForceController"};
  stream_peers::Drive drive;
  bool planner_moving = false;
  bool planner_preparing = false;
  int prog_state = 0;
  long long current_timestamp = 5;  // the planner's attribute type
  std::string active_robot_name;
  std::vector<KDL::JntArray> pause_angles;
  int lookahead_updates = 0;
  std::unique_ptr<SimpleMessageServer> server;
  std::unique_ptr<TrajectorySegmentManager> manager;
  std::unique_ptr<Interpolator> interpolator;

  // Operations added to the bench's peers.
  bool IsMotorOn() { return bench.robot->GetRobState() == ROBOT_MOTOR_ON; }
  bool IsMoving() { return planner_moving; }
  bool IsMotionPreparing() { return planner_preparing; }
  void SetJntAngleWhilePause(const KDL::JntArray& q) { pause_angles.push_back(q); }
  bool UpdateStateVariables() { return ++lookahead_updates, true; }
  int GetProgState() { return prog_state; }

 private:
  bool m_stepped;
  long m_cycle = 0;
};

}  // namespace test
}  // namespace varnos
