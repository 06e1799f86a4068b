// Six-axis build: the nearest-solution inverse kinematics of every analytic solver on
// random poses, against an exhaustive search over the solver's full solution list.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <kdl/chainjnttojacsolver.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "model/chain_iksolver_pos_3axis.h"
#include "model/chain_iksolver_pos_hn.h"
#include "model/chain_iksolver_pos_tq.h"
#include "s5/model/ik_test_util.h"
#include "s5/model/test_env.h"
#include "support/robot_chains.h"

namespace {

using namespace varnos::test;

constexpr double kLimitEps = 1e-10;  // the solvers' margin of the limit bands
constexpr double kDistEps = 1e-9;    // [rad] summed joint difference
constexpr double kNoCandidate = std::numeric_limits<double>::infinity();

using MakeSolver = std::function<std::unique_ptr<Model::ChainIkSolverPosAnalytical>(
    const KDL::JntArray&, const KDL::JntArray&)>;

template <class Solver>
MakeSolver Make(const Model::RobDimensions& d) {
  return [d](const KDL::JntArray& lo, const KDL::JntArray& hi) {
    return std::unique_ptr<Model::ChainIkSolverPosAnalytical>(new Solver(d, lo, hi));
  };
}

struct Arm {
  int type;
  KDL::Chain chain;
  std::vector<bool> linear;  // prismatic joints: limits of a few decimetres
  MakeSolver make;
};

constexpr double kSingularBand = 0.01;  // targets are drawn this far from singular poses

// Smallest singular value of the chain's Jacobian at q: zero at a singular pose, where the
// closed forms have no well-conditioned branch.
double SmallestSingularValue(const KDL::Chain& chain, const KDL::JntArray& q) {
  KDL::ChainJntToJacSolver solver(chain);
  KDL::Jacobian jac(chain.getNrOfJoints());
  solver.JntToJac(q, jac);
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(jac.data);
  return svd.singularValues().minCoeff();
}

std::vector<Arm> Arms() {
  return {
      {1, MakeSixAxisChain(SixAxisDims()), std::vector<bool>(6, false), Make<Model::ChainIkSolverPos_6s>(SixAxisDims())},
      {2, MakeUrChain(UrDims()), std::vector<bool>(6, false), Make<Model::ChainIkSolverPos_UR>(UrDims())},
      {9, MakeHnChain(HnDims()), {true, false, false, false}, Make<Model::ChainIkSolverPos_HN>(HnDims())},
      {10, MakeTqChain(TqDims()), {false, false, true, false}, Make<Model::ChainIkSolverPos_TQ>(TqDims())},
      {11, MakeThreeAxisChain(ThreeAxisDims()), std::vector<bool>(3, false),
       Make<Model::ChainIkSolverPos_3AXIS>(ThreeAxisDims())},
  };
}

// Independent of the solver's placement rule: the smallest summed distance to ref over
// every solution of the list, each joint taken at whichever whole turn (within two) inside
// its limits lies nearest to the reference. Infinite when no solution fits the limits.
double NearestFittingDistance(const std::vector<KDL::JntArray>& solutions, const KDL::JntArray& ref,
                              const KDL::JntArray& lo, const KDL::JntArray& hi) {
  double best = kNoCandidate;
  for (const KDL::JntArray& q : solutions) {
    double sum = 0.0;
    for (unsigned j = 0; j < q.rows() && sum < kNoCandidate; ++j) {
      double nearest = kNoCandidate;
      for (int k = -2; k <= 2; ++k) {
        const double x = q(j) + 2 * M_PI * k;
        if (x > lo(j) - kLimitEps && x < hi(j) + kLimitEps)
          nearest = std::min(nearest, std::fabs(x - ref(j)));
      }
      sum += nearest;
    }
    best = std::min(best, sum);
  }
  return best;
}

double Distance(const KDL::JntArray& a, const KDL::JntArray& b) {
  double d = 0.0;
  for (unsigned j = 0; j < a.rows(); ++j) d += std::fabs(a(j) - b(j));
  return d;
}

TEST(SixAxisNearestIk, RandomPosesAgainstTheFullSolutionList) {
  std::mt19937 rng(EnvSeed(2323));
  const int count = EnvCount(1500);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (const Arm& arm : Arms()) {
    SCOPED_TRACE(testing::Message() << "type " << arm.type);
    const unsigned n = arm.chain.getNrOfJoints();
    int solved = 0, out_of_limits = 0;
    for (int i = 0; i < count; ++i) {
      // Limits spanning less than two turns (so that a turn into the limits and one towards
      // the reference reach every fit); a fifth of the targets come from joints beyond them.
      KDL::JntArray lo(n), hi(n), q_lo(n), q_hi(n);
      for (unsigned j = 0; j < n; ++j) {
        const double w = arm.linear[j] ? 0.1 + 0.2 * u(rng) : 0.5 + 5.5 * u(rng);
        lo(j) = -w * (0.5 + 0.5 * u(rng));
        hi(j) = w * (0.5 + 0.5 * u(rng));
        const double beyond = u(rng) < 0.2 ? (arm.linear[j] ? 0.2 : 1.5) : 0.0;
        q_lo(j) = lo(j) - beyond;
        q_hi(j) = hi(j) + beyond;
      }
      const auto solver = arm.make(lo, hi);
      KDL::JntArray q = Uniform(rng, q_lo, q_hi);
      while (SmallestSingularValue(arm.chain, q) < kSingularBand) q = Uniform(rng, q_lo, q_hi);
      const KDL::JntArray ref = Uniform(rng, lo, hi);
      const KDL::Frame target = Fk(arm.chain, q);
      std::vector<KDL::JntArray> all;
      const int count_all = solver->GetAllSolution(target, all);
      ASSERT_GT(count_all, 0) << "pose " << i << " q " << q.data.transpose();
      ASSERT_EQ(all.size(), static_cast<size_t>(count_all));
      for (const KDL::JntArray& s : all) {
        ASSERT_EQ(s.rows(), n);
        ExpectSamePose(Fk(arm.chain, s), target);
      }
      const double best = NearestFittingDistance(all, ref, lo, hi);
      KDL::JntArray out(n);
      for (unsigned j = 0; j < n; ++j) out(j) = 99.0;
      const int r = solver->CartToJntNearest(ref, target, out);
      if (best == kNoCandidate) {
        ++out_of_limits;
        EXPECT_EQ(r, -2) << "pose " << i;
        EXPECT_EQ(out(0), 99.0);
        continue;
      }
      ++solved;
      ASSERT_EQ(r, 0) << "pose " << i;
      EXPECT_NEAR(Distance(out, ref), best, kDistEps) << "pose " << i;
      ExpectSamePose(Fk(arm.chain, out), target);
      for (unsigned j = 0; j < n; ++j) {
        EXPECT_GT(out(j), lo(j) - kLimitEps) << "pose " << i << " joint " << j;
        EXPECT_LT(out(j), hi(j) + kLimitEps) << "pose " << i << " joint " << j;
      }
      if (HasFailure()) return;
    }
    // Both outcomes occur with the default count.
    EXPECT_GT(solved, count / 2);
    if (count >= 500) {
      EXPECT_GT(out_of_limits, 0);
    }
  }
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
