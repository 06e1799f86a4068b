// Six-axis build: what only it has in path points, the constraint solver, the deceleration
// check and the generator's error stops.
#ifdef VARNOS_SIX_AXIS

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "planning/constraint_solver.h"
#include "planning/online_planner_otgc.h"
#include "planning/profile_stop.h"
#include "s8/otgc/segment_harness.h"
#include "support/log_capture.h"
#include "support/unit_model.h"
#include "support/stub_trajectory.h"

namespace {

using namespace Planning;
using varnos::test::LogCapture;

void ExpectStamps(const MgPathPoint& p, int tag, std::int64_t written, std::int64_t read) {
  EXPECT_EQ(p.tag, tag);
  EXPECT_EQ(p.write_time, written);
  EXPECT_EQ(p.read_time, read);
}

MgPathPoint Stamped(double s, int tag, std::int64_t written, std::int64_t read) {
  MgPathPoint p({2});
  p.s = s;
  p.path_constraints.sdmax = 1.0 + s;
  p.tag = tag;
  p.write_time = written;
  p.read_time = read;
  return p;
}

TEST(SixAxisPoints, StreamNumberAndStampsTravelWithThePointOnly) {
  const MgPathPoint fresh({4, 1});
  EXPECT_EQ(fresh.mu_points.size(), 2u);
  ExpectStamps(fresh, -1, 0, 0);
  EXPECT_TRUE(MgPathPoint(std::vector<unsigned int>{}).mu_points.empty());

  MgPathPoint a = Stamped(0.0, 7, 11, 13);
  ExpectStamps(MgPathPoint(a), 7, 11, 13);  // copy
  MgPathPoint assigned({2});
  assigned = a;
  ExpectStamps(assigned, 7, 11, 13);
  a.SetZero();
  ExpectStamps(a, 7, 11, 13);

  // Interpolation, inside and between two points at one s, keeps the output's own.
  const MgPathPoint p1 = Stamped(0.0, 1, 100, 200), p2 = Stamped(1.0, 2, 300, 400);
  const MgPathPoint same = Stamped(1.0, 3, 500, 600);
  MgPathPoint out = Stamped(5.0, 9, 42, 43);
  ASSERT_TRUE(MgPathPoint::Lerp(p1, p2, 0.25, out));
  EXPECT_DOUBLE_EQ(out.path_constraints.sdmax, 1.25);
  ExpectStamps(out, 9, 42, 43);
  ASSERT_TRUE(MgPathPoint::Lerp(p2, same, 1.0, out));
  ExpectStamps(out, 9, 42, 43);
  ASSERT_TRUE(MgPathPoint::LerpMappings(p2, same, 1.0, out));
  ExpectStamps(out, 9, 42, 43);
  ASSERT_TRUE(MgPathPoint::LerpConstraints(p1, p2, 0.5, out));
  ExpectStamps(out, 9, 42, 43);
}

// The look-ahead numbers each trajectory's points from 1; a new creation stamp (another
// trajectory, or the same one reversed or restarted) starts again at 1.
TEST(SixAxisPoints, TaggerNumbersEachTrajectoryFromOne) {
  varnos::test::StubTrajectory t1{TrajectoryDescription()}, t2{TrajectoryDescription()};
  ASSERT_NE(t1.m_create_time, t2.m_create_time);
  SampledPointTagger tagger;
  MgPathPoint p({1});
  struct Step {
    const TrajectoryNew* traj;
    int tag;
  };
  const Step steps[] = {{&t1, 1}, {&t1, 2}, {&t1, 3}, {&t2, 1}, {&t2, 2}, {&t1, 1}};
  std::int64_t now = 1000;
  for (const Step& s : steps) {
    tagger.Stamp(p, s.traj->m_create_time, ++now);
    EXPECT_EQ(p.tag, s.tag);
    EXPECT_EQ(p.write_time, now);
  }
  EXPECT_EQ(tagger.Next(t1.m_create_time), 2);
  EXPECT_EQ(tagger.Next(t1.m_create_time + 1), 1);  // restamped (reversed or restarted)
}

std::vector<Model::JointModel> FourJoints() {
  std::vector<Model::JointModel> j;
  const double vel[4] = {5.0, 5.0, 5.0, 1.0}, acc[4] = {50, 50, 50, 2.0}, jerk[4] = {500, 500, 500, 3.0};
  for (int i = 0; i < 4; ++i)
    j.emplace_back(Model::JointKinematicLimits{-3, 3, vel[i], acc[i], jerk[i]}, "j");
  return j;
}

// A unit point whose fourth joint turns with the third in the coupling ratio (its own
// motor stands still) and whose other joints bound nothing.
MuPathPoint CoupledPoint(double c0) {
  MuPathPoint p(4);
  const double d[4] = {0.01, 0.01, 0.5, 0.5 * c0};
  for (unsigned i = 0; i < 4; ++i) {
    p.qds(i) = d[i];
    p.qdds(i) = 4 * d[i];
    p.qddds(i) = 40 * d[i];
  }
  return p;
}

TEST(SixAxisConstraintSolver, CoupledFourthJointOfTheHnArm) {
  const double c0 = 0.8;
  const std::vector<Model::JointModel> joints = FourJoints();
  ConstraintSolverNew hn(9, {c0, 0.0, 0.0, 0.0}), serial(1, {c0, 0.0, 0.0, 0.0});
  MuPathPoint p = CoupledPoint(c0);
  struct Bounds {
    double vel, acc, jerk;
  };
  auto solve = [&](const ConstraintSolverNew& s) {
    Bounds b{};
    EXPECT_EQ(s.SolveJntVel(joints, p, b.vel), 0);
    EXPECT_EQ(s.SolveJntAcc(joints, p, b.acc), 0);
    EXPECT_EQ(s.SolveJntJerk(joints, p, b.jerk), 0);
    return b;
  };
  // Type 9: the fourth motor stands still, the third joint binds.
  const Bounds h = solve(hn);
  EXPECT_DOUBLE_EQ(h.vel, 5.0 / 0.5);
  EXPECT_DOUBLE_EQ(h.acc, std::sqrt(50.0 / 2.0));
  // The third path derivative takes its share of the jerk limit.
  const double share = ConstraintSolverNew::kJerkShareOfVelocity;
  EXPECT_DOUBLE_EQ(h.jerk, std::cbrt(share * 500.0 / 20.0));
  // Another type: the fourth joint's own motion binds.
  const Bounds s = solve(serial);
  EXPECT_DOUBLE_EQ(s.vel, 1.0 / (0.5 * c0));
  EXPECT_DOUBLE_EQ(s.acc, std::sqrt(2.0 / (2.0 * c0)));
  EXPECT_DOUBLE_EQ(s.jerk, std::cbrt(share * 3.0 / (20.0 * c0)));
  // The acceleration constraint form keeps the joints' own derivatives.
  EXPECT_EQ(p.a_vect(3), p.qds(3));
  EXPECT_EQ(p.b_vect(3), p.qdds(3));

  // Whether a joint bounds at all is decided on its own derivative: a fourth joint that
  // stands still bounds nothing, however the third one turns.
  p.qds(3) = p.qdds(3) = p.qddds(3) = 0.0;
  const Bounds still = solve(hn);
  EXPECT_DOUBLE_EQ(still.vel, h.vel);
  EXPECT_DOUBLE_EQ(still.acc, h.acc);
  EXPECT_DOUBLE_EQ(still.jerk, h.jerk);

  double none = 0;
  EXPECT_EQ(hn.SolveJntVel({}, p, none), 0);
  EXPECT_EQ(none, 200.0);
  // Group forms without unit points.
  const MgPathPoint empty(std::vector<unsigned int>{});
  EXPECT_EQ(hn.GetMaxSdd(empty, 0.3), 1e5);
  EXPECT_EQ(hn.GetMaxJerk(empty, 0.3, 0.0), 1e7);
  EXPECT_EQ(hn.GetMinJerk(empty, 0.3, 0.0), -1e7);
}

TEST(SixAxisConstraintSolver, StallTorqueFailurePrintsItsTerms) {
  const std::vector<Model::JointModel> joints =
      varnos::test::DrivenJoints(2, Model::JointKinematicLimits{-3, 3, 3, 10, 100}, -50);
  MuPathPoint p(2);
  p.gs(1) = 1.5 * joints[1].effort.out_stall_torque;  // more than the drive holds at rest
  double bound = 7.0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ConstraintSolverNew(1, {}).SolveJntTrq(joints, p, bound), -1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(bound, 7.0);
  for (const char* label : {"fabs(pp.gs(i) + utils::sign(pp.fvs(i)) * pp.fcs(i) + pp.fos(i))=",
                            "\npp.gs(i)=", "\npp.fvs(i)=", "\npp.fcs(i)=", "\npp.fos(i)=",
                            "\nstall_trq=", "\ni=1\n"})
    EXPECT_NE(out.find(label), std::string::npos) << label << " in " << out;
}

// With less path left than the arc limit, a quick stop that falls back on a constant
// deceleration sizes it on the path left: it rests within it.
TEST(SixAxisArcLimitStop, ConstantDecelerationWithinThePathLeft) {
  ProfileSStopWithArcLimit stop(0.6);  // a cycle this long makes the jerk search fail
  const double arc_limit = 0.5, left = 0.25;
  ASSERT_TRUE(stop.InitWithArc(TrajectoryPointAcc{0, 1, 0, 0, false}, 0.0, 0.0, arc_limit, left));
  ASSERT_EQ(stop.GetMode(), ProfileSStopWithArcLimit::kConstDecel);
  TrajectoryPointAcc cur{0, 1, 0, 0, false};
  for (int step = 1; step < 100 && cur.sd > 0.0; ++step) {
    TrajectoryPointAcc next;
    stop.GetState(cur, next, step * 0.6);
    cur = next;
  }
  EXPECT_EQ(cur.sd, 0.0);
  EXPECT_LE(cur.s, left + 1e-12);
  EXPECT_NEAR(stop.GetStopTime(), 2 * left, 1e-12);  // v0 / (v0^2 / (2 left))
}

struct SixAxisOtgc : ::testing::Test {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew otgc{&solver, 0.002, {1}};
  SegmentQueue q;
  ProfilePointGenerator decel{800}, to_vmax{800};
};

TEST_F(SixAxisOtgc, DecelCheckReportsMissingTrajectoryAndBadInput) {
  s8test::SegShape a;
  a.length = 0.1;
  a.endpoint = false;
  a.breakpoint = true;
  q.push_back(s8test::MakeSegment(a));
  TrajectoryDescription d;
  d.line_number = 42;
  q.front().m_trajectory = boost::make_shared<varnos::test::StubTrajectory>(d);
  q.push_back(PathSegmentNew());  // the next trajectory has no points yet
  otgc::OtgcDecelChecker& checker = *otgc.m_decel_checker;
  SegmentIter it = q.begin();
  const TrajectoryPointAcc start{0.08, 0.4, 0.0, 0.0, false};
  {
    LogCapture log;
    EXPECT_EQ(checker.PlanDecel(q, it, start, start, decel, to_vmax), otgc::kDecelNoPath);
    EXPECT_EQ(checker.m_error_code, "50085");
    EXPECT_NE(checker.m_error_msg.find("  NOT ENOUGHT TRAJECTORY! There are no points in next trajectory!"),
              std::string::npos);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "50085_xx3"), 1);
    EXPECT_EQ(log.Count(google::GLOG_INFO, "(this_path_it + 1)->Size() == 0"), 1);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "point_size=  0"), 1);  // the empty segment
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "point_size=  101"), 1);
  }
  // Inputs outside the start segment, with the trajectory's line; both ends are inside.
  for (double s : {0.1 + 1e-9, -1e-9, 0.0, 0.1}) {
    SCOPED_TRACE(s);
    LogCapture log;
    TrajectoryPointAcc next{s, 0.4, 0.0, 0.0, false};
    const int r = checker.PlanDecel(q, it, start, next, decel, to_vmax);
    const bool outside = s < 0.0 || s > 0.1;
    EXPECT_EQ(r == otgc::kDecelOutside, outside);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "PlanDecel,INPUT_S_ERROR,s="), outside ? 1 : 0);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "  line=42"), outside ? 1 : 0);
  }
}

// A state too slow for the internal planner to start a deceleration rests where it is, not
// at the path's origin.
TEST_F(SixAxisOtgc, DecelCheckOfANearlyStillStateRestsInPlace) {
  s8test::SegShape a;
  a.s0 = 2.0;
  q.push_back(s8test::MakeSegment(a));
  SegmentIter it = q.begin();
  const TrajectoryPointAcc slow{2.3, 5e-10, 0.0, 0.0, false};
  EXPECT_EQ(otgc.m_decel_checker->PlanDecel(q, it, slow, slow, decel, to_vmax), otgc::kDecelSafe);
  ASSERT_EQ(decel.GetTotalNum(), 1);
  EXPECT_EQ(decel.At(0).s, 2.3);
  EXPECT_EQ(decel.At(0).sd, 0.0);
}

// An error stop that comes to rest short of the trajectory's end raises "50032"; one that
// rests on the end counts as a normal stop.
TEST_F(SixAxisOtgc, ErrorStopAtRestIsComparedWithTheEnd) {
  q.push_back(s8test::MakeSegment(s8test::SegShape()));  // end at 0.5
  for (double rest : {0.2, 0.5}) {
    SCOPED_TRACE(rest);
    otgc.Reset();
    otgc.m_otgc_state = Otgc_Stopping_Error;
    otgc.m_error_flag = true;
    otgc.m_current_profile.AddPoint(TrajectoryPointAcc{rest, 0.0, 0.0, 0.0, false});
    LogCapture log;
    TrajectoryPointAcc next;
    EXPECT_EQ(otgc.Plan(q, TrajectoryPointAcc{rest - 1e-4, 0.05, -1.0, 0.0, false}, next, 0.0), 2);
    EXPECT_EQ(next.s, rest);
    EXPECT_EQ(otgc.m_otgc_state, Otgc_Stopped);
    const bool short_of_end = rest < 0.5;
    EXPECT_EQ(otgc.m_alarm_code, short_of_end ? "50032" : "");
    EXPECT_EQ(otgc.m_error_flag, short_of_end);
    EXPECT_EQ(otgc.m_endpoint_stop, !short_of_end);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "50032,未停止到路径终点"), short_of_end ? 1 : 0);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "EndS=0.5"), short_of_end ? 1 : 0);
  }
}

// Following the saved deceleration: with no state left the generator says so (3) and
// leaves the next state as it was; otherwise deceleration ends after min(num/2, 20) states.
TEST_F(SixAxisOtgc, DecelerationProfileExhaustedAndEnded) {
  q.push_back(s8test::MakeSegment(s8test::SegShape()));
  const TrajectoryPointAcc cur{0.2, 0.4, -1.0, 0.0, false};
  otgc.m_otgc_state = Otgc_Decel;
  TrajectoryPointAcc next{9, 9, 9, 9, false};
  EXPECT_EQ(otgc.Plan(q, cur, next, 0.0), kOtgcProfileExhausted);
  EXPECT_EQ(next.s, 9.0);
  EXPECT_EQ(next.sd, 9.0);

  struct Case {
    int decel_num, ends_after;
  };
  for (const Case& c : {Case{30, 15}, Case{50, 20}}) {
    SCOPED_TRACE(c.decel_num);
    otgc.m_current_profile.Rewind();
    for (int k = 0; k < 40; ++k)
      otgc.m_current_profile.AddPoint(TrajectoryPointAcc{0.2 + 0.001 * k, 0.4 - 0.005 * k, -1.0, 0.0, false});
    otgc.m_decel_period_num = c.decel_num;
    int played = 0;
    otgc.m_otgc_state = Otgc_Decel;
    while (otgc.m_otgc_state == Otgc_Decel && played < 40) {
      ASSERT_EQ(otgc.Plan(q, cur, next, 0.0), 0);
      // Plan refreshes m_decel_period_num only after a check; in state 5 none runs.
      ++played;
    }
    EXPECT_EQ(played, c.ends_after);
    EXPECT_EQ(otgc.m_otgc_state, Otgc_Accel);
  }
}

}  // namespace

#endif  // VARNOS_SIX_AXIS
