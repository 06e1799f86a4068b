// Settings at start and the robot model built from the system variables and the robot
// parameter file.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "channel/robot/channel_control.h"
#include "channel/robot/robot.h"
#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "controller_fixture.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/track_para_manager.h"
#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "support/build_variant.h"
#include "support/log_capture.h"
#include "util/helper/robot_model_helper.h"
#include "util/json/json_util.h"
#include "util/path/fixed_path.h"
#include "vos_entry/cmd_line.h"
#ifdef VARNOS_SIX_AXIS
#include "model/track_model.h"
#endif

namespace {

using rc::params::BoolOf;
using rc::params::DoubleOf;
using rc::params::IntOf;
using varnos::test::ControllerExit;
using varnos::test::LogCapture;
using varnos::test::PerBuild;

constexpr double kDeg = 0.017453292519943295;
constexpr double kEps = 1e-12;

SymbolRecord& Var(const char* name) {
  SymbolRecord* record = g_system_variable_table->GetMemberPtr(name);
  EXPECT_NE(record, nullptr) << name;
  return *record;
}

// Replaces a system variable in memory by a one-dimensional array of `count` elements.
SymbolRecord& Reshape(const char* name, int element_type, int count) {
  g_system_variable_table->DelMember(name);
  const int sizes[1] = {count};
  g_system_variable_table->AddMember(new SymbolRecord(name, kTypeArray, 1, sizes, element_type));
  return Var(name);
}

Robot* Unit(int index) { return dynamic_cast<Robot*>(ChannelControl::Instance()->GetMU(index)); }

class ControllerModelTest : public varnos::test::ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    m_rc.reset(new RobotController("RobotController", m_alarms.get()));
  }
  std::unique_ptr<RobotController> m_rc;
};

// The default robot of each program, as a fresh root starts it.
TEST_F(ControllerModelTest, TheBuildsDefaultRobot) {
  m_rc->InitRC();
  const int n = PerBuild(4, 6);  // joints of the parameter set
  EXPECT_EQ(m_rc->MechType(), PerBuild(12, 1));
  EXPECT_EQ(m_rc->MotorNum(), PerBuild(3, 6));
  EXPECT_EQ(m_rc->AxisNum(), n);
  EXPECT_EQ(g_robot_axis_number, n);
  EXPECT_EQ(m_rc->ActiveRobotName(), "ROB_1");
  EXPECT_TRUE(TakeAlarms().empty()) << "the seeded file fits";

  Robot* robot = Unit(0);
  ASSERT_NE(robot, nullptr);
  EXPECT_EQ(robot->getName(), "ROB_1");
  Model::MechGroupModel* group = robot->GetMechGroupModel();
  ASSERT_EQ(group->m_models.size(), 1u);
  Model::RobotModelNew* model = dynamic_cast<Model::RobotModelNew*>(group->m_models[0]);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->m_mech_unit_type, PerBuild(12, 1));
  EXPECT_EQ(model->GetJointNum(), PerBuild(3u, 6u));
  for (const Model::JointModel& joint : model->GetMechUnitJoints()) EXPECT_EQ(joint.name, "robot_joint");
#ifndef VARNOS_SIX_AXIS
  EXPECT_EQ(model->GetExternalJoint().name, "extern_joint");
  EXPECT_NEAR(model->GetExternalJoint().limits.pos_max, 360 * kDeg, kEps);
#else
  EXPECT_EQ(model->m_coupling_factors, (std::vector<double>{0.0, 0.0, -0.024955455}));
#endif
  // Joint 1's customised maximum within its range, in radians.
  EXPECT_NEAR(model->GetMechUnitJoints()[0].limits.pos_max, PerBuild(130.0, 170.0) * kDeg, kEps);
  EXPECT_NEAR(model->GetMechUnitJoints()[1].limits.vel_max, PerBuild(270.0, 260.0) * kDeg, kEps);
  const std::array<double, 6> acc =
      PerBuild<std::array<double, 6>>({1.0, 0.16, 1.0, 0.16, 1.0, 0.16}, {1.0, 0.055, 1.0, 0.055, 1.0, 0.055});
  EXPECT_EQ(model->m_acc_params, acc);
  EXPECT_EQ(model->m_cart_limits, (std::array<double, 6>{7000, 5000, 50000, 500, 5000, 50000}));
  EXPECT_DOUBLE_EQ(model->m_tcp_max_speed, 7.0) << "the streaming limit in m/s";
  EXPECT_EQ(model->m_jerk_limit_joint, PerBuild(2.0, 7000.0));
  EXPECT_NEAR(m_rc->Dimensions().L12z, 0.38, kEps);
  EXPECT_NEAR(m_rc->Dimensions().L23z, PerBuild(0.44, 0.34), kEps);

  // Limit rows and motor data written into the system variables.
  const double max_custom[6] = {130, 65, 120, 360, 0, 0};
  const double ratios4[4] = {-121, 121, -100, -101};
  const double ratios6[6] = {81.0, -101.0, 81.0, 75.0, -80.0, -40.0714};
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    if (!varnos::test::kSixAxisBuild) {
      EXPECT_NEAR(DoubleOf(Var("CHANNEL_JOINT_MAX_STROKE"), j), max_custom[j] * kDeg, kEps);
    }
    EXPECT_EQ(IntOf(Var("SYSTEM_MOTOR_ENCODER_RESOLUTION"), j), 131072);
    EXPECT_EQ(DoubleOf(Var("SYSTEM_AXIS_REDUCE_RETIO"), j), PerBuild(ratios4[j % 4], ratios6[j % 6]));
  }
  const Control::SupValue& sup = m_rc->SupValue()[0];
  EXPECT_EQ(sup.jog_min, PerBuild(20.0, 7.0));
  EXPECT_EQ(sup.jog_max, PerBuild(40.0, 60.0));
  EXPECT_EQ(sup.path_max, 60.0);

  // Created once and stored: a restart finds it.
  EXPECT_EQ(StoredCount("ROB_BASE_FRAME"), 1);
  EXPECT_EQ(rc::params::ElementCount(Var("GLOBAL_MEMORY_IO")), 128);
  EXPECT_EQ(rc::params::ElementTypeOf(Var("GLOBAL_MEMORY_IO")), kTypeByte);
}

// The period every component runs at is the revised one, and so is the system variable.
TEST_F(ControllerModelTest, RevisedPeriodEverywhereAndCheckedSwitches) {
  SetStored("INTERP_PERIOD", "0.001");
  SetStored("EULER_SEQUENCE", "2");
  LogCapture log;
  m_rc->InitSystemVariables();
  EXPECT_EQ(m_rc->ControlPeriod(), 0.002);
  EXPECT_EQ(DoubleOf(Var("INTERP_PERIOD")), 0.002);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "euler_type from g_system_variable_table is invalid"), 1);
  EXPECT_EQ(RTT::Attribute<int>(m_rc->getAttribute("euler_type")).get(), 0);
  EXPECT_EQ(ForceControlParaManager::Instance()->GetSensorConfiguration()->filter_sample_freq, 500.0);
  EXPECT_FALSE(m_rc->SimuMode());
}

TEST_F(ControllerModelTest, CommandLineForcesSimulationAndItsPeriodIsHeldToTheRange) {
  struct Case {
    const char* period;
    double used;
  } cases[] = {{"0.0025", 0.0025}, {"0.01", 0.004}, {"0.0005", 0.002}};
  SetStored("INTERP_PERIOD", "0.003");
  m_rc->InitSystemVariables();
  EXPECT_FALSE(m_rc->SimuMode());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    CmdLine::GetInstance()->Reset();
    const char* argv[] = {"varnos", "-m", "-t", c.period};
    ASSERT_TRUE(CmdLine::GetInstance()->DisposeCmdLineInfo(4, const_cast<char**>(argv)));
    m_rc->HandleCmdLineInfo();
    EXPECT_EQ(m_rc->ControlPeriod(), c.used);
    EXPECT_EQ(DoubleOf(Var("INTERP_PERIOD")), c.used);
    EXPECT_TRUE(m_rc->SimuMode());
    EXPECT_TRUE(BoolOf(Var("SIMU_MODE")));
  }
}

// What the database holds never ends the start: a missing switch takes the default
// database's value (the start then puts the robot in its fault state and names it).
TEST_F(ControllerModelTest, AMissingSystemVariableTakesItsDefaultAndTheStartGoesOn) {
  RemoveStored("CONVEYOR_ENABLE");
  LogCapture log;
  try {
    m_rc->InitSystemVariables();
  } catch (const ControllerExit& e) {
    FAIL() << "the start ended: " << e.what();
  }
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "system variable CONVEYOR_ENABLE: the default value is used"), 1);
  ASSERT_EQ(rc::params::ElementTypeOf(Var("CONVEYOR_ENABLE")), kTypeBool);
  EXPECT_FALSE(BoolOf(Var("CONVEYOR_ENABLE")));
}

// Indices and counts read from the database are checked against the variables' sizes and
// the robot: what does not fit is not used, the default database's value is, and the
// start goes on to build the robot, naming the variable and why (the fault state's alarm).
TEST_F(ControllerModelTest, ChannelSettingsThatDoNotFitTakeTheirDefaultsAndTheStartGoesOn) {
  m_rc->InitSystemVariables();
  const char* const touched[] = {"CHANNEL_AXIS_MAP",   "CHANNEL_JOINT_MAX_JERK", "SYSTEM_AXIS_REDUCE_RETIO",
                                 "GRAVITY_COEFFICIENT", "CHANNEL_MECH_TYPE",      "TRACK_ENABLE",
                                 "MOTOR_NUM",           "ROB_BASE_FRAME"};
  std::vector<SymbolRecord> saved;
  m_rc->ConfigureRobotParams();  // makes ROB_BASE_FRAME
  for (const char* name : touched) saved.emplace_back(Var(name));
  const int axes = m_rc->AxisNum();
  RTT::Attribute<bool> track = m_rc->getAttribute("is_track_enable");
  const struct {
    const char* name;
    std::function<void()> change;
    const char* failure;  // the settings failure that names it
  } cases[] = {
      {"axis map names motor 0", [] { rc::params::SetInt(Var("CHANNEL_AXIS_MAP"), 0, 1); },
       "System variable CHANNEL_AXIS_MAP names motor 0 for axis 2 of channel 0, not one of the 7 motors, "
       "the default used"},
      {"axis map names motor 9", [] { rc::params::SetInt(Var("CHANNEL_AXIS_MAP"), 9, 0); },
       "System variable CHANNEL_AXIS_MAP names motor 9 for axis 1 of channel 0, not one of the 7 motors, "
       "the default used"},
      {"axis map row short", [] { Reshape("CHANNEL_AXIS_MAP", kTypeInt, 6); },
       "System variable CHANNEL_AXIS_MAP holds 6 values, 12 needed, the default used"},
      {"joint rows short", [] { Reshape("CHANNEL_JOINT_MAX_JERK", kTypeDouble, 3); },
       PerBuild("System variable CHANNEL_JOINT_MAX_JERK holds 3 values, 4 needed, the default used",
                "System variable CHANNEL_JOINT_MAX_JERK holds 3 values, 6 needed, the default used")},
      {"motor data short", [] { Reshape("SYSTEM_AXIS_REDUCE_RETIO", kTypeDouble, 2); },
       PerBuild("System variable SYSTEM_AXIS_REDUCE_RETIO holds 2 values, 4 needed, the default used",
                "System variable SYSTEM_AXIS_REDUCE_RETIO holds 2 values, 6 needed, the default used")},
      {"gravity short", [] { Reshape("GRAVITY_COEFFICIENT", kTypeDouble, 2); },
       "System variable GRAVITY_COEFFICIENT holds 2 values, 3 needed, the default used"},
      {"mechanism names of another type", [] { Reshape("CHANNEL_MECH_TYPE", kTypeInt, 4); },
       "System variable CHANNEL_MECH_TYPE of type int, string expected, the default used"},
      {"base frames of another type", [] { Reshape("ROB_BASE_FRAME", kTypeDouble, 4); },
       "System variable ROB_BASE_FRAME of type real, pose expected, the default used"},
      // Four-axis arm: no track model; six-axis arm: MOTOR_NUM counts no track motor.
      {"track the robot cannot have",
       [&track] {
         rc::params::SetBool(Var("TRACK_ENABLE"), true);
         track.set(true);
       },
       PerBuild("System variable TRACK_ENABLE is on, robot type 12 has no track, the default used",
                "System variable TRACK_ENABLE is on, MOTOR_NUM 6 has no motor for the track, the default used")},
      {"motors the robot does not have", [] { rc::params::SetInt(Var("MOTOR_NUM"), 5); },
       PerBuild("", "System variable MOTOR_NUM is 5, robot type 1 has 6 axes, the default used")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const SymbolRecord& record : saved) {
      g_system_variable_table->DelMember(record.GetName());
      g_system_variable_table->AddMember(record);
    }
    track.set(false);
    c.change();
    const int units = ChannelControl::Instance()->GetMUNum();
    const std::vector<std::string> before = m_rc->SettingsFailures();
    try {
      m_rc->ConfigureRobotParams();
    } catch (const ControllerExit& e) {
      ADD_FAILURE() << "the start ended: " << e.what();
      continue;
    }
    ASSERT_EQ(ChannelControl::Instance()->GetMUNum(), units + 1) << "the robot is built";
    EXPECT_EQ(m_rc->AxisNum(), axes);
    EXPECT_FALSE(m_rc->TrackEnabled());
    std::vector<std::string> named(m_rc->SettingsFailures().begin() + before.size(), m_rc->SettingsFailures().end());
    // The four-axis types set their motor count themselves.
    EXPECT_EQ(named, *c.failure == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.failure});
    // The robot runs on the default's values, the database keeps what it holds.
    for (int j = 0; j < axes; ++j) EXPECT_EQ(IntOf(Var("CHANNEL_AXIS_MAP"), j), j + 1);
    EXPECT_EQ(rc::params::ElementCount(Var("CHANNEL_JOINT_MAX_JERK")), 56);
    EXPECT_EQ(rc::params::ElementCount(Var("GRAVITY_COEFFICIENT")), 3);
    EXPECT_EQ(rc::params::StringOf(Var("CHANNEL_MECH_TYPE")), "robot");
  }
}

// A channel after the first whose settings do not fit is not built: the first one holds
// its axis map row and wrote its joint rows and motor data.
TEST_F(ControllerModelTest, ALaterChannelWhoseSettingsDoNotFitIsNotBuilt) {
  m_rc->InitSystemVariables();
  rc::params::SetInt(Var("CHANNEL_NUM"), 2);
  rc::params::SetString(Var("CHANNEL_MECH_TYPE"), "robot", 1);
  rc::params::SetString(Var("CHANNEL_MODEL"), rc::params::StringOf(Var("CHANNEL_MODEL")), 1);
  m_rc->ConfigureRobotParams();
  EXPECT_EQ(ChannelControl::Instance()->GetMUNum(), 1);
  ASSERT_EQ(m_rc->SettingsFailures().size(), 1u);
  EXPECT_EQ(m_rc->SettingsFailures()[0],
            "System variable CHANNEL_AXIS_MAP names motor 0 for axis 1 of channel 1, not one of the 7 motors, "
            "channel 1 not built");
  EXPECT_EQ(IntOf(Var("CHANNEL_AXIS_MAP"), 0), 1) << "the first channel's row stays";
}

TEST_F(ControllerModelTest, ChannelsRangesAndInstallation) {
  m_rc->InitSystemVariables();
  // No channel: nothing built, no parameter set kept.
  rc::params::SetInt(Var("CHANNEL_NUM"), 0);
  m_rc->ConfigureRobotParams();
  EXPECT_EQ(ChannelControl::Instance()->GetMUNum(), 0);
  EXPECT_FALSE(RobotController::m_mech_robot_model_helper_ptr[0]);

  // Not exactly "robot": skipped; a model name that is no file name: not loaded.
  rc::params::SetInt(Var("CHANNEL_NUM"), 1);
  rc::params::SetString(Var("CHANNEL_MECH_TYPE"), "Robot", 0);
  m_rc->ConfigureRobotParams();
  EXPECT_EQ(ChannelControl::Instance()->GetMUNum(), 0);
  rc::params::SetString(Var("CHANNEL_MECH_TYPE"), "robot", 0);
  const std::string model = DefaultModel();
  rc::params::SetString(Var("CHANNEL_MODEL"), "../robot_model/" + model, 0);
  m_rc->ConfigureRobotParams();
  EXPECT_EQ(ChannelControl::Instance()->GetMUNum(), 0);
  rc::params::SetString(Var("CHANNEL_MODEL"), model, 0);

  // A customised maximum above the range's maximum is lowered to it, in the rows and the
  // joint models; one inside the range stays.
  const std::string file = m_temp_root.Path(util::path::kRobotModelDir) + model + ".cfg";
  Json::Value tree;
  ASSERT_TRUE(util::json::LoadFromFile(tree, file));
  tree["KINEMATICS"]["JOINT_RANGE_MAX_CUSTOMIZE"][0] = 500;
  ASSERT_TRUE(util::json::SaveToFile(tree, file));
  const double range_max = tree["KINEMATICS"]["JOINT_RANGE_MAX"][0].asDouble();
  const double custom_max1 = tree["KINEMATICS"]["JOINT_RANGE_MAX_CUSTOMIZE"][1].asDouble();

  // Hanging downward turns gravity round, in the variable too.
  rc::params::SetInt(Var("INSTALLATION_MODE"), 0);
  m_rc->ConfigureRobotParams();
  ASSERT_EQ(ChannelControl::Instance()->GetMUNum(), 1);
  Model::RobotModelNew* arm = dynamic_cast<Model::RobotModelNew*>(Unit(0)->GetRobotModel());
  ASSERT_NE(arm, nullptr);
  EXPECT_NEAR(arm->GetMechUnitJoints()[0].limits.pos_max, range_max * kDeg, kEps);
  EXPECT_NEAR(DoubleOf(Var("CHANNEL_JOINT_MAX_STROKE"), 0), range_max * kDeg, kEps);
  EXPECT_NEAR(arm->GetMechUnitJoints()[1].limits.pos_max, custom_max1 * kDeg, kEps);
  EXPECT_EQ(DoubleOf(Var("GRAVITY_COEFFICIENT"), 2), 9.81);
  EXPECT_EQ(arm->GetGravity(), KDL::Vector(0, 0, 9.81));
  // A hanging planar arm is turned over; other arms keep their base frame.
  const KDL::Frame base = Unit(0)->GetMechGroupCoord()->GetMechUnitBaseFrame(0);
  EXPECT_TRUE(KDL::Equal(base.M, PerBuild(KDL::Rotation::RotX(M_PI), KDL::Rotation::Identity()), kEps));
}

#ifdef VARNOS_SIX_AXIS
TEST_F(ControllerModelTest, TheTrackCarriesTheArm) {
  SetStored("TRACK_ENABLE", "true");
  SetStored("MOTOR_NUM", "7");
  SetStored("DYNAMICS_FEED_FORWARD_ENABLE", "true");
  m_rc->InitRC();
  EXPECT_EQ(m_rc->AxisNum(), 6);
  Model::MechGroupModel* group = Unit(0)->GetMechGroupModel();
  ASSERT_EQ(group->m_models.size(), 2u);
  Model::TrackModel* track = dynamic_cast<Model::TrackModel*>(group->m_models[0]);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->m_mech_unit_type, Model::MECH_UNIT_TRACK);
  EXPECT_EQ(track->GetJointNum(), 1u);
  EXPECT_EQ(track->GetMechUnitJoints()[0].name, "track_joint");
  EXPECT_FALSE(track->m_dynamics_enabled);
  EXPECT_TRUE(group->m_models[1]->m_dynamics_enabled);
  EXPECT_EQ(group->m_total_joint_num, 7u);
  EXPECT_EQ(group->m_robot_index, 1);
  EXPECT_EQ(Unit(0)->GetMechGroupCoord()->GetFatherIndexOfMechUnit(1), 0u);

  const TrackConfigInfo& params = TrackParaManager::Instance()->GetTrackParams();
  EXPECT_NEAR(track->GetMechUnitJoints()[0].limits.pos_max, params.max_stroke_soft / 1000, kEps);
  EXPECT_EQ(IntOf(Var("SYSTEM_MOTOR_ENCODER_RESOLUTION"), 6), static_cast<int>(params.encoder_resolution));
  EXPECT_EQ(DoubleOf(Var("SYSTEM_AXIS_REDUCE_RETIO"), 6), params.reducer_ratio);
  EXPECT_NEAR(DoubleOf(Var("CHANNEL_JOINT_MAX_SPEED"), 6), params.max_speed / 1000, kEps);
}
#endif

}  // namespace
