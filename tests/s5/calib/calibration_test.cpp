// Calibration from taught points: taught joints are made by inverse kinematics from a known
// tool or frame, which the calibration must give back.
#include <gtest/gtest.h>

#include <memory>

#include "model/calibration_util.h"
#include "model/chain_iksolver_pos_analytical.h"
#include "model/robot_model.h"
#include "support/robot_chains.h"

namespace {

using namespace varnos::test;
using Model::CalibrationUtil;
using Model::JointModel;
using Model::TaughtJointSet;

// Looser than the 1e-9 that Reach demands of its joints, so the small error of the inverse
// kinematics is not taken for a calibration error.
constexpr double kRecoverEps = 1e-6;
constexpr double kDeg = M_PI / 180.0;

std::vector<JointModel> Joints(unsigned n) {
  return std::vector<JointModel>(n, JointModel(Model::JointKinematicLimits{-10, 10, 3.0, 10.0, 100.0}, "j"));
}

// The joint list is sized from the chain, but the unit type is passed separately, so type, chain
// and dimensions must describe the same kind of robot. The tests use 1 with the six-axis chain, 11
// with the three-axis one and 10 with the TQ one.
std::unique_ptr<Model::RobotModelNew> MakeModel(int type, const KDL::Chain& chain,
                                                const Model::RobDimensions& d) {
  return std::make_unique<Model::RobotModelNew>(
      d, KDL::Vector(0, 0, -9.81), std::vector<double>{}, std::vector<double>{}, std::vector<double>{},
      5.0, chain, Joints(chain.getNrOfJoints()), Model::MechUnitType(type), false,
      JointModel(Model::JointKinematicLimits{}, "ext"));
}

// A group of one six-axis robot whose base is turned and shifted in the world. With a base at
// identity, mixing up world and base coordinates would go unnoticed.
class Calibration : public ::testing::Test {
 protected:
  Calibration()
      : m_model(MakeModel(1, MakeSixAxisChain(SixAxisDims()), SixAxisDims())),
        m_coord({MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather,
                               KDL::Frame(KDL::Rotation::RotZ(0.3), KDL::Vector(0.1, -0.2, 0.05)),
                               m_model.get())}),
        m_calib(&m_group, &m_coord) {
    // m_calib was built while the group was still empty. It holds the group's address, so it sees
    // the unit added here.
    m_group.AddNewMechUnitModel(m_model.get());
    m_q_ref = KDL::JntArray(6);
    const double q[6] = {0.1, 0.3, -0.2, 0.4, 0.8, 0.2};
    for (int i = 0; i < 6; ++i) m_q_ref(i) = q[i];
  }

  KDL::Frame Base() const { return m_coord.GetMechUnitBaseFrame(0); }
  KDL::Frame FlangeInWorld(const KDL::JntArray& q) {
    KDL::Frame f;
    m_model->GetFlanInBase(q, f);
    return Base() * f;
  }
  // Joints whose flange is at `flange_world`.
  KDL::JntArray Reach(const KDL::Frame& flange_world) {
    // Taking the configuration from the reference pose keeps the poses on the same branch of the
    // inverse kinematics. The target goes from world to base coordinates for the solver, and the
    // forward check makes an unreachable pose fail here rather than as a puzzling calibration
    // result.
    KDL::JntArray q(6);
    KDL::Frame f_ref;
    m_model->GetFlanInBase(m_q_ref, f_ref);
    Model::ConfData conf;
    EXPECT_EQ(m_model->m_ik_pos_solver->ConfJudge(m_q_ref, f_ref, conf), 0);
    EXPECT_EQ(m_model->m_ik_pos_solver->CartToJntWithConf(Base().Inverse() * flange_world, conf, q), 0);
    EXPECT_TRUE(KDL::Equal(FlangeInWorld(q), flange_world, 1e-9));
    return q;
  }
  // Packs the points as the joints of one unit, since the set has one array per unit. The array
  // does not carry its length, so a caller must supply as many points as the calibration reads.
  TaughtJointSet Set(const std::vector<KDL::JntArray>& points) {
    boost::shared_array<KDL::JntArray> a(new KDL::JntArray[points.size()]);
    for (size_t k = 0; k < points.size(); ++k) a[k] = points[k];
    return TaughtJointSet{a};
  }
  // Poses of the tool `tool` (flange -> TCP) with the TCP at world point c in orientations
  // turned from the reference pose's.
  std::vector<KDL::JntArray> TouchPoint(const KDL::Frame& tool, const KDL::Vector& c,
                                        const std::vector<KDL::Rotation>& turns) {
    std::vector<KDL::JntArray> out;
    const KDL::Rotation r0 = FlangeInWorld(m_q_ref).M;
    for (const KDL::Rotation& turn : turns) {
      const KDL::Rotation r = r0 * turn;
      // Solves r * tool.p + p = c for the flange position p. With r at identity and a tool of 0.1
      // along z, the flange lies 0.1 below c. The tool's own rotation plays no part.
      out.push_back(Reach(KDL::Frame(r, c - r * tool.p)));
    }
    return out;
  }

  // The order matters: members are initialised as declared, m_coord uses m_model, and m_calib
  // takes the addresses of m_group and m_coord.
  std::unique_ptr<Model::RobotModelNew> m_model;
  Model::MechGroupModel m_group;
  MechGroupCoord m_coord;
  CalibrationUtil m_calib;
  KDL::JntArray m_q_ref;
};

// The turns are about different axes. That is what lets four contacts fix all three coordinates of
// the TCP.
const std::vector<KDL::Rotation> kSpread = {KDL::Rotation::Identity(), KDL::Rotation::RotX(0.6),
                                            KDL::Rotation::RotY(0.6), KDL::Rotation::RPY(-0.4, -0.3, 0.7)};

// Each pose i satisfies R_i * t + p_i = c with the same t and c, so differences between poses
// remove c and leave equations for the tool offset t.
TEST_F(Calibration, TcpFromFourPointsIsRecovered) {
  const KDL::Frame tool(KDL::Vector(0.05, -0.02, 0.15));
  const KDL::Vector c = FlangeInWorld(m_q_ref) * tool.p;
  const TaughtJointSet set = Set(TouchPoint(tool, c, kSpread));
  KDL::Vector tcp;
  ASSERT_EQ(m_calib.GetTCPWith4Points(set, tcp), 0);
  EXPECT_TRUE(KDL::Equal(tcp, tool.p, kRecoverEps));
  EXPECT_LT(m_calib.m_calib_errors[2], kRecoverEps);
  EXPECT_LE(m_calib.m_calib_errors[0], m_calib.m_calib_errors[1]);

  // Turns about one common axis leave the TCP along it undetermined.
  const std::vector<KDL::Rotation> about_z = {KDL::Rotation::Identity(), KDL::Rotation::RotZ(0.5),
                                              KDL::Rotation::RotZ(1.0), KDL::Rotation::RotZ(-0.6)};
  KDL::Vector untouched(9, 9, 9);
  // The largest-index checks above belong to the good run; this value is kept to show that a run
  // ending in -3 does not replace the stored errors.
  const double before = m_calib.m_calib_errors[1];
  EXPECT_EQ(m_calib.GetTCPWith4Points(Set(TouchPoint(tool, c, about_z)), untouched), -3);
  EXPECT_FALSE(KDL::Equal(untouched, KDL::Vector(9, 9, 9), 1e-3));  // written all the same
  EXPECT_EQ(m_calib.m_calib_errors[1], before);
}

TEST_F(Calibration, TcpRejectsSamePosesAndWrongUnitCount) {
  const KDL::Frame tool(KDL::Vector(0.0, 0.0, 0.1));
  const KDL::Vector c = FlangeInWorld(m_q_ref) * tool.p;
  std::vector<KDL::JntArray> poses = TouchPoint(tool, c, kSpread);
  // Pose 3 becomes pose 1 with every joint moved by 7.9 degrees, so the two count as the same
  // pose. The result is -2 and, unlike with -3, the output is left alone.
  poses[3] = poses[1];
  for (int i = 0; i < 6; ++i) poses[3](i) += 7.9 * kDeg;  // within 8 degrees on every joint
  KDL::Vector tcp(1, 2, 3);
  EXPECT_EQ(m_calib.GetTCPWith4Points(Set(poses), tcp), -2);
  EXPECT_TRUE(KDL::Equal(tcp, KDL::Vector(1, 2, 3), 1e-12));
  TaughtJointSet two = Set(poses);
  // The set now has arrays for two units while the group has one. A set with too many or no units
  // gives -1.
  two.push_back(two[0]);
  EXPECT_EQ(m_calib.GetTCPWith4Points(two, tcp), -1);
  EXPECT_EQ(m_calib.GetStationaryTCPWith4Points(two, KDL::Frame::Identity(), tcp), -1);
  TaughtJointSet empty;
  KDL::Frame untouched_frame;
  EXPECT_EQ(m_calib.GetUserFrameWith3Points(empty, KDL::Frame::Identity(), untouched_frame), -1);
}

TEST_F(Calibration, ToolFrameFromSixPoints) {
  const KDL::Frame tool(KDL::Rotation::RPY(0.2, -0.3, 0.5), KDL::Vector(0.03, 0.01, 0.12));
  const KDL::Vector c = FlangeInWorld(m_q_ref) * tool.p;
  std::vector<KDL::JntArray> poses = TouchPoint(tool, c, kSpread);
  // Points 3, 4, 5: the same orientation; 4 along the tool's z axis, 5 against its y axis.
  const KDL::Frame f3 = FlangeInWorld(poses[3]);
  const KDL::Frame tcp3 = f3 * tool;
  // World directions of the true tool's axes at pose 3. The two extra points are pure shifts along
  // them, from which the calibration must find the rotation.
  const KDL::Vector zw = tcp3.M.UnitZ(), yw = tcp3.M.UnitY();
  for (const KDL::Vector& shift : {zw * 0.1, yw * -0.1})
    poses.push_back(Reach(KDL::Frame(f3.M, f3.p + shift)));
  KDL::Frame frame;
  ASSERT_EQ(m_calib.GetToolFrameWith6Points(Set(poses), frame), 0);
  EXPECT_TRUE(KDL::Equal(frame, tool, kRecoverEps));

  // The world-fixed variant: a pointer tool shows a stationary tool's origin and axes.
  const KDL::Frame pointer(KDL::Vector(0, 0, 0.1));
  const KDL::Vector s = FlangeInWorld(m_q_ref) * pointer.p;
  std::vector<KDL::JntArray> st = TouchPoint(pointer, s, kSpread);
  const KDL::Frame g3 = FlangeInWorld(st[3]);
  const KDL::Rotation want = KDL::Rotation::RPY(0.1, 0.2, 0.3);
  st.push_back(Reach(KDL::Frame(g3.M, g3.p + want.UnitZ() * 0.1)));
  // The last point is also moved 0.05 along z, so it is not straight along y from the origin. The
  // y axis has to come from the part of the shift that is perpendicular to z.
  st.push_back(Reach(KDL::Frame(g3.M, g3.p + (want.UnitZ() * 0.05 + want.UnitY() * 0.1))));
  KDL::Frame stationary;
  ASSERT_EQ(m_calib.GetStationaryToolWith6Points(Set(st), pointer, stationary), 0);
  EXPECT_TRUE(KDL::Equal(stationary, KDL::Frame(want, s), kRecoverEps));
}

TEST_F(Calibration, ThreePointFramesAndLimits) {
  const KDL::Frame tool(KDL::Vector(0, 0, 0.1));
  const KDL::Frame f0 = FlangeInWorld(m_q_ref);
  const KDL::Vector o = f0 * tool.p;
  // Takes TCP positions in the world and keeps one flange orientation for all of them, so the
  // points differ by translation only.
  auto taught = [&](const std::vector<KDL::Vector>& pts) {
    std::vector<KDL::JntArray> q;
    for (const KDL::Vector& p : pts) q.push_back(Reach(KDL::Frame(f0.M, p - f0.M * tool.p)));
    return Set(q);
  };
  // Counter-clockwise seen from above: z up; the user frame is the taught one.
  const KDL::Vector ex(0.1, 0, 0), ey(0, 0.1, 0);
  KDL::Frame user;
  // The first point is the origin, the second gives the x direction and the third the side of the
  // plane. Here ex x (ex + ey) points up, so the frame has world axes at o; with -ey below, z
  // points down.
  ASSERT_EQ(m_calib.GetUserFrameWith3Points(taught({o, o + ex, o + ex + ey}), tool, user), 0);
  EXPECT_TRUE(KDL::Equal(user, KDL::Frame(o), kRecoverEps));
  KDL::Frame clockwise;
  ASSERT_EQ(m_calib.GetUserFrameWith3Points(taught({o, o + ex, o + ex - ey}), tool, clockwise), 0);
  EXPECT_LT(clockwise.M.UnitZ().z(), 0.0);
  KDL::Frame wobj;
  ASSERT_EQ(m_calib.GetWobjFrameWith3Points(taught({o, o + ex, o + ex + ey}), tool, KDL::Frame::Identity(), wobj), 0);
  EXPECT_TRUE(KDL::Equal(wobj, user, 1e-12));
  const KDL::Frame u(KDL::Rotation::RotZ(0.4), KDL::Vector(0.2, 0, 0));
  ASSERT_EQ(m_calib.GetWobjFrameWith3Points(taught({o, o + ex, o + ex + ey}), tool, u, wobj), 0);
  // The object frame is expressed in the user frame u, so chaining the two must give the frame
  // found directly from the same points.
  EXPECT_TRUE(KDL::Equal(u * wobj, user, kRecoverEps));

  struct Case { double angle_deg; double dist; int expect; };
  // The limits lie at 5 degrees between the two directions from the origin and at a distance of
  // 0.008. At 4.9 degrees the second and third points are still about 0.0086 apart, so the -3 is
  // due to the angle and not to points too close together.
  const Case cases[] = {{4.9, 0.1, -3}, {5.1, 0.1, 0}, {90, 0.0079, -2}, {90, 0.0081, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle_deg);
    const KDL::Vector third = o + KDL::Vector(std::cos(c.angle_deg * kDeg), std::sin(c.angle_deg * kDeg), 0) * c.dist;
    // A recognisable position, to show that a refused calibration does not write its output.
    KDL::Frame out(KDL::Vector(7, 7, 7));
    EXPECT_EQ(m_calib.GetUserFrameWith3Points(taught({o, o + ex, third}), tool, out), c.expect);
    if (c.expect != 0) {
      EXPECT_TRUE(KDL::Equal(out.p, KDL::Vector(7, 7, 7), 1e-12));
    }
  }

  // Conveyor base: z turned up even for clockwise points; its user frame keeps C's position.
  KDL::Frame conveyor;
  ASSERT_EQ(m_calib.GetConveyorBaseFrameWith3Points(taught({o, o + ex, o + ex - ey}), tool, conveyor), 0);
  EXPECT_GT(conveyor.M.UnitZ().z(), 0.0);
  KDL::Frame cu;
  // The three points lie on one line, hence the -3. The output is written nevertheless: the
  // conveyor's position with the inverse of its rotation.
  EXPECT_EQ(m_calib.GetConveyorUserFrameWith3Points(taught({o, o + ex, o + ex * 1.5}), tool, conveyor, cu), -3);
  EXPECT_TRUE(KDL::Equal(cu, KDL::Frame(conveyor.M.Inverse(), conveyor.p), 1e-12));
  KDL::Vector cam[3];
  ASSERT_EQ(m_calib.GetConveyorCamera3PixelPos(taught({o, o + ex, o + ey}), tool, 0.0, conveyor, cam), 0);
  // The third camera position is the taught TCP in world coordinates, although a conveyor frame
  // was passed in.
  EXPECT_TRUE(KDL::Equal(cam[2], o + ey, kRecoverEps));
}

TEST_F(Calibration, BaseFrameAndGravity) {
  const KDL::Frame tool(KDL::Vector(0, 0, 0.1));
  const KDL::Vector c = FlangeInWorld(m_q_ref) * tool.p;
  std::vector<KDL::JntArray> poses = TouchPoint(tool, c, kSpread);
  const KDL::Frame f3 = FlangeInWorld(poses[3]);
  // The reference frame's axes are the world axes: the new base is then Trans(r - c) * base.
  poses.push_back(Reach(KDL::Frame(f3.M, f3.p + KDL::Vector(0.1, 0, 0))));
  poses.push_back(Reach(KDL::Frame(f3.M, f3.p + KDL::Vector(0, 0, 0.1))));
  KDL::Frame base;
  // The touched point c is also given as the reference position, so r - c is zero and the
  // calibration must return the base the robot already has.
  ASSERT_EQ(m_calib.GetBaseFrame4PointsXZ(Set(poses), c, tool, base), 0);
  EXPECT_TRUE(KDL::Equal(base, Base(), kRecoverEps));
  EXPECT_LT(m_calib.m_calib_errors[2], kRecoverEps);

  KDL::Vector g;
  EXPECT_EQ(m_calib.GetGravityVectorInBase(KDL::Frame::Identity(), g), 0);
  EXPECT_TRUE(KDL::Equal(g, KDL::Vector(0, 0, -9.81), 1e-12));
  // Gravity is given in the axes of the base. Half a turn about x points the base's z axis down,
  // so the same pull has a positive z part.
  EXPECT_EQ(m_calib.GetGravityVectorInBase(KDL::Frame(KDL::Rotation::RotX(M_PI)), g), 0);
  EXPECT_TRUE(KDL::Equal(g, KDL::Vector(0, 0, 9.81), 1e-12));
}

TEST(CalibrationTq, TwoPointMethodReadsOnlyJointsTheUnitHas) {
  const Model::RobDimensions d = ThreeAxisDims();
  auto model = MakeModel(11, MakeThreeAxisChain(d), d);
  Model::MechGroupModel group;
  group.AddNewMechUnitModel(model.get());
  MechGroupCoord coord({MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(),
                                      model.get())});
  CalibrationUtil calib(&group, &coord);
  boost::shared_array<KDL::JntArray> pts(new KDL::JntArray[2]);
  pts[0] = KDL::JntArray(3);
  pts[1] = KDL::JntArray(3);
  // A move of 0.5 rad is about 28.6 degrees on every joint the unit has, so the -2 does not come
  // from those joints being too close together.
  for (int i = 0; i < 3; ++i) pts[1](i) = 0.5;
  KDL::Vector tcp(1, 2, 3);
  EXPECT_EQ(calib.GetTCPWith2PointsForTQ(TaughtJointSet{pts}, tcp), -2);
  EXPECT_TRUE(KDL::Equal(tcp, KDL::Vector(1, 2, 3), 1e-12));
}

TEST(CalibrationTq, TwoPointTcpIsRecovered) {
  const Model::RobDimensions d = TqDims();
  auto model = MakeModel(10, MakeTqChain(d), d);
  Model::MechGroupModel group;
  group.AddNewMechUnitModel(model.get());
  MechGroupCoord coord({MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(),
                                      model.get())});
  CalibrationUtil calib(&group, &coord);
  // The z part is zero because turns about z alone leave it undetermined: two contacts of the same
  // point fix only x and y.
  const KDL::Vector t(0.04, -0.03, 0.0);
  KDL::JntArray q0(4);
  q0(0) = 0.3;
  q0(1) = 0.9;
  q0(2) = -0.05;
  q0(3) = 0.2;
  KDL::Frame f0;
  ASSERT_EQ(model->GetFlanInBase(q0, f0), 0);
  const KDL::Vector c = f0 * t;
  double yaw0, pitch, roll;
  // Only the yaw is used to build the second orientation, so the first pose must be one turned
  // about z alone.
  f0.M.GetRPY(roll, pitch, yaw0);
  // A second pose over the same point, elbow flipped and turned: search the turn and the
  // solver's reference until joints 1, 2 and 4 all move by more than 8 degrees.
  KDL::JntArray q1(4);
  bool found = false;
  for (double turn = -2.5; turn <= 2.5 && !found; turn += 0.25) {
    const KDL::Rotation r1 = KDL::Rotation::RotZ(yaw0 + turn);
    // The elbow value and the turned last joint are just a starting point for the solver, steering
    // it towards one arm solution or the other. Both signs are tried because the useful branch
    // depends on the turn.
    for (double elbow : {-0.9, 0.9, -1.5, 1.5}) {
      KDL::JntArray ref = q0;
      ref(1) = elbow;
      ref(3) = q0(3) + turn;
      // A target this turn cannot reach, or not from this reference, is passed over and the search
      // goes on.
      if (model->m_ik_pos_solver->NearestSolution(ref, KDL::Frame(r1, c - r1 * t), q1) != 0) continue;
      // 0.2 rad is about 11.5 degrees, clear of the 8-degree limit. The third joint is left out of
      // the test, as it need not move.
      if (std::fabs(q1(0) - q0(0)) > 0.2 && std::fabs(q1(1) - q0(1)) > 0.2 && std::fabs(q1(3) - q0(3)) > 0.2) {
        found = true;
        break;
      }
    }
  }
  // Stops here if no second pose was found, so a failed search is not mistaken for a failed
  // calibration.
  ASSERT_TRUE(found);
  boost::shared_array<KDL::JntArray> pts(new KDL::JntArray[2]);
  pts[0] = q0;
  pts[1] = q1;
  KDL::Vector tcp;
  ASSERT_EQ(calib.GetTCPWith2PointsForTQ(TaughtJointSet{pts}, tcp), 0);
  EXPECT_TRUE(KDL::Equal(tcp, t, kRecoverEps));
  EXPECT_LT(calib.m_calib_errors[2], kRecoverEps);
}

}  // namespace
