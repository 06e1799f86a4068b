#pragma once

#include <kdl/chainfksolver.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayacc.hpp>
#include <kdl/jntarrayvel.hpp>

#include "planning/jnt_path.h"
#include "planning/path.h"

namespace Planning {

// A joint path seen in Cartesian space: T(s) = W * FK(q(s)) * tool, with
// W = wobj^-1 * base, and its derivatives by s through forward kinematics of positions,
// velocities and accelerations. s is the joint path's own parameter. Neither the joint
// path nor the solvers are owned (their owner keeps them alive and matching). Evaluation
// writes member buffers: one thread at a time.
class Path_Mapping : public Path {
 public:
  Path_Mapping(JntPath* path, KDL::ChainFkSolverPos* fk_pos, KDL::ChainFkSolverVel* fk_vel,
               KDL::ChainFkSolverAcc* fk_acc, KDL::Frame tool, KDL::Frame wobj, KDL::Frame base);
  ~Path_Mapping() override = default;

  KDL::Frame Pos(double s) override;
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  // Straight distance between the tool points at s0 and s1.
  double GetPathLengthTrans(double s0, double s1) override;
  // Angle between the tool orientations at s0 and s1.
  double GetPathLengthRot(double s0, double s1) override;
  // Shares the joint path and the solvers; has its own buffers.
  Path* Clone() override;

  static constexpr double kRotDominantThreshold = 1e-5;

  JntPath* m_jnt_path = nullptr;
  KDL::ChainFkSolverPos* m_fk_pos_solver = nullptr;
  KDL::ChainFkSolverVel* m_fk_vel_solver = nullptr;
  KDL::ChainFkSolverAcc* m_fk_acc_solver = nullptr;
  KDL::Frame m_tool_frame;
  KDL::Frame m_wobj_frame;
  KDL::Frame m_base_frame;

 private:
  Path_Mapping(const Path_Mapping&) = default;
  // Tool point velocity/acceleration from the flange's and rotation into the work object.
  KDL::Twist ToolTwist(const KDL::Vector& v, const KDL::Vector& w, const KDL::Rotation& r) const;
  KDL::Twist ToolAccTwist(const KDL::Vector& a, const KDL::Vector& w, const KDL::Vector& dw,
                          const KDL::Rotation& r) const;

  KDL::Frame m_w;  // wobj^-1 * base
  KDL::JntArrayAcc m_map_buf;
  KDL::JntArray m_pos_buf;
  KDL::JntArrayVel m_vel_buf;
  KDL::JntArrayAcc m_acc_buf;
};

}  // namespace Planning
