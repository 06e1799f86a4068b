/*
 * Finds the joint target for a tool axis set straight up or down by trying turn angles about that
 * axis and keeping the solution nearest the current joints. GetTargetTunePose stores the type and
 * starts SearchBestPose, which calls GetEndPose once per angle. The type travels through
 * m_tune_type, so it must be set before either of the other two is called directly.
 */
#include "model/pose_tune_solver.h"

#include <cmath>
#include <iostream>

namespace {

constexpr double kOneDegree = 0.017453292519943295;  // [rad]

// R0 of each tuning type (rows), and the axis of the turn: 0 X, 1 Y, 2 Z.
struct TuneType {
  double r0[9];
  int axis;
};
const TuneType kTuneTypes[7] = {
    {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, 2},  // 1 flange Z down, flange origin kept
    {{0, 0, 1, 0, 1, 0, -1, 0, 0}, 0},   // 2 tool X down
    {{0, 0, 1, 0, -1, 0, 1, 0, 0}, 0},   // 3 tool X up
    {{0, 0, 1, -1, 0, 0, 0, -1, 0}, 1},  // 4 tool Y down
    {{0, 0, 1, 1, 0, 0, 0, 1, 0}, 1},    // 5 tool Y up
    {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, 2},  // 6 tool Z down
    {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 2},    // 7 tool Z up
};

}  // namespace

PoseTuneSolver::PoseTuneSolver(Model::MechUnitModel* model, const KDL::Frame& tool,
                               const KDL::Frame& base)
    : m_robot_model(model),
      m_joint_num(model ? static_cast<int>(model->GetJointNum()) : 0),
      m_tool_frame(tool),
      m_base_frame(base),
      m_tune_type(1) {}

int PoseTuneSolver::GetEndPose(const KDL::JntArray& q_cur, double angle, KDL::JntArray& q_target) {
  if (!m_robot_model || !m_robot_model->m_ik_pos_solver) return -1;
  KDL::Frame flange;
  m_robot_model->GetThreadSolvers().fk_pos.JntToCart(q_cur, flange, -1);
  const KDL::Frame W = m_base_frame * flange;
  const KDL::Frame T = W * m_tool_frame;
  // The check must come before the table lookup, since type 1 maps to row 0 and type 7 to row 6.
  if (m_tune_type < kTuneTypeMin || m_tune_type > kTuneTypeMax) {
    std::cout << "Wrong tune_type!!!" << std::endl;
    return kWrongTuneType;
  }
  const TuneType& t = kTuneTypes[m_tune_type - 1];
  const double* r = t.r0;
  const KDL::Rotation R0(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
  const KDL::Rotation turn = t.axis == 0   ? KDL::Rotation::RotX(angle)
                             : t.axis == 1 ? KDL::Rotation::RotY(angle)
                                           : KDL::Rotation::RotZ(angle);
  // Multiplying on the right turns about the frame's own axis, so that axis keeps its direction.
  // For type 2 the first column of R0 is (0, 0, -1), and RotX leaves this column unchanged at any
  // angle.
  const KDL::Rotation R = R0 * turn;
  // G is the flange target in the reference frame. Type 1 orients the flange itself about its
  // present origin; the others orient the tool at its present tip, and the inverse tool frame
  // leads back to the flange.
  const KDL::Frame G = m_tune_type == 1 ? KDL::Frame(R, W.p) : KDL::Frame(R, T.p) * m_tool_frame.Inverse();
  // The position solver works in the unit's base, so the base placement is taken out again.
  const KDL::Frame H = m_base_frame.Inverse() * G;
  return m_robot_model->m_ik_pos_solver->CartToJnt(q_cur, H, q_target);
}

double PoseTuneSolver::JntArrayDistance(KDL::JntArray a, KDL::JntArray b) {
  double sum = 0.0;
  const unsigned n = static_cast<unsigned>(m_joint_num);
  for (unsigned i = 0; i < n && i < a.rows() && i < b.rows(); ++i) {
    const double d = b(i) - a(i);
    sum += d * d;
  }
  return std::sqrt(sum);
}

int PoseTuneSolver::SearchBestPose(const KDL::JntArray& q_cur, KDL::JntArray& q_best, double step) {
  // A step of 0 (or NaN) would make the number of angles unbounded.
  if (!(step > 0.0) || !std::isfinite(step)) return -1;
  // A step of 2 rad gives floor(3.14) = 3 angles: 0, 2 and 4. A step larger than a full turn gives
  // 0 and is refused below.
  const double count = std::floor((M_PI + M_PI) / step);
  if (count <= 0.0) return -1;
  const long n = static_cast<long>(count);
  KDL::JntArray work(static_cast<unsigned>(m_joint_num));
  bool found = false;
  double best_dist = 0.0;
  for (long i = 0; i < n; ++i) {
    if (GetEndPose(q_cur, static_cast<double>(i) * step, work) != 0) continue;
    const double dist = JntArrayDistance(q_cur, work);
    // The strict comparison keeps the smaller angle on a tie. Without any solution q_best is left
    // untouched.
    if (!found || dist < best_dist) {
      q_best = work;
      best_dist = dist;
      found = true;
    }
  }
  return found ? 0 : -1;
}

int PoseTuneSolver::GetTargetTunePose(int tune_type, const KDL::JntArray& q_cur,
                                      KDL::JntArray& q_target) {
  m_tune_type = tune_type;
  const int r = SearchBestPose(q_cur, q_target, kOneDegree);
  std::cout << (r == 0 ? "computation of IkSolverPos succeeded !" : "computation of IkSolverPos failed !!!")
            << std::endl;
  return r;
}
