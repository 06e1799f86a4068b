/*
 * Turns two flat joint arrays into one trajectory after checking models, lengths and values. A
 * caller picks a speed, wraps it with Description and passes the result to Build; nothing is kept
 * between calls. A refused move comes back as an empty pointer, which the caller has to test for.
 */
#include "channel/robot/joint_space_move.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <boost/make_shared.hpp>
#include <glog/logging.h>

#include "model/robot_model.h"
#include "planning/trajectory_jnt_space.h"

namespace joint_space_move {

Planning::TrajectoryDescription Description(int line_number, const Planning::ExpectedSpeed& speed) {
  Planning::TrajectoryDescription desc;
  desc.line_number = line_number;
  desc.expected_speed = speed;
  return desc;
}

Planning::ExpectedSpeed LeadThroughApproachSpeed(int control_mode) {
  return control_mode == 1 ? Planning::ExpectedSpeed{1.0, 0.0, 1.0} : Planning::ExpectedSpeed{0.25, 0.0, 0.1};
}

Planning::ExpectedSpeed RollBackSpeed() { return Planning::ExpectedSpeed{0.25, 0.0, 0.1}; }

Planning::ExpectedSpeed JointPtpSpeed(double ratio, int control_mode) {
  // The limits apply in turn: a ratio of 0.5 stays 0.5 in mode 1 but becomes 0.1 in mode 0, and
  // 1.7 becomes 1.0 or 0.1.
  double r = std::min(ratio, kMaxJointPtpRatio);
  if (control_mode == 0) r = std::min(r, kManualJointPtpRatio);
  return Planning::ExpectedSpeed{0.25, 0.0, r};
}

boost::shared_ptr<Planning::TrajectoryNew> Build(const KDL::JntArray& start, const KDL::JntArray& target,
                                                 Model::MechGroupModel* group, MechGroupCoord* coord,
                                                 const Planning::TrajectoryDescription& desc) {
  Model::MechUnitModel* arm = group != nullptr ? group->GetMechUnitModel(static_cast<unsigned>(group->m_robot_index))
                                               : nullptr;
  // A null group also ends here, because it leaves arm null.
  if (arm == nullptr || coord == nullptr) return {};
  const unsigned n = arm->GetJointNum();
  if (start.rows() < n || target.rows() < n) return {};
  // The whole array is tested, so a NaN or infinity refuses the move even in an entry that would
  // be ignored later.
  for (unsigned i = 0; i < start.rows(); ++i)
    if (!std::isfinite(start(i))) return {};
  for (unsigned i = 0; i < target.rows(); ++i)
    if (!std::isfinite(target(i))) return {};
  // A move that cannot be made is dropped here: nothing thrown reaches the cycle or the
  // handler that asked for it.
  try {
    KDL::JntArray from(n), to(n);
    for (unsigned i = 0; i < n; ++i) {
      from(i) = start(i);
      to(i) = target(i);
    }
    const double extra_from = start.rows() > n ? start(n) : 0.0;
    // A target without the extra entry holds that axis where it starts: with six arm joints, a
    // start of 7 entries ending in 0.8 and a target of 6 give 0.8 to 0.8.
    const double extra_to = target.rows() > n ? target(n) : extra_from;
    std::vector<double> track_from, track_to;
    if (group->m_has_track) {
      track_from.push_back(extra_from);
      track_to.push_back(extra_to);
    }
#ifndef VARNOS_SIX_AXIS
    // A track claims the extra entry first; without a type-12 arm this path just runs from 0 to 0.
    const bool fourth_axis = !group->m_has_track && arm->m_mech_unit_type == Model::MECH_UNIT_FOUR_AXIS;
    return boost::make_shared<Planning::Trajectory_JntSpace_New>(
        std::vector<KDL::JntArray>{from}, std::vector<KDL::JntArray>{to}, track_from, track_to,
        new Planning::ExternalAxisPath(fourth_axis ? extra_from : 0.0, fourth_axis ? extra_to : 0.0, 0.0, 1.0), group,
        coord, desc);
#else
    return boost::make_shared<Planning::Trajectory_JntSpace_New>(std::vector<KDL::JntArray>{from},
                                                                 std::vector<KDL::JntArray>{to}, track_from, track_to,
                                                                 group, coord, desc);
#endif
  } catch (const std::exception& e) {
    LOG(ERROR) << "joint-space move of line " << desc.line_number << " cannot be made: " << e.what();
    return {};
  }
}

}  // namespace joint_space_move
