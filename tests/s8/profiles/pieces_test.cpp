// S-profile pieces, recursive per-cycle profiles and the stop/ramp profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "planning/bit_memo.h"
#include "planning/profile_recursive.h"
#include "planning/profile_s_pieces.h"
#include "planning/profile_stop.h"

namespace {

using namespace Planning;

// Symmetric and unequal jerks of the two phases, to rest and to a moving target state.
TEST(SPieces, DecelerationPlanAgreesWithItsDisplacementAndEndsOnTarget) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int planned = 0, unequal = 0;
  for (int i = 0; i < 1000; ++i) {
    const double v = 2 * u(rng), a = -3 + 4 * u(rng), amin = -(1 + 5 * u(rng));
    const double J1 = 5 + 100 * u(rng);
    const double J3 = i % 2 ? 5 + 100 * u(rng) : J1;
    const bool moving = i % 4 >= 2;
    const double vt = moving ? v - 2 * u(rng) : 0.0;
    const double at = moving ? amin * u(rng) : 0.0;
    if (a < amin) continue;
    SCOPED_TRACE(::testing::Message() << "v " << v << " a " << a << " amin " << amin << " J "
                                      << J1 << "/" << J3 << " to " << vt << "@" << at);
    double dp = 0;
    ProfileSDecel d;
    const bool ok_disp = DecelDisp(v, a, amin, -J1, J3, dp, vt, at);
    const bool ok_plan = d.Plan(0.3, v, a, amin, -J1, J3, vt, at);
    ASSERT_EQ(ok_disp, ok_plan);
    if (!ok_plan) continue;
    ++planned;
    if (J1 != J3) ++unequal;
    EXPECT_NEAR(d.m_end_pos - 0.3, dp, 1e-9);
    double p, vv, aa, j;
    d.GetState(d.td + 1.0, p, vv, aa, j);  // clamped to td
    const double edge = 1e-7;  // phase 3 is sampled from 1e-7 s early
    EXPECT_NEAR(vv, vt, 1e-6);
    EXPECT_NEAR(aa, at, 2 * edge * J3);
    EXPECT_NEAR(p, d.m_end_pos, 2 * edge * (1 + std::fabs(vt)));
    for (double t = 0; t < d.td; t += 0.001) {
      d.GetState(t, p, vv, aa, j);
      EXPECT_GE(aa, amin - 1e-6);
    }
    // The mirrored acceleration reports the opposite displacement.
    double dm = 0;
    ASSERT_TRUE(AccelDisp(-v, -a, -amin, J1, -J3, dm, -vt, -at));
    EXPECT_NEAR(dm, -dp, 1e-12);
  }
  EXPECT_GT(planned, 400);
  EXPECT_GT(unequal, 150);
}

TEST(SPieces, MeetingPhasesHaveNoPlateauAndWrongSignedLimitsFail) {
  ProfileSDecel d;
  ASSERT_TRUE(d.Plan(0, 0.05, 0, -5, -50, 50, 0, 0));
  EXPECT_EQ(d.type, 0);
  EXPECT_NEAR(d.td, d.tj2a + d.tj2b, 1e-12);
  double dp = 0;
  EXPECT_FALSE(DecelDisp(1, 0, 0, -50, 50, dp, 0, 0));  // zero deceleration limit
  EXPECT_FALSE(DecelDisp(1, 0, -5, 0, 50, dp, 0, 0));   // zero jerk
  EXPECT_EQ(dp, 0.0);
}

TEST(SPieces, ProfileSPartShapes) {
  ProfileSPart line;
  line.SetLine(1, 2, 3, 0.5, 4);
  double p, v, a, j;
  line.GetState(0.5, p, v, a, j);
  EXPECT_NEAR(p, 1 + 2 * 0.5 + 3 * 0.125 + 4 * 0.125 / 6, 1e-12);
  EXPECT_NEAR(v, 2 + 1.5 + 0.5, 1e-12);
  EXPECT_EQ(j, 4);
  ProfileSPart acc;
  acc.SetAcc(0, 1, -2, 0.5);
  acc.GetState(10, p, v, a, j);
  EXPECT_NEAR(v, 0.0, 1e-12);
  EXPECT_NEAR(p, 0.25, 1e-12);
  EXPECT_EQ(acc.m_end_pos, p);
  // A trapezoid built from a plan ends where the plan ends.
  ProfileSDecel d;
  ASSERT_TRUE(d.Plan(0, 1, 0, -2, -10, 10, 0, 0));
  ASSERT_EQ(d.type, 1);
  ProfileSPart trap;
  trap.SetTrap(0, 1, 0, d.tj2a, d.tj2b, d.td, -10, 10);
  EXPECT_NEAR(trap.m_end_pos, d.m_end_pos, 1e-12);
  trap.GetState(d.td, p, v, a, j);
  EXPECT_NEAR(p, d.m_end_pos, 1e-9);
}

TEST(SPieces, VelAccZeroOfProfileAccUp) {
  // v = -1, a rising from 0 with j = 2 to 10: velocity reaches 0 at t = 1.
  EXPECT_NEAR(VelAccZeroOfProfileAccUp(0, -1, 0, 10, 2), -1 + 2.0 / 6, 1e-12);
  EXPECT_EQ(VelAccZeroOfProfileAccUp(3, -1, 0, 10, 0), 3);  // no jerk: no answer but p
}

TEST(ProfileTRecursiveTest, AtTargetAndInitFailures) {
  ProfileTRecursive p;
  EXPECT_EQ(p.Init(1, 0, -1, 5, 0.002), -1);
  EXPECT_EQ(p.Init(1, 5, -1, 0, 0.002), -1);
  double x = 0, v = 0;
  EXPECT_EQ(p.Update(0.5, 0.3, 1.0, 0, x, v), 0);  // unusable limits: holds, no NaN
  EXPECT_EQ(x, 0.5);
  ASSERT_EQ(p.Init(1, 5, -1, 5, 0.002), 0);
  EXPECT_EQ(p.Update(2.0, 0.7, 2.0 + 5e-11, 0, x, v), kRecAtTarget);
  EXPECT_EQ(v, 0.0);
  EXPECT_NEAR(p.GetIntegral(), (2.0 + 5e-11) * 0.002, 1e-15);
}

TEST(ProfileTRecursiveTest, DrivesToTargetWithBoundedRates) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 100; ++i) {
    const double Vp = 0.2 + u(rng), Vn = -(0.2 + u(rng)), A = 1 + 10 * u(rng),
                 D = -(1 + 10 * u(rng)), dt = 0.002;
    ProfileTRecursive p;
    ASSERT_EQ(p.Init(Vp, A, Vn, D, dt), 0);
    double x = 4 * u(rng) - 2, v = 0, target = 4 * u(rng) - 2;
    int code = 0, n = 0;
    for (; n < 20000 && code != kRecAtTarget; ++n) {
      double xn, vn;
      code = p.Update(x, v, target, 0, xn, vn);
      ASSERT_LE(vn, Vp + 1e-9);
      ASSERT_GE(vn, Vn - 1e-9);
      ASSERT_LE(std::fabs(vn - v), std::max(A, -D) * dt + 1e-9);
      // The integral is the area under x over the cycle: between the end values.
      ASSERT_LE(p.GetIntegral(), std::max(x, xn) * dt + 1e-12 + Vp * dt * dt);
      x = xn;
      v = vn;
    }
    EXPECT_EQ(code, kRecAtTarget) << "case " << i;
    EXPECT_EQ(x, target);
  }
}

TEST(ProfileSRecursiveTest, ReachesTargetPositionWithinLimits) {
  ProfileSRecursive p;
  ASSERT_EQ(p.Init(1, 5, 50, -1, -5, -50, 0.002), 0);
  double pos = 0, vel = 0, acc = 0;
  int code = 0, n = 0;
  for (; n < 5000 && code != kRecAtTarget; ++n) {
    double pn, vn, an, integral;
    code = p.Update(pos, vel, acc, 1.0, 0, 0, pn, vn, an, integral);
    ASSERT_LE(vn, 1 + 1e-7);
    ASSERT_LE(std::fabs(an), 5 + 1e-7);
    pos = pn;
    vel = vn;
    acc = an;
  }
  // The per-cycle braking decision settles within a fraction of a micrometre of the target
  // (at rest, braking) or on it.
  EXPECT_TRUE(code == kRecAtTarget || code == kRecBraking);
  EXPECT_NEAR(pos, 1.0, 1e-6);
  EXPECT_LE(pos, 1.0);
  EXPECT_EQ(vel, 0.0);
}

TEST(ProfileSStopTest, EndsOnTheTarget) {
  ProfileSStop s;
  s.Init(-5, 50);
  ASSERT_EQ(s.Plan(0, 1, 0, 0.2, 0, 0, 0, 0), 0);
  double p, v, a, j;
  s.GetState(s.GetDuration(), p, v, a, j);
  EXPECT_NEAR(p, 0.2, 1e-6);
  EXPECT_NEAR(v, 0.0, 1e-6);
  EXPECT_NEAR(s.GetEndPos(), 0.2, 1e-6);
  EXPECT_EQ(s.Plan(0.2, 1, 0, 0.2, 0, 0, 0, 0), -1);
  EXPECT_EQ(s.Plan(0, 1, 0, 0.2, 0, 0, 1, -1), 1);
  EXPECT_EQ(s.GetSolverStatus(), -1);
  ProfileSStop bad;
  bad.Init(0, 50);  // no deceleration limit: no solution instead of a division by zero
  EXPECT_EQ(bad.Plan(0, 1, 0, 0.2, 0, 0, 0, 0), 1);
}

TEST(ProfileSStopTest, RandomStopsLandOnTargetWithinAccelerationLimit) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int planned = 0;
  for (int i = 0; i < 200; ++i) {
    const double A = -(1 + 5 * u(rng)), J = 10 + 100 * u(rng), v = 0.1 + u(rng);
    double dmin = 0;
    ASSERT_TRUE(DecelDisp(v, 0, A, -5 * J, 5 * J, dmin, 0, 0));
    const double target = dmin * (1.05 + 2 * u(rng));
    ProfileSStop s;
    s.Init(A, J);
    if (s.Plan(0, v, 0, target, 0, 0, 5.0, 20) != 0) continue;
    ++planned;
    double p, vv, a, j;
    s.GetState(s.GetDuration(), p, vv, a, j);
    EXPECT_NEAR(p, target, 1e-6);
    EXPECT_NEAR(vv, 0, 1e-6);
    for (double t = 0; t < s.GetDuration(); t += 0.001) {
      s.GetState(t, p, vv, a, j);
      EXPECT_GE(a, A - 1e-6);
    }
  }
  EXPECT_GT(planned, 150);
}

TEST(ProfileSRampTest, RampsAccelerationBackToZero) {
  // Velocity level: from sd = 0.5, sdd = -2, jerk 0 to rest with jerk <= 40, djerk <= 800.
  ProfileSRamp r;
  r.m_acc = 40;
  r.m_jerk = 800;
  ASSERT_EQ(r.Plan(0.5, -2, 0, 0, 0, 0, 3.0, 20), 0);
  ProfileSPart part;
  r.GetProfileSPart(part);
  double p, v, a, j;
  part.GetState(part.td, p, v, a, j);
  EXPECT_NEAR(p, 0.0, 1e-6);
  EXPECT_NEAR(v, 0.0, 1e-5);
}

// Every field a ramp plan sets, bit for bit.
void ExpectSameRamp(const ProfileSRamp& x, const ProfileSRamp& y, int call) {
  const ProfileSStop &s = x.m_stop, &t = y.m_stop;
  const double xs[] = {s.p, s.v, s.a, s.pe, s.ve, s.ae, s.m_acc_limit, s.m_jerk_config,
                       s.m_jerk, s.tj2a, s.tj2b, s.td, s.a_end_1, s.a_end_2, s.v_end_1,
                       s.v_end_2, s.s_end_1, s.s_end_2};
  const double ys[] = {t.p, t.v, t.a, t.pe, t.ve, t.ae, t.m_acc_limit, t.m_jerk_config,
                       t.m_jerk, t.tj2a, t.tj2b, t.td, t.a_end_1, t.a_end_2, t.v_end_1,
                       t.v_end_2, t.s_end_1, t.s_end_2};
  EXPECT_EQ(std::memcmp(xs, ys, sizeof xs), 0) << "call " << call;
  EXPECT_EQ(s.type, t.type) << "call " << call;
  EXPECT_EQ(s.m_status, t.m_status) << "call " << call;
  const ProfileSPart &p = x.m_part, &q = y.m_part;
  const double xp[] = {p.jmin, p.jmax, p.tj2a, p.tj2b, p.td, p.p, p.v, p.a, p.m_end_pos,
                       p.a_end_1, p.a_end_2, p.v_end_1, p.v_end_2, p.s_end_1, p.s_end_2};
  const double yp[] = {q.jmin, q.jmax, q.tj2a, q.tj2b, q.td, q.p, q.v, q.a, q.m_end_pos,
                       q.a_end_1, q.a_end_2, q.v_end_1, q.v_end_2, q.s_end_1, q.s_end_2};
  EXPECT_EQ(std::memcmp(xp, yp, sizeof xp), 0) << "call " << call;
  EXPECT_EQ(p.type, q.type) << "call " << call;
}

// The ramp reuses earlier plans for the same inputs: a run of plans, drawn from a small
// set of inputs (planned and unplanned ones, some of them repeated, right after or later)
// and limits, leaves every field as plans made anew each time would.
TEST(ProfileSRampTest, RepeatedPlansLeaveWhatPlansAnewLeave) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct Input {
    double v, a, j, acc, jerk;
    int count;
  };
  std::vector<Input> pool;
  for (int i = 0; i < 12; ++i)
    pool.push_back({0.02 + u(rng), -4.0 * u(rng), 30.0 * (2.0 * u(rng) - 1.0),
                    10.0 + 40.0 * u(rng), 200.0 + 800.0 * u(rng), i % 4 == 0 ? 0 : 20});
  // Inputs that differ from another in one limit or in the number of starts only.
  for (int i = 1; i <= 3; ++i) {
    Input x = pool[i];
    if (i == 1) x.acc *= 0.7;
    if (i == 2) x.jerk *= 1.5;
    if (i == 3) x.count = 7;
    pool.push_back(x);
    pool.push_back(pool[i]);  // drawn more often, to follow its variant
  }
  pool.push_back({0.0, 0.0, 0.0, 40.0, 800.0, 20});    // at the target
  pool.push_back({0.5, -2.0, 0.0, 0.0, 800.0, 20});    // no acceleration: not planned
  pool.push_back({0.5, -2.0, 0.0, 40.0, 800.0, -1});   // no start value: not planned
  ProfileSRamp memo, anew;
  int reused = 0, planned = 0, failed = 0;
  const Input* last = nullptr;
  for (int call = 0; call < 400; ++call) {
    const Input& in = u(rng) < 0.5 && last != nullptr ? *last : pool[rng() % pool.size()];
    memo.m_acc = anew.m_acc = in.acc;
    memo.m_jerk = anew.m_jerk = in.jerk;
    const int rm = memo.Plan(in.v, in.a, in.j, 0.0, 0.0, 0.0, 3.0, in.count);
    const int ra = anew.PlanAnew(in.v, in.a, in.j, 0.0, 0.0, 0.0, 3.0, in.count);
    EXPECT_EQ(rm, ra) << "call " << call;
    ExpectSameRamp(memo, anew, call);
    if (ra == ProfileSStop::kPlanned) {
      ++planned;
      if (last == &in) ++reused;
    } else {
      ++failed;
    }
    last = &in;
  }
  EXPECT_GT(reused, 50);
  EXPECT_GT(planned, 150);
  EXPECT_GT(failed, 20);
}

// The memo gives back a value only for its own key, bit for bit (-0.0 is not 0.0), and
// forgets the oldest key of a full set: with one set of two ways, a third key evicts the
// first. Keys of many sets are found again as long as their set has not been refilled.
TEST(BitMemoTest, FindsOnlyTheKeysStoredAndEvictsTheOldestOfASet) {
  BitMemo<2, int, 1, 2> one;
  std::uint64_t h = 0;
  const double a[2] = {1.0, 2.0}, b[2] = {1.0, 3.0}, c[2] = {-0.0, 2.0}, d[2] = {0.0, 2.0};
  EXPECT_EQ(one.Find(a, h), nullptr);
  one.Store(a, h, 10);
  ASSERT_NE(one.Find(a, h), nullptr);
  EXPECT_EQ(*one.Find(a, h), 10);
  EXPECT_EQ(one.Find(b, h), nullptr);
  one.Store(b, h, 20);
  EXPECT_EQ(one.Find(c, h), nullptr);
  one.Store(c, h, 30);  // evicts a
  EXPECT_EQ(one.Find(a, h), nullptr);
  ASSERT_NE(one.Find(b, h), nullptr);
  EXPECT_EQ(*one.Find(b, h), 20);
  ASSERT_NE(one.Find(c, h), nullptr);
  EXPECT_EQ(*one.Find(c, h), 30);
  EXPECT_EQ(one.Find(d, h), nullptr);

  BitMemo<3, double> many;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::vector<double>> keys;
  for (int i = 0; i < 3000; ++i) {
    double k[3] = {u(rng), u(rng), static_cast<double>(i)};
    EXPECT_EQ(many.Find(k, h), nullptr) << i;
    many.Store(k, h, k[0] + k[1]);
    keys.push_back({k[0], k[1], k[2]});
  }
  int found = 0;
  for (const auto& v : keys) {
    const double k[3] = {v[0], v[1], v[2]};
    if (const double* x = many.Find(k, h)) {
      EXPECT_EQ(*x, k[0] + k[1]);
      ++found;
    }
  }
  EXPECT_GT(found, 400);   // the last keys of each set
  EXPECT_LE(found, 512);   // no more than the table holds
}

TEST(ProfileSStopWithArcLimitTest, StopsWithinTheArcLimit) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double dt = 0.002;
  int modes[3] = {0, 0, 0};
  for (int i = 0; i < 300; ++i) {
    TrajectoryPointAcc cur{1.0, 0.05 + u(rng), -3 * u(rng), 0, false};
    const double L = 0.002 + 0.5 * u(rng);
    ProfileSStopWithArcLimit stop(dt);
    testing::internal::CaptureStdout();
#ifdef VARNOS_SIX_AXIS
    stop.InitWithArc(cur, -5, -50 - 200 * u(rng), L, L);
#else
    stop.Init(cur, -5, -50 - 200 * u(rng), L);
#endif
    testing::internal::GetCapturedStdout();
    ++modes[stop.GetMode()];
    const double s0 = cur.s;
    int step = 1;
    for (; step < 100000 && cur.sd != 0.0; ++step) {
      TrajectoryPointAcc next;
      stop.GetState(cur, next, step * dt);
      ASSERT_TRUE(std::isfinite(next.s));
      cur = next;
    }
    EXPECT_EQ(cur.sd, 0.0);
    EXPECT_LE(cur.s - s0, 1.01 * L + 1e-9) << "case " << i << " mode " << stop.GetMode();
  }
  EXPECT_GT(modes[0] + modes[1], 0);
  EXPECT_GT(modes[2], 0);
}

TEST(ProfileTStopTest, ConstantDecelerationEndsOnTarget) {
  ProfileTStop t;
  TrajectoryPointAcc st{1.0, 0.4, 0, 0, false};
  ASSERT_EQ(t.Plan(st, 1.2), 0);
  EXPECT_EQ(t.Plan(st, 5.0), 1);
  TrajectoryPointAcc out;
  t.GetState(t.GetDuration() + 1, out);
  EXPECT_NEAR(out.s, 1.2, 1e-12);
  EXPECT_NEAR(out.sd, 0.0, 1e-12);
  EXPECT_NEAR(out.sdd, -0.4, 1e-12);
  ProfileTStop z;
  EXPECT_EQ(z.Plan(st, 1.0), -1);
}

}  // namespace

namespace {

using namespace Planning;

TEST(ProfileTRecursiveTest, HoldAndPreBrakeCases) {
  ProfileTRecursive p;
  ASSERT_EQ(p.Init(1.0, 5.0, -1.0, -5.0, 0.002), 0);
  double x = 0, v = 0;
  // Target behind, too close to brake at A: the rate between the hold value and zero is held.
  EXPECT_EQ(p.Update(1.0, -0.5, 0.99, -0.8, x, v), kRecBraking);
  EXPECT_EQ(v, -0.5);
  EXPECT_EQ(p.GetRateOfRate(), 0.0);
  // Without a hold value it brakes at A.
  EXPECT_EQ(p.Update(1.0, -0.5, 0.99, 0.0, x, v), kRecBraking);
  EXPECT_NEAR(v, -0.5 + 5.0 * 0.002, 1e-12);
  // A rate above V+ with the target far ahead is braked at |D| for the whole cycle.
  EXPECT_EQ(p.Update(0.0, 1.5, 10.0, 0.0, x, v), kRecMoving);
  EXPECT_NEAR(v, 1.5 - 5.0 * 0.002, 1e-12);
  // A short move completes inside the cycle: exactly on the target at zero rate.
  ProfileTRecursive q;
  ASSERT_EQ(q.Init(1.0, 1000.0, -1.0, -1000.0, 0.002), 0);
  EXPECT_EQ(q.Update(0.0, 0.0, 1e-4, 0.0, x, v), kRecMoving);
  EXPECT_EQ(x, 1e-4);
  EXPECT_EQ(v, 0.0);
}

}  // namespace
