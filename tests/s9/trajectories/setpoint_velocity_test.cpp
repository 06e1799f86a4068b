// Joint velocities of the online generator's set-points: Cartesian lines, arcs and blended
// corners up to 179 degrees on the six-axis and the four-axis (SCARA) arm are sampled as the
// look-ahead samples them, queued as the motion planner queues them, and run through the
// generator; every cycle's set-point is the trajectory's inverse kinematics at the planned
// path length. The joint velocity of every cycle stays within its limit.
#include <cmath>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/online_planner_otgc.h"
#include "planning/path_circle.h"
#include "planning/path_line.h"
#include "planning/trajectory_blending.h"
#include "traj_env.h"

namespace Planning {
namespace {

using varnos::test::Robot;

constexpr double kJointVelTol = 1e-3;       // relative
constexpr double kLookaheadPeriod = 0.0005;  // [s] the look-ahead samples this much travel

using Traj = boost::shared_ptr<TrajectoryNew>;

Traj Line(Robot& r, const KDL::Frame& a, const KDL::Frame& b, const SlipData& zone,
          const TrajectoryDescription& d) {
  return varnos::test::NewCartesianMove(r, new Path_Line(a, b, 1.0, zone, 0),
                                           new Path_Line(b, a, 1.0, zone, 0), d);
}

// Samples the trajectories one after the other as the look-ahead does (a step of the travel
// in one look-ahead period at the point's speed) and queues them as the motion planner does
// (one segment each; a junction's ratio from the joint-derivative norms on both sides).
SegmentQueue SampleQueue(Robot& r, const std::vector<Traj>& trajs, const KDL::JntArray& q0) {
  SegmentQueue q;
  MgPathPoint last = r.Point();
  last.mu_points[0].jnt_angle = q0;
  for (const Traj& t : trajs) {
    PathSegmentNew seg(t);
    bool first = true;
    for (double s = t->GetStartS();;) {
      MgPathPoint p = r.Point();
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

// Runs the generator over the queue at cycle dt; returns the largest joint velocity over its
// limit (1 = at the limit) and where it occurred.
double RunSetpoints(Robot& r, SegmentQueue q, const std::vector<Traj>& trajs,
                    const KDL::JntArray& q0, double dt, std::string& where) {
  OnlinePlannerOTGCNew g(&r.solver, dt, {r.Joints()});
  const auto& joints = r.model->GetMechUnitJoints();
  TrajectoryPointAcc cur;
  std::vector<KDL::JntArray> qs{q0}, out{q0};
  std::size_t seg = 0;
  double worst = 0.0;
  bool done = false;
  for (int k = 0; k < 20000 && !done; ++k) {
    TrajectoryPointAcc next = cur;
    g.Plan(q, cur, next, 0.0);
    EXPECT_FALSE(g.m_error_flag) << g.m_alarm_code << " " << g.m_error_msg;
    if (g.m_error_flag) break;
    if (g.m_segment_passed) ++seg;
    if (seg >= trajs.size()) {
      ADD_FAILURE() << "passed the last trajectory";
      break;
    }
    EXPECT_TRUE(trajs[seg]->GetJointAngle(next.s, qs, out)) << "cycle " << k;
    for (unsigned i = 0; i < r.Joints(); ++i) {
      const double v = std::fabs(out[0](i) - qs[0](i)) / dt / joints[i].limits.vel_max;
      if (v > worst) {
        worst = v;
        where = "cycle " + std::to_string(k) + " joint " + std::to_string(i) + " traj " +
                std::to_string(seg) + " s " + std::to_string(next.s);
      }
    }
    qs = out;
    cur = next;
    if (g.m_segment_passed)
      q.pop_front();
    else
      q.front().PopPointsBefore(cur.s);
    done = g.m_otgc_state == Otgc_Stopped && g.m_endpoint_stop;
  }
  EXPECT_TRUE(done) << "the move did not end on its endpoint";
  return worst;
}

struct Arm {
  int type;
  KDL::JntArray q0;
  KDL::Frame tool;
};

std::vector<Arm> Arms() {
  KDL::JntArray six(6), hn(4);
  // The wrist close to straight (q5 small): lines through here turn the wrist fast.
  const double q6[6] = {0.2, 0.4, 0.1, 0.6, 0.06, -0.3};
  for (int i = 0; i < 6; ++i) six(i) = q6[i];
  const double q4[4] = {0.05, 0.3, 0.8, 0.2};
  for (int i = 0; i < 4; ++i) hn(i) = q4[i];
  return {Arm{1, six, KDL::Frame(KDL::Vector(0.0, 0.0, 0.1))},
          Arm{9, hn, KDL::Frame(KDL::Vector(0.0, 0.0, 0.05))}};
}

struct MoveCase {
  std::string name;
  std::vector<Traj> trajs;
  KDL::JntArray q0;  // joints at the start
};

// Lines (one through the wrist's near-straight pose), an arc, and corners of 90 to 179
// degrees blended with a zone.
std::vector<MoveCase> Moves(Robot& r, const Arm& arm) {
  TrajectoryDescription d;
  d.tool_frame = arm.tool;
  d.line_number = 0;  // no singularity band or configuration check: the wrist may pass close
  d.expected_speed = ExpectedSpeed{3.0, 10.0, 0.0};  // fast enough for the joint limits to bind
  const KDL::Frame p0 = r.Fk(arm.q0) * arm.tool;
  const bool scara = arm.type == 9;
  const KDL::Vector u = scara ? KDL::Vector(-0.3, 0.1, 0.02) : KDL::Vector(0.1, 0.12, -0.04);
  const KDL::Vector w(0.0, 0.0, 1.0);  // corners turn about the vertical
  std::vector<MoveCase> v;
  if (!scara) {
    // The wrist reversal: the forearm sweeps past the tool axis 2.3 degrees away (fixed tool
    // orientation), and the wrist turns by about 2.6 rad over a few centimetres.
    for (double closest : {0.04, 0.06}) {
      KDL::JntArray qm(6), qa(6), qb(6);
      const double mid[6] = {0.0, 0.4, 0.1, 0.0, closest, 0.0};
      for (int i = 0; i < 6; ++i) qm(i) = qa(i) = qb(i) = mid[i];
      qa(0) = -0.2;
      qb(0) = 0.2;
      qa(4) = qb(4) = 0.0;
      const KDL::Rotation tool_rot = (r.Fk(qm) * arm.tool).M;
      const KDL::Frame a(tool_rot, (r.Fk(qa) * arm.tool).p), b(tool_rot, (r.Fk(qb) * arm.tool).p);
      KDL::JntArray start(6);
      r.model->m_ik_pos_solver->CartToJnt(qa, a * arm.tool.Inverse(), start);
      v.push_back({"wrist reversal " + std::to_string(closest), {Line(r, a, b, SlipData(), d)},
                   start});
    }
  }
  {
    const KDL::Frame p1(KDL::Rotation::RotZ(0.3) * p0.M, p0.p + u);
    v.push_back({"line", {Line(r, p0, p1, SlipData(), d)}, arm.q0});
  }
  {
    KDL::Vector n = u * w;
    n.Normalize();
    const KDL::Frame aux(p0.M, p0.p + u * 0.5 - n * 0.03);
    const KDL::Frame p2(KDL::Rotation::RotZ(0.2) * p0.M, p0.p + u);
    v.push_back({"arc",
                 {varnos::test::NewCartesianMove(
                     r, new Path_Circle(p0, aux, p2, 1.0, SlipData(), 0, 0),
                     new Path_Circle(p2, aux, p0, 1.0, SlipData(), 0, 0), d)},
                 arm.q0});
  }
  for (double corner : {90.0, 150.0, 173.0, 179.0}) {
    // The second line turns back by the corner angle about w.
    const double turn = M_PI - corner * M_PI / 180.0;
    KDL::Vector dir = u;
    dir.Normalize();
    const KDL::Vector back = KDL::Rotation::Rot(w, M_PI - turn) * dir;
    const KDL::Frame p1(p0.M, p0.p + u);
    const KDL::Frame p2(KDL::Rotation::RotZ(0.15) * p0.M, p1.p + back * 0.1);
    Traj t1 = Line(r, p0, p1, SlipData{0.02, 0.5}, d);
    Traj t2 = Line(r, p1, p2, SlipData(), d);
    Traj blend = boost::make_shared<TrajectoryBlendingNew>(t1, t2, &r.group, r.coord.get(), d);
    v.push_back({"corner " + std::to_string(static_cast<int>(corner)), {t1, blend, t2}, arm.q0});
  }
  return v;
}

TEST(GeneratorSetpoints, JointVelocitiesStayWithinTheirLimits) {
  for (const Arm& arm : Arms()) {
    Robot r(arm.type);
    // Brisk joints, so that the velocity limits bind on these short moves.
    for (Model::JointModel& j : r.model->GetMechUnitJoints()) {
      j.limits.acc_max *= 10.0;
      j.limits.jerk_max *= 10.0;
    }
    for (const MoveCase& m : Moves(r, arm)) {
      SCOPED_TRACE(::testing::Message() << "robot type " << arm.type << " " << m.name);
      const SegmentQueue q = SampleQueue(r, m.trajs, m.q0);
      ASSERT_FALSE(q.empty());
      for (double dt : {0.002, 0.004}) {
        std::string where;
        testing::internal::CaptureStdout();
        const double worst = RunSetpoints(r, q, m.trajs, m.q0, dt, where);
        testing::internal::GetCapturedStdout();
        EXPECT_LE(worst, 1.0 + kJointVelTol) << "dt " << dt << " at " << where;
      }
    }
  }
}

}  // namespace
}  // namespace Planning
