/*
 * Checks the acceleration solver and the pose tuning solver against KDL's own kinematics.
 * Accelerations are put back into J * qdd + Jdot * qdot = a, or compared with Eigen's
 * pseudo-inverse where the chain has a spare joint. Tuned joints go back through forward
 * kinematics, and for the exact goal frames a recording solver takes the place of the model's
 * analytic one. The failure cases fix return codes, printed text and untouched outputs, so
 * changing a message breaks these tests too.
 */
#include <sstream>

#include <Eigen/QR>

#include <gtest/gtest.h>
#include <kdl/chainjnttojacdotsolver.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include "ik_test_util.h"
#include "model/chainiksolveracc_pinv_givens.h"
#include "model/chain_iksolver_pos_6s.h"
#include "model/pose_tune_solver.h"
#include "model/robot_model.h"
#include "support/robot_chains.h"
#include "test_env.h"

namespace {

using namespace varnos::test;

// The part of the Cartesian acceleration that joint velocities cause on their own, with qdd = 0.
// The order matches KDL::Twist's index: linear in 0 to 2, angular in 3 to 5, the same as the
// Jacobian rows it is added to.
Eigen::VectorXd JdotQdot(const KDL::Chain& chain, const KDL::JntArrayVel& qv) {
  KDL::ChainJntToJacDotSolver s(chain);
  KDL::Twist t;
  s.JntToJacDot(qv, t);
  Eigen::VectorXd v(6);
  for (int i = 0; i < 6; ++i) v(i) = t(i);
  return v;
}

TEST(AccIk, SolvesTheAccelerationEquation) {
  const KDL::Chain chain = MakeSixAxisChain(SixAxisDims());
  KDL::ChainIkSolverAcc_pinv_givens solver(chain);
  EXPECT_FALSE(solver.Transposed());
  EXPECT_TRUE(solver.Toggle());
  KDL::ChainJntToJacSolver jac(chain);
  std::mt19937 rng(EnvSeed(71));
  const KDL::JntArray lo = Jnt({-3, -1.5, -2, -3, -2, -3}), hi = Jnt({3, 1.5, 1, 3, 2, 3});
  // Toggle() starts out true and has to flip with each successful solve, so false is expected
  // after the first one. Skipped samples never reach the solver and therefore must not flip the
  // expectation.
  bool expect_toggle = false;
  for (int i = 0; i < EnvCount(100); ++i) {
    const KDL::JntArray q = Uniform(rng, lo, hi);
    // With sin(q5) near zero the axes of joints 4 and 6 line up and the Jacobian loses rank. A
    // pseudo-inverse then gives only a least-squares answer and the equation below need not hold.
    if (std::fabs(std::sin(q(4))) < 0.05) continue;
    // Sample 0, unless skipped, runs at rest: Jdot * qdot is zero and the equation reduces to J *
    // qdd = a.
    KDL::JntArrayVel qv(q, i == 0 ? KDL::JntArray(6) : Uniform(rng, lo, hi));
    const KDL::Twist a(KDL::Vector(0.3, -1.0, 0.5), KDL::Vector(-2.0, 0.7, 0.1));
    KDL::JntArray qdd(6);
    ASSERT_EQ(solver.CartToJnt(qv, a, qdd), 1);
    EXPECT_EQ(solver.Toggle(), expect_toggle);
    expect_toggle = !expect_toggle;
    KDL::Jacobian J(6);
    jac.JntToJac(q, J);
    const Eigen::VectorXd lhs = J.data * qdd.data + JdotQdot(chain, qv);
    // Relative to the solution's size: near a singularity qdd grows and so does rounding.
    const double tol = 1e-11 * (1.0 + qdd.data.norm());
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(lhs(k), a(k), tol) << i;
  }
  // Five output entries for a six-joint chain: the size mismatch has its own code, -4.
  KDL::JntArray wrong(5);
  EXPECT_EQ(solver.CartToJnt(KDL::JntArrayVel(6), KDL::Twist(), wrong), -4);
}

TEST(AccIk, RedundantAndSingularChains) {
  // Seven joints: the transposed decomposition gives the least-norm solution.
  KDL::Chain chain = MakeSixAxisChain(SixAxisDims());
  // A seventh joint gives the Jacobian more columns than its six rows, which is when Transposed()
  // has to report true.
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0, 0, 0.05))));
  KDL::ChainIkSolverAcc_pinv_givens solver(chain);
  EXPECT_TRUE(solver.Transposed());
  const KDL::JntArray q = Jnt({0.1, 0.2, -0.3, 0.4, 0.5, 0.6, 0.7});
  const KDL::Twist a(KDL::Vector(0.3, -1.0, 0.5), KDL::Vector(-2.0, 0.7, 0.1));
  KDL::JntArray qdd(7);
  ASSERT_EQ(solver.CartToJnt(KDL::JntArrayVel(q, KDL::JntArray(7)), a, qdd), 1);
  KDL::ChainJntToJacSolver jac(chain);
  KDL::Jacobian J(7);
  jac.JntToJac(q, J);
  // The joint velocities are zero, so there is no Jdot * qdot term and qdd must equal pinv(J) * a.
  // Checking only J * qdd = a would not be enough: with a spare joint many vectors satisfy it, but
  // just one has the least norm.
  const Eigen::MatrixXd pinv = J.data.completeOrthogonalDecomposition().pseudoInverse();
  Eigen::VectorXd av(6);
  for (int k = 0; k < 6; ++k) av(k) = a(k);
  EXPECT_LT((qdd.data - pinv * av).cwiseAbs().maxCoeff(), 1e-10);

  // Two joints about one axis: the singular direction gets no acceleration, no NaN.
  KDL::Chain planar;
  // At zero angles both links lie along X, so the tip can only move along Y and turn about Z. The
  // Jacobian columns are (0, 2, 0, 0, 0, 1) and (0, 1, 0, 0, 0, 1), and the requested acceleration
  // along X is orthogonal to both. The least-squares answer is therefore exactly zero.
  planar.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(1, 0, 0))));
  planar.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(1, 0, 0))));
  KDL::ChainIkSolverAcc_pinv_givens p(planar);
  KDL::JntArray out(2);
  ASSERT_EQ(p.CartToJnt(KDL::JntArrayVel(KDL::JntArray(2), KDL::JntArray(2)),
                        KDL::Twist(KDL::Vector(1, 0, 0), KDL::Vector()), out), 1);
  EXPECT_TRUE(std::isfinite(out(0)) && std::isfinite(out(1)));
  EXPECT_NEAR(out(0), 0.0, 1e-12);
  EXPECT_NEAR(out(1), 0.0, 1e-12);

  // Arms with fewer than six joints (zero Jacobian rows) are solved, not looped on.
  const KDL::Chain three = MakeThreeAxisChain(ThreeAxisDims());
  // Three joints cannot produce an arbitrary six-component acceleration, so only finite results
  // are required, not a solved equation.
  KDL::ChainIkSolverAcc_pinv_givens t(three);
  KDL::JntArray q3 = Jnt({0.3, -0.2, 0.4}), qdd3(3);
  ASSERT_EQ(t.CartToJnt(KDL::JntArrayVel(q3, Jnt({0.1, 0.2, -0.3})),
                        KDL::Twist(KDL::Vector(0.5, 0, -0.2), KDL::Vector(0, 0.3, 0)), qdd3), 1);
  for (unsigned j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(qdd3(j)));
}

// Builds a six-axis model whose joints are limited to -3..3 rad. That range is 6 rad wide, less
// than a full turn, so a joint never has two allowed values for the same angle.
class PoseTune : public ::testing::Test {
 protected:
  PoseTune() {
    const Model::RobDimensions d = SixAxisDims();
    KDL::JntArray lo = Jnt({-3, -3, -3, -3, -3, -3}), hi = Jnt({3, 3, 3, 3, 3, 3});
    std::vector<Model::JointModel> joints;
    for (int i = 0; i < 6; ++i) {
      joints.emplace_back(Model::JointKinematicLimits{lo(i), hi(i), 3, 10, 100}, "robot_joint");
    }
    m_model = MakeRobotModel(d, MakeSixAxisChain(d), joints, Model::MECH_UNIT_SIX_AXIS);
  }
  std::unique_ptr<Model::RobotModelNew> m_model;
};

TEST_F(PoseTune, TunedPoseKeepsTcpAndAlignsAxis) {
  const KDL::Frame tool(KDL::Rotation::RotX(0.2), KDL::Vector(0.02, 0.0, 0.12));
  PoseTuneSolver solver(m_model.get(), tool, KDL::Frame::Identity());
  // Tool about 90 degrees down: the tool-down tunings lie within the jump window.
  const KDL::JntArray q = Jnt({0.2, 0.3, -0.4, 0.1, 1.7, 0.3});
  KDL::Frame flange;
  ASSERT_EQ(m_model->GetFlanInBase(q, flange), 0);
  for (int type : {1, 6}) {
    SCOPED_TRACE(type);
    KDL::JntArray target(6);
    // The printed message is part of the expectation. The capture is closed before the ASSERT on
    // rc, because an early return with stdout still captured would break the next capture.
    testing::internal::CaptureStdout();
    const int rc = solver.GetTargetTunePose(type, q, target);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out, "computation of IkSolverPos succeeded !\n");
    KDL::Frame f;
    ASSERT_EQ(m_model->GetFlanInBase(target, f), 0);
    const KDL::Frame t = f * tool;
    if (type == 1) {
      // Type 1 holds the flange origin and points the flange Z axis down; the other types hold the
      // tool point instead.
      EXPECT_LT((f.p - flange.p).Norm(), 1e-9);
      EXPECT_LT((f.M.UnitZ() - KDL::Vector(0, 0, -1)).Norm(), 1e-9);
    } else {
      EXPECT_LT((t.p - (flange * tool).p).Norm(), 1e-9);
      // Indexed by tune type: types 2 to 7 name the tool axis that has to point up, so type 6 (-Z
      // up) means the tool points down. Entries 0 and 1 are fillers.
      const KDL::Vector axes[8] = {{}, {}, -t.M.UnitX(), t.M.UnitX(), -t.M.UnitY(), t.M.UnitY(), -t.M.UnitZ(), t.M.UnitZ()};
      EXPECT_LT((axes[type] - KDL::Vector(0, 0, 1)).Norm(), 1e-9);
    }
  }
}

// Records the goal frame the tuning asks the analytic solver for.
class RecordingIk : public Model::ChainIkSolverPosAnalytical {
 public:
  // Reports success with the seed as the answer, so GetEndPose can finish and the test looks only
  // at the goal.
  int CartToJnt(const KDL::JntArray& q_init, const KDL::Frame& p_in, KDL::JntArray& q_out) override {
    asked = p_in;
    q_out = q_init;
    return 0;
  }
  int CartToJntWithConf(const KDL::Frame&, const Model::ConfData&, KDL::JntArray&) override { return -1; }
  // Shares the recording, so the goal is caught through either entry point.
  int NearestSolution(const KDL::JntArray& q, const KDL::Frame& p, KDL::JntArray& o) override {
    return CartToJnt(q, p, o);
  }
  int ConfJudge(const KDL::JntArray&, const KDL::Frame&, Model::ConfData&) override { return -1; }
#ifdef VARNOS_SIX_AXIS
  int GetAllSolution(const KDL::Frame&, std::vector<KDL::JntArray>&) override { return -1; }
  int JointCount() const override { return 6; }
  const KDL::JntArray& LowerLimits() const override { return limits; }
  const KDL::JntArray& UpperLimits() const override { return limits; }
  KDL::JntArray limits{6};
#endif
  KDL::Frame asked;
};

TEST_F(PoseTune, GoalFramesAtZeroTurn) {
  // Flange at (0.4, 0.2, 0.3) without rotation, tool offset (0, 0, 0.1).
  const KDL::Frame start(KDL::Vector(0.4, 0.2, 0.3));
  // The real solver has to supply the start joints first: the reset below replaces it, and `six`
  // must not be used after that.
  auto* six = dynamic_cast<Model::ChainIkSolverPos_6s*>(m_model->m_ik_pos_solver.get());
  ASSERT_NE(six, nullptr);
  std::vector<Model::ChainIkSolverPos_6s::AnglesData> sols;
  ASSERT_GT(BranchesOfFlange(*six, start, sols), 0);
  KDL::JntArray q_cur(6);
  for (int j = 0; j < 6; ++j) q_cur(j) = sols[0][j];
  // Owned by the model's smart pointer after the reset; this raw pointer serves only to read
  // `asked`.
  auto* recorder = new RecordingIk;
  m_model->m_ik_pos_solver.reset(recorder);

  const KDL::Rotation down(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  struct Case { int type; double angle; KDL::Frame goal; };
  // The tool point starts at (0.4, 0.2, 0.4). Type 6 turns the tool down about it, which puts the
  // flange 0.1 above, at z = 0.5. Type 1 leaves the flange origin where it is. Type 2 points tool
  // X down, so tool Z lies along base X and the flange sits at x = 0.4 - 0.1 = 0.3. Type 7 is
  // upright already and just turns by 0.5.
  const Case kCases[] = {
      {6, 0.0, KDL::Frame(down, KDL::Vector(0.4, 0.2, 0.5))},
      {1, 0.0, KDL::Frame(down, KDL::Vector(0.4, 0.2, 0.3))},
      {2, 0.0, KDL::Frame(KDL::Rotation(0, 0, 1, 0, 1, 0, -1, 0, 0), KDL::Vector(0.3, 0.2, 0.4))},
      {7, 0.5, KDL::Frame(KDL::Rotation::RotZ(0.5), KDL::Vector(0.4, 0.2, 0.3))},
  };
  PoseTuneSolver solver(m_model.get(), KDL::Frame(KDL::Vector(0, 0, 0.1)), KDL::Frame::Identity());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    // GetEndPose takes no type argument, so the member has to be set before each call.
    solver.m_tune_type = c.type;
    KDL::JntArray got(6);
    ASSERT_EQ(solver.GetEndPose(q_cur, c.angle, got), 0);
    ExpectSamePose(recorder->asked, c.goal, 1e-9);
  }
  // A base frame moves the goal into the unit base.
  const KDL::Frame base(KDL::Rotation::RotZ(0.4), KDL::Vector(0.1, -0.2, 0.3));
  PoseTuneSolver based(m_model.get(), KDL::Frame(KDL::Vector(0, 0, 0.1)), base);
  based.m_tune_type = 6;
  KDL::JntArray got(6);
  ASSERT_EQ(based.GetEndPose(q_cur, 0.0, got), 0);
  const KDL::Frame tcp_ref = base * start * KDL::Frame(KDL::Vector(0, 0, 0.1));
  // "Down" and the zero turn are defined in the outer frame, while the analytic solver works in
  // the robot's own. The inverse base therefore also turns the goal by -0.4 about Z, and the last
  // factor steps back from tool point to flange.
  const KDL::Frame want = base.Inverse() * KDL::Frame(down, tcp_ref.p) * KDL::Frame(KDL::Vector(0, 0, -0.1));
  ExpectSamePose(recorder->asked, want, 1e-9);
}

TEST_F(PoseTune, BadTypeAndStep) {
  PoseTuneSolver solver(m_model.get(), KDL::Frame::Identity(), KDL::Frame::Identity());
  const KDL::JntArray q = Jnt({0.2, 0.3, -0.4, 0.5, 0.6, 0.7});
  KDL::JntArray target = Jnt({9, 9, 9, 9, 9, 9});
  for (int type : {0, 8}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(solver.GetTargetTunePose(type, q, target), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t p = out.find("Wrong tune_type!!!\n"); p != std::string::npos; p = out.find("Wrong tune_type!!!\n", p + 1)) ++lines;
    // One call must print the message exactly 360 times, so a search that stops at the first
    // rejected pose fails here.
    EXPECT_EQ(lines, 360u);
    EXPECT_NE(out.find("computation of IkSolverPos failed !!!\n"), std::string::npos);
  }
  // The failed calls left the caller's target as it was.
  EXPECT_EQ(target(0), 9.0);
  solver.m_tune_type = 7;
  // A zero or negative step would never get around the turn, and NaN fails every ordered
  // comparison, so a range check has to be written to reject it.
  for (double step : {0.0, -0.1, 2 * M_PI + 0.1, std::nan("")}) {
    EXPECT_EQ(solver.SearchBestPose(q, target, step), -1) << step;
  }
  // The vectors differ in the seventh entry alone, which must not count.
  KDL::JntArray a = Jnt({1, 2, 3, 4, 5, 6, 7}), b = Jnt({1, 2, 3, 4, 5, 6, 100});
  EXPECT_EQ(solver.JntArrayDistance(a, b), 0.0);
}

}  // namespace
