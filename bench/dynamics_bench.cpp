// Inverse dynamics of a six-axis arm: the regressor-based solver beside KDL's recursive
// Newton-Euler on the same chain (same link parameters, random states).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/frames.hpp>
#include <kdl/rigidbodyinertia.hpp>

#include "model/base_regressor.h"
#include "model/linear_inverse_dynamic_solver.h"

namespace {

constexpr int kStates = 256;

// The standard six-axis arm's DH lengths [m]: a1 a2 a3, d4, d6.
const std::vector<double> kDh = {0.03, 0.34, 0.035, 0, 0, 0, 0.4, 0, 0, 0.335, 0, 0.083};

// KDL counterpart of kDh, whose first six entries are the a values and last six the d values. The
// one difference is d[0], 0 here and 0.4 there: it shifts the whole arm along the fixed first
// axis, which leaves the joint torques unchanged.
KDL::Chain MakeChain() {
  const double alpha[6] = {-M_PI / 2, 0, -M_PI / 2, M_PI / 2, -M_PI / 2, 0};
  const double theta0[6] = {0, -M_PI / 2, 0, 0, 0, 0};
  const double a[6] = {0.03, 0.34, 0.035, 0, 0, 0}, d[6] = {0, 0, 0, 0.335, 0, 0.083};
  KDL::Chain c;
  // Each joint turns about Z before its DH transform is applied. Masses fall from 5.0 to 2.0 in
  // steps of 0.6.
  for (int j = 0; j < 6; ++j)
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame::DH(a[j], alpha[j], d[j], theta0[j]),
                              KDL::RigidBodyInertia(5.0 - 0.6 * j, KDL::Vector(0.02, 0.01, 0.03),
                                                    KDL::RotationalInertia(0.05, 0.04, 0.03))));
  return c;
}

// States drawn before the timed loops, so random number generation is not measured. The fixed seed
// gives each benchmark the same 256 states, with values from -2 to 2.
struct States {
  std::vector<KDL::JntArray> q, qd, qdd;
  States() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int i = 0; i < kStates; ++i) {
      KDL::JntArray a(6), b(6), c(6);
      for (int k = 0; k < 6; ++k) {
        a(k) = u(rng);
        b(k) = u(rng);
        c(k) = u(rng);
      }
      q.push_back(a);
      qd.push_back(b);
      qdd.push_back(c);
    }
  }
};

void BM_KdlRne(benchmark::State& state) {
  const KDL::Chain chain = MakeChain();
  KDL::ChainIdSolver_RNE rne(chain, KDL::Vector(0, 0, -9.81));
  const States s;
  // KDL expects one external wrench per segment; with another count CartToJnt returns an error
  // early, and the loop, which ignores the result, would time almost nothing.
  KDL::Wrenches ext(6, KDL::Wrench::Zero());
  KDL::JntArray tau(6);
  int i = 0;
  for (auto _ : state) {
    rne.CartToJnt(s.q[i], s.qd[i], s.qdd[i], ext, tau);
    benchmark::DoNotOptimize(tau.data.data());
    // Steps through the states and wraps from 255 to 0.
    i = (i + 1) % kStates;
  }
}
BENCHMARK(BM_KdlRne);

void BM_LinearInverseDynamicsAll(benchmark::State& state) {
  std::vector<double> beta(54, 0.1);
  std::vector<double> coefs(20, 1.0);
  // The constructor takes one more argument when VARNOS_SIX_AXIS is defined.
  Model::LinearInverseDynamicSolver solver(6, beta, kDh, coefs, 10.0, KDL::Vector(0, 0, -9.81)
#ifdef VARNOS_SIX_AXIS
                                           , 1
#endif
  );
  solver.SetRobotType(1);
  Model::LoadInertia load;
  // This run carries a payload, which the KDL run does not have.
  load.mass = 3.0;
  const States s;
  KDL::JntArray tau(6);
  int i = 0;
  for (auto _ : state) {
    solver.InverseDynamicsAll(load, s.q[i], s.qd[i], s.qdd[i], tau);
    benchmark::DoNotOptimize(tau.data.data());
    i = (i + 1) % kStates;
  }
}
BENCHMARK(BM_LinearInverseDynamicsAll);

void BM_BaseRegressor(benchmark::State& state) {
  const States s;
  double y[Model::kRegressorSize];
  int i = 0;
  for (auto _ : state) {
    // Times the regressor alone, without payload or gravity arguments. Raw pointers carry no
    // sizes, so each state must hold six values and y kRegressorSize entries.
    Model::base_regressor(y, s.q[i].data.data(), s.qd[i].data.data(), s.qdd[i].data.data(), kDh.data());
    benchmark::DoNotOptimize(y);
    i = (i + 1) % kStates;
  }
}
BENCHMARK(BM_BaseRegressor);

}  // namespace
