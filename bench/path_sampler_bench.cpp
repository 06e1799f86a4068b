// Cost of one sampled point (the look-ahead has 0.5 ms per cycle for its samples): a
// Cartesian line and a joint move on a six-axis arm, kinematics and bounds, without and
// with the Newton-Euler dynamics of a three-axis arm. Counter "worst_us" is the slowest
// single sample seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/constraint_solver.h"
#include "planning/path_line.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"

namespace {

using Planning::MgPathPoint;

// The six-axis model takes coupling factors where the four-axis one takes its external joint.
template <class Unit = Model::RobotModelNew>
std::unique_ptr<Unit> MakeUnit(const Model::RobDimensions& d, const KDL::Chain& chain,
                               const std::vector<Model::JointModel>& joints) {
  const KDL::Vector g(0, 0, -9.81);
  const std::vector<double> none;
  if constexpr (std::is_constructible<Unit, const Model::RobDimensions&, const KDL::Vector&,
                                      const std::vector<double>&, const std::vector<double>&,
                                      const std::vector<double>&, double, const KDL::Chain&,
                                      const std::vector<Model::JointModel>&,
                                      const std::vector<double>&, Model::MechUnitType,
                                      bool>::value) {
    return std::unique_ptr<Unit>(new Unit(d, g, none, none, none, 5.0, chain, joints,
                                          std::vector<double>(joints.size(), 0.0),
                                          Model::MECH_UNIT_SIX_AXIS, false));
  } else {
    return std::unique_ptr<Unit>(new Unit(d, g, none, none, none, 5.0, chain, joints,
                                          Model::MECH_UNIT_SIX_AXIS, false,
                                          Model::JointModel(Model::JointKinematicLimits{}, "e")));
  }
}

struct Arm {
  Arm() {
    Model::RobDimensions d;
    d.L12x = 0.15;
    d.L12z = 0.45;
    d.L23z = 0.6;
    d.L34x = 0.3;
    d.L34z = 0.12;
    d.L45x = 0.34;
    d.L56x = 0.09;
    const KDL::Joint::JointType axes[6] = {KDL::Joint::RotZ, KDL::Joint::RotY, KDL::Joint::RotY,
                                           KDL::Joint::RotX, KDL::Joint::RotY, KDL::Joint::RotX};
    const double* v = &d.L12x;
    KDL::Chain chain;
    for (int k = 0; k < 6; ++k) {
      const KDL::Vector off(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
      const KDL::Frame f = k == 5 ? KDL::Frame(KDL::Rotation::RotY(M_PI / 2), off) : KDL::Frame(off);
      chain.addSegment(KDL::Segment(KDL::Joint(axes[k]), f,
                                    KDL::RigidBodyInertia(8.0 - k, KDL::Vector(0.05, 0, 0.02),
                                                          KDL::RotationalInertia(0.1, 0.1, 0.05))));
    }
    std::vector<Model::JointModel> joints;
    for (int i = 0; i < 6; ++i)
      joints.emplace_back(Model::JointKinematicLimits{-3, 3, 2.0, 10.0, 100.0}, "j");
    model = MakeUnit(d, chain, joints);
    group.AddNewMechUnitModel(model.get());
    coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{MechUnitCoord(
        MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), model.get())}));
    sampler.reset(new Planning::PathSamplerNew(&group, &solver, coord.get()));
    q0.resize(6);
    const double q[6] = {0.2, 0.3, 0.2, 0.3, 0.8, 0.4};
    for (int i = 0; i < 6; ++i) q0(i) = q[i];
  }
  std::unique_ptr<Model::RobotModelNew> model;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  Planning::ConstraintSolverNew solver;
  std::unique_ptr<Planning::PathSamplerNew> sampler;
  KDL::JntArray q0;
};

// Samples the trajectory over and over from its start, 1000 points per pass.
void Run(benchmark::State& state, Arm& arm, Planning::TrajectoryNew& t) {
  MgPathPoint last({6}), p({6});
  last.mu_points[0].jnt_angle = arm.q0;
  const double ds = t.GetPathLength() / 1000.0;
  double s = 0.0, worst = 0.0;
  bool first = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    t.SamplePathPoint(arm.sampler.get(), s, last, first, p);
    worst = std::max(worst, std::chrono::duration<double, std::micro>(
                                std::chrono::steady_clock::now() - t0).count());
    last = p;
    first = false;
    s += ds;
    if (s > t.GetPathLength()) {
      s = 0.0;
      first = true;
      last.mu_points[0].jnt_angle = arm.q0;
    }
  }
  state.counters["worst_us"] = worst;
}

void BM_SampleCartesianLine(benchmark::State& state) {
  Arm arm;
  Planning::TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d.line_number = 1;
  KDL::ChainFkSolverPos_recursive fk(arm.model->m_chain);
  KDL::Frame f;
  fk.JntToCart(arm.q0, f);
  const KDL::Frame p0 = f * d.tool_frame;
  const KDL::Frame p1(KDL::Rotation::RotZ(0.2) * p0.M, p0.p + KDL::Vector(0.05, -0.1, 0.05));
  std::vector<Planning::Path*> paths{new Planning::Path_Line(p0, p1, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::Path*> bwd{new Planning::Path_Line(p1, p0, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::TrackPath*> tracks, bwd_tracks;
#ifndef VARNOS_SIX_AXIS
  Planning::Trajectory_Cartesian_New t(paths, bwd, tracks, bwd_tracks, nullptr, &arm.group,
                                       arm.coord.get(), d);
#else
  Planning::Trajectory_Cartesian_New t(paths, bwd, tracks, bwd_tracks, &arm.group,
                                       arm.coord.get(), d);
#endif
  Run(state, arm, t);
}
BENCHMARK(BM_SampleCartesianLine);

void BM_SampleJointMove(benchmark::State& state) {
  Arm arm;
  Planning::TrajectoryDescription d;
  d.expected_speed.joint_speed_ratio = 0.5;
  KDL::JntArray b = arm.q0;
  for (unsigned i = 0; i < 6; ++i) b(i) += 0.3;
  std::vector<KDL::JntArray> qs{arm.q0}, qe{b};
#ifndef VARNOS_SIX_AXIS
  Planning::Trajectory_JntSpace_New t(qs, qe, {}, {}, new Planning::ExternalAxisPath(0, 0, 0, 1),
                                      &arm.group, arm.coord.get(), d);
#else
  Planning::Trajectory_JntSpace_New t(qs, qe, {}, {}, &arm.group, arm.coord.get(), d);
#endif
  Run(state, arm, t);
}
BENCHMARK(BM_SampleJointMove);

}  // namespace
