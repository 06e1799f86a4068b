#pragma once

// Force-controlled path synchronisation: turns the Cartesian feedback of the active law
// into the joint positions commanded in place of the planned ones. Compliance and force
// tracking shift the planned tool pose (work-object axes) and solve the analytic position
// IK; admittance integrates a WDLS velocity solution into a joint offset. Requires a
// six-joint unit. One call per control cycle on the force-control thread; everything is
// sized in the constructor.

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolvervel_wdls.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "control/fc_records.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Results of a synchronisation: odd codes are singularities, even codes joint limits.
enum FcSyncResult : int {
  FC_SYNC_OK = 0,
  FC_SYNC_MEASURED_SINGULAR = 1,
  FC_SYNC_MEASURED_LIMIT = 2,
  FC_SYNC_PLANNED_SINGULAR = 3,
  FC_SYNC_PLANNED_LIMIT = 4,
  FC_SYNC_COMMAND_SINGULAR = 5,
  FC_SYNC_COMMAND_LIMIT = 6,
};

class FcSyncPath {
 public:
  static constexpr double kFiveDeg = 0.08726646259971647;
  static constexpr double kTenDeg = 0.17453292519943295;
  static constexpr double kThirdJointMin = -1.2217304763960306;  // -70 deg

  FcSyncPath(Model::MechUnitModel* model, double cycle_time);
  FcSyncPath(const FcSyncPath&) = delete;
  FcSyncPath& operator=(const FcSyncPath&) = delete;

  int SyncPathCompliant(const KDL::JntArray& q_planned, const KDL::Twist& ref_move,
                        const KDL::Twist& pos_feedback, const KDL::JntArray& q_measured,
                        KDL::JntArray& q_command);
  int SyncPathAdmittance(const KDL::JntArray& q_planned, const KDL::Twist& vel_feedback,
                         const KDL::JntArray& q_measured, KDL::JntArray& q_command);
  int SyncPathForceTrack(const KDL::JntArray& q_planned, const KDL::Twist& ref_move,
                         const KDL::Twist& pos_feedback, const KDL::Twist& vel_feedback,
                         const KDL::JntArray& q_measured, KDL::JntArray& q_command);

  void ResetCompliant();
  void ResetAdmittance();
  void ResetForceTrack();

  bool SetAdmittanceJntVelLimit(const std::vector<double>& limits);
  bool SetForceTrackVelFbLimit(const std::vector<double>& limits);
  bool SetVelFbIntegLimitForceTrack(const std::vector<double>& limits);
  bool SetAdmittanceWDLSJntWeight(std::vector<double> weights);
  bool SetAdmittanceWDLSCartWeight(std::vector<double> weights);
  void SetRampCartPosForceControl(double r) { m_ftPosRampRatio = r; }
  void SetRampCartVelForceControl(double r) { m_ftVelRampRatio = r; }
  void SetRampPosRefMoveForceTrack(double r) { m_refMoveRampRatio = r; }
  void SetCompliantPosRampRatio(double r) { m_compliantPosRampRatio = r; }
  void SetAdmVelRampRatio(double r) { m_admVelRampRatio = r; }
  void SetAdmJntVelRampRatio(double r) { m_admJntVelRampRatio = r; }
  // Damping of the WDLS solver; handed to the solver at once.
  void SetWdlsLambda(double lambda);

  void RampPosFbCompliant(const KDL::Twist& in, KDL::Twist& out);
  void RampVelFbAdmittance(const KDL::Twist& in, KDL::Twist& out);
  void RampJntVelAdmittance(KDL::JntArray& v);
  void RampJntPosAdmittance(KDL::JntArray& v);
  void RampPosFbForceTrack(const KDL::Twist& in, KDL::Twist& out);
  void RampVelFbForceTrack(const KDL::Twist& in, KDL::Twist& out);
  void RampPosRefMove(const KDL::Twist& in);
  void LimitJntVelFbAdmittance(KDL::JntArray& v);
  void LimitVelFbForceTrack(KDL::Twist& v);
  void LimitVelFbIntegForceTrack();

  // Frames written by the facade.
  FcFrame m_fcFrame = FC_FRAME_WOBJ;
  KDL::Frame m_worldToBase;
  KDL::Frame m_wobjFrame;
  KDL::Frame m_toolFrame;
  KDL::Frame m_refMoveFrame;  // only its rotation is used

  double m_singularityEps = kFiveDeg;
  double m_jointLimitMargin = kFiveDeg;
  int m_syncResult = FC_SYNC_OK;
  unsigned int m_limitJointIndex = 0;

  const KDL::Twist& GetFtVelFbInteg() const { return m_ftVelFbInteg; }
  const KDL::JntArray& GetAdmJntOffset() const { return m_admJntOffset; }

 private:
  // The four checks on planned and measured joints; 0 or the first code.
  int CheckInputs(const KDL::JntArray& q_planned, const KDL::JntArray& q_measured);
  int CheckCommand(const KDL::JntArray& q_command, bool singular_too);
  // Rotates feedback computed in tool axes into work-object axes (tool force frame only).
  void ToolToWobj(const KDL::JntArray& q_measured, KDL::Twist& d);
  // P1..P6: shift the planned pose by d (+ m) and solve the IK into q_command.
  void CorrectPose(const KDL::JntArray& q_planned, const KDL::Twist& d, const KDL::Twist& m,
                   bool force_track_rule, const KDL::JntArray& q_measured,
                   KDL::JntArray& q_command);
  void SolveVel(const KDL::JntArray& q, const KDL::Twist& v, KDL::JntArray& out, bool translation);

  Model::MechUnitModel* m_model;
  double m_cycleTime;
  unsigned int m_jointNum;
  KDL::ChainFkSolverPos_recursive m_fk;

  KDL::Twist m_compliantPosRamp = KDL::Twist::Zero();
  double m_compliantPosRampRatio = 0.0001;

  double m_wdlsLambda = 10.0;
  Eigen::MatrixXd m_wdlsJntWeight;
  Eigen::MatrixXd m_wdlsCartWeight;
  std::unique_ptr<KDL::ChainIkSolverVel_wdls> m_velSolver;
  KDL::Twist m_admVelRamp = KDL::Twist::Zero();
  double m_admVelRampRatio = 0.01;
  KDL::JntArray m_admJntOffset;
  KDL::JntArray m_admJntVel;
  KDL::JntArray m_admJntVelTrans;
  KDL::JntArray m_admJntVelRot;
  KDL::JntArray m_admJntVelLimit;
  double m_admJntVelRampRatio = 0.01;
  double m_admJntPosRampRatio = 1.0;
  KDL::JntArray m_admJntVelRamp;
  KDL::JntArray m_admJntPosRamp;

  KDL::Twist m_ftVelFbInteg = KDL::Twist::Zero();
  double m_ftVelFbIntegLimit[6] = {0.1, 0.1, 0.1, 0.2, 0.2, 0.2};
  double m_ftVelFbLimit[6] = {0.1, 0.1, 0.1, 0.2, 0.2, 0.2};
  double m_ftPosRampRatio = 1.0;
  double m_ftVelRampRatio = 1.0;
  KDL::Twist m_ftPosRamp = KDL::Twist::Zero();
  KDL::Twist m_ftVelRamp = KDL::Twist::Zero();
  KDL::Twist m_refMoveRamp = KDL::Twist::Zero();
  double m_refMoveRampRatio = 1.0;
};

}  // namespace Control
