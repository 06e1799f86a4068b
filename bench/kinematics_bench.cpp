// Forward and analytic inverse kinematics per robot type, beside KDL's recursive FK and
// its Newton-Raphson IK with joint limits on the same chain and the same targets.
// Every benchmark cycles through the same 1024 random joint vectors; the IK seeds are the
// original joints moved by up to 0.05 rad (tracking use). Counters: max_us is the slowest
// single call, ok the fraction of calls that returned a solution.
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_nr_jl.hpp>
#include <kdl/chainiksolvervel_pinv.hpp>

#include "model/robot_model.h"
#include "support/robot_chains.h"

namespace {

constexpr int kSamples = 1024;
constexpr double kSeedNoise = 0.05;  // [rad]

// One robot type with its test data. q, seed and target are parallel: entry i of each belongs to
// the same pose. The model and the KDL chain are built from the same dimensions, so both solvers
// face the same arm.
struct Arm {
  std::unique_ptr<Model::RobotModelNew> model;
  KDL::Chain chain;
  KDL::JntArray lo, hi;
  std::vector<KDL::JntArray> q, seed;
  std::vector<KDL::Frame> target;
};

Arm MakeArm(int type) {
  using namespace varnos::test;
  Arm a;
  Model::RobDimensions d;
  switch (type) {
    case 1: d = SixAxisDims(); a.chain = MakeSixAxisChain(d); break;
    case 2: d = UrDims(); a.chain = MakeUrChain(d); break;
    case 9: d = HnDims(); a.chain = MakeHnChain(d); break;
    case 10: d = TqDims(); a.chain = MakeTqChain(d); break;
    // Any type without a case of its own lands here, including 11 from Types().
    default: d = ThreeAxisDims(); a.chain = MakeThreeAxisChain(d); break;
  }
  const unsigned n = a.chain.getNrOfJoints();
  a.lo.resize(n);
  a.hi.resize(n);
  std::vector<Model::JointModel> joints;
  for (unsigned j = 0; j < n; ++j) {
    // Joints are drawn within 2.5 rad and seeds differ by at most 0.05, so no seed goes beyond
    // 2.55 and all stay inside these limits.
    a.lo(j) = -3.0;
    a.hi(j) = 3.0;
    joints.emplace_back(Model::JointKinematicLimits{-3.0, 3.0, 3.0, 10.0, 100.0}, "robot_joint");
  }
  a.model = MakeRobotModel(d, a.chain, joints, type, false);
  // A fixed generator seed gives the same joint vectors in every run, which keeps results
  // comparable.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.5, 2.5), noise(-kSeedNoise, kSeedNoise);
  while (a.q.size() < kSamples) {
    KDL::JntArray q(n), s(n);
    for (unsigned j = 0; j < n; ++j) {
      q(j) = u(rng);
      s(j) = q(j) + noise(rng);
    }
    KDL::Frame f;
    a.model->GetFlanInBase(q, f);
    KDL::JntArray check(n);
    // The check starts from the exact joints. A rejected pose is replaced by a new draw, so the
    // set still reaches 1024, and the three pushes below stay in step.
    if (a.model->m_ik_pos_solver->CartToJnt(q, f, check) != 0) continue;  // keep regular poses
    a.q.push_back(q);
    a.seed.push_back(s);
    a.target.push_back(f);
  }
  return a;
}

// Builds an arm on first use and keeps it for all benchmarks of that type. Callers fetch it before
// their timing loop, so the construction is not measured. The type indexes the array directly and
// must lie within 0 to 12.
Arm& ArmOf(int type) {
  static std::unique_ptr<Arm> arms[13];
  if (!arms[type]) arms[type] = std::make_unique<Arm>(MakeArm(type));
  return *arms[type];
}

// Shared timing loop: call(i) handles sample i and returns whether it succeeded. Failed calls are
// timed like the others, so they also count towards max_us.
template <typename Call>
void Run(benchmark::State& state, Call&& call) {
  double worst = 0.0;
  int64_t ok = 0, calls = 0;
  size_t i = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool good = call(i);
    const auto t1 = std::chrono::steady_clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
    ok += good;
    ++calls;
    // Wraps from 1023 to 0, so a run longer than the sample set reuses it.
    i = (i + 1) % kSamples;
  }
  state.counters["max_us"] = worst;
  // The cast avoids integer division: 1000 successes in 1024 calls give about 0.977, not 0.
  state.counters["ok"] = calls ? static_cast<double>(ok) / calls : 0.0;
}

void BM_ModelFk(benchmark::State& state) {
  Arm& a = ArmOf(static_cast<int>(state.range(0)));
  KDL::Frame f;
  Run(state, [&](size_t i) { return a.model->GetFlanInBase(a.q[i], f) >= 0; });
}

void BM_KdlFk(benchmark::State& state) {
  Arm& a = ArmOf(static_cast<int>(state.range(0)));
  KDL::ChainFkSolverPos_recursive fk(a.chain);
  KDL::Frame f;
  Run(state, [&](size_t i) { return fk.JntToCart(a.q[i], f) >= 0; });
}

void BM_AnalyticIk(benchmark::State& state) {
  Arm& a = ArmOf(static_cast<int>(state.range(0)));
  KDL::JntArray out(a.chain.getNrOfJoints());
  // Starts from the disturbed seed, not the joints checked in MakeArm, so ok can fall below 1.
  // This solver reports success as exactly 0.
  Run(state, [&](size_t i) { return a.model->m_ik_pos_solver->CartToJnt(a.seed[i], a.target[i], out) == 0; });
}

void BM_KdlIkNrJl(benchmark::State& state) {
  Arm& a = ArmOf(static_cast<int>(state.range(0)));
  KDL::ChainFkSolverPos_recursive fk(a.chain);
  KDL::ChainIkSolverVel_pinv vel(a.chain);
  // The solver keeps references to fk and vel, so both must outlive it. It gives up after 100
  // iterations, and 1e-9 is the accuracy it must reach; a negative result means no solution.
  KDL::ChainIkSolverPos_NR_JL ik(a.chain, a.lo, a.hi, fk, vel, 100, 1e-9);
  KDL::JntArray out(a.chain.getNrOfJoints());
  Run(state, [&](size_t i) { return ik.CartToJnt(a.seed[i], a.target[i], out) >= 0; });
}

void Types(benchmark::internal::Benchmark* b) {
  // A new type needs a case in MakeArm, or it is measured as the three-axis arm, and an index that
  // fits the array in ArmOf.
  for (int type : {1, 2, 9, 10, 11}) b->Arg(type);
}

}  // namespace

BENCHMARK(BM_ModelFk)->Apply(Types);
BENCHMARK(BM_KdlFk)->Apply(Types);
BENCHMARK(BM_AnalyticIk)->Apply(Types);
BENCHMARK(BM_KdlIkNrJl)->Apply(Types);
