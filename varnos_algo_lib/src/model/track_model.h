#pragma once

#ifdef VARNOS_SIX_AXIS

#include <vector>

#include "model/robot_model.h"

namespace Model {

// Robot track (six-axis build): a linear axis carrying the robot, answering the unit-model
// interface with no inverse kinematics, no singularities and no dynamics. Its flange is the
// first joint value along the base x axis.
class TrackModel : public MechUnitModel {
 public:
  TrackModel(const std::vector<JointModel>& joints, const KDL::Chain& chain, MechUnitType type,
             bool dynamics_enabled);
  ~TrackModel() override;

  int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) override;
  unsigned GetJointNum() override { return static_cast<unsigned>(m_joints.size()); }
  bool SetJointJerk(unsigned index, double jerk) override;
  bool IsJntPosWithinLimits(const KDL::JntArray& q, unsigned& index, double tol) override;
  bool IsJntVelWithinLimits(const KDL::JntArray& qd, unsigned& index, double tol) override;
  bool IsJntAccWithinLimits(const KDL::JntArray& qdd, unsigned& index, double tol) override;
  bool IsJntTrqWithinLimits(const KDL::JntArray& trq, unsigned& index, double tol) override;
  std::vector<JointModel>& GetMechUnitJoints() override { return m_joints; }
  std::vector<double>& GetDhParam() override { return m_dh_param; }
  double GetMaxLoad() override { return 0.0; }
  bool IsNearSingularity(const KDL::JntArray&, double) override { return false; }
  bool IsSingular(const KDL::JntArray&) override { return false; }
  KDL::ChainIdSolver_RNE* GetIdSolver() override { return nullptr; }
  ChainDynParamLoad* GetDynParam() override { return nullptr; }
  LinearInverseDynamicSolver* GetIdSolverLinear() override { return nullptr; }
  LinearInverseDynamicSolver* GetIdSolverLinearSelf() override { return nullptr; }
  // No dynamics, hence no gravity load to report: 0 with trq untouched.
  int GetGravityTrq(const KDL::JntArray&, std::vector<int>&, const LoadInertia&) override {
    return 0;
  }
  void SetAverageDynParamEnable(const std::vector<double>&) override {}
  KDL::Vector& GetGravity() override { return m_gravity; }
  RobDimensions& GetRobDimensions() override { return m_dimensions; }
  std::vector<double>& GetLinearDynParam() override { return m_empty_params; }
  std::vector<double>& GetLoadCoefs() override { return m_empty_coefs; }
  // Does nothing: the outputs keep their values.
  int SpeedMonitorTools(const KDL::JntArray&, const KDL::JntArray&, const KDL::Frame&,
                        KDL::FrameVel&, KDL::FrameVel&, KDL::FrameVel&) override {
    return 0;
  }

  std::vector<JointModel> m_joints;
  std::vector<double> m_dh_param;  // stays empty
  KDL::Vector m_gravity;           // stays zero

 private:
  bool Within(const KDL::JntArray& v, const KDL::JntArray& lo, const KDL::JntArray& hi,
              double sign_lo, unsigned& index, double tol) const;

  RobDimensions m_dimensions;  // never filled
  std::vector<double> m_empty_params;
  std::vector<double> m_empty_coefs;
};

}  // namespace Model

#endif  // VARNOS_SIX_AXIS
