/*
 * Feeds the collision detector with drive readings computed from the same dynamics model it
 * predicts with, so the torque error equals the disturbance a test injects. That error passes a
 * five-tap filter and is compared per joint with a bound that depends on planned speed and level;
 * five checks in a row outside the bound report a collision. Segment builds the path, Readings
 * produces the matching drive values, and CheckCollision consumes both. Filter contents and
 * counters persist between checks, so the number and order of calls matter.
 */
#include "control/collision_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "model/robot_model.h"
#include "model/trq_prediction.h"
#include "planning/trajectory_new.h"
#include "support/force_test_model.h"
#include "support/stub_trajectory.h"

namespace {

using namespace Control;
using namespace varnos::test;

constexpr double kDt = 0.004;

// VARNOS_TEST_SEED overrides the seed of the random motion.
unsigned EnvSeedOr(unsigned fallback) {
  const char* s = std::getenv("VARNOS_TEST_SEED");
  // An unset or empty variable gives the fallback. Text that does not start with a number is read
  // by strtoul as 0, which then becomes the seed.
  return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}
constexpr double kPathMin = 5.0, kPathMax = 20.0;  // [N m]

// Test data with room for six joints, as OutputTestData expects it.
CollisionTestData SixJointTestData() {
  CollisionTestData data;
  for (auto* v : {&data.measured_trq, &data.predicted_trq, &data.trq_err, &data.filtered_err,
                  &data.err_upper, &data.err_lower}) {
    v->assign(6, 0.0);
  }
  data.collision_flags.assign(6, false);
  return data;
}

// A serial arm with friction whose dynamics the detector predicts, on a straight joint path.
class CollisionTest : public ::testing::Test {
 protected:
  CollisionTest() {
    model = MakeDynArmModel(41);
    // The first pair is twice the second, so a bound taken from the wrong pair would show up in
    // the expected ranges, which use the path values.
    values.assign(6, SupValue{kPathMin * 2, kPathMax * 2, kPathMin, kPathMax});
    detector = std::make_unique<CollisionDetection>(model.get(), kDt, values, std::vector<unsigned>{6}, 0);
    prediction = std::make_unique<Model::TrqPrediction>(model.get());
    load.mass = 2.0;
    load.mz = 0.2;
  }

  // Straight joint path from q0 along dir (unit joint speed per path length), sampled.
  Planning::PathSegmentNew Segment(const KDL::JntArray& q0, const KDL::JntArray& dir, double length,
                                   int line) {
    Planning::TrajectoryDescription d;
    d.line_number = line;
    Planning::PathSegmentNew seg(boost::make_shared<StubTrajectory>(d));
    const int n = 200;
    for (int k = 0; k <= n; ++k) {
      Planning::MgPathPoint p(std::vector<unsigned>{6});
      p.s = length * k / n;
      p.sd_traj = 0.5;
      Planning::MuPathPoint& u = p.mu_points[0];
      for (unsigned i = 0; i < 6; ++i) {
        u.jnt_angle(i) = q0(i) + p.s * dir(i);
        // The angle is q0 + s * dir, so its derivative by path length is dir and the second
        // derivative is zero. Joint speed is then dir * sd.
        u.qds(i) = dir(i);
        u.qdds(i) = 0.0;
      }
      // The payload is copied from the fixture when the segment is built. Changing load afterwards
      // does not alter existing segments, but it does alter what Readings computes.
      u.load = load;
      seg.AddPoint(p);
    }
    return seg;
  }

  // Drive readings (thousandths of rated torque, motor direction) of the model torque plus a
  // disturbance [N m] per joint.
  std::vector<double> Readings(Planning::PathSegmentNew& seg, const Planning::TrajectoryPointAcc& st,
                               const std::vector<double>& disturbance) {
    Planning::MgPathPoint p(std::vector<unsigned>{6});
    seg.GetInterpPoint(st.s, p);
    p.mu_points[0].load = load;  // the payload the arm really carries
    // This overwrites m_result, so after a call it holds the undisturbed torques of the latest
    // readings, which a test may compare against.
    prediction->TrqPredictionByPlanState(p.mu_points[0], st);
    std::vector<double> r(6);
    for (unsigned i = 0; i < 6; ++i) {
      const Model::JointEffort& e = model->GetMechUnitJoints()[i].effort;
      // Inverse of the detector's conversion. With a rated torque of 50 N m and direction -1, a
      // joint torque of -50 N m becomes a reading of 1000.
      r[i] = (prediction->m_result.total(i) + disturbance[i]) / e.out_rated_torque * 1000.0 * e.direction;
    }
    return r;
  }

  std::vector<double> Velocities(const KDL::JntArray& dir, double sd) {
    std::vector<double> v(6);
    for (unsigned i = 0; i < 6; ++i) v[i] = dir(i) * sd;
    return v;
  }

  // Declared first so that it is destroyed last: detector and prediction were given raw pointers
  // to it.
  std::unique_ptr<Model::RobotModelNew> model;
  std::vector<SupValue> values;
  std::unique_ptr<CollisionDetection> detector;
  std::unique_ptr<Model::TrqPrediction> prediction;
  Model::LoadInertia load;
  DetectionEnable both{true, true};
};

// Step response magnitudes of the 5-tap band-pass, from the taps.
std::vector<double> StepMagnitudes(const Filter& f) {
  std::vector<double> h(5), out;
  f.get_taps(h.data());
  double s = 0;
  for (int k = 0; k < 5; ++k) {
    // After k + 1 samples of a unit step the filter output is the sum of its first k + 1 taps. The
    // last entry is therefore the settled response to a constant error.
    s += h[k];
    out.push_back(std::fabs(s));
  }
  return out;
}

TEST_F(CollisionTest, StepAboveThresholdFiresWithinFiveChecksOnThatJoint) {
  const KDL::JntArray q0 = Jnt({0.2, -0.4, 0.6, 0.3, -0.8, 0.5});
  const KDL::JntArray dir = Jnt({0.3, -0.5, 0.4, 0.8, -0.6, 0.7});
  Planning::PathSegmentNew seg = Segment(q0, dir, 2.0, 12);
  const std::vector<double> mags = StepMagnitudes(detector->GetFilter(1));
  const double weakest = *std::min_element(mags.begin(), mags.end());
  // Dividing by the smallest partial sum makes the filtered error at least 1.2 * 20 = 24 N m in
  // each of the first five samples, above the largest bound of 20 at level 1.
  const double step = 1.2 * kPathMax / weakest;  // out of bound from the first filtered sample
  Planning::TrajectoryPointAcc st;
  st.sd = 0.5;
  std::vector<double> dist(6, 0.0);
  int fired_at = -1;
  for (int k = 0; k < 300 && fired_at < 0; ++k) {
    st.s = 0.005 * k;
    if (k == 100) dist[1] = step;
    const bool hit = detector->CheckCollision(both, SupLevel{1.0, 1.0}, seg, st, Velocities(dir, st.sd),
                                              Readings(seg, st, dist), false);
    if (k < 100) {
      ASSERT_FALSE(hit) << k;
      ASSERT_NEAR(detector->GetFilteredErr(1), 0.0, 1e-6) << k;
    }
    if (hit) fired_at = k;
  }
  ASSERT_GE(fired_at, 100);
  // The step is already part of check 100, so that check counts as the first and the report comes
  // at check 104.
  EXPECT_EQ(fired_at - 100 + 1, CollisionDetection::kCountLimit);
  CollisionTestData data = SixJointTestData();
  ASSERT_EQ(detector->OutputTestData(data), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data.collision_flags[i], i == 1) << i;
  EXPECT_NEAR(data.trq_err[1], step, 1e-6);
  EXPECT_EQ(data.err_lower[1], -data.err_upper[1]);
}

// A step whose filtered error may stay below the bound for a few samples still fires within
// the filter length plus the five checks.
TEST_F(CollisionTest, SmallerStepFiresOnceTheFilterHasSettled) {
  const KDL::JntArray q0 = Jnt({0.2, -0.4, 0.6, 0.3, -0.8, 0.5});
  const KDL::JntArray dir = Jnt({0.3, -0.5, 0.4, 0.8, -0.6, 0.7});
  Planning::PathSegmentNew seg = Segment(q0, dir, 2.0, 12);
  const std::vector<double> mags = StepMagnitudes(detector->GetFilter(4));
  // Only the settled value is sure to exceed the bound, at 1.1 * 20 = 22 N m. The negative sign
  // exercises the lower bound.
  const double step = -1.1 * kPathMax / mags.back();  // settles just outside the largest bound
  Planning::TrajectoryPointAcc st;
  st.sd = 0.5;
  std::vector<double> dist(6, 0.0);
  dist[4] = step;
  int fired_at = -1;
  for (int k = 0; k < 50 && fired_at < 0; ++k) {
    st.s = 0.005 * k;
    if (detector->CheckCollision(both, SupLevel{1.0, 1.0}, seg, st, Velocities(dir, st.sd),
                                 Readings(seg, st, dist), false)) {
      fired_at = k;
    }
  }
  ASSERT_GE(fired_at, 0);
  // The filter is full at the fifth check, which is also the first one sure to count, so the
  // report comes by check 5 - 1 + 5 = 9.
  EXPECT_LE(fired_at + 1, CollisionDetection::kFilterTaps - 1 + CollisionDetection::kCountLimit);
}

// Below the threshold: a long random motion with noise and a constant offset never fires.
TEST_F(CollisionTest, BelowThresholdNeverFiresOverALongRandomMotion) {
  std::mt19937 rng(EnvSeedOr(5));
  std::uniform_real_distribution<double> u(-1, 1);
  double sum_abs_taps = 0;
  {
    std::vector<double> h(5);
    detector->GetFilter(0).get_taps(h.data());
    for (double v : h) sum_abs_taps += std::fabs(v);
  }
  // |filtered| <= sum|h| * max|error| stays below the smallest bound (level 1, path_min).
  const double max_err = 0.95 * kPathMin / sum_abs_taps;
  // The offset is half of max_err and the noise adds at most another half either way, so the error
  // stays between 0 and max_err and the filtered value below 0.95 * 5 = 4.75 N m.
  const double offset = 0.5 * max_err;
  KDL::JntArray q0 = Jnt({0, 0, 0, 0, 0, 0});
  int checks = 0;
  for (int seg_no = 0; seg_no < 20; ++seg_no) {
    KDL::JntArray dir(6);
    for (unsigned i = 0; i < 6; ++i) dir(i) = u(rng);
    Planning::PathSegmentNew seg = Segment(q0, dir, 1.0, seg_no);
    Planning::TrajectoryPointAcc st;
    double sd = 0.0;
    while (st.s < 1.0) {
      st.sdd = 4.0 * u(rng);
      // The floor of 0.05 keeps st.s advancing, so the loop ends: a segment takes about 250 checks
      // at speed 1.0 and 5000 at 0.05. Where the clamp acts, sdd no longer matches the change of
      // sd, but prediction and readings share the same st and still agree.
      sd = std::max(0.05, std::min(1.0, sd + st.sdd * kDt));
      st.sd = sd;
      std::vector<double> dist(6);
      for (int i = 0; i < 6; ++i) dist[i] = offset + 0.5 * max_err * u(rng);
      ASSERT_FALSE(detector->CheckCollision(both, SupLevel{1.0, 1.0}, seg, st, Velocities(dir, sd),
                                            Readings(seg, st, dist), false))
          << seg_no << " s " << st.s;
      ++checks;
      st.s += sd * kDt;
    }
    // The segment length is 1.0, so this is the end of the path just driven and the next segment
    // continues from there.
    for (unsigned i = 0; i < 6; ++i) q0(i) += dir(i);
  }
  EXPECT_GT(checks, 10000);
}

// Constant disturbance: the settled filtered error is fixed, and the level moves the bound
// across it.
class CollisionCountTest : public CollisionTest {
 protected:
  void SetUp() override {
    seg = std::make_unique<Planning::PathSegmentNew>(Segment(q0, dir, 2.0, 3));
    st.s = 0.5;
    st.sd = 0.5;
    // Position and disturbance stay fixed, so after five samples the filtered error is constant.
    // From then on only the level decides whether a check is outside.
    for (int k = 0; k < 10; ++k) ASSERT_FALSE(Check(25.0));  // settle inside the bound
  }
  bool Check(double level, double vel = 0.5, bool skip = false) {
    std::vector<double> v(6, vel);
    return detector->CheckCollision(both, SupLevel{1.0, level}, *seg, st, v, Readings(*seg, st, dist), skip);
  }
  KDL::JntArray q0 = Jnt({0.2, -0.4, 0.6, 0.3, -0.8, 0.5});
  KDL::JntArray dir = Jnt({0.3, -0.5, 0.4, 0.8, -0.6, 0.7});
  std::unique_ptr<Planning::PathSegmentNew> seg;
  Planning::TrajectoryPointAcc st;
  std::vector<double> dist{0, 0, 100.0, 0, 0, 0};
};

TEST_F(CollisionCountTest, FiveInARowReportAndTheSixthClears) {
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(Check(0.1)) << k;
  EXPECT_FALSE(Check(25.0));  // one inside: the count restarts
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(Check(0.1)) << k;
  EXPECT_TRUE(Check(0.1));
  // The report itself restarts the count. The error is still outside, yet the next check returns
  // false, so a caller sees the collision in a single return value and must act on it.
  EXPECT_EQ(detector->GetCounter(2), 0);
  EXPECT_FALSE(Check(0.1));  // the sixth clears the flag
  EXPECT_EQ(detector->GetCounter(2), 1);
}

TEST_F(CollisionCountTest, SkipDisableAndStandstillLeaveTheState) {
  for (int k = 0; k < 3; ++k) Check(0.1);
  ASSERT_EQ(detector->GetCounter(2), 3);
  const double filtered = detector->GetFilteredErr(2);
  EXPECT_FALSE(Check(0.1, 0.5, true));
  EXPECT_EQ(detector->GetCounter(2), 3);
  // Exact equality, because a skipped check must not push a sample through the filter.
  EXPECT_EQ(detector->GetFilteredErr(2), filtered);
  DetectionEnable jog_only{true, false};
  std::vector<double> v(6, 0.5);
  EXPECT_FALSE(detector->CheckCollision(jog_only, SupLevel{}, *seg, st, v, Readings(*seg, st, dist), false));
  EXPECT_EQ(detector->GetCounter(2), 3);
  EXPECT_FALSE(Check(0.1, 0.05));  // exactly at the speed threshold: not supervised
  EXPECT_EQ(detector->GetCounter(2), 3);
  // The threshold applies to the magnitude of the speed, so -0.06 is supervised. The counter is
  // read after the check has run, and four is still one short of a report.
  EXPECT_TRUE(Check(0.1, -0.06) || detector->GetCounter(2) == 4);
}

TEST_F(CollisionCountTest, LevelsAreClampedAndBoundsFollowTheSpeed) {
  Check(30.0);
  EXPECT_EQ(detector->GetPathLevel(), 25.0);
  Check(0.05);
  EXPECT_EQ(detector->GetPathLevel(), 0.1);
  // Joint 4 plans |0.8 * 0.5| = 0.4 rad/s of 3: below 10 %? no: 13.3 %.
  Check(1.0);
  // 0.4 of 3 rad/s gives 0.133 and a bound of 5 + 0.133 * 15 = 7 N m. Joint 0 reaches only 0.05,
  // which is raised to 0.1 and gives 6.5 N m.
  const double r3 = 0.8 * 0.5 / 3.0;
  EXPECT_NEAR(detector->GetErrRange(3), kPathMin + r3 * (kPathMax - kPathMin), 1e-9);
  const double r0 = 0.3 * 0.5 / 3.0;  // 5 %: the low-speed bound
  EXPECT_NEAR(detector->GetErrRange(0), kPathMin + 0.1 * (kPathMax - kPathMin), 1e-9);
  EXPECT_LT(r0, 0.1);
  detector->Reset();
  // A reset returns to the widest bound and the highest level, the least sensitive setting, until
  // the next check computes them again.
  EXPECT_EQ(detector->GetErrRange(0), kPathMax);
  EXPECT_EQ(detector->GetPathLevel(), 25.0);
  EXPECT_EQ(detector->GetCounter(2), 0);
}

TEST_F(CollisionTest, DriveUnitsAndAccessors) {
  Planning::PathSegmentNew seg = Segment(Jnt({0, 0, 0, 0, 0, 0}), Jnt({1, 1, 1, 1, 1, 1}), 1.0, -1);
  Planning::TrajectoryPointAcc st;
  std::vector<double> torques(6, 1000.0), vel(6, 0.0);
  // All joints stand still, so nothing is supervised, but the measured torque is converted all the
  // same.
  detector->CheckCollision(both, SupLevel{}, seg, st, vel, torques, false);
  // Rated torque 50 N m, transmission ratio negative.
  EXPECT_NEAR(detector->GetMeasuredTrq(0), -50.0, 1e-12);
  EXPECT_EQ(detector->GetJogLevel(), 1.0);
  CollisionTestData empty;
  EXPECT_EQ(detector->OutputTestData(empty), -1);
  Model::TrqComponent bad;
  EXPECT_EQ(detector->SetTrqCoefs(bad), -1);
  double lo, hi;
  detector->GetFilterParams(&lo, &hi);
  // The default band edges scale with the sampling rate: at 4 ms they are 15 and 100.
  EXPECT_NEAR(lo, 0.06 / kDt, 1e-9);
  EXPECT_NEAR(hi, 0.4 / kDt, 1e-9);
  detector->SetFilterParams(10.0, 60.0);
  detector->GetFilterParams(&lo, &hi);
  EXPECT_NEAR(lo, 10.0, 1e-12);
  EXPECT_EQ(detector->GetFilter(0).GetStatus(), 0);
  // Edges in the wrong order are not rejected by the call itself; the error shows in the filter
  // status.
  detector->SetFilterParams(60.0, 10.0);
  EXPECT_EQ(detector->GetFilter(0).GetStatus(), FILTER_BPF_ORDER);
}

}  // namespace

namespace {

// The payload comes from the trajectory's samples: a work point left over from an unloaded
// segment must not make the prediction of a loaded one.
TEST_F(CollisionTest, PredictionUsesThePayloadOfTheCurrentSegment) {
  const KDL::JntArray q0 = Jnt({0.2, -0.4, 0.6, 0.3, -0.8, 0.5});
  const KDL::JntArray dir = Jnt({0.3, -0.5, 0.4, 0.8, -0.6, 0.7});
  const Model::LoadInertia carried = load;
  // Segment copies the fixture's load, so it is cleared for the first path and restored before the
  // second.
  load = Model::LoadInertia{};
  Planning::PathSegmentNew empty = Segment(q0, dir, 2.0, 7);
  load = carried;
  Planning::PathSegmentNew loaded = Segment(q0, dir, 2.0, 8);
  Planning::TrajectoryPointAcc st;
  st.sd = 0.5;
  const std::vector<double> none(6, 0.0);
  detector->CheckCollision(both, SupLevel{}, empty, st, Velocities(dir, st.sd), Readings(empty, st, none), false);
  // Samples lie 0.01 apart, so 0.4037 falls between 0.40 and 0.41 and the payload has to survive
  // interpolation.
  st.s = 0.4037;  // between two samples
  detector->CheckCollision(both, SupLevel{}, loaded, st, Velocities(dir, st.sd), Readings(loaded, st, none), false);
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(detector->GetMeasuredTrq(i), prediction->m_result.total(i), 1e-9) << i;
  CollisionTestData data = SixJointTestData();
  ASSERT_EQ(detector->OutputTestData(data), 0);
  for (unsigned i = 0; i < 6; ++i) EXPECT_NEAR(data.trq_err[i], 0.0, 1e-9) << i;
}

}  // namespace

namespace {

TEST_F(CollisionTest, FilterChangesFromOtherThreadsApplyAtTheNextCheck) {
  std::thread other([this] {
    EXPECT_TRUE(detector->Commands().Post([](CollisionDetection& c) { c.SetFilterParams(10.0, 60.0); }));
  });
  // Joining first makes sure the command is queued before the old value is read; 15 at this point
  // shows that posting alone changes nothing.
  other.join();
  double lo, hi;
  detector->GetFilterParams(&lo, &hi);
  EXPECT_NEAR(lo, 0.06 / kDt, 1e-9);
  Planning::PathSegmentNew seg = Segment(Jnt({0, 0, 0, 0, 0, 0}), Jnt({1, 1, 1, 1, 1, 1}), 1.0, 3);
  Planning::TrajectoryPointAcc st;
  // The check is called with skip set, so posted commands are applied even when the supervision
  // itself does not run.
  detector->CheckCollision(both, SupLevel{}, seg, st, std::vector<double>(6, 0.0), std::vector<double>(6, 0.0), true);
  detector->GetFilterParams(&lo, &hi);
  EXPECT_NEAR(lo, 10.0, 1e-12);
  EXPECT_NEAR(hi, 60.0, 1e-12);
}

}  // namespace
