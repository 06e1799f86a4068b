/*
 * Checks FcFeedBack's per-axis laws against hand-worked numbers: admittance and compliance turn a
 * wrench into a twist, while force tracking turns a reference, a measured wrench and a tool offset
 * into two twists. Each test builds its own controller, so it starts from the construction gains.
 */
#include "control/fc_feedback.h"

#include <gtest/gtest.h>

namespace {

using namespace Control;

TEST(FcFeedBack, AdmittanceThresholdIsStrict) {
  FcFeedBack f;
  struct Case {
    int i;
    double in, want;
  };
  // Past the threshold the whole input is scaled, not just the excess: 2.5 * 0.002 = 0.005 on axis
  // 0, and -0.5 * 0.1 = -0.05 on axis 5.
  for (const Case& c : {Case{0, 1.9, 0}, Case{0, 2.5, 0.005}, Case{0, 2.0, 0}, Case{5, -0.5, -0.05},
                        Case{3, 0.4, 0}}) {
    KDL::Wrench w = KDL::Wrench::Zero();
    w(c.i) = c.in;
    KDL::Twist out;
    f.Admittance(w, out);
    EXPECT_NEAR(out(c.i), c.want, 1e-12) << c.i << " " << c.in;
  }
  EXPECT_FALSE(f.SetAdmittanceFtMin({1, 1, 1, 1, 1}));
  KDL::Wrench w = KDL::Wrench::Zero();
  w(0) = 1.9;
  KDL::Twist out;
  f.Admittance(w, out);
  EXPECT_EQ(out(0), 0.0);  // minimum kept at 2
  EXPECT_TRUE(f.SetAdmittanceFtMin({1, 1, 1, 1, 1, 1}));
  f.Admittance(w, out);
  // With the minimum at 1 the same input passes: 1.9 * 0.002.
  EXPECT_NEAR(out(0), 0.0038, 1e-12);
}

TEST(FcFeedBack, SelectorsScaleCompliance) {
  FcFeedBack f;
  ASSERT_TRUE(f.SetCompliance({1e-3, 1e-3, 1e-3, 1e-2, 1e-2, 1e-2}, {1, 0.5, 0, 1, 1, 1}));
  KDL::Wrench w(KDL::Vector(10, 10, 10), KDL::Vector(1, 0, 0));
  KDL::Twist out;
  f.Compliant(w, out);
  EXPECT_NEAR(out(0), 0.01, 1e-12);
  EXPECT_NEAR(out(1), 0.005, 1e-12);
  EXPECT_EQ(out(2), 0.0);
  EXPECT_NEAR(out(3), 0.01, 1e-12);
  EXPECT_FALSE(f.SetCompliance({1, 1, 1}, {1, 1, 1, 1, 1, 1}));  // too short: refused
}

TEST(FcFeedBack, ForceTrackSmoothsTheReference) {
  FcFeedBack f;
  KDL::Twist v, p;
  const KDL::Wrench ref(KDL::Vector(0, 0, 10), KDL::Vector::Zero());
  f.ForceTrack(ref, KDL::Wrench::Zero(), KDL::Twist::Zero(), v, p);
  EXPECT_EQ(v(2), 0.0);  // zero gains at construction
  EXPECT_EQ(p(2), 0.0);
  ASSERT_TRUE(f.SetForceTrack({0, 0, 1e-4, 0, 0, 0}, {0, 0, 1e-3, 0, 0, 0}, {0, 0, 0.5, 0, 0, 0},
                              {0, 0, 1, 0, 0, 0}));
  // Discards whatever the first call left in the smoothed reference, so the error below is exactly
  // 4 - 0.
  f.m_ftdFiltered = KDL::Wrench::Zero();
  f.m_ftdRampRatio = 0.0;  // never moves
  KDL::Twist tool = KDL::Twist::Zero();
  tool(2) = 0.01;
  f.ForceTrack(ref, KDL::Wrench(KDL::Vector(0, 0, 4), KDL::Vector::Zero()), tool, v, p);
  EXPECT_NEAR(v(2), 4e-3, 1e-12);
  EXPECT_NEAR(p(2), 4e-4 - 0.005, 1e-12);
  f.m_ftdRampRatio = 1.0;
  f.ForceTrack(ref, KDL::Wrench(KDL::Vector(0, 0, 4), KDL::Vector::Zero()), tool, v, p);
  EXPECT_NEAR(f.m_ftdFiltered(2), 10.0, 1e-12);
  // The reference now jumps to 10 in one step and the error changes sign: 1e-3 * (4 - 10).
  EXPECT_NEAR(v(2), -6e-3, 1e-12);
}

}  // namespace
