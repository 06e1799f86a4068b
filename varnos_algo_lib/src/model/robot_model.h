#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayacc.hpp>

#include "model/chain_iksolver_pos_analytical.h"
#include "model/joint_model.h"
#include "model/linear_inverse_dynamic_solver.h"
#include "model/load_inertia.h"
#include "model/mech_unit_solvers.h"
#include "model/rob_dimensions.h"

namespace Model {

// Model of one mechanical unit: chain, limits, singularity tests and solvers. Built once at
// start-up and then read by many threads without locks. The analytic solver holds only
// constants and may be shared; the numeric solvers may not: every thread takes its own set
// from GetThreadSolvers() (the public pointers below are the set of the building thread).
class MechUnitModel {
 public:
  MechUnitModel();
  virtual ~MechUnitModel();
  MechUnitModel(const MechUnitModel&) = delete;
  MechUnitModel& operator=(const MechUnitModel&) = delete;

  // 0 and the flange in the unit base; -1 when q has not one entry per joint model.
  virtual int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) = 0;
  virtual unsigned GetJointNum() = 0;
  // Switching on takes effect for types 1 and 2 only; switching off always.
  virtual void SetDynamicsEnable(bool enable);
  virtual bool SetJointJerk(unsigned index, double jerk) = 0;
  // Limit tests: false with `index` of the first joint on or beyond its band narrowed by
  // `tol` (bounds count as outside); false without writing `index` on a size mismatch.
  virtual bool IsJntPosWithinLimits(const KDL::JntArray& q, unsigned& index, double tol) = 0;
  virtual bool IsJntVelWithinLimits(const KDL::JntArray& qd, unsigned& index, double tol) = 0;
  virtual bool IsJntAccWithinLimits(const KDL::JntArray& qdd, unsigned& index, double tol) = 0;
  virtual bool IsJntTrqWithinLimits(const KDL::JntArray& trq, unsigned& index, double tol) = 0;
  virtual std::vector<JointModel>& GetMechUnitJoints() = 0;
#ifndef VARNOS_SIX_AXIS
  virtual JointModel& GetExternalJoint() = 0;
#endif
  virtual std::vector<double>& GetDhParam() = 0;
  virtual double GetMaxLoad() = 0;
  virtual bool IsNearSingularity(const KDL::JntArray& q, double threshold) = 0;
  virtual bool IsSingular(const KDL::JntArray& q) = 0;
  // Newton-Euler and dynamics-parameter solvers of the calling thread (null for a unit
  // without dynamics).
  virtual KDL::ChainIdSolver_RNE* GetIdSolver() = 0;
  virtual ChainDynParamLoad* GetDynParam() = 0;
  // Regressor-based inverse dynamics (model-owned, shared by all threads: see the solver's
  // threading contract). GetIdSolverLinear serves the path sampler (the averaged-parameter
  // solver while that is switched on), GetIdSolverLinearSelf the torque prediction.
  virtual LinearInverseDynamicSolver* GetIdSolverLinear() = 0;
  virtual LinearInverseDynamicSolver* GetIdSolverLinearSelf() = 0;
  // Gravity torque at q for the payload in thousandths of each joint's rated torque, in the
  // motor's direction, truncated and clamped to +-1000. 0, or -1 on a size mismatch or a
  // rejected payload. Six-axis build, type 9: the lift holds the payload and the first four
  // segments' weight, the revolute joints 0. A unit without dynamics reports 0, untouched.
  virtual int GetGravityTrq(const KDL::JntArray& q, std::vector<int>& trq,
                            const LoadInertia& load) = 0;
  // Builds a solver on `params` and lets GetIdSolverLinear return it (configuration time).
  virtual void SetAverageDynParamEnable(const std::vector<double>& params) = 0;
  virtual KDL::Vector& GetGravity() = 0;
  virtual RobDimensions& GetRobDimensions() = 0;
  virtual std::vector<double>& GetLinearDynParam() = 0;
  virtual std::vector<double>& GetLoadCoefs() = 0;
  // Velocity frames of the flange, the tool centre point and the elbow (end of segment 2);
  // 0, or -1 on a size mismatch.
  virtual int SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot,
                                const KDL::Frame& tool, KDL::FrameVel& tcp, KDL::FrameVel& flange,
                                KDL::FrameVel& elbow) = 0;
  // The calling thread's own numeric solvers, created on its first request (allocates then;
  // call once at configuration from threads with a real-time cycle). The chain must not
  // change once a set exists.
  MechUnitSolvers& GetThreadSolvers();

  bool m_dynamics_enabled = false;
  KDL::Chain m_chain;
  KDL::JntArrayAcc m_lower_limits;  // pos_min, -vel_max, -acc_max
  KDL::JntArrayAcc m_upper_limits;  // pos_max, vel_max, acc_max
  KDL::JntArray m_trq_limits;       // out_rated_torque
  // [m/s] Cartesian speed limit of the tool centre point in motion (first entry of the
  // robot parameter file's TCP_MAX_SPEED), set at start-up; 0 until then.
  double m_tcp_max_speed = 0.0;
  // Solvers of the thread that built the model (see GetThreadSolvers for other threads).
  KDL::ChainFkSolverPos_recursive* m_fk_pos_solver = nullptr;
  KDL::ChainFkSolverVel_recursive* m_fk_vel_solver = nullptr;
  KDL::ChainFkSolverAcc_recursive* m_fk_acc_solver = nullptr;
  KDL::ChainJntToJacSolver* m_jac_solver = nullptr;
  KDL::ChainJntToJacDotSolver* m_jac_dot_solver = nullptr;
  // Analytic position IK for the type; none for a type without one. Stateless: shared.
  std::unique_ptr<ChainIkSolverPosAnalytical> m_ik_pos_solver;
  unsigned m_joint_num = 0;
  MechUnitType m_mech_unit_type = MechUnitType(0);
  // Acceleration settings of the unit: three pairs (acceleration scale, ramp time [s]) for
  // the minimum, the maximum and the default acceleration, filled by the robot
  // configuration (zero until then). The motion planner scales its generator between them.
  std::array<double, 6> m_acc_params{};
  // Cartesian limits of the unit, filled by the robot configuration (zero until then): TCP
  // speed [mm/s], acceleration and jerk, then rotation speed [deg/s], acceleration and
  // jerk, as the robot parameter file gives them. The first four are the robot language's
  // Planning::CartKineConstraint; m_tcp_max_speed is the first in m/s.
  std::array<double, 6> m_cart_limits{};
#ifdef VARNOS_SIX_AXIS
  std::vector<double> m_coupling_factors;  // transmission coupling factor per joint
  std::vector<JointModel> m_unit_joints;   // not used by the system; stays empty
#endif

 protected:
  // Creates the building thread's set and points the public solver pointers at it.
  void InitSolvers(const KDL::Vector& gravity);

 private:
  KDL::Vector m_solver_gravity;  // gravity of the per-thread dynamics solvers
  const uint64_t m_serial;       // unique per model: keys the per-thread solver caches
  std::mutex m_solver_sets_mutex;
  std::unordered_map<std::thread::id, std::unique_ptr<MechUnitSolvers>> m_solver_sets;
};

class RobotModelNew : public MechUnitModel {
 public:
#ifdef VARNOS_SIX_AXIS
  RobotModelNew(const RobDimensions& dims, const KDL::Vector& gravity,
                const std::vector<double>& dh_param, const std::vector<double>& linear_dyn_param,
                const std::vector<double>& load_coefs, double max_load, const KDL::Chain& chain,
                const std::vector<JointModel>& joints, const std::vector<double>& coupling_factors,
                MechUnitType type, bool dynamics_enabled);
#else
  RobotModelNew(const RobDimensions& dims, const KDL::Vector& gravity,
                const std::vector<double>& dh_param, const std::vector<double>& linear_dyn_param,
                const std::vector<double>& load_coefs, double max_load, const KDL::Chain& chain,
                const std::vector<JointModel>& joints, MechUnitType type, bool dynamics_enabled,
                const JointModel& external_joint);
#endif
  ~RobotModelNew() override;
  RobotModelNew(const RobotModelNew&) = delete;
  RobotModelNew& operator=(const RobotModelNew&) = delete;

  int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) override;
  unsigned GetJointNum() override { return m_joint_num; }
  bool SetJointJerk(unsigned index, double jerk) override;
  bool IsJntPosWithinLimits(const KDL::JntArray& q, unsigned& index, double tol) override;
  bool IsJntVelWithinLimits(const KDL::JntArray& qd, unsigned& index, double tol) override;
  bool IsJntAccWithinLimits(const KDL::JntArray& qdd, unsigned& index, double tol) override;
  bool IsJntTrqWithinLimits(const KDL::JntArray& trq, unsigned& index, double tol) override;
  std::vector<JointModel>& GetMechUnitJoints() override { return m_mech_unit_joints; }
#ifndef VARNOS_SIX_AXIS
  JointModel& GetExternalJoint() override { return m_external_joint; }
#endif
  std::vector<double>& GetDhParam() override { return m_dh_param; }
  double GetMaxLoad() override { return m_max_load; }
  // A joint vector of the wrong size counts as near singular.
  bool IsNearSingularity(const KDL::JntArray& q, double threshold) override;
  bool IsSingular(const KDL::JntArray& q) override;
  KDL::ChainIdSolver_RNE* GetIdSolver() override { return &GetThreadSolvers().id; }
  ChainDynParamLoad* GetDynParam() override { return &GetThreadSolvers().dyn_param; }
  LinearInverseDynamicSolver* GetIdSolverLinear() override;
  LinearInverseDynamicSolver* GetIdSolverLinearSelf() override {
    return m_id_solver_linear_self.get();
  }
  int GetGravityTrq(const KDL::JntArray& q, std::vector<int>& trq,
                    const LoadInertia& load) override;
  void SetAverageDynParamEnable(const std::vector<double>& params) override;
  KDL::Vector& GetGravity() override { return m_gravity; }
  RobDimensions& GetRobDimensions() override { return m_dimensions; }
  std::vector<double>& GetLinearDynParam() override { return m_linear_dyn_param; }
  std::vector<double>& GetLoadCoefs() override { return m_load_coefs; }
  int SpeedMonitorTools(const KDL::JntArray& q, const KDL::JntArray& qdot, const KDL::Frame& tool,
                        KDL::FrameVel& tcp, KDL::FrameVel& flange, KDL::FrameVel& elbow) override;

  double m_jerk_limit_cart = 1000.0;
  double m_jerk_limit_rot = 1000.0;
  double m_jerk_limit_joint = 7000.0;
  RobDimensions m_dimensions;
  KDL::Vector m_gravity;
  // Solvers of the building thread (see GetThreadSolvers for other threads).
  KDL::ChainIkSolverVel_pinv* m_ik_vel_solver = nullptr;
  KDL::ChainIkSolverAcc_pinv_givens* m_ik_acc_solver = nullptr;
  KDL::ChainIdSolver_RNE* m_id_solver = nullptr;
  KDL::ChainIdSolver_RNE* m_id_solver_no_gravity = nullptr;
  ChainDynParamLoad* m_dyn_param = nullptr;
  std::unique_ptr<LinearInverseDynamicSolver> m_id_solver_linear;
  std::unique_ptr<LinearInverseDynamicSolver> m_id_solver_linear_self;
  std::vector<JointModel> m_mech_unit_joints;
  double m_elbow_angle = 0.0;  // [rad] elbow offset of the singularity tests
  std::vector<double> m_dh_param;
  std::vector<double> m_linear_dyn_param;
  std::vector<double> m_load_coefs;
  double m_max_load = 0.0;     // [kg]
#ifndef VARNOS_SIX_AXIS
  JointModel m_external_joint;  // axis outside the chain (fourth axis of type 12)
#endif
  std::atomic<bool> m_use_average_dyn_param{false};
  std::atomic<LinearInverseDynamicSolver*> m_id_solver_linear_average{nullptr};

 private:
  enum class LimitKind { kPos, kVel, kAcc, kTrq };
  bool WithinLimits(const KDL::JntArray& v, LimitKind kind, unsigned& index, double tol) const;
  bool WristCentreOnAxis(const KDL::JntArray& q);
  std::unique_ptr<LinearInverseDynamicSolver> MakeLinearSolver(
      const std::vector<double>& params) const;

  // Every averaged-parameter solver built so far: a replaced one stays alive until the model
  // dies, since another thread may still hold the pointer GetIdSolverLinear gave it.
  std::mutex m_average_mutex;
  std::vector<std::unique_ptr<LinearInverseDynamicSolver>> m_average_solvers;
};

}  // namespace Model
