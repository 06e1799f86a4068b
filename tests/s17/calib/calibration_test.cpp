// Axis calibration (hard and soft) with the encoder offsets stored in the controller
// database, and the kinematic-data file.
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "database/manager/symbol_manager.h"
#include "support/log_capture.h"
#include "support/robot_rig.h"
#include "support/teach_db_fixture.h"
#include "util/helper/robot_model_helper.h"

namespace {

using namespace varnos::test;

const char kSystem[] = "SYSTEM_MOTOR_ENCODER_OFFSET";
const char kLast[] = "LAST_MOTOR_ENCODER_OFFSET";

// A robot unit whose system variables are the default database's.
class AxisCalibrationTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    PutTool(1, "tool0", true, KDL::Frame::Identity());
    PutUserFrame(1, "uf", KDL::Frame::Identity());
    PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
  }
  void TearDown() override { g_system_variable_table = nullptr; }

  void MakeRobot(int type, bool track = false) {
    m_rig.reset(new RobotRig(type, track));
    m_rig->symbols = LoadVariables();
    g_system_variable_table = m_rig->symbols->GetSymbolTable();
    m_rig->Build();
    m_rig->robot->SetModelHelper(&m_helper);
    m_helper.GetRobotModelCfgParam().joint_encoder_resolution = {10000, 10000, 10000, 10000, 10000, 10000, 8000};
  }
  // The global variables as a restart loads them.
  boost::shared_ptr<SymbolManager> LoadVariables() {
    SymbolManagerFactory::PARAMS_TABLE_MANAGERS[0].reset();
    boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
    EXPECT_TRUE(globals->InitSymbolTable());
    return globals;
  }
  static std::vector<int> Stored(SymbolManager& symbols, const char* name, int n = 7) {
    const int32_t* v = static_cast<const int32_t*>(symbols.GetMemberPtr(name)->GetValue());
    return std::vector<int>(v, v + n);
  }

  std::unique_ptr<RobotRig> m_rig;
  util::helper::RobotModelHelper m_helper{"test_arm", ""};
};

TEST_F(AxisCalibrationTest, HardCalibrationStoresBothOffsetsAndReloads) {
  MakeRobot(1);
  m_rig->hardware.calibrate_result = 12345;
  EXPECT_TRUE(m_rig->robot->CalibrateAxis(2));
  ASSERT_EQ(m_rig->hardware.calibrations, (std::vector<std::pair<int, bool>>{{1, true}}));
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>{"13027:24:2"});
  const boost::shared_ptr<SymbolManager> reloaded = LoadVariables();
  EXPECT_EQ(Stored(*reloaded, kSystem), (std::vector<int>{0, 12345, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Stored(*reloaded, kLast), (std::vector<int>{0, 12345, 0, 0, 0, 0, 0}));
  // The hardware takes the stored offsets.
  ASSERT_EQ(m_rig->hardware.encoder_offsets.size(), 1u);
  const std::vector<int>& handed = m_rig->hardware.encoder_offsets[0];
  ASSERT_GE(handed.size(), 2u);
  EXPECT_EQ(handed, Stored(*m_rig->symbols, kSystem, static_cast<int>(handed.size())));

  // Axis 0 and numbers beyond the robot's axes do nothing; a hardware failure stores nothing.
  EXPECT_FALSE(m_rig->robot->CalibrateAxis(0));
  EXPECT_FALSE(m_rig->robot->CalibrateAxis(7));
  EXPECT_FALSE(m_rig->robot->CalibrateAxis(-1));
  EXPECT_EQ(m_rig->hardware.calibrations.size(), 1u);
  m_rig->hardware.calibrate_result = -1;
  EXPECT_FALSE(m_rig->robot->CalibrateAxis(3));
  EXPECT_EQ(m_rig->hardware.calibrations.size(), 2u);
  EXPECT_EQ(Stored(*m_rig->symbols, kSystem)[2], 0);
  EXPECT_EQ(m_rig->Alarms().size(), 1u);
  EXPECT_EQ(m_rig->hardware.encoder_offsets.size(), 1u);
}

// A calibration whose offsets cannot be stored (each write of the store failing in turn,
// as on a full disk) answers false and changes nothing: not the offsets in memory, not the
// hardware's, not the database; no event. Once the store goes through it is taken whole.
TEST_F(AxisCalibrationTest, FailedSaveIsReportedInsteadOfTheEvent) {
  MakeRobot(1);
  struct Kind {
    const char* name;
    bool (Robot::*calibrate)(int);
    int measured;  // the drive's count
  };
  // The soft calibration keeps the hard one's residue 777, two turns on.
  const Kind kinds[] = {{"hard", &Robot::CalibrateAxis, 777}, {"soft", &Robot::SoftCalibrateAxis, 20777}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    m_rig->hardware.calibrate_result = kind.measured;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(n);
      {
        std::lock_guard<std::mutex> lock(m_rig->alarm_world.mutex);
        m_rig->alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
      }
      const std::vector<int> system = Stored(*m_rig->symbols, kSystem);
      const std::vector<int> last = Stored(*m_rig->symbols, kLast);
      const size_t handed = m_rig->hardware.encoder_offsets.size();
      const size_t events = m_rig->Alarms().size();
      m_db->FailAt(n);
      LogCapture log;
      const bool calibrated = (m_rig->robot.get()->*kind.calibrate)(1);
      const bool fired = m_db->Fired();
      m_db->FailAt(0);
      if (!fired) {
        EXPECT_TRUE(calibrated);
        EXPECT_EQ(m_rig->Alarms().size(), events + 1);
        EXPECT_EQ(Stored(*m_rig->symbols, kSystem)[0], kind.measured);
        EXPECT_EQ(Stored(*LoadVariables(), kSystem)[0], kind.measured);
        ASSERT_FALSE(m_rig->hardware.encoder_offsets.empty());
        EXPECT_EQ(m_rig->hardware.encoder_offsets.back()[0], kind.measured);
        break;
      }
      EXPECT_FALSE(calibrated);
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "could not be stored, the axis keeps its calibration"), 1);
      EXPECT_EQ(m_rig->Alarms().size(), events);
      EXPECT_EQ(m_rig->hardware.encoder_offsets.size(), handed) << "handed to the hardware";
      EXPECT_EQ(Stored(*m_rig->symbols, kSystem), system) << "in use";
      EXPECT_EQ(Stored(*m_rig->symbols, kLast), last) << "in use";
      const boost::shared_ptr<SymbolManager> reloaded = LoadVariables();
      EXPECT_EQ(Stored(*reloaded, kSystem), system) << "stored";
      EXPECT_EQ(Stored(*reloaded, kLast), last) << "stored";
      ASSERT_LT(n, 10) << "the store never went through";
    }
  }
  EXPECT_EQ(Stored(*LoadVariables(), kLast)[0], 777);
}

// The new offset keeps the residue of the last hard calibration and lies within half a
// revolution of the drive's count.
TEST_F(AxisCalibrationTest, SoftCalibrationKeepsTheHardCalibrationsResidue) {
  MakeRobot(1);
  struct Case {
    int last;
    int count;
    int offset;
  };
  const Case cases[] = {{12345, 52000, 52345}, {12345, 58000, 62345}, {12345, 47000, 42345}, {2345, -3000, -7655}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    {
      std::lock_guard<std::mutex> lock(m_rig->alarm_world.mutex);
      m_rig->alarm_world.now_ns += 1000000000;  // past the intake's repeat filter
    }
    static_cast<int32_t*>(m_rig->symbols->GetMemberPtr(kLast)->GetValue())[2] = c.last;
    m_rig->hardware.calibrate_result = c.count;
    EXPECT_TRUE(m_rig->robot->SoftCalibrateAxis(3));
    ASSERT_FALSE(m_rig->hardware.encoder_offsets.empty());
    EXPECT_EQ(m_rig->hardware.calibrations.back(), std::make_pair(2, false));
    const std::vector<int>& handed = m_rig->hardware.encoder_offsets.back();
    ASSERT_EQ(handed.size(), 6u);  // every axis of the arm
    EXPECT_EQ(handed[2], c.offset);
    EXPECT_EQ(Stored(*LoadVariables(), kSystem)[2], c.offset);
    EXPECT_EQ(Stored(*LoadVariables(), kLast)[2], 0);  // only a hard calibration writes it
  }
  EXPECT_EQ(m_rig->Alarms(), std::vector<std::string>(4, "13027:24:3"));

  // A resolution that cannot divide is refused before the hardware is asked.
  m_helper.GetRobotModelCfgParam().joint_encoder_resolution[1] = 0;
  const size_t asked = m_rig->hardware.calibrations.size();
  LogCapture log;
  m_rig->robot->SoftCalibrateAxis(2);
  EXPECT_EQ(m_rig->hardware.calibrations.size(), asked);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "encoder resolution 0 is not usable"), 1);
  m_rig->robot->SetModelHelper(nullptr);
  m_rig->robot->SoftCalibrateAxis(1);
  EXPECT_EQ(m_rig->hardware.calibrations.size(), asked);
}

TEST_F(AxisCalibrationTest, SoftCalibrationOfTheTrackHandsEveryOffsetOn) {
  MakeRobot(1, true);
  static_cast<int32_t*>(m_rig->symbols->GetMemberPtr(kLast)->GetValue())[6] = 100;
  static_cast<int32_t*>(m_rig->symbols->GetMemberPtr(kSystem)->GetValue())[0] = 11;
  m_rig->hardware.calibrate_result = 16500;
  m_rig->robot->SoftCalibrateAxis(7);
  ASSERT_EQ(m_rig->hardware.encoder_offsets.size(), 1u);
  EXPECT_EQ(m_rig->hardware.encoder_offsets[0], (std::vector<int>{11, 0, 0, 0, 0, 0, 16100}));
  m_rig->robot->SoftCalibrateAxis(8);
  EXPECT_EQ(m_rig->hardware.encoder_offsets.size(), 1u);
}

TEST_F(AxisCalibrationTest, KinematicDataLinesInAxisMapOrder) {
  MakeRobot(1);
  EXPECT_EQ(m_rig->robot->SaveKinematicData(0), 0);  // nothing measured
  m_rig->SetJoints({0.0, 1.5707963267948966, -0.5, 0.0, 0.25, 3.1415926535897931});
  ASSERT_EQ(m_rig->robot->SaveKinematicData(0), 1);
  ASSERT_EQ(m_rig->robot->SaveKinematicData(1), 1);
  std::ifstream in("kinematic_param_identification.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d index: (\d) j:\{(.*)\}$)");
  for (int i = 0; i < 2; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
    EXPECT_EQ(m[1], std::to_string(i + 1));
    EXPECT_EQ(m[2], "0, 1.5707963267948966, -0.5, 0, 0.25, 3.1415926535897931");
  }
}

// The line carries the index plus one: the largest index has none and saves nothing; the
// smallest ones are written as they come.
TEST_F(AxisCalibrationTest, KinematicDataOfAnIndexWithoutANextOneIsNotSaved) {
  MakeRobot(1);
  m_rig->SetJoints({0.0, 0.5, -0.5, 0.0, 0.25, 1.0});
  EXPECT_EQ(m_rig->robot->SaveKinematicData(std::numeric_limits<int>::max()), 0);
  EXPECT_FALSE(std::ifstream("kinematic_param_identification.txt").good());
  ASSERT_EQ(m_rig->robot->SaveKinematicData(std::numeric_limits<int>::max() - 1), 1);
  ASSERT_EQ(m_rig->robot->SaveKinematicData(std::numeric_limits<int>::min()), 1);
  std::ifstream in("kinematic_param_identification.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" index: 2147483647 j:{"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" index: -2147483647 j:{"), std::string::npos) << lines[1];
}

TEST_F(AxisCalibrationTest, KinematicDataFollowsTheAxisMapAndNeedsSixJoints) {
  m_rig.reset(new RobotRig(1));
  const int map[12] = {2, 1, 3, 4, 6, 5, 7, 0, 0, 0, 0, 0};
  std::copy(map, map + 12, m_rig->axis_map);
  m_rig->Build();
  m_rig->SetJoints({1, 2, 3, 4, 5, 6});
  ASSERT_EQ(m_rig->robot->SaveKinematicData(4), 1);
  std::ifstream in("kinematic_param_identification.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(" index: 5 j:{2, 1, 3, 4, 6, 5}"), std::string::npos) << line;

  RobotRig three(11);
  three.Build();
  three.SetJoints({1, 2, 3});
  EXPECT_EQ(three.robot->SaveKinematicData(0), 0);
}

}  // namespace
