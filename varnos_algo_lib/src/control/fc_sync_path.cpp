/*
 * Turns force-control feedback into commanded joint positions, with one path for each control law.
 * Compliance and force tracking check the planned and measured joints, filter the feedback, shift
 * the planned tool pose and solve position IK from the measured joints. Admittance solves joint
 * velocities at the measured joints and integrates them into an offset added to the plan. The
 * filters, the force-tracking integral and the joint offset persist between calls, so each call
 * advances them by one cycle and the reset methods matter when a law is started again. Frames and
 * limits must be set before a call that depends on them.
 */
#include "control/fc_sync_path.h"

#include <cmath>

#include "model/robot_model.h"

namespace Control {

namespace {

constexpr double kWdlsEps = 1e-5;
constexpr int kWdlsMaxIter = 150;

// First-order ramp of state toward in by ratio r; returns the new state.
const KDL::Twist& Ramp(double r, const KDL::Twist& in, KDL::Twist& state) {
  // With r = 0.01, a zero state and a constant input of 1, successive calls give 0.01, then
  // 0.0199. A ratio of 1 passes the input straight through, and 0 freezes the state.
  for (int i = 0; i < 6; ++i) state(i) = r * in(i) + (1.0 - r) * state(i);
  return state;
}

// The same per joint over the first n joints, in place: v becomes the new state.
void RampJoints(double r, unsigned n, KDL::JntArray& state, KDL::JntArray& v) {
  for (unsigned i = 0; i < n; ++i) {
    state(i) = r * v(i) + (1.0 - r) * state(i);
    v(i) = state(i);
  }
}

// The limit is a magnitude and must not be negative, since the sign is taken from v: -0.3 with
// limit 0.1 gives -0.1.
double Clamp(double v, double limit) { return std::fabs(v) > limit ? (v < 0 ? -limit : limit) : v; }

}  // namespace

// The model is dereferenced in the initializer list, so it must not be null, and it must outlive
// this object because the pointer is kept for the later checks and the IK.
FcSyncPath::FcSyncPath(Model::MechUnitModel* model, double cycle_time)
    : m_model(model),
      m_cycleTime(cycle_time),
      m_jointNum(model->GetJointNum()),
      m_fk(model->m_chain) {
  m_wdlsJntWeight = Eigen::MatrixXd::Zero(m_jointNum, m_jointNum);
  m_wdlsCartWeight = Eigen::MatrixXd::Zero(6, 6);
  m_velSolver.reset(new KDL::ChainIkSolverVel_wdls(model->m_chain, kWdlsEps, kWdlsMaxIter));
  const double js[6] = {1, 1, 1, 0.1, 0.1, 0.1};
  const double ts[6] = {0.3, 0.3, 0.3, 1, 1, 1};
  for (unsigned i = 0; i < m_jointNum; ++i) m_wdlsJntWeight(i, i) = i < 6 ? js[i] : 1.0;
  for (int i = 0; i < 6; ++i) m_wdlsCartWeight(i, i) = ts[i];
  m_velSolver->setLambda(m_wdlsLambda);
  m_velSolver->setWeightJS(m_wdlsJntWeight);
  m_velSolver->setWeightTS(m_wdlsCartWeight);
  // The cycle methods index these arrays up to m_jointNum without checking, so each one needs its
  // size before the first call.
  for (KDL::JntArray* a : {&m_admJntOffset, &m_admJntVel, &m_admJntVelTrans, &m_admJntVelRot,
                           &m_admJntVelLimit, &m_admJntVelRamp, &m_admJntPosRamp}) {
    a->resize(m_jointNum);
    KDL::SetToZero(*a);
  }
  for (unsigned i = 0; i < m_jointNum; ++i) m_admJntVelLimit(i) = kTenDeg;
}

void FcSyncPath::ResetCompliant() { m_compliantPosRamp = KDL::Twist::Zero(); }

// Clearing the offset drops the accumulated correction at once: the next command is the planned
// position plus a single cycle's step. Resetting while the offset is large therefore makes the
// command jump.
void FcSyncPath::ResetAdmittance() {
  m_admVelRamp = KDL::Twist::Zero();
  KDL::SetToZero(m_admJntVelRamp);
  KDL::SetToZero(m_admJntOffset);
  KDL::SetToZero(m_admJntVel);
}

void FcSyncPath::ResetForceTrack() {
  m_ftVelFbInteg = KDL::Twist::Zero();
  m_ftPosRamp = KDL::Twist::Zero();
}

// Needs one limit per joint; a list of another length is refused and the old limits stay in force.
bool FcSyncPath::SetAdmittanceJntVelLimit(const std::vector<double>& limits) {
  if (limits.size() != m_jointNum) return false;
  for (unsigned i = 0; i < m_jointNum; ++i) m_admJntVelLimit(i) = limits[i];
  return true;
}

bool FcSyncPath::SetForceTrackVelFbLimit(const std::vector<double>& limits) {
  if (limits.size() != 6) return false;
  for (int i = 0; i < 6; ++i) m_ftVelFbLimit[i] = limits[i];
  return true;
}

bool FcSyncPath::SetVelFbIntegLimitForceTrack(const std::vector<double>& limits) {
  if (limits.size() != 6) return false;
  for (int i = 0; i < 6; ++i) m_ftVelFbIntegLimit[i] = limits[i];
  return true;
}

bool FcSyncPath::SetAdmittanceWDLSJntWeight(std::vector<double> weights) {
  if (weights.size() != m_jointNum) return false;
  for (unsigned i = 0; i < m_jointNum; ++i) m_wdlsJntWeight(i, i) = weights[i];
  m_velSolver->setWeightJS(m_wdlsJntWeight);
  return true;
}

bool FcSyncPath::SetAdmittanceWDLSCartWeight(std::vector<double> weights) {
  if (weights.size() != 6) return false;
  for (int i = 0; i < 6; ++i) m_wdlsCartWeight(i, i) = weights[i];
  m_velSolver->setWeightTS(m_wdlsCartWeight);
  return true;
}

void FcSyncPath::SetWdlsLambda(double lambda) {
  m_wdlsLambda = lambda;
  m_velSolver->setLambda(lambda);
}

// At the default ratio of 0.0001 a constant input reaches about 63 % of its value after 10000
// cycles.
void FcSyncPath::RampPosFbCompliant(const KDL::Twist& in, KDL::Twist& out) {
  out = Ramp(m_compliantPosRampRatio, in, m_compliantPosRamp);
}

void FcSyncPath::RampVelFbAdmittance(const KDL::Twist& in, KDL::Twist& out) {
  out = Ramp(m_admVelRampRatio, in, m_admVelRamp);
}

void FcSyncPath::RampJntVelAdmittance(KDL::JntArray& v) {
  RampJoints(m_admJntVelRampRatio, m_jointNum, m_admJntVelRamp, v);
}

void FcSyncPath::RampJntPosAdmittance(KDL::JntArray& v) {
  RampJoints(m_admJntPosRampRatio, m_jointNum, m_admJntPosRamp, v);
}

void FcSyncPath::RampPosFbForceTrack(const KDL::Twist& in, KDL::Twist& out) {
  out = Ramp(m_ftPosRampRatio, in, m_ftPosRamp);
}

// The caller may pass the same twist as in and out, because out is assigned after the whole input
// has been read.
void FcSyncPath::RampVelFbForceTrack(const KDL::Twist& in, KDL::Twist& out) {
  out = Ramp(m_ftVelRampRatio, in, m_ftVelRamp);
}

void FcSyncPath::RampPosRefMove(const KDL::Twist& in) { Ramp(m_refMoveRampRatio, in, m_refMoveRamp); }

// Each joint is clamped on its own, so when one saturates the ratio between joints changes, and
// with it the direction of the resulting tool motion.
void FcSyncPath::LimitJntVelFbAdmittance(KDL::JntArray& v) {
  for (unsigned i = 0; i < m_jointNum; ++i) v(i) = Clamp(v(i), m_admJntVelLimit(i));
}

void FcSyncPath::LimitVelFbForceTrack(KDL::Twist& v) {
  for (int i = 0; i < 6; ++i) v(i) = Clamp(v(i), m_ftVelFbLimit[i]);
}

void FcSyncPath::LimitVelFbIntegForceTrack() {
  for (int i = 0; i < 6; ++i) m_ftVelFbInteg(i) = Clamp(m_ftVelFbInteg(i), m_ftVelFbIntegLimit[i]);
}

// The plan is tested before the measurement, so if both fail the planned code is returned.
int FcSyncPath::CheckInputs(const KDL::JntArray& q_planned, const KDL::JntArray& q_measured) {
  if (m_model->IsNearSingularity(q_planned, m_singularityEps)) return FC_SYNC_PLANNED_SINGULAR;
  if (!m_model->IsJntPosWithinLimits(q_planned, m_limitJointIndex, m_jointLimitMargin)) {
    return FC_SYNC_PLANNED_LIMIT;
  }
  if (m_model->IsNearSingularity(q_measured, m_singularityEps)) return FC_SYNC_MEASURED_SINGULAR;
  if (!m_model->IsJntPosWithinLimits(q_measured, m_limitJointIndex, m_jointLimitMargin)) {
    return FC_SYNC_MEASURED_LIMIT;
  }
  return FC_SYNC_OK;
}

int FcSyncPath::CheckCommand(const KDL::JntArray& q_command, bool singular_too) {
  if (singular_too && m_model->IsNearSingularity(q_command, m_singularityEps)) {
    return FC_SYNC_COMMAND_SINGULAR;
  }
  if (!m_model->IsJntPosWithinLimits(q_command, m_limitJointIndex, m_jointLimitMargin)) {
    return FC_SYNC_COMMAND_LIMIT;
  }
  return FC_SYNC_OK;
}

void FcSyncPath::ToolToWobj(const KDL::JntArray& q_measured, KDL::Twist& d) {
  if (m_fcFrame != FC_FRAME_TOOL) return;
  KDL::Frame base_T_flange;
  m_fk.JntToCart(q_measured, base_T_flange, -1);
  // Just the rotations are chained, because the feedback is a pair of free vectors and the offset
  // between the frames must not enter.
  const KDL::Rotation r = m_wobjFrame.M.Inverse() * m_worldToBase.M * base_T_flange.M * m_toolFrame.M;
  d.vel = r * d.vel;
  d.rot = r * d.rot;
}

void FcSyncPath::CorrectPose(const KDL::JntArray& q_planned, const KDL::Twist& d, const KDL::Twist& m,
                             bool force_track_rule, const KDL::JntArray& q_measured,
                             KDL::JntArray& q_command) {
  KDL::Frame base_T_flange;
  m_fk.JntToCart(q_planned, base_T_flange, -1);
  const KDL::Frame wobj_T_tool = m_wobjFrame.Inverse() * m_worldToBase * base_T_flange * m_toolFrame;
  const KDL::Vector p = wobj_T_tool.p + d.vel + m.vel;
  KDL::Rotation r;
  // The two rules differ once the tool is turned. With a planned yaw of 90 degrees and a
  // correction of 0.1 about x, multiplying from the left tilts about the work object's x axis,
  // while adding to the roll angle tilts about its y axis.
  if (force_track_rule) {
    r = KDL::Rotation::RPY(d.rot.x() + m.rot.x(), d.rot.y() + m.rot.y(), d.rot.z() + m.rot.z()) *
        wobj_T_tool.M;
  } else {
    double roll, pitch, yaw;
    wobj_T_tool.M.GetRPY(roll, pitch, yaw);
    r = KDL::Rotation::RPY(roll + d.rot.x() + m.rot.x(), pitch + d.rot.y() + m.rot.y(),
                           yaw + d.rot.z() + m.rot.z());
  }
  // Undoes the chain used for wobj_T_tool, factor by factor, to get back to the flange in base
  // axes; a zero correction reproduces the planned flange pose.
  const KDL::Frame target =
      m_worldToBase.Inverse() * m_wobjFrame * KDL::Frame(r, p) * m_toolFrame.Inverse();
  // The status is not used: the checks on the command judge the result.
  if (m_model->m_ik_pos_solver) m_model->m_ik_pos_solver->CartToJnt(q_measured, target, q_command);
}

int FcSyncPath::SyncPathCompliant(const KDL::JntArray& q_planned, const KDL::Twist& ref_move,
                                  const KDL::Twist& pos_feedback, const KDL::JntArray& q_measured,
                                  KDL::JntArray& q_command) {
  m_syncResult = CheckInputs(q_planned, q_measured);
  // Leaving here keeps q_command and the filter state untouched.
  if (m_syncResult != FC_SYNC_OK) return m_syncResult;
  KDL::Twist d;
  RampPosFbCompliant(pos_feedback, d);
  // Rotating after the ramp keeps the filter state in the axes of the incoming feedback; otherwise
  // old and new values would be mixed across different tool orientations.
  ToolToWobj(q_measured, d);
  const KDL::Twist m = m_refMoveFrame.M * ref_move;
  CorrectPose(q_planned, d, m, false, q_measured, q_command);
  // The IK may already have written q_command when this check fails, so the caller has to test the
  // returned code before using it.
  m_syncResult = CheckCommand(q_command, true);
  return m_syncResult;
}

int FcSyncPath::SyncPathForceTrack(const KDL::JntArray& q_planned, const KDL::Twist& ref_move,
                                   const KDL::Twist& pos_feedback, const KDL::Twist& vel_feedback,
                                   const KDL::JntArray& q_measured, KDL::JntArray& q_command) {
  m_syncResult = CheckInputs(q_planned, q_measured);
  if (m_syncResult != FC_SYNC_OK) return m_syncResult;
  KDL::Twist v = vel_feedback;
  // Limiting comes before integration, so one large sample adds a bounded step: 0.5 on a linear
  // axis is cut to the default 0.1, which adds 0.0001 at a cycle time of 0.001.
  LimitVelFbForceTrack(v);
  RampVelFbForceTrack(v, v);
  for (int i = 0; i < 6; ++i) m_ftVelFbInteg(i) += v(i) * m_cycleTime;
  // Clamping the stored integral itself, not a copy, stops windup: when the feedback changes sign,
  // the correction starts to shrink in that cycle.
  LimitVelFbIntegForceTrack();
  KDL::Twist d;
  RampPosFbForceTrack(pos_feedback + m_ftVelFbInteg, d);
  ToolToWobj(q_measured, d);
  RampPosRefMove(ref_move);
  const KDL::Twist m = m_refMoveFrame.M * m_refMoveRamp;
  CorrectPose(q_planned, d, m, true, q_measured, q_command);
  m_syncResult = CheckCommand(q_command, true);
  return m_syncResult;
}

void FcSyncPath::SolveVel(const KDL::JntArray& q, const KDL::Twist& v, KDL::JntArray& out,
                          bool translation) {
  // Each solve weighs the part it solves for: joints 1-3 and the linear rows for the
  // translation, the wrist and the angular rows for the rotation.
  const double js_t[6] = {1, 1, 1, 0.01, 0.01, 0.01}, ts_t[6] = {0.3, 0.3, 0.3, 1, 1, 1};
  const double js_r[6] = {0.01, 0.01, 0.01, 1, 1, 1}, ts_r[6] = {1, 1, 1, 0.3, 0.3, 0.3};
  // Both solves of a cycle share one solver, so the weights are rewritten for each. Joints past
  // the sixth keep the weight they had.
  for (unsigned i = 0; i < m_jointNum && i < 6; ++i) m_wdlsJntWeight(i, i) = translation ? js_t[i] : js_r[i];
  for (int i = 0; i < 6; ++i) m_wdlsCartWeight(i, i) = translation ? ts_t[i] : ts_r[i];
  m_velSolver->setWeightJS(m_wdlsJntWeight);
  m_velSolver->setWeightTS(m_wdlsCartWeight);
  m_velSolver->CartToJnt(q, v, out);
  const unsigned third = 2;
  // Below the bound, a solution that drives the third joint further down is discarded for all
  // joints. At q = -1.25, a velocity of -0.02 there zeroes the whole output, while +0.02 is kept
  // so the arm can move back out. The translation and rotation solves are judged separately.
  if (m_jointNum > third && q(third) < kThirdJointMin && out(third) < 0.0) KDL::SetToZero(out);
}

int FcSyncPath::SyncPathAdmittance(const KDL::JntArray& q_planned, const KDL::Twist& vel_feedback,
                                   const KDL::JntArray& q_measured, KDL::JntArray& q_command) {
  KDL::Twist t;
  RampVelFbAdmittance(vel_feedback, t);
  SolveVel(q_measured, KDL::Twist(t.vel, KDL::Vector::Zero()), m_admJntVelTrans, true);
  SolveVel(q_measured, KDL::Twist(KDL::Vector::Zero(), t.rot), m_admJntVelRot, false);
  for (unsigned j = 0; j < m_jointNum; ++j) m_admJntVel(j) = m_admJntVelTrans(j) + m_admJntVelRot(j);
  // The limit acts on the sum of both parts, since each could be within bounds while the sum is
  // not. For a ramp ratio between 0 and 1 the ramped velocity then stays within the limit too.
  LimitJntVelFbAdmittance(m_admJntVel);
  RampJntVelAdmittance(m_admJntVel);
  for (unsigned j = 0; j < m_jointNum; ++j) m_admJntOffset(j) += m_admJntVel(j) * m_cycleTime;
  RampJntPosAdmittance(m_admJntOffset);
  for (unsigned j = 0; j < m_jointNum; ++j) q_command(j) = q_planned(j) + m_admJntOffset(j);
  m_syncResult = CheckCommand(q_command, false);
  return m_syncResult;
}

}  // namespace Control
