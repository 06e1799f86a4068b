/*
 * Evaluates straight joint-space moves. SetStartEnd divides the joint differences by the leading
 * joint's travel, and the evaluators then multiply that constant direction by s or by its time
 * derivatives. Until SetStartEnd has stored a direction, its row count differs from that of a unit
 * with joints; the evaluators read this as unset and give zero derivatives.
 */
#include "planning/jnt_path.h"

#include <algorithm>
#include <cmath>

namespace Planning {

JntPathLine::JntPathLine(unsigned int joint_count, unsigned int mech_unit_index)
    : m_start(joint_count), m_end(joint_count) {
  m_joint_count = joint_count;
  m_mech_unit_index = mech_unit_index;
  m_path_type = JNT_PATH_LINE;
}

bool JntPathLine::SetStartEnd(const KDL::JntArray& start, const KDL::JntArray& end, int axis) {
  if (start.rows() != m_joint_count || end.rows() != m_joint_count) return false;
  // An axis beyond the unit's joints is taken as "not given".
  if (axis >= static_cast<int>(m_joint_count)) axis = -1;
  m_start = start;
  m_end = end;
  m_direction.resize(m_joint_count);
  m_direction.data = end.data - start.data;
  int lead = axis;
  if (lead < 0) {
    lead = 0;
    for (unsigned int i = 1; i < m_joint_count; ++i) {
      if (std::fabs(m_direction(i)) > std::fabs(m_direction(lead))) lead = static_cast<int>(i);
    }
  }
  m_axis = lead;
  m_path_length = m_joint_count > 0 ? std::fabs(m_direction(lead)) : 0.0;
  if (m_path_length < kMinTravel) {
    m_direction.data.setZero();
    return false;
  }
  // With travels of 0.5 and -2 and no axis given, the second joint leads: the length is 2, the
  // direction 0.25 and -1.
  m_direction.data /= m_path_length;
  return true;
}

int JntPathLine::Pos(double s, KDL::JntArray& q) {
  if (q.rows() != m_joint_count) q.resize(m_joint_count);
  if (s > m_path_length) {
    q = m_end;
  } else if (m_direction.rows() != m_joint_count) {
    q = m_start;  // never set
  } else {
    q.data = m_start.data + s * m_direction.data;
  }
  return 0;
}

int JntPathLine::Vel(double s, double sd, KDL::JntArray& qd) {
  if (qd.rows() != m_joint_count) qd.resize(m_joint_count);
  if (m_direction.rows() != m_joint_count) {
    qd.data.setZero();
  } else {
    qd.data = sd * m_direction.data;
  }
  return 0;
}

int JntPathLine::Acc(double s, double sd, double sdd, KDL::JntArray& qdd) {
  // The direction is constant along the line, so no sd * sd term arises and the product in Vel
  // serves with sdd.
  return Vel(s, sdd, qdd);
}

int JntPathLine::GetPathMappings(double s, KDL::JntArray& q, KDL::JntArray& dq,
                                 KDL::JntArray& ddq) {
  const bool set = m_direction.rows() == m_joint_count;
  // Unlike Pos, this never resizes q or dq, so the smallest size bounds the loop.
  const unsigned int n = std::min({q.rows(), dq.rows(), m_joint_count});
  for (unsigned int i = 0; i < n; ++i) {
    if (s > m_path_length) {
      q(i) = m_end(i);
    } else {
      q(i) = m_start(i) + (set ? s * m_direction(i) : 0.0);
    }
    dq(i) = set ? m_direction(i) : 0.0;
  }
  ddq.data.setZero();
  return 0;
}

}  // namespace Planning
