// Target conversion and position reports: joint and Cartesian targets round-trip for every
// robot type, in both set-ups of tool and work object and on a track; the reports give the
// TCP in the frame asked for.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/quaternion.h"
#include "s5/model/test_env.h"
#include "support/log_capture.h"
#include "support/robot_rig.h"

namespace {

using namespace varnos::test;

// Converts joint angles to Cartesian targets and back on a simulated robot rig, and checks the
// results against forward kinematics multiplied out from the placement frames below. Every test
// that uses a rig first writes the teach data, then builds the rig, then calls the robot; reports
// of the current position also need measured joints from SetJoints. KDL arrays and frames hold
// radians and metres, while the target structs hold degrees and millimetres, so kDeg and the
// factor 1000 turn up wherever the two meet. Output fields are often preset to an odd value, so
// that a call which must not write can be told from one that did.
constexpr double kJointEps = 1e-9;  // [rad, m]
constexpr double kMmEps = 1e-7;     // [mm]
constexpr double kDeg = M_PI / 180.0;

// All four placements have both a rotation and an offset, in metres and radians. A frame left out,
// inverted or multiplied in the wrong order therefore moves the expected TCP by far more than
// kMmEps.
const KDL::Frame kTool(KDL::Rotation::RotZ(0.2) * KDL::Rotation::RotX(0.1), KDL::Vector(0.01, 0.02, 0.1));
const KDL::Frame kUser(KDL::Rotation::RotZ(0.4), KDL::Vector(0.1, -0.05, 0.02));
const KDL::Frame kWobj(KDL::Rotation::RotZ(-0.3), KDL::Vector(0.2, 0.1, 0.0));
const KDL::Frame kBase(KDL::Rotation::RotZ(0.25), KDL::Vector(0.3, 0.1, 0.05));

// tool "t1" held by the robot, "wobj1" fixed on user frame 1, "nouf" on a user frame
// that does not exist; tool "fixed" stationary and "held" carried by the robot.
void PutTeachData() {
  PutTool(1, "t1", true, kTool);
  PutTool(2, "fixed", false, KDL::Frame(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.9, 0.1, 0.4)));
  PutUserFrame(1, "uf1", kUser);
  PutWobj(1, "wobj1", false, kWobj, 1);
  PutWobj(2, "nouf", false, kWobj, 9);
  PutWobj(3, "held", true, KDL::Frame(KDL::Rotation::RotX(0.3), KDL::Vector(0.0, 0.02, 0.08)), 1);
}

// The row count follows the list, so a list of four gives a four-row array. The conversions check
// that count against the robot type.
KDL::JntArray Jnt(std::initializer_list<double> v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  unsigned i = 0;
  for (double x : v) q(i++) = x;
  return q;
}

// Largest absolute difference over the rows both arrays have. A difference in length is recorded
// as a failure, but the loop still stops at the shorter array, so nothing is read past its end;
// two empty arrays give 0.
double MaxDiff(const KDL::JntArray& a, const KDL::JntArray& b) {
  EXPECT_EQ(a.rows(), b.rows());
  double m = 0.0;
  for (unsigned i = 0; i < a.rows() && i < b.rows(); ++i) m = std::max(m, std::fabs(a(i) - b(i)));
  return m;
}

std::vector<double> Values(const KDL::JntArray& q) { return std::vector<double>(q.data.data(), q.data.data() + q.rows()); }

// Near a singular pose, where a configuration does not pick one solution: the wrist
// (types 1, 2), the elbow (every arm).
bool NearSingular(RobotRig& rig, const KDL::JntArray& q) {
  // Compared with a sine, so 0.05 keeps about 2.9 degrees clear on either side of a singular
  // angle.
  constexpr double kMargin = 0.05;
  // The sine vanishes at 0 and at 180 degrees, so one test covers both the stretched and the
  // folded position, whatever the sign of the angle.
  auto near = [&](double angle) { return std::fabs(std::sin(angle)) < kMargin; };
  const Model::RobDimensions& d = rig.arm->GetRobDimensions();
  switch (rig.type) {
    // The elbow of this type is not straight at q(2) = 0, because the link is offset sideways.
    // With an x offset of 0.1 and a length of 0.6, atan2 gives 0.165, and the singular pose lies
    // at q(2) = -0.165.
    case 1: return near(q(4)) || near(q(2) + std::atan2(d.L34x + d.L45x, d.L34z)) || rig.arm->IsNearSingularity(q, kMargin);
    case 2: return near(q(4)) || near(q(2)) || rig.arm->IsNearSingularity(q, kMargin);
    case 9: return near(q(2));
    case 10: return near(q(1));
    // Types 11 and 12 end here: the elbow is the second joint, again shifted by the angle of the
    // link offset.
    default: return near(q(1) + std::atan2(d.L34x, d.L34z));
  }
}

// Random arm joints 0.1 inside the rig's limits and away from singular poses.
KDL::JntArray RandomJoints(RobotRig& rig, std::mt19937& rng) {
  const unsigned n = rig.arm->GetJointNum();
  KDL::JntArray q(n);
  // All joints are drawn again when the pose is rejected, since a singular pose can depend on
  // several of them. The number of draws varies, but a given seed still yields the same poses.
  do {
    for (unsigned i = 0; i < n; ++i) {
      const Model::JointKinematicLimits& l = rig.arm->GetMechUnitJoints()[i].limits;
      // The margin is a sixtieth of the joint's travel, not a fixed amount: a range of 6 rad gives
      // 0.1, a linear joint with 0.3 m of travel gives 0.005. The lower bound thus stays below the
      // upper one even for short travels.
      const double margin = 0.1 * (l.pos_max - l.pos_min) / 6.0;
      q(i) = std::uniform_real_distribution<double>(l.pos_min + margin, l.pos_max - margin)(rng);
    }
  } while (NearSingular(rig, q));
  return q;
}

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a failed
// conversion is reported and the test goes on.
Joint_Pos_Struct ToJointTarget(int type, const KDL::JntArray& q) {
  Joint_Pos_Struct j;
  EXPECT_EQ(JntArrayToJointPosStruct(type, q, j), 0);
  return j;
}

// Robot target -> joint target with the returned configuration gives the joints back, and
// the robot target is the TCP in the work object computed from the placement directly.
TEST(RobotTargets, RoundTripForEveryRobotType) {
  PutTeachData();
  std::vector<int> types = {1, 2, 9, 10, 11};
#ifndef VARNOS_SIX_AXIS
  types.push_back(12);
#endif
  std::mt19937 rng(EnvSeed(28));
  const int count = EnvCount(300);
  for (int type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    RobotRig rig(type, false, kBase);
    rig.Build();
    for (int k = 0; k < count; ++k) {
      const KDL::JntArray q = RandomJoints(rig, rng);
      const Joint_Pos_Struct joints = ToJointTarget(type, q);
      Rob_Pos_Struct target;
      ASSERT_EQ(rig.robot->CalculateRoboTarget(joints, "t1", "wobj1", target), 0);
      // Read from the right: tool on flange, flange in the world, then the inverse of user frame
      // times work object brings the TCP into the work object.
      const KDL::Frame tcp = (kUser * kWobj).Inverse() * rig.FlangeInWorld(q) * kTool;
      ASSERT_NEAR(target.X, tcp.p.x() * 1000.0, kMmEps) << k;
      ASSERT_NEAR(target.Y, tcp.p.y() * 1000.0, kMmEps) << k;
      ASSERT_NEAR(target.Z, tcp.p.z() * 1000.0, kMmEps) << k;
      Joint_Pos_Struct back;
      // The target also carries the configuration found on the way out. Without it the same TCP
      // could come back as another arm posture and miss the joint comparison.
      ASSERT_EQ(rig.robot->CalculateJointTarget(target, "t1", "wobj1", back), 0) << k;
      KDL::JntArray q_back(q.rows());
      ASSERT_EQ(JointPosStructToJntArray(type, back, q_back), 0);
      // The joints are printed on failure, so that a random pose can be repeated by hand.
      ASSERT_LT(MaxDiff(q_back, q), kJointEps) << k << ": " << q.data.transpose();
    }
  }
}

TEST(RobotTargets, StationaryToolWithHeldWorkObjectAndTrackRoundTrip) {
  PutTeachData();
  std::mt19937 rng(EnvSeed(7));
  {
    RobotRig rig(1, false, kBase);
    rig.Build();
    for (int k = 0; k < 50; ++k) {
      const KDL::JntArray q = RandomJoints(rig, rng);
      Rob_Pos_Struct target;
      // With the tool standing still and the work object on the flange, the roles in the frame
      // chain are swapped. This part checks the round trip alone, not the target against a
      // directly computed placement.
      ASSERT_EQ(rig.robot->CalculateRoboTarget(ToJointTarget(1, q), "fixed", "held", target), 0);
      Joint_Pos_Struct back;
      ASSERT_EQ(rig.robot->CalculateJointTarget(target, "fixed", "held", back), 0);
      KDL::JntArray q_back(6);
      ASSERT_EQ(JointPosStructToJntArray(1, back, q_back), 0);
      ASSERT_LT(MaxDiff(q_back, q), kJointEps) << k;
    }
  }
  RobotRig rig(1, true, kBase);
  rig.Build();
  for (int k = 0; k < 50; ++k) {
    const KDL::JntArray q = RandomJoints(rig, rng);
    Joint_Pos_Struct joints = ToJointTarget(1, q);
    // Runs from 400 mm down to -90 mm at k = 49, passing zero at k = 40, so both signs of the
    // track are covered.
    joints.E1J = 400.0 - 10.0 * k;  // track [mm]
    Rob_Pos_Struct target;
    ASSERT_EQ(rig.robot->CalculateRoboTarget(joints, "t1", "wobj1", target), 0);
    // The target struct has the track in millimetres, the rig takes metres.
    const KDL::Frame tcp = (kUser * kWobj).Inverse() * rig.FlangeInWorld(q, joints.E1J / 1000.0) * kTool;
    ASSERT_NEAR(target.X, tcp.p.x() * 1000.0, kMmEps);
    // With a track, many joint sets reach the same TCP, so the target has to carry the track
    // position for the way back. It must pass through unchanged, hence the exact comparison.
    EXPECT_EQ(target.E1J, joints.E1J);
    Joint_Pos_Struct back;
    ASSERT_EQ(rig.robot->CalculateJointTarget(target, "t1", "wobj1", back), 0);
    KDL::JntArray q_back(6);
    ASSERT_EQ(JointPosStructToJntArray(1, back, q_back), 0);
    ASSERT_LT(MaxDiff(q_back, q), kJointEps) << k;
    EXPECT_EQ(back.E1J, joints.E1J);
  }
}

TEST(RobotTargets, UnknownNamesAndMissingUserFrameFailWithoutWriting) {
  PutTeachData();
  RobotRig rig(1, false, kBase);
  rig.Build();
  const Joint_Pos_Struct joints = ToJointTarget(1, Jnt({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}));
  Rob_Pos_Struct target;
  // A good conversion first, so that target holds real values which a failing call could spoil.
  ASSERT_EQ(rig.robot->CalculateRoboTarget(joints, "t1", "wobj1", target), 0);
  const Rob_Pos_Struct before = target;
  Joint_Pos_Struct out;
  // No conversion here yields 99 by chance; out is never reset, so the checks below catch a write
  // by any of the failed calls before them.
  out.J1 = 99.0;
  // The user frame of "nouf" is gone: no conversion in any other frame.
  EXPECT_EQ(rig.robot->CalculateJointTarget(target, "t1", "nouf", out), -1);
  EXPECT_EQ(rig.robot->CalculateRoboTarget(joints, "t1", "nouf", target), -1);
  EXPECT_EQ(rig.robot->CalculateJointTarget(target, "nope", "wobj1", out), -1);
  EXPECT_EQ(rig.robot->CalculateJointTarget(target, "t1", "nope", out), -1);
  EXPECT_EQ(out.J1, 99.0);
  EXPECT_EQ(target.X, before.X);
  // With joints measured, the refusal of work object 2 can only come from its missing user frame,
  // as the same call with work object 1 succeeds.
  rig.SetJoints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  Position p;
  EXPECT_FALSE(rig.robot->GetProgramPosition(1, 2, p));
  EXPECT_TRUE(rig.robot->GetProgramPosition(1, 1, p));
  // An unreachable target.
  Rob_Pos_Struct far = target;
  // Only X changes, to 5 m; orientation and configuration stay those of a reachable pose.
  far.X = 5000.0;
  EXPECT_EQ(rig.robot->CalculateJointTarget(far, "t1", "wobj1", out), -1);
  EXPECT_EQ(out.J1, 99.0);
}

TEST(RobotTargets, JointTargetUnitsByType) {
  // Type 10: the third joint is linear, in millimetres in the joint target.
  Joint_Pos_Struct j;
  j.J1 = 90.0;
  j.J3 = 150.0;
  j.J4 = -45.0;
  KDL::JntArray q(4);
  // 90 degrees becomes pi / 2, 150 mm becomes 0.15 m and -45 degrees becomes -pi / 4. The linear
  // joint must not go through the degree factor.
  ASSERT_EQ(JointPosStructToJntArray(10, j, q), 0);
  EXPECT_NEAR(q(0), M_PI / 2, 1e-15);
  EXPECT_NEAR(q(2), 0.15, 1e-15);
  EXPECT_NEAR(q(3), -M_PI / 4, 1e-15);
  // Type 12: j1 to j3 only; the rest of the target stays.
  Joint_Pos_Struct t12;
  t12.J4 = 7.0;
  // 0.3 rad is 17.19 degrees in J3. The fourth value, 0.4, has no place in J4, which keeps its 7.
  ASSERT_EQ(JntArrayToJointPosStruct(12, Jnt({0.1, 0.2, 0.3, 0.4}), t12), 0);
  EXPECT_NEAR(t12.J3, 0.3 / kDeg, 1e-12);
  EXPECT_EQ(t12.J4, 7.0);
  // Types 1 and 2 need six joints; an unknown type converts nothing.
  KDL::JntArray five(5);
  EXPECT_NE(JointPosStructToJntArray(1, j, five), 0);
  EXPECT_NE(JntArrayToJointPosStruct(2, five, t12), 0);
  // q still holds 0.15 from the first conversion, which shows that the refused type left the array
  // alone.
  EXPECT_NE(JointPosStructToJntArray(6, j, q), 0);
  EXPECT_EQ(q(2), 0.15);
}

TEST(RobotTargets, CurrentJointTargetOfEachShape) {
  PutTeachData();
#ifndef VARNOS_SIX_AXIS
  {
    RobotRig rig(12);
    rig.Build();
    rig.SetJoints({0.1, 0.2, 0.3, 0.7});
    Joint_Pos_Struct j;
    j.J4 = 5.0;
    rig.robot->CJointT(j);
    EXPECT_NEAR(j.J2, 0.2 / kDeg, 1e-12);
    EXPECT_EQ(j.J4, 5.0);
    EXPECT_NEAR(j.E1J, 0.7 / kDeg, 1e-12);  // the fourth joint, in degrees as a move takes it
  }
#endif
  RobotRig rig(1, true);
  rig.Build();
  // Has to exist before the call whose error it counts.
  LogCapture log;
  Joint_Pos_Struct j;
  j.J1 = 42.0;
  rig.robot->CJointT(j);  // nothing measured yet
  EXPECT_EQ(j.J1, 42.0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "CJointT: get jnt pos failed"), 1);
  // This rig has seven joints, six in the arm and one track, so four values are refused and J1
  // stays at 42.
  rig.SetJoints({0.1, 0.2, 0.3, 0.4});  // the wrong length is no reading either
  rig.robot->CJointT(j);
  EXPECT_EQ(j.J1, 42.0);
  // The seventh value is the track in metres: 1.25 reads as 1250 mm in E1J, while 0.6 rad reads as
  // 34.4 degrees in J6.
  rig.SetJoints({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1.25});
  rig.robot->CJointT(j);
  EXPECT_NEAR(j.J6, 0.6 / kDeg, 1e-12);
  EXPECT_NEAR(j.E1J, 1250.0, 1e-9);
}

TEST(RobotTargets, RelativeToolOffsetIsInTheTargetsOwnFrame) {
  PutTeachData();
  RobotRig rig(1);
  rig.Build();
  Rob_Pos_Struct p;
  p.X = 500.0;
  p.Y = -20.0;
  p.Z = 300.0;
  const KDL::Rotation r = KDL::Rotation::RPY(0.3, -0.2, 1.1);
  double w, x, y, z;
  // KDL gives the quaternion as x, y, z, w, whereas Q1 of the target is w.
  r.GetQuaternion(x, y, z, w);
  p.Q1 = 2 * w;  // not normalised
  p.Q2 = 2 * x;
  p.Q3 = 2 * y;
  p.Q4 = 2 * z;
  // Deliberately at odds with the quaternion. The result must show 0.3 rad, or 17.19 degrees,
  // which proves that the orientation is read from Q1 to Q4 and the angles are worked out anew.
  p.A = 123.0;
  p.E2J = 9.0;
  p.CFG.cf4 = 2;
  Rob_Pos_Struct out;
  // Even a zero offset normalises the quaternion and refreshes the angles, while external axes and
  // configuration are carried over.
  ASSERT_EQ(rig.robot->CalculateRelTool(p, 0, 0, 0, 0, 0, 0, out), 0);
  EXPECT_NEAR(out.X, 500.0, 1e-9);
  EXPECT_NEAR(std::hypot(std::hypot(out.Q1, out.Q2), std::hypot(out.Q3, out.Q4)), 1.0, 1e-12);
  EXPECT_NEAR(out.A, 0.3 / kDeg, 1e-9);
  EXPECT_NEAR(out.C, 1.1 / kDeg, 1e-9);
  EXPECT_EQ(out.E2J, 9.0);
  EXPECT_EQ(out.CFG.cf4, 2);

  // 10 mm along the tool's own X, turned 90 degrees about its Z.
  ASSERT_EQ(rig.robot->CalculateRelTool(p, 10, 0, 0, 0, 0, 90, out), 0);
  // The offset is turned by the target's rotation before it is added; adding 10 mm to X directly
  // would be a shift in the work object.
  const KDL::Vector moved = KDL::Vector(0.5, -0.02, 0.3) + r * KDL::Vector(0.01, 0, 0);
  EXPECT_NEAR(out.X, moved.x() * 1000.0, 1e-9);
  EXPECT_NEAR(out.Y, moved.y() * 1000.0, 1e-9);
  EXPECT_NEAR(out.Z, moved.z() * 1000.0, 1e-9);
  // Compared as matrices, because a quaternion and its negative stand for the same rotation.
  const KDL::Rotation turned = Model::Quaternion(out.Q1, out.Q2, out.Q3, out.Q4).ToRotation();
  // Multiplied on the right, so the turn is about the tool's Z; on the left it would be about the
  // reference frame's Z.
  const KDL::Rotation want = r * KDL::Rotation::RotZ(M_PI / 2);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned(i, k), want(i, k), 1e-12);

  // An Euler convention other than 0 or 1 is refused.
  rig.controller.euler_type = 2;
  EXPECT_EQ(rig.robot->CalculateRelTool(p, 10, 0, 0, 0, 0, 90, out), -1);
}

TEST(RobotTargets, YprReadsRxRyRzAndHandlesTheGimbalPose) {
  // Start at 1, so that the zeros expected below must have been written.
  double a = 1, b = 1, c = 1;
  GetYPR(KDL::Rotation::Identity(), a, b, c);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.0);
  EXPECT_EQ(c, 0.0);
  GetYPR(KDL::Rotation::RotX(0.3) * KDL::Rotation::RotY(-0.7) * KDL::Rotation::RotZ(1.2), a, b, c);
  EXPECT_NEAR(a, 0.3, 1e-12);
  EXPECT_NEAR(b, -0.7, 1e-12);
  EXPECT_NEAR(c, 1.2, 1e-12);
  // At Ry = 90 degrees, Rx and Rz turn about the same line and only their sum shows in the matrix.
  // The first angle is then fixed at 0 and the third takes the whole turn.
  const KDL::Rotation gimbal = KDL::Rotation::RotY(M_PI / 2);
  GetYPR(gimbal, a, b, c);
  EXPECT_NEAR(b, M_PI / 2, 1e-12);
  EXPECT_EQ(a, 0.0);
  EXPECT_NEAR(c, std::atan2(-gimbal(1, 0), gimbal(1, 1)), 1e-15);
}

// The reports and the conversion with Euler angles agree for both conventions.
TEST(RobotTargets, PositionReportsInEachFrameAndEulerConvention) {
  PutTeachData();
  RobotRig rig(1, false, kBase);
  rig.Build();
  // GetMonitorPosition takes no tool or work object number, so the selection made here is what it
  // reports with; GetProgramPosition is given its numbers in the call.
  ASSERT_TRUE(rig.robot->SetTool(1));
  ASSERT_TRUE(rig.robot->SetWobj(1));
  const KDL::JntArray q = Jnt({0.3, -0.4, 0.5, 0.6, 0.9, -0.2});
  rig.SetJoints(Values(q));
  const KDL::Frame world = rig.FlangeInWorld(q) * kTool;

  Position program, monitor;
  ASSERT_TRUE(rig.robot->GetProgramPosition(1, 1, program));
  const KDL::Frame in_wobj = (kUser * kWobj).Inverse() * world;
  EXPECT_NEAR(program.rob_pose.frame.x, in_wobj.p.x() * 1000.0, kMmEps);
  EXPECT_NEAR(program.rob_pose.frame.z, in_wobj.p.z() * 1000.0, kMmEps);
  EXPECT_EQ(program.joint_pos.rob_joint[4], 0.9);

  // Pairs a display setting with the frame the report must use: 0 world, 1 robot base, 3 work
  // object. The work object has to stay last, as the checks after the loop compare the final
  // monitor report with the program position.
  const std::pair<int, KDL::Frame> frames[] = {
      {0, world}, {1, kBase.Inverse() * world}, {3, in_wobj}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.first);
    rig.robot->SetFrameForDisplay(f.first);
    ASSERT_TRUE(rig.robot->GetMonitorPosition(monitor));
    EXPECT_NEAR(monitor.rob_pose.frame.x, f.second.p.x() * 1000.0, kMmEps);
    EXPECT_NEAR(monitor.rob_pose.frame.y, f.second.p.y() * 1000.0, kMmEps);
    EXPECT_NEAR(monitor.rob_pose.frame.z, f.second.p.z() * 1000.0, kMmEps);
    double a, b, c;
    f.second.M.GetRPY(a, b, c);
    EXPECT_NEAR(monitor.rob_pose.frame.a, a, 1e-12);  // radians
  }
  EXPECT_NEAR(monitor.rob_pose.frame.q2, program.rob_pose.frame.q2, 1e-12);
  // The monitor report gives angles in radians and the program position in degrees.
  EXPECT_NEAR(monitor.rob_pose.frame.c, program.rob_pose.frame.c * kDeg, 1e-12);

  // Under each convention the reported angles are fed straight back. Both must lead to the same
  // joints, although the three numbers may differ between conventions.
  for (int euler : {0, 1}) {
    SCOPED_TRACE("euler " + std::to_string(euler));
    rig.controller.euler_type = euler;
    ASSERT_TRUE(rig.robot->GetProgramPosition(1, 1, program));
    Rob_Pos_Struct target;
    target.X = program.rob_pose.frame.x;
    target.Y = program.rob_pose.frame.y;
    target.Z = program.rob_pose.frame.z;
    target.A = program.rob_pose.frame.a;
    target.B = program.rob_pose.frame.b;
    target.C = program.rob_pose.frame.c;
    target.Q1 = 0.0;  // the Euler angles alone give the orientation
    target.CFG = program.rob_pose.cfg;
    Joint_Pos_Struct back;
    ASSERT_EQ(rig.robot->CalculateJointTargetWithEuler(target, "t1", "wobj1", back), 0);
    KDL::JntArray q_back(6);
    ASSERT_EQ(JointPosStructToJntArray(1, back, q_back), 0);
    EXPECT_LT(MaxDiff(q_back, q), 1e-9);
  }
  rig.controller.euler_type = 5;
  EXPECT_FALSE(rig.robot->GetProgramPosition(1, 1, program));
}

// The seventh value of a report: the fourth axis of a type-12 arm (four-axis build), the
// track; otherwise it is not written.
TEST(RobotTargets, SeventhValueOfTheReports) {
  PutTeachData();
  Position p;
  {
    RobotRig rig(1);
    rig.Build();
    rig.SetJoints({0.3, -0.4, 0.5, 0.6, 0.9, -0.2});
    // Without a track, neither report may touch this value.
    p.joint_pos.ext_joint[0] = 5.0;
    ASSERT_TRUE(rig.robot->GetProgramPosition(1, 1, p));
    EXPECT_EQ(p.joint_pos.ext_joint[0], 5.0);
    ASSERT_TRUE(rig.robot->GetMonitorPosition(p));
    EXPECT_EQ(p.joint_pos.ext_joint[0], 5.0);
  }
#ifndef VARNOS_SIX_AXIS
  RobotRig rig(12);
  rig.Build();
  rig.SetJoints({0.2, 0.4, -0.3, 0.7});
  ASSERT_TRUE(rig.robot->GetMonitorPosition(p));
  EXPECT_EQ(p.joint_pos.ext_joint[0], 0.7);
#endif
}

TEST(RobotTargets, CurrentPositionByNamesCarriesTheTrackInMillimetres) {
  PutTeachData();
  RobotRig rig(1, true, kBase);
  rig.Build();
  const KDL::JntArray q = Jnt({0.3, -0.4, 0.5, 0.6, 0.9, -0.2});
  std::vector<double> joints = Values(q);
  // Track position in metres as the seventh measured joint; it reads as 750 mm in both reports
  // below.
  joints.push_back(0.75);
  rig.SetJoints(joints);
  Rob_Pos_Struct cur;
  // Returns 1 for success and 0 for failure, unlike the Calculate calls, which return 0 and -1.
  EXPECT_EQ(rig.robot->GetCurPos("t1", "missing", cur), 0);
  ASSERT_EQ(rig.robot->GetCurPos("t1", "wobj1", cur), 1);
  const KDL::Frame tcp = (kUser * kWobj).Inverse() * rig.FlangeInWorld(q, 0.75) * kTool;
  EXPECT_NEAR(cur.X, tcp.p.x() * 1000.0, kMmEps);
  EXPECT_NEAR(cur.E1J, 750.0, 1e-9);
  Position p;
  ASSERT_TRUE(rig.robot->GetProgramPosition(1, 1, p));
  EXPECT_NEAR(p.joint_pos.ext_joint[0], 750.0, 1e-9);
}

TEST(RobotTargets, LimitCheckNamesTheFirstJointOutside) {
  PutTeachData();
  RobotRig rig(1, true);
  rig.Build();
  unsigned axis = 0;
  EXPECT_FALSE(rig.robot->CheckJntPosWithinLimits(axis));  // nothing measured
  // 3.5 rad on the second joint is outside its limit. The axis number reported counts from 1, so
  // index 1 is axis 2 and the track is axis 7.
  rig.SetJoints({0, 3.5, 0, 0, 0, 0, 0});
  axis = 0;
  EXPECT_FALSE(rig.robot->CheckJntPosWithinLimits(axis));
  EXPECT_EQ(axis, 2u);
  rig.SetJoints({0, 0, 0, 0, 0, 0, 2.5});
  axis = 0;
  EXPECT_FALSE(rig.robot->CheckJntPosWithinLimits(axis));
  EXPECT_EQ(axis, 7u);
  // 1.5 m is within the track's travel where 2.5 m was not; on success axis keeps the 0 it was
  // given.
  rig.SetJoints({0, 0, 0, 0, 0, 0, 1.5});
  axis = 0;
  EXPECT_TRUE(rig.robot->CheckJntPosWithinLimits(axis));
  EXPECT_EQ(axis, 0u);

  // Exactly one of the pair must be carried by the robot: tool 1 with the fixed work object 1, or
  // the stationary tool 2 with the held work object 3.
  EXPECT_TRUE(rig.robot->CheckToolAndWobjValid(1, 1));
  EXPECT_TRUE(rig.robot->CheckToolAndWobjValid(2, 3));
  EXPECT_FALSE(rig.robot->CheckToolAndWobjValid(1, 3));  // both held
  EXPECT_FALSE(rig.robot->CheckToolAndWobjValid(2, 1));  // neither
  EXPECT_FALSE(rig.robot->CheckToolAndWobjValid(5, 1));
}

}  // namespace
