#pragma once

// The trajectories of a program of moves, built with the motion library's trajectory
// classes the way the motion commands build them: each move starts where the previous one
// ended, a Cartesian move carries the arm configuration of its end, and a move with a zone
// is blended into the next one (the writing order is then the move, the blend, the next).
// As in program execution, two lines that turn back on each other get no blend: the first
// ends on its point.

#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "planning/trajectory_new.h"
#include "support/motion_chain.h"

namespace varnos {
namespace test {

class MotionProgram {
 public:
  // `start`: the arm's joints where the program begins; `ext`: the external joint's position
  // (four-axis arm of type 12).
  MotionProgram(ChainRobot& robot, const KDL::JntArray& start, double ext = 0.0);

  // Joint move to `target` at a share of the joint speed limits. `ext_target`: the external
  // joint's target (type 12; ignored otherwise).
  MotionProgram& MoveJ(const KDL::JntArray& target, double speed_ratio, double zone = 0.0, double ext_target = 0.0);
  // Line to the present TCP position moved by `offset` (world, metres), tool orientation kept.
  MotionProgram& MoveL(const KDL::Vector& offset, double speed, double zone = 0.0);
  // Arc through the TCP moved by `aux` to the TCP moved by `end`.
  MotionProgram& MoveC(const KDL::Vector& aux, const KDL::Vector& end, double speed, double zone = 0.0);

  // The zone's fraction of the path (the "percent" of a zone in the language, / 100) of the
  // moves added from now on; 0.5 by default.
  MotionProgram& ZoneFraction(double fraction) {
    m_zone_fraction = fraction;
    return *this;
  }

  // The TCP speed [m/s] of the joint moves added from now on (their speed data's); 0.25 by
  // default.
  MotionProgram& JointTcpSpeed(double speed) {
    m_joint_tcp_speed = speed;
    return *this;
  }

  // Every zone blended, also where program execution refuses the blend (lines turning back):
  // for the generator's own handling of such blends.
  MotionProgram& BlendEveryZone() {
    m_blend_every_zone = true;
    return *this;
  }

  bool BlendsEveryZone() const { return m_blend_every_zone; }
  // The arm's joints where the move `t` of this program begins (its geometric start); empty for
  // a trajectory of no move of it.
  KDL::JntArray StartJoints(const Planning::TrajectoryNew* t) const;

  // False when a target was out of reach; then the program is not usable.
  bool Ok() const { return m_ok; }
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>>& Trajectories() const { return m_out; }
  const KDL::JntArray& EndJoints() const { return m_joints; }
  double EndExt() const { return m_ext; }

 private:
  Planning::TrajectoryDescription Describe(double zone);
  // Adds the move `t`, which begins at the joints `from`.
  void Add(const boost::shared_ptr<Planning::TrajectoryNew>& t, double zone, const KDL::JntArray& from);
  boost::shared_ptr<Planning::TrajectoryNew> Cartesian(Planning::Path* fwd, Planning::Path* bwd, const KDL::Frame& end,
                                                       double speed, double zone);

  ChainRobot& m_robot;
  KDL::JntArray m_joints;
  double m_ext;
  int m_line = 1;
  bool m_ok = true;
  double m_zone_fraction = 0.5;
  double m_joint_tcp_speed = 0.25;  // [m/s]
  bool m_blend_every_zone = false;
  boost::shared_ptr<Planning::TrajectoryNew> m_pending;  // the last move, not yet written
  bool m_pending_zone = false;
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> m_out;
  std::vector<std::pair<const Planning::TrajectoryNew*, KDL::JntArray>> m_starts;

 public:
  // The trajectories in writing order, the last move included.
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Finish();
};

// One round of a long program from and back to `start`: a line and an arc blended, a line
// back, and a joint move aside, blended into the next round when `last` is false (else a
// joint move back to `start` that ends the program).
void AddRound(MotionProgram& p, const ChainRobot& r, const KDL::JntArray& start, int round, bool last);

}  // namespace test
}  // namespace varnos
