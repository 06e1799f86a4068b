// Jerk-limited velocity profile: randomised plans sampled per cycle stay inside their
// limits, land exactly on the end position, and scale in time as asked.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "planning/velocity_profile.h"
#include "s5/model/test_env.h"

namespace {

using Planning::VelocityProfile_S;

constexpr double kLimitTol = 1e-7;
constexpr double kDt = 0.001;

struct Limits {
  double v, a, j;
};

// Samples the whole profile every kDt and checks limits and internal consistency.
void ExpectWithinLimits(VelocityProfile_S& p, const Limits& lim) {
  const double T = p.GetDuration();
  ASSERT_TRUE(std::isfinite(T));
  double prev_pos = p.GetPos(0.0), prev_vel = p.GetVel(0.0), prev_acc = p.GetAcc(0.0);
  for (double t = kDt; t <= T; t += kDt) {
    const double pos = p.GetPos(t), vel = p.GetVel(t), acc = p.GetAcc(t), jerk = p.GetJerk(t);
    ASSERT_LE(std::fabs(vel), lim.v + kLimitTol) << "t=" << t;
    ASSERT_LE(std::fabs(acc), lim.a + kLimitTol) << "t=" << t;
    ASSERT_LE(std::fabs(jerk), lim.j + kLimitTol) << "t=" << t;
    // Trapezoid rule on v and a: catches a wrong phase formula or a jump between phases.
    ASSERT_NEAR(pos - prev_pos, kDt * (vel + prev_vel) / 2.0, 2e-7 + lim.j * kDt * kDt * kDt)
        << "t=" << t;
    ASSERT_NEAR(vel - prev_vel, kDt * (acc + prev_acc) / 2.0, 1e-9 + lim.j * kDt * kDt)
        << "t=" << t;
    prev_pos = pos;
    prev_vel = vel;
    prev_acc = acc;
  }
}

// Reference for the plans of the profile, from the kinematics alone: a change of velocity
// by dv from and to zero acceleration under (a, j), and the shortest move of length L from
// v0 to ve whose peak velocity vp (at least max(v0, ve)) stays at or below vc: the peak is
// the largest one whose two changes fit in L, the rest is cruised at it.
double ChangeTime(double dv, const Limits& lim) {
  dv = std::fabs(dv);
  return dv <= lim.a * lim.a / lim.j ? 2.0 * std::sqrt(dv / lim.j) : dv / lim.a + lim.a / lim.j;
}
double ChangeDistance(double v1, double v2, const Limits& lim) {
  return (v1 + v2) / 2.0 * ChangeTime(v2 - v1, lim);
}
struct Fastest {
  bool feasible = false;  // the direct change from v0 to ve fits in L
  double duration = 0.0;
};
Fastest FastestMove(double L, double v0, double ve, double vc, const Limits& lim) {
  Fastest f;
  const double lo = std::max(v0, ve);
  auto need = [&](double vp) { return ChangeDistance(v0, vp, lim) + ChangeDistance(vp, ve, lim); };
  if (need(lo) > L) return f;
  f.feasible = true;
  double vp = std::max(vc, lo);
  if (need(vp) > L) {
    double a = lo, b = vp;
    for (int i = 0; i < 200; ++i) ((need((a + b) / 2) > L) ? b : a) = (a + b) / 2;
    vp = a;
  }
  f.duration = ChangeTime(vp - v0, lim) + ChangeTime(vp - ve, lim) + (L - need(vp)) / vp;
  return f;
}

// Every move whose direct change of velocity fits plans, forwards and as its mirror image
// (backwards, start and end velocity swapped), in the shortest time of the reference and
// within the limits; every other move fails unless a constant acceleration is allowed.
TEST(VelocityProfileS, RandomisedMovesPlanTimeOptimallyWithinLimitsAndEndExactly) {
  const int count = varnos::test::EnvCount(600);
  std::mt19937 rng(varnos::test::EnvSeed(20261217));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int planned = 0, refused = 0;
  for (int i = 0; i < count; ++i) {
    const Limits lim{0.1 + 2.0 * u(rng), 0.5 + 10.0 * u(rng), 5.0 + 200.0 * u(rng)};
    const double sv = u(rng) < 0.3 ? 0.0 : lim.v * u(rng);
    const double ev = u(rng) < 0.3 ? 0.0 : lim.v * u(rng);
    const double vc = u(rng) < 0.3 ? lim.v : std::max(sv, ev) + (lim.v - std::max(sv, ev)) * u(rng);
    // Lengths from far too short to long, scaled by the direct change's distance.
    const double direct = ChangeDistance(sv, ev, lim);
    const double L = std::max(2e-6, (direct + 0.05) * std::pow(10.0, -1.0 + 2.5 * u(rng)));
    const double sp = 0.5 + 2.0 * u(rng), ep = sp + L;
    const Fastest ref = FastestMove(L, sv, ev, vc, lim);
    const double edge = 1e-9 * L;  // moves this close to the feasibility edge may go either way
    if (std::fabs(direct - L) < edge) continue;
    struct Way {
      const char* name;
      double from, v_from, to, v_to;
    };
    const Way ways[2] = {{"forward", sp, sv, ep, ev}, {"mirrored", ep, ev, sp, sv}};
    for (const Way& w : ways) {
      SCOPED_TRACE(::testing::Message()
                   << "case " << i << " " << w.name << " lim " << lim.v << "," << lim.a << ","
                   << lim.j << " from " << w.from << "@" << w.v_from << " to " << w.to << "@"
                   << w.v_to << " cruise " << vc);
      VelocityProfile_S p(lim.v, lim.a, lim.j);
      const int r = p.SetProfileByVelocity(w.from, w.v_from, w.to, w.v_to, vc, false);
      if (!ref.feasible) {
        EXPECT_EQ(r, -1);
        ++refused;
        // Allowed a constant acceleration, the move plans as one when that fits the limit.
        const double acc = std::fabs(ev * ev - sv * sv) / (2.0 * L);
        if (std::fabs(acc - lim.a) < 1e-9 * lim.a) continue;
        VelocityProfile_S c(lim.v, lim.a, lim.j);
        const int rc = c.SetProfileByVelocity(w.from, w.v_from, w.to, w.v_to, vc, true);
        EXPECT_EQ(rc, acc < lim.a ? 0 : -1);
        if (rc == 0) {
          EXPECT_NEAR(std::fabs(c.GetAcc(0.0)), acc, 1e-9 * lim.a);
          EXPECT_NEAR(c.GetPos(c.GetDuration()), w.to, 1e-9);
        }
        continue;
      }
      EXPECT_EQ(r, 0);  // a feasible move that fails to plan counts as a failure
      if (r != 0) continue;
      ++planned;
      ExpectWithinLimits(p, {vc, lim.a, lim.j});
      EXPECT_NEAR(p.GetDuration(), ref.duration, 1e-6 * ref.duration + 1e-9);
      EXPECT_EQ(p.GetPos(p.GetDuration()), w.to);
      EXPECT_EQ(p.GetPos(p.GetDuration() + 1.0), w.to);
      const double sgn = w.from > w.to ? -1.0 : 1.0;
      EXPECT_NEAR(p.GetVel(p.GetDuration()), sgn * w.v_to, 1e-6);
      EXPECT_NEAR(p.GetAcc(p.GetDuration()), 0.0, 1e-6);
    }
  }
  EXPECT_GT(planned, count);  // both ways of most moves
  EXPECT_GT(refused, count / 20);
}

TEST(VelocityProfileS, ExampleFromRestAndBackward) {
  VelocityProfile_S p;
  p.SetLimits(1, 5, 50);
  ASSERT_EQ(p.SetProfileByVelocity(0, 0, 2, 0, 1, true), 0);
  ExpectWithinLimits(p, {1, 5, 50});
  EXPECT_EQ(p.GetPos(p.GetDuration()), 2.0);
  EXPECT_NEAR(p.GetPlannedMaxVel(), 1.0, 1e-9);

  VelocityProfile_S b(1, 5, 50);
  ASSERT_EQ(b.SetProfileByVelocity(2, 0, 0.5, 0, 1, true), 0);
  ExpectWithinLimits(b, {1, 5, 50});
  EXPECT_EQ(b.GetPlannedMaxVel(), 0.0);
  EXPECT_LT(b.GetVel(b.GetDuration() / 2), -0.5);
  EXPECT_EQ(b.GetPos(b.GetDuration()), 0.5);
  EXPECT_LT(b.GetExpectedVel(), 0.0);
}

TEST(VelocityProfileS, ShortMovesLowerTheCruiseOrUseConstantAcceleration) {
  VelocityProfile_S p(1, 5, 50);
  // Too short to reach 1.0: the cruise velocity is bisected down.
  ASSERT_EQ(p.SetProfileByVelocity(0, 0, 0.05, 0, 1, false), 0);
  EXPECT_LT(p.GetPlannedMaxVel(), 1.0);
  EXPECT_EQ(p.GetPos(p.GetDuration()), 0.05);
  ExpectWithinLimits(p, {1, 5, 50});

  // From 0.8 to standstill in 0.07: no jerk-limited plan; one constant-acceleration phase
  // with allow_const_acc, whose acceleration persists after the end.
  VelocityProfile_S c(1, 5, 50);
  EXPECT_EQ(c.SetProfileByVelocity(0, 0.8, 0.07, 0, 0.8, false), -1);
  VelocityProfile_S d(1, 5, 50);
  ASSERT_EQ(d.SetProfileByVelocity(0, 0.8, 0.07, 0, 0.8, true), 0);
  EXPECT_NEAR(d.GetAcc(d.GetDuration() + 1), -0.64 / 0.14, 1e-9);
  EXPECT_NEAR(d.GetPos(d.GetDuration()), 0.07, 1e-9);
}

TEST(VelocityProfileS, ZeroDistanceKeepsTheStartVelocity) {
  VelocityProfile_S p(1, 5, 50);
  ASSERT_EQ(p.SetProfileByVelocity(1.0, 0.3, 1.0 + 5e-7, 0.0, 1, false), 0);
  EXPECT_EQ(p.GetDuration(), 0.0);
  EXPECT_EQ(p.GetVel(0.0), 0.3);
}

TEST(VelocityProfileS, InvalidInputAndZeroLimitsFailWithoutNaN) {
  struct Case {
    Limits lim;
    double sp, sv, ep, ev, cruise;
  };
  const Case cases[] = {
      {{1, 5, 50}, -1, 0, 1, 0, 1},       // negative position
      {{1, 5, 50}, 0, 0, 1, 0, 1e-8},     // cruise below 1e-7
      {{1, 5, 50}, 0, 1.2, 1, 0, 1},      // start above the limit
      {{1, 0, 50}, 0, 0, 1, 0, 1},        // zero acceleration limit
      {{1, 5, 0}, 0, 0, 1, 0, 1},         // zero jerk limit
      {{0, 5, 50}, 0, 0, 1, 0, 1},        // zero velocity limit
  };
  for (const Case& c : cases) {
    VelocityProfile_S p(c.lim.v, c.lim.a, c.lim.j);
    EXPECT_EQ(p.SetProfileByVelocity(c.sp, c.sv, c.ep, c.ev, c.cruise, true), -1);
    EXPECT_FALSE(std::isnan(p.GetPos(0.1)));
  }
  VelocityProfile_S p(1, 5, 50);
  EXPECT_EQ(p.TimeScaling(1.0), -1);  // nothing planned: no scale of a zero duration
}

TEST(VelocityProfileS, TimeScalingGivesTheRequestedDuration) {
  for (double factor : {0.6, 1.0, 1.7, 3.0}) {
    VelocityProfile_S p(1, 5, 50);
    ASSERT_EQ(p.SetProfileByVelocity(0.2, 0, 1.7, 0, 0.8, false), 0);
    const double D = p.GetDuration();
    const double Tp = D * factor;
    ASSERT_EQ(p.TimeScaling(Tp), 0);
    EXPECT_NEAR(p.GetDuration(), Tp, 1e-12);
    EXPECT_NEAR(p.GetProfileTime(Tp), D, 1e-12);
    EXPECT_DOUBLE_EQ(p.GetVelScale(0.0), 1.0);
    EXPECT_DOUBLE_EQ(p.GetVelScale(Tp), 1.0);
    EXPECT_NEAR(p.GetVelScale(Tp / 2), 2 * D / Tp - 1, 1e-12);
    EXPECT_EQ(p.GetPos(Tp), 1.7);
    EXPECT_NEAR(p.GetRealTime(D), Tp, 1e-12);
    // Scaled velocity is the derivative of the scaled position.
    for (double t = 0.01; t < Tp; t += 0.05) {
      const double h = 1e-6;
      EXPECT_NEAR((p.GetPos(t + h) - p.GetPos(t - h)) / (2 * h), p.GetVel(t), 1e-5);
    }
  }
}

TEST(VelocityProfileS, ByDurationStretchesTheCruise) {
  VelocityProfile_S p(1, 5, 50);
  ASSERT_EQ(p.SetProfileByVelocity(0, 0, 1, 0, 1, false), 0);
  const double fastest = p.GetDuration();
  VelocityProfile_S q(1, 5, 50);
  EXPECT_EQ(q.SetProfileByDuration(0, 0, 1, 0, fastest - 0.01), -1);
  VelocityProfile_S r(1, 5, 50);
  ASSERT_EQ(r.SetProfileByDuration(0, 0, 1, 0, fastest + 0.5), 0);
  EXPECT_NEAR(r.GetDuration(), fastest + 0.5, 1e-6);
  EXPECT_EQ(r.GetPos(r.GetDuration()), 1.0);
  ExpectWithinLimits(r, {1, 5, 50});
  VelocityProfile_S z(1, 5, 50);
  EXPECT_EQ(z.SetProfileByDuration(1, 0, 1, 0, 0), 0);
  EXPECT_EQ(z.SetProfileByDuration(1, 0, 1.1, 0, 0), -1);
}

TEST(VelocityProfileS, GetTimeInvertsGetPos) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 50; ++i) {
    VelocityProfile_S p(0.5 + u(rng), 2 + 5 * u(rng), 20 + 100 * u(rng));
    const bool backward = u(rng) < 0.5;
    const double sp = backward ? 3.0 : 0.5, ep = backward ? 0.5 : 3.0;
    ASSERT_EQ(p.SetProfileByVelocity(sp, 0, ep, 0, p.GetMaxVel(), false), 0);
    for (int k = 1; k < 20; ++k) {
      const double t = p.GetDuration() * k / 20.0;
      EXPECT_NEAR(p.GetTime(p.GetPos(t)), t, 1e-6) << "t=" << t;
    }
  }
}

TEST(VelocityProfileS, StopAndEmergencyStopEndAtRest) {
  VelocityProfile_S p(1, 5, 50);
  ASSERT_EQ(p.SetProfileByVelocity(0, 0, 3, 0, 1, false), 0);
  const double t_stop = 0.3;
  const double pos_at_stop = p.GetPos(t_stop);
  const double end = p.Stop(t_stop);
  EXPECT_GT(end, t_stop);
  EXPECT_LT(end, t_stop + 0.5);
  EXPECT_NEAR(p.GetVel(end), 0.0, 1e-9);
  EXPECT_GT(p.GetPos(end), pos_at_stop);
  for (double t = t_stop; t <= end; t += kDt) {
    EXPECT_LE(std::fabs(p.GetAcc(t)), 5 + kLimitTol);
    EXPECT_LE(std::fabs(p.GetJerk(t)), 50 + kLimitTol);
  }
  // Stop after the end changes nothing.
  EXPECT_EQ(p.Stop(end + 1), end);

  VelocityProfile_S e(1, 5, 50);
  ASSERT_EQ(e.SetProfileByVelocity(0, 0, 3, 0, 1, false), 0);
  const double v = e.GetVel(1.0);
  const double stop = e.EmergencyStop(1.0, 2.0);  // below the limit: decelerates at 5
  EXPECT_NEAR(stop - 1.0, v / 5.0, 1e-9);
  EXPECT_NEAR(e.GetVel(stop), 0.0, 1e-9);
  EXPECT_EQ(e.EmergencyStop(1.0, -1.0), -1.0);
}

}  // namespace

namespace {

TEST(VelocityProfileS, OutputDumpsRecordsAndInitialiserBlock) {
  Planning::VelocityProfile_S p(1, 5, 50);
  ASSERT_EQ(p.SetProfileByVelocity(0, 0, 1, 0, 1, false), 0);
  testing::internal::CaptureStdout();
  p.Output();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("motion status 0:\n position:0 velocity:0", 0), 0u);
  EXPECT_NE(out.find("motion status 7:"), std::string::npos);
  EXPECT_NE(out.find("\n= {\n1.00,\t5.00,\t50.00,\t0.00,\t0.00,\t1.00,\t0.00,\t1.00,\tfalse,\t-1,\t-1,\t-1,\n"),
            std::string::npos);
  EXPECT_NE(out.find("true,{  // time,   position,    velocity,      acceleration,      jerk\n"),
            std::string::npos);
  EXPECT_NE(out.find("},  \t//6\n"), std::string::npos);
  EXPECT_NE(out.find("}  \t//7\n}\n};\n\n"), std::string::npos);
}

}  // namespace
