/*
 * Checks the robot model as a whole: which inverse solver a type number selects, limit and
 * singularity queries, forward kinematics and Jacobians, speed monitoring, and the grouping of a
 * robot with a track. MakeModel() builds the models from link dimensions, a KDL chain and uniform
 * joint limits, and the tests hold them through unique_ptr while groups and coordinate objects get
 * raw pointers. Solver sets are fetched with GetThreadSolvers(), which hands out a separate set
 * per model and thread. Expected poses come from KDL or from composing frames by hand. Where the
 * two builds differ, the value for the four-axis build is given first and the one for the six-axis
 * build second.
 */
#include "model/robot_model.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <kdl/chainjnttojacsolver.hpp>

#include "ik_test_util.h"
#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_6s.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "model/chain_iksolver_pos_ur.h"
#include "model/mech_group_model.h"
#include "support/build_variant.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using namespace varnos::test;
using Model::JointModel;
using Model::RobotModelNew;

// lo and hi must have the same length, as only lo is counted. The fixed 3.0, 10.0 and 100.0 are
// the speed, acceleration and jerk limits that LimitTests and the jerk test rely on.
std::vector<JointModel> Joints(const KDL::JntArray& lo, const KDL::JntArray& hi) {
  std::vector<JointModel> joints;
  for (unsigned i = 0; i < lo.rows(); ++i) {
    joints.emplace_back(Model::JointKinematicLimits{lo(i), hi(i), 3.0, 10.0, 100.0}, TestDrive(-50),
                        "robot_joint");
  }
  return joints;
}

// The chain decides the number of joints, and each of them gets the symmetric range -limit to
// limit. The type is not checked against the dimensions or the chain here, so the caller has to
// pass a set that belongs together.
std::unique_ptr<RobotModelNew> MakeModel(int type, const Model::RobDimensions& d,
                                         const KDL::Chain& chain, double limit = 3.0) {
  KDL::JntArray lo(chain.getNrOfJoints()), hi(chain.getNrOfJoints());
  for (unsigned i = 0; i < lo.rows(); ++i) {
    lo(i) = -limit;
    hi(i) = limit;
  }
  return MakeRobotModel(d, chain, Joints(lo, hi), type);
}

TEST(RobotModel, SolverByType) {
  const Model::RobDimensions d = SixAxisDims();
  const KDL::Chain chain = MakeSixAxisChain(d);
  for (int type : {0, 3, 4, 5, 6, 7, 8, 13}) {
    EXPECT_EQ(MakeModel(type, d, chain)->m_ik_pos_solver, nullptr) << type;
  }
  // The probe carries only a type for decltype and is never dereferenced. A model without a solver
  // gives false, because dynamic_cast of a null pointer is null.
  auto is = [&](int type, auto* probe) {
    auto m = MakeModel(type, d, chain);
    return dynamic_cast<decltype(probe)>(m->m_ik_pos_solver.get()) != nullptr;
  };
  EXPECT_TRUE(is(1, static_cast<Model::ChainIkSolverPos_6s*>(nullptr)));
  EXPECT_TRUE(is(2, static_cast<Model::ChainIkSolverPos_UR*>(nullptr)));
  EXPECT_TRUE(is(9, static_cast<Model::ChainIkSolverPos_HN*>(nullptr)));
  EXPECT_TRUE(is(10, static_cast<Model::ChainIkSolverPos_TQ*>(nullptr)));
  EXPECT_TRUE(is(11, static_cast<Model::ChainIkSolverPos_3AXIS*>(nullptr)));
  // The six-axis build has no four-axis robot: type 12 gets no solver there.
  EXPECT_PER_BUILD(is(12, static_cast<Model::ChainIkSolverPos_3AXIS*>(nullptr)), true, false);
  EXPECT_PER_BUILD(MakeModel(12, d, chain)->m_ik_pos_solver == nullptr, false, true);
}

TEST(RobotModel, DynamicsFlagAndJerk) {
  const Model::RobDimensions d = ThreeAxisDims();
  auto three = MakeModel(11, d, MakeThreeAxisChain(d));
  // Construction stores the flag unchecked, while the setter refuses to switch dynamics on for
  // this type. It therefore has to be switched off first to show that the second call has no
  // effect.
  EXPECT_TRUE(three->m_dynamics_enabled);  // stored as given
  three->SetDynamicsEnable(false);
  three->SetDynamicsEnable(true);
  EXPECT_FALSE(three->m_dynamics_enabled);
  auto six = MakeModel(1, SixAxisDims(), MakeSixAxisChain(SixAxisDims()));
  six->SetDynamicsEnable(false);
  EXPECT_FALSE(six->m_dynamics_enabled);
  six->SetDynamicsEnable(true);
  EXPECT_TRUE(six->m_dynamics_enabled);
  EXPECT_TRUE(six->SetJointJerk(5, 123.0));
  EXPECT_EQ(six->GetMechUnitJoints()[5].limits.jerk_max, 123.0);
  // Valid indices are 0 to 5 for six joints; the next one is refused by the return value.
  EXPECT_FALSE(six->SetJointJerk(6, 1.0));
}

TEST(RobotModel, LimitTests) {
  auto m = MakeModel(1, SixAxisDims(), MakeSixAxisChain(SixAxisDims()));
  // A value that no joint has, so a later check can tell whether the query wrote it. It is written
  // when a joint fails, and left alone when the array has the wrong length.
  unsigned index = 99;
  KDL::JntArray q(6);
  EXPECT_TRUE(m->IsJntPosWithinLimits(q, index, 0.0));
  KDL::Frame f;
  EXPECT_EQ(m->GetFlanInBase(KDL::JntArray(5), f), -1);
  q(3) = 3.0;  // exactly on pos_max
  // The bound itself counts as outside.
  EXPECT_FALSE(m->IsJntPosWithinLimits(q, index, 0.0));
  EXPECT_EQ(index, 3u);
  // A negative tolerance widens the band: the upper bound becomes 3.000001, and 3.0 is inside.
  EXPECT_TRUE(m->IsJntPosWithinLimits(q, index, -1e-6));
  q(3) = 2.9999995;
  // The upper bound shrinks to 2.999999, just below the 2.9999995 tested.
  EXPECT_FALSE(m->IsJntPosWithinLimits(q, index, 1e-6));  // a positive tol narrows the band
  index = 99;
  EXPECT_FALSE(m->IsJntVelWithinLimits(KDL::JntArray(5), index, 0.0));
  EXPECT_EQ(index, 99u);
  KDL::JntArray v(6);
  // Equal to the speed limit in size, which shows that the lower side is strict too.
  v(1) = -3.0;
  EXPECT_FALSE(m->IsJntVelWithinLimits(v, index, 0.0));
  EXPECT_EQ(index, 1u);
  KDL::JntArray a(6);
  a(0) = 9.99;
  EXPECT_TRUE(m->IsJntAccWithinLimits(a, index, 0.0));
  // Every comparison with NaN is false, so the query must ask whether the value is inside; asking
  // whether it is outside would let NaN pass.
  a(0) = std::nan("");
  EXPECT_FALSE(m->IsJntAccWithinLimits(a, index, 0.0));
  // Read from joint 0 but used for joint 2, which works because Joints() gives every joint the
  // same drive. Full rated torque already fails, in both directions.
  const double rated = m->GetMechUnitJoints()[0].effort.out_rated_torque;
  KDL::JntArray t(6);
  for (double f : {0.5, -0.5}) {
    t(2) = f * rated;
    EXPECT_TRUE(m->IsJntTrqWithinLimits(t, index, 0.0));
  }
  for (double f : {1.0, -1.0}) {
    t(2) = f * rated;
    EXPECT_FALSE(m->IsJntTrqWithinLimits(t, index, 0.0));
    EXPECT_EQ(index, 2u);
  }
}

TEST(RobotModel, Singularities) {
  Model::RobDimensions d = SixAxisDims();
  auto six = MakeModel(1, d, MakeSixAxisChain(d));
  const double elbow = std::atan2(d.L34x + d.L45x, d.L34z);
  EXPECT_NEAR(six->m_elbow_angle, elbow, 1e-15);
  KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  EXPECT_FALSE(six->IsNearSingularity(q, 0.01));
  EXPECT_FALSE(six->IsSingular(q));
  // Joint 5 near 0 lines up two wrist axes. 0.005 is inside the caller's band of 0.01 but not
  // inside the much narrower fixed band of IsSingular; 0.0003 is inside both.
  q(4) = 0.005;
  EXPECT_TRUE(six->IsNearSingularity(q, 0.01));
  EXPECT_FALSE(six->IsSingular(q));
  q(4) = 0.0003;
  EXPECT_TRUE(six->IsSingular(q));
  // Moves the wrist away from its own singular position, so that the elbow alone decides the next
  // results.
  q(4) = 0.5;
  q(2) = -elbow + 0.005;
  EXPECT_TRUE(six->IsNearSingularity(q, 0.01));
  q(2) = -M_PI / 2 + 0.0003;
  EXPECT_TRUE(six->IsSingular(q));
  // An array of the wrong length is reported as singular, so a caller that stops on true also
  // stops on bad input.
  EXPECT_TRUE(six->IsSingular(KDL::JntArray(5)));
  // Wrist centre on the joint-1 axis (shoulder singularity).
  Model::ChainIkSolverPos_6s ik(d, Jnt({-7, -7, -7, -7, -7, -7}), Jnt({7, 7, 7, 7, 7, 7}));
  std::vector<Model::ChainIkSolverPos_6s::AnglesData> sols;
  // A wrist frame whose centre lies 1e-6 off the joint-1 axis.
  const KDL::Frame near_axis(KDL::Rotation::RotY(0.3), KDL::Vector(1e-6, 0, 1.0));
  // Must hold before sols[0] is read below. The wrist frame is turned into a flange frame first,
  // since the solver takes flange targets.
  ASSERT_GT(BranchesOfFlange(ik, FlangeOfWrist(near_axis, d.L56x), sols), 0);
  KDL::JntArray qs(6);
  for (int j = 0; j < 6; ++j) qs(j) = sols[0][j];
  EXPECT_TRUE(six->IsSingular(qs));
  // True even for a tolerance of 1e-9, which is smaller than the 1e-6 offset from the axis.
  EXPECT_TRUE(six->IsNearSingularity(qs, 1e-9));

  // With so short an L34z the arctangent formula is not applied and the angle is exactly 0.
  d.L34z = 0.0005;
  EXPECT_EQ(MakeModel(1, d, MakeSixAxisChain(d))->m_elbow_angle, 0.0);

  const Model::RobDimensions d3 = ThreeAxisDims();
  Model::RobDimensions d3o = d3;
  d3o.L34z = 0.05;
  auto three = MakeModel(11, d3o, MakeThreeAxisChain(d3o));
  KDL::Frame f;
  // The three-axis arm is singular with joint 2 at plus m_elbow_angle, whereas the six-axis arm
  // above needed joint 3 at the negated angle.
  KDL::JntArray q3 = Jnt({0.1, three->m_elbow_angle, 0.2});
  EXPECT_TRUE(three->IsNearSingularity(q3, 1e-12));
  auto four = MakeModel(12, d3, MakeThreeAxisChain(d3));
  // Type 12 reports no singularity at all here: even a tolerance of 10 rad around zero angles
  // gives false.
  EXPECT_FALSE(four->IsNearSingularity(Jnt({0, 0, 0}), 10.0));
  auto ur = MakeModel(2, UrDims(), MakeUrChain(UrDims()));
  // Joint 5 is held at 1 to keep the wrist out of play. The elbow band ends between 0.001 and
  // 0.002.
  EXPECT_TRUE(ur->IsSingular(Jnt({0, 0, 0.001, 0, 1, 0})));
  EXPECT_FALSE(ur->IsSingular(Jnt({0, 0, 0.002, 0, 1, 0})));
  auto hn = MakeModel(9, HnDims(), MakeHnChain(HnDims()));
  EXPECT_TRUE(hn->IsNearSingularity(Jnt({0, 0, 0.01, 0}), 0.02));
  auto tq = MakeModel(10, TqDims(), MakeTqChain(TqDims()));
  EXPECT_TRUE(tq->IsNearSingularity(Jnt({0, 0.01, 0, 0}), 0.02));
  // The six-axis build also tests the HN elbow folded, the TQ arm and the three-axis arm,
  // whose elbow offset it takes by the rule of every arm (the four-axis build: minus the
  // offset of the third segment alone).
  Model::RobDimensions d11 = ThreeAxisDims();
  d11.L45x = 0.0;  // elbow offset atan2(L34x + L45x, L34z) = 0.3
  d11.L34z = 0.2;
  d11.L34x = std::tan(0.3) * 0.2;
  auto t11 = MakeModel(11, d11, MakeThreeAxisChain(d11));
  EXPECT_NEAR(t11->m_elbow_angle, PerBuild(-0.3, 0.3), 1e-12);
  // The model pointer does not own anything; the unique_ptrs above must outlive the table. The two
  // flags are the expected answers per build.
  struct Case {
    Model::RobotModelNew* model;
    KDL::JntArray q;
    bool four_axis, six_axis;
  };
  // Pairs on either side of a band. The folded HN elbow at -3.1412 is 0.0004 from -pi, while 3.10
  // is 0.04 from pi. The three-axis arm is singular at 0.3, so 0.3005 is 0.0005 away and 0.302 is
  // 0.002 away.
  const Case cases[] = {
      {tq.get(), Jnt({0, 0.001, 0, 0}), false, true},  // pi/2000 = 0.00157
      {tq.get(), Jnt({0, 0.002, 0, 0}), false, false},
      {hn.get(), Jnt({0, 0, -3.1412, 0}), false, true},  // folded elbow
      {hn.get(), Jnt({0, 0, 3.10, 0}), false, false},
      {hn.get(), Jnt({0, 0, 0.001, 0}), true, true},     // stretched elbow
      {t11.get(), Jnt({0, 0.3005, 0}), false, true},
      {t11.get(), Jnt({0, 0.302, 0}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.model->m_mech_unit_type << " q1 " << c.q(1)
                                    << " q2 " << c.q(2));
    EXPECT_PER_BUILD(c.model->IsSingular(c.q), c.four_axis, c.six_axis);
  }
}

// FK and Jacobian of the model agree with KDL's own solvers on the same chain, also when
// several threads use the model at once (each gets its own solver set).
TEST(RobotModel, FkAndJacobianMatchKdlOnEveryThread) {
  struct Arm { int type; Model::RobDimensions d; KDL::Chain chain; };
  const Arm arms[] = {
      {1, SixAxisDims(), MakeSixAxisChain(SixAxisDims())},
      {2, UrDims(), MakeUrChain(UrDims())},
      {9, HnDims(), MakeHnChain(HnDims())},
      {10, TqDims(), MakeTqChain(TqDims())},
      {11, ThreeAxisDims(), MakeThreeAxisChain(ThreeAxisDims())},
  };
  const int n = EnvCount(200);
  for (const Arm& arm : arms) {
    SCOPED_TRACE(arm.type);
    auto model = MakeModel(arm.type, arm.d, arm.chain);
    const unsigned nj = arm.chain.getNrOfJoints();
    // Reseeded per arm, so the poses of one arm do not depend on how many arms ran before it.
    std::mt19937 rng(EnvSeed(61));
    std::vector<KDL::JntArray> qs;
    std::vector<KDL::Frame> frames;
    std::vector<KDL::Jacobian> jacs;
    KDL::ChainFkSolverPos_recursive fk(arm.chain);
    KDL::ChainJntToJacSolver jac(arm.chain);
    KDL::JntArray lo(nj), hi(nj);
    for (unsigned j = 0; j < nj; ++j) {
      lo(j) = -3;
      hi(j) = 3;
    }
    // The reference values are all computed before any thread starts. The threads then only read
    // these vectors, so they need no lock.
    for (int i = 0; i < n; ++i) {
      qs.push_back(Uniform(rng, lo, hi));
      KDL::Frame f;
      fk.JntToCart(qs.back(), f);
      frames.push_back(f);
      KDL::Jacobian J(nj);
      jac.JntToJac(qs.back(), J);
      jacs.push_back(J);
    }
    std::atomic<int> worst_errors{0};
    std::atomic<double> worst{0.0};
    auto work = [&] {
      // Has to be called inside the thread: a reference fetched outside would make the threads
      // share one solver set and its internal buffers.
      Model::MechUnitSolvers& s = model->GetThreadSolvers();
      double local = 0.0;
      // Repeating the same poses lengthens the run, so that the threads overlap and shared state
      // would show up as wrong numbers.
      for (int rep = 0; rep < 5; ++rep) {
        for (int i = 0; i < n; ++i) {
          KDL::Frame f;
          if (model->GetFlanInBase(qs[i], f) != 0) ++worst_errors;
          local = std::max(local, (f.p - frames[i].p).Norm());
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) local = std::max(local, std::fabs(f.M(r, c) - frames[i].M(r, c)));
          KDL::Jacobian J(nj);
          s.jac.JntToJac(qs[i], J);
          local = std::max(local, (J.data - jacs[i].data).cwiseAbs().maxCoeff());
        }
      }
      // Raises the shared maximum without a lock. A failed exchange reloads cur, so the loop ends
      // either when local has been stored or when another thread has stored something at least as
      // large.
      double cur = worst.load();
      while (local > cur && !worst.compare_exchange_weak(cur, local)) {
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    // Read after the joins, when no thread can change the counters any more.
    EXPECT_EQ(worst_errors.load(), 0);
    EXPECT_LE(worst.load(), 1e-12);
  }
}

TEST(RobotModel, EachThreadHasItsOwnSolvers) {
  auto m = MakeModel(1, SixAxisDims(), MakeSixAxisChain(SixAxisDims()));
  Model::MechUnitSolvers* main_set = &m->GetThreadSolvers();
  // The model's public solver pointer leads into the set of the thread that built the model.
  EXPECT_EQ(&main_set->fk_pos, m->m_fk_pos_solver);
  EXPECT_EQ(main_set, &m->GetThreadSolvers());
  Model::MechUnitSolvers* other = nullptr;
  std::thread([&] { other = &m->GetThreadSolvers(); }).join();
  // Only the address is compared; the set belonged to a thread that has already ended.
  EXPECT_NE(other, main_set);
  // A second model on this thread gets its own set, and the first keeps its own.
  auto m2 = MakeModel(1, SixAxisDims(), MakeSixAxisChain(SixAxisDims()));
  EXPECT_NE(&m2->GetThreadSolvers(), main_set);
  EXPECT_EQ(&m->GetThreadSolvers(), main_set);
}

// Velocity and acceleration IK of every arm return (the Givens SVD of KDL would loop for
// ever on the arms with fewer than six joints) and solve reachable twists.
TEST(RobotModel, VelocityAndAccelerationIkOfEveryArm) {
  struct Arm { int type; Model::RobDimensions d; KDL::Chain chain; };
  const Arm arms[] = {
      {1, SixAxisDims(), MakeSixAxisChain(SixAxisDims())},
      {9, HnDims(), MakeHnChain(HnDims())},
      {10, TqDims(), MakeTqChain(TqDims())},
      {11, ThreeAxisDims(), MakeThreeAxisChain(ThreeAxisDims())},
  };
  for (const Arm& arm : arms) {
    SCOPED_TRACE(arm.type);
    auto m = MakeModel(arm.type, arm.d, arm.chain);
    Model::MechUnitSolvers& s = m->GetThreadSolvers();
    const unsigned n = arm.chain.getNrOfJoints();
    KDL::JntArray q(n), qd_true(n), qd(n), qdd(n);
    for (unsigned j = 0; j < n; ++j) {
      q(j) = 0.3 + 0.1 * j;
      qd_true(j) = 0.2 - 0.1 * j;
    }
    KDL::Jacobian J(n);
    s.jac.JntToJac(q, J);
    KDL::Twist v;
    // Built as J times known joint speeds, so the twist is reachable even for an arm with three or
    // four joints, which cannot follow an arbitrary one.
    for (int k = 0; k < 6; ++k) v(k) = (J.data * qd_true.data)(k);
    ASSERT_GE(s.ik_vel.CartToJnt(q, v, qd), 0);
    // Compares the resulting twists and not the joint speeds themselves, as different joint speeds
    // may give the same twist.
    EXPECT_LT((J.data * qd.data - J.data * qd_true.data).cwiseAbs().maxCoeff(), 1e-9);
    // The twist v stands in as the acceleration target. Arms with few joints may not reach it
    // exactly, so only the status and finite values are checked.
    ASSERT_EQ(s.ik_acc.CartToJnt(KDL::JntArrayVel(q, qd_true), v, qdd), 1);
    for (unsigned j = 0; j < n; ++j) EXPECT_TRUE(std::isfinite(qdd(j)));
  }
}

TEST(RobotModel, SpeedMonitorFrames) {
  const Model::RobDimensions d = SixAxisDims();
  auto m = MakeModel(1, d, MakeSixAxisChain(d));
  const KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  const KDL::JntArray qd = Jnt({0.3, -0.2, 0.5, 0.1, -0.4, 0.7});
  // The offset and rotation make the TCP move differently from the flange, so mixing up the two
  // frames would show.
  const KDL::Frame tool(KDL::Rotation::RotX(0.2), KDL::Vector(0.01, 0.02, 0.15));
  KDL::FrameVel tcp, flange, elbow;
  ASSERT_EQ(m->SpeedMonitorTools(q, qd, tool, tcp, flange, elbow), 0);
  // The TCP velocity equals the finite difference of the TCP position.
  const double h = 1e-6;
  // Central difference: one pose h ahead and one h behind along qd, divided by 2 * h. The error
  // shrinks with h squared, which is why 1e-7 is enough room.
  KDL::JntArray qp = q, qm = q;
  for (int j = 0; j < 6; ++j) {
    qp(j) += h * qd(j);
    qm(j) -= h * qd(j);
  }
  const KDL::Vector v = ((Fk(MakeSixAxisChain(d), qp) * tool).p - (Fk(MakeSixAxisChain(d), qm) * tool).p) / (2 * h);
  EXPECT_LT((tcp.GetTwist().vel - v).Norm(), 1e-7);
  ExpectSamePose(tcp.GetFrame(), Fk(MakeSixAxisChain(d), q) * tool, 1e-12);
  EXPECT_EQ(m->SpeedMonitorTools(KDL::JntArray(5), qd, tool, tcp, flange, elbow), -1);
}

TEST(MechGroup, TrackCarriesRobot) {
  const Model::RobDimensions d = SixAxisDims();
  auto robot = MakeModel(1, d, MakeSixAxisChain(d));
  KDL::Chain track_chain;
  track_chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame(KDL::Vector(0, 0, 0.2))));
  // The dimensions only fill the parameter; motion comes from the chain, which has a single
  // sliding joint. The range is 10 instead of the default 3.
  auto track = MakeModel(6, d, track_chain, 10.0);

  Model::MechGroupModel alone;
  alone.AddNewMechUnitModel(robot.get());
  EXPECT_FALSE(alone.m_has_track);
  EXPECT_EQ(alone.m_robot_index, 0);
  EXPECT_EQ(alone.GetMechUnitModelJntNum(0), 6u);
  EXPECT_EQ(alone.m_total_joint_num, 6u);

  Model::MechGroupModel group;
  // The order of adding sets the indices: track 0, robot 1. The joint total is 1 + 6.
  group.AddNewMechUnitModel(track.get());
  group.AddNewMechUnitModel(robot.get());
  EXPECT_TRUE(group.m_has_track);
  EXPECT_EQ(group.m_robot_index, 1);
  EXPECT_EQ(group.m_track_index, 0);
  EXPECT_EQ(group.m_total_joint_num, 7u);
  EXPECT_EQ(group.GetMechUnitModel(2), nullptr);

  const KDL::Frame track_base(KDL::Rotation::RotZ(0.3), KDL::Vector(1, 2, 0));
  const KDL::Frame robot_on_track(KDL::Rotation::RotZ(-0.1), KDL::Vector(0, 0, 0.05));
  // The father index points into this same list. The track stands in the world, and the robot's
  // frame is relative to the flange of unit 0.
  const MechGroupCoord coord({MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, track_base, track.get()),
                              MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 0, robot_on_track, robot.get())});
  const KDL::JntArray qr = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6});
  // One joint array per unit, in the order of the units.
  std::vector<KDL::JntArray> q = {Jnt({0.0}), qr};
  const KDL::Frame at0 = coord.GetMechUnitFlanInWorld(1, q);
  q[0](0) = 0.7;
  const KDL::Frame at1 = coord.GetMechUnitFlanInWorld(1, q);
  // Moving the track by 0.7 along its x moves the robot flange by that in the world.
  const KDL::Vector shift = track_base.M * KDL::Vector(0.7, 0, 0);
  ExpectSamePose(KDL::Frame(at0.M, at0.p + shift), at1, 1e-12);
  KDL::Frame base;
  ASSERT_EQ(coord.GetMechUnitBaseInWorld(1, q, base), 0);
  ExpectSamePose(base, coord.GetMechUnitFlanInWorld(0, q) * robot_on_track, 1e-12);
  ExpectSamePose(base * Fk(MakeSixAxisChain(d), qr), at1, 1e-12);

  KDL::Frame out = KDL::Frame(KDL::Vector(9, 9, 9));
  // The list has no entry for unit 1. The call fails and leaves the output frame as it was.
  EXPECT_EQ(coord.GetMechUnitToolInWorld(1, {Jnt({0.0})}, KDL::Frame::Identity(), out), -1);
  EXPECT_EQ(out.p, KDL::Vector(9, 9, 9));
  EXPECT_EQ(coord.m_units[1].GetToolInBase(Jnt({0.0}), KDL::Frame::Identity(), out), -1);
  const KDL::Frame tool(KDL::Vector(0, 0, 0.1));
  // Takes the robot's own joints only, as the result is relative to its base and the track plays
  // no part.
  ASSERT_EQ(coord.GetMechUnitToolInBase(1, qr, tool, out), 0);
  ExpectSamePose(out, Fk(MakeSixAxisChain(d), qr) * tool, 1e-12);
  EXPECT_EQ(coord.GetFatherIndexOfMechUnit(0), MechUnitCoord::kNoFather);
  EXPECT_EQ(coord.GetFatherIndexOfMechUnit(1), 0u);
  ExpectSamePose(coord.GetMechUnitBaseFrame(0), track_base, 0);
  ExpectSamePose(coord.GetMechUnitBaseFrame(1), robot_on_track, 0);

  // Bad indices and a father cycle give errors, not a crash or an endless recursion.
  const MechGroupCoord cycle({MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 1, track_base, track.get()),
                              MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 0, robot_on_track, robot.get())});
  EXPECT_EQ(cycle.GetMechUnitToolInWorld(1, q, tool, out), -1);
  EXPECT_EQ(coord.GetMechUnitToolInWorld(5, q, tool, out), -1);
  EXPECT_EQ(coord.GetMechUnitBaseInWorld(5, q, out), -1);
}

}  // namespace
