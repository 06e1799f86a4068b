#pragma once

// Completes one sampled point of a mechanical group: a trajectory writes the geometry of
// its paths at s into a group point and hands it to one SamplePath form; the sampler adds
// per unit the kinematics the trajectory cannot know (Jacobian, flange frame or joint
// solution, joint path mappings), the dynamic terms and the bounds of the path state, then
// merges the units' bounds into the point and checks joint limits, the Cartesian limit box
// and the result. Runs on the look-ahead's thread only: it is not reentrant, and it keeps
// its own numeric solvers (the planner thread has others).

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayvel.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>

#include "model/load_inertia.h"
#include "model/mech_group_model.h"
#include "model/mech_unit_solvers.h"
#include "planning/constraint_solver.h"
#include "planning/jnt_path.h"
#include "planning/path.h"
#include "planning/path_point.h"
#include "planning/track_path.h"
#include "planning/trajectory_description.h"
#include "planning/trajectory_new.h"

namespace Planning {

class PathSamplerNew {
 public:
  // Error codes of a sample (MgPathPoint::error) that the sampler sets.
  enum SampleError : int {
    kOverRange = PP_IS_OVER_RANGE,       // joint limit, IK beyond limits, near singularity (four-axis)
    kSingular = PP_IS_SINGULAR,          // no IK solution, singular Jacobian, sdmax <= 0
    kTorque = PP_JNT_TRQ_OVERLOAD,       // dynamic model or torque bound failed
    kOutOfBox = PP_OVER_LIMIT,           // flange outside the Cartesian limit box
    kTiltedTool = 6,                     // six-axis: type-9 target with a tilted tool axis
  };

  static constexpr double kJointLimitTol = 1e-10;     // [rad] margin of the position tests
  static constexpr double kMinManipulability = 8e-10;
  static constexpr double kJogSingularBand = 5.0 * M_PI / 180.0;      // [rad]
  static constexpr double kProgramSingularBand = 1.0 * M_PI / 180.0;  // [rad]
  static constexpr double kNoBound = 100.0;  // a unit bound that bounds nothing
  static constexpr double kBoxEps = 1e-9;    // [m] width of a box axis that limits
  static constexpr double kPayloadMinMass = 0.001;  // [kg] lighter: centre of mass at the flange

  PathSamplerNew(Model::MechGroupModel* group, ConstraintSolverNew* solver,
                 MechGroupCoord* coord);
  virtual ~PathSamplerNew();
  PathSamplerNew(const PathSamplerNew&) = delete;
  PathSamplerNew& operator=(const PathSamplerNew&) = delete;

  // Forwards to the unit models of types 1, 2 and 9; other units keep their setting.
  void SetDynamicsEnable(bool enable);
  void SetLimitBox(double x_min, double x_max, double y_min, double y_max, double z_min,
                   double z_max);
  // No box.
  void ResetSafeRegion();
  // Tests unit point `unit`'s frame position against the box; error 5 on a violation.
  // An axis with min > max is corrected to a zero-width box at min.
  void XYZLim(unsigned int unit, MgPathPoint& pp);
  // A jog sample of some unit was rejected near a singularity.
  bool IsJogNearSingularity() const;
  // The control period the points are played at (the look-ahead's): each joint's velocity
  // bound then holds for its mean speed over a cycle. 0 (the default): at the point.
  void SetControlPeriod(double period) { m_control_period = period; }

  // Joint paths (joint-space trajectories and joint blends). The caller has filled s,
  // sd_traj and per unit jnt_angle, qds, qdds, load and moving_wobj_index.
  int SamplePath(std::vector<JntPath*>& paths, std::vector<TrackPath*>& tracks,
                 const std::vector<PathSampleOrder>& orders, const TrajectoryDescription& desc,
                 const MgPathPoint& last, bool first, MgPathPoint& pp);
  // Cartesian paths. The caller has filled s, sd_traj and per path unit frame (flange in
  // the world), vt and vn (flange derivatives by s in the unit's base, reference point the
  // flange origin), load and moving_wobj_index; `last` supplies the IK seeds.
  int SamplePath(std::vector<Path*>& paths, std::vector<TrackPath*>& tracks,
                 const std::vector<PathSampleOrder>& orders, const TrajectoryDescription& desc,
                 const MgPathPoint& last, bool first, MgPathPoint& pp);
#ifndef VARNOS_SIX_AXIS
  // The same with the four-axis robot's external axis.
  int SamplePath(std::vector<JntPath*>& paths, std::vector<TrackPath*>& tracks,
                 ExternalAxisPath* ext, const std::vector<PathSampleOrder>& orders,
                 const TrajectoryDescription& desc, const MgPathPoint& last, bool first,
                 MgPathPoint& pp);
  int SamplePath(std::vector<Path*>& paths, std::vector<TrackPath*>& tracks,
                 ExternalAxisPath* ext, const std::vector<PathSampleOrder>& orders,
                 const TrajectoryDescription& desc, const MgPathPoint& last, bool first,
                 MgPathPoint& pp);
#endif

  // Set by the look-ahead between trajectories: false lets joint-limit violations pass.
  bool m_check_joint_limits = true;

  Model::MechGroupModel* m_group_model = nullptr;
  ConstraintSolverNew* m_constraint_solver = nullptr;
  double m_control_period = 0.0;
  MechGroupCoord* m_group_coord = nullptr;
  std::vector<bool> m_near_singular;
  std::vector<KDL::JntArray> m_unit_joints;  // latest Cartesian solution of every unit
  std::vector<KDL::Jacobian> m_jacobians;
  std::vector<PathConstraints> m_unit_constraints;
  // A step ThirdDerivative took (valid: of positive length): its ends, the second derivatives
  // where it ends and the differences over it.
  struct ThirdStep {
    bool valid = false;
    double s_from = 0.0, s_to = 0.0;
    KDL::JntArray qdds_to, rate;
  };
  // Per unit, the last step and the one it went on from: a point the look-ahead takes again
  // nearer starts from the same point before, and goes on from that step too. The two take
  // turns, so that their storage is kept.
  struct ThirdSteps {
    ThirdStep step[2];
    int last = 0;
    ThirdStep& Last() { return step[last]; }
    ThirdStep& Before() { return step[1 - last]; }
  };
  std::vector<ThirdSteps> m_third_steps;
  KDL::JntArrayVel m_group_jnt_vel;
  double m_flange_twist[6] = {0, 0, 0, 0, 0, 0};
  KDL::JntArray m_mass_qds;
  KDL::JntArray m_mass_qdds;
  KDL::JntArray m_coriolis;
  KDL::JntSpaceInertiaMatrix m_mass_matrix;
  double m_limit_box[6] = {0, 0, 0, 0, 0, 0};  // x_min, x_max, y_min, y_max, z_min, z_max

 private:
  // Numeric solvers of one unit, on a copy of its chain whose last segment carries the
  // payload last used (rebuilt when the payload changes).
  struct UnitSolvers {
    std::unique_ptr<KDL::Chain> chain;  // the solvers refer to it: never moved
    std::unique_ptr<Model::MechUnitSolvers> solvers;
    Model::LoadInertia load;
    bool has_load = false;
    std::unique_ptr<Model::LinearInverseDynamicSolver> linear;  // copy of the model's
    const Model::LinearInverseDynamicSolver* linear_source = nullptr;
  };

  // Index of the unit of an order: the path's unit for kind 0, the track's for kind 1,
  // the previous order's for any other kind (`prev` for the first).
  template <class P>
  unsigned OrderUnit(const PathSampleOrder& o, std::vector<P*>& paths,
                     std::vector<TrackPath*>& tracks, unsigned prev) const;
  bool UnitValid(unsigned u, const MgPathPoint& pp) const;
  Model::MechUnitModel* Unit(unsigned u) const { return m_group_model->m_models[u]; }
  int UnitType(unsigned u) const { return static_cast<int>(Unit(u)->m_mech_unit_type); }
  // The unit's solvers with `load` attached at the flange.
  Model::MechUnitSolvers& Solvers(unsigned u, const Model::LoadInertia& load);
  // Third derivative, dynamic terms and unit bounds of one unit point (steps shared by
  // both forms); -1 with pp.error set on failure.
  int UnitTerms(unsigned u, bool path_order, bool cartesian, const KDL::Twist& tcp_twist,
                const TrajectoryDescription& desc, const MgPathPoint& last, bool first,
                MgPathPoint& pp);
  int DynamicTerms(unsigned u, MgPathPoint& pp);
  void ThirdDerivative(unsigned u, const MgPathPoint& last, bool first, MgPathPoint& pp);
  // The unit's regression dynamics, as a copy owned by the sampler.
  Model::LinearInverseDynamicSolver* LinearSolver(unsigned u);
  // Group sdmax, acceleration and jerk bounds per unit and the merge into pp.
  void GroupBounds(const std::vector<unsigned>& units, MgPathPoint& pp);
  int Fail(MgPathPoint& pp, int code) const {
    pp.error = code;
    return -1;
  }

  std::vector<UnitSolvers> m_unit_solvers;
  static constexpr size_t kMaxOrders = 8;  // orders per trajectory the work list holds
  std::vector<unsigned> m_order_units;      // unit of each order of the current sample
};

}  // namespace Planning
