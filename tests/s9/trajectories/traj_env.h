#pragma once

// A robot of one unit placed at the world origin, with its group, placement, constraint
// solver and path sampler, and a loop that samples a trajectory end to end the way the
// look-ahead does.

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "model/mech_group_model.h"
#include "model/robot_model.h"
#include "planning/constraint_solver.h"
#include "planning/path_sampler.h"
#include "planning/trajectory_cartesian.h"
#include "planning/trajectory_jnt_space.h"
#include "planning/trajectory_new.h"
#include "support/robot_chains.h"

namespace varnos {
namespace test {

constexpr double kVelLimit = 2.0;  // [rad/s or m/s] every joint

inline std::vector<Model::JointModel> TrajJoints(unsigned n, double lo, double hi) {
  std::vector<Model::JointModel> joints;
  for (unsigned i = 0; i < n; ++i) {
    joints.emplace_back(Model::JointKinematicLimits{lo, hi, kVelLimit + 0.5 * i, 10.0, 100.0},
                        "j" + std::to_string(i + 1));
  }
  return joints;
}

// A robot unit model: the one place where the tests build one. The six-axis model takes
// transmission coupling factors where the four-axis one takes its external joint; the form
// the model offers is the one used.
template <class Unit = Model::RobotModelNew>
std::unique_ptr<Unit> MakeUnit(const Model::RobDimensions& d, const KDL::Chain& chain,
                               const std::vector<double>& dh,
                               const std::vector<double>& dyn_param,
                               const std::vector<double>& load_coefs,
                               const std::vector<Model::JointModel>& joints, int type,
                               bool dynamics) {
  const KDL::Vector g(0, 0, -9.81);
  const double max_load = 20.0;
  if constexpr (std::is_constructible<Unit, const Model::RobDimensions&, const KDL::Vector&,
                                      const std::vector<double>&, const std::vector<double>&,
                                      const std::vector<double>&, double, const KDL::Chain&,
                                      const std::vector<Model::JointModel>&,
                                      const std::vector<double>&, Model::MechUnitType,
                                      bool>::value) {
    return std::unique_ptr<Unit>(new Unit(d, g, dh, dyn_param, load_coefs, max_load, chain,
                                          joints, std::vector<double>(joints.size(), 0.0),
                                          Model::MechUnitType(type), dynamics));
  } else {
    return std::unique_ptr<Unit>(new Unit(
        d, g, dh, dyn_param, load_coefs, max_load, chain, joints, Model::MechUnitType(type),
        dynamics, Model::JointModel(Model::JointKinematicLimits{-3, 3, 1.5, 10, 100}, "ext")));
  }
}

// The constraint solver of a unit as the planner builds it: the six-axis solver knows the
// unit's type and transmission coupling factors.
inline Planning::ConstraintSolverNew UnitSolver(const Model::MechUnitModel& m) {
#ifdef VARNOS_SIX_AXIS
  return Planning::ConstraintSolverNew(static_cast<int>(m.m_mech_unit_type), m.m_coupling_factors);
#else
  (void)m;
  return Planning::ConstraintSolverNew();
#endif
}

// A unit model of the test dimensions of a type (1, 9, else the three-axis arm), without
// dynamics.
inline std::unique_ptr<Model::RobotModelNew> TestUnit(int type) {
  Model::RobDimensions d;
  KDL::Chain chain;
  if (type == 1) {
    d = SixAxisDims();
    chain = MakeSixAxisChain(d);
  } else if (type == 9) {
    d = HnDims();
    chain = MakeHnChain(d);
  } else {
    d = ThreeAxisDims();
    chain = MakeThreeAxisChain(d);
  }
  return MakeUnit(d, chain, {}, {}, {}, TrajJoints(chain.getNrOfJoints(), -3.0, 3.0), type, false);
}

struct Robot {
  explicit Robot(int type) : Robot(TestUnit(type)) {}
  explicit Robot(std::unique_ptr<Model::RobotModelNew> unit) : model(std::move(unit)) {
    group.AddNewMechUnitModel(model.get());
    coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{MechUnitCoord(
        MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), model.get())}));
    solver = UnitSolver(*model);
    sampler.reset(new Planning::PathSamplerNew(&group, &solver, coord.get()));
  }

  unsigned Joints() const { return model->m_joint_num; }
  KDL::Frame Fk(const KDL::JntArray& q) const {
    KDL::ChainFkSolverPos_recursive fk(model->m_chain);
    KDL::Frame f;
    fk.JntToCart(q, f);
    return f;
  }
  Planning::MgPathPoint Point() const { return Planning::MgPathPoint({Joints()}); }

  std::unique_ptr<Model::RobotModelNew> model;
  Model::MechGroupModel group;
  std::unique_ptr<MechGroupCoord> coord;
  Planning::ConstraintSolverNew solver;
  std::unique_ptr<Planning::PathSamplerNew> sampler;
};

// Trajectories in the constructor form of this build: the four-axis one also takes the
// external axis of its four-axis robot (a still one here, or none for a Cartesian move).
inline boost::shared_ptr<Planning::Trajectory_JntSpace_New> NewJointMove(
    const std::vector<KDL::JntArray>& q_start, const std::vector<KDL::JntArray>& q_end,
    const std::vector<double>& track_start, const std::vector<double>& track_end,
    Model::MechGroupModel* group, MechGroupCoord* coord, const Planning::TrajectoryDescription& d) {
#ifndef VARNOS_SIX_AXIS
  return boost::make_shared<Planning::Trajectory_JntSpace_New>(
      q_start, q_end, track_start, track_end, new Planning::ExternalAxisPath(0.0, 0.0, 0.0, 1.0),
      group, coord, d);
#else
  return boost::make_shared<Planning::Trajectory_JntSpace_New>(q_start, q_end, track_start,
                                                               track_end, group, coord, d);
#endif
}

// Takes ownership of the paths.
inline boost::shared_ptr<Planning::Trajectory_Cartesian_New> NewCartesianMove(
    std::vector<Planning::Path*> paths, std::vector<Planning::Path*> bwd,
    std::vector<Planning::TrackPath*> tracks, std::vector<Planning::TrackPath*> bwd_tracks,
    Model::MechGroupModel* group, MechGroupCoord* coord, const Planning::TrajectoryDescription& d) {
#ifndef VARNOS_SIX_AXIS
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(paths, bwd, tracks, bwd_tracks,
                                                                nullptr, group, coord, d);
#else
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(paths, bwd, tracks, bwd_tracks,
                                                                group, coord, d);
#endif
}

// The same for the one unit of a Robot.
inline boost::shared_ptr<Planning::Trajectory_JntSpace_New> NewJointMove(
    Robot& r, const KDL::JntArray& a, const KDL::JntArray& b, const Planning::TrajectoryDescription& d) {
  return NewJointMove({a}, {b}, {}, {}, &r.group, r.coord.get(), d);
}

inline boost::shared_ptr<Planning::Trajectory_Cartesian_New> NewCartesianMove(
    Robot& r, Planning::Path* fwd, Planning::Path* bwd, const Planning::TrajectoryDescription& d) {
  return NewCartesianMove({fwd}, {bwd}, {}, {}, &r.group, r.coord.get(), d);
}

// Samples t at path length s after a previous point that holds only the seed joints.
inline int SampleAt(Robot& r, Planning::TrajectoryNew& t, const KDL::JntArray& seed, double s,
                    bool first, Planning::MgPathPoint& p) {
  Planning::MgPathPoint last = r.Point();
  last.mu_points[0].jnt_angle = seed;
  p = r.Point();
  return t.SamplePathPoint(r.sampler.get(), s, last, first, p);
}

// Samples from the start at steps of ds until a point at the end comes out (or a
// failure). `start` seeds the first sample, one joint array per unit of the group R (a
// Robot or any group with Point() and sampler). With `retaken`, every point after the first
// is sampled that much farther first and dropped, as the look-ahead takes a point again
// nearer.
template <class R>
int SampleAll(R& r, Planning::TrajectoryNew& t, const std::vector<KDL::JntArray>& start, double ds,
              std::vector<Planning::MgPathPoint>& out, int max_points = 100000, double retaken = 0.0) {
  Planning::MgPathPoint last = r.Point();
  for (size_t u = 0; u < start.size() && u < last.mu_points.size(); ++u)
    last.mu_points[u].jnt_angle = start[u];
  bool first = true;
  for (double s = t.GetStartS(); static_cast<int>(out.size()) < max_points; s += ds) {
    Planning::MgPathPoint p = r.Point();
    if (retaken > 0.0 && !first && s + retaken < t.GetEndS()) {
      Planning::MgPathPoint dropped = r.Point();
      if (t.SamplePathPoint(r.sampler.get(), s + retaken, last, first, dropped) != 0) return -1;
    }
    const int res = t.SamplePathPoint(r.sampler.get(), s, last, first, p);
    out.push_back(p);
    if (res != 0) return res;
    if (p.is_endpoint || p.is_breakpoint) return 0;
    last = p;
    first = false;
  }
  return 1;
}

inline int SampleAll(Robot& r, Planning::TrajectoryNew& t, const KDL::JntArray& start, double ds,
                     std::vector<Planning::MgPathPoint>& out, int max_points = 100000) {
  return SampleAll(r, t, std::vector<KDL::JntArray>{start}, ds, out, max_points);
}

}  // namespace test
}  // namespace varnos
