// Joint velocities of the online generator's set-points: Cartesian lines, arcs and blended
// corners up to 179 degrees, and a line that reverses the wrist, on the build's default
// robots (the six-axis arm, and in varnos-four the four-axis arm with its external joint),
// built as the motion commands build them, sampled as the look-ahead samples them, queued as
// the motion planner queues them and run through the generator. Every cycle's set-point is
// the trajectory's inverse kinematics at the planned path length, and the joint velocity of
// every cycle stays within its limit.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "planning/online_planner_otgc.h"
#include "planning/path_line.h"
#include "planning/trajectory_cartesian.h"
#include "support/motion_chain.h"
#include "support/motion_program.h"

namespace Planning {
namespace {

using varnos::test::ChainRobot;
using varnos::test::IkAlong;
using varnos::test::MotionProgram;

constexpr double kJointVelTol = 1e-3;       // relative
constexpr double kLookaheadPeriod = 0.0005;  // [s] the look-ahead samples this much travel

using Traj = boost::shared_ptr<TrajectoryNew>;

// Samples the trajectories one after the other as the look-ahead does (a step of the travel
// in one look-ahead period at the point's speed) and queues them as the motion planner does
// (one segment each; a junction's ratio from the joint-derivative norms on both sides).
SegmentQueue SampleQueue(ChainRobot& r, const std::vector<Traj>& trajs, const KDL::JntArray& q0) {
  SegmentQueue q;
  MgPathPoint last({r.Joints()});
  last.mu_points[0].jnt_angle = q0;
  for (const Traj& t : trajs) {
    PathSegmentNew seg(t);
    bool first = true;
    for (double s = t->GetStartS();;) {
      MgPathPoint p({r.Joints()});
      const int res = t->SamplePathPoint(r.sampler.get(), s, last, first, p);
      EXPECT_EQ(res, 0) << "error " << p.error << " at s " << s;
      if (res != 0) return SegmentQueue();
      if (first && !q.empty() && q.back().m_data.back().is_breakpoint)
        q.back().m_vel_ratio = q.back().m_data.back().GetQdsNorm() / p.GetQdsNorm();
      seg.AddPoint(p);
      last = p;
      first = false;
      if (p.is_endpoint || p.is_breakpoint) break;
      s += kLookaheadPeriod * std::max(1e-4, std::min(p.path_constraints.sdmax, p.sd_traj));
    }
    q.push_back(seg);
  }
  return q;
}

// The joints of a trajectory at s (the external joint of the four-axis arm last).
bool JointsAt(ChainRobot& r, TrajectoryNew& t, double s, std::vector<KDL::JntArray>& q,
              double& ext) {
  std::vector<KDL::JntArray> seed = q;
#ifndef VARNOS_SIX_AXIS
  if (r.type == 12) return t.GetJointAngle(s, seed, q, ext, ext);
#endif
  (void)r;
  (void)ext;
  return t.GetJointAngle(s, seed, q);
}

// Runs the generator over the queue at cycle dt; returns the largest joint velocity over its
// limit (1 = at the limit) and where it occurred.
double RunSetpoints(ChainRobot& r, SegmentQueue q, const std::vector<Traj>& trajs,
                    const KDL::JntArray& q0, double dt, std::string& where) {
  OnlinePlannerOTGCNew g(&r.solver, dt, {r.Joints()});
  TrajectoryPointAcc cur;
  std::vector<KDL::JntArray> qs{q0};
  double ext = 0.0;
  std::size_t seg = 0;
  double worst = 0.0;
  bool done = false;
  for (int k = 0; k < 20000 && !done; ++k) {
    TrajectoryPointAcc next = cur;
    g.Plan(q, cur, next, 0.0);
    EXPECT_FALSE(g.m_error_flag) << g.m_alarm_code << " " << g.m_error_msg;
    if (g.m_error_flag) break;
    seg += static_cast<std::size_t>(g.m_segment_passed);
    if (seg >= trajs.size()) {
      ADD_FAILURE() << "passed the last trajectory";
      break;
    }
    std::vector<KDL::JntArray> out = qs;
    double ext_out = ext;
    EXPECT_TRUE(JointsAt(r, *trajs[seg], next.s, out, ext_out)) << "cycle " << k;
    for (unsigned i = 0; i <= r.Joints(); ++i) {
      if (i == r.Joints() && r.type != 12) break;
      const double dq = i < r.Joints() ? out[0](i) - qs[0](i) : ext_out - ext;
      const double v = std::fabs(dq) / dt / r.Joint(i).limits.vel_max;
      if (v > worst) {
        worst = v;
        where = "cycle " + std::to_string(k) + " joint " + std::to_string(i) + " traj " +
                std::to_string(seg) + " s " + std::to_string(next.s);
      }
    }
    qs = out;
    ext = ext_out;
    cur = next;
    if (g.m_segment_passed)
      for (int n = 0; n < g.m_segment_passed && !q.empty(); ++n) q.pop_front();
    else
      q.front().PopPointsBefore(cur.s);
    done = g.m_otgc_state == Otgc_Stopped && g.m_endpoint_stop;
  }
  EXPECT_TRUE(done) << "the move did not end on its endpoint";
  return worst;
}

struct MoveCase {
  std::string name;
  std::vector<Traj> trajs;
  KDL::JntArray q0;  // joints at the start
};

MoveCase Case(const std::string& name, MotionProgram& p, const KDL::JntArray& q0) {
  EXPECT_TRUE(p.Ok()) << name;
  return {name, p.Finish(), q0};
}

// A line, an arc, corners of 90 to 179 degrees blended with a zone, and (six-axis arm) a line
// that sweeps the forearm past the tool's axis, turning the wrist by about 2.6 rad over a
// few centimetres. The four-axis arm moves in its vertical plane.
std::vector<MoveCase> Moves(ChainRobot& r) {
  constexpr double kSpeed = 3.0;  // [m/s] fast enough for the joint limits to bind
  const bool planar = r.type == 12;
  const KDL::Vector turn_axis = planar ? KDL::Vector(0, 1, 0) : KDL::Vector(0, 0, 1);
  const KDL::Vector u = planar ? KDL::Vector(-0.3, 0, -0.25) : KDL::Vector(0.25, 0.25, -0.1);
  const KDL::Vector aux = planar ? KDL::Vector(-0.2, 0, -0.05) : KDL::Vector(0.15, 0.1, 0.0);
  std::vector<MoveCase> v;
  {
    MotionProgram p(r, r.home);
    p.MoveL(u, kSpeed);
    v.push_back(Case("line", p, r.home));
  }
  {
    MotionProgram p(r, r.home);
    p.MoveC(aux, u, kSpeed);
    v.push_back(Case("arc", p, r.home));
  }
  for (double corner : {90.0, 150.0, 173.0, 179.0}) {
    KDL::Vector dir = u;
    dir.Normalize();
    const KDL::Vector back = KDL::Rotation::Rot(turn_axis, corner * M_PI / 180.0) * dir;
    MotionProgram p(r, r.home);
    p.MoveL(u, kSpeed, 0.02).MoveL(back * 0.1, kSpeed);
    v.push_back(Case("corner " + std::to_string(static_cast<int>(corner)), p, r.home));
  }
  if (r.type == 1) {
    for (double closest : {0.04, 0.06}) {
      KDL::JntArray qm = r.home;
      qm(3) = qm(5) = 0.0;
      qm(4) = closest;
      KDL::JntArray qa = qm, qb = qm;
      qa(0) -= 0.2;
      qb(0) += 0.2;
      const KDL::Rotation tool = r.Fk(qm).M;
      const KDL::Frame a(tool, r.Fk(qa).p), b(tool, r.Fk(qb).p);
      bool reached = false;
      const KDL::JntArray start = IkAlong(r, qm, a, reached);
      EXPECT_TRUE(reached) << "no joints at the start of the wrist reversal " << closest;
      // Line number 0: no singularity band and no configuration check at the end, whose
      // wrist is turned.
      TrajectoryDescription d;
      d.line_number = 0;
      d.expected_speed = ExpectedSpeed{kSpeed, 10.0, 0.0};
      std::vector<Path*> fwd{new Path_Line(a, b, 1.0, SlipData(), 0)};
      std::vector<Path*> bwd{new Path_Line(b, a, 1.0, SlipData(), 0)};
      std::vector<TrackPath*> tracks, bwd_tracks;
#ifndef VARNOS_SIX_AXIS
      Traj t = boost::make_shared<Trajectory_Cartesian_New>(fwd, bwd, tracks, bwd_tracks, nullptr,
                                                            &r.group, r.coord.get(), d);
#else
      Traj t = boost::make_shared<Trajectory_Cartesian_New>(fwd, bwd, tracks, bwd_tracks,
                                                            &r.group, r.coord.get(), d);
#endif
      v.push_back({"wrist reversal " + std::to_string(closest), {t}, start});
    }
  }
  return v;
}

TEST(GeneratorSetpoints, JointVelocitiesStayWithinTheirLimits) {
  for (const auto& make : varnos::test::DefaultRobots()) {
    const std::unique_ptr<ChainRobot> r = make();
    for (const MoveCase& m : Moves(*r)) {
      SCOPED_TRACE(::testing::Message() << "robot type " << r->type << " " << m.name);
      const SegmentQueue q = SampleQueue(*r, m.trajs, m.q0);
      ASSERT_FALSE(q.empty());
      for (double dt : {0.002, 0.004}) {
        std::string where;
        const double worst = RunSetpoints(*r, q, m.trajs, m.q0, dt, where);
        EXPECT_LE(worst, 1.0 + kJointVelTol) << "dt " << dt << " at " << where;
        EXPECT_GT(worst, 0.95) << "dt " << dt << ": the joint limits do not bind";
      }
    }
  }
}

}  // namespace
}  // namespace Planning
