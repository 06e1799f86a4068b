// Frame measurement: taught points made by inverse kinematics from a known frame or tool
// give that frame or tool back; the preconditions and method codes are checked.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "model/quaternion.h"
#include "support/log_capture.h"
#include "support/robot_rig.h"

namespace {

using namespace varnos::test;

constexpr double kRecoverEps = 1e-7;
const KDL::Frame kBase(KDL::Rotation::RotZ(0.3), KDL::Vector(0.1, -0.2, 0.05));
const KDL::Frame kTool(KDL::Rotation::RotY(0.2), KDL::Vector(0.02, -0.01, 0.12));
const KDL::Frame kStationary(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.7, 0.1, 0.4));
const std::vector<double> kRef = {0.1, 0.3, -0.2, 0.4, 0.8, 0.2};

KDL::Rotation Rotation(const CFrame& f) { return Model::Quaternion(f.q1, f.q2, f.q3, f.q4).ToRotation(); }

void ExpectFrame(const CFrame& got, const KDL::Frame& want, double scale = 1.0) {
  EXPECT_NEAR(got.x, want.p.x() * scale, kRecoverEps * scale);
  EXPECT_NEAR(got.y, want.p.y() * scale, kRecoverEps * scale);
  EXPECT_NEAR(got.z, want.p.z() * scale, kRecoverEps * scale);
  EXPECT_TRUE(KDL::Equal(Rotation(got), want.M, kRecoverEps));
}

class MeasureTest : public ::testing::Test {
 protected:
  void Make(bool track = false) {
    PutTool(1, "pointer", true, kTool);
    PutTool(2, "fixed", false, kStationary);
    PutUserFrame(1, "uf", KDL::Frame::Identity());
    PutWobj(1, "wobj0", false, KDL::Frame::Identity(), 1);
    PutWobj(2, "held", true, KDL::Frame::Identity(), 1);
    m_rig.reset(new RobotRig(1, track, kBase));
    m_rig->Build();
    ASSERT_TRUE(m_rig->robot->SetTool(1));
  }
  // Arm joints whose flange is at `flange` in the world (track at `track` metres).
  std::vector<double> Reach(const KDL::Frame& flange, double track = 0.0) {
    const KDL::Frame base = m_rig->ArmBaseInWorld(track);
    KDL::JntArray ref(6), q(6);
    for (unsigned i = 0; i < 6; ++i) ref(i) = kRef[i];
    EXPECT_EQ(m_rig->arm->m_ik_pos_solver->NearestSolution(ref, base.Inverse() * flange, q), 0);
    std::vector<double> out(q.data.data(), q.data.data() + 6);
    return out;
  }
  // Six values per point, or seven with the track [mm].
  std::vector<double> Points(const std::vector<KDL::Frame>& tcps, const KDL::Frame& tool, const double* track_mm = nullptr) {
    std::vector<double> points;
    for (size_t k = 0; k < tcps.size(); ++k) {
      const double track = track_mm ? track_mm[k] / 1000.0 : 0.0;
      const std::vector<double> q = Reach(tcps[k] * tool.Inverse(), track);
      points.insert(points.end(), q.begin(), q.end());
      if (track_mm) points.push_back(track_mm[k]);
    }
    return points;
  }

  std::unique_ptr<RobotRig> m_rig;
};

// TCP orientations of the taught points: pointing down, tilted differently.
KDL::Rotation Down(double a, double b) {
  return KDL::Rotation::RotZ(a) * KDL::Rotation::RotY(M_PI - b);
}

// Three touches that define `frame`: its origin, a point on its X axis, a point in its XY
// plane.
std::vector<KDL::Frame> ThreePoints(const KDL::Frame& frame) {
  return {KDL::Frame(Down(0, 0.1), frame.p), KDL::Frame(Down(0.2, 0.0), frame * KDL::Vector(0.1, 0, 0)),
          KDL::Frame(Down(-0.2, 0.1), frame * KDL::Vector(0.05, 0.1, 0))};
}

TEST_F(MeasureTest, UserFrameFromThreePoints) {
  Make();
  const KDL::Frame user(KDL::Rotation::RotZ(0.4) * KDL::Rotation::RotX(0.1), KDL::Vector(0.85, 0.1, 0.55));
  const std::vector<KDL::Frame> tcps = ThreePoints(user);
  std::vector<double> points = Points(tcps, kTool);
  CFrame result;
  result.id = 42;
  result.a = 9.0;
  ASSERT_EQ(m_rig->robot->MeasureUserFrame(points.data(), Robot::kThreePointUser, result, nullptr), 0);
  ExpectFrame(result, user);
  EXPECT_EQ(result.id, 42);  // only the position and quaternion are written
  EXPECT_EQ(result.a, 9.0);

  // Millimetres from the conveyor measurement where the user frame gives metres.
  std::vector<ERobJoint> records(3);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 6; ++j) records[k].rob_joint[j] = points[k * 6 + j];
  CFrame conveyor_base, conveyor_user;
  ASSERT_EQ(m_rig->robot->MeasureAllConveyorFrame(records.data(), records.data(), conveyor_base, conveyor_user), 0);
  EXPECT_NEAR(conveyor_base.x, user.p.x() * 1000.0, 1e-4);
  EXPECT_NEAR(conveyor_base.y, user.p.y() * 1000.0, 1e-4);

  const CFrame before = result;
  EXPECT_EQ(m_rig->robot->MeasureUserFrame(points.data(), Robot::kThreePointWobj, result, nullptr),
            Robot::kMeasureBadMethod);
  ASSERT_TRUE(m_rig->robot->SetTool(2));
  EraseTool(2);
  EXPECT_EQ(m_rig->robot->MeasureUserFrame(points.data(), Robot::kThreePointUser, result, nullptr),
            Robot::kMeasureFailed);
  EXPECT_EQ(result.x, before.x);
}

TEST_F(MeasureTest, PointsOnATrackCarryTheTrackInMillimetres) {
  Make(true);
  const KDL::Frame user(KDL::Rotation::RotZ(-0.3), KDL::Vector(0.85, 0.2, 0.6));
  const std::vector<KDL::Frame> tcps = ThreePoints(user);
  const double track_mm[3] = {100.0, -50.0, 250.0};
  std::vector<double> points = Points(tcps, kTool, track_mm);
  CFrame result;
  ASSERT_EQ(m_rig->robot->MeasureUserFrame(points.data(), Robot::kThreePointUser, result, nullptr), 0);
  ExpectFrame(result, user);
  // A stationary tool cannot be measured on a track.
  double errors[3] = {0, 0, 0};
  for (int method : {int(Robot::kThreePointTool), int(Robot::kFourPointTool), int(Robot::kSixPointTool), 99}) {
    EXPECT_EQ(m_rig->robot->MeasureStationaryToolFrame(points.data(), method, result, errors), Robot::kMeasureFailed);
  }
}

TEST_F(MeasureTest, SevenValuePointsWithoutATrackAreReadSixAtATime) {
  Make();
  const KDL::Frame user(KDL::Rotation::RotZ(0.1), KDL::Vector(0.8, -0.1, 0.5));
  const std::vector<KDL::Frame> tcps = ThreePoints(user);
  std::vector<double> points = Points(tcps, kTool);
  points.resize(21, 999.0);  // a seventh value per point would shift every point after the first
  CFrame result;
  ASSERT_EQ(m_rig->robot->MeasureUserFrame(points.data(), Robot::kThreePointUser, result, nullptr), 0);
  ExpectFrame(result, user);
}

TEST_F(MeasureTest, WorkObjectInItsUserFrameAndToolPreconditions) {
  Make();
  const KDL::Frame user(KDL::Rotation::RotZ(0.2), KDL::Vector(0.1, 0.1, 0.0));
  const KDL::Frame wobj(KDL::Rotation::RotZ(-0.5), KDL::Vector(0.65, -0.2, 0.5));
  const KDL::Frame in_world = user * wobj;
  const std::vector<KDL::Frame> tcps = ThreePoints(in_world);
  std::vector<double> points = Points(tcps, kTool);
  const CFrame user_record = StoredFrame(user);
  CFrame result;
  ASSERT_EQ(m_rig->robot->MeasureWobjFrame(points.data(), Robot::kThreePointWobj, user_record, result, nullptr), 0);
  ExpectFrame(result, wobj);
  EXPECT_EQ(m_rig->robot->MeasureWobjFrame(points.data(), 2, user_record, result, nullptr), Robot::kMeasureBadMethod);
  {
    LogCapture log;
    EXPECT_EQ(m_rig->robot->MeasureHeldWobjFrame(points.data(), Robot::kThreePointWobj, user_record, result, nullptr),
              Robot::kMeasureFailed);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "工具应该是外部工具"), 1);
  }
  // A stationary tool with a fixed work object is no valid pair; with a held one it is,
  // but then the fixed-work-object measurement refuses the tool.
  ASSERT_TRUE(m_rig->robot->SetTool(2));
  EXPECT_EQ(m_rig->robot->MeasureWobjFrame(points.data(), Robot::kThreePointWobj, user_record, result, nullptr),
            Robot::kMeasureFailed);
  ASSERT_TRUE(m_rig->robot->SetWobj(2));
  LogCapture log;
  EXPECT_EQ(m_rig->robot->MeasureWobjFrame(points.data(), Robot::kThreePointWobj, user_record, result, nullptr),
            Robot::kMeasureFailed);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "工具不应该是外部工具"), 1);
}

// Four poses touching one point with a TCP at (0.1, 0, 0.2) in the flange.
TEST_F(MeasureTest, ToolCentrePointFromFourPoints) {
  Make();
  const KDL::Frame tcp_in_flange(KDL::Vector(0.1, 0.0, 0.2));
  const KDL::Vector touched(0.85, 0.05, 0.5);
  const std::vector<KDL::Frame> tcps = {KDL::Frame(Down(0, 0.3), touched), KDL::Frame(Down(0.9, 0.1), touched),
                                        KDL::Frame(Down(-0.9, 0.2), touched), KDL::Frame(Down(0.3, -0.3), touched)};
  std::vector<double> points = Points(tcps, tcp_in_flange);
  CFrame result;
  double errors[3] = {-1, -1, -1};
  ASSERT_EQ(m_rig->robot->MeasureToolFrame(points.data(), Robot::kFourPointTool, result, errors), 0);
  ExpectFrame(result, tcp_in_flange);
  EXPECT_EQ(result.q1, 1.0);
  for (double e : errors) EXPECT_NEAR(e, 0.0, 1e-7);

  LogCapture log;
  EXPECT_EQ(m_rig->robot->MeasureToolFrame(points.data(), 99, result, errors), Robot::kMeasureBadMethod);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "invalid parameter, please check!"), 1);
  // Four points that are one pose give no TCP, and nothing is written.
  std::vector<double> same;
  for (int k = 0; k < 4; ++k) same.insert(same.end(), points.begin(), points.begin() + 6);
  const CFrame before = result;
  EXPECT_EQ(m_rig->robot->MeasureToolFrame(same.data(), Robot::kFourPointTool, result, errors), Robot::kMeasureFailed);
  EXPECT_EQ(result.x, before.x);
}

// Three touches with the flange turned one way: the start, a point along the tool's Z axis
// and a point off it along the tool's -Y axis give the tool's orientation only.
TEST_F(MeasureTest, ToolOrientationFromThreePoints) {
  Make();
  const KDL::Rotation flange = Down(0.3, 0.1);
  const KDL::Rotation tool_axes = flange * kTool.M;
  const KDL::Vector p0(0.85, 0.05, 0.55);
  const KDL::Vector tcps[3] = {p0, p0 + 0.05 * tool_axes.UnitZ(), p0 - 0.05 * tool_axes.UnitY()};
  std::vector<double> points;
  for (const KDL::Vector& p : tcps) {
    const std::vector<double> q = Reach(KDL::Frame(flange, p - flange * kTool.p));
    points.insert(points.end(), q.begin(), q.end());
  }
  CFrame result;
  result.x = result.y = result.z = 5.0;
  double errors[3] = {7, 7, 7};
  ASSERT_EQ(m_rig->robot->MeasureToolFrame(points.data(), Robot::kThreePointTool, result, errors), 0);
  EXPECT_EQ(result.x, 0.0);
  EXPECT_EQ(result.z, 0.0);
  EXPECT_TRUE(KDL::Equal(Rotation(result), kTool.M, kRecoverEps));
  EXPECT_EQ(errors[0], 7.0);
}

TEST_F(MeasureTest, StationaryToolTouchedByTheRobotHeldPointer) {
  Make();
  ASSERT_TRUE(m_rig->robot->SetTool(1));
  ASSERT_TRUE(m_rig->robot->SetWobj(2));
  const KDL::Vector fixed_tcp(0.85, 0.0, 0.55);
  const std::vector<KDL::Frame> tcps = {KDL::Frame(Down(0, 0.3), fixed_tcp), KDL::Frame(Down(0.9, 0.1), fixed_tcp),
                                        KDL::Frame(Down(-0.5, 0.35), fixed_tcp), KDL::Frame(Down(0.3, -0.3), fixed_tcp)};
  std::vector<double> points = Points(tcps, kTool);
  CFrame result;
  double errors[3];
  // Tool and work object both held by the robot: no valid pair.
  EXPECT_EQ(m_rig->robot->MeasureStationaryToolFrame(points.data(), Robot::kFourPointTool, result, errors),
            Robot::kMeasureFailed);
  ASSERT_TRUE(m_rig->robot->SetWobj(1));
  ASSERT_EQ(m_rig->robot->MeasureStationaryToolFrame(points.data(), Robot::kFourPointTool, result, errors), 0);
  EXPECT_NEAR(result.x, fixed_tcp.x(), kRecoverEps);
  EXPECT_NEAR(result.y, fixed_tcp.y(), kRecoverEps);
  EXPECT_NEAR(result.z, fixed_tcp.z(), kRecoverEps);
  EXPECT_EQ(m_rig->robot->MeasureStationaryToolFrame(points.data(), Robot::kTwoPointTool, result, errors),
            Robot::kMeasureBadMethod);
}

TEST_F(MeasureTest, GravityInTheBaseFrame) {
  Make();
  GravityVector g;
  ASSERT_EQ(m_rig->robot->CalculateGravity(KDL::Frame::Identity(), g), 0);
  EXPECT_NEAR(g.z, -9.81, 1e-12);
  EXPECT_NEAR(std::hypot(g.x, g.y), 0.0, 1e-12);
  const KDL::Frame tilted(KDL::Rotation::RotX(0.2));
  ASSERT_EQ(m_rig->robot->CalculateGravity(tilted, g), 0);
  const KDL::Vector want = tilted.M.Inverse() * KDL::Vector(0, 0, -9.81);
  EXPECT_NEAR(g.y, want.y(), 1e-12);
  EXPECT_NEAR(g.z, want.z(), 1e-12);

  Make(true);  // the base turned a quarter turn about Z first: the same gravity for an upright base
  ASSERT_EQ(m_rig->robot->CalculateGravity(KDL::Frame::Identity(), g), 0);
  EXPECT_NEAR(g.z, -9.81, 1e-12);
  ASSERT_EQ(m_rig->robot->CalculateGravity(tilted, g), 0);
  const KDL::Vector turned = (tilted.M * KDL::Rotation::RotZ(M_PI / 2)).Inverse() * KDL::Vector(0, 0, -9.81);
  EXPECT_NEAR(g.x, turned.x(), 1e-12);
  EXPECT_NEAR(g.y, turned.y(), 1e-12);
}

TEST_F(MeasureTest, ConveyorCameraPointsAreTheTcpsLessTheTravel) {
  Make();
  std::vector<KDL::Frame> tcps;
  for (int k = 0; k < 9; ++k) tcps.emplace_back(Down(0.1 * k, 0.1), KDL::Vector(0.8 + 0.01 * (k % 3), 0.02 * (k / 3), 0.5));
  const std::vector<double> points = Points(tcps, kTool);
  std::vector<ERobJoint> records(9);
  for (int k = 0; k < 9; ++k)
    for (int j = 0; j < 6; ++j) records[k].rob_joint[j] = points[k * 6 + j];
  KDL::Vector out[9];
  const KDL::Frame conveyor(KDL::Rotation::RotZ(0.5));
  ASSERT_EQ(m_rig->robot->GetConveyorCamera9PixelPos(records.data(), conveyor, 0.0, out), 0);
  for (int k = 0; k < 9; ++k) EXPECT_LT((out[k] - tcps[k].p).Norm(), 1e-9) << k;
  ASSERT_EQ(m_rig->robot->GetConveyorCamera9PixelPos(records.data(), conveyor, 0.3, out), 0);
  EXPECT_LT((out[4] - (tcps[4].p - 0.3 * conveyor.M.UnitX())).Norm(), 1e-9);
}

}  // namespace
