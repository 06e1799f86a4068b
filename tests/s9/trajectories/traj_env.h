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

struct Robot {
  explicit Robot(int type) {
    Model::RobDimensions d;
    KDL::Chain chain;
    double lo = -3.0, hi = 3.0;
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
    model = MakeUnit(d, chain, {}, {}, {}, TrajJoints(chain.getNrOfJoints(), lo, hi), type, false);
    group.AddNewMechUnitModel(model.get());
    coord.reset(new MechGroupCoord(std::vector<MechUnitCoord>{MechUnitCoord(
        MECH_UNIT_BASE_IN_WORLD, MechUnitCoord::kNoFather, KDL::Frame::Identity(), model.get())}));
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

// A Cartesian trajectory of the robot over one path, forwards and backwards (it owns both).
inline boost::shared_ptr<Planning::TrajectoryNew> CartesianTrajectory(
    Robot& r, Planning::Path* fwd, Planning::Path* bwd, const Planning::TrajectoryDescription& d) {
  std::vector<Planning::Path*> paths{fwd}, bwd_paths{bwd};
  std::vector<Planning::TrackPath*> tracks, bwd_tracks;
#ifndef VARNOS_SIX_AXIS
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(
      paths, bwd_paths, tracks, bwd_tracks, nullptr, &r.group, r.coord.get(), d);
#else
  return boost::make_shared<Planning::Trajectory_Cartesian_New>(paths, bwd_paths, tracks,
                                                                bwd_tracks, &r.group,
                                                                r.coord.get(), d);
#endif
}

// Samples from the start at steps of ds until a point at the end comes out (or a
// failure). `start` seeds the first sample.
inline int SampleAll(Robot& r, Planning::TrajectoryNew& t, const KDL::JntArray& start, double ds,
                     std::vector<Planning::MgPathPoint>& out, int max_points = 100000) {
  Planning::MgPathPoint last = r.Point();
  last.mu_points[0].jnt_angle = start;
  bool first = true;
  for (double s = t.GetStartS(); static_cast<int>(out.size()) < max_points; s += ds) {
    Planning::MgPathPoint p = r.Point();
    const int res = t.SamplePathPoint(r.sampler.get(), s, last, first, p);
    out.push_back(p);
    if (res != 0) return res;
    if (p.is_endpoint || p.is_breakpoint) return 0;
    last = p;
    first = false;
  }
  return 1;
}

}  // namespace test
}  // namespace varnos
