#include "support/diagnose_rig.h"

#include <rtt/extras/SlaveActivity.hpp>

#include "channel/robot/channel_control.h"
#include "support/plain_unit.h"
#include "support/robot_chains.h"
#include "support/unit_model.h"

namespace varnos {
namespace test {
namespace diagnose_peers {

Controller::Controller(int mech_type) : RTT::TaskContext("RobotController"), mechType(mech_type) {
  addAttribute("mechType", mechType);
}

Hardware::Hardware() : RTT::TaskContext("HardwareComponent") {
  addPort(jnt_actual_pos);
  addPort(jnt_actual_vel);
  addPort(jnt_actual_trq);
  addPort(jntpos_control_info);
}

Planner::Planner() : RTT::TaskContext("MotionPlanner") {
  addAttribute("state", state);
  addAttribute("sampled_point_num", sampled_point_num);
  addPort(otgc_state);
  addPort(otgc_internal_info);
  addPort(current_path_point);
  addPort(current_setpoint_info);
  addPort(collision);
}

ProgramExecute::ProgramExecute() : RTT::TaskContext("ProgramExecute") {
  addAttribute("pause_type", pause_type);
  addPort(traj_cmd);
}

Lookahead::Lookahead() : RTT::TaskContext("PathLookahead") {
  addAttribute("need_compile", need_compile);
  addAttribute("error_code", error_code);
  addAttribute("speed_override", speed_override);
}

ForceControl::ForceControl() : RTT::TaskContext("ForceControlComponent") { addPort(fc_test_data); }

}  // namespace diagnose_peers

namespace {

// A unit that owns its arm (and track) models and their group. As the process's robot unit
// it carries the robot's state, which the hardware component binds on the first unit (the
// unit stays registered after the rig, for the rest of the process).
class ArmUnit : public PlainUnit {
 public:
  ArmUnit(int type, bool track) : PlainUnit("Robot") {
    addAttribute("robot_state", m_robot_state);
    Model::RobDimensions d;
    KDL::Chain chain;
    unsigned joints = 6;
    switch (type) {
      case 1: d = SixAxisDims(); chain = MakeSixAxisChain(d); break;
      case 2: d = UrDims(); chain = MakeUrChain(d); break;
      case 9: d = HnDims(); chain = MakeHnChain(d); joints = 4; break;
      case 10: d = TqDims(); chain = MakeTqChain(d); joints = 4; break;
      default: d = ThreeAxisDims(); chain = MakeThreeAxisChain(d); joints = 3; break;
    }
    const Model::JointKinematicLimits limits{-3.0, 3.0, 2.0, 10.0, 100.0};
    m_arm = MakeUnitModel(d, KDL::Vector(0, 0, -9.81), {}, {}, {}, 5.0, chain, DrivenJoints(joints, limits, 100.0),
                          type, false);
    if (track) {
      KDL::Chain rail;
      rail.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame(KDL::Vector(0, 0, 0.2))));
      m_track = MakeUnitModel(Model::RobDimensions(), KDL::Vector(0, 0, -9.81), {}, {}, {}, 0.0, rail,
                              DrivenJoints(1, limits, 10.0, "track"), Model::MECH_UNIT_TRACK, false);
      m_group.AddNewMechUnitModel(m_track.get());
    }
    m_group.AddNewMechUnitModel(m_arm.get());
  }
  Model::MechGroupModel* GetMechGroupModel() override { return &m_group; }

 private:
  std::unique_ptr<Model::RobotModelNew> m_arm;
  std::unique_ptr<Model::RobotModelNew> m_track;
  Model::MechGroupModel m_group;
  int m_robot_state = 0;
};

}  // namespace

Model::MechGroupModel* ActivateArm(int type, bool track) {
  ArmUnit* unit = new ArmUnit(type, track);
  ChannelControl* channels = ChannelControl::Instance();
  channels->AddMU(unit);
  channels->SetActiveMU(channels->GetMUNum() - 1);
  return unit->GetMechGroupModel();
}

DiagnoseRig::DiagnoseRig(int robot_type, bool track, const std::string& robot_name,
                         const std::string& simulator_address, int simulator_port)
    : type(robot_type),
      group(ActivateArm(robot_type, track)),
      alarms(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world)))),
      controller(robot_type) {
  alarm_world.client_valid = true;
  alarm_world.levels = {{"13029", ALARM_LEVEL_NOTICE}, {"13030", ALARM_LEVEL_ERROR}, {"13031", ALARM_LEVEL_ERROR}};
  controller.addPeer(&hardware);
  controller.addPeer(&motion_task);
  motion_task.addPeer(&pet);
  motion_task.addPeer(&lookahead);
  motion_task.addPeer(&planner);
  motion_task.addPeer(&force_control);
  std::vector<unsigned int> joint_counts;
  for (unsigned i = 0; i < group->m_models.size(); ++i) joint_counts.push_back(group->GetMechUnitModelJntNum(i));
  diagnose.reset(new Diagnose::DiagnoseComponent("DiagnoseComponent", robot_name, track, simulator_address,
                                                 simulator_port, 0.002, joint_counts, alarms.get()));
  diagnose->addPeer(&controller);
  state = dynamic_cast<Diagnose::ProcessStatePublisher*>(diagnose->getPeer("ProcessStatePublisher"));
  view = dynamic_cast<VisualizationPublisher*>(diagnose->getPeer("VisualizationPublisher"));
}

DiagnoseRig::~DiagnoseRig() {
  // In the controller the publishers live as long as the process; a bench ends them.
  for (RTT::TaskContext* publisher : {static_cast<RTT::TaskContext*>(view), static_cast<RTT::TaskContext*>(state)}) {
    publisher->stop();
    diagnose->removePeer(publisher->getName());
    delete publisher;
  }
}

bool DiagnoseRig::Configure(bool stepped) {
  if (!diagnose->configure()) return false;
  if (stepped) {
    view->setActivity(new RTT::extras::SlaveActivity(0.002));
    state->setActivity(new RTT::extras::SlaveActivity(0.002));
  }
  return true;
}

void DiagnoseRig::WriteAll() {
  JntPosControlInfo info;
  info.Resize(static_cast<std::size_t>(state->TotalAxisCount()));
  hardware.jntpos_control_info.write(info);
  planner.otgc_state.write(Planning::OtgcPlanState());
  planner.otgc_internal_info.write(Planning::otgc::OtgcInternalInfo());
  std::vector<unsigned int> counts;
  for (unsigned i = 0; i < group->m_models.size(); ++i) counts.push_back(group->GetMechUnitModelJntNum(i));
  planner.current_path_point.write(Planning::MgPathPoint(counts));
  planner.current_setpoint_info.write(Control::SetPointInfo(static_cast<unsigned>(state->TotalAxisCount())));
  planner.collision.write(Control::CollisionTestData());
  force_control.fc_test_data.write(Control::TestData{});
}

}  // namespace test
}  // namespace varnos
