#pragma once

// The diagnostics component on a test bench: an arm of one robot type (joints driven
// through a ratio of 100) registered as the process's active mechanical unit, and fake
// peers with the ports and attributes the component connects: "RobotController",
// "HardwareComponent", "MotionTask" with "ProgramExecute", "PathLookahead",
// "MotionPlanner" and "ForceControlComponent". The test writes on the peers' output ports
// and steps the publishers by hand (slave activities) or lets them run on their threads.

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "control/collision_detection.h"
#include "control/force_control.h"
#include "control/set_point_analysis.h"
#include "dev/hardware_records.h"
#include "diagnose/diagnose_component.h"
#include "diagnose/process_state_publisher.h"
#include "diagnose/visualization_publisher.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/otgc_records.h"
#include "planning/path_point.h"
#include "planning/trajectory_new.h"
#include "support/fake_alarm_peers.h"

namespace varnos {
namespace test {
namespace diagnose_peers {

struct Controller : RTT::TaskContext {
  explicit Controller(int mech_type);
  int mechType;
};

struct Hardware : RTT::TaskContext {
  Hardware();
  RTT::OutputPort<std::vector<double>> jnt_actual_pos{"jnt_actual_pos"};
  RTT::OutputPort<std::vector<double>> jnt_actual_vel{"jnt_actual_vel"};
  RTT::OutputPort<std::vector<double>> jnt_actual_trq{"jnt_actual_trq"};
  RTT::OutputPort<JntPosControlInfo> jntpos_control_info{"jntpos_control_info"};
};

struct Planner : RTT::TaskContext {
  Planner();
  int state = 0;
  int sampled_point_num = 0;
  RTT::OutputPort<Planning::OtgcPlanState> otgc_state{"otgc_state"};
  RTT::OutputPort<Planning::otgc::OtgcInternalInfo> otgc_internal_info{"otgc_internal_info"};
  RTT::OutputPort<Planning::MgPathPoint> current_path_point{"current_path_point"};
  RTT::OutputPort<Control::SetPointInfo> current_setpoint_info{"current_setpoint_info"};
  RTT::OutputPort<Control::CollisionTestData> collision{"collision_detection_testdata"};
};

struct ProgramExecute : RTT::TaskContext {
  ProgramExecute();
  int pause_type = 0;
  RTT::OutputPort<boost::shared_ptr<Planning::TrajectoryNew>> traj_cmd{"traj_cmd"};
};

struct Lookahead : RTT::TaskContext {
  Lookahead();
  bool need_compile = false;
  std::string error_code;
  double speed_override = 1.0;
};

struct ForceControl : RTT::TaskContext {
  ForceControl();
  RTT::OutputPort<Control::TestData> fc_test_data{"fc_test_data"};
};

}  // namespace diagnose_peers

// Makes an arm of `type` (1, 2, 9, 10, 11 or 12; with a track when asked) the process's
// active mechanical unit and returns its group. Units stay registered for the life of the
// process; the newest one is active.
Model::MechGroupModel* ActivateArm(int type, bool track = false);

class DiagnoseRig {
 public:
  // Makes the arm active, the peers and the diagnostics component (not configured).
  explicit DiagnoseRig(int type, bool track = false, const std::string& robot_name = "Robot",
                       const std::string& simulator_address = "127.0.0.1", int simulator_port = 1);
  ~DiagnoseRig();

  // Configures the diagnostics component; with `stepped` the two publishers then get
  // slave activities, stepped by StepState / StepView.
  bool Configure(bool stepped = true);
  // One cycle of the state publisher (ports read, messages built, none sent); the bits
  // of the topics made.
  unsigned StepState() { return state->RunCycle(false); }
  bool StepView() { return view->getActivity()->execute(); }

  // Samples on the peers' ports.
  void WriteJointControl(const JntPosControlInfo& info) { hardware.jntpos_control_info.write(info); }
  void WriteAll();  // one sample on every port the state publisher reads

  std::vector<std::string> Alarms() { return TakeAlarms(*alarms); }

  int type;
  Model::MechGroupModel* group;
  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  diagnose_peers::Controller controller;
  diagnose_peers::Hardware hardware;
  diagnose_peers::Planner planner;
  diagnose_peers::ProgramExecute pet;
  diagnose_peers::Lookahead lookahead;
  diagnose_peers::ForceControl force_control;
  RTT::TaskContext motion_task{"MotionTask"};
  std::unique_ptr<Diagnose::DiagnoseComponent> diagnose;
  Diagnose::ProcessStatePublisher* state = nullptr;
  VisualizationPublisher* view = nullptr;
};

}  // namespace test
}  // namespace varnos
