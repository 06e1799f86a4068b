/*
 * Moves a point along a straight segment while the orientation turns from the start to the end
 * frame. The constructor settles whether s measures distance or angle times equivalent radius, and
 * stores the result in m_path_length and two scales. The evaluation methods only apply these
 * scales, so both motions finish at s = m_path_length.
 */
#include "planning/path_line.h"

#include <cmath>

namespace Planning {

namespace {

constexpr double kZeroRotAngle = 1e-10;

}  // namespace

Path_Line::Path_Line(const KDL::Frame& start, const KDL::Frame& end, double eq_radius,
                     SlipData zone, unsigned int mech_unit_index)
    : m_start_pos(start.p),
      m_end_pos(end.p),
      // A non-positive radius would turn a reorientation into a path of length 0 with an
      // infinite angle rate; the commands' radius 1 stands in.
      m_eq_radius(eq_radius > 0.0 ? eq_radius : 1.0) {
  m_mech_unit_index = mech_unit_index;
  m_direction = m_end_pos - m_start_pos;
  m_trans_length = m_direction.Norm();
  m_direction.Normalize(KDL::epsilon);
  m_trans_scale = 1.0;
  m_rot_scale = 1.0;
  m_slip_data = zone;
  m_path_type = PATH_LINE;
  m_rot_dominant = false;
  m_rot_path.reset(new Rotation_Path_Quaternion(start.M, end.M));
  m_rot_angle = m_rot_path->GetRotateAngle();

  if (m_trans_length == 0.0 && m_rot_angle == 0.0) {
    m_path_length = 0.0;
  } else if (m_trans_length < kRotDominantDistance && m_rot_angle > m_trans_length) {
    // With 0.0005 m, 0.2 rad and radius 1 the length is 0.2 and m_trans_scale 0.0025, so s = 0.2
    // still covers the 0.0005 m.
    m_rot_dominant = true;
    m_path_length = m_rot_angle * m_eq_radius;
    m_rot_scale = 1.0 / m_eq_radius;
    m_trans_scale = m_trans_length / (m_rot_angle * m_eq_radius);
  } else {
    m_path_length = m_trans_length;
    // The divisor isn't zero here: a zero distance with a positive angle was taken by the branch
    // above.
    m_rot_scale = m_rot_angle / m_trans_length;
  }
}

KDL::Frame Path_Line::Pos(double s) {
  if (s <= 0.0) s = 0.0;
  if (s > m_path_length) s = m_path_length;
  return KDL::Frame(m_rot_path->GetRotation(s * m_rot_scale),
                    m_start_pos + m_direction * (m_trans_scale * s));
}

KDL::Twist Path_Line::Vel(double s, double sd) {
  return KDL::Twist(m_direction * (m_trans_scale * sd),
                    m_rot_path->Vel(s * m_rot_scale, sd * m_rot_scale));
}

KDL::Twist Path_Line::Acc(double s, double sd, double sdd) {
  return KDL::Twist(m_direction * (m_trans_scale * sdd),
                    m_rot_path->Acc(s * m_rot_scale, sd * m_rot_scale, sdd * m_rot_scale));
}

int32_t Path_Line::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                   KDL::Twist& d2) {
  frame = Pos(s);
  // Derivatives by s itself, as Vel gives for sd = 1 and Acc for sd = 1, sdd = 0; the line adds no
  // curvature to d2.
  d1 = KDL::Twist(m_direction * m_trans_scale, m_rot_path->Vel(s * m_rot_scale, m_rot_scale));
  d2 = KDL::Twist(KDL::Vector::Zero(), m_rot_path->Acc(s * m_rot_scale, m_rot_scale, 0.0));
  return 0;
}

double Path_Line::GetPathLengthTrans(double s0, double s1) {
  // A line measured by its angle reports no translation, although its point may move by less than
  // kRotDominantDistance.
  if (m_rot_dominant || m_path_length == 0.0) return 0.0;
  return std::fabs(s1 - s0) * m_trans_length / m_path_length;
}

double Path_Line::GetPathLengthRot(double s0, double s1) {
  if (std::fabs(m_rot_angle) < kZeroRotAngle) return 0.0;
  return m_rot_angle * std::fabs(s1 - s0) / m_path_length;
}

Path* Path_Line::Clone() { return new Path_Line(*this); }

}  // namespace Planning

