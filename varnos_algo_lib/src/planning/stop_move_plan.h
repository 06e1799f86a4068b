// Joint-space stop of a streamed joint trajectory: every joint on its own jerk-limited
// S-curve to rest. Called once per cycle by the streaming interpolator; not thread-safe.
#ifndef VARNOS_PLANNING_STOP_MOVE_PLAN_H
#define VARNOS_PLANNING_STOP_MOVE_PLAN_H

#include <vector>

#include <kdl/jntarray.hpp>

#include "model/joint_model.h"
#include "planning/profile_s_pieces.h"

namespace Planning {

class StopMovePlan {
 public:
  struct DecelPInfo {
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
  };

  // Velocity limits from the joint models; acceleration 10 x, jerk 120 x that.
  StopMovePlan(const std::vector<Model::JointModel>& joints, double dt);
  virtual ~StopMovePlan() = default;

  // Plans every joint's stop from the given state.
  void Init(const KDL::JntArray& q, const KDL::JntArray& qd, const KDL::JntArray& qdd);
  int DecelBySProfile(int i, DecelPInfo& info) const;
  // One cycle of the stop; true when every joint is at rest (the next call starts anew).
  bool GetState(const KDL::JntArray& q, const KDL::JntArray& qd, const KDL::JntArray& qdd,
                KDL::JntArray& q_out, KDL::JntArray& qd_out, KDL::JntArray& qdd_out);

  // Where a failed self-check of a joint's ramp is reported (a warning): the report lines of
  // the cycle that stops; none (the default) is standard output.
  void SetLines(otgc::LineLog* lines);

  double GetJerkLimit(int i) const { return m_jerk_limits[i]; }
  // True when joint i's S-curve could not be planned, or would not bring it to rest within
  // its speed, and it stops at constant deceleration.
  bool UsesFallback(int i) const { return m_fallback[i]; }

 private:
  // Whether joint i's planned piece, sampled as the stop samples it, ends at rest and never
  // passes `v_cap`. Under a very high jerk (a stop begun near the velocity limit while the
  // joint still speeds up) its phases are shorter than the sampler's phase edge, and the
  // samples end short of rest or far beyond it.
  bool PieceStopsWithin(unsigned i, double v_cap) const;
  // Joint i's state at time t of its stop.
  void Sample(unsigned i, double t, DecelPInfo& info) const;

  std::vector<ProfileSDecel> m_decel;
  std::vector<ProfileSAccel> m_accel;
  std::vector<ProfileSPart> m_fallback_part;
  std::vector<bool> m_fallback;
  std::vector<Model::JointModel> m_joints;
  std::vector<double> m_vel_limits;
  std::vector<double> m_acc_limits;
  std::vector<double> m_jerk_limits;
  unsigned m_n;
  double m_dt;
  KDL::JntArray m_q0, m_qd0, m_qdd0;
  double m_time = 0.0;
  double m_vel_threshold = 1e-5;
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_STOP_MOVE_PLAN_H
