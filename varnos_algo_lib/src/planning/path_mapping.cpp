/*
 * Presents a joint path as a Cartesian tool path in the work object frame. Each evaluation fills a
 * joint buffer from the joint path, runs forward kinematics to the flange, then shifts the result
 * to the tool point and rotates it by m_w. The constructor uses the same solvers to measure the
 * two end poses, so path and solvers must be ready before it runs.
 */
#include "planning/path_mapping.h"

#include <kdl/frameacc.hpp>
#include <kdl/framevel.hpp>

namespace Planning {

namespace {

constexpr double kConstructRotEps = 1e-8;
constexpr double kLengthRotEps = 1e-5;

}  // namespace

Path_Mapping::Path_Mapping(JntPath* path, KDL::ChainFkSolverPos* fk_pos,
                           KDL::ChainFkSolverVel* fk_vel, KDL::ChainFkSolverAcc* fk_acc,
                           KDL::Frame tool, KDL::Frame wobj, KDL::Frame base)
    : m_jnt_path(path),
      m_fk_pos_solver(fk_pos),
      m_fk_vel_solver(fk_vel),
      m_fk_acc_solver(fk_acc),
      m_tool_frame(tool),
      m_wobj_frame(wobj),
      m_base_frame(base),
      m_w(wobj.Inverse() * base) {
  const unsigned int n = path->m_joint_count;
  // The solvers need arrays of the chain's joint count, so the buffers get their size once here
  // and are reused by each evaluation.
  m_map_buf.resize(n);
  m_pos_buf.resize(n);
  m_vel_buf.resize(n);
  m_acc_buf.resize(n);
  m_path_type = PATH_MAPPING;
  m_mech_unit_index = static_cast<uint32_t>(path->GetMechUnitIndex());
  m_path_length = path->m_path_length;

  KDL::Frame f0, f1;
  m_jnt_path->Pos(0.0, m_pos_buf);
  m_fk_pos_solver->JntToCart(m_pos_buf, f0, -1);
  m_jnt_path->Pos(m_path_length, m_pos_buf);
  m_fk_pos_solver->JntToCart(m_pos_buf, f1, -1);
  // The work object and base frames are left out, since a fixed rigid transform changes neither
  // the distance nor the angle between two poses.
  const KDL::Frame t0 = f0 * m_tool_frame;
  const KDL::Frame t1 = f1 * m_tool_frame;
  // This is the straight distance between the end points; a joint path that returns to its
  // starting pose gets 0 here, whatever its m_path_length.
  m_trans_length = (t1.p - t0.p).Norm();
  KDL::Vector axis;
  m_rot_angle = (t0.M.Inverse() * t1.M).GetRotAngle(axis, kConstructRotEps);
  m_rot_dominant = m_trans_length < kRotDominantThreshold && m_rot_angle > kRotDominantThreshold;
}

KDL::Twist Path_Mapping::ToolTwist(const KDL::Vector& v, const KDL::Vector& w,
                                   const KDL::Rotation& r) const {
  // The tool offset turned into the axes of v and w. A rotating flange moves the tool point by w x
  // offset on top of v; the angular velocity is the same for both.
  const KDL::Vector offset = r * m_tool_frame.p;
  return KDL::Twist(m_w.M * (v + w * offset), m_w.M * w);
}

KDL::Twist Path_Mapping::ToolAccTwist(const KDL::Vector& a, const KDL::Vector& w,
                                      const KDL::Vector& dw, const KDL::Rotation& r) const {
  const KDL::Vector offset = r * m_tool_frame.p;
  // The derivative of v + w x offset: dw x offset is the tangential part and w x (w x offset) the
  // centripetal part.
  return KDL::Twist(m_w.M * (a + dw * offset + w * (w * offset)), m_w.M * dw);
}

KDL::Frame Path_Mapping::Pos(double s) {
  m_jnt_path->Pos(s, m_pos_buf);
  KDL::Frame flange;
  m_fk_pos_solver->JntToCart(m_pos_buf, flange, -1);
  return m_w * flange * m_tool_frame;
}

KDL::Twist Path_Mapping::Vel(double s, double sd) {
  m_jnt_path->Pos(s, m_vel_buf.q);
  m_jnt_path->Vel(s, sd, m_vel_buf.qdot);
  KDL::FrameVel fv;
  m_fk_vel_solver->JntToCart(m_vel_buf, fv, -1);
  return ToolTwist(fv.p.v, fv.M.w, fv.M.R);
}

KDL::Twist Path_Mapping::Acc(double s, double sd, double sdd) {
  m_jnt_path->Pos(s, m_acc_buf.q);
  m_jnt_path->Vel(s, sd, m_acc_buf.qdot);
  m_jnt_path->Acc(s, sd, sdd, m_acc_buf.qdotdot);
  if (!m_fk_acc_solver) return KDL::Twist::Zero();  // built without acceleration kinematics
  KDL::FrameAcc fa;
  m_fk_acc_solver->JntToCart(m_acc_buf, fa, -1);
  return ToolAccTwist(fa.p.dv, fa.M.w, fa.M.dw, fa.M.R);
}

int32_t Path_Mapping::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                      KDL::Twist& d2) {
  // The velocity and acceleration slots receive derivatives by s rather than by time, so the
  // solvers' twists come out as derivatives by s as well.
  m_jnt_path->GetPathMappings(s, m_map_buf.q, m_map_buf.qdot, m_map_buf.qdotdot);
  if (!m_fk_acc_solver) {
    // Built without acceleration kinematics: frame and first derivative only; -1 says
    // that d2 (zero) is not the path's.
    KDL::JntArrayVel qv(m_map_buf.q, m_map_buf.qdot);
    KDL::FrameVel fv;
    m_fk_vel_solver->JntToCart(qv, fv, -1);
    frame = m_w * fv.GetFrame() * m_tool_frame;
    d1 = ToolTwist(fv.p.v, fv.M.w, fv.M.R);
    d2 = KDL::Twist::Zero();
    return -1;
  }
  KDL::FrameAcc fa;
  m_fk_acc_solver->JntToCart(m_map_buf, fa, -1);
  frame = m_w * KDL::Frame(fa.M.R, fa.p.p) * m_tool_frame;
  d1 = ToolTwist(fa.p.v, fa.M.w, fa.M.R);
  d2 = ToolAccTwist(fa.p.dv, fa.M.w, fa.M.dw, fa.M.R);
  return 0;
}

double Path_Mapping::GetPathLengthTrans(double s0, double s1) {
  // Pos returns its frame by value, so the second call may overwrite m_pos_buf without disturbing
  // the first result.
  return (Pos(s0).p - Pos(s1).p).Norm();
}

double Path_Mapping::GetPathLengthRot(double s0, double s1) {
  const KDL::Rotation r0 = Pos(s0).M;
  const KDL::Rotation r1 = Pos(s1).M;
  KDL::Vector axis;
  return (r0.Inverse() * r1).GetRotAngle(axis, kLengthRotEps);
}

Path* Path_Mapping::Clone() { return new Path_Mapping(*this); }

}  // namespace Planning
