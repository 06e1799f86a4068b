// Streamed trajectory points and the polynomials between them: conversions from the
// client's points, segment durations, the boundary conditions of quintic and cubic
// segments, holds, rest detection and the recycling of segments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "model/robot_model.h"
#include "ros_interface/trajectory_segment.h"
#include "s5/model/test_env.h"
#include "support/robot_rig.h"

namespace {

using varnos::test::RobotRig;

constexpr double kTol = 1e-9;

TrajectoryPoint TimeBased(double time, double q, double v, double a) {
  TrajectoryPoint p;
  p.point_type = TrajectoryPoint::kTimeBased;
  p.time = time;
  for (int j = 0; j < TrajectoryPoint::kMaxJoints; ++j) {
    p.positions[j] = q + 0.1 * j;
    p.velocities[j] = v - 0.05 * j;
    p.accelerations[j] = a + 0.2 * j;
  }
  return p;
}

TEST(TrajectoryPointTest, ConversionsFromTheClientsPoints) {
  RobotRig rig(1);
  rig.arm->m_upper_limits.qdot(2) = 3.0;
  industrial::joint_data::JointData q;
  for (int i = 0; i < 10; ++i) q.setJoint(i, 0.1 * (i + 1));
  industrial::joint_traj_pt::JointTrajPt pt;
  pt.init(17, q, 0.5, 0.25);
  const TrajectoryPoint p(pt, rig.arm.get());
  EXPECT_EQ(TrajectoryPoint::kDurationBased, p.point_type);
  EXPECT_EQ(17, p.sequence);
  EXPECT_EQ(0.25, p.duration);
  EXPECT_EQ(0.0, p.time);
  EXPECT_EQ(1.5, p.velocities[2]);  // 0.5 of joint 3's limit 3.0
  EXPECT_EQ(1.0, p.velocities[0]);  // 0.5 of 2.0
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(0.1 * (i + 1), p.positions[i]);
    EXPECT_EQ(0.0, p.accelerations[i]);
    if (i >= 6) {
      EXPECT_EQ(0.0, p.velocities[i]) << i;  // beyond the model's joints
    }
  }

  industrial::joint_traj_pt_full::JointTrajPtFull full;
  full.setRobotID(4);
  full.setSequence(3);
  full.setValidFields(0);
  full.setTime(1.25);
  full.setPositions(q);
  full.setVelocities(q);
  full.setAccelerations(q);
  const TrajectoryPoint f(full);
  EXPECT_EQ(TrajectoryPoint::kTimeBased, f.point_type);
  EXPECT_EQ(3, f.sequence);
  EXPECT_EQ(1.25, f.time);
  EXPECT_EQ(0.0, f.duration);
  EXPECT_EQ(1.0, f.accelerations[9]);

  KDL::JntArray measured(12);
  for (unsigned i = 0; i < 12; ++i) measured(i) = i + 1.0;
  const TrajectoryPoint m(measured);
  EXPECT_EQ(TrajectoryPoint::kMeasured, m.point_type);
  EXPECT_EQ(10.0, m.positions[9]);
  EXPECT_EQ(0.0, m.velocities[0]);
}

TEST(TrajectorySegmentTest, DurationByTheEndPointsType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int32_t end_type;
    double start_time, end_time, end_duration, want;
  };
  const Case cases[] = {
      {"time-based", TrajectoryPoint::kTimeBased, 1.0, 1.5, 9.0, 0.5},
      {"time-based, not later", TrajectoryPoint::kTimeBased, 1.0, 1.0, 9.0, 0.0},
      {"time-based, earlier", TrajectoryPoint::kTimeBased, 1.0, 0.5, 9.0, 0.0},
      {"duration-based", TrajectoryPoint::kDurationBased, 1.0, 0.0, 0.3, 0.3},
      {"duration-based, negative", TrajectoryPoint::kDurationBased, 0.0, 0.0, -0.3, 0.0},
      {"duration-based, not a number", TrajectoryPoint::kDurationBased, 0.0, 0.0, nan, 0.0},
      {"measured", TrajectoryPoint::kMeasured, 0.0, 5.0, 5.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrajectoryPoint start = TimeBased(c.start_time, 0.0, 0.0, 0.0);
    TrajectoryPoint end = TimeBased(c.end_time, 1.0, 0.0, 0.0);
    end.point_type = c.end_type;
    end.duration = c.end_duration;
    const TrajectorySegment s(start, end, nullptr);
    EXPECT_EQ(c.want, s.duration);
    if (c.want == 0.0) {
      // A segment without length holds the start position at every time.
      std::vector<double> q(6), v(6), a(6);
      for (double t : {0.0, 0.001, 1.0, 10.0}) {
        s.Sample(t, q, v, a);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(start.positions[j], q[j]) << t;
      }
    }
  }
}

// Polynomial values just inside both ends agree with the points (to rounding), and the
// ends themselves give the stored values exactly.
TEST(TrajectorySegmentTest, QuinticAndCubicMeetTheirEndPoints) {
  std::mt19937 gen(23104);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::uniform_real_distribution<double> length(0.012, 0.5);
  for (int sample = 0; sample < 300; ++sample) {
    SCOPED_TRACE(sample);
    const bool quintic = sample % 2 == 0;
    const double T = length(gen);
    TrajectoryPoint start = TimeBased(value(gen), value(gen), value(gen), value(gen));
    TrajectoryPoint end = TimeBased(start.time + T, value(gen), value(gen), value(gen));
    if (!quintic) {
      end.point_type = TrajectoryPoint::kDurationBased;
      end.duration = T;
    }
    const TrajectorySegment s(start, end, nullptr);
    ASSERT_NEAR(T, s.duration, 1e-12);
    std::vector<double> q(6), v(6), a(6);
    s.Sample(s.duration, q, v, a);
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(end.positions[j], q[j]);
      EXPECT_EQ(end.velocities[j], v[j]);
      EXPECT_EQ(end.accelerations[j], a[j]);
    }
    // The polynomial itself (not the end-point branch of Sample) meets both ends.
    for (int j = 0; j < 6; ++j) {
      const auto& c = s.coefficients[j].c;
      const double t = s.duration;
      const double pos = c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
      const double vel = c[1] + t * (2 * c[2] + t * (3 * c[3] + t * (4 * c[4] + t * 5 * c[5])));
      const double acc = 2 * c[2] + t * (6 * c[3] + t * (12 * c[4] + t * 20 * c[5]));
      const double scale = 1.0 + 4.0 / (t * t);  // largest term: a position change over T squared
      EXPECT_NEAR(start.positions[j], c[0], kTol);
      EXPECT_NEAR(start.velocities[j], c[1], kTol);
      EXPECT_NEAR(end.positions[j], pos, kTol);
      EXPECT_NEAR(end.velocities[j], vel, kTol * scale);
      if (quintic) {
        EXPECT_NEAR(start.accelerations[j], 2 * c[2], kTol);
        EXPECT_NEAR(end.accelerations[j], acc, kTol * scale);
      }
    }
    // The polynomial's acceleration is its own second derivative (cubic: 2 c2 + 6 c3 t).
    const double t = 0.37 * s.duration, h = 1e-4 * s.duration;
    std::vector<double> q0(6), q1(6), q2(6), dummy(6);
    s.Sample(t - h, q0, dummy, dummy);
    s.Sample(t, q1, v, a);
    s.Sample(t + h, q2, dummy, dummy);
    for (int j = 0; j < 6; ++j) {
      const double vel_scale = 1.0 + 4.0 / s.duration, acc_scale = 1.0 + 4.0 / (s.duration * s.duration);
      EXPECT_NEAR((q2[j] - q0[j]) / (2 * h), v[j], 1e-6 * vel_scale);
      EXPECT_NEAR((q2[j] - 2 * q1[j] + q0[j]) / (h * h), a[j], 1e-3 * acc_scale);
      if (!quintic) {
        const auto& c = s.coefficients[j].c;
        EXPECT_NEAR(2 * c[2] + 6 * c[3] * t, a[j], kTol * (1 + std::fabs(a[j])));
        EXPECT_EQ(0.0, c[4]);
        EXPECT_EQ(0.0, c[5]);
      }
    }
  }
}

// Random chains of client points of either kind, with velocities and accelerations of
// any size and sign, shaped into ways as the interpolator takes them (each from where the
// last ended, knowing the next segment or not): every way keeps each joint between its two
// ends at every time, ends exactly on its end point, carries on with the velocity the last
// way ended with, and ends at rest when no next segment is known.
TEST(TrajectorySegmentTest, WaysStayBetweenTheirPointsAndEndAtRestWithoutANextSegment) {
  const unsigned seed = varnos::test::EnvSeed(23104);
  const int count = varnos::test::EnvCount(300);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> position(-2.0, 2.0), rate(-8.0, 8.0), length(0.012, 0.5), unit(0.0, 1.0);
  for (int sample = 0; sample < count; ++sample) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", sample " << sample);
    const int points = 2 + sample % 5;
    std::vector<boost::shared_ptr<TrajectorySegment>> client;
    TrajectoryPoint last;  // at rest, type 0
    double time = 0.0;
    for (int i = 0; i < points; ++i) {
      TrajectoryPoint p;
      const double T = length(gen);
      time += T;
      p.point_type = unit(gen) < 0.5 ? TrajectoryPoint::kTimeBased : TrajectoryPoint::kDurationBased;
      p.time = time;
      p.duration = T;
      for (int j = 0; j < 6; ++j) {
        // Some joints stand still, some points repeat the last one.
        p.positions[j] = unit(gen) < 0.2 ? last.positions[j] : position(gen);
        p.velocities[j] = rate(gen);
        p.accelerations[j] = p.point_type == TrajectoryPoint::kTimeBased ? 10.0 * rate(gen) : 0.0;
      }
      client.emplace_back(new TrajectorySegment(last, p, nullptr));
      last = p;
    }
    TrajectorySegment way(TrajectoryPoint(), TrajectoryPoint(), nullptr);
    TrajectoryPoint start = client.front()->start_point;
    for (std::size_t k = 0; k < client.size(); ++k) {
      SCOPED_TRACE(k);
      // The next segment is known to the interpolator or not yet.
      const bool known = k + 1 < client.size() && unit(gen) < 0.7;
      const TrajectorySegment* next = known ? client[k + 1].get() : nullptr;
      way.AssignWithin(start, *client[k], next);
      ASSERT_EQ(client[k]->duration, way.duration);
      std::vector<double> q(6), v(6), a(6);
      for (int step = 0; step <= 400; ++step) {
        way.Sample(way.duration * step / 400.0, q, v, a);
        for (int j = 0; j < 6; ++j) {
          const double lo = std::min(start.positions[j], client[k]->end_point.positions[j]);
          const double hi = std::max(start.positions[j], client[k]->end_point.positions[j]);
          ASSERT_GE(q[j], lo - 1e-12) << step << " " << j;
          ASSERT_LE(q[j], hi + 1e-12) << step << " " << j;
        }
      }
      // The polynomial starts with the velocity the robot comes with.
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(start.velocities[j], way.coefficients[j].c[1], 1e-12) << j;
      way.Sample(way.duration, q, v, a);
      for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(client[k]->end_point.positions[j], q[j]) << j;
        if (next == nullptr) {
          EXPECT_EQ(0.0, v[j]) << j;
          EXPECT_EQ(0.0, a[j]) << j;
        }
      }
      start = way.end_point;  // where the next way begins, at rest or carried on
    }
  }
}

TEST(TrajectorySegmentTest, RestAtTheEndLooksAtJointsZeroToFive) {
  struct Case {
    int joint;
    double velocity;
    bool at_rest;
  };
  const Case cases[] = {{4, -0.2, false}, {0, 0.2, false}, {5, 2e-5, false},
                        {3, 1e-5, true},  {6, 5.0, true},  {9, -5.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.joint << " " << c.velocity);
    TrajectoryPoint start, end;
    end.point_type = TrajectoryPoint::kDurationBased;
    end.duration = 0.1;
    end.velocities[c.joint] = c.velocity;
    EXPECT_EQ(c.at_rest, TrajectorySegment(start, end, nullptr).StopAtEndPoint());
  }
}

TEST(TrajectorySegmentPoolTest, SegmentsAreReusedOnceReleased) {
  TrajectorySegmentPool pool(2);
  TrajectoryPoint a, b = TimeBased(0.5, 1.0, 0.0, 0.0);
  boost::shared_ptr<TrajectorySegment> s1 = pool.Acquire(a, b, nullptr);
  boost::shared_ptr<TrajectorySegment> s2 = pool.Acquire(b, a, nullptr);
  EXPECT_NE(s1.get(), s2.get());
  TrajectorySegment* first = s1.get();
  // Both in use: a third is made anew.
  boost::shared_ptr<TrajectorySegment> s3 = pool.Acquire(a, b, nullptr);
  EXPECT_EQ(1u, pool.ExtraAllocations());
  EXPECT_NE(first, s3.get());
  s1.reset();
  boost::shared_ptr<TrajectorySegment> s4 = pool.Acquire(b, b, nullptr);
  EXPECT_EQ(first, s4.get());
  EXPECT_EQ(1u, pool.ExtraAllocations());
  EXPECT_EQ(0.0, s4->duration);
  EXPECT_EQ(b.positions[0], s4->start_point.positions[0]);
  EXPECT_EQ(0.5, s2->start_point.time);  // the held one is untouched
}

}  // namespace
