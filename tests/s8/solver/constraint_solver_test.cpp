// Path-velocity constraint solver and the joint-space stop planner.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <string>

#include "planning/constraint_solver.h"
#include "planning/stop_move_plan.h"

namespace {

using namespace Planning;

Model::JointModel Joint(double v, double a, double j) {
  Model::JointKinematicLimits lim;
  lim.pos_min = -3;
  lim.pos_max = 3;
  lim.vel_max = v;
  lim.acc_max = a;
  lim.jerk_max = j;
  return Model::JointModel(lim, "j");
}

TEST(ConstraintSolver, VelocityAccelerationAndJerkBounds) {
  ConstraintSolverNew solver;
  std::vector<Model::JointModel> joints{Joint(1, 4, 40), Joint(1, 4, 40)};
  MuPathPoint pp(2);
  pp.qds(0) = 0.5;
  pp.qds(1) = -2;
  double sd = 0;
  ASSERT_EQ(solver.SolveJntVel(joints, pp, sd), 0);
  EXPECT_DOUBLE_EQ(sd, 0.5);
  pp.qds(1) = 0;  // a joint that does not move adds no bound
  solver.SolveJntVel(joints, pp, sd);
  EXPECT_DOUBLE_EQ(sd, 2.0);
  // A NaN mapping never becomes the bound.
  pp.qds(1) = std::numeric_limits<double>::quiet_NaN();
  solver.SolveJntVel(joints, pp, sd);
  EXPECT_DOUBLE_EQ(sd, 2.0);
  pp.qds(1) = 0;

  pp.qdds(0) = 0.0005;  // below 0.001: no bound
  pp.qdds(1) = 4;
  solver.SolveJntAcc(joints, pp, sd);
  EXPECT_DOUBLE_EQ(sd, 1.0);
  EXPECT_EQ(pp.a_vect(0), 0.5);
  EXPECT_EQ(pp.e_vect(1), 6.0);
  EXPECT_EQ(pp.h_vect(1), 40.0);
  // Constraint form of a kinematic unit: |qds * sdd + qdds * sd^2| <= 1.5 * acc.
  EXPECT_NEAR(solver.GetMaxSdd(pp, 0.0), 6.0 / 0.5, 1e-12);
  EXPECT_NEAR(solver.GetMinSdd(pp, 0.0), -12.0, 1e-12);  // joint 1 (a = 0) adds no bound

  pp.qddds(0) = 5;
  solver.SolveJntJerk(joints, pp, sd);
  // The third path derivative's term may take its share of the jerk limit.
  EXPECT_NEAR(sd, std::cbrt(ConstraintSolverNew::kJerkShareOfVelocity * 40 / 5), 1e-12);

  KDL::Twist t;
  EXPECT_EQ(solver.SolveTcpVel(ExpectedSpeed{0.25, 0, 0}, t, sd), -1);
  t.vel = KDL::Vector(0, 0.5, 0);
  EXPECT_EQ(solver.SolveTcpVel(ExpectedSpeed{0.25, 0, 0}, t, sd), 0);
  EXPECT_DOUBLE_EQ(sd, 0.5);
}

// The path jerk range keeps each joint's jerk, qddds sd^3 + 3 qdds sd sdd + qds sddd, within
// its limit at the state, and leaves the generator half the limit either way, within the
// joint's band.
TEST(ConstraintSolver, PathJerkBoundsKeepTheJointJerkAtTheState) {
  ConstraintSolverNew solver;
  std::vector<Model::JointModel> joints{Joint(1, 4, 40), Joint(1, 4, 40)};
  MuPathPoint pp(2);
  pp.qds(0) = 0.5;
  pp.qds(1) = -2;
  pp.qdds(0) = 4;
  pp.qdds(1) = -1;
  pp.qddds(0) = 2;
  double sd = 0;
  solver.SolveJntAcc(joints, pp, sd);
  // At rest the first-order term alone: 40 / |qds| of the second joint.
  EXPECT_DOUBLE_EQ(solver.GetMaxJerk(pp, 0, 0), 20);
  EXPECT_DOUBLE_EQ(solver.GetMinJerk(pp, 0, 0), -20);
  // At sd 1, sdd 1 the state terms are 14 and -3: the second joint reaches -40 and +40 at the
  // ends of the range, the first stays within.
  const double hi = solver.GetMaxJerk(pp, 1, 1), lo = solver.GetMinJerk(pp, 1, 1);
  EXPECT_DOUBLE_EQ(hi, 18.5);
  EXPECT_DOUBLE_EQ(lo, -21.5);
  for (double sddd : {lo, hi}) {
    EXPECT_LE(std::fabs(2 + 3 * 4 + 0.5 * sddd), 40.0);
    EXPECT_LE(std::fabs(3 * -1 - 2 * sddd), 40.0 + 1e-12);
  }
  // Where the state terms take more than the limit (14 + 48 at sdd 5, the first joint
  // alone), half the limit stays allowed either way.
  MuPathPoint one(1);
  one.qds(0) = 0.5;
  one.qdds(0) = 4;
  one.qddds(0) = 2;
  std::vector<Model::JointModel> joint{Joint(1, 4, 40)};
  solver.SolveJntAcc(joint, one, sd);
  EXPECT_DOUBLE_EQ(solver.GetMaxJerk(one, 1, 5), 40);
  EXPECT_DOUBLE_EQ(solver.GetMinJerk(one, 1, 5), -204);
  // That half would take the joint to 82, beyond its band of 60 (1.5 times the limit): at a
  // state the path passes, the band holds it at 60 at most.
  MgPathPoint group(std::vector<unsigned>{1});
  group.mu_points[0] = one;
  double band_lo = 0, band_hi = 0;
  solver.GetJerkRangeInBand(group, 1, 5, band_lo, band_hi);
  EXPECT_DOUBLE_EQ(band_hi, -4);
  EXPECT_DOUBLE_EQ(band_lo, -244);
}

// The generator reads the velocity bound linearly between samples: along joint paths whose
// path derivative bends (a wrist near a corner's apex, one that turns within a step), that
// line stays under the joint's own bound V / |q_s| everywhere between samples a step apart,
// and the bound at a sample is lowered by little where it binds.
TEST(ConstraintSolver, TheVelocityBoundReadBetweenSamplesStaysUnderTheJointsOwnBound) {
  struct Path {
    const char* what;
    double a, b, c, d;  // q_s(s) = a + b s + c s^2 / 2 + d s^3 / 6, s in [-10, 10] mm
    double step;
    double least;  // the least share of its own bound a sample keeps
    double plain;  // the line between the samples' own bounds passes over it by at least this
  };
  const Path paths[] = {
      {"a wrist bending near a corner", -28.7, 361.0, 4.3e4, -2e6, 1e-3, 0.998, 1e-4},
      {"the same at half the step", -28.7, 361.0, 4.3e4, -2e6, 5e-4, 0.9995, 2e-5},
      {"one turning through zero", 0.5, 300.0, 1e5, 0.0, 1e-3, 0.5, 1e-2},
      {"a straight line's gentle bend", 3.0, 2.0, 5.0, 0.0, 2e-3, 0.99999, 0.0},
  };
  ConstraintSolverNew solver;
  const double V = 7.33;
  std::vector<Model::JointModel> joints{Joint(V, 50, 2000)};
  for (const Path& p : paths) {
    SCOPED_TRACE(p.what);
    auto qs = [&](double s) { return p.a + p.b * s + p.c * s * s / 2 + p.d * s * s * s / 6; };
    auto bound_at = [&](double s, double step) {
      MuPathPoint pp(1);
      pp.qds(0) = qs(s);
      pp.qdds(0) = p.b + p.c * s + p.d * s * s / 2;
      pp.qddds(0) = p.c + p.d * s;
      double b = 0;
      EXPECT_EQ(solver.SolveJntVelOverStep(joints, pp, step, 0.0, b), 0);
      return b;
    };
    double over_kept = 0, over_plain = 0, least = 1;
    for (double s = -0.01; s < 0.01; s += p.step) {
      const double b0 = bound_at(s, p.step), b1 = bound_at(s + p.step, p.step);
      const double plain0 = bound_at(s, 0.0), plain1 = bound_at(s + p.step, 0.0);
      least = std::min(least, b0 / plain0);
      for (int k = 1; k < 20; ++k) {
        const double x = k / 20.0, own = V / std::fabs(qs(s + x * p.step));
        over_kept = std::max(over_kept, ((1 - x) * b0 + x * b1) / own - 1);
        over_plain = std::max(over_plain, ((1 - x) * plain0 + x * plain1) / own - 1);
      }
    }
    EXPECT_LE(over_kept, 1e-12);
    EXPECT_GE(least, p.least);
    EXPECT_GE(over_plain, p.plain);
  }
}

// A set-point gives the drive a joint's mean speed over a cycle. The speeds that peak most
// between the cycle's ends within the bands of 1.5 times the jerk limit (a parabola) and 1.5
// times the acceleration limit (a tent), ending at the speed the bound keeps, keep the
// joint's limit on average; the bound costs no more than that peak.
TEST(ConstraintSolver, TheVelocityBoundKeepsTheMeanSpeedOverACycle) {
  struct Row {
    const char* what;
    double v, a, j, period;
    bool by_jerk;  // which of the two bends most within the bands
  };
  const Row rows[] = {
      {"a six-axis base at 2 ms", 5.76, 31.4, 2094.0, 0.002, true},
      {"the same at 4 ms", 5.76, 31.4, 2094.0, 0.004, true},
      {"a stiff jerk limit", 2.0, 10.0, 1e6, 0.004, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Model::JointModel joint = Joint(r.v, r.a, r.j);
    const double end = ConstraintSolverNew::JointSpeedOverCycle(joint.limits, r.period);
    const double T = r.period, jb = 1.5 * r.j, ab = 1.5 * r.a;
    auto parabola = [&](double t) { return end + jb / 2 * (t * (T - t)); };
    auto tent = [&](double t) { return end + ab * std::min(t, T - t); };
    double mean = 0.0;
    constexpr int kSteps = 2000;
    for (int k = 0; k < kSteps; ++k) {
      const double t = (k + 0.5) * T / kSteps;
      mean += std::min(parabola(t), tent(t)) / kSteps;
    }
    EXPECT_LE(mean, r.v * (1 + 1e-9));
    EXPECT_GE(mean, r.v * (1 - 1e-9)) << "the bound keeps more than the bands bend";
    EXPECT_EQ(r.by_jerk, parabola(T / 2) < tent(T / 2));
  }
  EXPECT_EQ(ConstraintSolverNew::JointSpeedOverCycle(Joint(5.0, 30, 2000).limits, 0.0), 5.0);
}

TEST(ConstraintSolver, NoJointsGivesNeutralBounds) {
  ConstraintSolverNew solver;
  std::vector<Model::JointModel> none;
  MuPathPoint pp(0);
  double sd = 0;
  solver.SolveJntVel(none, pp, sd);
  EXPECT_EQ(sd, 200);
  EXPECT_EQ(solver.GetMaxSdd(pp, 1.0), 100000);
  EXPECT_EQ(solver.GetMinSdd(pp, 1.0), -1000);
  EXPECT_EQ(solver.GetMaxJerk(pp, 1, 0), 1e7);
  EXPECT_EQ(solver.GetMinJerk(pp, 1, 0), -1e7);
}

TEST(ConstraintSolver, TorqueBound) {
  ConstraintSolverNew solver;
  Model::JointKinematicLimits lim;
  lim.vel_max = 3;
  lim.acc_max = 10;
  lim.jerk_max = 100;
  Model::JointModel j(lim, "j");
  j.effort.out_stall_torque = 10;
  j.effort.out_rated_torque = 8;
  j.effort.out_rated_speed = 100;  // knee far away
  j.effort.cont_slope_low = 0;
  j.effort.out_peak_torque = 30;
  j.effort.out_turn_speed = 5;
  j.effort.peak_slope = 2;
  std::vector<Model::JointModel> joints{j};
  MuPathPoint pp(1);
  pp.qds(0) = 1;
  pp.ms(0) = 2;
  pp.gs(0) = 12;  // static torque beyond the stall torque
  double sd = -1;
  EXPECT_EQ(solver.SolveJntTrq(joints, pp, sd), -1);
  EXPECT_EQ(sd, -1);
  // Linear case: torque 2 + 4 * sd reaches 10 at sd = 2.
  pp.gs(0) = 2;
  pp.fvs(0) = 4;
  ASSERT_EQ(solver.SolveJntTrq(joints, pp, sd), 0);
  EXPECT_NEAR(sd, 2.0, 1e-12);
  EXPECT_EQ(pp.a_vect(0), 2);
  EXPECT_EQ(pp.e_vect(0), 30);
  // Quadratic, growing: 2 + 1 * sd^2 reaches 10 at sd = sqrt(8).
  pp.fvs(0) = 0;
  pp.cs(0) = 1;
  ASSERT_EQ(solver.SolveJntTrq(joints, pp, sd), 0);
  EXPECT_NEAR(sd, std::sqrt(8.0), 1e-12);
  // |cs| < 0.1 and |fvs| <= 0.01: no bound, but the form is written.
  pp.cs(0) = 0.05;
  pp.fvs(0) = 0.005;
  pp.a_vect(0) = -7;
  ASSERT_EQ(solver.SolveJntTrq(joints, pp, sd), 0);
  EXPECT_EQ(sd, 200);
  EXPECT_EQ(pp.a_vect(0), 2);
  // Peak band: at |qds| * sd = f exactly the falling part applies.
  pp.cs(0) = 0;
  pp.fvs(0) = 0;
  pp.gs(0) = 0;
  pp.fcs(0) = 0;
  solver.SolveJntTrq(joints, pp, sd);
  EXPECT_NEAR(solver.GetMaxSdd(pp, 4.999), 15.0, 1e-9);
  EXPECT_NEAR(solver.GetMaxSdd(pp, 5.0), 15.0, 1e-9);
  EXPECT_NEAR(solver.GetMaxSdd(pp, 6.0), 14.0, 1e-9);
}

#ifndef VARNOS_SIX_AXIS
TEST(ConstraintSolver, ExternalAxisBound) {
  ConstraintSolverNew solver;
  MgPathPoint p(std::vector<unsigned int>{});
  TrajectoryPointAcc st{0.5, 1.0, 0, 0, false};
  EXPECT_EQ(solver.GetExternalMaxSdd(p, st), 100000);  // no travel: no bound
  p.ext_axis_length = 2.0;
  p.ext_axis_start_s = 0.0;
  p.ext_axis_end_s = 1.0;
  p.ext_axis_peak_torque = 10;
  p.ext_axis_peak_turn_speed = 1.0;
  p.ext_axis_peak_slope = 1.0;
  p.ext_axis_inertia = 2.0;
  // Axis speed 2 * sd = 2: torque 10 - 1 = 9; 9 / 2 / 2.
  EXPECT_NEAR(solver.GetExternalMaxSdd(p, st), 2.25, 1e-12);
  p.ext_axis_inertia = 0;
  p.path_constraints.sdd_min_at_rest = -3;
  EXPECT_EQ(solver.GetExternalMaxSdd(p, st), 3);
  p.ext_axis_only = true;
  p.ext_axis_jerk_max = 40;
  EXPECT_EQ(solver.GetMaxJerk(p, 1, 0), 40);
  EXPECT_EQ(solver.GetMinJerk(p, 1, 0), -40);
}

// While the arm moves with it, the external axis bounds the path jerk by its jerk limit over
// its travel per path length, inside the interval it moves in; the arm's joints still bound
// it too.
TEST(ConstraintSolver, ExternalAxisJerkWhileTheArmMoves) {
  ConstraintSolverNew solver;
  MgPathPoint p(std::vector<unsigned int>{1});
  MuPathPoint& mu = p.mu_points[0];
  mu.qds(0) = 0.5;
  mu.h_vect.setConstant(1, 100.0);  // the arm's joint: 100 / 0.5
  p.ext_axis_length = 2.0;
  p.ext_axis_start_s = 0.5;
  p.ext_axis_end_s = 1.5;
  p.ext_axis_jerk_max = 40;  // 40 / (2 / 1)
  for (double s : {0.5, 1.0, 1.5}) {
    p.s = s;
    EXPECT_DOUBLE_EQ(solver.GetExternalMaxJerk(p), 20);
    EXPECT_DOUBLE_EQ(solver.GetMaxJerk(p, 1, 0), 20);
    EXPECT_DOUBLE_EQ(solver.GetMinJerk(p, 1, 0), -20);
  }
  p.ext_axis_jerk_max = 1000;
  EXPECT_DOUBLE_EQ(solver.GetMaxJerk(p, 1, 0), 200);
  for (double s : {0.4, 1.6}) {
    p.s = s;
    EXPECT_EQ(solver.GetExternalMaxJerk(p), ConstraintSolverNew::kNoJerk);
  }
  p.s = 1.0;
  p.ext_axis_length = 1e-10;
  EXPECT_EQ(solver.GetExternalMaxJerk(p), ConstraintSolverNew::kNoJerk);
}
#endif

TEST(StopMovePlanTest, AllJointsStopWithBoundedAcceleration) {
  std::vector<Model::JointModel> joints;
  for (int i = 0; i < 6; ++i) joints.push_back(Joint(1.0, 5, 50));
  StopMovePlan plan(joints, 0.002);
  KDL::JntArray q(6), qd(6), qdd(6), qo(6), qdo(6), qddo(6);
  for (int i = 0; i < 6; ++i) {
    q(i) = 0.1 * i;
    qd(i) = i % 2 ? 0.5 : -0.5;
  }
  qd(5) = 0.0;  // at rest: passed through unchanged
  int n = 0;
  bool done = false;
  std::vector<double> prev(6);
  for (int i = 0; i < 6; ++i) prev[i] = std::fabs(qd(i));
  for (; n < 5000 && !done; ++n) {
    done = plan.GetState(q, qd, qdd, qo, qdo, qddo);
    for (int i = 0; i < 6; ++i) {
      EXPECT_LE(std::fabs(qddo(i)), 10.0 + 1e-6);  // 10 x velocity limit
      EXPECT_LE(std::fabs(qdo(i)), prev[i] + 1e-12);  // monotonically towards rest
      prev[i] = std::fabs(qdo(i));
    }
    EXPECT_EQ(qo(5), 0.5);
    q = qo;
    qd = qdo;
    qdd = qddo;
  }
  EXPECT_TRUE(done);
  for (int i = 0; i < 6; ++i) EXPECT_LT(std::fabs(qd(i)), 1e-5);
  // The first sample of a new stop is taken one cycle after it began.
  KDL::JntArray q1(1), qd1(1), qdd1(1), o1(1), od1(1), odd1(1);
  StopMovePlan one({Joint(1.0, 5, 50)}, 0.002);
  qd1(0) = 0.5;
  one.GetState(q1, qd1, qdd1, o1, od1, odd1);
  EXPECT_NEAR(od1(0), 0.5 - 120.0 * 0.002 * 0.002 / 2, 1e-12);
}

TEST(StopMovePlanTest, LargeDecelerationRaisesTheJerkLimit) {
  StopMovePlan plan({Joint(1.0, 5, 50)}, 0.002);
  KDL::JntArray q(1), qd(1), qdd(1), o(1), od(1), odd(1);
  qd(0) = 0.01;
  qdd(0) = -4.0;  // a^2 / (2 v) = 800 > 120
  plan.GetState(q, qd, qdd, o, od, odd);
  EXPECT_NEAR(plan.GetJerkLimit(0), 800.0, 1e-9);
  EXPECT_FALSE(plan.UsesFallback(0));
}

// A stop that begins while the joint still speeds up (as an error stop of a stream may)
// takes the acceleration out fast enough that the joint never passes its velocity limit.
TEST(StopMovePlanTest, AStopWhileSpeedingUpNeverPassesTheVelocityLimit) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    StopMovePlan plan({Joint(1.0, 5, 50)}, 0.002);
    KDL::JntArray q(1), qd(1), qdd(1), o(1), od(1), odd(1);
    qd(0) = 0.9 * sign;
    qdd(0) = 8.0 * sign;  // a^2 / (2 (1 - 0.9)) = 320 > 120
    bool done = false;
    for (int n = 0; n < 2000 && !done; ++n) {
      done = plan.GetState(q, qd, qdd, o, od, odd);
      ASSERT_LE(std::fabs(od(0)), 1.0) << n;
      q = o;
      qd = od;
      qdd = odd;
    }
    EXPECT_TRUE(done);
    EXPECT_NEAR(plan.GetJerkLimit(0), 320.0, 1e-9);
  }
}

TEST(StopMovePlanTest, UnplannableJointFallsBackToConstantDeceleration) {
  // A deceleration already far beyond the joint's limit: no S-curve exists (its first
  // phase would be negative); the joint must still come to rest instead of following a
  // piece left half-planned.
  StopMovePlan plan({Joint(1.0, 5, 50)}, 0.002);
  KDL::JntArray q(1), qd(1), qdd(1), o(1), od(1), odd(1);
  qd(0) = 0.5;
  qdd(0) = -40.0;
  bool done = false;
  for (int n = 0; n < 2000 && !done; ++n) {
    done = plan.GetState(q, qd, qdd, o, od, odd);
    ASSERT_TRUE(std::isfinite(o(0)) && std::isfinite(od(0)));
    q = o;
    qd = od;
    qdd = odd;
  }
  EXPECT_TRUE(plan.UsesFallback(0));
  EXPECT_TRUE(done);
}

}  // namespace

namespace {

// Follows a stop from `v0`, `a0` (joint limit `V`) as the interpolator does, feeding each
// output back; the text of the first limit it breaks, empty when it stops within them:
// at rest within 0.5 s (its S-curve takes at most some 0.3 s), never faster than the
// larger of its start speed and its limit, no step longer than that speed allows, and
// at rest it stays.
std::string FollowStop(double V, double v0, double a0) {
  StopMovePlan plan({Joint(V, 10 * V, 120 * V)}, 0.002);
  KDL::JntArray q(1), qd(1), qdd(1), o(1), od(1), odd(1);
  q(0) = 0.5;
  qd(0) = v0;
  qdd(0) = a0;
  const double cap = std::max(std::fabs(v0), V) * (1.0 + 1e-9);
  constexpr int kCycles = 250;
  for (int n = 0; n < kCycles; ++n) {
    const bool done = plan.GetState(q, qd, qdd, o, od, odd);
    if (!std::isfinite(o(0)) || !(std::fabs(od(0)) <= cap)) return "speed " + std::to_string(od(0));
    if (!(std::fabs(o(0) - q(0)) <= cap * 0.002)) return "step " + std::to_string(o(0) - q(0));
    q = o;
    qd = od;
    qdd = odd;
    if (done) {
      if (!(std::fabs(od(0)) < 1e-5)) return "ended at " + std::to_string(od(0));
      return "";
    }
  }
  return "not at rest after 0.5 s: " + std::to_string(qd(0));
}

// A stop from any state a stream may leave (speeds up to the joint's limit, accelerations
// of either sign up to a thousand times its own limit) ends at rest within its limits.
// Before, a stop begun at the limit while the joint still sped up (its jerk then raised a
// hundred million times) ended short of rest and never reported so, or ran off at many
// times the limit.
TEST(StopMovePlanTest, AStopFromAnyStateWithinTheSpeedLimitEndsAtRestWithinIt) {
  std::mt19937 rng(20270101);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int failed = 0, cases = 0;
  std::string first;
  for (double V : {0.5, 3.0, 7.5}) {
    for (int k = 0; k < 20000; ++k, ++cases) {
      double v = V * unit(rng);
      if (k % 4 == 0) v = (v < 0.0 ? -V : V) * (1.0 - std::pow(10.0, -12.0 * std::fabs(unit(rng))));
      const double a = 10.0 * V * std::pow(10.0, 3.0 * unit(rng)) * (unit(rng) < 0.0 ? -1.0 : 1.0);
      const std::string broken = FollowStop(V, v, k % 9 == 0 ? 0.0 : a);
      if (!broken.empty() && failed++ == 0) {
        first = "V " + std::to_string(V) + ", v " + std::to_string(v) + ", a " + std::to_string(a) + ": " + broken;
      }
    }
  }
  EXPECT_EQ(0, failed) << "of " << cases << " stops; the first: " << first;
  // The cases seen in a stream that wedged its link: the joint just under its limit, still
  // speeding up.
  for (double a : {5.0, 53.2, 660.5, 3823.9}) {
    for (double sign : {1.0, -1.0}) {
      EXPECT_EQ("", FollowStop(3.0, sign * 2.999999997, sign * a)) << a;
    }
  }
}

}  // namespace
