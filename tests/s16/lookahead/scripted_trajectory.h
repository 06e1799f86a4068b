#pragma once

// A trajectory of one unit whose joints move on a straight line, q(s) = start + s * dir,
// sampled without a sampler; a failure value can be set from a path length on. For the
// look-ahead's handling of what a trajectory delivers.

#include <algorithm>
#include <cmath>
#include <vector>

#include <kdl/jntarray.hpp>

#include "planning/trajectory_new.h"

namespace varnos {
namespace test {

class ScriptedTrajectory : public Planning::TrajectoryNew {
 public:
  ScriptedTrajectory(const KDL::JntArray& start, const KDL::JntArray& dir, double length, int line, int type = 1)
      : TrajectoryNew(Describe(line, type)), m_start(start), m_dir(dir) {
    m_start_s = 0.0;
    m_end_s = m_path_length = length;
    m_jnt_space = type == 1;
  }

  int SamplePathPoint(Planning::PathSamplerNew*, double s, const Planning::MgPathPoint&, bool,
                      Planning::MgPathPoint& out) override {
    out.s = std::min(s, m_end_s);
    out.error = Planning::PP_OK;
    out.is_endpoint = false;
    out.path_constraints.sdmax = std::min(sdmax, dip_floor + dip_slope * std::fabs(out.s - dip_at));
    out.sd_traj = sd_traj;
    Planning::MuPathPoint& mu = out.mu_points[0];
    for (unsigned j = 0; j < m_start.rows(); ++j) {
      mu.jnt_angle(j) = m_start(j) + out.s * m_dir(j);
      mu.qds(j) = m_dir(j);
    }
    mu.frame = KDL::Frame::Identity();
    mu.vt = tcp_twist;
#ifndef VARNOS_SIX_AXIS
    out.ext_axis_only = ext_axis_only;
#endif
    if (s >= error_at) {
      out.error = error_value;
      return -1;
    }
    if (out.s >= m_end_s) {
      out.is_endpoint = true;
      m_reached_end = true;
    }
    return 0;
  }
  void Restart(Planning::RestartType, Planning::ExpectedSpeed&) override {}
  void Reset(const Planning::RestartType&, const Planning::ExpectedSpeed&) override {}
  bool GetJointAngle(double s, const std::vector<KDL::JntArray>&, std::vector<KDL::JntArray>& out) override {
    for (unsigned j = 0; j < m_start.rows(); ++j) out[0](j) = m_start(j) + s * m_dir(j);
    return true;
  }
  using TrajectoryNew::GetJointAngle;
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>&, std::vector<KDL::JntArray>&) override { return false; }

  double sdmax = 1.0;     // path velocity bound of every point ...
  // ... but near dip_at, where it falls to dip_floor with the slope dip_slope (a corner).
  double dip_at = 0.0, dip_floor = 1e9, dip_slope = 0.0;
  double sd_traj = 0.5;   // path velocity asked for
  double error_at = 1e9;  // from this path length on the sample fails ...
  int error_value = 0;    // ... with this value
  bool ext_axis_only = false;
  KDL::Twist tcp_twist = KDL::Twist::Zero();  // flange velocity per unit of path velocity

 private:
  static Planning::TrajectoryDescription Describe(int line, int type) {
    Planning::TrajectoryDescription d;
    d.line_number = line;
    d.traj_type = type;
    d.module_name = "/home/tovik/nfs_space/workspace/demo/main.mod";
    return d;
  }
  KDL::JntArray m_start;
  KDL::JntArray m_dir;
};

}  // namespace test
}  // namespace varnos
