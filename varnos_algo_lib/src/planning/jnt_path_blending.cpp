/*
 * Joins two joint lines by a curve that fades out the motion along the first while fading in the
 * second. The constructor picks the fractions, then Arclength integrates the curve's speed over x
 * and fills the spline that turns a length s back into x. The evaluators by s look x up there and
 * combine both lines. The second path has to start where the first ends, since its start is
 * subtracted once from the summed positions.
 */
#include "planning/jnt_path_blending.h"

#include <algorithm>
#include <cmath>

namespace Planning {

namespace {

constexpr double kMaxStartPortion = 0.4;  // the blend starts at >= 60 % of the first path
constexpr double kMinJointDistance = 1e-10;
constexpr int kArcSteps = 60;

// Rises from 0 to 1 with zero slope at both ends, so DDS1 and DDS2 vanish where the blend meets
// the lines.
double H(double x) { return x * x * (3.0 - 2.0 * x); }

double JointDistance(JntPath* p, double sa, double sb, KDL::JntArray& a, KDL::JntArray& b) {
  p->Pos(sa, a);
  p->Pos(sb, b);
  return (b.data - a.data).norm();
}

}  // namespace

JntPathBlendingNew::JntPathBlendingNew(JntPath* path1, JntPath* path2, const SlipData& zone)
    : m_path1(path1), m_path2(path2), m_slip_data(zone) {
  m_path_type = JNT_PATH_BLENDING;
  m_joint_count = path1 ? path1->m_joint_count : 0;
  m_mech_unit_index = path1 ? static_cast<uint32_t>(path1->GetMechUnitIndex()) : 0;
  // Sized here because the line's GetPathMappings never resizes q and dq.
  for (KDL::JntArray* a : {&m_q0, &m_q1, &m_q2, &m_dq1, &m_dq2, &m_ddq1, &m_ddq2, &m_dqdx,
                           &m_ddqdx, &m_tmp, &m_out_q, &m_out_dq, &m_out_ddq}) {
    a->resize(m_joint_count);
  }
  m_max_end_fraction = 0.4;
  m_path_length = 0.0;
  if (!path1 || !path2 || path1->m_path_type != JNT_PATH_LINE ||
      path2->m_path_type != JNT_PATH_LINE || path2->m_joint_count != m_joint_count) {
    return;
  }
  m_l1 = path1->m_path_length;
  m_l2 = path2->m_path_length;
  const double l = m_slip_data.percent > 1.0 ? 0.5 : m_slip_data.percent / 2.0;
  // A percent of 0.5 gives l = 0.25 and f1 = 0.75; from 0.8 upwards f1 stays at 0.6.
  double f1 = l > kMaxStartPortion ? 1.0 - kMaxStartPortion : 1.0 - l;
  const double d = JointDistance(path1, f1 * m_l1, m_l1, m_q1, m_q2);
  const double t = JointDistance(path2, 0.0, m_l2, m_q1, m_q2);
  // The negated comparisons also turn away NaN; a percent of 0 ends here too, with d = 0.
  if (!(d > kMinJointDistance) || !(t > kMinJointDistance)) return;
  double f2;
  if (d > m_max_end_fraction * t) {
    f2 = m_max_end_fraction;
    // Shortens the first side to match, so both sides cover the same joint-space distance and
    // |dq/dx| is equal at both ends. With f1 = 0.75, d = 0.5 and t = 1, f1 becomes 1 - 0.25 * 0.4
    // / 0.5 = 0.8.
    f1 = 1.0 - (1.0 - f1) * m_max_end_fraction * t / d;
  } else {
    f2 = d / t;
  }
  m_start_fraction = f1;
  m_end_fraction = f2;
  m_d = m_l1 * (1.0 - f1);
  m_f = f2 * m_l2;
  // Must precede Arclength, which returns 0 while the blend is not valid.
  m_valid = true;
  m_path_length = Arclength();
}

double JntPathBlendingNew::S1(double x) const {
  // Integral of DS1: at x = 1 the bracket is 0.5, so S1 runs from f1 * L1 to exactly D further,
  // the path's end.
  return m_start_fraction * m_l1 + 2.0 * m_d * (x - x * x * x + x * x * x * x / 2.0);
}
double JntPathBlendingNew::DS1(double x) const { return 2.0 * m_d * (1.0 - H(x)); }
double JntPathBlendingNew::DDS1(double x) const { return -12.0 * m_d * x * (1.0 - x); }
double JntPathBlendingNew::S2(double x) const { return m_f * (2.0 * x * x * x - x * x * x * x); }
double JntPathBlendingNew::DS2(double x) const { return 2.0 * m_f * H(x); }
double JntPathBlendingNew::DDS2(double x) const { return 12.0 * m_f * x * (1.0 - x); }

double JntPathBlendingNew::Sigma(double x) {
  if (x == 0.0) {
    m_path1->Vel(S1(0.0), DS1(0.0), m_dq1);
    return m_dq1.data.norm();
  }
  VelParam(x, 1.0, m_tmp);
  return m_tmp.data.norm();
}

double JntPathBlendingNew::Arclength() {
  m_spline.clear();
  if (!m_valid) return 0.0;
  m_spline.addPointAndCompute(0.0, 0.0, 1.0 / Sigma(0.0));
  double x = 0.0;
  double s = 0.0;
  for (int k = 0; k < kArcSteps; ++k) {
    // Finer steps in the middle, where H is steepest; 0.4 + 0.2 + 0.4 covers x up to 1.
    const double h = (k >= 20 && k < 40) ? 0.01 : 0.02;
    const double xm = x + h / 2.0;
    const double xe = xm + h / 2.0;
    s += h / 6.0 * (Sigma(x) + 4.0 * Sigma(xm) + Sigma(xe));
    // The knot's slope is dx/ds, the inverse of |dq/dx|.
    m_spline.addPointAndCompute(s, xe, 1.0 / Sigma(xe));
    x = xe;
  }
  return s;
}

double JntPathBlendingNew::integrate_length(double x0, double x1, int n) {
  if (n < 1 || !m_valid) return 0.0;
  const double w = (x1 - x0) / n;
  double sum = Sigma(x0) + Sigma(x1);
  for (int i = 0; i < n; ++i) sum += 4.0 * Sigma(x0 + i * w + w / 2.0);
  // Inner borders belong to two intervals: n = 2 gives the weights 1, 4, 2, 4, 1.
  for (int i = 1; i < n; ++i) sum += 2.0 * Sigma(x0 + i * w);
  return w / 6.0 * sum;
}

void JntPathBlendingNew::PosParam(double x, KDL::JntArray& q) {
  if (q.rows() != m_joint_count) q.resize(m_joint_count);
  if (!m_valid) {
    if (m_path1) m_path1->Pos(m_path1->m_path_length, q);
    return;
  }
  m_path1->Pos(S1(x), m_q1);
  m_path2->Pos(S2(x), m_q2);
  m_path2->Pos(0.0, m_q0);
  q.data = m_q1.data + m_q2.data - m_q0.data;
}

void JntPathBlendingNew::VelParam(double x, double xd, KDL::JntArray& qd) {
  if (qd.rows() != m_joint_count) qd.resize(m_joint_count);
  if (!m_valid) {
    qd.data.setZero();
    return;
  }
  m_path1->Vel(S1(x), DS1(x), m_dq1);
  m_path2->Vel(S2(x), DS2(x), m_dq2);
  qd.data = xd * (m_dq1.data + m_dq2.data);
}

int JntPathBlendingNew::Pos(double s, KDL::JntArray& q) {
  const double x = m_valid ? std::clamp(m_spline.pos(s), 0.0, 1.0) : 1.0;
  PosParam(x, q);
  return 0;
}

int JntPathBlendingNew::GetPathMappings(double s, KDL::JntArray& q, KDL::JntArray& dq,
                                        KDL::JntArray& ddq) {
  for (KDL::JntArray* a : {&q, &dq, &ddq}) {
    if (a->rows() != m_joint_count) a->resize(m_joint_count);
  }
  if (!m_valid) {
    PosParam(1.0, q);
    dq.data.setZero();
    ddq.data.setZero();
    return 0;
  }
  const double x = m_spline.pos(s);
  const double xp = m_spline.vel(s);
  const double xpp = m_spline.acc(s);
  m_path1->GetPathMappings(S1(x), m_q1, m_dq1, m_ddq1);
  m_path2->GetPathMappings(S2(x), m_q2, m_dq2, m_ddq2);
  m_path2->Pos(0.0, m_q0);
  const double ds1 = DS1(x), ds2 = DS2(x);
  q.data = m_q1.data + m_q2.data - m_q0.data;
  m_dqdx.data = ds1 * m_dq1.data + ds2 * m_dq2.data;
  // Chain rule for path(S(x)); on lines the second derivatives are zero, so only the DDS terms
  // remain.
  m_ddqdx.data = ds1 * ds1 * m_ddq1.data + DDS1(x) * m_dq1.data + ds2 * ds2 * m_ddq2.data +
                 DDS2(x) * m_dq2.data;
  dq.data = xp * m_dqdx.data;
  // Chain rule again, now through x(s), which turns derivatives by x into derivatives by length.
  ddq.data = xp * xp * m_ddqdx.data + xpp * m_dqdx.data;
  return 0;
}

int JntPathBlendingNew::Vel(double s, double sd, KDL::JntArray& qd) {
  GetPathMappings(s, m_out_q, qd, m_out_ddq);
  qd.data *= sd;
  return 0;
}

int JntPathBlendingNew::Acc(double s, double sd, double sdd, KDL::JntArray& qdd) {
  GetPathMappings(s, m_out_q, m_out_dq, qdd);
  // On the right-hand side qdd still holds the second derivative by s.
  qdd.data = sd * sd * qdd.data + sdd * m_out_dq.data;
  return 0;
}

}  // namespace Planning
