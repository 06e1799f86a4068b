// Cost of one sampled point (the look-ahead has 0.5 ms per cycle for its samples): a
// Cartesian line and a joint move on a six-axis arm, kinematics and bounds; in the
// six-axis build also a line of the HN-type arm (coupled motor, regression dynamics) and a
// line of a six-axis arm on a travelling track. Counter "worst_us" is the slowest single
// sample seen.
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
#include "model/track_model.h"
#include "planning/constraint_solver.h"
#include "planning/path_line.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"
#include "support/robot_chains.h"

namespace {

using Planning::MgPathPoint;

// The six-axis model takes coupling factors where the four-axis one takes its external joint.
template <class Unit = Model::RobotModelNew>
std::unique_ptr<Unit> MakeUnit(const Model::RobDimensions& d, const KDL::Chain& chain,
                               const std::vector<Model::JointModel>& joints) {
  const KDL::Vector g(0, 0, -9.81);
  const std::vector<double> none;
  // The choice is made at compile time and works only because Unit is a template parameter: the
  // branch not taken is then never instantiated. In a plain function both constructor calls would
  // have to compile, and each build's model accepts just one of them.
  if constexpr (std::is_constructible<Unit, const Model::RobDimensions&, const KDL::Vector&,
                                      const std::vector<double>&, const std::vector<double>&,
                                      const std::vector<double>&, double, const KDL::Chain&,
                                      const std::vector<Model::JointModel>&,
                                      const std::vector<double>&, Model::MechUnitType,
                                      bool>::value) {
    // One zero coupling factor per joint, so no motor is coupled to another in this arm.
    return std::unique_ptr<Unit>(new Unit(d, g, none, none, none, 5.0, chain, joints,
                                          std::vector<double>(joints.size(), 0.0),
                                          Model::MECH_UNIT_SIX_AXIS, false));
  } else {
    return std::unique_ptr<Unit>(new Unit(d, g, none, none, none, 5.0, chain, joints,
                                          Model::MECH_UNIT_SIX_AXIS, false,
                                          Model::JointModel(Model::JointKinematicLimits{}, "e")));
  }
}

// A six-axis arm with everything needed to sample it. The group, the coordinate tree and the
// sampler are given raw pointers to other members, so the declaration order matters: members are
// destroyed in reverse, the sampler first and the model last. For the same reason an Arm has to
// stay where it was constructed.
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
    // The dimensions are walked as a run of doubles starting at L12x, three per link in the order
    // x, y, z. Link k takes v[3k] to v[3k + 2], so k = 1 reads entries 3 to 5 and the last link 15
    // to 17. This relies on the field order in RobDimensions.
    const double* v = &d.L12x;
    KDL::Chain chain;
    for (int k = 0; k < 6; ++k) {
      const KDL::Vector off(v[3 * k], v[3 * k + 1], v[3 * k + 2]);
      // The last segment also turns its tip by 90 degrees about y, which lays the flange's z axis
      // along x, the axis of the sixth joint. A tool offset in flange z therefore extends along
      // that joint's axis.
      const KDL::Frame f = k == 5 ? KDL::Frame(KDL::Rotation::RotY(M_PI / 2), off) : KDL::Frame(off);
      // The link masses fall from 8 for the first link to 3 for the last.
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
    // Built last, because it takes the pointer held by coord, which is null until the reset above.
    sampler.reset(new Planning::PathSamplerNew(&group, &solver, coord.get()));
    q0.resize(6);
    // The fifth joint stands at 0.8 rad to keep the wrist bent. At zero the fourth and sixth axes,
    // both RotX, would be parallel and the inverse kinematics singular.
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

// Samples the trajectory over and over from its start, 1000 points per pass. `start` is
// the group's first point (its joints seed the first sample); "failed" counts samples that
// came back with an error (none are expected).
void Run(benchmark::State& state, Planning::PathSamplerNew& sampler, const MgPathPoint& start,
         Planning::TrajectoryNew& t) {
  MgPathPoint last = start, p = start;
  // The length is divided into 1000 steps, so the distance between samples scales with the
  // trajectory.
  const double ds = t.GetPathLength() / 1000.0;
  double s = 0.0, worst = 0.0, failed = 0.0;
  bool first = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (t.SamplePathPoint(&sampler, s, last, first, p) != 0) ++failed;
    // Only the sampling call lies between the two clock readings. The copy of the point and the
    // wrap at the end are left out of the worst case, but they do count in the mean that the
    // benchmark library reports.
    worst = std::max(worst, std::chrono::duration<double, std::micro>(
                                std::chrono::steady_clock::now() - t0).count());
    // Each sample is seeded with the one before it, as neighbouring points have close joint
    // values.
    last = p;
    first = false;
    s += ds;
    if (s > t.GetPathLength()) {
      s = 0.0;
      // The seed and the flag go back together with s. Otherwise the sample at s = 0 would be
      // seeded with the joints of the path's end.
      first = true;
      last = start;
    }
  }
  state.counters["worst_us"] = worst;
  state.counters["failed"] = failed;
}

void Run(benchmark::State& state, Arm& arm, Planning::TrajectoryNew& t) {
  // The list holds the joint count of each unit in the group: here one unit with six joints.
  MgPathPoint start({6});
  start.mu_points[0].jnt_angle = arm.q0;
  Run(state, *arm.sampler, start, t);
}

void BM_SampleCartesianLine(benchmark::State& state) {
  Arm arm;
  Planning::TrajectoryDescription d;
  d.tool_frame = KDL::Frame(KDL::Vector(0, 0, 0.1));
  d.line_number = 1;
  KDL::ChainFkSolverPos_recursive fk(arm.model->m_chain);
  KDL::Frame f;
  fk.JntToCart(arm.q0, f);
  // The line begins at the tool pose that forward kinematics gives for q0, so the joints seeding
  // the first sample already solve it.
  const KDL::Frame p0 = f * d.tool_frame;
  // The rotation is multiplied from the left, so it turns the tool about the base z axis and not
  // its own. The end point lies about 0.122 m away, the root of 0.05² + 0.1² + 0.05².
  const KDL::Frame p1(KDL::Rotation::RotZ(0.2) * p0.M, p0.p + KDL::Vector(0.05, -0.1, 0.05));
  std::vector<Planning::Path*> paths{new Planning::Path_Line(p0, p1, 1.0, Planning::SlipData(), 0)};
  // The backward list holds the same line with its ends exchanged.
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
  // All joints travel the same 0.3 rad under identical limits, so none of them alone dictates the
  // motion.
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

#ifdef VARNOS_SIX_AXIS
// A line of the HN-type arm: coupled fourth motor, regression dynamics with the lift's
// inertia raised.
void BM_SampleHnCoupledLine(benchmark::State& state) {
  const Model::RobDimensions d = varnos::test::HnDims();
  const double masses[4] = {6.0, 4.0, 3.0, 1.5};
  std::vector<double> beta(20, 0.05);
  beta[0] = 16.0;
  beta[3] = 2.0;
  Model::RobotModelNew model(d, KDL::Vector(0, 0, -9.81), {0, 0.325, 0.275, 0, 0, 0, 0, 0}, beta,
                             {1, 0.1, 0.08, 0.27, 1, 1, 1}, 5.0, varnos::test::MakeHnChain(d, masses),
                             varnos::test::DrivenJoints(4, {-3, 3, 2.0, 20.0, 200.0}, -200),
                             {0.6, 0, 0, 0}, Model::MECH_UNIT_HN, true);
  Model::MechGroupModel group;
  group.AddNewMechUnitModel(&model);
  MechGroupCoord coord(std::vector<MechUnitCoord>{
      MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), &model)});
  // The solver gets the unit type and the model's own coupling factors, so both work with the same
  // 0.6.
  Planning::ConstraintSolverNew solver(Model::MECH_UNIT_HN, model.m_coupling_factors);
  Planning::PathSamplerNew sampler(&group, &solver, &coord);
  MgPathPoint start({4});
  const double q[4] = {0.05, 0.4, -1.1, 0.7};
  for (int i = 0; i < 4; ++i) start.mu_points[0].jnt_angle(i) = q[i];
  KDL::ChainFkSolverPos_recursive fk(model.m_chain);
  KDL::Frame p0;
  fk.JntToCart(start.mu_points[0].jnt_angle, p0);
  // A turn about the base z axis leaves the flange's tilt against the vertical unchanged.
  const KDL::Frame p1(KDL::Rotation::RotZ(0.6) * p0.M, p0.p + KDL::Vector(0.08, -0.05, 0.03));
  Planning::TrajectoryDescription desc;
  desc.expected_speed = Planning::ExpectedSpeed{0.5, 1.0, 0.0};
  std::vector<Planning::Path*> paths{new Planning::Path_Line(p0, p1, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::Path*> bwd{new Planning::Path_Line(p1, p0, 1.0, Planning::SlipData(), 0)};
  std::vector<Planning::TrackPath*> tracks, bwd_tracks;
  Planning::Trajectory_Cartesian_New t(paths, bwd, tracks, bwd_tracks, &group, &coord, desc);
  Run(state, sampler, start, t);
}
BENCHMARK(BM_SampleHnCoupledLine);

// A line of a six-axis arm on a travelling robot track (the track unit's chain is the
// carriage followed by the arm).
void BM_SampleTrackLine(benchmark::State& state) {
  // Just the model and q0 of this arm are used. The group, coordinate tree, solver and sampler are
  // set up anew below, because they have to cover two units.
  Arm arm;
  KDL::Chain chain;
  chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX), KDL::Frame::Identity()));
  chain.addChain(arm.model->m_chain);
  Model::TrackModel track({Model::JointModel(Model::JointKinematicLimits{-0.5, 4.0, 0.4, 3.0, 30.0}, "t")},
                          chain, Model::MECH_UNIT_TRACK, false);
  Model::MechGroupModel group;
  // The order fixes the unit indices: track 0, arm 1. The coordinate tree, the father index 0, the
  // joint counts {1, 6} and the indices given to the paths all have to follow it.
  group.AddNewMechUnitModel(&track);
  group.AddNewMechUnitModel(arm.model.get());
  MechGroupCoord coord(std::vector<MechUnitCoord>{
      MechUnitCoord(MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), &track),
      MechUnitCoord(MECH_UNIT_BASE_ON_FATHER, 0, KDL::Frame::Identity(), arm.model.get())});
  Planning::ConstraintSolverNew solver(Model::MECH_UNIT_SIX_AXIS, arm.model->m_coupling_factors);
  Planning::PathSamplerNew sampler(&group, &solver, &coord);
  MgPathPoint start({1, 6});
  start.mu_points[0].jnt_angle(0) = 0.5;
  start.mu_points[1].jnt_angle = arm.q0;
  // The world pose of the arm's flange depends on both units, so the carriage position 0.5 is
  // passed along with the arm's joints.
  const KDL::Frame p0 = coord.GetMechUnitFlanInWorld(1, {start.mu_points[0].jnt_angle, arm.q0});
  const KDL::Frame p1(KDL::Rotation::RotZ(0.2) * p0.M, p0.p + KDL::Vector(0.25, -0.05, 0.03));
  Planning::TrajectoryDescription desc;
  desc.expected_speed = Planning::ExpectedSpeed{0.3, 1.0, 0.0};
  std::vector<Planning::Path*> paths{new Planning::Path_Line(p0, p1, 1.0, Planning::SlipData(), 1)};
  std::vector<Planning::Path*> bwd{new Planning::Path_Line(p1, p0, 1.0, Planning::SlipData(), 1)};
  // The carriage starts at the 0.5 of the start point and travels 0.2 along x while the line
  // covers 0.25, which leaves the arm 0.05 of its own in that direction.
  std::vector<Planning::TrackPath*> tracks{new Planning::TrackPath(0.5, 0.7, 0)};
  std::vector<Planning::TrackPath*> bwd_tracks{new Planning::TrackPath(0.7, 0.5, 0)};
  Planning::Trajectory_Cartesian_New t(paths, bwd, tracks, bwd_tracks, &group, &coord, desc);
  Run(state, sampler, start, t);
}
BENCHMARK(BM_SampleTrackLine);
#endif

}  // namespace
